#include "frontend/tokens.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

namespace {

// How a token rule's pattern is made from its table entry.
enum class Form : uint8_t {
    Pattern,  // the pattern as written
    Keyword,  // the kind in lower case between two word boundaries
    // `else`, `elif`, `catch` and `finally`: the kind in lower case with the
    // blanks and line breaks around it, so that a line break before or after
    // the word makes no NEWLINE
    Joining,
    Literal,  // the kind itself, exactly: operators and punctuation
    // A string literal: the quote character (the rule's `pattern`), then, as
    // few as possible, an escaped quote (a backslash not itself preceded by
    // a backslash) or any character but a line feed; then the same quote.
    Quoted,
};

struct TokenRule {
    std::string_view kind;
    Form form;
    std::string_view pattern = {};
    uint32_t flags = 0;
};

// The token rules in the order in which they are tried.
constexpr TokenRule kTokenRules[] = {
    {"HEX_LITERAL", Form::Pattern, "0[xX][0-9A-Fa-f]+"},
    {"FLOAT_LITERAL", Form::Pattern, "\\d+\\.\\d+"},
    {"INTEGER_LITERAL", Form::Pattern, "\\d+"},
    {"STRING_LITERAL", Form::Quoted, "\""},
    {"STRING_LITERAL_II", Form::Quoted, "'"},
    {"LBRACE", Form::Pattern, "{\\r*\\n*", lalr::LEX_DOTALL},
    {"RBRACE", Form::Pattern, "\\r*\\n*}", lalr::LEX_DOTALL},
    {"NIL", Form::Keyword},
    {"TRUE", Form::Keyword},
    {"FALSE", Form::Keyword},
    {"AND", Form::Keyword},
    {"OR", Form::Keyword},
    {"XOR", Form::Keyword},
    {"IF", Form::Keyword},
    {"ELIF", Form::Joining},
    {"ELSE", Form::Joining},
    {"WHILE", Form::Keyword},
    {"LOOP", Form::Keyword},
    {"FOR", Form::Keyword},
    {"RETURN", Form::Keyword},
    {"BREAK", Form::Keyword},
    {"CONTINUE", Form::Keyword},
    {"FUNC", Form::Keyword},
    {"TYPE", Form::Keyword},
    {"USING", Form::Keyword},
    {"MODULE", Form::Keyword},
    {"IN", Form::Keyword},
    {"TRY", Form::Keyword},
    {"CATCH", Form::Joining},
    {"FINALLY", Form::Joining},
    {"THROW", Form::Keyword},
    {"OPERATOR", Form::Keyword},
    {"YIELD", Form::Keyword},
    {"BY", Form::Keyword},
    {"EXTERN", Form::Keyword},
    {"SUPER", Form::Keyword},
    {"ATTR", Form::Keyword},
    {"IDENTIFIER", Form::Pattern, "\\$?[_a-zA-Z][_a-zA-Z0-9]*"},
    {"DOTDOTDOT", Form::Pattern, "\\.\\.\\."},
    {"DOTDOTLT", Form::Pattern, "\\.\\.<"},
    {"DOTDOT", Form::Pattern, "\\.\\."},
    {"DOT", Form::Pattern, "\\."},
    {"DOLLAR", Form::Pattern, "\\$"},
    // Longer operators come before their prefixes (checked below).
    {"[", Form::Literal},   {"]", Form::Literal},   {"(", Form::Literal},   {")", Form::Literal},
    {"===", Form::Literal}, {"!==", Form::Literal}, {"==", Form::Literal},  {"!=", Form::Literal},
    {">>=", Form::Literal}, {"<<=", Form::Literal}, {">=", Form::Literal},  {"<=", Form::Literal},
    {">>", Form::Literal},  {"<<", Form::Literal},  {"->", Form::Literal},  {">", Form::Literal},
    {"<", Form::Literal},   {"=", Form::Literal},   {",", Form::Literal},   {"+=", Form::Literal},
    {"-=", Form::Literal},  {"*=", Form::Literal},  {"/=", Form::Literal},  {"%=", Form::Literal},
    {"^=", Form::Literal},  {"|=", Form::Literal},  {"&=", Form::Literal},  {"+", Form::Literal},
    {"-", Form::Literal},   {"*", Form::Literal},   {"/", Form::Literal},   {"%", Form::Literal},
    {"^", Form::Literal},   {";", Form::Literal},   {"#", Form::Literal},   {"!", Form::Literal},
    {"?", Form::Literal},   {":", Form::Literal},   {"~", Form::Literal},   {"&", Form::Literal},
    {"|", Form::Literal},
    {"NEWLINE", Form::Pattern, "\n"},
};

// The kinds that the lexer makes although no rule of the grammar uses them:
// the words "xor" and "module" are reserved, and unusable.
constexpr std::string_view kReservedKinds[] = {"XOR", "MODULE"};

template <class List>
constexpr bool contains(const List &list, std::string_view name) {
    for (std::string_view n : list)
        if (n == name) return true;
    return false;
}

// The kinds of the token rules are the terminals and the reserved kinds.
constexpr bool kinds_are_terminals() {
    for (const TokenRule &r : kTokenRules)
        if (!contains(RULES, r.kind) && !contains(kReservedKinds, r.kind)) return false;
    for (std::string_view terminal : RULES) {
        bool made = false;
        for (const TokenRule &r : kTokenRules) made = made || r.kind == terminal;
        if (!made) return false;
    }
    return true;
}
static_assert(kinds_are_terminals(), "the token rules and RULES name different kinds");

// The joining rules are exactly the kinds JOINING_KINDS declares.
constexpr bool joining_kinds_declared() {
    size_t joining = 0;
    for (const TokenRule &r : kTokenRules)
        if (r.form == Form::Joining) {
            if (!contains(JOINING_KINDS, r.kind)) return false;
            ++joining;
        }
    return joining == JOINING_KINDS.size();
}
static_assert(joining_kinds_declared(), "the joining token rules and JOINING_KINDS differ");

// A literal that comes after a prefix of itself could never match: the
// prefix's rule is tried first.
constexpr bool longer_literals_first() {
    for (size_t i = 0; i < std::size(kTokenRules); ++i)
        for (size_t j = i + 1; j < std::size(kTokenRules); ++j)
            if (kTokenRules[i].form == Form::Literal && kTokenRules[j].form == Form::Literal &&
                kTokenRules[j].kind.starts_with(kTokenRules[i].kind))
                return false;
    return true;
}
static_assert(longer_literals_first(), "an operator follows a prefix of itself among the token rules");

// The bracket kinds are terminals.
constexpr bool brackets_are_terminals() {
    for (const BracketKinds &b : BRACKETS)
        if (!contains(RULES, b.open) || !contains(RULES, b.close)) return false;
    return true;
}
static_assert(brackets_are_terminals(), "BRACKETS names a kind that is no terminal");

// The construct kinds are keywords.
constexpr bool constructs_are_keywords() {
    for (std::string_view kind : CONSTRUCT_KINDS) {
        bool keyword = false;
        for (const TokenRule &r : kTokenRules)
            keyword = keyword || (r.kind == kind && (r.form == Form::Keyword || r.form == Form::Joining));
        if (!keyword) return false;
    }
    return true;
}
static_assert(constructs_are_keywords(), "CONSTRUCT_KINDS names a kind that is no keyword");
static_assert(BLOCK_BRACKETS.open == "LBRACE", "blocks are delimited by braces");

// A string rule's pattern is its one quote character.
constexpr bool quotes_are_characters() {
    for (const TokenRule &r : kTokenRules)
        if (r.form == Form::Quoted && r.pattern.size() != 1) return false;
    return true;
}
static_assert(quotes_are_characters(), "a string rule's quote is not one character");

std::string lower_case(std::string_view kind) {
    std::string word(kind);
    for (char &c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

lalr::LexRule make_rule(const TokenRule &r) {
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
    rules.reserve(std::size(kTokenRules));
    for (const TokenRule &r : kTokenRules) rules.push_back(make_rule(r));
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
    for (const TokenRule &r : kTokenRules)
        if (r.form == Form::Quoted && r.pattern[0] == c) return true;
    return false;
}

const std::vector<std::string> &keywords() {
    static const std::vector<std::string> words = [] {
        std::vector<std::string> out;
        for (const TokenRule &r : kTokenRules)
            if ((r.form == Form::Keyword || r.form == Form::Joining) && !contains(kReservedKinds, r.kind))
                out.push_back(lower_case(r.kind));
        return out;
    }();
    return words;
}

bool is_keyword_kind(std::string_view kind) {
    for (const TokenRule &r : kTokenRules)
        if (r.kind == kind) return r.form == Form::Keyword || r.form == Form::Joining;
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
