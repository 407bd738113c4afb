// orvel -s through the built command: what it prints, its failures (one
// line on standard error, nothing on standard output), the deepest trees the
// host's parser gives, and every module of the host's standard library.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include <set>

#include "cli/cli.h"
#include "codegen/ovgen.h"
#include "codegen/ovgen_internal.h"
#include "host/interpreter.h"
#include "host/site.h"

namespace {

using cli_test::orvel;
using orvel::codegen::ovgen::kHeader;

std::string header() { return std::string(kHeader); }

TEST(OvgenCommand, PrintsTheConversionAndALineFeed) {
    auto r = orvel({"-s", "-e", "x = 1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, header() + "\nx = 1\n");

    // A program of nothing but a comment: the header alone, then the line feed.
    r = orvel({"-s", "-e", "# nothing"});
    EXPECT_EQ(r.out, header() + "\n");

    r = cli_test::orvel_stdin({"-s", "-"}, "def f(a):\n    return a\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, header() + "\n\nfunc f(a) {\n  return a\n}\n");
}

// A construct without an orvel form, or host source that the host itself
// rejects: one line on standard error, nothing on standard output.
TEST(OvgenCommand, FailuresAreOneLine) {
    struct Case {
        const char *python;
        const char *err;
    };
    const Case cases[] = {
        {"x = 1\nif (n := 10) > 5:\n    pass\n", "ValueError: line 2: the assignment expression := has no orvel form\n"},
        {"match p:\n    case 1:\n        pass\n", "ValueError: line 1: match has no orvel form\n"},
        {"try:\n    a()\nexcept* E:\n    pass\n", "ValueError: line 1: except* has no orvel form\n"},
        {"async def f():\n    pass\n", "ValueError: line 1: async def has no orvel form\n"},
        {"x = ...\n", "ValueError: line 1: ... (Ellipsis) has no orvel form\n"},
        {"x, *y = z\n", "ValueError: line 1: a starred assignment target has no orvel form\n"},
        {"x = 1j\n", "ValueError: line 1: a complex number has no orvel form\n"},
        {"for i in x:\n    pass\nelse:\n    pass\n", "ValueError: line 1: the else block of a loop has no orvel form\n"},
        {"try:\n    pass\nexcept E:\n    pass\nelse:\n    pass\n",
         "ValueError: line 1: the else block of a try statement has no orvel form\n"},
        {"f(**kw)\n", "ValueError: line 1: a keyword argument without a name (**) has no orvel form\n"},
        {"def (\n", "SyntaxError: invalid syntax (<STDIN>, line 1)\n"},
        {"if x:\n  y\n z\n", "IndentationError: unindent does not match any outer indentation level (<STDIN>, line 3)\n"},
        {"# coding: no-such-codec\nx = 1\n", "SyntaxError: unknown encoding: no-such-codec (<STDIN>, line 0)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.python);
        auto r = cli_test::orvel_stdin({"-s", "-"}, c.python);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

// Host source in another encoding than UTF-8 is read by its coding
// declaration.
TEST(OvgenCommand, ReadsTheCodingDeclaration) {
    orvel_test::TempDir dir;
    auto r = orvel({"-s", dir.write("latin.py", "# -*- coding: latin-1 -*-\nx = '\xe9'\n")});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, header() + "\nx = \"\xc3\xa9\"\n");
}

// The printer's table of the host's builtins has a row for each of them
// (the names every module has aside), and where it names orvel's builtin of
// the same meaning, that is the host's own object in a program's namespace.
TEST(OvgenCommand, TheTableOfBuiltinsIsTheHosts) {
    namespace py = pybind11;
    using orvel::codegen::ovgen::detail::kHostBuiltins;
    orvel::host::ensure_started();
    orvel::host::complete_site();  // the builtins as a program that imports sees them
    std::set<std::string> host;
    // (The embedding layer keeps an entry of its own there.)
    for (py::handle name : py::module_::import("builtins").attr("__dict__").attr("keys")())
        if (name.cast<std::string>().rfind("__pybind11_internals", 0) != 0) host.insert(name.cast<std::string>());
    // Not names: the constants; and the names every module has.
    for (const char *not_builtin : {"None", "True", "False", "__name__", "__doc__", "__loader__", "__package__", "__spec__"})
        host.erase(not_builtin);
    std::set<std::string> table;
    std::string program = "using builtins\n";
    for (const auto &row : kHostBuiltins) {
        table.insert(std::string(row.host));
        if (!row.orvel.empty())
            program += "builtins.print(\"" + std::string(row.host) + "\", " + std::string(row.orvel) +
                       " === builtins.__dict__[\"" + std::string(row.host) + "\"])\n";
    }
    for (const std::string &name : host) EXPECT_TRUE(table.count(name)) << name << " has no row";
    for (const std::string &name : table) EXPECT_TRUE(host.count(name)) << name << " is no builtin of the host";

    orvel_test::TempDir dir;
    auto r = orvel({dir.write("same.ov", program)});
    EXPECT_EQ(r.err, "");
    std::string expected;
    for (const auto &row : kHostBuiltins)
        if (!row.orvel.empty()) expected += std::string(row.host) + " True\n";
    EXPECT_EQ(r.out, expected);
}

// The host's parser refuses trees nested deeper than its own limit; every
// tree it accepts converts.
TEST(OvgenCommand, DeepestHostTrees) {
    auto repeat = [](const std::string &s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    orvel_test::TempDir dir;

    std::string terms = "1" + repeat(" + 1", 99999);
    auto r = orvel({"-s", dir.write("sum.py", "x = " + terms + "\n")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "RecursionError: maximum recursion depth exceeded during ast construction\n");

    terms = "1" + repeat(" + 1", 2900);
    r = orvel({"-s", dir.write("long.py", "x = " + terms + "\n")});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, header() + "\nx = " + terms + "\n");

    r = orvel({"-s", dir.write("lists.py", "x = " + repeat("[", 200) + repeat("]", 200) + "\n")});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, header() + "\nx = " + repeat("[", 200) + repeat("]", 200) + "\n");

    r = orvel({"-s", dir.write("calls.py", "x = " + repeat("f(", 200) + repeat(")", 200) + "\n")});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, header() + "\nx = " + repeat("f(", 200) + repeat(")", 200) + "\n");

    r = orvel({"-s", dir.write("neg.py", "x = " + repeat("-", 2900) + "1\n")});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, header() + "\nx = " + repeat("(-", 2900) + "1" + repeat(")", 2900) + "\n");
}

// An integer past the host's limit on decimal text prints in hexadecimal,
// which orvel reads back as the same value.
TEST(OvgenCommand, IntegersPastTheHostsDecimalLimitPrintInHexadecimal) {
    const std::string hex = "0x" + std::string(4000, 'f');
    auto r = orvel({"-s", "-e", "x = " + hex});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, header() + "\nx = " + hex + "\n");
    r = orvel({"-e", r.out + "println(x == 16 ^ 4000 - 1)"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "true\n");
}

// Every module of the host's standard library ends in orvel text or in one
// error line, and never in a crash or a hang.
TEST(OvgenCommand, EveryStandardLibraryModuleConverts) {
    const std::filesystem::path root = "/usr/lib/python3.11";
    if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no " << root;
    size_t converted = 0, refused = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".py") continue;
        // An empty file is refused before any conversion ("cannot open file").
        if (entry.file_size() == 0) continue;
        SCOPED_TRACE(entry.path().string());
        orvel_test::RunOptions opts;
        opts.timeout_ms = 20000;
        auto r = orvel({"-s", entry.path().string()}, opts);
        ASSERT_EQ(r.status, r.err.empty() ? 0 : 1) << r.err;
        if (r.err.empty()) {
            EXPECT_EQ(r.out.substr(0, kHeader.size()), kHeader);
            ++converted;
        } else {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
            ++refused;
        }
    }
    EXPECT_GT(converted, 400u);
    std::printf("%zu converted, %zu refused with one error line\n", converted, refused);
}

}  // namespace
