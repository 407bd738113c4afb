// What -b refuses, through the command: the one error line, nothing on
// standard output, status 1.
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

// Constructs the translation has no block for, each refused with its message.
TEST(BlocklyErrors, RefusedConstructs) {
    expect_errors({
        // Division and remainder are calls of the runtime's own functions.
        {"x = 7 / 2", "AssertionError: func \"__div__\" is not defined"},
        {"x = 7 % 2", "AssertionError: func \"__rem__\" is not defined"},
        {"x /= 2", "AssertionError: func \"__div__\" is not defined"},
        {"foo(1)", "AssertionError: func \"foo\" is not defined"},
        {"x = abs(1)", "AssertionError: func \"abs\" is not defined"},
        {"x = {\"a\": 1}", "AssertionError: unimplement ast node \"Dict\""},
        {"f = (x) -> x + 1", "AssertionError: unimplement ast node \"Lambda\""},
        {"type P { }", "AssertionError: unimplement ast node \"ClassDef\""},
        {"using math", "AssertionError: unimplement ast node \"Import\""},
        {"using sqrt in math", "AssertionError: unimplement ast node \"ImportFrom\""},
        {"try { x = 1 } catch e { x = 2 }", "AssertionError: unimplement ast node \"Try\""},
        {"x = ~1", "AssertionError: unsupport unary op Invert"},
        // Assertions without a message.
        {"x.y(1)", "AssertionError: "},
        // A method is not the builtin of its name.
        {"xs = [1]\nx = xs.len()", "AssertionError: "},
        {"xs = [1]\nx = xs[0:1]", "AssertionError: "},
        {"x = len(1, 2)", "AssertionError: "},
        {"x = str()", "AssertionError: "},
        {"xs = [1]\nxs.append(1, 2)", "AssertionError: "},
        {"xs = [[1]]\nxs[0].append(1)", "AssertionError: "},
        {"for a, b in [] { }", "AssertionError: "},
        {"a, b = 1", "AssertionError: "},
        {"x.y += 1", "AssertionError: "},
        // A print without a value; a value that has no block.
        {"println()", "IndexError: print call without arguments"},
        {"x = a.b", "KeyError: no block for ast node \"Attribute\""},
        {"func f(...) { g(...) }\nfunc g(a) { }", "KeyError: no block for ast node \"Starred\""},
        // A character XML does not allow.
        {"println(\"a\x01" "b\")", "ExpatError: not well-formed (invalid token): character U+0001"},
    });
}

// Operators and constructs that no Blockly block expresses: Blockly would
// load another operator in their place, or drop what they do.
TEST(BlocklyErrors, ConstructsWithoutABlock) {
    expect_errors({
        {"x = 1 << 2", "AssertionError: unsupport binary op LShift"},
        {"x = 1 >> 2", "AssertionError: unsupport binary op RShift"},
        {"x = 1 | 2", "AssertionError: unsupport binary op BitOr"},
        {"x = 1 & 2", "AssertionError: unsupport binary op BitAnd"},
        {"x = a === b", "AssertionError: unsupport compare op Is"},
        {"x = a !== b", "AssertionError: unsupport compare op IsNot"},
        {"throw x", "AssertionError: unimplement ast node \"Raise\""},
        {"try f = open(\"x\") { }", "AssertionError: unimplement ast node \"With\""},
        {"func f() { yield 1 }", "AssertionError: unimplement ast node \"Yield\""},
        {"x.y = 1", "AssertionError: unsupport assignment to Attribute"},
        {"x = 9007199254740993", "AssertionError: unsupport number 9007199254740993 (Blockly keeps 53 bits)"},
        {"x = 100000000000000000000",
         "AssertionError: unsupport number 100000000000000000000 (Blockly keeps 53 bits)"},
        {"x = 1" + std::string(400, '0') + ".0", "AssertionError: unsupport number inf"},
    });
}

// Values that the input they stand in refuses by its type check: Blockly
// would unplug them on load.
TEST(BlocklyErrors, ValuesOfTheWrongType) {
    expect_errors({
        {"x = 2 * \"a\"", "AssertionError: unsupport text as operand of Mult"},
        {"x = [1] + [2]", "AssertionError: unsupport list as operand of Add"},
        {"x = true * 2", "AssertionError: unsupport boolean as operand of Mult"},
        {"x = 1 + (y ? \"a\" : 2)", "AssertionError: unsupport text as operand of Add"},
        {"x = \"a\" + 1", "AssertionError: unsupport number added to text"},
        {"if 1 { }", "AssertionError: unsupport number as condition of If"},
        {"while \"x\" { }", "AssertionError: unsupport text as condition of While"},
        {"for c in \"abc\" { }", "AssertionError: unsupport text as iterable of For"},
        {"for i in \"a\" .. 3 { }", "AssertionError: unsupport text as bound of range"},
        {"x = \"abc\"[0]", "AssertionError: unsupport text as object of Subscript"},
        {"xs = []\nx = xs[\"a\"]", "AssertionError: unsupport text as index of Subscript"},
        {"x = !5", "AssertionError: unsupport number as operand of Not"},
        {"x = -\"a\"", "AssertionError: unsupport text as operand of USub"},
        {"x = 1 and y", "AssertionError: unsupport number as operand of And"},
        {"x = 1 ? 2 : 3", "AssertionError: unsupport number as test of IfExp"},
        {"x = #5", "AssertionError: unsupport number as operand of len"},
        {"x = 1 == \"a\"", "AssertionError: unsupport comparison of number and text"},
        {"y = println(1)", "AssertionError: unsupport call of \"println\" as value"},
        {"xs = []\ny = xs.append(1)", "AssertionError: unsupport call of \"append\" as value"},
        {"\"doc\"", "AssertionError: unsupport Str as statement"},
        {"xs = []\nlen(xs)", "AssertionError: unsupport call of \"len\" as statement"},
    });
}

