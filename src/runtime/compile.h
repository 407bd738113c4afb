// Compiling a parsed orvel program with the host.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "ast/ast.h"

namespace orvel {

class Parser;

// Compiles the module that `parser` has just parsed (mode exec, under
// `filename`) and returns the host's code object. Whatever the host's
// compiler refuses is raised as `parser`'s SyntaxError, placed at the
// offending construct and worded in orvel's terms. Other host errors leave
// as pybind11::error_already_set.
pybind11::object compile_program(const Parser &parser, const ast::Node *module, const std::string &filename);

}  // namespace orvel
