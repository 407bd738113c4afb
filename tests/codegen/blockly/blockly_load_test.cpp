// The documents in real Blockly: every program and example that -b prints
// is loaded into a headless workspace of each Blockly version by
// load_blockly.js (which fails on any console message and on any block,
// field, input or nesting that the loaded workspace does not give back),
// turned into Python by Blockly's own generator, and run; the Python must
// print what orvel prints running the program. Without Node or Blockly the
// test fails.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "blockly_programs.h"
#include "cli/cli.h"

namespace {

using namespace blockly_test;

// Runs load_blockly.js with the Blockly of `package` over the documents;
// its report.
orvel_test::RunResult load(const std::string &package, const std::vector<std::string> &documents) {
    orvel_test::RunOptions node;
    node.env["NODE_PATH"] = node_modules();
    std::vector<std::string> args{std::string(ORVEL_SOURCE_DIR) + "/tests/codegen/blockly/load_blockly.js", package};
    args.insert(args.end(), documents.begin(), documents.end());
    return orvel_test::run_program(ORVEL_NODE, args, node);
}

// Fails the test when Node or a Blockly version is missing.
#define REQUIRE_BLOCKLY()                                                                            \
    ASSERT_TRUE(fs::exists(ORVEL_NODE)) << "node is not installed: " << ORVEL_NODE;                  \
    for (const char *package : kBlocklyPackages)                                                     \
    ASSERT_TRUE(fs::exists(fs::path(node_modules()) / package / "package.json"))                     \
        << package << " is not installed in " << node_modules() << " (scripts/setup.sh installs it)"

TEST(BlocklyLoad, ProgramsLoadUnchangedAndComputeWhatOrvelComputes) {
    REQUIRE_BLOCKLY();
    orvel_test::TempDir dir;
    std::vector<Printed> printed = print_all(dir);
    ASSERT_FALSE(HasFailure());
    std::vector<std::string> documents;
    std::string want_report;
    for (const Printed &p : printed) {
        documents.push_back(p.document);
        want_report += "ok " + p.document + "\n";
    }
    for (const std::string package : kBlocklyPackages) {
        orvel_test::RunResult loaded = load(package, documents);
        ASSERT_EQ(loaded.out, want_report) << package << "\n" << loaded.err;
        ASSERT_EQ(loaded.status, 0) << package << "\n" << loaded.err;
        for (const Printed &p : printed) {
            fs::path python = dir.path() / (p.name + "." + package + ".py");
            orvel_test::RunResult ran = orvel_test::run_program("/usr/bin/python3.11", {python.string()});
            EXPECT_EQ(ran.err, "") << package << " " << p.name << "\n" << read_file(python);
            EXPECT_EQ(ran.out, p.output) << package << " " << p.name << "\n" << read_file(python);
        }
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
        // The start of the failure line's reason, with Blockly 12 and 13.
        std::map<std::string, std::string> report;
    } cases[] = {
        // A text in an arithmetic input: 12 unplugs it, 13 refuses the
        // document.
        {"unplugged", head + "<block type=\"text_print\"><value name=\"TEXT\"><block type=\"math_arithmetic\">"
                             "<field name=\"OP\">ADD</field><value name=\"A\"><block type=\"text\"><field "
                             "name=\"TEXT\">n</field></block></value><value name=\"B\">" + number("1") +
                             "</value></block></value></block></xml>",
         {{"blockly", "workspace differs"}, {"blockly13", "Connection checks failed"}}},
        // An operator value outside the dropdown.
        {"dropdown", head + "<block type=\"text_print\"><value name=\"TEXT\"><block type=\"math_arithmetic\">"
                            "<field name=\"OP\">MULT</field><value name=\"A\">" + number("2") +
                            "</value><value name=\"B\">" + number("3") + "</value></block></value></block></xml>",
         {{"blockly", "console.warn"}, {"blockly13", "console.warn"}}},
        // A call of the other kind of procedure gets a definition of its own.
        {"procedure", head + "<block type=\"procedures_defreturn\"><field name=\"NAME\">f</field><value "
                             "name=\"RETURN\">" + number("1") + "</value></block><block "
                             "type=\"procedures_callnoreturn\"><mutation name=\"f\"/></block></xml>",
         {{"blockly", "workspace differs"}, {"blockly13", "workspace differs"}}},
        // A number field keeps JavaScript's form of its number.
        {"number", head + "<block type=\"text_print\"><value name=\"TEXT\">" + number("7.0") +
                          "</value></block></xml>",
         {{"blockly", "workspace differs"}, {"blockly13", "workspace differs"}}},
    };
    orvel_test::TempDir dir;
    std::vector<std::string> documents;
    for (const Case &c : cases) documents.push_back(dir.write(std::string(c.name) + ".xml", c.document));
    for (const std::string package : kBlocklyPackages) {
        orvel_test::RunResult loaded = load(package, documents);
        EXPECT_EQ(loaded.status, 1) << package;
        std::istringstream lines(loaded.out);
        std::string line;
        for (size_t i = 0; i < documents.size(); ++i) {
            ASSERT_TRUE(std::getline(lines, line)) << package << "\n" << loaded.out << loaded.err;
            std::string want = "FAIL " + documents[i] + ": " + cases[i].report.at(package);
            EXPECT_EQ(line.substr(0, want.size()), want) << package << ": " << line;
        }
    }
}

}  // namespace
