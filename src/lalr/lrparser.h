// The table-driven LR parse driver.
//
// `LRParser<Value, State>` runs an `LRTable` over a stream of `lalr::Token`s,
// calls each rule's action when the rule is reduced, and returns the value of
// the start rule. It is made by `ParserGenerator<Value, State>::build()`.
//
//   Value  the type of the values on the value stack. A shifted token becomes a
//          value through `Value(const lalr::Token &)`; an action returns the
//          value of its rule's left side. Values are moved, never copied, by
//          the driver.
//   State  the parsing state passed through to the actions and the error hook
//          (`NoState` when there is none).
//
// Actions:    Value action(State &state, std::span<Value> values)
//             `values` are the values of the rule's symbols, bottom to top
//             (tokens for terminals, earlier results for nonterminals); the
//             span is a view of the value stack, so an action may move from
//             its elements. Empty for a rule without symbols.
// Error hook: void hook(State &state, const lalr::Token &token)
//             called for a token that the current state has no action for.
//             Returning drops the token (parsing goes on in the same state with
//             the next token); throwing ends the parse with that exception.
//
// Token streams are pulled lazily: any type with `bool next(lalr::Token &)`
// (false when exhausted) or `std::optional<lalr::Token> next()` (nothing when
// exhausted), such as the lexer's `lalr::TokenStream`. Exceptions thrown by the stream, an action or the
// hook leave `parse` unchanged.
//
// The driver:
//  1. If the current state has a default reduction, reduce without reading.
//  2. Otherwise read a token if there is no lookahead; an exhausted stream
//     gives the end marker (kind and text "$end", no position).
//  3. Shift (n > 0), reduce (-r, the lookahead stays) or accept (0: return the
//     value on top of the stack).
//  4. No action: call the hook, or throw `ParsingError` without one.
// Each stack entry keeps the grammar symbol it stands for, so that tables
// which do not fit the grammar (a damaged cache file that still names the
// right symbols and numbers) are caught before an action sees values of the
// wrong symbols: a reduction must find its rule's right side on top of the
// stack and a goto for its left side, an accept must find the start symbol
// alone on the stack, the end of input is never shifted, and reductions
// without a shift in between are bounded. Any of these faults throws
// `InconsistentTables`.
// The parse keeps all its state on the stack, so one `LRParser` may run any
// number of parses, nested ones included (an action may parse again).
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lalr/lrtable.h"
#include "lalr/token.h"

namespace lalr {

// The state type of parsers that need none.
struct NoState {};

// Raised by the driver for a token that the tables cannot use when no error
// hook is registered. Carries the token's kind and position (none for the end
// marker). Also raised, with a message naming the fault, when a table turns
// out to be inconsistent during a parse (as `InconsistentTables`, below), and
// when an error hook returns for the end-of-input marker (which cannot be
// dropped).
class ParsingError : public std::runtime_error {
public:
    ParsingError(const std::string &message, std::string kind, std::optional<SourcePosition> pos)
        : std::runtime_error(message), kind_(std::move(kind)), pos_(pos) {}
    const std::string &kind() const { return kind_; }
    const std::optional<SourcePosition> &pos() const { return pos_; }

private:
    std::string kind_;
    std::optional<SourcePosition> pos_;
};

// The parsing error of tables that do not fit their grammar, found during a
// parse: "inconsistent parse tables: <fault>". The input may well be
// correct; tables built from the grammar again would parse it.
class InconsistentTables : public ParsingError {
public:
    explicit InconsistentTables(const std::string &fault)
        : ParsingError("inconsistent parse tables: " + fault, std::string(), std::nullopt) {}
};

// A source of tokens for the driver: `bool next(Token &)` or
// `std::optional<Token> next()`.
template <class S>
concept PullsIntoToken = requires(S &s, Token &t) {
    { s.next(t) } -> std::convertible_to<bool>;
};
template <class S>
concept PullsOptionalToken = requires(S &s) {
    { s.next() } -> std::convertible_to<std::optional<Token>>;
};
template <class S>
concept TokenSource = PullsIntoToken<S> || PullsOptionalToken<S>;

// Takes the next token from a source; false when it is exhausted.
template <TokenSource S>
inline bool pull_token(S &s, Token &t) {
    if constexpr (PullsIntoToken<S>) {
        return s.next(t);
    } else {
        std::optional<Token> o = s.next();
        if (!o) return false;
        t = *o;
        return true;
    }
}

// A token stream over a sequence of tokens held elsewhere.
class SpanTokenStream {
public:
    explicit SpanTokenStream(std::span<const Token> tokens) : tokens_(tokens) {}
    bool next(Token &t) {
        if (pos_ == tokens_.size()) return false;
        t = tokens_[pos_++];
        return true;
    }

private:
    std::span<const Token> tokens_;
    size_t pos_ = 0;
};

template <class Value, class State = NoState>
class LRParser {
public:
    using Action = std::function<Value(State &, std::span<Value>)>;
    using ErrorHook = std::function<void(State &, const Token &)>;

