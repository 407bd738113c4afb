// LALR(1) parse tables and their construction: the LR(0) states, lookaheads
// from the reads, includes and lookback relations (defined in lrtable.cpp),
// then the tables with precedence-based conflict resolution.
//
// An `LRTable` holds, for each state, the action map (terminal -> action
// number: n > 0 shifts and goes to state n, -r reduces by rule r, 0 accepts),
// the goto map (nonterminal -> state), the default reduction (0, or -r when
// the state's only action, whatever the lookahead, is to reduce by rule r),
// and the shift/reduce and reduce/reduce conflicts recorded while resolving.
//
// The maps are stored densely, in 16-bit entries: the action of state s on
// terminal column c (0 .. T-1 in the grammar's terminal order, T for "$end")
// is `action(s, c)`, `kNoAction` when there is none; the goto of state s on
// nonterminal index i is `goto_state(s, i)`, `kNoGoto` when there is none
// (only states that have gotos own a goto row). A table therefore holds at
// most 32767 states and rules. The by-name views (`lr_action`, `lr_goto`,
// `action_for`, `goto_for`) list the entries in the order in which the
// construction made them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lalr/grammar.h"

namespace lalr {

// A recorded shift/reduce resolution: the state, the terminal's name in
// single quotes, the action that stays ("shift" or "reduce") and the printed
// rule involved.
struct SRConflict {
    int state = 0;
    std::string terminal;
    std::string action;
    std::string rule;
    bool operator==(const SRConflict &) const = default;
};

// A recorded reduce/reduce resolution: the state, the printed chosen rule and
// the printed rejected rule.
struct RRConflict {
    int state = 0;
    std::string chosen;
    std::string rejected;
    bool operator==(const RRConflict &) const = default;
};

struct CacheData;  // a decoded cache file, see lalr/cache.h

// Where a table came from.
enum class TableSource { Built, Cache };

class LRTable {
public:
    static constexpr int32_t kNoAction = INT16_MIN;
    static constexpr int32_t kNoGoto = -1;
    // The most states, rules, terminals or nonterminals a table can hold.
    static constexpr int kMaxSize = INT16_MAX;

    // Empty tables for `num_states` states (no actions, no gotos, no default
    // reductions, no conflicts). Throws ParserGeneratorError when the states,
    // rules or symbols do not fit in the table's 16-bit entries.
    LRTable(std::shared_ptr<const Grammar> grammar, int num_states, TableSource source);

    // Builds the tables from a grammar whose LR(0) items are built. Fills the
    // items' lookahead maps and the rules' closure marks. Throws
    // ParserGeneratorError("Shift/shift conflict in state %d") or
    // ParserGeneratorError("Unknown conflict in state %d").
    static LRTable from_grammar(std::shared_ptr<Grammar> grammar);

    // The tables read back from a cache file that `data_is_valid` accepted for
    // `grammar` (see lalr/cache.h). Defined in cache_read.cpp.
    static LRTable from_cache(std::shared_ptr<const Grammar> grammar, const CacheData &data);

    // Number of times `from_grammar` has run in this process.
    static uint64_t construction_count();

    const Grammar &grammar() const { return *grammar_; }
    const std::shared_ptr<const Grammar> &grammar_ptr() const { return grammar_; }
    TableSource source() const { return source_; }
    int num_states() const { return num_states_; }
    int num_columns() const { return num_columns_; }        // terminals + 1 ("$end")
    int num_nonterminals() const { return num_nonterminals_; }

