// A regular-expression lexer generator: ordered token rules and ignore rules,
// first match at each position, a lazy token stream with positions.
// It makes the tokens of the LALR toolkit (lalr/token.h) and knows nothing
// of orvel.
//
// Patterns are written in the host's (Python `re`) dialect and run on PCRE2
// in UTF mode with Unicode properties (`\d`, `\s`, `\w` and `\b` are Unicode
// aware), JIT-compiled. The escapes whose meaning differs between the two
// dialects mean what they mean in the host: `\s` and `\S` take the host's
// white space (PCRE2's plus U+001C..U+001F and U+0085), `\v` is the vertical
// tab alone, `\Z` the very end of the text, and `\uXXXX` / `\UXXXXXXXX` name
// code points.
//
// Matching at a position p:
//   1. the ignore rules are tried in order; the first that matches at p is
//      skipped and step 1 starts again after it;
//   2. at the end of the text the stream ends;
//   3. the token rules are tried in order; the first that matches at p gives
//      the token (no longest-match rule: an earlier rule wins even when a
//      later one would match more);
//   4. when no rule matches, `LexingError` is raised with the position of p.
// Every pattern is matched at p against the whole text, so `\b`, `^` and
// look-behind assertions see the characters before p. A rule "matches" only
// with a non-empty text: an empty match is never taken, so every step
// consumes at least one character.
//
// Positions: `idx` counts characters (code points) from 0, `lineno` counts
// from 1 (one more than the line feeds before the token), `colno` counts
// characters from 1 since the last line feed. A token's text may contain line
// feeds; they count for the tokens after it. Byte offsets are available as
// `token.text.data() - source.data()`.
//
// The text is UTF-8. Text from the first invalid UTF-8 sequence on is not
// seen by the patterns; lexing stops there with `LexingError`.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lalr/token.h"

