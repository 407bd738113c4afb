// Trees of literals: number conversion, string escapes, interpolation,
// constants and the lone `$`.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "frontend_util.h"

namespace {

using orvel::ast::as_list;
using orvel::ast::as_node;
using orvel::ast::Node;

struct LiteralCase {
    const char *expr;
    const char *value;  // dump of the value of `x = <expr>`
};

class LiteralShapes : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(LiteralShapes, Dump) { EXPECT_EQ(fe::value_of(GetParam().expr), GetParam().value) << GetParam().expr; }

INSTANTIATE_TEST_SUITE_P(
    Numbers, LiteralShapes,
    ::testing::Values(LiteralCase{"0x1F", "Num(n=31)"}, LiteralCase{"0XfF", "Num(n=255)"},
                      LiteralCase{"10", "Num(n=10)"}, LiteralCase{"0", "Num(n=0)"},
                      // A leading zero before other digits makes a floating value.
                      LiteralCase{"007", "Num(n=7.0)"}, LiteralCase{"00", "Num(n=0)"},
                      LiteralCase{"000", "Num(n=0)"}, LiteralCase{"1.50", "Num(n=1.5)"},
                      LiteralCase{"0.000", "Num(n=0.0)"},
                      LiteralCase{"9223372036854775807", "Num(n=9223372036854775807)"},
                      LiteralCase{"9223372036854775808", "Num(n=9223372036854775808)"},
                      LiteralCase{"123456789012345678901234567890", "Num(n=123456789012345678901234567890)"},
                      LiteralCase{"0x7FFFFFFFFFFFFFFF", "Num(n=9223372036854775807)"},
                      LiteralCase{"0xFFFFFFFFFFFFFFFF", "Num(n=18446744073709551615)"},
                      LiteralCase{"0x000000000000000000001", "Num(n=1)"},
                      // Past 64 bits a hexadecimal literal stays hexadecimal
                      // (the host converts it; see the host's tests).
                      LiteralCase{"0x123456789abcdef0123456789ABCDEF",
                                  "Num(n=0x123456789abcdef0123456789ABCDEF)"},
                      LiteralCase{"0x000000000000000000123456789abcdef0123", "Num(n=0x123456789abcdef0123)"},
                      // Decimal digits of other scripts read like ASCII digits.
                      LiteralCase{"\u0661\u0662", "Num(n=12)"}, LiteralCase{"\u0663.\u0665", "Num(n=3.5)"},
                      LiteralCase{"\u0660\u0660\u0667", "Num(n=7.0)"}));

INSTANTIATE_TEST_SUITE_P(
    Strings, LiteralShapes,
    ::testing::Values(
        LiteralCase{R"_("a\tb")_", "Str(s='a\\tb')"},
        LiteralCase{R"_("a\nb")_", "Str(s='a\\nb')"},
        // No other escapes: a backslash and "r" stay two characters.
        LiteralCase{R"_("a\rb")_", "Str(s='a\\\\rb')"},
        LiteralCase{R"_('it\'s')_", "Str(s=\"it's\")"},
        LiteralCase{R"_("say \"hi\"")_", "Str(s='say \"hi\"')"},
        LiteralCase{R"_("c:\\dir")_", "Str(s='c:\\\\dir')"},
        // The escapes run one after another over the whole literal.
        LiteralCase{R"_("a\\")_", "Str(s='a')"},
        LiteralCase{R"_("\\")_", "Str(s='')"},
        LiteralCase{R"_("a\\nb")_", "Str(s='a\\\\\\nb')"},
        LiteralCase{R"_("\\(x\\)")_", "Str(s='(x)')"},
        // The escape of the other kind of quote is not processed.
        LiteralCase{R"_('a\"b')_", "Str(s='a\\\\\"b')"},
        LiteralCase{R"_("a\'b")_", "Str(s=\"a\\\\'b\")"},
        LiteralCase{R"_('')_", "Str(s='')"},
        LiteralCase{R"_("50%")_", "Str(s='50%')"}));

#define STR_OF(arg) "Call(func=Name(id='str', ctx=Load()), args=[" arg "], keywords=[])"
#define N(id) "Name(id='" id "', ctx=Load())"
#define FORMAT(text, values) "BinOp(left=Str(s='" text "'), op=Mod(), right=Tuple(elts=[" values "], ctx=Load()))"

INSTANTIATE_TEST_SUITE_P(
    Interpolation, LiteralShapes,
    ::testing::Values(
        LiteralCase{R"_("n = \(n\)")_", FORMAT("n = %s", STR_OF(N("n")))},
        LiteralCase{"\"n = `n`\"", FORMAT("n = %s", STR_OF(N("n")))},
        LiteralCase{"'`a` and \\(b\\)'", FORMAT("%s and %s", STR_OF(N("a")) ", " STR_OF(N("b")))},
        LiteralCase{R"_("\(a + 1\)!")_",
                    FORMAT("%s!", STR_OF("BinOp(left=" N("a") ", op=Add(), right=Num(n=1))"))},
        // The text of form 1 cannot hold ")": no interpolation here.
        LiteralCase{R"_("\(f(x)\)")_", "Str(s='\\\\(f(x)\\\\)')"},
        LiteralCase{"\"`f(x)`\"", FORMAT("%s", STR_OF("Call(func=" N("f") ", args=[" N("x") "], keywords=[])"))},
        // An empty interpolation converts nothing: the empty text.
        LiteralCase{"\"``\"", FORMAT("%s", STR_OF(""))},
        LiteralCase{R"_("\(\)")_", FORMAT("%s", STR_OF(""))},
        // Written twice, found and evaluated twice.
        LiteralCase{"\"`a`-`a`\"", FORMAT("%s-%s", STR_OF(N("a")) ", " STR_OF(N("a")))},
        // Each interpolation's whole text becomes a hole wherever it still
        // stands in the plain text, even where it shares a backtick with
        // another interpolation: here the second "`b`" takes the closing
        // backtick of "`a`".
        LiteralCase{"\"`b` `a`b`\"", FORMAT("%s `a%s", STR_OF(N("b")) ", " STR_OF(N("a")))},
        // A "%" around interpolations shows as itself.
        LiteralCase{"\"100% of `x`\"", FORMAT("100%% of %s", STR_OF(N("x")))},
        LiteralCase{"\"`a % b`%\"", FORMAT("%s%%", STR_OF("Call(func=" N("__rem__") ", args=[" N("a") ", " N("b")
                                                          "], keywords=[])"))},
        // The escape steps run before the interpolations are looked for.
        LiteralCase{R"_("\"\(q\)\"")_", FORMAT("\"%s\"", STR_OF(N("q")))},
        // A string literal inside an interpolation.
        LiteralCase{"'`\"s\"`'", FORMAT("%s", STR_OF("Str(s='s')"))}));

