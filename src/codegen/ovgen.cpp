#include "codegen/ovgen.h"

#include "parser/error.h"

namespace orvel::codegen::ovgen {

std::string dump(const ast::Node *) {
    throw HostError("NotImplementedError", "ovgen printer is not available yet");
}

}  // namespace orvel::codegen::ovgen

namespace orvel::codegen::ovgen {

std::string to_source(const ast::Node *tree, const std::string &) { return dump(tree); }

}  // namespace orvel::codegen::ovgen
