#include "host/bridge_tables.h"

#include <string>
#include <string_view>

#include "host/interpreter.h"

namespace orvel::host {

namespace py = pybind11;

namespace detail {

void raise_pending() {
    if (!PyErr_Occurred())
        PyErr_SetString(PyExc_SystemError, "tree conversion failed without an error");
    throw py::error_already_set();
}

namespace {

PyObject *check(PyObject *o) {
    if (!o) raise_pending();
    return o;
}

PyObject *intern(const char *s) { return check(PyUnicode_InternFromString(s)); }

bool has_lineno(PyObject *cls, PyObject *k_lineno) {
    py::object attrs = steal(check(PyObject_GetAttrString(cls, "_attributes")));
    int r = PySequence_Contains(attrs.ptr(), k_lineno);
    if (r < 0) raise_pending();
    return r == 1;
}

// Host class of an orvel kind whose name the host grammar still has, or null.
PyTypeObject *host_class(PyObject *module, std::string_view name, PyTypeObject *ast_base) {
    py::object cls = steal(PyObject_GetAttrString(module, std::string(name).c_str()));
    if (!cls) {
        PyErr_Clear();
        return nullptr;
    }
    if (!PyType_Check(cls.ptr()) || !PyType_IsSubtype((PyTypeObject *)cls.ptr(), ast_base)) return nullptr;
    return (PyTypeObject *)cls.release().ptr();  // kept for the life of the process
}

Tables *build() {
    using ast::Kind;
    auto *t = new Tables;
    // The node classes come from the host's built-in _ast module: its `ast`
    // module re-exports the same classes but imports a good part of the
    // standard library with it, which every run would pay for at start-up.
    // `ast` is imported only for its dump (dump_host).
    py::object module = steal(check(import_module_raw("_ast")));
    PyObject *mod = module.ptr();
    py::object builtins = steal(check(import_module_raw("builtins")));
    t->ast_base = (PyTypeObject *)check(PyObject_GetAttrString(mod, "AST"));
    t->compile = check(PyObject_GetAttrString(builtins.ptr(), "compile"));

    t->k_lineno = intern("lineno");
    t->k_col_offset = intern("col_offset");
    t->k_value = intern("value");
    t->k_elts = intern("elts");
    t->k_ctx = intern("ctx");
    t->s_exec = intern("exec");
    t->empty_tuple = check(PyTuple_New(0));

    t->constant_type = host_class(mod, "Constant", t->ast_base);
    t->tuple_type = host_class(mod, "Tuple", t->ast_base);
    t->slice_type = host_class(mod, "Slice", t->ast_base);
    if (!t->constant_type || !t->tuple_type || !t->slice_type) {
        PyErr_SetString(PyExc_ImportError, "the host's ast module lacks Constant, Tuple or Slice");
        raise_pending();
    }

    for (size_t i = 0; i < ast::kKindCount; ++i) {
        Kind k = static_cast<Kind>(i);
        const ast::KindInfo &ki = ast::info(k);
        KindEntry &e = t->kinds[i];
        e.own_pos = ki.has_position;
        for (const ast::FieldInfo &f : ki.fields) e.names.push_back(intern(std::string(f.name).c_str()));
        e.read_before.assign(ki.fields.size(), nullptr);
        for (const ast::NewerField &f : ki.newer_fields) {
            PyObject *name = intern(std::string(f.name).c_str());
            if (ast::arity_of(f.spec) == ast::Arity::Seq) e.newer_lists.push_back(name);
            if (int into = ast::field_index(k, f.into); into >= 0) e.read_before[size_t(into)] = name;
        }
        switch (ki.newer) {
            case ast::Newer::Constant: e.type = t->constant_type; break;
            case ast::Newer::Tuple: e.type = t->tuple_type; break;
            case ast::Newer::Unwrapped:
            case ast::Newer::Gone: break;
            case ast::Newer::Same:
            case ast::Newer::Only:
                e.type = host_class(mod, ki.name, t->ast_base);
                if (e.type) t->by_type.emplace(e.type, k);
                if (e.type && ast::is_leaf_kind(k)) e.singleton = check(PyObject_CallNoArgs((PyObject *)e.type));
                break;
        }
        if (e.type) e.host_pos = has_lineno((PyObject *)e.type, t->k_lineno);
    }
    t->load = t->kinds[static_cast<size_t>(Kind::Load)].singleton;
    return t;
}

// Published once built. Building runs under the GIL; an import inside may
// let another thread in, which then builds its own copy: the first one
// published wins and the other is dropped (a one-time leak).
Tables *g_tables = nullptr;

}  // namespace

const Tables &tables() {
    if (g_tables) return *g_tables;
    Tables *t = build();
    if (!g_tables) g_tables = t;
    return *g_tables;
}

}  // namespace detail

}  // namespace orvel::host
