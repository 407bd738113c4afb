// orvel tree -> host `ast` objects, the host's dump and compile.
#include <gtest/gtest.h>

#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "bridge_support.h"

namespace {

using namespace bridge_test;
namespace host = orvel::host;

// Builds orvel trees by hand, converts them to the host's `ast` objects and checks the result by
// the host's dump, by attributes of single objects, or by compiling and running it. The Builder is
// a fixture member, so its nodes outlive the conversions in a test; the large trees use Builders
// of their own. The tests share one interpreter, so those that change its cycle collector's
// settings or callbacks put them back. Refusals come either from the conversion or from the host's
// compiler, and the tests check which exception type results.
class ToHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start_host(); }
    Builder b;

    std::string dump_of(Node *n, bool attrs = false) { return host_dump(host::to_host(n), attrs); }
    // The dict is passed by value, but the copy refers to the same Python object, so the names
    // that exec defines are visible to the caller.
    static void run(py::handle code, py::dict ns) { py::module_::import("builtins").attr("exec")(code, ns); }
};

// The schema's fields of each kind the host's grammar shares, its own fields
// in their places, are the host class's _fields, in order: what the direct
// compile passes to each `_PyAST_*` constructor by position.
TEST_F(ToHost, SchemaFollowsTheHostGrammar) {
    struct Row {
        Kind kind;
        std::vector<std::string> fields;
    };
    // kinds.def is expanded into table rows: KIND gives one row per shared kind, and F and F_NEWER
    // turn each field into a quoted name with a comma, so two fields a and b become {"a", "b",}.
    // The macros for kinds whose shape differs from the host's expand to nothing and leave no row.
    // All are undefined afterwards, so that a later include can define them anew.
    const Row rows[] = {
#define F(name, spec) #name,
#define F_NEWER(name, spec, into) #name,
#define KIND(name, category, has_position, fields) {Kind::name, {fields}},
#define KIND_CONSTANT(name, category, has_position, fields)
#define KIND_UNWRAPPED(name, category, has_position, fields)
#define KIND_TUPLE(name, category, has_position, fields)
#define KIND_GONE(name, category, has_position, fields)
#include "ast/kinds.def"
#undef KIND
#undef KIND_CONSTANT
#undef KIND_UNWRAPPED
#undef KIND_TUPLE
#undef KIND_GONE
#undef F_NEWER
#undef F
    };
    py::module_ ast_module = py::module_::import("ast");
    for (const Row &r : rows) {
        std::string kind(orvel::ast::name(r.kind));
        ASSERT_TRUE(py::hasattr(ast_module, kind.c_str())) << kind;
        // The host's `_fields` is a tuple of strings; casting it to a vector needs pybind11/stl.h.
        // Comparing vectors checks order as well as names, so two swapped fields fail even though
        // the set of names is right.
        auto host_fields = ast_module.attr(kind.c_str()).attr("_fields").cast<std::vector<std::string>>();
        EXPECT_EQ(host_fields, r.fields) << kind;
    }
}

TEST_F(ToHost, ConstantsBecomeConstant) {
    struct Case {
        Value value;
        Kind kind;
        const char *dump;
        const char *type;
    } cases[] = {
        {Int{42}, Kind::Num, "Constant(value=42)", "int"},
        {Int{-7}, Kind::Num, "Constant(value=-7)", "int"},
        {BigInt{"123456789012345678901234567890"}, Kind::Num,
         "Constant(value=123456789012345678901234567890)", "int"},
        {BigInt{"-99999999999999999999"}, Kind::Num, "Constant(value=-99999999999999999999)", "int"},
        {Float{1.5}, Kind::Num, "Constant(value=1.5)", "float"},
        {Complex{0, 2}, Kind::Num, "Constant(value=2j)", "complex"},
        {std::string("h\xc3\xa9llo\n"), Kind::Str, "Constant(value='h\xc3\xa9llo\\n')", "str"},
        {std::string(""), Kind::Str, "Constant(value='')", "str"},
        {Bool{true}, Kind::NameConstant, "Constant(value=True)", "bool"},
        {Bool{false}, Kind::NameConstant, "Constant(value=False)", "bool"},
        {Null{}, Kind::NameConstant, "Constant(value=None)", "NoneType"},
        {Bytes{std::string("a\0b", 3)}, Kind::Bytes, "Constant(value=b'a\\x00b')", "bytes"},
    };
    for (const Case &c : cases) {
        // A negative number stored in one Num stays one constant, as -7 shows, and is not turned
        // into a UnaryOp. The Bytes case gives its length, 3, so that the zero byte in the middle
        // is kept.
        py::object obj = host::to_host(b.n(c.kind, {c.value}));
        EXPECT_EQ(host_dump(obj), c.dump);
        // The dump shows only the value's repr, so the Python type is checked separately.
        EXPECT_EQ(py::str(obj.attr("value").get_type().attr("__name__")).cast<std::string>(), c.type)
            << c.dump;
    }
    // This kind has no value field; the conversion supplies the host's Ellipsis object itself.
    EXPECT_EQ(dump_of(b.n(Kind::Ellipsis)), "Constant(value=Ellipsis)");
}

