// The LALR(1) lookaheads of the complete items, from the reads, includes and
// lookback relations of the nonterminal transitions (DeRemer and Pennello),
// and `digraph`, which solves both set equations.
#include <algorithm>
#include <climits>

#include "lalr/construction.h"

namespace lalr {

// ---------------------------------------------------------------------------
// digraph / traverse
//
// `digraph` finds the smallest sets F over the nodes x with
//   F(x) = F'(x) united with F(y) for every y such that x R y
// for a relation R and initial sets F'. It traverses each node not yet
// visited; traversing x pushes x on a stack, notes its depth N(x) there,
// starts F(x) as F'(x) and, for every y with x R y, traverses y if it is new,
// then lowers N(x) to N(y) if smaller and adds F(y) to F(x). When N(x) is still
// x's own depth, x is the first node reached of a strongly connected
// component, whose members are the nodes above it on the stack: they are
// popped, get F(x) as their set (all of them reach each other) and an N above
// every depth, so that no later traversal lowers another node through them.

namespace {

void merge_into(std::vector<TerminalSet> &sets, int &dst, int src, int width) {
    if (src < 0 || src == dst) return;
    if (dst < 0) {
        dst = int(sets.size());
        sets.emplace_back(width);
    }
    TerminalSet &d = sets[size_t(dst)];
    for (int a : sets[size_t(src)].items) d.add(a);
}

struct DigraphRun {
    const std::vector<std::vector<int>> &R;
    const std::vector<int> &initial;
    std::vector<TerminalSet> &sets;
    int width;
    std::vector<int> N;
    std::vector<int> F;
    std::vector<int> stack;

    struct Frame {
        int x;
        size_t next;
        int depth;
    };
    std::vector<Frame> calls;

    void enter(int x) {
        stack.push_back(x);
        int d = int(stack.size());
        N[size_t(x)] = d;
        F[size_t(x)] = initial[size_t(x)];
        calls.push_back({x, 0, d});
    }

