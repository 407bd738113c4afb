// Costs of the runtime paths that every program pays for:
//  - "__div__" and "__rem__" (every `/` and `%`) against the host's own `//`
//    and `%`, and against the same division wrapped by pybind11;
//  - code running in a task (a Thread that can be killed) against the same
//    code in a plain host thread, and against a thread tracing every line
//    with a Python-level trace function of the kind sys.settrace installs.
//    The kill hook is armed only when a task is killed, so a live task should
//    cost nothing;
//  - "print" and "println" of typical values (a number, a text, nil and a
//    truth value; a list and a mapping), written to the null device through
//    the host's own text file, as a program's output to a file is.
// Each benchmark runs one loop of host code of 10000 iterations.
#include <benchmark/benchmark.h>
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>

#include <cmath>

#include "frontend/parser.h"
#include "host/interpreter.h"
#include "runtime/env.h"
#include "runtime/run_source.h"

namespace py = pybind11;

namespace {

constexpr int kLoop = 10000;

py::dict &ns() {
    static py::dict *g = [] {
        orvel::host::ensure_started();
        auto *d = new py::dict(orvel::env::create_globals());
        // A pybind11 version of the integer division, for comparison.
        (*d)["pb_div"] = py::cpp_function([](py::object a, py::object b) -> py::object {
            if (PyLong_CheckExact(a.ptr()) && PyLong_CheckExact(b.ptr())) {
                long x = PyLong_AsLong(a.ptr()), y = PyLong_AsLong(b.ptr());
                if (y != 0) return py::int_(static_cast<long>(std::floor(double(x) / double(y))));
            }
            return py::reinterpret_steal<py::object>(PyNumber_TrueDivide(a.ptr(), b.ptr()));
        });
        py::exec(R"(
def loop_div():
    for i in range(1, 10001):
        x = __div__(i, 7)
def loop_floordiv():
    for i in range(1, 10001):
        x = i // 7
def loop_pb_div():
    for i in range(1, 10001):
        x = pb_div(i, 7)
def loop_rem():
    for i in range(1, 10001):
        x = __rem__(i, 7)
def loop_mod():
    for i in range(1, 10001):
        x = i % 7
def loop_float_div():
    for i in range(1, 10001):
        x = __div__(i, 7.0)
def loop_truediv():
    for i in range(1, 10001):
        x = i / 7.0

def work():
    s = 0
    for i in range(10000):
        s += i
        s = s & 1023
    return s

import threading, sys
def in_thread(cls, target=work):
    t = cls(target=target)
    t.start()
    t.join()

def py_localtrace(frame, event, arg):
    return py_localtrace
def py_globaltrace(frame, event, arg):
    return py_localtrace if event == 'call' else None
def traced_work():
    sys.settrace(py_globaltrace)
    work()
    sys.settrace(None)
)",
                 *d);
        return d;
    }();
    return *g;
}

void run_loop(benchmark::State &state, const char *fn) {
    py::object f = ns()[fn];
    for (auto _ : state) f();
    state.SetItemsProcessed(state.iterations() * kLoop);
}

void BM_div_orvel(benchmark::State &s) { run_loop(s, "loop_div"); }
void BM_div_host_floordiv(benchmark::State &s) { run_loop(s, "loop_floordiv"); }
void BM_div_pybind11(benchmark::State &s) { run_loop(s, "loop_pb_div"); }
void BM_rem_orvel(benchmark::State &s) { run_loop(s, "loop_rem"); }
void BM_rem_host_mod(benchmark::State &s) { run_loop(s, "loop_mod"); }
void BM_div_orvel_float(benchmark::State &s) { run_loop(s, "loop_float_div"); }
void BM_div_host_truediv_float(benchmark::State &s) { run_loop(s, "loop_truediv"); }

void run_thread(benchmark::State &state, py::object cls) {
    py::object in_thread = ns()["in_thread"];
    for (auto _ : state) in_thread(cls);
    state.SetItemsProcessed(state.iterations() * kLoop);
}

void BM_task_killable(benchmark::State &s) { run_thread(s, orvel::env::thread_class()); }
void BM_task_untraced(benchmark::State &s) { run_thread(s, py::module_::import("threading").attr("Thread")); }
void BM_task_python_level_trace(benchmark::State &s) {
    py::object in_thread = ns()["in_thread"];
    py::object plain = py::module_::import("threading").attr("Thread");
    py::object traced = ns()["traced_work"];
    for (auto _ : s) in_thread(plain, traced);
    s.SetItemsProcessed(s.iterations() * kLoop);
}
void BM_main_untraced(benchmark::State &s) { run_loop(s, "work"); }

// An orvel namespace whose standard output is the null device, with the
// print loops defined in it.
py::dict &print_ns() {
    static py::dict *g = [] {
        orvel::host::ensure_started();
        py::module_ sys = py::module_::import("sys");
        py::object saved = sys.attr("stdout");
        sys.attr("stdout") = py::module_::import("io").attr("open")("/dev/null", "w");
        auto *d = new py::dict(orvel::env::create_globals());
        sys.attr("stdout") = saved;
        orvel::Parser parser;
        orvel::run_source(parser,
                          "func loop_println() { for i in 1..10000 { println(i, \"text\", 2.5, nil, true) } }\n"
                          "func loop_println_text() { for i in 1..10000 { println(\"a line of text\") } }\n"
                          "func loop_print_containers() {\n"
                          "  for i in 1..10000 { print([i, \"a\", nil], {\"k\": i}, sep = \"; \", end = \"\\n\") }\n"
                          "}\n",
                          "<bench>", *d);
        return d;
    }();
    return *g;
}

void run_print(benchmark::State &state, const char *fn) {
    py::object f = print_ns()[fn];
    for (auto _ : state) f();
    state.SetItemsProcessed(state.iterations() * kLoop);
}

void BM_println_values(benchmark::State &s) { run_print(s, "loop_println"); }
void BM_println_text(benchmark::State &s) { run_print(s, "loop_println_text"); }
void BM_print_containers(benchmark::State &s) { run_print(s, "loop_print_containers"); }

}  // namespace

BENCHMARK(BM_div_orvel);
BENCHMARK(BM_div_host_floordiv);
BENCHMARK(BM_div_pybind11);
BENCHMARK(BM_rem_orvel);
BENCHMARK(BM_rem_host_mod);
BENCHMARK(BM_div_orvel_float);
BENCHMARK(BM_div_host_truediv_float);
BENCHMARK(BM_main_untraced);
// The task runs in another thread: wall-clock time is what counts.
BENCHMARK(BM_task_untraced)->UseRealTime();
BENCHMARK(BM_task_killable)->UseRealTime();
BENCHMARK(BM_task_python_level_trace)->UseRealTime();
BENCHMARK(BM_println_values);
BENCHMARK(BM_println_text);
BENCHMARK(BM_print_containers);

BENCHMARK_MAIN();
