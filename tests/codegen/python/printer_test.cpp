// The generic host-source printer: host source in its canonical layout (two
// blanks of indentation, parentheses only where needed) read by the host's
// parser and printed again comes back unchanged, for every node kind; and
// literal values that host source cannot write directly.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

#include <pybind11/complex.h>
#include <pybind11/eval.h>

#include "host/bridge_support.h"
#include "frontend/error.h"
#include "python_util.h"

namespace {

using namespace py_test;

// One row for PrintsAsItself. `source` is both the input and the expected output, so it has to be
// written exactly as the printer lays it out, down to the quotes chosen and the absence of a final
// line feed. `topic` only labels a failure.
struct Canonical {
    const char *topic;
    const char *source;
};

// The suites below feed their rows through the same test body, so covering another construct takes
// a new row and no new code.
class PrintsAsItself : public ::testing::TestWithParam<Canonical> {};

TEST_P(PrintsAsItself, AfterTheHostReadsIt) {
    // `reprint` starts the host, parses into an arena of its own and prints the tree. One side is
    // a std::string, so the texts are compared and not the pointers.
    EXPECT_EQ(reprint(GetParam().source), GetParam().source) << GetParam().topic;
}

// Parentheses appear here only where the tree would change without them: `a - b - c` already
// groups to the left, while `a - (b - c)` does not. Power binds tighter than a minus on its left
// but not on its right, hence `(-a) ** 2` beside `a ** -b`. `(a and b) and c` is a nested node,
// distinct from the flat three-operand `and`. The blank in `1 .real` keeps the host from reading
// `1.` as a float.
INSTANTIATE_TEST_SUITE_P(
    Precedence, PrintsAsItself,
    ::testing::Values(
        Canonical{"left associative", "a - b - c"}, Canonical{"right operand grouped", "a - (b - c)"},
        Canonical{"weaker operand", "(a + b) * c"}, Canonical{"stronger operand", "a + b * c"},
        Canonical{"mixed levels", "a << b + c & d | e ^ f"},
        Canonical{"mixed levels grouped", "((a << b) + c & d | e) ^ f"},
        Canonical{"power of a negation", "(-a) ** 2"}, Canonical{"negated power", "-a ** 2"},
        Canonical{"power is right associative", "a ** b ** c"}, Canonical{"power grouped left", "(a ** b) ** c"},
        Canonical{"unary exponent", "a ** -b"}, Canonical{"double negation", "--a"},
        Canonical{"inversion", "~a * ~(b + c)"},
        Canonical{"not inside a comparison", "(not a) == b"}, Canonical{"not of a comparison", "not a == b"},
        Canonical{"comparison operand", "a == (not b)"}, Canonical{"chained comparison", "a < b <= c"},
        Canonical{"nested comparisons", "(a < b) < c"}, Canonical{"nested comparison right", "a < (b < c)"},
        Canonical{"comparison words", "a is not b and c not in d or e in f and g is h"},
        Canonical{"flattened and", "a and b and c"}, Canonical{"nested and", "(a and b) and c"},
        Canonical{"and in or", "a or b and c"}, Canonical{"or in and", "(a or b) and c"},
        Canonical{"not in and", "not a and not b"}, Canonical{"not of and", "not (a and b)"},
        Canonical{"conditional expression", "a if b else c"},
        Canonical{"conditional in the else", "a if b else c if d else e"},
        Canonical{"conditional in the body", "(a if b else c) if d else e"},
        Canonical{"conditional in the test", "a if (b if c else d) else e"},
        Canonical{"conditional as operand", "(a if b else c) + 1"},
        Canonical{"lambda as operand", "(lambda: 1) + 2"}, Canonical{"lambda called", "(lambda x: x)(1)"},
        Canonical{"lambda as argument", "f(lambda: 1, lambda *a, b=1, **c: a)"},
        Canonical{"lambda body", "lambda: a if b else lambda: c"},
        Canonical{"lambda in a conditional's test", "a if (lambda: b) else c"},
        Canonical{"yield as a value", "x = yield"}, Canonical{"yield a tuple", "x = yield a, b"},
        Canonical{"yield as an argument", "f((yield x))"}, Canonical{"yield as an operand", "x = 1 + (yield)"},
        Canonical{"yield from", "x = yield from g()"}, Canonical{"yield of a yield", "yield (yield)"},
        Canonical{"named expression", "x = (y := 1)"}, Canonical{"named expression statement", "(y := f(x))"},
        Canonical{"attribute of an operation", "(a + b).c"}, Canonical{"attribute of a negative", "(-1).real"},
        Canonical{"attribute of an integer", "1 .real"}, Canonical{"attribute of a float", "1.5.real"},
        Canonical{"call of an attribute", "a.b(c)[d].e"}, Canonical{"subscript of a call", "f()[0]"},
        Canonical{"starred in a call", "f(*a, *(b or c), k=1, **d)"},
        Canonical{"generator as the only argument", "f(x for x in y)"},
        Canonical{"generator among arguments", "f((x for x in y), 1)"}));

// The comma makes the tuple, so a single element keeps a trailing one, and the empty tuple has
// only the form `()`. In `a[1:2, (3, 4)]` the inner parentheses keep two index elements; without
// them there would be three.
INSTANTIATE_TEST_SUITE_P(
    Tuples, PrintsAsItself,
    ::testing::Values(Canonical{"bare tuple value", "x = a, b"}, Canonical{"one-element tuple", "x = a,"},
                      Canonical{"one-element tuple argument", "f((a,))"}, Canonical{"empty tuple", "x = ()"},
                      Canonical{"tuple as operand", "x = (a, b) + c"},
                      Canonical{"tuple with a starred element", "x = (*a, b)"},
                      Canonical{"tuple target", "a, b = b, a"}, Canonical{"nested tuple", "x = (a, b), c"},
                      Canonical{"tuple statement", "a, b"}, Canonical{"tuple index", "a[1, 2]"},
                      Canonical{"one-element tuple index", "a[1,]"}, Canonical{"empty tuple index", "a[()]"},
                      Canonical{"tuple of slices", "a[1:2, 3]"},
                      Canonical{"tuple among slices", "a[1:2, (3, 4)]"}, Canonical{"slices", "a[:, ::2, 1:2:3]"},
                      Canonical{"whole slice", "a[:]"}, Canonical{"slice bounds", "a[b if c else d:lambda: e]"},
                      Canonical{"multiple targets", "a = b = c"},
                      Canonical{"list display", "x = [*a, (b, c), *d]"}));

// A conditional used as the iterable of a clause needs its parentheses, because the host would
// otherwise take its `if` for the start of a filter. `{*()}` stands for the empty set since `{}`
// reads as a dict.
INSTANTIATE_TEST_SUITE_P(
    Displays, PrintsAsItself,
    ::testing::Values(Canonical{"dict", "x = {'a': 1, **b, c: (d, e)}"}, Canonical{"empty dict", "x = {}"},
                      Canonical{"set", "x = {1, 2}"}, Canonical{"set of nothing", "x = {*()}"},
                      Canonical{"list comprehension", "[x for x in y if x if not x]"},
                      Canonical{"several clauses", "[(a, b) for a in c for b in (lambda: d)() if a or b]"},
                      Canonical{"comprehension target", "[a for a, b in c]"},
                      Canonical{"dict comprehension", "{k: v for k, v in d.items()}"},
                      Canonical{"set comprehension", "{x for x in y}"},
                      Canonical{"generator expression", "x = (a for a in b)"},
                      Canonical{"conditional in a clause", "[a for a in (b if c else d)]"}));

// The floats include both ends of the double range, 5e-324 and 1.7976931348623157e+308. 1e309
// overflows to infinity when read, so it can serve as the spelling of infinity. Doubled
// backslashes are escapes in the host source itself, while `\xc3\xa9` puts raw UTF-8 bytes there:
// printable characters stay as they are and U+2028 stays escaped.
INSTANTIATE_TEST_SUITE_P(
    Literals, PrintsAsItself,
    ::testing::Values(Canonical{"integers", "x = 0, 7, 123456789012345678901234567890"},
                      Canonical{"negative integer", "x = -7"},
                      Canonical{"floats", "x = 1.5, 0.1, 1e+16, 1e-05, 5e-324, 1.7976931348623157e+308, 0.0"},
                      Canonical{"infinity", "x = 1e309, -1e309"}, Canonical{"imaginary", "x = 1j, 1.5j"},
                      Canonical{"strings", "x = 'a', \"it's\", 'say \"hi\"', 'both \\' \"'"},
                      Canonical{"escapes", "x = 'a\\nb\\tc\\rd\\\\e\\x00\\x7f'"},
                      Canonical{"non-ASCII", "x = 'caf\xc3\xa9 \\u2028 \\U000e0001 \xf0\x9f\x98\x80'"},
                      Canonical{"bytes", "x = b'\\x00\\xff\"', b\"'\""},
                      Canonical{"constants", "x = None, True, False, ..."}));

// The blank in `{ {1: 2}[1]}` matters, since `{{` would mean a literal brace. A lambda is
// parenthesized because its colon would otherwise begin the format spec.
INSTANTIATE_TEST_SUITE_P(
    FStrings, PrintsAsItself,
    ::testing::Values(Canonical{"conversion and spec", "f'{x!r:>{w}}'"},
                      Canonical{"braces", "f'a{{b}}{c}d'"}, Canonical{"quote inside", "f\"{x['k']}\""},
                      Canonical{"dict inside", "f'{ {1: 2}[1]}'"},
                      Canonical{"nested spec", "f'{x:{y}.{z}}'"},
                      Canonical{"lambda inside", "f'{(lambda: 1)()} {(a if b else c)!s}'"},
                      Canonical{"escapes in the text", "f'a\\nb{c}\\''"}));

// Some near twins have different trees. `(y): int` is not the plain-name annotation that `x: int`
// is, and `with a as b, c` has two items where `with a as (b, c)` has one with a tuple target. An
// `else` holding just an `if` prints as `elif`; with a further statement beside that `if`, it must
// stay an `else` block.
INSTANTIATE_TEST_SUITE_P(
    Statements, PrintsAsItself,
    ::testing::Values(
        Canonical{"annotated", "x: int = 1\n(y): int\nz.a: str"}, Canonical{"augmented", "x += 1\nx **= yield"},
        Canonical{"delete", "del a, (b, c), d[0]"}, Canonical{"raise", "raise E from e\nraise"},
        Canonical{"assert", "assert x, 'm'"},
        Canonical{"imports", "import a.b as c, d\nfrom . import x\nfrom ..a import b as c\nfrom a import *"},
        Canonical{"global", "global a, b"},
        Canonical{"with", "with a as b, c:\n  pass\nwith a as (b, c):\n  pass"},
        Canonical{"try", "try:\n  pass\nexcept E as e:\n  pass\nexcept (A, B):\n  pass\nexcept:\n  pass\n"
                         "else:\n  pass\nfinally:\n  pass"},
        Canonical{"try star", "try:\n  pass\nexcept* E:\n  pass"},
        Canonical{"loops", "for a, b in c:\n  pass\nelse:\n  pass\nwhile x:\n  break\nelse:\n  continue"},
        Canonical{"for over a tuple", "for x in a, b:\n  pass"},
        Canonical{"if chain", "if a:\n  pass\nelif b:\n  pass\nelif c:\n  pass\nelse:\n  pass"},
        Canonical{"else holding more than an if", "if a:\n  pass\nelse:\n  if b:\n    pass\n  x = 1"},
        Canonical{"decorated function", "@d\n@e.f(1)\ndef f(a, b=1, *c, d, e=2, **f) -> int:\n  return a"},
        Canonical{"annotated parameters", "def f(a: int, b: str = 'x', *c: int, **d: int):\n  pass"},
        Canonical{"keyword-only marker", "def f(*, a):\n  nonlocal b\n  return (yield)"},
        Canonical{"async forms",
                  "async def f():\n  await x\n  y = await x ** 2\n  async for a in b:\n    pass\n"
                  "  async with c as d:\n    pass\n  return [x async for x in y]"},
        Canonical{"classes", "@d\nclass A(B, metaclass=M, **kw):\n  x = 1\nclass C:\n  pass"},
        Canonical{"nested blocks", "def f():\n  for a in b:\n    if a:\n      return\n  return a, b"},
        Canonical{"match",
                  "match p:\n  case [1, *r] if r:\n    pass\n  case None | {'k': _, **rest}:\n    pass\n"
                  "  case C(1, x=2) as y:\n    pass\n  case (1 | 2) as z:\n    pass\n  case -1 | 'a' | b.c:\n"
                  "    pass\n  case [*_]:\n    pass\n  case _:\n    pass"},
        Canonical{"match subject tuple", "match a, b:\n  case x:\n    pass"}));

// ---- Values that host source can only spell indirectly.

class Literals : public ::testing::Test {
protected:
    // Trees are built by hand here because the host's parser never yields some of these nodes,
    // such as a Num holding NaN or a negative number.
    bridge_test::Builder b;

