// Trees of the compound statements: try with and without a resource, catch,
// if/elif/else, postfix if and for, blocks as statements, while, loop, for.
#include <gtest/gtest.h>

#include "frontend_util.h"

namespace {

// One table row: orvel source and the exact text fe::body gives for its statements. The comparison
// is between whole strings, so field order, spacing and empty lists such as `orelse=[]` count as
// much as the node kinds.
struct ShapeCase {
    const char *source;
    const char *body;
};

// Runs one test per row, so a wrong tree in one row does not hide the results of the others.
class ControlShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ControlShapes, Dump) { EXPECT_EQ(fe::body(GetParam().source), GetParam().body) << GetParam().source; }

// These macros paste adjacent string literals together, so their arguments must be literals and
// not std::string values. CALL gives a whole expression statement, fit for a body list; where a
// call is only a value, as `open(p)` in the first row, it is written out by hand.
#define CALL(f) "Expr(value=Call(func=Name(id='" f "', ctx=Load()), args=[], keywords=[]))"
#define NAME(n) "Name(id='" n "', ctx=Load())"
#define STORE(n) "Name(id='" n "', ctx=Store())"

// A resource after `try` becomes a With. A Try is nested inside it just when a catch or finally
// follows, so handlers run while the resource is still held: `try r { a() }` gives With alone,
// `try r { a() } finally { c() }` gives With around Try. An empty block becomes Pass(), and `elif`
// becomes an If in the orelse of the one before. A block used as a statement becomes an If on
// True, so `{ a() } if x` dumps two Ifs. In `x() for a : b if c` the If encloses the For, so c is
// tested once, before the loop.
INSTANTIATE_TEST_SUITE_P(
    Compound, ControlShapes,
    ::testing::Values(
        ShapeCase{"try f = open(p) { a() } catch e : IOError { b() } finally { c() }",
                  "[With(items=[withitem(context_expr=Call(func=" NAME("open") ", args=[" NAME("p") "], "
                  "keywords=[]), optional_vars=" STORE("f") ")], body=[Try(body=[" CALL("a") "], "
                  "handlers=[ExceptHandler(type=" NAME("IOError") ", name='e', body=[" CALL("b") "])], "
                  "orelse=[], finalbody=[" CALL("c") "])])]"},
        ShapeCase{"try r { a() }", "[With(items=[withitem(context_expr=" NAME("r") ", optional_vars=None)], body=["
                                   CALL("a") "])]"},
        ShapeCase{"try r { a() } finally { c() }",
                  "[With(items=[withitem(context_expr=" NAME("r") ", optional_vars=None)], body=[Try(body=["
                  CALL("a") "], handlers=[], orelse=[], finalbody=[" CALL("c") "])])]"},
        ShapeCase{"try e { a() } catch { b() }",
                  "[With(items=[withitem(context_expr=" NAME("e") ", optional_vars=None)], body=[Try(body=["
                  CALL("a") "], handlers=[ExceptHandler(type=None, name=None, body=[" CALL("b") "])], orelse=[], "
                  "finalbody=[])])]"},
        ShapeCase{"try a, b = e { }",
                  "[With(items=[withitem(context_expr=" NAME("e") ", optional_vars=Tuple(elts=[" STORE("a") ", "
                  STORE("b") "], ctx=Store()))], body=[Pass()])]"},
        ShapeCase{"try { a() } finally { c() }",
                  "[Try(body=[" CALL("a") "], handlers=[], orelse=[], finalbody=[" CALL("c") "])]"},
        ShapeCase{"try { a() } catch e { b() } catch { c() }",
                  "[Try(body=[" CALL("a") "], handlers=[ExceptHandler(type=None, name='e', body=[" CALL("b") "]), "
                  "ExceptHandler(type=None, name=None, body=[" CALL("c") "])], orelse=[], finalbody=[])]"},
        ShapeCase{"if c { a() }", "[If(test=" NAME("c") ", body=[" CALL("a") "], orelse=[])]"},
        ShapeCase{"if c { a() } else { b() }",
                  "[If(test=" NAME("c") ", body=[" CALL("a") "], orelse=[" CALL("b") "])]"},
        ShapeCase{"if a { } elif b { } elif c { } else { }",
                  "[If(test=" NAME("a") ", body=[Pass()], orelse=[If(test=" NAME("b") ", body=[Pass()], "
                  "orelse=[If(test=" NAME("c") ", body=[Pass()], orelse=[Pass()])])])]"},
        ShapeCase{"if a { } elif b { }",
                  "[If(test=" NAME("a") ", body=[Pass()], orelse=[If(test=" NAME("b") ", body=[Pass()], "
                  "orelse=[])])]"},
        ShapeCase{"{ a() } if x",
                  "[If(test=" NAME("x") ", body=[If(test=NameConstant(value=True), body=[" CALL("a") "], "
                  "orelse=[])], orelse=[])]"},
        ShapeCase{"while c { a() }", "[While(test=" NAME("c") ", body=[" CALL("a") "], orelse=[])]"},
        ShapeCase{"loop { break }", "[While(test=NameConstant(value=True), body=[Break()], orelse=[])]"},
        ShapeCase{"for a, b in c { }",
                  "[For(target=Tuple(elts=[" STORE("a") ", " STORE("b") "], ctx=Store()), iter=" NAME("c") ", "
                  "body=[Pass()], orelse=[])]"},
        ShapeCase{"for i : r { }", "[For(target=" STORE("i") ", iter=" NAME("r") ", body=[Pass()], orelse=[])]"},
        ShapeCase{"for x in (a, b) { }",
                  "[For(target=" STORE("x") ", iter=Tuple(elts=[" NAME("a") ", " NAME("b") "], ctx=Load()), "
                  "body=[Pass()], orelse=[])]"},
        ShapeCase{"x() for a in ...",
                  "[For(target=" STORE("a") ", iter=" NAME("__varargs__") ", body=[" CALL("x") "], orelse=[])]"},
        ShapeCase{"x() for a : b if c",
                  "[If(test=" NAME("c") ", body=[For(target=" STORE("a") ", iter=" NAME("b") ", body=[" CALL("x")
                  "], orelse=[])], orelse=[])]"},
        // A target list element without a context is left as written.
        ShapeCase{"for a, f() in c { }",
                  "[For(target=Tuple(elts=[" STORE("a") ", Call(func=" NAME("f") ", args=[], keywords=[])], "
                  "ctx=Store()), iter=" NAME("c") ", body=[Pass()], orelse=[])]"}));

