// Shared helpers of the lalr tests: a value type that records what the
// actions built, a tiny tokenizer, and a scoped cache directory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lalr/parsergenerator.h"
#include "support/run.h"

namespace lalr_test {

// A value is its text: tokens give their text, actions build bracketed text.
struct V {
    std::string s;
    V() = default;
    V(const lalr::Token &t) : s(t.text) {}
    V(std::string text) : s(std::move(text)) {}
};

struct Recorder {
    std::vector<std::string> log;
};

using PG = lalr::ParserGenerator<V, Recorder>;
using Parser = lalr::LRParser<V, Recorder>;

// An action that brackets the values of its symbols: "[a + b]".
inline V bracket(Recorder &, std::span<V> v) {
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) out += ' ';
        out += v[i].s;
    }
    return V(out + "]");
}

// Splits `text` at blanks. A word of digits is a NUM token, a word of lower
// case letters an ID token, anything else a token whose kind is its text.
// Positions count from index 0, line 1, column index + 1.
class Tokens {
public:
    explicit Tokens(std::string text) : text_(std::move(text)) {
        std::string_view t = text_;
        size_t i = 0;
        while (i < t.size()) {
            if (t[i] == ' ') {
                ++i;
                continue;
            }
            size_t start = i;
            while (i < t.size() && t[i] != ' ') ++i;
            std::string_view word = t.substr(start, i - start);
            std::string_view kind = word;
            if (std::isdigit(static_cast<unsigned char>(word[0]))) kind = "NUM";
            else if (std::islower(static_cast<unsigned char>(word[0]))) kind = "ID";
            tokens_.emplace_back(kind, word, lalr::SourcePosition(int64_t(start), 1, int(start) + 1));
        }
    }
    std::span<const lalr::Token> tokens() const { return tokens_; }
    lalr::SpanTokenStream stream() const { return lalr::SpanTokenStream(tokens_); }

private:
    std::string text_;
    std::vector<lalr::Token> tokens_;
};

// Parses `text` and returns the value's text.
inline std::string parse(const Parser &p, const std::string &text) {
    Tokens toks(text);
    auto s = toks.stream();
    Recorder r;
    return p.parse(s, r).s;
}

// Swallows what is written to standard error (generator warnings) while alive.
class QuietStderr {
public:
    QuietStderr() { testing::internal::CaptureStderr(); }
    ~QuietStderr() { testing::internal::GetCapturedStderr(); }
    QuietStderr(const QuietStderr &) = delete;
    QuietStderr &operator=(const QuietStderr &) = delete;
};

// Points XDG_CACHE_HOME at a fresh temporary directory for the test's life.
class ScopedCacheHome {
public:
    ScopedCacheHome() {
        const char *old = getenv("XDG_CACHE_HOME");
        if (old) old_ = old;
        setenv("XDG_CACHE_HOME", dir_.str().c_str(), 1);
    }
    ~ScopedCacheHome() {
        if (old_) setenv("XDG_CACHE_HOME", old_->c_str(), 1);
        else unsetenv("XDG_CACHE_HOME");
    }
    const orvel_test::TempDir &dir() const { return dir_; }
    std::string cache_dir() const { return dir_.str() + "/lalr"; }

private:
    orvel_test::TempDir dir_;
    std::optional<std::string> old_;
};

}  // namespace lalr_test
