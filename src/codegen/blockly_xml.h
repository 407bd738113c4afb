// The element tree of a Blockly workspace document and its printed layout.
//
// Elements live in a Document and are referred to by handles. An element
// may be the child of several elements (the translation attaches one block
// both to a block that it prints and to one that it never attaches), so a
// parent's children are links to handles, never copies; what is written is
// whatever is reachable from the element given to `write`.
//
// Everything is kept in a few arenas of the Document (elements, attributes,
// child links, texts), so that building a large document costs no
// allocation of its own per element.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::codegen::blockly {

using Handle = uint32_t;

class Document {
    static constexpr uint32_t kNone = UINT32_MAX;

    struct Element {
        std::string_view tag;  // element and attribute names are static texts
        std::string_view text;
        uint32_t first_attribute = kNone;
        uint32_t first_link = kNone, last_link = kNone;
    };
    struct Attribute {
        std::string_view name;
        std::string_view value;
        uint32_t next = kNone;  // in the order set
    };
    struct Link {
        Handle child;
        uint32_t next = kNone;
    };

public:
    // A new detached element.
    Handle make(std::string_view tag);
    // A new element appended to the children of `parent`.
    Handle append(Handle parent, std::string_view tag);
    // Appends an existing element to the children of `parent`.
    void adopt(Handle parent, Handle child);

    // Sets (or replaces) an attribute.
    void set(Handle e, std::string_view name, std::string_view value);
    // The attribute's value, or none. Texts stay where they are for the
    // life of the document.
    std::optional<std::string_view> get(Handle e, std::string_view name) const;
    void set_text(Handle e, std::string_view text) { elements_[e].text = store(text); }

    std::string_view tag(Handle e) const { return elements_[e].tag; }
    std::string_view text(Handle e) const { return elements_[e].text; }
    bool has_children(Handle e) const { return elements_[e].first_link != kNone; }
    // The first child; the element has one.
    Handle first_child(Handle e) const { return links_[elements_[e].first_link].child; }

    // The children of an element, in order, for range-for.
    class Children {
    public:
        struct iterator {
            const Document *doc;
            uint32_t link;
            Handle operator*() const { return doc->links_[link].child; }
            iterator &operator++() {
                link = doc->links_[link].next;
                return *this;
            }
            bool operator!=(const iterator &o) const { return link != o.link; }
        };
        iterator begin() const { return {doc_, first_}; }
        iterator end() const { return {doc_, kNone}; }

    private:
        friend class Document;
        Children(const Document *doc, uint32_t first) : doc_(doc), first_(first) {}
        const Document *doc_;
        uint32_t first_;
    };
    Children children(Handle e) const { return Children(this, elements_[e].first_link); }

    // The attributes of an element in the order set: (name, value) pairs.
    template <typename F>
    void each_attribute(Handle e, F &&f) const {
        for (uint32_t a = elements_[e].first_attribute; a != kNone; a = attributes_[a].next)
            f(attributes_[a].name, attributes_[a].value);
    }

    void clear();

private:
    // Deques: a large document's arenas grow without being moved.
    std::deque<Element> elements_;
    std::deque<Attribute> attributes_;
    std::deque<Link> links_;
    // Texts, in chunks that never move.
    std::vector<std::unique_ptr<char[]>> chunks_;
    size_t chunk_used_ = 0, chunk_size_ = 0;

    std::string_view store(std::string_view s);
    void link(Handle parent, Handle child);
};

// The document text: the declaration line, then `root` and everything
// reachable from it, one element per line, indented by two spaces per level
// down to level 64 and by as much as level 64 below it.
// An element with only text is written on one line; an empty one in the
// self-closing form. Attributes are written in name order; "&", "<", ">"
// and '"' as entity references; a carriage return as a line feed. Every line
// ends with a line feed. A character that XML does not allow raises the
// XML error (a HostError "ExpatError").
std::string write(const Document &doc, Handle root);

// What of `text` a document cannot carry unchanged: "character U+0001" (a
// character XML does not allow), "byte 0xff that is not UTF-8", or
// "carriage return" (XML reads it back as a line feed); empty when nothing.
std::string unwritable(std::string_view text);

}  // namespace orvel::codegen::blockly
