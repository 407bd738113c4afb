// The entry of every test binary. As in the command, the whole job runs on
// a stack with room for the deepest trees (ast::run_on_deep_stack), and the
// host, when a test starts it, takes that thread for its main thread.
#include <gtest/gtest.h>

#include "ast/deep_stack.h"

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    return orvel::ast::run_on_deep_stack([] { return RUN_ALL_TESTS(); });
}
