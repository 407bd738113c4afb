// The token stream: at each position the ignore rules, then the token rules,
// first match wins; positions counted in characters and lines as the text is
// consumed.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lexer/lexer_internal.h"

namespace lalr {

size_t valid_utf8_prefix(std::string_view s) {
    const auto *b = reinterpret_cast<const unsigned char *>(s.data());
    size_t n = s.size(), i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, b + i, 8);
            if (!(w & 0x8080808080808080ull)) {
                i += 8;
                continue;
            }
        }
        unsigned c = b[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        auto cont = [&](size_t k) { return i + k < n && (b[i + k] & 0xC0) == 0x80; };
        if (c >= 0xC2 && c <= 0xDF) {
            if (!cont(1)) return i;
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            if (!cont(1) || !cont(2)) return i;
            unsigned c1 = b[i + 1];
            if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0)) return i;
            i += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            if (!cont(1) || !cont(2) || !cont(3)) return i;
            unsigned c1 = b[i + 1];
            if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90)) return i;
            i += 4;
        } else {
            return i;
        }
    }
    return n;
}

namespace detail {

struct StreamState {
    const LexerImpl *impl = nullptr;
    std::string_view text;
    size_t valid = 0;  // the text before this offset is well-formed UTF-8
    size_t pos = 0;
    int64_t cp = 0;          // characters before `pos`
    int64_t line_start = 0;  // characters before the current line
    int line = 1;
    bool finished = false;
    std::optional<SourcePosition> error;

    pcre2_match_data *md = nullptr;
    const PCRE2_SIZE *ovector = nullptr;
    pcre2_match_context *mc = nullptr;
    pcre2_jit_stack *jit_stack = nullptr;
    bool use_jit = false;  // the lexer's machine code, once compiled, serves this stream

    // A rule that begins with one-character repeats A1* .. Ak* and failed at
    // a position p whose character is in Ak and in no earlier class behaves
    // there as Ak* followed by the rest, which it tried after every length of
    // the Ak run. At a later position inside that run (whose character is
    // again in no earlier class) it could only try the rest at the same
    // places, so it fails without being tried. This keeps long runs of blank
    // lines linear: `\r*\n*}` and `\s*else` would otherwise rescan the rest
    // of the run at every line feed.
    struct Memo {
        size_t fail = SIZE_MAX;  // where the rule failed
        size_t run_end = 0;      // end of the run from there (once known)
        bool known = false;
    };
    std::vector<Memo> memo;
    // Per rule of DELIMITED form: the closing text occurs nowhere at or after
    // this offset (of the text, with dot-all; of the line before
    // `unclosed_line_end`, without). An unclosed opening would otherwise send
    // every later opening through the rest of the text again.
    struct Unclosed {
        size_t from = SIZE_MAX;
        size_t line_end = 0;
    };
    std::vector<Unclosed> unclosed;
    size_t active_memos = 0;  // memos with a failure recorded
    size_t match_end = 0;     // where the last match ends

    void set_failure(Memo &m, size_t at) {
        active_memos += (at != SIZE_MAX) - (m.fail != SIZE_MAX);
        m.fail = at;
        m.known = false;
    }

    ~StreamState() {
        pcre2_match_data_free(md);
        pcre2_match_context_free(mc);
        if (jit_stack) pcre2_jit_stack_free(jit_stack);
    }

    SourcePosition here() const {
        int64_t col = cp - line_start + 1;
        return SourcePosition(cp, line, col > INT_MAX ? INT_MAX : int(col));
    }

    // Moves past the bytes up to `end`, counting characters and line feeds.
    void advance(size_t end) {
        const auto *b = reinterpret_cast<const unsigned char *>(text.data());
        int64_t c = cp;
        for (size_t i = pos; i < end; ++i) {
            unsigned char ch = b[i];
            c += (ch & 0xC0) != 0x80;
            if (ch == '\n') {
                ++line;
                line_start = c;
            }
        }
        cp = c;
        pos = end;
    }

