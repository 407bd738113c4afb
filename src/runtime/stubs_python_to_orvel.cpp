// Converting host source into orvel source is not part of this build.
#include "runtime/runmodes.h"

namespace orvel {

void python_to_orvel(const std::string &, const std::string &) {
    throw NotImplementedError("converting python to orvel is not available yet");
}

}  // namespace orvel
