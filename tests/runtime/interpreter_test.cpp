// The embedded host: start-up, signal handling, orvel's SyntaxError class
// and the conversion of host exceptions to the failure line.
#include <signal.h>

#include <cstdlib>

#include "host_fixture.h"
#include "frontend/error.h"
#include "support/run.h"

namespace orvel_test {
namespace {

using orvel::host::describe;
using orvel::host::failure_line;

// Tests the embedding layer that starts the host once per process and translates errors between
// C++ and the host. C++ exceptions become pending host errors, and describe() or
// describe_current() reduces a host error to a type name and text, which failure_line() joins.
// Since start-up cannot be repeated in a process, the environment check starts this test binary
// again as a child. Tests that leave an error pending or replace sys.stderr must undo that,
// because the later tests share the same host.
class Interpreter : public HostTest {};

TEST_F(Interpreter, StartsOnceAndKeepsTheSiteDirectories) {
    // The suite's set-up has already started the host, so both calls here must do nothing.
    orvel::host::ensure_started();
    orvel::host::ensure_started();
    EXPECT_TRUE(orvel::host::started());
    py::module_ sys = py::module_::import("sys");
    EXPECT_EQ(sys.attr("flags").attr("ignore_environment").cast<int>(), 1);
    EXPECT_EQ(sys.attr("version_info").attr("minor").cast<int>(), PY_MINOR_VERSION);
    // pip lives in Debian's dist-packages; "install" needs it.
    EXPECT_NO_THROW(orvel::host::import_module("pip._internal.cli.main"));
    // Host code that starts sys.executable expects a Python interpreter, so it must not name the
    // program that embeds the host.
    std::string exe = sys.attr("executable").cast<std::string>();
    EXPECT_NE(exe.find("python"), std::string::npos) << exe;
}

TEST_F(Interpreter, CtrlCRaisesKeyboardInterrupt) {
    py::module_ signal_mod = py::module_::import("signal");
    EXPECT_TRUE(same(signal_mod.attr("getsignal")(SIGINT), signal_mod.attr("default_int_handler")));
    // raise() only makes the host note the signal. PyErr_CheckSignals then runs the handler and
    // returns -1 with KeyboardInterrupt pending, which error_already_set takes over and clears.
    ASSERT_EQ(raise(SIGINT), 0);
    ASSERT_EQ(PyErr_CheckSignals(), -1);
    py::error_already_set e;
    EXPECT_TRUE(e.matches(PyExc_KeyboardInterrupt));
}

// Run in a child process with a foreign PYTHONHOME and PYTHONPATH: the host
// must still start on Debian's own standard library.
TEST(InterpreterChild, IgnoresForeignPythonEnvironment) {
    // An ordinary run of the binary skips this test, since the foreign variables are set just for
    // the child.
    if (std::getenv("ORVEL_CHILD_CHECK") == nullptr) GTEST_SKIP() << "runs only as a child";
    // This is a plain TEST without the fixture, so the host first starts here, with the foreign
    // variables already in the environment.
    orvel::host::ensure_started();
    py::module_ sys = py::module_::import("sys");
    std::string prefix = sys.attr("prefix").cast<std::string>();
    EXPECT_EQ(prefix.find("/nonexistent"), std::string::npos);
    for (auto entry : sys.attr("path")) EXPECT_EQ(py::str(entry).cast<std::string>().find("/nonexistent"), std::string::npos);
    EXPECT_NO_THROW(py::module_::import("json"));
}

TEST_F(Interpreter, ForeignPythonHomeDoesNotBreakStartUp) {
    RunOptions opts;
    opts.env = {{"PYTHONHOME", "/nonexistent/home"},
                {"PYTHONPATH", "/nonexistent/lib"},
                {"ORVEL_CHILD_CHECK", "1"}};
    // /proc/self/exe is the running test binary, and the filter keeps the child from running this
    // test again and starting children without end.
    RunResult r = run_program(std::filesystem::read_symlink("/proc/self/exe").string(), {"--gtest_filter=InterpreterChild.*"}, opts);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // A skipped test also exits with 0, so the status alone proves nothing. The count of one
    // passed test shows that the child's checks really ran.
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

TEST_F(Interpreter, SyntaxErrorIsAValueErrorNamedSyntaxError) {
    PyObject *cls = orvel::host::syntax_error_class();
    // Repeated calls must give the same class object, because handlers match exceptions by class
    // identity.
    EXPECT_EQ(cls, orvel::host::syntax_error_class());
    EXPECT_TRUE(PyObject_IsSubclass(cls, PyExc_ValueError));
    // A program catches it as a ValueError. It shares just its name with the host's SyntaxError,
    // and a handler for that class does not catch it.
    EXPECT_FALSE(PyObject_IsSubclass(cls, PyExc_SyntaxError));
    EXPECT_EQ(py::handle(cls).attr("__name__").cast<std::string>(), "SyntaxError");

    std::string text = "File \"m.ov\", line 2:3, unexpected token\n  x = = 1\n    ^";
    try {
        orvel::host::throw_syntax_error(text);
        FAIL() << "no exception";
    } catch (const py::error_already_set &e) {
        EXPECT_TRUE(e.matches(cls));
        EXPECT_TRUE(e.matches(PyExc_ValueError));
        auto f = describe(e);
        EXPECT_EQ(f.type_name, "SyntaxError");
        // The source line and caret must come through unchanged, so a failure line can span
        // several lines.
        EXPECT_EQ(f.text, text);
        EXPECT_EQ(failure_line(f), "SyntaxError: " + text);
    }
}

// type_name() decides the host class, so the error shows up as GrammarError whatever the C++ type
// is called.
struct OtherError : orvel::Error {
    OtherError() : orvel::Error("grammar is broken") {}
    std::string type_name() const override { return "GrammarError"; }
};

TEST_F(Interpreter, CppErrorsBecomeHostErrors) {
    auto convert = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            // The conversion reads the exception being handled, so it has to be called inside the
            // catch block.
            orvel::host::set_host_error_from_current_exception();
        }
        EXPECT_NE(PyErr_Occurred(), nullptr);
        auto f = orvel::host::describe_current();
        // The indicator is cleared so that the next conversion, and the tests after it, start with
        // no error pending.
        PyErr_Clear();
        return failure_line(f);
    };
    EXPECT_EQ(convert([] { throw orvel::SyntaxError("bad", "m.ov", 1, 2); }),
              "SyntaxError: File \"m.ov\", line 1:2, bad");
    EXPECT_EQ(convert([] { throw OtherError(); }), "GrammarError: grammar is broken");
    EXPECT_EQ(convert([] { throw std::runtime_error("oops"); }), "RuntimeError: oops");
    // error_already_set is itself a std::exception. It must be recognised before the general case,
    // or this KeyError would turn into a RuntimeError.
    EXPECT_EQ(convert([] {
                  PyErr_SetString(PyExc_KeyError, "k");
                  throw py::error_already_set();
              }),
              "KeyError: 'k'");