    [[noreturn]] void fail() {
        error = here();
        throw LexingError(*error);
    }

    // Runs one compiled pattern at `pos`; true when it matched.
    bool run(const pcre2_code *code, bool jit) {
        const auto *subject = reinterpret_cast<PCRE2_SPTR>(text.data());
        for (;;) {
            int rc = jit ? pcre2_jit_match(code, subject, valid, pos, PCRE2_NOTEMPTY_ATSTART, md, mc)
                         : pcre2_match(code, subject, valid, pos,
                                       PCRE2_NOTEMPTY_ATSTART | PCRE2_NO_UTF_CHECK | PCRE2_NO_JIT, md, mc);
            if (rc >= 0) return true;
            if (rc == PCRE2_ERROR_NOMATCH) return false;
            if (rc == PCRE2_ERROR_JIT_STACKLIMIT && !jit_stack) {
                // The default stack is small; long matches get a large one,
                // which the system only backs with memory as it is used.
                jit_stack = pcre2_jit_stack_create(256 * 1024, 1024u * 1024 * 1024, nullptr);
                if (jit_stack) {
                    pcre2_jit_stack_assign(mc, nullptr, jit_stack);
                    continue;
                }
            }
            throw LexerLimitError(here(), pcre2_message(rc));
        }
    }

    static bool word_byte(unsigned char c) { return std::isalnum(c) || c == '_'; }

    // The end of the match of `(q)((?<!e)e\1|.)*?\1` at `pos`, or 0. The
    // lazy loop tries, at each place, to end with a quote first, then to take
    // an escaped quote (an escape not preceded by an escape, then a quote),
    // then any other character. When the text reaches a line feed (without
    // dot-all) or its end before a quote ends it, backtracking goes back to
    // the last escaped quote taken and lets that quote end the match instead;
    // without one the rule fails. The quote, the escape and the line feed are
    // ASCII, so the scan reads bytes: no byte of a multi-byte character is one
    // of them, and the character before an escape is an escape exactly when
    // the byte before it is.
    size_t quoted_end(const NativeForm &f) const {
        const auto *b = reinterpret_cast<const unsigned char *>(text.data());
        const auto quote = static_cast<unsigned char>(f.quote), escape = static_cast<unsigned char>(f.escape);
        if (b[pos] != quote) return 0;
        size_t fallback = 0;  // the end through the last escaped quote taken
        size_t i = pos + 1;
        while (i < valid) {
            unsigned char c = b[i];
            if (c == quote) return i + 1;
            if (c == escape && b[i - 1] != escape && i + 1 < valid && b[i + 1] == quote) {
                i += 2;
                fallback = i;
                continue;
            }
            if (c == '\n' && !f.dotall) break;
            ++i;
        }
        return fallback;
    }

    // The end of the match of `O.*?C` at `pos`, or 0: the first closing text
    // after the opening, within the line without dot-all. The texts are
    // compared byte for byte, as PCRE2 compares them in UTF-8.
    size_t delimited_end(const NativeForm &f, Unclosed &known) const {
        std::string_view rest = text.substr(0, valid);
        if (!rest.substr(pos).starts_with(f.literal)) return 0;
        size_t from = pos + f.literal.size();
        size_t limit = f.dotall ? valid : std::min(rest.find('\n', pos), valid);
        if (from >= known.from && (f.dotall || limit == known.line_end)) return 0;
        size_t at = rest.substr(0, limit).find(f.closing, from);
        if (at == std::string_view::npos) {
            known = {from, limit};
            return 0;
        }
        return at + f.closing.size();
    }

