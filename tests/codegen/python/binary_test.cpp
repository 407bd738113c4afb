// `orvel -p` through the built binary: exact output and refusals, programs
// nested up to the limits of the host's compiler and reader, and printed
// programs run by the host giving the same output as orvel running them.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ast/deep_stack.h"
#include "host/bridge_support.h"
#include "frontend/error.h"
#include "python_util.h"
#include "support/run.h"

namespace {

using namespace py_test;
using orvel_test::RunResult;

// The directory is made on the first call and shared by the runs of orvel in this process from
// then on. It is a function-local static, so its construction does not depend on the order in
// which globals are set up.
const orvel_test::TempDir &cache_dir() {
    static const orvel_test::TempDir dir;
    return dir;
}

// XDG_CACHE_HOME points into the shared temporary directory, so that what a run caches stays out
// of the user's own cache directory. The tests of this program start orvel through here and not
// through run_orvel directly. An empty `cwd` is handed on as it is.
RunResult orvel_run(const std::vector<std::string> &args, const std::string &cwd = "") {
    orvel_test::RunOptions opts;
    opts.env["XDG_CACHE_HOME"] = cache_dir().str();
    opts.cwd = cwd;
    return orvel_test::run_orvel(args, opts);
}

// The prelude as a std::string, so that `+` can join it to the literals below. Expected texts in
// the case tables leave it out, and the test bodies put it in front.
const std::string kPreludeText(kPrelude);

// The expected text after the prelude is a single line feed, with no `pass` or other statement
// standing in for the empty program.
TEST(DumpPython, EmptyProgramPrintsThePreludeAndALineFeed) {
    // An empty source is refused before any mode: a comment has no statements.
    RunResult r = orvel_run({"-p", "-e", "// nothing"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kPreludeText + "\n");
}

// A mapped name takes one of two ways: ceil becomes math.ceil and brings in `import math`, while
// atan and PI print as bare names that this import does not bind. The one-element tuple needs its
// comma, as `(a)` would only be a grouped `a`.
TEST(DumpPython, MappedNamesAndTheMathImport) {
    RunResult r = orvel_run({"-p", "-e", "println(ceil(1.5), atan(1), tuple(a, b), tuple(a), tuple(), PI)"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kPreludeText + "import math\nprint(math.ceil(1.5), atan(1), (a, b), (a,), (), pi)\n");
}

// Covers what changes on the way to the host: `...` becomes `*__varargs__`, a `try` with a binding
// becomes `with`, an empty body gets `pass`. The annotation of a parameter is dropped (`c: int`
// prints as `c`), but that of the result is kept.
TEST(DumpPython, ParameterListsAndWith) {
    orvel_test::TempDir dir;
    std::string path = dir.write("p.ov",
                                 "func f(a, b = 1, ...) { try x = open(a) { return x } }\n"
                                 "func g(c: int): int { }\n"
                                 "using * in ..\n");
    RunResult r = orvel_run({"-p", path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kPreludeText +
                         "def f(a, b=1, *__varargs__):\n  with open(a) as x:\n    return x\n"
                         "def g(c) -> int:\n  pass\nfrom .. import *\n");
}

// With -p and -b both given, stdout must hold the -p text and nothing after it, which the
// comparison of the whole output checks.
TEST(DumpPython, OnlyTheFirstPrintedFormIsProduced) {
    RunResult r = orvel_run({"-p", "-b", "-e", "x = 1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kPreludeText + "x = 1\n");
}

TEST(DumpPython, SyntaxErrorPrintsNothing) {
    // The failure of any run: the same report and status.
    RunResult r = orvel_run({"-p", "-e", "x = = 1"});
    // The status is compared with that of a plain run and not with a fixed number, so this test
    // asks only that both modes agree. The column in the report is that of the second `=`, the
    // fifth character of the line.
    RunResult run = orvel_run({"-e", "x = = 1"});
    EXPECT_EQ(r.status, run.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "SyntaxError: File \"<CLI>\", line 1:5, unexpected token \"=\"\nx = = 1\n    ^\n");
}

// ---- What a run refuses, -p refuses with the run's own report; what has no
// host form, with one line naming the construct and its line.

struct CliCase {
    const char *source;  // given with -e
    // Null also tells the Printed and Refused tests to expect status 1. An empty string would mean
    // something else: success, with the prelude alone on stdout.
    const char *out;     // after the prelude; null: nothing on stdout
    const char *err;
};

class Cli : public ::testing::TestWithParam<CliCase> {};

// One body serves both successes and refusals: a non-null `out` asks for prelude plus text and
// status 0, a null one for an empty stdout and status 1. A refusal must therefore come before the
// prelude is written.
TEST_P(Cli, ExactOutput) {
    const CliCase &c = GetParam();
    RunResult r = orvel_run({"-p", "-e", c.source});
    EXPECT_EQ(r.out, c.out ? kPreludeText + c.out : "") << c.source;
    EXPECT_EQ(r.err, c.err) << c.source;
    EXPECT_EQ(r.status, c.out ? 0 : 1) << c.source;
}

INSTANTIATE_TEST_SUITE_P(
    Printed, Cli,
    ::testing::Values(
        CliCase{"func log(m) { return m }\nx = log(2) + sqrt(4)\ny = tuple(x)",
                "import math\ndef log(m):\n  return m\nx = log(2) + math.sqrt(4)\ny = (x,)\n", ""},
        CliCase{"func f(sqrt) { return sqrt(9) }\nassert(f(g) == 3)\nprint(\"a\")",
                "def f(sqrt):\n  return sqrt(9)\nassert f(g) == 3, '@ \"<CLI>\" line 2:8'\nprint('a', end='')\n", ""},
        CliCase{"x = 1\nclass = 2\nclass_ = 3", "x = 1\nclass__ = 2\nclass_ = 3\n", ""}));

// Programs with no host form. A variable named by a host keyword can be renamed, as `class` is
// above, but a module name cannot: with an underscore added it would import a different module.
INSTANTIATE_TEST_SUITE_P(
    Refused, Cli,
    ::testing::Values(
        CliCase{"assert(x, m)", nullptr, "ValueError: line 1: assert with a computed message has no Python form\n"},
        CliCase{"x = 1\nusing lambda", nullptr, "ValueError: line 2: the module name lambda has no Python form\n"},
        CliCase{"using a.b in .", nullptr, "ValueError: line 1: the imported name a.b has no Python form\n"}));

// What a run refuses: the run's own report and status.
class RunRefuses : public ::testing::TestWithParam<CliCase> {};

// The plain run is checked against the literal text first, and -p against the run. When the report
// itself changes, the first check shows it; when only the two modes drift apart, the later ones
// do.
TEST_P(RunRefuses, SoDoesDumpPython) {
    const CliCase &c = GetParam();
    RunResult run = orvel_run({"-e", c.source});
    RunResult r = orvel_run({"-p", "-e", c.source});
    EXPECT_EQ(run.err, c.err) << c.source;
    EXPECT_EQ(run.status, 1) << c.source;
    EXPECT_EQ(r.out, "") << c.source;
    EXPECT_EQ(r.err, run.err) << c.source;
    EXPECT_EQ(r.status, run.status) << c.source;
}

// The columns point at the offending part and not at the statement: 22 is the `...` after
// `return`, since the one in the parameter list is valid, and 11 is the second `a` of `f(a, a)`.
// `out` is null throughout because this test does not read it.
INSTANTIATE_TEST_SUITE_P(
    HostChecks, RunRefuses,
    ::testing::Values(
        CliCase{"None = 4", nullptr,
                "SyntaxError: File \"<CLI>\", line 1:1, None is not a name in orvel: write nil\nNone = 4\n^\n"},
        CliCase{"f() = 3", nullptr, "SyntaxError: File \"<CLI>\", line 1:1, cannot assign to a function call\nf() = 3\n^\n"},
        CliCase{"func f(...) { return ... }", nullptr,
                "SyntaxError: File \"<CLI>\", line 1:22, '...' cannot be used here\n"
                "func f(...) { return ... }\n                     ^\n"},
        // The host's compiler.
        CliCase{"x = 1\nbreak", nullptr, "SyntaxError: File \"<CLI>\", line 2:1, 'break' outside loop\nbreak\n^\n"},
        CliCase{"func f(a, a) { }", nullptr,
                "SyntaxError: File \"<CLI>\", line 1:11, duplicate argument 'a' in function definition\n"
                "func f(a, a) { }\n          ^\n"}));

// ---- Deep trees: the deepest program of each shape that the front end
// accepts, through the binary.

struct DeepShape {
    // Also becomes part of the test's name, with spaces turned into underscores, so it must be
    // unique and otherwise hold only letters, digits and underscores.
    const char *name;
    // Called with many values of n during the search for the limit. If n levels are accepted,
    // fewer must be too, or the search finds a wrong boundary.
    std::function<std::string(int)> source;  // a program nested n levels
    // An empty string means that the run succeeds: the expected status is derived from this field.
    const char *run_err;  // how a run of the deepest program ends
    const char *printed;  // -p's refusal of it, or null when it prints
};

// `n` must not be negative, as the cast would turn it into a huge size for reserve. Zero gives an
// empty string, which the outermost line of an indented text relies on.
std::string repeat(std::string_view s, int n) {
    std::string out;
    out.reserve(s.size() * size_t(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Only a SyntaxError counts as a refusal. Another exception leaves this function and fails the
// test, so that an unrelated failure is not taken for the nesting limit.
bool accepted(const std::string &src) {
    try {
        parse_orvel(src);
        return true;
    } catch (const orvel::SyntaxError &) {
        return false;
    }
}

// The largest n for which the front end accepts the shape (it refuses
// nesting deeper than its limit).
int deepest(const DeepShape &shape) {
    // The two ends must straddle the limit, which the next two checks confirm. They are EXPECT and
    // not ASSERT because a fatal assertion of GoogleTest can only stand in a function that returns
    // void.
    int lo = 1, hi = 20000;
    EXPECT_TRUE(accepted(shape.source(lo))) << shape.name;
    EXPECT_FALSE(accepted(shape.source(hi))) << shape.name;
    // `lo` stays accepted and `hi` stays refused until they are neighbours. The first probe is (1
    // + 20000) / 2 = 10000; if that is refused, the next is 5000. About 15 parses settle it.
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        (accepted(shape.source(mid)) ? lo : hi) = mid;
    }
    return lo;
}

// The names the programs never define end their runs; -p refuses what the
// host's reader could not read back (its own, shallower limits).
const char *const kUndefinedA = "NameError: name 'a' is not defined\n";
// The callee is looked up before its arguments are evaluated, so nested calls fail on the
// outermost `f` whatever is inside.
const char *const kUndefinedF = "NameError: name 'f' is not defined\n";
const char *const kDeepBlock = "ValueError: line 1: a block nested this deep has no Python form\n";
const char *const kDeepBrackets = "ValueError: line 1: brackets nested this deep has no Python form\n";

// Whether a shape is refused depends on what its printed form nests. `1 - 1 - 1` groups to the
// left and prints flat, so its refusal is null, while `1 - (1 - (1` keeps its parentheses and
// meets the bracket limit. A run may succeed all the same, as the run does not go through the
// printed text.
const DeepShape kDeepShapes[] = {
    {"blocks", [](int n) { return repeat("{", n) + "a()" + repeat("}", n); }, kUndefinedA, kDeepBlock},
    {"if lines", [](int n) { return repeat("if a {\n", n) + "b()\n" + repeat("}\n", n); }, kUndefinedA,
     "ValueError: line 101: a block nested this deep has no Python form\n"},
    {"calls", [](int n) { return "x = " + repeat("f(", n) + "1" + repeat(")", n); }, kUndefinedF, kDeepBrackets},
    {"left chain", [](int n) { return "x = 1" + repeat(" - 1", n); }, "", nullptr},
    {"right chain", [](int n) { return "x = 1" + repeat(" ^ 1", n); }, "", nullptr},
    {"grouped right chain", [](int n) { return "x = " + repeat("1 - (", n) + "1" + repeat(")", n); }, "",
     kDeepBrackets},
    {"unary", [](int n) { return "x = " + repeat("-", n) + "1"; }, "", nullptr},
    {"not", [](int n) { return "x = " + repeat("!", n) + "a"; }, kUndefinedA, nullptr},
    {"lists", [](int n) { return "x = " + repeat("[", n) + repeat("]", n); }, "", kDeepBrackets},
    {"subscripts", [](int n) { return "x = " + repeat("a[", n) + "0" + repeat("]", n); }, kUndefinedA, kDeepBrackets},
    {"conditionals", [](int n) { return "x = " + repeat("a ? b : ", n) + "c"; }, kUndefinedA, nullptr},
    {"lambdas", [](int n) { return "x = " + repeat("y -> ", n) + "y"; }, "", nullptr},
    {"anonymous functions", [](int n) { return repeat("f(func {", n) + repeat("})", n); }, kUndefinedF, kDeepBlock},
};

// Both tests written for this fixture run once for each shape: the one through the binary below,
// and the one on a small stack further down.
class Deep : public ::testing::TestWithParam<DeepShape> {};

TEST_P(Deep, DeepestAcceptedProgramCompiles) {
    // The host's compiler takes the deepest tree of every shape, whatever
    // its own recursion limit: a run ends as the program does, and -p (which
    // checks the tree as a run does) prints it or refuses it in one line.
    const DeepShape &shape = GetParam();
    int n = deepest(shape);
    // Also catches a search that went wrong: if no probe is accepted, `hi` shrinks to 2 and
    // deepest returns 1.
    EXPECT_GT(n, 1000) << shape.name;
    orvel_test::TempDir dir;
    std::string path = dir.write("deep.ov", shape.source(n));
    RunResult run = orvel_run({path});
    EXPECT_EQ(run.err, shape.run_err) << shape.name;
    // Tests the first character of the expected error, so an empty text asks for status 0.
    EXPECT_EQ(run.status, *shape.run_err ? 1 : 0) << shape.name;
    RunResult r = orvel_run({"-p", path});
    // Both outcomes fix status and stderr, but the text of a successful print is not compared
    // here.
    if (shape.printed) {
        EXPECT_EQ(r.err, shape.printed) << shape.name;
        EXPECT_EQ(r.status, 1) << shape.name;
        EXPECT_EQ(r.out, "") << shape.name;
    } else {
        EXPECT_EQ(r.err, "") << shape.name;
        EXPECT_EQ(r.status, 0) << shape.name;
    }
}

// GoogleTest accepts only letters, digits and underscores in the name of a parameterized test, so
// "if lines" becomes "if_lines".
INSTANTIATE_TEST_SUITE_P(Shapes, Deep, ::testing::ValuesIn(kDeepShapes),
                         [](const ::testing::TestParamInfo<DeepShape> &info) {
                             std::string n = info.param.name;
                             for (char &c : n)
                                 if (c == ' ') c = '_';
                             return n;
                         });

// ---- The host's reader nests blocks and brackets less deep than its
// compiler: the deepest program of each shape that python3.11 reads prints,
// one level deeper is refused.

struct ReaderLimit {
    const char *name;
    std::function<std::string(int)> source;
    // This is the n given to `source`, which is not always the depth of the printed text: the "and
    // chain" case prints one pair of parentheses fewer than it has operators.
    int deepest;        // the deepest that prints
    const char *error;  // the refusal one level deeper
};

class HostReader : public ::testing::TestWithParam<ReaderLimit> {};

// Checks the limit from both sides. The host must read the text printed at the limit, so the limit
// is not too generous, and one level more must be refused, so a change in either direction fails.
TEST_P(HostReader, DeepestReadableProgramPrintsAndNoDeeper) {
    const ReaderLimit &limit = GetParam();
    orvel_test::TempDir dir;
    std::string readable = dir.write("readable.ov", limit.source(limit.deepest));
    RunResult r = orvel_run({"-p", readable});
    EXPECT_EQ(r.status, 0) << limit.name;
    EXPECT_EQ(r.err, "") << limit.name;
    // The printed text goes to the host on stdin and is only compiled. Running it would fail,
    // since names such as `a` and `f` are never defined.
    orvel_test::RunOptions text;
    text.input = r.out;
    RunResult host = orvel_test::run_program(
        "/usr/bin/python3.11", {"-c", "import sys; compile(sys.stdin.read(), 'printed', 'exec')"}, text);
    EXPECT_EQ(host.err, "") << limit.name;
    EXPECT_EQ(host.status, 0) << limit.name;

    std::string deeper = dir.write("deeper.ov", limit.source(limit.deepest + 1));
    RunResult refused = orvel_run({"-p", deeper});
    EXPECT_EQ(refused.status, 1) << limit.name;
    EXPECT_EQ(refused.out, "") << limit.name;
    EXPECT_EQ(refused.err, limit.error) << limit.name;
}

INSTANTIATE_TEST_SUITE_P(
    Limits, HostReader,
    ::testing::Values(
        ReaderLimit{"blocks", [](int n) { return repeat("{", n) + "a()" + repeat("}", n); }, 99,
                    "ValueError: line 1: a block nested this deep has no Python form\n"},
        ReaderLimit{"if lines", [](int n) { return repeat("if a {\n", n) + "b()\n" + repeat("}\n", n); }, 99,
                    "ValueError: line 101: a block nested this deep has no Python form\n"},
        ReaderLimit{"anonymous functions", [](int n) { return repeat("f(func {", n) + repeat("})", n); }, 99,
                    "ValueError: line 1: a block nested this deep has no Python form\n"},
        ReaderLimit{"calls", [](int n) { return "x = " + repeat("f(", n) + "1" + repeat(")", n); }, 200,
                    "ValueError: line 1: brackets nested this deep has no Python form\n"},
        // The printer's own parentheses: the host flattens `a and b and c`.
        ReaderLimit{"and chain", [](int n) { return "y = 1\nx = a" + repeat(" and b", n); }, 201,
                    "ValueError: line 2: brackets nested this deep has no Python form\n"}),
    [](const ::testing::TestParamInfo<ReaderLimit> &info) {
        std::string n = info.param.name;
        for (char &c : n)
            if (c == ' ') c = '_';
        return n;
    });

// Runs `fn` on a thread whose stack holds `bytes`.
void on_stack_of(size_t bytes, const std::function<void()> &fn) {
    // Carries the function in and an exception out through the single pointer that a pthread gets.
    // It lives on the caller's stack, which is sound because the caller joins the thread before it
    // returns.
    struct Job {
        const std::function<void()> *fn;
        std::exception_ptr error;
    } job{&fn, nullptr};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // A failed ASSERT leaves only this function: `fn` is then not run, and the caller carries on
    // with whatever its variables held before.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void *p) -> void * {
                      auto *j = static_cast<Job *>(p);
                      try {
                          (*j->fn)();
                      } catch (...) {
                          // An exception must not leave the thread's start function, as that would
                          // end the process. It is kept here and thrown again on the calling
                          // thread.
                          j->error = std::current_exception();
                      }
                      return nullptr;
                  },
                  &job),
              0);
    // Only after the join may `job.error` be read. The rethrow comes last, so that the attributes
    // are released first.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    if (job.error) std::rethrow_exception(job.error);
}

TEST_P(Deep, PrinterNeedsLittleStack) {
    // The deepest tree of each shape prints on a stack of 1 MiB, an eighth of
    // the main thread's.
    const DeepShape &shape = GetParam();
    // The search and the parse run on the test's own thread. Only the printer is put on the small
    // stack, so the test says nothing about the stack that the front end needs.
    int n = deepest(shape);
    orvel::ast::Tree tree = parse_orvel(shape.source(n));
    std::string text, on_main;
    on_stack_of(size_t(1) << 20, [&] { text = python::dump(tree.root); });
    on_main = python::dump(tree.root);
    // A plain truth check instead of EXPECT_EQ, which would write both very long texts into the
    // report on failure.
    EXPECT_TRUE(text == on_main) << shape.name;
}

TEST(DeepText, TreesAsDeepAsTheBoundPrint) {
    // As deep as any tree that enters: nested negations and calls, and
    // blocks (whose indentation grows the text by the square of their depth).
    constexpr int kDepth = orvel::ast::kMaxNesting;
    // The nodes are built directly and not parsed, so the depth is set by kMaxNesting itself and
    // not by what the front end accepts for a given shape.
    bridge_test::Builder b;
    // Each of the three starts as a leaf and is wrapped once per round, so that after the loop it
    // has kDepth levels around that leaf.
    Node *neg = b.num(1), *call = b.num(1), *block = b.n(Kind::Pass);
    for (int i = 0; i < kDepth; ++i) {
        neg = b.n(Kind::UnaryOp, {b.n(Kind::USub), neg});
        call = b.call(b.name("f"), {call});
        // The `if` takes its condition, its body and its else branch, the last being empty, so
        // that no `else` is printed.
        block = b.n(Kind::If, {b.name("a"), b.l({block}), b.l()});
    }
    Node *tree = b.module({b.expr(neg), b.expr(call), block});
    std::string text = python::dump(tree);
    std::string expected = kPreludeText + repeat("-", kDepth) + "1\n" + repeat("f(", kDepth) + "1" +
                           repeat(")", kDepth) + "\n";
    // Level i is indented by 2 * i spaces, and the final `pass` by 2 * kDepth with no line feed
    // after it. For a depth of 3 that is 0 + 2 + 4 + 6 = 12 spaces of indentation.
    for (int i = 0; i < kDepth; ++i) expected += repeat("  ", i) + "if a:\n";
    expected += repeat("  ", kDepth) + "pass";
    EXPECT_TRUE(text == expected) << text.size() << " characters against " << expected.size();
}

// The parentheses carry meaning: 1 - (1 - (1 - 1)) is 0, while 1 - 1 - 1 - 1 is -2. Repeated minus
// signs need none.
TEST(DeepText, ParenthesesOfAGroupedChain) {
    EXPECT_EQ(after_prelude("x = 1 - (1 - (1 - 1))"), "x = 1 - (1 - (1 - 1))");
    EXPECT_EQ(after_prelude("x = ---1"), "x = ---1");
}

// ---- The host runs the printed program as orvel runs the source.

struct Runnable {
    const char *name;
    const char *source;
};

class SameOutput : public ::testing::TestWithParam<Runnable> {};

// Both runs get the same two arguments and the same working directory, since some programs print
// ARGV and others import relative to where they are.
TEST_P(SameOutput, HostRunsThePrintedProgram) {
    const Runnable &prog = GetParam();
    orvel_test::TempDir dir;
    std::string path = dir.write("prog.ov", prog.source);
    RunResult ran = orvel_run({path, "first", "second"}, dir.str());
    // Fatal, because the output of a failed run would be no measure for the host's output.
    ASSERT_EQ(ran.status, 0) << ran.err;
    ASSERT_EQ(ran.err, "");
    RunResult text = orvel_run({"-p", path});
    ASSERT_EQ(text.status, 0) << text.err;
    std::string py = dir.write("prog.py", text.out);
    orvel_test::RunOptions in_dir;
    in_dir.cwd = dir.str();
    RunResult host = orvel_test::run_program("/usr/bin/python3.11", {py, "first", "second"}, in_dir);
    EXPECT_EQ(host.err, "") << text.out;
    EXPECT_EQ(host.status, 0);
    EXPECT_EQ(host.out, ran.out) << prog.name << "\n" << text.out;
}

// The programs are chosen so that a slip in printing changes the output. (2 ^ 3) ^ 2 is 64, but
// 512 without its parentheses. In "names", lambda + lambda_ is 3; if both were printed as
// `lambda_`, the second assignment would win and the sum would be 4.
INSTANTIATE_TEST_SUITE_P(
    Programs, SameOutput,
    ::testing::Values(
        Runnable{"arithmetic",
                 "println(1 + 2 * 3, (1 + 2) * 3, 2 ^ 3 ^ 2, (2 ^ 3) ^ 2, -2 ^ 2, (-2) ^ 2, 10 - (4 - 3))\n"
                 "println(7 << 2 >> 1, 6 & 3 | 8, ~5, 2 ^ -1 * 4)\n"},
        Runnable{"logic",
                 "a = 1; b = 2\n"
                 "println(!a == b ? \"yes\" : \"no\", a < b ? \"lt\" : \"ge\", (a or b) + 1, a and b and 3)\n"
                 "println(a === a ? 1 : 0, a !== b ? 1 : 0, (1 < 2) == (3 < 4) ? 5 : 6)\n"},
        Runnable{"functions",
                 "func fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2) }\n"
                 "func total(first, ...) { s = first; for n in ... { s += n }; return s }\n"
                 "func greet(name, greeting = \"Hello\") { return \"\\(greeting\\), \\(name\\)!\" }\n"
                 "square = x -> x * x\n"
                 "add = x -> y -> x + y\n"
                 "println(fib(15), total(1, 2, 3, 4), greet(\"Ada\"), greet(\"Alan\", greeting = \"Hi\"))\n"
                 "println(square(7), add(2)(3), [x -> x + 1][0](1))\n"
                 "evens = list(filter(func (n) { return n & 1 == 0 }, 1 .. 10))\n"
                 "println(#evens, evens[0], evens[#evens - 1])\n"},
        Runnable{"loops and ranges",
                 "s = 0\n"
                 "for i in 1 .. 10 { s += i }\n"
                 "for i in 10 .. 1 by -3 { s += i }\n"
                 "step = 2\n"
                 "for i in 0 .. 8 by step { s += i }\n"
                 "n = 0\n"
                 "loop { n += 1; if n > 5 { break } }\n"
                 "while n > 0 { n -= 2 }\n"
                 "println(s, n)\n"
                 "println(i) for i in 1 ..< 4\n"
                 "for a, b in [[1, 2], [3, 4]] { println(a + b) }\n"},
        Runnable{"types",
                 "type Point {\n"
                 "  func $Point(x, y = 0) { $x = x; $y = y }\n"
                 "  attr $size { return $x + $y }\n"
                 "  operator + (other) { return Point($x + other.x, $y + other.y) }\n"
                 "  operator - { return Point(-$x, -$y) }\n"
                 "  func origin() { return Point(0) }\n"
                 "}\n"
                 "p = Point(1, 2) + Point(3)\n"
                 "q = -p\n"
                 "println(p.x, p.y, p.size, q.x, Point.origin().size)\n"},
        Runnable{"strings and errors",
                 "name = \"orvel\"\n"
                 "println(\"Hello from \\(name\\)! `#name` letters, tab:\\t|\", 'it\\'s', \"say \\\"hi\\\"\")\n"
                 "println(\"100% of `3 + 4`\", char(97), isa(name, str) ? \"str\" : \"other\")\n"
                 "try { throw ValueError(\"bad\") } catch e : ValueError { println(\"caught\", e) } "
                 "finally { println(\"done\") }\n"
                 "println(tuple(1, 2)[1], ARGV[0], #ARGV)\n"},
        Runnable{"names",
                 "lambda = 1\nlambda_ = 2\nprintln(lambda + lambda_)\n"
                 "func pass(with, is = 10) { extern from; from = with + is; return from }\n"
                 "println(pass(1), from)\n"
                 "type del { func $del(as) { $v = as } }\n"
                 "println(del(5).v)\n"
                 "try { throw ValueError(\"x\") } catch except : ValueError { println(except) }\n"
                 "for as in [1, 2] { f = def -> def + as; println(as, f(as)) }\n"
                 "extern ARGV, sys\nsys = 3\nprintln(#ARGV, sys)\n"},
        Runnable{"imports",
                 "using path, sep in os\nprintln(path.basename(\"/a/b\"), sep)\n"
                 "using os.path\nprintln(os.path.join(\"a\", \"b\"))\n"
                 "try { using x, y in . } catch e : ImportError { println(e) }\n"
                 "try { using * in .. } catch e : ImportError { println(e) }\n"},
        Runnable{"math",
                 "println(ceil(1.5), floor(-1.5), sqrt(16), fabs(-2), pow(2, 10), exp(0))\n"
                 "println(round(sin(PI * 0.5)), round(cos(0)), tan(0), asin(0), acos(1), atan(0))\n"
                 "println(log10(1000), log(1), PI > 3 ? \"pi\" : \"\")\n"}));

// ---- Meaning: the fixture programs of meaning/ print the same under orvel
// and, printed with -p, under python3.11 with the prelude alone.

std::vector<std::string> meaning_programs() {
    namespace fs = std::filesystem;
    // Called while the tests are being registered, outside any test. directory_iterator throws if
    // the directory is missing, so the fixtures must be in the source tree when the binary starts.
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(fs::path(ORVEL_SOURCE_DIR) / "tests/codegen/python/meaning"))
        if (e.path().extension() == ".ov") out.push_back(e.path().string());
    // The order of directory entries is unspecified; sorting keeps the order of the tests the same
    // from one machine to the next.
    std::sort(out.begin(), out.end());
    return out;
}

class Meaning : public ::testing::TestWithParam<std::string> {};

TEST_P(Meaning, HostPrintsWhatOrvelPrints) {
    const std::string &path = GetParam();
    RunResult ran = orvel_run({path});
    ASSERT_EQ(ran.status, 0) << ran.err;
    ASSERT_EQ(ran.err, "");
    // Two empty outputs would compare equal and prove nothing, so a fixture has to print
    // something.
    ASSERT_NE(ran.out, "");
    RunResult text = orvel_run({"-p", path});
    ASSERT_EQ(text.status, 0) << text.err;
    orvel_test::RunOptions piped;
    piped.input = text.out;
    // The argument `-` makes the host read the program from stdin. Unlike SameOutput, no arguments
    // and no working directory are set, so a fixture should depend on neither.
    RunResult host = orvel_test::run_program("/usr/bin/python3.11", {"-"}, piped);
    EXPECT_EQ(host.err, "") << text.out;
    EXPECT_EQ(host.status, 0);
    EXPECT_EQ(host.out, ran.out) << text.out;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Meaning, ::testing::ValuesIn(meaning_programs()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             // File names may hold characters that a test name may not. Two stems
                             // that differ only in such characters would end up with the same
                             // name, which GoogleTest rejects. The cast is needed because isalnum
                             // is undefined for negative values of char.
                             std::string name = std::filesystem::path(info.param).stem().string();
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
