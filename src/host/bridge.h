// The bridge between orvel's syntax tree (Python 3.7 shapes) and the host's
// own `ast` objects (CPython 3.11). This is the only place that creates or
// reads the host's tree objects.
//
// Every function here needs a running host interpreter and the GIL. Host
// errors (and conversion failures, which are raised as host errors) leave as
// pybind11::error_already_set.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "ast/ast.h"
#include "host/bridge_from_host.h"
#include "host/bridge_to_host.h"

namespace orvel::host {

// The host's tree dump with positions: ast.dump(tree, include_attributes=True)
// of the converted tree, without a final line feed.
std::string dump_host(const ast::Node *module);

// Compiles the tree in mode exec under `filename` and returns the host's
// code object: the code that compiling the converted tree gives. Errors that
// the host finds in the tree are raised as they are.
//
// The tree goes to the host's C-level tree directly (compile_direct.h), with
// no `ast` objects in between, whenever this build can and the tree is one
// the host accepts; otherwise, and to report what the host refuses, the
// converted tree is compiled (compile_host_objects).
pybind11::object compile_host(const ast::Node *module, const std::string &filename,
                              Columns columns = Columns::Keep);

// The object road, which is also the reference for the direct one: converts
// the tree with to_host, declares the runtime's names global at the top of
// a module and compiles the objects with the host's compile().
pybind11::object compile_host_objects(const ast::Node *module, const std::string &filename,
                                      Columns columns = Columns::Keep);

// Parses host source (its bytes, decoded by the host as by its coding
// declaration, UTF-8 without one) with the host's own parser (mode exec) and
// converts the result with from_host. A syntax error is the host's
// SyntaxError.
ast::Node *parse_host_source(const std::string &source, const std::string &filename,
                             ast::Arena &arena);

}  // namespace orvel::host