    // Matches rule `r` of native form `f` at `pos`: 1 (with `match_end`
    // set), 0 when it does not match, -1 when only PCRE2 can tell (a word
    // boundary next to a non-ASCII character).
    int native_match(uint16_t r, const NativeForm &f) {
        const auto *b = reinterpret_cast<const unsigned char *>(text.data());
        if (f.kind == NativeForm::DELIMITED) {
            size_t end = delimited_end(f, unclosed[r]);
            if (end == 0) return 0;
            match_end = end;
            return 1;
        }
        if (f.kind == NativeForm::QUOTED) {
            size_t end = quoted_end(f);
            if (end == 0) return 0;
            match_end = end;
            return 1;
        }
        if (f.kind == NativeForm::RUN) {
            size_t q = pos;
            while (q < valid && b[q] < 0x80 && f.run.test(b[q])) ++q;
            if (q == pos) return 0;
            match_end = q;
            return 1;
        }
        const std::string &lit = f.literal;
        if (valid - pos < lit.size() || std::memcmp(b + pos, lit.data(), lit.size()) != 0) return 0;
        size_t end = pos + lit.size();
        // A boundary lies between a word character and anything else (or an end).
        auto boundary = [&](size_t q) -> int {
            int before = q == 0 ? 0 : b[q - 1] >= 0x80 ? -1 : word_byte(b[q - 1]);
            int after = q >= valid ? 0 : b[q] >= 0x80 ? -1 : word_byte(b[q]);
            if (before < 0 || after < 0) return -1;
            return before != after;
        };
        for (auto [wanted, q] : {std::pair{f.boundary_before, pos}, std::pair{f.boundary_after, end}}) {
            if (!wanted) continue;
            int at = boundary(q);
            if (at <= 0) return at;
        }
        match_end = end;
        return 1;
    }

    // Tries rule `r` alone at `pos`.
    bool try_rule(uint16_t r) {
        const RuleInfo &info = impl->rules[r];
        if (info.native.kind != NativeForm::NONE) {
            int m = native_match(r, info.native);
            if (m >= 0) return m > 0;
        }
        if (!run(info.code.get(), use_jit && info.jit)) return false;
        match_end = ovector[1];
        return true;
    }

    // Index of the first rule of `bucket` that matches at `pos`, or -1.
    int match_steps(const Bucket &bucket) {
        for (size_t i = 0; i < bucket.native_prefix; ++i)
            if (try_rule(bucket.rules[i])) return bucket.rules[i];
        for (const Step &step : bucket.steps) {
            if (step.rule >= 0) {
                if (try_rule(uint16_t(step.rule))) return step.rule;
                continue;
            }
            if (!run(step.combined.get(), use_jit && step.jit)) continue;
            match_end = ovector[1];
            PCRE2_SPTR mark = pcre2_get_mark(md);
            int rule = 0;
            for (; mark && *mark >= '0' && *mark <= '9'; ++mark) rule = rule * 10 + (*mark - '0');
            return rule;
        }
        return -1;
    }

    // Whether rule `r` is known to fail at `pos`.
    bool known_to_fail(uint16_t r) {
        Memo &m = memo[r];
        if (m.fail == SIZE_MAX || pos <= m.fail) return false;
        const auto &prefix = impl->rules[r].prefix;
        const auto *b = reinterpret_cast<const unsigned char *>(text.data());
        if (!m.known) {
            size_t q = m.fail;
            while (q < valid && b[q] < 0x80 && prefix.back().test(b[q])) ++q;
            m.run_end = q;
            m.known = true;
        }
        if (pos >= m.run_end) {
            set_failure(m, SIZE_MAX);
            return false;
        }
        for (size_t k = 0; k + 1 < prefix.size(); ++k)
            if (prefix[k].test(b[pos])) return false;
        return true;
    }

    void remember_failure(uint16_t r) {
        Memo &m = memo[r];
        const auto &prefix = impl->rules[r].prefix;
        auto c = static_cast<unsigned char>(text[pos]);
        bool usable = c < 0x80 && prefix.back().test(c);
        for (size_t k = 0; usable && k + 1 < prefix.size(); ++k) usable = !prefix[k].test(c);
        set_failure(m, usable ? pos : SIZE_MAX);
    }

