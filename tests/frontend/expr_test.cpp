// Trees of expressions: operators, ranges, calls, subscripts, attributes,
// displays, parenthesised names and numeric factors.
#include <gtest/gtest.h>

#include "frontend_util.h"

namespace {

using orvel::ast::as_list;
using orvel::ast::as_node;
using orvel::ast::List;
using orvel::ast::Node;

// A row of the shape tables below. Both members are bare pointers that own nothing; the rows fill
// them with string literals, which last as long as the program, so gtest can copy the cases
// freely. The text in expr must be able to stand to the right of `x = `.
struct ExprCase {
    const char *expr;
    const char *value;  // dump of the value of `x = <expr>`
};

// Shared by the tables below, from Operators to Factors. Each table instantiates it under its own
// prefix, and gtest numbers the rows by position, so a row inserted in the middle renumbers the
// ones after it.
class ExpressionShapes : public ::testing::TestWithParam<ExprCase> {};

// The whole dump has to match, so field order, spacing and empty lists count as much as the node
// kinds. The expression is streamed because the generated test name holds only an index and would
// not tell which row failed.
TEST_P(ExpressionShapes, Dump) { EXPECT_EQ(fe::value_of(GetParam().expr), GetParam().value) << GetParam().expr; }

// Works by joining adjacent string literals, so the argument must itself be a literal: N("a")
// gives "Name(id='a', ctx=Load())". The name is short enough to clash with other code, hence the
// #undef after the last table.
#define N(id) "Name(id='" id "', ctx=Load())"
// Covers only calls of a plain name without keywords, since f goes through N; other calls are
// spelled out in the rows. The macro takes exactly two arguments, so the commas between call
// arguments belong inside the string literals. An empty literal gives args=[], and CALL may be
// nested in its own second argument.
#define CALL(f, args) "Call(func=" N(f) ", args=[" args "], keywords=[])"

// Several operators don't map to the node their symbol suggests: `^` is a power, while `/` and `%`
// become calls of "__div__" and "__rem__" instead of BinOp. `a and b and c` nests to the left in
// pairs rather than filling one BoolOp with three values. `#` binds tighter than `+`, so `#xs + 1`
// is the length plus one. `2 -3` stays a subtraction and isn't read as a numeric factor times -3.
INSTANTIATE_TEST_SUITE_P(
    Operators, ExpressionShapes,
    ::testing::Values(
        ExprCase{"a | b", "BinOp(left=" N("a") ", op=BitOr(), right=" N("b") ")"},
        ExprCase{"a & b", "BinOp(left=" N("a") ", op=BitAnd(), right=" N("b") ")"},
        ExprCase{"a ^ b", "BinOp(left=" N("a") ", op=Pow(), right=" N("b") ")"},
        ExprCase{"a << b", "BinOp(left=" N("a") ", op=LShift(), right=" N("b") ")"},
        ExprCase{"a >> b", "BinOp(left=" N("a") ", op=RShift(), right=" N("b") ")"},
        ExprCase{"a * b", "BinOp(left=" N("a") ", op=Mult(), right=" N("b") ")"},
        ExprCase{"a - b", "BinOp(left=" N("a") ", op=Sub(), right=" N("b") ")"},
        ExprCase{"a + b", "BinOp(left=" N("a") ", op=Add(), right=" N("b") ")"},
        ExprCase{"7 / 2", CALL("__div__", "Num(n=7), Num(n=2)")},
        ExprCase{"7 % 2", CALL("__rem__", "Num(n=7), Num(n=2)")},
        ExprCase{"a === b", "Compare(left=" N("a") ", ops=[Is()], comparators=[" N("b") "])"},
        ExprCase{"a !== b", "Compare(left=" N("a") ", ops=[IsNot()], comparators=[" N("b") "])"},
        ExprCase{"a != b", "Compare(left=" N("a") ", ops=[NotEq()], comparators=[" N("b") "])"},
        ExprCase{"a == b", "Compare(left=" N("a") ", ops=[Eq()], comparators=[" N("b") "])"},
        ExprCase{"a <= b", "Compare(left=" N("a") ", ops=[LtE()], comparators=[" N("b") "])"},
        ExprCase{"a < b", "Compare(left=" N("a") ", ops=[Lt()], comparators=[" N("b") "])"},
        ExprCase{"a >= b", "Compare(left=" N("a") ", ops=[GtE()], comparators=[" N("b") "])"},
        ExprCase{"a > b", "Compare(left=" N("a") ", ops=[Gt()], comparators=[" N("b") "])"},
        // Comparisons never chain: the boolean `a < b` is compared with c.
        ExprCase{"a < b < c", "Compare(left=Compare(left=" N("a") ", ops=[Lt()], comparators=[" N("b") "]), "
                              "ops=[Lt()], comparators=[" N("c") "])"},
        ExprCase{"a and b and c", "BoolOp(op=And(), values=[BoolOp(op=And(), values=[" N("a") ", " N("b") "]), "
                                  N("c") "])"},
        ExprCase{"a or b", "BoolOp(op=Or(), values=[" N("a") ", " N("b") "])"},
        ExprCase{"~a", "UnaryOp(op=Invert(), operand=" N("a") ")"},
        ExprCase{"!a", "UnaryOp(op=Not(), operand=" N("a") ")"},
        ExprCase{"-a", "UnaryOp(op=USub(), operand=" N("a") ")"},
        ExprCase{"#xs + 1", "BinOp(left=" CALL("len", N("xs")) ", op=Add(), right=Num(n=1))"},
        ExprCase{"a ? b : c", "IfExp(test=" N("a") ", body=" N("b") ", orelse=" N("c") ")"},
        ExprCase{"(a + b) * c", "BinOp(left=BinOp(left=" N("a") ", op=Add(), right=" N("b") "), op=Mult(), right="
                                N("c") ")"},
        ExprCase{"yield", "Yield(value=None)"},
        ExprCase{"yield a", "Yield(value=" N("a") ")"},
        ExprCase{"2 -3", "BinOp(left=Num(n=2), op=Sub(), right=Num(n=3))"}));

// With a range that excludes its end, as Python's does, an inclusive end needs one added: `1 .. 3`
// becomes range(1, 3 + 1), giving 1, 2, 3, while `..<` passes its end unchanged. A downward step
// needs the opposite: for `10 .. 1 by -1` the test -1 > 0 fails, the adjustment is -1 and the end
// becomes 0, so 1 is still reached. `-1` takes this path because it is a UnaryOp over a literal,
// not a literal itself.
INSTANTIATE_TEST_SUITE_P(
    Ranges, ExpressionShapes,
    ::testing::Values(
        ExprCase{"1 .. 3", CALL("range", "Num(n=1), BinOp(left=Num(n=3), op=Add(), right=Num(n=1))")},
        ExprCase{"1 ..< 3", CALL("range", "Num(n=1), Num(n=3)")},
        ExprCase{"1 .. 9 by 2", CALL("range", "Num(n=1), BinOp(left=Num(n=9), op=Add(), right=Num(n=1)), Num(n=2)")},
        ExprCase{"a ..< b by n", CALL("range", N("a") ", " N("b") ", " N("n"))},
        // A step that is not a literal decides the end's adjustment when run.
        ExprCase{"10 .. 1 by -1",
                 CALL("range", "Num(n=10), BinOp(left=Num(n=1), op=Add(), right=IfExp(test=Compare(left=UnaryOp("
                               "op=USub(), operand=Num(n=1)), ops=[Gt()], comparators=[Num(n=0)]), body=Num(n=1), "
                               "orelse=Num(n=-1))), UnaryOp(op=USub(), operand=Num(n=1))")},
        ExprCase{"1 .. 9 by f()",
                 CALL("range", "Num(n=1), BinOp(left=Num(n=9), op=Add(), right=IfExp(test=Compare(left=" CALL("f", "")
                               ", ops=[Gt()], comparators=[Num(n=0)]), body=Num(n=1), orelse=Num(n=-1))), "
                               CALL("f", ""))}));

// One subscript gives a bare Index, several give an ExtSlice of them. Positional and keyword
// arguments are collected in separate lists, so `f(x = 1, y)` is accepted and y becomes the first
// positional argument. `...` turns into a starred "__varargs__". The word super produces a call
// even without parentheses, both alone and after a dot, so `x.super` and `x.super()` have the same
// dump.
INSTANTIATE_TEST_SUITE_P(
    Postfix, ExpressionShapes,
    ::testing::Values(
        ExprCase{"a[1]", "Subscript(value=" N("a") ", slice=Index(value=Num(n=1)), ctx=Load())"},
        ExprCase{"a[1:2]", "Subscript(value=" N("a") ", slice=Slice(lower=Num(n=1), upper=Num(n=2), step=None), "
                           "ctx=Load())"},
        ExprCase{"a[1:]", "Subscript(value=" N("a") ", slice=Slice(lower=Num(n=1), upper=None, step=None), ctx=Load())"},
        ExprCase{"a[:2]", "Subscript(value=" N("a") ", slice=Slice(lower=None, upper=Num(n=2), step=None), ctx=Load())"},
        ExprCase{"a[:]", "Subscript(value=" N("a") ", slice=Slice(lower=None, upper=None, step=None), ctx=Load())"},
        ExprCase{"a[1, 2, 3]", "Subscript(value=" N("a") ", slice=ExtSlice(dims=[Index(value=Num(n=1)), "
                               "Index(value=Num(n=2)), Index(value=Num(n=3))]), ctx=Load())"},
        ExprCase{"a.b.c", "Attribute(value=Attribute(value=" N("a") ", attr='b', ctx=Load()), attr='c', ctx=Load())"},
        ExprCase{"$count + 1", "BinOp(left=Attribute(value=" N("self") ", attr='count', ctx=Load()), op=Add(), "
                               "right=Num(n=1))"},
        ExprCase{"f()", CALL("f", "")},
        ExprCase{"f(x = 1, y)", "Call(func=" N("f") ", args=[" N("y") "], keywords=[keyword(arg='x', value=Num(n=1))])"},
        ExprCase{"f(a, k = b, c)", "Call(func=" N("f") ", args=[" N("a") ", " N("c") "], keywords=[keyword(arg='k', "
                                   "value=" N("b") ")])"},
        ExprCase{"f(a)(b)", "Call(func=" CALL("f", N("a")) ", args=[" N("b") "], keywords=[])"},
        ExprCase{"g(1, ...)", CALL("g", "Num(n=1), Starred(value=" N("__varargs__") ", ctx=Load())")},
        // The forms of super (the constructor rewrite belongs to the fix-up pass).
        ExprCase{"super", CALL("super", "")},
        ExprCase{"super.f(x)", "Call(func=Attribute(value=" CALL("super", "") ", attr='f', ctx=Load()), args=["
                               N("x") "], keywords=[])"},
        ExprCase{"x.super", "Call(func=Attribute(value=" N("x") ", attr='super', ctx=Load()), args=[], keywords=[])"},
        ExprCase{"x.super(a)", "Call(func=Attribute(value=" N("x") ", attr='super', ctx=Load()), args=[" N("a")
                               "], keywords=[])"},
        ExprCase{"x.super()", "Call(func=Attribute(value=" N("x") ", attr='super', ctx=Load()), args=[], keywords=[])"}));

// The empty dictionary is written `{:}`; `{}` is a syntax error, as the error table shows. When
// parenthesised names turn into a tuple, their types, defaults and a trailing `...` are dropped,
// whereas `[...]` keeps the starred value. A single `(a)` is just the name, but a type makes it a
// list of names, so `(a : int)` is a tuple of one.
INSTANTIATE_TEST_SUITE_P(
    Displays, ExpressionShapes,
    ::testing::Values(
        ExprCase{"[]", "List(elts=[], ctx=Load())"},
        ExprCase{"[1, a]", "List(elts=[Num(n=1), " N("a") "], ctx=Load())"},
        ExprCase{"[...]", "List(elts=[Starred(value=" N("__varargs__") ", ctx=Load())], ctx=Load())"},
        ExprCase{"{:}", "Dict(keys=[], values=[])"},
        ExprCase{"{a : 1, \"b\" : c}", "Dict(keys=[" N("a") ", Str(s='b')], values=[Num(n=1), " N("c") "])"},
        // Parenthesised names become a tuple as the value of an assignment.
        ExprCase{"(a, b: int, c = 1)", "Tuple(elts=[" N("a") ", " N("b") ", " N("c") "], ctx=Load())"},
        ExprCase{"(a, ...)", "Tuple(elts=[" N("a") "], ctx=Load())"},
        ExprCase{"(a : int)", "Tuple(elts=[" N("a") "], ctx=Load())"},
        ExprCase{"(a)", N("a")}));

// A number directly before another operand multiplies it, so `3(a + b)` is no call and `2 [1]` no
// subscript. The factor applies to the finished operand: `2 f(x)` is 2 times the result of f(x).
// There is no exponent notation, so `1.5e3` reads as 1.5 times a variable named e3. A second
// number can't be the operand; `2 3` is in the error table.
INSTANTIATE_TEST_SUITE_P(
    Factors, ExpressionShapes,
    ::testing::Values(
        ExprCase{"2x", "BinOp(left=Num(n=2), op=Mult(), right=" N("x") ")"},
        ExprCase{"3(a + b)", "BinOp(left=Num(n=3), op=Mult(), right=BinOp(left=" N("a") ", op=Add(), right=" N("b") "))"},
        ExprCase{"2 f(x)", "BinOp(left=Num(n=2), op=Mult(), right=" CALL("f", N("x")) ")"},
        ExprCase{"2 [1]", "BinOp(left=Num(n=2), op=Mult(), right=List(elts=[Num(n=1)], ctx=Load()))"},
        ExprCase{"2 \"ab\"", "BinOp(left=Num(n=2), op=Mult(), right=Str(s='ab'))"},
        ExprCase{"2(a, b)", "BinOp(left=Num(n=2), op=Mult(), right=Tuple(elts=[" N("a") ", " N("b") "], ctx=Load()))"},
        ExprCase{"1.5e3", "BinOp(left=Num(n=1.5), op=Mult(), right=" N("e3") ")"}));

#undef CALL
#undef N

// The dump of `x = <expr>` with positions.
std::string positioned(std::string_view expr) {
    // The prefix is four characters long and columns count from 1, so character k of expr lands in
    // column k + 4. In "a / b" the b is character 5 and is expected at column 9. Changing the
    // prefix would shift every column expected below.
    orvel::ast::Tree t = fe::parse("x = " + std::string(expr));
    // The assigned node belongs to the tree, so t has to stay alive until the dump has been turned
    // into text.
    return orvel::ast::dump(fe::assigned(t, 0), true);
}

// Nodes with no token of their own, such as the Name "range" or the added Num 1, borrow the
// position of a nearby operand. These checks fix which operand that is, since a wrong choice would
// leave the plain dumps above unchanged.
TEST(ExpressionPositions, ColumnsOfBuiltNodes) {
    // The call of "__div__" stands at its left operand.
    EXPECT_EQ(positioned("a / b"),
              "Call(func=Name(id='__div__', ctx=Load(), lineno=1, col_offset=5), args=[Name(id='a', ctx=Load(), "
              "lineno=1, col_offset=5), Name(id='b', ctx=Load(), lineno=1, col_offset=9)], keywords=[], lineno=1, "
              "col_offset=5)");
    // The end `b + 1` of an inclusive range stands at b.
    EXPECT_EQ(positioned("a .. b"),
              "Call(func=Name(id='range', ctx=Load(), lineno=1, col_offset=5), args=[Name(id='a', ctx=Load(), "
              "lineno=1, col_offset=5), BinOp(left=Name(id='b', ctx=Load(), lineno=1, col_offset=10), op=Add(), "
              "right=Num(n=1, lineno=1, col_offset=10), lineno=1, col_offset=10)], keywords=[], lineno=1, "
              "col_offset=5)");
    // super and its Name stand at the keyword (as an argument the call stays
    // as built).
    EXPECT_EQ(positioned("f(super(a))"),
              "Call(func=Name(id='f', ctx=Load(), lineno=1, col_offset=5), args=[Call(func=Name(id='super', "
              "ctx=Load(), lineno=1, col_offset=7), args=[Name(id='a', ctx=Load(), lineno=1, col_offset=13)], "
              "keywords=[], lineno=1, col_offset=7)], keywords=[], lineno=1, col_offset=5)");
    // `$x` and its "self" stand at the identifier.
    EXPECT_EQ(positioned("$x"),
              "Attribute(value=Name(id='self', ctx=Load(), lineno=1, col_offset=5), attr='x', ctx=Load(), lineno=1, "
              "col_offset=5)");
    // A tuple from parenthesised names has no position of its own; its names
    // stand where they were written.
    EXPECT_EQ(positioned("(a, b)"),
              "Tuple(elts=[Name(id='a', ctx=Load(), lineno=1, col_offset=6), Name(id='b', ctx=Load(), lineno=1, "
              "col_offset=9)], ctx=Load(), lineno=0, col_offset=0)");
}

// Checks the parts built for a step that isn't a literal, going through the nodes because a dump
// can't show that the step is one shared node. As both places hold the same pointer, a pass that
// changes the step in place changes it in the test and in the third argument together.
TEST(ExpressionPositions, ComputedStepParts) {
    orvel::ast::Tree t = fe::parse("x = a .. b by\n s");
    Node *range = fe::assigned(t, 0);
    List *args = range->as<orvel::ast::kinds::Call>().args();
    // This has to be an ASSERT: the elements at 1 and 2 are read below, and a shorter list would
    // be indexed past its end.
    ASSERT_EQ(args->size(), 3u);
    Node *end = as_node((*args)[1]);
    Node *adjust = end->as<orvel::ast::kinds::BinOp>().right();
    // Stops the test before the node is viewed as an IfExp, which would be wrong for the plain Num
    // that a literal step leaves here.
    ASSERT_EQ(adjust->kind, orvel::ast::Kind::IfExp);
    EXPECT_EQ(adjust->lineno, 1);  // at the range
    EXPECT_EQ(adjust->col_offset, 5);
    Node *test = adjust->as<orvel::ast::kinds::IfExp>().test();
    EXPECT_EQ(test->lineno, 2);  // at the step
    EXPECT_EQ(test->col_offset, 2);
    // The -1 chosen for a step that isn't above zero has no token either; it stands at the step,
    // although the IfExp around it stands at the range.
    EXPECT_EQ(adjust->as<orvel::ast::kinds::IfExp>().orelse()->lineno, 2);
    // The step expression stands both as the third argument and in the test.
    EXPECT_EQ(test->as<orvel::ast::kinds::Compare>().left(), as_node((*args)[2]));
    // The mark is read and removed.
    EXPECT_EQ(end->mark("fixed"), nullptr);
}

// The end of `1 .. n` is built as n + 1, the same shape as a hand-written `1 ..< n + 1`, so the
// tree alone can't tell them apart; the mark can. It is looked up on the node because the dump
// doesn't print it.
TEST(ExpressionMarks, InclusiveEndKeepsItsMarkWithoutStep) {
    orvel::ast::Tree t = fe::parse("x = 1 .. n");
    Node *range = fe::assigned(t, 0);
    Node *end = as_node((*range->as<orvel::ast::kinds::Call>().args())[1]);
    // A mark that isn't set comes back as a null pointer, so the test must stop here before the
    // next line dereferences it.
    ASSERT_NE(end->mark("fixed"), nullptr);
    EXPECT_EQ(*end->mark("fixed"), orvel::ast::Value(orvel::ast::Bool{true}));
    // A literal step keeps `b + 1` and removes the mark as well.
    orvel::ast::Tree t2 = fe::parse("x = 1 .. n by 2");
    Node *range2 = fe::assigned(t2, 0);
    // Once a `by` clause has been handled the mark is gone, whichever kind of step it had; only a
    // range without a step still carries it.
    EXPECT_EQ(as_node((*range2->as<orvel::ast::kinds::Call>().args())[1])->mark("fixed"), nullptr);
}

// `super` alone dumps with args=[], but `super()` holds one null entry, shown as None, which keeps
// the two forms distinct. Code that walks call arguments before the fix-up pass must therefore
// expect a null element. Ordinary empty calls such as `f()` have a truly empty list.
TEST(ExpressionMarks, SuperWithEmptyParenthesesCarriesANullArgument) {
    // As an argument the call is not rewritten by the fix-up pass, so the
    // mark is still visible.
    EXPECT_EQ(fe::value_of("f(super())"),
              "Call(func=Name(id='f', ctx=Load()), args=[Call(func=Name(id='super', ctx=Load()), args=[None], "
              "keywords=[])], keywords=[])");
}

using fe::ErrorCase;

// Unlike ExprCase, a row here gives the whole program text, with its own `x = ` where one is
// needed, followed by the message, line and column expected.
class ExpressionErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ExpressionErrors, Report) { fe::expect_error(GetParam()); }

