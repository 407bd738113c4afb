// The host type of orvel's own builtin functions, and argument binding.
#include <cstddef>
#include <cstring>
#include <string>

#include "host/interpreter.h"
#include "runtime/env_internal.h"

namespace orvel::env::detail {

namespace {

// Builds callable host objects around a C++ vectorcall function and checks the arguments such
// functions receive. make_function readies the one shared type on first use, then fills an object
// with the implementation, a name and an optional state object; the host's collector sees the
// state through the traverse and clear slots. An implementation can pass its raw arguments to
// bind_args, which sorts them into one slot per parameter or sets a TypeError.
PyTypeObject g_function_type;
bool g_function_type_ready = false;

// Untracking comes first, so that a collection started while the state is released cannot visit a
// half-destroyed object.
void function_dealloc(PyObject *self) {
    PyObject_GC_UnTrack(self);
    Py_CLEAR(reinterpret_cast<Function *>(self)->state);
    PyObject_GC_Del(self);
}

int function_traverse(PyObject *self, visitproc visit, void *arg) {
    Py_VISIT(reinterpret_cast<Function *>(self)->state);
    return 0;
}

int function_clear(PyObject *self) {
    Py_CLEAR(reinterpret_cast<Function *>(self)->state);
    return 0;
}

PyObject *function_repr(PyObject *self) {
    return PyUnicode_FromFormat("<function %s at %p>", function_name(self), self);
}

PyObject *function_get_name(PyObject *self, void *) { return PyUnicode_FromString(function_name(self)); }

PyGetSetDef g_function_getset[] = {
    {"__name__", function_get_name, nullptr, nullptr, nullptr},
    {"__qualname__", function_get_name, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The ready flag is set only after PyType_Ready succeeds, so a failed attempt is repeated at the
// next call. No tp_descr_get is set, so a function stored in a class does not bind as a method.
bool ready_function_type() {
    if (g_function_type_ready) return true;
    PyTypeObject &t = g_function_type;
    Py_SET_REFCNT(reinterpret_cast<PyObject *>(&t), 1);
    t.tp_name = "function";
    t.tp_basicsize = sizeof(Function);
    t.tp_dealloc = function_dealloc;
    t.tp_vectorcall_offset = offsetof(Function, vectorcall);
    t.tp_repr = function_repr;
    t.tp_call = PyVectorcall_Call;
    t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL;
    t.tp_traverse = function_traverse;
    t.tp_clear = function_clear;
    t.tp_getset = g_function_getset;
    if (PyType_Ready(&t) < 0) return false;
    g_function_type_ready = true;
    return true;
}

}  // namespace

// Takes its own reference to state, which may be null. Returns a new reference, or null with a
// host error set.
PyObject *make_function(const char *name, vectorcallfunc impl, PyObject *state) {
    if (!ready_function_type()) return nullptr;
    Function *f = PyObject_GC_New(Function, &g_function_type);
    if (f == nullptr) return nullptr;
    f->vectorcall = impl;
    f->name = name;
    f->state = Py_XNewRef(state);
    // PyObject_GC_New leaves the fields uninitialised, and traversal reads state, so tracking must
    // wait until they are set.
    PyObject_GC_Track(f);
    return reinterpret_cast<PyObject *>(f);
}

// The first npositional parameters can be given by position, later ones only by keyword; the first
// nrequired must be given. nargs must be the plain count, without the vectorcall offset flag. The
// entries of out are borrowed, null marks an omitted optional parameter, and after a failure out
// may be partly filled.
bool bind_args(const char *fname, std::initializer_list<const char *> params, int npositional, int nrequired,
               bool varargs, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames, PyObject **out) {
    const int nparams = static_cast<int>(params.size());
    for (int i = 0; i < nparams; ++i) out[i] = nullptr;
    if (!varargs && nargs > npositional) {
        if (nrequired == npositional) {
            PyErr_Format(PyExc_TypeError, "%s() takes %d positional argument%s but %zd %s given", fname, npositional,
                         npositional == 1 ? "" : "s", nargs, nargs == 1 ? "was" : "were");
        } else {
            PyErr_Format(PyExc_TypeError, "%s() takes from %d to %d positional arguments but %zd %s given", fname,
                         nrequired, npositional, nargs, nargs == 1 ? "was" : "were");
        }
        return false;
    }
    // With varargs, surplus positional arguments are not reported here; the caller finds them from
    // args[npositional] on.
    Py_ssize_t npos = nargs < npositional ? nargs : npositional;
    for (Py_ssize_t i = 0; i < npos; ++i) out[i] = args[i];
    if (kwnames != nullptr) {
        Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nkw; ++k) {
            PyObject *key = PyTuple_GET_ITEM(kwnames, k);
            const char *kname = PyUnicode_AsUTF8(key);
            if (kname == nullptr) return false;
            int found = -1;
            for (int i = 0; i < nparams; ++i) {
                if (std::strcmp(params.begin()[i], kname) == 0) {
                    found = i;
                    break;
                }
            }
            if (found < 0) {
                PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%s'", fname, kname);
                return false;
            }
            if (out[found] != nullptr) {
                PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", fname, kname);
                return false;
            }
            // Keyword values follow the positional ones: for (1, b=2), nargs is 1 and b is
            // args[1].
            out[found] = args[nargs + k];
        }
    }
    int missing = 0;
    for (int i = 0; i < nrequired; ++i)
        if (out[i] == nullptr) ++missing;
    if (missing > 0) {
        std::string names;
        int seen = 0;
        for (int i = 0; i < nrequired; ++i) {
            if (out[i] != nullptr) continue;
            // With three names missing, the separators are ", " and then " and ", giving 'a', 'b'
            // and 'c'.
            if (seen > 0) names += (seen == missing - 1) ? " and " : ", ";
            names += "'";
            names += params.begin()[i];
            names += "'";
            ++seen;
        }
        PyErr_Format(PyExc_TypeError, "%s() missing %d required positional argument%s: %s", fname, missing,
                     missing == 1 ? "" : "s", names.c_str());
        return false;
    }
    return true;
}

// The caller owns the returned reference.
PyObject *import_host(const char *name) { return host::import_module_raw(name); }

}  // namespace orvel::env::detail
