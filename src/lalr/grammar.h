// The context-free grammar model of the `lalr` parser generator.
//
// A `Grammar` is made by `ParserGenerator::build` in a fixed order:
//
//   Grammar g(tokens);                      // terminal names, in the order given
//   g.set_precedence("+", Assoc::Left, 1);  // for each precedence entry
//   g.add_production("expr", {"expr", "+", "expr"}, std::nullopt, action);
//   ...                                     // rules 1, 2, ... in registration order
//   g.set_start();                          // rule 0: S' : <name of rule 1>
//   g.unused_terminals(); g.unused_productions();
//   g.build_lritems();                      // LR(0) items
//
// Symbols are small integers: terminals are 0 .. T-1 in the order of the
// terminal list, nonterminals T, T+1, ... in order of first appearance in the
// rules (left side first, then the right side), and the augmented start symbol
// "S'" comes last. Lookahead sets and action-table columns index terminals by
// the same numbers, with one extra column T for the end-of-input marker "$end".
//
// Nothing here depends on the value type of the parser or on any host.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lalr {

// Errors of the parser generator: malformed rule texts ("Expecting :"),
// unknown precedence names, and the table construction's
// "Shift/shift conflict in state %d" and "Unknown conflict in state %d".
class ParserGeneratorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Assoc : uint8_t { Left, Right, Nonassoc };

// "left", "right" or "nonassoc".
std::string_view assoc_name(Assoc a);
// The inverse of `assoc_name`; nullopt for any other word.
std::optional<Assoc> parse_assoc(std::string_view word);

// An associativity and a level. Level 0 means "no precedence"; levels given
// by a precedence table start at 1 and a higher level binds tighter.
struct Precedence {
    Assoc assoc = Assoc::Right;
    int level = 0;
    bool operator==(const Precedence &) const = default;
};

// The name of the end-of-input terminal and of the augmented start rule.
inline constexpr std::string_view kEndMarker = "$end";
inline constexpr std::string_view kAugmentedStart = "S'";

// One rule of the grammar.
struct Production {
    std::string name;                 // left side
    std::vector<std::string> prod;    // right side, as written
    int number = 0;                   // 0 for S', then 1, 2, ... in registration order
    Precedence prec;                  // from an explicit name or the rightmost terminal
    int action = -1;                  // index of the caller's action; -1 for rule 0
    int lhs = -1;                     // symbol id of `name`
    std::vector<int> symbols;         // symbol ids of `prod`
    std::vector<int> unique_syms;     // distinct symbol ids, in order of first appearance
    int first_item = -1;              // index into Grammar::lr_items of the item with dot 0
    int lr0_added = -1;               // closure generation stamp (below the first generation)

    size_t size() const { return symbols.size(); }
    // The printed form used in recorded conflicts: "name : sym1 sym2" ("name :"
    // for a rule without symbols).
    std::string printed() const;
};

// Marker used by `Grammar::dotted_symbol` for the position of the dot.
inline constexpr int kDotSymbol = -2;

// An LR(0) item: a rule with a dot position 0..n.
struct LRItem {
    int index = 0;          // position in Grammar::lr_items (the item's identity)
    int rule = 0;           // rule number
    int dot = 0;            // dot position (lr_index)
    int next = -1;          // successor item (dot + 1), -1 when complete
    int before_dot = -1;    // symbol id before the dot, -1 when dot == 0
    int after_dot = -1;     // symbol id after the dot, -1 when complete
};

class Grammar {
public:
    // Step 1: the terminal names (a name given twice counts once).
    explicit Grammar(const std::vector<std::string> &terminals);

    // Step 2: give `name` the associativity and level. A name given again
    // takes the later values (and keeps its first place in `precedence()`).
    // Names that are not terminals are allowed: a rule may name them as its
    // precedence ("%prec"-style pseudo tokens).
    void set_precedence(const std::string &name, Assoc assoc, int level);

    // Step 3: adds rule number productions.size() (the first call makes rule 1).
    // `precedence` names an entry of the precedence map; a name without an entry
    // throws ParserGeneratorError("Precedence 'X' doesn't exist"). A rule name
    // that is a terminal throws ParserGeneratorError too.
    void add_production(const std::string &name, const std::vector<std::string> &symbols,
                        const std::optional<std::string> &precedence, int action);

    // Step 4: makes rule 0 "S' : <name of rule 1>". Throws ParserGeneratorError
    // when no rule was added.
    void set_start();

    // Step 5: terminals that stand on no right side (terminal order), and
    // nonterminals that stand on no right side (order of first appearance; the
    // start symbol counts as used by rule 0).
    std::vector<std::string> unused_terminals() const;
    std::vector<std::string> unused_productions() const;

    // Step 6: the LR(0) items of every rule, rule by rule.
    void build_lritems();

