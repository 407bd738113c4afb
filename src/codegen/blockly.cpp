#include "codegen/blockly.h"

#include "parser/error.h"

namespace orvel::codegen::blockly {

std::string dump(const ast::Node *) {
    throw HostError("NotImplementedError", "blockly printer is not available yet");
}

}  // namespace orvel::codegen::blockly
