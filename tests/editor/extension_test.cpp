// The VS Code extension: its manifest keeps the grammar and starts orvel's
// language server through vscode-languageclient from its entry point.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "support/run.h"

namespace {

namespace fs = std::filesystem;
const fs::path kExtension = fs::path(ORVEL_SOURCE_DIR) / "editors" / "vscode";

TEST(Extension, ManifestStartsTheServerAndKeepsTheGrammar) {
    std::ifstream in(kExtension / "package.json");
    nlohmann::json manifest = nlohmann::json::parse(in);
    ASSERT_TRUE(manifest.contains("main"));
    fs::path entry = kExtension / manifest["main"].get<std::string>();
    EXPECT_TRUE(fs::exists(entry)) << entry;
    EXPECT_EQ(manifest["activationEvents"], nlohmann::json::array({"onLanguage:orvel"}));
    EXPECT_TRUE(manifest["dependencies"].contains("vscode-languageclient"));
    EXPECT_EQ(manifest["contributes"]["languages"][0]["id"], "orvel");
    EXPECT_EQ(manifest["contributes"]["configuration"]["properties"]["orvel.server.path"]["default"], "orvel-lsp");
    for (const nlohmann::json &g : manifest["contributes"]["grammars"])
        EXPECT_TRUE(fs::exists(kExtension / g["path"].get<std::string>())) << g;

    // The entry point is JavaScript that Node reads.
    ASSERT_TRUE(fs::exists(ORVEL_NODE)) << "node is not installed: " << ORVEL_NODE;
    orvel_test::RunResult checked = orvel_test::run_program(ORVEL_NODE, {"--check", entry.string()});
    EXPECT_EQ(checked.status, 0) << checked.err;
}

}  // namespace
