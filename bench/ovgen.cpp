// orvel -s in the process, step by step: the host's parser alone (what
// ast.parse costs the host), the parser with the bridge into orvel's tree
// (reading the host's objects back), and the printing of orvel source from
// that tree.
//
// The text is the file named by OVGEN_CORPUS (bench/ovgen.sh passes its
// concatenation of standard-library modules), else a concatenation built
// here the same way: modules of /usr/lib/python3.11 in name order that
// convert on their own and hold no `from __future__`, up to 100,000 lines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ast/ast.h"
#include "codegen/ovgen.h"
#include "host/bridge.h"
#include "host/interpreter.h"

namespace {

using namespace orvel;

std::string read_file(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool converts(const std::string &source) {
    try {
        ast::Arena arena;
        codegen::ovgen::to_source(host::parse_host_source(source, "<bench>", arena));
        return true;
    } catch (...) {
        PyErr_Clear();
        return false;
    }
}

std::string build_corpus() {
    constexpr size_t kLines = 100000;
    std::vector<std::filesystem::path> files;
    for (const auto &e : std::filesystem::recursive_directory_iterator("/usr/lib/python3.11"))
        if (e.is_regular_file() && e.path().extension() == ".py") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::string corpus;
    size_t lines = 0;
    for (const auto &f : files) {
        std::string text = read_file(f);
        if (text.find("from __future__") != std::string::npos || !converts(text)) continue;
        corpus += text + "\n";
        lines += size_t(std::count(text.begin(), text.end(), '\n')) + 1;
        if (lines >= kLines) break;
    }
    return corpus;
}

const std::string &corpus() {
    static const std::string text = [] {
        host::ensure_started();
        const char *path = std::getenv("OVGEN_CORPUS");
        return path ? read_file(path) : build_corpus();
    }();
    return text;
}

void set_counters(benchmark::State &state) {
    double lines = double(std::count(corpus().begin(), corpus().end(), '\n'));
    state.counters["lines/s"] = benchmark::Counter(lines * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The host's parser alone, to the host's tree objects (what ast.parse does).
void BM_host_parse(benchmark::State &state) {
    const std::string &text = corpus();
    PyCompilerFlags flags = _PyCompilerFlags_INIT;
    flags.cf_flags = PyCF_ONLY_AST;
    for (auto _ : state) {
        PyObject *tree = Py_CompileStringExFlags(text.c_str(), "<bench>", Py_file_input, &flags, -1);
        if (!tree) {
            PyErr_Clear();
            state.SkipWithError("the corpus does not parse");
            break;
        }
        Py_DECREF(tree);
    }
    set_counters(state);
}
BENCHMARK(BM_host_parse)->Unit(benchmark::kMillisecond);

void BM_parse_and_bridge(benchmark::State &state) {
    const std::string &text = corpus();
    for (auto _ : state) {
        ast::Arena arena;
        benchmark::DoNotOptimize(host::parse_host_source(text, "<bench>", arena));
    }
    set_counters(state);
}
BENCHMARK(BM_parse_and_bridge)->Unit(benchmark::kMillisecond);

void BM_print(benchmark::State &state) {
    ast::Arena arena;
    ast::Node *tree = host::parse_host_source(corpus(), "<bench>", arena);
    for (auto _ : state) benchmark::DoNotOptimize(codegen::ovgen::to_source(tree));
    set_counters(state);
}
BENCHMARK(BM_print)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
