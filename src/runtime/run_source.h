// Running orvel source: parse, compile with the host, execute in a
// namespace. Programs, modules and the interactive loop's inputs all take
// this one road; the run modes that stop on the way (printing the tree or
// the disassembly, the debugger) take its first steps.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "ast/ast.h"
#include "host/bridge.h"

namespace orvel {

class Parser;

// How run_source reads its text.
enum class Echo {
    Off,    // as a program
    // As the interactive loop does: a text that parses as an expression is
    // run as ___=(text);__print__(___), so that its value is shown; any
    // other text as a program.
    Value,
};

// Runs `text` under the file name `name` in the namespace `ns` (its globals
// and its locals): parsed with `parser`, compiled, executed. Raises the
// front end's SyntaxError for what the front end or the host's compiler
// refuses, and what the running code raises as pybind11::error_already_set.
void run_source(Parser &parser, const std::string &text, const std::string &name, pybind11::handle ns,
                Echo echo = Echo::Off);

// The first steps of run_source: parses `text` and compiles it; returns the
// host's code object.
pybind11::object compile_source(Parser &parser, const std::string &text, const std::string &name,
                                Echo echo = Echo::Off);

// compile_source for the text of the source file `path` (compiled under
// that name), through the compiled-code cache (runtime/code_cache.h): a file
// that has not changed since its code was cached is not parsed again.
pybind11::object compile_file(Parser &parser, const std::string &text, const std::string &path);

// What a run checks of the module `tree` that `parser` parsed from `text`:
// compiled as the run compiles it (a source file's through the
// compiled-code cache, which then holds it), the code discarded. Raises
// what compile_program raises.
void check_program(const Parser &parser, const ast::Tree &tree, const std::string &text, const std::string &name,
                   bool from_file);

// Compiles the module that `parser` has just parsed (mode exec, under
// `filename`) and returns the host's code object. Whatever the host's
// compiler refuses is raised as `parser`'s SyntaxError, placed at the
// offending construct and worded in orvel's terms. Other host errors leave
// as pybind11::error_already_set. A run's code knows lines only; code
// compiled with Columns::Keep knows the column of every instruction too.
pybind11::object compile_program(const Parser &parser, const ast::Node *module, const std::string &filename,
                                 host::Columns columns = host::Columns::Drop);

// Raises `parser`'s SyntaxError at the first integer literal of `module`
// that the host does not write in decimal (host::writes_in_decimal): the
// forms that show the host's values (its tree dump, its disassembly) would
// fail on it. Decimal literals that long the front end refuses itself; a
// hexadecimal one runs, and prints in hexadecimal.
void check_decimal_integers(const Parser &parser, const ast::Node *module);

// The last step of run_source: executes `code` with `ns` as its globals and
// its locals.
void execute(pybind11::handle code, pybind11::handle ns);

}  // namespace orvel
