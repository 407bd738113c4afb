// CodeGen: the prelude, FUNC_MAP, "PI", the replaced node kinds and
// `signature`, with the exact texts printed for orvel programs.
#include <gtest/gtest.h>

#include <regex>

#include "host/bridge_support.h"
#include "frontend/error.h"
#include "python_util.h"

namespace {

using namespace py_test;

TEST(CodeGen, EmptyProgramPrintsThePreludeAlone) {
    EXPECT_EQ(printed(""), "import sys\nfrom math import *\nARGV = sys.argv[1:]\n");
    EXPECT_EQ(printed("// only a comment\n"), kPrelude);
}

TEST(CodeGen, PreludeComesFirst) {
    EXPECT_EQ(printed("x = 1"), "import sys\nfrom math import *\nARGV = sys.argv[1:]\nx = 1");
}

TEST(CodeGen, EveryFuncMapNamePrintsItsText) {
    // Each mapped callee, and only a callee: a mathematical one brings
    // "import math" after the prelude.
    const struct {
        const char *name;
        const char *printed;
    } rows[] = {
        {"println", "print"},  {"tuple", ""},           {"char", "chr"},       {"isa", "isinstance"},
        {"ceil", "math.ceil"}, {"floor", "math.floor"}, {"fabs", "math.fabs"}, {"sqrt", "math.sqrt"},
        {"log", "math.log"},   {"log10", "math.log10"}, {"exp", "math.exp"},   {"pow", "math.pow"},
        {"sin", "math.sin"},   {"cos", "math.cos"},     {"tan", "math.tan"},   {"asin", "math.asin"},
        {"acos", "math.acos"},
    };
    for (const auto &row : rows) {
        std::string name = row.name, printed = row.printed;
        std::string import = printed.starts_with("math.") ? "import math\n" : "";
        EXPECT_EQ(after_prelude("x = " + name + "(a, 2)\ny = " + name),
                  import + "x = " + printed + "(a, 2)\ny = " + name);
    }
    EXPECT_EQ(std::size(python::FUNC_MAP), std::size(rows));
}

struct Case {
    const char *orvel;
    const char *python;  // the text after the prelude
};

class Prints : public ::testing::TestWithParam<Case> {};

TEST_P(Prints, ExactText) { EXPECT_EQ(after_prelude(GetParam().orvel), GetParam().python) << GetParam().orvel; }

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, Prints,
    ::testing::Values(
        // The tuple call: its parenthesised arguments.
        Case{"x = tuple(a, b)", "x = (a, b)"}, Case{"x = tuple(a)", "x = (a)"}, Case{"x = tuple()", "x = ()"},
        Case{"x = tuple(a, b).count(a)", "x = (a, b).count(a)"},
        Case{"x = tuple(tuple(a, b) + tuple(c))", "x = ((a, b) + (c))"},
        // ... a lone starred argument as a tuple display; with a keyword
        // argument (no host expression between parentheses) the call stays.
        Case{"func f(...) { return tuple(...), tuple(a, ...) }",
             "def f(*__varargs__):\n  return (*__varargs__,), (a, *__varargs__)"},
        Case{"x = tuple(k = 1)", "x = tuple(k=1)"},
        // Callee renames; other builtins stay.
        Case{"println(1)", "print(1)"}, Case{"x = ceil(1.5)", "import math\nx = math.ceil(1.5)"},
        Case{"x = atan(1)", "x = atan(1)"}, Case{"x = char(97) + len(s)", "x = chr(97) + len(s)"},
        Case{"x = isa(a, int)", "x = isinstance(a, int)"},
        Case{"x = 1\ny = sqrt(2) + floor(fabs(-2.5))",
             "import math\nx = 1\ny = math.sqrt(2) + math.floor(math.fabs(-2.5))"},
        Case{"f = println", "f = println"}, Case{"x = a.ceil(1)", "x = a.ceil(1)"},
        // "PI" everywhere it names something.
        Case{"PI = 3\nx = PI * r ^ 2", "pi = 3\nx = pi * r ** 2"},
        Case{"func f(PI) { extern PI; return g(PI = PI) }", "def f(pi):\n  global pi\n  return g(pi=pi)"},
        Case{"x = m.PI", "x = m.PI"},
        Case{"using PI, e in m\nusing x.PI\ntype PI { }", "from m import PI as pi, e\nimport x.PI\nclass pi:\n  pass"},
        // Parameter lists: defaults with "=", the variadic parameter, no annotations.
        Case{"func f(a, b = 1, ...) { }", "def f(a, b=1, *__varargs__):\n  pass"},
        Case{"func f(a: int, b: List[str]): int { return a }", "def f(a, b) -> int:\n  return a"},
        Case{"f = (a: int, b = 2) -> a + b", "f = lambda a, b=2: a + b"},
        Case{"f = () -> 42", "f = lambda: 42"}, Case{"f = ... -> 0", "f = lambda *__varargs__: 0"},
        // The replaced statement kinds.
        Case{"using * in ..", "from .. import *"}, Case{"using x, y in .", "from . import x, y"},
        Case{"using x in m.n", "from m.n import x"}, Case{"using a, b.c", "import a, b.c"},
        Case{"x : int = 3", "x : int = 3"}, Case{"x : List[int] = [1]", "x : List = [1]"},
        Case{"try f = open(p) { a() }", "with open(p) as f:\n  a()"},
        Case{"try a, b = e { }", "with e as (a, b):\n  pass"}, Case{"try e { }", "with e:\n  pass"},
        Case{"x = a[1, 2]", "x = a[1, 2]"}, Case{"x = a[1, b, c + 1]", "x = a[1, b, c + 1]"},
        Case{"x = nil; y = true; z = false", "x = None\ny = True\nz = False"},
        // Runtime functions print as calls.
        Case{"x = 7 / 2 % 3", "x = __rem__(__div__(7, 2), 3)"},
        Case{"x /= 2", "x = __div__(x, 2)"},
        Case{"x = \"n = \\(n\\)!\"", "x = 'n = %s!' % (str(n),)"},
        Case{"x = \"`a` and `b`\"", "x = '%s and %s' % (str(a), str(b))"},
        // Host keywords used as orvel names get a trailing "_".
        Case{"class = 1; from.import = lambda", "class_ = 1\nfrom_.import_ = lambda_"},
        Case{"assert(x)", "assert_(x, '@ \"t.ov\" line 1:8')"},
        // What the host compiler would refuse prints all the same.
        Case{"print((a, b))", "print((a, b))"}, Case{"print((a: int))", "print((a,))"},
        Case{"print(super())", "print(super())"}, Case{"type A { }", "class A:\n  pass"}));

