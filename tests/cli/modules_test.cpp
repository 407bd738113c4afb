// Loading orvel modules through `using`, run by the built command in a
// working directory that holds the module files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cli.h"

namespace {

using cli_test::Ending;
using cli_test::TempDir;

// A program given with -e (its input name "-" dropped, the words after it
// its ARGV) and how its run must end.
struct Program {
    Program(std::string text, Ending want, std::vector<std::string> args = {})
        : text(std::move(text)), want(std::move(want)), args(std::move(args)) {}
    std::string text;
    Ending want;
    std::vector<std::string> args;
};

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

    // Runs each program in the working directory and checks how it ends.
    void expect_programs(const std::vector<Program> &programs) {
        cli_test::RunOptions opts;
        opts.cwd = dir_.str();
        for (const Program &p : programs) {
            SCOPED_TRACE(p.text);
            std::vector<std::string> args = {"-e", p.text, "-"};
            args.insert(args.end(), p.args.begin(), p.args.end());
            cli_test::expect_ending(cli_test::orvel(args, opts), p.want);
        }
    }

    TempDir dir_;
};

TEST_F(Modules, UsingAModuleRunsItInItsOwnNamespace) {
    // The module sees the importer's own ARGV list; the importer's __name__
    // stays "__main__"; __file__ is the module's absolute path.
    expect_programs({
        {"using util\n"
         "println(util.twice(4), ARGV, __name__)\n"
         "println(util.__file__)\n"
         "println(typeof(util), util.__name__)\n",
         {0, "util runs as util [p, q]\n8 [p, q, from util] __main__\n" + dir_.str() + "/util.ov\nmodule util\n"},
         {"p", "q"}},
    });
}

TEST_F(Modules, DottedNames) {
    expect_programs({
        // No a.ov is needed: a is an empty module whose attribute b is the leaf.
        {"using a.b\n"
         "println(a.b.f(), a.b.g, typeof(a), a.__name__)\n"
         "using f in a.b\n"
         "println(f())\n"
         "using g, f in a.b\n"
         "println(g)\n",
         {0, "f of a.b 5 module a\nf of a.b\n5\n"}},
        // Everything from a dotted name: the leaf's names that the importer
        // does not have yet, and the leaf itself.
        {"using * in a.b\nprintln(f(), g, typeof(b))\n", {0, "f of a.b 5 module\n"}},
        // A name the module does not have: the loader's key lookup fails for
        // a dotted name; for a single name the host's binding fails.
        {"using nothing in a.b\n",
         {1, "", "ImportError: cannot import name 'nothing' from 'a.b' (" + dir_.str() + "/a/b.ov)\n"}},
        {"using nothing in util\n",
         {1, "util runs as util []\n",
          "ImportError: cannot import name 'nothing' from 'util' (" + dir_.str() + "/util.ov)\n"}},
    });
}

TEST_F(Modules, UsingEverything) {
    // Every name not starting with "_" is bound, the module's own copies of
    // the builtins among them.
    expect_programs({
        {"using * in util\nprintln(twice(3))\nprintln(_hidden)\n",
         {1, "util runs as util []\n6\n", "NameError: name '_hidden' is not defined\n"}},
    });
}

TEST_F(Modules, AModuleRunsOnceForEveryImporter) {
    dir_.write("counter.ov",
               "println(\"loading counter\")\n"
               "count = 0\n"
               "func bump() {\n  extern count\n  count += 1\n  return count\n}\n");
    dir_.write("user1.ov", "using counter\nfunc go() { return counter.bump() }\n");
    dir_.write("shapes.ov", "type Q {\n  func $Q(v) { $v = v }\n}\n");
    dir_.write("geo.ov", "using shapes\nfunc make() { return shapes.Q(1) }\n");
    expect_programs({
        {"using util\nfirst = util\nusing util\nprintln(first === util, ARGV)\n",
         {0, "util runs as util []\ntrue [from util]\n"}},
        {"using counter\nusing user1\nprintln(counter.bump(), user1.go())\n", {0, "loading counter\n1 2\n"}},
        // One type Q, whichever module made the value.
        {"using geo\nusing shapes\nprintln(isa(geo.make(), shapes.Q))\n", {0, "true\n"}},
        // importlib.reload runs the file again in the module's namespace.
        {"using counter\nusing importlib\ncounter.bump()\nimportlib.reload(counter)\nprintln(counter.count)\n",
         {0, "loading counter\nloading counter\n0\n"}},
    });
}

TEST_F(Modules, ImportCyclesSeeThePartlyRunModule) {
    dir_.write("a2.ov", "using b2\nprintln(\"a2 sees\", b2.early)\nlate = 2\n");
    dir_.write("b2.ov", "early = 1\nusing a2\nprintln(\"b2 sees\", typeof(a2), a2.__dict__.__contains__(\"late\"))\n");
    dir_.write("rec.ov", "using rec\nprintln(\"rec ran\", rec.__name__)\n");
    expect_programs({
        {"using a2\nprintln(a2.late)\n", {0, "b2 sees module false\na2 sees 1\n2\n"}},
        {"using rec\n", {0, "rec ran rec\n"}},
    });
}

