// The option parser of the orvel command: usage text, option errors, the
// version, the value rules of -e and where option parsing stops.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli.h"

namespace {

using cli_test::orvel;
using cli_test::usage;

TEST(Usage, WithoutInput) {
    // No input file and no -e text: the usage text and status -1.
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"-h"}, {"--help"}, {"-i"}, {"-e", ""}, {"--exec-code="}, {"--"}, {"-T", "-a"}}) {
        auto r = orvel(args);
        EXPECT_EQ(r.status, 255) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        EXPECT_EQ(r.err, usage()) << args[0];
    }
}

TEST(Usage, NamesTheProgramByItsBaseName) {
    orvel_test::TempDir dir;
    auto link = dir.path() / "my-orvel";
    std::filesystem::create_symlink(ORVEL_BIN, link);
    orvel_test::RunOptions opts;
    opts.env["XDG_CACHE_HOME"] = cli_test::cache_dir().str();
    auto r = orvel_test::run_program(link.string(), {"-h"}, opts);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, usage("my-orvel"));
    r = orvel_test::run_program(link.string(), {"-Q"}, opts);
    EXPECT_EQ(r.err, "my-orvel: invalid option -- 'Q'\n" + usage("my-orvel"));
}

TEST(Options, ErrorsGiveTheMessageThenTheUsage) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    for (const auto &c : std::vector<Case>{
             {{"-Z"}, "orvel: invalid option -- 'Z'\n"},
             {{"-aZ", "x.ov"}, "orvel: invalid option -- 'Z'\n"},
             {{"--nope"}, "orvel: unrecognized option '--nope'\n"},
             {{"--dump-b", "x.ov"},
              "orvel: option '--dump-b' is ambiguous; possibilities: '--dump-blockly' "
              "'--dump-bytecode'\n"},
             {{"-e"}, "orvel: option requires an argument -- 'e'\n"},
             {{"-T", "--exec-code"}, "orvel: option '--exec-code' requires an argument\n"},
             {{"--version=1"}, "orvel: option '--version' doesn't allow an argument\n"},
             // Every option is checked before any is acted on.
             {{"-v", "-Z"}, "orvel: invalid option -- 'Z'\n"},
             {{"-v", "-e"}, "orvel: option requires an argument -- 'e'\n"},
         }) {
        auto r = orvel(c.args);
        EXPECT_EQ(r.status, 255) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
        EXPECT_EQ(r.err, c.message + usage()) << c.args[0];
    }
}

TEST(Options, VersionIsActedOnInItsTurn) {
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"-v"},
             {"--version"},
             {"--ver"},
             {"-av"},
             {"-a", "-v", "missing.ov"},
             {"-e", "x", "-v", "-T"},
         }) {
        auto r = orvel(args);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        EXPECT_EQ(r.err, "0.2.2\n") << args[0];
    }
}

TEST(Options, ParsingStopsAtTheFirstPositionalWord) {
    orvel_test::TempDir dir;
    auto file = dir.write("p.ov", "x\n");
    // After the file name, "-v" and "-a" are the program's arguments.
    auto r = orvel({"-T", file, "-v", "-a", "--nope"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "IDENTIFIER NEWLINE ");
    EXPECT_EQ(r.err, "");
    // "--" ends the options: the next word is the input name even if it
    // looks like an option.
    r = orvel({"-T", "--", "-v"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "FileNotFoundError: [Errno 2] No such file or directory: '-v'\n");
    // -h is accepted and does nothing when an input is given.
    r = orvel({"-h", "-T", file});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "IDENTIFIER NEWLINE ");
}

TEST(Options, ExecCodeValues) {
    orvel_test::TempDir dir;
    auto file = dir.write("p.ov", "1\n");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    for (const auto &c : std::vector<Case>{
             {{"-T", "-e", "x = 1"}, "IDENTIFIER = INTEGER_LITERAL "},
             {{"-Tex"}, "IDENTIFIER "},             // the rest of the word
             {{"-T", "-e", "-a"}, "- IDENTIFIER "},  // the next word, even an option
             {{"--dump-tokens", "--exec-code=a.b"}, "IDENTIFIER DOT IDENTIFIER "},
             {{"--dump-tok", "--exec", "a b"}, "IDENTIFIER IDENTIFIER "},
             {{"-T", "-e", "a", "-e", "1"}, "INTEGER_LITERAL "},  // the last one counts
             {{"-T", "-e", "", file}, "INTEGER_LITERAL NEWLINE "},  // empty: the file runs
             {{"-T", "-e", "a", file}, "IDENTIFIER "},  // the text wins over the file
             {{"-T", "-e", "a", "missing.ov", "b"}, "IDENTIFIER "},
         }) {
        auto r = orvel(c.args);
        EXPECT_EQ(r.status, 0) << c.args[1];
        EXPECT_EQ(r.out, c.out) << c.args[1];
        EXPECT_EQ(r.err, "") << c.args[1];
    }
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