TEST_F(ToHost, SlicesTakeTheHostShapes) {
    auto sub = [&](Node *slice) { return b.n(Kind::Subscript, {b.name("a"), slice, b.load()}); };
    // Index has no object of its own in the result: its value becomes the slice directly.
    EXPECT_EQ(dump_of(sub(b.n(Kind::Index, {b.name("i")}))),
              "Subscript(value=Name(id='a', ctx=Load()), slice=Name(id='i', ctx=Load()), ctx=Load())");
    // Null for the upper bound and the step means absent, so the dump shows the lower bound alone.
    EXPECT_EQ(dump_of(sub(b.n(Kind::Slice, {b.num(1), Null{}, Null{}}))),
              "Subscript(value=Name(id='a', ctx=Load()), slice=Slice(lower=Constant(value=1)), "
              "ctx=Load())");
    // The list of dims becomes the elts of a Tuple with a Load context, which the orvel node does
    // not hold. Inside it the Slice stays a Slice, while the Index is unwrapped just as it is when
    // it stands alone.
    Node *ext = b.n(Kind::ExtSlice, {b.l({b.n(Kind::Slice, {Null{}, b.num(2), Null{}}),
                                          b.n(Kind::Index, {b.num(3)})})});
    EXPECT_EQ(dump_of(sub(ext)),
              "Subscript(value=Name(id='a', ctx=Load()), slice=Tuple(elts=[Slice(upper=Constant(value=2)), "
              "Constant(value=3)], ctx=Load()), ctx=Load())");
}

