// The one failure report of the command and of the interactive loop: a
// failure is told in one line, "<type name>: <text>", on standard error,
// after whatever the program printed before it.
#pragma once

#include <exception>

#include "host/interpreter.h"

namespace orvel {

// Ends the command with `status` without a failure report: a running
// program's own request to quit passes through the report as this.
struct ExitRequest {
    int status = 0;
};

// The type name and text of a failure: an orvel::Error tells its own, a host
// exception (pybind11::error_already_set) is described by the host, the
// lexer's error is a LexingError, running out of memory a MemoryError, and
// any other C++ error a RuntimeError with its message.
host::Failure describe_failure(std::exception_ptr error);

// Where the report line goes.
enum class ReportStream {
    // The process's standard error, after the host's standard output is
    // flushed: the command's report at the end of a run, which whatever the
    // program did to the host's streams cannot hide.
    Process,
    // The host's sys.stderr, after its sys.stdout: the interactive loop,
    // whose reports interleave with what the program prints. When the host's
    // streams fail, the process's standard error.
    Host,
};

// Writes the report line of `error` to `to`. Never throws.
void report_failure(std::exception_ptr error, ReportStream to) noexcept;

// After the report with -t: the host's traceback of `error` when it left
// host code. The command's own failures (a missing file, a syntax error)
// have none: their line tells them.
void show_backtrace(std::exception_ptr error);

}  // namespace orvel
