// Loading orvel modules through `using`, run by the built command in a
// working directory that holds the module files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run.h"

namespace {

using orvel_test::RunResult;
using orvel_test::TempDir;

const TempDir &home() {
    static const TempDir dir;
    return dir;
}

// Runs `program` (given with -e) with `args` in `dir`; `input` feeds the
// interactive loop when no program is given.
RunResult run_in(const TempDir &dir, const std::string &program, const std::vector<std::string> &args = {},
                 const std::string &input = "") {
    orvel_test::RunOptions opts;
    opts.cwd = dir.str();
    opts.input = input;
    opts.env["XDG_CACHE_HOME"] = home().str() + "/cache";
    opts.env["XDG_DATA_HOME"] = home().str() + "/data";
    std::vector<std::string> argv;
    if (!program.empty()) argv = {"-e", program, "-"};
    argv.insert(argv.end(), args.begin(), args.end());
    return orvel_test::run_orvel(argv, opts);
}

// A working directory with the module util.ov and the package-less a/b.ov.
class Modules : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.write("util.ov",
                   "println(\"util runs as\", __name__, ARGV)\n"
                   "ARGV.append(\"from util\")\n"
                   "func twice(x) { return x * 2 }\n"
                   "_hidden = 1\n");
        dir_.write("a/b.ov",
                   "func f() { return \"f of \" + __name__ }\n"
                   "g = 5\n");
    }
    TempDir dir_;
};