TEST_F(ToHost, StatementKinds) {
    Node *handler = b.n(Kind::ExceptHandler, {b.name("E"), b.s("e"), b.l({b.n(Kind::Pass)})});
    // Values are given in field order. The parameter list has one default for two parameters, and
    // defaults belong to the last ones, so 2 goes with `y`. The return annotation is left out, and
    // the expected dump has no `returns` either.
    Node *fn = b.n(Kind::FunctionDef,
                   {b.s("f"), b.args({b.param("x"), b.param("y")}, {b.num(2)}, b.param("rest")),
                    b.l({b.n(Kind::Return, {b.name("x")})}), b.l()});
    // Fields follow the order of the kind, so bare numbers have to be read by place: the last
    // value of AnnAssign is `simple`, the last of ImportFrom is `level`. The lists that stand
    // empty are mostly `orelse`, `keywords` or `decorator_list`; the host's nodes need them as
    // lists, not as None.
    Node *m = b.module({
        fn,
        b.n(Kind::ClassDef, {b.s("C"), b.l({b.name("B")}), b.l(), b.l({b.n(Kind::Pass)}), b.l()}),
        b.n(Kind::Assign, {b.l({b.name("x", true)}), b.num(1)}),
        b.n(Kind::AugAssign, {b.name("x", true), b.n(Kind::Add), b.num(1)}),
        b.n(Kind::AnnAssign, {b.name("y", true), b.name("int"), b.num(2), Int{1}}),
        b.n(Kind::For, {b.name("i", true), b.name("r"), b.l({b.n(Kind::Break)}), b.l()}),
        b.n(Kind::While, {b.name("t"), b.l({b.n(Kind::Continue)}), b.l()}),
        b.n(Kind::If, {b.name("t"), b.l({b.n(Kind::Pass)}), b.l({b.n(Kind::Pass)})}),
        b.n(Kind::With, {b.l({b.n(Kind::withitem, {b.name("c"), b.name("v", true)})}),
                         b.l({b.n(Kind::Pass)})}),
        b.n(Kind::Raise, {b.name("E"), Null{}}),
        b.n(Kind::Try, {b.l({b.n(Kind::Pass)}), b.l({handler}), b.l(), b.l({b.n(Kind::Pass)})}),
        b.n(Kind::Import, {b.l({b.n(Kind::alias, {b.s("os"), Null{}})})}),
        b.n(Kind::ImportFrom, {b.s("m"), b.l({b.n(Kind::alias, {b.s("a"), Null{}})}), Int{1}}),
        b.n(Kind::Global, {b.l({b.s("g")})}),
    });
    // An absent optional field is missing from this text, such as the cause of Raise or the second
    // name of an alias, while an empty list is printed. `posonlyargs` is printed too, although
    // orvel's arguments have no such field: the conversion adds it as an empty list.
    EXPECT_EQ(
        dump_of(m),
        "Module(body=["
        "FunctionDef(name='f', args=arguments(posonlyargs=[], args=[arg(arg='x'), arg(arg='y')], "
        "vararg=arg(arg='rest'), kwonlyargs=[], kw_defaults=[], defaults=[Constant(value=2)]), "
        "body=[Return(value=Name(id='x', ctx=Load()))], decorator_list=[]), "
        "ClassDef(name='C', bases=[Name(id='B', ctx=Load())], keywords=[], body=[Pass()], "
        "decorator_list=[]), "
        "Assign(targets=[Name(id='x', ctx=Store())], value=Constant(value=1)), "
        "AugAssign(target=Name(id='x', ctx=Store()), op=Add(), value=Constant(value=1)), "
        "AnnAssign(target=Name(id='y', ctx=Store()), annotation=Name(id='int', ctx=Load()), "
        "value=Constant(value=2), simple=1), "
        "For(target=Name(id='i', ctx=Store()), iter=Name(id='r', ctx=Load()), body=[Break()], orelse=[]), "
        "While(test=Name(id='t', ctx=Load()), body=[Continue()], orelse=[]), "
        "If(test=Name(id='t', ctx=Load()), body=[Pass()], orelse=[Pass()]), "
        "With(items=[withitem(context_expr=Name(id='c', ctx=Load()), optional_vars=Name(id='v', "
        "ctx=Store()))], body=[Pass()]), "
        "Raise(exc=Name(id='E', ctx=Load())), "
        "Try(body=[Pass()], handlers=[ExceptHandler(type=Name(id='E', ctx=Load()), name='e', "
        "body=[Pass()])], orelse=[], finalbody=[Pass()]), "
        "Import(names=[alias(name='os')]), "
        "ImportFrom(module='m', names=[alias(name='a')], level=1), "
        "Global(names=['g'])], type_ignores=[])");
}

