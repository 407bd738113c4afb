// Writing: JSON text in the cache's layout, and the file content of a table.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lalr/cache_internal.h"

namespace lalr {

namespace {

using detail::append_json_int;
using detail::append_json_string_list;
using detail::kHexDigits;

void append_u_escape(std::string &out, uint32_t cp) {
    char buf[6] = {'\\', 'u', kHexDigits[(cp >> 12) & 15], kHexDigits[(cp >> 8) & 15], kHexDigits[(cp >> 4) & 15],
                   kHexDigits[cp & 15]};
    out.append(buf, 6);
}

// Decodes one UTF-8 sequence at s[i]; returns its length and sets cp. An
// invalid sequence yields the lead byte as a code point, length 1.
size_t decode_utf8(std::string_view s, size_t i, uint32_t &cp) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    if (len == 0 || c >= 0xF5 || i + len > s.size()) {
        cp = c;
        return 1;
    }
    uint32_t v = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) {
            cp = c;
            return 1;
        }
        v = (v << 6) | (cc & 0x3F);
    }
    bool overlong = (len == 3 && v < 0x800) || (len == 4 && v < 0x10000);
    if (overlong || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
        cp = c;
        return 1;
    }
    cp = v;
    return len;
}

}  // namespace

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

void detail::append_json_pair(std::string &out, const Precedence &p) {
    out += '[';
    append_json_string(out, assoc_name(p.assoc));
    out += ", ";
    append_json_int(out, p.level);
    out += ']';
}

// ---------------------------------------------------------------------------
// A table's file content, section by section

namespace {

// `[item(0), item(1), ...]` for `n` items.
template <class Item>
void append_array(std::string &out, size_t n, Item item) {
    out += '[';
    for (size_t i = 0; i < n; ++i) {
        if (i) out += ", ";
        item(i);
    }
    out += ']';
}

// `{"name": value, ...}` for the entries of `columns`, in entry order.
template <class Name, class Value>
void append_entries(std::string &out, std::span<const int16_t> columns, Name name, Value value) {
    out += '{';
    bool first = true;
    for (int16_t c : columns) {
        if (!first) out += ", ";
        first = false;
        append_json_string(out, name(c));
        out += ": ";
        append_json_int(out, value(c));
    }
    out += '}';
}

// lr_action: per state, terminal name -> action number.
void append_actions(std::string &out, const LRTable &table) {
    const Grammar &g = table.grammar();
    append_array(out, size_t(table.num_states()), [&](size_t s) {
        append_entries(
            out, table.action_columns(int(s)), [&](int16_t c) -> const std::string & { return g.column_name(c); },
            [&](int16_t c) { return table.action(int(s), c); });
    });
}

// lr_goto: per state, nonterminal name -> state.
void append_gotos(std::string &out, const LRTable &table) {
    const Grammar &g = table.grammar();
    append_array(out, size_t(table.num_states()), [&](size_t s) {
        append_entries(
            out, table.goto_columns(int(s)),
            [&](int16_t n) -> const std::string & { return g.symbol_name(g.nonterminal_symbol(n)); },
            [&](int16_t n) { return table.goto_state(int(s), n); });
    });
}

// sr_conflicts: [state, terminal, action, rule] each.
void append_sr_conflicts(std::string &out, const std::vector<SRConflict> &conflicts) {
    append_array(out, conflicts.size(), [&](size_t i) {
        const SRConflict &c = conflicts[i];
        out += '[';
        append_json_int(out, c.state);
        for (const std::string *text : {&c.terminal, &c.action, &c.rule}) {
            out += ", ";
            append_json_string(out, *text);
        }
        out += ']';
    });
}

// rr_conflicts: [state, chosen rule, rejected rule] each.
void append_rr_conflicts(std::string &out, const std::vector<RRConflict> &conflicts) {
    append_array(out, conflicts.size(), [&](size_t i) {
        const RRConflict &c = conflicts[i];
        out += '[';
        append_json_int(out, c.state);
        for (const std::string *text : {&c.chosen, &c.rejected}) {
            out += ", ";
            append_json_string(out, *text);
        }
        out += ']';
    });
}

void append_default_reductions(std::string &out, const LRTable &table) {
    append_array(out, size_t(table.num_states()),
                 [&](size_t s) { append_json_int(out, table.default_reductions()[s]); });
}

// precedence: terminal name -> [associativity, level], in the grammar's
// precedence order, for the terminals that have one.
void append_precedence(std::string &out, const Grammar &g) {
    out += '{';
    bool first = true;
    for (const auto &[name, prec] : g.precedence()) {
        int sym = g.find_symbol(name);
        if (sym < 0 || !g.is_terminal(sym)) continue;
        if (!first) out += ", ";
        first = false;
        append_json_string(out, name);
        out += ": ";
        detail::append_json_pair(out, prec);
    }
    out += '}';
}

// productions: [name, [symbols], [associativity, level]] per rule, from rule 0.
void append_productions(std::string &out, const Grammar &g) {
    append_array(out, g.productions.size(), [&](size_t r) {
        const Production &p = g.productions[r];
        out += '[';
        append_json_string(out, p.name);
        out += ", ";
        append_json_string_list(out, p.prod);
        out += ", ";
        detail::append_json_pair(out, p.prec);
        out += ']';
    });
}

// The grammar's description that follows the tables: start, terminals,
// precedence and productions, each with a leading ", ".
void append_description(std::string &out, const Grammar &g) {
    out += ", \"start\": ";
    append_json_string(out, g.start());
    out += ", \"terminals\": ";
    append_json_string_list(out, detail::sorted_terminals(g));
    out += ", \"precedence\": ";
    append_precedence(out, g);
    out += ", \"productions\": ";
    append_productions(out, g);
}

size_t json_string_size(std::string_view s) {
    std::string out;
    append_json_string(out, s);
    return out.size();
}

}  // namespace

