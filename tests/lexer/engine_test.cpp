// The generic lexer engine: rule order, ignore rules, what a pattern sees
// around the position, flags, escapes of the host's dialect and build errors.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lexer/lexer.h"

namespace {

using lalr::Lexer;
using lalr::LexRule;

// "KIND:text KIND:text ..." or "... !col" when a lexing error ends the stream.
std::string run(const Lexer &lx, const std::string &src) {
    std::string out;
    try {
        for (const lalr::Token &t : lx.lex(src)) {
            out += std::string(t.kind) + ":" + std::string(t.text) + " ";
        }
    } catch (const lalr::LexingError &e) {
        out += "!" + std::to_string(e.source_pos().colno);
    }
    return out;
}

// Every case runs with the combined matcher and rule by rule, with the
// patterns rewritten and as written, each lexer built from its rules and
// loaded from its image.
void expect_both(const std::vector<LexRule> &rules, const std::vector<lalr::IgnoreRule> &ignore,
                 const std::string &src, const std::string &expected) {
    for (bool combine : {true, false})
        for (bool optimize : {true, false}) {
            lalr::LexerOptions options{.combine = combine, .optimize = optimize};
            Lexer lx(rules, ignore, options);
            std::optional<Lexer> loaded = Lexer::from_image(Lexer::image(rules, ignore, options), rules, ignore, options);
            ASSERT_TRUE(loaded);
            for (const Lexer *l : {&lx, &*loaded})
                EXPECT_EQ(run(*l, src), expected) << "source: " << src << " combine: " << combine
                                                  << " optimize: " << optimize << " loaded: " << (l != &lx);
        }
}

TEST(LexerEngine, FirstMatchNotLongest) {
    expect_both({{"A", "a"}, {"AB", "ab"}, {"B", "b"}}, {}, "ab", "A:a B:b ");
    expect_both({{"AB", "ab"}, {"A", "a"}, {"B", "b"}}, {}, "ab", "AB:ab ");
}

TEST(LexerEngine, IgnoreRulesComeFirst) {
    expect_both({{"SLASH", "/"}, {"X", "x"}}, {{"//[^\n]*"}}, "x//x\nx", "X:x !5");
    expect_both({{"SLASH", "/"}, {"X", "x"}, {"NL", "\n"}}, {{"//[^\n]*"}, {" +"}}, "x / //x\nx",
                "X:x SLASH:/ NL:\n X:x ");
}

TEST(LexerEngine, PatternsSeeTheWholeText) {
    // Look-behind, word boundaries and ^ look before the position.
    expect_both({{"B", "(?<=a)b"}, {"A", "a"}, {"C", "b"}}, {}, "abb", "A:a B:b C:b ");
    expect_both({{"KW", "\\bin\\b"}, {"N", "\\d+"}, {"ID", "[a-z]+"}}, {{" "}}, "2in in",
                "N:2 ID:in KW:in ");
    expect_both({{"HASH", "#"}, {"X", "x"}, {"NL", "\n"}}, {{"^#.*"}}, "#xx\n#x",
                "NL:\n HASH:# X:x ");
}

TEST(LexerEngine, EmptyMatchesAreNotTaken) {
    expect_both({{"AS", "a*"}, {"B", "b"}}, {}, "aab", "AS:aa B:b ");
    expect_both({{"OPT", "x?"}, {"Y", "y"}}, {}, "yxz", "Y:y OPT:x !3");
}

TEST(LexerEngine, Flags) {
    expect_both({{"TAG", "<.*?>", lalr::LEX_DOTALL}, {"NL", "\n"}}, {}, "<a\nb>", "TAG:<a\nb> ");
    expect_both({{"TAG", "<.*?>"}, {"LT", "<"}, {"ID", "[a-z]"}, {"NL", "\n"}, {"GT", ">"}}, {},
                "<a\nb>", "LT:< ID:a NL:\n ID:b GT:> ");
    expect_both({{"KW", "if", lalr::LEX_IGNORECASE}, {"ID", "[a-z]+"}}, {}, "IF", "KW:IF ");
}

TEST(LexerEngine, GroupsAndBackReferencesStayPerRule) {
    expect_both({{"Q", "(['\"]).*?\\1"}, {"D", "(a)(b)\\2"}, {"X", "(x)\\1"}}, {},
                "'a\"'abbxx", "Q:'a\"' D:abb X:xx ");
}

TEST(LexerEngine, RecursivePatternsWork) {
    expect_both({{"P", "\\((?:[^()]|(?R))*\\)"}, {"X", "x"}}, {}, "(x(x))x", "P:(x(x)) X:x ");
}

TEST(LexerEngine, WhiteSpaceRuns) {
    // Runs of white-space repeats may be matched in any split; the token is
    // the same.
    std::vector<LexRule> rules = {{"KW", "\\r*\\n*\\s*kw\\s*\\r*\\n*", lalr::LEX_DOTALL},
                                  {"NL", "\n"},
                                  {"R", "\\r*\\n*}"},
                                  {"T", "[\\t ]*\\s*\\t*x"},
                                  {"ID", "[a-z]+"}};
    expect_both(rules, {}, "\n\n kw\n\n}", "KW:\n\n kw\n\n R:} ");
    expect_both(rules, {}, "\n\n k", "NL:\n NL:\n !1");
    expect_both(rules, {}, "\t \n\tx\n\n}", "T:\t \n\tx NL:\n NL:\n R:} ");
    expect_both(rules, {}, "\r\n\r\nkwa", "KW:\r\n\r\nkw ID:a ");
}

TEST(LexerEngine, LiteralAndRunRules) {
    // Literal texts and one-class repeats; word boundaries next to non-ASCII
    // letters, which are word characters too.
    std::vector<LexRule> rules = {
        {"KW", "\\bif\\b"}, {"ID", "[a-z_]+"}, {"E", "\xc3\xa9"}, {"OP", "=="}, {"EQ", "="}};
    expect_both(rules, {{" +"}}, "if \xc3\xa9if if_ ifx ifa= ===",
                "KW:if E:\xc3\xa9 ID:if ID:if_ ID:ifx ID:ifa EQ:= OP:== EQ:= ");
    expect_both(rules, {{" +"}}, "if\xc3\xa9 if", "ID:if E:\xc3\xa9 KW:if ");
    expect_both({{"R", "[a-c\\-]+"}, {"T", "\\t+"}, {"X", "x+"}}, {}, "ab-c\t\txxa",
                "R:ab-c T:\t\t X:xx R:a ");
}

TEST(LexerEngine, UnicodeClasses) {
    // \d and \w follow Unicode; \s also takes the separators U+001C..U+001F.
    expect_both({{"N", "\\d+"}, {"W", "\\w+"}, {"S", "\\s+"}}, {}, "\xd9\xa3" "7\x1d" "\xc3\xa9",
                "N:\xd9\xa3" "7 S:\x1d W:\xc3\xa9 ");
}

TEST(LexerEngine, PositionsCountCharacters) {
    Lexer lx(std::vector<LexRule>{{"W", "\\w+"}, {"NL", "\n"}}, {{" +"}});
    std::string src = "\xc3\xa9t\xc3\xa9 x\n  y";
    std::vector<lalr::Token> toks;
    for (const auto &t : lx.lex(src)) toks.push_back(t);
    ASSERT_EQ(toks.size(), 4u);
    EXPECT_EQ(toks[1].pos, lalr::SourcePosition(4, 1, 5));
    EXPECT_EQ(toks[2].pos, lalr::SourcePosition(5, 1, 6));
    EXPECT_EQ(toks[3].pos, lalr::SourcePosition(8, 2, 3));
    EXPECT_EQ(toks[3].text.data() - src.data(), 10);
}

TEST(LexerEngine, KindsAreListedOnce) {
    Lexer lx(std::vector<LexRule>{{"A", "a"}, {"B", "b"}, {"A", "c"}});
    EXPECT_EQ(lx.kinds(), (std::vector<std::string>{"A", "B"}));
    auto s = lx.lex("ca");
    auto t1 = s.next(), t2 = s.next();
    EXPECT_EQ(t1->kind_id, 0);
    EXPECT_EQ(t2->kind_id, 0);
    EXPECT_EQ(t1->kind.data(), lx.kinds()[0].data());
    EXPECT_FALSE(s.next());
    EXPECT_FALSE(s.next());
}

TEST(LexerEngine, BadPatternNamesTheRule) {
    try {
        Lexer lx(std::vector<LexRule>{{"OK", "a"}, {"BROKEN", "(b"}});
        FAIL() << "no error";
    } catch (const lalr::LexerBuildError &e) {
        EXPECT_NE(std::string(e.what()).find("BROKEN"), std::string::npos) << e.what();
    }
    EXPECT_THROW(Lexer({}, {{"[z-a]"}}), lalr::LexerBuildError);
}

TEST(LexerEngine, LongMatchesGrowTheStack) {
    // A lazy group repeated over a million characters needs far more
    // than the default JIT stack.
    Lexer lx(std::vector<LexRule>{{"S", "(\")((?<!\\\\)\\\\\\1|.)*?\\1"}});
    std::string src = "\"" + std::string(1'000'000, 'a') + "\"";
    auto s = lx.lex(src);
    auto t = s.next();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text.size(), src.size());
}