INSTANTIATE_TEST_SUITE_P(
    Layout, Prints,
    ::testing::Values(
        Case{"if a { b() } elif c { d() } else { e() }", "if a:\n  b()\nelif c:\n  d()\nelse:\n  e()"},
        Case{"{ a() }", "if True:\n  a()"}, Case{"loop { break }", "while True:\n  break"},
        Case{"print(i) for i in 1 .. 3", "for i in range(1, 3 + 1):\n  print(i)"},
        Case{"x = 10 .. 1 by -1", "x = range(10, 1 + (1 if -1 > 0 else -1), -1)"},
        Case{"x = 1 .. n by s", "x = range(1, n + (1 if s > 0 else -1), s)"},
        Case{"try { a() } catch e : IOError { b() } catch { c() } finally { d() }",
             "try:\n  a()\nexcept IOError as e:\n  b()\nexcept:\n  c()\nfinally:\n  d()"},
        Case{"type P : Base { func $P(x) { $x = x } attr $n { return $x } operator + (o) { return o } }",
             "class P(Base):\n  def __init__(self, x):\n    self.x = x\n  @property\n  def n(self):\n"
             "    return self.x\n  def __add__(self, o):\n    return o"},
        Case{"type A { func make(a) { } }", "class A:\n  @staticmethod\n  def make(a):\n    pass"},
        Case{"x = yield y", "x = yield y"}, Case{"x = f(yield y)", "x = f((yield y))"},
        Case{"x = 1 + (yield)", "x = 1 + (yield)"}, Case{"return a, b", "return a, b"},
        Case{"a, b = b, a", "a, b = b, a"}, Case{"x = 2(a, b)", "x = 2 * (a, b)"},
        Case{"x = -a ^ 2", "x = -a ** 2"}, Case{"x = (-a) ^ 2", "x = (-a) ** 2"},
        Case{"x = a - (b - c)", "x = a - (b - c)"}, Case{"x = (a + b) * c", "x = (a + b) * c"},
        Case{"x = !a == b", "x = (not a) == b"}, Case{"x = a < b < c", "x = (a < b) < c"},
        Case{"x = a and b and c", "x = (a and b) and c"}, Case{"x = a ? b : c ? d : e", "x = b if a else d if c else e"},
        Case{"x = (a ? b : c) + 1", "x = (b if a else c) + 1"},
        Case{"x = [v -> v][0] == (a ? (w -> w) : nil)", "x = [lambda v: v][0] == ((lambda w: w) if a else None)"}));

