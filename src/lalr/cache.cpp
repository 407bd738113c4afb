/*
 * Saves LR parser tables as JSON files and loads them again when they still describe the same
 * grammar. On the way out, write_cache turns a table into text with serialize_table and puts the
 * finished file in place by renaming a temporary one. On the way in, read_cache maps the file,
 * CacheReader decodes it into a CacheData, consistent checks the numbers, data_is_valid compares
 * the stored description with the grammar, and LRTable::from_cache builds the table. A failure on
 * either path is reported by an empty optional or false, so a caller can go on without the cache.
 * The grammar hash is a separate digest of the start symbol, terminals, precedence and
 * productions, and cache_file_name puts a hash into the file's name.
 */
#include "lalr/cache.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// The low-level digest functions: unlike the EVP interface, their first use
// does not initialise OpenSSL's provider machinery, which costs about 2 ms at
// every process start.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

namespace lalr {

// ---------------------------------------------------------------------------
// JSON text in the cache's layout

namespace {

const char kHex[] = "0123456789abcdef";

void append_u_escape(std::string &out, uint32_t cp) {
    char buf[6] = {'\\', 'u', kHex[(cp >> 12) & 15], kHex[(cp >> 8) & 15], kHex[(cp >> 4) & 15], kHex[cp & 15]};
    out.append(buf, 6);
}

// Decodes one UTF-8 sequence at s[i]; returns its length and sets cp. An
// invalid sequence yields the lead byte as a code point, length 1.
size_t decode_utf8(std::string_view s, size_t i, uint32_t &cp) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Lead bytes C0 and C1 could only start overlong two-byte forms, so they get length 0 like
    // ASCII and stray continuation bytes. F5 and above fall into the three-byte case here and are
    // turned away by the next test, together with a sequence cut off by the end of the text.
    size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    if (len == 0 || c >= 0xF5 || i + len > s.size()) {
        cp = c;
        return 1;
    }
    // Keeps the payload bits of the lead byte, then adds six bits per continuation byte. For E2 82
    // AC: 0x2, then 0x82, then 0x20AC.
    uint32_t v = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) {
            cp = c;
            return 1;
        }
        v = (v << 6) | (cc & 0x3F);
    }
    // Two-byte forms need no overlong test because their lead byte starts at C2. Surrogate values
    // are refused as well, since they are not characters in UTF-8.
    bool overlong = (len == 3 && v < 0x800) || (len == 4 && v < 0x10000);
    if (overlong || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
        cp = c;
        return 1;
    }
    cp = v;
    return len;
}

void append_json_int(std::string &out, long long v) { out += std::to_string(v); }

// Writes items with ", " between them and "[]" for an empty list. The hash input uses this layout
// too, so changing the spacing would change the grammar hashes as well as the files.
template <class Names>
void append_json_string_list(std::string &out, const Names &items) {
    out += '[';
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        append_json_string(out, items[i]);
    }
    out += ']';
}

// Writes the associativity name before the level; CacheReader accepts the pair in that order only.
void append_json_pair(std::string &out, const Precedence &p) {
    out += '[';
    append_json_string(out, assoc_name(p.assoc));
    out += ", ";
    append_json_int(out, p.level);
    out += ']';
}

// The terminal names sorted by code point (views of the grammar's names).
std::vector<std::string_view> sorted_terminals(const Grammar &g) {
    std::vector<std::string_view> t(g.terminals().begin(), g.terminals().end());
    // The comparison works on unsigned bytes, which for UTF-8 gives the same order as code points.
    // data_is_valid relies on this order when it compares terminals position by position.
    std::sort(t.begin(), t.end());
    return t;
}

// The terminals that have a precedence, sorted by name.
std::vector<std::pair<std::string_view, Precedence>> sorted_terminal_precedence(const Grammar &g) {
    std::vector<std::pair<std::string_view, Precedence>> out;
    // Precedence may be declared for names that are not terminals of the grammar. They are left
    // out here, and serialize_table leaves out the same ones, so the stored set and the expected
    // set can be compared.
    for (const auto &[name, prec] : g.precedence())
        if (g.find_symbol(name) >= 0 && g.is_terminal(g.find_symbol(name))) out.emplace_back(name, prec);
    std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return out;
}

}  // namespace

