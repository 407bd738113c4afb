// The storage of the parse tables, and `from_grammar`, which runs the phases
// of their construction (lalr/construction.h).
#include "lalr/lrtable.h"

#include <algorithm>
#include <atomic>

#include "lalr/construction.h"
#include "lalr/image_io.h"

namespace lalr {

namespace {
// Raised once per from_grammar call that gets through every phase. Tables read by from_image leave
// it alone, so construction_count tells whether a table was built or loaded. It is atomic because
// tables may be built on several threads.
std::atomic<uint64_t> g_constructions{0};
}

// ---------------------------------------------------------------------------
// LRTable

LRTable::LRTable(std::shared_ptr<const Grammar> grammar, int num_states, TableSource source)
    : grammar_(std::move(grammar)), source_(source), num_states_(num_states) {
    num_columns_ = grammar_->num_action_columns();
    num_nonterminals_ = grammar_->num_nonterminals();
    size_t rules = grammar_->productions.size();
    // set_action and set_goto narrow values and column numbers to 16 bits, so the sizes are
    // bounded here, before any array is allocated.
    if (num_states > kMaxSize || rules > size_t(kMaxSize) || num_columns_ > kMaxSize || num_nonterminals_ > kMaxSize)
        throw ParserGeneratorError("Grammar too large: " + std::to_string(num_states) + " states, " +
                                   std::to_string(rules) + " rules (at most " + std::to_string(kMaxSize) + " each)");
    // Cells start at kNoAction rather than 0, because 0 is the accept action. gotos_ stays empty:
    // goto_rows_ holds -1 until set_goto gives a state its row.
    actions_.assign(size_t(num_states) * size_t(num_columns_), int16_t(kNoAction));
    goto_rows_.assign(size_t(num_states), -1);
    action_order_.resize(size_t(num_states));
    goto_order_.resize(size_t(num_states));
    default_reductions_.assign(size_t(num_states), 0);
}

// Takes only the column counts from the grammar. The state count and all arrays stay unset until
// from_image fills them.
LRTable::LRTable(std::shared_ptr<const Grammar> grammar, TableSource source)
    : grammar_(std::move(grammar)), source_(source) {
    num_columns_ = grammar_->num_action_columns();
    num_nonterminals_ = grammar_->num_nonterminals();
}

namespace {
constexpr std::string_view kTableMagic = "lalr table image 1\n";
}

// The order of the writes is the format, and from_image must read in the same order. The state
// count goes near the front because the two groups of order arrays carry no count of their own:
// the reader expects one array per state.
std::string LRTable::image() const {
    ImageWriter w;
    w.bytes(kTableMagic.data(), kTableMagic.size());
    w.number(uint32_t(num_states_));
    w.number(uint32_t(num_columns_));
    w.number(uint32_t(num_nonterminals_));
    w.array(actions_);
    w.array(goto_rows_);
    w.array(gotos_);
    for (const auto &order : action_order_) w.array(order);
    for (const auto &order : goto_order_) w.array(order);
    w.array(default_reductions_);
    w.list(sr_conflicts_, [&](const SRConflict &c) {
        w.number(uint32_t(c.state));
        w.text(c.terminal);
        w.text(c.action);
        w.text(c.rule);
    });
    w.list(rr_conflicts_, [&](const RRConflict &c) {
        w.number(uint32_t(c.state));
        w.text(c.chosen);
        w.text(c.rejected);
    });
    return w.take();
}

std::optional<LRTable> LRTable::from_image(std::shared_ptr<const Grammar> grammar, std::string_view image,
                                           TableSource source) {
    ImageReader r(image);
    if (r.take(kTableMagic.size()) != kTableMagic) return std::nullopt;
    LRTable t(std::move(grammar), source);
    t.num_states_ = int(r.number());
    const size_t states = size_t(t.num_states_);
    // Cells are found by row times column count, so an image whose counts differ from the
    // grammar's would be read at the wrong places.
    if (r.number() != uint32_t(t.num_columns_) || r.number() != uint32_t(t.num_nonterminals_) ||
        t.num_states_ > kMaxSize)
        return std::nullopt;
    t.actions_ = r.array<int16_t>();
    t.goto_rows_ = r.array<int32_t>();
    t.gotos_ = r.array<int16_t>();
    t.action_order_.resize(states);
    for (auto &order : t.action_order_) order = r.array<int16_t>();
    t.goto_order_.resize(states);
    for (auto &order : t.goto_order_) order = r.array<int16_t>();
    t.default_reductions_ = r.array<int32_t>();
    t.sr_conflicts_ = r.list<SRConflict>([&] {
        SRConflict c;
        c.state = int(r.number());
        c.terminal = r.text();
        c.action = r.text();
        c.rule = r.text();
        return c;
    });
    t.rr_conflicts_ = r.list<RRConflict>([&] {
        RRConflict c;
        c.state = int(r.number());
        c.chosen = r.text();
        c.rejected = r.text();
        return c;
    });
    // The arrays have the sizes the states and symbols give them, and every
    // goto row lies within them: an image that reads is one of these tables.
    const size_t rows = t.num_nonterminals_ ? t.gotos_.size() / size_t(t.num_nonterminals_) : 0;
    // The division above rounds down, and multiplying back exposes a partial row: with 3
    // nonterminals and 7 cells, rows is 2 and 2 * 3 is not 7. Without nonterminals, gotos_ must be
    // empty.
    bool fits = r.at_end() && t.actions_.size() == states * size_t(t.num_columns_) &&
                t.goto_rows_.size() == states && t.default_reductions_.size() == states &&
                rows * size_t(t.num_nonterminals_) == t.gotos_.size();
    // -1 is a valid entry, for a state without gotos.
    for (int32_t row : t.goto_rows_) fits = fits && row >= -1 && row < int32_t(rows);
    if (!fits) return std::nullopt;
    return t;
}

uint64_t LRTable::construction_count() { return g_constructions.load(); }

void LRTable::set_action(int state, int column, int32_t value) {
    int16_t &slot = actions_[size_t(state) * size_t(num_columns_) + size_t(column)];
    // Only the first write to a cell records its column. A later write replaces the value and
    // keeps the column's place in the order. The test has to come before the store.
    if (slot == kNoAction) action_order_[size_t(state)].push_back(int16_t(column));
    slot = int16_t(value);
}

void LRTable::set_goto(int state, int nonterminal, int32_t target) {
    int32_t &row = goto_rows_[size_t(state)];
    // A state gets a goto row at its first goto, so states without gotos take no space. With 4
    // nonterminals and 8 cells in use, the new row is 2 and the array grows to 12; the row number
    // must be taken before the resize.
    if (row < 0) {
        row = int32_t(gotos_.size() / size_t(num_nonterminals_));
        gotos_.resize(gotos_.size() + size_t(num_nonterminals_), int16_t(kNoGoto));
    }
    // Taken after the resize, which may move the cells.
    int16_t &slot = gotos_[size_t(row) * size_t(num_nonterminals_) + size_t(nonterminal)];
    if (slot == kNoGoto) goto_order_[size_t(state)].push_back(int16_t(nonterminal));
    slot = int16_t(target);
}

// The span views the table's own storage, so a later set_action on this state may invalidate it.
std::span<const int16_t> LRTable::action_columns(int state) const { return action_order_[size_t(state)]; }
std::span<const int16_t> LRTable::goto_columns(int state) const { return goto_order_[size_t(state)]; }

std::vector<std::pair<std::string, int>> LRTable::lr_action(int state) const {
    // Pairs come in the order in which the cells were first set, not in column order.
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
    // Accept is returned as a present 0, distinct from the empty result for an unknown terminal, a
    // state out of range or an empty cell.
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

// Must run after the last set_action. If all filled cells of a state hold -3, its default is -3
// and the parser reduces by rule 3 without reading a token. Empty cells are ignored, so a wrong
// token may be noticed only after such reductions.
void LRTable::compute_default_reductions() {
    for (int s = 0; s < num_states_; ++s) {
        const auto &cols = action_order_[size_t(s)];
        int32_t value = 0;
        if (!cols.empty()) {
            int32_t first = action(s, cols[0]);
            bool single = std::all_of(cols.begin(), cols.end(), [&](int16_t c) { return action(s, c) == first; });
            // A lone shift or accept gives no default, since both depend on the lookahead; 0 makes
            // the parser read one.
            if (single && first < 0) value = first;
        }
        default_reductions_[size_t(s)] = value;
    }
}

// The phases: the LR(0) automaton (lr0.cpp), the lookaheads (lalr.cpp), the
// action and goto maps with their conflicts (conflicts.cpp).
LRTable LRTable::from_grammar(std::shared_ptr<Grammar> grammar) {
    // The construction keeps a reference to the grammar and writes its marks and lookaheads into
    // it, so two builds must not share one grammar at the same time. Each phase uses the results
    // of the one before.
    LRConstruction c(*grammar);
    c.lr0_items();
    c.add_lalr_lookaheads();
    LRTable table = c.make_table(grammar);
    ++g_constructions;
    return table;
}

}  // namespace lalr
