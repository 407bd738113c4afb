// The working tables of one LALR(1) construction and its steps, in the order
// in which `LRTable::from_grammar` runs them, one file each:
//
//   lr0.cpp        the LR(0) automaton: closure, the goto memo, the numbered
//                  states;
//   lalr.cpp       the lookaheads of the complete items: nullable
//                  nonterminals, nonterminal transitions, the reads, includes
//                  and lookback relations, solved by `digraph`;
//   conflicts.cpp  the action and goto maps of each state, conflicts resolved
//                  by precedence and recorded.
//
// The tables they fill are stored by `LRTable` (lrtable.h). Internal to the
// lalr library; exposed for its tests and tools.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lalr/grammar.h"
#include "lalr/lrtable.h"

namespace lalr {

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
    // are defined in lalr.cpp):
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