INSTANTIATE_TEST_SUITE_P(Constants, LiteralShapes,
                         ::testing::Values(LiteralCase{"true", "NameConstant(value=True)"},
                                           LiteralCase{"false", "NameConstant(value=False)"},
                                           LiteralCase{"nil", "NameConstant(value=None)"},
                                           LiteralCase{"$", N("self")}, LiteralCase{"f($)", "Call(func=" N("f")
                                                                                              ", args=[" N("self")
                                                                                              "], keywords=[])"}));

TEST(Interpolation, NodesStandAtTheLiteral) {
    orvel::ast::Tree t = fe::parse("x = 1\ny = \"v=`v`\"");
    Node *value = fe::assigned(t, 1);
    ASSERT_EQ(value->kind, orvel::ast::Kind::BinOp);
    for (Node *n : {value, value->as<orvel::ast::kinds::BinOp>().left(), value->as<orvel::ast::kinds::BinOp>().right()}) {
        EXPECT_EQ(n->lineno, 2);
        EXPECT_EQ(n->col_offset, 5);
    }
}

TEST(Interpolation, NestedSyntaxErrorReportsTheNestedProgram) {
    orvel::SyntaxError e = fe::error_of("x = 1\ny = \"\\(1 +\\)\"", "t.ov");
    EXPECT_EQ(e.message(), "unexpected token \")\"");
    EXPECT_EQ(e.filename(), "");
    EXPECT_EQ(e.lineno(), 1);
    EXPECT_EQ(e.colno(), 8);
    ASSERT_TRUE(e.source());
    EXPECT_EQ((*e.source())[0], "str(1 +)");

    orvel::SyntaxError lexing = fe::error_of("y = \"`a @ b`\"");
    EXPECT_EQ(lexing.message(), "unknown token is found here");
    EXPECT_EQ(lexing.filename(), "");
    EXPECT_EQ((*lexing.source())[0], "str(a @ b)");
}

