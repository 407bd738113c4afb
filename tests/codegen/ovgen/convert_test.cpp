// Host source converted into orvel source in the test process: the host's
// parser and the bridge give the tree, `to_source` prints it. Each case is
// the exact text after the header comment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast/ast.h"
#include "codegen/ovgen.h"
#include "host/bridge.h"
#include "host/interpreter.h"
#include "frontend/error.h"

namespace {

using namespace orvel;
using codegen::ovgen::kHeader;

std::string convert(const std::string &python, const std::string &indent = "  ") {
    host::ensure_started();
    ast::Arena arena;
    ast::Node *tree = host::parse_host_source(python, "<test>", arena);
    std::string text = codegen::ovgen::to_source(tree, indent);
    EXPECT_EQ(text.substr(0, kHeader.size()), kHeader);
    return text.substr(kHeader.size());
}

struct Case {
    const char *name;
    const char *python;
    const char *orvel;  // the text after the header
};

void check_table(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(convert(c.python), c.orvel);
    }
}

TEST(OvgenLayout, BlankLinesAndBlocks) {
    check_table({
        {"empty program: the header alone", "", ""},
        {"one assignment: one line break after the header, none after it", "x = 1\n", "\nx = 1"},
        {"a function: one blank line before it, its block indented by two",
         "def f(a):\n    return a\n", "\n\nfunc f(a) {\n  return a\n}"},
        {"a class: two blank lines before it", "class A:\n    x = 1\n",
         "\n\n\ntype A {\n   {\n    x = 1\n  }\n}"},
        {"statements after a definition follow without a blank line",
         "def f():\n    pass\ny = 2\n", "\n\nfunc f() {\n}\ny = 2"},
        {"a pass prints nothing, not even a line break", "x = 1\npass\npass\ny = 2\n", "\nx = 1\ny = 2"},
        {"a blank line carries no indentation",
         "def f():\n    def g():\n        pass\n", "\n\nfunc f() {\n\n  func g() {\n  }\n}"},
        {"a string standing alone is a comment at the current indentation",
         "def f():\n    \"\"\"Does things.\n    Twice.\"\"\"\n",
         "\n\nfunc f() {\n  /* Does things.\n    Twice. */\n}"},
    });
}

TEST(OvgenLayout, IndentationUnitIsTheCallers) {
    EXPECT_EQ(convert("if a:\n    if b:\n        c()\n", "\t"), "\nif a {\n\tif b {\n\t\tc()\n\t}\n}");
}

// With line information every statement that names its node is preceded by
// a line comment; expression statements and elif branches write none.
// Without a header nothing comes before the first text.
TEST(OvgenLayout, LineCommentsWithoutHeader) {
    host::ensure_started();
    ast::Arena arena;
    ast::Node *tree = host::parse_host_source("x = 1\nif a:\n    y = 2\nelif b:\n    z()\n", "<test>", arena);
    codegen::ovgen::OrvelGenerator generator("  ", true);
    generator.visit(tree);
    EXPECT_EQ(generator.result(), "// line: 1\nx = 1\n// line: 2\nif a {\n  // line: 3\n  y = 2\n} elif b {\n  z()\n}");
}

TEST(OvgenStatements, ControlFlow) {
    check_table({
        {"if with two elif branches and an else is one chain",
         "if a:\n    x = 1\nelif b:\n    x = 2\nelif c:\n    x = 3\nelse:\n    x = 4\n",
         "\nif a {\n  x = 1\n} elif b {\n  x = 2\n} elif c {\n  x = 3\n} else {\n  x = 4\n}"},
        {"an else block holding more than the if stays an else",
         "if a:\n    x = 1\nelse:\n    if b:\n        x = 2\n    y = 3\n",
         "\nif a {\n  x = 1\n} else {\n  if b {\n    x = 2\n  }\n  y = 3\n}"},
        {"loops drop their else blocks",
         "for i in range(3):\n    continue\nelse:\n    x = 1\nwhile a:\n    break\nelse:\n    y = 1\n",
         "\nfor i in range(3) {\n  continue\n}\nwhile a {\n  break\n}"},
        {"a loop target tuple is bare", "for k, v in items:\n    pass\n", "\nfor k, v in items {\n}"},
        {"a with-statement with two items nests two tries",
         "with open(a) as f, lock:\n    g(f)\n", "\ntry f = open(a) {\ntry lock {\n  g(f)\n}\n}"},
        {"handlers: without a name \"__\", with a name and a type; the final block",
         "try:\n    a()\nexcept:\n    b()\nexcept ValueError as e:\n    c(e)\nelse:\n    d()\nfinally:\n    e()\n",
         "\ntry {\n  a()\n}\ncatch __ {\n  b()\n}\ncatch e : ValueError {\n  c(e)\n}\nfinally {\n  e()\n}"},
        {"an empty final block is not printed", "try:\n    a()\nexcept E:\n    pass\n",
         "\ntry {\n  a()\n}\ncatch __ : E {\n}"},
    });
}

