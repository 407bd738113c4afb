// orvel's runtime environment: the global namespace with orvel's builtins,
// the loading of orvel modules, and tasks.
//
// Everything here needs the host running (orvel::host::ensure_started) and
// the calling thread holding the host's global lock.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace orvel::env {

namespace py = pybind11;

// ---------------------------------------------------------------------------
// The global namespace.

// Builds a new global namespace for a program, a module or the interactive
// loop: the 66 named builtins in their fixed order ("print" ... "ARGV") and
// the builtin lookup "__builtins__". `argv` is stored itself as "ARGV";
// `fname` becomes "__builtins__"["__file__"]. Appends the current working
// directory to the host's sys.path first, unless an equal text is there.
py::dict create_globals(py::object argv = py::list(), const std::string &fname = "");

// The namespace of the main program (a file, standard input, -e) and of the
// interactive loop: the dictionary of a new module "__main__", registered as
// sys.modules["__main__"], holding the host's standard module entries and
// then every entry of create_globals. The host finds the program's types
// through it (pickle, unittest.main), as it finds a Python program's.
py::dict create_main_namespace(py::object argv = py::list(), const std::string &fname = "");

// Adds every class of the host's builtins module that derives from
// BaseException to `mapping`, under its name, and returns `mapping`.
py::dict fix_builtins(py::dict mapping);

// orvel's rendering of a value ("nil", "true", "[1, 2]", ...).
py::str local_str(py::handle value);

// ---------------------------------------------------------------------------
// Module loading.

// Loads the orvel module `name` (a dotted name, resolved to <a>/<b>.ov
// against the working directory) and returns the first module of the chain.
// The first load of a name runs its file in a fresh namespace and registers
// the module (in sys.modules unless the host has a module of that name);
// later loads, and a cycle back to a module still running, bind the
// registered module. A module whose file fails is removed again. `fromlist` is None
// for a plain import. Throws pybind11::error_already_set on any failure.
py::object load_orvel_module(py::handle name, py::handle globals, py::handle fromlist = py::tuple(),
                             int level = 0);

// Forgets every orvel module loaded so far: the next `using` of each name
// loads its file again.
void forget_orvel_modules();

// The import hook "__import__" of orvel namespaces: an orvel module when its
// file loads, otherwise the host's own import. Throws
// pybind11::error_already_set on failure.
py::object local_import(py::handle name, py::handle globals = py::none(), py::handle locals = py::none(),
                        py::handle fromlist = py::tuple(), int level = 0);

// ---------------------------------------------------------------------------
// Tasks.

// The host class `Thread` (derived from threading.Thread), made once.
py::object thread_class();

// Starts `target(*args)` in a new daemon task and returns its Thread.
py::object spawn(py::handle target, py::tuple args = py::tuple());

// Stops `task` at its next line (see the builtin "kill").
void kill(py::handle task);

}  // namespace orvel::env
