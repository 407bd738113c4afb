#include "lexer/lexer.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <bitset>
#include <cctype>
#include <climits>
#include <cstring>
#include <map>
#include <unordered_map>

namespace lalr {

namespace {

struct CodeFree {
    void operator()(pcre2_code *c) const { pcre2_code_free(c); }
};
using Code = std::unique_ptr<pcre2_code, CodeFree>;

// Options of the patterns that are matched: anchored at the position, UTF-8
// with Unicode properties. The start-of-match optimisations are off: at an
// anchored position they buy nothing, and the "required character" check
// would scan the rest of the text for a character such as the `}` of
// `\r*\n*}` on every attempt, which is quadratic over a whole text.
constexpr uint32_t MATCH_OPTIONS = PCRE2_UTF | PCRE2_UCP | PCRE2_ANCHORED | PCRE2_NO_START_OPTIMIZE;

struct CompileContextFree {
    void operator()(pcre2_compile_context *c) const { pcre2_compile_context_free(c); }
};

std::string pcre2_message(int code) {
    PCRE2_UCHAR buf[256];
    if (pcre2_get_error_message(code, buf, sizeof buf) < 0) return "error " + std::to_string(code);
    return reinterpret_cast<const char *>(buf);
}

// Inline option letters for a rule's flags ("s", "i", "m").
std::string flag_letters(uint32_t flags) {
    std::string s;
    if (flags & LEX_DOTALL) s += 's';
    if (flags & LEX_IGNORECASE) s += 'i';
    if (flags & LEX_MULTILINE) s += 'm';
    return s;
}

uint32_t flag_options(uint32_t flags) {
    uint32_t o = 0;
    if (flags & LEX_DOTALL) o |= PCRE2_DOTALL;
    if (flags & LEX_IGNORECASE) o |= PCRE2_CASELESS;
    if (flags & LEX_MULTILINE) o |= PCRE2_MULTILINE;
    return o;
}

Code compile(const std::string &pattern, uint32_t options, pcre2_compile_context *cc,
             std::string *error) {
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code *c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                  options, &code, &offset, cc);
    if (!c && error) *error = pcre2_message(code) + " at offset " + std::to_string(offset);
    return Code(c);
}

// Whether the pattern may switch on extended mode (where blanks and `#`
// comments are not literal) or quote text with `\Q`.
bool has_extended_syntax(std::string_view p) {
    if (p.find("\\Q") != std::string_view::npos) return true;
    for (size_t i = 0; i + 2 < p.size(); ++i) {
        if (p[i] != '(' || p[i + 1] != '?') continue;
        for (size_t j = i + 2; j < p.size() && (std::isalpha(static_cast<unsigned char>(p[j])) || p[j] == '-'); ++j)
            if (p[j] == 'x') return true;
    }
    return false;
}

// Patterns that cannot share an alternation with other rules without
// changing their meaning: recursion and subroutine calls refer to groups by
// their place in the whole pattern, backtracking verbs and callouts act on the
// whole match, `\G` names the start offset, and `\Q` or extended-mode comments
// could swallow the text after the rule.
bool needs_isolation(std::string_view p) {
    static constexpr std::string_view markers[] = {"(*", "(?R", "(?&", "(?P>", "(?C", "\\g<", "\\g'", "\\G"};
    for (auto m : markers)
        if (p.find(m) != std::string_view::npos) return true;
    for (size_t i = 0; i + 2 < p.size(); ++i) {
        if (p[i] != '(' || p[i + 1] != '?') continue;
        char c = p[i + 2];
        if ((c >= '0' && c <= '9') || c == '+' || (c == '-' && i + 3 < p.size() && std::isdigit(static_cast<unsigned char>(p[i + 3]))))
            return true;
    }
    return has_extended_syntax(p);
}

// Collapses runs of greedy white-space repeats such as `\r*\n*\s*` into
// `\s*` (in the host's dialect, before translation). When every class of a
// run is contained in `\s` and one of them is `\s` itself, the run matches the
// same texts, and since it holds no group the rest of the pattern cannot tell
// how the run was split: backtracking tries the same end positions in the
// same order (longest first), only without the repeated splits that make a
// failing attempt quadratic in the length of the white space.
std::string simplify_pattern(const std::string &p) {
    struct Item {
        size_t begin, end;
        bool space = false;     // a single white-space character
        bool all_space = false; // `\s`
        bool star = false;      // followed by a plain greedy `*`
    };
    std::vector<Item> items;
    size_t i = 0, n = p.size();
    while (i < n) {
        Item it{i, i};
        char c = p[i];
        if (c == '\\') {
            if (i + 1 >= n) return p;
            char d = p[i + 1];
            it.space = d == 'r' || d == 'n' || d == 't' || d == 'f';
            it.all_space = d == 's';
            i += 2;
            if (i < n && p[i] == '{' && std::strchr("xupPNgko", d)) {
                size_t close = p.find('}', i);
                if (close == std::string::npos) return p;
                i = close + 1;
            }
        } else if (c == '[') {
            ++i;
            if (i < n && p[i] == '^') ++i;
            if (i < n && p[i] == ']') ++i;
            while (i < n && p[i] != ']') i += p[i] == '\\' ? 2 : 1;
            if (i >= n) return p;
            ++i;
        } else if (c == '(' || c == ')' || c == '|') {
            ++i;
            it.end = i;
            items.push_back(it);
            continue;
        } else {
            it.space = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
            ++i;
        }
        // A quantifier applies to the item just read.
        if (i < n && (p[i] == '*' || p[i] == '+' || p[i] == '?' || p[i] == '{')) {
            bool plain_star = p[i] == '*';
            if (p[i] == '{') {
                size_t close = p.find('}', i);
                if (close == std::string::npos) return p;
                i = close + 1;
            } else {
                ++i;
            }
            if (i < n && (p[i] == '?' || p[i] == '+')) {
                plain_star = false;
                ++i;
            }
            it.star = plain_star;
        }
        it.end = i;
        items.push_back(it);
    }
    std::string out;
    size_t k = 0;
    while (k < items.size()) {
        size_t j = k;
        bool has_all = false;
        while (j < items.size() && items[j].star && (items[j].space || items[j].all_space)) {
            has_all = has_all || items[j].all_space;
            ++j;
        }
        if (j - k >= 2 && has_all) {
            out += "\\s*";
            k = j;
        } else {
            out.append(p, items[k].begin, items[k].end - items[k].begin);
            ++k;
        }
    }
    return out;
}

// Offset of the first byte that does not belong to a well-formed UTF-8
// sequence (no overlong forms, surrogates or values above U+10FFFF).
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

using AsciiSet = std::bitset<128>;

// The classes of the greedy one-character repeats that begin a pattern (in
// the host's dialect): `\r*\n*}` gives {CR} and {LF}. Only plain characters
// and the escapes of common classes count; the list stops at anything else.
// Non-ASCII members are left out: a run of such a class is only followed
// over ASCII text.
std::vector<AsciiSet> leading_repeats(const std::string &p, uint32_t flags) {
    std::vector<AsciiSet> out;
    size_t i = 0;
    while (i < p.size()) {
        AsciiSet set;
        size_t j = i + 1;
        auto c = static_cast<unsigned char>(p[i]);
        if (c == '\\') {
            if (i + 1 >= p.size()) break;
            auto d = static_cast<unsigned char>(p[i + 1]);
            j = i + 2;
            switch (d) {
            case 'r': set.set('\r'); break;
            case 'n': set.set('\n'); break;
            case 't': set.set('\t'); break;
            case 'f': set.set('\f'); break;
            case 'v': set.set(0x0b); break;
            case 's':
                for (int ch : {9, 10, 11, 12, 13, 32, 0x1c, 0x1d, 0x1e, 0x1f}) set.set(ch);
                break;
            case 'd':
                for (int ch = '0'; ch <= '9'; ++ch) set.set(ch);
                break;
            case 'w':
                for (int ch = 0; ch < 128; ++ch)
                    if (std::isalnum(ch) || ch == '_') set.set(ch);
                break;
            default:
                if (d >= 0x80 || std::isalnum(d)) return out;
                set.set(d);
            }
        } else if (c >= 0x80 || std::strchr("[](){}|.^$*+?#", c)) {
            break;
        } else {
            set.set(c);
            if ((flags & LEX_IGNORECASE) && std::isalpha(c)) {
                set.set(std::tolower(c));
                set.set(std::toupper(c));
            }
        }
        if (j >= p.size() || p[j] != '*') break;
        if (j + 1 < p.size() && (p[j + 1] == '?' || p[j + 1] == '+')) break;
        out.push_back(set);
        i = j + 1;
    }
    return out;
}

// Rules simple enough to be matched without the regular-expression engine.
struct NativeForm {
    enum Kind { NONE, LITERAL, RUN } kind = NONE;
    std::string literal;  // LITERAL: the text, with optional word boundaries
    bool boundary_before = false, boundary_after = false;
    AsciiSet run;  // RUN: one or more characters of this set
};

// The character an escape stands for when it is a plain character
// (`\t`, `\.`), or -1.
int escaped_char(unsigned char d) {
    switch (d) {
    case 't': return '\t';
    case 'n': return '\n';
    case 'r': return '\r';
    case 'f': return '\f';
    case 'v': return 0x0b;
    default: return d < 0x80 && !std::isalnum(d) ? d : -1;
    }
}

// Recognises a literal text (`===`, `\bnil\b`) or a repeat of one ASCII
// class (`[ \t\r]+`) in the host's dialect. Anything else is NONE.
NativeForm native_form(const std::string &p, uint32_t flags) {
    NativeForm none;
    if (flags & LEX_IGNORECASE) return none;
    NativeForm f;
    // [set]+ or x+
    if (p.size() >= 2 && p.back() == '+' && p[p.size() - 2] != '\\') {
        std::string body = p.substr(0, p.size() - 1);
        AsciiSet set;
        auto add = [&](size_t &i, const std::string &b) -> int {
            auto c = static_cast<unsigned char>(b[i]);
            if (c == '\\') {
                if (i + 1 >= b.size()) return -1;
                int e = escaped_char(static_cast<unsigned char>(b[i + 1]));
                i += 2;
                return e;
            }
            ++i;
            return c < 0x80 ? int(c) : -1;
        };
        if (body.size() >= 3 && body.front() == '[' && body.back() == ']' && body[1] != '^' &&
            body[1] != ']') {
            std::string inner = body.substr(1, body.size() - 2);
            size_t i = 0;
            bool ok = true;
            while (ok && i < inner.size()) {
                if (inner[i] == '[') ok = false;
                int lo = ok ? add(i, inner) : -1;
                if (lo < 0) ok = false;
                if (ok && i + 1 < inner.size() && inner[i] == '-') {
                    ++i;
                    int hi = add(i, inner);
                    if (hi < lo) ok = false;
                    for (int c = lo; ok && c <= hi; ++c) set.set(size_t(c));
                } else if (ok) {
                    set.set(size_t(lo));
                }
            }
            if (ok && set.any()) {
                f.kind = NativeForm::RUN;
                f.run = set;
                return f;
            }
            return none;
        }
        size_t i = 0;
        int c = body.size() <= 2 && body[0] != '[' && !std::strchr(".^$*+?{}()|", body[0])
                    ? add(i, body)
                    : -1;
        if (c >= 0 && i == body.size()) {
            f.kind = NativeForm::RUN;
            f.run.set(size_t(c));
            return f;
        }
        return none;
    }
    // A literal, optionally between word boundaries.
    size_t i = 0, end = p.size();
    if (p.compare(0, 2, "\\b") == 0) {
        f.boundary_before = true;
        i = 2;
    }
    if (end >= i + 2 && p.compare(end - 2, 2, "\\b") == 0 && (end < 3 || p[end - 3] != '\\')) {
        f.boundary_after = true;
        end -= 2;
    }
    while (i < end) {
        auto c = static_cast<unsigned char>(p[i]);
        if (c == '\\') {
            if (i + 1 >= end) return none;
            int e = escaped_char(static_cast<unsigned char>(p[i + 1]));
            if (e < 0) return none;
            f.literal += char(e);
            i += 2;
        } else if (c < 0x80 && std::strchr(".^$*+?{}[]()|", c)) {
            return none;
        } else {
            f.literal += char(c);
            ++i;
        }
    }
    if (f.literal.empty()) return none;
    f.kind = NativeForm::LITERAL;
    return f;
}

using ByteSet = std::bitset<256>;

// The bytes with which a match of the pattern can begin, from PCRE2's own
// start-of-match analysis. The analysis is made on a copy compiled without
// Unicode properties, which PCRE2 can analyse; its answer is exact for ASCII,
// and every byte of a multi-byte character is kept as a candidate.
ByteSet first_bytes(const std::string &pattern, uint32_t flags, pcre2_compile_context *cc) {
    ByteSet all;
    all.set();
    if (flags & LEX_IGNORECASE) return all;
    Code probe = compile(pattern, PCRE2_UTF | flag_options(flags), cc, nullptr);
    if (!probe) return all;
    uint32_t min_length = 0, type = 0, unit = 0;
    const uint8_t *bitmap = nullptr;
    pcre2_pattern_info(probe.get(), PCRE2_INFO_MINLENGTH, &min_length);
    if (min_length == 0) return all;
    pcre2_pattern_info(probe.get(), PCRE2_INFO_FIRSTCODETYPE, &type);
    ByteSet set;
    if (type == 1) {
        pcre2_pattern_info(probe.get(), PCRE2_INFO_FIRSTCODEUNIT, &unit);
        if (unit < 0x80) {
            set.set(unit);
            return set;
        }
        for (unsigned b = 0x80; b < 256; ++b) set.set(b);
        return set;
    }
    pcre2_pattern_info(probe.get(), PCRE2_INFO_FIRSTBITMAP, &bitmap);
    if (!bitmap) return all;
    for (unsigned b = 0; b < 0x80; ++b)
        if (bitmap[b / 8] & (1u << (b % 8))) set.set(b);
    for (unsigned b = 0x80; b < 256; ++b) set.set(b);
    return set;
}

}  // namespace

