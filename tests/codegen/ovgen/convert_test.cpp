// Host source converted into orvel source in the test process: the host's
// parser and the bridge give the tree, `to_source` prints it. Each case is
// the exact text after the header comment; a refusal is its error text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast/ast.h"
#include "base/error.h"
#include "codegen/ovgen.h"
#include "frontend/error.h"
#include "host/bridge.h"
#include "host/interpreter.h"

namespace {

using namespace orvel;
using codegen::ovgen::kHeader;

// The text after the header, or "refused: " and the error's text.
std::string convert(const std::string &python, const std::string &indent = "  ") {
    // The interpreter has to be running before the host's parser can be called. Asking for it on
    // each conversion lets any test run alone or in any order.
    host::ensure_started();
    // The arena outlives every use of the tree in this function, and only a string leaves it. A
    // node kept past the return would point into a destroyed arena.
    ast::Arena arena;
    // Parsing stands outside the try, so an exception from the host's parser leaves the helper and
    // fails the test. A result that begins with "refused: " therefore comes from the printer and
    // not from a mistyped case.
    ast::Node *tree = host::parse_host_source(python, "<test>", arena);
    std::string text;
    try {
        text = codegen::ovgen::to_source(tree, indent);
    } catch (const HostError &e) {
        return std::string("refused: ") + e.what();
    }
    // This is EXPECT and not ASSERT because a fatal assertion can't be used in a function that
    // returns a value. A text shorter than the header fails here, and the substr below then throws
    // std::out_of_range. A text exactly as long as the header gives the empty string, which is
    // what an empty program expects.
    EXPECT_EQ(text.substr(0, kHeader.size()), kHeader);
    return text.substr(kHeader.size());
}

// One row of a table. The name serves only to label a failure, and the expected text begins right
// after the header, so it opens with the line break that separates the two.
struct Case {
    const char *name;
    const char *python;
    const char *orvel;  // the text after the header
};

// Rows are independent: a mismatch is recorded and the loop goes on, so one run shows every row
// that differs. All rows use convert's default indentation of two spaces.
void check_table(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        // Every failure of every table is reported at the same EXPECT_EQ, so the row's name in the
        // trace is what tells which case it was.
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
        // orvel keeps a string statement first in a body as the
        // documentation string.
        {"a documentation string stays one", "def f():\n    \"\"\"Does things.\n    Twice.\"\"\"\n",
         "\n\nfunc f() {\n  \"Does things.\\n    Twice.\"\n}"},
        {"any other string standing alone is a comment, its end taken apart",
         "def f():\n    x = 1\n    'a */ b'\n", "\n\nfunc f() {\n  x = 1\n  /* a * / b */\n}"},
    });
}

TEST(OvgenLayout, IndentationUnitIsTheCallers) {
    // The unit is repeated once per level and nothing else is added: the call sits two levels deep
    // and gets two tabs, its closing brace one, and the outermost brace none.
    EXPECT_EQ(convert("if a:\n    if b:\n        c()\n", "\t"), "\nif a {\n\tif b {\n\t\tc()\n\t}\n}");
}

// With line information every statement that names its node is preceded by
// a line comment; expression statements and elif branches write none.
// Without a header nothing comes before the first text.
TEST(OvgenLayout, LineCommentsWithoutHeader) {
    // The generator is driven directly here because convert goes through to_source, which puts the
    // header first and is given no switch for line comments.
    host::ensure_started();
    ast::Arena arena;
    ast::Node *tree = host::parse_host_source("x = 1\nif a:\n    y = 2\nelif b:\n    z()\n", "<test>", arena);
    // The second argument turns the line comments on. The text builds up inside the generator
    // during visit and is fetched with result, so visit has to come first.
    codegen::ovgen::OrvelGenerator generator("  ", true);
    generator.visit(tree);
    EXPECT_EQ(generator.result(), "// line: 1\nx = 1\n// line: 2\nif a {\n  // line: 3\n  y = 2\n} elif b {\n  z()\n}");
}

