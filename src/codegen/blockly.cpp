#include "codegen/blockly.h"

#include "codegen/blockly_codegen.h"

namespace orvel::codegen::blockly {

std::string dump(const ast::Node *module) {
    CodeGen generator;
    return generator.dump(module);
}

}  // namespace orvel::codegen::blockly
