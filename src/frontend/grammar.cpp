// orvel's grammar: the terminals, the precedence table and the rules of
// grammar.def with their actions, built into LALR(1) tables once per process
// (or read from the table cache under "orvel_grammar").
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/actions.h"
#include "frontend/operators.h"
#include "frontend/parser.h"
#include "frontend/tokens.h"
#include "lalr/cache.h"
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

// ---- words of the declarations --------------------------------------------

// The blank-separated words of a rule text or a precedence level, one after
// the other: `for (Words w(text); !w.done(); w.next()) ... w.word() ...`.
class Words {
public:
    constexpr explicit Words(std::string_view text) : rest_(text) { next(); }
    constexpr bool done() const { return word_.empty(); }
    constexpr std::string_view word() const { return word_; }
    constexpr void next() {
        size_t start = rest_.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            word_ = rest_ = {};
            return;
        }
        rest_.remove_prefix(start);
        size_t end = rest_.find(' ');
        word_ = rest_.substr(0, end);
        rest_.remove_prefix(word_.size());
    }

private:
    std::string_view rest_, word_;
};

// A rule text's left side and right side ("" for an empty rule).
constexpr std::string_view left_side(std::string_view rule) { return Words(rule).word(); }
constexpr std::string_view right_side(std::string_view rule) {
    size_t colon = rule.find(" :");
    std::string_view rest = rule.substr(colon + 2);
    return rest.substr(rest.empty() ? 0 : 1);
}

// The precedence table (operators.h), lowest level first: each level's own
// terminals and the symbols of the operators placed there. Levels count
// from 1; a higher level binds tighter.
std::vector<lalr::PrecedenceEntry> precedence_table() {
    std::vector<lalr::PrecedenceEntry> table;
    for (const PrecedenceLevel &level : kPrecedence) {
        std::vector<std::string> terminals;
        for (Words w(level.terminals); !w.done(); w.next()) terminals.emplace_back(w.word());
        for (const Operator &op : kOperators)
            if (op.placed() && op.level == level.level) terminals.emplace_back(op.symbol);
        table.emplace_back(level.assoc, std::move(terminals));
    }
    return table;
}

// ---- what the declarations must agree on -----------------------------------

constexpr bool is_terminal(std::string_view name) {
    for (std::string_view t : RULES)
        if (t == name) return true;
    return false;
}

constexpr bool is_nonterminal(std::string_view name) {
    for (const RuleDecl &r : kRules)
        if (left_side(r.text) == name) return true;
    return false;
}

// The level at which the terminal `name` is placed, or Level::None.
constexpr Level terminal_level(std::string_view name) {
    for (const PrecedenceLevel &level : kPrecedence)
        for (Words w(level.terminals); !w.done(); w.next())
            if (w.word() == name) return level.level;
    for (const Operator &op : kOperators)
        if (op.placed() && op.symbol == name) return op.level;
    return Level::None;
}

constexpr bool has_precedence(std::string_view name) { return terminal_level(name) != Level::None; }

// Every symbol of a rule is a terminal or the left side of a rule, and every
// precedence a rule names is in the precedence table. (A misspelt symbol
// would otherwise become a nonterminal without rules.)
constexpr bool rules_are_declared() {
    for (const RuleDecl &r : kRules) {
        if (is_terminal(left_side(r.text))) return false;
        for (Words w(right_side(r.text)); !w.done(); w.next())
            if (!is_terminal(w.word()) && !is_nonterminal(w.word())) return false;
        if (!r.precedence.empty() && !has_precedence(r.precedence)) return false;
    }
    return true;
}
static_assert(rules_are_declared(), "a rule of grammar.def names an unknown symbol or precedence");

