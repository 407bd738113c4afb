// Errors of the front end. Every error that the command reports in its one
// failure line ("<type name>: <text>") derives from `orvel::Error`.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvel {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // The name printed before the error's text.
    virtual std::string type_name() const = 0;
    // The error's text.
    virtual std::string text() const { return what(); }
};

// An error reported under one of the host's exception names, such as
// FileNotFoundError, UnicodeDecodeError or AssertionError; with -t it is
// raised as an instance of the host's own class of that name.
class HostError : public Error {
public:
    HostError(std::string type_name, const std::string &text)
        : Error(text), type_name_(std::move(type_name)) {}
    std::string type_name() const override { return type_name_; }

private:
    std::string type_name_;
};

// A syntax error in orvel source: a message at a line and column of a file.
// Lines and columns count from 1; values of 0 or less are stored as 1.
//
// Its text is
//   File "<filename>", line <lineno>:<colno>, <message>
// followed, when the source lines are known, by the source line and a caret
// under the column:
//   <source line>
//   <colno - 1 blanks>^
class SyntaxError : public Error {
public:
    using Lines = std::shared_ptr<const std::vector<std::string>>;

    SyntaxError(std::string message, std::string filename, int lineno, int colno, Lines source = nullptr);

    std::string type_name() const override { return "SyntaxError"; }
    std::string text() const override { return what(); }

    const std::string &message() const { return message_; }
    const std::string &filename() const { return filename_; }
    int lineno() const { return lineno_; }
    int colno() const { return colno_; }
    // The source lines, or null.
    const Lines &source() const { return source_; }

    // The text for these values (what `text()` returns).
    static std::string format(const std::string &message, const std::string &filename, int lineno, int colno,
                              const std::vector<std::string> *source);

private:
    std::string message_;
    std::string filename_;
    int lineno_;
    int colno_;
    Lines source_;
};

}  // namespace orvel
