// Host trees -> orvel tree in the Python 3.7 shapes.
#include <gtest/gtest.h>

#include "ast/deep_stack.h"
#include "bridge_support.h"

namespace {

using namespace bridge_test;
namespace host = orvel::host;

// Has the host parse Python source, converts its tree into orvel nodes and checks the older shapes
// they take: Num and Str in place of Constant, Index and ExtSlice around subscripts. Most checks
// compare text, either orvel's own dump of the converted nodes or, for the round trip, the host's
// dump before and after. The nodes are allocated in the fixture's arena, so they stay usable until
// the test ends. Failures arrive as Python exceptions, and the tests check their type, text or
// file name.
class FromHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start_host(); }
    Arena arena;

    // Our dump of the converted body's first statement.
    std::string first(const std::string &source, bool attrs = false) {
        // The at(0) throws on an empty body, so a source without statements fails the test rather
        // than reading past the list. Statements after the first are converted but not dumped.
        Node *m = host::parse_host_source(source, "<test>", arena);
        return dump(m->as<kinds::Module>().body()->items.at(0), attrs);
    }
};

TEST_F(FromHost, ThreePointSevenShapes) {
    // Positions are left out of these dumps. Some shapes need care: a positional-only `a` joins
    // `args`; a keyword-only parameter without a default holds None in kw_defaults, which keeps
    // that list parallel to kwonlyargs; `!r` is stored as the character code 114 and a missing
    // conversion as -1; the wildcard `_` is a MatchAs with neither pattern nor name.
    struct Case {
        const char *source;
        const char *dump;
    } cases[] = {
        {"1", "Expr(value=Num(n=1))"},
        {"-2.5", "Expr(value=UnaryOp(op=USub(), operand=Num(n=2.5)))"},
        {"3j", "Expr(value=Num(n=3j))"},
        {"123456789012345678901234567890", "Expr(value=Num(n=123456789012345678901234567890))"},
        {"'a\\n'", "Expr(value=Str(s='a\\n'))"},
        {"b'x'", "Expr(value=Bytes(s=b'x'))"},
        {"True, False, None",
         "Expr(value=Tuple(elts=[NameConstant(value=True), NameConstant(value=False), "
         "NameConstant(value=None)], ctx=Load()))"},
        {"...", "Expr(value=Ellipsis())"},
        {"a[1]", "Expr(value=Subscript(value=Name(id='a', ctx=Load()), slice=Index(value=Num(n=1)), ctx=Load()))"},
        {"a[1, 2]",
         "Expr(value=Subscript(value=Name(id='a', ctx=Load()), slice=Index(value=Tuple(elts=[Num(n=1), "
         "Num(n=2)], ctx=Load())), ctx=Load()))"},
        {"a[1:2:3]",
         "Expr(value=Subscript(value=Name(id='a', ctx=Load()), slice=Slice(lower=Num(n=1), upper=Num(n=2), "
         "step=Num(n=3)), ctx=Load()))"},
        {"a[:, i]",
         "Expr(value=Subscript(value=Name(id='a', ctx=Load()), slice=ExtSlice(dims=[Slice(lower=None, "
         "upper=None, step=None), Index(value=Name(id='i', ctx=Load()))]), ctx=Load()))"},
        {"def f(a, /, b=1, *c, d, **e): pass",
         "FunctionDef(name='f', args=arguments(args=[arg(arg='a', annotation=None), arg(arg='b', "
         "annotation=None)], vararg=arg(arg='c', annotation=None), kwonlyargs=[arg(arg='d', "
         "annotation=None)], kw_defaults=[None], kwarg=arg(arg='e', annotation=None), "
         "defaults=[Num(n=1)]), body=[Pass()], decorator_list=[], returns=None)"},
        {"f'{x!r:>{w}}'",
         "Expr(value=JoinedStr(values=[FormattedValue(value=Name(id='x', ctx=Load()), conversion=114, "
         "format_spec=JoinedStr(values=[Str(s='>'), FormattedValue(value=Name(id='w', ctx=Load()), "
         "conversion=-1, format_spec=None)]))]))"},
        {"(y := 2)", "Expr(value=NamedExpr(target=Name(id='y', ctx=Store()), value=Num(n=2)))"},
        {"match p:\n case [1, *r] if r: pass\n case None | {'k': _}: pass\n case C(x=1): pass",
         "Match(subject=Name(id='p', ctx=Load()), cases=[match_case(pattern=MatchSequence(patterns=["
         "MatchValue(value=Num(n=1)), MatchStar(name='r')]), guard=Name(id='r', ctx=Load()), body=[Pass()]), "
         "match_case(pattern=MatchOr(patterns=[MatchSingleton(value=None), MatchMapping(keys=[Str(s='k')], "
         "patterns=[MatchAs(pattern=None, name=None)], rest=None)]), guard=None, body=[Pass()]), "
         "match_case(pattern=MatchClass(cls=Name(id='C', ctx=Load()), patterns=[], kwd_attrs=['x'], "
         "kwd_patterns=[MatchValue(value=Num(n=1))]), guard=None, body=[Pass()])])"},
        {"try: pass\nexcept* E: pass",
         "TryStar(body=[Pass()], handlers=[ExceptHandler(type=Name(id='E', ctx=Load()), name=None, "
         "body=[Pass()])], orelse=[], finalbody=[])"},
        {"from .. import a as b",
         "ImportFrom(module=None, names=[alias(name='a', asname='b')], level=2)"},
    };
    for (const Case &c : cases) EXPECT_EQ(first(c.source), c.dump) << c.source;
}

