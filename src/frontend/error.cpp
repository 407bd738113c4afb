/*
 * Splits source text into lines on demand and renders a syntax error as a header, the source line,
 * a caret and an optional note. The constructor passes its raw arguments to the formatter, which
 * clamps the position, fetches the line and pads the caret. The error shares ownership of the
 * source, while fetched lines are views into its text.
 */
#include "frontend/error.h"

#include <algorithm>
#include <string_view>

#include "frontend/text.h"

namespace orvel {

namespace {

int clamp(int v) { return v <= 0 ? 1 : v; }

// The blanks before the caret under the character at `colno` (counted in
// characters from 1): a tab where the line has a tab, so that the caret
// lines up however wide the terminal shows tabs, and a space for any other
// character.
std::string caret_indent(std::string_view line, int colno) {
    std::string out;
    size_t chars = 0, i = 0;
    for (; chars + 1 < size_t(colno) && i < line.size(); ++chars) {
        out += line[i] == '\t' ? '\t' : ' ';
        ++i;
        while (i < line.size() && utf8_continuation(line[i])) ++i;
    }
    // A column past the end still gets its full indent: for "ab" and column 5 the loop stops at 2,
    // and 2 more spaces make 4. The column must be at least 1, or the unsigned subtraction wraps.
    out.append(size_t(colno) - 1 - chars, ' ');
    return out;
}

}  // namespace

SourceLines::SourceLines(std::string text) : text_(std::move(text)) {
    count_ = size_t(std::count(text_.begin(), text_.end(), '\n')) + 1;
    size_t last_feed = text_.rfind('\n');
    last_start_ = last_feed == std::string::npos ? 0 : last_feed + 1;
}

std::string_view SourceLines::operator[](size_t i) const {
    // Const readers on several threads may ask for the first line at once, so the offsets are
    // filled exactly once.
    std::call_once(starts_made_, [this] {
        starts_.reserve(count_);
        starts_.push_back(0);
        for (size_t at = text_.find('\n'); at != std::string::npos; at = text_.find('\n', at + 1))
            starts_.push_back(at + 1);
    });
    if (i >= starts_.size()) return {};
    size_t end = i + 1 < starts_.size() ? starts_[i + 1] - 1 : text_.size();
    return std::string_view(text_).substr(starts_[i], end - starts_[i]);
}

std::string SyntaxError::format(const std::string &message, const std::string &filename, int lineno,
                                int colno, const SourceLines *source, const std::string &note) {
    lineno = clamp(lineno);
    colno = clamp(colno);
    std::string out = "File \"" + filename + "\", line " + std::to_string(lineno) + ":" +
                      std::to_string(colno) + ", " + message;
    if (source) {
        out += '\n';
        std::string_view line = size_t(lineno) <= source->size() ? (*source)[size_t(lineno) - 1] : "";
        out += line;
        out += '\n';
        out += caret_indent(line, colno);
        out += '^';
    }
    if (!note.empty()) {
        out += '\n';
        out += note;
    }
    return out;
}

// The base is initialised first, so the text is formatted before the arguments are moved from.
SyntaxError::SyntaxError(std::string message, std::string filename, int lineno, int colno, Lines source,
                         std::string note, NotePlace note_place)
    : Error(format(message, filename, lineno, colno, source.get(), note)),
      message_(std::move(message)),
      filename_(std::move(filename)),
      lineno_(clamp(lineno)),
      colno_(clamp(colno)),
      source_(std::move(source)),
      note_(std::move(note)),
      note_place_(note_place) {}

}  // namespace orvel
