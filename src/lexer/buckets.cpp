// First-byte buckets: the rules that can match at a position are those whose
// match can begin with the position's byte. Each distinct list of candidates
// is one bucket, which a position tries through its steps: a leading run of
// natively matched rules, then runs of rules that share one alternation, and
// rules on their own.
#include <array>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "lexer/lexer_internal.h"

namespace lalr::detail {

namespace {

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

// The candidate lists of the 256 first bytes: each distinct list once, and
// the list of every byte.
struct FirstByteLists {
    std::vector<std::vector<uint16_t>> lists;
    std::array<uint16_t, 256> list_of{};
};

FirstByteLists group_first_bytes(const LexerImpl &impl, pcre2_compile_context *cc) {
    std::vector<ByteSet> firsts;
    for (const auto &r : impl.rules) firsts.push_back(first_bytes(r.pattern, r.flags, cc));
    FirstByteLists out;
    std::map<std::vector<uint16_t>, uint16_t> ids;
    for (unsigned b = 0; b < 256; ++b) {
        std::vector<uint16_t> list;
        for (size_t r = 0; r < impl.rules.size(); ++r)
            if (firsts[r].test(b)) list.push_back(uint16_t(r));
        auto [it, fresh] = ids.emplace(list, uint16_t(out.lists.size()));
        if (fresh) out.lists.push_back(list);
        out.list_of[b] = it->second;
    }
    return out;
}

void want_jit(RuleInfo &info) { info.jit_wanted = !info.native.replaces_pattern(); }

// A step that tries rule `r` on its own.
void add_alone(LexerImpl &impl, uint16_t r, Bucket &bucket) {
    want_jit(impl.rules[r]);
    Step step;
    step.rule = r;
    bucket.steps.push_back(std::move(step));
}

// One step for the rules `rules`, which may share an alternation: each rule
// is an alternative that marks itself with its number. When the alternation
// does not compile, a step for each rule on its own.
void add_alternation(LexerImpl &impl, std::span<const uint16_t> rules, Bucket &bucket,
                     pcre2_compile_context *cc) {
    std::string alt = "(?|";
    for (size_t k = 0; k < rules.size(); ++k) {
        const auto &info = impl.rules[rules[k]];
        if (k > 0) alt += '|';
        alt.append("(?").append(flag_letters(info.flags)).append(":");
        alt.append(info.pattern).append(")(*MARK:");
        alt.append(std::to_string(rules[k])).append(")");
    }
    alt += ')';
    Code code = compile(alt, MATCH_OPTIONS, cc, nullptr);
    if (!code) {
        for (uint16_t r : rules) add_alone(impl, r, bucket);
        return;
    }
    Step step;
    step.jit_wanted = true;
    uint32_t groups = 0;
    pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &groups);
    impl.ovector_pairs = std::max(impl.ovector_pairs, groups + 1);
    step.combined = std::move(code);
    bucket.steps.push_back(std::move(step));
}

Bucket make_bucket(LexerImpl &impl, const std::vector<uint16_t> &list, pcre2_compile_context *cc) {
    Bucket bucket;
    bucket.rules = list;
    for (uint16_t r : list)
        if (!impl.rules[r].prefix.empty()) bucket.memo_rules.push_back(r);
    while (bucket.native_prefix < list.size() &&
           impl.rules[list[bucket.native_prefix]].native.kind != NativeForm::NONE)
        ++bucket.native_prefix;
    // Positions where some rules are skipped try the others one by one;
    // a native match that cannot decide falls back to the rule's pattern.
    for (size_t k = 0; k < list.size(); ++k)
        if (!bucket.memo_rules.empty() || k < bucket.native_prefix) want_jit(impl.rules[list[k]]);
    size_t i = bucket.native_prefix;
    while (i < list.size()) {
        // The longest run of rules that may share one alternation.
        size_t j = i;
        while (j < list.size() && !impl.rules[list[j]].isolate) ++j;
        if (j - i >= 2) {
            add_alternation(impl, std::span<const uint16_t>(list).subspan(i, j - i), bucket, cc);
            i = j;
        } else {
            add_alone(impl, list[i++], bucket);
        }
    }
    return bucket;
}

}  // namespace

void build_buckets(LexerImpl &impl, pcre2_compile_context *cc) {
    FirstByteLists groups = group_first_bytes(impl, cc);
    for (const auto &list : groups.lists) impl.buckets.push_back(make_bucket(impl, list, cc));
    for (unsigned b = 0; b < 256; ++b) impl.bucket_at[b] = &impl.buckets[groups.list_of[b]];
}

}  // namespace lalr::detail
