// Running and printing programs is not part of this build.
#include "runtime/runmodes.h"

namespace orvel {

void run_modes(const std::string &, const std::string &, const Settings &,
               const std::vector<std::string> &) {
    throw NotImplementedError("running programs is not available yet");
}

}  // namespace orvel