TEST_F(ToHost, ExpressionKinds) {
    Node *lam = b.n(Kind::Lambda, {b.args({b.param("a")}), b.name("a")});
    // Null means two things here. In the keys of Dict it marks `**d`: the key list must stay as
    // long as the value list, since the two are paired by index. In Yield it means that there is
    // no value. The ops and comparators of Compare are paired by index as well, one of each here.
    Node *m = b.module({
        b.expr(b.n(Kind::BoolOp, {b.n(Kind::And), b.l({b.name("a"), b.name("b")})})),
        b.expr(b.n(Kind::BinOp, {b.name("a"), b.n(Kind::Pow), b.num(2)})),
        b.expr(b.n(Kind::UnaryOp, {b.n(Kind::Not), b.name("a")})),
        b.expr(lam),
        b.expr(b.n(Kind::IfExp, {b.name("t"), b.num(1), b.num(2)})),
        b.expr(b.n(Kind::Dict, {b.l({b.str("k"), Null{}}), b.l({b.num(1), b.name("d")})})),
        b.expr(b.n(Kind::Yield, {Null{}})),
        b.expr(b.n(Kind::Compare, {b.name("a"), b.l({b.n(Kind::IsNot)}), b.l({b.name("b")})})),
        b.expr(b.call(b.n(Kind::Attribute, {b.name("o"), b.s("m"), b.load()}),
                      {b.n(Kind::Starred, {b.name("xs"), b.load()})},
                      {b.n(Kind::keyword, {b.s("k"), b.num(1)})})),
        b.expr(b.n(Kind::List, {b.l({b.num(1)}), b.load()})),
        b.expr(b.n(Kind::Tuple, {b.l(), b.load()})),
    });
    // The None in the keys of Dict is printed because it is a list element, whereas the missing
    // value of Yield, an optional field, is dropped and leaves `Yield()`.
    EXPECT_EQ(dump_of(m),
              "Module(body=["
              "Expr(value=BoolOp(op=And(), values=[Name(id='a', ctx=Load()), Name(id='b', ctx=Load())])), "
              "Expr(value=BinOp(left=Name(id='a', ctx=Load()), op=Pow(), right=Constant(value=2))), "
              "Expr(value=UnaryOp(op=Not(), operand=Name(id='a', ctx=Load()))), "
              "Expr(value=Lambda(args=arguments(posonlyargs=[], args=[arg(arg='a')], kwonlyargs=[], "
              "kw_defaults=[], defaults=[]), body=Name(id='a', ctx=Load()))), "
              "Expr(value=IfExp(test=Name(id='t', ctx=Load()), body=Constant(value=1), "
              "orelse=Constant(value=2))), "
              "Expr(value=Dict(keys=[Constant(value='k'), None], values=[Constant(value=1), "
              "Name(id='d', ctx=Load())])), "
              "Expr(value=Yield()), "
              "Expr(value=Compare(left=Name(id='a', ctx=Load()), ops=[IsNot()], "
              "comparators=[Name(id='b', ctx=Load())])), "
              "Expr(value=Call(func=Attribute(value=Name(id='o', ctx=Load()), attr='m', ctx=Load()), "
              "args=[Starred(value=Name(id='xs', ctx=Load()), ctx=Load())], "
              "keywords=[keyword(arg='k', value=Constant(value=1))])), "
              "Expr(value=List(elts=[Constant(value=1)], ctx=Load())), "
              "Expr(value=Tuple(elts=[], ctx=Load()))], type_ignores=[])");
}

// Positions are carried exactly as stored (columns from 1); keyword and a
// Slice without a position take the nearest position above; end positions
// stay unset, and so do optional fields the front end left out.
TEST_F(ToHost, PositionsAsStored) {
    Node *kw = b.n(Kind::keyword, {b.s("k"), b.at(2, 9, b.num(1))});
    Node *call = b.at(2, 3, b.n(Kind::Call, {b.at(2, 3, b.name("f")), b.l(), b.l({kw})}));
    Node *slice = b.n(Kind::Slice, {Null{}, Null{}, Null{}});
    Node *sub = b.at(3, 1, b.n(Kind::Subscript, {b.at(3, 1, b.name("a")), slice, b.load()}));
    // The alias has a stored position of 0, 0, which is not the same as having none: it is carried
    // as it is, and the 4, 1 of the Import above does not replace it.
    Node *imp = b.at(4, 1, b.n(Kind::Import, {b.l({b.at(0, 0, b.n(Kind::alias, {b.s("os"), Null{}}))})}));
    Node *m = b.module({b.at(2, 3, b.expr(call)), b.at(3, 1, b.expr(sub)), imp});
    EXPECT_EQ(host::dump_host(m),
              "Module(body=[Expr(value=Call(func=Name(id='f', ctx=Load(), lineno=2, col_offset=3), "
              "args=[], keywords=[keyword(arg='k', value=Constant(value=1, lineno=2, col_offset=9), "
              "lineno=2, col_offset=3)], lineno=2, col_offset=3), lineno=2, col_offset=3), "
              "Expr(value=Subscript(value=Name(id='a', ctx=Load(), lineno=3, col_offset=1), "
              "slice=Slice(lineno=3, col_offset=1), ctx=Load(), lineno=3, col_offset=1), lineno=3, "
              "col_offset=1), "
              "Import(names=[alias(name='os', lineno=0, col_offset=0)], lineno=4, col_offset=1)], "
              "type_ignores=[])");
    py::object tree = host::to_host(m);
    py::object first = tree.attr("body")[py::int_(0)];
    EXPECT_TRUE(first.attr("end_lineno").is_none());
    EXPECT_TRUE(first.attr("end_col_offset").is_none());
}

