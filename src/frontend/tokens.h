// orvel's tokens: the token declarations (tokens.def) and what is derived
// from them: the terminal names of the grammar, the kinds the interactive
// loop and the error notes count, and the rule table of the shared lexer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lexer/lexer.h"

namespace orvel {

// ---- The token declarations (tokens.def) -------------------------------------

namespace token {

// How a rule's pattern is made (see tokens.def).
enum class Form : uint8_t { Pattern, Keyword, Joining, Literal, Quoted };
// What a token opens (see tokens.def).
enum class Opens : uint8_t { None, Bracket, Block, Construct };

struct Declaration {
    std::string_view kind;
    int terminal;  // place in RULES, or -1 for a reserved word
    Form form;
    std::string_view pattern;
    uint32_t flags;
    std::string_view partner;
    Opens opens;

    constexpr bool keyword() const { return form == Form::Keyword || form == Form::Joining; }
    constexpr bool reserved() const { return terminal < 0; }
    constexpr bool opens_bracket() const { return opens == Opens::Bracket || opens == Opens::Block; }
};

// The token rules in the order in which they are tried.
inline constexpr Declaration kTokens[] = {
#define TOKEN(kind, terminal, form, pattern, flags, partner, opens) \
    {kind, terminal, Form::form, pattern, flags, partner, Opens::opens},
#include "frontend/tokens.def"
#undef TOKEN
};

template <class Pick>
consteval size_t count(Pick pick) {
    size_t n = 0;
    for (const Declaration &d : kTokens) n += pick(d) ? 1 : 0;
    return n;
}

// The kinds of the declarations that `pick` picks, in rule order.
template <size_t N, class Pick>
consteval std::array<std::string_view, N> kinds(Pick pick) {
    std::array<std::string_view, N> out{};
    size_t i = 0;
    for (const Declaration &d : kTokens)
        if (pick(d)) out[i++] = d.kind;
    return out;
}

inline constexpr auto is_terminal = [](const Declaration &d) { return !d.reserved(); };
inline constexpr auto is_joining = [](const Declaration &d) { return d.form == Form::Joining; };
inline constexpr auto is_construct = [](const Declaration &d) { return d.opens == Opens::Construct; };
inline constexpr auto is_bracket = [](const Declaration &d) { return d.opens_bracket(); };

// Every terminal's place, each once: RULES lists every terminal.
consteval bool terminals_numbered() {
    constexpr size_t n = count(is_terminal);
    std::array<bool, n> seen{};
    for (const Declaration &d : kTokens) {
        if (d.reserved()) continue;
        if (size_t(d.terminal) >= n || seen[size_t(d.terminal)]) return false;
        seen[size_t(d.terminal)] = true;
    }
    return true;
}
static_assert(terminals_numbered(), "tokens.def gives a terminal place twice or out of range");

consteval std::array<std::string_view, count(is_terminal)> terminal_names() {
    std::array<std::string_view, count(is_terminal)> out{};
    for (const Declaration &d : kTokens)
        if (!d.reserved()) out[size_t(d.terminal)] = d.kind;
    return out;
}

}  // namespace token

// The terminal names that the grammar declares, in this order. The lexer also
// makes the reserved kinds (`XOR` and `MODULE`), which are not terminals: the
// words "xor" and "module" are reserved and unusable.
inline constexpr std::array<std::string_view, token::count(token::is_terminal)> RULES = token::terminal_names();

// The kinds of the keywords that take in the blanks and line breaks around
// their word, so that a line break before or after them makes no NEWLINE.
inline constexpr std::array<std::string_view, token::count(token::is_joining)> JOINING_KINDS =
    token::kinds<token::count(token::is_joining)>(token::is_joining);

// The pairs of bracket kinds: the opening kind, the closing kind and the
// opening bracket's character (LBRACE's text may go on with line breaks).
struct BracketKinds {
    std::string_view open, close;
    char shown;
};

namespace token {

consteval std::array<BracketKinds, count(is_bracket)> bracket_pairs() {
    std::array<BracketKinds, count(is_bracket)> out{};
    size_t i = 0;
    for (const Declaration &d : kTokens)
        if (d.opens_bracket()) out[i++] = {d.kind, d.partner, d.form == Form::Literal ? d.kind[0] : d.pattern[0]};
    return out;
}

consteval size_t block_pair() {
    size_t i = 0;
    for (const Declaration &d : kTokens) {
        if (d.opens == Opens::Block) return i;
        if (d.opens_bracket()) ++i;
    }
    throw "no bracket opens blocks";  // not a constant expression: a compile error
}

}  // namespace token

inline constexpr std::array<BracketKinds, token::count(token::is_bracket)> BRACKETS = token::bracket_pairs();
// The pair that delimits blocks.
inline constexpr const BracketKinds &BLOCK_BRACKETS = BRACKETS[token::block_pair()];

// The kinds of the keywords that begin a construct whose block the closing
// brace ends: the interactive loop waits for that brace (or, when the
// keyword ends a statement without a block, for an empty line).
inline constexpr std::array<std::string_view, token::count(token::is_construct)> CONSTRUCT_KINDS =
    token::kinds<token::count(token::is_construct)>(token::is_construct);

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
