// Documents and positions: UTF-16 code units (surrogate pairs for characters
// outside the BMP) or bytes, the protocol's three line ends, clamping, and
// incremental edits.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "lsp/text.h"

namespace {

using orvel::lsp::Document;
using orvel::lsp::json;
using orvel::lsp::LineIndex;
using orvel::lsp::Position;
using orvel::lsp::PositionEncoding;

constexpr auto kUtf16 = PositionEncoding::Utf16;
constexpr auto kUtf8 = PositionEncoding::Utf8;

TEST(Positions, CodeUnitsOfEachEncoding) {
    // "a", U+00E9 (2 bytes), U+1F600 (4 bytes, a surrogate pair), "b"
    const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80" "b\nz";
    LineIndex lines(text);
    struct Case {
        size_t offset;
        Position utf16, utf8;
    } cases[] = {
        {0, {0, 0}, {0, 0}}, {1, {0, 1}, {0, 1}}, {3, {0, 2}, {0, 3}},
        {7, {0, 4}, {0, 7}}, {8, {0, 5}, {0, 8}}, {9, {1, 0}, {1, 0}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(lines.position(text, c.offset, kUtf16), c.utf16) << c.offset;
        EXPECT_EQ(lines.position(text, c.offset, kUtf8), c.utf8) << c.offset;
        EXPECT_EQ(lines.offset(text, c.utf16, kUtf16), c.offset) << c.offset;
        EXPECT_EQ(lines.offset(text, c.utf8, kUtf8), c.offset) << c.offset;
    }
    // Inside a character: its start.
    EXPECT_EQ(lines.offset(text, {0, 3}, kUtf16), 3u);  // between the surrogates
    EXPECT_EQ(lines.offset(text, {0, 2}, kUtf8), 1u);   // inside U+00E9
}

TEST(Positions, OutOfRangeIsClamped) {
    const std::string text = "ab\ncd";
    LineIndex lines(text);
    EXPECT_EQ(lines.offset(text, {0, 99}, kUtf16), 2u);  // the end of the line, not the next line
    EXPECT_EQ(lines.offset(text, {7, 0}, kUtf16), text.size());
    EXPECT_EQ(lines.offset(text, {-1, -1}, kUtf16), 0u);
    EXPECT_EQ(lines.position(text, 99, kUtf16), (Position{1, 2}));
}

TEST(Positions, LineEnds) {
    const std::string text = "a\r\nb\rc\nd";
    LineIndex lines(text);
    EXPECT_EQ(lines.line_count(), 4u);
    EXPECT_EQ(lines.offset(text, {1, 5}, kUtf16), 4u);  // "b", before its "\r"
    EXPECT_EQ(lines.offset(text, {3, 0}, kUtf16), 7u);
    // orvel's lexer counts line feeds alone.
    EXPECT_EQ(LineIndex(text, LineIndex::Breaks::LineFeeds).line_count(), 3u);
}

TEST(Documents, IncrementalEdits) {
    auto range = [](int l1, int c1, int l2, int c2) {
        return json{{"start", {{"line", l1}, {"character", c1}}}, {"end", {{"line", l2}, {"character", c2}}}};
    };
    Document d("x = 1\ny = \xF0\x9F\x98\x80\n", 1);
    struct Case {
        json change;
        const char *text;
    } cases[] = {
        {{{"range", range(0, 4, 0, 5)}, {"text", "42"}}, "x = 42\ny = \xF0\x9F\x98\x80\n"},
        {{{"range", range(1, 4, 1, 6)}, {"text", "z"}}, "x = 42\ny = z\n"},           // the whole pair
        {{{"range", range(0, 6, 1, 0)}, {"text", ""}}, "x = 42y = z\n"},              // across a line end
        {{{"range", range(5, 0, 9, 9)}, {"text", "!"}}, "x = 42y = z\n!"},            // past the end
        {{{"text", "all new"}}, "all new"},
    };
    for (const Case &c : cases) {
        d.apply(c.change, kUtf16);
        EXPECT_EQ(d.text(), c.text);
    }
    for (json bad : {json(5), json{{"range", range(0, 0, 0, 0)}}, json{{"range", "x"}, {"text", ""}},
                     json{{"range", {{"start", {{"line", "0"}, {"character", 0}}}, {"end", range(0, 0, 0, 0)["end"]}}},
                          {"text", ""}}}) {
        EXPECT_THROW(d.apply(bad, kUtf16), std::invalid_argument) << bad.dump();
        EXPECT_EQ(d.text(), "all new");
    }
}

TEST(Documents, EditsReportWhatTheyReplaced) {
    Document d("abc\ndef", 1);
    json change{{"range", {{"start", {{"line", 1}, {"character", 1}}}, {"end", {{"line", 1}, {"character", 2}}}}},
                {"text", "XYZ"}};
    orvel::lsp::Edit e = d.apply(change, kUtf8);
    EXPECT_EQ(e.at, 5u);
    EXPECT_EQ(e.removed, 1u);
    EXPECT_EQ(e.inserted, 3u);
}

}  // namespace
