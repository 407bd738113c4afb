// The entry of the orvel command: options, source intake, failure handling.
#pragma once

namespace orvel {

inline constexpr const char *VERSION = "0.2.2";

// Runs the command with the process's arguments; returns the exit status.
int main(int argc, char **argv);

}  // namespace orvel
