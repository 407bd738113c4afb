/*
 * Builds the symbol, rule and item tables of a context-free grammar, and writes them to bytes and
 * reads them back. Symbol names become dense integer ids that index several parallel tables, so
 * whatever adds a symbol has to grow those tables together. Rules copy their precedence when they
 * are added, so precedence entries come first, then rules, then the start rule, then the items.
 * Reading an image goes through the same steps but with ids already resolved, and yields null as
 * soon as the bytes don't fit.
 */
#include "lalr/grammar.h"

#include <cstdio>

#include "lalr/image_io.h"

namespace lalr {

std::string_view assoc_name(Assoc a) {
    switch (a) {
    case Assoc::Left: return "left";
    case Assoc::Right: return "right";
    case Assoc::Nonassoc: return "nonassoc";
    }
    // Reached only by a value outside the enumerators; it gives the same answer as the default
    // associativity of Precedence.
    return "right";
}

std::optional<Assoc> parse_assoc(std::string_view word) {
    if (word == "left") return Assoc::Left;
    if (word == "right") return Assoc::Right;
    if (word == "nonassoc") return Assoc::Nonassoc;
    return std::nullopt;
}

std::string Production::printed() const {
    std::string s = name;
    s += " :";
    for (const std::string &sym : prod) {
        s += ' ';
        s += sym;
    }
    return s;
}

// The quote is chosen first, since only that quote needs a backslash: it's prints as "it's", while
// a text holding both kinds stays in single quotes with its single quotes escaped.
std::string quote_name(std::string_view s) {
    char q = '\'';
    if (s.find('\'') != std::string_view::npos && s.find('"') == std::string_view::npos) q = '"';
    std::string out(1, q);
    // Reading bytes as unsigned keeps those from 0x80 up out of the control range below, so UTF-8
    // text passes through unchanged.
    for (unsigned char c : s) {
        if (c == '\\' || c == static_cast<unsigned char>(q)) {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    out += q;
    return out;
}

Grammar::Grammar(const std::vector<std::string> &terminals) {
    symbol_names_.reserve(terminals.size() + 64);
    for (const std::string &t : terminals) {
        // A repeated name is skipped before it takes an id, so ids stay dense: a, b, a gives a =
        // 0, b = 1 and two terminals.
        if (symbol_ids_.count(t)) continue;
        symbol_ids_.emplace(t, int(symbol_names_.size()));
        symbol_names_.push_back(t);
    }
    num_terminals_ = int(symbol_names_.size());
    rules_by_symbol_.resize(symbol_names_.size());
    rhs_uses_.assign(symbol_names_.size(), 0);
    term_prec_.assign(size_t(num_terminals_), Precedence{});
    term_has_prec_.assign(size_t(num_terminals_), 0);
    productions.reserve(256);
    // Holding place 0 from the start makes each later rule's number equal to its index in
    // `productions`.
    productions.emplace_back();  // rule 0, fixed by set_start
}

const std::string &Grammar::symbol_name(int sym) const { return symbol_names_[size_t(sym)]; }

int Grammar::find_symbol(std::string_view name) const {
    auto it = symbol_ids_.find(name);
    return it == symbol_ids_.end() ? -1 : it->second;
}

// Declared symbols are looked up first, so a grammar symbol that itself bears the end marker's
// name wins over the extra column.
int Grammar::find_terminal_column(std::string_view name) const {
    auto it = symbol_ids_.find(name);
    if (it != symbol_ids_.end()) return it->second < num_terminals_ ? it->second : -1;
    return name == kEndMarker ? num_terminals_ : -1;
}

int Grammar::find_nonterminal(std::string_view name) const {
    auto it = symbol_ids_.find(name);
    if (it == symbol_ids_.end() || it->second < num_terminals_) return -1;
    return it->second - num_terminals_;
}

// The span views the stored list, so don't hold it while adding rules. Ids out of range give an
// empty span.
std::span<const int> Grammar::rules_for(int sym) const {
    if (sym < 0 || size_t(sym) >= rules_by_symbol_.size()) return {};
    return rules_by_symbol_[size_t(sym)];
}

void Grammar::set_precedence(const std::string &name, Assoc assoc, int level) {
    Precedence p{assoc, level};
    auto it = precedence_index_.find(name);
    if (it == precedence_index_.end()) {
        precedence_index_.emplace(name, precedence_.size());
        precedence_.emplace_back(name, p);
    } else {
        precedence_[it->second].second = p;
    }
    // Terminals also get a copy indexed by id, which add_production reads. A rule added earlier
    // keeps the precedence it copied then.
    int sym = find_symbol(name);
    if (sym >= 0 && sym < num_terminals_) {
        term_prec_[size_t(sym)] = p;
        term_has_prec_[size_t(sym)] = 1;
    }
}

std::optional<Precedence> Grammar::precedence_of(std::string_view name) const {
    auto it = precedence_index_.find(name);
    if (it == precedence_index_.end()) return std::nullopt;
    return precedence_[it->second].second;
}

int Grammar::intern_nonterminal(const std::string &name) {
    auto it = symbol_ids_.find(name);
    if (it != symbol_ids_.end()) return it->second;
    int id = int(symbol_names_.size());
    symbol_names_.push_back(name);
    symbol_ids_.emplace(name, id);
    rules_by_symbol_.emplace_back();
    rhs_uses_.push_back(0);
    return id;
}

void Grammar::add_production(const std::string &name, const std::vector<std::string> &symbols,
                             const std::optional<std::string> &precedence, int action) {
    int t = find_symbol(name);
    if (t >= 0 && t < num_terminals_)
        throw ParserGeneratorError("Rule name " + quote_name(name) + " is a terminal");
    // The left side is interned before the right, which fixes the numbering: with terminals + and
    // NUM as 0 and 1, the rule expr : term + expr makes expr 2 and term 3.
    int lhs = intern_nonterminal(name);
    std::vector<int> ids;
    ids.reserve(symbols.size());
    for (const std::string &s : symbols) {
        int id = find_symbol(s);
        // An unknown name becomes a nonterminal at once, so a rule may mention one whose own rules
        // come later.
        ids.push_back(id >= 0 ? id : intern_nonterminal(s));
    }
    Precedence prec;
    if (precedence) {
        auto named = precedence_of(*precedence);
        if (!named) throw ParserGeneratorError("Precedence " + quote_name(*precedence) + " doesn't exist");
        prec = *named;
    } else {
        // The scan runs from the right and stops at the first terminal, even one without
        // precedence, which leaves level 0. For expr + expr it passes over the last expr and takes
        // the entry of +.
        for (size_t i = ids.size(); i-- > 0;) {
            if (ids[i] < num_terminals_) {
                prec = term_prec_[size_t(ids[i])];
                break;
            }
        }
    }
    add_resolved_production(lhs, std::move(ids), prec, action);
}

// Expects valid ids, with `lhs` a nonterminal. Names and use counts are taken from `symbols`
// before it is moved into the rule.
void Grammar::add_resolved_production(int lhs, std::vector<int> symbols, Precedence prec, int action) {
    Production p;
    p.name = symbol_names_[size_t(lhs)];
    p.number = int(productions.size());
    p.action = action;
    p.lhs = lhs;
    p.prec = prec;
    p.prod.reserve(symbols.size());
    for (int id : symbols) {
        p.prod.push_back(symbol_names_[size_t(id)]);
        // Counts each occurrence, including a symbol's use in its own rules, so a nonterminal used
        // only by itself doesn't show up as unused.
        ++rhs_uses_[size_t(id)];
    }
    p.symbols = std::move(symbols);
    for (int s : p.symbols) {
        bool seen = false;
        for (int u : p.unique_syms) seen = seen || u == s;
        if (!seen) p.unique_syms.push_back(s);
    }
    rules_by_symbol_[size_t(p.lhs)].push_back(p.number);
    productions.push_back(std::move(p));
}

void Grammar::set_start() {
    if (productions.size() < 2) throw ParserGeneratorError("Grammar has no rules");
    start_ = productions[1].name;
    start_symbol_ = productions[1].lhs;
    // The id is made once and reused if this runs again. It isn't entered in `symbol_ids_`, so
    // looking up a name doesn't lead to it.
    if (augmented_symbol_ < 0) {
        augmented_symbol_ = int(symbol_names_.size());
        symbol_names_.emplace_back(kAugmentedStart);
        rules_by_symbol_.emplace_back();
        rhs_uses_.push_back(0);
    }
    Production &p = productions[0];
    p = Production{};
    p.name = std::string(kAugmentedStart);
    p.prod = {start_};
    p.number = 0;
    p.prec = Precedence{Assoc::Right, 0};
    p.lhs = augmented_symbol_;
    p.symbols = {start_symbol_};
    p.unique_syms = {start_symbol_};
    rules_by_symbol_[size_t(augmented_symbol_)] = {0};
}

std::vector<std::string> Grammar::unused_terminals() const {
    std::vector<std::string> out;
    for (int t = 0; t < num_terminals_; ++t)
        if (rhs_uses_[size_t(t)] == 0) out.push_back(symbol_names_[size_t(t)]);
    return out;
}

std::vector<std::string> Grammar::unused_productions() const {
    std::vector<std::string> out;
    for (int s = num_terminals_; s < int(symbol_names_.size()); ++s) {
        // Rule 0 doesn't add to the use counts, so the start symbol has to be exempted here by
        // hand.
        if (s == augmented_symbol_ || s == start_symbol_) continue;
        if (rhs_uses_[size_t(s)] == 0) out.push_back(symbol_names_[size_t(s)]);
    }
    return out;
}

// A rule with n symbols gets n + 1 consecutive items, which is why the successor is simply index +
// 1. With rule 0 holding one symbol and rule 1 three, rule 0 has items 0 and 1, and rule 1 has
// items 2 to 5 with first_item 2. An empty rule has a single item that is already complete.
void Grammar::build_lritems() {
    size_t total = 0;
    for (const Production &p : productions) total += p.symbols.size() + 1;
    lr_items.clear();
    lr_items.reserve(total);
    for (Production &p : productions) {
        int n = int(p.symbols.size());
        p.first_item = int(lr_items.size());
        for (int d = 0; d <= n; ++d) {
            LRItem it;
            it.index = int(lr_items.size());
            it.rule = p.number;
            it.dot = d;
            it.next = d < n ? it.index + 1 : -1;
            it.before_dot = d > 0 ? p.symbols[size_t(d - 1)] : -1;
            it.after_dot = d < n ? p.symbols[size_t(d)] : -1;
            lr_items.push_back(std::move(it));
        }
    }
}

namespace {
constexpr std::string_view kGrammarMagic = "lalr grammar image 1\n";
}

// Call after set_start: the nonterminal count below subtracts one for the augmented symbol.
std::string Grammar::image() const {
    ImageWriter w;
    w.bytes(kGrammarMagic.data(), kGrammarMagic.size());
    w.list(terminals(), [&](const std::string &t) { w.text(t); });
    w.list(precedence_, [&](const std::pair<std::string, Precedence> &e) {
        w.text(e.first);
        w.number(uint32_t(e.second.assoc));
        w.number(uint32_t(e.second.level));
    });
    // The nonterminals in id order; the augmented start symbol, which comes
    // last, is made again by set_start.
    w.number(uint32_t(num_symbols() - num_terminals_ - 1));
    for (int s = num_terminals_; s < num_symbols(); ++s)
        if (s != augmented_symbol_) w.text(symbol_names_[size_t(s)]);
    // Rule 0 is left out because set_start rebuilds it from rule 1.
    w.number(uint32_t(productions.size() - 1));
    for (size_t r = 1; r < productions.size(); ++r) {
        const Production &p = productions[r];
        w.number(uint32_t(p.lhs));
        w.list(p.symbols, [&](int s) { w.number(uint32_t(s)); });
        w.number(uint32_t(p.prec.assoc));
        w.number(uint32_t(p.prec.level));
        w.number(uint32_t(p.action));
    }
    return w.take();
}

std::shared_ptr<Grammar> Grammar::from_image(std::string_view image) {
    ImageReader r(image);
    if (r.take(kGrammarMagic.size()) != kGrammarMagic) return nullptr;
    std::vector<std::string> terminals = r.list<std::string>([&] { return std::string(r.text()); });
    auto g = std::make_shared<Grammar>(terminals);
    // Fewer terminals than names read means a duplicate, which would shift the ids that the rules
    // refer to.
    if (!r.ok() || g->num_terminals_ != int(terminals.size())) return nullptr;
    auto assoc = [&] {
        uint32_t a = r.number();
        if (a > uint32_t(Assoc::Nonassoc)) r.fail();
        return Assoc(a);
    };
    uint32_t n_precedence = r.number();
    for (uint32_t i = 0; i < n_precedence && r.ok(); ++i) {
        std::string name(r.text());
        // Read in its own statement because C++ doesn't fix the order in which arguments are
        // evaluated, and the level follows it in the image.
        Assoc a = assoc();
        g->set_precedence(name, a, int(r.number()));
    }
    uint32_t n_nonterminals = r.number();
    for (uint32_t i = 0; i < n_nonterminals && r.ok(); ++i)
        if (g->intern_nonterminal(std::string(r.text())) != g->num_terminals_ + int(i)) return nullptr;
    // Taken before set_start adds the augmented symbol, so no rule in the image can refer to that
    // one.
    const uint32_t n_symbols = uint32_t(g->num_symbols());
    uint32_t n_rules = r.number();
    for (uint32_t i = 0; i < n_rules && r.ok(); ++i) {
        uint32_t lhs = r.number();
        std::vector<int> symbols = r.list<int>([&] {
            uint32_t s = r.number();
            if (s >= n_symbols) r.fail();
            return int(s);
        });
        Precedence prec;
        prec.assoc = assoc();
        prec.level = int(r.number());
        int action = int(r.number());
        // Checked before the rule is added, because add_resolved_production indexes its tables
        // with these ids unchecked.
        if (!r.ok() || lhs >= n_symbols || lhs < uint32_t(g->num_terminals_)) return nullptr;
        g->add_resolved_production(int(lhs), std::move(symbols), prec, action);
    }
    // Leftover bytes, or an earlier failed read that ended a loop, are refused here. Zero rules
    // must be caught too, since set_start would throw instead of giving null.
    if (!r.at_end() || n_rules == 0) return nullptr;
    g->set_start();
    g->build_lritems();
    return g;
}

}  // namespace lalr
