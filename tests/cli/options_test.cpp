// The option parser of the orvel command: usage text, option errors, the
// version, the value rules of -e and where option parsing stops.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli.h"

namespace {

using cli_test::expect_runs;
using cli_test::orvel;
using cli_test::usage;

TEST(Usage, WithoutInput) {
    // No input file and no -e text: the usage text and status -1.
    std::vector<cli_test::Run> runs;
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"-h"}, {"--help"}, {"-i"}, {"-e", ""}, {"--exec-code="}, {"--"}, {"-T", "-a"}})
        runs.push_back({args, "", {255, "", usage()}});
    expect_runs(runs);
}

TEST(Usage, NamesTheProgramByItsBaseName) {
    orvel_test::TempDir dir;
    auto link = dir.path() / "my-orvel";
    std::filesystem::create_symlink(ORVEL_BIN, link);
    orvel_test::RunOptions opts;
    opts.env = cli_test::home_env();
    auto r = orvel_test::run_program(link.string(), {"-h"}, opts);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, usage("my-orvel"));
    r = orvel_test::run_program(link.string(), {"-Q"}, opts);
    EXPECT_EQ(r.err, "my-orvel: invalid option -- 'Q'\n" + usage("my-orvel"));
}

TEST(Options, ErrorsGiveTheMessageThenTheUsage) {
    const std::string u = usage();
    expect_runs({
        {{"-Z"}, "", {255, "", "orvel: invalid option -- 'Z'\n" + u}},
        {{"-aZ", "x.ov"}, "", {255, "", "orvel: invalid option -- 'Z'\n" + u}},
        {{"--nope"}, "", {255, "", "orvel: unrecognized option '--nope'\n" + u}},
        {{"--dump-b", "x.ov"},
         "",
         {255, "", "orvel: option '--dump-b' is ambiguous; possibilities: '--dump-blockly' '--dump-bytecode'\n" + u}},
        {{"-e"}, "", {255, "", "orvel: option requires an argument -- 'e'\n" + u}},
        {{"-T", "--exec-code"}, "", {255, "", "orvel: option '--exec-code' requires an argument\n" + u}},
        {{"--version=1"}, "", {255, "", "orvel: option '--version' doesn't allow an argument\n" + u}},
        // Every option is checked before any is acted on.
        {{"-v", "-Z"}, "", {255, "", "orvel: invalid option -- 'Z'\n" + u}},
        {{"-v", "-e"}, "", {255, "", "orvel: option requires an argument -- 'e'\n" + u}},
    });
}

TEST(Options, VersionIsActedOnInItsTurn) {
    std::vector<cli_test::Run> runs;
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"-v"},
             {"--version"},
             {"--ver"},
             {"-av"},
             {"-a", "-v", "missing.ov"},
             {"-e", "x", "-v", "-T"},
         })
        runs.push_back({args, "", {0, "", "0.2.2\n"}});
    expect_runs(runs);
}

TEST(Options, ParsingStopsAtTheFirstPositionalWord) {
    orvel_test::TempDir dir;
    auto file = dir.write("p.ov", "x\n");
    expect_runs({
        // After the file name, "-v" and "-a" are the program's arguments.
        {{"-T", file, "-v", "-a", "--nope"}, "", {0, "IDENTIFIER NEWLINE "}},
        // "--" ends the options: the next word is the input name even if it
        // looks like an option.
        {{"-T", "--", "-v"}, "", {1, "", "FileNotFoundError: [Errno 2] No such file or directory: '-v'\n"}},
        // -h is accepted and does nothing when an input is given.
        {{"-h", "-T", file}, "", {0, "IDENTIFIER NEWLINE "}},
    });
}

TEST(Options, ExecCodeValues) {
    orvel_test::TempDir dir;
    auto file = dir.write("p.ov", "1\n");
    expect_runs({
        {{"-T", "-e", "x = 1"}, "", {0, "IDENTIFIER = INTEGER_LITERAL "}},
        {{"-Tex"}, "", {0, "IDENTIFIER "}},             // the rest of the word
        {{"-T", "-e", "-a"}, "", {0, "- IDENTIFIER "}},  // the next word, even an option
        {{"--dump-tokens", "--exec-code=a.b"}, "", {0, "IDENTIFIER DOT IDENTIFIER "}},
        {{"--dump-tok", "--exec", "a b"}, "", {0, "IDENTIFIER IDENTIFIER "}},
        {{"-T", "-e", "a", "-e", "1"}, "", {0, "INTEGER_LITERAL "}},        // the last one counts
        {{"-T", "-e", "", file}, "", {0, "INTEGER_LITERAL NEWLINE "}},     // empty: the file runs
        {{"-T", "-e", "a", file}, "", {0, "IDENTIFIER "}},                 // the text wins over the file
        {{"-T", "-e", "a", "missing.ov", "b"}, "", {0, "IDENTIFIER "}},
    });
}

TEST(Options, ConversionComesBeforeTheTokenDump) {
    // -s is tested first: no tokens are printed.
    auto r = orvel({"-s", "-T", "-e", "x = 1"});
    EXPECT_EQ(r.out.find("IDENTIFIER"), std::string::npos);
    EXPECT_EQ(r.status, 0);
}

TEST(Options, NoArgumentsStartsTheInteractiveLoop) {
    // Not the usage text: the loop (or its one-line report) takes over.
    auto r = cli_test::orvel_stdin({}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("usage:"), std::string::npos);
}

}  // namespace
