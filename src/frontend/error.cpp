#include "frontend/error.h"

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
    out.append(size_t(colno) - 1 - chars, ' ');
    return out;
}

}  // namespace

std::string SyntaxError::format(const std::string &message, const std::string &filename, int lineno,
                                int colno, const std::vector<std::string> *source) {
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
    return out;
}

SyntaxError::SyntaxError(std::string message, std::string filename, int lineno, int colno, Lines source)
    : Error(format(message, filename, lineno, colno, source.get())),
      message_(std::move(message)),
      filename_(std::move(filename)),
      lineno_(clamp(lineno)),
      colno_(clamp(colno)),
      source_(std::move(source)) {}

}  // namespace orvel