TEST(OvgenStatements, SimpleStatements) {
    check_table({
        {"several targets print as one tuple assignment", "a = b = 1\n", "\na, b = 1"},
        {"augmented assignment", "x += 1\nx -= 2\nx *= 3\nx /= 4\nx //= 5\nx %= 6\nx **= 7\nx <<= 1\nx >>= 1\nx |= 1\nx &= 1\n",
         "\nx += 1\nx -= 2\nx *= 3\nx /= 4\nx /= 5\nx %= 6\nx ^= 7\nx <<= 1\nx >>= 1\nx |= 1\nx &= 1"},
        {"annotated assignment", "x: int = 5\n", "\nx : int = 5"},
        {"assert with and without a message", "assert a\nassert a, 'm'\n", "\nassert (a)\nassert (a, 'm')"},
        {"delete", "del a, b[0], (c, d)\n", "\nunset a, b[0], c, d"},
        {"global and nonlocal", "def f():\n    global a, b\n    nonlocal c\n", "\n\nfunc f() {\n  extern a, b\n  nonlocal c\n}"},
        {"return, bare and with a value", "def f():\n    return\n    return 1, 2\n",
         "\n\nfunc f() {\n  return\n  return tuple(1, 2)\n}"},
        {"raise drops the cause", "raise\nraise E('x') from err\n", "\nthrow\nthrow E('x')"},
        {"import with aliases", "import os, os.path as p, sys as s\n", "\nusing os, os.path, sys\np = os.path\ns = sys"},
        {"from-import: levels, module, star, alias",
         "from a.b import c\nfrom . import d\nfrom .. import e as f\nfrom .m import g\nfrom x import *\n",
         "\nusing c in a.b\nusing d in .\nusing e in ..\nf = e\nusing g in .m\nusing * in x"},
    });
}

TEST(OvgenDefinitions, FunctionsAndSignatures) {
    check_table({
        {"defaults belong to the last parameters; variadics after them",
         "def f(a, b=1, c=[], *args, **kw):\n    pass\n", "\n\nfunc f(a, b=1, c=[], *args, **kw) {\n}"},
        {"keyword-only parameters and annotations are not printed",
         "def f(a: int, *, k=2, **kw) -> int:\n    pass\n", "\n\nfunc f(a, **kw) {\n}"},
        {"positional-only parameters come first", "def f(a, /, b=1):\n    pass\n", "\n\nfunc f(a, b=1) {\n}"},
        {"decorations are not printed", "@cache\ndef f():\n    pass\n", "\n\nfunc f() {\n}"},
        {"self outside a class is an ordinary parameter", "def f(self):\n    return self.x\n",
         "\n\nfunc f(self) {\n  return $x\n}"},
    });
}

TEST(OvgenDefinitions, TypesMethodsAndProperties) {
    check_table({
        {"constructor, method, getter, setter, plain function in a type",
         "class Point(Base):\n"
         "    def __init__(self, x, y=0):\n        self.x = x\n"
         "    def norm(self):\n        return self.x\n"
         "    @property\n    def size(self):\n        return 1\n"
         "    @size.setter\n    def size(self, v):\n        self.s = v\n"
         "    @staticmethod\n    def make(n):\n        return n\n",
         "\n\n\ntype Point : Base {\n\n"
         "  func $Point(x, y=0) {\n    $x = x\n  }\n\n"
         "  func $norm() {\n    return $x\n  }\n\n"
         "  attr $size() {\n    return 1\n  }\n\n"
         "  attr $size = (v) {\n    $s = v\n  }\n\n"
         "  func make(n) {\n    return n\n  }\n}"},
        {"class attributes go into bare blocks between the definitions",
         "class A:\n    x = 1\n    def m(self):\n        pass\n    y = 2\n    z = 3\n",
         "\n\n\ntype A {\n   {\n    x = 1\n  }\n\n  func $m() {\n  }\n   {\n    y = 2\n    z = 3\n  }\n}"},
        {"a class with only pass has a bare empty block", "class A:\n    pass\n", "\n\n\ntype A {\n   {\n  }\n}"},
        {"several bases; keywords are not printed", "class A(B, C, metaclass=M):\n    pass\n",
         "\n\n\ntype A : B, C {\n   {\n  }\n}"},
        {"a function inside a method taking self is a method too",
         "class A:\n    def m(self):\n        def inner(self, k):\n            pass\n",
         "\n\n\ntype A {\n\n  func $m() {\n\n    func $inner(k) {\n    }\n  }\n}"},
        {"a nested class's constructor takes the inner name",
         "class A:\n    class B:\n        def __init__(self):\n            pass\n    def __init__(self):\n        pass\n",
         "\n\n\ntype A {\n\n\n  type B {\n\n    func $B() {\n    }\n  }\n\n  func $A() {\n  }\n}"},
    });
}