namespace detail {

struct RuleInfo {
    int kind_id = -1;  // -1 for an ignore rule
    std::string pattern;  // PCRE2 syntax
    uint32_t flags = 0;
    bool isolate = false;
    Code code;  // anchored; compiled when a position tries this rule alone
    bool jit = false;
    // The classes of the one-character repeats the pattern begins with, when
    // its failures may be remembered (see `StreamState::remember_failure`).
    std::vector<AsciiSet> prefix;
    // How to match the rule without PCRE2, when it is that simple.
    NativeForm native;
};

// One way of trying rules at a position: either one rule or an alternation
// of several whose matching alternative is told by its mark.
struct Step {
    int rule = -1;  // >= 0: this rule alone
    Code combined;
    bool jit = false;
};

// The rules that can match at a position starting with a given byte.
struct Bucket {
    std::vector<Step> steps;
    std::vector<uint16_t> rules;       // every candidate rule, in order
    std::vector<uint16_t> memo_rules;  // the candidates whose failures are remembered
    size_t native_prefix = 0;          // leading candidates matched natively; `steps` do the rest
};

struct LexerImpl {
    std::vector<RuleInfo> rules;  // the ignore rules first, then the token rules
    size_t n_ignore = 0;
    std::vector<std::string> kinds;
    std::unordered_map<std::string_view, int> kind_ids;
    std::array<const Bucket *, 256> bucket_at{};  // the bucket of each first byte
    std::vector<Bucket> buckets;
    uint32_t ovector_pairs = 1;
};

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
                                       PCRE2_NOTEMPTY_ATSTART | PCRE2_NO_UTF_CHECK, md, mc);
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
            SourcePosition p = here();
            throw LexerLimitError("the lexer cannot match the text at line " +
                                  std::to_string(p.lineno) + ", column " +
                                  std::to_string(p.colno) + ": " + pcre2_message(rc));
        }
    }

    static bool word_byte(unsigned char c) { return std::isalnum(c) || c == '_'; }

    // Matches a rule of native form at `pos`: 1 (with `match_end` set), 0
    // when it does not match, -1 when only PCRE2 can tell (a word boundary
    // next to a non-ASCII character).
    int native_match(const NativeForm &f) {
        const auto *b = reinterpret_cast<const unsigned char *>(text.data());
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
            int m = native_match(info.native);
            if (m >= 0) return m > 0;
        }
        if (!run(info.code.get(), info.jit)) return false;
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
            if (!run(step.combined.get(), step.jit)) continue;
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

