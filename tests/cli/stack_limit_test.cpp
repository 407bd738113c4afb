// Deeply nested programs under a small stack limit (`ulimit -s`): the front
// end, the printers and the host's compiler reach the nesting limit on a
// stack of their own, so the outcome is the same as with the usual limit;
// and the host's own recursion limit is no bound below the front end's.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cli.h"

namespace {

std::string nested_blocks(int depth) {
    std::string s = "a = true\n";
    for (int i = 0; i < depth; ++i) s += "if a {\n";
    s += "x = 1\n";
    for (int i = 0; i < depth; ++i) s += "}\n";
    return s;
}

// Runs the command with the stack limit `kilobytes` on `source` (written to
// `file`, deep.ov unless given, in a fresh directory).
orvel_test::RunResult run_limited(int kilobytes, const std::vector<std::string> &options, const std::string &source,
                                  const std::string &file = "deep.ov") {
    orvel_test::TempDir dir;
    std::ofstream(dir.str() + "/" + file) << source;
    std::vector<std::string> args = {"-c", "ulimit -s " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\"",
                                     ORVEL_BIN};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(file);
    orvel_test::RunOptions opts;
    opts.cwd = dir.str();
    for (auto &[name, value] : cli_test::home_env()) opts.env[name] = value;
    return orvel_test::run_program("/bin/sh", args, opts);
}

TEST(StackLimit, NestingUpToTheLimitWorksOnASmallStack) {
    // With a 2 MB limit such programs died of a segmentation fault.
    for (int kilobytes : {2048, 256}) {
        SCOPED_TRACE(kilobytes);
        // The front end and the Blockly printer take the tree as it is.
        auto printed = run_limited(kilobytes, {"-b"}, nested_blocks(2990));
        EXPECT_EQ(printed.status, 0);
        EXPECT_EQ(printed.out.rfind("<?xml", 0), 0u);
        EXPECT_EQ(printed.err, "");
        // The host's compiler takes a tree this deep too.
        auto run = run_limited(kilobytes, {}, nested_blocks(2990));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        // Beyond the limit, the front end's own error.
        auto beyond = run_limited(kilobytes, {"-b"}, nested_blocks(3100));
        EXPECT_EQ(beyond.out, "");
        EXPECT_EQ(beyond.err.rfind("SyntaxError: File \"deep.ov\", line ", 0), 0u) << beyond.err;
        EXPECT_NE(beyond.err.find(", too deeply nested\n"), std::string::npos) << beyond.err;
    }
}

// The deepest programs the front end takes, each nesting one construct
// 2,997 times (the tree is three levels deeper: the limit), and the same
// nested once more. Statements, expressions and functions (whose scopes the
// host's compiler enters one in another).
struct Deep {
    const char *name;
    std::string (*source)(int depth);
    const char *beyond;  // the error's position at depth 2,998
};
const Deep kDeep[] = {
    {"blocks", nested_blocks, "line 3000:1"},
    {"negations", [](int depth) { return "x = " + std::string(size_t(depth), '-') + "1\n"; }, "line 1:3003"},
    {"arrows",
     [](int depth) {
         std::string s = "x = ";
         for (int i = 0; i < depth; ++i) s += "() -> ";
         return s + "1\n";
     },
     "line 1:1"},
};
constexpr int kDeepest = 2997;

// What each mode prints for a tree it takes: a text of its first line.
struct Mode {
    std::vector<std::string> options;
    const char *output;
};
const Mode kModes[] = {
    {{"-a"}, "Module(body=["},
    {{"-d"}, " RESUME "},
    {{}, ""},
};

// The modes that hand the tree to the host (its tree dump, its compiler and
// disassembly) take a tree as deep as the front end allows, whatever the
// host's own recursion limit; one level deeper they give the front end's
// positioned error.
TEST(StackLimit, EveryModeTakesTheDeepestTreeTheFrontEndAllows) {
    for (int kilobytes : {2048, 256}) {
        for (const Deep &deep : kDeep) {
            for (const Mode &mode : kModes) {
                std::string name = deep.name + std::string(" ") + (mode.options.empty() ? "run" : mode.options[0]) +
                                   " " + std::to_string(kilobytes);
                SCOPED_TRACE(name);
                auto taken = run_limited(kilobytes, mode.options, deep.source(kDeepest));
                EXPECT_EQ(taken.status, 0);
                EXPECT_EQ(taken.err, "");
                EXPECT_NE(taken.out.substr(0, taken.out.find('\n')).find(mode.output), std::string::npos)
                    << taken.out.substr(0, 200);
                auto beyond = run_limited(kilobytes, mode.options, deep.source(kDeepest + 1));
                EXPECT_EQ(beyond.status, 1);
                EXPECT_EQ(beyond.out, "");
                EXPECT_EQ(beyond.err.substr(0, beyond.err.find('\n') + 1),
                          "SyntaxError: File \"deep.ov\", " + std::string(deep.beyond) + ", too deeply nested\n");
            }
        }
    }
}

// -s: the host's parser, the reader of its tree and the printer take the
// deepest host tree that the host builds; one the host cannot build is its
// own one-line error.
TEST(StackLimit, HostSourceAsDeepAsTheHostTakesIt) {
    auto negations = [](int depth) { return "x = " + std::string(size_t(depth), '-') + "1\n"; };
    for (int kilobytes : {2048, 256}) {
        SCOPED_TRACE(kilobytes);
        auto taken = run_limited(kilobytes, {"-s"}, negations(2990), "deep.py");
        EXPECT_EQ(taken.status, 0);
        EXPECT_EQ(taken.err, "");
        EXPECT_NE(taken.out.find("x = (-(-(-("), std::string::npos) << taken.out.substr(0, 200);
        auto beyond = run_limited(kilobytes, {"-s"}, negations(3100), "deep.py");
        EXPECT_EQ(beyond.status, 1);
        EXPECT_EQ(beyond.out, "");
        EXPECT_EQ(beyond.err, "RecursionError: maximum recursion depth exceeded during ast construction\n");
    }
}

}  // namespace
