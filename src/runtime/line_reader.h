// The interactive loop's line readers: a terminal gets line editing, a
// history kept in the user's data directory and completion of names (see
// runtime/completion.h); any other standard input is read through the host.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <string>

namespace orvel::repl {

// Reads one line without its line feed; nothing at the end of input. An
// interrupt while reading shows "^C" and reads as a line feed.
class LineReader {
public:
    virtual ~LineReader() = default;
    virtual std::optional<std::string> read(const std::string &prompt) = 0;
};

// The reader for the process's standard input: line editing when standard
// input and output are a terminal, completing names from `ns`, which must
// outlive the reader.
std::unique_ptr<LineReader> make_line_reader(pybind11::dict &ns);

}  // namespace orvel::repl