// Statements that Blockly disables or cannot attach, procedures that it
// would rename or complete on its own, variables that it would share.
TEST(BlocklyErrors, StatementsProceduresAndVariables) {
    expect_errors({
        {"while true { break; println(1) }", "AssertionError: unsupport statement after Break"},
        {"break", "AssertionError: unsupport Break outside a loop"},
        {"func f() { continue }", "AssertionError: unsupport Continue outside a loop"},
        {"return 1", "AssertionError: unsupport Return outside a func"},
        {"func f() { func g() { } }", "AssertionError: unsupport func \"g\" inside a block"},
        {"if true { func g() { } }", "AssertionError: unsupport func \"g\" inside a block"},
        {"func f() { }\nfunc f() { }", "AssertionError: func \"f\" is defined twice"},
        {"func len(x) { }", "AssertionError: unsupport func named \"len\" like a builtin"},
        {"func f(a) { }\nf(1, 2)", "AssertionError: func \"f\" takes 1 argument, called with 2"},
        {"func f(a, b = 1) { }\nf(1)", "AssertionError: func \"f\" takes 2 arguments, called with 1"},
        {"g(1)\nfunc g() { }", "AssertionError: func \"g\" takes 0 arguments, called with 1"},
        {"func f(a) { }\nf(a = 1)", "AssertionError: unsupport keyword argument \"a\" in call of \"f\""},
        {"func f() { return 1 }\nf()", "AssertionError: unsupport call of func \"f\" as statement: it gives a value"},
        {"i = 0\nfunc f() { i = 1 }\nf()",
         "AssertionError: unsupport local variable \"i\" of func \"f\": Blockly makes it global, shared with the "
         "program"},
        {"func g() { println(t) }\nfunc f() { t = 1 }",
         "AssertionError: unsupport local variable \"t\" of func \"f\": Blockly makes it global, shared with func "
         "\"g\""},
        {"func f() { t = 1; g() }\nfunc g() { t = 2 }",
         "AssertionError: unsupport local variable \"t\" of func \"f\": Blockly makes it global, shared with func "
         "\"g\""},
        {"func g() { t = 2 }\nfunc f() { t = 1; g() }",
         "AssertionError: unsupport local variable \"t\" of func \"f\": Blockly makes it global, shared with func "
         "\"g\""},
        {"func f(n) { t = n; if n > 0 { f(n - 1) } }",
         "AssertionError: unsupport local variable \"t\" of func \"f\": Blockly makes it global, shared with the "
         "recursive calls of \"f\""},
        // Through a cycle of calls, and through a chain of them.
        {"func a() { t = 1; b() }\nfunc b() { c() }\nfunc c() { a() }",
         "AssertionError: unsupport local variable \"t\" of func \"a\": Blockly makes it global, shared with the "
         "recursive calls of \"a\""},
        {"func h() { t = 2 }\nfunc f() { t = 1; g() }\nfunc g() { h() }",
         "AssertionError: unsupport local variable \"t\" of func \"f\": Blockly makes it global, shared with func "
         "\"h\""},
        {"x = 1\nX = 2",
         "AssertionError: unsupport variable \"X\" beside variable \"x\": Blockly does not tell their names apart"},
        {"func f() { }\nf = 1",
         "AssertionError: unsupport func \"f\" beside variable \"f\": Blockly does not tell their names apart"},
        {"a, b = b, a", "AssertionError: unsupport tuple assignment reading \"a\" after assigning it"},
        // A name the program never assigns is a builtin (or undefined):
        // Blockly would make it a variable holding None.
        {"x = len", "AssertionError: unsupport name \"len\" that the program never assigns"},
        {"println(y)", "AssertionError: unsupport name \"y\" that the program never assigns"},
        {"k = 1\nfor i in 0 ..< 3 by k { }", "AssertionError: unsupport computed range step"},
        {"for i in 0 ..< 3 by 0 { }", "AssertionError: unsupport range step 0"},
        {"func f() { return 3 }\nfor i in 0 ..< f() { }",
         "AssertionError: unsupport call in the bounds of a range that may be empty"},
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
