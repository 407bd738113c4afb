/*
 * Translates a module with a generator built for that single call and destroyed on return.
 */
#include "codegen/blockly.h"

#include "codegen/blockly_codegen.h"

namespace orvel::codegen::blockly {

std::string dump(const ast::Node *module, const std::string &compile_name) {
    CodeGen generator;
    return generator.dump(module, compile_name);
}

}  // namespace orvel::codegen::blockly
