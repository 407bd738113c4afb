// The host-source printer (-p) alone: CodeGen over the tree of the generated
// program of about 100,000 lines (bench/orvel_program.h), parsed once outside
// the timing; reported as source lines per second.
//
// The same binary writes the generated program for bench/print_python.sh:
//   bench_print_python --write-program PATH [MIN_LINES]
// writes the program of at least MIN_LINES lines (default 100000) to PATH.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "codegen/python.h"
#include "orvel_program.h"
#include "frontend/parser.h"

namespace {

int count_lines(const std::string &s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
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

void BM_PrintPython(benchmark::State &state) {
    use_private_cache();
    static const std::string src = orvel_bench::orvel_program(100000);
    static const int lines = count_lines(src);
    orvel::Parser parser;
    orvel::ast::Tree tree = parser.parse(src, "bench.ov");
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = orvel::codegen::python::dump(tree.root);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(lines));
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
    state.counters["lines"] = lines;
    state.counters["lines/s"] =
        benchmark::Counter(double(lines) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrintPython)->Unit(benchmark::kMillisecond);

// Parsing and printing together: what `orvel -p` does after reading the file.
void BM_ParseAndPrintPython(benchmark::State &state) {
    use_private_cache();
    static const std::string src = orvel_bench::orvel_program(100000);
    static const int lines = count_lines(src);
    for (auto _ : state) {
        orvel::Parser parser;
        orvel::ast::Tree tree = parser.parse(src, "bench.ov");
        std::string text = orvel::codegen::python::dump(tree.root);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["lines/s"] =
        benchmark::Counter(double(lines) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseAndPrintPython)->Unit(benchmark::kMillisecond);

int write_program(const char *path, const char *min_lines) {
    int lines = min_lines ? std::atoi(min_lines) : 100000;
    if (lines <= 0) {
        std::fprintf(stderr, "bench_print_python: MIN_LINES must be a positive number\n");
        return 2;
    }
    std::string src = orvel_bench::orvel_program(lines);
    std::FILE *f = std::fopen(path, "wb");
    if (!f || std::fwrite(src.data(), 1, src.size(), f) != src.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "bench_print_python: cannot write %s\n", path);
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
