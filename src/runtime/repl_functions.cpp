#include "runtime/repl_functions.h"

#include <iterator>
#include <string>

#include "host/bridge.h"
#include "host/interpreter.h"
#include "runtime/env_internal.h"

namespace orvel::repl {

namespace py = pybind11;

namespace {

// What help() prints, line by line.
constexpr const char *kHelpLines[] = {"\tglobals: to list all builtins", "\tquit: to quit the REPL",
                                      "\thelp: to show this message"};

// Runs `body`, turning a C++ exception into the host's error; the result is
// None, or null with the error set.
template <class Body>
PyObject *guarded(Body body) {
    try {
        body();
    } catch (py::error_already_set &e) {
        e.restore();
        return nullptr;
    } catch (...) {
        host::set_host_error_from_current_exception();
        return nullptr;
    }
    Py_RETURN_NONE;
}

// Entries of the loop's namespace that globals() leaves out: the builtin
// lookup, the last value shown, and the standard entries of the module
// "__main__" whose namespace it is.
constexpr const char *kUnlisted[] = {"__builtins__", "___", "__name__", "__doc__", "__package__", "__loader__",
                                     "__spec__"};

bool unlisted(PyObject *key) {
    if (!PyUnicode_Check(key)) return false;
    for (const char *name : kUnlisted)
        if (PyUnicode_CompareWithASCIIString(key, name) == 0) return true;
    return false;
}

// globals(): one line " name (type name)" per entry of the namespace (the
// function's state), in its order, leaving out the unlisted entries.
PyObject *fn_globals(PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    PyObject *unused[1];
    if (!env::detail::bind_args("globals", {}, 0, 0, false, args, PyVectorcall_NARGS(nargsf), kwnames, unused))
        return nullptr;
    return guarded([self] {
        py::dict ns = py::reinterpret_borrow<py::dict>(env::detail::function_state(self));
        py::list lines;
        for (auto item : py::list(ns.attr("items")())) {
            py::tuple pair = item.cast<py::tuple>();
            py::object key = pair[0];
            if (unlisted(key.ptr())) continue;
            py::object type_name = host::steal(PyType_GetName(Py_TYPE(pair[1].ptr())));
            if (!type_name) throw py::error_already_set();
            lines.append(py::str(" {} ({})").format(py::str(key), type_name));
        }
        host::write_stream("stdout", py::str("\n").attr("join")(lines) + py::str("\n"));
    });
}

// help(): the help lines; help(values...): the host's help on each value.
PyObject *fn_help(PyObject *, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    PyObject *unused[1];
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    if (!env::detail::bind_args("help", {}, 0, 0, true, args, nargs, kwnames, unused)) return nullptr;
    return guarded([args, nargs] {
        if (nargs == 0) {
            std::string out;
            for (size_t i = 0; i < std::size(kHelpLines); ++i) {
                if (i) out += "\n";
                out += kHelpLines[i];
            }
            host::write_stream("stdout", out + "\n");
            return;
        }
        py::object help = host::import_module("pydoc").attr("help");
        for (Py_ssize_t i = 0; i < nargs; ++i) help(py::handle(args[i]));
    });
}

}  // namespace

void add_loop_functions(py::dict ns) {
    py::object globals_fn =
        host::steal(env::detail::make_function("globals", fn_globals, ns.ptr()));
    py::object help_fn = host::steal(env::detail::make_function("help", fn_help));
    if (!globals_fn || !help_fn) throw py::error_already_set();
    ns["globals"] = globals_fn;
    ns["help"] = help_fn;
}

}  // namespace orvel::repl
