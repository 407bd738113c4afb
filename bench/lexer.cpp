// Lexer throughput on a generated orvel source of several megabytes.
// Reports bytes/s (MB/s) and tokens/s.
#include <benchmark/benchmark.h>

#include <string>

#include "frontend/tokens.h"

namespace {

// A program of about `bytes` bytes mixing every kind of construct: functions,
// types, control flow, strings, comments, numbers, ranges and operators.
std::string make_source(size_t bytes) {
    std::string src = "#!/usr/bin/env orvel\n// generated benchmark input\n";
    for (int i = 0; src.size() < bytes; ++i) {
        std::string n = std::to_string(i);
        src += "\n/* block " + n + "\n   comment */\n";
        src += "func compute_" + n + "(a, b = " + n + ", ...rest) {\n";
        src += "    total_" + n + " = a * 0x1F + b / 2.5 - " + n + " % 7\n";
        src += "    for k in 0 ..< 10 by 2 {\n";
        src += "        if k >= 4 && total_" + n + " != nil { break } elif k == 1 { continue }\n";
        src += "        else {\n            total_" + n + " += k << 1\n        }\n";
        src += "    }\n";
        src += "    name = \"item \\(k) of " + n + "\" + 'single \\' quote'\n";
        src += "    items = [1, 2, 3][0..2].map(x -> x ^ 3) // trailing comment\n";
        src += "    try {\n        throw Error(\"bad\")\n    }\n    catch e {\n        println(e)\n    }\n";
        src += "    finally {\n        $value = !true || false\n    }\n";
        src += "    return total_" + n + " === $value ? a : b\n}\n";
        src += "type Point_" + n + " {\n    attr x, y\n    func init(x, y) { $x = x; $y = y }\n";
        src += "    operator +(o) { return Point_" + n + "($x + o.x, $y + o.y) }\n}\n";
        src += "while count < 100 { count *= 2 }\n";
    }
    return src;
}

const std::string &source() {
    static const std::string s = make_source(8 << 20);
    return s;
}

void lex_all(benchmark::State &state, const lalr::Lexer &lexer) {
    const std::string &src = source();
    int64_t tokens = 0;
    for (auto _ : state) {
        auto stream = lexer.lex(src);
        while (auto t = stream.next()) {
            benchmark::DoNotOptimize(t->kind_id);
            ++tokens;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
    state.counters["tokens/s"] = benchmark::Counter(double(tokens), benchmark::Counter::kIsRate);
    state.counters["MB"] = double(src.size()) / 1e6;
}

void BM_LexOrvelSource(benchmark::State &state) { lex_all(state, orvel::lexer()); }
BENCHMARK(BM_LexOrvelSource)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same input with every rule tried on its own (no shared alternation).
void BM_LexOrvelSourceRuleByRule(benchmark::State &state) {
    static const lalr::Lexer plain(orvel::token_rules(), orvel::ignore_rules(),
                                   {.combine = false});
    lex_all(state, plain);
}
BENCHMARK(BM_LexOrvelSourceRuleByRule)->Unit(benchmark::kMillisecond);

// One string literal of state.range(0) MB, closed by an escaped quote before
// the line's end (the longest way for the string rules to match).
void lex_long_literal(benchmark::State &state, const lalr::Lexer &lexer) {
    const std::string src = "x = '" + std::string(size_t(state.range(0)) << 20, 'a') + "\\'\n";
    for (auto _ : state) {
        auto stream = lexer.lex(src);
        while (auto t = stream.next()) benchmark::DoNotOptimize(t->kind_id);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}

void BM_LexLongStringLiteral(benchmark::State &state) { lex_long_literal(state, orvel::lexer()); }
BENCHMARK(BM_LexLongStringLiteral)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

// The same with the patterns as written: PCRE2 backtracks through the literal
// with an entry of its stack for each character (and fails from about 34 MB).
void BM_LexLongStringLiteralByPattern(benchmark::State &state) {
    static const lalr::Lexer plain(orvel::token_rules(), orvel::ignore_rules(), {.optimize = false});
    lex_long_literal(state, plain);
}
BENCHMARK(BM_LexLongStringLiteralByPattern)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// Building orvel's lexer: compiling and JIT-compiling its patterns.
void BM_BuildOrvelLexer(benchmark::State &state) {
    for (auto _ : state) {
        lalr::Lexer lexer(orvel::token_rules(), orvel::ignore_rules());
        benchmark::DoNotOptimize(lexer);
    }
}
BENCHMARK(BM_BuildOrvelLexer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