    // `x = <value>` with the value as a number node.
    std::string assign_num(Value v) {
        Node *m = b.module({b.n(Kind::Assign, {b.l({b.name("x", true)}), b.n(Kind::Num, {std::move(v)})})});
        return python::to_plain_source(m);
    }
    // The value of `x` when the host runs the printed `text`.
    template <class T = double>
    static T host_value(const std::string &text) {
        // Must come before the dict, which is a host object and needs a running interpreter.
        orvel::host::ensure_started();
        pybind11::dict ns;
        // `ns` serves as the globals of the run, so the assignment to `x` lands in it.
        pybind11::exec(text, ns);
        return ns["x"].cast<T>();
    }
};

TEST_F(Literals, InfinitiesAndNanReadBackAsTheSameValue) {
    double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(assign_num(Float{inf}), "x = 1e309");
    EXPECT_EQ(assign_num(Float{-inf}), "x = -1e309");
    // Infinity minus infinity is NaN, which has no literal of its own.
    EXPECT_EQ(assign_num(Float{std::nan("")}), "x = 1e309 - 1e309");
    EXPECT_EQ(host_value(assign_num(Float{inf})), inf);
    EXPECT_EQ(host_value(assign_num(Float{-inf})), -inf);
    // NaN is unequal even to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(host_value(assign_num(Float{std::nan("")}))));
    // -0.0 equals 0.0, so only the sign bit shows whether the minus survived printing.
    EXPECT_TRUE(std::signbit(host_value(assign_num(Float{-0.0}))));
    // As operands they keep their level: a negation, a subtraction.
    Node *m = b.module({b.expr(b.n(Kind::BinOp, {b.n(Kind::Num, {Float{std::nan("")}}), b.n(Kind::Mult),
                                                 b.n(Kind::Num, {Float{-inf}})}))});
    // NaN prints as a subtraction, which is weaker than `*` and needs parentheses; -inf prints as
    // a unary minus, which is stronger and needs none.
    EXPECT_EQ(python::to_plain_source(m), "(1e309 - 1e309) * -1e309");
}

TEST_F(Literals, NegativeNumbersAreNegations) {
    EXPECT_EQ(assign_num(Int{-5}), "x = -5");
    EXPECT_EQ(assign_num(BigInt{"-123456789012345678901234567890"}), "x = -123456789012345678901234567890");
    EXPECT_EQ(assign_num(Float{-2.5}), "x = -2.5");
    // Without parentheses on the base, `-1 ** -2` would read as `-(1 ** -2)`, giving -1.0 where
    // 1.0 is meant.
    Node *pow = b.n(Kind::BinOp, {b.n(Kind::Num, {Int{-1}}), b.n(Kind::Pow), b.n(Kind::Num, {Int{-2}})});
    Node *attr = b.n(Kind::Attribute, {b.n(Kind::Num, {Int{-1}}), bridge_test::Builder::s("real"), b.load()});
    EXPECT_EQ(python::to_plain_source(b.module({b.expr(pow), b.expr(attr)})), "(-1) ** -2\n(-1).real");
}

TEST_F(Literals, ComplexNumbers) {
    // A zero real part is left out; otherwise the number prints as a sum, as in the next check.
    EXPECT_EQ(assign_num(Complex{0.0, 2.0}), "x = 2j");
    EXPECT_EQ(assign_num(Complex{1.0, 2.5}), "x = 1.0 + 2.5j");
    EXPECT_EQ(host_value<std::complex<double>>(assign_num(Complex{1.0, 2.5})), std::complex<double>(1.0, 2.5));
    // Only the value is checked, not the text. Equality ignores the sign of a zero, so a real part
    // read back as -0.0 would also pass.
    EXPECT_EQ(host_value<std::complex<double>>(assign_num(Complex{0.0, -2.0})), std::complex<double>(0.0, -2.0));
}

TEST_F(Literals, EmptySetAndLoneFormattedValue) {
    Node *set = b.n(Kind::Set, {b.l()});
    // A FormattedValue normally sits inside a JoinedStr; standing alone it still has to come out
    // as a whole f-string. The -1 means no conversion, and the null means no format spec.
    Node *fv = b.n(Kind::FormattedValue, {b.name("x"), Int{-1}, Null{}});
    EXPECT_EQ(python::to_plain_source(b.module({b.expr(set), b.expr(fv)})), "{*()}\nf'{x}'");
}

TEST_F(Literals, FStringQuotesAvoidTheExpressionsQuotes) {
    // An expression holding both kinds of quote: a triple-quoted f-string.
    Node *both = b.n(Kind::JoinedStr,
                     {b.l({b.str("it's "), b.n(Kind::FormattedValue,
                                                {b.n(Kind::BinOp, {b.str("'"), b.n(Kind::Add), b.str("\"")}),
                                                 Int{-1}, Null{}})})});
    std::string text = python::to_plain_source(b.module({b.expr(both)}));
    // The expression uses both `'` and `"`, so neither can delimit the f-string alone, and host
    // versions before 3.12 allow no backslash inside the braces. Triple quotes leave the
    // expression untouched, while the apostrophe in the literal text can be escaped.
    EXPECT_EQ(text, "f'''it\\'s {\"'\" + '\"'}'''");
}

TEST(PlainPrinter, ErrorsNameTheKind) {
    bridge_test::Builder b;
    // Two of the three fields are given, so the printer meets the gap only on reaching the right
    // operand.
    Node *bad = b.n(Kind::BinOp, {b.name("a"), b.n(Kind::Add)});  // no right operand
    try {
        python::to_plain_source(b.module({b.expr(bad)}));
        // Reached only if nothing was thrown; without it, a printer that accepted the broken node
        // would pass the test.
        ADD_FAILURE() << "no error";
    } catch (const orvel::Error &e) {
        EXPECT_EQ(e.type_name(), "ValueError");
        EXPECT_EQ(std::string(e.what()), "cannot print BinOp: missing right");
    }
}

TEST(PlainPrinter, EmptyBodiesPrintPass) {
    bridge_test::Builder b;
    // All the lists are empty. The host's grammar demands a statement after the colon, so the body
    // prints as `pass`, and with no bases or keywords the parentheses after the name go too.
    Node *cls = b.n(Kind::ClassDef, {bridge_test::Builder::s("A"), b.l(), b.l(), b.l(), b.l()});
    EXPECT_EQ(python::to_plain_source(b.module({cls})), "class A:\n  pass");
}

TEST(PlainPrinter, IndentationUnitIsAParameter) {
    Arena arena;
    // The nodes live in `arena`, which therefore has to outlast both prints of this one tree.
    Node *m = read_host("if a:\n  if b:\n    c()", arena);
    // The unit is repeated once per level, so `c()`, two levels deep, gets eight blanks here
    // whatever the indentation of the source that was read.
    EXPECT_EQ(python::to_plain_source(m, "    "), "if a:\n    if b:\n        c()");
    EXPECT_EQ(python::to_plain_source(m, "\t"), "if a:\n\tif b:\n\t\tc()");
}

}  // namespace
