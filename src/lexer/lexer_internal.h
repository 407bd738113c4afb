// Inside the lexer engine: how a `Lexer` holds its compiled rules, and the
// operations its parts share. Not for the engine's users.
//
// The parts, one file each:
//   lexer.cpp     building a Lexer: compiling each rule, in named phases
//   dialect.cpp   the host's pattern dialect: its translation into PCRE2
//                 syntax, and which patterns must be matched on their own
//   simplify.cpp  rewrites and facts that give the same tokens faster
//   native.cpp    rules simple enough to be matched without PCRE2
//   buckets.cpp   the candidate rules of each first byte, and how a position
//                 tries them (alone or in shared alternations)
//   stream.cpp    the token stream: matching at a position, positions
//   image.cpp     a built lexer as bytes, and back
#pragma once

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lexer/lexer.h"

namespace lalr::detail {

// ---- PCRE2 (lexer.cpp) --------------------------------------------------------

struct CodeFree {
    void operator()(pcre2_code *c) const { pcre2_code_free(c); }
};
using Code = std::unique_ptr<pcre2_code, CodeFree>;

// Options of the patterns that are matched: anchored at the position, UTF-8
// with Unicode properties. The start-of-match optimisations are off: at an
// anchored position they buy nothing, and the "required character" check
// would scan the rest of the text for a character such as the `}` of
// `\r*\n*}` on every attempt, which is quadratic over a whole text.
inline constexpr uint32_t MATCH_OPTIONS = PCRE2_UTF | PCRE2_UCP | PCRE2_ANCHORED | PCRE2_NO_START_OPTIMIZE;

// PCRE2's text for an error code.
std::string pcre2_message(int code);
// Inline option letters for a rule's flags ("s", "i", "m").
std::string flag_letters(uint32_t flags);
// PCRE2's compile options for a rule's flags.
uint32_t flag_options(uint32_t flags);
// Compiles a pattern in PCRE2 syntax; null (with `*error` set, when given)
// when it does not compile.
Code compile(const std::string &pattern, uint32_t options, pcre2_compile_context *cc, std::string *error);

// ---- the host's dialect (dialect.cpp) ------------------------------------------

// Whether the pattern may switch on extended mode (where blanks and `#`
// comments are not literal) or quote text with `\Q`.
bool has_extended_syntax(std::string_view p);
// Whether the pattern must be matched on its own, outside an alternation
// shared with other rules.
bool needs_isolation(std::string_view p);

// ---- the same tokens, faster (simplify.cpp) ----------------------------------------

using AsciiSet = std::bitset<128>;

// The pattern with its runs of white-space repeats collapsed.
std::string simplify_pattern(const std::string &p);
// The classes of the one-character repeats that the pattern begins with.
std::vector<AsciiSet> leading_repeats(const std::string &p, uint32_t flags);

// ---- native matchers (native.cpp) -------------------------------------------------

// Rules simple enough to be matched without the regular-expression engine.
struct NativeForm {
    enum Kind { NONE, LITERAL, RUN, QUOTED, DELIMITED } kind = NONE;
    std::string literal;  // LITERAL: the text, with optional word boundaries
    // DELIMITED: `O.*?C`, the literal texts `literal` (O) and `closing` (C)
    // with the shortest text between them; `.` as for QUOTED.
    std::string closing;
    bool boundary_before = false, boundary_after = false;
    AsciiSet run;  // RUN: one or more characters of this set
    // QUOTED: `(q)((?<!e)e\1|.)*?\1`, a text between two quotes `q` in
    // which the escape `e` (when not itself preceded by `e`) makes a quote
    // part of the text; `.` takes a line feed only with the dot-all flag.
    char quote = 0, escape = 0;
    bool dotall = false;

    // Whether the rule is always matched natively (its matcher decides every
    // position), never through PCRE2: the pattern's own matching keeps a
    // backtracking entry for every character it takes (QUOTED), or rescans
    // the rest of the text at every unclosed opening (DELIMITED), which the
    // native matcher remembers.
    bool replaces_pattern() const { return kind == QUOTED || kind == DELIMITED; }
};

// The native form of a pattern of the host's dialect, or NONE.
NativeForm native_form(const std::string &p, uint32_t flags);

// ---- the compiled rules ---------------------------------------------------------

struct RuleInfo {
    int kind_id = -1;  // -1 for an ignore rule
    std::string pattern;  // PCRE2 syntax
    uint32_t flags = 0;
    bool isolate = false;
    Code code;  // anchored; compiled when a position tries this rule alone
    bool jit_wanted = false;   // worth compiling to machine code (see LexerImpl::compile_jit)
    mutable bool jit = false;  // compiled to machine code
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
    bool jit_wanted = false;
    mutable bool jit = false;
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

    // PCRE2's JIT compiler turns the patterns worth it into machine code,
    // which costs more than a short text takes to lex without it: compiling
    // orvel's rules takes about as many instructions as interpreting 10 KiB
    // of typical source costs beyond lexing it with machine code. The
    // patterns are compiled once per lexer, by the first stream over a text
    // of kJitThreshold bytes or more; streams over shorter texts keep to
    // PCRE2's interpreter throughout.
    static constexpr size_t kJitThreshold = 10 * 1024;
    mutable std::once_flag jit_once;
    void compile_jit() const {
        for (const RuleInfo &info : rules)
            if (info.jit_wanted) info.jit = pcre2_jit_compile(info.code.get(), PCRE2_JIT_COMPLETE) == 0;
        for (const Bucket &bucket : buckets)
            for (const Step &step : bucket.steps)
                if (step.jit_wanted) step.jit = pcre2_jit_compile(step.combined.get(), PCRE2_JIT_COMPLETE) == 0;
    }
};

// ---- building (lexer.cpp) ------------------------------------------------------------

// The token kinds, each once, in the order of their first rule, and their
// ids. They are stored first, so that the views into them stay put.
void collect_kinds(LexerImpl &impl, const std::vector<LexRule> &rules);
// One rule of `impl.rules` for each ignore rule and then each token rule,
// with its kind id and flags, nothing compiled yet; sets `n_ignore`.
void add_rule_slots(LexerImpl &impl, const std::vector<LexRule> &rules, const std::vector<IgnoreRule> &ignore_rules);

// ---- first-byte buckets (buckets.cpp) ----------------------------------------------

// Fills `buckets` and `bucket_at` for the compiled `rules`.
void build_buckets(LexerImpl &impl, pcre2_compile_context *cc);

}  // namespace lalr::detail