// The anonymous function's name is random: ANON stands for it.
std::string with_anon(std::string text) {
    static const std::regex anon("[A-Za-z]{20}");
    return std::regex_replace(text, anon, "ANON");
}

TEST(CodeGen, AnonymousFunctionsKeepTheirNames) {
    std::string text = after_prelude("f(func (x) { return x })");
    EXPECT_EQ(with_anon(text), "def ANON(x):\n  return x\nf(ANON)");
}

class Built : public ::testing::Test {
protected:
    bridge_test::Builder b;
    static std::string gen(const Node *tree) {
        python::CodeGen g;
        return g.to_source(tree).substr(kPrelude.size());
    }
};

TEST_F(Built, WithTwoItems) {
    // The front end builds one item per `with`; the printer takes any number.
    Node *with = b.n(Kind::With, {b.l({b.n(Kind::withitem, {b.name("a"), b.name("b", true)}),
                                       b.n(Kind::withitem, {b.name("c"), Null{}})}),
                                  b.l({b.expr(b.call(b.name("f"), {}))})});
    EXPECT_EQ(gen(b.module({with})), "with a as b, c:\n  f()");
}

TEST_F(Built, RelativeImportWithoutModule) {
    Node *imp = b.n(Kind::ImportFrom, {Null{}, b.l({b.n(Kind::alias, {bridge_test::Builder::s("x"), Null{}}),
                                                    b.n(Kind::alias, {bridge_test::Builder::s("y"), bridge_test::Builder::s("z")})}),
                                       Int{2}});
    EXPECT_EQ(gen(b.module({imp})), "from .. import x, y as z");
}

TEST_F(Built, SignatureSkipsKeywordOnlyParameters) {
    Node *args = b.n(Kind::arguments, {b.l({b.param("a"), b.param("b")}), b.param("v"), b.l({b.param("k")}),
                                       b.l({b.num(1)}), b.param("kw"), b.l({b.num(2)})});
    Node *fn = b.n(Kind::FunctionDef, {bridge_test::Builder::s("f"), args, b.l({b.n(Kind::Pass)}), b.l(), Null{}});
    EXPECT_EQ(gen(b.module({fn})), "def f(a, b=2, *v, **kw):\n  pass");
    // The platform printer prints them.
    EXPECT_EQ(python::to_plain_source(b.module({fn})), "def f(a, b=2, *v, k=1, **kw):\n  pass");
}

TEST_F(Built, ExtSliceDimensions) {
    Node *ext = b.n(Kind::ExtSlice, {b.l({b.n(Kind::Index, {b.num(1)}),
                                          b.n(Kind::Slice, {b.num(2), Null{}, Null{}}),
                                          b.n(Kind::Index, {b.n(Kind::Tuple, {b.l({b.name("a"), b.name("b")}),
                                                                              b.load()})})})});
    Node *sub = b.n(Kind::Subscript, {b.name("x"), ext, b.load()});
    EXPECT_EQ(gen(b.module({b.expr(sub)})), "x[1, 2:, (a, b)]");
}

TEST_F(Built, NameConstants) {
    Node *t = b.n(Kind::Tuple, {b.l({b.n(Kind::NameConstant, {Null{}}), b.n(Kind::NameConstant, {Bool{true}}),
                                     b.n(Kind::NameConstant, {Bool{false}})}),
                                b.load()});
    EXPECT_EQ(gen(b.module({b.expr(t)})), "None, True, False");
}

TEST_F(Built, ErrorWhilePrintingReturnsNothing) {
    Node *bad = b.n(Kind::Call, {b.name("println"), b.l({b.n(Kind::UnaryOp, {b.n(Kind::USub)})}), b.l()});
    try {
        python::dump(b.module({b.expr(bad)}));
        ADD_FAILURE() << "no error";
    } catch (const orvel::Error &e) {
        EXPECT_EQ(e.type_name(), "ValueError");
        EXPECT_EQ(std::string(e.what()), "cannot print UnaryOp: missing operand");
    }
}

}  // namespace
