// orvel's front end and tree bridge against the host's own parser, on one
// generated program of about 100,000 lines and its Python twin:
//
//   FrontEnd         orvel source -> orvel tree (lex, parse, passes)
//   HostParse        ast.parse of the Python text
//   HostParseNoCollector  the same with the host's cycle collector off
//   FrontEndBridge   FrontEnd, then the tree converted to host `ast` objects
//   Bridge           the conversion alone
//   Compile          the tree compiled to a code object (the run path:
//                    through the host's C-level tree)
//   FromHost         the host's tree of the Python twin read back into
//                    orvel's tree (the first step of -s)
//
// After the runs it prints FrontEnd/HostParse and FrontEndBridge/HostParse
// (goals: below 1 and at most 1.5), the front end's lines per second, and
// the peak memory of each way of parsing the program, each measured in a
// fresh process (this binary run with --peak-memory=<what>).

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <pybind11/pybind11.h>

#include "host/bridge.h"
#include "host/interpreter.h"
#include "frontend/parser.h"
#include "orvel_program.h"

extern char **environ;

namespace {

namespace py = pybind11;

// The Python that the front end makes of one unit of the generated orvel
// program (what `-p` would print, written by hand).
std::string python_unit(int i) {
    std::string n = std::to_string(i);
    return "import math, os.path\n"
           "from math import sqrt, floor\n"
           "class Point" + n + "(Base):\n"
           "    def __init__(self, x, y=0):\n"
           "        self.x = x; self.y = y\n"
           "    @property\n"
           "    def norm(self): return sqrt(self.x ** 2 + self.y ** 2)\n"
           "    def __add__(self, other): return Point" + n + "(self.x + other.x, self.y + other.y)\n"
           "def compute" + n + "(items, limit: int, *__varargs__):\n"
           "    total = 0\n"
           "    for i in range(1, len(items) + 1, 2):\n"
           "        if items[i] > limit and __rem__(i, 3) == 0:\n"
           "            total += items[i] * 2\n"
           "        elif items[i] < 0:\n"
           "            continue\n"
           "        else:\n"
           "            total -= 1\n"
           "    squares = map(lambda x: x * x, items)\n"
           "    def anon_" + n + "(v):\n"
           "        print('value %s of " + n + "' % (v,))\n"
           "    each(items, anon_" + n + ")\n"
           "    with open('data.txt') as f:\n"
           "        try:\n"
           "            data = f.read()\n"
           "        except IOError as e:\n"
           "            raise e\n"
           "        finally:\n"
           "            log('done')\n"
           "    while total > 100:\n"
           "        total = __div__(total, 2)\n"
           "    for i in __varargs__:\n"
           "        print(i)\n"
           "    a, b = b, a\n"
           "    return total, squares, {'k': [1, 2.5, 0x1F], 'n': None}\n";
}

int count_lines(const std::string &s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

// The orvel program of at least 100,000 lines, and its twin with as many units.
struct Programs {
    std::string orvel, python;
    int orvel_lines = 0, python_lines = 0;
};

const Programs &programs() {
    static const Programs p = [] {
        Programs r;
        for (int i = 0; r.orvel_lines < 100000; ++i) {
            std::string u = orvel_bench::orvel_unit(i);
            r.orvel_lines += count_lines(u);
            r.orvel += u;
            r.python += python_unit(i);
        }
        r.python_lines = count_lines(r.python);
        return r;
    }();
    return p;
}

void prepare() {
    static bool done = [] {
        auto dir = std::filesystem::temp_directory_path() /
                   ("orvel-bench-cache-" + std::to_string(getuid()));
        std::filesystem::create_directories(dir);
        setenv("XDG_CACHE_HOME", dir.c_str(), 1);
        orvel::prepare_front_end();
        orvel::host::ensure_started();
        return true;
    }();
    (void)done;
}

py::object host_parse(const std::string &src) {
    return py::module_::import("ast").attr("parse")(src, "bench.py");
}

void lines_counters(benchmark::State &state, int lines) {
    state.counters["lines"] = lines;
    state.counters["lines/s"] =
        benchmark::Counter(double(lines) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FrontEnd(benchmark::State &state) {
    prepare();
    const Programs &p = programs();
    for (auto _ : state) {
        orvel::Parser parser;
        orvel::ast::Tree t = parser.parse(p.orvel, "bench.ov");
        benchmark::DoNotOptimize(t.root);
    }
    lines_counters(state, p.orvel_lines);
}
BENCHMARK(BM_FrontEnd)->Unit(benchmark::kMillisecond);

void BM_HostParse(benchmark::State &state) {
    prepare();
    const Programs &p = programs();
    for (auto _ : state) {
        py::object tree = host_parse(p.python);
        benchmark::DoNotOptimize(tree.ptr());
    }
    lines_counters(state, p.python_lines);
}
BENCHMARK(BM_HostParse)->Unit(benchmark::kMillisecond);

// For reference: ast.parse with the host's cycle collector off, as the bridge
// runs (most of ast.parse's time on a tree this size is the collector's).
void BM_HostParseNoCollector(benchmark::State &state) {
    prepare();
    const Programs &p = programs();
    py::module_ gc = py::module_::import("gc");
    gc.attr("disable")();
    for (auto _ : state) {
        py::object tree = host_parse(p.python);
        benchmark::DoNotOptimize(tree.ptr());
    }
    gc.attr("enable")();
    lines_counters(state, p.python_lines);
}
BENCHMARK(BM_HostParseNoCollector)->Unit(benchmark::kMillisecond);

void BM_FrontEndBridge(benchmark::State &state) {
    prepare();
    const Programs &p = programs();
    for (auto _ : state) {
        orvel::Parser parser;
        orvel::ast::Tree t = parser.parse(p.orvel, "bench.ov");
        py::object tree = orvel::host::to_host(t.root);
        benchmark::DoNotOptimize(tree.ptr());
    }
    lines_counters(state, p.orvel_lines);
}
BENCHMARK(BM_FrontEndBridge)->Unit(benchmark::kMillisecond);

void BM_Bridge(benchmark::State &state) {
    prepare();
    const Programs &p = programs();
    orvel::Parser parser;
    orvel::ast::Tree t = parser.parse(p.orvel, "bench.ov");
    state.counters["nodes"] = double(t.arena->node_count());
    for (auto _ : state) {
        py::object tree = orvel::host::to_host(t.root);
        benchmark::DoNotOptimize(tree.ptr());
    }
}
BENCHMARK(BM_Bridge)->Unit(benchmark::kMillisecond);

void BM_Compile(benchmark::State &state) {
    prepare();
    const Programs &p = programs();
    orvel::Parser parser;
    orvel::ast::Tree t = parser.parse(p.orvel, "bench.ov");
    for (auto _ : state) {
        py::object code = orvel::host::compile_host(t.root, "bench.ov");
        benchmark::DoNotOptimize(code.ptr());
    }
    lines_counters(state, p.orvel_lines);
}
BENCHMARK(BM_Compile)->Unit(benchmark::kMillisecond);

void BM_FromHost(benchmark::State &state) {
    prepare();
    const Programs &p = programs();
    py::object tree = host_parse(p.python);
    for (auto _ : state) {
        orvel::ast::Arena arena;
        orvel::ast::Node *n = orvel::host::from_host(tree, arena);
        benchmark::DoNotOptimize(n);
    }
    lines_counters(state, p.python_lines);
}
BENCHMARK(BM_FromHost)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's real and CPU time per iteration, in milliseconds.
class Recorder : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> real, cpu;

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
                real[r.benchmark_name()] = r.GetAdjustedRealTime();
                cpu[r.benchmark_name()] = r.GetAdjustedCPUTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

// The process's peak resident size in KiB (VmHWM: unlike getrusage's
// ru_maxrss it is not inherited from the parent across posix_spawn).
long peak_rss_kb() {
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    std::fclose(f);
    return kb;
}

// Child mode: parse the program once the way `what` says and print the peak
// resident size before and after, in KiB.
int peak_memory(const std::string &what) {
    prepare();
    const Programs &p = programs();
    long before = peak_rss_kb();
    if (what == "frontend") {
        orvel::Parser parser;
        orvel::ast::Tree t = parser.parse(p.orvel, "bench.ov");
        benchmark::DoNotOptimize(t.root);
    } else if (what == "frontend+bridge") {
        orvel::Parser parser;
        orvel::ast::Tree t = parser.parse(p.orvel, "bench.ov");
        py::object tree = orvel::host::to_host(t.root);
        benchmark::DoNotOptimize(tree.ptr());
    } else if (what == "host") {
        py::object tree = host_parse(p.python);
        benchmark::DoNotOptimize(tree.ptr());
    } else {
        std::fprintf(stderr, "unknown measurement %s\n", what.c_str());
        return 2;
    }
    std::printf("%ld %ld\n", before, peak_rss_kb());
    return 0;
}

// Runs this program with --peak-memory=<what>; false when it failed.
bool measure(const char *self, const std::string &what, long &before, long &after) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::string arg = "--peak-memory=" + what;
    char *argv[] = {const_cast<char *>(self), arg.data(), nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, self, &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    std::string out;
    char buf[256];
    ssize_t k;
    while ((k = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(k));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(out.c_str(), "%ld %ld", &before, &after) == 2;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string flag = "--peak-memory=";
    if (argc == 2 && std::string(argv[1]).rfind(flag, 0) == 0)
        return peak_memory(std::string(argv[1]).substr(flag.size()));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    prepare();
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();

    const Programs &p = programs();
    std::printf("\nprogram: %d lines of orvel, %d lines of Python\n", p.orvel_lines, p.python_lines);
    // Both clocks: on a shared machine the CPU time is the steadier one.
    for (auto *clock : {&recorder.real, &recorder.cpu}) {
        auto &ms = *clock;
        const char *label = clock == &recorder.real ? "real" : "cpu";
        if (ms.count("BM_FrontEnd"))
            std::printf("[%s] front end: %.0f lines/s\n", label,
                        p.orvel_lines / (ms["BM_FrontEnd"] / 1000.0));
        if (ms.count("BM_FrontEnd") && ms.count("BM_HostParse"))
            std::printf("[%s] front end / ast.parse:          %.2f (goal < 1)\n", label,
                        ms["BM_FrontEnd"] / ms["BM_HostParse"]);
        if (ms.count("BM_FrontEndBridge") && ms.count("BM_HostParse"))
            std::printf("[%s] front end + bridge / ast.parse: %.2f (goal <= 1.5)\n", label,
                        ms["BM_FrontEndBridge"] / ms["BM_HostParse"]);
        if (ms.count("BM_FrontEndBridge") && ms.count("BM_HostParseNoCollector"))
            std::printf("[%s] front end + bridge / ast.parse without collector: %.2f\n", label,
                        ms["BM_FrontEndBridge"] / ms["BM_HostParseNoCollector"]);
    }

    std::printf("peak resident memory (fresh process each; KiB before parsing -> after):\n");
    for (const char *what : {"frontend", "frontend+bridge", "host"}) {
        long before = 0, after = 0;
        if (measure("/proc/self/exe", what, before, after))
            std::printf("  %-16s %8ld -> %8ld (+%ld)\n", what, before, after, after - before);
        else
            std::printf("  %-16s measurement failed\n", what);
    }
    return 0;
}
