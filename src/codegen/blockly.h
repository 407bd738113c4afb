// A Blockly XML workspace from an orvel program (-b).
#pragma once

#include <string>

#include "ast/ast.h"

namespace orvel::codegen::blockly {

// The workspace document for the module, ending in a line feed; its ids are
// drawn for places in `compile_name`. Errors of the translation are thrown;
// nothing is returned then.
std::string dump(const ast::Node *module, const std::string &compile_name);

}  // namespace orvel::codegen::blockly