// An image is taken only for the rules and options it was made for, and
// only when the PCRE2 in use decodes its patterns (an image of another PCRE2
// build is refused, as is a damaged one). A loaded lexer compiles its
// patterns to machine code for a long text, as a built one does.
TEST(LexerEngine, Images) {
    std::vector<LexRule> rules = {{"Q", "(['\"]).*?\\1"}, {"ID", "[a-z]+"}, {"EQ", "="}};
    std::vector<lalr::IgnoreRule> ignore = {{" +"}};
    const std::string image = Lexer::image(rules, ignore);
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "ab = 'c' ";
    std::optional<Lexer> loaded = Lexer::from_image(image, rules, ignore);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(run(*loaded, text), run(Lexer(rules, ignore), text));

    std::vector<LexRule> changed = rules;
    changed[1].pattern = "[a-y]+";
    // PCRE2's serialised block begins with its magic number and version.
    const std::string magic = "S2RP";  // 0x50523253, little-endian
    size_t block = image.find(magic);
    ASSERT_NE(block, std::string::npos);
    std::string other_build = image;
    other_build[block + 4] ^= 0x7f;  // the major version
    std::string damaged = image.substr(0, image.size() - 1);
    auto taken = [&](const std::string &img, const std::vector<LexRule> &r, const std::vector<lalr::IgnoreRule> &i,
                     lalr::LexerOptions o = {}) { return Lexer::from_image(img, r, i, o).has_value(); };
    EXPECT_FALSE(taken(image, changed, ignore)) << "other rules";
    EXPECT_FALSE(taken(image, {rules[0]}, ignore)) << "fewer rules";
    EXPECT_FALSE(taken(image, rules, {})) << "other ignore rules";
    EXPECT_FALSE(taken(image, rules, ignore, {.combine = false})) << "other options";
    EXPECT_FALSE(taken(other_build, rules, ignore)) << "other PCRE2 build";
    EXPECT_FALSE(taken(damaged, rules, ignore)) << "cut short";
    EXPECT_FALSE(taken("", rules, ignore)) << "empty";
}

