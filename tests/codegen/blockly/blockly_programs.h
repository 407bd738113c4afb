// Programs that -b prints, and the examples that it prints, for the tests
// that load the documents into Blockly; and where those tests find Blockly.
//
// Blockly comes from npm: scripts/setup.sh installs the test tooling's
// packages (tests/npm) outside the source tree, into the directory whose
// node_modules ORVEL_NODE_MODULES names (the build's setting, or the
// environment variable of that name).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace blockly_test {

namespace fs = std::filesystem;

inline std::string node_modules() {
    const char *dir = std::getenv("ORVEL_NODE_MODULES");
    return dir && *dir ? dir : ORVEL_NODE_MODULES;
}

// The npm packages of the Blockly versions the documents must load in.
inline const char *const kBlocklyPackages[] = {"blockly", "blockly13"};

inline std::string read_file(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

struct Program {
    const char *name;
    const char *source;
};

// Together the programs use every block the translation builds; each
// prints only numbers and texts, which orvel and Python print alike.
inline const Program kPrograms[] = {
    {"numbers",
     "x = 5\n"
     "y = x * 2 + 1\n"
     "println(y)\n"
     "println(x - 3 * 2)\n"
     "println(2 ^ 10)\n"
     "println(-x)\n"
     "println(1.5 * 2)\n"
     "z = 7.0\n"
     "println(z)\n"
     "println(0.25)\n"
     "x += 10\n"
     "x -= 1\n"
     "x *= 2\n"
     "println(x)\n"
     "a, b = 1, 2\n"
     "println(a + b)\n"},
    {"texts",
     "s = \"a & b < c > d\"\n"
     "println(s)\n"
     "println('say \"hi\"')\n"
     "n = 3\n"
     "println(\"n = \" + str(n))\n"
     "println(\"\\(n\\) items at 100% cost `n * 2`\")\n"
     "t = \"x\"\n"
     "t += \"y\"\n"
     "println(t)\n"
     "println(#s)\n"
     "println(str(n) + str(2.5))\n"
     "println(\"n is\", n, 2.5)\n"
     "println()\n"
     "println(s, \"\")\n"},
    {"logic",
     "a = 3\n"
     "b = 4\n"
     "if a < b and b < 10 { println(\"both\") }\n"
     "if a > b or b == 4 { println(\"either\") }\n"
     "if !(a == b) { println(\"not equal\") }\n"
     "if a != b { println(\"neq\") } elif a >= b { println(\"ge\") } else { println(\"else\") }\n"
     "if a <= 2 { println(\"le\") } elif a > 2 { println(\"gt\") }\n"
     "println(a > 2 ? \"big\" : \"small\")\n"
     "v = nil\n"
     "if v == nil { println(\"nothing\") }\n"
     "ok = true\n"
     "if ok and !false { println(\"ok\") }\n"},
    {"lists",
     "xs = [10, 20, 30]\n"
     "println(#xs)\n"
     "println(xs[0])\n"
     "i = 1\n"
     "println(xs[i])\n"
     "println(xs[-1])\n"
     "println(xs[i + 1])\n"
     "xs.append(40)\n"
     "println(#xs)\n"
     "println(xs[3])\n"
     "xs[0] = 11\n"
     "xs[i] = 21\n"
     "println(xs[0] + xs[1])\n"
     "total = 0\n"
     "for v in xs { total += v }\n"
     "println(total)\n"
     "for w in [1, 2] { println(w) }\n"},
    {"loops",
     "for i in 0 ..< 3 { println(i) }\n"
     "for i in 1 .. 3 { println(i) }\n"
     "for i in 0 .. 10 by 5 { println(i) }\n"
     "for i in 5 .. 1 by -2 { println(i) }\n"
     "for i in 10 ..< 0 by -3 { println(i) }\n"
     "for i in range(2) { println(i) }\n"
     "n = 0\n"
     "for i in 0 ..< n { println(\"never\") }\n"
     "for i in n .. n - 1 { println(\"never\") }\n"
     "n = 2\n"
     "for i in 0 ..< n { println(i) }\n"
     "for i in n .. 0 by -1 { println(i) }\n"
     "for i in n ..< 0 by -1 { println(i) }\n"
     "for i in 0 .. n by 2 { println(i) }\n"
     "for i in 0 ..< n + 1 { println(i) }\n"
     "for i in 1 .. 5 by -1 { println(\"never\") }\n"
     "k = 0\n"
     "while k < 6 {\n"
     "  k += 1\n"
     "  if k == 2 { continue }\n"
     "  if k == 5 { break }\n"
     "  println(k)\n"
     "}\n"
     "for j in [1, 2, 3] {\n"
     "  if j == 2 { continue }\n"
     "  println(j)\n"
     "}\n"},
    {"functions",
     "func fact(n) {\n"
     "  if n <= 1 { return 1 }\n"
     "  return n * fact(n - 1)\n"
     "}\n"
     "func fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2) }\n"
     "func show(v) { println(\"value \" + str(v)) }\n"
     "func first_over(xs, limit) {\n"
     "  for v in xs {\n"
     "    if v > limit { return v }\n"
     "  }\n"
     "  return -1\n"
     "}\n"
     "func early(n) {\n"
     "  if n > 2 { return }\n"
     "  println(n)\n"
     "}\n"
     "func maybe(n) {\n"
     "  if n > 0 { return n * 10 }\n"
     "}\n"
     "func main() {\n"
     "  show(fact(5))\n"
     "  helper(3)\n"
     "  early(1)\n"
     "  early(5)\n"
     "  println(first_over([1, 5, 9], 4))\n"
     "  println(first_over([1], 4))\n"
     "  println(fib(10))\n"
     "  println(maybe(2))\n"
     "}\n"
     "func helper(q) { println(q + 1) }\n"
     "main()\n"},
};

// A main chain of 120 statements: it nests 240 levels, far below the level
// where the document's indentation stops growing.
inline std::string long_chain() {
    std::string s = "n = 0\n";
    for (int i = 0; i < 120; ++i) s += "n += " + std::to_string(i % 7) + "\n";
    return s + "println(n)\n";
}

// The programs of examples/ that -b prints (the others use constructs it
// refuses).
inline const char *const kExamples[] = {"hello.ov", "blocks.ov"};

// A program with what orvel prints running it and the file of its document.
struct Printed {
    std::string name;
    std::string output;
    std::string document;  // path
};

// Every program and example, run and printed with -b into `dir`. A program
// that fails either way fails the calling test.
inline std::vector<Printed> print_all(orvel_test::TempDir &dir) {
    std::vector<std::pair<std::string, std::string>> sources;  // name, path
    for (const Program &p : kPrograms) sources.emplace_back(p.name, dir.write(std::string(p.name) + ".ov", p.source));
    sources.emplace_back("chain", dir.write("chain.ov", long_chain()));
    for (const char *e : kExamples)
        sources.emplace_back(fs::path(e).stem().string(), std::string(ORVEL_SOURCE_DIR) + "/examples/" + e);
    std::vector<Printed> out;
    for (auto &[name, source] : sources) {
        orvel_test::RunResult run = cli_test::orvel({source});
        EXPECT_EQ(run.err, "") << name;
        orvel_test::RunResult doc = cli_test::orvel({"-b", source});
        EXPECT_EQ(doc.err, "") << name;
        EXPECT_EQ(doc.status, 0) << name;
        out.push_back({name, run.out, dir.write(name + ".xml", doc.out)});
    }
    return out;
}

}  // namespace blockly_test