// The precedence table lists each level once, in order, and names terminals
// only, each at one level; every operator that builds an expression has a
// level, and the others none.
constexpr bool precedence_is_declared() {
    for (size_t i = 0; i < std::size(kPrecedence); ++i)
        if (kPrecedence[i].level != Level(i + 1)) return false;
    for (const PrecedenceLevel &level : kPrecedence)
        for (Words w(level.terminals); !w.done(); w.next())
            if (!is_terminal(w.word()) || terminal_level(w.word()) != level.level) return false;
    for (const Operator &op : kOperators) {
        bool builds = op.role != OperatorRole::Augmented && op.role != OperatorRole::Subscript;
        if (builds != (op.level != Level::None)) return false;
        if (op.placed() && terminal_level(op.symbol) != op.level) return false;
    }
    return true;
}
static_assert(precedence_is_declared(), "the precedence table names a terminal that RULES lacks, or twice");

// The rules in which an operator symbol stands: the right side is `before`,
// the symbol, then `after`.
struct OperatorRule {
    std::string_view left, before, after;

    // The symbol of `rule` if it has this form, else "".
    constexpr std::string_view symbol_of(std::string_view rule) const {
        std::string_view right = right_side(rule);
        if (left_side(rule) != left || right.size() <= before.size() + after.size() ||
            !right.starts_with(before) || !right.ends_with(after))
            return {};
        return right.substr(before.size(), right.size() - before.size() - after.size());
    }
    constexpr bool has_rule_for(std::string_view symbol) const {
        for (const RuleDecl &r : kRules)
            if (symbol_of(r.text) == symbol) return true;
        return false;
    }
};

constexpr OperatorRule kExpressionRule{"bin_expr", "expr ", " expr"};
constexpr OperatorRule kAugmentedRule{"aug_assign", "prefix_expr ", " expr"};
constexpr OperatorRule kUnaryRule{"unary_expr", "", " expr"};
constexpr OperatorRule kMethodRule{"binop", "", ""};
constexpr OperatorRule kUnaryMethodRule{"uop", "", ""};
// Prefix minus has a rule of its own: `-` is a `binop` too.
constexpr OperatorRule kNegationRule{"operator", "OPERATOR ", " op_none block"};

constexpr const OperatorRule *expression_rule(OperatorRole role) {
    switch (role) {
        case OperatorRole::Binary:
        case OperatorRole::Comparison:
        case OperatorRole::Boolean: return &kExpressionRule;
        case OperatorRole::Augmented: return &kAugmentedRule;
        case OperatorRole::Unary: return &kUnaryRule;
        default: return nullptr;
    }
}

// The operators of operators.h and the operator rules of grammar.def are the
// same: each operator has the rules of its role (and of its method, if it
// has one), each operator rule has its operator, and a prefix operator's
// rule binds at the operator's level.
constexpr bool operators_agree_with_rules() {
    for (const Operator &op : kOperators) {
        const OperatorRule *expression = expression_rule(op.role);
        if (expression && !expression->has_rule_for(op.symbol)) return false;
        bool method_rule = op.unary() ? kUnaryMethodRule.has_rule_for(op.symbol) ||
                                            kNegationRule.has_rule_for(op.symbol)
                                      : kMethodRule.has_rule_for(op.symbol);
        if (op.method.empty() == method_rule) return false;
    }
    for (const RuleDecl &r : kRules) {
        for (const OperatorRule *shape : {&kExpressionRule, &kAugmentedRule, &kUnaryRule}) {
            if (left_side(r.text) != shape->left) continue;
            std::string_view symbol = shape->symbol_of(r.text);
            const Operator *op = find_operator(symbol, shape == &kUnaryRule);
            if (symbol.empty() || !op || expression_rule(op->role) != shape) return false;
            // A prefix operator's rule binds at the operator's level.
            if (shape == &kUnaryRule && terminal_level(r.precedence) != op->level) return false;
        }
        for (const OperatorRule *shape : {&kMethodRule, &kUnaryMethodRule}) {
            if (left_side(r.text) != shape->left) continue;
            const Operator *op = find_operator(shape->symbol_of(r.text), shape == &kUnaryMethodRule);
            if (!op || op->method.empty()) return false;
        }
    }
    return true;
}
static_assert(operators_agree_with_rules(), "operators.h and the operator rules of grammar.def differ");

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

