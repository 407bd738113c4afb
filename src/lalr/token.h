// Tokens and source positions shared by the lexer engine and the LR driver.
// Part of the reusable `lalr` toolkit: nothing here knows about orvel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lalr {

// A place in a source text: index from 0, line and column from 1.
struct SourcePosition {
    int64_t idx = 0;
    int lineno = 0;
    int colno = 0;

    SourcePosition() = default;
    SourcePosition(int64_t idx, int lineno, int colno) : idx(idx), lineno(lineno), colno(colno) {}
    bool operator==(const SourcePosition &) const = default;
};

// A token: its kind (a rule's name), the exact text matched and, for tokens
// that come from a text, where it starts.
//
// `kind` and `text` are views: `kind` refers to storage that lives as long as
// the lexer (or a string literal), `text` into the lexed source, which the
// caller keeps alive while the tokens are in use.
struct Token {
    std::string_view kind;
    std::string_view text;
    SourcePosition pos;
    bool has_pos = false;
    // Index of `kind` in the producing lexer's kind list; -1 when unknown
    // (tokens made by hand, such as the end-of-input marker).
    int kind_id = -1;

    Token() = default;
    Token(std::string_view kind, std::string_view text) : kind(kind), text(text) {}
    Token(std::string_view kind, std::string_view text, SourcePosition pos, int kind_id = -1)
        : kind(kind), text(text), pos(pos), has_pos(true), kind_id(kind_id) {}
};

}  // namespace lalr
