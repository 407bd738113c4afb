// Trees of the simple statements: expression statements, return, the
// assignment forms, using, extern, throw.
#include <gtest/gtest.h>

#include "frontend_util.h"

namespace {

using orvel::ast::as_list;
using orvel::ast::as_node;
using orvel::ast::Node;

// One source and the exact dump of its statement list, without positions.
struct ShapeCase {
    const char *source;
    const char *body;
};

class StatementShapes : public ::testing::TestWithParam<ShapeCase> {};

// The suite below has no naming function, so gtest only numbers its tests; the streamed source
// shows which case failed.
TEST_P(StatementShapes, Dump) { EXPECT_EQ(fe::body(GetParam().source), GetParam().body) << GetParam().source; }

// Some shapes differ from what the source suggests. A name, attribute or list standing alone
// becomes a call without arguments, so "f" gives f(), while a string or yield is kept as it is.
// "^=" is a power. "%=" and "/=" do not become AugAssign like the other operators but an Assign of
// a __rem__ or __div__ call, in which the target appears again as the first argument. In using,
// the dots are counted as the level and the module is None, so ".." gives level 2. The annotation
// List[int] keeps only List.
INSTANTIATE_TEST_SUITE_P(
    Simple, StatementShapes,
    ::testing::Values(
        ShapeCase{"f", "[Expr(value=Call(func=Name(id='f', ctx=Load()), args=[], keywords=[]))]"},
        ShapeCase{"a.b", "[Expr(value=Call(func=Attribute(value=Name(id='a', ctx=Load()), attr='b', ctx=Load()), "
                         "args=[], keywords=[]))]"},
        ShapeCase{"\"text\"", "[Expr(value=Str(s='text'))]"},
        ShapeCase{"yield", "[Expr(value=Yield(value=None))]"},
        ShapeCase{"[1]", "[Expr(value=Call(func=List(elts=[Num(n=1)], ctx=Load()), args=[], keywords=[]))]"},
        ShapeCase{"throw e", "[Raise(exc=Name(id='e', ctx=Load()), cause=None)]"},
        ShapeCase{"extern a, b", "[Global(names=['a', 'b'])]"},
        ShapeCase{"break; continue", "[Break(), Continue()]"},
        ShapeCase{"return", "[Return(value=None)]"},
        ShapeCase{"return a", "[Return(value=Name(id='a', ctx=Load()))]"},
        ShapeCase{"return a, b",
                  "[Return(value=Tuple(elts=[Name(id='a', ctx=Load()), Name(id='b', ctx=Load())], ctx=Load()))]"},
        ShapeCase{"using a, b.c",
                  "[Import(names=[alias(name='a', asname=None), alias(name='b.c', asname=None)])]"},
        ShapeCase{"using x in m.n", "[ImportFrom(module='m.n', names=[alias(name='x', asname=None)], level=0)]"},
        ShapeCase{"using x, y in .",
                  "[ImportFrom(module=None, names=[alias(name='x', asname=None), alias(name='y', asname=None)], "
                  "level=1)]"},
        ShapeCase{"using * in ..", "[ImportFrom(module=None, names=[alias(name='*', asname=None)], level=2)]"},
        ShapeCase{"using * in a.b.c", "[ImportFrom(module='a.b.c', names=[alias(name='*', asname=None)], level=0)]"},
        ShapeCase{"x = y", "[Assign(targets=[Name(id='x', ctx=Store())], value=Name(id='y', ctx=Load()))]"},
        ShapeCase{"a.b[c] = d",
                  "[Assign(targets=[Subscript(value=Attribute(value=Name(id='a', ctx=Load()), attr='b', "
                  "ctx=Load()), slice=Index(value=Name(id='c', ctx=Load())), ctx=Store())], "
                  "value=Name(id='d', ctx=Load()))]"},
        ShapeCase{"$x = 1", "[Assign(targets=[Attribute(value=Name(id='self', ctx=Load()), attr='x', ctx=Store())], "
                            "value=Num(n=1))]"},
        ShapeCase{"t = (a, b)", "[Assign(targets=[Name(id='t', ctx=Store())], value=Tuple(elts=[Name(id='a', "
                                "ctx=Load()), Name(id='b', ctx=Load())], ctx=Load()))]"},
        ShapeCase{"x ^= 2", "[AugAssign(target=Name(id='x', ctx=Store()), op=Pow(), value=Num(n=2))]"},
        ShapeCase{"x <<= 1; x >>= 1; x &= 1; x |= 1; x *= 1; x -= 1; x += 1",
                  "[AugAssign(target=Name(id='x', ctx=Store()), op=LShift(), value=Num(n=1)), "
                  "AugAssign(target=Name(id='x', ctx=Store()), op=RShift(), value=Num(n=1)), "
                  "AugAssign(target=Name(id='x', ctx=Store()), op=BitAnd(), value=Num(n=1)), "
                  "AugAssign(target=Name(id='x', ctx=Store()), op=BitOr(), value=Num(n=1)), "
                  "AugAssign(target=Name(id='x', ctx=Store()), op=Mult(), value=Num(n=1)), "
                  "AugAssign(target=Name(id='x', ctx=Store()), op=Sub(), value=Num(n=1)), "
                  "AugAssign(target=Name(id='x', ctx=Store()), op=Add(), value=Num(n=1))]"},
        ShapeCase{"x %= 3", "[Assign(targets=[Name(id='x', ctx=Store())], value=Call(func=Name(id='__rem__', "
                            "ctx=Load()), args=[Name(id='x', ctx=Load()), Num(n=3)], keywords=[]))]"},
        ShapeCase{"a[i] /= 2",
                  "[Assign(targets=[Subscript(value=Name(id='a', ctx=Load()), slice=Index(value=Name(id='i', "
                  "ctx=Load())), ctx=Store())], value=Call(func=Name(id='__div__', ctx=Load()), "
                  "args=[Subscript(value=Name(id='a', ctx=Load()), slice=Index(value=Name(id='i', ctx=Load())), "
                  "ctx=Load()), Num(n=2)], keywords=[]))]"},
        ShapeCase{"a, b = b, a",
                  "[Assign(targets=[Tuple(elts=[Name(id='a', ctx=Store()), Name(id='b', ctx=Store())], "
                  "ctx=Store())], value=Tuple(elts=[Name(id='b', ctx=Load()), Name(id='a', ctx=Load())], "
                  "ctx=Load()))]"},
        ShapeCase{"a.b, c[0] = f()",
                  "[Assign(targets=[Tuple(elts=[Attribute(value=Name(id='a', ctx=Load()), attr='b', ctx=Store()), "
                  "Subscript(value=Name(id='c', ctx=Load()), slice=Index(value=Num(n=0)), ctx=Store())], "
                  "ctx=Store())], value=Call(func=Name(id='f', ctx=Load()), args=[], keywords=[]))]"},
        ShapeCase{"x : List[int] = 3",
                  "[AnnAssign(target=Name(id='x', ctx=Store()), annotation=Name(id='List', ctx=Load()), "
                  "value=Num(n=3), simple=1)]"},
        // A parenthesised name list is a tuple also as the value of return
        // and as the single value of a tuple assignment.
        ShapeCase{"return (a, b)",
                  "[Return(value=Tuple(elts=[Name(id='a', ctx=Load()), Name(id='b', ctx=Load())], ctx=Load()))]"},
        ShapeCase{"a, b = (b, a)",
                  "[Assign(targets=[Tuple(elts=[Name(id='a', ctx=Store()), Name(id='b', ctx=Store())], "
                  "ctx=Store())], value=Tuple(elts=[Name(id='b', ctx=Load()), Name(id='a', ctx=Load())], "
                  "ctx=Load()))]"}));

TEST(Statements, Positions) {
    // A block without a condition has no token for its If or for the constant test, so both stay
    // at 0, 0. The Pass that fills the empty body takes the place of the brace, 1:1.
    EXPECT_EQ(fe::body("{ }", true), "[If(test=NameConstant(value=True, lineno=0, col_offset=0), body=[Pass(lineno=1, "
                                     "col_offset=1)], orelse=[], lineno=0, col_offset=0)]");
    // An empty statement gives the same tree, with the Pass at the semicolon: two blanks put it at
    // column 3.
    EXPECT_EQ(fe::body("  ;", true), "[If(test=NameConstant(value=True, lineno=0, col_offset=0), body=[Pass(lineno=1, "
                                     "col_offset=3)], orelse=[], lineno=0, col_offset=0)]");
    // The call made from the lone x, and the Expr around it, take the position of x. The tuple has
    // no token of its own and starts where its first element does, at 2:8, while the Return starts
    // at its keyword, 2:1.
    EXPECT_EQ(fe::body("x\nreturn a, b", true),
              "[Expr(value=Call(func=Name(id='x', ctx=Load(), lineno=1, col_offset=1), args=[], keywords=[], "
              "lineno=1, col_offset=1), lineno=1, col_offset=1), Return(value=Tuple(elts=[Name(id='a', ctx=Load(), "
              "lineno=2, col_offset=8), Name(id='b', ctx=Load(), lineno=2, col_offset=11)], ctx=Load(), lineno=2, "
              "col_offset=8), lineno=2, col_offset=1)]");
    // The blank in front shifts a to column 2, and both the target tuple and the whole Assign
    // start there, not at the "=" in column 7.
    EXPECT_EQ(fe::body(" a, b = c", true),
              "[Assign(targets=[Tuple(elts=[Name(id='a', ctx=Store(), lineno=1, col_offset=2), Name(id='b', "
              "ctx=Store(), lineno=1, col_offset=5)], ctx=Store(), lineno=1, col_offset=2)], value=Name(id='c', "
              "ctx=Load(), lineno=1, col_offset=9), lineno=1, col_offset=2)]");
}

TEST(Statements, DivisionAssignmentCopiesTheTarget) {
    // The source is built as x = __div__(x, 2), so x is needed twice, once written and once read.
    // t has to stay in scope while the nodes below are used, since it holds the arena they live
    // in.
    orvel::ast::Tree t = fe::parse("x /= 2");
    auto assign = fe::statement(t, 0)->as<orvel::ast::kinds::Assign>();
    auto target = orvel::ast::as<orvel::ast::kinds::Name>((*assign.targets())[0]);
    auto call = assign.value()->as<orvel::ast::kinds::Call>();
    auto read = orvel::ast::as<orvel::ast::kinds::Name>((*call.args())[0]);
    // Two separate nodes are required because a Name carries a single ctx: with a shared node,
    // setting Store for the target would also change the argument, which must be Load.
    EXPECT_NE(target.node(), read.node());
    EXPECT_EQ(target.ctx()->kind, orvel::ast::Kind::Store);
    EXPECT_EQ(read.ctx()->kind, orvel::ast::Kind::Load);
    EXPECT_EQ(*call.func()->as<orvel::ast::kinds::Name>().id(), "__div__");
}

TEST(Statements, TargetWithoutContextGetsTheAttribute) {
    // The parser accepts a call as a target. A Call has no ctx field, as its dumps show, so there
    // is no field in which Store could be recorded.
    orvel::ast::Tree t = fe::parse("f() = 1");
    Node *target = as_node((*fe::statement(t, 0)->as<orvel::ast::kinds::Assign>().targets())[0]);
    // The context is kept as a mark under the name "ctx" instead, beside the fields of the node.
    const orvel::ast::Value *ctx = target->mark("ctx");
    // This must be an ASSERT, as the next line dereferences the pointer.
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(as_node(*ctx)->kind, orvel::ast::Kind::Store);
}

TEST(Statements, Errors) {
    // Assignments do not chain: after the value y the statement has to end, so the second "=" is
    // the token reported.
    EXPECT_EQ(fe::message_of("x = y = 1"), "unexpected token \"=\"");
    // A comma in the target list has to be followed by another target, so a one-element list with
    // a trailing comma is refused at the "=".
    EXPECT_EQ(fe::message_of("a, = 1"), "unexpected token \"=\"");
    // A "$" name where a plain identifier is needed.
    orvel::SyntaxError e = fe::error_of("extern a, $b");
    // The text is not of the "unexpected token" form used for the two sources above, so a "$" name
    // here has a message of its own.
    EXPECT_EQ(e.message(), "expect an identifier here");
    // The column is that of the offending name, not of the statement: in "extern a, $b" the "$" is
    // the eleventh character.
    EXPECT_EQ(e.colno(), 11);
    // The same rule holds for a module name in using, and in the next case for a part after a dot,
    // where the first part is a valid identifier.
    EXPECT_EQ(fe::message_of("using $m"), "expect an identifier here");
    EXPECT_EQ(fe::message_of("using x in a.$m"), "expect an identifier here");
}

}  // namespace
