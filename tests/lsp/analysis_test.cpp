// The analyser that keeps a document's chunks between versions says what an
// analysis of the whole text says: after edits of every kind, made at random
// places of a program long enough for several chunks, the syntax error of
// the whole text is among its diagnostics (other chunks may add theirs), and
// when the text parses the diagnostics are the same.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/interpreter.h"
#include "lsp/analysis.h"

namespace {

using orvel::lsp::Analyser;
using orvel::lsp::Analysis;
using orvel::lsp::Diagnostic;
using orvel::lsp::Edit;

// A unit of program: a type, functions with blocks and an arrow function
// with a block (an anonymous function placed before its statement), a name
// bound nowhere, and a comment.
std::string unit(int i) {
    std::string n = std::to_string(i);
    return "type T" + n + " {\n  func $T" + n + "(v) { $v = v }\n  func $get() { return $v + missing" + n +
           " }\n}\nfunc f" + n + "(a) {\n  s = 0\n  for x in a { s += x }\n  /* note */ return s\n}\n"
           "g" + n + " = x -> { return x * 2 }\n"
           "r" + n + " = f" + n + "([1, 2]) + T" + n + "(1).get() + g" + n + "(3)\n\n";
}

std::string describe(const Diagnostic &d) {
    return std::to_string(d.range.begin) + "-" + std::to_string(d.range.end) + " " + d.message;
}

std::vector<std::string> all(const Analysis &a) {
    std::vector<std::string> out;
    for (const Diagnostic &d : a.diagnostics) out.push_back(describe(d));
    return out;
}


class AnalyserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        orvel::host::ensure_started();
        known_ = new orvel::lsp::KnownNames(orvel::lsp::known_names());
    }
    static const orvel::lsp::KnownNames *known_;
};
const orvel::lsp::KnownNames *AnalyserTest::known_ = nullptr;

TEST_F(AnalyserTest, EditedChunksAgreeWithTheWholeText) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += unit(i);
    // Pieces that open and close brackets, strings and comments, join and
    // split lines, and start statements that go on.
    const std::vector<std::string> pieces = {"", "x", " ", "\n", "{", "}", "(", ")", "[", "\"", "//", "/*", "*/",
                                             "else ", "func h() {\n", "return 1\n", "y = \n", "\n}\n", "$", "é",
                                             "\xEF\xBB\xBF"};
    std::mt19937 random(2024);
    Analyser kept("/tmp/kept.ov", *known_);
    kept.update(text, {});
    std::string original = text;
    for (int step = 0; step < 400; ++step) {
        size_t at = random() % (text.size() + 1);
        size_t removed = std::min<size_t>(random() % 4, text.size() - at);
        std::string inserted = pieces[random() % pieces.size()];
        // Now and then the text goes back to the program that parses.
        Edit e{at, removed, inserted.size()};
        if (step % 25 == 24) {
            e = {0, text.size(), original.size()};
            inserted = original;
        }
        text.replace(e.at, e.removed, inserted);
        std::unique_ptr<Analysis> incremental = kept.update(text, {&e, 1});
        std::unique_ptr<Analysis> whole = Analyser("/tmp/kept.ov", *known_).update(text, {});
        ASSERT_EQ(incremental->parsed, whole->parsed) << "step " << step << "\n" << text;
        if (whole->parsed)
            ASSERT_EQ(all(*incremental), all(*whole)) << "step " << step << "\n" << text;
        else
            ASSERT_THAT(all(*incremental), ::testing::Contains(all(*whole).at(0))) << "step " << step << "\n" << text;
        orvel::lsp::resolve(*incremental, *known_);
    }
}

TEST_F(AnalyserTest, AnEditParsesOnlyItsChunk) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += unit(i);
    Analyser kept("/tmp/kept.ov", *known_);
    std::unique_ptr<Analysis> first = kept.update(text, {});
    ASSERT_TRUE(first->parsed);
    size_t warnings = first->diagnostics.size();
    EXPECT_EQ(warnings, 12u);  // missing0 ... missing11
    // Binding missing5 anywhere clears its warning in another chunk.
    std::string binding = "missing5 = 5\n";
    Edit e{text.size(), 0, binding.size()};
    text += binding;
    std::unique_ptr<Analysis> next = kept.update(text, {&e, 1});
    EXPECT_EQ(next->diagnostics.size(), warnings - 1);
    EXPECT_GT(next->segments.size(), 2u);
    // The segments before the edit are the trees of the first analysis.
    EXPECT_EQ(next->segments.front().arena, first->segments.front().arena);
}

}  // namespace
