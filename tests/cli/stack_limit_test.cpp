// Deeply nested programs under a small stack limit (`ulimit -s`): the front
// end, the printers and the host's compiler reach the nesting limit on a
// stack of their own, so the outcome is the same as with the usual limit.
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
// deep.ov in a fresh directory).
orvel_test::RunResult run_limited(int kilobytes, const std::vector<std::string> &options, const std::string &source) {
    orvel_test::TempDir dir;
    std::ofstream(dir.str() + "/deep.ov") << source;
    std::vector<std::string> args = {"-c", "ulimit -s " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\"",
                                     ORVEL_BIN};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("deep.ov");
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
        // The host's compiler refuses a tree this deep by its own limit.
        auto run = run_limited(kilobytes, {}, nested_blocks(2990));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "RecursionError: maximum recursion depth exceeded while traversing 'expr' node\n");
        // Beyond the limit, the front end's own error.
        auto beyond = run_limited(kilobytes, {"-b"}, nested_blocks(3100));
        EXPECT_EQ(beyond.out, "");
        EXPECT_EQ(beyond.err.rfind("SyntaxError: File \"deep.ov\", line ", 0), 0u) << beyond.err;
        EXPECT_NE(beyond.err.find(", too deeply nested\n"), std::string::npos) << beyond.err;
    }
}

}  // namespace