    // `actions` holds one action per rule number (entry 0, for S', unused).
    LRParser(std::shared_ptr<const LRTable> table, std::vector<Action> actions, ErrorHook hook)
        : table_(std::move(table)), hook_(std::move(hook)) {
        const Grammar &g = table_->grammar();
        rules_.resize(g.productions.size());
        for (size_t r = 0; r < rules_.size(); ++r) {
            const Production &p = g.productions[r];
            rules_[r].len = uint32_t(p.size());
            rules_[r].lhs = g.nonterminal_index(p.lhs);
            rules_[r].lhs_symbol = p.lhs;
            rules_[r].first_symbol = uint32_t(rule_symbols_.size());
            rule_symbols_.insert(rule_symbols_.end(), p.symbols.begin(), p.symbols.end());
            if (r < actions.size()) rules_[r].action = std::move(actions[r]);
        }
        actions_ = table_->action_data();
        goto_rows_ = table_->goto_row_data();
        gotos_ = table_->goto_data();
        defred_ = table_->default_reductions().data();
        ncols_ = table_->num_columns();
        nnts_ = table_->num_nonterminals();
    }

    const LRTable &lr_table() const { return *table_; }
    const std::shared_ptr<const LRTable> &table_ptr() const { return table_; }
    const ErrorHook &error_handler() const { return hook_; }

    // Declares the token kinds of the lexer whose tokens will be parsed:
    // `kinds[i]` is the kind of tokens with `kind_id == i`. Such tokens are
    // then mapped to terminals by index instead of by name. Tokens whose
    // kind_id is -1 or out of range are looked up by name.
    void set_token_kinds(std::span<const std::string_view> kinds) {
        kind_columns_.assign(kinds.size(), -1);
        for (size_t i = 0; i < kinds.size(); ++i) kind_columns_[i] = table_->grammar().find_terminal_column(kinds[i]);
    }
    template <class Str>
    void set_token_kinds(const std::vector<Str> &kinds) {
        std::vector<std::string_view> views(kinds.begin(), kinds.end());
        set_token_kinds(std::span<const std::string_view>(views));
    }

    // Terminal column of a token, or -1 when its kind is no terminal.
    int column_of(const Token &t) const {
        if (t.kind_id >= 0 && size_t(t.kind_id) < kind_columns_.size()) return kind_columns_[size_t(t.kind_id)];
        return table_->grammar().find_terminal_column(t.kind);
    }

    template <TokenSource Stream>
    Value parse(Stream &tokens, State &state) const;

    template <TokenSource Stream>
    Value parse(Stream &tokens) const
        requires std::default_initializable<State>
    {
        State state{};
        return parse(tokens, state);
    }

private:
    struct RuleInfo {
        uint32_t len = 0;
        int lhs = 0;             // nonterminal index of the left side (a goto column)
        int32_t lhs_symbol = 0;  // symbol id of the left side
        uint32_t first_symbol = 0;  // the right side: rule_symbols_[first_symbol, first_symbol + len)
        Action action;
    };

    // An entry of the parse stack: a state and the grammar symbol whose shift
    // or goto entered it (a terminal's symbol id is its action column; the
    // bottom entry has kNoSymbol).
    struct StackEntry {
        int32_t state;
        int32_t symbol;
    };
    static constexpr int32_t kNoSymbol = -1;

    // Whether the top entries of `stack` are the right side of `rule`.
    bool on_top(const std::vector<StackEntry> &stack, const RuleInfo &rule) const {
        const StackEntry *top = stack.data() + (stack.size() - rule.len);
        const int32_t *symbols = rule_symbols_.data() + rule.first_symbol;
        for (uint32_t i = 0; i < rule.len; ++i)
            if (top[i].symbol != symbols[i]) return false;
        return true;
    }

