// Whole programs through the built command: one that uses everything the
// front end parses, with its exact output, and the programs in examples/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli.h"

namespace {

using cli_test::orvel;

// The delimiter `ov` is needed because the program itself contains `)"`, as in its interpolated
// strings, which would end a plain raw string. Statements build on earlier ones, so an edit can
// change later output: `x` goes 10, 15, 7, 3, since dividing whole numbers drops the fraction, and
// 3 then selects the `big` branch. `Vec.count` prints 5 because the constructor has run for `v`,
// `Vec(1, 1)`, their sum, the negation and the `Vec(4, 5)` built earlier in the same `println`.
// `worker.join()` must stay before `done` is printed, or the list could still be empty.
const char *const kProgram = R"ov(// statements and control flow
x = 10
x += 5
x /= 2
x %= 4
println("x =", x)
a, b = 1, 2
a, b = b, a
println(a, b)
extern g
if x > 2 { println("big") } elif x == 3 { println("three") } else { println("small") }
i = 0
while i < 3 { i += 1 }
loop { i -= 1; break if i == 1 }
println("i", i)
for k in 1 .. 3 { print(k, "") }
println()
for k in 10 .. 1 by -3 { print(k, "") }
println()
for k in 0 ..< 10 by 4 { print(k, "") }
println()
println(n) for n in [7, 8]
s = 0
for k : 1 .. 100 { continue if k % 2 == 0; s += k }
println("odd sum", s)
// functions
func add(a, b = 2) { return a + b }
func pair(): int { return 1, 2 }
func var(first, ...) { return first, [...] }
println(add(1), add(1, 5), pair(), var(1, 2, 3))
double = x -> x * 2
plus = (a, b) -> a + b
block = (n) -> { return n ^ 2 }
println(double(4), plus(2, 3), block(3))
println(list(map(x -> x + 1, [1, 2])))
println(func (a) { return a * 3 }(3))
func { println("anon stmt") }
apply = (f, v) -> f(v)
println(apply(func (v) { return v + 100 }, 1))
// types
type Shape {
  func $Shape(name) { $name = name }
  func $describe() { return "shape " + $name }
  func make(n) { return Shape(n) }
}
type Vec : Shape {
  { count = 0 }
  func $Vec(x, y) { super("vec"); $x = x; $y = y; Vec.count += 1 }
  attr $len { return sqrt($x * $x + $y * $y) }
  attr $first { return $x }
  attr $first = (v) { $x = v }
  operator + (o) { return Vec($x + o.x, $y + o.y) }
  operator - { return Vec(-$x, -$y) }
  operator == (o) { return $x == o.x and $y == o.y }
  operator [] (i) { return i == 0 ? $x : $y }
  operator # { return 2 }
  func $str() { return "(\($x\), `$y`)" }
  func $describe() { return super.describe() + " " + $str() }
}
v = Vec(3, 4)
println(v.len, #v, v[0], v[1], typeof(v), isa(v, Shape))
w = v + Vec(1, 1)
n = -w
println(w.str(), n.str(), w == Vec(4, 5), Vec.count)
v.first = 6
println(v.str(), v.describe(), Shape.make("s").describe())
// interpolation
name = "orvel"
println("hello \(name\) and `1 + 2` and \(nil\) \(true\) `[1, nil]`")
// try/catch/finally
func risky(n) {
  try {
    if n == 0 { throw ValueError("zero") }
    return 10 / n
  } catch e : ValueError {
    println("caught", e)
    return -1
  } catch e {
    println("other", typeof(e))
  } finally {
    println("finally", n)
  }
}
println(risky(0), risky(3))
try { [][1] } catch e : IndexError { println("index:", e) }
// try with a resource
type Res {
  func $Res(n) { $n = n }
  func $__enter__() { println("enter", $n); return $n * 10 }
  func $__exit__(t, v, tb) { println("exit", $n, t === nil) }
}
try r = Res(1) { println("inside", r) }
try r = Res(2) { throw KeyError("k") } catch e : KeyError { println("handled", e) } finally { println("fin") }
t = (a, b)
println(t, #t, "%d%%" % 5, list(3 .. 1 by -1))
// generators, globals, varargs forwarding, slices, postfix chains
func squares(n) { for i in 0 ..< n { yield i * i } }
println(list(squares(4)))
hits = 0
func hit() { extern hits; hits += 1 }
hit(); hit()
func fwd(...) { return tuple(0, ...) }
func count(...) { return #[...] }
println(hits, fwd(1, 2), count(1, 2, 3)) if true
xs = [5, 6, 7, 8]
println(xs[1:3], xs[:1], xs[2:], "orvel"[1:])
println(i) if i % 2 == 0 for i in 1 .. 4
done = []
worker = spawn((a, b) -> done.append(a * b), 6, 7)
worker.join()
println(done, "\\(not interpolated\\)", 'single \'q\'')
)ov";

// Compared byte for byte, so the trailing spaces in rows such as `1 2 3 ` matter: `print(k, "")`
// writes a separator before its empty second argument. The order of lines also pins down
// evaluation. Both `risky` calls finish, `finally` included, before their results appear as `-1
// 3`. For `Res(2)`, `handled` and `fin` come before `exit 2 true`, so the resource is closed after
// the catch and finally blocks and is passed nil for the error already caught. `inside 10` shows
// that `r` is bound to what `__enter__` returns, not to the `Res` object.
const char *const kOutput = R"out(x = 3
2 1
big
i 1
1 2 3 
10 7 4 1 
0 4 8 
7
8
odd sum 2500
3 6 1, 2 1, [2, 3]
8 5 9
[2, 3]
9
anon stmt
101
5.0 2 3 4 Vec true
(4, 5) (-4, -5) true 5
(6, 4) shape vec (6, 4) shape s
hello orvel and 3 and None True [1, None]
caught zero
finally 0
finally 3
-1 3
index: list index out of range
enter 1
inside 10
exit 1 true
enter 2
handled 'k'
fin
exit 2 true
2, 1 2 5% [3, 2, 1]
[0, 1, 4, 9]
2 0, 1, 2 3
[6, 7] [5] [7, 8] rvel
2
4
[42] (not interpolated) single 'q'
)out";

TEST(RunProgram, EverythingTheFrontEndParses) {
    orvel_test::TempDir dir;
    // The program runs from a file, and the value `write` returns serves as the command's
    // argument.
    cli_test::expect_ending(orvel({dir.write("all.ov", kProgram)}), {0, kOutput});
}

TEST(RunProgram, ExamplesRunCleanly) {
    std::vector<std::string> names;
    // `ORVEL_SOURCE_DIR` must be a string literal, since it is joined to the suffix at compile
    // time. The iterator does not descend into subdirectories, so an example placed in one would
    // not be run.
    for (const auto &entry : std::filesystem::directory_iterator(ORVEL_SOURCE_DIR "/examples"))
        if (entry.path().extension() == ".ov") names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order; sorting makes the runs and their failure traces
    // repeatable.
    std::sort(names.begin(), names.end());
    // Without this minimum, an empty examples directory would pass, because the loop below would
    // check nothing.
    ASSERT_GE(names.size(), 2u);
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        orvel_test::RunOptions opts;
        // The script argument is relative, so it resolves only from the source root.
        opts.cwd = ORVEL_SOURCE_DIR;
        auto r = orvel({"examples/" + name}, opts);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // Exact output is not fixed here, so an example's text may change freely as long as it
        // prints something.
        EXPECT_NE(r.out, "");
    }
}

}  // namespace

