// The parser entry: syntax error texts and positions, lexing errors, the
// handling of line breaks, and the life of a Parser object.
#include <gtest/gtest.h>
#include <malloc.h>

#include "frontend_util.h"
#include "lexer/lexer.h"

namespace {

using orvel::SyntaxError;

TEST(SyntaxErrorText, FirstLineSourceLineAndCaret) {
    SyntaxError e = fe::error_of("x = ", "t.ov");
    EXPECT_EQ(e.type_name(), "SyntaxError");
    EXPECT_EQ(e.text(), "File \"t.ov\", line 1:4, unexpected token \"$end\"\nx = \n   ^");

    e = fe::error_of("x = 1\ny = = 2", "t.ov");
    EXPECT_EQ(e.text(), "File \"t.ov\", line 2:5, unexpected token \"=\"\ny = = 2\n    ^");
}

TEST(SyntaxErrorText, EndOfInputAfterTrailingLineFeed) {
    // The end position is the empty last line, column 0 clamped to 1.
    SyntaxError e = fe::error_of("x =\n", "t.ov");
    EXPECT_EQ(e.lineno(), 2);
    EXPECT_EQ(e.colno(), 1);
    EXPECT_EQ(e.text(), "File \"t.ov\", line 2:1, unexpected token \"$end\"\n\n^");
}

TEST(SyntaxErrorText, ClampingAndMissingSource) {
    SyntaxError e("boom", "f.ov", 0, -3);
    EXPECT_EQ(e.lineno(), 1);
    EXPECT_EQ(e.colno(), 1);
    EXPECT_EQ(e.text(), "File \"f.ov\", line 1:1, boom");
    auto lines = std::make_shared<const orvel::SourceLines>("first\nsecond");
    EXPECT_EQ(SyntaxError("m", "", 0, 0, lines).text(), "File \"\", line 1:1, m\nfirst\n^");
    EXPECT_EQ(SyntaxError("m", "", 2, 3, lines).text(), "File \"\", line 2:3, m\nsecond\n  ^");
}

TEST(SyntaxErrorText, CaretKeepsTheTabsOfTheLine) {
    // Tabs before the column stay tabs, every other character is one blank.
    SyntaxError e = fe::error_of("if x {\n\t\ty = = 2\n}", "t.ov");
    EXPECT_EQ(e.colno(), 7);
    EXPECT_EQ(e.text(), "File \"t.ov\", line 2:7, unexpected token \"=\"\n\t\ty = = 2\n\t\t    ^");
    auto lines = std::make_shared<const orvel::SourceLines>("\t\xc3\xa9\tz");
    EXPECT_EQ(SyntaxError("m", "", 1, 4, lines).text(), "File \"\", line 1:4, m\n\t\xc3\xa9\tz\n\t \t^");
}

TEST(SourceLines, SplitAtEveryLineFeed) {
    struct Case {
        const char *text;
        std::vector<std::string_view> lines;
    } cases[] = {
        {"", {""}},
        {"a", {"a"}},
        {"a\n", {"a", ""}},
        {"\n\nb\r\n", {"", "", "b\r", ""}},
        {"x = 1\ny", {"x = 1", "y"}},
    };
    for (const Case &c : cases) {
        orvel::SourceLines lines(c.text);
        ASSERT_EQ(lines.size(), c.lines.size()) << c.text;
        for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(lines[i], c.lines[i]) << c.text;
        EXPECT_EQ(lines.back(), c.lines.back()) << c.text;
    }
}

TEST(SyntaxErrorText, UnexpectedTokenNamesItsKind) {
    SyntaxError e = fe::error_of("a() b()");
    EXPECT_EQ(e.message(), "unexpected token \"IDENTIFIER\"");
    EXPECT_EQ(e.colno(), 5);
    EXPECT_EQ(fe::message_of("a = 1\n+ 2"), "unexpected token \"+\"");
    EXPECT_EQ(fe::message_of("catch { }"), "unexpected token \"CATCH\"");
}

TEST(SyntaxErrorText, LexingError) {
    SyntaxError e = fe::error_of("x = 1\ny = \"abc", "t.ov");
    EXPECT_EQ(e.text(),
              "File \"t.ov\", line 2:5, unknown token is found here\ny = \"abc\n    ^\n"
              "the string opened at line 2:5 is not closed on its line");
    e = fe::error_of("\xc3\xa9");
    EXPECT_EQ(e.message(), "unknown token is found here");
    EXPECT_EQ(e.lineno(), 1);
    EXPECT_EQ(e.colno(), 1);
}

TEST(SyntaxErrorText, LexerLimitAtItsPlace) {
    // A rule that gives up after a few steps (PCRE2's match limit, set in the
    // pattern itself) stops the lexer on the second line.
    lalr::Lexer limited({{"IDENTIFIER", "(*LIMIT_MATCH=20)(?:a|b)+c"}, {"IDENTIFIER", "[a-z]"}, {"=", "="},
                         {"NEWLINE", "\n"}},
                        {{" +"}});
    orvel::Parser parser(&limited);
    try {
        parser.parse("x = y\nx = " + std::string(200, 'a') + "b\n", "t.ov");
        ADD_FAILURE() << "no limit was reached";
    } catch (const SyntaxError &e) {
        EXPECT_EQ(e.message(), "the lexer cannot match the text here: match limit exceeded");
        EXPECT_EQ(e.lineno(), 2);
        EXPECT_EQ(e.colno(), 5);
    }
}

TEST(SyntaxErrorText, TokensBeforeALexingErrorAreParsedFirst) {
    // The parse fails at the bad token before the lexer reaches the bad
    // character.
    EXPECT_EQ(fe::message_of("a = = \xc3\xa9"), "unexpected token \"=\"");
    EXPECT_EQ(fe::message_of("a = \xc3\xa9"), "unknown token is found here");
}

TEST(Parse, EmptyAndBlankSources) {
    EXPECT_EQ(orvel::ast::dump(fe::parse("").root), "Module(body=[], type_ignores=[])");
    EXPECT_EQ(fe::body("\n\n  // only a comment\n/* and\nanother */\n"), "[]");
}

TEST(Parse, PositionsComeFromTheTokens) {
    EXPECT_EQ(fe::body("\n  f\n", true),
              "[Expr(value=Call(func=Name(id='f', ctx=Load(), lineno=2, col_offset=3), args=[], "
              "keywords=[], lineno=2, col_offset=3), lineno=2, col_offset=3)]");
}

// Line breaks: what the tables shift, reduce on or drop.
struct BreakCase {
    const char *source;
    const char *same_as;  // a source on one line that gives the same tree, or null
    const char *error;    // the message when the source fails
};

class LineBreaks : public ::testing::TestWithParam<BreakCase> {};

TEST_P(LineBreaks, BehaveAsTheTablesSay) {
    const BreakCase &c = GetParam();
    if (c.error) {
        EXPECT_EQ(fe::message_of(c.source), c.error) << c.source;
    } else {
        EXPECT_EQ(fe::body(c.source), fe::body(c.same_as)) << c.source;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineBreaks,
    ::testing::Values(
        BreakCase{"a = 1 +\n2", "a = 1 + 2", nullptr}, BreakCase{"a =\n1", "a = 1", nullptr},
        BreakCase{"f(a,\nb)", "f(a, b)", nullptr}, BreakCase{"f(\na)", "f(a)", nullptr},
        BreakCase{"x = [\n1]", "x = [1]", nullptr}, BreakCase{"if x\n{ }", "if x { }", nullptr},
        BreakCase{"while x\n+ y { }", "while x + y { }", nullptr},
        BreakCase{"for i in a\n{ }", "for i in a { }", nullptr},
        BreakCase{"return\nx", "return; x", nullptr}, BreakCase{"f(a\n.b)", "f(a.b)", nullptr},
        BreakCase{"print(a\n[0])", "print(a[0])", nullptr}, BreakCase{"f(a\n, b)", "f(a, b)", nullptr},
        BreakCase{"f(a\n+ b)", "f(a + b)", nullptr}, BreakCase{"f(g\n(a))", "f(g(a))", nullptr},
        BreakCase{"if a\n== b { }", "if a == b { }", nullptr},
        BreakCase{"\n\n\na()\n\n\n\nb()\n\n", "a(); b()", nullptr},
        BreakCase{"if x {\n  y\n}\nelse {\n}", "if x { y } else { }", nullptr},
        BreakCase{"try {\n  a()\n}\ncatch {\n  b()\n}\nfinally {\n  c()\n}", "try { a() } catch { b() } finally { c() }",
                  nullptr},
        BreakCase{"a = 1\n+ 2", nullptr, "unexpected token \"+\""},
        BreakCase{"x = a\n.b", nullptr, "unexpected token \"DOT\""},
        BreakCase{"x = y\n(z)", nullptr, "unexpected token \"(\""},
        BreakCase{"if a\n.b { }", nullptr, "unexpected token \"DOT\""},
        BreakCase{"for i in a\n.b { }", nullptr, "unexpected token \"DOT\""},
        BreakCase{"x = [a\n.b]", nullptr, "unexpected token \"DOT\""},
        BreakCase{"if a\n(b) { }", nullptr, "unexpected token \"(\""}));

TEST(Parse, SeparatorsAndEmptyStatements) {
    EXPECT_EQ(fe::body("a();"), fe::body("a()\n"));
    EXPECT_EQ(fe::body("a()\n;\nb()"),
              "[Expr(value=Call(func=Name(id='a', ctx=Load()), args=[], keywords=[])), "
              "If(test=NameConstant(value=True), body=[Pass()], orelse=[]), "
              "Expr(value=Call(func=Name(id='b', ctx=Load()), args=[], keywords=[]))]");
    EXPECT_EQ(fe::message_of("a();;b()"), "unexpected token \"IDENTIFIER\"");
    EXPECT_EQ(fe::message_of("; a()"), "unexpected token \"IDENTIFIER\"");
    EXPECT_EQ(fe::message_of("if a { b() } c()"), "unexpected token \"IDENTIFIER\"");
    EXPECT_EQ(fe::body("if a { b() }; c()"), fe::body("if a { b() }\nc()"));
    EXPECT_EQ(fe::message_of("x = 1 y = 2"), "unexpected token \"=\"");
    EXPECT_EQ(fe::message_of("a + b"), "unexpected token \"+\"");
}

TEST(ParserObject, ParsesAgainWithIndependentTrees) {
    orvel::Parser p;
    orvel::ast::Tree a = p.parse("a()", "one.ov");
    orvel::ast::Tree b = p.parse("b()", "two.ov");
    EXPECT_NE(a.arena, b.arena);
    EXPECT_EQ(orvel::ast::dump(a.root),
              "Module(body=[Expr(value=Call(func=Name(id='a', ctx=Load()), args=[], keywords=[]))], "
              "type_ignores=[])");
    EXPECT_EQ(p.filename_, "two.ov");
    ASSERT_TRUE(p.source_);
    EXPECT_EQ(p.source_->text(), "b()");
}

// The parser keeps no hold on a tree it built: the tree goes with its last
// holder (a run frees it before the program runs).
TEST(ParserObject, TreeIsFreedWithItsLastHolder) {
    orvel::Parser p;
    std::weak_ptr<orvel::ast::Arena> arena;
    {
        orvel::ast::Tree t = p.parse("a()");
        arena = t.arena;
    }
    EXPECT_TRUE(arena.expired());
}

TEST(ParserObject, FailedParseKeepsItsTextAndRegistry) {
    orvel::Parser p;
    EXPECT_THROW(p.parse("f(func { g() }) +\n", "bad.ov"), SyntaxError);
    EXPECT_EQ(p.filename_, "bad.ov");
    EXPECT_EQ(p.source_->text(), "f(func { g() }) +\n");
    ASSERT_EQ(p.anonfuncs_.size(), 1u);
    // The function of the failed parse never shows up in a later tree.
    orvel::ast::Tree t = p.parse("h()");
    EXPECT_EQ(orvel::ast::dump(fe::statements(t)),
              "[Expr(value=Call(func=Name(id='h', ctx=Load()), args=[], keywords=[]))]");
    EXPECT_EQ(p.anonfuncs_.size(), 1u);
}

TEST(ParserObject, EntriesOfAFailedParseNeverMatchALaterTree) {
    // The same text again, without its error, builds its nodes in the same
    // order, and in a fresh arena they may lie where the failed parse's
    // nodes lay. The failed parse's entry must stay unplaced all the same,
    // and the new function be the one placed.
    orvel::Parser p;
    EXPECT_THROW(p.parse("f(func { g() }) +\n"), SyntaxError);
    ASSERT_EQ(p.anonfuncs_.size(), 1u);
    const auto stale = p.anonfuncs_[0];
    orvel::ast::Tree t = p.parse("f(func { g() })\n");
    ASSERT_EQ(p.anonfuncs_.size(), 1u);
    EXPECT_EQ(p.anonfuncs_[0], stale);
    const orvel::ast::List &body = *fe::statements(t);
    ASSERT_EQ(body.size(), 2u);
    EXPECT_TRUE(orvel::ast::as_node(body[0])->is<orvel::ast::kinds::FunctionDef>());
}

TEST(ParserObject, ManyLinesCostNoMoreThanTheirText) {
    // Ten million blank lines were kept as one string each (540 MB).
    auto allocated = [] {
        struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    std::string source(10000000, '\n');
    source += "x = 1\n";
    orvel::Parser p;
    size_t before = allocated();
    orvel::ast::Tree t = p.parse(source);
    EXPECT_LT(allocated() - before, 2 * source.size());
    EXPECT_EQ(p.source_->size(), 10000002u);
    EXPECT_EQ((*p.source_)[10000000], "x = 1");
}

TEST(ParserObject, ErrorAtAnUnpositionedNodeIsReportedAtTheFirstLine) {
    orvel::Parser p;
    p.parse("a = 1\nb = 2");
    try {
        p.syntax_error_at("bad", static_cast<const orvel::ast::Node *>(nullptr));
    } catch (const SyntaxError &e) {
        EXPECT_EQ(e.text(), "File \"\", line 1:1, bad\na = 1\n^");
    }
}

}  // namespace
