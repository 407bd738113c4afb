// Fuzz harness of the front end: any input is lexed, parsed, fixed up by the
// passes, checked as the host's compiler would check it and dumped. The only
// failure an input may cause is one of orvel's own reported errors (a syntax
// error); any other exception, a crash, a sanitizer finding, a hang or
// unbounded memory is a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ast/ast.h"
#include "ast/deep_stack.h"
#include "base/error.h"
#include "frontend/host_check.h"
#include "frontend/parser.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvel::prepare_front_end();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view source(reinterpret_cast<const char *>(data), size);
    orvel::Parser parser;
    try {
        // The parse, the checks and the dump recurse as deep as the tree.
        orvel::ast::run_on_deep_stack([&] {
            orvel::ast::Tree tree = parser.parse(source, "<fuzz>");
            orvel::check_host_tree(parser, tree.root);
            (void)orvel::ast::dump(tree.root, true);
            return 0;
        });
    } catch (const orvel::Error &) {
        // Reported to the user in one line: an expected outcome.
    }
    return 0;
}
