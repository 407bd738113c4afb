// The host's pattern dialect on PCRE2: the translation of the escapes whose
// meaning differs between the two, quoting a literal, and which patterns
// cannot share an alternation with others.
#include <cctype>
#include <string>
#include <string_view>

#include "lexer/lexer_internal.h"

namespace lalr {

namespace detail {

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

}  // namespace detail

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

}  // namespace lalr