// Produces pure ASCII: printable characters stand for themselves, with a backslash before quotes
// and backslashes, and the rest is escaped. DEL (0x7f) counts as not printable.
void append_json_string(std::string &out, std::string_view s) {
    out += '"';
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7f) {
            if (c == '"' || c == '\\') out += '\\';
            out += char(c);
            ++i;
            continue;
        }
        switch (c) {
        case '\b': out += "\\b"; ++i; continue;
        case '\f': out += "\\f"; ++i; continue;
        case '\n': out += "\\n"; ++i; continue;
        case '\r': out += "\\r"; ++i; continue;
        case '\t': out += "\\t"; ++i; continue;
        default: break;
        }
        uint32_t cp;
        i += decode_utf8(s, i, cp);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            append_u_escape(out, 0xD800 + (cp >> 10));
            append_u_escape(out, 0xDC00 + (cp & 0x3FF));
        } else {
            append_u_escape(out, cp);
        }
    }
    out += '"';
}

// ---------------------------------------------------------------------------
// Grammar hash

namespace {

// Writes the hash input to `out`, handing it to `take(out)` whenever it has
// grown past a few kilobytes (`take` may consume and clear it).
template <class Take>
void write_hash_input(const Grammar &g, std::string &out, Take take) {
    // The order and layout of these pieces define the hash. Terminals and precedence are sorted so
    // that their declaration order does not matter, while productions keep their order because the
    // table refers to them by index.
    out += g.start();
    append_json_string_list(out, sorted_terminals(g));
    for (const auto &[name, prec] : sorted_terminal_precedence(g)) {
        out += name;
        out += assoc_name(prec.assoc);
        // The level is written in unary, as that many zero bytes: level 3 adds three, and zero or
        // a negative level adds none.
        out.append(size_t(std::max(prec.level, 0)), '\0');
    }
    for (const Production &p : g.productions) {
        out += p.name;
        append_json_pair(out, p.prec);
        append_json_string_list(out, p.prod);
        // The size is tested once per production, so a piece can be longer than 4096 bytes by
        // whatever the last production added.
        if (out.size() >= 4096) take(out);
    }
    // Hands over what is left since the last full piece; without it the tail of the input would be
    // missing from the digest.
    take(out);
}

}  // namespace

std::string grammar_hash_input(const Grammar &g) {
    std::string out;
    // The callback leaves the string alone, so the pieces pile up into the whole input, the same
    // bytes that compute_grammar_hash digests.
    write_hash_input(g, out, [](std::string &) {});
    return out;
}

// Returns 40 lower-case hex digits, or throws ParserGeneratorError when the digest functions
// report failure.
std::string compute_grammar_hash(const Grammar &g) {
    unsigned char md[SHA_DIGEST_LENGTH];
    const unsigned int len = SHA_DIGEST_LENGTH;
    SHA_CTX ctx;
    bool ok = SHA1_Init(&ctx);
    // The input is digested in pieces rather than built whole.
    std::string piece;
    // Twice the hand-over threshold, so that a piece seldom has to reallocate; clearing it between
    // pieces lets the space be used again.
    piece.reserve(8192);
    write_hash_input(g, piece, [&](std::string &out) {
        // Once an update fails, ok stays false and later pieces are dropped. The clear that
        // follows is needed even so: without it, bytes already digested would be passed again with
        // the next piece.
        ok = ok && SHA1_Update(&ctx, out.data(), out.size());
        out.clear();
    });
    if (!ok || !SHA1_Final(md, &ctx)) throw ParserGeneratorError("SHA-1 digest failed");
    std::string hex;
    hex.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        // High half first, so byte 0xA7 is written as "a7".
        hex += kHex[md[i] >> 4];
        hex += kHex[md[i] & 15];
    }
    return hex;
}

// ---------------------------------------------------------------------------
// Serialisation

