// Actions of the literal rules: numbers, string literals with their escapes
// and interpolations, the constants and the lone `$`.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ast/ast.h"
#include "frontend/actions.h"
#include "frontend/actions_shared.h"
#include "frontend/parser.h"

namespace orvel::actions {

using ast::Kind;
using ast::List;
using ast::Node;

namespace {

// ---- numbers ------------------------------------------------------------------

// The first code point of each run of ten Unicode decimal digits (category
// Nd); the digit's value is its distance from the run's start.
constexpr char32_t kDigitZeros[] = {
    0x30,    0x660,   0x6f0,   0x7c0,   0x966,   0x9e6,   0xa66,   0xae6,   0xb66,   0xbe6,   0xc66,
    0xce6,   0xd66,   0xde6,   0xe50,   0xed0,   0xf20,   0x1040,  0x1090,  0x17e0,  0x1810,  0x1946,
    0x19d0,  0x1a80,  0x1a90,  0x1b50,  0x1bb0,  0x1c40,  0x1c50,  0xa620,  0xa8d0,  0xa900,  0xa9d0,
    0xa9f0,  0xaa50,  0xabf0,  0xff10,  0x104a0, 0x10d30, 0x11066, 0x110f0, 0x11136, 0x111d0, 0x112f0,
    0x11450, 0x114d0, 0x11650, 0x116c0, 0x11730, 0x118e0, 0x11950, 0x11c50, 0x11d50, 0x11da0, 0x16a60,
    0x16ac0, 0x16b50, 0x1d7ce, 0x1d7d8, 0x1d7e2, 0x1d7ec, 0x1d7f6, 0x1e140, 0x1e2f0, 0x1e950, 0x1fbf0,
};

// The ASCII digit of a Unicode decimal digit, or 0.
char ascii_digit(char32_t cp) {
    const char32_t *it = std::upper_bound(std::begin(kDigitZeros), std::end(kDigitZeros), cp);
    if (it == std::begin(kDigitZeros)) return 0;
    char32_t zero = *(it - 1);
    return cp - zero < 10 ? char('0' + (cp - zero)) : 0;
}

// Digits written in another script become ASCII digits, as the host's number
// conversion reads them. Returns false for a text that is no number.
bool to_ascii_number(std::string_view text, std::string &out) {
    out.clear();
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        }
        int len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
        if (len == 0 || i + size_t(len) > text.size()) return false;
        char32_t cp = c & (0x3f >> (len - 1));
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + size_t(k)]) & 0x3f);
        char d = ascii_digit(cp);
        if (!d) return false;
        out += d;
        i += size_t(len);
    }
    return true;
}