// What the host's compiler refuses is an orvel syntax error at the offending
// construct, however the host finds it.
TEST(RunProgram, WhatTheHostCannotCompileIsASyntaxError) {
    struct Case {
        const char *program;
        const char *error;  // after "SyntaxError: File "<CLI>", "
    };
    // Columns count from 1, so the caret line holds one character fewer before the caret: in `x,
    // f() = 1, 2` the call starts at column 4, after three spaces. A tab counts as one column and
    // is repeated in the caret line, which keeps the caret under `return` at 2:2. Each expected
    // text stops at the caret, without a newline.
    const Case cases[] = {
        {"print((a, b))", "line 1:7, a parenthesised name list cannot be used as a value\nprint((a, b))\n      ^"},
        {"try { x } catch e : (ValueError, KeyError) { }",
         "line 1:21, a parenthesised name list cannot be used as a value\n"
         "try { x } catch e : (ValueError, KeyError) { }\n                    ^"},
        {"x = 1\n  y = [(True)]", "line 2:9, True is not a name in orvel: write true\n  y = [(True)]\n        ^"},
        {"None = 1", "line 1:1, None is not a name in orvel: write nil\nNone = 1\n^"},
        {"f() = 1", "line 1:1, cannot assign to a function call\nf() = 1\n^"},
        {"x, f() = 1, 2", "line 1:4, cannot assign to a function call\nx, f() = 1, 2\n   ^"},
        {"[a, 1] = x", "line 1:5, cannot assign to a literal\n[a, 1] = x\n    ^"},
        {"for f() in x { }", "line 1:5, cannot assign to a function call\nfor f() in x { }\n    ^"},
        {"x.y() += 2", "line 1:1, cannot assign to a function call\nx.y() += 2\n^"},
        {"try f() = open(\"x\") { }", "line 1:5, cannot assign to a function call\ntry f() = open(\"x\") { }\n    ^"},
        {"try { } catch e { }\ncatch f : E { }",
         "line 1:9, a catch without a type must be the last catch\ntry { } catch e { }\n        ^"},
        {"x = ...", "line 1:5, '...' cannot be used here\nx = ...\n    ^"},
        {"x = 1\nextern x", "line 2:1, name 'x' is assigned to before extern declaration\nextern x\n^"},
        {"if x {\n\treturn 1\n}", "line 2:2, 'return' outside function\n\treturn 1\n\t^"},
        {"break", "line 1:1, 'break' outside loop\nbreak\n^"},
    };
    std::vector<cli_test::Run> runs;
    // Adds the prefix shared by the cases and the final newline. A refused program must exit with
    // status 1 and print nothing to standard output.
    for (const Case &c : cases)
        runs.push_back({{"-e", c.program}, "", {1, "", std::string("SyntaxError: File \"<CLI>\", ") + c.error + "\n"}});
    cli_test::expect_runs(runs);
    // The same in the interactive loop, which goes on.
    auto r = cli_test::orvel_stdin({}, "x = True\n1\n");
    // The comparison covers the whole error stream, so the second input, `1`, must add no error of
    // its own. Its printed result is not checked here.
    EXPECT_EQ(r.err, "SyntaxError: File \"<STDIN>\", line 1:5, True is not a name in orvel: write true\n"
                     "x = True\n    ^\n");
}