std::string serialize_table(const LRTable &table) {
    const Grammar &g = table.grammar();
    std::string out;
    // A rough size per state plus room for the grammar's description; a wrong guess costs only
    // reallocation or spare memory.
    out.reserve(size_t(table.num_states()) * 400 + 16384);
    out += "{\"lr_action\": [";
    for (int s = 0; s < table.num_states(); ++s) {
        if (s) out += ", ";
        out += '{';
        bool first = true;
        // Entries follow the table's own column order and are not sorted. from_cache sets them in
        // file order, so that order is carried through.
        for (int16_t c : table.action_columns(s)) {
            if (!first) out += ", ";
            first = false;
            append_json_string(out, g.column_name(c));
            out += ": ";
            // The number is written as the table holds it. On reading, consistent bounds a
            // positive value by the state count and a negative one by the production count.
            append_json_int(out, table.action(s, c));
        }
        out += '}';
    }
    out += "], \"lr_goto\": [";
    for (int s = 0; s < table.num_states(); ++s) {
        if (s) out += ", ";
        out += '{';
        bool first = true;
        for (int16_t n : table.goto_columns(s)) {
            if (!first) out += ", ";
            first = false;
            // Gotos are keyed by name, so the nonterminal's index is first turned into its symbol
            // number; CacheReader maps the name back to the index.
            append_json_string(out, g.symbol_name(g.nonterminal_symbol(n)));
            out += ": ";
            append_json_int(out, table.goto_state(s, n));
        }
        out += '}';
    }
    out += "], \"sr_conflicts\": [";
    for (size_t i = 0; i < table.sr_conflicts().size(); ++i) {
        const SRConflict &c = table.sr_conflicts()[i];
        if (i) out += ", ";
        out += '[';
        append_json_int(out, c.state);
        out += ", ";
        append_json_string(out, c.terminal);
        out += ", ";
        append_json_string(out, c.action);
        out += ", ";
        append_json_string(out, c.rule);
        out += ']';
    }
    out += "], \"rr_conflicts\": [";
    for (size_t i = 0; i < table.rr_conflicts().size(); ++i) {
        const RRConflict &c = table.rr_conflicts()[i];
        if (i) out += ", ";
        out += '[';
        append_json_int(out, c.state);
        out += ", ";
        append_json_string(out, c.chosen);
        out += ", ";
        append_json_string(out, c.rejected);
        out += ']';
    }
    out += "], \"default_reductions\": [";
    for (int s = 0; s < table.num_states(); ++s) {
        if (s) out += ", ";
        // One number per state, without gaps: the reader takes the state count from the length of
        // this list.
        append_json_int(out, table.default_reductions()[size_t(s)]);
    }
    out += "], \"start\": ";
    append_json_string(out, g.start());
    out += ", \"terminals\": ";
    append_json_string_list(out, sorted_terminals(g));
    out += ", \"precedence\": {";
    bool first = true;
    for (const auto &[name, prec] : g.precedence()) {
        int sym = g.find_symbol(name);
        // Applies the same filter as sorted_terminal_precedence. Writing a name that is not a
        // terminal would make data_is_valid reject the file, since it expects exactly the filtered
        // set.
        if (sym < 0 || !g.is_terminal(sym)) continue;
        if (!first) out += ", ";
        first = false;
        append_json_string(out, name);
        out += ": ";
        append_json_pair(out, prec);
    }
    out += "}, \"productions\": [";
    // Written in index order, because negative actions and default reductions name a production by
    // its position.
    for (size_t r = 0; r < g.productions.size(); ++r) {
        const Production &p = g.productions[r];
        if (r) out += ", ";
        out += '[';
        append_json_string(out, p.name);
        out += ", ";
        append_json_string_list(out, p.prod);
        out += ", ";
        append_json_pair(out, p.prec);
        out += ']';
    }
    out += "]}";
    return out;
}

// ---------------------------------------------------------------------------
// Reading: a SAX handler that decodes the file straight into CacheData and
// refuses anything that does not have the file's shape.

namespace {

using json = nlohmann::json;

// None holds until the first top-level key has been read; Skip stands for a key that is not in
// kSections.
enum class Section { None, LrAction, LrGoto, Sr, Rr, Defred, Start, Terminals, Precedence, Productions, Skip };

// An entry's position is also its bit in CacheReader::seen_, and a file must contain all of these
// keys. Adding a section therefore makes files written without it unreadable, which leads to a
// cache miss.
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
    // The capacity is a power of two, so that a mask can replace the modulo, and at least twice n,
    // so that free slots remain and probing ends. For n = 20 it grows from 16 over 32 to 64.
    explicit NameIndex(size_t n) {
        size_t cap = 16;
        while (cap < 2 * n) cap *= 2;
        slots_.assign(cap, {std::string_view(), -1});
    }
    // The value must not be negative, because -1 marks a free slot. The name is kept as a view and
    // must outlive the index, and no more than the n names announced to the constructor should be
    // added.
    void add(std::string_view name, int value) {
        size_t i = hash(name) & (slots_.size() - 1);
        while (slots_[i].second >= 0) i = (i + 1) & (slots_.size() - 1);
        slots_[i] = {name, value};
    }
    int find(std::string_view name) const {
        // Walks on from the home slot until the name or a free slot turns up. Nothing is ever
        // removed, so a free slot proves that the name is absent.
        for (size_t i = hash(name) & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i].second < 0) return -1;
            if (slots_[i].first == name) return slots_[i].second;
        }
    }

