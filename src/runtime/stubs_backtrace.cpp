// This build has no host traceback to show after a failure line.
#include "runtime/runmodes.h"

namespace orvel {

void show_backtrace(std::exception_ptr) {}

}  // namespace orvel
