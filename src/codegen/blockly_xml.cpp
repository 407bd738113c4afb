#include "codegen/blockly_xml.h"

#include <algorithm>
#include <cstdio>

#include "base/error.h"

namespace orvel::codegen::blockly {

Handle Document::make(std::string_view tag) {
    elements_.push_back(Element{tag, {}});
    return Handle(elements_.size() - 1);
}

void Document::link(Handle parent, Handle child) {
    links_.push_back(Link{child});
    uint32_t l = uint32_t(links_.size() - 1);
    Element &p = elements_[parent];
    if (p.last_link == kNone) p.first_link = l;
    else links_[p.last_link].next = l;
    p.last_link = l;
}

Handle Document::append(Handle parent, std::string_view tag) {
    Handle child = make(tag);
    link(parent, child);
    return child;
}

void Document::adopt(Handle parent, Handle child) { link(parent, child); }

void Document::set(Handle e, std::string_view name, std::string_view value) {
    uint32_t last = kNone;
    for (uint32_t a = elements_[e].first_attribute; a != kNone; last = a, a = attributes_[a].next) {
        if (attributes_[a].name == name) {
            attributes_[a].value = store(value);
            return;
        }
    }
    attributes_.push_back(Attribute{name, store(value)});
    uint32_t added = uint32_t(attributes_.size() - 1);
    if (last == kNone) elements_[e].first_attribute = added;
    else attributes_[last].next = added;
}

std::optional<std::string_view> Document::get(Handle e, std::string_view name) const {
    for (uint32_t a = elements_[e].first_attribute; a != kNone; a = attributes_[a].next)
        if (attributes_[a].name == name) return attributes_[a].value;
    return std::nullopt;
}

std::string_view Document::store(std::string_view s) {
    if (s.empty()) return {};
    constexpr size_t kChunk = size_t(64) << 10;
    if (chunk_used_ + s.size() > chunk_size_) {
        chunk_size_ = std::max(kChunk, s.size());
        chunks_.push_back(std::make_unique_for_overwrite<char[]>(chunk_size_));
        chunk_used_ = 0;
    }
    char *at = chunks_.back().get() + chunk_used_;
    std::copy(s.begin(), s.end(), at);
    chunk_used_ += s.size();
    return {at, s.size()};
}

void Document::clear() {
    elements_.clear();
    attributes_.clear();
    links_.clear();
    chunks_.clear();
    chunk_used_ = chunk_size_ = 0;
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

std::string not_utf8(char ch) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02x", unsigned(static_cast<unsigned char>(ch)));
    return std::string("byte ") + buf + " that is not UTF-8";
}

// The entity reference for a character of the layout's four, or null.
const char *entity(char ch) {
    switch (ch) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        default: return nullptr;
    }
}

// Where the document text goes: the text itself, or, in a first pass, only
// its length, so that the text is made in one allocation of the right size
// (a document can be hundreds of megabytes).
struct Measure {
    size_t size = 0;
    void append(std::string_view s) { size += s.size(); }
    void append(size_t n, char) { size += n; }
    void push(char) { ++size; }
};
struct Text {
    std::string &out;
    void append(std::string_view s) { out.append(s); }
    void append(size_t n, char c) { out.append(n, c); }
    void push(char c) { out.push_back(c); }
};

// Appends `s` with the entity references of the layout; a carriage return
// becomes a line feed. Runs of printable ASCII are copied whole.
template <typename Out>
void escape_into(Out &out, std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t run = i;
        while (run < s.size() && static_cast<unsigned char>(s[run]) >= 0x20 &&
               static_cast<unsigned char>(s[run]) < 0x80 && !entity(s[run]))
            ++run;
        out.append(s.substr(i, run - i));
        i = run;
        if (i == s.size()) break;
        char ch = s[i];
        if (const char *ref = entity(ch)) {
            out.append(ref);
            ++i;
            continue;
        }
        uint32_t c = 0;
        size_t len = decode(s, i, c);
        if (len == 0) xml_error(not_utf8(ch));
        if (!xml_allows(c)) xml_error("character " + code_point_name(c));
        if (c == 0xD) out.push('\n');
        else out.append(s.substr(i, len));
        i += len;
    }
}

}  // namespace