    // The model as bytes (lalr/image_io.h) for `from_image`: the terminals,
    // the precedence map, the nonterminals and every rule with its symbols,
    // precedence and action, resolved to symbol ids.
    std::string image() const;
    // The model that `image` wrote, made again by the steps above without
    // resolving a name (its LR(0) items built); null for bytes that are not
    // such an image.
    static std::shared_ptr<Grammar> from_image(std::string_view image);

    // --- symbols ---------------------------------------------------------
    int num_terminals() const { return num_terminals_; }
    // Column of "$end" in lookahead sets and in the action table.
    int end_column() const { return num_terminals_; }
    int num_action_columns() const { return num_terminals_ + 1; }
    int num_symbols() const { return int(symbol_names_.size()); }
    int num_nonterminals() const { return num_symbols() - num_terminals_; }
    bool is_terminal(int sym) const { return sym >= 0 && sym < num_terminals_; }
    // Name of a symbol id, or of a terminal column (column T is "$end").
    const std::string &symbol_name(int sym) const;
    const std::string &column_name(int column) const {
        return column == num_terminals_ ? end_name_ : symbol_names_[size_t(column)];
    }
    // Symbol id of a name; -1 when the grammar does not know it.
    int find_symbol(std::string_view name) const;
    // Terminal column of a name ("$end" gives end_column()); -1 otherwise.
    int find_terminal_column(std::string_view name) const;
    // Nonterminal index (0-based, as used by goto tables) of a name; -1 otherwise.
    int find_nonterminal(std::string_view name) const;
    int nonterminal_index(int sym) const { return sym - num_terminals_; }
    int nonterminal_symbol(int index) const { return index + num_terminals_; }
    // The terminal names, in the order given.
    std::span<const std::string> terminals() const {
        return {symbol_names_.data(), size_t(num_terminals_)};
    }
    // Rule numbers whose left side is the symbol `sym`, in rule-number order
    // (empty for terminals).
    std::span<const int> rules_for(int sym) const;

    // --- precedence ------------------------------------------------------
    // The precedence map in insertion order.
    const std::vector<std::pair<std::string, Precedence>> &precedence() const { return precedence_; }
    std::optional<Precedence> precedence_of(std::string_view name) const;
    // Precedence of a terminal column; ("right", 0) when it has none.
    Precedence terminal_precedence(int column) const {
        return column < num_terminals_ ? term_prec_[size_t(column)] : Precedence{};
    }
    bool terminal_has_precedence(int column) const {
        return column < num_terminals_ && term_has_prec_[size_t(column)];
    }

    // --- rules and items -------------------------------------------------
    const std::string &start() const { return start_; }
    int start_symbol() const { return start_symbol_; }
    std::vector<Production> productions;
    std::vector<LRItem> lr_items;
    // The lookaheads of each item (indexed like lr_items) by state number:
    // terminal columns in the order they were attached. Filled by the LALR(1)
    // construction for the complete items (the only ones whose lookaheads are
    // read); empty until then and for tables read from a cache.
    std::vector<std::map<int, std::vector<int>>> lookaheads;

    // Entry `i` of an item's dotted symbol list: the rule's symbols with the
    // dot marker (kDotSymbol) inserted at the dot position; size n + 1.
    int dotted_symbol(const LRItem &item, int i) const {
        if (i == item.dot) return kDotSymbol;
        return productions[size_t(item.rule)].symbols[size_t(i < item.dot ? i : i - 1)];
    }
    int dotted_size(const LRItem &item) const {
        return int(productions[size_t(item.rule)].symbols.size()) + 1;
    }
    // Rules whose name is the symbol after the item's dot (none when complete
    // or when that symbol is a terminal).
    std::span<const int> rules_after_dot(const LRItem &item) const {
        return item.after_dot < 0 ? std::span<const int>{} : rules_for(item.after_dot);
    }

private:
    int intern_nonterminal(const std::string &name);
    // Step 3 for a rule whose left side, symbols and precedence are resolved.
    void add_resolved_production(int lhs, std::vector<int> symbols, Precedence prec, int action);

    int num_terminals_ = 0;
    std::vector<std::string> symbol_names_;
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, int, NameHash, std::equal_to<>> symbol_ids_;
    std::vector<std::vector<int>> rules_by_symbol_;          // by symbol id
    std::vector<uint32_t> rhs_uses_;                         // by symbol id: right-side occurrences
    std::vector<std::pair<std::string, Precedence>> precedence_;
    std::unordered_map<std::string, size_t, NameHash, std::equal_to<>> precedence_index_;
    std::vector<Precedence> term_prec_;
    std::vector<char> term_has_prec_;
    std::string start_;
    int start_symbol_ = -1;
    int augmented_symbol_ = -1;
    std::string end_name_{kEndMarker};
};

// Python-style repr of a string: the text in single quotes (double quotes when
// it holds a single quote and no double quote), with backslash escapes.
std::string quote_name(std::string_view s);

}  // namespace lalr
