// Front-end throughput: lexing, parsing, tree building and the fix-up passes
// over a generated program of about 100,000 lines, reported as lines per
// second. The parse tables come from a private cache directory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "parser/core.h"

namespace {

// One block of typical orvel code: a type with a constructor, a property and
// an operator, functions with loops, conditions, ranges, lambdas, anonymous
// functions, string interpolation, try/catch and using.
std::string unit(int i) {
    std::string n = std::to_string(i);
    return "using math, os.path\n"
           "using sqrt, floor in math\n"
           "type Point" + n + " : Base {\n"
           "  func $Point" + n + "(x, y = 0) {\n"
           "    $x = x; $y = y\n"
           "  }\n"
           "  attr $norm { return sqrt($x ^ 2 + $y ^ 2) }\n"
           "  operator + (other) { return Point" + n + "($x + other.x, $y + other.y) }\n"
           "}\n"
           "func compute" + n + "(items, limit: int, ...) {\n"
           "  total = 0\n"
           "  for i in 1 .. #items by 2 {\n"
           "    if items[i] > limit and i % 3 == 0 {\n"
           "      total += items[i] * 2\n"
           "    } elif items[i] < 0 {\n"
           "      continue\n"
           "    } else {\n"
           "      total -= 1\n"
           "    }\n"
           "  }\n"
           "  squares = map(x -> x * x, items)\n"
           "  each(items, func (v) { print(\"value \\(v\\) of " + n + "\") })\n"
           "  try f = open(\"data.txt\") {\n"
           "    data = f.read()\n"
           "  } catch e : IOError {\n"
           "    throw e\n"
           "  } finally {\n"
           "    log(\"done\")\n"
           "  }\n"
           "  while total > 100 { total /= 2 }\n"
           "  print(i) for i in ...\n"
           "  a, b = b, a\n"
           "  return total, squares, {\"k\": [1, 2.5, 0x1F], \"n\": nil}\n"
           "}\n";
}

std::string program(int min_lines) {
    std::string src;
    int lines = 0;
    for (int i = 0; lines < min_lines; ++i) {
        std::string u = unit(i);
        for (char c : u) lines += c == '\n';
        src += u;
    }
    return src;
}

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

void BM_ParseProgram(benchmark::State &state) {
    use_private_cache();
    static const std::string src = program(100000);
    static const int lines = count_lines(src);
    for (auto _ : state) {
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