    // Traverses x. A traversal that starts another waits on `calls` rather
    // than on the machine stack, so long relation chains cannot overflow it.
    void traverse(int x0) {
        enter(x0);
        while (!calls.empty()) {
            Frame &f = calls.back();
            const std::vector<int> &rel = R[size_t(f.x)];
            if (f.next < rel.size()) {
                int y = rel[f.next];
                if (N[size_t(y)] == 0) {
                    enter(y);  // invalidates f; resumed when y is done
                    continue;
                }
                N[size_t(f.x)] = std::min(N[size_t(f.x)], N[size_t(y)]);
                merge_into(sets, F[size_t(f.x)], F[size_t(y)], width);
                ++f.next;
                continue;
            }
            int x = f.x;
            if (N[size_t(x)] == f.depth) {
                for (;;) {
                    int e = stack.back();
                    stack.pop_back();
                    N[size_t(e)] = INT_MAX;
                    F[size_t(e)] = F[size_t(x)];
                    if (e == x) break;
                }
            }
            calls.pop_back();
        }
    }
};

}  // namespace

std::vector<int> digraph(int n, const std::vector<std::vector<int>> &R, const std::vector<int> &initial,
                         std::vector<TerminalSet> &sets) {
    int width = sets.empty() ? 1 : int(sets[0].bits.size() * 64);
    DigraphRun run{R, initial, sets, width, std::vector<int>(size_t(n), 0), std::vector<int>(size_t(n), -1), {}, {}};
    for (int x = 0; x < n; ++x)
        if (run.N[size_t(x)] == 0) run.traverse(x);
    return std::move(run.F);
}

// ---------------------------------------------------------------------------
// LALR(1) lookaheads
//
// Notation: p --X--> r says that the goto of state p on symbol X is state r;
// p --w--> r the same along the symbols of a string w. A nonterminal
// transition (p, A) is a state p with a goto on the nonterminal A. A symbol
// is nullable when it derives the empty string: a nonterminal with a rule
// whose symbols are all nullable (an empty rule among them).
//
// The lookaheads of a complete item A -> w in state q are the terminals that
// may follow when the parser reduces by A -> w there. The reduction pops w
// and goes back to a state p with p --w--> q, then takes the transition
// (p, A); the terminals that may follow are those that may follow A after p.
// They are computed for the transitions first:
//
//   DR(p, A), the direct reads: the terminals t with p --A--> r --t-->
//     (for the transition of state 0 on the start symbol, also "$end");
//   (p, A) reads (r, C) when p --A--> r --C--> and C is nullable: what is
//     read after C is read after A too;
//   Read(p, A) = DR(p, A) united with Read(r, C) for every (r, C) that
//     (p, A) reads;
//   (p, A) includes (p', B) when a rule B -> x A y has a nullable y and
//     p' --x--> p: what follows B after p' follows A after p;
//   Follow(p, A) = Read(p, A) united with Follow(p', B) for every (p', B)
//     that (p, A) includes;
//   (q, A -> w) lookback (p, A) when p --w--> q;
//   LA(q, A -> w) = the union of Follow(p, A) over the transitions (p, A)
//     that (q, A -> w) looks back to.
//
// Read and Follow are both of the form that `digraph` solves.

int LRConstruction::goto_number(int state_number, int sym) {
    int g = lr0_goto(C[size_t(state_number)], sym);
    return g == kEmpty ? -1 : numbering[size_t(g)];
}

// The nullable nonterminals, by symbol id: rules are taken in passes until a
// pass finds no new one.
std::vector<char> LRConstruction::compute_nullable_nonterminals() const {
    std::vector<char> nullable(size_t(g_.num_symbols()), 0);
    size_t count = 0;
    for (;;) {
        size_t before = count;
        for (size_t r = 1; r < g_.productions.size(); ++r) {
            const Production &p = g_.productions[r];
            if (nullable[size_t(p.lhs)]) continue;
            bool all = std::all_of(p.symbols.begin(), p.symbols.end(), [&](int s) { return nullable[size_t(s)] != 0; });
            if (all) {
                nullable[size_t(p.lhs)] = 1;
                ++count;
            }
        }
        if (count == before) break;
    }
    return nullable;
}

int LRConstruction::transition_index(int state, int sym) const {
    if (g_.is_terminal(sym)) return -1;
    return transition_ids_[size_t(state) * size_t(g_.num_nonterminals()) + size_t(g_.nonterminal_index(sym))];
}

// The transitions (p, A), state by state and item by item.
void LRConstruction::find_nonterminal_transitions() {
    transitions.clear();
    size_t nnt = size_t(g_.num_nonterminals());
    transition_ids_.assign(C.size() * nnt, -1);
    for (size_t k = 0; k < C.size(); ++k) {
        for (int item : states[size_t(C[k])]) {
            int a = g_.lr_items[size_t(item)].after_dot;
            if (a < 0 || g_.is_terminal(a)) continue;
            int &id = transition_ids_[k * nnt + size_t(g_.nonterminal_index(a))];
            if (id >= 0) continue;
            id = int(transitions.size());
            transitions.emplace_back(int(k), a);
        }
    }
}

// DR(p, A) of transition t, in item order.
std::vector<int> LRConstruction::dr_relation(int t) {
    auto [p, A] = transitions[size_t(t)];
    int g = lr0_goto(C[size_t(p)], A);  // memoised by lr0_items
    std::vector<int> terms;
    TerminalSet seen(g_.num_action_columns());
    for (int item : states[size_t(g)]) {
        int a = g_.lr_items[size_t(item)].after_dot;
        if (a >= 0 && g_.is_terminal(a) && seen.add(a)) terms.push_back(a);
    }
    if (p == 0 && A == g_.start_symbol()) terms.push_back(g_.end_column());
    return terms;
}

// The transitions (r, C) that transition t = (p, A) reads.
std::vector<int> LRConstruction::reads_relation(int t) {
    auto [p, A] = transitions[size_t(t)];
    int g = lr0_goto(C[size_t(p)], A);
    int j = numbering[size_t(g)];
    std::vector<int> rel;
    for (int item : states[size_t(g)]) {
        int b = g_.lr_items[size_t(item)].after_dot;
        if (b >= 0 && !g_.is_terminal(b) && nullable_[size_t(b)]) rel.push_back(transition_index(j, b));
    }
    return rel;
}

// Read(p, A) for every transition: `digraph` over reads, from DR.
void LRConstruction::compute_read_sets() {
    int width = g_.num_action_columns();
    size_t n = transitions.size();
    std::vector<int> initial(n);
    std::vector<std::vector<int>> R(n);
    for (size_t t = 0; t < n; ++t) {
        initial[t] = int(sets_.size());
        TerminalSet s(width);
        for (int a : dr_relation(int(t))) s.add(a);
        sets_.push_back(std::move(s));
        R[t] = reads_relation(int(t));
    }
    read_sets_ = digraph(int(n), R, initial, sets_);
}

// Both relations, from the items q of each transition's state p whose rule
// is one of A's, A -> w. The symbols after q's dot are walked from p along
// the gotos: a transition (j, t) met on the way includes (p, A) when the
// symbols of the rule after t are all nullable. In the state reached at the
// end, an item r of a rule of A with as many symbols as w looks back to
// (p, A) when the entries before r's dot equal those of q one place further
// on, q's dot counting as an entry. For an item q with its dot at the start,
// these are the pairs of the definitions above, and r is A -> w with the dot
// at the end. Items q with the dot further on are walked the same way from
// p; the items r they find are not complete, and their lookaheads are never
// read.
void LRConstruction::compute_lookback_includes() {
    slot_base_.assign(C.size() + 1, 0);
    for (size_t k = 0; k < C.size(); ++k) slot_base_[k + 1] = slot_base_[k] + states[size_t(C[k])].size();
    size_t n = transitions.size();
    includes_.assign(n, {});
    lookbacks_.assign(n, {});
    std::vector<int> incl;
    for (size_t t = 0; t < n; ++t) {
        auto [p, A] = transitions[t];
        std::vector<Lookback> lookb;
        incl.clear();
        for (int qi : states[size_t(C[size_t(p)])]) {
            const LRItem &q = g_.lr_items[size_t(qi)];
            const Production &rule = g_.productions[size_t(q.rule)];
            if (rule.lhs != A) continue;
            int j = p;
            size_t n_syms = rule.symbols.size();
            for (size_t li = size_t(q.dot); li < n_syms;) {
                int sym = rule.symbols[li];
                ++li;
                int tj = transition_index(j, sym);
                if (tj >= 0) {
                    bool rest_nullable = true;
                    for (size_t k = li; k < n_syms && rest_nullable; ++k) {
                        int s = rule.symbols[k];
                        rest_nullable = !g_.is_terminal(s) && nullable_[size_t(s)];
                    }
                    if (rest_nullable) incl.push_back(tj);
                }
                j = goto_number(j, sym);
                if (j < 0) break;  // cannot happen: q's successors are in numbered states
            }
            if (j < 0) continue;
            int qsize = g_.dotted_size(q);
            const ItemList &J = states[size_t(C[size_t(j)])];
            for (size_t pos = 0; pos < J.size(); ++pos) {
                const LRItem &r = g_.lr_items[size_t(J[pos])];
                if (g_.productions[size_t(r.rule)].lhs != A || g_.dotted_size(r) != qsize) continue;
                int i = 0;
                while (i < r.dot && g_.dotted_symbol(r, i) == g_.dotted_symbol(q, i + 1)) ++i;
                if (i == r.dot) lookb.push_back({j, J[pos], slot_base_[size_t(j)] + pos});
            }
        }
        for (int tj : incl) includes_[size_t(tj)].push_back(int(t));
        lookbacks_[t] = std::move(lookb);
    }
}

// Follow(p, A) for every transition: `digraph` over includes, from Read. The
// read sets are extended in place.
void LRConstruction::compute_follow_sets() {
    follow_sets_ = digraph(int(transitions.size()), includes_, read_sets_, sets_);
}

// LA(q, A -> w): the follow sets handed to the items that look back to their
// transitions.
void LRConstruction::add_lookaheads() {
    // The lists live in `la_lists_`, one per (state, position of the item in
    // the state), with a bit set alongside for membership.
    size_t words = (size_t(g_.num_action_columns()) + 63) / 64;
    la_lists_.assign(slot_base_.back(), {});
    la_bits_.assign(slot_base_.back() * words, 0);
    for (size_t t = 0; t < transitions.size(); ++t) {
        int f = follow_sets_[t];
        if (f < 0) continue;
        const TerminalSet &follow = sets_[size_t(f)];
        for (const Lookback &lb : lookbacks_[t]) {
            uint64_t *bits = &la_bits_[lb.slot * words];
            bool fresh = false;
            for (size_t w = 0; w < words && !fresh; ++w) fresh = (follow.bits[w] & ~bits[w]) != 0;
            if (!fresh) continue;
            std::vector<int> &la = la_lists_[lb.slot];
            for (int a : follow.items) {
                uint64_t bit = uint64_t(1) << (a & 63);
                if (bits[size_t(a) >> 6] & bit) continue;
                bits[size_t(a) >> 6] |= bit;
                la.push_back(a);
            }
        }
    }
    // Complete items carry their lookaheads by state in the grammar model
    // (the lookaheads of other items are never read).
    for (size_t k = 0; k < C.size(); ++k) {
        const ItemList &I = states[size_t(C[k])];
        for (size_t pos = 0; pos < I.size(); ++pos) {
            const LRItem &item = g_.lr_items[size_t(I[pos])];
            std::vector<int> &la = la_lists_[slot_base_[k] + pos];
            if (item.after_dot < 0 && !la.empty()) g_.lookaheads[size_t(item.index)][int(k)] = la;
        }
    }
}

const std::vector<int> *LRConstruction::lookaheads(int state_number, size_t pos) const {
    size_t slot = slot_base_[size_t(state_number)] + pos;
    return slot < la_lists_.size() ? &la_lists_[slot] : nullptr;
}

void LRConstruction::add_lalr_lookaheads() {
    nullable_ = compute_nullable_nonterminals();
    find_nonterminal_transitions();
    compute_read_sets();
    compute_lookback_includes();
    compute_follow_sets();
    add_lookaheads();
}

}  // namespace lalr
