// Reading: a SAX handler that decodes a cache file's text straight into
// CacheData and refuses anything that does not have the file's shape, and
// the tables made from the decoded data.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "lalr/cache_internal.h"

namespace lalr {

namespace {

using json = nlohmann::json;

// The top-level key whose value is being read. None holds until the first key arrives, and Skip
// stands for a key that is not in kSections.
enum class Section { None, LrAction, LrGoto, Sr, Rr, Defred, Start, Terminals, Precedence, Productions, Skip };

// An entry's place in this table is also its bit in the reader's `seen_`: "lr_action" sets bit 0
// and "productions" bit 8, so a file with all nine keys gives 511.
constexpr struct {
    const char *name;
    Section section;
} kSections[] = {
    {"lr_action", Section::LrAction},   {"lr_goto", Section::LrGoto},
    {"sr_conflicts", Section::Sr},      {"rr_conflicts", Section::Rr},
    {"default_reductions", Section::Defred}, {"start", Section::Start},
    {"terminals", Section::Terminals},  {"precedence", Section::Precedence},
    {"productions", Section::Productions},
};

// Names to numbers: a small open-addressing table with a cheap hash, since the
// keys of the action and goto objects make up most of a cache file.
class NameIndex {
public:
    explicit NameIndex(size_t n) {
        // The capacity stays a power of two, so that `& (size - 1)` can wrap an index, and is at
        // least twice `n`, so that a search meets a free slot and ends. For 20 names it goes 16,
        // 32, 64.
        size_t cap = 16;
        while (cap < 2 * n) cap *= 2;
        slots_.assign(cap, {std::string_view(), -1});
    }
    // The slots hold views, so the names must outlive the index. A negative value marks a free
    // slot, so `value` must be 0 or more. No more than the `n` names given to the constructor
    // should be added, or the free slots that end a search run out.
    void add(std::string_view name, int value) {
        size_t i = hash(name) & (slots_.size() - 1);
        while (slots_[i].second >= 0) i = (i + 1) & (slots_.size() - 1);
        slots_[i] = {name, value};
    }
    int find(std::string_view name) const {
        for (size_t i = hash(name) & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            // `add` fills the first free slot on this same path, so a free slot here proves that
            // the name was not added.
            if (slots_[i].second < 0) return -1;
            if (slots_[i].first == name) return slots_[i].second;
        }
    }

private:
    static size_t hash(std::string_view s) {
        uint32_t h = 2166136261u;  // FNV-1a: names are short
        for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        // The mask keeps only the low bits, so the high ones are folded into them first.
        return h ^ (h >> 15);
    }
    std::vector<std::pair<std::string_view, int>> slots_;
};

// The parser calls one method per JSON event, and the first `false` ends the parse. An event is
// judged by `section_`, by `depth_` (1 inside the outer object) and, within tuples, by `pos_` and
// `sub_`. For the rule ["e", ["e", "+"], ["left", 3]] the name comes at depth 3 with `pos_` 0, the
// symbols at depth 4 with `pos_` 1, and the pair at depth 4 with `pos_` 2, where `sub_` goes from
// 0 to 2.
class CacheReader final : public nlohmann::json_sax<json> {
public:
    CacheReader(const Grammar &g, CacheData &d)
        : d_(d), terminals_(size_t(g.num_action_columns())), nonterminals_(size_t(g.num_nonterminals())) {
        // The loop numbers become the values that `find` returns, so a name in the file turns
        // directly into a column or nonterminal index.
        for (int c = 0; c < g.num_action_columns(); ++c) terminals_.add(g.column_name(c), c);
        for (int n = 0; n < g.num_nonterminals(); ++n)
            nonterminals_.add(g.symbol_name(g.nonterminal_symbol(n)), n);
    }

    // A parse without errors is not enough: `{}` parses too, but leaves `seen_` at 0.
    bool complete() const { return seen_ == (1u << std::size(kSections)) - 1 && depth_ == 0 && done_; }

