// The parser generator: rule texts, registration, the grammar model and the
// build's warnings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lalr_test_util.h"

using namespace lalr_test;
using lalr::Assoc;
using lalr::ParserGeneratorError;
using lalr::Precedence;
using ::testing::ElementsAre;

namespace {

struct SplitCase {
    std::string text;
    std::string name;
    std::vector<std::string> symbols;
};

// Only the colon after the name separates: in "x : : ; ::" the second colon is an ordinary symbol
// and "::" is one word. Nothing after the colon gives an empty symbol list, the form of an empty
// rule.
TEST(RuleText, SplitsAtRunsOfWhiteSpace) {
    const SplitCase cases[] = {
        {"expr : expr + expr", "expr", {"expr", "+", "expr"}},
        {"  expr\t:\n   expr  +\r\n\texpr  ", "expr", {"expr", "+", "expr"}},
        {"stmt_list : ", "stmt_list", {}},
        {"stmt_list :", "stmt_list", {}},
        {"x : : ; ::", "x", {":", ";", "::"}},
    };
    for (const auto &c : cases) {
        auto [name, symbols] = lalr::GeneratorCore::split_rule(c.text);
        EXPECT_EQ(name, c.name) << c.text;
        EXPECT_EQ(symbols, c.symbols) << c.text;
    }
}

// The second word must be exactly a colon. "expr :: A" fails because its second word is "::", and
// "expr A : B" because its colon comes third.
TEST(RuleText, RefusesTextsWithoutColonAtRegistration) {
    PG pg({"A"});
    for (const char *text : {"", "   ", "expr", "expr expr", "expr :: A", "expr A : B"}) {
        try {
            pg.production(text);
            ADD_FAILURE() << "accepted: '" << text << "'";
        } catch (const ParserGeneratorError &e) {
            EXPECT_STREQ(e.what(), "Expecting :");
        }
    }
    // A refused text must leave no half-registered rule behind.
    EXPECT_TRUE(pg.productions().empty());
}

// Rule numbers, rule 0, the start symbol and rule precedence.
TEST(GrammarModel, NumbersRulesAndDerivesPrecedence) {
    // Each row of the table is one level, counted from 1, so A gets 1, B gets 2 and PSEUDO gets 3.
    PG pg({"A", "B", "C"}, {{Assoc::Left, {"A"}}, {Assoc::Right, {"B"}}, {Assoc::Nonassoc, {"PSEUDO"}}});
    pg.production("top : x A x")(bracket);   // rightmost terminal A
    pg.production("x : B C")(bracket);       // rightmost terminal C has no entry
    pg.production("x : ")(bracket);          // no terminal
    pg.production("x : C", "B")(bracket);    // explicit name
    pg.production("x : A", "PSEUDO")(bracket);  // a name that is no terminal
    // The nonterminal y at the right end is passed over, so B decides and the rule gets Right 2.
    pg.production("x : y B y")(bracket);
    pg.production("y : A")(bracket);

    auto g = pg.make_grammar(nullptr);
    ASSERT_EQ(g->productions.size(), 8u);
    const auto &r0 = g->productions[0];
    EXPECT_EQ(r0.name, "S'");
    EXPECT_EQ(r0.prod, std::vector<std::string>{"top"});
    EXPECT_EQ(r0.prec, (Precedence{Assoc::Right, 0}));
    EXPECT_EQ(g->start(), "top");

    // Indexed by rule number. Right with level 0 is the default; rule 2 gets it because C has no
    // entry, even though B to its left has one. An explicit name wins over the rule's own
    // terminals: rule 5 takes PSEUDO's level 3, not A's level 1.
    const Precedence expected[] = {
        {Assoc::Right, 0}, {Assoc::Left, 1}, {Assoc::Right, 0}, {Assoc::Right, 0},
        {Assoc::Right, 2}, {Assoc::Nonassoc, 3}, {Assoc::Right, 2}, {Assoc::Left, 1},
    };
    for (size_t r = 0; r < 8; ++r) {
        EXPECT_EQ(g->productions[r].number, int(r));
        EXPECT_EQ(g->productions[r].prec, expected[r]) << "rule " << r;
    }
    EXPECT_EQ(g->productions[3].printed(), "x :");
    EXPECT_EQ(g->productions[6].printed(), "x : y B y");
}

// Registration order counts, not name order or the order of definition: zeta uses alpha before
// alpha has a rule.
TEST(GrammarModel, FirstRegisteredRuleDecidesTheStart) {
    PG pg({"A", "B"});
    pg.production("zeta : alpha B")(bracket);
    pg.production("alpha : A")(bracket);
    auto parser = pg.build();
    EXPECT_EQ(parser.lr_table().grammar().start(), "zeta");
    EXPECT_EQ(parse(parser, "A B"), "[[A] B]");
}

// Each rule has a chain of items, one per dot position, linked by next as indexes into lr_items. A
// rule with n symbols therefore has n + 1 items.
TEST(GrammarModel, ItemsCarryDotsSuccessorsAndRulesAfterTheDot) {
    PG pg({"A", "B"});
    pg.production("s : x A x")(bracket);
    pg.production("x : B")(bracket);
    pg.production("x : ")(bracket);
    auto g = pg.make_grammar(nullptr);
    // 2 items for S', 4 for rule 1, 2 for rule 2, 1 for rule 3.
    ASSERT_EQ(g->lr_items.size(), 9u);
    const auto &first = g->lr_items[size_t(g->productions[1].first_item)];
    EXPECT_EQ(first.dot, 0);
    // Three symbols plus the dot itself, which is counted as a symbol here.
    EXPECT_EQ(g->dotted_size(first), 4);
    EXPECT_EQ(g->dotted_symbol(first, 0), lalr::kDotSymbol);
    EXPECT_THAT(std::vector<int>(g->rules_after_dot(first).begin(), g->rules_after_dot(first).end()),
                ElementsAre(2, 3));
    const auto &second = g->lr_items[size_t(first.next)];
    EXPECT_EQ(second.dot, 1);
    EXPECT_EQ(g->symbol_name(second.before_dot), "x");
    EXPECT_EQ(g->symbol_name(second.after_dot), "A");
    EXPECT_TRUE(g->rules_after_dot(second).empty());  // a terminal follows the dot
    // Two more steps along next lead from dot 1 to dot 3, the end of the rule, where -1 stands for
    // no successor and no following symbol.
    const auto &last = g->lr_items[size_t(g->lr_items[size_t(second.next)].next)];
    EXPECT_EQ(last.next, -1);
    EXPECT_EQ(last.after_dot, -1);
    EXPECT_EQ(g->lr_items[size_t(g->productions[3].first_item)].next, -1);  // empty rule: one item
}

TEST(GrammarModel, RefusesUnknownPrecedenceNameAtBuild) {
    PG pg({"A"}, {{Assoc::Left, {"A"}}});
    pg.production("s : A", "MISSING")(bracket);  // accepted at registration
    try {
        pg.build();
        FAIL() << "built";
    } catch (const ParserGeneratorError &e) {
        EXPECT_STREQ(e.what(), "Precedence 'MISSING' doesn't exist");
    }
}

// Both mistakes surface from build. The clashing rule is registered outside the try block, so an
// error thrown by production would fail the test.
TEST(GrammarModel, RefusesAGrammarWithoutRulesOrARuleNamedLikeATerminal) {
    PG empty({"A"});
    EXPECT_THROW(empty.build(), ParserGeneratorError);
    PG clash({"A"});
    clash.production("A : A")(bracket);
    try {
        clash.build();
        FAIL() << "built";
    } catch (const ParserGeneratorError &e) {
        EXPECT_STREQ(e.what(), "Rule name 'A' is a terminal");
    }
}

// A is Left at level 1, then Right at level 2; the later listing replaces both associativity and
// level.
TEST(GrammarModel, ATerminalNamedTwiceInThePrecedenceTableTakesTheLaterEntry) {
    PG pg({"A", "B"}, {{Assoc::Left, {"A"}}, {Assoc::Right, {"B", "A"}}});
    pg.production("s : A")(bracket);
    pg.production("s : B")(bracket);
    auto g = pg.make_grammar(nullptr);
    EXPECT_EQ(g->productions[1].prec, (Precedence{Assoc::Right, 2}));
    EXPECT_EQ(g->precedence().front().first, "A");  // keeps its first place
}

// The build accepts a symbol that has no rule. The alternative using it can never be completed, so
// "A" fails while "B" still parses.
TEST(GrammarModel, ANonterminalWithoutRulesDerivesNothing) {
    PG pg({"A", "B"});
    pg.production("s : A undefined")(bracket);
    pg.production("s : B")(bracket);
    // The lambda limits the stderr capture to the build and lets parser be initialised from the
    // returned value.
    lalr::LRParser<V, Recorder> parser = [&] {
        QuietStderr quiet;
        return pg.build();
    }();
    EXPECT_EQ(parse(parser, "B"), "[B]");
    EXPECT_THROW(parse(parser, "A"), lalr::ParsingError);
}

// What a registration returns can serve as the action of another rule. The input has three
// operators, hence three calls: 2*3 first, because * has the higher level, then the two sums from
// left to right.
TEST(Registration, SharedActionsAndTheReturnedAction) {
    PG pg({"NUM", "+", "*"}, {{Assoc::Left, {"+"}}, {Assoc::Left, {"*"}}});
    int calls = 0;
    auto binop = [&calls](Recorder &, std::span<V> v) {
        ++calls;
        return V("(" + v[0].s + v[1].s + v[2].s + ")");
    };
    auto same = pg.production("e : e + e")(binop);
    pg.production("e : e * e")(same);
    pg.production("e : NUM")([](Recorder &, std::span<V> v) { return V(v[0].s); });
    auto parser = pg.build();
    EXPECT_EQ(parse(parser, "1 + 2 * 3 + 4"), "((1+(2*3))+4)");
    EXPECT_EQ(calls, 3);
    // Both rules run the same code, yet each registration has its own action index. This list
    // holds the rules as registered, without rule 0.
    EXPECT_EQ(pg.productions()[0].action, 0);
    EXPECT_EQ(pg.productions()[1].action, 1);
}

// B can't start an s, so it goes to the hook; when the hook returns, B is dropped and parsing
// continues with A.
TEST(Registration, ASecondErrorHookReplacesTheFirst) {
    PG pg({"A", "B"});
    pg.production("s : A")(bracket);
    std::vector<std::string> calls;
    pg.error([&](Recorder &, const lalr::Token &t) { calls.push_back("first " + std::string(t.text)); });
    auto hook = pg.error([&](Recorder &, const lalr::Token &t) { calls.push_back("second " + std::string(t.text)); });
    (void)hook;
    auto parser = pg.build();
    EXPECT_EQ(parse(parser, "B A"), "[A]");
    EXPECT_THAT(calls, ElementsAre("second B"));
}

// Warnings reach stderr once per process, so no other test in the same binary may use these GEN_
// and gen_ names, or it could use up the output expected here. gen_orphan, which gen_orphan2 uses,
// draws no warning although s never leads to it.
TEST(Warnings, UnusedTerminalsThenUnreachableRulesOncePerProcess) {
    PG pg({"GEN_UNUSED_1", "A", "GEN_UNUSED_2"});
    pg.production("s : A")(bracket);
    pg.production("gen_orphan : A")(bracket);
    pg.production("gen_orphan2 : gen_orphan")(bracket);

    testing::internal::CaptureStderr();
    lalr::BuildReport report;
    pg.build_table(&report);
    std::string first = testing::internal::GetCapturedStderr();
    EXPECT_THAT(report.warnings, ElementsAre("Token 'GEN_UNUSED_1' is unused", "Token 'GEN_UNUSED_2' is unused",
                                             "Production 'gen_orphan2' is not reachable"));
    EXPECT_EQ(first,
              "lalr: ParserGeneratorWarning: Token 'GEN_UNUSED_1' is unused\n"
              "lalr: ParserGeneratorWarning: Token 'GEN_UNUSED_2' is unused\n"
              "lalr: ParserGeneratorWarning: Production 'gen_orphan2' is not reachable\n");

    testing::internal::CaptureStderr();
    // The same report is passed again and must end with 3 warnings, not 6, so a build must not
    // append to earlier results.
    pg.build_table(&report);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(report.warnings.size(), 3u);  // still reported to the caller
}

// Single quotes are the default. A name with a single quote but no double quote is put in double
// quotes; with both, single quotes stay and the inner one is escaped.
TEST(Warnings, QuotesNamesAsTheHostWould) {
    EXPECT_EQ(lalr::quote_name("IDENT"), "'IDENT'");
    EXPECT_EQ(lalr::quote_name("'"), "\"'\"");
    EXPECT_EQ(lalr::quote_name("a'\""), "'a\\'\"'");
    EXPECT_EQ(lalr::quote_name("\\\n"), "'\\\\\\n'");
}

struct ConflictCountCase {
    std::vector<std::string> rules;
    std::vector<std::string> warnings;
};

// Reduce/reduce conflicts are counted per lookahead, once for each rule beyond the first. In the
// fourth case three rules compete on T and give 2, two compete on U and give 1, together 3.
TEST(Warnings, ConflictCountsSingularAndPlural) {
    const ConflictCountCase cases[] = {
        // The dangling-else pattern once: one shift/reduce conflict.
        {{"s : I s", "s : I s E s", "s : A"}, {"1 shift/reduce conflict"}},
        // Three times.
        {{"s : I s", "s : I s E s", "s : J s", "s : J s F s", "s : K s", "s : K s G s", "s : A"},
         {"3 shift/reduce conflicts"}},
        // One reduce/reduce pair.
        {{"s : a T", "s : b T", "a : X", "b : X"}, {"1 reduce/reduce conflict"}},
        // b meets a on T and U, c meets a on T.
        {{"s : a T", "s : a U", "s : b T", "s : b U", "s : c T", "a : X", "b : X", "c : X"},
         {"3 reduce/reduce conflicts"}},
        // Both kinds: shift/reduce first.
        {{"s : I s", "s : I s E s", "s : a T", "s : b T", "a : X", "b : X"},
         {"1 shift/reduce conflict", "1 reduce/reduce conflict"}},
    };
    for (const auto &c : cases) {
        // No precedence table is passed, since an entry could settle a shift/reduce conflict and
        // lower the count. Each case leaves some of these terminals unused, which adds warnings
        // that the filter below removes.
        PG pg({"I", "E", "J", "F", "K", "G", "A", "T", "U", "X"});
        for (const auto &r : c.rules) pg.production(r)(bracket);
        lalr::BuildReport report;
        {
            QuietStderr quiet;
            pg.build_table(&report);
        }
        std::vector<std::string> conflicts;
        for (const auto &w : report.warnings)
            if (w.find("conflict") != std::string::npos) conflicts.push_back(w);
        EXPECT_EQ(conflicts, c.warnings) << c.rules[0];
    }
}

}  // namespace
