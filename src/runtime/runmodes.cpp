// The run modes: parse, then print the tree in one form, or compile and run
// it in orvel's global namespace.
#include "runtime/runmodes.h"

#include <signal.h>
#include <errno.h>
#include <unistd.h>

#include <cstdio>

#include <pybind11/pybind11.h>

#include "codegen/blockly.h"
#include "codegen/ovgen.h"
#include "codegen/python.h"
#include "host/bridge.h"
#include "host/interpreter.h"
#include "frontend/parser.h"
#include "runtime/compile.h"
#include "runtime/env.h"
#include "runtime/process.h"
#include "runtime/repl.h"
#include "runtime/source.h"

namespace orvel {

namespace py = pybind11;

namespace {

// A host exception that left a run, kept with its traceback for -t.
class HostException : public Error {
public:
    explicit HostException(py::error_already_set &&e)
        : Error(host::failure_line(host::describe(e))), failure_(host::describe(e)), error_(std::move(e)) {}
    std::string type_name() const override { return failure_.type_name; }
    std::string text() const override { return failure_.text; }
    // Hands the exception back to the host, which prints its traceback.
    void print_traceback() {
        error_.restore();
        PyErr_Print();
    }

private:
    host::Failure failure_;
    py::error_already_set error_;
};

void write_stdout(const std::string &text) {
    py::object out = py::module_::import("sys").attr("stdout");
    out.attr("write")(text);
}

// Prints a printer's whole output. The printers need no host: without one,
// the text goes straight to the process's standard output.
void print_text(const std::string &text) {
    if (host::started()) {
        write_stdout(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) throw os_error(errno ? errno : EIO);
}

// An uncaught keyboard interrupt: the host prints its traceback and the
// process ends by the interrupt signal, as the host's own command does.
[[noreturn]] void die_of_interrupt(py::error_already_set &e) {
    e.restore();
    PyErr_Print();
    host::shutdown();
    std::fflush(nullptr);
    signal(SIGINT, SIG_DFL);
    kill(getpid(), SIGINT);
    std::_Exit(130);
}

// Parses and compiles an orvel source file for the module loader.
py::object compile_module_file(const std::string &path) {
    std::string source = read_source_file(path);
    Parser parser;
    ast::Tree tree = parser.parse(source, path);
    return compile_program(parser, tree.root, path);
}

void start_host() {
    host::ensure_started();
    static bool registered = false;
    if (!registered) {
        env::set_parse_and_compile(compile_module_file);
        registered = true;
    }
}

// The external bytecode compiler: made with no arguments, it compiles the
// host tree under the input name into an object whose dump is printed.
void dump_bytecode(const ast::Tree &tree, const std::string &input_name) {
    py::object component = py::module_::import("tarnik").attr("Compiler")();
    py::object result = component.attr("compile")(host::to_host(tree.root), input_name);
    write_stdout(py::str(result.attr("dump")()).cast<std::string>() + "\n");
}

void run_debugger(const py::object &code, const py::dict &ns) {
    py::module_ pdb = py::module_::import("pdb");
    py::object restart = pdb.attr("Restart");
    for (;;) {
        try {
            pdb.attr("Pdb")().attr("run")(code, ns, ns);
            return;
        } catch (py::error_already_set &e) {
            if (!e.matches(restart)) throw;
        }
    }
}

void run_steps(const std::string &source, const std::string &input_name, const Settings &settings,
               const std::vector<std::string> &program_args) {
    Parser parser;
    ast::Tree tree = parser.parse(source, input_name);

    if (settings.dump_ast) {
        start_host();
        write_stdout(host::dump_host(tree.root) + "\n");
        return;
    }
    if (settings.dump_python) {
        print_text(codegen::python::dump(tree.root) + "\n");
        return;
    }
    if (settings.dump_blockly) {
        print_text(codegen::blockly::dump(tree.root) + "\n");
        return;
    }
    if (settings.dump_bytecode) {
        start_host();
        dump_bytecode(tree, input_name);
        return;
    }

    start_host();
    py::object code = compile_program(parser, tree.root, input_name);
    if (settings.disassemble) {
        py::module_::import("dis").attr("dis")(code);
        return;
    }

    py::list argv;
    for (const std::string &a : program_args) argv.append(py::str(a));
    py::dict ns = env::create_globals(argv, input_name);
    if (settings.debug) {
        run_debugger(code, ns);
    } else {
        PyObject *r = PyEval_EvalCode(code.ptr(), ns.ptr(), ns.ptr());
        if (!r) throw py::error_already_set();
        Py_DECREF(r);
    }
    if (settings.interact) repl::repl(ns);
}

}  // namespace

void run_modes(const std::string &source, const std::string &input_name, const Settings &settings,
               const std::vector<std::string> &program_args) {
    try {
        run_steps(source, input_name, settings, program_args);
    } catch (py::error_already_set &e) {
        if (host::is_system_exit(e)) throw ExitRequest{host::system_exit_status(e.value())};
        if (e.matches(PyExc_KeyboardInterrupt)) die_of_interrupt(e);
        throw HostException(std::move(e));
    }
}

void python_to_orvel(const std::string &source, const std::string &input_name) {
    try {
        start_host();
        ast::Arena arena;
        ast::Node *tree = host::parse_host_source(source, input_name, arena);
        print_text(codegen::ovgen::dump(tree) + "\n");
    } catch (py::error_already_set &e) {
        if (e.matches(PyExc_KeyboardInterrupt)) die_of_interrupt(e);
        throw HostException(std::move(e));
    }
}

void repl_main() {
    start_host();
    repl::repl();
}

void show_backtrace(std::exception_ptr error) {
    // Only an error that left host code has a traceback; the command's own
    // failures (a missing file, a syntax error) are told by their line alone.
    try {
        std::rethrow_exception(error);
    } catch (HostException &e) {
        e.print_traceback();
    } catch (...) {
    }
}

}  // namespace orvel
