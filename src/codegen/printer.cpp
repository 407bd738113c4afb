/*
 * Accumulates generated source text and renders strings, bytes and floats as host literals. The
 * buffer holds line breaks back: `newline` only records how many are due, and the next `write`
 * emits them with the current indentation before its own text. The literal functions keep no
 * state; the string and bytes ones choose a quote first, then escape around it, sharing the same
 * ASCII rules and differing from 0x80 up.
 */
#include "codegen/printer.h"

#include <Python.h>

#include <cstdio>

#include "base/error.h"

namespace orvel::codegen {

SourceBuffer::SourceBuffer(std::string indent_with, bool add_line_info, std::string_view line_comment)
    : indent_with_(std::move(indent_with)), line_comment_(line_comment), add_line_info_(add_line_info) {}

void SourceBuffer::write(std::string_view text) {
    if (new_lines_ > 0) {
        // Breaks due before any output are dropped, so the result never starts with blank lines,
        // but the indentation below is still added.
        if (!result_.empty()) result_.append(size_t(new_lines_), '\n');
        for (int i = 0; i < indentation_; ++i) result_ += indent_with_;
        new_lines_ = 0;
    }
    result_ += text;
}

void SourceBuffer::newline(const ast::Node *node, int extra) {
    // Requests merge by maximum instead of adding up: `extra` 1 followed by a plain call leaves 2
    // breaks, not 3.
    new_lines_ = std::max(new_lines_, 1 + extra);
    if (node != nullptr && add_line_info_) {
        write(line_comment_ + std::to_string(node->lineno));
        // The `write` above used up the pending breaks, so one is set again to keep the statement
        // off the comment's line.
        new_lines_ = 1;
    }
}

// ---- Literals ---------------------------------------------------------------

namespace {

// Decodes one code point of `s` at `i` (advancing `i`). Invalid bytes come
// back as themselves (0x80..0xff), which then print as \x escapes.
uint32_t next_code_point(std::string_view s, size_t &i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    // Length 0 marks a stray continuation byte or an impossible lead byte.
    int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (len == 0 || i + size_t(len) > s.size()) {
        ++i;
        return c;
    }
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
    for (int k = 1; k < len; ++k) {
        unsigned char cc = byte(i + size_t(k));
        if ((cc >> 6) != 0x2) {
            ++i;
            return c;
        }
        // Each continuation byte adds six bits: C3 A9 starts as 0x03 and becomes 0xE9.
        cp = (cp << 6) | (cc & 0x3f);
    }
    i += size_t(len);
    return cp;
}

char quote_for(std::string_view s) {
    bool has_single = s.find('\'') != std::string_view::npos;
    bool has_double = s.find('"') != std::string_view::npos;
    // Double quotes are used only when they save escaping, as in "it's"; with both kinds present,
    // single quotes win and `append_ascii` escapes them.
    return (has_single && !has_double) ? '"' : '\'';
}

void append_hex(std::string &out, const char *format, uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, static_cast<unsigned>(v));
    out += buf;
}

// An ASCII character inside a literal quoted by `q`, escaped where the host
// escapes it.
void append_ascii(std::string &out, unsigned char c, char q) {
    switch (c) {
        case '\\': out += "\\\\"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    if (c == static_cast<unsigned char>(q)) {
        out += '\\';
        out += char(c);
    } else if (c < 0x20 || c == 0x7f) {
        append_hex(out, "\\x%02x", c);
    } else {
        out += char(c);
    }
}

}  // namespace

std::string host_string_literal(std::string_view s) {
    char q = quote_for(s);
    std::string out(1, q);
    out.reserve(s.size() + 2);
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            append_ascii(out, c, q);
            ++i;
            continue;
        }
        size_t start = i;
        uint32_t cp = next_code_point(s, i);
        // The host's own table of printable characters; it needs no running
        // interpreter.
        if (cp >= 0x80 && cp <= 0x10ffff && Py_UNICODE_ISPRINTABLE(static_cast<Py_UCS4>(cp))) {
            out.append(s.substr(start, i - start));
        } else if (cp < 0x100) {
            append_hex(out, "\\x%02x", cp);
        } else if (cp < 0x10000) {
            append_hex(out, "\\u%04x", cp);
        } else {
            append_hex(out, "\\U%08x", cp);
        }
    }
    out += q;
    return out;
}

std::string host_bytes_literal(std::string_view bytes) {
    char q = quote_for(bytes);
    std::string out = "b";
    out += q;
    for (unsigned char c : bytes) {
        // Bytes are never decoded, so C3 A9 gives \xc3\xa9 here.
        if (c >= 0x80)
            append_hex(out, "\\x%02x", c);
        else
            append_ascii(out, c, q);
    }
    out += q;
    return out;
}

std::string host_float_repr(double d) { return ast::repr_float(d); }

}  // namespace orvel::codegen
