// Programs run through the built command: what orvel's builtins print and
// compute, and how errors that leave a program are reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli.h"

namespace {

using cli_test::orvel;

struct Case {
    const char *program;
    const char *out;
    const char *err = "";
};

// Runs each program as -e text and compares the status, stdout and stderr: a
// run that ends in a report on stderr fails with status 1.
void expect_runs(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        cli_test::expect_ending(orvel({"-e", c.program}), {*c.err ? 1 : 0, c.out, c.err});
    }
}

TEST(RunBuiltins, Printing) {
    expect_runs({
        {"print(1, 2, 1)", "1 2 1"},
        {"print()", ""},
        {"print(sep = \":\")", ""},
        {"println(\"a\", \"b\")", "a b\n"},
        {"print(1, 2, sep = \", \", end = \"!\")", "1, 2!"},
        {"print(\"a\", flush = true); print(\"b\", end = \"\\n\")", "ab\n"},
        {"println(nil, true, [1, nil, \"x\"])", "nil true [1, nil, x]\n"},
        {"println(tuple(1, 2)); println(tuple()); println(tuple([1, 2]))", "1, 2\n\n[1, 2]\n"},
        // Mapping keys and values are the host's text; nested lists and
        // tuples, and set items, follow print's own rules.
        {"println({:}, {\"k\": nil, 1: [true]})", "{} {k: None, 1: [True]}\n"},
        {"a = 1; println([[1, false], tuple(a, nil)], set([nil]))", "[[1, false], 1, nil] {nil}\n"},
        {"println(\"x\", 1.5, -0.0, char(65))", "x 1.5 -0.0 A\n"},
        // println takes no settings.
        {"println(1, end = \"x\")", "", "TypeError: println() got an unexpected keyword argument 'end'\n"},
    });
}

TEST(RunBuiltins, PrintWritesWhereStandardOutputWasAtTheStart) {
    // Replacing the host's sys.stdout later does not redirect print.
    expect_runs({
        {"using io; using sys\n"
         "buf = io.StringIO(); sys.stdout = buf\n"
         "print(\"direct \"); sys.stdout = sys.__stdout__\n"
         "println(buf.getvalue() == \"\")",
         "direct true\n"},
    });
}

TEST(RunBuiltins, DivisionAndRemainder) {
    expect_runs({
        {"println(7 / 2, -7 / 2, 7.0 / 2, true / true, 7 / -2)", "3 -4 3.5 1 -4\n"},
        {"println(7 % -2, -7 % 2, 7 % 2, -7.5 % 2, 7.5 / 2.5)", "-1 1 1 0.5 3.0\n"},
        {"println(\"%d items\" % 3, \"50%\")", "3 items 50%\n"},
        // Integers divide exactly, to the floor of the quotient, at any size.
        {"println(2 ^ 60 / 3, (2 ^ 53 + 1) / 1, -(2 ^ 62) / 7)",
         "384307168202282325 9007199254740993 -658812288346769701\n"},
        {"println((2 ^ 53 - 1) / 2 ^ 53, 10 ^ 40 / 3, -(10 ^ 30) / 7, 10 ^ 30 / -7, (-2) ^ 63 / -1)",
         "0 3333333333333333333333333333333333333333 -142857142857142857142857142858 "
         "-142857142857142857142857142858 9223372036854775808\n"},
        {"println(-(10 ^ 30) % 7, (10 ^ 30 + 5) % 10 ^ 15, (10 ^ 400 / 10 ^ 399))", "6 5 10\n"},
        {"x = 17; x /= 5; y = [9, 8]; y[1] %= 3; println(x, y)", "3 [9, 2]\n"},
        // The division a program sees is whatever "__div__" names where it runs.
        {"__div__ = (a, b) -> \"own\"; println(7 / 2)", "own\n"},
        {"extern __div__, x; x = 7 / 2; println(x)", "3\n"},
        {"type T { { half = 7 / 2 } }; func f() { return 9 % 4 }; println(T.half, f())", "3 1\n"},
        {"println(1 / 0)", "", "ZeroDivisionError: division by zero\n"},
        {"println(1 % 0)", "", "ZeroDivisionError: integer modulo by zero\n"},
        {"println(1.0 / 0)", "", "ZeroDivisionError: float division by zero\n"},
        {"println(10 ^ 400 / 0)", "", "ZeroDivisionError: division by zero\n"},
        {"println(10 ^ 400 % 0)", "", "ZeroDivisionError: integer modulo by zero\n"},
    });
}

