#include "codegen/blockly.h"

#include "ast/deep_stack.h"
#include "codegen/blockly_codegen.h"

namespace orvel::codegen::blockly {

std::string dump(const ast::Node *module) {
    // The translation recurses as deep as the tree.
    std::string document;
    ast::with_deep_stack([&] {
        CodeGen generator;
        document = generator.dump(module);
    });
    return document;
}

}  // namespace orvel::codegen::blockly
