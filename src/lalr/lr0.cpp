// The LR(0) automaton: closures, gotos through a memo keyed by kernel item
// identity, and the states numbered in the order in which they are found.
#include "lalr/construction.h"

namespace lalr {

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

}  // namespace lalr