// Passing true to fe::body adds lineno and col_offset to the dump, both counted from 1. In `if a
// {` the name is at column 4, and the Pass of the empty block takes the column of its opening
// brace, 6.
TEST(Control, Positions) {
    // elif and catch stand where their token starts, line breaks included.
    EXPECT_EQ(fe::body("if a {\n} elif b {\n}", true),
              "[If(test=Name(id='a', ctx=Load(), lineno=1, col_offset=4), body=[Pass(lineno=1, col_offset=6)], "
              "orelse=[If(test=Name(id='b', ctx=Load(), lineno=2, col_offset=8), body=[Pass(lineno=2, "
              "col_offset=10)], orelse=[], lineno=2, col_offset=3)], lineno=1, col_offset=1)]");
    EXPECT_EQ(fe::body("try { }\ncatch { }", true),
              "[Try(body=[Pass(lineno=1, col_offset=5)], handlers=[ExceptHandler(type=None, name=None, "
              "body=[Pass(lineno=2, col_offset=7)], lineno=1, col_offset=8)], orelse=[], finalbody=[], lineno=1, "
              "col_offset=1)]");
    // The postfix for stands at its keyword, the postfix if at the statement.
    EXPECT_EQ(fe::body("a() for i in b", true),
              "[For(target=Name(id='i', ctx=Store(), lineno=1, col_offset=9), iter=Name(id='b', ctx=Load(), "
              "lineno=1, col_offset=14), body=[Expr(value=Call(func=Name(id='a', ctx=Load(), lineno=1, "
              "col_offset=1), args=[], keywords=[], lineno=1, col_offset=1), lineno=1, col_offset=1)], orelse=[], "
              "lineno=1, col_offset=5)]");
    // The If stands at column 1, where `a()` begins, although the keyword is at column 5; only the
    // condition keeps its own column, 8.
    EXPECT_EQ(fe::body("a() if c", true),
              "[If(test=Name(id='c', ctx=Load(), lineno=1, col_offset=8), body=[Expr(value=Call(func=Name(id='a', "
              "ctx=Load(), lineno=1, col_offset=1), args=[], keywords=[], lineno=1, col_offset=1), lineno=1, "
              "col_offset=1)], orelse=[], lineno=1, col_offset=1)]");
    // The target tuple takes the position of the `for` keyword, column 1, while its names keep
    // their own columns, 5 and 8.
    EXPECT_EQ(fe::body("for a, b in c { }", true),
              "[For(target=Tuple(elts=[Name(id='a', ctx=Store(), lineno=1, col_offset=5), Name(id='b', ctx=Store(), "
              "lineno=1, col_offset=8)], ctx=Store(), lineno=1, col_offset=1), iter=Name(id='c', ctx=Load(), "
              "lineno=1, col_offset=13), body=[Pass(lineno=1, col_offset=15)], orelse=[], lineno=1, col_offset=1)]");
    // The True that `loop` tests has no text in the source, so it takes the position of the
    // keyword.
    EXPECT_EQ(fe::body("loop { }", true),
              "[While(test=NameConstant(value=True, lineno=1, col_offset=1), body=[Pass(lineno=1, col_offset=6)], "
              "orelse=[], lineno=1, col_offset=1)]");
}

// The messages name the token at which parsing stops, so these lines also pin which token kind the
// lexer makes there.
TEST(Control, Errors) {
    // A `try` without a resource needs a catch or finally, so the end of input is refused here,
    // while `try r { a() }` in the table above is complete.
    EXPECT_EQ(fe::message_of("try { a() }"), "unexpected token \"$end\"");
    // The token reported is the name `b`, not the line break before it: a line break after the
    // closing brace does not end the statement.
    EXPECT_EQ(fe::message_of("try { a() }\nb()"), "unexpected token \"IDENTIFIER\"");
    // A `catch` cannot open a statement; it has to follow a try block.
    EXPECT_EQ(fe::message_of("catch { }"), "unexpected token \"CATCH\"");
    // The first `else` closes the chain, so a second one has nothing to attach to.
    EXPECT_EQ(fe::message_of("if a { } else { } else { }"), "unexpected token \"ELSE\"");
    // The name of a handler must be a plain identifier.
    orvel::SyntaxError e = fe::error_of("try { } catch $e { }");
    // This is not an unexpected-token message: the handler name gets a report of its own, placed
    // at the `$` in column 15.
    EXPECT_EQ(e.message(), "expect an identifier here");
    EXPECT_EQ(e.colno(), 15);
}

}  // namespace
