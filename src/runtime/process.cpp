/*
 * Ends the process without running static destructors or atexit handlers; a failed shutdown
 * replaces only status 0.
 */
#include "runtime/process.h"

#include <cstdio>
#include <cstdlib>

#include "host/interpreter.h"

namespace orvel {

void finish(int status) {
    if (host::started() && host::shutdown() < 0 && status == 0) status = 120;
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace orvel
