// What the orvel command hands its work to once it has read its options and
// its source: the run modes, the conversion of host source and the
// interactive loop.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvel {

// The settings of the command-line options (runtime/options.h); all start
// off.
struct Settings {
    bool interact = false;         // -i, --interact: interactive loop after the run
    bool dump_python = false;      // -p, --dump-python: print host source
    bool dump_ast = false;         // -a, --dump-ast: print the host's tree dump
    bool dump_blockly = false;     // -b, --dump-blockly: print Blockly XML
    bool dump_bytecode = false;    // -c, --dump-bytecode: print the external compiler's dump
    bool disassemble = false;      // -d, --disassemble: print the host's disassembly
    bool python_to_orvel = false;  // -s, --python-to-orvel: convert host source to orvel
    bool debug = false;            // -D, --debug: run under the host's line debugger
    bool show_backtrace = false;   // -t, --show-backtrace: traceback after a reported failure
    bool dump_tokens = false;      // -T, --dump-tokens: print the token kinds
    bool help = false;             // -h, --help: accepted; nothing acts on it
    bool version = false;          // -v, --version: write the version and stop
    std::optional<std::string> exec_code;  // -e, --exec-code: source text (the last one given)
};

// Parses `source` under `input_name` ("<CLI>", "<STDIN>" or a path) and
// prints, compiles or runs it as `settings` say. `program_args` are the
// program's own arguments: the positional arguments after the first. A
// program read from a file (`from_file`) is run through the compiled-code
// cache.
void run_modes(const std::string &source, const std::string &input_name, const Settings &settings,
               const std::vector<std::string> &program_args, bool from_file);

// Parses `source` as host source under `input_name` and prints it as orvel
// source followed by a line feed.
void python_to_orvel(const std::string &source, const std::string &input_name);

// Runs the interactive loop with a fresh namespace until it ends.
void repl_main();

}  // namespace orvel
