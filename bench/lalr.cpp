// Benchmarks of the lalr toolkit on a synthetic grammar of about 260 rules,
// shaped like a small programming language:
//
//   BM_BuildTables    grammar model and LALR(1) construction from scratch
//                     (target: under 15 ms)
//   BM_ReadFromCache  what every process start pays: registration, model,
//                     LR(0) items, hash, cache read and decode (target: under 2 ms)
//   BM_Driver         the LR driver on a long token stream with trivial
//                     actions (target: at least 20M tokens per second)
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lalr/cache.h"
#include "lalr/parsergenerator.h"

namespace {

// The smallest value type the driver can work with: a token converts to it through the second
// constructor, and a reduction gets a default one. Its int is never set from the token, so values
// cost next to nothing.
struct BV {
    int v = 0;
    BV() = default;
    BV(const lalr::Token &) {}
};

using PG = lalr::ParserGenerator<BV>;

// The action of every rule. It ignores the values of the right-hand side, which leaves the
// driver's own work as what BM_Driver times.
BV trivial(lalr::NoState &, std::span<BV>) { return BV(); }

const int kOps = 20, kKeywords = 30, kTypes = 10, kFunctions = 2, kLiterals = 3, kLevels = 10;

// Returns 13 fixed terminals and 65 numbered ones, 78 in all. BM_Driver uses a name's index in
// this list as its token id.
std::vector<std::string> synthetic_terminals() {
    std::vector<std::string> t = {"NUM", "ID", "(", ")", "[", "]", "{", "}", ";", ",", ".", "=", ":"};
    auto group = [&](const char *prefix, int n) {
        for (int i = 0; i < n; ++i) t.push_back(prefix + std::to_string(i));
    };
    group("OP", kOps);
    group("KW", kKeywords);
    group("TY", kTypes);
    group("FN", kFunctions);
    group("LIT", kLiterals);
    return t;
}

// Spreads the operators over the levels in steps of kLevels: level 0 holds OP0 and OP10, level 9
// holds OP9 and OP19. UNARY is no terminal; it exists only so that rules can name it as their
// precedence.
std::vector<lalr::PrecedenceEntry> synthetic_precedence() {
    std::vector<lalr::PrecedenceEntry> p = {{lalr::Assoc::Right, {"="}}};
    for (int level = 0; level < kLevels; ++level) {
        std::vector<std::string> ops;
        for (int i = level; i < kOps; i += kLevels) ops.push_back("OP" + std::to_string(i));
        p.emplace_back(lalr::Assoc::Left, ops);
    }
    p.push_back({lalr::Assoc::Right, {"UNARY"}});
    p.push_back({lalr::Assoc::Left, {"(", "[", "."}});
    return p;
}

// Registers the whole grammar with the one trivial action. Each rule's text must use only the
// terminals above or nonterminals that have a rule here; an empty right-hand side lets stmts,
// members, params and args match nothing.
void declare_synthetic(PG &pg) {
    auto rule = [&](const std::string &text, std::optional<std::string> prec = std::nullopt) {
        pg.production(text, std::move(prec))(trivial);
    };
    auto n = [](const char *prefix, int i) { return std::string(prefix) + std::to_string(i); };
    rule("program : stmts");
    rule("stmts : stmts stmt");
    rule("stmts : ");
    rule("block : { stmts }");
    rule("stmt : e ;");
    rule("stmt : ID = e ;");
    rule("stmt : ID : type = e ;");
    rule("stmt : block");
    // KW0 to KW9 open several statement forms, so the parser must look further to tell them apart:
    // after "KW3 ID", a "=" means the assignment, a "{" the block form, and a "." goes on with an
    // expression.
    for (int i = 0; i < 10; ++i) rule("stmt : " + n("KW", i) + " block");
    // With the next two loops this gives opname 60 single-token alternatives. The OP tokens also
    // reduce to binop or uop below, depending on the context.
    for (int i = 0; i < kOps; ++i) rule("opname : " + n("OP", i));
    for (int i = 0; i < kTypes; ++i) rule("opname : " + n("TY", i));
    for (int i = 0; i < kKeywords; ++i) rule("opname : " + n("KW", i));
    rule("member : KW27 opname ;");
    for (int i = 0; i < 15; ++i) rule("stmt : " + n("KW", i) + " e ;");
    for (int i = 0; i < 15; ++i) rule("stmt : " + n("KW", i) + " ;");
    // From here the keywords are split by range: 15 to 18 take a parenthesized expression and a
    // statement, 19 to 24 the same with a block, and 25 to 29 a name with parameters, with or
    // without a result type.
    for (int i = 15; i < 19; ++i) rule("stmt : " + n("KW", i) + " ( e ) stmt");
    for (int i = 19; i < 25; ++i) rule("stmt : " + n("KW", i) + " ( e ) block");
    for (int i = 25; i < kKeywords; ++i) rule("stmt : " + n("KW", i) + " ID ( params ) block");
    for (int i = 25; i < kKeywords; ++i) rule("stmt : " + n("KW", i) + " ID ( params ) : type block");
    for (int i = 0; i < 10; ++i) rule("stmt : ID " + n("OP", i) + " = e ;");
    for (int i = 0; i < kOps; ++i) rule("binop : " + n("OP", i));
    for (int i = 0; i < 6; ++i) rule("uop : " + n("OP", i));
    rule("stmt : KW29 binop ( params ) block");
    rule("stmt : KW28 uop block");
    for (int i = 0; i < 10; ++i) rule("stmt : " + n("KW", i) + " ID = e ;");
    for (int i = 0; i < 5; ++i) rule("stmt : " + n("KW", i) + " e : e ;");
    for (int i = 0; i < 10; ++i) rule("stmt : " + n("KW", i) + " ID block");
    rule("stmt : KW27 ID { members }");
    rule("members : members member");
    rule("members : ");
    rule("member : type ID ;");
    rule("member : type ID = e ;");
    rule("member : type ID ( params ) block");
    rule("member : KW26 ID block");
    rule("member : KW26 ID = ( param ) block");
    rule("member : KW29 binop ( params ) block");
    rule("member : KW28 uop block");
    rule("member : block");
    rule("member : ;");
    rule("stmt : type ID = e ;");
    rule("stmt : type ID ( params ) block");
    for (int i = 0; i < kTypes; ++i) rule("type : " + n("TY", i));
    rule("type : type [ ]");
    rule("params : ");
    rule("params : plist");
    rule("plist : plist , param");
    rule("plist : param");
    rule("param : ID");
    rule("param : ID : type");
    rule("param : ID = e");
    // These twenty rules are ambiguous by themselves; the precedence table decides how a chain of
    // operators groups. OP0 to OP2 are prefix operators as well, and there UNARY replaces the
    // precedence of the operator's own level.
    for (int i = 0; i < kOps; ++i) rule("e : e " + n("OP", i) + " e");
    for (int i = 0; i < 3; ++i) rule("e : " + n("OP", i) + " e", "UNARY");
    for (int i = 0; i < kFunctions; ++i) rule("e : " + n("FN", i) + " ( args )");
    for (int i = 0; i < kLiterals; ++i) rule("e : " + n("LIT", i));
    rule("e : NUM");
    rule("e : ID");
    rule("e : ( e )");
    rule("e : ( type ) e", "UNARY");
    rule("e : e ( args )");
    rule("e : e [ e ]");
    rule("e : e [ e : e ]");
    rule("e : e . ID");
    rule("args : ");
    rule("args : alist");
    rule("alist : alist , e");
    rule("alist : e");
}

PG synthetic_generator(std::optional<std::string> cache_id = std::nullopt) {
    PG pg(synthetic_terminals(), synthetic_precedence(), std::move(cache_id));
    declare_synthetic(pg);
    return pg;
}

// The generator is made once outside the loop, so registering the rules is not timed; each
// iteration makes the grammar model and the tables anew.
void BM_BuildTables(benchmark::State &state) {
    PG pg = synthetic_generator();
    int states = 0;
    for (auto _ : state) {
        auto g = pg.make_grammar(nullptr);
        lalr::LRTable t = lalr::LRTable::from_grammar(g);
        states = t.num_states();
        benchmark::DoNotOptimize(t);
    }
    state.counters["rules"] = double(pg.productions().size());
    state.counters["states"] = states;
}
BENCHMARK(BM_BuildTables)->Unit(benchmark::kMillisecond);

// A private cache directory, filled once.
const std::string &bench_cache_home() {
    // The order matters: mkdtemp fills in the name in place, the variable is set, and only then
    // does build() write the tables under it. The exit handler captures nothing, as atexit takes a
    // plain function, and reads the path back from the variable, which must therefore keep this
    // value until the process ends.
    static std::string dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "lalr-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        setenv("XDG_CACHE_HOME", tmpl.c_str(), 1);
        synthetic_generator("bench_grammar").build();
        std::atexit([] { std::filesystem::remove_all(getenv("XDG_CACHE_HOME")); });
        return tmpl;
    }();
    return dir;
}