TEST(OvgenExpressions, NamesAttributesCalls) {
    check_table({
        {"print and chr are renamed also as values", "print(chr(65))\nf(print, chr)\n",
         "\nprintln(char(65))\nf(println, char)"},
        {"self attributes", "self.a = self.b.c\n", "\n$a = $b.c"},
        {"super: the constructor and another method", "super().__init__(a)\nsuper(A, self).m(b)\n",
         "\nsuper(a)\nsuper.m(b)"},
        {"keyword arguments follow the positional ones", "f(a, b=1, c=x)\n", "\nf(a, b=1, c=x)"},
        {"a starred value prints as the variadic", "f(*args)\nx = [*a]\n", "\nf(...)\nx = [...]"},
        {"subscripts and slices", "a[1]\na[1:2]\na[:]\na[::2]\na[1:2, ::3]\na[1, 2]\n",
         "\na[1]\na[1:2]\na[:]\na[::2]\na[1:2, ::3]\na[tuple(1, 2)]"},
    });
}

TEST(OvgenExpressions, Literals) {
    check_table({
        {"strings in the host's notation",
         "a = \"it's\"\nb = 'both \\' and \"'\nc = 'tab\\tnl\\n\\x01\\x7f'\nd = 'é\\u200b'\n",
         "\na = \"it's\"\nb = 'both \\' and \"'\nc = 'tab\\tnl\\n\\x01\\x7f'\nd = 'é\\u200b'"},
        {"numbers", "a = 10, 1.5, 1e16, 0.00001, 1e999, 2j, 1.5j, 10**30, 123456789012345678901234567890\n",
         "\na = tuple(10, 1.5, 1e+16, 1e-05, inf, 2j, 1.5j, 10 ^ 30, 123456789012345678901234567890)"},
        {"name constants", "a = None, True, False\n", "\na = tuple(nil, true, false)"},
        {"displays; the empty mapping", "a = [1, 2], {1}, {1: 2, 3: 4}, {}, (), (1,)\n",
         "\na = tuple([1, 2], {1}, {1: 2, 3: 4}, {:}, tuple(), tuple(1))"},
        {"formatted strings: pieces joined by +, conversion and format dropped",
         "a = f'x{b}y'\nc = f'{d!r:>{w}}'\ne = f''\n", "\na = 'x' + str(b) + 'y'\nc = str(d)\ne = "},
        {"bytes and the ellipsis print nothing", "a = b'x'\nb = ...\n", "\na = \nb = "},
    });
}

TEST(OvgenExpressions, Operators) {
    check_table({
        {"a comparison chain repeats its middle operand", "a < b < c\n", "\n(a < b and b < c)"},
        {"identity", "a is b\na is not None\n", "\n(a === b)\n(a !== nil)"},
        {"membership", "x in y\nx not in y\n", "\n(y.__contains__(x))\n(!y.__contains__(x))"},
        {"boolean operations and unary operators", "a and b or not c\n-a\n~a\n", "\n((a and b) or (!c))\n(-a)\n(~a)"},
        {"conditional expression and lambda", "f = lambda x, y=1: x if y else -x\n",
         "\nf = (x, y=1) -> y ? x : (-x)"},
        {"a bare yield", "def g():\n    yield\n    x = yield 1\n", "\n\nfunc g() {\n  yield \n  x = yield 1\n}"},
    });
}

// Operands whose grouping differs from orvel's precedence are put in
// parentheses; the rest are printed bare.
TEST(OvgenExpressions, GroupingFollowsOrvelsPrecedence) {
    check_table({
        {"left-associative operators", "(a + b) * c\na - (b - c)\na - b - c\n",
         "\n(a + b) * c\na - (b - c)\na - b - c"},
        {"power is right-associative and binds tighter than unary minus",
         "(a ** b) ** c\na ** b ** c\n-a ** 2\n(-a) ** 2\n", "\n(a ^ b) ^ c\na ^ b ^ c\n(-a ^ 2)\n(-a) ^ 2"},
        {"orvel's shifts bind weaker than comparisons and sums",
         "(a << b) + c\na << b + c\na << 1 < b\n", "\n(a << b) + c\na << b + c\n((a << 1) < b)"},
        {"& and | share one level", "a | b & c\na & b | c\n", "\na | (b & c)\na & b | c"},
        {"conditional and lambda operands", "(a if b else c) + 1\nx = (lambda: 1) or y\na if (b if c else d) else e\n",
         "\n(b ? a : c) + 1\nx = ((() -> 1) or y)\n(c ? b : d) ? a : e"},
        {"objects of attributes, calls and subscripts", "(a + b).c\n(a or b)(x)\n(a + b)[0]\nx in a + b\n",
         "\n(a + b).c\n(a or b)(x)\n(a + b)[0]\n((a + b).__contains__(x))"},
        {"a formatted string of several pieces as an operand", "x = f'{a}{b}' * 2\n",
         "\nx = (str(a) + str(b)) * 2"},
    });
}

