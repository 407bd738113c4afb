// Shared state of the tree bridge: the host's `ast` classes by orvel kind,
// interned attribute names and a few host callables, looked up once per
// process.
#pragma once

#include <Python.h>

#include <unordered_map>
#include <vector>

#include "ast/ast.h"

namespace orvel::host::detail {

// A kind's host class and names, for both directions. How the kind stands
// in the host's grammar is its schema's (ast::KindInfo::newer).
struct KindEntry {
    // The host class made for this kind: its own, or Constant or Tuple for
    // the kinds that become one; null for kinds without a counterpart.
    PyTypeObject *type = nullptr;
    bool own_pos = false;   // positioned in orvel's grammar: carried exactly as stored
    bool host_pos = false;  // the host class has lineno and col_offset
    PyObject *singleton = nullptr;  // the shared instance of a leaf kind (context, operator)
    std::vector<PyObject *> names;  // interned field names, in orvel's grammar order
    // The fields only the host's grammar has that are lists: made empty.
    std::vector<PyObject *> newer_lists;
    // By field: the host's field whose elements are read in front of it, or null.
    std::vector<PyObject *> read_before;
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