TEST(LexerEngine, Generator) {
    lalr::LexerGenerator g;
    g.add("NUM", "\\d+");
    g.add("PLUS", lalr::escape_pattern("+"));
    g.ignore("\\s+");
    EXPECT_EQ(run(g.build(), "1 + 22"), "NUM:1 PLUS:+ NUM:22 ");
}

TEST(LexerEngine, EscapePattern) {
    std::string all = "[](){}.*+?^$|\\/-=<>!,;:#~&%\"'` az09_\xc3\xa9";
    Lexer lx(std::vector<LexRule>{{"ALL", lalr::escape_pattern(all)}});
    EXPECT_EQ(run(lx, all), "ALL:" + all + " ");
}

// Escapes whose meaning differs between the host's dialect and PCRE2 match as
// in the host.
TEST(LexerEngine, EscapesMatchAsInTheHost) {
    // \s also takes the separators U+001C..U+001F and U+0085; \S does not.
    expect_both({{"S", "\\s+"}, {"N", "\\S+"}}, {}, "a \x1c\x1d\x1e\x1f\xc2\x85\tb",
                "N:a S: \x1c\x1d\x1e\x1f\xc2\x85\t N:b ");
    expect_both({{"C", "[\\sa]+"}, {"X", "x"}}, {}, "a\x1f a\xc2\x85x", "C:a\x1f a\xc2\x85 X:x ");
    // A "]" first in a class stands for itself.
    expect_both({{"C", "[]\\s]+"}, {"X", "x"}}, {}, "] \x1c]x", "C:] \x1c] X:x ");
    // \v is the vertical tab alone, not any vertical white space.
    expect_both({{"V", "[^]]\\v"}, {"A", "a"}, {"NL", "\n"}}, {}, "a\x0b" "a\n", "V:a\x0b A:a NL:\n ");
    // \Z is the very end of the text, not the place before a final line feed.
    expect_both({{"END", "a\\Z"}, {"A", "a"}, {"NL", "\n"}}, {}, "aa", "A:a END:a ");
    expect_both({{"END", "a\\Z"}, {"A", "a"}, {"NL", "\n"}}, {}, "a\n", "A:a NL:\n ");
    // \uXXXX and \UXXXXXXXX name code points; an escaped backslash stays one.
    expect_both({{"E", "\\u00e9"}, {"F", "\\U0001F600"}, {"B", "\\\\s"}}, {},
                "\xc3\xa9\xf0\x9f\x98\x80\\s", "E:\xc3\xa9 F:\xf0\x9f\x98\x80 B:\\s ");
    // Too few digits are no code point, in the host as here.
    EXPECT_THROW(Lexer(std::vector<LexRule>{{"U", "\\u12"}}), lalr::LexerBuildError);
}

}  // namespace
