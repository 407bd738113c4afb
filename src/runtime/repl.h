// orvel's read-eval-print loop. Its concerns have a place each: whether the
// text typed so far is complete (frontend/pending_input.h), the line readers
// and the history (runtime/line_reader.h), the functions that the loop adds
// to its namespace (runtime/repl_functions.h), and the loop itself (here).
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace orvel::repl {

// Runs the loop over `globals` (a fresh namespace when it is None or empty)
// until quit or the end of input, then ends the process with status 0.
[[noreturn]] void repl(pybind11::object globals = pybind11::none(), const std::string &ps1 = "> ",
                       const std::string &ps2 = ">> ");

}  // namespace orvel::repl
