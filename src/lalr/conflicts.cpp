// The action and goto maps of the states. Each item of a state makes its
// action in turn; an entry that is already there is resolved by precedence
// and associativity, or by rule order for two reductions, and the
// resolutions that no precedence decided are recorded.
#include <algorithm>

#include "lalr/construction.h"

namespace lalr {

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
