// LALR(1) table construction: states, precedence-based resolution, recorded
// conflicts, construction errors and default reductions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lalr_test_util.h"

using namespace lalr_test;
using lalr::Assoc;
using lalr::PrecedenceEntry;
using lalr::RRConflict;
using lalr::SRConflict;
using ::testing::ElementsAre;

namespace {

std::shared_ptr<const lalr::LRTable> table_of(const std::vector<std::string> &tokens,
                                               const std::vector<PrecedenceEntry> &prec,
                                               const std::vector<std::pair<std::string, std::string>> &rules) {
    PG pg(tokens, prec);
    for (const auto &[text, p] : rules) {
        if (p.empty()) pg.production(text)(bracket);
        else pg.production(text, p)(bracket);
    }
    QuietStderr quiet;
    return pg.build_table(nullptr);
}

// The state reached from state 0 by shifting `terminal`.
int after(const lalr::LRTable &t, const std::string &terminal, int from = 0) {
    auto a = t.action_for(from, terminal);
    EXPECT_TRUE(a && *a > 0) << "no shift of " << terminal << " in state " << from;
    return a ? *a : 0;
}

TEST(Precedence, ExpressionGrammarGroupsByLevelAndAssociativity) {
    PG pg({"NUM", "+", "-", "*", "/", "^", "(", ")"},
          {{Assoc::Left, {"+", "-"}}, {Assoc::Left, {"*", "/"}}, {Assoc::Right, {"UMINUS"}}, {Assoc::Right, {"^"}}});
    for (const char *op : {"+", "-", "*", "/", "^"}) pg.production(std::string("e : e ") + op + " e")(bracket);
    pg.production("e : - e", "UMINUS")(bracket);
    pg.production("e : ( e )")(bracket);
    pg.production("e : NUM")([](Recorder &, std::span<V> v) { return v[0]; });
    auto parser = pg.build();

    const std::pair<const char *, const char *> cases[] = {
        {"1 + 2 * 3", "[1 + [2 * 3]]"},
        {"1 * 2 + 3", "[[1 * 2] + 3]"},
        {"1 - 2 - 3", "[[1 - 2] - 3]"},
        {"1 / 2 * 3", "[[1 / 2] * 3]"},
        {"2 ^ 3 ^ 4", "[2 ^ [3 ^ 4]]"},
        {"- 2 ^ 2", "[- [2 ^ 2]]"},
        {"2 * - 3", "[2 * [- 3]]"},
        {"- 1 + 2", "[[- 1] + 2]"},
        {"( 1 + 2 ) * 3", "[[( [1 + 2] )] * 3]"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(parse(parser, in), out) << in;
    EXPECT_TRUE(parser.lr_table().sr_conflicts().empty());
    EXPECT_TRUE(parser.lr_table().rr_conflicts().empty());
}

// A reduce that meets a shift entered before it: the level of the shifting
// item's rule (a : X T Y, from Y) against the terminal T. The reduced rule's
// own precedence plays no part.
struct ReduceAfterShiftCase {
    const char *what;
    std::vector<PrecedenceEntry> prec;
    std::string b_prec;  // explicit precedence of the reduced rule b : X
    bool reduces;
    bool recorded;
};

TEST(ConflictRules, ReduceMeetingAnEarlierShift) {
    const ReduceAfterShiftCase cases[] = {
        {"rule level below terminal", {{Assoc::Right, {"Y"}}, {Assoc::Right, {"T"}}}, "", true, false},
        {"equal levels, left terminal", {{Assoc::Left, {"Y", "T"}}}, "", true, false},
        {"equal levels, right terminal", {{Assoc::Right, {"Y", "T"}}}, "", false, false},
        {"equal levels, nonassoc terminal", {{Assoc::Nonassoc, {"Y", "T"}}}, "", false, false},
        {"rule level above terminal", {{Assoc::Left, {"T"}}, {Assoc::Left, {"Y"}}}, "", false, false},
        {"terminal without precedence", {{Assoc::Left, {"Y"}}}, "", false, true},
        {"both without precedence", {}, "", false, true},
        {"reduced rule's level ignored", {{Assoc::Left, {"Y"}}, {Assoc::Left, {"T"}}, {Assoc::Left, {"HIGH"}}},
         "HIGH", true, false},
    };
    for (const auto &c : cases) {
        // State after X holds [a : X . T Y, b : X .]: the shift comes first.
        auto t = table_of({"X", "T", "Y"}, c.prec,
                          {{"s : a", ""}, {"s : b T", ""}, {"a : X T Y", ""}, {"b : X", c.b_prec}});
        int st = after(*t, "X");
        int action = t->action_for(st, "T").value_or(0);
        if (c.reduces) EXPECT_EQ(action, -4) << c.what;
        else EXPECT_GT(action, 0) << c.what;
        if (c.recorded) {
            EXPECT_THAT(t->sr_conflicts(), ElementsAre(SRConflict{st, "'T'", "shift", "a : X T Y"})) << c.what;
        } else {
            EXPECT_TRUE(t->sr_conflicts().empty()) << c.what;
        }
    }
}

// A shift that meets a reduce entered before it: the terminal's level against
// the reducing rule's level and associativity.
struct ShiftAfterReduceCase {
    const char *what;
    std::vector<PrecedenceEntry> prec;
    std::string b_prec;
    bool shifts;
    bool recorded;
};

TEST(ConflictRules, ShiftMeetingAnEarlierReduce) {
    const ShiftAfterReduceCase cases[] = {
        {"terminal above rule", {{Assoc::Left, {"X"}}, {Assoc::Left, {"T"}}}, "", true, false},
        {"equal levels, right rule", {{Assoc::Right, {"X", "T"}}}, "", true, false},
        {"equal levels, left rule", {{Assoc::Left, {"X", "T"}}}, "", false, false},
        {"equal levels, nonassoc rule", {{Assoc::Nonassoc, {"X", "T"}}}, "", false, false},
        {"terminal below rule", {{Assoc::Left, {"T"}}, {Assoc::Left, {"X"}}}, "", false, false},
        {"rule without precedence", {{Assoc::Left, {"T"}}}, "", true, true},
        {"both without precedence", {}, "", true, true},
        {"explicit rule precedence", {{Assoc::Left, {"T"}}, {Assoc::Left, {"HIGH"}}}, "HIGH", false, false},
    };
    for (const auto &c : cases) {
        // State after X holds [b : X ., a : X . T Y]: the reduce comes first.
        auto t = table_of({"X", "T", "Y"}, c.prec,
                          {{"s : b T", ""}, {"s : a", ""}, {"b : X", c.b_prec}, {"a : X T Y", ""}});
        int st = after(*t, "X");
        int action = t->action_for(st, "T").value_or(0);
        if (c.shifts) EXPECT_GT(action, 0) << c.what;
        else EXPECT_EQ(action, -3) << c.what;
        if (c.recorded) {
            EXPECT_THAT(t->sr_conflicts(), ElementsAre(SRConflict{st, "'T'", "shift", "b : X"})) << c.what;
        } else {
            EXPECT_TRUE(t->sr_conflicts().empty()) << c.what;
        }
    }
}

TEST(ConflictRules, NonassocChainsGroupToTheLeftInsteadOfFailing) {
    PG pg({"NUM", "<"}, {{Assoc::Nonassoc, {"<"}}});
    pg.production("e : e < e")(bracket);
    pg.production("e : NUM")([](Recorder &, std::span<V> v) { return v[0]; });
    auto parser = pg.build();
    EXPECT_EQ(parse(parser, "1 < 2 < 3"), "[[1 < 2] < 3]");
}

TEST(ConflictRules, LowerRuleWinsAReduceReducePairInEitherItemOrder) {
    // Registration order decides the rule numbers; the closure puts the items
    // of b before those of a in the second grammar.
    const std::vector<std::vector<std::pair<std::string, std::string>>> grammars = {
        {{"s : a T", ""}, {"s : b T", ""}, {"a : X", ""}, {"b : X", ""}},
        {{"s : b T", ""}, {"s : a T", ""}, {"a : X", ""}, {"b : X", ""}},
    };
    for (const auto &rules : grammars) {
        auto t = table_of({"X", "T"}, {}, rules);
        int st = after(*t, "X");
        EXPECT_EQ(t->action_for(st, "T"), -3);
        EXPECT_THAT(t->rr_conflicts(), ElementsAre(RRConflict{st, "a : X", "b : X"}));
    }
}

TEST(ConflictRules, AnActionMeetingAcceptFails) {
    try {
        table_of({"X"}, {}, {{"s : a", ""}, {"a : s", ""}, {"a : X", ""}});
        FAIL() << "built";
    } catch (const lalr::ParserGeneratorError &e) {
        EXPECT_STREQ(e.what(), "Unknown conflict in state 1");
    }
}

TEST(States, KernelsInDifferentOrdersAreDifferentStates) {
    // After P the closure lists a's items before b's, after Q the other way
    // round, so the two kernels {a : X . Y, b : X . Y} differ in order.
    auto t = table_of({"P", "Q", "X", "Y"}, {},
                      {{"s : P x1", ""}, {"s : Q x2", ""}, {"x1 : a", ""}, {"x1 : b", ""},
                       {"x2 : b", ""}, {"x2 : a", ""}, {"a : X Y", ""}, {"b : X Y", ""}});
    EXPECT_EQ(t->num_states(), 14);
    int xp = after(*t, "X", after(*t, "P"));
    int xq = after(*t, "X", after(*t, "Q"));
    EXPECT_NE(xp, xq);
    EXPECT_NE(after(*t, "Y", xp), after(*t, "Y", xq));
    // Both XY states resolve the same pair of reductions on "$end".
    EXPECT_EQ(t->rr_conflicts().size(), 2u);
    EXPECT_EQ(t->action_for(after(*t, "Y", xq), "$end"), -7);
}

TEST(States, NoTransitionLeadsToStateZero) {
    auto t = table_of({"A", "B"}, {}, {{"s : A s", ""}, {"s : B", ""}});
    int accepts = 0;
    for (int s = 0; s < t->num_states(); ++s) {
        for (const auto &[name, a] : t->lr_action(s)) {
            if (a != 0) continue;
            EXPECT_EQ(name, "$end");  // 0 only ever means accept
            ++accepts;
        }
        for (const auto &[name, g] : t->lr_goto(s)) EXPECT_GT(g, 0);
    }
    EXPECT_EQ(accepts, 1);
}

TEST(Tables, DefaultReductionsOnlyForASingleReduction) {
    auto t = table_of({"A", "B", "C", "X", "T", "U"}, {},
                      {{"s : a B", ""}, {"s : C", ""}, {"s : p T", ""}, {"s : q U", ""},
                       {"a : A", ""}, {"p : X", ""}, {"q : X", ""}});
    EXPECT_EQ(t->default_reductions()[size_t(after(*t, "A"))], -5);  // reduce a : A on B only
    EXPECT_EQ(t->default_reductions()[size_t(after(*t, "C"))], -2);  // reduce s : C on $end only
    EXPECT_EQ(t->default_reductions()[size_t(after(*t, "X"))], 0);   // p on T, q on U
    EXPECT_EQ(t->default_reductions()[0], 0);                        // shifts only
    int accept = *t->goto_for(0, "s");
    EXPECT_EQ(t->default_reductions()[size_t(accept)], 0);  // accept
    int defaults = 0;
    for (int32_t d : t->default_reductions()) defaults += d != 0;
    EXPECT_EQ(defaults, 5);  // after A, C, a B, p T and q U
}

TEST(Tables, EmptyRulesAndNullableSequencesGetLookaheads) {
    // opt and more are nullable: after A, both B and C (through the empty
    // `more`) and $end must be lookaheads of the empty rules.
    PG pg({"A", "B", "C"});
    pg.production("s : A opt more")(bracket);
    pg.production("opt : ")(bracket);
    pg.production("opt : B")(bracket);
    pg.production("more : ")(bracket);
    pg.production("more : C")(bracket);
    auto parser = pg.build();
    EXPECT_EQ(parse(parser, "A"), "[A [] []]");
    EXPECT_EQ(parse(parser, "A B"), "[A [B] []]");
    EXPECT_EQ(parse(parser, "A C"), "[A [] [C]]");
    EXPECT_EQ(parse(parser, "A B C"), "[A [B] [C]]");
    const auto &t = parser.lr_table();
    int st = after(t, "A");
    EXPECT_EQ(t.action_for(st, "C"), -2);
    EXPECT_EQ(t.action_for(st, "$end"), -2);
}

TEST(Tables, ByNameViewsListEntriesInTheOrderMade) {
    auto t = table_of({"NUM", "+"}, {{Assoc::Left, {"+"}}}, {{"e : e + e", ""}, {"e : NUM", ""}});
    // State 0: shift NUM; goto e.
    int num = after(*t, "NUM");
    EXPECT_THAT(t->lr_action(0), ElementsAre(std::pair<std::string, int>{"NUM", num}));
    EXPECT_THAT(t->lr_goto(0), ElementsAre(std::pair<std::string, int>{"e", *t->goto_for(0, "e")}));
    EXPECT_FALSE(t->action_for(0, "+"));
    EXPECT_FALSE(t->action_for(0, "nonsense"));
    EXPECT_FALSE(t->goto_for(0, "NUM"));
    int e = *t->goto_for(0, "e");
    EXPECT_THAT(t->lr_action(e), ElementsAre(std::pair<std::string, int>{"$end", 0},
                                             std::pair<std::string, int>{"+", after(*t, "+", e)}));
}

}  // namespace