TEST_F(Modules, UsingAModuleRunsItInItsOwnNamespace) {
    // The module sees the importer's own ARGV list; the importer's __name__
    // stays "__main__"; __file__ is the module's absolute path.
    auto r = run_in(dir_,
                    "using util\n"
                    "println(util.twice(4), ARGV, __name__)\n"
                    "println(util.__file__)\n"
                    "println(typeof(util), util.__name__)\n",
                    {"p", "q"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "util runs as util [p, q]\n8 [p, q, from util] __main__\n" + dir_.str() +
                         "/util.ov\nmodule util\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Modules, DottedNames) {
    // No a.ov is needed: a is an empty module whose attribute b is the leaf.
    auto r = run_in(dir_,
                    "using a.b\n"
                    "println(a.b.f(), a.b.g, typeof(a), a.__name__)\n"
                    "using f in a.b\n"
                    "println(f())\n"
                    "using g, f in a.b\n"
                    "println(g)\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "f of a.b 5 module a\nf of a.b\n5\n");
    EXPECT_EQ(r.err, "");

    // Everything from a dotted name: the leaf's names that the importer does
    // not have yet, and the leaf itself.
    r = run_in(dir_, "using * in a.b\nprintln(f(), g, typeof(b))\n");
    EXPECT_EQ(r.out, "f of a.b 5 module\n");
    EXPECT_EQ(r.err, "");

    // A name the module does not have: the loader's key lookup fails for a
    // dotted name; for a single name the host's binding fails.
    r = run_in(dir_, "using nothing in a.b\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "KeyError: 'nothing'\n");
    r = run_in(dir_, "using nothing in util\n");
    EXPECT_EQ(r.out, "util runs as util []\n");
    EXPECT_EQ(r.err, "ImportError: cannot import name 'nothing' from 'util' (" + dir_.str() + "/util.ov)\n");
}

TEST_F(Modules, UsingEverything) {
    // Every name not starting with "_" is bound, the module's own copies of
    // the builtins among them.
    auto r = run_in(dir_,
                    "using * in util\n"
                    "println(twice(3))\n"
                    "println(_hidden)\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "util runs as util []\n6\n");
    EXPECT_EQ(r.err, "NameError: name '_hidden' is not defined\n");
}

TEST_F(Modules, EachUsingRunsTheFileAgain) {
    auto r = run_in(dir_,
                    "using util\n"
                    "first = util\n"
                    "using util\n"
                    "println(first == util, ARGV)\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "util runs as util []\nutil runs as util [from util]\nfalse [from util, from util]\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Modules, HostModules) {
    auto r = run_in(dir_, "using math\nprintln(math.floor(2.5))\nusing sqrt in math\nprintln(sqrt(9))\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "2\n3.0\n");
    EXPECT_EQ(r.err, "");

    // An orvel module of the same name comes first.
    dir_.write("math.ov", "floor = \"orvel's math\"\n");
    r = run_in(dir_, "using math\nprintln(math.floor)\n");
    EXPECT_EQ(r.out, "orvel's math\n");
    EXPECT_EQ(r.err, "");

    // Neither an orvel file nor a host module.
    r = run_in(dir_, "using nosuch\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ModuleNotFoundError: No module named 'nosuch'\n");
    r = run_in(dir_, "using nosuch.sub\n");
    EXPECT_EQ(r.err, "ModuleNotFoundError: No module named 'nosuch'\n");
}

TEST_F(Modules, ABrokenModuleIsReportedAsItself) {
    // With no host module of that name, the orvel failure is what the
    // program sees.
    dir_.write("bad.ov", "x = (\n");
    auto r = run_in(dir_, "using bad\nprintln(\"not reached\")\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "SyntaxError: File \"bad.ov\", line 2:1, unexpected token \"$end\"\n\n^\n");

    dir_.write("a/bad.ov", "println(\"partly\")\nthrow ValueError(\"in module\")\n");
    r = run_in(dir_, "using a.bad\n");
    EXPECT_EQ(r.out, "partly\n");
    EXPECT_EQ(r.err, "ValueError: in module\n");

    // The failure can be caught by the importer.
    r = run_in(dir_, "try {\n  using bad\n} catch e {\n  println(\"caught\", typeof(e))\n}\n");
    EXPECT_EQ(r.out, "caught SyntaxError\n");
    EXPECT_EQ(r.err, "");

    // A module that asks to quit ends the program with its status.
    dir_.write("leave.ov", "println(\"leaving\")\nquit(4)\n");
    r = run_in(dir_, "using leave\nprintln(\"not reached\")\n");
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "leaving\n");
    EXPECT_EQ(r.err, "");

    // A module that imports itself recurses until the host's limit.
    dir_.write("rec.ov", "using rec\n");
    r = run_in(dir_, "using rec\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "RecursionError: maximum recursion depth exceeded\n");
}

TEST_F(Modules, ABrokenModuleGivesWayToAHostModule) {
    // The host's json is used; what the orvel file did before failing stays.
    dir_.write("json.ov", "println(\"json.ov ran\")\nthrow ValueError(\"no\")\n");
    auto r = run_in(dir_, "using json\nprintln(json.dumps([1, 2]))\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "json.ov ran\n[1, 2]\n");
    EXPECT_EQ(r.err, "");

    dir_.write("json.ov", "x = (\n");
    r = run_in(dir_, "using json\nprintln(json.dumps(nil))\n");
    EXPECT_EQ(r.out, "null\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Modules, RelativeUsingEndsInTheHostsImport) {
    auto r = run_in(dir_, "using x in .\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "KeyError: \"'__name__' not in globals\"\n");
}

TEST_F(Modules, ModulesFromAProgramFileAndFromTheLoop) {
    // A program file given by path still finds modules in the working
    // directory, not beside itself.
    TempDir elsewhere;
    auto prog = elsewhere.write("main.ov", "using util\nprintln(util.twice(21))\n");
    orvel_test::RunOptions opts;
    opts.cwd = dir_.str();
    opts.env["XDG_CACHE_HOME"] = home().str() + "/cache";
    auto r = orvel_test::run_orvel({prog}, opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "util runs as util []\n42\n");
    EXPECT_EQ(r.err, "");

    r = run_in(dir_, "", {}, "using a.b\na.b.f()\nusing util\nutil.twice(5)\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Welcome to orvel's REPL..\nType 'help' for more informations.\n> > f of a.b\n> util runs as util []\n> "
              "10\n> ");
    EXPECT_EQ(r.err, "");
}

}  // namespace
