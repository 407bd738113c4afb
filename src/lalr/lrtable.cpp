#include "lalr/lrtable.h"

#include <algorithm>
#include <atomic>
#include <climits>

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

LRTable LRTable::from_grammar(std::shared_ptr<Grammar> grammar) {
    LRConstruction c(*grammar);
    c.lr0_items();
    c.add_lalr_lookaheads();
    LRTable table = c.make_table(grammar);
    ++g_constructions;
    return table;
}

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
// LRConstruction

LRConstruction::LRConstruction(Grammar &g) : g_(g) {
    trie_roots_.assign(size_t(g.num_symbols()), -1);
    symbol_mark_.assign(size_t(g.num_symbols()), -1);
    for (Production &p : g.productions) p.lr0_added = -1;
    g.lookaheads.assign(g.lr_items.size(), {});
}

LRConstruction::ItemList LRConstruction::lr0_closure(const ItemList &items) {
    ++generation_;
    ItemList J = items;
    bool added = true;
    while (added) {
        added = false;
        for (size_t i = 0; i < J.size(); ++i) {
            const LRItem &it = g_.lr_items[size_t(J[i])];
            // Once one item has offered the rules of a symbol, every one of
            // them carries this generation's mark: later items with the same
            // symbol after the dot would skip them all.
            if (it.after_dot < 0 || symbol_mark_[size_t(it.after_dot)] == generation_) continue;
            symbol_mark_[size_t(it.after_dot)] = generation_;
            for (int r : g_.rules_after_dot(it)) {
                Production &p = g_.productions[size_t(r)];
                if (p.lr0_added == generation_) continue;
                J.push_back(p.first_item);
                p.lr0_added = generation_;
                added = true;
            }
        }
    }
    return J;
}

int LRConstruction::lr0_goto(int state, int x) {
    // Repeated gotos of one state object on one symbol give the same result;
    // remember it rather than walking the trie again.
    size_t nsym = size_t(g_.num_symbols());
    size_t slot = size_t(state) * nsym + size_t(x);
    if (slot < goto_cache_.size() && goto_cache_[slot] != -2) return goto_cache_[slot];
    int result = lr0_goto_memo(state, x);
    if (goto_cache_.size() < states.size() * nsym) goto_cache_.resize(states.size() * nsym, -2);
    goto_cache_[slot] = result;
    return result;
}

int LRConstruction::lr0_goto_memo(int state, int x) {
    ItemList shifting;
    for (int item : states[size_t(state)])
        if (g_.lr_items[size_t(item)].after_dot == x) shifting.push_back(item);
    return lr0_goto_items(x, shifting);
}

// The goto on x given the items of the state whose symbol after the dot is x
// (so whose successor has x before the dot), in the state's order.
int LRConstruction::lr0_goto_items(int x, const ItemList &shifting) {
    int &root = trie_roots_[size_t(x)];
    if (root < 0) {
        root = int(trie_end_.size());
        trie_end_.push_back(-2);
    }
    int node = root;
    ItemList kernel;
    kernel.reserve(shifting.size());
    for (int item : shifting) {
        int succ = g_.lr_items[size_t(item)].next;
        uint64_t key = (uint64_t(uint32_t(node)) << 32) | uint32_t(succ);
        auto [it, inserted] = trie_children_.try_emplace(key, int(trie_end_.size()));
        if (inserted) trie_end_.push_back(-2);
        node = it->second;
        kernel.push_back(succ);
    }
    int end = trie_end_[size_t(node)];
    if (end >= 0) return end;
    if (kernel.empty()) {
        trie_end_[size_t(node)] = kEmpty;
        return kEmpty;
    }
    int id = int(states.size());
    states.push_back(lr0_closure(kernel));
    numbering.push_back(-1);
    trie_end_[size_t(node)] = id;
    return id;
}

