// The Blockly generator (-b) over generated programs of growing size, beside
// the front end alone on the same text:
//
//   BM_FrontEnd/LINES   parsing the program (lexer, LR driver, fix-up passes)
//   BM_Blockly/LINES    CodeGen over the parsed tree: translation, the two
//                       passes over calls, the program checks and the
//                       document text
//
// for programs of 12,500 to 100,000 lines, reported in source lines per
// second; the time of -b is to grow linearly with the size (Google
// Benchmark's fitted complexity, and bench/blockly.sh's ratios).
//
// The program is made of the constructs -b translates: each unit is a
// procedure that prints and a function that returns a value, with
// assignments, arithmetic, comparisons, boolean operators, the conditional
// expression, lists, subscripts, "#", "append", if/elif/else, while, loops
// over ranges (exclusive, inclusive, stepped, downwards) and lists, break and
// continue, texts with "&" and "<", and interpolation. Each function calls
// the one of the unit before it, so the calls form one long chain; the top
// level is one statement, so that the document's depth (and the indentation
// of its lines) stays the same whatever the size.
//
// Beside them, a program that is one long chain of top-level assignments,
// which the document nests one statement inside the other:
//
//   BM_BlocklyChain/STATEMENTS   CodeGen over a chain of 8,000 to 64,000
//                                statements, one per line; the document's
//                                bytes per statement are its bytes per
//                                second over its lines per second (time and
//                                size are to grow linearly)
//
// The same binary writes a program for bench/blockly.sh:
//   bench_blockly --write-program PATH [MIN_LINES]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "codegen/blockly.h"
#include "frontend/parser.h"

