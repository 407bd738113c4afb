// Rewrites that give the same tokens faster, and the facts about a pattern
// that let its failures be remembered.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "lexer/lexer_internal.h"

namespace lalr::detail {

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

}  // namespace lalr::detail