TEST_F(ToHost, AMissingPositionIsTheHostCompilersError) {
    Node *x = b.name("x");
    // An expression without a position does not take one from above, as a keyword or Slice does.
    // The attribute stays unset on the host's object, and the compiler reports it.
    x->has_pos = false;
    try {
        host::compile_host(b.module({b.expr(x)}), "<test>");
        FAIL() << "compiled";
    } catch (const py::error_already_set &e) {
        EXPECT_EQ(host_error_type(e), "TypeError");
        // The message says `expr`, not `stmt`: it is the Name that lacks the line, not the
        // statement holding it.
        EXPECT_STREQ(e.what(), "TypeError: required field \"lineno\" missing from expr");
    }
}

TEST_F(ToHost, MarksAreNotCarried) {
    Node *end = b.n(Kind::BinOp, {b.name("n"), b.n(Kind::Add), b.num(1)});
    // One mark holds a plain value and the other a node, so neither sort may turn up as an
    // attribute of the host's object.
    end->set_mark("fixed", Bool{true});
    Node *p = b.param("a");
    p->set_mark("default", b.num(3));
    py::object e = host::to_host(end), a = host::to_host(p);
    EXPECT_FALSE(py::hasattr(e, "fixed"));
    EXPECT_FALSE(py::hasattr(a, "default"));

    // A call made an assignment target keeps no context; the host refuses it.
    Node *target = b.call(b.name("f"), {});
    target->set_mark("ctx", b.store());
    try {
        host::compile_host(b.module({b.n(Kind::Assign, {b.l({target}), b.num(1)})}), "<test>");
        FAIL() << "compiled";
    } catch (const py::error_already_set &err) {
        EXPECT_EQ(host_error_type(err), "ValueError");
    }
}

// The front end lets one node stand in two places (a computed range step).
TEST_F(ToHost, SharedNodeConvertsInBothPlaces) {
    // The same pointer goes into the range call and into the comparison. With a = 1 the step is 1
    // * 2 = 2, so the program should give range(0, 10, 2) and 2 > 0, which is true.
    Node *step = b.n(Kind::BinOp, {b.name("a"), b.n(Kind::Mult), b.num(2)});
    Node *range = b.call(b.name("range"), {b.num(0), b.num(10), step});
    Node *test = b.n(Kind::Compare, {step, b.l({b.n(Kind::Gt)}), b.l({b.num(0)})});
    Node *m = b.module({
        b.n(Kind::Assign, {b.l({b.name("a", true)}), b.num(1)}),
        b.n(Kind::Assign, {b.l({b.name("r", true)}), range}),
        b.n(Kind::Assign, {b.l({b.name("up", true)}), test}),
    });
    py::object tree = host::to_host(m);
    py::object body = tree.attr("body");
    // The step is the third argument of the call in the second assignment, and the left side of
    // the comparison in the third.
    py::object as_arg = body[py::int_(1)].attr("value").attr("args")[py::int_(2)];
    py::object as_left = body[py::int_(2)].attr("value").attr("left");
    // Positions are included, so both places must agree in these as well. The check is on equal
    // content and does not ask whether the host's tree holds one object or two.
    EXPECT_EQ(host_dump(as_arg, true), host_dump(as_left, true));
    py::dict ns;
    run(host::compile_host(m, "<test>"), ns);
    EXPECT_EQ(py::repr(ns["r"]).cast<std::string>(), "range(0, 10, 2)");
    EXPECT_TRUE(ns["up"].cast<bool>());
}

