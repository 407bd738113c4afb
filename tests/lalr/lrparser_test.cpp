// The LR driver: values, default reductions, the error hook, errors and
// token sources.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "lalr_test_util.h"

using namespace lalr_test;
using ::testing::ElementsAre;

namespace {

TEST(Driver, OneRuleGetsItsTokensInOrderAndReturnsTheValue) {
    PG pg({"A", "B", "C"});
    std::vector<std::string> seen;
    pg.production("s : A B C")([&](Recorder &, std::span<V> v) {
        for (auto &x : v) seen.push_back(x.s);
        return V("fixed");
    });
    auto parser = pg.build();
    EXPECT_EQ(parse(parser, "A B C"), "fixed");
    EXPECT_THAT(seen, ElementsAre("A", "B", "C"));
}

// The end of input alone leads to the empty rule. Its action runs first, with an empty span, and s
// then wraps its value, which gives the order in the log.
TEST(Driver, EmptyStreamReadsTheEndAtOnce) {
    PG pg({"A"});
    pg.production("s : items")([](Recorder &r, std::span<V> v) {
        r.log.push_back("s");
        return V("program" + v[0].s);
    });
    pg.production("items : ")([](Recorder &r, std::span<V> v) {
        r.log.push_back("empty:" + std::to_string(v.size()));
        return V("()");
    });
    pg.production("items : items A")(bracket);
    auto parser = pg.build();
    std::vector<lalr::Token> none;
    lalr::SpanTokenStream s(none);
    Recorder r;
    EXPECT_EQ(parser.parse(s, r).s, "program()");
    EXPECT_THAT(r.log, ElementsAre("empty:0", "s"));
}

// A stream that counts the tokens taken from it.
struct CountingStream {
    std::vector<lalr::Token> tokens;
    size_t pos = 0;
    // False means the end of input and leaves t unchanged; pos equals the number of tokens handed
    // out.
    bool next(lalr::Token &t) {
        if (pos == tokens.size()) return false;
        t = tokens[pos++];
        return true;
    }
};

TEST(Driver, DefaultReductionsAreTakenBeforeReading) {
    // After A the only action is to reduce a : A, so it happens before B is read.
    PG pg({"A", "B"});
    CountingStream stream{{lalr::Token("A", "A"), lalr::Token("B", "B")}};
    std::vector<size_t> taken;
    pg.production("s : a B")(bracket);
    pg.production("a : A")([&](Recorder &, std::span<V> v) {
        taken.push_back(stream.pos);
        return v[0];
    });
    auto parser = pg.build();
    Recorder r;
    EXPECT_EQ(parser.parse(stream, r).s, "[A B]");
    // 1 means that only A had been taken; a driver that read ahead before reducing would show 2.
    EXPECT_THAT(taken, ElementsAre(1u));
}

// A token that doesn't fit goes to the hook, and a normal return skips it. All four NLs are
// skipped, even the last, which comes after B has completed the rule. An exception from the hook
// ends the parse.
TEST(Driver, HookThatReturnsDropsTheToken) {
    PG pg({"A", "B", "NL"});
    pg.production("s : A B")(bracket);
    pg.error([](Recorder &r, const lalr::Token &t) {
        r.log.push_back(std::string(t.kind));
        if (t.kind != "NL") throw std::runtime_error("unexpected " + std::string(t.kind));
    });
    auto parser = pg.build();
    Tokens toks("NL A NL NL B NL");
    auto s = toks.stream();
    Recorder r;
    EXPECT_EQ(parser.parse(s, r).s, "[A B]");
    EXPECT_THAT(r.log, ElementsAre("NL", "NL", "NL", "NL"));

    Tokens bad("A A B");
    auto s2 = bad.stream();
    EXPECT_THROW(
        {
            try {
                parser.parse(s2, r);
            } catch (const std::runtime_error &e) {
                EXPECT_STREQ(e.what(), "unexpected A");
                throw;
            }
        },
        std::runtime_error);
}

TEST(Driver, WithoutHookAParsingErrorCarriesThePosition) {
    PG pg({"A", "B"});
    pg.production("s : A B")(bracket);
    auto parser = pg.build();
    Tokens toks("A   A");
    auto s = toks.stream();
    Recorder r;
    try {
        parser.parse(s, r);
        FAIL() << "parsed";
    } catch (const lalr::ParsingError &e) {
        EXPECT_EQ(e.kind(), "A");
        ASSERT_TRUE(e.pos());
        EXPECT_EQ(*e.pos(), lalr::SourcePosition(4, 1, 5));
    }
    Tokens early("A");
    auto s2 = early.stream();
    try {
        parser.parse(s2, r);
        FAIL() << "parsed";
    } catch (const lalr::ParsingError &e) {
        EXPECT_EQ(e.kind(), "$end");
        EXPECT_FALSE(e.pos());
    }
}

// The end of input can't be dropped like another token, as nothing follows it. Once the hook
// returns, the parser throws ParsingError itself and doesn't call the hook again.
TEST(Driver, HookReturningForTheEndOfInputStops) {
    PG pg({"A", "B"});
    pg.production("s : A B")(bracket);
    int calls = 0;
    pg.error([&](Recorder &, const lalr::Token &) { ++calls; });
    auto parser = pg.build();
    EXPECT_THROW(parse(parser, "A"), lalr::ParsingError);
    EXPECT_EQ(calls, 1);
}

struct StreamFailure : std::exception {};

// The comparison uses the value before the decrement, so the calls see 2, 1 and 0: two A tokens,
// then the throw.
struct FailingStream {
    int left = 2;
    bool next(lalr::Token &t) {
        if (left-- == 0) throw StreamFailure();
        t = lalr::Token("A", "A");
        return true;
    }
};

TEST(Driver, ErrorsOfStreamAndActionsPassThroughUnchanged) {
    PG pg({"A"});
    // The left recursion accepts any number of A tokens after the first, so the grammar can't fail
    // before the stream does.
    pg.production("s : s A")(bracket);
    pg.production("s : A")(bracket);
    auto parser = pg.build();
    FailingStream fs;
    Recorder r;
    EXPECT_THROW(parser.parse(fs, r), StreamFailure);

    PG pg2({"A"});
    // The explicit return type is needed because a body that only throws would be deduced as void.
    pg2.production("s : A")([](Recorder &, std::span<V>) -> V { throw std::out_of_range("action"); });
    auto parser2 = pg2.build();
    EXPECT_THROW(parse(parser2, "A"), std::out_of_range);
}

// The lexer's stream style: std::optional<Token> next().
struct OptionalStream {
    std::vector<lalr::Token> tokens;
    size_t pos = 0;
    std::optional<lalr::Token> next() {
        if (pos == tokens.size()) return std::nullopt;
        return tokens[pos++];
    }
};

TEST(Driver, KindIdsMapToTerminalsWithoutNames) {
    PG pg({"PLUS", "NUM"}, {{lalr::Assoc::Left, {"PLUS"}}});
    pg.production("e : e PLUS e")(bracket);
    pg.production("e : NUM")([](Recorder &, std::span<V> v) { return v[0]; });
    auto parser = pg.build();
    // The lexer's kinds: index 2 ("XOR") is no terminal of the grammar.
    std::vector<std::string_view> kinds = {"NUM", "PLUS", "XOR"};
    // A token's kind index points into this list, not into the terminal list, where PLUS comes
    // first. Index 0 is therefore NUM. The token "2" has index -1 and is matched by its kind text
    // instead.
    parser.set_token_kinds(kinds);
    // Tokens whose kind text is wrong on purpose: the index decides.
    OptionalStream s{{lalr::Token("?", "1", {0, 1, 1}, 0), lalr::Token("?", "+", {1, 1, 2}, 1),
                      lalr::Token("NUM", "2", {2, 1, 3}, -1)}};
    Recorder r;
    EXPECT_EQ(parser.parse(s, r).s, "[1 + 2]");

    // The second token's text names a terminal, but its index 2 means XOR, so it is refused. The
    // error still reports the token's own text, "PLUS".
    OptionalStream bad{{lalr::Token("NUM", "1", {0, 1, 1}, 0), lalr::Token("PLUS", "^", {1, 1, 2}, 2)}};
    try {
        parser.parse(bad, r);
        FAIL() << "parsed";
    } catch (const lalr::ParsingError &e) {
        EXPECT_EQ(e.kind(), "PLUS");
    }
}

TEST(Driver, ActionsMayParseAgain) {
    // The action of `s : STR` parses the token's text with the same parser,
    // as a front end does for nested sources.
    PG pg({"STR", "NUM", "+"}, {{lalr::Assoc::Left, {"+"}}});
    // Set only after build, because the action is registered before the parser exists.
    const Parser *self = nullptr;
    pg.production("e : e + e")(bracket);
    pg.production("e : NUM")([](Recorder &, std::span<V> v) { return v[0]; });
    pg.production("e : STR")([&self](Recorder &r, std::span<V> v) {
        // Strips the quotes: the token has 7 characters, and substr(1, 5) keeps 2_+_3. The
        // underscores then become blanks, where the test tokenizer splits.
        std::string inner = v[0].s.substr(1, v[0].s.size() - 2);
        for (char &c : inner)
            if (c == '_') c = ' ';
        // The inner parse runs while the outer one is in the middle of a reduction, so neither may
        // disturb the other's stack. The helper gives it a Recorder of its own, not r.
        return V("{" + parse(*self, inner) + "}");
    });
    auto parser = pg.build();
    self = &parser;
    std::vector<lalr::Token> toks = {lalr::Token("NUM", "1"), lalr::Token("+", "+"),
                                     lalr::Token("STR", "\"2_+_3\""), lalr::Token("+", "+"),
                                     lalr::Token("NUM", "4")};
    lalr::SpanTokenStream s(toks);
    Recorder r;
    EXPECT_EQ(parser.parse(s, r).s, "[[1 + {[2 + 3]}] + 4]");
}

// Without a second template argument the state type is NoState. Actions still take it as their
// first parameter, but parse needs only the stream.
TEST(Driver, ParsesWithoutState) {
    lalr::ParserGenerator<V> pg({"A"});
    pg.production("s : A A")([](lalr::NoState &, std::span<V> v) { return V(v[0].s + v[1].s); });
    auto parser = pg.build();
    std::vector<lalr::Token> toks = {lalr::Token("A", "x"), lalr::Token("A", "y")};
    lalr::SpanTokenStream s(toks);
    EXPECT_EQ(parser.parse(s).s, "xy");
}

}  // namespace
