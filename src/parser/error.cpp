/*
 * Builds the text of a syntax error, optionally with the source line and a caret under the column,
 * and keeps its parts for later use.
 */
#include "parser/error.h"

namespace orvel {

namespace {
// Lines and columns count from 1, so zero and negative values become 1.
int clamp(int v) { return v <= 0 ? 1 : v; }
}  // namespace

std::string SyntaxError::format(const std::string &message, const std::string &filename, int lineno,
                                int colno, const std::vector<std::string> *source) {
    lineno = clamp(lineno);
    colno = clamp(colno);
    std::string out = "File \"" + filename + "\", line " + std::to_string(lineno) + ":" +
                      std::to_string(colno) + ", " + message;
    if (source) {
        out += '\n';
        // A line past the end of the source is left blank, and the caret still follows.
        if (size_t(lineno) <= source->size()) out += (*source)[size_t(lineno) - 1];
        out += '\n';
        // Column 5 puts four spaces before the caret.
        out.append(size_t(colno) - 1, ' ');
        out += '^';
    }
    return out;
}

// The base is initialised first, so the text is formatted before the arguments are moved into the
// members.
SyntaxError::SyntaxError(std::string message, std::string filename, int lineno, int colno, Lines source)
    : Error(format(message, filename, lineno, colno, source.get())),
      message_(std::move(message)),
      filename_(std::move(filename)),
      lineno_(clamp(lineno)),
      colno_(clamp(colno)),
      source_(std::move(source)) {}

}  // namespace orvel
