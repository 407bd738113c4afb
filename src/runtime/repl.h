// orvel's read-eval-print loop.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace orvel::repl {

// True when the pending text of the loop is a complete input: no line ends
// in a backslash, brackets balance and every construct keyword is closed (or
// an empty line follows a statement that opened one without braces).
// Throws lalr::LexingError when the text does not lex.
bool is_close(std::string_view source);

// Before the next line is added to the pending text: a backslash directly
// before the line feed that ends it continues the line, and goes with that
// line feed. A backslash in a comment is the comment's own text and stays.
void join_continued_line(std::string &pending);

// Runs the loop over `globals` (a fresh namespace when it is None or empty)
// until quit or the end of input, then ends the process with status 0.
[[noreturn]] void repl(pybind11::object globals = pybind11::none(), const std::string &ps1 = "> ",
                       const std::string &ps2 = ">> ");

}  // namespace orvel::repl
