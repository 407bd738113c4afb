// The direct compile road (orvel tree -> the host's C-level tree) against the
// object road (orvel tree -> `ast` objects -> compile()): over the front
// end's programs both give the same code, byte for byte once marshalled, with
// columns and without; trees that the host refuses fail the same way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../../bench/orvel_program.h"
#include "bridge_support.h"
#include "host/compile_direct.h"
#include "frontend/parser.h"
#include "frontend/error.h"

namespace {

using namespace bridge_test;
namespace host = orvel::host;

// Programs that between them build every kind the front end makes.
const char *const kPrograms[] = {
    "x = 1\ny = x + 2 * 3 - 4 / 5 % 6 ^ 2\n",
    "a = b | c & d ^ e << 1 >> 2\nx = ~a\ny = !a\nz = -a\nw = #xs + 1\n",
    "r = a === b or a !== b and a != b or a == b\ns = a <= b < c > d >= e\n",
    "v = a ? b : c\nw = (a + b) * c\n",
    "x = a[1]\ny = a[1:2]\nz = a[1:]\nw = a[:2]\nu = a[:]\nt = a[1, 2, 3]\n",
    "x = a.b.c\nf(x = 1, y)\nf(a, k = b, c)\nf(a)(b)\n",
    "x = []\ny = [1, a]\nz = {:}\nw = {a : 1, \"b\" : c}\nu = [1, 2]\n",
    "x = 0x1F\ny = 1.50\nz = 123456789012345678901234567890\nw = 9223372036854775808\nv = true\nu = false\nt = nil\n",
    "s = \"text \\(a + 1\\) and `b`\"\nt = 'single'\nu = \"tab\\t\"\n",
    "x ^= 2\ny %= 3\nz /= 4\nw <<= 1\nv >>= 1\nu += 1\nt -= 1\ns *= 2\n",
    "t = (a, b)\na, b = b, a\n",
    "if c { a() } elif d { b() } else { e() }\n",
    "while c { a() }\nloop { break }\nfor i in 1 .. 9 by 2 { continue }\nfor i in 0 ..< n { }\n",
    "for k, v in items { print(k, v) }\n",
    "try { a() } catch e : ValueError { b(e) } catch { c() } finally { d() }\n",
    "try f = open(\"x\") { g(f) } catch { }\n",
    "throw ValueError(\"no\")\n",
    "using math, os.path\nusing sqrt, floor in math\nusing * in a.b.c\n",
    "extern a, b\n",
    "print(i) for i in 1 .. 3\nprint(x) if x\n",
    "func f(a, b = 1, ...) { return a + b + #... }\nfunc g { }\nfunc h(a: int) { return str(a) }\n",
    "f = x -> x * 2\ng = (x, y = 1) -> { return x + y }\nv = (...) -> 0\n",
    "y = func (a, b = 1) { return a }\n",
    "map(func (v) { print(v) }, items)\n",
    "func outer() {\n  n = 0\n  inner = () -> { n += 1; return n }\n  return inner\n}\n",
    "func gen(n) { for i in 0 ..< n { yield i * i } }\n",
    "type A { }\ntype B : A {\n  func $B(x, y = 0) { super(); $x = x; $y = y }\n  func $norm() { return sqrt($x ^ 2 + $y ^ 2) }\n"
    "  func make() { return B(1) }\n}\n",
    "type P {\n  func $P(r) { $r = r }\n  attr $d { return 2 * $r }\n  attr $d = (v) { $r = v / 2 }\n}\n",
    "type V {\n  func $V(x) { $x = x }\n  operator + (o) { return V($x + o.x) }\n  operator - { return V(-$x) }\n"
    "  operator [] (i) { return $x }\n  operator # { return 1 }\n  operator == (o) { return $x == o.x }\n}\n",
    "assert(x > 0)\nassert(x, \"message\")\n",
    "func f() { return }\nx = f()\n",
    "spawn(() -> { print(1) })\n",
    "x = \"`a` is `#b` long\"\n",
    "func f(a, ..., b) { return a }\n",
};

// Host refusals: the compiler's own errors, reached either way.
const char *const kRefused[] = {
    "return 1\n",
    "break\n",
    "func f() { extern x; x = 1 }\nfunc g(x) { extern x }\n",
};

class DirectCompile : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start_host(); }

    orvel::Parser parser;
    py::object dumps = py::module_::import("marshal").attr("dumps");

    std::string marshalled(const py::object &code) { return dumps(code).cast<std::string>(); }

    // What compiling gives: the marshalled code, or the error's type and text.
    template <typename F>
    std::string outcome(F &&compile) {
        try {
            return "code " + marshalled(compile());
        } catch (const py::error_already_set &e) {
            return "error " + std::string(e.what());
        }
    }

    // Both roads, with and without columns: the same outcome, and the direct
    // road did not leave the tree to the object road.
    void expect_same(const std::string &source, const std::string &name) {
        orvel::ast::Tree tree = parser.parse(source, name);
        for (host::Columns columns : {host::Columns::Keep, host::Columns::Drop}) {
            std::string objects = outcome([&] { return host::compile_host_objects(tree.root, name, columns); });
            std::string chosen = outcome([&] { return host::compile_host(tree.root, name, columns); });
            EXPECT_EQ(chosen, objects) << name << ":\n" << source;
            if (objects.rfind("code ", 0) != 0) continue;
            py::object filename = py::str(name);
            PyObject *direct = host::detail::compile_direct(tree.root, filename.ptr(), columns == host::Columns::Keep,
                                                            {"__div__", "__rem__"});
            ASSERT_TRUE(direct) << "declined: " << name << ":\n" << source;
            // Marshalling marks the objects that have more than one owner:
            // the code must own its file name alone, as after compile().
            filename = py::object();
            EXPECT_EQ("code " + marshalled(py::reinterpret_steal<py::object>(direct)), objects) << name;
        }
    }
};