    // Index of the first rule that matches at `pos`, or -1.
    int match_at() {
        const Bucket &bucket = *impl->bucket_at[static_cast<unsigned char>(text[pos])];
        const auto &memo_rules = bucket.memo_rules;
        if (memo_rules.empty()) return match_steps(bucket);
        const size_t n_memo = std::min<size_t>(memo_rules.size(), 64);
        uint64_t skipped = 0;
        if (active_memos)
            for (size_t i = 0; i < n_memo; ++i)
                if (known_to_fail(memo_rules[i])) skipped |= uint64_t(1) << i;
        int rule = -1;
        if (!skipped) {
            rule = match_steps(bucket);
        } else {
            size_t i = 0;
            for (uint16_t r : bucket.rules) {
                if (i < memo_rules.size() && memo_rules[i] == r) {
                    bool skip = i < n_memo && ((skipped >> i) & 1);
                    ++i;
                    if (skip) continue;
                }
                if (try_rule(r)) {
                    rule = r;
                    break;
                }
            }
        }
        // Every candidate before the matching rule was tried and failed.
        for (size_t i = 0; i < n_memo; ++i) {
            uint16_t r = memo_rules[i];
            if (rule >= 0 && r >= rule) break;
            if (!((skipped >> i) & 1)) remember_failure(r);
        }
        return rule;
    }

    std::optional<Token> next() {
        if (error) throw LexingError(*error);
        if (finished) return std::nullopt;
        for (;;) {
            if (pos >= valid) {
                if (pos >= text.size()) {
                    finished = true;
                    return std::nullopt;
                }
                fail();
            }
            int rule = match_at();
            if (rule < 0) fail();
            size_t start = pos;
            size_t end = match_end;
            const RuleInfo &r = impl->rules[rule];
            if (r.kind_id < 0) {
                advance(end);
                continue;
            }
            SourcePosition at = here();
            advance(end);
            return Token(impl->kinds[r.kind_id], text.substr(start, end - start), at, r.kind_id);
        }
    }
};

}  // namespace detail

LexingError::LexingError(const SourcePosition &pos)
    : std::runtime_error("unknown token at line " + std::to_string(pos.lineno) + ", column " +
                         std::to_string(pos.colno)),
      pos_(pos) {}

LexerLimitError::LexerLimitError(const SourcePosition &pos, std::string reason)
    : std::runtime_error("the lexer cannot match the text at line " + std::to_string(pos.lineno) + ", column " +
                         std::to_string(pos.colno) + ": " + reason),
      pos_(pos),
      reason_(std::move(reason)) {}

TokenStream::TokenStream(const detail::LexerImpl *impl, std::string_view text)
    : st_(std::make_unique<detail::StreamState>()) {
    st_->impl = impl;
    st_->text = text;
    st_->valid = valid_utf8_prefix(text);
    st_->md = pcre2_match_data_create(impl->ovector_pairs, nullptr);
    if (st_->md) st_->ovector = pcre2_get_ovector_pointer(st_->md);
    st_->memo.resize(impl->rules.size());
    st_->unclosed.resize(impl->rules.size());
    st_->mc = pcre2_match_context_create(nullptr);
    if (!st_->md || !st_->mc) throw std::bad_alloc();
    // Long comments and strings take many steps; the rules are fixed, so no
    // step limit is needed against runaway patterns.
    pcre2_set_match_limit(st_->mc, UINT32_MAX);
    if (text.size() >= detail::LexerImpl::kJitThreshold) {
        std::call_once(impl->jit_once, [impl] { impl->compile_jit(); });
        st_->use_jit = true;
    }
}

TokenStream::TokenStream(TokenStream &&) noexcept = default;
TokenStream &TokenStream::operator=(TokenStream &&) noexcept = default;
TokenStream::~TokenStream() = default;

std::optional<Token> TokenStream::next() { return st_->next(); }

}  // namespace lalr