TEST(Interpolation, ValueMustBeAnExpression) {
    // The text closes the call of "str" and adds a postfix condition.
    orvel::SyntaxError e = fe::error_of("x = 1\ny = \"`a) if (b`\"");
    EXPECT_EQ(e.message(), "an interpolation must be an expression");
    EXPECT_EQ(e.lineno(), 2);
    EXPECT_EQ(e.colno(), 5);
}

TEST(Interpolation, AnonymousFunctionIsDefinedBeforeTheStatement) {
    // A function with a block written inside an interpolation is defined in
    // the program itself, right before the statement that holds the literal.
    EXPECT_EQ(fe::body("if c { s = \"`f(func { return 1 })`\" }"),
              "[If(test=Name(id='c', ctx=Load()), body=[FunctionDef(name='SGvhhGudrbCNWCFlfEgY', args=arguments(args=[], "
              "vararg=None, kwonlyargs=[], kw_defaults=[], kwarg=None, defaults=[]), body=[Return(value=Num(n=1))], "
              "decorator_list=[], returns=None), Assign(targets=[Name(id='s', ctx=Store())], value=" FORMAT(
                  "%s", STR_OF("Call(func=" N("f") ", args=[" N("SGvhhGudrbCNWCFlfEgY") "], keywords=[])")) ")], orelse=[])]");
    orvel::Parser p;
    p.parse("s = \"`g(x -> { return x })`\"");
    EXPECT_TRUE(p.anonfuncs_.empty());
}

#undef FORMAT
#undef N
#undef STR_OF

TEST(Interpolation, NestedTreeLivesInTheOuterArena) {
    orvel::ast::Tree t;
    {
        orvel::Parser p;
        t = p.parse("s = \"`a + b`\"");
    }
    // The parser is gone; the tree, nested parts included, stays valid.
    EXPECT_EQ(orvel::ast::dump(t.root->as<orvel::ast::kinds::Module>().body_field()),
              "[Assign(targets=[Name(id='s', ctx=Store())], value=BinOp(left=Str(s='%s'), op=Mod(), "
              "right=Tuple(elts=[Call(func=Name(id='str', ctx=Load()), args=[BinOp(left=Name(id='a', ctx=Load()), "
              "op=Add(), right=Name(id='b', ctx=Load()))], keywords=[])], ctx=Load())))]");
}

TEST(Interpolation, ManyInterpolationsTakeLinearTime) {
    // 80,000 different interpolations on one line: the format text used to be
    // rebuilt for each of them, which took 44 seconds.
    constexpr int kCount = 80000;
    std::string source = "x = \"";
    for (int i = 0; i < kCount; ++i) source += "\\(a + " + std::to_string(i) + "\\) ";
    source += "\"";
    auto start = std::chrono::steady_clock::now();
    orvel::ast::Tree t = fe::parse(source);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    Node *value = fe::assigned(t, 0);
    ASSERT_EQ(value->kind, orvel::ast::Kind::BinOp);
    EXPECT_EQ(value->as<orvel::ast::kinds::BinOp>().right()->as<orvel::ast::kinds::Tuple>().elts()->size(), size_t(kCount));
}

TEST(Literals, PositionsAreTheTokens) {
    EXPECT_EQ(fe::body("f(1, \"s\", true, $)", true),
              "[Expr(value=Call(func=Name(id='f', ctx=Load(), lineno=1, col_offset=1), args=[Num(n=1, lineno=1, "
              "col_offset=3), Str(s='s', lineno=1, col_offset=6), NameConstant(value=True, lineno=1, col_offset=11), "
              "Name(id='self', ctx=Load(), lineno=1, col_offset=17)], keywords=[], lineno=1, col_offset=1), lineno=1, "
              "col_offset=1)]");
}

TEST(Literals, LoneDollarIsAWholeExpression) {
    EXPECT_EQ(fe::message_of("$.x"), "unexpected token \"DOLLAR\"");
    EXPECT_EQ(fe::message_of("x = $.x"), "unexpected token \"DOT\"");
    EXPECT_EQ(fe::message_of("x = true.x"), "unexpected token \"DOT\"");
}

}  // namespace