TEST_F(ToHost, CompileAndRun) {
    // def f(x, y=2): return x + y
    // r = f(40); s = "ab"[1:]; t = {1: b'x'}[1]; big = 2 ** 70 == 1180591620717411303424
    Node *fn = b.n(Kind::FunctionDef,
                   {b.s("f"), b.args({b.param("x"), b.param("y")}, {b.num(2)}),
                    b.l({b.n(Kind::Return, {b.n(Kind::BinOp, {b.name("x"), b.n(Kind::Add), b.name("y")})})}),
                    b.l()});
    auto assign = [&](const char *target, Node *value) {
        return b.n(Kind::Assign, {b.l({b.name(target, true)}), value});
    };
    // The comparison is made in Python, because 2 ** 70 does not fit a 64-bit integer and could
    // not be cast to one here. It also checks that a BigInt written as decimal text reaches the
    // host with its exact value.
    Node *big = b.n(Kind::Compare, {b.n(Kind::BinOp, {b.num(2), b.n(Kind::Pow), b.num(70)}),
                                    b.l({b.n(Kind::Eq)}),
                                    b.l({b.n(Kind::Num, {BigInt{"1180591620717411303424"}})})});
    Node *m = b.module({
        fn,
        assign("r", b.call(b.name("f"), {b.num(40)})),
        assign("s", b.n(Kind::Subscript, {b.str("ab"), b.n(Kind::Slice, {b.num(1), Null{}, Null{}}), b.load()})),
        assign("t", b.n(Kind::Subscript, {b.n(Kind::Dict, {b.l({b.num(1)}), b.l({b.n(Kind::Bytes, {Bytes{"x"}})})}),
                                          b.n(Kind::Index, {b.num(1)}), b.load()})),
        assign("big", big),
    });
    py::object code = host::compile_host(m, "prog.ov");
    // The name given to compile_host ends up in the code object, from which tracebacks take it.
    EXPECT_EQ(code.attr("co_filename").cast<std::string>(), "prog.ov");
    py::dict ns;
    run(code, ns);
    // Only 40 is passed, so 42 shows that the default 2 was bound to `y` and not to `x`.
    EXPECT_EQ(ns["r"].cast<int>(), 42);
    EXPECT_EQ(ns["s"].cast<std::string>(), "b");
    EXPECT_EQ(py::repr(ns["t"]).cast<std::string>(), "b'x'");
    EXPECT_TRUE(ns["big"].cast<bool>());
}

// The conversion pauses the host's cycle collector; whatever state the
// collector had (a program may have disabled it) comes back, also after a
// failed conversion.
TEST_F(ToHost, CollectorStateIsRestored) {
    py::module_ gc = py::module_::import("gc");
    Node *ok = b.module({b.expr(b.name("x"))});
    // Param has no counterpart in the host's tree, so the conversion throws after the collector
    // has been paused; this takes the failing way out.
    Node *bad = b.n(Kind::Name, {b.s("x"), b.n(Kind::Param)});
    for (bool enabled : {true, false}) {
        gc.attr(enabled ? "enable" : "disable")();
        host::to_host(ok);
        EXPECT_EQ(gc.attr("isenabled")().cast<bool>(), enabled);
        EXPECT_THROW(host::to_host(bad), py::error_already_set);
        EXPECT_EQ(gc.attr("isenabled")().cast<bool>(), enabled);
    }
    // The last round leaves the collector disabled, and the interpreter is shared with the tests
    // that follow.
    gc.attr("enable")();
}

// Converting, compiling, dumping and freeing a large tree start no
// collection of the host's cycle collector; as many new objects made outside
// such a step do.
TEST_F(ToHost, NoCollectionWhileCompiling) {
    py::module_ gc = py::module_::import("gc");
    host::dump_host(b.module({}));  // imports the host's `ast` beforehand
    py::list phases;
    // The collector calls its callbacks with "start" before a collection and "stop" after it, so
    // one collection adds two entries. The lambda's copy of `phases` refers to the same Python
    // list, which is why the entries can be counted from outside.
    py::cpp_function record([phases](py::str phase, py::dict) mutable { phases.append(phase); });
    gc.attr("callbacks").attr("append")(record);

    Builder big;
    List *body = big.l();
    // Every round adds an assignment with a fresh target, list, number and string, so the
    // converted tree holds tens of thousands of objects. A small tree might start no collection
    // even with the collector running and would prove nothing.
    for (int i = 0; i < 3000; ++i)
        body->push_back(big.n(Kind::Assign, {big.l({big.name("x", true)}),
                                             big.n(Kind::List, {big.l({big.num(i), big.str("s")}), big.load()})}));
    Node *m = big.n(Kind::Module, {body, big.l()});
    host::compile_host(m, "<big>");
    host::compile_host(m, "<big>", host::Columns::Drop);
    host::compile_host_objects(m, "<big>");
    host::dump_host(m);
    // The results above are discarded at the end of their statements, so the count also covers
    // freeing them. It must be read before the loop below starts collections on purpose.
    size_t during = py::len(phases);

    py::list made;
    // Every round keeps a list and a tuple alive, both objects that the collector tracks. The
    // entries this causes show that the callback works, without which a count of zero above would
    // mean little.
    for (int i = 0; i < 20000; ++i) made.append(py::make_tuple(py::list()));
    size_t outside = py::len(phases);
    // The callback is removed before the checks, so that it does not stay registered for later
    // tests.
    gc.attr("callbacks").attr("remove")(record);
    EXPECT_EQ(during, 0u);
    EXPECT_GT(outside, 0u);
}