    // No known key holds a null, a boolean or a fraction, so these pass only inside a skipped
    // value.
    bool null() override { return skip_scalar(); }
    bool boolean(bool) override { return skip_scalar(); }
    bool binary(binary_t &) override { return false; }
    bool number_float(number_float_t, const string_t &) override { return skip_scalar(); }
    bool number_unsigned(number_unsigned_t v) override {
        if (skip_) return skip_scalar();
        // Checked before narrowing: 2147483648 is refused here instead of turning into a negative
        // number. The parser reports integers without a minus sign through this method and those
        // with one through `number_integer`.
        if (v > uint64_t(std::numeric_limits<int32_t>::max())) return false;
        return integer(int32_t(v));
    }
    bool number_integer(number_integer_t v) override {
        if (skip_) return skip_scalar();
        // The lowest int32_t is left out, so every number kept can be negated without overflow.
        if (v < std::numeric_limits<int32_t>::min() + 1 || v > std::numeric_limits<int32_t>::max()) return false;
        return integer(int32_t(v));
    }
    bool string(string_t &s) override {
        if (skip_) return skip_scalar();
        switch (section_) {
        case Section::Start:
            if (depth_ != 1) return false;
            return keep(s, d_.start);
        case Section::Terminals:
            if (depth_ != 2) return false;
            return keep(s, d_.terminals.emplace_back());
        case Section::Sr:
            // A shift/reduce conflict is [state, terminal, action, rule]. The state comes through
            // `integer`, which moves `pos_` to 1; the three texts then take positions 1 to 3.
            if (depth_ != 3 || pos_ < 1 || pos_ > 3) return false;
            (pos_ == 1 ? d_.sr_conflicts.back().terminal : pos_ == 2 ? d_.sr_conflicts.back().action
                                                                     : d_.sr_conflicts.back().rule) = s;
            ++pos_;
            return true;
        case Section::Rr:
            // A reduce/reduce conflict is [state, chosen, rejected], so only positions 1 and 2 are
            // texts.
            if (depth_ != 3 || pos_ < 1 || pos_ > 2) return false;
            (pos_ == 1 ? d_.rr_conflicts.back().chosen : d_.rr_conflicts.back().rejected) = s;
            ++pos_;
            return true;
        case Section::Precedence:
            if (depth_ != 3 || pos_ != 0) return false;
            if (auto a = parse_assoc(s)) {
                d_.precedence.back().prec.assoc = *a;
                ++pos_;
                return true;
            }
            return false;
        case Section::Productions:
            if (depth_ == 3 && pos_ == 0) {
                ++pos_;
                return keep(s, d_.productions.back().name);
            }
            if (depth_ == 4 && pos_ == 1) {
                // The rule's slice of `symbols` grows with each text; its start was set when the
                // list opened.
                ++d_.productions.back().num_symbols;
                return keep(s, d_.symbols.emplace_back());
            }
            if (depth_ == 4 && pos_ == 2 && sub_ == 0) {
                if (auto a = parse_assoc(s)) {
                    d_.productions.back().prec.assoc = *a;
                    ++sub_;
                    return true;
                }
            }
            return false;
        default: return false;
        }
    }
    bool start_object(std::size_t) override {
        if (skip_) return open();
        if (depth_ == 0 && !done_) return open();
        if (depth_ == 1 && section_ == Section::Precedence) return open();
        if (depth_ == 2 && (section_ == Section::LrAction || section_ == Section::LrGoto)) {
            auto &begin = section_ == Section::LrAction ? d_.action_begin : d_.goto_begin;
            auto &entries = section_ == Section::LrAction ? d_.actions : d_.gotos;
            // Only a state's start is recorded; its end is the next state's start, or the end of
            // the entries for the last state. States with 3, 0 and 2 entries give the starts 0, 3,
            // 3.
            begin.push_back(uint32_t(entries.size()));
            key_ = -1;
            return open();
        }
        return false;
    }
    bool key(string_t &k) override {
        if (skip_) return true;
        if (depth_ == 1) {
            // Unknown until the table says otherwise; the value of an unknown key is then passed
            // over and does not make the file invalid.
            section_ = Section::Skip;
            for (size_t i = 0; i < std::size(kSections); ++i) {
                if (k == kSections[i].name) {
                    section_ = kSections[i].section;
                    seen_ |= 1u << i;
                    // A repeated top-level key starts its section afresh, so the last value counts
                    // and the two are not joined.
                    reset_section();
                }
            }
            skip_ = section_ == Section::Skip;
            return true;
        }
        if (depth_ == 3 && section_ == Section::LrAction) {
            key_ = terminals_.find(k);
            // A name the grammar lacks ends the parse at once.
            return key_ >= 0;
        }
        if (depth_ == 3 && section_ == Section::LrGoto) {
            key_ = nonterminals_.find(k);
            return key_ >= 0;
        }
        if (depth_ == 2 && section_ == Section::Precedence) {
            // A repeated key replaces the earlier entry, as in any JSON reader.
            auto it = std::find_if(d_.precedence.begin(), d_.precedence.end(),
                                   [&](const auto &e) { return d_.text(e.name) == k; });
            if (it != d_.precedence.end()) d_.precedence.erase(it);
            // -1 means that the entry's pair is still to come. `start_array` accepts a pair only
            // in this state and moves to 0; `end_array` leaves -2, which admits nothing until the
            // next key.
            pos_ = -1;
            return keep(k, d_.precedence.emplace_back().name);
        }
        return false;
    }
    bool end_object() override {
        return close();
    }
    bool start_array(std::size_t) override {
        if (skip_) return open();
        switch (section_) {
        case Section::LrAction:
        case Section::LrGoto:
        case Section::Defred:
        case Section::Terminals:
            if (depth_ != 1) return false;
            return open();
        case Section::Sr:
        case Section::Rr:
            if (depth_ == 1) return open();
            if (depth_ != 2) return false;
            // The record is appended empty, and later events fill it through `back()`. `end_array`
            // refuses a tuple that is too short, so no half-filled record survives a successful
            // parse.
            if (section_ == Section::Sr) d_.sr_conflicts.emplace_back();
            else d_.rr_conflicts.emplace_back();
            pos_ = 0;
            return open();
        case Section::Precedence:
            if (depth_ != 2 || pos_ != -1) return false;
            pos_ = 0;
            return open();
        case Section::Productions:
            if (depth_ == 1) return open();
            if (depth_ == 2) {
                d_.productions.emplace_back();
                pos_ = 0;
                return open();
            }
            if (depth_ == 3 && (pos_ == 1 || pos_ == 2)) {
                // All rules share one `symbols` vector. Lists do not overlap in time, so each
                // rule's symbols lie together: after a rule with 3 symbols, the next one starts at
                // 3. An empty list leaves a slice of size 0.
                if (pos_ == 1) d_.productions.back().first_symbol = uint32_t(d_.symbols.size());
                sub_ = 0;
                return open();
            }
            return false;
        default: return false;
        }
    }
    bool end_array() override {
        if (skip_) return close();
        switch (section_) {
        case Section::Sr:
            // Depth 3 is the end of one conflict, which must have all four elements; at depth 2
            // the outer list ends, which may have any length.
            if (depth_ == 3 && pos_ != 4) return false;
            break;
        case Section::Rr:
            if (depth_ == 3 && pos_ != 3) return false;
            break;
        case Section::Precedence:
            if (depth_ != 3 || pos_ != 2) return false;
            pos_ = -2;
            break;
        case Section::Productions:
            if (depth_ == 4) {
                // Leaving depth 4 ends either the symbol list, of any length, or the precedence
                // pair, which needs both elements. Each moves `pos_` on, so a complete rule ends
                // with `pos_` at 3.
                if (pos_ == 2 && sub_ != 2) return false;
                ++pos_;
            } else if (depth_ == 3 && pos_ != 3) {
                return false;
            }
            break;
        default: break;
        }
        return close();
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override {
        return false;
    }

private:
    // Appends a text of the description to the data's text buffer.
    bool keep(const string_t &s, CacheData::Text &t) {
        // A Text holds 32-bit offsets, so the buffer must not outgrow them. Offsets also stay
        // right when `texts` reallocates as it grows, which views would not.
        if (d_.texts.size() + s.size() > std::numeric_limits<uint32_t>::max()) return false;
        t = {uint32_t(d_.texts.size()), uint32_t(s.size())};
        d_.texts += s;
        return true;
    }

    // The value of an unknown top-level key is skipped whatever it holds.
    bool skip_scalar() {
        if (!skip_) return false;
        // At depth 1 the scalar is the whole skipped value, so skipping ends here. Deeper down it
        // is part of an array or object, and `close` ends the skipping.
        if (depth_ == 1) skip_ = false;
        return true;
    }
    bool open() {
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        // Tested after the decrement: for an unknown key with the value [1, [2]] the depth goes 1,
        // 2, 3, 2, 1, and only the last step ends the skipping.
        if (skip_ && depth_ == 1) skip_ = false;
        if (depth_ == 0) done_ = true;
        return depth_ >= 0;
    }

    // Empties what an earlier value of the same key left. Its texts stay in `texts`, where no
    // slice refers to them any more.
    void reset_section() {
        switch (section_) {
        case Section::LrAction: d_.action_begin.clear(); d_.actions.clear(); break;
        case Section::LrGoto: d_.goto_begin.clear(); d_.gotos.clear(); break;
        case Section::Sr: d_.sr_conflicts.clear(); break;
        case Section::Rr: d_.rr_conflicts.clear(); break;
        case Section::Defred: d_.default_reductions.clear(); break;
        case Section::Start: d_.start = {}; break;
        case Section::Terminals: d_.terminals.clear(); break;
        case Section::Precedence: d_.precedence.clear(); break;
        case Section::Productions:
            d_.productions.clear();
            d_.symbols.clear();
            break;
        default: break;
        }
    }

    bool integer(int32_t v) {
        switch (section_) {
        case Section::LrAction:
        case Section::LrGoto:
            // The bounds are tested before the casts to int16_t. Whether the state or rule exists
            // is left to `numbers_fit`, once the number of states is known.
            if (depth_ != 3 || key_ < 0 || v < -LRTable::kMaxSize || v > LRTable::kMaxSize) return false;
            (section_ == Section::LrAction ? d_.actions : d_.gotos).emplace_back(int16_t(key_), int16_t(v));
            key_ = -1;
            return true;
        case Section::Defred:
            if (depth_ != 2) return false;
            d_.default_reductions.push_back(v);
            return true;
        case Section::Sr:
            if (depth_ != 3 || pos_ != 0) return false;
            d_.sr_conflicts.back().state = v;
            ++pos_;
            return true;
        case Section::Rr:
            if (depth_ != 3 || pos_ != 0) return false;
            d_.rr_conflicts.back().state = v;
            ++pos_;
            return true;
        case Section::Precedence:
            if (depth_ != 3 || pos_ != 1) return false;
            d_.precedence.back().prec.level = v;
            ++pos_;
            return true;
        case Section::Productions:
            if (depth_ != 4 || pos_ != 2 || sub_ != 1) return false;
            d_.productions.back().prec.level = v;
            ++sub_;
            return true;
        default: return false;
        }
    }

    CacheData &d_;
    NameIndex terminals_, nonterminals_;
    Section section_ = Section::None;
    uint32_t seen_ = 0;
    int depth_ = 0;
    bool skip_ = false;   // skipping the value of an unknown top-level key
    int key_ = -1;        // resolved key of the current lr_action / lr_goto entry
    int pos_ = 0;         // element index inside the current tuple
    int sub_ = 0;         // element index inside a rule's precedence pair
    bool done_ = false;
};

// Whether `text` can be one JSON object and nothing else. The JSON reader
// skips blanks around the value and takes a NUL byte for the end of its
// input, so text after a NUL would go unread.
bool framed_as_one_object(std::string_view text) {
    // Requiring the braces at both ends also rules out surrounding blanks. Text such as `{}{}`
    // passes this test and is refused by the parser.
    return !text.empty() && text.front() == '{' && text.back() == '}' &&
           std::memchr(text.data(), '\0', text.size()) == nullptr;
}

}  // namespace

std::optional<CacheData> parse_cache_data(std::string_view text, const Grammar &g) {
    if (!framed_as_one_object(text)) return std::nullopt;
    CacheData d;
    // An action entry takes about a dozen bytes of text; most of a file is
    // actions. The description has about the grammar's size.
    d.actions.reserve(text.size() / 12);
    // These reservations are estimates that only save reallocations: a text of 1,200,000 bytes
    // reserves 100,000 actions and 18,750 gotos. Being fractions of the text's length, they stay
    // in proportion to the input.
    d.gotos.reserve(text.size() / 64);
    size_t symbols = 0, text_bytes = g.start().size();
    for (const Production &p : g.productions) {
        symbols += p.prod.size();
        text_bytes += p.name.size();
        for (const std::string &sym : p.prod) text_bytes += sym.size();
    }
    for (const std::string &t : g.terminals()) text_bytes += t.size();
    d.productions.reserve(g.productions.size());
    d.symbols.reserve(symbols);
    d.terminals.reserve(size_t(g.num_terminals()));
    // The sum leaves out the names in the precedence section; the spare 64 bytes take some of
    // them, and the string grows if they need more.
    d.texts.reserve(text_bytes + 64);
    CacheReader reader(g, d);
    bool ok = false;
    try {
        ok = json::sax_parse(text.begin(), text.end(), &reader);
    } catch (const std::exception &) {
        // Syntax errors come back as `false` through `parse_error`; an exception during decoding,
        // such as a failed allocation, likewise makes the file count as not valid.
        ok = false;
    }
    // The order matters: the numbers are compared only once all sections are known to be there.
    if (!ok || !reader.complete() || !detail::numbers_fit(d, g)) return std::nullopt;
    return d;
}

// Expects data that passed `numbers_fit`: the per-state lists are indexed by state without a
// check, relying on their equal lengths.
LRTable LRTable::from_cache(std::shared_ptr<const Grammar> grammar, const CacheData &data) {
    int n = data.num_states();
    LRTable table(std::move(grammar), n, TableSource::Cache);
    size_t goto_rows = 0;
    for (int s = 0; s < n; ++s) {
        size_t g1 = size_t(s) + 1 < data.goto_begin.size() ? data.goto_begin[size_t(s) + 1] : data.gotos.size();
        // Counts the states that have at least one goto, so that the rows can be reserved before
        // the first `set_goto`. With starts 0, 2, 2 and 5 gotos in all, states 0 and 2 count and
        // state 1 does not.
        goto_rows += g1 > data.goto_begin[size_t(s)];
    }
    table.reserve_goto_rows(goto_rows);
    for (int s = 0; s < n; ++s) {
        size_t a0 = data.action_begin[size_t(s)];
        // The last state has no following start, so its entries run to the end of the list.
        size_t a1 = size_t(s) + 1 < data.action_begin.size() ? data.action_begin[size_t(s) + 1] : data.actions.size();
        table.action_order_[size_t(s)].reserve(a1 - a0);
        for (size_t i = a0; i < a1; ++i) table.set_action(s, data.actions[i].first, data.actions[i].second);
        size_t g0 = data.goto_begin[size_t(s)];
        size_t g1 = size_t(s) + 1 < data.goto_begin.size() ? data.goto_begin[size_t(s) + 1] : data.gotos.size();
        table.goto_order_[size_t(s)].reserve(g1 - g0);
        for (size_t i = g0; i < g1; ++i) table.set_goto(s, data.gotos[i].first, data.gotos[i].second);
        table.set_default_reduction(s, data.default_reductions[size_t(s)]);
    }
    // Copied, not moved, since `data` is const and stays the caller's.
    table.mutable_sr_conflicts() = data.sr_conflicts;
    table.mutable_rr_conflicts() = data.rr_conflicts;
    return table;
}

}  // namespace lalr
