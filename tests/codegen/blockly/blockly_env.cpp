// Every Blockly test process keeps the parse-table cache in a directory of
// its own under the temporary directory, never in the user's cache.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class TableCacheEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        auto dir = std::filesystem::temp_directory_path() /
                   ("orvel-blockly-test-cache-" + std::to_string(getuid()));
        std::filesystem::create_directories(dir);
        setenv("XDG_CACHE_HOME", dir.c_str(), 1);
    }
};

[[maybe_unused]] ::testing::Environment *const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new TableCacheEnvironment);

}  // namespace
