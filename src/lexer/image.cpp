// A built lexer as bytes, and the lexer back from them: what building
// derives from the rules (their PCRE2 forms, native forms and remembered
// prefixes, the first-byte buckets) is kept as it is, and the compiled
// patterns through PCRE2's own serialisation. A program writes the image of
// its lexer when the program is built and loads it at each start instead of
// compiling every pattern again.
//
// Layout (lalr/image_io.h): a magic line, then the rules as given, so that
// an image is taken only for exactly the rules it was built from, then what
// building derived, and last the compiled patterns, as one block of
// pcre2_serialize_encode.
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lalr/image_io.h"
#include "lexer/lexer.h"
#include "lexer/lexer_internal.h"

namespace lalr {

namespace detail {

namespace {

constexpr std::string_view kMagic = "lalr lexer image 1\n";

using Writer = ImageWriter;
using Reader = ImageReader;

uint32_t option_bits(const LexerOptions &o) { return (o.combine ? 1u : 0u) | (o.optimize ? 2u : 0u); }

// ---- the rules as given ------------------------------------------------------

void write_given(Writer &w, const std::vector<LexRule> &rules, const std::vector<IgnoreRule> &ignore_rules,
                 const LexerOptions &options) {
    w.number(option_bits(options));
    w.list(ignore_rules, [&](const IgnoreRule &r) {
        w.text(r.pattern);
        w.number(r.flags);
    });
    w.list(rules, [&](const LexRule &r) {
        w.text(r.kind);
        w.text(r.pattern);
        w.number(r.flags);
    });
}

bool same_given(Reader &r, const std::vector<LexRule> &rules, const std::vector<IgnoreRule> &ignore_rules,
                const LexerOptions &options) {
    bool same = r.number() == option_bits(options) && r.number() == ignore_rules.size();
    for (size_t i = 0; same && i < ignore_rules.size(); ++i)
        same = r.text() == ignore_rules[i].pattern && r.number() == ignore_rules[i].flags;
    same = same && r.number() == rules.size();
    for (size_t i = 0; same && i < rules.size(); ++i)
        same = r.text() == rules[i].kind && r.text() == rules[i].pattern && r.number() == rules[i].flags;
    return same && r.ok();
}

// ---- what building derived -----------------------------------------------------

void write_native(Writer &w, const NativeForm &f) {
    w.number(f.kind);
    w.text(f.literal);
    w.text(f.closing);
    w.flag(f.boundary_before);
    w.flag(f.boundary_after);
    w.set(f.run);
    w.number(uint8_t(f.quote));
    w.number(uint8_t(f.escape));
    w.flag(f.dotall);
}

NativeForm read_native(Reader &r) {
    NativeForm f;
    uint32_t kind = r.number();
    f.kind = kind <= NativeForm::DELIMITED ? NativeForm::Kind(kind) : NativeForm::NONE;
    f.literal = r.text();
    f.closing = r.text();
    f.boundary_before = r.flag();
    f.boundary_after = r.flag();
    f.run = r.set<128>();
    f.quote = char(r.number());
    f.escape = char(r.number());
    f.dotall = r.flag();
    return f;
}

void write_derived(Writer &w, const LexerImpl &impl) {
    w.number(impl.ovector_pairs);
    w.list(impl.rules, [&](const RuleInfo &info) {
        w.number(uint32_t(info.kind_id));
        w.text(info.pattern);
        w.flag(info.isolate);
        w.flag(info.jit_wanted);
        w.list(info.prefix, [&](const AsciiSet &s) { w.set(s); });
        write_native(w, info.native);
    });
    auto index = [&](uint16_t v) { w.number(v); };
    w.list(impl.buckets, [&](const Bucket &b) {
        w.list(b.steps, [&](const Step &s) {
            w.number(uint32_t(s.rule));
            w.flag(s.jit_wanted);
        });
        w.list(b.rules, index);
        w.list(b.memo_rules, index);
        w.number(uint32_t(b.native_prefix));
    });
    for (const Bucket *b : impl.bucket_at) w.number(uint32_t(b - impl.buckets.data()));
}

// Reads what write_derived wrote into `impl`, whose rules (kinds and flags)
// are set; false when it does not fit them.
bool read_derived(Reader &r, LexerImpl &impl) {
    impl.ovector_pairs = r.number();
    size_t n_rules = r.number();
    if (n_rules != impl.rules.size()) return false;
    for (RuleInfo &info : impl.rules) {
        if (int(r.number()) != info.kind_id) return false;
        info.pattern = r.text();
        info.isolate = r.flag();
        info.jit_wanted = r.flag();
        info.prefix = r.list<AsciiSet>([&] { return r.set<128>(); });
        info.native = read_native(r);
    }
    auto index = [&]() -> uint16_t {
        uint32_t v = r.number();
        if (v >= n_rules) r.fail();
        return uint16_t(v);
    };
    impl.buckets = r.list<Bucket>([&] {
        Bucket b;
        b.steps = r.list<Step>([&] {
            Step s;
            s.rule = int(r.number());
            s.jit_wanted = r.flag();
            if (s.rule >= int(n_rules)) r.fail();
            return s;
        });
        b.rules = r.list<uint16_t>(index);
        b.memo_rules = r.list<uint16_t>(index);
        b.native_prefix = r.number();
        if (b.native_prefix > b.rules.size()) r.fail();
        return b;
    });
    for (const Bucket *&b : impl.bucket_at) {
        uint32_t i = r.number();
        if (i >= impl.buckets.size()) return false;
        b = &impl.buckets[i];
    }
    return r.ok();
}

// ---- the compiled patterns -------------------------------------------------------

// Every compiled pattern of `impl`, in a fixed order: the rules', then the
// alternations of the buckets' steps.
template <class Impl, class Visit>
void each_code(Impl &impl, Visit &&visit) {
    for (auto &info : impl.rules) visit(info.code);
    for (auto &bucket : impl.buckets)
        for (auto &step : bucket.steps)
            if (step.rule < 0) visit(step.combined);
}

bool write_codes(Writer &w, const LexerImpl &impl) {
    std::vector<const pcre2_code *> codes;
    each_code(impl, [&](const Code &c) { codes.push_back(c.get()); });
    uint8_t *bytes = nullptr;
    PCRE2_SIZE size = 0;
    if (pcre2_serialize_encode(codes.data(), int32_t(codes.size()), &bytes, &size, nullptr) < 0) return false;
    w.number(uint32_t(codes.size()));
    w.text(std::string_view(reinterpret_cast<const char *>(bytes), size));
    pcre2_serialize_free(bytes);
    return true;
}

// False when PCRE2 cannot decode the block: another PCRE2 build wrote it.
bool read_codes(Reader &r, LexerImpl &impl) {
    size_t wanted = 0;
    each_code(impl, [&](Code &) { ++wanted; });
    if (r.number() != wanted) return false;
    std::string_view block = r.text();
    if (!r.at_end() || wanted == 0 || pcre2_serialize_get_number_of_codes(
                                          reinterpret_cast<const uint8_t *>(block.data())) != int32_t(wanted))
        return false;
    std::vector<pcre2_code *> codes(wanted, nullptr);
    if (pcre2_serialize_decode(codes.data(), int32_t(wanted), reinterpret_cast<const uint8_t *>(block.data()),
                               nullptr) != int32_t(wanted))
        return false;
    size_t next = 0;
    each_code(impl, [&](Code &c) { c.reset(codes[next++]); });
    return true;
}

}  // namespace

}  // namespace detail

std::string Lexer::image(const std::vector<LexRule> &rules, const std::vector<IgnoreRule> &ignore_rules,
                         LexerOptions options) {
    Lexer lexer(rules, ignore_rules, options);
    detail::Writer w;
    w.bytes(detail::kMagic.data(), detail::kMagic.size());
    detail::write_given(w, rules, ignore_rules, options);
    detail::write_derived(w, *lexer.impl_);
    if (!detail::write_codes(w, *lexer.impl_)) throw LexerBuildError("PCRE2 cannot serialise the compiled patterns");
    return w.take();
}

std::optional<Lexer> Lexer::from_image(std::string_view image, const std::vector<LexRule> &rules,
                                       const std::vector<IgnoreRule> &ignore_rules, LexerOptions options) {
    detail::Reader r(image);
    if (r.take(detail::kMagic.size()) != detail::kMagic || !detail::same_given(r, rules, ignore_rules, options))
        return std::nullopt;
    auto impl = std::make_unique<detail::LexerImpl>();
    detail::collect_kinds(*impl, rules);
    detail::add_rule_slots(*impl, rules, ignore_rules);
    if (!detail::read_derived(r, *impl) || !detail::read_codes(r, *impl)) return std::nullopt;
    return Lexer(std::move(impl));
}

}  // namespace lalr
