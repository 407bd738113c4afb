// The output buffer that the source printers share (host source for -p,
// orvel source for -s): the printed text, the indentation, and line breaks
// that are scheduled by `newline` and written only before the next text, so
// that a blank line never carries indentation and nothing is written after
// the last statement.
//
// Each printer adds its own layout on top: the host printer opens a block
// with ":", the orvel printer with " {" and "}".
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "ast/ast.h"

namespace orvel::codegen {

class SourceBuffer {
public:
    // `indent_with` is the indentation unit, repeated once per level. With
    // `add_line_info`, every `newline` given a node first writes a line
    // comment `line_comment` followed by the node's line number.
    SourceBuffer(std::string indent_with, bool add_line_info, std::string_view line_comment);

    // The printed text so far (the result pieces, joined).
    const std::string &result() const { return result_; }
    std::string take_result() { return std::move(result_); }
    bool empty() const { return result_.empty(); }

    // Appends `text`, after the line breaks `newline` has scheduled (unless
    // nothing has been written yet) and the current indentation.
    void write(std::string_view text);
    void write(char c) { write(std::string_view(&c, 1)); }

    // Schedules at least 1 + `extra` line breaks before the next text.
    void newline(const ast::Node *node = nullptr, int extra = 0);

    // One level deeper for the lifetime of the guard.
    class Indented {
    public:
        explicit Indented(SourceBuffer &b) : b_(b) { ++b_.indentation_; }
        ~Indented() { --b_.indentation_; }
        Indented(const Indented &) = delete;
        Indented &operator=(const Indented &) = delete;

    private:
        SourceBuffer &b_;
    };

    int indentation() const { return indentation_; }

protected:
    // Puts `text` in front of everything printed so far, or at the offset
    // `at` of it.
    void prepend(std::string_view text) { result_.insert(0, text); }
    void insert(size_t at, std::string_view text) { result_.insert(at, text); }

private:
    std::string result_;
    std::string indent_with_;
    std::string line_comment_;
    bool add_line_info_;
    int indentation_ = 0;
    int new_lines_ = 0;
};

// ---- Literals in the host's own notation ------------------------------------

// The host's repr() of a text held as UTF-8 (lone surrogates encoded as
// three-byte sequences): single quotes unless the text holds a single quote
// and no double quote; backslash, the quote, tab, line feed and carriage
// return escaped; other control characters, and characters the host does not
// count as printable, as \x, \u or \U escapes.
std::string host_string_literal(std::string_view utf8);

// The host's repr() of a byte string: b'...' with the same quoting rule,
// bytes 0x7f and above and below 0x20 as \x escapes.
std::string host_bytes_literal(std::string_view bytes);

// The host's repr() of a float: the shortest digits that read back as the
// same value, fixed notation with at least one digit after the point when
// -4 <= exponent < 16, otherwise d.ddde+XX. Infinities give "inf"/"-inf",
// NaN "nan" (not readable back: callers that need a readable form decide).
std::string host_float_repr(double d);

}  // namespace orvel::codegen