void LRConstruction::lr0_items() {
    states.clear();
    numbering.clear();
    C.clear();
    states.push_back(lr0_closure({g_.productions[0].first_item}));
    numbering.push_back(0);
    C.push_back(0);

    size_t nsym = size_t(g_.num_symbols());
    std::vector<int> seen(nsym, -1);
    std::vector<int> symbols;
    std::vector<ItemList> shifting(nsym);  // by symbol: the state's items with it after the dot
    for (size_t k = 0; k < C.size(); ++k) {
        int obj = C[k];
        symbols.clear();
        for (int item : states[size_t(obj)]) {
            const LRItem &it = g_.lr_items[size_t(item)];
            for (int s : g_.productions[size_t(it.rule)].unique_syms) {
                if (seen[size_t(s)] == int(k)) continue;
                seen[size_t(s)] = int(k);
                symbols.push_back(s);
                shifting[size_t(s)].clear();
            }
            if (it.after_dot >= 0) shifting[size_t(it.after_dot)].push_back(item);
        }
        if (goto_cache_.size() < states.size() * nsym) goto_cache_.resize(states.size() * nsym, -2);
        for (int x : symbols) {
            int g = lr0_goto_items(x, shifting[size_t(x)]);
            if (goto_cache_.size() < states.size() * nsym) goto_cache_.resize(states.size() * nsym, -2);
            goto_cache_[size_t(obj) * nsym + size_t(x)] = g;
            if (g == kEmpty || numbering[size_t(g)] >= 0) continue;
            numbering[size_t(g)] = int(C.size());
            C.push_back(g);
        }
    }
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

// ---------------------------------------------------------------------------
// The tables

namespace {

// The action entries of one state as its items make them. Each entry
// remembers the item that made it: a later item on the same terminal is
// resolved against that item's rule.
class StateActions {
public:
    StateActions(const Grammar &g, LRTable &table, int state, std::vector<int> &made_by)
        : g_(g), table_(table), state_(state), made_by_(made_by.data()) {
        std::fill(made_by.begin(), made_by.end(), -1);
    }

    // The complete item of rule 0 accepts at the end of the input, whatever
    // stood there.
    void accept(int item) { set(g_.end_column(), 0, item); }

    // The complete item `item` reduces on each of its lookaheads.
    void reduce(int item, const std::vector<int> &lookaheads) {
        int k = g_.lr_items[size_t(item)].rule;
        for (int a : lookaheads) reduce(item, k, a);
    }

    // The item `item`, whose dot stands before the terminal `a`, shifts `a`
    // and goes to state `target`.
    void shift(int item, int a, int target) {
        int32_t current = table_.action(state_, a);
        if (current == LRTable::kNoAction) {
            set(a, target, item);
        } else if (current > 0) {
            if (current != target)
                throw ParserGeneratorError("Shift/shift conflict in state " + std::to_string(state_));
        } else if (current < 0) {
            // Against a reduction: the shift wins when the terminal binds more
            // tightly than the reducing rule, or as tightly with a
            // right-associative rule; a rule without precedence records it.
            const Production &reducing = rule_of_entry(a);
            Precedence tp = g_.terminal_precedence(a);
            const Precedence &rp = reducing.prec;
            if (tp.level > rp.level || (tp.level == rp.level && rp.assoc == Assoc::Right)) {
                set(a, target, item);
                if (rp.level == 0) record_shift(a, reducing);
            }
        } else {
            unknown_conflict();
        }
    }

private:
    // The complete item `item` of rule `k` reduces on the lookahead `a`.
    void reduce(int item, int k, int a) {
        int32_t current = table_.action(state_, a);
        if (current == LRTable::kNoAction) {
            set(a, -k, item);
        } else if (current > 0) {
            // Against a shift: the reduction wins when the shifting item's rule
            // binds less tightly than the terminal, or as tightly with a
            // left-associative terminal. A terminal without precedence keeps
            // the shift and records the conflict.
            const Production &shifting = rule_of_entry(a);
            Precedence tp = g_.terminal_precedence(a);
            int sl = shifting.prec.level;
            if (sl < tp.level || (sl == tp.level && tp.assoc == Assoc::Left))
                set(a, -k, item);
            else if (tp.level == 0)
                record_shift(a, shifting);
        } else if (current < 0) {
            // Against a reduction: the rule registered first wins; always
            // recorded.
            int m = -int(current);
            int chosen = m, rejected = k;
            if (m > k) {
                set(a, -k, item);
                chosen = k;
                rejected = m;
            }
            table_.mutable_rr_conflicts().push_back(
                {state_, g_.productions[size_t(chosen)].printed(), g_.productions[size_t(rejected)].printed()});
        } else {
            unknown_conflict();
        }
    }

    void set(int a, int32_t action, int item) {
        table_.set_action(state_, a, action);
        made_by_[a] = item;
    }
    const Production &rule_of_entry(int a) const {
        return g_.productions[size_t(g_.lr_items[size_t(made_by_[a])].rule)];
    }
    void record_shift(int a, const Production &rule) {
        table_.mutable_sr_conflicts().push_back({state_, quote_name(g_.column_name(a)), "shift", rule.printed()});
    }
    [[noreturn]] void unknown_conflict() const {
        throw ParserGeneratorError("Unknown conflict in state " + std::to_string(state_));
    }

    const Grammar &g_;
    LRTable &table_;
    int state_;
    int *made_by_;  // by terminal column: the item that made the entry
};

}  // namespace

// The action entries of a state, item by item: the accepting item, reductions
// of the complete items on their lookaheads, shifts of the items whose dot
// stands before a terminal.
void LRConstruction::add_actions(LRTable &table, int state_number, std::vector<int> &made_by) {
    StateActions actions(g_, table, state_number, made_by);
    const ItemList &I = states[size_t(C[size_t(state_number)])];
    for (size_t pos = 0; pos < I.size(); ++pos) {
        const LRItem &item = g_.lr_items[size_t(I[pos])];
        if (item.after_dot < 0 && item.rule == 0) {
            actions.accept(I[pos]);
        } else if (item.after_dot < 0) {
            if (const std::vector<int> *la = lookaheads(state_number, pos)) actions.reduce(I[pos], *la);
        } else if (g_.is_terminal(item.after_dot)) {
            actions.shift(I[pos], item.after_dot, goto_number(state_number, item.after_dot));
        }
    }
}

// The goto entries of a state, over the distinct symbols of its items' rules.
void LRConstruction::add_gotos(LRTable &table, int state_number, std::vector<int> &seen_by_symbol) {
    int *seen = seen_by_symbol.data();
    for (int item : states[size_t(C[size_t(state_number)])]) {
        for (int s : g_.productions[size_t(g_.lr_items[size_t(item)].rule)].unique_syms) {
            if (seen[s] == state_number) continue;
            seen[s] = state_number;
            if (g_.is_terminal(s)) continue;
            int j = goto_number(state_number, s);
            if (j >= 0) table.set_goto(state_number, g_.nonterminal_index(s), j);
        }
    }
}

LRTable LRConstruction::make_table(std::shared_ptr<const Grammar> grammar) {
    int nstates = int(C.size());
    LRTable table(std::move(grammar), nstates, TableSource::Built);
    std::vector<int> made_by(size_t(g_.num_action_columns()), -1);  // by terminal column
    std::vector<int> seen(size_t(g_.num_symbols()), -1);            // by symbol: last state that took it
    for (int st = 0; st < nstates; ++st) {
        add_actions(table, st, made_by);
        add_gotos(table, st, seen);
    }
    table.compute_default_reductions();
    return table;
}

}  // namespace lalr