// An integer read from `digits` in `base` (10 or 16): 64 bits when it fits,
// otherwise the host's literal of it.
ast::Value integer_value(std::string_view digits, int base) {
    unsigned long long v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    if (ec == std::errc() && end == digits.data() + digits.size()) {
        if (v <= static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
            return ast::Int{static_cast<long long>(v)};
        return ast::BigInt{std::to_string(v)};
    }
    if (base == 10) return ast::BigInt{std::string(digits)};  // no leading zeros here
    // Past 64 bits a hexadecimal literal stays hexadecimal (the value cannot
    // be zero here, so some digit is not).
    return ast::BigInt{"0x" + std::string(digits.substr(digits.find_first_not_of('0')))};
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool all_hex_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// A number token's value: an integer with automatic base (hexadecimal after
// "0x"; a decimal text with a leading zero only when all its digits are
// zero), otherwise a floating value. No value for a text that is neither.
std::optional<ast::Value> number_value(std::string_view written) {
    std::string text;
    if (!to_ascii_number(written, text)) return std::nullopt;
    std::string_view t = text;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X') && all_hex_digits(t.substr(2)))
        return integer_value(t.substr(2), 16);
    if (all_digits(t)) {
        if (t[0] != '0') return integer_value(t, 10);
        if (t.find_first_not_of('0') == std::string_view::npos) return ast::Int{0};
    }
    // A floating value: digits, optionally a point and more digits.
    size_t point = t.find('.');
    std::string_view whole = t.substr(0, point);
    std::string_view frac = point == std::string_view::npos ? std::string_view() : t.substr(point + 1);
    if (!all_digits(whole) || (point != std::string_view::npos && !all_digits(frac)))
        return std::nullopt;
    double d = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range)
        d = whole.find_first_not_of('0') == std::string_view::npos ? 0.0 : HUGE_VAL;
    else if (ec != std::errc() || end != t.data() + t.size())
        return std::nullopt;
    return ast::Float{d};
}

// ---- string literals ------------------------------------------------------------

// Replaces every non-overlapping occurrence of `from`, scanning from the left.
void replace_all(std::string &s, std::string_view from, std::string_view to) {
    size_t at = s.find(from);
    if (at == std::string::npos) return;
    std::string out;
    out.reserve(s.size());
    size_t last = 0;
    for (; at != std::string::npos; at = s.find(from, last)) {
        out.append(s, last, at - last);
        out += to;
        last = at + from.size();
    }
    out.append(s, last, std::string::npos);
    s = std::move(out);
}

// The text of a string literal token: escapes processed in their fixed
// order over the whole literal, then the quotes removed.
std::string literal_text(std::string_view token) {
    std::string s(token);
    if (s.find('\\') != std::string::npos) {
        replace_all(s, "\\n", "\n");
        replace_all(s, "\\t", "\t");
        replace_all(s, "\\\\(", "(");
        replace_all(s, "\\\\)", ")");
        replace_all(s, "\\\\", "\\");
        if (!s.empty() && s[0] == '"')
            replace_all(s, "\\\"", "\"");
        else
            replace_all(s, "\\'", "'");
    }
    if (s.size() < 2) return std::string();
    return s.substr(1, s.size() - 2);
}

// The interpolation pattern: a backslash and "(" ... a backslash and ")", or
// text between two backticks.
struct InterpolationPattern {
    pcre2_code *code = nullptr;
    InterpolationPattern() {
        int err = 0;
        PCRE2_SIZE off = 0;
        static constexpr char kPattern[] = R"(\\\(([^\\)]*)\\\)|`([^`]*)`)";
        code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern), PCRE2_ZERO_TERMINATED, 0, &err, &off, nullptr);
        if (code) pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    }
    ~InterpolationPattern() { pcre2_code_free(code); }
};

const pcre2_code *interpolation_pattern() {
    static const InterpolationPattern pattern;
    return pattern.code;
}

struct MatchData {
    pcre2_match_data *md;
    explicit MatchData(const pcre2_code *code) : md(pcre2_match_data_create_from_pattern(code, nullptr)) {}
    ~MatchData() { pcre2_match_data_free(md); }
};

// One interpolation found in a literal's text: its whole place (delimiters
// included) and the place of its expression text.
struct Interpolation {
    size_t begin, end;
    size_t expr_begin, expr_end;
};

// The interpolations of `text` and the format text that replaces them.
struct FormatPlan {
    std::vector<Interpolation> found;
    std::string format;
    // PCRE2's words when a search failed otherwise than by finding nothing
    // (a resource limit); the plan is then empty.
    std::string failure;
};