    // --- dense access -----------------------------------------------------
    int32_t action(int state, int column) const {
        return actions_[size_t(state) * size_t(num_columns_) + size_t(column)];
    }
    int32_t goto_state(int state, int nonterminal) const {
        int32_t row = goto_rows_[size_t(state)];
        return row < 0 ? kNoGoto : gotos_[size_t(row) * size_t(num_nonterminals_) + size_t(nonterminal)];
    }
    // The raw arrays, for the driver: actions by state * num_columns() +
    // column; each state's goto row (-1 for none); gotos by row *
    // num_nonterminals() + nonterminal.
    const int16_t *action_data() const { return actions_.data(); }
    const int32_t *goto_row_data() const { return goto_rows_.data(); }
    const int16_t *goto_data() const { return gotos_.data(); }
    // One entry per state: 0 or -r.
    const std::vector<int32_t> &default_reductions() const { return default_reductions_; }
    const std::vector<SRConflict> &sr_conflicts() const { return sr_conflicts_; }
    const std::vector<RRConflict> &rr_conflicts() const { return rr_conflicts_; }

    // --- by name ---------------------------------------------------------
    // The action map of a state: (terminal name, action number) in entry order.
    std::vector<std::pair<std::string, int>> lr_action(int state) const;
    // The goto map of a state: (nonterminal name, state) in entry order.
    std::vector<std::pair<std::string, int>> lr_goto(int state) const;
    std::optional<int> action_for(int state, std::string_view terminal) const;
    std::optional<int> goto_for(int state, std::string_view nonterminal) const;
    // Terminal columns / nonterminal indices with an entry, in entry order.
    std::span<const int16_t> action_columns(int state) const;
    std::span<const int16_t> goto_columns(int state) const;

    // --- filling (construction and cache decoding) ------------------------
    // Sets an entry; a new key is appended to the state's entry order, an
    // existing key keeps its place. Values must fit the table (actions
    // between -kMaxSize and kMaxSize, gotos between 0 and kMaxSize).
    void set_action(int state, int column, int32_t value);
    void set_goto(int state, int nonterminal, int32_t target);
    // Room for `rows` goto rows, when their number is known ahead.
    void reserve_goto_rows(size_t rows) { gotos_.reserve(rows * size_t(num_nonterminals_)); }
    void set_default_reduction(int state, int32_t value) { default_reductions_[size_t(state)] = value; }
    // Computes the default reductions from the action maps.
    void compute_default_reductions();
    std::vector<SRConflict> &mutable_sr_conflicts() { return sr_conflicts_; }
    std::vector<RRConflict> &mutable_rr_conflicts() { return rr_conflicts_; }

private:
    std::shared_ptr<const Grammar> grammar_;
    TableSource source_;
    int num_states_ = 0;
    int num_columns_ = 0;
    int num_nonterminals_ = 0;
    std::vector<int16_t> actions_;
    std::vector<int32_t> goto_rows_;
    std::vector<int16_t> gotos_;
    std::vector<std::vector<int16_t>> action_order_;
    std::vector<std::vector<int16_t>> goto_order_;
    std::vector<int32_t> default_reductions_;
    std::vector<SRConflict> sr_conflicts_;
    std::vector<RRConflict> rr_conflicts_;
};

// ---------------------------------------------------------------------------
// The steps of the construction, exposed for tests and tools. `from_grammar`
// runs them in this order: lr0_items, add_lalr_lookaheads, then the tables.

// An ordered set of terminal columns: elements in insertion order, no repeats.
struct TerminalSet {
    std::vector<int> items;
    std::vector<uint64_t> bits;
    explicit TerminalSet(int width = 0) : bits((size_t(width) + 63) / 64) {}
    bool contains(int t) const { return (bits[size_t(t) >> 6] >> (t & 63)) & 1; }
    bool add(int t) {
        if (contains(t)) return false;
        bits[size_t(t) >> 6] |= uint64_t(1) << (t & 63);
        items.push_back(t);
        return true;
    }
};

// `digraph` over the nodes 0 .. n-1 with relation `R` and initial sets
// `initial` (set ids into `sets`, or -1 for none): the smallest sets F with
//   F(x) = initial(x) united with F(y) for every y such that x R y.
// Returns the result set id of every node. A node's result starts as its
// initial set itself (the same set object, extended in place), and all nodes
// of a strongly connected component end up sharing the root's set.
std::vector<int> digraph(int n, const std::vector<std::vector<int>> &R, const std::vector<int> &initial,
                         std::vector<TerminalSet> &sets);

// The working tables of one construction.
class LRConstruction {
public:
    explicit LRConstruction(Grammar &g);

