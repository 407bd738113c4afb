// orvel's token rules: kinds, texts and positions for the cases where the
// rule order, the word boundaries or the line-feed absorption decide.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "frontend/tokens.h"

namespace {

struct Tok {
    std::string kind;
    std::string text;
    int line = 0, col = 0;
    int64_t idx = -1;
};

// Tokens read before a lexing error stay in the list, and error is set only when the stream
// stopped by throwing rather than by reaching the end.
struct Lexed {
    std::vector<Tok> tokens;
    std::optional<lalr::SourcePosition> error;
};

// Drains the stream until next() gives an empty result. Only LexingError is caught, so any other
// exception fails the test that called it. A second lexer can be passed to run the same text
// through other settings.
Lexed lex_all(const std::string &src, const lalr::Lexer &lx = orvel::lexer()) {
    Lexed r;
    auto stream = lx.lex(src);
    try {
        while (auto t = stream.next())
            r.tokens.push_back(
                {std::string(t->kind), std::string(t->text), t->pos.lineno, t->pos.colno, t->pos.idx});
    } catch (const lalr::LexingError &e) {
        r.error = e.source_pos();
    }
    return r;
}

// Each kind is followed by a space, the last one too, so expected strings need the trailing space
// and an input without tokens gives the empty string.
std::string kinds(const Lexed &l) {
    std::string s;
    for (auto &t : l.tokens) s += t.kind + " ";
    return s;
}

TEST(OrvelRules, TableShape) {
    EXPECT_EQ(orvel::token_rules().size(), 85u);
    EXPECT_EQ(orvel::ignore_rules().size(), 4u);
    const auto &k = orvel::lexer().kinds();
    // Stops the test here on a wrong size, since front() and back() below need a list that is not
    // empty.
    ASSERT_EQ(k.size(), 85u);
    EXPECT_EQ(k.front(), "HEX_LITERAL");
    EXPECT_EQ(k.back(), "NEWLINE");
    // The kinds known without building the lexer are the same list.
    EXPECT_THAT(orvel::token_kinds(), ::testing::ElementsAreArray(k));
    // Every terminal of the grammar is made by some rule; XOR and MODULE are
    // the two kinds that are not terminals.
    for (auto name : orvel::RULES) EXPECT_GE(orvel::lexer().kind_id(name), 0) << name;
    EXPECT_GE(orvel::lexer().kind_id("XOR"), 0);
    EXPECT_GE(orvel::lexer().kind_id("MODULE"), 0);
    // An unknown name gives -1, which is what makes the checks for at least 0 above prove that a
    // kind exists.
    EXPECT_EQ(orvel::lexer().kind_id("nonsense"), -1);
    // Both calls must return the same object, so the default argument of lex_all reuses one lexer
    // for all tests.
    EXPECT_EQ(&orvel::lexer(), &orvel::lexer());
}

struct KindCase {
    const char *source;
    const char *kinds;  // each kind followed by a space
};

class Kinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(Kinds, Sequence) {
    auto l = lex_all(GetParam().source);
    // The message dereferences error, which works because gtest evaluates it only when the
    // expectation fails, that is, when error is set.
    EXPECT_FALSE(l.error) << "error at column " << l.error->colno;
    EXPECT_EQ(kinds(l), GetParam().kinds) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(
    Orvel, Kinds,
    ::testing::Values(
        KindCase{"", ""}, KindCase{"  \t\r // c\n", "NEWLINE "},
        KindCase{"/* a\n b */ /**/", ""}, KindCase{"x = 1", "IDENTIFIER = INTEGER_LITERAL "},
        KindCase{"1..5 1. 1e5 0x1F 0x 2.5 0X1",
                 "INTEGER_LITERAL DOTDOT INTEGER_LITERAL INTEGER_LITERAL DOT INTEGER_LITERAL "
                 "IDENTIFIER HEX_LITERAL INTEGER_LITERAL IDENTIFIER FLOAT_LITERAL HEX_LITERAL "},
        KindCase{"elsewhere catchAll xelse", "ELSE IDENTIFIER CATCH IDENTIFIER IDENTIFIER "},
        KindCase{"nilx nil_ _nil 2in nil", "IDENTIFIER IDENTIFIER IDENTIFIER INTEGER_LITERAL IDENTIFIER NIL "},
        KindCase{"xor module", "XOR MODULE "},
        KindCase{"true false and or if while loop for return break continue func type using "
                 "in try throw operator yield by extern super attr",
                 "TRUE FALSE AND OR IF WHILE LOOP FOR RETURN BREAK CONTINUE FUNC TYPE USING IN "
                 "TRY THROW OPERATOR YIELD BY EXTERN SUPER ATTR "},
        KindCase{"a //b", "IDENTIFIER "}, KindCase{"a / /b", "IDENTIFIER / / IDENTIFIER "},
        KindCase{"a /* b", "IDENTIFIER / * IDENTIFIER "}, KindCase{"a/=b", "IDENTIFIER /= IDENTIFIER "},
        KindCase{"... ..< .. .", "DOTDOTDOT DOTDOTLT DOTDOT DOT "},
        KindCase{"=== !== == != >>= <<= >= <= >> << -> > < =",
                 "=== !== == != >>= <<= >= <= >> << -> > < = "},
        KindCase{"+= -= *= /= %= ^= |= &= + - * % ^ ; # ! ? : ~ & | , [ ] ( )",
                 "+= -= *= /= %= ^= |= &= + - * % ^ ; # ! ? : ~ & | , [ ] ( ) "},
        KindCase{"====", "=== = "}, KindCase{">>>=", ">> >= "},
        KindCase{"'a''b'", "STRING_LITERAL_II STRING_LITERAL_II "},
        KindCase{"\"it's\" 'say \"x\"'", "STRING_LITERAL STRING_LITERAL_II "},
        KindCase{"#!/usr/bin/orvel\nx", "NEWLINE IDENTIFIER "},
        KindCase{"x\n#!y", "IDENTIFIER NEWLINE # ! IDENTIFIER "},
        KindCase{"if x {\n  y\n  }", "IF IDENTIFIER LBRACE IDENTIFIER NEWLINE RBRACE "},
        KindCase{"{  \nx}", "LBRACE NEWLINE IDENTIFIER RBRACE "},
        KindCase{"} \n else {", "RBRACE ELSE LBRACE "},
        KindCase{"try {\n}\n\ncatch e {\n}\nfinally {\n}",
                 "TRY LBRACE RBRACE CATCH IDENTIFIER LBRACE RBRACE FINALLY LBRACE RBRACE "},
        KindCase{"x\r\ny\r\n", "IDENTIFIER NEWLINE IDENTIFIER NEWLINE "}));

TEST(OrvelLexer, PositionsAndNewlines) {
    auto l = lex_all("x=1\n\n");
    ASSERT_EQ(l.tokens.size(), 5u);
    EXPECT_EQ(l.tokens[3].kind, "NEWLINE");
    EXPECT_EQ(l.tokens[3].line, 1);
    EXPECT_EQ(l.tokens[3].col, 4);
    EXPECT_EQ(l.tokens[3].idx, 3);
    EXPECT_EQ(l.tokens[4].line, 2);
    EXPECT_EQ(l.tokens[4].col, 1);
    EXPECT_EQ(l.tokens[4].idx, 4);
}

TEST(OrvelLexer, BracesAndElseAbsorbLineFeeds) {
    auto l = lex_all("if x {\n  y\n}\nelse {\n}");
    EXPECT_EQ(kinds(l), "IF IDENTIFIER LBRACE IDENTIFIER RBRACE ELSE LBRACE RBRACE ");
    ASSERT_EQ(l.tokens.size(), 8u);
    EXPECT_EQ(l.tokens[2].text, "{\n");
    EXPECT_EQ(l.tokens[4].text, "\n}");
    EXPECT_EQ(l.tokens[4].line, 2);
    EXPECT_EQ(l.tokens[4].col, 4);
    EXPECT_EQ(l.tokens[5].text, "\nelse ");
    EXPECT_EQ(l.tokens[5].line, 3);
    EXPECT_EQ(l.tokens[5].col, 2);
    // Lines after absorbed line feeds keep counting.
    EXPECT_EQ(l.tokens[7].line, 5);
    EXPECT_EQ(l.tokens[7].col, 1);

    // The closing brace takes the whole run of line feeds before it, so no NEWLINE is left between
    // the two tokens.
    auto r = lex_all("x\n\n}");
    ASSERT_EQ(r.tokens.size(), 2u);
    EXPECT_EQ(r.tokens[1].kind, "RBRACE");
    EXPECT_EQ(r.tokens[1].text, "\n\n}");
    EXPECT_EQ(r.tokens[1].line, 1);
    EXPECT_EQ(r.tokens[1].col, 2);

    // The carriage return after the first line feed is skipped as a blank;
    // the closing brace takes the line feed after it.
    auto c = lex_all("{\r\n\r\n}");
    EXPECT_EQ(kinds(c), "LBRACE RBRACE ");
    EXPECT_EQ(c.tokens[0].text, "{\r\n");
    EXPECT_EQ(c.tokens[1].text, "\n}");
}

// A dollar sign joins the name right after it into one identifier. Alone or before a digit it is a
// DOLLAR token.
TEST(OrvelLexer, DollarIdentifiers) {
    auto l = lex_all("$a $ $1");
    EXPECT_EQ(kinds(l), "IDENTIFIER DOLLAR DOLLAR INTEGER_LITERAL ");
    EXPECT_EQ(l.tokens[0].text, "$a");
}

TEST(OrvelLexer, NumberTexts) {
    auto l = lex_all("1e5 0x");
    ASSERT_EQ(l.tokens.size(), 4u);
    EXPECT_EQ(l.tokens[1].text, "e5");
    EXPECT_EQ(l.tokens[2].text, "0");
    EXPECT_EQ(l.tokens[3].text, "x");
}

// Token texts are the source as written, with quotes and backslashes kept, and an interpolation
// such as \(name) stays inside its string token. The raw literals below spell the exact characters
// lexed.
TEST(OrvelLexer, StringEscapes) {
    struct Case {
        std::string src;
        std::vector<std::string> texts;
    };
    for (const auto &c : std::vector<Case>{
             {R"("a\"b")", {R"("a\"b")"}},
             {R"("a\\" x)", {R"("a\\")", "x"}},
             // The third backslash is preceded by a backslash: the quote ends it.
             {R"("a\\\" x)", {R"("a\\\")", "x"}},
             {R"('a\'b')", {R"('a\'b')"}},
             {R"("Hello, \(name)!")", {R"("Hello, \(name)!")"}},
         }) {
        auto l = lex_all(c.src);
        EXPECT_FALSE(l.error) << c.src;
        std::vector<std::string> texts;
        for (auto &t : l.tokens) texts.push_back(t.text);
        EXPECT_EQ(texts, c.texts) << c.src;
    }
}

TEST(OrvelLexer, BlockCommentCountsLines) {
    auto l = lex_all("a /* x\ny\n */ b\nc");
    ASSERT_EQ(l.tokens.size(), 4u);
    EXPECT_EQ(l.tokens[1].kind, "IDENTIFIER");
    EXPECT_EQ(l.tokens[1].line, 3);
    EXPECT_EQ(l.tokens[1].col, 5);
    EXPECT_EQ(l.tokens[3].line, 4);
}

// The error is placed where the token that cannot be matched starts: an unclosed string reports
// its opening quote, not the line end or the end of the text. The text with a zero byte is built
// with an explicit length, since a plain literal would end at that byte.
TEST(OrvelLexer, Errors) {
    struct Case {
        std::string src;
        size_t tokens_before;
        int line, col;
        int64_t idx;
    };
    for (const auto &c : std::vector<Case>{
             {"é", 0, 1, 1, 0},
             {"x = \"abc\ny\"", 2, 1, 5, 4},
             {"a\n  'b", 2, 2, 3, 4},
             {std::string("x\0y", 3), 1, 1, 2, 1},
             {"ab @", 1, 1, 4, 3},
             {"\"é\" é", 1, 1, 5, 4},  // columns count characters
             {"x\n\xff", 2, 2, 1, 2},  // invalid UTF-8 stops the stream there
             {"`", 0, 1, 1, 0},
         }) {
        auto l = lex_all(c.src);
        ASSERT_TRUE(l.error) << c.src;
        EXPECT_EQ(l.tokens.size(), c.tokens_before) << c.src;
        EXPECT_EQ(l.error->lineno, c.line) << c.src;
        EXPECT_EQ(l.error->colno, c.col) << c.src;
        EXPECT_EQ(l.error->idx, c.idx) << c.src;
    }
}

TEST(OrvelLexer, UnicodeWhiteSpaceInJoiningKeywords) {
    // The host's \s includes U+00A0, U+2003 and the separators U+001C..U+001F.
    auto l = lex_all("}\xc2\xa0\xe2\x80\x83" "else\x1c{");
    EXPECT_EQ(kinds(l), "RBRACE ELSE LBRACE ");
    EXPECT_EQ(l.tokens[1].text, "\xc2\xa0\xe2\x80\x83" "else\x1c");
    EXPECT_EQ(l.tokens[2].col, 9);
    // Counts characters, not bytes: one brace, two blanks, four letters and one separator come
    // before it, which gives 8, although they fill 11 bytes.
    EXPECT_EQ(l.tokens[2].idx, 8);
}

TEST(OrvelLexer, LongRunsOfBlankLines) {
    // Every line feed of a long run is a NEWLINE except those the closing
    // brace takes; the joining keywords and the brace must not rescan the
    // whole run at each line feed (which would take minutes here).
    for (const std::string unit : {"\n", "\r\n", " \n\t"}) {
        std::string src;
        for (int i = 0; i < 200000; ++i) src += unit;
        std::string text = src + "x";
        auto l = lex_all(text);
        ASSERT_FALSE(l.error);
        // Each unit holds one line feed, so 200000 units give as many NEWLINE tokens, plus the
        // final x.
        ASSERT_EQ(l.tokens.size(), 200001u);
        EXPECT_EQ(l.tokens[199999].kind, "NEWLINE");
        EXPECT_EQ(l.tokens[200000].line, 200001);

        text = src + "else";
        l = lex_all(text);
        // The keyword absorbs the whole run before it, so no NEWLINE remains.
        ASSERT_EQ(l.tokens.size(), 1u);
        EXPECT_EQ(l.tokens[0].kind, "ELSE");
    }
}

// The first tokens must come out although the text ends in a character that cannot be lexed, and
// the error must be thrown again on every later call instead of turning into an end of stream.
TEST(OrvelLexer, StreamIsLazy) {
    std::string src = "a b @";
    auto stream = orvel::lexer().lex(src);
    auto t = stream.next();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->kind, "IDENTIFIER");
    EXPECT_EQ(t->kind_id, orvel::lexer().kind_id("IDENTIFIER"));
    // The text points into the source itself, so the source must outlive the stream and its
    // tokens.
    EXPECT_EQ(t->text.data(), src.data());
    ASSERT_TRUE(stream.next());
    EXPECT_THROW(stream.next(), lalr::LexingError);
    EXPECT_THROW(stream.next(), lalr::LexingError);
}

TEST(OrvelLexer, CombinedMatchesRuleByRule) {
    // The alternation-based matcher with its rewritten patterns and the plain
    // rule-by-rule matcher with the patterns as written must agree token for
    // token on every input.
    lalr::Lexer plain(orvel::token_rules(), orvel::ignore_rules(),
                      {.combine = false, .optimize = false});
    const std::vector<std::string> pieces = {
        "x", "1", "0x", "F", ".", "..", "<", "=", "!", ">", "\n", "\r", " ", "\t", "{", "}",
        "else", "elif", "catch", "finally", "nil", "in", "\"", "'", "\\", "/", "*", "//", "/*",
        "*/", "$", "_", "é", "\n\n\n", "  \n ", "\r\n", "\xc2\xa0", "#!", "#", "2in", "e", "-", ">>", "&", "|", "~", "^"};
    // A fixed seed and wrapping unsigned arithmetic give the same inputs on every run, so a
    // failure can be repeated. The high bits are used because the low bits of such a generator
    // repeat after short periods.
    uint32_t seed = 12345;
    auto rnd = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int n = 0; n < 3000; ++n) {
        std::string src;
        int len = 1 + rnd() % 12;
        for (int i = 0; i < len; ++i) src += pieces[rnd() % pieces.size()];
        auto a = lex_all(src), b = lex_all(src, plain);
        // Equal kind strings also mean equal token counts, which keeps the indexing of b below in
        // range. ASSERT leaves the test at the first mismatch.
        ASSERT_EQ(kinds(a), kinds(b)) << src;
        for (size_t i = 0; i < a.tokens.size(); ++i) {
            ASSERT_EQ(a.tokens[i].text, b.tokens[i].text) << src;
            ASSERT_EQ(a.tokens[i].idx, b.tokens[i].idx) << src;
            ASSERT_EQ(a.tokens[i].line, b.tokens[i].line) << src;
            ASSERT_EQ(a.tokens[i].col, b.tokens[i].col) << src;
        }
        ASSERT_EQ(a.error.has_value(), b.error.has_value()) << src;
        if (a.error) {
            ASSERT_EQ(a.error->idx, b.error->idx) << src;
        }
    }
}