const lalr::KnownTables *g_known_tables = nullptr;

using Generator = lalr::ParserGenerator<SymValue, Parser>;

// The generator with orvel's terminals, precedence, rules and error hook.
std::unique_ptr<Generator> make_generator() {
    std::vector<std::string> tokens(RULES.begin(), RULES.end());
    auto pg = std::make_unique<Generator>(std::move(tokens), precedence_table(), "orvel_grammar");
    pg->reserve(std::size(kRules));
    for (const RuleDecl &r : kRules) {
        std::optional<std::string> prec;
        if (!r.precedence.empty()) prec = std::string(r.precedence);
        pg->production(r.text, prec)(r.action);
    }
    pg->error([](Parser &p, const lalr::Token &t) { p.error_handler(t); });
    return pg;
}

// Tokens of the shared lexer map to terminals by their kind's index.
GrammarParser with_token_kinds(GrammarParser parser) {
    parser.set_token_kinds(std::span<const std::string_view>(token_kinds()));
    return parser;
}

GrammarParser build_grammar(lalr::CacheUse cache_use) {
    std::unique_ptr<Generator> pg = make_generator();
    pg->set_known_tables(g_known_tables);
    GrammarParser parser = with_token_kinds(pg->build(cache_use));

    std::vector<std::string> report = conflict_report(parser.lr_table());
    for (const std::string &line : report) std::printf("%s\n", line.c_str());
    if (!report.empty()) std::fflush(stdout);
    return parser;
}

// The driver of the first build, from the cache file when it is valid.
// Drivers are kept for the life of the process and never torn down: the exit
// does not wait for the tables and the grammar to be freed piece by piece, and
// a parse still running on replaced tables keeps them.
const GrammarParser &first_grammar() {
    static const GrammarParser &parser = *new GrammarParser(build_grammar(lalr::CacheUse::Read));
    return parser;
}

// The driver over tables built from the grammar after the first build's
// tables were found inconsistent; null until then.
std::atomic<const GrammarParser *> g_rebuilt{nullptr};
std::mutex g_rebuild_mutex;

}  // namespace

const GrammarParser &orvel_grammar() {
    if (const GrammarParser *rebuilt = g_rebuilt.load(std::memory_order_acquire)) return *rebuilt;
    return first_grammar();
}

const GrammarParser *rebuilt_grammar(const GrammarParser &failed) {
    std::lock_guard<std::mutex> lock(g_rebuild_mutex);
    if (const GrammarParser *rebuilt = g_rebuilt.load(std::memory_order_acquire))
        return rebuilt == &failed ? nullptr : rebuilt;
    if (failed.lr_table().source() != lalr::TableSource::Cache) return nullptr;
    const GrammarParser *rebuilt = new GrammarParser(build_grammar(lalr::CacheUse::Replace));
    g_rebuilt.store(rebuilt, std::memory_order_release);
    return rebuilt;
}

void prepare_front_end() { (void)orvel_grammar(); }

void use_known_tables(const lalr::KnownTables *tables) { g_known_tables = tables; }

std::optional<GrammarParser> orvel_grammar_from_cache_text(std::string_view text) {
    // The generator only lends its actions and error hook to the drivers
    // made here; like the process's own driver it is never torn down.
    static const Generator &generator = *make_generator().release();
    const std::shared_ptr<const lalr::Grammar> &grammar = orvel_grammar().lr_table().grammar_ptr();
    std::optional<lalr::CacheData> data = lalr::parse_cache_data(text, *grammar);
    if (!data || !lalr::data_is_valid(*grammar, *data)) return std::nullopt;
    auto table = std::make_shared<const lalr::LRTable>(lalr::LRTable::from_cache(grammar, *data));
    return with_token_kinds(generator.driver_for(std::move(table)));
}

}  // namespace orvel
