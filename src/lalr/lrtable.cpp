// The storage of the parse tables, and `from_grammar`, which runs the phases
// of their construction (lalr/construction.h).
#include "lalr/lrtable.h"

#include <algorithm>
#include <atomic>

#include "lalr/construction.h"

namespace lalr {

namespace {
std::atomic<uint64_t> g_constructions{0};
}

// ---------------------------------------------------------------------------
// LRTable

LRTable::LRTable(std::shared_ptr<const Grammar> grammar, int num_states, TableSource source)
    : grammar_(std::move(grammar)), source_(source), num_states_(num_states) {
    num_columns_ = grammar_->num_action_columns();
    num_nonterminals_ = grammar_->num_nonterminals();
    size_t rules = grammar_->productions.size();
    if (num_states > kMaxSize || rules > size_t(kMaxSize) || num_columns_ > kMaxSize || num_nonterminals_ > kMaxSize)
        throw ParserGeneratorError("Grammar too large: " + std::to_string(num_states) + " states, " +
                                   std::to_string(rules) + " rules (at most " + std::to_string(kMaxSize) + " each)");
    actions_.assign(size_t(num_states) * size_t(num_columns_), int16_t(kNoAction));
    goto_rows_.assign(size_t(num_states), -1);
    action_order_.resize(size_t(num_states));
    goto_order_.resize(size_t(num_states));
    default_reductions_.assign(size_t(num_states), 0);
}

uint64_t LRTable::construction_count() { return g_constructions.load(); }

void LRTable::set_action(int state, int column, int32_t value) {
    int16_t &slot = actions_[size_t(state) * size_t(num_columns_) + size_t(column)];
    if (slot == kNoAction) action_order_[size_t(state)].push_back(int16_t(column));
    slot = int16_t(value);
}

void LRTable::set_goto(int state, int nonterminal, int32_t target) {
    int32_t &row = goto_rows_[size_t(state)];
    if (row < 0) {
        row = int32_t(gotos_.size() / size_t(num_nonterminals_));
        gotos_.resize(gotos_.size() + size_t(num_nonterminals_), int16_t(kNoGoto));
    }
    int16_t &slot = gotos_[size_t(row) * size_t(num_nonterminals_) + size_t(nonterminal)];
    if (slot == kNoGoto) goto_order_[size_t(state)].push_back(int16_t(nonterminal));
    slot = int16_t(target);
}

std::span<const int16_t> LRTable::action_columns(int state) const { return action_order_[size_t(state)]; }
std::span<const int16_t> LRTable::goto_columns(int state) const { return goto_order_[size_t(state)]; }

std::vector<std::pair<std::string, int>> LRTable::lr_action(int state) const {
    std::vector<std::pair<std::string, int>> out;
    for (int16_t c : action_order_[size_t(state)]) out.emplace_back(grammar_->column_name(c), action(state, c));
    return out;
}

std::vector<std::pair<std::string, int>> LRTable::lr_goto(int state) const {
    std::vector<std::pair<std::string, int>> out;
    for (int16_t n : goto_order_[size_t(state)])
        out.emplace_back(grammar_->symbol_name(grammar_->nonterminal_symbol(n)), goto_state(state, n));
    return out;
}

std::optional<int> LRTable::action_for(int state, std::string_view terminal) const {
    int c = grammar_->find_terminal_column(terminal);
    if (c < 0 || state < 0 || state >= num_states_) return std::nullopt;
    int32_t v = action(state, c);
    if (v == kNoAction) return std::nullopt;
    return v;
}

std::optional<int> LRTable::goto_for(int state, std::string_view nonterminal) const {
    int n = grammar_->find_nonterminal(nonterminal);
    if (n < 0 || n >= num_nonterminals_ || state < 0 || state >= num_states_) return std::nullopt;
    int32_t v = goto_state(state, n);
    if (v == kNoGoto) return std::nullopt;
    return v;
}

void LRTable::compute_default_reductions() {
    for (int s = 0; s < num_states_; ++s) {
        const auto &cols = action_order_[size_t(s)];
        int32_t value = 0;
        if (!cols.empty()) {
            int32_t first = action(s, cols[0]);
            bool single = std::all_of(cols.begin(), cols.end(), [&](int16_t c) { return action(s, c) == first; });
            if (single && first < 0) value = first;
        }
        default_reductions_[size_t(s)] = value;
    }
}

// The phases: the LR(0) automaton (lr0.cpp), the lookaheads (lalr.cpp), the
// action and goto maps with their conflicts (conflicts.cpp).
LRTable LRTable::from_grammar(std::shared_ptr<Grammar> grammar) {
    LRConstruction c(*grammar);
    c.lr0_items();
    c.add_lalr_lookaheads();
    LRTable table = c.make_table(grammar);
    ++g_constructions;
    return table;
}

}  // namespace lalr
