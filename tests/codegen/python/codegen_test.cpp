// CodeGen: the prelude, FUNC_MAP and the host forms of other builtins where
// the program does not bind their names, "PI", the refusals, the replaced
// node kinds and `signature`, with the exact texts printed for orvel programs.
#include <gtest/gtest.h>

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
        Case{"x = tuple(a, b)", "x = (a, b)"}, Case{"x = tuple(a)", "x = (a,)"}, Case{"x = tuple()", "x = ()"},
        Case{"x = tuple(a, b).count(a)", "x = (a, b).count(a)"},
        Case{"x = tuple(tuple(a, b) + tuple(c))", "x = ((a, b) + (c,),)"},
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
        Case{"func f(PI) { extern PI; return g(PI, k = PI) }", "def f(pi):\n  global pi\n  return g(pi, k=pi)"},
        // ... but for a keyword argument, spelled as its callee knows it.
        Case{"x = dict(PI = PI)", "x = dict(PI=pi)"},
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
        // A declaration at module level does nothing; the host refuses one
        // of a name that the prelude has bound, and it is left out.
        Case{"extern sys, x\nextern ARGV, math\nfunc f() { extern sys }", "global x\npass\ndef f():\n  global sys"},
        Case{"type A { { extern ARGV } }", "class A:\n  global ARGV"},
        // Runtime functions print as calls.
        Case{"x = 7 / 2 % 3", "x = __rem__(__div__(7, 2), 3)"},
        Case{"x /= 2", "x = __div__(x, 2)"},
        Case{"x = \"n = \\(n\\)!\"", "x = 'n = %s!' % (str(n),)"},
        Case{"x = \"`a` and `b`\"", "x = '%s and %s' % (str(a), str(b))"},
        // What the host compiler would refuse prints all the same.
        Case{"println((a, b))", "print((a, b))"}, Case{"println((a: int))", "print((a,))"},
        Case{"println(super())", "print(super())"}, Case{"type A { }", "class A:\n  pass"}));