size_t max_cache_file_size(const Grammar &g) {
    // The widest number of a table: a reduction by the highest rule number.
    const size_t number = std::to_string(-LRTable::kMaxSize).size();
    const size_t separator = 2;  // ", " or ": "
    size_t action_row = 2 + separator, goto_row = 2 + separator;
    for (int c = 0; c < g.num_action_columns(); ++c)
        action_row += json_string_size(g.column_name(c)) + 2 * separator + number;
    for (int n = 0; n < g.num_nonterminals(); ++n)
        goto_row += json_string_size(g.symbol_name(g.nonterminal_symbol(n))) + 2 * separator + number;
    // A conflict entry holds a state and two or three texts: terminals as
    // quoted, "shift" or "reduce", printed rules.
    size_t text = json_string_size("reduce");
    for (int c = 0; c < g.num_action_columns(); ++c) text = std::max(text, json_string_size(quote_name(g.column_name(c))));
    for (const Production &p : g.productions) text = std::max(text, json_string_size(p.printed()));
    size_t conflicts = (2 + number + 3 * (separator + text) + separator) + (2 + number + 2 * (separator + text) + separator);
    size_t per_state = action_row + goto_row + number + separator + conflicts;

    std::string description;
    append_description(description, g);
    const size_t keys = 128;  // the table keys with their quotes, colons and brackets
    return size_t(LRTable::kMaxSize) * per_state + description.size() + keys;
}

std::string serialize_table(const LRTable &table) {
    const Grammar &g = table.grammar();
    std::string out;
    out.reserve(size_t(table.num_states()) * 400 + 16384);
    // The tables.
    out += "{\"lr_action\": ";
    append_actions(out, table);
    out += ", \"lr_goto\": ";
    append_gotos(out, table);
    out += ", \"sr_conflicts\": ";
    append_sr_conflicts(out, table.sr_conflicts());
    out += ", \"rr_conflicts\": ";
    append_rr_conflicts(out, table.rr_conflicts());
    out += ", \"default_reductions\": ";
    append_default_reductions(out, table);
    // The grammar they were built from.
    append_description(out, g);
    out += '}';
    return out;
}

}  // namespace lalr