    // The orvel error classes are made once per name.
    EXPECT_EQ(orvel::host::error_class_for("GrammarError"), orvel::host::error_class_for("GrammarError"));
    EXPECT_TRUE(PyObject_IsSubclass(orvel::host::error_class_for("GrammarError"), PyExc_Exception));
}

TEST_F(Interpreter, DescribesHostExceptions) {
    py::dict g;
    py::exec(R"(
class Loud(Exception):
    def __str__(self):
        raise RuntimeError("no")
)",
             g);
    EXPECT_EQ(failure_line(describe(py::eval("ValueError('bad value')", g))), "ValueError: bad value");
    EXPECT_EQ(failure_line(describe(py::eval("KeyError('k')", g))), "KeyError: 'k'");
    // A failing __str__ costs the text but not the type name, and the placeholder takes its place.
    EXPECT_EQ(failure_line(describe(py::eval("Loud()", g))), "Loud: <exception str() failed>");
    // With nothing pending the type name is empty. This also shows that the RuntimeError from
    // Loud's __str__ was not left behind.
    EXPECT_EQ(orvel::host::describe_current().type_name, "");
}

TEST_F(Interpreter, SystemExitStatus) {
    py::module_ sys = py::module_::import("sys");
    py::object err = py::module_::import("io").attr("StringIO")();
    py::object saved = sys.attr("stderr");
    // A text status is written to sys.stderr, so the stream is swapped for the three calls and put
    // back before any check can fail.
    sys.attr("stderr") = err;
    int none = orvel::host::system_exit_status(py::eval("SystemExit()"));
    int three = orvel::host::system_exit_status(py::eval("SystemExit(3)"));
    int text = orvel::host::system_exit_status(py::eval("SystemExit('bye')"));
    sys.attr("stderr") = saved;
    // No argument means status 0, an int is the status itself, and text is printed with a newline
    // and gives 1.
    EXPECT_EQ(none, 0);
    EXPECT_EQ(three, 3);
    EXPECT_EQ(text, 1);
    EXPECT_EQ(err.attr("getvalue")().cast<std::string>(), "bye\n");

    try {
        py::exec("raise SystemExit(4)");
        FAIL();
    } catch (const py::error_already_set &e) {
        // The same status must be found when the exit was raised and caught as a C++ exception,
        // not just built as a value.
        EXPECT_TRUE(orvel::host::is_system_exit(e));
        EXPECT_EQ(orvel::host::system_exit_status(e.value()), 4);
    }
}

}  // namespace
}  // namespace orvel_test