INSTANTIATE_TEST_SUITE_P(
    Layout, Prints,
    ::testing::Values(
        Case{"if a { b() } elif c { d() } else { e() }", "if a:\n  b()\nelif c:\n  d()\nelse:\n  e()"},
        Case{"{ a() }", "if True:\n  a()"}, Case{"loop { break }", "while True:\n  break"},
        Case{"println(i) for i in 1 .. 3", "for i in range(1, 3 + 1):\n  print(i)"},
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

// A call of a builtin prints in the host's form only where the program does
// not bind the callee's name: where it does, the call is of the program's own
// function and prints unchanged.
INSTANTIATE_TEST_SUITE_P(
    OwnNames, Prints,
    ::testing::Values(
        // A definition, a parameter, a binding in an enclosing function.
        Case{"func log(m) { return m }\nx = log(\"hi\")", "def log(m):\n  return m\nx = log('hi')"},
        Case{"func f(sqrt) { return sqrt(9) }", "def f(sqrt):\n  return sqrt(9)"},
        Case{"func f(char) { return x -> char(x) }", "def f(char):\n  return lambda x: char(x)"},
        // Bound anywhere in the module, also after the call.
        Case{"y = exp(1)\nexp = 2", "y = exp(1)\nexp = 2"},
        // Targets of for, with and catch; imports.
        Case{"for tuple in x { y = tuple(1) }", "for tuple in x:\n  y = tuple(1)"},
        Case{"try isa = open(p) { isa(1) }", "with open(p) as isa:\n  isa(1)"},
        Case{"try { } catch sin { sin(1) }", "try:\n  pass\nexcept BaseException as sin:\n  sin(1)"},
        Case{"using sqrt in m\nx = sqrt(4)", "from m import sqrt\nx = sqrt(4)"},
        Case{"using floor\nx = floor(1)", "import floor\nx = floor(1)"},
        // An extern declaration binds in the module; alone it binds nothing.
        Case{"func f() { extern ceil; ceil = g }\nx = ceil(1)", "def f():\n  global ceil\n  ceil = g\nx = ceil(1)"},
        Case{"func f() { extern log; return log(1) }", "import math\ndef f():\n  global log\n  return math.log(1)"},
        // Bindings of another function, or of a type body for the functions in
        // it, are not seen.
        Case{"func f() { println = g }\nprintln(2)", "def f():\n  println = g\nprint(2)"},
        Case{"type A { func isa(a) { return isa(a, int) } }",
             "class A:\n  @staticmethod\n  def isa(a):\n    return isinstance(a, int)"},
        Case{"type A { { tuple = f; x = tuple(1) } }", "class A:\n  tuple = f\n  x = tuple(1)"},
        // A program's own "math": the prelude binds the function's name.
        Case{"math = m\nx = ceil(1.5)", "math = m\nx = ceil(1.5)"},
        Case{"using math\nx = ceil(1.5)", "import math\nimport math\nx = math.ceil(1.5)"}));

// A host keyword used as an orvel name prints as the keyword and as few "_"
// as make a name that the program writes nowhere: not as a name, attribute,
// keyword argument, module or imported name.
INSTANTIATE_TEST_SUITE_P(
    KeywordNames, Prints,
    ::testing::Values(
        Case{"class = 1; from.x = lambda", "class_ = 1\nfrom_.x = lambda_"},
        Case{"lambda = 1\nlambda_ = 2\nprintln(lambda + lambda_)", "lambda__ = 1\nlambda_ = 2\nprint(lambda__ + lambda_)"},
        Case{"from = a.from_ + f(from__ = 1)\nusing from___ in m", "from____ = a.from_ + f(from__=1)\nfrom m import from___"},
        Case{"def = 1\nusing def_.x, m.def__", "def___ = 1\nimport def_.x, m.def__"},
        // Each keyword has its own name, used wherever the keyword names
        // something.
        Case{"class = 1; is = class; class_ = is", "class__ = 1\nis_ = class__\nclass_ = is_"},
        Case{"func pass(with) { extern is; for as in with { is = as } }\ntype del { }\ntry { } catch except { }",
             "def pass_(with_):\n  global is_\n  for as_ in with_:\n    is_ = as_\nclass del_:\n  pass\n"
             "try:\n  pass\nexcept BaseException as except_:\n  pass"},
        Case{"f = (lambda, b = 1) -> lambda + b\ny = f(1)", "f = lambda lambda_, b=1: lambda_ + b\ny = f(1)"}));

// Builtins whose host call of the same name does something else.
INSTANTIATE_TEST_SUITE_P(
    HostForms, Prints,
    ::testing::Values(
        // orvel's print ends with no line end unless it is given one.
        Case{"print(1, 2)", "print(1, 2, end='')"}, Case{"print()", "print(end='')"},
        Case{"print(a, sep = \"-\")", "print(a, sep='-', end='')"}, Case{"print(a, end = \"!\")", "print(a, end='!')"},
        Case{"print(a, end = nil, sep = nil)", "print(a, end='', sep=None)"},
        Case{"func print(x) { }\nprint(1)", "def print(x):\n  pass\nprint(1)"},
        // locals() is the mapping of an empty scope.
        Case{"x = locals()", "x = {}"}, Case{"x = locals().get(k)", "x = {}.get(k)"},
        // assert as a statement, with its message (the position of the call
        // when none is given) or null.
        Case{"assert(x)", "assert x, '@ \"t.ov\" line 1:8'"}, Case{"assert(a < b, \"m\")", "assert a < b, 'm'"},
        Case{"func assert(x) { }\nassert(1)", "def assert_(x):\n  pass\nassert_(1, '@ \"t.ov\" line 2:8')"}));

struct Refusal {
    const char *orvel;
    const char *error;  // the ValueError's text
};

class Refuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refuses, NamesTheConstructAndItsLine) {
    try {
        std::string text = printed(GetParam().orvel);
        ADD_FAILURE() << GetParam().orvel << "\nprinted:\n" << text;
    } catch (const orvel::Error &e) {
        EXPECT_EQ(e.type_name(), "ValueError");
        EXPECT_EQ(std::string(e.what()), GetParam().error) << GetParam().orvel;
    }
}

INSTANTIATE_TEST_SUITE_P(
    NoHostForm, Refuses,
    ::testing::Values(
        // orvel evaluates assert's message first, the host only on failure.
        Refusal{"assert(x, m)", "line 1: assert with a computed message has no Python form"},
        Refusal{"y = 1\ny = assert(x)", "line 2: assert used as a value has no Python form"},
        Refusal{"assert(x, msg = \"m\")", "line 1: this call of assert has no Python form"},
        // nil as the end is the empty text to orvel, a line feed to the host.
        Refusal{"print(a, end = e)", "line 1: print with a computed end has no Python form"},
        // The mapped name is the program's own.
        Refusal{"func print(x) { }\nprintln(1)", "line 2: a call of println beside the program's own print has no Python form"},
        Refusal{"chr = 1\nx = char(97)", "line 2: a call of char beside the program's own chr has no Python form"},
        // Names the renames would merge.
        Refusal{"x = PI\npi = 3", "line 2: the name pi beside PI has no Python form"},
        Refusal{"x = 1\nusing PI.x", "line 2: the module name PI.x has no Python form"},
        // What keeps its spelling, known by it to a module, an object or a
        // callee: a host keyword cannot be written there.
        Refusal{"using lambda", "line 1: the module name lambda has no Python form"},
        Refusal{"x = 1\nusing a.import", "line 2: the module name a.import has no Python form"},
        Refusal{"using x in from.y", "line 1: the module name from.y has no Python form"},
        Refusal{"using x, class in m", "line 1: the imported name class has no Python form"},
        Refusal{"x = a.from_\ny = b.from", "line 2: the attribute from has no Python form"},
        Refusal{"func f() { $class = 1 }", "line 1: the attribute class has no Python form"},
        Refusal{"x = dict(class = 1)", "line 1: the keyword argument class has no Python form"},
        Refusal{"func f(from) { }\nf(from = 1)", "line 2: the keyword argument from has no Python form"},
        Refusal{"func f(PI) { }\nf(PI = 1)", "line 2: the keyword argument PI has no Python form"},
        // A type's members are its attributes.
        Refusal{"type A { func PI() { } }", "line 1: the member PI has no Python form"},
        Refusal{"type A {\n func import() { } }", "line 2: the member import has no Python form"},
        Refusal{"type A { attr $lambda { return 1 } }", "line 1: the member lambda has no Python form"},
        Refusal{"type A { { x = 1\nas = 2 } }", "line 2: the member as has no Python form"},
        // The first in the source.
        Refusal{"x = a.class\nusing lambda", "line 1: the attribute class has no Python form"},
        // A from-import names one name.
        Refusal{"using a.b in .", "line 1: the imported name a.b has no Python form"},
        Refusal{"using x, a.b in m", "line 1: the imported name a.b has no Python form"}));

TEST(DumpChecked, LiteralsAreNoNesting) {
    // Brackets inside literals, after escaped quotes too, do not count.
    std::string opening(300, '(');
    for (std::string src : {"x = \"" + opening + "\"", "x = 'it\\'s " + opening + "'",
                            "x = \"it's \\\"" + opening + "\\\"\"\ny = [1]"}) {
        orvel::ast::Tree tree = parse_orvel(src);
        EXPECT_EQ(python::dump_checked(tree.root), python::dump(tree.root)) << src;
    }
    // A "#" inside a literal starts no comment: the brackets after it count.
    orvel::ast::Tree deep = parse_orvel("x = 1\ny = \"#\" + " + std::string(201, '[') + std::string(201, ']'));
    try {
        python::dump_checked(deep.root);
        ADD_FAILURE() << "not refused";
    } catch (const orvel::Error &e) {
        EXPECT_EQ(std::string(e.what()), "line 2: brackets nested this deep has no Python form");
    }
}

TEST(CodeGen, AnonymousFunctionsKeepTheirNames) {
    std::string text = after_prelude("f(func (x) { return x })");
    EXPECT_EQ(text, "def ujCfjXiZMnYzRAiKnXog(x):\n  return x\nf(ujCfjXiZMnYzRAiKnXog)");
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
