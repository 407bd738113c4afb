// The interactive loop's completeness test: its rules, and the pending input
// line by line, which must agree with the completeness test and the line
// joining done over the whole text, and read a long pasted statement in
// linear time.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "frontend/pending_input.h"
#include "lexer/lexer.h"

namespace {

using orvel::PendingInput;

// Lines that make tokens reach across lines: braces and joining keywords
// take in line feeds, block comments close later, backslashes continue
// lines, and the rest of a line decides numbers and words.
const std::vector<std::string> kLines = {
    "", " ", "\t ", "\r", "x = 1", "f(", "a,", ")", "[1,", "]", "{", "}", "{ }", "if x {", "} else {",
    "else", "  else {", "elif y {", "catch e {", "finally {", "func f() {", "x if y", "x;", "/*", "*/",
    "a /* b", "c */ d", "/* c */ e", "// note", "// c \\", "x \\", "\\", "y\\", "*\\", "/ z", "1.", "5",
    ".5", "0x", "1F", "\"s\"", "'t'", "\"a \\\" b\"", "\xc2\xa0", "\xc2\xa0" "else {", "\f", "#!x", "}}", "{{",
    "type T {", "operator + (o) {", "return", "loop {", "while z", "for i in xs {", "}\\", "x = [", "el",
    "se", "in", "2", "\"open", "\xff x", "\xc3",
};

const std::string kOpening = "g([";

// What `is_close` says of a text; nothing when it does not lex.
std::optional<bool> whole_text_answer(const std::string &text) {
    try {
        return orvel::is_close(text);
    } catch (const lalr::LexingError &) {
        return std::nullopt;
    }
}

std::optional<bool> pending_answer(PendingInput &pending) {
    try {
        return pending.complete();
    } catch (const lalr::LexingError &) {
        return std::nullopt;
    }
}

TEST(IsClose, BracketsAndConstructs) {
    // Brackets of any kind count together, so opposite counts cancel; only
    // a block's closing brace closes a construct keyword, or else an empty
    // line (or ";" and a line feed) after the statement.
    struct Case {
        const char *text;
        bool complete;
    };
    const Case cases[] = {
        {"x = 1\n", true},
        {"f(\n", false},
        {"]\n", false},
        {"f(]\n", true},
        {"x = { }\n", true},
        {"if x {\n", false},
        {"if x {\n}\n", true},
        {"func f() {\n  if a {\n  }\n", false},
        {"try { } catch e { }\n", true},
        {"x if (y)\n", false},
        {"x if (y)\n\n", true},
        {"x if y;\n", true},
        {"y = 1 + \\\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(orvel::is_close(c.text), c.complete);
        PendingInput pending;
        std::string text = c.text;
        for (size_t from = 0; from < text.size();) {
            size_t end = text.find('\n', from);
            pending.add_line(std::string_view(text).substr(from, end - from));
            from = end + 1;
        }
        EXPECT_EQ(pending.complete(), c.complete);
    }
}

TEST(PendingInput, AgreesWithTheWholeTextLineByLine) {
    std::mt19937 rng(14);
    for (int session = 0; session < 20000; ++session) {
        PendingInput pending;
        std::string whole;
        // Half of the sessions open brackets first, so that they stay
        // pending for many lines.
        int lines = 1 + int(rng() % 40);
        for (int i = 0; i < lines; ++i) {
            const std::string &line = i == 0 && rng() % 2 ? kOpening : kLines[rng() % kLines.size()];
            pending.add_line(line);
            orvel::join_continued_line(whole);
            whole += line;
            whole += '\n';
            ASSERT_EQ(pending.text(), whole);
            std::optional<bool> expected = whole_text_answer(whole);
            ASSERT_EQ(pending_answer(pending), expected) << "text: " << whole;
            // The loop starts afresh after a complete text or a failure.
            if (!expected || *expected) {
                EXPECT_EQ(pending.take(), whole);
                EXPECT_TRUE(pending.empty());
                whole.clear();
            }
        }
    }
}

TEST(PendingInput, LongStatementsTakeLinearTime) {
    // Each of these statements of 20,000 lines took over a minute when
    // every line lexed everything pending.
    constexpr int kLineCount = 20000;
    struct Shape {
        const char *name;
        std::string first;
        std::function<std::string(int)> line;
        std::string last;
    };
    const Shape shapes[] = {
        {"list items", "x = [", [](int i) { return std::to_string(i) + ","; }, "]"},
        {"blank lines", "f(", [](int) { return std::string(); }, ")"},
        {"continued lines", "x = (0", [](int i) { return "+ " + std::to_string(i) + " \\"; }, "+ 1)"},
        {"after an unclosed /*", "f(a /* b", [](int i) { return "c" + std::to_string(i) + ","; }, ")"},
        {"block comment lines", "f(a, /*", [](int i) { return "*/ b" + std::to_string(i) + ", /*"; },
         "*/ c)"},
        {"else with blank lines", "if a { } else", [](int) { return std::string(); }, "{ }"},
    };
    for (const Shape &shape : shapes) {
        auto start = std::chrono::steady_clock::now();
        PendingInput pending;
        pending.add_line(shape.first);
        EXPECT_FALSE(pending.complete()) << shape.name;
        for (int i = 0; i < kLineCount; ++i) {
            pending.add_line(shape.line(i));
            ASSERT_FALSE(pending.complete()) << shape.name << " at line " << i;
        }
        pending.add_line(shape.last);
        EXPECT_TRUE(pending.complete()) << shape.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << shape.name;
    }
}

}  // namespace