// An integer with more decimal digits than the host writes keeps the
// hexadecimal form, which the host reads back whole; the tree's limit is
// the host's own.
TEST_F(FromHost, IntegersPastTheHostsDecimalLimitAreHexadecimal) {
    EXPECT_EQ(py::module_::import("sys").attr("int_info").attr("default_max_str_digits").cast<size_t>(),
              orvel::ast::kMaxDecimalDigits);
    // 3,572 hexadecimal digits make 4,302 decimal ones; 3,571 make 4,300.
    const std::string beyond(3572, 'f'), within(3571, 'f');
    // Each hexadecimal digit is four bits, so 3572 of them are 14288 bits, and 14288 * 0.30103 is
    // about 4301.1, hence 4302 decimal digits. One digit fewer gives 14284 bits, about 4299.9,
    // hence 4300, which is still within the limit.
    EXPECT_EQ(first("0x" + beyond), "Expr(value=Num(n=0x" + beyond + "))");
    // The host parses the minus sign as an operator on a positive constant, so the choice of
    // hexadecimal is made on the operand and the sign stays outside the number.
    EXPECT_EQ(first("-0x" + beyond), "Expr(value=UnaryOp(op=USub(), operand=Num(n=0x" + beyond + ")))");
    std::string decimal = first("0x" + within);
    const std::string start = "Expr(value=Num(n=";
    // The 2 counts the closing parentheses of Num and Expr. This is an ASSERT because the substr
    // below relies on the length, and the message is cut to 40 characters to keep thousands of
    // digits out of the log.
    ASSERT_EQ(decimal.size(), start.size() + 4300 + 2) << decimal.substr(0, 40);
    EXPECT_EQ(decimal.substr(start.size(), 4300).find_first_not_of("0123456789"), std::string::npos);
}

TEST_F(FromHost, PositionsAsTheHostGivesThem) {
    EXPECT_EQ(first("\n( x)", true), "Expr(value=Name(id='x', ctx=Load(), lineno=2, col_offset=2), lineno=2, col_offset=0)");
    Node *m = host::parse_host_source("f(k=1)\nimport os", "<test>", arena);
    auto call = as<kinds::Expr>(m->as<kinds::Module>().body()->items[0]).value()->as<kinds::Call>();
    // In `f(k=1)` the name `k` is at column 2, and the keyword node carries that position itself.
    Node *kw = as_node(call.keywords()->items[0]);
    EXPECT_TRUE(kw->has_pos);
    EXPECT_EQ(kw->col_offset, 2);
}

// Host tree -> orvel -> host tree gives the host's own dump back, except for
// positional-only parameters, which are folded into `args`.
TEST_F(FromHost, RoundTripThroughBothDirections) {
    const char *source = R"(
import os, sys as system
from . import x
from a.b import (c, d as e)
@decorator
class C(B, metaclass=M):
    'doc'
    attr: int = 3
    def m(self, a, b=2, *args, k=1, **kw) -> None:
        global g
        nonlocal_value = lambda q, *r: q
        return [i for i in a if i] + list({j: k for j in b}) + list({s for s in a})
    async def run(self):
        async with self.lock as l, other:
            await l
        async for z in q:
            yield z
        yield from q
while x:
    del y[0], z.a
    if a < b <= c != d: break
    elif not a: continue
    else: pass
else:
    assert x, 'message'
for i, (j, k) in enumerate(p):
    x += 1; x -= 1; x *= 2; x /= 3; x //= 4; x %= 5; x **= 6; x <<= 1; x >>= 1; x |= 1; x &= 1; x ^= 1; x @= m
try:
    raise E from F
except (A, B) as e:
    pass
except:
    raise
else:
    pass
finally:
    pass
with open(f) as (a, b): pass
x = a if b else c
y = {1, 2}, {'a': 1, **d}, (*s, 1), [1, *s], f(*a, **k), ~a, +a, -a
z = a @ b / c // d % e ^ f | g & h << i >> j
w = x[1:2, ::3, ...], x[1, 2], x[...], x[a:b]
v = f'{a}{b!s:{c}}{d=}' 'tail', b'bytes', 1.5e300, 2j, 0x1f
u = a is b is not c in d not in e and f or g
def h(a, /, b): pass
)";
    py::object tree = py::module_::import("ast").attr("parse")(source);
    Node *ours = host::from_host(tree, arena);
    std::string original = host_dump(tree);
    std::string back = host_dump(host::to_host(ours));
    // The only difference: h's `a` moves from posonlyargs into args.
    const std::string posonly = "posonlyargs=[arg(arg='a')], args=[arg(arg='b')]";
    // Only `h` has a positional-only parameter, so one replacement is enough. Another such
    // function in the source would need its own, since the comparison below is of the whole text.
    size_t at = original.find(posonly);
    ASSERT_NE(at, std::string::npos);
    original.replace(at, posonly.size(), "posonlyargs=[], args=[arg(arg='a'), arg(arg='b')]");
    EXPECT_EQ(back, original);
}

