// Shared state of the tree bridge: the host's `ast` classes by orvel kind,
// interned attribute names and a few host callables, looked up once per
// process.
#pragma once

#include <Python.h>

#include <unordered_map>
#include <vector>

#include "ast/ast.h"

namespace orvel::host::detail {

// How an orvel kind becomes a host object.
enum class Mode : uint8_t {
    Plain,        // same class name, fields copied in grammar order
    Singleton,    // a field-less kind (context, operator): one shared instance
    Constant,     // Num, Str, Bytes, NameConstant: Constant(value=<first field>)
    EllipsisConst,  // Ellipsis: Constant(value=...)
    Unwrap,       // Index: its value stands in its place
    ToTuple,      // ExtSlice: Tuple(elts=<dims>, ctx=Load())
    Arguments,    // arguments: plain, plus an empty posonlyargs
    Unsupported,  // no counterpart in the host grammar
};

struct KindEntry {
    PyTypeObject *type = nullptr;  // the host class made for this kind
    Mode mode = Mode::Unsupported;
    bool own_pos = false;   // positioned in orvel's grammar: carried exactly as stored
    bool host_pos = false;  // the host class has lineno and col_offset
    PyObject *singleton = nullptr;
    std::vector<PyObject *> names;  // interned field names, in orvel's grammar order
};

struct Tables {
    KindEntry kinds[ast::kKindCount];
    // Host class -> orvel kind, for reading host trees. The Constant class
    // maps to ast::Kind::Constant.
    std::unordered_map<PyTypeObject *, ast::Kind> by_type;
    PyTypeObject *ast_base = nullptr;  // ast.AST
    PyTypeObject *slice_type = nullptr;
    PyTypeObject *tuple_type = nullptr;
    PyTypeObject *constant_type = nullptr;

    PyObject *k_lineno = nullptr;
    PyObject *k_col_offset = nullptr;
    PyObject *k_value = nullptr;
    PyObject *k_elts = nullptr;
    PyObject *k_ctx = nullptr;
    PyObject *k_posonlyargs = nullptr;
    PyObject *k_args = nullptr;
    PyObject *k_slice = nullptr;

    PyObject *empty_tuple = nullptr;
    PyObject *load = nullptr;  // the Load instance shared by converted trees

    PyObject *dump = nullptr;     // ast.dump
    PyObject *compile = nullptr;  // builtins.compile
    PyObject *s_exec = nullptr;   // "exec"
};

// The tables, built on first use. Raises (pybind11::error_already_set) when
// the host's `ast` module is unusable.
const Tables &tables();

// Throws the pending host error as pybind11::error_already_set.
[[noreturn]] void raise_pending();

}  // namespace orvel::host::detail