// Temporaries are named "__" as long as that name is free and "__1" when it is still needed. In
// the last row the inner handler takes "__1" because the outer handler rethrows "__" after the
// inner try has ended. Reusing one name would make that last throw depend on the inner exception.
TEST(OvgenStatements, ControlFlow) {
    // A nested loop target goes through a temporary: for i, (a, b) the loop binds i and "__", and
    // the body starts with a, b = __. The two tries of a with-statement share one indentation
    // level, so the body is indented once although two braces close after it.
    check_table({
        {"if with two elif branches and an else is one chain",
         "if a:\n    x = 1\nelif b:\n    x = 2\nelif c:\n    x = 3\nelse:\n    x = 4\n",
         "\nif a {\n  x = 1\n} elif b {\n  x = 2\n} elif c {\n  x = 3\n} else {\n  x = 4\n}"},
        {"an else block holding more than the if stays an else",
         "if a:\n    x = 1\nelse:\n    if b:\n        x = 2\n    y = 3\n",
         "\nif a {\n  x = 1\n} else {\n  if b {\n    x = 2\n  }\n  y = 3\n}"},
        {"loops", "for i in range(3):\n    continue\nwhile 1:\n    break\n",
         "\nfor i in range(3) {\n  continue\n}\nwhile 1 {\n  break\n}"},
        {"a loop target tuple is bare", "for k, v in items:\n    pass\n", "\nfor k, v in items {\n}"},
        {"a nested loop target is unpacked first thing in the body",
         "for i, (a, b) in pairs:\n    f(a)\n", "\nfor i, __ in pairs {\n  a, b = __\n  f(a)\n}"},
        {"a with-statement with two items nests two tries",
         "with open(a) as f, lock:\n    g(f)\n", "\ntry f = open(a) {\ntry lock {\n  g(f)\n}\n}"},
        {"handlers: without a name \"__\", with a name and a type; the final block",
         "try:\n    a()\nexcept:\n    b()\nexcept ValueError as e:\n    c(e)\nfinally:\n    e()\n",
         "\ntry {\n  a()\n}\ncatch __ {\n  b()\n}\ncatch e : ValueError {\n  c(e)\n}\nfinally {\n  e()\n}"},
        {"an empty final block is not printed", "try:\n    a()\nexcept E:\n    pass\n",
         "\ntry {\n  a()\n}\ncatch __ : E {\n}"},
        {"a bare raise rethrows the handler's exception by its name",
         "try:\n    a()\nexcept E as e:\n    raise\nexcept:\n    try:\n        b()\n    except:\n        raise\n    raise\n",
         "\ntry {\n  a()\n}\ncatch e : E {\n  throw e\n}\ncatch __ {\n  try {\n    b()\n  }\n  catch __1 {\n"
         "    throw __1\n  }\n  throw __\n}"},
    });
}