TEST(RunBuiltins, TheRestOfTheLibrary) {
    expect_runs({
        // locals() is an empty mapping, also inside a function.
        {"func f(a) { b = 1; return locals() }; println(locals(), f(1))", "{} {}\n"},
        {"type P { func $P(x) { } }; println(typeof(1), typeof(nil), typeof(P(1)), isa(P(1), P), "
         "isa(1, tuple(str, int)))",
         "int NoneType P true true\n"},
        {"println(int(\"42\") + 1, float(\"1.5\"), str(nil), bool(0), list(\"ab\"), ord(\"a\"), bytes(\"hi\"))",
         "43 1.5 None false [a, b] 97 b'hi'\n"},
        {"println(ceil(1.2), floor(-1.5), round(2.567, 2), sqrt(16), log(8, 2), pow(2, 10), PI > 3.14)",
         "2 -2 2.57 4.0 3.0 1024.0 true\n"},
        {"println(max(1, 5), min([3, 2]), all([true, 1]), any([]), len(\"abc\"), list(reverse([1, 2])))",
         "5 2 true false 3 [2, 1]\n"},
        {"println(list(enumerate(\"ab\")), list(zip([1], [2])), list(filter(x -> x > 1, range(4))))",
         "[0, a, 1, b] [1, 2] [2, 3]\n"},
        {"println(time() > 1000000000, year() >= 2024, 0 <= microsecond(), microsecond() < 1000000)",
         "true true true true\n"},
        {"delay(1); delayMicroseconds(1); sleep(0); println(\"slept\")", "slept\n"},
        // "__print__" calls what can be called and prints the rest.
        {"__print__(5); __print__(nil); __print__(func { println(\"called\") }); __print__([1, nil])",
         "5\ncalled\n[1, nil]\n"},
        {"type P { func $P(x) { } }; __print__(P)", "<class '__main__.P'>\n"},
        {"assert(1 == 1); assert(false, \"boom\")", "", "AssertionError: boom\n"},
        {"x = 0\nif true {\n  assert(x > 0)\n}", "", "AssertionError: @ \"<CLI>\" line 3:10\n"},
        // Host builtins that orvel does not list do not exist.
        {"println(sorted([2, 1]))", "", "NameError: name 'sorted' is not defined\n"},
        {"println(repr(1))", "", "NameError: name 'repr' is not defined\n"},
    });
}

TEST(RunBuiltins, ProgramsAndModulesHaveTheirOwnNamespaces) {
    orvel_test::TempDir dir;
    dir.write("shared.ov",
              "x = \"module\"\n"
              "func show() { print(\"in module:\", x, \"\") }\n"
              "println = nil\n");
    auto prog = dir.write("main.ov",
                          "x = \"main\"\n"
                          "using shared\n"
                          "shared.show()\n"
                          "println(x, shared.x, shared.println, shared.print === print)\n"
                          "using os; using sys\n"
                          "println(sys.path.count(os.getcwd()))\n");
    orvel_test::RunOptions opts;
    opts.cwd = dir.str();
    auto r = orvel({prog}, opts);
    // The working directory went on the module search path once.
    cli_test::expect_ending(r, {0, "in module: module main module nil false\n1\n"});
}

TEST(RunErrors, OneLineReport) {
    expect_runs({
        {"x = 1 / 0", "", "ZeroDivisionError: division by zero\n"},
        // What the program printed comes first.
        {"println(\"before\"); print(\"partial\"); throw ValueError(\"bad value\")", "before\npartial",
         "ValueError: bad value\n"},
        {"throw KeyError(\"k\")", "", "KeyError: 'k'\n"},
        {"func f() { return g() }\nfunc g() { return [][0] }\nf()", "", "IndexError: list index out of range\n"},
        {"println(\"a\" + 1)", "", "TypeError: can only concatenate str (not \"int\") to str\n"},
        {"println(undefined_name)", "", "NameError: name 'undefined_name' is not defined\n"},
        {"using no_such_module_here", "", "ModuleNotFoundError: No module named 'no_such_module_here'\n"},
        {"println(bytes(\"\xc3\xa9\"))", "",
         "UnicodeEncodeError: 'ascii' codec can't encode character '\\xe9' in position 0: ordinal not in range(128)\n"},
        // A tree that the host's compiler refuses is reported before anything runs.
        {"println(1); f() = 1", "",
         "SyntaxError: File \"<CLI>\", line 1:13, cannot assign to a function call\nprintln(1); f() = 1\n"
         "            ^\n"},
        {"println(1); try { a() } catch { b() } catch e : ValueError { c() }", "",
         "SyntaxError: File \"<CLI>\", line 1:25, a catch without a type must be the last catch\n"
         "println(1); try { a() } catch { b() } catch e : ValueError { c() }\n"
         "                        ^\n"},
    });
}

TEST(RunErrors, SyntaxErrorsShowTheLineAndACaret) {
    expect_runs({
        {"println(1)\nx = = 1", "", "SyntaxError: File \"<CLI>\", line 2:5, unexpected token \"=\"\nx = = 1\n    ^\n"},
        {"y = (1, 2)", "", "SyntaxError: File \"<CLI>\", line 1:7, unexpected token \",\"\ny = (1, 2)\n      ^\n"},
        {"x.$y", "", "SyntaxError: File \"<CLI>\", line 1:3, expect an identifier here\nx.$y\n  ^\n"},
        // An interpolation is parsed on its own, as str(...) without a file name.
        {"println(\"\\(1 +\\)\")", "", "SyntaxError: File \"\", line 1:8, unexpected token \")\"\nstr(1 +)\n       ^\n"},
        {"s = \"open", "",
         "SyntaxError: File \"<CLI>\", line 1:5, unknown token is found here\ns = \"open\n    ^\n"
         "the string opened at line 1:5 is not closed on its line\n"},
    });
}

TEST(RunErrors, TheHostsCompilerWarningsAreNotShown) {
    // `===` with a literal and a display written as a statement are shapes
    // that the host's compiler warns about in Python's terms.
    expect_runs({
        {"x = 1; println(x === 1, nil !== 1, \"a\" === \"a\")", "true true true\n"},
        {"[1, 2]", "", "TypeError: 'list' object is not callable\n"},
        {"{1: 2}", "", "TypeError: 'dict' object is not callable\n"},
    });
}

}  // namespace
