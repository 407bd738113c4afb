// The test process keeps the parse-table cache in a directory of its own:
// the server's analyses parse with the front end.
#include "support/table_cache_env.h"

namespace {

[[maybe_unused]] ::testing::Environment *const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new orvel_test::PrivateTableCache("lsp"));

}  // namespace