namespace {

std::string blockly_unit(int i) {
    const std::string n = std::to_string(i);
    auto v = [&](const char *name) { return std::string(name) + n; };
    std::string src =
        "func show" + n + "(" + v("v") + ") {\n"
        "  println(\"unit " + n + " & <ok>: \" + str(" + v("v") + "))\n"
        "}\n"
        "func unit" + n + "(" + v("xs") + ", " + v("limit") + ") {\n"
        "  " + v("total") + " = 0\n"
        "  " + v("count") + " = #" + v("xs") + "\n"
        "  for " + v("i") + " in 0 ..< " + v("count") + " {\n"
        "    if " + v("xs") + "[" + v("i") + "] > " + v("limit") + " and !(" + v("i") + " == 3) {\n"
        "      " + v("total") + " += " + v("xs") + "[" + v("i") + "] * 2\n"
        "    } elif " + v("xs") + "[" + v("i") + "] < 0 or " + v("total") + " >= 100 {\n"
        "      continue\n"
        "    } else {\n"
        "      " + v("total") + " -= 1\n"
        "    }\n"
        "  }\n"
        "  for " + v("j") + " in 1 .. 10 by 3 { " + v("total") + " = " + v("total") + " + " + v("j") + " ^ 2 }\n"
        "  for " + v("k") + " in 9 .. 1 by -2 { " + v("total") + " = " + v("total") + " - " + v("k") + " }\n"
        "  " + v("w") + " = 0\n"
        "  while " + v("w") + " < 5 {\n"
        "    " + v("w") + " += 1\n"
        "    if " + v("w") + " == 4 { break }\n"
        "  }\n"
        "  " + v("ys") + " = [" + v("total") + ", -" + v("w") + ", " + v("count") + " > 2 ? 1 : 0]\n"
        "  " + v("ys") + ".append(" + v("limit") + ")\n"
        "  " + v("ys") + "[0] = " + v("ys") + "[1] + 1\n"
        "  for " + v("y") + " in " + v("ys") + " { show" + n + "(" + v("y") + ") }\n"
        "  println(\"total \\(" + v("total") + "\\) of `" + v("count") + "`\")\n";
    if (i == 0) return src + "  return " + v("total") + "\n}\n";
    return src + "  return " + v("total") + " + unit" + std::to_string(i - 1) + "(" + v("xs") + ", " + v("limit") +
           " + 1)\n}\n";
}

int count_lines(const std::string &s) {
    int lines = 0;
    for (char c : s) lines += c == '\n';
    return lines;
}

// Units until the text has at least `min_lines` lines, then the one
// top-level statement.
std::string blockly_program(int min_lines) {
    std::string src;
    int lines = 0, units = 0;
    for (; lines < min_lines; ++units) {
        std::string unit = blockly_unit(units);
        lines += count_lines(unit);
        src += unit;
    }
    return src + "println(unit" + std::to_string(units - 1) + "([1, 5, -2, 9, 4], 3))\n";
}

const std::string &program(int min_lines) {
    static std::map<int, std::string> programs;
    auto it = programs.find(min_lines);
    if (it == programs.end()) it = programs.emplace(min_lines, blockly_program(min_lines)).first;
    return it->second;
}

void use_private_cache() {
    static bool done = [] {
        auto dir = std::filesystem::temp_directory_path() / ("orvel-bench-cache-" + std::to_string(getuid()));
        std::filesystem::create_directories(dir);
        setenv("XDG_CACHE_HOME", dir.c_str(), 1);
        orvel::prepare_front_end();
        return true;
    }();
    (void)done;
}

void report_lines(benchmark::State &state, int lines) {
    state.SetComplexityN(lines);
    state.counters["lines/s"] =
        benchmark::Counter(double(lines) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FrontEnd(benchmark::State &state) {
    use_private_cache();
    const std::string &src = program(int(state.range(0)));
    for (auto _ : state) {
        orvel::Parser parser;
        orvel::ast::Tree tree = parser.parse(src, "bench.ov");
        benchmark::DoNotOptimize(tree.root);
    }
    report_lines(state, count_lines(src));
}

// Times -b's dump of `tree`, reporting the document's bytes and the
// program's `lines`.
void measure_dump(benchmark::State &state, const orvel::ast::Tree &tree, int lines) {
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = orvel::codegen::blockly::dump(tree.root, "bench.ov");
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    report_lines(state, lines);
}

void BM_Blockly(benchmark::State &state) {
    use_private_cache();
    const std::string &src = program(int(state.range(0)));
    orvel::Parser parser;
    orvel::ast::Tree tree = parser.parse(src, "bench.ov");
    measure_dump(state, tree, count_lines(src));
}

// A chain of `statements` assignments at the top level.
std::string chain_program(int statements) {
    std::string src;
    for (int i = 0; i < statements; ++i) src += "x" + std::to_string(i % 10) + " = " + std::to_string(i) + "\n";
    return src;
}

void BM_BlocklyChain(benchmark::State &state) {
    use_private_cache();
    const int statements = int(state.range(0));
    orvel::Parser parser;
    orvel::ast::Tree tree = parser.parse(chain_program(statements), "chain.ov");
    measure_dump(state, tree, statements);
}

// Program sizes in lines: 12,500 doubling up to 100,000. Every size runs
// the same number of iterations: later iterations reuse the memory the first
// one took from the system, so sizes timed over different numbers of
// iterations would not compare.
constexpr int kSmallest = 12500, kLargest = 100000;
constexpr int kIterations = 3;
void sizes(benchmark::internal::Benchmark *b) {
    for (int lines = kSmallest; lines <= kLargest; lines *= 2) b->Arg(lines);
    b->Iterations(kIterations)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}
BENCHMARK(BM_FrontEnd)->Apply(sizes);
BENCHMARK(BM_Blockly)->Apply(sizes);

constexpr int kShortestChain = 8000, kLongestChain = 64000;
void chain_sizes(benchmark::internal::Benchmark *b) {
    for (int statements = kShortestChain; statements <= kLongestChain; statements *= 2) b->Arg(statements);
    b->Iterations(kIterations)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}
BENCHMARK(BM_BlocklyChain)->Apply(chain_sizes);

int write_program(const char *path, const char *min_lines) {
    int lines = min_lines ? std::atoi(min_lines) : kLargest;
    if (lines <= 0) {
        std::fprintf(stderr, "bench_blockly: MIN_LINES must be a positive number\n");
        return 2;
    }
    std::string src = blockly_program(lines);
    std::FILE *f = std::fopen(path, "wb");
    bool written = f && std::fwrite(src.data(), 1, src.size(), f) == src.size();
    if (f && std::fclose(f) != 0) written = false;
    if (!written) {
        std::fprintf(stderr, "bench_blockly: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--write-program") == 0)
        return write_program(argv[2], argc >= 4 ? argv[3] : nullptr);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