    [[noreturn]] static void inconsistent(const std::string &fault) { throw InconsistentTables(fault); }

    std::shared_ptr<const LRTable> table_;
    ErrorHook hook_;
    std::vector<RuleInfo> rules_;
    std::vector<int32_t> rule_symbols_;  // every rule's right side, by rule number
    std::vector<int> kind_columns_;
    const int16_t *actions_ = nullptr;
    const int32_t *goto_rows_ = nullptr;
    const int16_t *gotos_ = nullptr;
    const int32_t *defred_ = nullptr;
    int ncols_ = 0;
    int nnts_ = 0;
};

template <class Value, class State>
template <TokenSource Stream>
Value LRParser<Value, State>::parse(Stream &tokens, State &state) const {
    static constexpr std::string_view kEnd = kEndMarker;
    std::vector<StackEntry> stack;
    std::vector<Value> values;
    stack.reserve(64);
    values.reserve(64);
    stack.push_back({0, kNoSymbol});
    values.emplace_back(Token(kEnd, kEnd));

    const int end_col = ncols_ - 1;
    const RuleInfo &start_rule = rules_[0];  // S' : start
    int32_t current = 0;
    Token lookahead;
    int col = 0;
    bool have_lookahead = false;
    bool at_end = false;
    // Reductions since the last shift. Tables of a sound grammar never reduce
    // without end; tables of a cyclic grammar (or a doctored cache file) could.
    uint64_t reductions = 0;
    const uint64_t nstates = uint64_t(table_->num_states()) + 1;
    uint64_t reduction_limit = (2 + nstates) * nstates;

    for (;;) {
        int32_t act = defred_[current];
        if (act == 0) {
            if (!have_lookahead) {
                if (at_end || !pull_token(tokens, lookahead)) {
                    lookahead = Token(kEnd, kEnd);
                    at_end = true;
                    col = end_col;
                } else {
                    col = column_of(lookahead);
                }
                have_lookahead = true;
            }
            act = col >= 0 ? actions_[size_t(current) * size_t(ncols_) + size_t(col)] : LRTable::kNoAction;
            if (act > 0) {
                if (col == end_col) inconsistent("a shift of \"" + std::string(kEnd) + "\"");
                stack.push_back({act, col});
                values.emplace_back(lookahead);
                current = act;
                have_lookahead = false;
                reductions = 0;
                reduction_limit = (stack.size() + nstates) * nstates;
                continue;
            }
            if (act == 0) {
                if (stack.size() != start_rule.len + 1 || !on_top(stack, start_rule))
                    inconsistent("an accept without the start symbol");
                return std::move(values.back());
            }
            if (act == LRTable::kNoAction) {
                if (!hook_) {
                    std::string kind(lookahead.kind);
                    std::optional<SourcePosition> pos;
                    if (lookahead.has_pos) pos = lookahead.pos;
                    throw ParsingError("unexpected token \"" + kind + "\"", kind, pos);
                }
                hook_(state, lookahead);
                if (col == end_col && at_end) {
                    throw ParsingError("unexpected end of input", std::string(kEnd), std::nullopt);
                }
                have_lookahead = false;
                continue;
            }
        }
        // Reduce by rule -act.
        size_t r = size_t(-int64_t(act));
        if (r == 0 || r >= rules_.size()) inconsistent("reduction by an unknown rule");
        const RuleInfo &rule = rules_[r];
        size_t n = rule.len;
        if (n >= stack.size()) inconsistent("reduction below the stack bottom");
        if (!on_top(stack, rule)) inconsistent("reduction by rule " + std::to_string(r) + " over other symbols");
        if (++reductions > reduction_limit) inconsistent("reductions without end");
        stack.resize(stack.size() - n);
        int32_t row = goto_rows_[size_t(stack.back().state)];
        int32_t next = row < 0 ? -1 : gotos_[size_t(row) * size_t(nnts_) + size_t(rule.lhs)];
        if (next < 0) inconsistent("missing goto");
        Value result = rule.action(state, std::span<Value>(values.data() + (values.size() - n), n));
        values.erase(values.end() - std::ptrdiff_t(n), values.end());
        stack.push_back({next, rule.lhs_symbol});
        values.push_back(std::move(result));
        current = next;
    }
}

}  // namespace lalr
