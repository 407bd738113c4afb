// Helpers for the Blockly tests: the document of a source text, and the
// error line of a translation that fails.
#pragma once

#include <string>
#include <string_view>

#include "codegen/blockly.h"
#include "frontend/parser.h"
#include "frontend/error.h"

namespace blockly_test {

inline std::string document(std::string_view source) {
    orvel::Parser parser;
    orvel::ast::Tree tree = parser.parse(source);
    return orvel::codegen::blockly::dump(tree.root, "");
}

// "<type>: <text>" of the error the translation raises, or "" when it
// raises none.
inline std::string error_line(std::string_view source) {
    try {
        document(source);
    } catch (const orvel::Error &e) {
        return e.type_name() + ": " + e.text();
    }
    return "";
}

}  // namespace blockly_test
