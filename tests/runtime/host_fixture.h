// Shared set-up for the runtime tests: the host runs once per test binary;
// snippets of host source stand in for compiled orvel programs.
#pragma once

#include <gtest/gtest.h>
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>

#include <string>

#include "host/interpreter.h"
#include "runtime/env.h"

namespace orvel_test {

namespace py = pybind11;

// Identity of two host objects.
inline bool same(py::handle a, py::handle b) { return a.ptr() == b.ptr(); }

class __attribute__((visibility("hidden"))) HostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { orvel::host::ensure_started(); }
};

// A namespace made while sys.stdout was a fresh StringIO, so that "print",
// "println" and "__print__" write there.
struct __attribute__((visibility("hidden"))) Captured {
    py::object out;
    py::dict g;

    explicit Captured(py::object argv = py::list(), const std::string &fname = "<test>") {
        py::module_ sys = py::module_::import("sys");
        out = py::module_::import("io").attr("StringIO")();
        py::object saved = sys.attr("stdout");
        sys.attr("stdout") = out;
        try {
            g = orvel::env::create_globals(argv, fname);
        } catch (...) {
            sys.attr("stdout") = saved;
            throw;
        }
        sys.attr("stdout") = saved;
    }

    // Runs host statements in the namespace.
    void run(const std::string &src) { py::exec(src, g); }
    // Evaluates a host expression in the namespace.
    py::object eval(const std::string &expr) { return py::eval(expr, g); }
    // Everything written so far; clears it.
    std::string text() {
        std::string s = out.attr("getvalue")().cast<std::string>();
        out.attr("seek")(0);
        out.attr("truncate")();
        return s;
    }
};

// The failure line of the host error raised by `fn`, or "" if none.
template <class Fn>
std::string failure_of(Fn &&fn) {
    try {
        fn();
    } catch (const py::error_already_set &e) {
        return orvel::host::failure_line(orvel::host::describe(e));
    }
    return "";
}

}  // namespace orvel_test
