// Loading orvel modules through the import hook. The importing programs are
// host source run in an orvel namespace; the module files are orvel source,
// which the loader runs through the front end.
#include <unistd.h>

#include "host_fixture.h"
#include "support/run.h"

namespace orvel_test {
namespace {

class Modules : public HostTest {
protected:
    TempDir dir;
    std::string saved_cwd;
    // Modules print to the standard output of their own namespace's making,
    // which is this StringIO for the whole test.
    py::object out, saved_stdout;

    std::string printed() {
        std::string s = out.attr("getvalue")().cast<std::string>();
        out.attr("seek")(0);
        out.attr("truncate")();
        return s;
    }

    void SetUp() override {
        orvel::env::forget_orvel_modules();  // modules of another test's directory
        saved_cwd = std::filesystem::current_path().string();
        std::filesystem::current_path(dir.path());
        py::module_ sys = py::module_::import("sys");
        saved_stdout = sys.attr("stdout");
        out = py::module_::import("io").attr("StringIO")();
        sys.attr("stdout") = out;
        dir.write("util.ov", "print(\"util runs\", __name__)\nvalue = 42\n_hidden = 1\nfunc f() { return \"f\" }\n");
        dir.write("a/b.ov", "print(\"a.b runs\", __name__)\nfunc f() { return \"from a.b\" }\ng = 2\n");
    }
    void TearDown() override {
        std::filesystem::current_path(saved_cwd);
        py::module_::import("sys").attr("stdout") = saved_stdout;
    }
};

TEST_F(Modules, UsingAModule) {
    py::list argv;
    Captured c(argv);
    c.run("import util\n");
    EXPECT_EQ(printed(), "util runs util");
    py::object util = c.g["util"];
    EXPECT_EQ(util.attr("__name__").cast<std::string>(), "util");
    EXPECT_EQ(util.attr("value").cast<int>(), 42);
    EXPECT_TRUE(same(util.attr("ARGV"), argv));
    EXPECT_EQ(util.attr("__file__").cast<std::string>(), (dir.path() / "util.ov").string());
    EXPECT_EQ(util.attr("__builtins__")["__file__"].cast<std::string>(), "");
    // The module's namespace: the standard module entries, the builtins, __file__.
    py::list keys = py::list(util.attr("__dict__").attr("keys")());
    EXPECT_EQ(keys[0].cast<std::string>(), "__name__");
    EXPECT_EQ(keys[5].cast<std::string>(), "print");
    EXPECT_EQ(keys[5 + 67].cast<std::string>(), "__file__");
    // Registered as the host registers its modules.
    EXPECT_TRUE(same(py::module_::import("sys").attr("modules")["util"], util));
    // The main program still sees "__main__".
    EXPECT_EQ(c.eval("__name__").cast<std::string>(), "__main__");
}

TEST_F(Modules, EachNameIsLoadedOnce) {
    Captured c, other;
    c.run("import util as u1\nimport util as u2\n");
    other.run("import util\n");
    EXPECT_EQ(printed(), "util runs util");
    EXPECT_TRUE(same(c.g["u1"], c.g["u2"]));
    EXPECT_TRUE(same(c.g["u1"], other.g["util"]));
    // A dotted name registers the module of each of its prefixes.
    c.run("import a.b\n");
    py::object modules = py::module_::import("sys").attr("modules");
    EXPECT_TRUE(same(modules["a"], c.g["a"]));
    EXPECT_TRUE(same(modules["a.b"], c.g["a"].attr("b")));
}

TEST_F(Modules, AModuleWhoseFileFailsIsRemovedAgain) {
    dir.write("flaky.ov", "print(\"flaky runs\")\nthrow ValueError(\"first\")\n");
    dir.write("pkg/flaky.ov", "throw ValueError(\"first\")\n");
    Captured c;
    EXPECT_EQ(failure_of([&] { c.run("import flaky"); }), "ValueError: first");
    EXPECT_EQ(failure_of([&] { c.run("import pkg.flaky"); }), "ValueError: first");
    py::object modules = py::module_::import("sys").attr("modules");
    EXPECT_FALSE(modules.contains("flaky"));
    EXPECT_FALSE(modules.contains("pkg.flaky"));
    // The next import runs the file anew.
    dir.write("flaky.ov", "print(\" again\")\n");
    c.run("import flaky");
    EXPECT_EQ(printed(), "flaky runs again");
}

TEST_F(Modules, DottedNamesMakeAChain) {
    Captured c;
    c.run("import a.b\n");
    EXPECT_EQ(printed(), "a.b runs a.b");
    py::object a = c.g["a"];
    EXPECT_EQ(a.attr("__name__").cast<std::string>(), "a");
    EXPECT_EQ(a.attr("b").attr("__name__").cast<std::string>(), "a.b");
    EXPECT_FALSE(py::hasattr(a, "print"));  // the modules before the leaf stay empty
    EXPECT_EQ(a.attr("b").attr("f")().cast<std::string>(), "from a.b");
}

TEST_F(Modules, FromListWithANameAndWithStar) {
    Captured c;
    c.run("from a.b import f\n");
    EXPECT_EQ(c.eval("f()").cast<std::string>(), "from a.b");

    // The first module of the chain receives a copy of the requested name.
    py::object a = orvel::env::local_import(py::str("a.b"), c.g, py::none(), py::make_tuple("g"), 0);
    EXPECT_EQ(a.attr("__name__").cast<std::string>(), "a");
    EXPECT_EQ(a.attr("g").cast<int>(), 2);

    // "*": every name of the leaf that the importer lacks.
    orvel::env::forget_orvel_modules();
    Captured e;
    e.g["g"] = 99;
    py::object star = orvel::env::load_orvel_module(py::str("a.b"), e.g, py::make_tuple("*", "ignored"));
    EXPECT_TRUE(py::hasattr(star, "f"));
    EXPECT_FALSE(py::hasattr(star, "g"));
    EXPECT_FALSE(py::hasattr(star, "print"));
    EXPECT_FALSE(py::hasattr(star, "ignored"));

    // from ... import * binds the names that do not start with "_".
    Captured d;
    py::object own_print = d.g["print"];
    d.run("from util import *\n");
    EXPECT_EQ(d.g["value"].cast<int>(), 42);
    EXPECT_FALSE(d.g.contains("_hidden"));
    EXPECT_FALSE(same(d.g["print"], own_print));  // the module's own copy replaced it

    // A plain import of a single name binds the leaf itself.
    py::object util = orvel::env::load_orvel_module(py::str("util"), c.g, py::none());
    EXPECT_EQ(util.attr("__name__").cast<std::string>(), "util");
}

TEST_F(Modules, HostModulesWhenThereIsNoOrvelFile) {
    Captured c;
    c.run("import json\nfrom os import path as p\nimport xml.dom\n");
    EXPECT_TRUE(same(c.g["json"], py::module_::import("json")));
    EXPECT_EQ(failure_of([&] { c.run("import no_such_module_here"); }),
              "ModuleNotFoundError: No module named 'no_such_module_here'");
}

TEST_F(Modules, AnOrvelFileShadowsAHostModuleOfTheSameName) {
    dir.write("json.ov", "mine = true\n");
    Captured c;
    c.run("import json\n");
    EXPECT_TRUE(c.eval("json.mine").cast<bool>());
    // It is the orvel module for every later import, while the host's
    // library keeps its own.
    c.run("import json as again\n");
    EXPECT_TRUE(same(c.g["json"], c.g["again"]));
    EXPECT_FALSE(py::hasattr(py::module_::import("json"), "mine"));
    // A broken file falls back to the host's module of that name.
    orvel::env::forget_orvel_modules();
    dir.write("json.ov", "mine = = true\n");
    c.run("import json\n");
    EXPECT_TRUE(same(c.g["json"], py::module_::import("json")));
}

TEST_F(Modules, FailuresOfAnExistingFileAreReportedAsThemselves) {
    dir.write("broken.ov", "x = = 1\n");
    dir.write("raises.ov", "print(\"half\")\nthrow KeyError(\"boom\")\n");
    dir.write("bad.ov", "break\n");
    dir.write("pkg/broken.ov", "x = = 1\n");
    dir.write("bytes.ov", "x = \"\xff\"\n");
    Captured c;
    // What the front end refuses.
    EXPECT_EQ(failure_of([&] { c.run("import broken"); }),
              "SyntaxError: File \"broken.ov\", line 1:5, unexpected token \"=\"\nx = = 1\n    ^");
    try {
        c.run("import broken");
    } catch (const py::error_already_set &e) {
        EXPECT_TRUE(e.matches(orvel::host::syntax_error_class()));
        EXPECT_TRUE(e.matches(PyExc_ValueError));
    }
    EXPECT_EQ(failure_of([&] { c.run("import pkg.broken"); }),
              "SyntaxError: File \"pkg/broken.ov\", line 1:5, unexpected token \"=\"\nx = = 1\n    ^");
    // What the host's compiler refuses.
    EXPECT_EQ(failure_of([&] { c.run("import bad"); }),
              "SyntaxError: File \"bad.ov\", line 1:1, 'break' outside loop\nbreak\n^");
    // A file that cannot be read as text.
    EXPECT_EQ(failure_of([&] { c.run("import bytes"); }),
              "UnicodeDecodeError: 'utf-8' codec can't decode byte 0xff in position 5: invalid start byte");
    // What the module's code raises.
    EXPECT_EQ(failure_of([&] { c.run("import raises"); }), "KeyError: 'boom'");
    EXPECT_EQ(printed(), "half");  // output of the failed module remains
    // A name the module lacks: the host's own import reports it.
    EXPECT_EQ(failure_of([&] { c.run("from a.b import nothing"); }),
              "ImportError: cannot import name 'nothing' from 'a.b' (" + (dir.path() / "a/b.ov").string() + ")");
    // A module that quits ends the program.
    dir.write("quits.ov", "quit(3)\n");
    EXPECT_EQ(failure_of([&] { c.run("import quits"); }), "SystemExit: 3");
}

TEST_F(Modules, TheRuntimeItselfNeverLoadsOrvelFilesForHostModules) {
    for (const char *name : {"os.ov", "math.ov", "time.ov", "threading.ov", "builtins.ov", "pip.ov"})
        dir.write(name, "throw RuntimeError(\"an orvel file was loaded for a host module\")\n");
    Captured c;
    c.run("import util\nt = spawn(lambda: None)\nt.join(10)\nx = ceil(2.5)\n");
    EXPECT_EQ(printed(), "util runs util");
    EXPECT_EQ(c.eval("x").cast<int>(), 3);
}

TEST_F(Modules, ImporterWithoutArgvUsesTheHostImport) {
    py::dict g;
    EXPECT_EQ(failure_of([&] { orvel::env::local_import(py::str("util"), g); }),
              "ModuleNotFoundError: No module named 'util'");
    EXPECT_TRUE(same(orvel::env::local_import(py::str("json"), g), py::module_::import("json")));
}

TEST_F(Modules, RelativeImportsGoToTheHost) {
    dir.write(".ov", "print(\"never\")\n");
    Captured c;
    EXPECT_NE(failure_of([&] { c.run("from . import x"); }), "");
    EXPECT_EQ(printed(), "");
}

}  // namespace
}  // namespace orvel_test
