// A test process keeps the parse-table cache in a directory of its own under
// the temporary directory, never in the user's cache: register
//   ::testing::AddGlobalTestEnvironment(new orvel_test::PrivateTableCache("<suite>"))
// once in the suite's binary.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

namespace orvel_test {

class PrivateTableCache : public ::testing::Environment {
public:
    explicit PrivateTableCache(std::string suite) : suite_(std::move(suite)) {}

    void SetUp() override {
        auto dir = std::filesystem::temp_directory_path() /
                   ("orvel-" + suite_ + "-test-cache-" + std::to_string(getuid()));
        std::filesystem::create_directories(dir);
        setenv("XDG_CACHE_HOME", dir.c_str(), 1);
    }

private:
    std::string suite_;
};

}  // namespace orvel_test