TEST(OvgenExpressions, Comprehensions) {
    check_table({
        {"a list comprehension with a condition",
         "[x * 2 for x in xs if x]\n", "\nfunc() { __ = []; __.append(x * 2)  if x for x in xs; return __ }()"},
        {"a set comprehension", "{x for x in a}\n", "\nfunc() { __ = set(); __.add(x)  for x in a; return __ }()"},
        // orvel's postfix clauses apply to all before them: the host's
        // first clause, the outermost loop, comes last.
        {"several clauses, innermost first",
         "[y for x in a if x for y in x if y]\n",
         "\nfunc() { __ = []; __.append(y)  if y for y in x if x for x in a; return __ }()"},
        // orvel's "tuple" would hold the list as its one element.
        {"a generator expression is the list of its values", "f(x for x in a)\n",
         "\nf(func() { __ = []; __.append(x)  for x in a; return __ }())"},
        {"a mapping comprehension", "{k: v for k, v in d if v}\n",
         "\nfunc() { __ = {:}; __[k] = v if v for k, v in d; return __ }()"},
    });
}

// Kinds without an operation of their own print their parts run together.
TEST(OvgenGeneric, NewerKindsPrintTheirParts) {
    check_table({
        {"assignment expression", "if (n := 10) > 5:\n    pass\n", "\nif (n10 > 5) {\n}"},
        {"await and yield from print their value",
         "async def f(a):\n    await g()\ndef h():\n    yield from k\n", "a\ng()\n\nfunc h() {\n  k\n}"},
        {"match: subject, patterns, guard and bodies",
         "match p:\n    case [1, *r] if r:\n        x = 1\n    case {'k': v} | C(a=0):\n        y = 2\n",
         "p1r\nx = 1'k'C0\ny = 2"},
        {"try*", "try:\n    a()\nexcept* E as g:\n    b()\n", "\na()\ncatch g : E {\n  b()\n}"},
    });
}

}  // namespace

namespace {

// Trees nested far deeper than the host's parser allows still convert: the
// printer continues on fresh stacks, and an error raised deep down still
// reaches the caller.
TEST(OvgenDepth, TreesOfAnyDepthConvert) {
    constexpr int kDepth = 100000;
    ast::Arena arena;
    auto num = [&](long long v) { return arena.make(ast::Kind::Num, {ast::Int{v}}); };
    auto module = [&](ast::Node *e) {
        ast::Node *stmt = arena.make(ast::Kind::Expr, {e});
        stmt->set_pos(1, 0);
        return arena.make(ast::Kind::Module, {arena.list({stmt}), arena.list()});
    };

    ast::Node *sum = num(1);
    for (int i = 0; i < kDepth; ++i) sum = arena.make(ast::Kind::BinOp, {sum, arena.make(ast::Kind::Add), num(1)});
    std::string expected = std::string(kHeader) + "\n1";
    for (int i = 0; i < kDepth; ++i) expected += " + 1";
    EXPECT_EQ(codegen::ovgen::to_source(module(sum)), expected);

    ast::Node *nested = num(7);
    for (int i = 0; i < kDepth; ++i)
        nested = arena.make(ast::Kind::List, {arena.list({nested}), arena.make(ast::Kind::Load)});
    expected = std::string(kHeader) + "\n" + std::string(kDepth, '[') + "7" + std::string(kDepth, ']');
    EXPECT_EQ(codegen::ovgen::to_source(module(nested)), expected);

    ast::Node *bad = arena.make(ast::Kind::BinOp, {num(1), arena.make(ast::Kind::MatMult), num(2)});
    for (int i = 0; i < kDepth; ++i) bad = arena.make(ast::Kind::UnaryOp, {arena.make(ast::Kind::USub), bad});
    try {
        codegen::ovgen::to_source(module(bad));
        ADD_FAILURE() << "no error";
    } catch (const HostError &e) {
        EXPECT_EQ(e.type_name(), "KeyError");
        EXPECT_EQ(e.text(), "'MatMult'");
    }
}

}  // namespace
