#include "frontend/tokens.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

namespace {

using token::Declaration;
using token::Form;
using token::kTokens;
using token::Opens;

template <class List>
constexpr bool contains(const List &list, std::string_view name) {
    for (std::string_view n : list)
        if (n == name) return true;
    return false;
}

// Each kind is declared once.
constexpr bool kinds_unique() {
    for (size_t i = 0; i < std::size(kTokens); ++i)
        for (size_t j = 0; j < i; ++j)
            if (kTokens[i].kind == kTokens[j].kind) return false;
    return true;
}
static_assert(kinds_unique(), "tokens.def declares a kind twice");

// The reserved kinds are words.
constexpr bool reserved_are_keywords() {
    for (const Declaration &d : kTokens)
        if (d.reserved() && !d.keyword()) return false;
    return true;
}
static_assert(reserved_are_keywords(), "a reserved kind is not a keyword");

// A literal that comes after a prefix of itself could never match: the
// prefix's rule is tried first.
constexpr bool longer_literals_first() {
    for (size_t i = 0; i < std::size(kTokens); ++i)
        for (size_t j = i + 1; j < std::size(kTokens); ++j)
            if (kTokens[i].form == Form::Literal && kTokens[j].form == Form::Literal &&
                kTokens[j].kind.starts_with(kTokens[i].kind))
                return false;
    return true;
}
static_assert(longer_literals_first(), "an operator follows a prefix of itself among the token rules");

// An opening bracket, and nothing else, has a partner, a terminal that no
// other bracket closes; a bracket of a Pattern rule shows its first
// character.
constexpr bool brackets_paired() {
    for (const Declaration &d : kTokens) {
        if (d.opens_bracket() != !d.partner.empty()) return false;
        if (d.opens_bracket() && (d.reserved() || !contains(RULES, d.partner))) return false;
        if (d.opens_bracket() && d.form != Form::Literal && d.form != Form::Pattern) return false;
    }
    for (size_t i = 0; i < BRACKETS.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (BRACKETS[i].close == BRACKETS[j].close) return false;
    return true;
}
static_assert(brackets_paired(), "a bracket of tokens.def has no partner, or shares it");

// The construct kinds are usable keywords.
constexpr bool constructs_are_keywords() {
    for (const Declaration &d : kTokens)
        if (d.opens == Opens::Construct && (!d.keyword() || d.reserved())) return false;
    return true;
}
static_assert(constructs_are_keywords(), "a construct kind of tokens.def is no keyword");

// A string rule's pattern is its one quote character; only a Pattern rule
// has flags.
constexpr bool patterns_fit_forms() {
    for (const Declaration &d : kTokens) {
        if (d.form == Form::Quoted && d.pattern.size() != 1) return false;
        if (d.form != Form::Pattern && d.flags != 0) return false;
        if ((d.form == Form::Pattern || d.form == Form::Quoted) == d.pattern.empty()) return false;
    }
    return true;
}
static_assert(patterns_fit_forms(), "a rule of tokens.def has a pattern or flags its form does not use");

std::string lower_case(std::string_view kind) {
    std::string word(kind);
    for (char &c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

lalr::LexRule make_rule(const Declaration &r) {
    std::string kind(r.kind);
    switch (r.form) {
        case Form::Keyword: return {kind, "\\b" + lower_case(r.kind) + "\\b", 0};
        case Form::Joining:
            return {kind, "\\r*\\n*\\s*" + lower_case(r.kind) + "\\s*\\r*\\n*", lalr::LEX_DOTALL};
        case Form::Literal: return {kind, lalr::escape_pattern(r.kind), 0};
        case Form::Quoted: {
            std::string quote = "\\" + std::string(r.pattern);
            return {kind, "(" + quote + ")((?<!\\\\)\\\\\\1|.)*?\\1", 0};
        }
        default: return {kind, std::string(r.pattern), r.flags};
    }
}

std::vector<lalr::LexRule> make_token_rules() {
    std::vector<lalr::LexRule> rules;
    rules.reserve(std::size(kTokens));
    for (const Declaration &r : kTokens) rules.push_back(make_rule(r));
    return rules;
}

std::vector<lalr::IgnoreRule> make_ignore_rules() {
    return {
        {"^#!.*", 0},            // a first line starting with "#!" (start of the text only)
        {"[ \t\r]+", 0},         // blanks, tabs, carriage returns; not line feeds
        {"//[^\n]*", 0},         // a line comment, up to the line feed
        {"/\\*.*?\\*/", lalr::LEX_DOTALL},  // a block comment; does not nest
    };
}

}  // namespace

bool opens_string(char c) {
    for (const Declaration &r : kTokens)
        if (r.form == Form::Quoted && r.pattern[0] == c) return true;
    return false;
}

const std::vector<std::string> &keywords() {
    static const std::vector<std::string> words = [] {
        std::vector<std::string> out;
        for (const Declaration &r : kTokens)
            if (r.keyword() && !r.reserved()) out.push_back(lower_case(r.kind));
        return out;
    }();
    return words;
}

bool is_keyword_kind(std::string_view kind) {
    for (const Declaration &r : kTokens)
        if (r.kind == kind) return r.keyword();
    return false;
}

const std::vector<lalr::LexRule> &token_rules() {
    static const std::vector<lalr::LexRule> rules = make_token_rules();
    return rules;
}

const std::vector<lalr::IgnoreRule> &ignore_rules() {
    static const std::vector<lalr::IgnoreRule> rules = make_ignore_rules();
    return rules;
}

const std::vector<std::string_view> &token_kinds() {
    static const std::vector<std::string_view> kinds = [] {
        std::vector<std::string_view> out;
        for (const lalr::LexRule &r : token_rules())
            if (std::find(out.begin(), out.end(), r.kind) == out.end()) out.push_back(r.kind);
        return out;
    }();
    return kinds;
}

namespace {
std::string_view g_lexer_image;
}

void use_lexer_image(std::string_view image) { g_lexer_image = image; }

const lalr::Lexer &lexer() {
    // Never torn down, like the grammar's tables.
    static const lalr::Lexer &shared = *[]() -> const lalr::Lexer * {
        if (std::optional<lalr::Lexer> loaded = lalr::Lexer::from_image(g_lexer_image, token_rules(), ignore_rules()))
            return new lalr::Lexer(std::move(*loaded));
        return new lalr::Lexer(token_rules(), ignore_rules());
    }();
    return shared;
}

}  // namespace orvel
