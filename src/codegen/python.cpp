#include "codegen/python.h"

#include "parser/error.h"

namespace orvel::codegen::python {

std::string dump(const ast::Node *) {
    throw HostError("NotImplementedError", "python printer is not available yet");
}

}  // namespace orvel::codegen::python
