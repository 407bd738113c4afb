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
#include "host/site.h"
#include "frontend/parser.h"
#include "runtime/env.h"
#include "runtime/failure.h"
#include "runtime/process.h"
#include "runtime/repl.h"
#include "runtime/run_source.h"
#include "runtime/source.h"

namespace orvel {

namespace py = pybind11;

namespace {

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
    host::print_traceback(e);
    host::shutdown();
    std::fflush(nullptr);
    signal(SIGINT, SIG_DFL);
    kill(getpid(), SIGINT);
    std::_Exit(130);
}

// The external bytecode compiler: made with no arguments, it compiles the
// host tree under the input name into an object whose dump is printed.
void dump_bytecode(const ast::Tree &tree, const std::string &input_name) {
    host::CollectorPause pause;
    py::object component = host::import_module("tarnik").attr("Compiler")();
    py::object result = component.attr("compile")(host::to_host(tree.root), input_name);
    write_stdout(py::str(result.attr("dump")()).cast<std::string>() + "\n");
}

void run_debugger(const py::object &code, const py::dict &ns) {
    py::module_ pdb = host::import_module("pdb");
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

// The printed forms of the parsed tree, in the order in which they win over
// one another: with any of them the tree is printed and nothing runs. A form
// that is `checked` is printed only for a tree that a run would compile: it
// refuses the others with the run's own error.
struct PrintedForm {
    bool Settings::*option;
    bool checked;
    void (*print)(const Parser &parser, const ast::Tree &tree, const std::string &input_name);
};

// The host's disassembly of the program's code. The host's compiler folds
// literals, which check_decimal_integers has bounded, into sums a digit or
// two longer than its limit on decimal text.
void disassemble(const Parser &parser, const ast::Tree &tree, const std::string &input_name) {
    py::object code = compile_program(parser, tree.root, input_name);
    // The disassembly recurses into nested code as deep as the tree.
    host::with_tree_recursion([&] {
        host::with_unlimited_integer_text([&] { host::import_module("dis").attr("dis")(code); });
    });
}

constexpr PrintedForm kPrintedForms[] = {
    {&Settings::dump_ast, false,
     [](const Parser &parser, const ast::Tree &tree, const std::string &) {
         host::ensure_started();
         check_decimal_integers(parser, tree.root);
         write_stdout(host::dump_host(tree.root) + "\n");
     }},
    {&Settings::dump_python, true,
     [](const Parser &, const ast::Tree &tree, const std::string &) {
         print_text(codegen::python::dump_checked(tree.root) + "\n");
     }},
    {&Settings::dump_blockly, false,
     [](const Parser &, const ast::Tree &tree, const std::string &input_name) {
         print_text(codegen::blockly::dump(tree.root, input_name) + "\n");
     }},
    {&Settings::dump_bytecode, false,
     [](const Parser &, const ast::Tree &tree, const std::string &input_name) {
         host::ensure_started();
         dump_bytecode(tree, input_name);
     }},
    {&Settings::disassemble, false,
     [](const Parser &parser, const ast::Tree &tree, const std::string &input_name) {
         host::ensure_started();
         host::CollectorPause pause;
         check_decimal_integers(parser, tree.root);
         disassemble(parser, tree, input_name);
     }},
};

void run_steps(const std::string &source, const std::string &input_name, const Settings &settings,
               const std::vector<std::string> &program_args, bool from_file) {
    Parser parser;
    for (const PrintedForm &form : kPrintedForms) {
        if (settings.*form.option) {
            ast::Tree tree = parser.parse(source, input_name);
            if (form.checked) {
                host::ensure_started();
                check_program(parser, tree, source, input_name, from_file);
            }
            form.print(parser, tree, input_name);
            return;
        }
    }

    host::ensure_started();
    py::list argv;
    for (const std::string &a : program_args) argv.append(py::str(a));
    py::dict ns = env::create_main_namespace(argv, input_name);
    if (settings.debug) run_debugger(compile_source(parser, source, input_name), ns);
    else if (from_file) execute(compile_file(parser, source, input_name), ns);
    else run_source(parser, source, input_name, ns);
    if (settings.interact) repl::repl(ns);
}

}  // namespace

void run_modes(const std::string &source, const std::string &input_name, const Settings &settings,
               const std::vector<std::string> &program_args, bool from_file) {
    try {
        run_steps(source, input_name, settings, program_args, from_file);
    } catch (py::error_already_set &e) {
        if (host::is_system_exit(e)) throw ExitRequest{host::system_exit_status(e.value())};
        if (e.matches(PyExc_KeyboardInterrupt)) die_of_interrupt(e);
        throw;
    }
}

void python_to_orvel(const std::string &source, const std::string &input_name) {
    try {
        host::ensure_started();
        ast::Arena arena;
        ast::Node *tree = host::parse_host_source(source, input_name, arena);
        print_text(codegen::ovgen::dump(tree) + "\n");
    } catch (py::error_already_set &e) {
        if (e.matches(PyExc_KeyboardInterrupt)) die_of_interrupt(e);
        throw;
    }
}

void repl_main() {
    host::ensure_started();
    repl::repl();
}

}  // namespace orvel
