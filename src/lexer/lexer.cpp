// Building a Lexer: every rule compiled as the engine runs it, then the
// first-byte buckets (buckets.cpp) that the token stream (stream.cpp) reads.
#include "lexer/lexer.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "lexer/lexer_internal.h"

namespace lalr {

namespace detail {

std::string pcre2_message(int code) {
    PCRE2_UCHAR buf[256];
    if (pcre2_get_error_message(code, buf, sizeof buf) < 0) return "error " + std::to_string(code);
    return reinterpret_cast<const char *>(buf);
}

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

Code compile(const std::string &pattern, uint32_t options, pcre2_compile_context *cc, std::string *error) {
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code *c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                  options, &code, &offset, cc);
    if (!c && error) *error = pcre2_message(code) + " at offset " + std::to_string(offset);
    return Code(c);
}

void collect_kinds(LexerImpl &impl, const std::vector<LexRule> &rules) {
    for (const auto &r : rules) {
        bool seen = false;
        for (const auto &k : impl.kinds) seen = seen || k == r.kind;
        if (!seen) impl.kinds.push_back(r.kind);
    }
    for (size_t i = 0; i < impl.kinds.size(); ++i) impl.kind_ids.emplace(impl.kinds[i], int(i));
}

void add_rule_slots(LexerImpl &impl, const std::vector<LexRule> &rules, const std::vector<IgnoreRule> &ignore_rules) {
    impl.n_ignore = ignore_rules.size();
    impl.rules.reserve(ignore_rules.size() + rules.size());
    for (const IgnoreRule &r : ignore_rules) {
        RuleInfo &info = impl.rules.emplace_back();
        info.flags = r.flags;
    }
    for (const LexRule &r : rules) {
        RuleInfo &info = impl.rules.emplace_back();
        info.kind_id = impl.kind_ids.at(r.kind);
        info.flags = r.flags;
    }
}

}  // namespace detail

namespace {

using detail::LexerImpl;
using detail::RuleInfo;

struct CompileContextFree {
    void operator()(pcre2_compile_context *c) const { pcre2_compile_context_free(c); }
};
using CompileContext = std::unique_ptr<pcre2_compile_context, CompileContextFree>;

// The context of every compilation: as in the host, only the line feed ends
// a line (for `.` and `$`).
CompileContext line_feed_context() {
    CompileContext cc(pcre2_compile_context_create(nullptr));
    pcre2_set_newline(cc.get(), PCRE2_NEWLINE_LF);
    return cc;
}

// One rule as the engine runs it: its pattern rewritten (see simplify.cpp)
// and translated into PCRE2 syntax, compiled anchored, and, when it is
// simple enough, the facts that let it be matched without PCRE2 or skipped
// where it is known to fail. `what` names the rule in a build error.
RuleInfo compile_rule(LexerImpl &impl, int kind_id, const std::string &source, uint32_t flags,
                      const std::string &what, const LexerOptions &options, pcre2_compile_context *cc) {
    RuleInfo info;
    info.kind_id = kind_id;
    bool simplify = options.optimize && !detail::has_extended_syntax(source);
    info.pattern = translate_pattern(simplify ? detail::simplify_pattern(source) : source);
    info.flags = flags;
    info.isolate = !options.combine || detail::needs_isolation(info.pattern);
    std::string error;
    info.code = detail::compile(info.pattern, detail::MATCH_OPTIONS | detail::flag_options(flags), cc, &error);
    if (!info.code) throw LexerBuildError("invalid pattern for " + what + " \"" + source + "\": " + error);
    uint32_t groups = 0;
    pcre2_pattern_info(info.code.get(), PCRE2_INFO_CAPTURECOUNT, &groups);
    impl.ovector_pairs = std::max(impl.ovector_pairs, groups + 1);
    if (simplify && !detail::needs_isolation(info.pattern)) {
        info.prefix = detail::leading_repeats(detail::simplify_pattern(source), flags);
        info.native = detail::native_form(source, flags);
        // Never run through its pattern, so never part of an alternation.
        info.isolate = info.isolate || info.native.replaces_pattern();
    }
    return info;
}

// The ignore rules first, then the token rules.
void compile_rules(LexerImpl &impl, const std::vector<LexRule> &rules, const std::vector<IgnoreRule> &ignore_rules,
                   const LexerOptions &options, pcre2_compile_context *cc) {
    impl.n_ignore = ignore_rules.size();
    for (size_t i = 0; i < ignore_rules.size(); ++i)
        impl.rules.push_back(compile_rule(impl, -1, ignore_rules[i].pattern, ignore_rules[i].flags,
                                          "ignore rule " + std::to_string(i + 1), options, cc));
    for (const auto &r : rules)
        impl.rules.push_back(
            compile_rule(impl, impl.kind_ids.at(r.kind), r.pattern, r.flags, "rule " + r.kind, options, cc));
    if (impl.rules.size() > 60000) throw LexerBuildError("too many lexer rules");
}

}  // namespace

Lexer::Lexer(std::vector<LexRule> rules, std::vector<IgnoreRule> ignore_rules, LexerOptions options)
    : impl_(std::make_unique<LexerImpl>()) {
    CompileContext cc = line_feed_context();
    detail::collect_kinds(*impl_, rules);
    compile_rules(*impl_, rules, ignore_rules, options, cc.get());
    detail::build_buckets(*impl_, cc.get());
}

Lexer::Lexer(std::unique_ptr<detail::LexerImpl> impl) : impl_(std::move(impl)) {}

Lexer::Lexer(Lexer &&) noexcept = default;
Lexer &Lexer::operator=(Lexer &&) noexcept = default;
Lexer::~Lexer() = default;

const std::vector<std::string> &Lexer::kinds() const { return impl_->kinds; }

int Lexer::kind_id(std::string_view kind) const {
    auto it = impl_->kind_ids.find(kind);
    return it == impl_->kind_ids.end() ? -1 : it->second;
}

TokenStream Lexer::lex(std::string_view text) const { return TokenStream(impl_.get(), text); }

}  // namespace lalr
