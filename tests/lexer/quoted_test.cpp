// Quoted texts with an escaped quote, `(q)((?<!e)e\1|.)*?\1`, and texts
// between two literal texts, `O.*?C`, which the engine matches without PCRE2,
// and failures of PCRE2 itself while matching.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lexer/lexer.h"

namespace {

using lalr::Lexer;
using lalr::LexRule;

// "KIND:text KIND:text ..." or "... !line:col" when a lexing error ends the
// stream.
std::string run(const Lexer &lx, const std::string &src) {
    std::string out;
    try {
        for (const lalr::Token &t : lx.lex(src)) out += std::string(t.kind) + ":" + std::string(t.text) + " ";
    } catch (const lalr::LexingError &e) {
        out += "!" + std::to_string(e.source_pos().lineno) + ":" + std::to_string(e.source_pos().colno);
    }
    return out;
}

struct Case {
    std::string src;
    std::string expected;
};

// Every case gives the same tokens with the native matcher (optimised) and
// with PCRE2 running the pattern as written, in a short text and followed by
// blanks that make it one of 10 KiB and more (which PCRE2 matches with the
// machine code of its JIT compiler).
void expect_cases(const std::vector<LexRule> &rules, const std::vector<Case> &cases) {
    const std::vector<lalr::IgnoreRule> blanks = {{" +"}};
    const std::string padding(12 * 1024, ' ');
    for (bool optimize : {true, false}) {
        Lexer lx(rules, blanks, {.optimize = optimize});
        for (const Case &c : cases) {
            EXPECT_EQ(run(lx, c.src), c.expected) << "source: " << c.src << " optimize: " << optimize;
            EXPECT_EQ(run(lx, c.src + padding), c.expected) << "long source: " << c.src << " optimize: " << optimize;
        }
    }
}

// orvel's two string rules, and rules for what stands around them.
const std::vector<LexRule> kStringRules = {
    {"S", R"((\")((?<!\\)\\\1|.)*?\1)"},
    {"T", R"((\')((?<!\\)\\\1|.)*?\1)"},
    {"W", R"(\w+)"},
    {"NL", "\n"},
};

TEST(QuotedText, GivesThePatternsTokens) {
    expect_cases(kStringRules, {
        {R"("" "a")", R"(S:"" S:"a" )"},
        {R"("a\"b")", R"(S:"a\"b" )"},
        {R"("\"")", R"(S:"\"" )"},
        // An escape preceded by an escape escapes nothing.
        {R"("a\\" x)", R"(S:"a\\" W:x )"},
        {R"("a\\\" x)", R"(S:"a\\\" W:x )"},
        {R"("\\\"")", R"(S:"\\\" !1:6)"},
        // The other quote is text.
        {R"('it\'s' "x'y" 'a"b')", R"(T:'it\'s' S:"x'y" T:'a"b' )"},
        // No quote before the line feed or the end: the last escaped quote
        // ends the text, or the rule fails.
        {"\"ab\\\"\nx\"", "S:\"ab\\\" NL:\n W:x !2:2"},
        {"\"ab\nx\"", "!1:1"},
        {"\"a\\\"b\\\"c\nd", "S:\"a\\\"b\\\" W:c NL:\n W:d "},
        {"\"ab\\\"", "S:\"ab\\\" "},
        {"\"\\\"", "S:\"\\\" "},
        {"\"ab", "!1:1"},
        {"x 'a\\\\'b\n'", "W:x T:'a\\\\' W:b NL:\n !2:1"},
        // A carriage return is text; a line feed is not.
        {"\"a\r\"", "S:\"a\r\" "},
        // Characters outside ASCII, each taken whole.
        {"\"é\\\"ü\" \"日本\\\"\n", "S:\"é\\\"ü\" S:\"日本\\\" NL:\n "},
        {"\"\xf0\x9f\x98\x80\\\\\" x", "S:\"\xf0\x9f\x98\x80\\\\\" W:x "},
    });
}

// Every text of up to six pieces from those that matter (quotes, escapes,
// line feeds, a character outside ASCII, a plain one) gives the same tokens
// either way.
TEST(QuotedText, AgreesWithThePatternOnEveryShortText) {
    Lexer native(kStringRules), plain(kStringRules, {}, {.optimize = false});
    const std::vector<std::string> pieces = {"\"", "'", "\\", "\n", "a", "\xc3\xa9"};
    std::vector<size_t> digits;
    for (size_t length = 1; length <= 6; ++length) {
        digits.assign(length, 0);
        for (;;) {
            std::string src;
            for (size_t d : digits) src += pieces[d];
            ASSERT_EQ(run(native, src), run(plain, src)) << "source: " << src;
            size_t k = 0;
            while (k < length && ++digits[k] == pieces.size()) digits[k++] = 0;
            if (k == length) break;
        }
    }
}

TEST(QuotedText, OtherQuotesEscapesAndFlags) {
    // Any quote and escape, the loop's group capturing or not.
    expect_cases({{"Q", R"((/)(?:(?<!%)%\1|.)*?\1)"}, {"W", R"(\w+)"}, {"NL", "\n"}},
                 {
                     {"/a%/b/ /a%%/ x", "Q:/a%/b/ Q:/a%%/ W:x "},
                     {"/a%/b\n", "Q:/a%/ W:b NL:\n "},
                 });
    // With dot-all the text may span lines; only the end of the text stops it.
    expect_cases({{"S", R"((")((?<!\\)\\\1|.)*?\1)", lalr::LEX_DOTALL}, {"W", R"(\w+)"}, {"NL", "\n"}},
                 {
                     {"\"a\nb\" c", "S:\"a\nb\" W:c "},
                     {"\"a\\\"\nb", "S:\"a\\\" NL:\n W:b "},
                 });
    // Shapes that only look alike keep their own meaning: `(.)` is any
    // character, and a greedy loop ends at the last quote.
    expect_cases({{"A", R"((.)((?<!\\)\\\1|.)*?\1)"}}, {{"abca", "A:abca "}});
    expect_cases({{"G", R"((")((?<!\\)\\\1|.)*\1)"}, {"W", R"(\w+)"}}, {{R"("a" b "c")", R"(G:"a" b "c" )"}});
}

// A quoted text of tens of megabytes, terminated, unterminated or ending in
// an escaped quote, is matched in one pass. PCRE2 keeps a backtracking entry
// of about 35 bytes for each character: at this length it runs out of stack.
TEST(QuotedText, LongTexts) {
    Lexer lx(kStringRules, {{" +"}});
    // The length of the token after "x\n ", or "!line:col".
    auto literal_length = [&](const std::string &text) -> std::string {
        try {
            auto stream = lx.lex(text);
            stream.next();
            stream.next();
            std::optional<lalr::Token> t = stream.next();
            return t ? std::to_string(t->text.size()) : "none";
        } catch (const lalr::LexingError &e) {
            return "!" + std::to_string(e.source_pos().lineno) + ":" + std::to_string(e.source_pos().colno);
        }
    };
    const size_t body = 40u << 20;
    for (char q : {'"', '\''}) {
        SCOPED_TRACE(q);
        std::string text = "x\n " + std::string(1, q) + std::string(body, 'a');
        const size_t open = text.size();
        text += q;
        EXPECT_EQ(literal_length(text), std::to_string(body + 2));
        text.resize(open);
        text += "\n";
        text += q;
        EXPECT_EQ(literal_length(text), "!2:2");
        text.resize(open);
        text += "\\";
        text += q;
        text += "\n";
        EXPECT_EQ(literal_length(text), std::to_string(body + 3));
    }
}

// Texts between two literal texts, `O.*?C` (block comments), which the
// engine also matches without PCRE2.
const std::vector<LexRule> kDelimitedRules = {
    {"C", R"(/\*.*?\*/)", lalr::LEX_DOTALL},
    {"A", "<<.*?>>"},
    {"W", R"(\w+)"},
    {"SL", "/"},
    {"ST", R"(\*)"},
    {"LT", "<"},
    {"GT", ">"},
    {"NL", "\n"},
};

TEST(DelimitedText, GivesThePatternsTokens) {
    expect_cases(kDelimitedRules, {
        {"/**/ x", "C:/**/ W:x "},
        {"/*/ a */", "C:/*/ a */ "},
        {"/* a */ b */", "C:/* a */ W:b ST:* SL:/ "},
        {"/* a\nb */", "C:/* a\nb */ "},
        {"/* /* a */", "C:/* /* a */ "},
        // Unclosed openings, one after the other.
        {"/* a /* b", "SL:/ ST:* W:a SL:/ ST:* W:b "},
        {"/* %", "SL:/ ST:* !1:4"},
        // Without dot-all the text ends with its line, and a later line is
        // searched again.
        {"<<a>> <<b\nc>>", "A:<<a>> LT:< LT:< W:b NL:\n W:c GT:> GT:> "},
        {"<<a\n<<b>>", "LT:< LT:< W:a NL:\n A:<<b>> "},
    });
}

// Many unclosed openings take one search of the text: each of them searched
// the rest of the text again (a line of 50,000 took seconds).
TEST(DelimitedText, UnclosedOpeningsInLinearTime) {
    Lexer lx(kDelimitedRules, {{" +"}});
    std::string text;
    for (int i = 0; i < 400000; ++i) text += "/* ";
    size_t tokens = 0;
    for (const lalr::Token &t : lx.lex(text)) tokens += !t.text.empty();
    EXPECT_EQ(tokens, 800000u);
}

// When PCRE2 gives up on a match (here at a step limit that the pattern sets
// itself), the error names the position where the rules were being matched,
// in a short text and in a long one.
TEST(LexerLimits, ErrorNamesThePosition) {
    Lexer lx({{"X", "(*LIMIT_MATCH=20)(?:a|b)+c"}, {"W", "[a-z]"}, {"NL", "\n"}}, {{" +"}});
    for (size_t padding : {size_t(0), size_t(12 * 1024)}) {
        std::string text = std::string(padding, ' ') + "abc\nx  " + std::string(200, 'a') + "b\n";
        try {
            for (const lalr::Token &t : lx.lex(text)) (void)t;
            ADD_FAILURE() << "no limit was reached";
        } catch (const lalr::LexerLimitError &e) {
            EXPECT_EQ(e.source_pos().lineno, 2);
            EXPECT_EQ(e.source_pos().colno, 4);
            EXPECT_EQ(e.reason(), "match limit exceeded");
            EXPECT_STREQ(e.what(), "the lexer cannot match the text at line 2, column 4: match limit exceeded");
        }
    }
}

}  // namespace
