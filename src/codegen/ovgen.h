// Orvel source from a host syntax tree (-s).
#pragma once

#include <string>

#include "ast/ast.h"

namespace orvel::codegen::ovgen {

// The tree printed as orvel source after the header comment, indented by
// `indent_with`. Errors while printing are thrown; nothing is returned then.
std::string to_source(const ast::Node *tree, const std::string &indent_with = "  ");
std::string dump(const ast::Node *tree);

}  // namespace orvel::codegen::ovgen
