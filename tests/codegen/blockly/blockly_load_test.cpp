// The documents in real Blockly: every program of the table is printed with
// -b, loaded into a headless Blockly 12 workspace by load_blockly.js (which
// fails on any console message and on any block, field, input or nesting
// that the loaded workspace does not give back), turned into Python by
// Blockly's own generator, and run; the Python must print what orvel prints
// running the program.
//
// Blockly comes from npm: scripts/setup.sh installs the test tooling's
// packages (tests/npm) outside the source tree, into the directory whose
// node_modules ORVEL_NODE_MODULES names (the build's setting, or the
// environment variable of that name). Without Blockly there the test fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace {

namespace fs = std::filesystem;

std::string node_modules() {
    const char *dir = std::getenv("ORVEL_NODE_MODULES");
    return dir && *dir ? dir : ORVEL_NODE_MODULES;
}

struct Program {
    const char *name;
    const char *source;
};

// Together the programs use every block the translation builds; each
// prints only numbers and texts, which orvel and Python print alike.
const Program kPrograms[] = {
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
     "println(str(n) + str(2.5))\n"},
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

std::string read_file(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs load_blockly.js over the documents; its report.
orvel_test::RunResult load(const std::vector<std::string> &documents) {
    orvel_test::RunOptions node;
    node.env["NODE_PATH"] = node_modules();
    std::vector<std::string> args{std::string(ORVEL_SOURCE_DIR) + "/tests/codegen/blockly/load_blockly.js"};
    args.insert(args.end(), documents.begin(), documents.end());
    return orvel_test::run_program(ORVEL_NODE, args, node);
}

// Fails the test when Node or Blockly is missing.
#define REQUIRE_BLOCKLY()                                                                              \
    ASSERT_TRUE(fs::exists(ORVEL_NODE)) << "node is not installed: " << ORVEL_NODE;                    \
    ASSERT_TRUE(fs::exists(fs::path(node_modules()) / "blockly" / "package.json"))                     \
        << "Blockly is not installed in " << node_modules() << " (scripts/setup.sh installs it)"

TEST(BlocklyLoad, ProgramsLoadUnchangedAndComputeWhatOrvelComputes) {
    REQUIRE_BLOCKLY();
    orvel_test::TempDir dir;
    std::map<std::string, std::string> expected;
    std::vector<std::string> documents;
    for (const Program &p : kPrograms) {
        std::string source = dir.write(std::string(p.name) + ".ov", p.source);
        orvel_test::RunResult run = cli_test::orvel({source});
        ASSERT_EQ(run.err, "") << p.name;
        expected[p.name] = run.out;
        orvel_test::RunResult doc = cli_test::orvel({"-b", source});
        ASSERT_EQ(doc.err, "") << p.name;
        ASSERT_EQ(doc.status, 0) << p.name;
        documents.push_back(dir.write(std::string(p.name) + ".xml", doc.out));
    }

    orvel_test::RunResult loaded = load(documents);
    std::string want_report;
    for (const std::string &d : documents) want_report += "ok " + d + "\n";
    ASSERT_EQ(loaded.out, want_report) << loaded.err;
    ASSERT_EQ(loaded.status, 0) << loaded.err;

    for (const Program &p : kPrograms) {
        fs::path python = dir.path() / (std::string(p.name) + ".py");
        orvel_test::RunResult ran = orvel_test::run_program("/usr/bin/python3.11", {python.string()});
        EXPECT_EQ(ran.err, "") << p.name << "\n" << read_file(python);
        EXPECT_EQ(ran.out, expected[p.name]) << p.name << "\n" << read_file(python);
    }
}

// The loader is strict where the translation had to be: each of these
// documents is what a plain translation would print, and Blockly changes
// each on load.
TEST(BlocklyLoad, LoaderReportsWhatBlocklyChanges) {
    REQUIRE_BLOCKLY();
    const std::string head = "<xml xmlns=\"http://www.w3.org/1999/xhtml\">";
    auto number = [](const char *n) {
        return std::string("<block type=\"math_number\"><field name=\"NUM\">") + n + "</field></block>";
    };
    struct Case {
        const char *name;
        std::string document;
        const char *report;  // the start of the failure line's reason
    } cases[] = {
        // A text in an arithmetic input is unplugged.
        {"unplugged", head + "<block type=\"text_print\"><value name=\"TEXT\"><block type=\"math_arithmetic\">"
                             "<field name=\"OP\">ADD</field><value name=\"A\"><block type=\"text\"><field "
                             "name=\"TEXT\">n</field></block></value><value name=\"B\">" + number("1") +
                             "</value></block></value></block></xml>",
         "workspace differs"},
        // An operator value outside the dropdown.
        {"dropdown", head + "<block type=\"text_print\"><value name=\"TEXT\"><block type=\"math_arithmetic\">"
                            "<field name=\"OP\">MULT</field><value name=\"A\">" + number("2") +
                            "</value><value name=\"B\">" + number("3") + "</value></block></value></block></xml>",
         "console.warn"},
        // A call of the other kind of procedure gets a definition of its own.
        {"procedure", head + "<block type=\"procedures_defreturn\"><field name=\"NAME\">f</field><value "
                             "name=\"RETURN\">" + number("1") + "</value></block><block "
                             "type=\"procedures_callnoreturn\"><mutation name=\"f\"/></block></xml>",
         "workspace differs"},
        // A number field keeps JavaScript's form of its number.
        {"number", head + "<block type=\"text_print\"><value name=\"TEXT\">" + number("7.0") +
                          "</value></block></xml>",
         "workspace differs"},
    };
    orvel_test::TempDir dir;
    std::vector<std::string> documents;
    for (const Case &c : cases) documents.push_back(dir.write(std::string(c.name) + ".xml", c.document));
    orvel_test::RunResult loaded = load(documents);
    EXPECT_EQ(loaded.status, 1);
    std::istringstream lines(loaded.out);
    std::string line;
    for (size_t i = 0; i < documents.size(); ++i) {
        ASSERT_TRUE(std::getline(lines, line)) << loaded.out << loaded.err;
        std::string want = "FAIL " + documents[i] + ": " + cases[i].report;
        EXPECT_EQ(line.substr(0, want.size()), want) << line;
    }
}

}  // namespace
