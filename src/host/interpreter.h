// The embedded host: Debian's CPython, started once per process on demand,
// and the conversions between host exceptions and orvel's failure report.
//
// Threading: `ensure_started` returns with the calling thread holding the
// host's global lock (GIL), and that thread keeps it. Code that blocks for a
// long time outside the host (reading a line in the interactive loop, say)
// should release it (`pybind11::gil_scoped_release`) so that tasks can run.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <string>
#include <string_view>

namespace orvel {
class Error;
}

namespace orvel::host {

namespace py = pybind11;

// New references from the host's C API are owned by py::object from the
// moment they are made: `steal` takes one over (null stays null, with the
// host's error set), `borrow` adds a reference of its own to a borrowed one.
inline py::object steal(PyObject *o) { return py::reinterpret_steal<py::object>(o); }
inline py::object borrow(PyObject *o) { return py::reinterpret_borrow<py::object>(o); }

// Starts the interpreter unless it already runs; later calls do nothing.
// Throws std::runtime_error (with the host's message) when start-up fails.
//
// The interpreter ignores the PYTHON* environment variables (as `python3 -E`
// does) so that a PYTHONHOME or PYTHONPATH meant for another Python cannot
// point Debian's libpython at a foreign standard library; it honours only
// PYTHONUNBUFFERED and PYTHONDONTWRITEBYTECODE, which are harmless. The
// site-packages directories (Debian's dist-packages, where pip lives) stay on
// the module search path, put there by the host's site module when first
// needed (host/site.h). The host's SIGINT handler is installed, so Ctrl-C
// raises KeyboardInterrupt in host code. sys.argv is [""], sys.executable
// (from site's work on) the interpreter of the libpython in use (its subprocesses, pip's among them,
// need a real Python there, not this program).
void ensure_started();

// True once the interpreter runs.
bool started();

// Ends the host's work at the end of the process: waits for the threads
// that are not daemons, runs the host's exit functions, flushes the host's
// standard streams, and finalises the interpreter when the calling thread is
// its only thread left. Returns 0, or -1 when flushing a standard stream
// failed. Does nothing and returns 0 if the interpreter never started.
//
// Threads that remain (orvel's tasks, daemons all) end with the process: the
// caller ends it at once, holding the host's lock, without running C++
// destructors. The host is not finalised under them, because finalisation
// ends every other thread at its next attempt to take the host's lock, from
// inside whatever it was doing: its stack is unwound through the C++ frames
// of a builtin that called back into the host, and a lock of the host's
// that it holds (that of a buffered standard stream, in the middle of a
// write) stays taken, which the host's final flush reports as a fatal error.
//
// Afterwards ensure_started throws: the host is started at most once per
// process.
int shutdown();

// Runs `fn`, which walks a tree within the nesting limit in the host (its
// compiler, tree dump or disassembly), with the host's recursion limit
// raised by as much as such walks count, so that the front end's "too
// deeply nested" is the only bound they meet. The caller holds the host's
// lock; the stack is the job's (ast::run_on_deep_stack).
void with_tree_recursion(const std::function<void()> &fn);

// Whether the host writes the integer `integer` (a host int) in decimal:
// it has at most ast::kMaxDecimalDigits decimal digits. Throws
// pybind11::error_already_set when the host fails.
bool writes_in_decimal(PyObject *integer);

// Runs `fn` with the host's limit on the digits of decimal integer text
// lifted (the limit it found comes back). Only for showing values whose
// size the source bounds: the host's compiler folds in-limit literals into
// sums a digit or two longer.
void with_unlimited_integer_text(const std::function<void()> &fn);

// Imports a host module by its dotted name through the host's import
// machinery itself. Unlike PyImport_ImportModule (and py::module_::import),
// it never calls the "__import__" of the namespace whose code is running,
// which in an orvel namespace looks for an orvel file of that name in the
// working directory first. A module that may lie in a site directory is
// imported after site's work (host/site.h). import_module_raw returns a new
// reference to the module (the last component of the name), or null with the
// host's error set.
PyObject *import_module_raw(const char *name);
py::module_ import_module(const char *name);

// Keeps the host's cyclic garbage collector paused while it lives and gives
// it back the state it had (a program may have disabled it itself). Building
// a large tree of host objects, compiling it and freeing it makes no garbage
// cycles, yet every few hundred new objects would start a collection that
// walks the young objects again, and the older generations grow with the
// tree: the collections, not the work, would dominate large programs.
// The collector state is global to the interpreter: the pause belongs to the
// thread that holds the GIL throughout.
class CollectorPause {
public:
    CollectorPause() : was_enabled_(PyGC_Disable()) {}
    ~CollectorPause() {
        if (was_enabled_) PyGC_Enable();
    }
    CollectorPause(const CollectorPause &) = delete;
    CollectorPause &operator=(const CollectorPause &) = delete;

private:
    int was_enabled_;
};

// Writes UTF-8 `text` to the host's sys.<stream> ("stdout" or "stderr") and
// flushes it, so that it stays in order with what programs print. A byte
// that is not UTF-8 is passed on as the host passes on undecodable input
// (surrogateescape). Nothing is written when the stream is unset or None.
// Throws pybind11::error_already_set when the stream fails.
void write_stream(const char *stream, std::string_view text);
// The same for a host str.
void write_stream(const char *stream, py::handle str);

// ---------------------------------------------------------------------------
// orvel's syntax error inside the host: a class named "SyntaxError" derived
// from the host's ValueError (not from the host's own SyntaxError), created
// once. Orvel syntax errors raised while host code runs (a module parsed
// during a run, say) are instances of it.

// The class (borrowed; lives for the whole process).
PyObject *syntax_error_class();

// Sets the host's error indicator to orvel's SyntaxError with `text`.
void set_syntax_error(const std::string &text);

// Sets the error indicator as above and throws pybind11::error_already_set.
[[noreturn]] void throw_syntax_error(const std::string &text);

// The host class for an orvel error type name: orvel's SyntaxError for
// "SyntaxError", otherwise a class of that name derived from the host's
// Exception, made once per name.
PyObject *error_class_for(const std::string &type_name);

// Sets the error indicator from an orvel error (its type name and text).
void set_host_error(const orvel::Error &error);

// To be called inside a `catch (...)`: turns the C++ exception being handled
// into the host's error indicator. A pybind11::error_already_set is restored
// as it is, an orvel::Error becomes its host class, std::bad_alloc becomes
// MemoryError and anything else a RuntimeError with its text.
void set_host_error_from_current_exception() noexcept;

// ---------------------------------------------------------------------------
// The failure report: "<type name>: <text>".

struct Failure {
    std::string type_name;  // the exception class's __name__
    std::string text;       // str() of the exception
};

// Describes a host exception object (an instance).
Failure describe(py::handle exception);

// Describes the exception held by `error`.
Failure describe(const py::error_already_set &error);

// Describes the exception in the host's error indicator, which stays set.
// Returns an empty type name when no error is set.
Failure describe_current();

// The line "<type name>: <text>" (without a line feed).
std::string failure_line(const Failure &failure);

// True when `error` holds a SystemExit.
bool is_system_exit(const py::error_already_set &error);

// The process status that the host gives a SystemExit: its code when that is
// an integer, 0 for None, otherwise 1 after writing str(code) and a line
// feed to the host's standard error (as the host does when a program exits
// with a message).
int system_exit_status(py::handle exception);

}  // namespace orvel::host
