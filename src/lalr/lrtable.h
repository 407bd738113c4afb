// LALR(1) parse tables: their storage, and `from_grammar`, which builds them
// in named phases (the LR(0) states, lookaheads from the reads, includes and
// lookback relations, then the tables with precedence-based conflict
// resolution; see lalr/construction.h).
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

    // The tables as bytes (lalr/image_io.h) for `from_image`: the dense
    // arrays, the entry orders, the default reductions and the conflicts.
    std::string image() const;
    // The tables of `image` over `grammar`, the model they were built from,
    // marked as coming from `source`; nothing when the image does not read
    // or does not fit the grammar.
    static std::optional<LRTable> from_image(std::shared_ptr<const Grammar> grammar, std::string_view image,
                                             TableSource source);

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
    // Tables of no states, for `from_image` to fill.
    LRTable(std::shared_ptr<const Grammar> grammar, TableSource source);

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

}  // namespace lalr
