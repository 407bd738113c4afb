// Internals of the runtime environment shared by its source files.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>

#include "host/interpreter.h"

namespace orvel::env::detail {

namespace py = pybind11;
using host::steal;
using host::borrow;

// The builtins and the task machinery speak the host's C protocol at their
// edges (a new reference, or null with the host's error set; no C++
// exception leaves them). Inside, the references they hold are owned by
// py::object, taken over with steal and borrow as everywhere else.
//
// orvel's own builtin functions are objects of a small host type named
// "function" (what the host calls its own functions), called through the
// vectorcall protocol. Each carries an optional state object (the standard
// output captured by "print", say).
struct Function {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    const char *name;  // static text
    PyObject *state;   // strong or null
};

// A new function object named `name` (static text) that runs `impl`; `state`
// is borrowed (may be null). Returns a new reference or null with an error.
PyObject *make_function(const char *name, vectorcallfunc impl, PyObject *state = nullptr);

inline PyObject *function_state(PyObject *self) { return reinterpret_cast<Function *>(self)->state; }
inline const char *function_name(PyObject *self) { return reinterpret_cast<Function *>(self)->name; }

// Binds the arguments of a call of `fname` to the parameters `params`, the
// first `npositional` of which may be given by position (all by keyword),
// the first `nrequired` of which are required. With `varargs`, surplus
// positional arguments are left to the caller (they are args[npositional..])
// and the parameters after the positional ones are keyword-only. `out` gets
// one borrowed reference (or null) per parameter. On a bad call sets the
// host's TypeError, in the host's wording, and returns false.
bool bind_args(const char *fname, std::initializer_list<const char *> params, int npositional, int nrequired,
               bool varargs, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames, PyObject **out);

// Imports a host module by its dotted name with the host's import machinery
// itself, never through the "__import__" of the namespace that happens to be
// running (which would look for an orvel file of that name first). Returns a
// new reference to the module (the last component), or null with an error.
PyObject *import_host(const char *name);

// The builtins of the individual source files, each a vectorcall
// implementation for make_function.
PyObject *fn_print(PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames);
PyObject *fn_println(PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames);
PyObject *fn_eval_print(PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames);
PyObject *fn_spawn(PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames);
PyObject *fn_kill(PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames);
PyObject *fn_self(PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames);
PyObject *fn_local_import(PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames);

// "__div__" and "__rem__": new host builtin functions (the host's own
// builtin_function_or_method), or null with an error. Every `/` and `%` of a
// program calls one; the host's interpreter calls builtin functions of this
// kind directly from the call site, which a function of any other type does
// not get.
PyObject *make_div();
PyObject *make_rem();

// Rendering (local_str) as a new reference, or null with an error.
PyObject *render(PyObject *value);

// The integer-aware division and remainder; new references or null.
PyObject *divide(PyObject *a, PyObject *b);
PyObject *remainder(PyObject *a, PyObject *b);

// The current thread's host object (threading.current_thread()).
PyObject *current_thread();

// Builds the namespace; new reference or null with an error.
PyObject *create_globals_raw(PyObject *argv, PyObject *fname);

// The module loader and the import hook; new references or null.
PyObject *load_module_raw(PyObject *name, PyObject *globals, PyObject *fromlist, PyObject *level);
PyObject *local_import_raw(PyObject *name, PyObject *globals, PyObject *locals, PyObject *fromlist,
                           PyObject *level);

}  // namespace orvel::env::detail
