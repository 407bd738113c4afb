#include "codegen/blockly_xml.h"

#include <algorithm>
#include <cstdio>

#include "parser/error.h"

namespace orvel::codegen::blockly {

Handle Document::make(std::string_view tag) {
    elements_.push_back(Element{tag, {}, {}, {}});
    return Handle(elements_.size() - 1);
}

Handle Document::append(Handle parent, std::string_view tag) {
    Handle child = make(tag);
    elements_[parent].children.push_back(child);
    return child;
}

void Document::insert_first(Handle parent, Handle child) {
    auto &children = elements_[parent].children;
    children.insert(children.begin(), child);
}

void Document::set(Handle e, std::string_view name, std::string value) {
    auto &attributes = elements_[e].attributes;
    for (auto &[n, v] : attributes) {
        if (n == name) {
            v = std::move(value);
            return;
        }
    }
    attributes.emplace_back(name, std::move(value));
}

const std::string *Document::get(Handle e, std::string_view name) const {
    for (auto &[n, v] : elements_[e].attributes)
        if (n == name) return &v;
    return nullptr;
}

namespace {

[[noreturn]] void xml_error(const std::string &what) {
    throw HostError("ExpatError", "not well-formed (invalid token): " + what);
}

std::string code_point_name(uint32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", unsigned(c));
    return buf;
}

// The Char production of XML 1.0.
bool xml_allows(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when the
// bytes are not UTF-8.
size_t decode(std::string_view s, size_t i, uint32_t &c) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < len; ++k) {
        unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t >> 6) != 0x2) return 0;
        c = (c << 6) | (t & 0x3F);
    }
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    return c < kSmallest[len] ? 0 : len;
}

// Appends `s` with the entity references of the layout; a carriage return
// becomes a line feed.
void escape_into(std::string &out, std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        char ch = s[i];
        if (static_cast<unsigned char>(ch) >= 0x20 && static_cast<unsigned char>(ch) < 0x80) {
            switch (ch) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                default: out += ch;
            }
            ++i;
            continue;
        }
        uint32_t c = 0;
        size_t len = decode(s, i, c);
        if (len == 0) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "0x%02x", unsigned(static_cast<unsigned char>(ch)));
            xml_error(std::string("byte ") + buf + " that is not UTF-8");
        }
        if (!xml_allows(c)) xml_error("character " + code_point_name(c));
        if (c == 0xD) out += '\n';
        else out.append(s, i, len);
        i += len;
    }
}

void start_tag(std::string &out, const Element &e, size_t depth) {
    out.append(2 * depth, ' ');
    out += '<';
    out += e.tag;
    // Attributes in name order; an element has only a handful.
    std::vector<const std::pair<std::string_view, std::string> *> sorted;
    sorted.reserve(e.attributes.size());
    for (auto &a : e.attributes) sorted.push_back(&a);
    std::sort(sorted.begin(), sorted.end(), [](auto *a, auto *b) { return a->first < b->first; });
    for (auto *a : sorted) {
        out += ' ';
        out += a->first;
        out += "=\"";
        escape_into(out, a->second);
        out += '"';
    }
}

void end_tag(std::string &out, const Element &e, size_t depth) {
    out.append(2 * depth, ' ');
    out += "</";
    out += e.tag;
    out += ">\n";
}

}  // namespace

std::string write(const Document &doc, Handle root) {
    std::string out = "<?xml version=\"1.0\" ?>\n";
    // Statement chains nest one level per statement, so the walk keeps its
    // own stack: an element and the index of its next child to write.
    struct Open {
        Handle element;
        size_t next_child;
    };
    std::vector<Open> stack;
    auto open = [&](Handle h) {
        const Element &e = doc[h];
        size_t depth = stack.size();
        start_tag(out, e, depth);
        if (!e.children.empty()) {
            out += ">\n";
            stack.push_back({h, 0});
        } else if (!e.text.empty()) {
            out += '>';
            escape_into(out, e.text);
            out += "</";
            out += e.tag;
            out += ">\n";
        } else {
            out += "/>\n";
        }
    };
    open(root);
    while (!stack.empty()) {
        Open &top = stack.back();
        const Element &e = doc[top.element];
        if (top.next_child == e.children.size()) {
            stack.pop_back();
            end_tag(out, e, stack.size());
            continue;
        }
        Handle child = e.children[top.next_child++];
        open(child);
    }
    return out;
}

}  // namespace orvel::codegen::blockly