// Short texts are lexed by PCRE2's interpreter, long ones (10 KiB and more)
// by the machine code the JIT compiles for them: the same text gives the
// same tokens either way, up to a lexing error.
TEST(OrvelLexer, ShortAndLongTextsLexAlike) {
    // The unit ends in line feeds and starts with "type", which absorbs none, so a repeated unit
    // lexes like a single one.
    const std::string unit =
        "type P { func $P(x) { $x = x } }\n"
        "s = \"a \\(b + 1\\) `c`\" // note\n"
        "f = (a, ...) -> a[1:] ? 0x1F : 1.5e3 /* block */\n"
        "for i in 1 .. 9 by 2 { println(i % 3) } elif\n\n\n";
    std::string long_text;
    while (long_text.size() < 12 * 1024) long_text += unit;
    Lexed shorter = lex_all(unit), longer = lex_all(long_text);
    ASSERT_FALSE(shorter.error);
    ASSERT_FALSE(longer.error);
    size_t units = long_text.size() / unit.size();
    ASSERT_EQ(longer.tokens.size(), shorter.tokens.size() * units);
    for (size_t i = 0; i < shorter.tokens.size(); ++i) {
        // Compares the last copy in the long text. Only lines and idx shift between copies;
        // columns match because every copy starts on a new line.
        const Tok &a = shorter.tokens[i], &b = longer.tokens[longer.tokens.size() - shorter.tokens.size() + i];
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(a.text, b.text);
        EXPECT_EQ(a.col, b.col);
    }
    Lexed bad = lex_all(long_text + "\x01");
    ASSERT_TRUE(bad.error);
    // The text is plain ASCII, so its size in bytes equals the character index of the appended bad
    // character.
    EXPECT_EQ(bad.error->idx, int64_t(long_text.size()));
}

}  // namespace
