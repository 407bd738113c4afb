// The interactive loop is not part of this build.
#include "runtime/runmodes.h"

namespace orvel {

void repl_main() { throw NotImplementedError("the interactive loop is not available yet"); }

}  // namespace orvel
