// Text documents as the language server protocol addresses them: positions
// are a line and a character offset counted in the code units of the
// negotiated encoding (UTF-16 unless the client offers UTF-8), and a line
// ends at "\n", "\r\n" or a lone "\r".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/jsonrpc.h"

namespace orvel::lsp {

enum class PositionEncoding { Utf8, Utf16 };

// The protocol's name of an encoding ("utf-8", "utf-16").
std::string_view encoding_name(PositionEncoding e);

struct Position {
    int64_t line = 0;
    int64_t character = 0;
    bool operator==(const Position &) const = default;
};

// The starts of the lines of a text.
class LineIndex {
public:
    enum class Breaks {
        Protocol,   // "\n", "\r\n" and a lone "\r", as the protocol counts lines
        LineFeeds,  // "\n" alone, as orvel's lexer counts lines
    };
    explicit LineIndex(std::string_view text, Breaks breaks = Breaks::Protocol);

    size_t line_count() const { return starts_.size(); }
    // The byte offset where line `line` (from 0) starts; the text's size past
    // the last line.
    size_t line_start(size_t line) const;
    // The line (from 0) that holds the byte at `offset`.
    size_t line_of(size_t offset) const;

    // The byte offset of a position of the protocol. A line past the last one
    // is the end of the text; a character past the end of its line is the end
    // of the line; one that falls inside a character (half of a UTF-16
    // surrogate pair) is the start of that character.
    size_t offset(std::string_view text, Position p, PositionEncoding e) const;
    // The position of a byte offset (clamped to the text).
    Position position(std::string_view text, size_t offset, PositionEncoding e) const;

private:
    // The end of line `line`'s content (before its line break).
    size_t line_end(std::string_view text, size_t line) const;
    std::vector<size_t> starts_;
};

// The number of code units of `s` in encoding `e`. Bytes that are not UTF-8
// count as one unit each.
size_t code_units(std::string_view s, PositionEncoding e);
// The byte length of the longest prefix of `s` that holds at most `units`
// code units without splitting a character.
size_t prefix_bytes(std::string_view s, size_t units, PositionEncoding e);

// A position from its JSON form ({"line": n, "character": n}); throws
// std::invalid_argument when it is not one.
Position position_from_json(const json &j);
json to_json(Position p);

// A change of a text: `removed` bytes at `at` replaced by `inserted` bytes.
struct Edit {
    size_t at, removed, inserted;
};

// An open document: the text the client holds, never the file on disk.
class Document {
public:
    Document(std::string text, int64_t version);

    const std::string &text() const { return text_; }
    const LineIndex &lines() const { return lines_; }
    int64_t version() const { return version_; }
    void set_version(int64_t v) { version_ = v; }

    // Applies one change of textDocument/didChange: {"range", "text"} replaces
    // the range, {"text"} alone the whole text. Throws std::invalid_argument
    // when the change is malformed; the text is then unchanged.
    Edit apply(const json &change, PositionEncoding e);

    size_t offset(Position p, PositionEncoding e) const { return lines_.offset(text_, p, e); }
    Position position(size_t offset, PositionEncoding e) const { return lines_.position(text_, offset, e); }

private:
    std::string text_;
    LineIndex lines_;
    int64_t version_;
};

// The positions of a document's offsets asked in increasing order: each is
// counted on from the one before it on its line, so that the positions of
// all the tokens of a long line cost no more than the line itself.
class PositionCursor {
public:
    PositionCursor(const Document &doc, PositionEncoding e) : doc_(doc), encoding_(e) {}
    Position operator()(size_t offset);

private:
    const Document &doc_;
    PositionEncoding encoding_;
    size_t offset_ = 0;
    Position position_;
};

}  // namespace orvel::lsp
