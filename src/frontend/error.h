// The front end's error: a syntax error in orvel source.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvel {

// A source text and its lines: the text split at every line feed (a text
// that ends with a line feed has an empty last line; an empty text is one
// empty line). The line starts are kept as offsets into the text, and only
// once a line is asked for (for an error message), so that a parse of
// millions of short lines costs no more memory than the text itself.
class SourceLines {
public:
    explicit SourceLines(std::string text);
    SourceLines(const SourceLines &) = delete;
    SourceLines &operator=(const SourceLines &) = delete;

    const std::string &text() const { return text_; }
    // The number of lines.
    size_t size() const { return count_; }
    // Line `i` (from 0) without its line feed.
    std::string_view operator[](size_t i) const;
    // The last line.
    std::string_view back() const { return std::string_view(text_).substr(last_start_); }

private:
    std::string text_;
    size_t count_;
    size_t last_start_;
    mutable std::once_flag starts_made_;
    mutable std::vector<size_t> starts_;
};

// The place a syntax error's note speaks of (where an unclosed bracket
// opened): a line and a column counted from 1; 0, 0 when the note names no
// place.
struct NotePlace {
    int lineno = 0;
    int colno = 0;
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
// and, when the error has a note (what else the reader needs to know, such
// as where an unclosed bracket opened), the note on a last line.
class SyntaxError : public Error {
public:
    using Lines = std::shared_ptr<const SourceLines>;

    SyntaxError(std::string message, std::string filename, int lineno, int colno, Lines source = nullptr,
                std::string note = {}, NotePlace note_place = {});

    std::string type_name() const override { return "SyntaxError"; }
    std::string text() const override { return what(); }

    const std::string &message() const { return message_; }
    const std::string &filename() const { return filename_; }
    int lineno() const { return lineno_; }
    int colno() const { return colno_; }
    // The source lines, or null.
    const Lines &source() const { return source_; }
    // The note, or "".
    const std::string &note() const { return note_; }
    const NotePlace &note_place() const { return note_place_; }

    // The text for these values (what `text()` returns).
    static std::string format(const std::string &message, const std::string &filename, int lineno, int colno,
                              const SourceLines *source, const std::string &note = {});

private:
    std::string message_;
    std::string filename_;
    int lineno_;
    int colno_;
    Lines source_;
    std::string note_;
    NotePlace note_place_;
};

}  // namespace orvel