// ---------------------------------------------------------------------------

LexingError::LexingError(const SourcePosition &pos)
    : std::runtime_error("unknown token at line " + std::to_string(pos.lineno) + ", column " +
                         std::to_string(pos.colno)),
      pos_(pos) {}

std::string escape_pattern(std::string_view literal) {
    std::string out;
    out.reserve(literal.size() * 2);
    for (char c : literal) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && std::ispunct(u)) out += '\\';
        out += c;
    }
    return out;
}

std::string translate_pattern(std::string_view p) {
    static constexpr std::string_view space_items = "\\s\\x{1c}-\\x{1f}\\x{85}";
    std::string out;
    out.reserve(p.size() + 16);
    bool in_class = false;
    size_t class_body = 0;  // offset where the current class's items begin
    for (size_t i = 0; i < p.size(); ++i) {
        char c = p[i];
        if (c == '\\' && i + 1 < p.size()) {
            char d = p[++i];
            switch (d) {
            case 's':
                if (in_class) out += space_items;
                else out.append("[").append(space_items).append("]");
                break;
            case 'S':
                if (in_class) out += "\\S";
                else out.append("[^").append(space_items).append("]");
                break;
            case 'v':
                out += "\\x{0b}";
                break;
            case 'Z':
                out += in_class ? "Z" : "\\z";
                break;
            case 'u':
            case 'U': {
                size_t digits = d == 'u' ? 4 : 8;
                size_t k = 0;
                while (k < digits && i + 1 + k < p.size() &&
                       std::isxdigit(static_cast<unsigned char>(p[i + 1 + k])))
                    ++k;
                if (k == digits) {
                    out.append("\\x{").append(p.substr(i + 1, digits)).append("}");
                    i += digits;
                } else {
                    out += '\\';
                    out += d;
                }
                break;
            }
            default:
                out += '\\';
                out += d;
            }
            continue;
        }
        out += c;
        if (!in_class) {
            if (c == '[') {
                in_class = true;
                class_body = i + 1;
                if (class_body < p.size() && p[class_body] == '^') {
                    out += '^';
                    ++i;
                    ++class_body;
                }
                // A ']' first in a class stands for itself.
                if (class_body < p.size() && p[class_body] == ']') {
                    out += ']';
                    ++i;
                }
            }
        } else if (c == ']') {
            in_class = false;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------

Lexer::Lexer(std::vector<LexRule> rules, std::vector<IgnoreRule> ignore_rules, LexerOptions options)
    : impl_(std::make_unique<detail::LexerImpl>()) {
    auto &impl = *impl_;
    std::unique_ptr<pcre2_compile_context, CompileContextFree> cc(
        pcre2_compile_context_create(nullptr));
    // As in the host: only the line feed ends a line (for `.` and `$`).
    pcre2_set_newline(cc.get(), PCRE2_NEWLINE_LF);

    // Kinds first, so that the views into them stay put.
    for (const auto &r : rules) {
        bool seen = false;
        for (const auto &k : impl.kinds) seen = seen || k == r.kind;
        if (!seen) impl.kinds.push_back(r.kind);
    }
    for (size_t i = 0; i < impl.kinds.size(); ++i) impl.kind_ids.emplace(impl.kinds[i], int(i));

    impl.n_ignore = ignore_rules.size();
    auto add_rule = [&](int kind_id, const std::string &source, uint32_t flags,
                        const std::string &what) {
        detail::RuleInfo info;
        info.kind_id = kind_id;
        bool simplify = options.optimize && !has_extended_syntax(source);
        info.pattern = translate_pattern(simplify ? simplify_pattern(source) : source);
        info.flags = flags;
        info.isolate = !options.combine || needs_isolation(info.pattern);
        std::string error;
        info.code = compile(info.pattern,
                            MATCH_OPTIONS | flag_options(flags), cc.get(),
                            &error);
        if (!info.code)
            throw LexerBuildError("invalid pattern for " + what + " \"" + source + "\": " + error);
        uint32_t groups = 0;
        pcre2_pattern_info(info.code.get(), PCRE2_INFO_CAPTURECOUNT, &groups);
        impl.ovector_pairs = std::max(impl.ovector_pairs, groups + 1);
        if (simplify && !needs_isolation(info.pattern)) {
            info.prefix = leading_repeats(simplify_pattern(source), flags);
            info.native = native_form(source, flags);
        }
        impl.rules.push_back(std::move(info));
    };
    for (size_t i = 0; i < ignore_rules.size(); ++i)
        add_rule(-1, ignore_rules[i].pattern, ignore_rules[i].flags,
                 "ignore rule " + std::to_string(i + 1));
    for (const auto &r : rules)
        add_rule(impl.kind_ids.at(r.kind), r.pattern, r.flags, "rule " + r.kind);
    if (impl.rules.size() > 60000) throw LexerBuildError("too many lexer rules");

    // Group the first bytes by the rules that can start there.
    std::vector<ByteSet> firsts;
    for (const auto &r : impl.rules) firsts.push_back(first_bytes(r.pattern, r.flags, cc.get()));
    std::map<std::vector<uint16_t>, uint16_t> bucket_ids;
    std::array<uint16_t, 256> bucket_of{};
    std::vector<std::vector<uint16_t>> bucket_rules;
    for (unsigned b = 0; b < 256; ++b) {
        std::vector<uint16_t> list;
        for (size_t r = 0; r < impl.rules.size(); ++r)
            if (firsts[r].test(b)) list.push_back(uint16_t(r));
        auto [it, fresh] = bucket_ids.emplace(list, uint16_t(bucket_rules.size()));
        if (fresh) bucket_rules.push_back(list);
        bucket_of[b] = it->second;
    }

    auto use_alone = [&](uint16_t r, detail::Bucket &bucket) {
        auto &info = impl.rules[r];
        if (!info.jit) info.jit = pcre2_jit_compile(info.code.get(), PCRE2_JIT_COMPLETE) == 0;
        detail::Step step;
        step.rule = r;
        bucket.steps.push_back(std::move(step));
    };
    for (const auto &list : bucket_rules) {
        detail::Bucket bucket;
        bucket.rules = list;
        for (uint16_t r : list)
            if (!impl.rules[r].prefix.empty()) bucket.memo_rules.push_back(r);
        while (bucket.native_prefix < list.size() &&
               impl.rules[list[bucket.native_prefix]].native.kind != NativeForm::NONE)
            ++bucket.native_prefix;
        // Positions where some rules are skipped try the others one by one;
        // a native match that cannot decide falls back to the rule's pattern.
        for (size_t k = 0; k < list.size(); ++k) {
            auto &info = impl.rules[list[k]];
            if (!info.jit && (!bucket.memo_rules.empty() || k < bucket.native_prefix))
                info.jit = pcre2_jit_compile(info.code.get(), PCRE2_JIT_COMPLETE) == 0;
        }
        size_t i = bucket.native_prefix;
        while (i < list.size()) {
            // The longest run of rules that may share one alternation.
            size_t j = i;
            while (j < list.size() && !impl.rules[list[j]].isolate) ++j;
            if (j - i >= 2) {
                std::string alt = "(?|";
                for (size_t k = i; k < j; ++k) {
                    const auto &info = impl.rules[list[k]];
                    if (k > i) alt += '|';
                    alt.append("(?").append(flag_letters(info.flags)).append(":");
                    alt.append(info.pattern).append(")(*MARK:");
                    alt.append(std::to_string(list[k])).append(")");
                }
                alt += ')';
                Code code =
                    compile(alt, MATCH_OPTIONS, cc.get(), nullptr);
                if (code) {
                    detail::Step step;
                    step.jit = pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE) == 0;
                    uint32_t groups = 0;
                    pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &groups);
                    impl.ovector_pairs = std::max(impl.ovector_pairs, groups + 1);
                    step.combined = std::move(code);
                    bucket.steps.push_back(std::move(step));
                } else {
                    for (size_t k = i; k < j; ++k) use_alone(list[k], bucket);
                }
                i = j;
            } else {
                use_alone(list[i++], bucket);
            }
        }
        impl.buckets.push_back(std::move(bucket));
    }
    for (unsigned b = 0; b < 256; ++b) impl.bucket_at[b] = &impl.buckets[bucket_of[b]];
}

Lexer::Lexer(Lexer &&) noexcept = default;
Lexer &Lexer::operator=(Lexer &&) noexcept = default;
Lexer::~Lexer() = default;

const std::vector<std::string> &Lexer::kinds() const { return impl_->kinds; }

int Lexer::kind_id(std::string_view kind) const {
    auto it = impl_->kind_ids.find(kind);
    return it == impl_->kind_ids.end() ? -1 : it->second;
}

TokenStream Lexer::lex(std::string_view text) const { return TokenStream(impl_.get(), text); }

TokenStream::TokenStream(const detail::LexerImpl *impl, std::string_view text)
    : st_(std::make_unique<detail::StreamState>()) {
    st_->impl = impl;
    st_->text = text;
    st_->valid = valid_utf8_prefix(text);
    st_->md = pcre2_match_data_create(impl->ovector_pairs, nullptr);
    if (st_->md) st_->ovector = pcre2_get_ovector_pointer(st_->md);
    st_->memo.resize(impl->rules.size());
    st_->mc = pcre2_match_context_create(nullptr);
    if (!st_->md || !st_->mc) throw std::bad_alloc();
    // Long comments and strings take many steps; the rules are fixed, so no
    // step limit is needed against runaway patterns.
    pcre2_set_match_limit(st_->mc, UINT32_MAX);
}

TokenStream::TokenStream(TokenStream &&) noexcept = default;
TokenStream &TokenStream::operator=(TokenStream &&) noexcept = default;
TokenStream::~TokenStream() = default;

std::optional<Token> TokenStream::next() { return st_->next(); }

}  // namespace lalr