// Columns count from 1 and point at the token that can't be accepted: in `t = (a, b = 1, c)` that
// is c at 16, because every name after one with a default needs a default too. Other limits held
// here: no trailing commas, no third part in a slice, no slice mixed with further indices, and no
// parenthesised tuple of plain values. `type` is refused after a dot, although `super` is allowed
// there.
INSTANTIATE_TEST_SUITE_P(
    Table, ExpressionErrors,
    ::testing::Values(ErrorCase{"x = 1 .. 9 by 2 by 3", "unexpected token \"by\"", 1, 17},
                      ErrorCase{"x = y.$z", "expect an identifier here", 1, 7},
                      ErrorCase{"x = ($a, b)", "expect an identifier here", 1, 6},
                      ErrorCase{"t = (a, b = 1, c)", "no default expr is provided here", 1, 16},
                      ErrorCase{"x = {}", "unexpected token \"RBRACE\"", 1, 6},
                      ErrorCase{"x = [1, 2,]", "unexpected token \"]\"", 1, 11},
                      ErrorCase{"f(a,)", "unexpected token \")\"", 1, 5},
                      ErrorCase{"x = a[::2]", "unexpected token \":\"", 1, 8},
                      ErrorCase{"x = a[1:2:3]", "unexpected token \":\"", 1, 10},
                      ErrorCase{"x = a[1:2, 3]", "unexpected token \",\"", 1, 10},
                      ErrorCase{"x = (1, 2)", "unexpected token \",\"", 1, 7},
                      ErrorCase{"x = 2 3", "unexpected token \"INTEGER_LITERAL\"", 1, 7},
                      ErrorCase{"x = x.type", "unexpected token \"TYPE\"", 1, 7}));

}  // namespace