// The using lines for builtins and _operator stand ahead of the statements that need them, even
// when the first use comes late, as with the fourth augmented assignment. The names from
// __future__ and the documentation string still go before them.
TEST(OvgenStatements, SimpleStatements) {
    // Where __import__ is used, its result follows Python's rule. For "os.path" without a list of
    // names it returns the top package os, so ".path" has to follow. With a list such as ["add"]
    // it returns the module named, and the attribute is read from it directly. The host's in-place
    // operators return their result, so it is assigned back: x /= 4 becomes x =
    // _operator.itruediv(x, 4).
    check_table({
        {"several targets: the value once into a temporary, then each target", "a = b.c = 1\n",
         "\n__ = 1\na = __\nb.c = __"},
        {"augmented assignment: orvel's where it computes the same, else the host's in-place operator",
         "x += 1\nx -= 2\nx *= 3\nx /= 4\nx //= 5\nx %= 6\nx **= 7\nx <<= 1\nx >>= 1\nx |= 1\nx &= 1\nx ^= 1\nx @= m\n",
         "\nusing _operator\nx += 1\nx -= 2\nx *= 3\nx = _operator.itruediv(x, 4)\nx = _operator.ifloordiv(x, 5)\n"
         "x = _operator.imod(x, 6)\nx ^= 7\nx <<= 1\nx >>= 1\nx |= 1\nx &= 1\nx = _operator.ixor(x, 1)\n"
         "x = _operator.imatmul(x, m)"},
        {"annotated assignment: a name annotated with a name; in a function, where the host never "
         "evaluates it, any other annotation is dropped",
         "x: int = 5\ndef f():\n    y: List[int] = 1\n    z: T = 2\n", "\nx : int = 5\n\nfunc f() {\n  y = 1\n  z : T = 2\n}"},
        {"assert raises the host's AssertionError, its message evaluated only then",
         "assert a\nassert a, 'm'\n", "\nthrow AssertionError if (!a)\nthrow AssertionError(\"m\") if (!a)"},
        {"delete: the host's delitem and delattr", "del b[0], (c.d, e[1:2])\n",
         "\nusing builtins\nusing _operator\n_operator.delitem(b, 0)\nbuiltins.delattr(c, \"d\")\n"
         "_operator.delitem(e, builtins.slice(1, 2))"},
        {"global", "def f():\n    global a, b\n", "\n\nfunc f() {\n  extern a, b\n}"},
        {"return, bare and with a value", "def f():\n    return\n    return 1, 2\n",
         "\n\nfunc f() {\n  return\n  return tuple(1, 2)\n}"},
        {"a value standing alone that is not a call is passed to the host's id", "x\na.b\n1 + 2\n",
         "\nusing builtins\nbuiltins.id(x)\nbuiltins.id(a.b)\nbuiltins.id(1 + 2)"},
        {"a mapping first in a statement is no block", "{1: 2}.get(k)\n", "\n[{1: 2}][0].get(k)"},
        {"import with aliases whose first names the program does not use otherwise",
         "import os, os.path as p, sys as s\n", "\nusing os, os.path, sys\np = os.path\ns = sys"},
        {"an alias whose first name the program uses otherwise comes from __import__",
         "import os.path as p\nos = 1\n", "\np = __import__(\"os.path\").path\nos = 1"},
        {"a module name that orvel cannot write", "import operator\nfrom operator import add\n",
         "\noperator_ = __import__(\"operator\")\nadd = __import__(\"operator\", nil, nil, [\"add\"]).add"},
        {"from-import: levels, module, star, alias",
         "from a.b import c\nfrom . import d\nfrom .. import e as f\nfrom x import *\n",
         "\nusing c in a.b\nusing d in .\nusing e in ..\nf = e\nusing * in x"},
        {"from-import under another name of a name the program uses otherwise",
         "from m import x as y\nx = 2\n", "\ny = __import__(\"m\", nil, nil, [\"x\"]).x\nx = 2"},
        {"from __future__ first, its names bound (orvel compiles no future statement), then the "
         "documentation string",
         "'''Doc.'''\nfrom __future__ import annotations\nprint(1)\n",
         "\nannotations = __import__(\"__future__\", nil, nil, [\"annotations\"]).annotations\n__doc__ = \"Doc.\"\n"
         "using builtins\nbuiltins.print(1)"},
    });
}

TEST(OvgenDefinitions, FunctionsAndSignatures) {
    // Decorations nest with the lowest one innermost: @cache above @wrap(2) gives
    // cache(wrap(2)(f)), so wrap(2) is applied first, as in Python. The text 'a\rb' has to be put
    // together with char(13), which makes it an expression and no longer a literal that could open
    // the body, so it is assigned to __doc__ once the function exists.
    check_table({
        {"defaults belong to the last parameters; the extra arguments are orvel's",
         "def f(a, b=1, c=[], *args):\n    return args, g(*args)\n",
         "\n\nfunc f(a, b=1, c=[], ...) {\n  return tuple(__varargs__, g(...))\n}"},
        {"annotations are not printed", "def f(a: int) -> int:\n    pass\n", "\n\nfunc f(a) {\n}"},
        {"positional-only parameters come first", "def f(a, /, b=1):\n    pass\n", "\n\nfunc f(a, b=1) {\n}"},
        {"decorations apply after the definition", "@cache\n@wrap(2)\ndef f():\n    pass\n",
         "\n\nfunc f() {\n}\nf = cache(wrap(2)(f))"},
        {"self outside a class is an ordinary parameter", "def f(self):\n    return self.x\n",
         "\n\nfunc f(self) {\n  return $x\n}"},
        {"a documentation string that no literal holds is set after the definition",
         "def f():\n    'a\\rb'\n", "\n\nfunc f() {\n}\nf.__doc__ = \"a\" + char(13) + \"b\""},
    });
}

