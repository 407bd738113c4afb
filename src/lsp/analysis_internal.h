// Shared by the steps of an analysis (analysis.cpp, names.cpp).
#pragma once

#include <optional>
#include <unordered_map>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/ast.h"
#include "lsp/analysis.h"
#include "lsp/text.h"

namespace orvel::lsp::detail {

// Where the positions of a tree parsed from the line of `origin` (lines
// counted by line feeds from 1 there, columns in characters from 1) are in
// the text. `lines` are the line-feed lines of the whole text.
class Places {
public:
    Places(std::string_view text, const LineIndex &lines, size_t origin);
    // The byte offset of a line and column; the end of the text past it.
    size_t offset(int lineno, int colno) const;
    // The offset of a node's own position, or nothing when it has none.
    std::optional<size_t> of(const ast::Node *n) const;

private:
    // The byte offsets of every kStride-th character of each long line
    // looked up so far: a column of a long line is counted from the mark
    // before it, so that a program written on one line costs no more than
    // one written on many.
    static constexpr size_t kStride = 64;
    std::string_view text_;
    const LineIndex &lines_;
    size_t origin_;
    size_t origin_line_;
    mutable std::unordered_map<size_t, std::vector<size_t>> marks_;
};

// The kinds of the shared lexer that the analysis looks for, by index.
struct Kinds {
    int identifier, lbrace, rbrace, newline, dot, dollar;
    // The opening and closing kinds of the brackets other than braces.
    std::vector<std::pair<int, int>> nesting;
    // The keywords that begin a definition, with the token after them that
    // names it (an identifier, or the operator of `operator`), and what a
    // function so defined directly in a type is.
    struct Definer {
        int keyword;
        bool named_by_operator;
        SymbolKind member;
    };
    std::vector<Definer> definers;
    const Definer *definer(int kind) const;

    static const Kinds &get();
};

// The token's text without the blanks and line breaks that some kinds take
// in around their word ("\n}", "\nelse ").
Range word(const Analysis &a, const Token &t);

// Builds the scopes, symbols and occurrences of the segments of `a`; names
// of `known` that the program does not bind are the runtime's.
void resolve_names(Analysis &a, const LineIndex &lines, const KnownNames &known);

}  // namespace orvel::lsp::detail
