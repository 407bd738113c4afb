// The front end's error: a syntax error in orvel source.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace orvel {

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