// Finds the interpolations from the left, each search going on after the
// last one found, and makes the format text: for each interpolation in turn,
// every occurrence of its whole text that is still plain text becomes a hole
// ("%s"), scanning from the left. A "%" left in the text becomes "%%".
//
// It takes time linear in the text. The pattern, tried at a given place,
// matches at most one text there; so an occurrence of an interpolation's
// text is exactly a place where the pattern, tried there, matches that same
// text. Such places can only begin at a backtick or at a backslash and "(",
// and the pattern tried at each of them reads only up to the next backtick
// (or up to the next backslash or ")"), so trying it at every such place
// reads the text a bounded number of times.
std::optional<FormatPlan> plan_format(const std::string &text) {
    const pcre2_code *code = interpolation_pattern();
    if (!code) return std::nullopt;
    MatchData match(code);
    if (!match.md) return std::nullopt;
    auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());

    // Where the pattern matches when tried at each place where it can.
    std::vector<Interpolation> candidates;
    for (size_t q = 0; q < text.size(); ++q) {
        bool may_start = text[q] == '`' || (text[q] == '\\' && q + 1 < text.size() && text[q + 1] == '(');
        if (!may_start) continue;
        int rc = pcre2_match(code, subject, text.size(), q, PCRE2_ANCHORED, match.md, nullptr);
        if (rc == PCRE2_ERROR_NOMATCH) continue;
        if (rc < 0) {
            // Not reached with this pattern, whose repeats never give back a
            // character; a failure must not pass for text without holes.
            PCRE2_UCHAR words[120];
            bool known = pcre2_get_error_message(rc, words, sizeof words) >= 0;
            return FormatPlan{{}, {}, known ? reinterpret_cast<const char *>(words) : "error " + std::to_string(rc)};
        }
        const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(match.md);
        size_t group = ov[2] != PCRE2_UNSET ? 1 : 2;
        candidates.push_back({ov[0], ov[1], ov[2 * group], ov[2 * group + 1]});
    }

    // The interpolations: the leftmost match, then the leftmost one after it.
    FormatPlan plan;
    size_t next = 0;
    for (const Interpolation &c : candidates) {
        if (c.begin < next) continue;
        plan.found.push_back(c);
        next = c.end;
    }
    if (plan.found.empty()) return plan;

    // Every place of each distinct interpolation text, in text order; the
    // texts in the order in which they were first found.
    auto whole = [&](size_t begin, size_t end) { return std::string_view(text).substr(begin, end - begin); };
    std::unordered_map<std::string_view, size_t> text_index;
    for (const Interpolation &i : plan.found) text_index.emplace(whole(i.begin, i.end), text_index.size());
    std::vector<std::vector<const Interpolation *>> places(text_index.size());
    for (const Interpolation &c : candidates) {
        auto it = text_index.find(whole(c.begin, c.end));
        if (it != text_index.end()) places[it->second].push_back(&c);
    }

    // Holes, text by text: a place becomes a hole when none of its
    // characters is in a hole already (which also keeps the occurrences of
    // one text from overlapping, as a scan from the left would).
    std::vector<char> in_hole(text.size(), 0);
    std::vector<size_t> hole_end(text.size(), 0);
    for (const auto &list : places) {
        for (const Interpolation *c : list) {
            if (std::any_of(in_hole.begin() + std::ptrdiff_t(c->begin), in_hole.begin() + std::ptrdiff_t(c->end),
                            [](char h) { return h != 0; }))
                continue;
            std::fill(in_hole.begin() + std::ptrdiff_t(c->begin), in_hole.begin() + std::ptrdiff_t(c->end), 1);
            hole_end[c->begin] = c->end;
        }
    }

    plan.format.reserve(text.size() + 2 * plan.found.size());
    for (size_t i = 0; i < text.size();) {
        if (hole_end[i]) {
            plan.format += "%s";
            i = hole_end[i];
            continue;
        }
        plan.format += text[i];
        if (text[i] == '%') plan.format += '%';
        ++i;
    }
    return plan;
}

