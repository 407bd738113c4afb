// A Blockly XML workspace from an orvel program (-b).
#pragma once

#include <string>

#include "ast/ast.h"

namespace orvel::codegen::blockly {

// The workspace document for the module, ending in a line feed. Errors of
// the translation are thrown; nothing is returned then.
std::string dump(const ast::Node *module);

}  // namespace orvel::codegen::blockly
