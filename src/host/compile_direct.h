// Compiling orvel's tree through the host's C-level tree: the tree is built
// with CPython 3.11's internal constructors (the `_PyAST_*` functions of
// pycore_ast.h) in a PyArena and compiled with `_PyAST_Compile`, without
// making the host's `ast` objects in between. Only the host's static library
// exports those constructors; a build without it compiles through the object
// bridge alone (direct_compile_available() is false).
//
// This header is plain C API, free of pybind11: its implementation is built
// with Py_BUILD_CORE, under which pybind11 is not to be included.
#pragma once

#include <Python.h>

#include <string>
#include <vector>

#include "ast/ast.h"

namespace orvel::host::detail {

// True when this build can compile directly.
bool direct_compile_available();

// Compiles `module` (mode exec, under `filename`, a host str) exactly as the
// host compiles the object tree that to_host makes of it, with a `global`
// statement of `declare` (when not empty) in front of the body at line 1,
// column 1; `keep_columns` as Columns::Keep. Returns a new reference to the
// code object.
//
// Returns null with no host error set when it leaves the tree to the object
// bridge: whenever the tree holds anything that the host would refuse or
// report (a kind, shape, position or value the host's tree reader checks, a
// nesting as deep as the host's recursion limit allows, a tree the host's
// validator or compiler refuses). Taking the object road then gives the
// host's own error, word for word, at the cost of converting twice.
PyObject *compile_direct(const ast::Node *module, PyObject *filename, bool keep_columns,
                         const std::vector<std::string> &declare);

}  // namespace orvel::host::detail
