// Meaning: a host program converted by orvel -s and run by orvel prints
// exactly what the host prints running the program itself. The programs
// (roundtrip/*.py) use only constructs that have an orvel form, and print
// what orvel would print otherwise: null, truth values and containers,
// divisions, texts that orvel's literals cannot hold, names that orvel reads
// otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace {

const char *const kHost = "/usr/bin/python3.11";

TEST(OvgenRoundTrip, ConvertedProgramsPrintWhatTheHostPrints) {
    std::filesystem::path dir = std::filesystem::path(ORVEL_SOURCE_DIR) / "tests/codegen/ovgen/roundtrip";
    std::vector<std::filesystem::path> programs;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".py") programs.push_back(entry.path());
    std::sort(programs.begin(), programs.end());
    ASSERT_GE(programs.size(), 5u);

    orvel_test::TempDir work;
    for (const auto &program : programs) {
        SCOPED_TRACE(program.filename().string());
        auto expected = orvel_test::run_program(kHost, {program.string()});
        ASSERT_EQ(expected.status, 0) << expected.err;
        ASSERT_EQ(expected.err, "");

        auto converted = cli_test::orvel({"-s", program.string()});
        ASSERT_EQ(converted.err, "");
        std::string ov = work.write(program.stem().string() + ".ov", converted.out);

        auto run = cli_test::orvel({ov});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "") << converted.out;
        EXPECT_EQ(run.out, expected.out) << converted.out;
    }
}

}  // namespace