TEST_F(ToHost, TreesTheHostRefuses) {
    // Kinds the host grammar no longer has.
    for (Kind k : {Kind::Param, Kind::AugLoad, Kind::AugStore}) {
        // The loop runs through three contexts that the host lacks, and the message must name the
        // kind that was met, for instance "TypeError: Param nodes have no counterpart in the
        // host's syntax tree".
        try {
            host::to_host(b.n(Kind::Name, {b.s("x"), b.n(k)}));
            FAIL() << name(k);
        } catch (const py::error_already_set &e) {
            EXPECT_EQ(host_error_type(e), "TypeError");
            EXPECT_EQ(std::string(e.what()),
                      "TypeError: " + std::string(name(k)) +
                          " nodes have no counterpart in the host's syntax tree");
        }
    }
    // An integer beyond the host's digit limit.
    try {
        // With 5000 decimal digits the number is past the host's default limit of 4300 for reading
        // decimal text, so the conversion itself fails and no compiler is involved.
        host::to_host(b.n(Kind::Num, {BigInt{std::string(5000, '7')}}));
        FAIL();
    } catch (const py::error_already_set &e) {
        EXPECT_EQ(host_error_type(e), "ValueError");
    }
    // An `arguments` node left where an expression belongs.
    try {
        host::compile_host(b.module({b.n(Kind::Return, {b.args({b.param("a")})})}), "<test>");
        FAIL();
    } catch (const py::error_already_set &e) {
        EXPECT_EQ(host_error_type(e), "TypeError");
    }
}

TEST_F(ToHost, DeepTreesDoNotExhaustTheStack) {
    for (int depth : {10000, 100000}) {
        Builder deep;
        Node *e = deep.num(1);
        // Each round makes the tree so far the left operand of a new sum, so depth grows on the
        // left, while the right side is always a small negated number. The last round is the
        // outermost node, so the right operand at the top holds depth - 1.
        for (int i = 0; i < depth; ++i)
            e = deep.n(Kind::BinOp, {e, deep.n(Kind::Add), deep.n(Kind::UnaryOp, {deep.n(Kind::USub), deep.num(i)})});
        Node *m = deep.module({deep.expr(e)});
        py::object tree = host::to_host(m);
        // Walk down the left spine without recursion.
        int seen = 0;
        py::object cur = tree.attr("body")[py::int_(0)].attr("value");
        // The chain ends at the constant 1, which has no `left`. Since `tree` still owns the root,
        // moving `cur` down frees nothing.
        while (py::hasattr(cur, "left")) {
            if (seen == 0) {
                EXPECT_EQ(host_dump(cur.attr("right")),
                          "UnaryOp(op=USub(), operand=Constant(value=" + std::to_string(depth - 1) + "))");
            }
            cur = cur.attr("left");
            ++seen;
        }
        EXPECT_EQ(seen, depth);
        // The host's compiler guards its own recursion.
        if (depth > 10000) continue;
        try {
            // Only the tree of depth 10000 is compiled. The conversion accepts it, and what is
            // expected is a Python RecursionError that can be caught, not a crash.
            host::compile_host(m, "<deep>");
            FAIL() << "compiled";
        } catch (const py::error_already_set &err) {
            EXPECT_EQ(host_error_type(err), "RecursionError");
        }
    }
}

}  // namespace
