// Running the built orvel command in the command-line tests: one way to run
// it, and one check of how a run ends.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/run.h"

namespace cli_test {

using orvel_test::RunOptions;
using orvel_test::RunResult;
using orvel_test::TempDir;

// A per-process home for the command's per-user files, so that the grammar's
// table cache (written at start-up) and the interactive loop's history never
// touch the user's own.
inline const TempDir &home() {
    static const TempDir dir;
    return dir;
}

// The environment entries that point the command at home().
inline std::map<std::string, std::string> home_env() {
    return {{"XDG_CACHE_HOME", home().str() + "/cache"}, {"XDG_DATA_HOME", home().str() + "/data"}};
}

// Runs the built command with `args`; `opts` gives its standard input,
// working directory and further environment.
inline RunResult orvel(const std::vector<std::string> &args, RunOptions opts = {}) {
    for (auto &[name, value] : home_env()) opts.env[name] = value;
    return orvel_test::run_orvel(args, opts);
}

inline RunResult orvel_stdin(const std::vector<std::string> &args, const std::string &input) {
    RunOptions opts;
    opts.input = input;
    return orvel(args, opts);
}

// How a run must end: its exit status, standard output and standard error,
// each compared exactly (standard error empty unless given).
struct Ending {
    Ending(int status, std::string out, std::string err = "")
        : status(status), out(std::move(out)), err(std::move(err)) {}
    int status;
    std::string out;
    std::string err;
};

inline void expect_ending(const RunResult &r, const Ending &want) {
    EXPECT_EQ(r.status, want.status);
    EXPECT_EQ(r.out, want.out);
    EXPECT_EQ(r.err, want.err);
}

// A row of a table of runs: the command's arguments, its standard input, and
// how it must end.
struct Run {
    std::vector<std::string> args;
    std::string input;
    Ending want;
};

// Runs each row (in `opts`'s working directory and environment) and checks
// how it ends; a failure names the row by its arguments.
inline void expect_runs(const std::vector<Run> &runs, RunOptions opts = {}) {
    for (const Run &run : runs) {
        std::string words;
        for (const std::string &a : run.args) words += (words.empty() ? "" : " ") + a;
        SCOPED_TRACE(words);
        opts.input = run.input;
        expect_ending(orvel(run.args, opts), run.want);
    }
}

// The usage text for a program named `prog`.
inline std::string usage(const std::string &prog = "orvel") {
    return "usage: " + prog +
           " [-apbcidsDth] input_file\n"
           "Options and arguments:\n"
           " --dump-ast,        -a   dump ast info\n"
           " --dump-python,     -p   dump python source code\n"
           " --dump-blockly,    -b   dump blockly xml (experimental)\n"
           " --dump-bytecode,   -c   dump tarnik bytecode (experimental)\n"
           " --python-to-orvel, -s   convert python to orvel\n"
           " --debug,           -D   debug with Pdb (experimental)\n"
           " --interact,        -i   inspect interactively after running script\n"
           " --disassemble,     -d   disassemble the python bytecode\n"
           " --exec-code=<code> -e   run code from cli argument\n"
           " --show-backtrace,  -t   show backtrace for errors\n"
           " --version,         -v   show the version\n"
           " --help,            -h   show this message\n";
}

}  // namespace cli_test
