/*
 * Turns an exception into a type name and text, and writes them as one line to the host's or the
 * process's standard error. A report builds its line first, then flushes earlier output, then
 * writes. The traceback is a separate step that rethrows the same exception pointer.
 */
#include "runtime/failure.h"

#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "base/error.h"
#include "frontend/tokens.h"
#include "host/site.h"

namespace orvel {

namespace py = pybind11;

namespace {

void write_process_stderr(std::string_view line) {
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Writes what a program printed so far, so that it comes before a report.
void flush_host_stdout() {
    py::gil_scoped_acquire gil;
    PyObject *out = PySys_GetObject("stdout");  // borrowed
    if (out != nullptr) host::steal(PyObject_CallMethod(out, "flush", nullptr));
    PyErr_Clear();
}

}  // namespace

host::Failure describe_failure(std::exception_ptr error) {
    try {
        // Handlers are tried in order, so std::bad_alloc must stay above std::exception, its base,
        // or it would be told as a RuntimeError.
        std::rethrow_exception(error);
    } catch (const Error &e) {
        return {e.type_name(), e.text()};
    } catch (const py::error_already_set &e) {
        return host::describe(e);
    } catch (const lalr::LexingError &e) {
        return {"LexingError", e.what()};
    } catch (const std::bad_alloc &) {
        return {"MemoryError", "out of memory"};
    } catch (const std::exception &e) {
        return {"RuntimeError", e.what()};
    } catch (...) {
        return {"RuntimeError", "unknown error"};
    }
}

void report_failure(std::exception_ptr error, ReportStream to) noexcept {
    std::string line;
    try {
        line = host::failure_line(describe_failure(error)) + "\n";
    } catch (...) {
        // Describing the error can itself throw, which must not leave a noexcept function.
        line = "MemoryError: out of memory\n";
    }
    if (to == ReportStream::Host) {
        try {
            host::write_stream("stdout", "");  // what the program printed comes first
            host::write_stream("stderr", line);
            return;
        } catch (...) {
            // Clears any pending host error; control then falls through to the process's standard
            // error.
            PyErr_Clear();
        }
    } else if (host::started()) {
        // Taking the GIL needs a started interpreter.
        flush_host_stdout();
    }
    write_process_stderr(line);
}

void show_backtrace(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (py::error_already_set &e) {
        host::print_traceback(e);
    } catch (...) {
    }
}

}  // namespace orvel