// The first parameter of a method disappears from its signature, and its uses become "$" before an
// attribute or self when it stands alone. This goes by position and not by name, so cls and this
// are treated like self.
TEST(OvgenDefinitions, TypesMethodsAndProperties) {
    // The constructor is printed under the name of the type that directly encloses it, so in the
    // nested case the inner one is $B and the outer one $A. Class attributes keep their place
    // among the definitions, which takes a separate bare block for each run of them: x = 1 before
    // the method, y and z together after it.
    check_table({
        {"constructor, method, getter, setter, static method in a type",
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
        {"a class method is a method made one after it; a first parameter of another name is self",
         "class A:\n    @classmethod\n    def make(cls, v):\n        return cls(v)\n    def m(this):\n        return this.v\n",
         "\nusing builtins\n\n\ntype A {\n\n  func $make(v) {\n    return self(v)\n  }\n   {\n    make = builtins.classmethod(make)\n  }\n\n"
         "  func $m() {\n    return $v\n  }\n}"},
        {"class attributes go into bare blocks between the definitions",
         "class A:\n    x = 1\n    def m(self):\n        pass\n    y = 2\n    z = 3\n",
         "\n\n\ntype A {\n   {\n    x = 1\n  }\n\n  func $m() {\n  }\n   {\n    y = 2\n    z = 3\n  }\n}"},
        {"a class with only pass has a bare empty block", "class A:\n    pass\n", "\n\n\ntype A {\n   {\n  }\n}"},
        {"several bases; class decorations after the type", "@reg\nclass A(B, C):\n    pass\n",
         "\n\n\ntype A : B, C {\n   {\n  }\n}\nA = reg(A)"},
        {"a function inside a method taking self is a method too",
         "class A:\n    def m(self):\n        def inner(self, k):\n            pass\n",
         "\n\n\ntype A {\n\n  func $m() {\n\n    func $inner(k) {\n    }\n  }\n}"},
        {"a nested class's constructor takes the inner name",
         "class A:\n    class B:\n        def __init__(self):\n            pass\n    def __init__(self):\n        pass\n",
         "\n\n\ntype A {\n\n\n  type B {\n\n    func $B() {\n    }\n  }\n\n  func $A() {\n  }\n}"},
        {"super: the constructor, another method, with arguments",
         "class A(B):\n    def __init__(self, a):\n        super().__init__(a)\n        super().m(a)\n        super(B, self).m()\n",
         "\nusing builtins\nsuper_ = builtins.__dict__[\"super\"]\n\n\ntype A : B {\n\n  func $A(a) {\n    super(a)\n    super.m(a)\n    super_(B, self).m()\n  }\n}"},
    });
}

// A builtin is taken from the host when orvel has none of that name or gives it another meaning.
// For instance tuple(x) goes to builtins.tuple, since orvel's own tuple makes its arguments the
// elements, as the host's a[1, 2] printed as a[tuple(1, 2)] shows.
TEST(OvgenExpressions, NamesAttributesCalls) {
    // For f(a, *b, c, k=1) the positional arguments become the one list [a] + list(b) + [c]. An
    // arrow function takes it as a parameter called __varargs__, the name that "..." passes on.
    // The value of k travels as k0 and is handed over as k=k0. The function stands in a list and
    // is taken out with [0] because orvel can't call an arrow function written in place.
    check_table({
        {"print and the host's other builtins that orvel lacks or means otherwise come from the host",
         "print(chr(65), sorted(x), tuple(x), len(x))\nf(print)\n",
         "\nusing builtins\nbuiltins.print(char(65), builtins.sorted(x), builtins.tuple(x), len(x))\nf(builtins.print)"},
        {"a builtin whose name orvel cannot write after a dot is read once", "t = type(x)\n",
         "\nusing builtins\ntype_ = builtins.__dict__[\"type\"]\nt = type_(x)"},
        {"self attributes", "self.a = self.b.c\n", "\n$a = $b.c"},
        {"keyword arguments follow the positional ones", "f(a, b=1, c=x)\n", "\nf(a, b=1, c=x)"},
        {"starred arguments: the arguments as one list passed on as the variadic",
         "f(*args)\nf(a, *b, c, k=1)\nx = [*a, 1]\n",
         "\n[(f, __varargs__) -> f(...)][0](f, list(args))\n"
         "[(f, __varargs__, k0) -> f(..., k=k0)][0](f, [a] + list(b) + [c], 1)\nx = list(a) + [1]"},
        {"subscripts and slices; a step through the host's slice",
         "y = a[1], a[1:2], a[:], a[::2], a[1:2, ::3], a[1, 2]\n",
         "\nusing builtins\ny = tuple(a[1], a[1:2], a[:], a[builtins.slice(nil, nil, 2)], "
         "a[builtins.slice(1, 2), builtins.slice(nil, nil, 3)], a[tuple(1, 2)])"},
        {"an attribute that orvel cannot write after a dot", "x = a.type\na.type = 1\nb = self.module\n",
         "\nusing builtins\nx = builtins.getattr(a, \"type\")\nbuiltins.setattr(a, \"type\", 1)\nb = $module"},
        {"calls and attributes of what orvel cannot call", "(a + b).c()\n(lambda: 1)()\n(1).bit_length()\n",
         "\n[a + b][0].c()\n[() -> 1][0]()\n[1][0].bit_length()"},
    });
}

TEST(OvgenExpressions, Literals) {
    // A backslash is doubled when the next character allows it, as before d or y. Before n and at
    // the end of a text it is written as char(92). Floats are spelled out without an exponent and
    // keep a decimal point, so 1e20 ends in ".0" and stays a float. 1e999 overflows to infinity,
    // which has no decimal form. The byte 0xff becomes ÿ, U+00FF, which latin-1 encodes back to
    // that one byte.
    check_table({
        {"texts in orvel's notation; what no literal holds as char(n)",
         "a = \"it's\"\nb = 'both \\' and \"'\nc = 'tab\\tnl\\n\\x01\\x7f'\nd = 'é\\u200b'\n",
         "\na = \"it's\"\nb = \"both ' and \\\"\"\nc = \"tab\\tnl\\n\" + char(1) + char(127)\nd = \"é\" + char(8203)"},
        {"backslashes that orvel's literal would read with what follows",
         "a = 'a\\\\nb'\nb = 'c:\\\\dir\\\\'\nc = '\\\\\\\\'\nd = 'x\\\\y'\n",
         "\na = \"a\" + char(92) + \"nb\"\nb = \"c:\\\\dir\" + char(92)\nc = char(92) + char(92)\nd = \"x\\\\y\""},
        {"a carriage return and backticks", "a = 'x\\ry'\nb = 'tick `a` tock'\n",
         "\na = \"x\" + char(13) + \"y\"\nb = \"tick \" + char(96) + \"a\" + char(96) + \" tock\""},
        {"numbers: floats as decimals that read back the same, infinity through float",
         "a = 10, 1.5, 1e20, 2.5e-3, 1e-7, 1e999, 10**30, 123456789012345678901234567890\n",
         "\na = tuple(10, 1.5, 100000000000000000000.0, 0.0025, 0.0000001, float(\"inf\"), 10 ^ 30, "
         "123456789012345678901234567890)"},
        {"bytes as the text of their code points in latin-1", "a = b''\nb = b'a\\xff'\n",
         "\na = bytes(\"\", \"latin-1\")\nb = bytes(\"aÿ\", \"latin-1\")"},
        {"name constants", "a = None, True, False\n", "\na = tuple(nil, true, false)"},
        {"displays; the empty mapping; a set through set", "a = [1, 2], {1}, {1: 2, 3: 4}, {}, (), (1,)\n",
         "\na = tuple([1, 2], set([1]), {1: 2, 3: 4}, {:}, tuple(), tuple(1))"},
        {"formatted strings: pieces joined by +, a conversion or format through the host's format",
         "a = f'x{b}y'\nc = f'{d!r:>{w}}'\ne = f''\n",
         "\nusing builtins\na = \"x\" + str(b) + \"y\"\nc = builtins.format(builtins.repr(d), \">\" + str(w))\ne = \"\""},
    });
}

TEST(OvgenExpressions, Operators) {
    // In a < f() < c the middle call is handed to an arrow function as v, because writing it in
    // both halves would run it twice. The host's contains takes the container first, so a in y
    // turns its operands round. In the last row the blank after the bare yield belongs to the
    // expected text.
    check_table({
        {"a comparison chain repeats a middle operand that is a name", "x = a < b < c\n",
         "\nx = (a < b and b < c)"},
        {"a middle operand that is not is evaluated once, first", "x = a < f() < c\n",
         "\nx = [(v) -> (a < v and v < c)][0](f())"},
        {"identity", "x = a is b, a is not None\n", "\nx = tuple((a === b), (a !== nil))"},
        {"membership through the host's contains", "x = a in y, a not in y\n",
         "\nusing _operator\nx = tuple((_operator.contains(y, a)), (!_operator.contains(y, a)))"},
        {"boolean operations and unary operators", "x = a and b or not c, -a, ~a, +a\n",
         "\nusing _operator\nx = tuple(((a and b) or (!c)), (-a), (~a), _operator.pos(a))"},
        {"division, floor division, matrix product, exclusive or through the host's operators",
         "x = a / b, a // b, a @ b, a ^ b, a % b\n",
         "\nusing _operator\nxor_ = _operator.__dict__[\"xor\"]\nx = tuple(_operator.truediv(a, b), "
         "_operator.floordiv(a, b), _operator.matmul(a, b), xor_(a, b), a % b)"},
        {"conditional expression and lambda", "f = lambda x, y=1: x if y else -x\n",
         "\nf = (x, y=1) -> y ? x : (-x)"},
        {"a bare yield", "def g():\n    yield\n    x = yield 1\n", "\n\nfunc g() {\n  yield \n  x = yield 1\n}"},
    });
}

// Operands whose grouping differs from orvel's precedence are put in
// parentheses; the rest are printed bare.
TEST(OvgenExpressions, GroupingFollowsOrvelsPrecedence) {
    // Leaving out a needed pair changes values. With a, b, c as 1, 2, 4, a | (b & c) is 1, but
    // read from left to right on one level it is 0. With a and b as 2 and 3, (a << 1) < b is
    // false, while a shift that binds weaker than the comparison would give 2 << (1 < 3), which is
    // 4.
    check_table({
        {"left-associative operators", "x = (a + b) * c, a - (b - c), a - b - c\n",
         "\nx = tuple((a + b) * c, a - (b - c), a - b - c)"},
        {"power is right-associative and binds tighter than unary minus",
         "x = (a ** b) ** c, a ** b ** c, -a ** 2, (-a) ** 2\n",
         "\nx = tuple((a ^ b) ^ c, a ^ b ^ c, (-a ^ 2), (-a) ^ 2)"},
        {"orvel's shifts bind weaker than comparisons and sums", "x = (a << b) + c, a << b + c, a << 1 < b\n",
         "\nx = tuple((a << b) + c, a << b + c, ((a << 1) < b))"},
        {"& and | share one level", "x = a | b & c, a & b | c\n", "\nx = tuple(a | (b & c), a & b | c)"},
        {"conditional and lambda operands", "x = (a if b else c) + 1, (lambda: 1) or y\n",
         "\nx = tuple((b ? a : c) + 1, ((() -> 1) or y))"},
        {"objects of attributes, calls and subscripts that orvel cannot call stand in a list",
         "x = (a + b).c, (a or b)(x), (a + b)[0]\n", "\nx = tuple([a + b][0].c, [(a or b)][0](x), [a + b][0][0])"},
        {"a text of several pieces and a formatted string as operands", "x = 'a\\rb' * 2, f'{a}{b}' * 2\n",
         "\nx = tuple((\"a\" + char(13) + \"b\") * 2, (str(a) + str(b)) * 2)"},
    });
}

// Each comprehension becomes a function called on the spot, so its loop variables stay out of the
// surrounding names. The collecting ones fill "__" and return it, while a generator expression
// yields its values.
TEST(OvgenExpressions, Comprehensions) {
    // The clauses for x in a, if x, for y in x, if y come out in reverse order, because each
    // postfix clause wraps what stands before it. An iterable passed as "it" is evaluated outside
    // the function: in [x for x in x] the last x is the outer one, which the loop variable would
    // otherwise hide. For a generator, builtins.iter(a) runs when it is created, as in Python, and
    // not at the first value.
    check_table({
        {"a list comprehension with a condition",
         "y = [x * 2 for x in xs if x]\n", "\ny = func() { __ = []; __.append(x * 2)  if x for x in xs; return __ }()"},
        {"a set comprehension", "y = {x for x in a}\n", "\ny = func() { __ = set(); __.add(x)  for x in a; return __ }()"},
        // orvel's postfix clauses apply to all before them: the host's
        // first clause, the outermost loop, comes last.
        {"several clauses, innermost first",
         "z = [y for x in a if x for y in x if y]\n",
         "\nz = func() { __ = []; __.append(y)  if y for y in x if x for x in a; return __ }()"},
        {"a generator expression is a generator given the iterator of its first iterable", "f(x for x in a)\n",
         "\nusing builtins\nf(func(it) { yield x  for x in it }(builtins.iter(a)))"},
        {"a mapping comprehension", "y = {k: v for k, v in d if v}\n",
         "\ny = func() { __ = {:}; __[k] = v if v for k, v in d; return __ }()"},
        {"a mapping comprehension whose key and value both have effects keeps the host's order",
         "y = {f(k): g(k) for k in d}\n",
         "\ny = func() { __ = {:}; __.__setitem__(f(k), g(k)) for k in d; return __ }()"},
        {"a first iterable that reads a name the comprehension binds is a parameter", "y = [x for x in x]\n",
         "\ny = func(it) { __ = []; __.append(x)  for x in it; return __ }(x)"},
        {"names of arrow functions around it are passed on", "f = lambda k: [x * k for x in xs]\n",
         "\nf = (k) -> func(k) { __ = []; __.append(x * k)  for x in xs; return __ }(k)"},
        {"in a type body the first iterable is a parameter", "class A:\n    y = [r for r in rows]\n",
         "\n\n\ntype A {\n   {\n    y = func(it) { __ = []; __.append(r)  for r in it; return __ }(rows)\n  }\n}"},
    });
}

// Names that orvel cannot read, and names of the program that orvel's own
// builtins or the conversion's temporaries use.
TEST(OvgenNames, RenamedConsistently) {
    // Keywords get an underscore at the end, but names that begin like a keyword get it in front,
    // since a change at the end would leave the beginning as it was. A letter outside ASCII is
    // replaced by its code point, é by u00e9. In x = type(1) followed by type = 2, type_ first
    // receives the builtin through type_1, so that the early call still finds it.
    check_table({
        {"keywords and names that begin like else, elif, catch or finally",
         "elsewhere = func = 1\ndef module(type, attr=2):\n    return type + attr\nx = module(catchAll, finally_done)\n",
         "\n__ = 1\n_elsewhere = __\nfunc_ = __\n\nfunc module_(type_, attr_=2) {\n  return type_ + attr_\n}\n"
         "x = module_(_catchAll, _finally_done)"},
        {"names outside ASCII", "café = 1\nprint(café)\n", "\nusing builtins\ncafu00e9_ = 1\nbuiltins.print(cafu00e9_)"},
        {"a builtin the program rebinds as a global holds the builtin until then",
         "x = type(1)\ntype = 2\n",
         "\nusing builtins\ntype_1 = builtins.__dict__[\"type\"]\ntype_ = type_1\nx = type_(1)\ntype_ = 2"},
        {"orvel's builtins that the program hides are the host's",
         "char = 'c'\ntuple = list\nx = '\\r', (1, 2)\n",
         "\nusing builtins\nchar = \"c\"\ntuple = list\nx = builtins.tuple([builtins.chr(13), builtins.tuple([1, 2])])"},
        {"temporaries that the program uses are others", "__ = 1\na = b = [x for x in __]\n",
         "\n__ = 1\n__1 = func() { __1 = []; __1.append(x)  for x in __; return __1 }()\na = __1\nb = __1"},
        {"names that orvel's generated code reads", "__varargs__ = 1\n__rem__ = 2\n",
         "\n__varargs___ = 1\n__rem___ = 2"},
    });
}

// Constructs without an orvel form, and their lines.
TEST(OvgenRefusals, NameTheConstructAndItsLine) {
    auto refusal = [](int line, const std::string &construct) {
        return "refused: line " + std::to_string(line) + ": " + construct + " has no orvel form";
    };
    struct Refusal {
        const char *python;
        int line;
        const char *construct;
    };
    const Refusal cases[] = {
        {"x = 1\nif (n := 10) > 5:\n    pass\n", 2, "the assignment expression :="},
        {"match p:\n    case 1:\n        pass\n", 1, "match"},
        {"try:\n    a()\nexcept* E:\n    pass\n", 1, "except*"},
        {"async def f():\n    pass\n", 1, "async def"},
        {"def f():\n    await g()\n", 2, "await"},
        {"x = ...\n", 1, "... (Ellipsis)"},
        {"x, *y = z\n", 1, "a starred assignment target"},
        {"x = 1j\n", 1, "a complex number"},
        {"for i in x:\n    pass\nelse:\n    pass\n", 1, "the else block of a loop"},
        {"while x:\n    pass\nelse:\n    pass\n", 1, "the else block of a loop"},
        {"try:\n    pass\nexcept E:\n    pass\nelse:\n    pass\n", 1, "the else block of a try statement"},
        {"x = 1\nraise\n", 2, "a bare raise outside an except block"},
        {"def f():\n    yield from g()\n", 2, "yield from"},
        {"def f():\n    nonlocal x\n", 2, "nonlocal"},
        {"del x\n", 1, "del of a name"},
        {"def f(a, *, k):\n    pass\n", 1, "a keyword-only parameter"},
        {"def f(**kw):\n    pass\n", 1, "a ** parameter"},
        {"f(**kw)\n", 1, "a keyword argument without a name (**)"},
        {"d = {'a': 1, **m}\n", 1, "a mapping entry without a key (**)"},
        {"x = 1\ny: int\n", 2, "an annotated assignment without a value"},
        {"f(type=1)\n", 1, "the keyword argument type"},
        {"class A(metaclass=M):\n    pass\n", 1, "the class keyword metaclass"},
        {"from .m import x\n", 1, "a relative import of a module"},
        {"from m import type\n", 1, "the imported name type"},
        {"class A:\n    type = 1\n", 2, "the class attribute type"},
        {"f = lambda x=1: x\n", 1, "a lambda whose first parameter has a default"},
        {"x = __spec__\n", 1, "the module attribute __spec__"},
        {"raise E from e\n", 1, "raise ... from"},
        {"from __future__ import *\n", 1, "from __future__ import *"},
        {"from __future__ import annotations\nx: int = 1\n", 2,
         "an annotated assignment outside a function under from __future__ import annotations"},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.python);
        EXPECT_EQ(convert(c.python), refusal(c.line, c.construct));
    }
}

}  // namespace