private:
    static size_t hash(std::string_view s) {
        uint32_t h = 2166136261u;  // FNV-1a: names are short
        for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        // The slot is taken from the low bits alone, so higher bits are folded into them to spread
        // the names better.
        return h ^ (h >> 15);
    }
    std::vector<std::pair<std::string_view, int>> slots_;
};

// Checks the file's shape while decoding it, without building a JSON tree. The position is known
// from section_ (the current top-level key), depth_ (open containers, 1 inside the root object)
// and pos_ and sub_ (places inside a tuple). A handler that meets a value in the wrong place
// returns false, which stops the parser. What was decoded up to then stays in the CacheData, so
// the result counts only if parsing succeeded and complete() holds.
class CacheReader final : public nlohmann::json_sax<json> {
public:
    CacheReader(const Grammar &g, CacheData &d)
        : d_(d), terminals_(size_t(g.num_action_columns())), nonterminals_(size_t(g.num_nonterminals())) {
        // Action keys resolve to column numbers and goto keys to nonterminal indexes, the numbers
        // that set_action and set_goto take in from_cache. The indexes hold views of these names,
        // so the grammar must outlive the reader.
        for (int c = 0; c < g.num_action_columns(); ++c) terminals_.add(g.column_name(c), c);
        for (int n = 0; n < g.num_nonterminals(); ++n)
            nonterminals_.add(g.symbol_name(g.nonterminal_symbol(n)), n);
    }

    // With nine sections the mask is (1 << 9) - 1 = 511. Valid JSON that lacks one of them, such
    // as "{}", parses without error and is refused here.
    bool complete() const { return seen_ == (1u << std::size(kSections)) - 1 && depth_ == 0 && done_; }