std::string unwritable(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        uint32_t c = 0;
        size_t len = decode(text, i, c);
        if (len == 0) return not_utf8(text[i]);
        if (c == 0xD) return "carriage return";
        if (!xml_allows(c)) return "character " + code_point_name(c);
        i += len;
    }
    return {};
}

namespace {

// The indentation of an element at nesting level `depth`: two spaces per
// level up to kMaxIndentLevel, and that much below it. A statement chain
// nests two levels per statement, so indentation that kept growing would
// make a document grow with the square of the program.
constexpr size_t kMaxIndentLevel = 64;

template <typename Out>
void indent(Out &out, size_t depth) {
    out.append(2 * std::min(depth, kMaxIndentLevel), ' ');
}

template <typename Out>
void start_tag(Out &out, const Document &doc, Handle e, size_t depth) {
    indent(out, depth);
    out.push('<');
    out.append(doc.tag(e));
    // Attributes in name order. An element has only a handful: they are
    // sorted in place, without allocating.
    using Attribute = std::pair<std::string_view, std::string_view>;
    constexpr size_t kInline = 8;
    Attribute few[kInline];
    std::vector<Attribute> many;  // for an element with more
    size_t count = 0;
    doc.each_attribute(e, [&](std::string_view name, std::string_view value) {
        if (count < kInline) {
            few[count] = {name, value};
        } else {
            if (many.empty()) many.assign(few, few + kInline);
            many.emplace_back(name, value);
        }
        ++count;
    });
    Attribute *base = count <= kInline ? few : many.data();
    std::sort(base, base + count, [](const Attribute &a, const Attribute &b) { return a.first < b.first; });
    for (size_t i = 0; i < count; ++i) {
        out.push(' ');
        out.append(base[i].first);
        out.append("=\"");
        escape_into(out, base[i].second);
        out.push('"');
    }
}

template <typename Out>
void end_tag(Out &out, std::string_view tag, size_t depth) {
    indent(out, depth);
    out.append("</");
    out.append(tag);
    out.append(">\n");
}

template <typename Out>
void write_into(Out &out, const Document &doc, Handle root) {
    out.append("<?xml version=\"1.0\" ?>\n");
    // Statement chains nest one level per statement, so the walk keeps its
    // own stack: an element and the iterator at its next child to write.
    struct Open {
        Handle element;
        Document::Children::iterator next_child;
    };
    std::vector<Open> stack;
    auto open = [&](Handle h) {
        size_t depth = stack.size();
        start_tag(out, doc, h, depth);
        if (doc.has_children(h)) {
            out.append(">\n");
            stack.push_back({h, doc.children(h).begin()});
        } else if (!doc.text(h).empty()) {
            out.push('>');
            escape_into(out, doc.text(h));
            out.append("</");
            out.append(doc.tag(h));
            out.append(">\n");
        } else {
            out.append("/>\n");
        }
    };
    open(root);
    while (!stack.empty()) {
        Open &top = stack.back();
        if (!(top.next_child != doc.children(top.element).end())) {
            Handle done = top.element;
            stack.pop_back();
            end_tag(out, doc.tag(done), stack.size());
            continue;
        }
        Handle child = *top.next_child;
        ++top.next_child;
        open(child);
    }
}

}  // namespace

std::string write(const Document &doc, Handle root) {
    Measure measure;
    write_into(measure, doc, root);
    std::string out;
    // One byte more for the line break that the command prints after it.
    out.reserve(measure.size + 1);
    Text text{out};
    write_into(text, doc, root);
    return out;
}

}  // namespace orvel::codegen::blockly
