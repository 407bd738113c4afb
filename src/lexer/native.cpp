// Rules simple enough to be matched without PCRE2: a literal text, with or
// without word boundaries, a repeat of one ASCII class, a quoted text with an
// escaped quote, and a text between two literal texts. The token stream matches them itself (stream.cpp).
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "lexer/lexer_internal.h"

namespace lalr::detail {

namespace {

// The character an escape stands for when it is a plain character
// (`\t`, `\.`), or -1.
int escaped_char(unsigned char d) {
    switch (d) {
    case 't': return '\t';
    case 'n': return '\n';
    case 'r': return '\r';
    case 'f': return '\f';
    case 'v': return 0x0b;
    default: return d < 0x80 && !std::isalnum(d) ? d : -1;
    }
}

// The ASCII character at `i` of a pattern, written plainly or escaped, and
// moves `i` past it; -1 for anything else.
int pattern_char(const std::string &p, size_t &i) {
    auto c = static_cast<unsigned char>(p[i]);
    if (c == '\\') {
        if (i + 1 >= p.size()) return -1;
        int e = escaped_char(static_cast<unsigned char>(p[i + 1]));
        i += 2;
        return e;
    }
    ++i;
    return c < 0x80 ? int(c) : -1;
}

// The members of a class's items such as ` \t\r` or `a-z_`: ASCII characters
// and ranges of them. Empty when the items hold anything else (a nested
// class, the escape of a class, a character outside ASCII).
AsciiSet class_members(const std::string &items) {
    AsciiSet set;
    size_t i = 0;
    while (i < items.size()) {
        if (items[i] == '[') return {};
        int lo = pattern_char(items, i);
        if (lo < 0) return {};
        if (i + 1 < items.size() && items[i] == '-') {
            ++i;
            int hi = pattern_char(items, i);
            if (hi < lo) return {};
            for (int c = lo; c <= hi; ++c) set.set(size_t(c));
        } else {
            set.set(size_t(lo));
        }
    }
    return set;
}

// `[set]+` or `x+`: one or more characters of one ASCII class.
NativeForm run_form(const std::string &p) {
    std::string body = p.substr(0, p.size() - 1);
    AsciiSet set;
    if (body.size() >= 3 && body.front() == '[' && body.back() == ']' && body[1] != '^' && body[1] != ']') {
        set = class_members(body.substr(1, body.size() - 2));
    } else if (body.size() <= 2 && body[0] != '[' && !std::strchr(".^$*+?{}()|", body[0])) {
        size_t i = 0;
        int c = pattern_char(body, i);
        if (c >= 0 && i == body.size()) set.set(size_t(c));
    }
    NativeForm f;
    if (set.any()) {
        f.kind = NativeForm::RUN;
        f.run = set;
    }
    return f;
}

// A literal text, optionally between word boundaries: `===`, `\bnil\b`.
NativeForm literal_form(const std::string &p) {
    NativeForm f;
    size_t i = 0, end = p.size();
    if (p.compare(0, 2, "\\b") == 0) {
        f.boundary_before = true;
        i = 2;
    }
    if (end >= i + 2 && p.compare(end - 2, 2, "\\b") == 0 && (end < 3 || p[end - 3] != '\\')) {
        f.boundary_after = true;
        end -= 2;
    }
    while (i < end) {
        auto c = static_cast<unsigned char>(p[i]);
        if (c == '\\') {
            if (i + 1 >= end) return {};
            int e = escaped_char(static_cast<unsigned char>(p[i + 1]));
            if (e < 0) return {};
            f.literal += char(e);
            i += 2;
        } else if (c < 0x80 && std::strchr(".^$*+?{}[]()|", c)) {
            return {};
        } else {
            f.literal += char(c);
            ++i;
        }
    }
    if (f.literal.empty()) return {};
    f.kind = NativeForm::LITERAL;
    return f;
}

// The ASCII punctuation character at `i` that the pattern matches literally
// (`'`, `\"`, `\\`), moving `i` past it; -1 for anything else, a
// metacharacter written plainly included.
int punctuation_char(const std::string &p, size_t &i) {
    if (i >= p.size()) return -1;
    bool escaped = p[i] == '\\';
    int c = pattern_char(p, i);
    if (c < 0 || !std::ispunct(c) || (!escaped && std::strchr(".^$*+?{}[]()|", c))) return -1;
    return c;
}

// A quoted text with an escaped quote: `(q)((?<!e)e\1|.)*?\1`, the second
// group capturing or not. `q` and `e` are distinct punctuation characters.
NativeForm quoted_form(const std::string &p, uint32_t flags) {
    // The shape, `Q` and `E` standing for the quote and the escape.
    static constexpr std::string_view kShapes[] = {"(Q)((?<!E)E\\1|.)*?\\1", "(Q)(?:(?<!E)E\\1|.)*?\\1"};
    for (std::string_view shape : kShapes) {
        int quote = -1, escape = -1;
        size_t i = 0, k = 0;
        for (; k < shape.size(); ++k) {
            if (shape[k] == 'Q' || shape[k] == 'E') {
                int &slot = shape[k] == 'Q' ? quote : escape;
                int c = punctuation_char(p, i);
                if (c < 0 || (slot >= 0 && slot != c)) break;
                slot = c;
            } else if (i < p.size() && p[i] == shape[k]) {
                ++i;
            } else {
                break;
            }
        }
        if (k < shape.size() || i != p.size() || quote == escape) continue;
        NativeForm f;
        f.kind = NativeForm::QUOTED;
        f.quote = char(quote);
        f.escape = char(escape);
        f.dotall = (flags & LEX_DOTALL) != 0;
        return f;
    }
    return {};
}

// A text between two literal texts: `O.*?C`, such as `/\*.*?\*/`.
NativeForm delimited_form(const std::string &p, uint32_t flags) {
    for (size_t at = p.find(".*?"); at != std::string::npos; at = p.find(".*?", at + 1)) {
        NativeForm open = literal_form(p.substr(0, at)), close = literal_form(p.substr(at + 3));
        if (open.kind != NativeForm::LITERAL || close.kind != NativeForm::LITERAL) continue;
        if (open.boundary_before || open.boundary_after || close.boundary_before || close.boundary_after) continue;
        NativeForm f;
        f.kind = NativeForm::DELIMITED;
        f.literal = std::move(open.literal);
        f.closing = std::move(close.literal);
        f.dotall = (flags & LEX_DOTALL) != 0;
        return f;
    }
    return {};
}

}  // namespace

// Recognises a repeat of one ASCII class (`[ \t\r]+`), a quoted text with
// an escaped quote, a text between two literal texts, or a literal text in
// the host's dialect. Anything else is
// NONE.
NativeForm native_form(const std::string &p, uint32_t flags) {
    if (flags & LEX_IGNORECASE) return {};
    if (NativeForm f = quoted_form(p, flags); f.kind != NativeForm::NONE) return f;
    if (NativeForm f = delimited_form(p, flags); f.kind != NativeForm::NONE) return f;
    if (p.size() >= 2 && p.back() == '+' && p[p.size() - 2] != '\\') return run_form(p);
    return literal_form(p);
}

}  // namespace lalr::detail