TEST_F(FromHost, Errors) {
    try {
        host::parse_host_source("def (:", "bad.py", arena);
        FAIL();
    } catch (const py::error_already_set &e) {
        EXPECT_EQ(host_error_type(e), "SyntaxError");
        EXPECT_EQ(py::str(e.value().attr("filename")).cast<std::string>(), "bad.py");
    }
    try {
        // The explicit length 6 keeps the null byte after the five characters of `x = 1`; built
        // from the literal alone, the string would end before it.
        host::parse_host_source(std::string("x = 1\0", 6), "nul.py", arena);
        FAIL();
    } catch (const py::error_already_set &e) {
        EXPECT_STREQ(e.what(), "ValueError: source code string cannot contain null bytes");
    }
    // Bytes that are not UTF-8, without a coding declaration; with one that
    // names their encoding they read as its text.
    try {
        host::parse_host_source("x = '\xff'", "latin.py", arena);
        FAIL();
    } catch (const py::error_already_set &e) {
        EXPECT_EQ(host_error_type(e), "SyntaxError");
    }
    Node *latin = host::parse_host_source("# coding: latin-1\nx = '\xff'", "latin.py", arena);
    // In Latin-1 the byte ff is the character U+00FF, which orvel's string holds as the UTF-8
    // bytes c3 bf.
    EXPECT_NE(dump(latin).find("s='\xc3\xbf'"), std::string::npos) << dump(latin);
    // Not a tree at all, and a constant the 3.7 shapes cannot hold.
    EXPECT_THROW(host::from_host(py::int_(3), arena), py::error_already_set);
    py::module_ ast = py::module_::import("ast");
    // The host's node constructor does not check the value's type, so a tuple can be put into a
    // Constant here although parsing source gives a Tuple node instead.
    py::object frozen = ast.attr("Constant")(py::make_tuple(1, 2));
    try {
        host::from_host(frozen, arena);
        FAIL();
    } catch (const py::error_already_set &e) {
        EXPECT_STREQ(e.what(), "TypeError: cannot convert a host constant of type tuple");
    }
}

// A host tree enters orvel here, so it is held to the front end's nesting
// limit: a constant under kMaxNesting - 1 negations is as deep as it goes.
TEST_F(FromHost, DeepTreesStopAtTheNestingLimit) {
    py::module_ ast = py::module_::import("ast");
    auto negations = [&](int depth) {
        py::object e = ast.attr("Constant")(1, py::arg("lineno") = 1, py::arg("col_offset") = 0);
        // One USub object serves all the levels. The tree is built from the inside out in a loop,
        // so making it needs no recursion here.
        py::object neg = ast.attr("USub")();
        for (int i = 0; i < depth; ++i)
            e = ast.attr("UnaryOp")(neg, e, py::arg("lineno") = 1, py::arg("col_offset") = 0);
        return e;
    };
    // The constant takes one level itself, so kMaxNesting - 1 negations around it make exactly
    // kMaxNesting levels of expression; one negation more is refused below.
    const int deepest = orvel::ast::kMaxNesting - 1;
    Node *n = host::from_host(negations(deepest), arena);
    int seen = 0;
    // Counting every level shows that the conversion kept the whole chain. The loop ends with n at
    // the constant, so the dump after it covers a single node.
    while (n->kind == Kind::UnaryOp) {
        n = n->as<kinds::UnaryOp>().operand();
        ++seen;
    }
    EXPECT_EQ(seen, deepest);
    EXPECT_EQ(dump(n), "Num(n=1)");
    try {
        host::from_host(negations(deepest + 1), arena);
        FAIL();
    } catch (const py::error_already_set &e) {
        EXPECT_STREQ(e.what(), "SyntaxError: too deeply nested");
    }
}

}  // namespace
