// How the Blockly translation refuses a program: a construct that no
// Blockly document shows with the program's meaning ends the run with one
// line, "ValueError: line N: <construct> has no Blockly form", where N is
// the line of the construct in the orvel source.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace orvel::codegen::blockly {

[[noreturn]] inline void refuse(int line, std::string_view construct) {
    throw HostError("ValueError",
                    "line " + std::to_string(line) + ": " + std::string(construct) + " has no Blockly form");
}

// `"name"`: a name or keyword as a refusal quotes it.
inline std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// "1 argument", "2 arguments".
inline std::string count_of(size_t n, std::string_view what) {
    return std::to_string(n) + " " + std::string(what) + (n == 1 ? "" : "s");
}

}  // namespace orvel::codegen::blockly