TEST_F(DirectCompile, AvailableInThisBuild) { EXPECT_TRUE(host::detail::direct_compile_available()); }

TEST_F(DirectCompile, ConstructsCompileAlike) {
    int i = 0;
    for (const char *source : kPrograms) expect_same(source, "construct" + std::to_string(i++) + ".ov");
}

TEST_F(DirectCompile, ExamplesCompileAlike) {
    namespace fs = std::filesystem;
    int seen = 0;
    for (const fs::path &dir : {fs::path(ORVEL_SOURCE_DIR) / "examples", fs::path(ORVEL_SOURCE_DIR) / "bench" / "data"}) {
        for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
            if (entry.path().extension() != ".ov") continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            expect_same(text.str(), entry.path().string());
            ++seen;
        }
    }
    EXPECT_GE(seen, 7);
}

TEST_F(DirectCompile, GeneratedProgramCompilesAlike) {
    expect_same(orvel_bench::orvel_program(400), "generated.ov");
}

TEST_F(DirectCompile, RefusalsAreTheHostsOwn) {
    for (const char *source : kRefused) {
        orvel::ast::Tree tree = parser.parse(source, "refused.ov");
        std::string objects = outcome([&] { return host::compile_host_objects(tree.root, "refused.ov"); });
        EXPECT_EQ(objects.rfind("error SyntaxError", 0), 0u) << objects;
        EXPECT_EQ(outcome([&] { return host::compile_host(tree.root, "refused.ov"); }), objects) << source;
    }
}

// Trees the front end never makes, one fault each: the direct road declines
// them and the object road reports them.
TEST_F(DirectCompile, MalformedTreesFailAsTheObjectRoadSays) {
    Builder b;
    std::vector<Node *> trees = {
        b.module({b.expr(b.n(Kind::Name, {b.s("x"), b.n(Kind::Param)}))}),    // a context the host lacks
        b.module({b.n(Kind::Return, {b.args({b.param("a")})})}),               // arguments as a value
        b.module({b.expr(b.n(Kind::Name, {Int{1}, b.load()}))}),               // a number as a name
        b.module({b.expr(b.n(Kind::Name, {b.s("x")}))}),                        // no context
        b.module({b.n(Kind::Expr, {b.n(Kind::Name, {b.s("x"), b.load()})})}),  // fine: control case
        b.module({b.n(Kind::Assign, {b.l({b.name("x")}), b.num(1)})}),          // a Load target
        b.module({b.expr(b.n(Kind::Num, {b.l()}))}),                            // a list as a constant
    };
    trees[4]->set_pos(1, 1);
    Node *unplaced = b.arena.make(Kind::Pass);  // a statement without position
    trees.push_back(b.module({unplaced}));
    for (Node *m : trees) {
        std::string objects = outcome([&] { return host::compile_host_objects(m, "<tree>"); });
        EXPECT_EQ(outcome([&] { return host::compile_host(m, "<tree>"); }), objects) << dump(m);
    }
}

// Within the host's recursion limit a deep tree compiles directly; nearer
// to it the object road decides, as it would alone.
TEST_F(DirectCompile, DeepTreesFollowTheHostsLimit) {
    for (int depth : {200, 990, 1500, 3000}) {
        Builder deep;
        Node *e = deep.num(1);
        for (int i = 0; i < depth; ++i) e = deep.n(Kind::UnaryOp, {deep.n(Kind::USub), e});
        Node *m = deep.module({deep.expr(e)});
        std::string objects = outcome([&] { return host::compile_host_objects(m, "<deep>"); });
        EXPECT_EQ(outcome([&] { return host::compile_host(m, "<deep>"); }), objects) << depth;
    }
}

}  // namespace
