// The element tree of a Blockly workspace document and its printed layout.
//
// Elements live in a Document and are referred to by handles. An element
// may be the child of several elements (the translation attaches one block
// both to a block that it prints and to one that it never attaches), so a
// child list holds handles, never copies; what is written is whatever is
// reachable from the element given to `write`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel::codegen::blockly {

using Handle = uint32_t;

struct Element {
    std::string_view tag;  // element and attribute names are static texts
    std::vector<std::pair<std::string_view, std::string>> attributes;  // in the order set
    std::string text;
    std::vector<Handle> children;
};

class Document {
public:
    // A new detached element.
    Handle make(std::string_view tag);
    // A new element appended to the children of `parent`.
    Handle append(Handle parent, std::string_view tag);
    // Appends an existing element to the children of `parent`.
    void adopt(Handle parent, Handle child) { elements_[parent].children.push_back(child); }
    void insert_first(Handle parent, Handle child);

    // Sets (or replaces) an attribute.
    void set(Handle e, std::string_view name, std::string value);
    // The attribute's value, or null.
    const std::string *get(Handle e, std::string_view name) const;
    void set_text(Handle e, std::string text) { elements_[e].text = std::move(text); }

    const Element &operator[](Handle e) const { return elements_[e]; }
    size_t size() const { return elements_.size(); }
    void clear() { elements_.clear(); }

private:
    std::vector<Element> elements_;
};

// The document text: the declaration line, then `root` and everything
// reachable from it, one element per line, indented by two spaces per level.
// An element with only text is written on one line; an empty one in the
// self-closing form. Attributes are written in name order; "&", "<", ">"
// and '"' as entity references; a carriage return as a line feed. Every line
// ends with a line feed. A character that XML does not allow raises the
// XML error (a HostError "ExpatError").
std::string write(const Document &doc, Handle root);

}  // namespace orvel::codegen::blockly