TEST_F(Modules, TheHostFindsTypesOfTheProgramAndOfItsModules) {
    dir_.write("shapes.ov", "type Q {\n  func $Q(v) { $v = v }\n}\n");
    dir_.write("t.ov",
               "using unittest\n"
               "type T : unittest.TestCase {\n"
               "  func $test_ok() { $assertEqual(1, 1) }\n"
               "  func $test_bad() { $assertEqual(1, 2) }\n"
               "}\n"
               "unittest.main()\n");
    expect_programs({
        {"using pickle\nusing shapes\n"
         "type P {\n  func $P(v) { $v = v }\n}\n"
         "p = pickle.loads(pickle.dumps(P(3)))\n"
         "q = pickle.loads(pickle.dumps(shapes.Q(4)))\n"
         "println(typeof(p), p.v, isa(q, shapes.Q), q.v)\n"
         "using sys\nprintln(sys.modules[\"__main__\"].P === P)\n",
         {0, "P 3 true 4\ntrue\n"}},
    });
    // unittest.main finds the tests in __main__: a failing test fails the run.
    cli_test::RunOptions opts;
    opts.cwd = dir_.str();
    auto r = cli_test::orvel({"t.ov"}, opts);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, ::testing::HasSubstr("FAIL: test_bad (__main__.T.test_bad)"));
    EXPECT_THAT(r.err, ::testing::HasSubstr("Ran 2 tests"));
    EXPECT_THAT(r.err, ::testing::EndsWith("FAILED (failures=1)\n"));
}

TEST_F(Modules, HostModules) {
    expect_programs({
        {"using math\nprintln(math.floor(2.5))\nusing sqrt in math\nprintln(sqrt(9))\n", {0, "2\n3.0\n"}},
        // Neither an orvel file nor a host module.
        {"using nosuch\n", {1, "", "ModuleNotFoundError: No module named 'nosuch'\n"}},
        {"using nosuch.sub\n", {1, "", "ModuleNotFoundError: No module named 'nosuch'\n"}},
    });
    // An orvel module of the same name comes first.
    dir_.write("math.ov", "floor = \"orvel's math\"\n");
    expect_programs({{"using math\nprintln(math.floor)\n", {0, "orvel's math\n"}}});
}

TEST_F(Modules, ABrokenModuleIsReportedAsItself) {
    // With no host module of that name, the orvel failure is what the
    // program sees.
    dir_.write("bad.ov", "x = (\n");
    dir_.write("a/bad.ov", "println(\"partly\")\nthrow ValueError(\"in module\")\n");
    dir_.write("leave.ov", "println(\"leaving\")\nquit(4)\n");
    dir_.write("rec.ov", "using rec\n");
    expect_programs({
        {"using bad\nprintln(\"not reached\")\n",
         {1, "",
          "SyntaxError: File \"bad.ov\", line 2:1, unexpected token \"$end\"\n\n^\n"
          "the \"(\" opened at line 1:5 is not closed\n"}},
        {"using a.bad\n", {1, "partly\n", "ValueError: in module\n"}},
        // The failure can be caught by the importer.
        {"try {\n  using bad\n} catch e {\n  println(\"caught\", typeof(e))\n}\n", {0, "caught SyntaxError\n"}},
        // A module that asks to quit ends the program with its status.
        {"using leave\nprintln(\"not reached\")\n", {4, "leaving\n"}},
        // A module that failed is tried anew by the next `using`.
        {"try {\n  using a.bad\n} catch e { }\nusing a.bad\n", {1, "partly\npartly\n", "ValueError: in module\n"}},
    });
}

TEST_F(Modules, ABrokenModuleGivesWayToAHostModule) {
    // The host's json is used; what the orvel file did before failing stays.
    dir_.write("json.ov", "println(\"json.ov ran\")\nthrow ValueError(\"no\")\n");
    expect_programs({{"using json\nprintln(json.dumps([1, 2]))\n", {0, "json.ov ran\n[1, 2]\n"}}});
    dir_.write("json.ov", "x = (\n");
    expect_programs({{"using json\nprintln(json.dumps(nil))\n", {0, "null\n"}}});
}

TEST_F(Modules, RelativeUsingEndsInTheHostsImport) {
    expect_programs({{"using x in .\n", {1, "", "ImportError: attempted relative import with no known parent package\n"}}});
}

TEST_F(Modules, ModulesFromAProgramFileAndFromTheLoop) {
    // A program file given by path still finds modules in the working
    // directory, not beside itself.
    TempDir elsewhere;
    auto prog = elsewhere.write("main.ov", "using util\nprintln(util.twice(21))\n");
    cli_test::RunOptions in_dir;
    in_dir.cwd = dir_.str();
    cli_test::expect_runs(
        {
            {{prog}, "", {0, "util runs as util []\n42\n"}},
            {{},
             "using a.b\na.b.f()\nusing util\nutil.twice(5)\n"
             "type P {\n  func $P(v) { $v = v }\n}\nusing pickle\npickle.loads(pickle.dumps(P(7))).v\n",
             {0, "Welcome to orvel's REPL..\nType 'help' for more informations.\n"
                 "> > f of a.b\n> util runs as util []\n> 10\n> >> >> > > 7\n> "}},
        },
        in_dir);
}

}  // namespace
