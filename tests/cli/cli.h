// Running the built orvel command in the command-line tests.
#pragma once

#include <string>
#include <vector>

#include "support/run.h"

namespace cli_test {

// A per-process cache directory, so that the grammar's table cache that the
// command writes at start-up never touches the user's own.
inline const orvel_test::TempDir &cache_dir() {
    static const orvel_test::TempDir dir;
    return dir;
}

inline orvel_test::RunResult orvel(const std::vector<std::string> &args,
                                   orvel_test::RunOptions opts = {}) {
    opts.env["XDG_CACHE_HOME"] = cache_dir().str();
    return orvel_test::run_orvel(args, opts);
}

inline orvel_test::RunResult orvel_stdin(const std::vector<std::string> &args,
                                         const std::string &input) {
    orvel_test::RunOptions opts;
    opts.input = input;
    return orvel(args, opts);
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
