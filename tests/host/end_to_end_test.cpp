// orvel source through the front end and the bridge to the host.
#include <gtest/gtest.h>

#include "bridge_support.h"
#include "frontend/parser.h"

namespace {

using namespace bridge_test;
namespace host = orvel::host;

// Takes source text through the parser, hands the tree to compile_host, executes the code object
// in the embedded interpreter and checks the globals it leaves. The interpreter must be started
// before a test touches a py:: object, so SetUpTestSuite does it ahead of the first test. Results
// are read as C++ values or by their Python text, which covers front end, bridge and host compiler
// together; TreeDump stops at the converted tree.
class EndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start_host(); }
    orvel::Parser parser;

    Tree parse(const std::string &source) { return parser.parse(source, "prog.ov"); }

    // The dict serves as the globals of exec, so the program's top-level names can be looked up in
    // it afterwards. A Python exception from compiling or running leaves as error_already_set, and
    // no dict is returned.
    py::dict run(const std::string &source) {
        Tree t = parse(source);
        py::object code = host::compile_host(t.root, "prog.ov");
        py::dict ns;
        py::module_::import("builtins").attr("exec")(code, ns);
        return ns;
    }
};

TEST_F(EndToEnd, TreeDump) {
    EXPECT_EQ(host::dump_host(parse("").root), "Module(body=[], type_ignores=[])");
    // Columns count from 1; the ExtSlice of `a[i, 2]` became a Tuple at the
    // position the front end gave it.
    EXPECT_EQ(host::dump_host(parse("x = 1\nprint(a[1:], a[i, 2])\n").root),
              "Module(body=[Assign(targets=[Name(id='x', ctx=Store(), lineno=1, col_offset=1)], "
              "value=Constant(value=1, lineno=1, col_offset=5), lineno=1, col_offset=1), "
              "Expr(value=Call(func=Name(id='print', ctx=Load(), lineno=2, col_offset=1), "
              "args=[Subscript(value=Name(id='a', ctx=Load(), lineno=2, col_offset=7), "
              "slice=Slice(lower=Constant(value=1, lineno=2, col_offset=9), lineno=2, col_offset=9), "
              "ctx=Load(), lineno=2, col_offset=7), "
              "Subscript(value=Name(id='a', ctx=Load(), lineno=2, col_offset=14), "
              "slice=Tuple(elts=[Name(id='i', ctx=Load(), lineno=2, col_offset=16), "
              "Constant(value=2, lineno=2, col_offset=19)], ctx=Load(), lineno=0, col_offset=0), "
              "ctx=Load(), lineno=2, col_offset=14)], keywords=[], lineno=2, col_offset=1), "
              "lineno=2, col_offset=1)], type_ignores=[])");
}

TEST_F(EndToEnd, CompileAndRun) {
    py::dict ns = run(
        "func total(items, step) {\n"
        "  s = 0\n"
        "  for i in 0 .. #items - 1 by step {\n"
        "    s += items[i]\n"
        "  }\n"
        "  return s\n"
        "}\n"
        "k = 2\n"
        "r = total([1, 2, 3, 4, 5], k)\n"
        "back = list(4 .. 0 by -k)\n"
        "t = [10, 20, 30][1:]\n"
        "d = {\"a\": [1, 2.5, nil, true]}\n"
        "sq = map(x -> x * x, [1, 2, 3])\n");
    // The range includes its end: with five items and step 2, i is 0, 2 and 4, which adds 1 + 3 +
    // 5 = 9.
    EXPECT_EQ(ns["r"].cast<int>(), 9);
    // A falling range includes its end too: 4 by -2 gives 4, 2, 0.
    EXPECT_EQ(py::repr(ns["back"]).cast<std::string>(), "[4, 2, 0]");
    EXPECT_EQ(py::repr(ns["t"]).cast<std::string>(), "[20, 30]");
    EXPECT_EQ(py::repr(ns["d"]).cast<std::string>(), "{'a': [1, 2.5, None, True]}");
    EXPECT_EQ(py::repr(py::list(ns["sq"])).cast<std::string>(), "[1, 4, 9]");
}

TEST_F(EndToEnd, HexadecimalLiteralsOfAnyLength) {
    py::dict ns = run("a = 0x123456789abcdef0123456789ABCDEF\nb = 0xFFFFFFFFFFFFFFFF\n");
    EXPECT_EQ(py::str(ns["a"]).cast<std::string>(), "1512366075204170929049582354406559215");
    EXPECT_EQ(py::str(ns["b"]).cast<std::string>(), "18446744073709551615");
    // 3,600 digits were refused by the host's limit on decimal text; a
    // million took about 25 seconds to convert to decimal.
    for (size_t digits : {size_t(3600), size_t(1000000)}) {
        std::string hex(digits, 'f');
        // A leading 7 has three significant bits, so the value has 4 * digits - 1 bits, 14399 for
        // 3600 digits; a digit lost or added in conversion changes that count.
        hex[0] = '7';
        ns = run("x = 0x" + hex + "\nbits = x.bit_length()\nlow = x & 0xffff\n");
        EXPECT_EQ(ns["bits"].cast<size_t>(), 4 * digits - 1);
        EXPECT_EQ(ns["low"].cast<int>(), 0xffff);
    }
}

TEST_F(EndToEnd, HostCompilerErrors) {
    try {
        run("f() = 1\n");
        FAIL();
    } catch (const py::error_already_set &e) {
        EXPECT_EQ(host_error_type(e), "ValueError");
    }
}

}  // namespace
