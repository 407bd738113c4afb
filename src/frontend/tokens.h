// orvel's tokens: the terminal names of the grammar and the rule table of the
// shared lexer.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "lexer/lexer.h"

namespace orvel {

// The terminal names that the grammar declares, in this order. The lexer also
// makes the kinds `XOR` and `MODULE`, which are not terminals: the words
// "xor" and "module" are reserved and unusable.
inline constexpr std::array<std::string_view, 83> RULES = {
    "FLOAT_LITERAL", "INTEGER_LITERAL", "HEX_LITERAL", "STRING_LITERAL", "STRING_LITERAL_II",
    "LBRACE", "RBRACE", "NIL", "TRUE", "FALSE", "AND", "OR", "IF", "ELIF", "ELSE", "WHILE",
    "LOOP", "FOR", "BREAK", "CONTINUE", "RETURN", "FUNC", "TYPE", "USING", "IN", "TRY", "CATCH",
    "FINALLY", "THROW", "YIELD", "IDENTIFIER", "DOT", "DOTDOT", "DOTDOTDOT", "DOTDOTLT",
    "OPERATOR", "DOLLAR", "NEWLINE", "BY", "EXTERN", "ATTR", "SUPER", "[", "]", "(", ")", "===",
    "!==", "==", "=", "!=", "->", ">", "<", ">=", "<=", "+", "-", "*", "/", "%", "+=", "-=",
    "*=", "/=", "%=", "^=", "^", ",", ";", "#", "!", "?", ":", ">>", "<<", ">>=", "<<=", "|=",
    "&=", "~", "|", "&"};

// The kinds of the keywords that take in the blanks and line breaks around
// their word, so that a line break before or after them makes no NEWLINE.
inline constexpr std::array<std::string_view, 4> JOINING_KINDS = {"ELIF", "ELSE", "CATCH", "FINALLY"};

// The pairs of bracket kinds: the opening kind, the closing kind and the
// opening bracket's character (LBRACE's text may go on with line breaks).
struct BracketKinds {
    std::string_view open, close;
    char shown;
};
inline constexpr std::array<BracketKinds, 3> BRACKETS = {{{"LBRACE", "RBRACE", '{'}, {"(", ")", '('}, {"[", "]", '['}}};
// The pair that delimits blocks.
inline constexpr const BracketKinds &BLOCK_BRACKETS = BRACKETS[0];

// The kinds of the keywords that begin a construct whose block the closing
// brace ends: the interactive loop waits for that brace (or, when the
// keyword ends a statement without a block, for an empty line).
inline constexpr std::array<std::string_view, 13> CONSTRUCT_KINDS = {
    "FUNC", "OPERATOR", "ATTR", "TYPE", "FOR", "LOOP", "WHILE", "IF", "ELIF", "ELSE", "TRY", "CATCH", "FINALLY"};

// Whether `c` is the quote that opens a string literal: where no rule
// matches at such a quote, the string has no closing quote on its line.
bool opens_string(char c);

// The words of the keyword rules that a program can use, in rule order (the
// reserved words, which no rule of the grammar takes, are left out).
const std::vector<std::string> &keywords();

// Whether tokens of `kind` are words of the keyword rules, the reserved
// words "xor" and "module" among them.
bool is_keyword_kind(std::string_view kind);

// The token rules in the order in which they are tried.
const std::vector<lalr::LexRule> &token_rules();
// The ignore rules in the order in which they are tried.
const std::vector<lalr::IgnoreRule> &ignore_rules();

// The token kinds of the rules, each once, in the order of their first rule:
// the list that the shared lexer's `kinds()` gives, known without building
// the lexer (its patterns are compiled only when something is lexed).
const std::vector<std::string_view> &token_kinds();

// The shared lexer, built on first use (thread-safe) and kept for the life of
// the process. Its `kinds()` list the token kinds in rule order. With an image
// given (use_lexer_image), it is loaded from the image when the image fits
// the rules and the PCRE2 in use, and built from the rules otherwise.
const lalr::Lexer &lexer();

// The image of the shared lexer (lalr::Lexer::image) to load it from; set
// before the lexer is first used, by the command's entry. Not owned.
void use_lexer_image(std::string_view image);
// The image of the shared lexer that the command's own build made (defined in
// the generated source, see frontend/tables_gen.cpp).
std::string_view built_in_lexer_image();

}  // namespace orvel
