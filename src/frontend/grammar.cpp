// orvel's grammar: the terminals, the precedence table and the rules of
// grammar.def with their actions, built into LALR(1) tables once per process
// (or read from the table cache under "orvel_grammar").
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/actions.h"
#include "frontend/parser.h"
#include "frontend/tokens.h"
#include "lalr/parsergenerator.h"

namespace orvel {

namespace {

// A line of grammar.def.
struct RuleDecl {
    int number;
    std::string_view text;
    Action action;
    std::string_view precedence;  // "" for the rightmost terminal's
};

constexpr RuleDecl kRules[] = {
#define RULE(number, action, text, precedence) {number, text, &actions::action, precedence},
#include "frontend/grammar.def"
#undef RULE
};

constexpr bool numbered_in_order() {
    for (size_t i = 0; i < std::size(kRules); ++i)
        if (kRules[i].number != int(i) + 1) return false;
    return true;
}
static_assert(numbered_in_order(), "grammar.def lists the rules by their numbers, from 1 on");

// Lowest level first.
std::vector<lalr::PrecedenceEntry> precedence_table() {
    using lalr::Assoc;
    return {
        {Assoc::Nonassoc, {"YIELD", "SUPER", "IDENTIFIER"}},
        {Assoc::Right, {"->"}},
        {Assoc::Right, {"?", ":"}},
        {Assoc::Left, {"OR"}},
        {Assoc::Left, {"AND"}},
        {Assoc::Left, {"<<", ">>"}},
        {Assoc::Nonassoc, {">", "<", ">=", "<=", "!==", "==="}},
        {Assoc::Left, {"!=", "=="}},
        {Assoc::Nonassoc, {"BY"}},
        {Assoc::Nonassoc, {"DOTDOT", "DOTDOTLT"}},
        {Assoc::Nonassoc, {"("}},
        {Assoc::Left, {"&", "|"}},
        {Assoc::Left, {"+", "-"}},
        {Assoc::Left, {"*", "/", "%"}},
        {Assoc::Left, {"!"}},
        {Assoc::Right, {"^"}},
    };
}

// A recorded conflict as the host prints it: a tuple when the table was just
// built, a list when it came back from the cache.
std::string show_entry(bool from_cache, const std::string &state, std::initializer_list<std::string> texts) {
    std::string out = from_cache ? "[" : "(";
    out += state;
    for (const std::string &t : texts) out += ", " + lalr::quote_name(t);
    out += from_cache ? "]" : ")";
    return out;
}

}  // namespace

std::vector<std::string> conflict_report(const lalr::LRTable &table) {
    std::vector<std::string> lines;
    bool from_cache = table.source() == lalr::TableSource::Cache;
    if (!table.rr_conflicts().empty()) {
        std::string line = "[";
        for (const lalr::RRConflict &c : table.rr_conflicts()) {
            if (line.size() > 1) line += ", ";
            line += show_entry(from_cache, std::to_string(c.state), {c.chosen, c.rejected});
        }
        lines.push_back(line + "]");
    }
    if (!table.sr_conflicts().empty()) {
        std::string line = "[";
        for (const lalr::SRConflict &c : table.sr_conflicts()) {
            if (line.size() > 1) line += ", ";
            line += show_entry(from_cache, std::to_string(c.state), {c.terminal, c.action, c.rule});
        }
        lines.push_back(line + "]");
    }
    return lines;
}

namespace {

GrammarParser build_grammar() {
    std::vector<std::string> tokens(RULES.begin(), RULES.end());
    lalr::ParserGenerator<SymValue, Parser> pg(std::move(tokens), precedence_table(), "orvel_grammar");
    pg.reserve(std::size(kRules));
    for (const RuleDecl &r : kRules) {
        std::optional<std::string> prec;
        if (!r.precedence.empty()) prec = std::string(r.precedence);
        pg.production(r.text, prec)(r.action);
    }
    pg.error([](Parser &p, const lalr::Token &t) { p.error_handler(t); });
    GrammarParser parser = pg.build();
    parser.set_token_kinds(std::span<const std::string_view>(token_kinds()));

    std::vector<std::string> report = conflict_report(parser.lr_table());
    for (const std::string &line : report) std::printf("%s\n", line.c_str());
    if (!report.empty()) std::fflush(stdout);
    return parser;
}

}  // namespace

const GrammarParser &orvel_grammar() {
    // Kept for the life of the process and never torn down: the exit does not
    // wait for the tables and the grammar to be freed piece by piece.
    static const GrammarParser &parser = *new GrammarParser(build_grammar());
    return parser;
}

void prepare_front_end() { (void)orvel_grammar(); }

}  // namespace orvel