void BM_ReadFromCache(benchmark::State &state) {
    bench_cache_home();
    // Taken after the cache has been filled, so the construction done for that is not counted and
    // any later one shows up as a difference.
    uint64_t constructions = lalr::LRTable::construction_count();
    size_t file_size = 0;
    for (auto _ : state) {
        // Made inside the loop, unlike in BM_BuildTables, because a starting process has to
        // register its rules too.
        PG pg = synthetic_generator("bench_grammar");
        auto parser = pg.build();
        benchmark::DoNotOptimize(parser);
        if (pg.last_build().source != lalr::TableSource::Cache) state.SkipWithError("cache not used");
        file_size = std::filesystem::file_size(pg.last_build().cache_file);
    }
    if (lalr::LRTable::construction_count() != constructions) state.SkipWithError("tables were constructed");
    state.counters["file_bytes"] = double(file_size);
}
BENCHMARK(BM_ReadFromCache)->Unit(benchmark::kMicrosecond);

// Tables and tokens are prepared before the loop, so only the parse is timed. The ids given to the
// tokens are indexes into kinds, the same list that the parser receives.
void BM_Driver(benchmark::State &state) {
    PG pg = synthetic_generator();
    auto parser = pg.build();
    std::vector<std::string> kinds = synthetic_terminals();
    parser.set_token_kinds(kinds);
    auto kind = [&](const std::string &name) {
        for (size_t i = 0; i < kinds.size(); ++i)
            if (kinds[i] == name) return int(i);
        return -1;
    };
    // Statements of the forms "ID = NUM OPi NUM OPj ( NUM OPk ID ) ;" and
    // "KW3 ID . ID ( NUM , NUM ) ;".
    std::vector<lalr::Token> tokens;
    // The name must be one of kinds, since its index is used unchecked. The token's views point
    // into the strings of kinds, which must stay unchanged while the tokens are in use.
    auto push = [&](const std::string &name) {
        int id = kind(name);
        tokens.emplace_back(std::string_view(kinds[size_t(id)]), std::string_view(kinds[size_t(id)]),
                            lalr::SourcePosition(0, 1, 1), id);
    };
    // Each round adds 12 and then 10 tokens, so n grows by 22 and the loop ends at 1,000,010. The
    // operators vary with n: the first round uses OP0 twice over, the second (n = 22) OP2 and OP3,
    // which mixes precedence levels.
    while (tokens.size() < 1000000) {
        int n = int(tokens.size());
        std::string op1 = "OP" + std::to_string(n % kOps), op2 = "OP" + std::to_string((n / 7) % kOps);
        for (const std::string &t : {std::string("ID"), std::string("="), std::string("NUM"), op1, std::string("NUM"),
                                     op2, std::string("("), std::string("NUM"), op1, std::string("ID"),
                                     std::string(")"), std::string(";")})
            push(t);
        for (const char *t : {"KW3", "ID", ".", "ID", "(", "NUM", ",", "NUM", ")", ";"}) push(t);
    }
    for (auto _ : state) {
        // A parse consumes its stream, so each iteration wraps the same tokens in a new one.
        lalr::SpanTokenStream s(tokens);
        BV v = parser.parse(s);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(tokens.size()));
}
BENCHMARK(BM_Driver)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
