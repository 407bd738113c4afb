// Constants between orvel's tree and the host: the one conversion of a
// constant value each way, shared by the object bridge (bridge_to_host.cpp,
// bridge_from_host.cpp) and the direct compile (compile_direct.cpp).
//
// Plain C API, free of pybind11: the direct compile is built with
// Py_BUILD_CORE, under which pybind11 is not to be included.
#pragma once

#include <Python.h>

#include "ast/ast.h"

namespace orvel::host::detail {

// The host object of a constant value other than a text: None for null, an
// int (a BigInt read as written, "0x" and all), a float, a complex, True or
// False, bytes or Ellipsis. A new reference; null with the host's error set
// when the host fails to make it, null without one for a value that is no
// constant (absent, a node, a list, a text).
PyObject *host_constant(const ast::Value &v);

// The orvel value of a host constant (or of a name or a flag, which are
// texts and integers too). False with the host's error set for an object
// that is no constant.
bool orvel_constant(PyObject *o, ast::Value &out);

// A host str as UTF-8; lone surrogates (from escapes in host source) are
// kept as written. False with the host's error set.
bool utf8_text(PyObject *o, std::string &out);

}  // namespace orvel::host::detail
