// Trees of type definitions: bases, members, properties and operator methods.
#include <gtest/gtest.h>

#include "frontend_util.h"

namespace {

using orvel::ast::as_list;
using orvel::ast::as_node;
using orvel::ast::Node;

// Checks the trees built for type definitions, mostly by comparing text dumps with expected
// strings. The macros paste those strings together from adjacent literals, so a table row pairs a
// source text with the full dump of its module body. The shape tables leave positions out, a
// separate test dumps them, and the operator symbol test walks the tree itself. The error table
// pins message, line and column of sources that must be refused.
#define N(id) "Name(id='" id "', ctx=Load())"
// Operator methods are expected with this form, which has no annotation field in the dump, while
// `$` functions and accessors expect FIXED_SELF. The dump tells the two apart, so using the wrong
// one fails the row.
#define SELF "arg(arg='self')"
// "self" inserted by the fix-up pass, with a null annotation.
#define FIXED_SELF "arg(arg='self', annotation=None)"
#define ARG(name) "arg(arg='" name "')"
// The argument is pasted between literals, so an empty list must be passed as "". The comma
// between two parameters sits inside a string literal, which keeps the whole list one macro
// argument; a bare comma would split it.
#define ARGS(args) "arguments(args=[" args "], vararg=None, kwonlyargs=[], kw_defaults=[], kwarg=None, defaults=[])"
// The body is fixed to the single Pass that an empty `{ }` yields, and there are no decorators.
// Accessors need both to vary, so their rows spell out the FunctionDef.
#define METHOD(name, args) \
    "FunctionDef(name='" name "', args=" ARGS(args) ", body=[Pass()], decorator_list=[])"
// The outer brackets are the module's statement list, since fe::body dumps that whole field. A
// source used with this macro therefore holds exactly one statement, a type named A.
#define CLASS(bases, body) \
    "[ClassDef(name='A', bases=[" bases "], keywords=[], body=[" body "], decorator_list=[])]"

struct TypeCase {
    const char *source;
    const char *body;
};

class TypeShapes : public ::testing::TestWithParam<TypeCase> {};

// fe::body returns a std::string, so the comparison is by characters and not by pointer.
TEST_P(TypeShapes, Dump) { EXPECT_EQ(fe::body(GetParam().source), GetParam().body) << GetParam().source; }

// A base may be any of a name, an attribute or a call. In the last row `$A` repeats the type's
// name and so becomes `__init__`, whereas `$inc` in the row before keeps its name; both get "self"
// as first parameter.
INSTANTIATE_TEST_SUITE_P(
    Definitions, TypeShapes,
    ::testing::Values(
        TypeCase{"type A { ; }", CLASS("", "Pass()")},
        // A type without members still gets a body.
        TypeCase{"type A { }", CLASS("", "Pass()")},
        TypeCase{"type A : B { ; }", CLASS(N("B"), "Pass()")},
        TypeCase{"type A : B, C { ; }", CLASS(N("B") ", " N("C"), "Pass()")},
        TypeCase{"type A : m.B, f(x) { ; }",
                 CLASS("Attribute(value=" N("m") ", attr='B', ctx=Load()), Call(func=" N("f") ", args=[" N("x")
                       "], keywords=[])",
                       "Pass()")},
        // A block among the members adds its statements one by one.
        TypeCase{"type A { { count = 0; n = 1 } func $inc() { } }",
                 CLASS("", "Assign(targets=[Name(id='count', ctx=Store())], value=Num(n=0)), "
                           "Assign(targets=[Name(id='n', ctx=Store())], value=Num(n=1)), " METHOD("inc", FIXED_SELF))},
        TypeCase{"type A {\n  func $A(x, y) { }\n  type B { }\n}",
                 CLASS("", METHOD("__init__", FIXED_SELF ", " ARG("x") ", " ARG("y")) ", ClassDef(name='B', bases=[], "
                                                                                  "keywords=[], body=[Pass()], "
                                                                                  "decorator_list=[])")}));

// The getter may be written with or without `()`. `attr $size = (n)` gives a second function of
// the same name, decorated with `size.setter`, so it depends on the getter standing before it. In
// the first row `#$items` expands to `len(self.items)`.
INSTANTIATE_TEST_SUITE_P(
    Properties, TypeShapes,
    ::testing::Values(
        TypeCase{"type A { attr $size { return #$items } }",
                 CLASS("", "FunctionDef(name='size', args=" ARGS(FIXED_SELF) ", body=[Return(value=Call(func=" N("len")
                           ", args=[Attribute(value=" N("self") ", attr='items', ctx=Load())], keywords=[]))], "
                           "decorator_list=[" N("property") "])")},
        TypeCase{"type A { attr $size () { } attr $size = (n) { } }",
                 CLASS("", "FunctionDef(name='size', args=" ARGS(FIXED_SELF) ", body=[Pass()], decorator_list=[" N(
                               "property") "]), FunctionDef(name='size', args=" ARGS(FIXED_SELF ", " ARG("n"))
                           ", body=[Pass()], decorator_list=[Attribute(value=" N("size")
                           ", attr='setter', ctx=Load())])")},
        // Without "$" the accessor takes no "self" and becomes static.
        TypeCase{"type A { attr size { } }",
                 CLASS("", "FunctionDef(name='size', args=" ARGS("") ", body=[Pass()], decorator_list=[" N(
                               "property") ", " N("staticmethod") "])")}));

// The symbol alone does not settle the method: the parameter count does too. `-` gives `__neg__`
// without a parameter and `__sub__` with one; `[]` gives `__getitem__` with one and `__setitem__`
// with two. Parentheses around a single parameter are optional, as the two `+` rows show.
INSTANTIATE_TEST_SUITE_P(
    Operators, TypeShapes,
    ::testing::Values(
        TypeCase{"type A { operator + (other) { } }", CLASS("", METHOD("__add__", SELF ", " ARG("other")))},
        TypeCase{"type A { operator + other { } }", CLASS("", METHOD("__add__", SELF ", " ARG("other")))},
        TypeCase{"type A { operator - { } }", CLASS("", METHOD("__neg__", SELF))},
        TypeCase{"type A { operator - (o) { } }", CLASS("", METHOD("__sub__", SELF ", " ARG("o")))},
        TypeCase{"type A { operator ! () { } }", CLASS("", METHOD("__not__", SELF))},
        TypeCase{"type A { operator ~ { } }", CLASS("", METHOD("__invert__", SELF))},
        TypeCase{"type A { operator # { } }", CLASS("", METHOD("__len__", SELF))},
        TypeCase{"type A { operator [] (k) { } }", CLASS("", METHOD("__getitem__", SELF ", " ARG("k")))},
        TypeCase{"type A { operator [] (k, v) { } }",
                 CLASS("", METHOD("__setitem__", SELF ", " ARG("k") ", " ARG("v")))},
        // A default on an operator's parameter stays where it was written.
        TypeCase{"type A { operator * (k = 1) { } }", CLASS("", METHOD("__mul__", SELF ", " ARG("k")))}));

#undef CLASS
#undef METHOD
#undef ARGS
#undef ARG
#undef FIXED_SELF
#undef SELF
#undef N

TEST(OperatorMethods, EveryOperatorSymbol) {
    const std::pair<const char *, const char *> table[] = {
        {"<<", "__lshift__"}, {"<<=", "__ilshift__"}, {">>", "__rshift__"}, {">>=", "__irshift__"},
        {"+", "__add__"},     {"+=", "__iadd__"},     {"-", "__sub__"},     {"-=", "__isub__"},
        {"*", "__mul__"},     {"*=", "__imul__"},     {"/", "__truediv__"}, {"/=", "__idiv__"},
        {"%", "__mod__"},     {"%=", "__imod__"},     {"^", "__pow__"},     {"^=", "__ipow__"},
        {">", "__gt__"},      {">=", "__ge__"},       {"<", "__lt__"},      {"<=", "__le__"},
        {"==", "__eq__"},     {"!=", "__ne__"},       {"[]", "__getitem__"}};
    for (auto [symbol, method] : table) {
        std::string src = std::string("type A { operator ") + symbol + " (o) { } }";
        orvel::ast::Tree t = fe::parse(src);
        Node *cls = fe::statement(t, 0);
        // The source declares one member, so element 0 of the class body is the operator method.
        auto def = orvel::ast::as<orvel::ast::kinds::FunctionDef>((*cls->as<orvel::ast::kinds::ClassDef>().body())[0]);
        EXPECT_EQ(*def.name(), method) << symbol;
        // Two means "self" plus the written `o`.
        EXPECT_EQ(def.args()->as<orvel::ast::kinds::arguments>().args()->size(), 2u) << symbol;
    }
    // Being usable in an expression is not enough: `&`, `..` and `and` all join operands there,
    // yet none can be defined as a method.
    for (const char *symbol : {"&", "|", "===", "!==", "..", "and"})
        EXPECT_THROW(fe::parse(std::string("type A { operator ") + symbol + " (o) { } }"), orvel::SyntaxError)
            << symbol;
}

TEST(OperatorMethods, PositionsOfSelf) {
    // "self" stands at "(" when written with parentheses, at the operator
    // keyword for two parameters, and at line 0 otherwise.
    EXPECT_EQ(fe::body("type A {\n operator ! () { }\n operator [] (k, v) { }\n operator - { }\n}", true),
              "[ClassDef(name='A', bases=[], keywords=[], body=[FunctionDef(name='__not__', args=arguments(args=["
              "arg(arg='self', lineno=2, col_offset=13)], vararg=None, kwonlyargs=[], kw_defaults=[], kwarg=None, "
              "defaults=[]), body=[Pass(lineno=2, col_offset=16)], decorator_list=[], lineno=2, col_offset=2), "
              "FunctionDef(name='__setitem__', args=arguments(args=[arg(arg='self', lineno=3, col_offset=2), "
              "arg(arg='k', lineno=3, col_offset=15), arg(arg='v', lineno=3, col_offset=18)], vararg=None, "
              "kwonlyargs=[], kw_defaults=[], kwarg=None, defaults=[]), body=[Pass(lineno=3, col_offset=21)], "
              "decorator_list=[], lineno=3, col_offset=2), FunctionDef(name='__neg__', args=arguments(args=["
              "arg(arg='self', lineno=0, col_offset=0)], vararg=None, kwonlyargs=[], kw_defaults=[], kwarg=None, "
              "defaults=[]), body=[Pass(lineno=4, col_offset=13)], decorator_list=[], lineno=4, col_offset=2)], "
              "decorator_list=[], lineno=1, col_offset=1)]");
}

using fe::ErrorCase;

class TypeErrors : public ::testing::TestWithParam<ErrorCase> {};

// A source that parses without error fails here as well, because fe::error_of then records a
// failure and returns a dummy error.
TEST_P(TypeErrors, Report) { fe::expect_error(GetParam()); }

// Columns count characters: in the row with a two-byte character before `*`, the symbol is at 27,
// where bytes would give 28. A third parameter never reaches the count check, as the parser
// already stops at the second comma.
INSTANTIATE_TEST_SUITE_P(
    Table, TypeErrors,
    ::testing::Values(
        // Two parameters only for `[ ]`; reported at the operator symbol.
        ErrorCase{"type A { operator + (a, b) { } }", "param number mismatched for the operator", 1, 19},
        ErrorCase{"type A {\n  operator  <<= (a, b) { } }", "param number mismatched for the operator", 2, 13},
        ErrorCase{"type A { operator /* x */\n  // y\n  == (a, b) { } }", "param number mismatched for the operator",
                  3, 3},
        ErrorCase{"type A { operator /* \xc3\xa9 */ * (a, b) { } }", "param number mismatched for the operator", 1,
                  27},
        ErrorCase{"type A { operator /* \xc3\xa9\n */ * (a, b) { } }", "param number mismatched for the operator", 2,
                  5},
        ErrorCase{"type A { operator + (a, b, c) { } }", "unexpected token \",\"", 1, 26},
        ErrorCase{"type A { operator - () { } }", "unexpected token \")\"", 1, 22},
        ErrorCase{"type A { x = 1 }", "unexpected token \"IDENTIFIER\"", 1, 10},
        ErrorCase{"type $A { }", "expect an identifier here", 1, 6}));

// The escape `\xa9` must be followed by something other than a hex digit, here a space, or the
// compiler would read that digit as part of it.
TEST(OperatorMethods, MismatchPositionCountsCharacters) {
    // A multi-byte character before the keyword on the same line.
    orvel::SyntaxError e = fe::error_of("type A { /* \xc3\xa9 */ operator * (a, b) { } }");
    EXPECT_EQ(e.message(), "param number mismatched for the operator");
    EXPECT_EQ(e.colno(), 27);
}

}  // namespace
