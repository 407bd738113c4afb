// Host source from an orvel program (-p).
#pragma once

#include <string>

#include "ast/ast.h"

namespace orvel::codegen::python {

// The module printed as host source, preceded by the prelude. Errors while
// printing are thrown; nothing is returned then.
std::string dump(const ast::Node *module);

}  // namespace orvel::codegen::python
