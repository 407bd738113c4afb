#include "frontend/tokens.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace orvel {

namespace {

// Keywords whose patterns are the word between two word boundaries.
lalr::LexRule keyword(const char *kind) {
    std::string word = kind;
    for (char &c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
    return {kind, "\\b" + word + "\\b", 0};
}

// `else`, `elif`, `catch` and `finally` take in the blanks and line breaks
// around them, so that a line break before or after them makes no NEWLINE.
lalr::LexRule joining_keyword(const char *kind, const char *word) {
    return {kind, std::string("\\r*\\n*\\s*") + word + "\\s*\\r*\\n*", lalr::LEX_DOTALL};
}

std::vector<lalr::LexRule> make_token_rules() {
    std::vector<lalr::LexRule> r;
    r.push_back({"HEX_LITERAL", "0[xX][0-9A-Fa-f]+", 0});
    r.push_back({"FLOAT_LITERAL", "\\d+\\.\\d+", 0});
    r.push_back({"INTEGER_LITERAL", "\\d+", 0});
    // A quote, then as few as possible of: an escaped quote (a backslash not
    // itself preceded by a backslash) or any character but a line feed; then
    // the same quote.
    r.push_back({"STRING_LITERAL", "(\\\")((?<!\\\\)\\\\\\1|.)*?\\1", 0});
    r.push_back({"STRING_LITERAL_II", "(\\')((?<!\\\\)\\\\\\1|.)*?\\1", 0});
    r.push_back({"LBRACE", "{\\r*\\n*", lalr::LEX_DOTALL});
    r.push_back({"RBRACE", "\\r*\\n*}", lalr::LEX_DOTALL});
    for (const char *k : {"NIL", "TRUE", "FALSE", "AND", "OR", "XOR", "IF"}) r.push_back(keyword(k));
    r.push_back(joining_keyword("ELIF", "elif"));
    r.push_back(joining_keyword("ELSE", "else"));
    for (const char *k : {"WHILE", "LOOP", "FOR", "RETURN", "BREAK", "CONTINUE", "FUNC", "TYPE",
                          "USING", "MODULE", "IN", "TRY"})
        r.push_back(keyword(k));
    r.push_back(joining_keyword("CATCH", "catch"));
    r.push_back(joining_keyword("FINALLY", "finally"));
    for (const char *k : {"THROW", "OPERATOR", "YIELD", "BY", "EXTERN", "SUPER", "ATTR"})
        r.push_back(keyword(k));
    r.push_back({"IDENTIFIER", "\\$?[_a-zA-Z][_a-zA-Z0-9]*", 0});
    r.push_back({"DOTDOTDOT", "\\.\\.\\.", 0});
    r.push_back({"DOTDOTLT", "\\.\\.<", 0});
    r.push_back({"DOTDOT", "\\.\\.", 0});
    r.push_back({"DOT", "\\.", 0});
    r.push_back({"DOLLAR", "\\$", 0});
    // Operators and punctuation: the kind is the text. Longer operators come
    // before their prefixes.
    for (const char *op : {"[",  "]",  "(",  ")",  "===", "!==", "==", "!=", ">>=", "<<=", ">=",
                           "<=", ">>", "<<", "->", ">",   "<",   "=",  ",",  "+=",  "-=",  "*=",
                           "/=", "%=", "^=", "|=", "&=",  "+",   "-",  "*",  "/",   "%",   "^",
                           ";",  "#",  "!",  "?",  ":",   "~",   "&",  "|"})
        r.push_back({op, lalr::escape_pattern(op), 0});
    r.push_back({"NEWLINE", "\n", 0});
    return r;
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

const lalr::Lexer &lexer() {
    // Never torn down, like the grammar's tables.
    static const lalr::Lexer &shared = *new lalr::Lexer(token_rules(), ignore_rules());
    return shared;
}

}  // namespace orvel