namespace {

// Trees nested far deeper than the host's parser allows still convert: the
// printer continues on fresh stacks, and an error raised deep down still
// reaches the caller.
TEST(OvgenDepth, TreesOfAnyDepthConvert) {
    // The trees are built node by node because the host's parser would refuse source this deep.
    // The depth is also the length of the expected texts, which are compared in full.
    constexpr int kDepth = 100000;
    ast::Arena arena;
    namespace k = ast::kinds;
    auto num = [&](long long v) { return arena.make<k::Num>({.n = ast::Int{v}}); };
    // Wraps an expression as the program x = e, the smallest tree that to_source takes here, so
    // each of the three cases below differs only in its expression.
    auto module = [&](ast::Node *e) {
        ast::Node *target = arena.make<k::Name>({.id = std::string("x"), .ctx = arena.make(ast::Kind::Store)});
        ast::Node *stmt = arena.make<k::Assign>({.targets = arena.list({target}), .value = e});
        stmt->set_pos(1, 0);
        return arena.make<k::Module>({.body = arena.list({stmt}), .type_ignores = arena.list()});
    };

    // Every turn makes the tree so far the left operand, so the first 1 ends up 100000 levels
    // down. Addition groups to the left, so no parentheses are expected. Building to the right
    // instead would call for a pair at each level.
    ast::Node *sum = num(1);
    for (int i = 0; i < kDepth; ++i)
        sum = arena.make<k::BinOp>({.left = sum, .op = arena.make(ast::Kind::Add), .right = num(1)});
    std::string expected = std::string(kHeader) + "\nx = 1";
    for (int i = 0; i < kDepth; ++i) expected += " + 1";
    EXPECT_EQ(codegen::ovgen::to_source(module(sum)), expected);

    // The second shape nests through the elements of a list instead of an operand, and it has text
    // to print after the descent as well: each closing bracket is due only when the level inside
    // it is done.
    ast::Node *nested = num(7);
    for (int i = 0; i < kDepth; ++i)
        nested = arena.make<k::List>({.elts = arena.list({nested}), .ctx = arena.make(ast::Kind::Load)});
    expected = std::string(kHeader) + "\nx = " + std::string(kDepth, '[') + "7" + std::string(kDepth, ']');
    EXPECT_EQ(codegen::ovgen::to_source(module(nested)), expected);

    // The complex number lies under 100000 minus signs, so the printer meets it only at the
    // deepest point, and the exception has to travel back through all the levels above.
    ast::Node *bad = arena.make<k::Num>({.n = ast::Complex{0, 1}});
    for (int i = 0; i < kDepth; ++i) bad = arena.make<k::UnaryOp>({.op = arena.make(ast::Kind::USub), .operand = bad});
    try {
        codegen::ovgen::to_source(module(bad));
        // Without this a conversion that threw nothing would pass the test, since the checks stand
        // in the handler.
        ADD_FAILURE() << "no error";
    } catch (const HostError &e) {
        EXPECT_EQ(e.type_name(), "ValueError");
        EXPECT_EQ(e.text(), "line 1: a complex number has no orvel form");
    }
}

}  // namespace
