// Helpers for the Blockly tests: the document of a source text with its
// random ids masked, and the error line of a translation that fails.
#pragma once

#include <map>
#include <regex>
#include <string>
#include <string_view>

#include "codegen/blockly.h"
#include "frontend/parser.h"
#include "frontend/error.h"

namespace blockly_test {

// Each distinct id (an `id` or `varid` of 20 letters) becomes "#1", "#2",
// ... in order of first appearance, so that a variable's id still matches
// wherever the variable is referred to and a block id written twice shows.
inline std::string mask_ids(const std::string &doc) {
    static const std::regex id("\\b(id|varid)=\"([A-Za-z]{20})\"");
    std::map<std::string, int> seen;
    std::string out;
    size_t last = 0;
    for (auto it = std::sregex_iterator(doc.begin(), doc.end(), id); it != std::sregex_iterator(); ++it) {
        auto [pos, fresh] = seen.emplace((*it)[2].str(), int(seen.size()) + 1);
        out.append(doc, last, size_t(it->position()) - last);
        out += (*it)[1].str() + "=\"#" + std::to_string(pos->second) + "\"";
        last = size_t(it->position() + it->length());
    }
    out.append(doc, last);
    return out;
}

inline std::string raw_document(std::string_view source) {
    orvel::Parser parser;
    orvel::ast::Tree tree = parser.parse(source);
    return orvel::codegen::blockly::dump(tree.root, "");
}

inline std::string document(std::string_view source) { return mask_ids(raw_document(source)); }

// "<type>: <text>" of the error the translation raises, or "" when it
// raises none.
inline std::string error_line(std::string_view source) {
    try {
        raw_document(source);
    } catch (const orvel::Error &e) {
        return e.type_name() + ": " + e.text();
    }
    return "";
}

}  // namespace blockly_test
