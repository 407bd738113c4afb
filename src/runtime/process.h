// Ending the process.
#pragma once

namespace orvel {

// Flushes the host's standard streams and ends the process with `status`.
// When the host cannot flush its standard output, the status is 120, as the
// host's own command does.
[[noreturn]] void finish(int status);

}  // namespace orvel
