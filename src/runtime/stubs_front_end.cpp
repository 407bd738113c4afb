// Start-up without the front end: a no-op that the front end's own
// `prepare_front_end` replaces whenever the front end is linked in.
#include "runtime/runmodes.h"

namespace orvel {

__attribute__((weak)) void prepare_front_end() {}

}  // namespace orvel