    // The file's own sections contain no null, boolean or fractional number, so these pass only
    // inside a skipped value.
    bool null() override { return skip_scalar(); }
    bool boolean(bool) override { return skip_scalar(); }
    bool binary(binary_t &) override { return false; }
    bool number_float(number_float_t, const string_t &) override { return skip_scalar(); }
    // The parser reports non-negative integers here and negative ones through number_integer. Both
    // narrow to 32 bits and meet in integer().
    bool number_unsigned(number_unsigned_t v) override {
        if (skip_) return skip_scalar();
        // Tested before the cast, which would otherwise turn an oversized number into a different
        // one that might look valid.
        if (v > uint64_t(std::numeric_limits<int32_t>::max())) return false;
        return integer(int32_t(v));
    }
    bool number_integer(number_integer_t v) override {
        if (skip_) return skip_scalar();
        // The smallest 32-bit value is left out so that an accepted number can be negated without
        // overflow.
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
            // Position 0 is the state number, which integer() takes. The three texts follow in the
            // order terminal, action, rule.
            if (depth_ != 3 || pos_ < 1 || pos_ > 3) return false;
            (pos_ == 1 ? d_.sr_conflicts.back().terminal : pos_ == 2 ? d_.sr_conflicts.back().action
                                                                     : d_.sr_conflicts.back().rule) = s;
            ++pos_;
            return true;
        case Section::Rr:
            if (depth_ != 3 || pos_ < 1 || pos_ > 2) return false;
            (pos_ == 1 ? d_.rr_conflicts.back().chosen : d_.rr_conflicts.back().rejected) = s;
            ++pos_;
            return true;
        case Section::Precedence:
            // Depth 3 is the root object, the precedence object and the pair's array. An
            // associativity name that parse_assoc does not know makes the file invalid.
            if (depth_ != 3 || pos_ != 0) return false;
            if (auto a = parse_assoc(s)) {
                d_.precedence.back().prec.assoc = *a;
                ++pos_;
                return true;
            }
            return false;
        case Section::Productions:
            // A rule is [name, [symbols], [associativity, level]]. pos_ goes to 1 after the name,
            // to 2 when the symbol list closes and to 3 when the precedence pair closes.
            if (depth_ == 3 && pos_ == 0) {
                ++pos_;
                return keep(s, d_.productions.back().name);
            }
            if (depth_ == 4 && pos_ == 1) {
                // The symbols of all rules share one vector, and a rule owns the run of
                // num_symbols entries from first_symbol. Rules are read one after another, so the
                // runs do not interleave.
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
        // done_ is set when the root object closes, so a second root is refused.
        if (depth_ == 0 && !done_) return open();
        if (depth_ == 1 && section_ == Section::Precedence) return open();
        if (depth_ == 2 && (section_ == Section::LrAction || section_ == Section::LrGoto)) {
            auto &begin = section_ == Section::LrAction ? d_.action_begin : d_.goto_begin;
            auto &entries = section_ == Section::LrAction ? d_.actions : d_.gotos;
            // Marks where this state's entries start; they end where the next state's start, or at
            // the end of the vector for the last state. States with 3, 0 and 2 entries give starts
            // 0, 3 and 3.
            begin.push_back(uint32_t(entries.size()));
            key_ = -1;
            return open();
        }
        return false;
    }
    // At the top level this selects the section that later values belong to; deeper down it
    // resolves the name to which the next value belongs.
    bool key(string_t &k) override {
        if (skip_) return true;
        if (depth_ == 1) {
            // Assumes an unknown key until the search finds it, so files with extra top-level keys
            // can still be read.
            section_ = Section::Skip;
            for (size_t i = 0; i < std::size(kSections); ++i) {
                if (k == kSections[i].name) {
                    section_ = kSections[i].section;
                    seen_ |= 1u << i;
                    // When a top-level key is repeated, the last value wins, so whatever an
                    // earlier one left must go first.
                    reset_section();
                }
            }
            skip_ = section_ == Section::Skip;
            return true;
        }
        if (depth_ == 3 && section_ == Section::LrAction) {
            key_ = terminals_.find(k);
            // A name the grammar does not have means that the file belongs to another grammar, and
            // reading stops at once.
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
            // -1 says that a key has been read and its pair has not been opened; start_array
            // insists on it.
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
            // Depth 1 opens the list of conflicts and depth 2 opens one conflict. The empty record
            // is added here so that the values that follow can fill it through back().
            if (depth_ == 1) return open();
            if (depth_ != 2) return false;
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
                // Recorded before any symbol of this rule is added, so it is right for an empty
                // right-hand side too.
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
            // A tuple that is too short is caught on closing: a state and three texts bring pos_
            // to 4. Surplus elements are refused earlier, by the position checks in string() and
            // integer().
            if (depth_ == 3 && pos_ != 4) return false;
            break;
        case Section::Rr:
            if (depth_ == 3 && pos_ != 3) return false;
            break;
        case Section::Precedence:
            if (depth_ != 3 || pos_ != 2) return false;
            // The pair is finished; any value other than -1 would keep a second array from opening
            // before the next key.
            pos_ = -2;
            break;
        case Section::Productions:
            if (depth_ == 4) {
                // The symbol list may have any length, but the precedence pair must have both its
                // parts.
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
    // Returning false makes sax_parse report malformed text through its result.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override {
        return false;
    }

private:
    // Appends a text of the description to the data's text buffer.
    bool keep(const string_t &s, CacheData::Text &t) {
        // Offsets and lengths are stored in 32 bits, so a text that would push the buffer past
        // that is refused.
        if (d_.texts.size() + s.size() > std::numeric_limits<uint32_t>::max()) return false;
        // The offset is taken before the append. An offset is kept and not a pointer, because the
        // buffer may move as it grows.
        t = {uint32_t(d_.texts.size()), uint32_t(s.size())};
        d_.texts += s;
        return true;
    }

    // The value of an unknown top-level key is skipped whatever it holds.
    bool skip_scalar() {
        if (!skip_) return false;
        // At depth 1 the scalar was the whole value of the unknown key, so skipping ends with it.
        // Deeper scalars belong to a container, and close() ends the skipping.
        if (depth_ == 1) skip_ = false;
        return true;
    }
    bool open() {
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        // Back at depth 1 the skipped container is complete. For a value [1, {"a": 2}] the depth
        // goes 2, 3, 2, 1, and skipping stops at the last step.
        if (skip_ && depth_ == 1) skip_ = false;
        if (depth_ == 0) done_ = true;
        return depth_ >= 0;
    }

    // Empties what the current section decoded. The text buffer is left alone, since other
    // sections hold offsets into it; texts dropped here merely stay there unused.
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

    // Takes numbers that already fit 32 bits and files them by section and position. Sections
    // without numbers end in the default and are refused.
    bool integer(int32_t v) {
        switch (section_) {
        case Section::LrAction:
        case Section::LrGoto:
            // The size limit is applied before the value is narrowed to 16 bits. A key_ of -1
            // means that no entry is waiting for a value.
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

    // Filled in place and owned by the caller, so it must outlive the reader.
    CacheData &d_;
    NameIndex terminals_, nonterminals_;
    Section section_ = Section::None;
    // Bit i is set once the key kSections[i] has been read.
    uint32_t seen_ = 0;
    int depth_ = 0;
    bool skip_ = false;   // skipping the value of an unknown top-level key
    int key_ = -1;        // resolved key of the current lr_action / lr_goto entry
    int pos_ = 0;         // element index inside the current tuple
    int sub_ = 0;         // element index inside a rule's precedence pair
    bool done_ = false;
};

// The numbers of the decoded tables fit the grammar and each other.
bool consistent(const CacheData &d, const Grammar &g) {
    // The list of default reductions sets the state count; the action and goto rows must agree
    // with it, because from_cache indexes all three by state.
    size_t n = d.default_reductions.size();
    if (n == 0 || n > size_t(LRTable::kMaxSize) || d.action_begin.size() != n || d.goto_begin.size() != n)
        return false;
    int64_t nstates = int64_t(n);
    int64_t nrules = int64_t(g.productions.size());
    // Production r is written as -r, so production 0 cannot be named this way. With 10
    // productions, -9 to -1 pass.
    auto rule_ok = [&](int64_t v) { return v < 0 && -v < nrules; };
    // Only the value needs a check: the column came from the name index in CacheReader::key and is
    // known to exist.
    for (auto [col, v] : d.actions)
        if (!(v == 0 || (v > 0 && v < nstates) || rule_ok(v))) return false;
    for (auto [nt, v] : d.gotos)
        if (v < 0 || v >= nstates || nt >= g.num_nonterminals()) return false;
    // 0 is let through as an entry that names no production.
    for (int32_t v : d.default_reductions)
        if (v != 0 && !rule_ok(v)) return false;
    for (const SRConflict &c : d.sr_conflicts)
        if (c.state < 0 || c.state >= nstates) return false;
    for (const RRConflict &c : d.rr_conflicts)
        if (c.state < 0 || c.state >= nstates) return false;
    return true;
}

}  // namespace

// Returns the decoded file if its shape and numbers fit the grammar's dimensions. It does not
// compare the stored description with the grammar; data_is_valid must do that before the data is
// used.
std::optional<CacheData> parse_cache_data(std::string_view text, const Grammar &g) {
    CacheData d;
    // An action entry takes about a dozen bytes of text; most of a file is
    // actions. The description has about the grammar's size.
    d.actions.reserve(text.size() / 12);
    d.gotos.reserve(text.size() / 64);
    // Adds up the description's symbols and text in advance so that these buffers rarely grow.
    // Precedence names are not counted, and the text buffer simply grows if they exceed the slack.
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
    d.texts.reserve(text_bytes + 64);
    CacheReader reader(g, d);
    bool ok = false;
    // Exceptions thrown while parsing, running out of memory included, are treated like a
    // malformed file.
    try {
        ok = json::sax_parse(text.begin(), text.end(), &reader);
    } catch (const std::exception &) {
        ok = false;
    }
    if (!ok || !reader.complete() || !consistent(d, g)) return std::nullopt;
    return d;
}

// Compares the description itself and does not rely on the hash in the file's name. Start symbol,
// terminals, precedence and productions must all be equal.
bool data_is_valid(const Grammar &g, const CacheData &data) {
    if (data.text(data.start) != g.start()) return false;
    std::vector<std::string_view> terminals = sorted_terminals(g);
    // The sizes are compared first so that the loop can index both lists.
    if (data.terminals.size() != terminals.size()) return false;
    for (size_t i = 0; i < terminals.size(); ++i)
        if (data.text(data.terminals[i]) != terminals[i]) return false;
    auto prec = sorted_terminal_precedence(g);
    std::vector<std::string_view> stored_names;
    for (const auto &e : data.precedence) stored_names.push_back(data.text(e.name));
    // Precedence is stored in the grammar's iteration order, so the names are sorted before they
    // are compared; the loop after that looks up each name's associativity and level.
    std::sort(stored_names.begin(), stored_names.end());
    if (stored_names.size() != prec.size()) return false;
    for (size_t i = 0; i < prec.size(); ++i)
        if (stored_names[i] != prec[i].first) return false;
    for (const auto &[name, p] : prec) {
        auto it = std::find_if(data.precedence.begin(), data.precedence.end(),
                               [&](const auto &e) { return data.text(e.name) == name; });
        if (it == data.precedence.end() || !(it->prec == p)) return false;
    }
    if (data.productions.size() != g.productions.size()) return false;
    for (size_t r = 0; r < g.productions.size(); ++r) {
        const Production &p = g.productions[r];
        const CacheData::Rule &s = data.productions[r];
        // The symbol count must match before the symbols are compared, which keeps the loop below
        // inside this rule's run.
        if (data.text(s.name) != p.name || s.num_symbols != p.prod.size() || !(s.prec == p.prec)) return false;
        for (size_t i = 0; i < p.prod.size(); ++i)
            if (data.text(data.symbols[s.first_symbol + i]) != p.prod[i]) return false;
    }
    return true;
}

// Indexes rows by state without checking, so the data must have passed parse_cache_data, which
// makes sure of the row counts and value ranges.
LRTable LRTable::from_cache(std::shared_ptr<const Grammar> grammar, const CacheData &data) {
    int n = data.num_states();
    LRTable table(std::move(grammar), n, TableSource::Cache);
    // Counts the states that have gotos so that their rows can be reserved in one go. Starts 0, 2,
    // 2 with 5 gotos in total give row sizes 2, 0 and 3, so two rows.
    size_t goto_rows = 0;
    for (int s = 0; s < n; ++s) {
        size_t g1 = size_t(s) + 1 < data.goto_begin.size() ? data.goto_begin[size_t(s) + 1] : data.gotos.size();
        goto_rows += g1 > data.goto_begin[size_t(s)];
    }
    table.reserve_goto_rows(goto_rows);
    for (int s = 0; s < n; ++s) {
        size_t a0 = data.action_begin[size_t(s)];
        // The last state has no following start, so its entries run to the end of the vector.
        size_t a1 = size_t(s) + 1 < data.action_begin.size() ? data.action_begin[size_t(s) + 1] : data.actions.size();
        table.action_order_[size_t(s)].reserve(a1 - a0);
        for (size_t i = a0; i < a1; ++i) table.set_action(s, data.actions[i].first, data.actions[i].second);
        size_t g0 = data.goto_begin[size_t(s)];
        size_t g1 = size_t(s) + 1 < data.goto_begin.size() ? data.goto_begin[size_t(s) + 1] : data.gotos.size();
        table.goto_order_[size_t(s)].reserve(g1 - g0);
        for (size_t i = g0; i < g1; ++i) table.set_goto(s, data.gotos[i].first, data.gotos[i].second);
        table.set_default_reduction(s, data.default_reductions[size_t(s)]);
    }
    table.mutable_sr_conflicts() = data.sr_conflicts;
    table.mutable_rr_conflicts() = data.rr_conflicts;
    return table;
}

// ---------------------------------------------------------------------------
// Files

std::string default_cache_dir() {
    const char *xdg = std::getenv("XDG_CACHE_HOME");
    // A relative or empty value is ignored, since the cache would otherwise depend on the current
    // directory. "/var/c" gives "/var/c/lalr".
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/lalr";
    std::string home;
    if (const char *h = std::getenv("HOME"); h && *h) {
        home = h;
    } else {
        // Used when HOME is unset or empty. The strings in pw point into buf, so the path is
        // copied to home before buf goes out of scope.
        struct passwd pw, *res = nullptr;
        char buf[4096];
        if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir) home = res->pw_dir;
    }
    // An empty result means that no place was found; write_cache refuses an empty directory.
    if (home.empty()) return std::string();
    return home + "/.cache/lalr";
}

// The id "calc", version 3 and hash "ab12" give "calc-3-ab12.json", so a new version or hash leads
// to a different file. The parts are joined as given, without escaping.
std::string cache_file_name(std::string_view cache_id, int version, std::string_view hash) {
    std::string s(cache_id);
    s += '-';
    s += std::to_string(version);
    s += '-';
    s += hash;
    s += ".json";
    return s;
}

namespace {

// The content of a regular file: mapped read-only with its pages populated
// in one go (cheaper at start-up than faulting in a fresh buffer), or read
// into `buffer` when it cannot be mapped.
class FileText {
public:
    bool open(const std::string &path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat st;
        // Asks the open descriptor and not the path, so the answer concerns the very file that
        // will be read. Directories and devices are refused.
        bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        // A mapping of length zero is not possible, so an empty file opens with empty text, which
        // the JSON parser then rejects.
        if (ok && st.st_size > 0) {
            // The mapping stays valid after the descriptor is closed below.
            void *p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (p != MAP_FAILED) {
                map_ = p;
                size_ = size_t(st.st_size);
            } else {
                ok = read_all(fd);
            }
        }
        ::close(fd);
        return ok;
    }
    // Ends the life of views returned by text() when the file was mapped, so the object must be
    // kept until parsing is over.
    ~FileText() {
        if (map_) ::munmap(map_, size_);
    }
    std::string_view text() const {
        return map_ ? std::string_view(static_cast<const char *>(map_), size_) : std::string_view(buffer_);
    }

private:
    bool read_all(int fd) {
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            // A read may return less than asked for, so the loop goes on until it returns 0. An
            // interrupted read is repeated; other errors fail the open.
            if (n > 0) buffer_.append(buf, size_t(n));
            else if (n == 0) return true;
            else if (errno != EINTR) return false;
        }
    }
    // Null means that the content, if any, is in buffer_.
    void *map_ = nullptr;
    size_t size_ = 0;
    std::string buffer_;
};

// mkdir -p with mode 0700 for every directory it creates.
bool make_dirs(const std::string &dir) {
    struct stat st;
    // An existing path is settled without creating anything; it fails if it is not a directory.
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    // Starts at 1 so that the leading slash is not taken as a directory of its own. "/a/b" creates
    // "/a" and then "/a/b".
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        std::string prefix = dir.substr(0, pos);
        // EEXIST is expected for parents that are already there, or when another process creates
        // the same directory at the same moment.
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also what mkdir reports for a plain file of that name, so the result is checked
    // once more.
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool write_all(int fd, const std::string &data) {
    size_t done = 0;
    while (done < data.size()) {
        // A write may take only part of the data, so the next one goes on from where it stopped;
        // an interrupted one is repeated.
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

}  // namespace

// A missing, damaged or outdated file gives an empty result without saying which it was.
std::optional<LRTable> read_cache(const std::string &path, std::shared_ptr<const Grammar> grammar) {
    FileText file;
    if (!file.open(path)) return std::nullopt;
    std::optional<CacheData> data = parse_cache_data(file.text(), *grammar);
    if (!data || !data_is_valid(*grammar, *data)) return std::nullopt;
    // The grammar pointer is given away only here, after the last check that uses it.
    return LRTable::from_cache(std::move(grammar), *data);
}

bool write_cache(const std::string &cache_dir, const std::string &cache_file, const LRTable &table) {
    if (cache_dir.empty() || !make_dirs(cache_dir)) return false;
    std::string text = serialize_table(table);
    // The temporary file lies in the target directory because rename cannot cross file systems.
    // The random suffix keeps processes that write at the same time apart.
    std::string tmp = cache_dir + "/" + cache_file + ".tmpXXXXXX";
    // Replaces the six X in place, so from here on tmp holds the real name that rename and unlink
    // need.
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write_all(fd, text);
    // Some file systems report a failed write only on close, so its result decides too whether the
    // file may be put in place.
    if (::close(fd) != 0) ok = false;
    // The rename swaps the file in one step: a reader finds the old content or the new, not half
    // of it, and a process that has the old file mapped keeps its content.
    if (ok && ::rename(tmp.c_str(), (cache_dir + "/" + cache_file).c_str()) != 0) ok = false;
    // On failure the temporary file is removed, and a cache file that was there before stays as it
    // was.
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

}  // namespace lalr