// Parses the interpolated expression `text` as the program "str(<text>)"
// with a fresh parser building into this parse's arena, and returns the call
// of "str". Anonymous functions written inside the expression are handed to
// this parser's registry, so they are placed before the statement that holds
// the literal. Their names are drawn in a scope that this parser draws for
// the literal's position, apart from its own and from other interpolations'.
Node *interpolated_value(Parser &p, std::string_view text, std::span<SymValue> where) {
    std::string program;
    program.reserve(text.size() + 5);
    program += "str(";
    program += text;
    program += ')';
    Parser nested(p.lexer_, p.grammar_);
    lalr::SourcePosition pos = p.getsourcepos(where);
    nested.nested_scope_ = p.names_.draw(p.name_scope(), pos.lineno, pos.colno);
    ast::Tree tree = nested.parse(program, "", p.arena_ptr());
    List *body = tree.root->as<k::Module>().body();
    // The nested fix-up pass put the definitions of anonymous functions before
    // the statement that uses them; the written statement follows them.
    size_t first = 0;
    while (body && first < body->size()) {
        Node *s = ast::as_node((*body)[first]);
        if (!s || s->kind != Kind::FunctionDef) break;
        ++first;
    }
    Node *stmt = body && first < body->size() ? ast::as_node((*body)[first]) : nullptr;
    Node *value = ast::as<k::Expr>(stmt) ? stmt->as<k::Expr>().value() : nullptr;
    if (!value) p.syntax_error_at("an interpolation must be an expression", where);

    if (first > 0) {
        std::vector<Node *> nodes = ast::walk(value);
        for (size_t i = 0; i < first; ++i) {
            Node *def = ast::as_node((*body)[i]);
            const std::string *def_name = def->as<k::FunctionDef>().name();
            for (Node *n : nodes) {
                if (n->kind != Kind::Name) continue;
                const std::string *id = n->as<k::Name>().id();
                if (id && def_name && *id == *def_name) {
                    p.anonfuncs_.emplace_back(n, def);
                    break;
                }
            }
        }
    }
    return value;
}

}  // namespace

// The formatting expression for a literal's text with interpolations, or
// null when it has none: `Str`(format) % `Tuple`(str(e1), str(e2), ...).
// A "%" in the text around the interpolations is written "%%" so that it
// shows as itself.
Node *parse_format_str(Parser &p, const std::string &text, std::span<SymValue> v) {
    if (text.find('`') == std::string::npos && text.find("\\(") == std::string::npos) return nullptr;
    std::optional<FormatPlan> plan = plan_format(text);
    if (plan && !plan->failure.empty())
        p.syntax_error_at("the interpolations of this literal cannot be found: " + plan->failure, v);
    if (!plan || plan->found.empty()) return nullptr;

    ast::Arena &a = p.arena();
    List *values = a.list();
    for (const Interpolation &i : plan->found)
        values->push_back(
            interpolated_value(p, std::string_view(text).substr(i.expr_begin, i.expr_end - i.expr_begin), v));
    Node *left = p.at(a.make<k::Str>({.s = std::move(plan->format)}), v);
    Node *right = p.at(a.make<k::Tuple>({.elts = values, .ctx = p.load()}), v);
    return p.at(a.make<k::BinOp>({.left = left, .op = p.leaf(Kind::Mod), .right = right}), v);
}

// ---- actions ----------------------------------------------------------------------

SymValue number(Parser &p, std::span<SymValue> v) {
    std::optional<ast::Value> value = number_value(token_text(v[0]));
    if (!value) p.syntax_error_at("invalid number literal", v);
    // The host reads no longer decimal text; hexadecimal it reads whole.
    if (const auto *big = std::get_if<ast::BigInt>(&*value);
        big && !big->digits.starts_with("0x") && big->digits.size() > ast::kMaxDecimalDigits)
        p.syntax_error_at("integer literal of more than " + std::to_string(ast::kMaxDecimalDigits) +
                              " digits (write it in hexadecimal)",
                          v);
    return p.at(p.arena().make<k::Num>({.n = std::move(*value)}), v);
}

SymValue strlit(Parser &p, std::span<SymValue> v) {
    std::string text = literal_text(token_text(v[0]));
    if (Node *formatted = parse_format_str(p, text, v)) return formatted;
    return p.at(p.arena().make<k::Str>({.s = std::move(text)}), v);
}

SymValue const_true(Parser &p, std::span<SymValue> v) {
    return p.at(p.arena().make<k::NameConstant>({.value = ast::Bool{true}}), v);
}

SymValue const_false(Parser &p, std::span<SymValue> v) {
    return p.at(p.arena().make<k::NameConstant>({.value = ast::Bool{false}}), v);
}

SymValue const_nil(Parser &p, std::span<SymValue> v) {
    return p.at(p.arena().make<k::NameConstant>({.value = ast::Null{}}), v);
}

SymValue dollar(Parser &p, std::span<SymValue> v) { return make_name(p, "self", v); }

}  // namespace orvel::actions