namespace lalr {

// Rule flags.
enum LexFlag : uint32_t {
    LEX_DOTALL = 1u << 0,      // `.` matches a line feed too
    LEX_IGNORECASE = 1u << 1,  // letters match either case
    LEX_MULTILINE = 1u << 2,   // `^` and `$` match at line boundaries
};

// A token rule: the kind of the tokens it makes and its pattern.
struct LexRule {
    std::string kind;
    std::string pattern;
    uint32_t flags = 0;
};

// A rule whose matches are skipped.
struct IgnoreRule {
    std::string pattern;
    uint32_t flags = 0;
};

// No rule matches at a position of the text.
class LexingError : public std::runtime_error {
public:
    explicit LexingError(const SourcePosition &pos);
    // The position of the first character that no rule accepts.
    const SourcePosition &source_pos() const noexcept { return pos_; }

private:
    SourcePosition pos_;
};

// A rule's pattern does not compile.
class LexerBuildError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The regular-expression engine ran out of resources (its stack, heap or
// step limit) while matching the rules at a position. Its text is
//   the lexer cannot match the text at line <lineno>, column <colno>: <reason>
class LexerLimitError : public std::runtime_error {
public:
    LexerLimitError(const SourcePosition &pos, std::string reason);
    // The position at which the rules were being matched.
    const SourcePosition &source_pos() const noexcept { return pos_; }
    // The engine's own words for the limit, such as "match limit exceeded".
    const std::string &reason() const noexcept { return reason_; }

private:
    SourcePosition pos_;
    std::string reason_;
};

struct LexerOptions {
    // Match all candidate rules of a position with one compiled alternation
    // (fast). When false every rule is tried with its own pattern; both give
    // the same tokens.
    bool combine = true;
    // Work that gives the same tokens faster: runs of white-space repeats
    // are rewritten into one repeat, literal rules, one-class repeats and
    // quoted texts with an escaped quote (`(")((?<!\\)\\\1|.)*?\1`) are
    // matched without PCRE2, and failures of rules that begin with a repeat
    // are remembered across the run they scanned. When false every pattern
    // is used as written (a quoted text then costs PCRE2 stack for each of
    // its characters, and one of tens of megabytes exceeds its limit).
    bool optimize = true;
};

namespace detail {
struct LexerImpl;
struct StreamState;
}  // namespace detail

class Lexer;

// A lazy stream of tokens over one text. The text and the lexer must outlive
// the stream and its tokens.
class TokenStream {
public:
    TokenStream(TokenStream &&) noexcept;
    TokenStream &operator=(TokenStream &&) noexcept;
    ~TokenStream();

    // The next token, or nothing at the end of the text. Throws
    // `LexingError` when no rule matches; the error is raised again on every
    // later call.
    std::optional<Token> next();

    // Input iteration: `for (const lalr::Token &t : lexer.lex(text))`.
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Token;
        using difference_type = std::ptrdiff_t;
        using pointer = const Token *;
        using reference = const Token &;

        iterator() = default;
        reference operator*() const { return *current_; }
        pointer operator->() const { return &*current_; }
        iterator &operator++() {
            current_ = stream_->next();
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(std::default_sentinel_t) const { return !current_; }

    private:
        friend class TokenStream;
        explicit iterator(TokenStream *s) : stream_(s), current_(s->next()) {}
        TokenStream *stream_ = nullptr;
        std::optional<Token> current_;
    };
    iterator begin() { return iterator(this); }
    std::default_sentinel_t end() const { return {}; }

private:
    friend class Lexer;
    TokenStream(const detail::LexerImpl *impl, std::string_view text);
    std::unique_ptr<detail::StreamState> st_;
};

// A lexer built from ordered rules. Immutable once built; `lex` may be called
// from several threads at once.
class Lexer {
public:
    Lexer(std::vector<LexRule> rules, std::vector<IgnoreRule> ignore_rules = {},
          LexerOptions options = {});
    Lexer(Lexer &&) noexcept;
    Lexer &operator=(Lexer &&) noexcept;
    ~Lexer();

    // A lazy token stream over `text`.
    TokenStream lex(std::string_view text) const;

    // The token kinds, each once, in the order of their first rule. A token's
    // `kind_id` indexes this list and its `kind` views one of these strings.
    const std::vector<std::string> &kinds() const;
    // The index of `kind` in `kinds()`, or -1.
    int kind_id(std::string_view kind) const;

    // The lexer of these rules as an image: bytes that `from_image` turns
    // back into the same lexer without compiling a pattern, in a program
    // linked with the same PCRE2 build (a program writes the image of its
    // lexer when it is built). Its compiled patterns are PCRE2's own
    // serialisation; the JIT's machine code is not part of it and is made
    // after loading as for a lexer built from its rules. Throws
    // `LexerBuildError` as the constructor does.
    static std::string image(const std::vector<LexRule> &rules, const std::vector<IgnoreRule> &ignore_rules = {},
                             LexerOptions options = {});
    // The lexer that `image` made, when the image was made for exactly these
    // rules and options and the PCRE2 in use decodes its patterns; nothing
    // otherwise (an image of other rules, of another PCRE2 build, or damaged),
    // and the caller builds the lexer from its rules.
    static std::optional<Lexer> from_image(std::string_view image, const std::vector<LexRule> &rules,
                                           const std::vector<IgnoreRule> &ignore_rules = {},
                                           LexerOptions options = {});

private:
    explicit Lexer(std::unique_ptr<detail::LexerImpl> impl);
    std::unique_ptr<detail::LexerImpl> impl_;
};

// Collects rules in order, then builds a `Lexer`.
class LexerGenerator {
public:
    void add(std::string kind, std::string pattern, uint32_t flags = 0) {
        rules_.push_back({std::move(kind), std::move(pattern), flags});
    }
    void ignore(std::string pattern, uint32_t flags = 0) {
        ignore_rules_.push_back({std::move(pattern), flags});
    }
    Lexer build(LexerOptions options = {}) const { return Lexer(rules_, ignore_rules_, options); }

private:
    std::vector<LexRule> rules_;
    std::vector<IgnoreRule> ignore_rules_;
};

// The offset of the first byte of `s` that does not belong to a well-formed
// UTF-8 sequence (no overlong forms, surrogates or values above U+10FFFF):
// the patterns see the text before it; its size when all is well-formed.
size_t valid_utf8_prefix(std::string_view s);

// A pattern that matches `literal` exactly.
std::string escape_pattern(std::string_view literal);

// Translates a pattern of the host's dialect into PCRE2 syntax: `\s` and `\S`
// get the host's white-space set (PCRE2's plus U+001C..U+001F and U+0085),
// `\v` is the vertical tab alone, `\Z` is the very end of the text, and
// `\uXXXX` / `\UXXXXXXXX` become `\x{...}`. Everything else is passed on.
std::string translate_pattern(std::string_view pattern);

}  // namespace lalr
