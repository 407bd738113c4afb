// What -b refuses, through the command: the one error line "ValueError:
// line N: <construct> has no Blockly form", nothing on standard output,
// status 1.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "cli/cli.h"

namespace {

struct ErrorCase {
    std::string source;
    std::string error;
};

void expect_errors(std::initializer_list<ErrorCase> cases) {
    for (const ErrorCase &c : cases) {
        orvel_test::RunResult r = cli_test::orvel({"-b", "-e", c.source});
        EXPECT_EQ(r.status, 1) << c.source;
        EXPECT_EQ(r.out, "") << c.source;
        EXPECT_EQ(r.err, c.error + "\n") << c.source;
    }
}

// Constructs the translation has no block for.
TEST(BlocklyErrors, RefusedConstructs) {
    expect_errors({
        // Division and remainder are calls of the runtime's own functions.
        {"x = 7 / 2", "ValueError: line 1: division \"/\" has no Blockly form"},
        {"x = 7 % 2", "ValueError: line 1: remainder \"%\" has no Blockly form"},
        {"x /= 2", "ValueError: line 1: division \"/\" has no Blockly form"},
        {"foo(1)", "ValueError: line 1: call of \"foo\" (not a func of the program) has no Blockly form"},
        {"x = abs(1)", "ValueError: line 1: call of \"abs\" (not a func of the program) has no Blockly form"},
        {"x = {\"a\": 1}", "ValueError: line 1: dictionary has no Blockly form"},
        {"f = (x) -> x + 1", "ValueError: line 1: arrow function has no Blockly form"},
        {"type P { }", "ValueError: line 1: \"type\" definition has no Blockly form"},
        {"using math", "ValueError: line 1: \"using\" has no Blockly form"},
        {"using sqrt in math", "ValueError: line 1: \"using ... in\" has no Blockly form"},
        {"try { x = 1 } catch e { x = 2 }", "ValueError: line 1: \"try\" has no Blockly form"},
        {"x = ~1", "ValueError: line 1: operator \"~\" has no Blockly form"},
        // Calls and targets of a shape Blockly's blocks do not take.
        {"x.y(1)", "ValueError: line 1: call of method \"y\" has no Blockly form"},
        // A method is not the builtin of its name.
        {"xs = [1]\nx = xs.len()", "ValueError: line 2: call of method \"len\" has no Blockly form"},
        {"xs = [1]\nx = xs[0:1]", "ValueError: line 2: slice has no Blockly form"},
        {"xs = [1]\nx = xs[0, 1]", "ValueError: line 2: item \"[]\" with several indices has no Blockly form"},
        {"xs = [1]\nxs[0, 1] = 2", "ValueError: line 2: assignment to item \"[]\" with several indices has no Blockly form"},
        {"x = len(1, 2)", "ValueError: line 1: call of \"len\" with 2 arguments has no Blockly form"},
        {"x = str()", "ValueError: line 1: call of \"str\" with 0 arguments has no Blockly form"},
        {"xs = [1]\nxs.append(1, 2)", "ValueError: line 2: call of method \"append\" with 2 arguments has no Blockly form"},
        {"xs = [[1]]\nxs[0].append(1)", "ValueError: line 2: call of method \"append\" on item \"[]\" has no Blockly form"},
        {"for a, b in [] { }", "ValueError: line 1: \"for\" with a target other than one variable has no Blockly form"},
        {"a, b = 1", "ValueError: line 1: assignment of number to 2 targets has no Blockly form"},
        {"x.y += 1", "ValueError: line 1: augmented assignment to attribute \"y\" has no Blockly form"},
        // Blockly's print ends its line; println takes no settings; values
        // that have no block.
        {"print(1)", "ValueError: line 1: call of \"print\" (Blockly's print ends its line) has no Blockly form"},
        {"println(1, end = \"\")", "ValueError: line 1: keyword argument \"end\" in call of \"println\" has no Blockly form"},
        {"x = a.b", "ValueError: line 1: attribute \"b\" has no Blockly form"},
        {"func f(...) { g(...) }\nfunc g(a) { }", "ValueError: line 1: extra arguments \"...\" has no Blockly form"},
        // A character XML does not allow, in a string and in an interpolation.
        {"println(\"a\x01" "b\")", "ValueError: line 1: character U+0001 in a text has no Blockly form"},
    });
}

// The line named is the construct's own, also deep inside a block, in a
// function defined after its use, in what the translation builds itself
// (an augmented assignment, an interpolation), and in an interpolated
// expression (the string's line).
TEST(BlocklyErrors, RefusalsNameTheConstructsLine) {
    expect_errors({
        {"x = 1\n\nwhile x < 3 {\n  if x > 1 {\n    x = x / 2\n  }\n}",
         "ValueError: line 5: division \"/\" has no Blockly form"},
        {"f()\nfunc f() {\n  x = 1\n  x <<= 2\n}", "ValueError: line 4: operator \"<<\" has no Blockly form"},
        {"n = 1\nprintln(\"n\")\nprintln(\"a\x01 \\(n\\)\")",
         "ValueError: line 3: character U+0001 in a text has no Blockly form"},
        {"n = 2\nk = 1\nfor i in 0 ..<\n  n by k { }", "ValueError: line 4: range with a computed step has no Blockly form"},
        {"xs = []\nfor i in 0 ..< 2 {\n  println(i)\n  xs.y += 1\n}",
         "ValueError: line 4: augmented assignment to attribute \"y\" has no Blockly form"},
        // An interpolated expression's own lines count from its text.
        {"s = \"a\"\n\nprintln(\"`s.upper()`\")", "ValueError: line 3: call of method \"upper\" has no Blockly form"},
        {"x = 1\n\nprintln(\"`x`, `foo(x)`\")\nfunc foo(a, b) { }",
         "ValueError: line 3: call of \"foo\" with 1 argument (func \"foo\" takes 2) has no Blockly form"},
        {"x = 1\n\nprintln(\"`bar(x)`\")",
         "ValueError: line 3: call of \"bar\" (not a func of the program) has no Blockly form"},
        {"x = 1\n\nprintln(\"`y`\")", "ValueError: line 3: name \"y\" that the program never assigns has no Blockly form"},
    });
}

// Operators and constructs that no Blockly block expresses: Blockly would
// load another operator in their place, or drop what they do.
TEST(BlocklyErrors, ConstructsWithoutABlock) {
    expect_errors({
        {"x = 1 << 2", "ValueError: line 1: operator \"<<\" has no Blockly form"},
        {"x = 1 >> 2", "ValueError: line 1: operator \">>\" has no Blockly form"},
        {"x = 1 | 2", "ValueError: line 1: operator \"|\" has no Blockly form"},
        {"x = 1 & 2", "ValueError: line 1: operator \"&\" has no Blockly form"},
        {"x = a === b", "ValueError: line 1: operator \"===\" has no Blockly form"},
        {"x = a !== b", "ValueError: line 1: operator \"!==\" has no Blockly form"},
        {"throw x", "ValueError: line 1: \"throw\" has no Blockly form"},
        {"try f = open(\"x\") { }", "ValueError: line 1: \"try\" with a resource has no Blockly form"},
        {"func f() { yield 1 }", "ValueError: line 1: \"yield\" has no Blockly form"},
        {"x.y = 1", "ValueError: line 1: assignment to attribute \"y\" has no Blockly form"},
        {"x = 9007199254740993", "ValueError: line 1: number 9007199254740993 (Blockly keeps 53 bits) has no Blockly form"},
        {"x = 100000000000000000000", "ValueError: line 1: number 100000000000000000000 (Blockly keeps 53 bits) has no Blockly form"},
        {"x = 1" + std::string(400, '0') + ".0", "ValueError: line 1: number inf has no Blockly form"},
    });
}

// A display, a subscript or an interpolated text written as a statement is
// called (the front end calls every such statement); Blockly's calls name a
// procedure or a method, so a call of any other value has no block.
TEST(BlocklyErrors, CallsOfValuesOtherThanNames) {
    expect_errors({
        {"[1]", "ValueError: line 1: call of list has no Blockly form"},
        {"x = 1\n\"a \\(x\\)\"", "ValueError: line 2: call of interpolated text has no Blockly form"},
        {"x = 1\n'`x`'", "ValueError: line 2: call of interpolated text has no Blockly form"},
        {"xs = [1]\nxs[0]", "ValueError: line 2: call of item \"[]\" has no Blockly form"},
        {"{1: 2}", "ValueError: line 1: call of dictionary has no Blockly form"},
        {"x = \"s\"(1)", "ValueError: line 1: call of text has no Blockly form"},
        {"func f() { return 1 }\nfunc g() { f()(2) }", "ValueError: line 2: call of the result of call of \"f\" has no Blockly form"},
    });
}

// A function written without a name gets a generated one, which no refusal
// shows: it is refused as what was written, at the line of its use (an
// arrow function has no line of its own).
TEST(BlocklyErrors, FunctionsWithoutANameAreRefusedAsWritten) {
    expect_errors({
        {"x = 1\ny = () -> { return 1 }", "ValueError: line 2: anonymous function has no Blockly form"},
        {"x = 1\nfunc { println(x) }", "ValueError: line 2: call of anonymous function has no Blockly form"},
        {"y = func (x) { return x }(3)", "ValueError: line 1: call of anonymous function has no Blockly form"},
        {"x = 1\nfunc g() {\n  y = (a) -> { return () -> { return a } }\n}",
         "ValueError: line 3: anonymous function has no Blockly form"},
        {"x = 1\nif x > 0 {\n  func { println(x) }\n}", "ValueError: line 3: call of anonymous function has no Blockly form"},
        {"x = 1\ny = \"a `func { return 1 }`\"", "ValueError: line 2: anonymous function has no Blockly form"},
    });
}

// Values that the input they stand in refuses by its type check: Blockly
// would unplug them on load.
TEST(BlocklyErrors, ValuesOfTheWrongType) {
    expect_errors({
        {"x = 2 * \"a\"", "ValueError: line 1: text as operand of operator \"*\" has no Blockly form"},
        {"x = [1] + [2]", "ValueError: line 1: list as operand of operator \"+\" has no Blockly form"},
        {"x = true * 2", "ValueError: line 1: boolean as operand of operator \"*\" has no Blockly form"},
        {"x = 1 + (y ? \"a\" : 2)", "ValueError: line 1: text as operand of operator \"+\" has no Blockly form"},
        {"x = \"a\" + 1", "ValueError: line 1: number added to text has no Blockly form"},
        {"if 1 { }", "ValueError: line 1: number as condition of \"if\" has no Blockly form"},
        {"while \"x\" { }", "ValueError: line 1: text as condition of \"while\" has no Blockly form"},
        {"for c in \"abc\" { }", "ValueError: line 1: text as iterable of \"for\" has no Blockly form"},
        {"for i in \"a\" .. 3 { }", "ValueError: line 1: text as bound of a range has no Blockly form"},
        {"x = \"abc\"[0]", "ValueError: line 1: text as object of item \"[]\" has no Blockly form"},
        {"xs = []\nx = xs[\"a\"]", "ValueError: line 2: text as index of item \"[]\" has no Blockly form"},
        {"x = !5", "ValueError: line 1: number as operand of operator \"!\" has no Blockly form"},
        {"x = -\"a\"", "ValueError: line 1: text as operand of operator \"-\" has no Blockly form"},
        {"x = 1 and y", "ValueError: line 1: number as operand of operator \"and\" has no Blockly form"},
        {"x = 1 ? 2 : 3", "ValueError: line 1: number as test of conditional \"? :\" has no Blockly form"},
        {"x = #5", "ValueError: line 1: number as operand of call of \"len\" has no Blockly form"},
        {"x = 1 == \"a\"", "ValueError: line 1: comparison of number and text has no Blockly form"},
        {"y = println(1)", "ValueError: line 1: call of \"println\" as value has no Blockly form"},
        {"xs = []\ny = xs.append(1)", "ValueError: line 2: call of method \"append\" as value has no Blockly form"},
        {"\"doc\"", "ValueError: line 1: text as statement has no Blockly form"},
        {"xs = []\nlen(xs)", "ValueError: line 2: call of \"len\" as statement has no Blockly form"},
    });
}

// Statements that Blockly disables or cannot attach, procedures that it
// would rename or complete on its own, variables that it would share.
TEST(BlocklyErrors, StatementsProceduresAndVariables) {
    expect_errors({
        {"while true { break; println(1) }", "ValueError: line 1: statement after \"break\" has no Blockly form"},
        {"break", "ValueError: line 1: \"break\" outside a loop has no Blockly form"},
        {"func f() { continue }", "ValueError: line 1: \"continue\" outside a loop has no Blockly form"},
        {"return 1", "ValueError: line 1: \"return\" outside a func has no Blockly form"},
        {"func f() { func g() { } }", "ValueError: line 1: func \"g\" inside a block has no Blockly form"},
        {"if true { func g() { } }", "ValueError: line 1: func \"g\" inside a block has no Blockly form"},
        {"func f() { }\nfunc f() { }", "ValueError: line 2: second definition of func \"f\" has no Blockly form"},
        {"func len(x) { }", "ValueError: line 1: func \"len\" named like a builtin has no Blockly form"},
        {"func f(a) { }\nf(1, 2)", "ValueError: line 2: call of \"f\" with 2 arguments (func \"f\" takes 1) has no Blockly form"},
        {"func f(a, b = 1) { }\nf(1)", "ValueError: line 2: call of \"f\" with 1 argument (func \"f\" takes 2) has no Blockly form"},
        {"g(1)\nfunc g() { }", "ValueError: line 1: call of \"g\" with 1 argument (func \"g\" takes 0) has no Blockly form"},
        {"func f(a) { }\nf(a = 1)", "ValueError: line 2: keyword argument \"a\" in call of \"f\" has no Blockly form"},
        {"func f() { return 1 }\nf()", "ValueError: line 2: call of \"f\" as statement (func \"f\" gives a value) has no Blockly form"},
        {"i = 0\nfunc f() { i = 1 }\nf()", "ValueError: line 2: local variable \"i\" of func \"f\" (Blockly makes it global, shared with the program) has no Blockly form"},
        {"func g() { println(t) }\nfunc f() { t = 1 }", "ValueError: line 2: local variable \"t\" of func \"f\" (Blockly makes it global, shared with func \"g\") has no Blockly form"},
        {"func f() { t = 1; g() }\nfunc g() { t = 2 }", "ValueError: line 1: local variable \"t\" of func \"f\" (Blockly makes it global, shared with func \"g\") has no Blockly form"},
        {"func g() { t = 2 }\nfunc f() { t = 1; g() }", "ValueError: line 2: local variable \"t\" of func \"f\" (Blockly makes it global, shared with func \"g\") has no Blockly form"},
        {"func f(n) { t = n; if n > 0 { f(n - 1) } }", "ValueError: line 1: local variable \"t\" of func \"f\" (Blockly makes it global, shared with the recursive calls of \"f\") has no Blockly form"},
        // Through a cycle of calls, and through a chain of them.
        {"func a() { t = 1; b() }\nfunc b() { c() }\nfunc c() { a() }", "ValueError: line 1: local variable \"t\" of func \"a\" (Blockly makes it global, shared with the recursive calls of \"a\") has no Blockly form"},
        {"func h() { t = 2 }\nfunc f() { t = 1; g() }\nfunc g() { h() }", "ValueError: line 2: local variable \"t\" of func \"f\" (Blockly makes it global, shared with func \"h\") has no Blockly form"},
        {"x = 1\nX = 2", "ValueError: line 2: variable \"X\" beside variable \"x\" (Blockly does not tell their names apart) has no Blockly form"},
        {"func f() { }\nf = 1", "ValueError: line 2: variable \"f\" beside func \"f\" (Blockly does not tell their names apart) has no Blockly form"},
        {"a, b = b, a", "ValueError: line 1: tuple assignment reading \"a\" after assigning it has no Blockly form"},
        // A name the program never assigns is a builtin (or undefined):
        // Blockly would make it a variable holding None.
        {"x = len", "ValueError: line 1: name \"len\" that the program never assigns has no Blockly form"},
        {"println(y)", "ValueError: line 1: name \"y\" that the program never assigns has no Blockly form"},
        {"k = 1\nfor i in 0 ..< 3 by k { }", "ValueError: line 2: range with a computed step has no Blockly form"},
        {"for i in 0 ..< 3 by 0 { }", "ValueError: line 1: range with step 0 has no Blockly form"},
        // A range counts integers; orvel stops at a float where Blockly counts.
        {"for i in 0 .. 2.5 { }", "ValueError: line 1: float as bound of a range has no Blockly form"},
        {"for i in 0.5 ..< 2 { }", "ValueError: line 1: float as bound of a range has no Blockly form"},
        {"func f() { return 3 }\nfor i in 0 ..< f() { }", "ValueError: line 2: range that may be empty with a call in its bounds has no Blockly form"},
    });
}

// Locals that no scope active at the same time uses keep their meaning as
// Blockly's global variables.
TEST(BlocklyErrors, LocalsThatNoOtherScopeSharesAreKept) {
    for (const char *source : {
             "func f() { t = 1 }\nfunc g() { u = 2 }\nfunc h() { t = 3; g() }",
             "func f(n) { if n > 0 { f(n - 1) } }",
             "func f() { t = 1 }\nfunc g() { f() }\nfunc h() { t = 2; g2() }\nfunc g2() { }",
         }) {
        orvel_test::RunResult r = cli_test::orvel({"-b", "-e", source});
        EXPECT_EQ(r.err, "") << source;
        EXPECT_EQ(r.status, 0) << source;
    }
}

}  // namespace
