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
#include "codegen/printer.h"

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

// Every text of up to three characters from those that orvel's literals read
// specially (backslash, the letters its escapes take, parentheses, quotes,
// backticks, line ends, tabs, control characters, "%") converts into an
// expression of the same text.
TEST(OvgenRoundTrip, TextsOfTheCharactersThatLiteralsReadSpecially) {
    const std::vector<std::string> alphabet = {"\\", "n", "t", "(", ")", "\"", "'", "`", "\r", "\n",
                                               "\t", std::string(1, '\0'), "%", "x", "\xc3\xa9"};
    std::string program = "texts = [\n";
    std::vector<std::string> shorter{""};
    for (int length = 1; length <= 3; ++length) {
        std::vector<std::string> longer;
        for (const std::string &t : shorter)
            for (const std::string &c : alphabet) longer.push_back(t + c);
        for (const std::string &t : longer) program += "    " + orvel::codegen::host_string_literal(t) + ",\n";
        shorter = std::move(longer);
    }
    program += "]\nfor t in texts:\n    print(ascii(t))\n";

    orvel_test::TempDir work;
    std::string py = work.write("texts.py", program);
    auto expected = orvel_test::run_program(kHost, {py});
    ASSERT_EQ(expected.status, 0) << expected.err;
    ASSERT_EQ(std::count(expected.out.begin(), expected.out.end(), '\n'), 15 + 15 * 15 + 15 * 15 * 15);
    auto converted = cli_test::orvel({"-s", py});
    ASSERT_EQ(converted.err, "");
    auto run = cli_test::orvel({work.write("texts.ov", converted.out)});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, expected.out);
}

}  // namespace
