// Front-end throughput: lexing, parsing, tree building and the fix-up passes
// over a generated program of about 100,000 lines, reported as lines per
// second. The parse tables come from a private cache directory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "frontend/parser.h"
#include "orvel_program.h"

namespace {

int count_lines(const std::string &s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

// Points XDG_CACHE_HOME at a directory named after the user id, then prepares the front end. The
// variable has to be set first for the tables to go there. The static initializer makes this
// happen once per process, before either benchmark starts its timed loop.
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

// Google Benchmark may call this function several times with different iteration counts, so the
// text and its line count are static and made once.
void BM_ParseProgram(benchmark::State &state) {
    use_private_cache();
    static const std::string src = orvel_bench::orvel_program(100000);
    static const int lines = count_lines(src);
    for (auto _ : state) {
        // Building the parser and freeing the tree are inside the timed loop, so they count
        // towards the lines per second.
        orvel::Parser p;
        orvel::ast::Tree t = p.parse(src, "bench.ov");
        benchmark::DoNotOptimize(t.root);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(lines));
    state.counters["lines"] = lines;
    state.counters["lines/s"] = benchmark::Counter(double(lines) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseProgram)->Unit(benchmark::kMillisecond);

// One parser serves every iteration here, so the time is that of a two-line parse without the
// parser's construction.
void BM_ParseSmall(benchmark::State &state) {
    use_private_cache();
    orvel::Parser p;
    for (auto _ : state) {
        orvel::ast::Tree t = p.parse("x = f(a, b) + 1\nprint(x)\n");
        benchmark::DoNotOptimize(t.root);
    }
}
BENCHMARK(BM_ParseSmall);

}  // namespace

BENCHMARK_MAIN();
