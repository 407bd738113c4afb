// Shared by the steps of an analysis (analysis.cpp, names.cpp).
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "ast/ast.h"
#include "lsp/analysis.h"
#include "lsp/text.h"

namespace orvel::lsp::detail {

// Where the tree's positions (lines counted by line feeds from 1, columns
// in characters from 1, after any byte order mark) are in the text.
class Places {
public:
    explicit Places(const Analysis &a);
    // The byte offset of a line and column; the end of the text past it.
    size_t offset(int lineno, int colno) const;
    // The offset of a node's own position, or nothing when it has none.
    std::optional<size_t> of(const ast::Node *n) const;

private:
    std::string_view program_;
    size_t bom_;
    LineIndex lines_;
};

// The kinds of the shared lexer that the analysis looks for, by index.
struct Kinds {
    int identifier, func, type, attr, operator_, lbrace, rbrace, newline, dot, dollar;
    // The opening and closing kinds of the brackets other than braces.
    std::vector<std::pair<int, int>> nesting;
    static const Kinds &get();
};

// The token's text without the blanks and line breaks that some kinds take
// in around their word ("\n}", "\nelse ").
Range word(const Analysis &a, const Token &t);

// Builds the scopes, symbols and occurrences of `module`, a tree parsed from
// `a.text`; names of `known` that the program does not bind are the
// runtime's.
void resolve_names(Analysis &a, const ast::Node *module, const Places &places, const KnownNames &known);

}  // namespace orvel::lsp::detail