    // A state is identified by its index in `states` (its object), a
    // transition by its index in `transitions`.
    using ItemList = std::vector<int>;  // item indices
    static constexpr int kEmpty = -1;   // goto result: the empty list

    // Closure of an item list (generation-stamped, see Production::lr0_added).
    ItemList lr0_closure(const ItemList &items);
    // Goto of state object `state` on symbol `x`: a state object, or kEmpty.
    int lr0_goto(int state, int x);
    // Builds and numbers the LR(0) states; state 0 is the closure of S' : . start.
    void lr0_items();
    // The lookaheads of the complete items, in these steps (the relations
    // are defined in lrtable.cpp):
    void add_lalr_lookaheads();
    std::vector<char> compute_nullable_nonterminals() const;  // by symbol id
    void find_nonterminal_transitions();                       // (p, A) pairs
    void compute_read_sets();                                  // Read(p, A)
    void compute_lookback_includes();                          // includes, lookback
    void compute_follow_sets();                                // Follow(p, A)
    void add_lookaheads();                                     // LA(q, A -> w)
    // The lookahead list of the item at position `pos` of state `state_number`
    // (after add_lookaheads), or null.
    const std::vector<int> *lookaheads(int state_number, size_t pos) const;
    // The action and goto tables, conflicts and default reductions.
    LRTable make_table(std::shared_ptr<const Grammar> grammar);

    // State objects; the number of state object i is numbering[i] (-1 when the
    // object was never numbered). `C[k]` is the object of state number k.
    std::vector<ItemList> states;
    std::vector<int> numbering;
    std::vector<int> C;
    // Nonterminal transitions (state number, nonterminal symbol id), in order.
    std::vector<std::pair<int, int>> transitions;

private:
    int lr0_goto_memo(int state, int x);
    int lr0_goto_items(int x, const ItemList &shifting);
    int transition_index(int state, int sym) const;
    std::vector<int> dr_relation(int t);
    std::vector<int> reads_relation(int t);
    int goto_number(int state_number, int sym);
    // The steps of make_table for one state.
    void add_actions(LRTable &table, int state_number, std::vector<int> &made_by);
    void add_gotos(LRTable &table, int state_number, std::vector<int> &seen);

    Grammar &g_;
    int generation_ = 0;
    std::vector<int> symbol_mark_;  // by symbol: generation whose closure offered its rules
    // Goto memo: one trie per symbol, keyed by item identity.
    std::vector<int> trie_roots_;                     // by symbol id, -1 until made
    std::vector<int> trie_end_;                       // by node: -2 unset, kEmpty, or state object
    std::unordered_map<uint64_t, int> trie_children_; // (node << 32 | item) -> node
    std::vector<int> goto_cache_;                     // (state object, symbol) -> result, -2 unknown
    std::vector<int> transition_ids_;                 // (state number, nonterminal) -> transition
    std::vector<char> nullable_;
    std::vector<TerminalSet> sets_;
    std::vector<int> read_sets_;
    std::vector<int> follow_sets_;
    std::vector<std::vector<int>> includes_;
    struct Lookback {
        int state;    // state number j
        int item;     // item r of state j
        size_t slot;  // (j, position of r in j) as an index into la_lists_
    };
    std::vector<std::vector<Lookback>> lookbacks_;  // by transition
    std::vector<size_t> slot_base_;                 // by state number, plus the total
    std::vector<std::vector<int>> la_lists_;        // by slot
    std::vector<uint64_t> la_bits_;                 // by slot, membership of la_lists_
};

}  // namespace lalr
