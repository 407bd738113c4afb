// Texts and numbers as orvel literals.
//
// An orvel string literal is read in steps, each over the whole literal,
// quotes included: backslash-n and backslash-t become a line feed and a tab,
// two backslashes before "(" or ")" become that parenthesis, two backslashes
// become one, a backslash before the literal's quote becomes the quote; then
// a backtick pair or a backslash-parenthesis pair is an interpolation. Any
// other character stands for itself. So a literal holds a backslash written
// as two only where the two are followed, within the literal, by a
// character that none of these steps reads after them.
#include <Python.h>

#include <cstdlib>
#include <string>

#include "ast/ast.h"
#include "codegen/ovgen_internal.h"

namespace orvel::codegen::ovgen::detail {

namespace {

// The code points of `s`, decoded from UTF-8 (lone surrogates arrive as
// three-byte sequences and decode to themselves); a byte that starts no
// valid sequence stands for itself.
std::vector<uint32_t> code_points(std::string_view s) {
    std::vector<uint32_t> out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
        bool valid = len > 0 && i + size_t(len) <= s.size();
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
        for (int k = 1; valid && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + size_t(k)]);
            valid = (cc >> 6) == 0x2;
            cp = (cp << 6) | (cc & 0x3f);
        }
        if (!valid) {
            out.push_back(c);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += size_t(len);
    }
    return out;
}

void append_utf8(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xc0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += char(0xe0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3f));
        out += char(0x80 | (cp & 0x3f));
    } else {
        out += char(0xf0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3f));
        out += char(0x80 | ((cp >> 6) & 0x3f));
        out += char(0x80 | (cp & 0x3f));
    }
}

// Characters a literal cannot hold, whatever stands around them.
bool needs_char_call(uint32_t cp) {
    if (cp == '\t' || cp == '\n') return false;
    if (cp == '`' || cp < 0x20 || cp == 0x7f) return true;
    if (cp < 0x80) return false;
    // The host's own table of printable characters; surrogates and code
    // points beyond Unicode are not printable.
    return !(cp <= 0x10ffff && Py_UNICODE_ISPRINTABLE(static_cast<Py_UCS4>(cp)));
}

// Characters that the reading steps take together with a backslash before
// them.
bool read_after_backslash(uint32_t cp, char quote) {
    return cp == 'n' || cp == 't' || cp == '(' || cp == ')' || cp == static_cast<unsigned char>(quote);
}

}  // namespace

std::vector<TextPiece> text_pieces(std::string_view utf8, char &quote) {
    bool has_single = utf8.find('\'') != std::string_view::npos;
    bool has_double = utf8.find('"') != std::string_view::npos;
    quote = has_double && !has_single ? '\'' : '"';

    std::vector<uint32_t> cps = code_points(utf8);
    // Which code points become `char(n)`: decided from the end, since a
    // backslash stays in a literal only when what follows it does.
    std::vector<bool> as_call(cps.size());
    for (size_t i = cps.size(); i-- > 0;) {
        if (cps[i] == '\\')
            as_call[i] = i + 1 == cps.size() || as_call[i + 1] || read_after_backslash(cps[i + 1], quote);
        else
            as_call[i] = needs_char_call(cps[i]);
    }

    std::vector<TextPiece> pieces;
    for (size_t i = 0; i < cps.size(); ++i) {
        if (as_call[i]) {
            pieces.push_back(TextPiece{{}, cps[i], true});
            continue;
        }
        if (pieces.empty() || pieces.back().is_code) pieces.push_back(TextPiece{});
        std::string &body = pieces.back().literal;
        uint32_t cp = cps[i];
        if (cp == '\n')
            body += "\\n";
        else if (cp == '\t')
            body += "\\t";
        else if (cp == '\\')
            body += "\\\\";
        else if (cp == static_cast<unsigned char>(quote))
            (body += '\\') += quote;
        else
            append_utf8(body, cp);
    }
    return pieces;
}

std::string decimal_float(double v) {
    std::string repr = ast::repr_float(v);
    std::string sign;
    if (!repr.empty() && repr[0] == '-') {
        sign = "-";
        repr.erase(0, 1);
    }
    size_t e = repr.find('e');
    if (e == std::string::npos) return sign + repr;
    // d.ddde±XX: the digits, and where the point goes among them.
    std::string mantissa = repr.substr(0, e);
    long exponent = std::strtol(repr.c_str() + e + 1, nullptr, 10);
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    long point = 1 + exponent;
    std::string out;
    if (point <= 0)
        out = "0." + std::string(size_t(-point), '0') + digits;
    else if (size_t(point) >= digits.size())
        out = digits + std::string(size_t(point) - digits.size(), '0') + ".0";
    else
        out = digits.substr(0, size_t(point)) + "." + digits.substr(size_t(point));
    return sign + out;
}

}  // namespace orvel::codegen::ovgen::detail
