// Trees of functions: arrow functions, anonymous and named functions,
// parameter lists, defaults and type names; the shared parameter-list
// operations.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <vector>

#include "frontend_util.h"
#include "frontend/actions.h"
#include "frontend/generated_names.h"

namespace {

using orvel::ast::as_list;
using orvel::ast::as_node;
using orvel::ast::Kind;
using orvel::ast::List;
using orvel::ast::Node;

// A name that is read. Assignment targets have a Store context and are therefore written out in
// the rows.
#define N(id) "Name(id='" id "', ctx=Load())"
// The arguments are dump text pasted in as it stands. `args` and `defaults` are list contents
// whose separating commas the caller supplies, and `vararg` is either "None" or an ARG. For
// example, ARGS(ARG("a") ", " ARG("b"), "None", "Num(n=1)") describes `(a, b = 1)`.
#define ARGS(args, vararg, defaults)                                                                        \
    "arguments(args=[" args "], vararg=" vararg ", kwonlyargs=[], kw_defaults=[], kwarg=None, defaults=[" \
    defaults "])"
// A parameter without a type. The dump leaves the annotation out when there is none, so typed
// parameters are spelled out in full in the rows.
#define ARG(name) "arg(arg='" name "')"

// A source text and the exact dump expected for its statements, shared by the three tables below.
struct FuncCase {
    const char *source;
    const char *body;
};

// The Arrows, Anonymous and Named tables all feed this one suite; their prefixes keep the test
// names apart.
class FunctionShapes : public ::testing::TestWithParam<FuncCase> {};

TEST_P(FunctionShapes, Dump) { EXPECT_EQ(fe::body(GetParam().source), GetParam().body) << GetParam().source; }

// An arrow with an expression body becomes a Lambda, and a chain such as `x -> y -> x + y` nests
// to the right. Defaults line up with the last parameters: `(a, b = 1)` has two args and one
// default, which belongs to b. A bare `...` fills vararg under the name `__varargs__`. The
// generated name in the last row is fixed text because names depend on the function's place, so a
// change to how names are drawn changes this row.
INSTANTIATE_TEST_SUITE_P(
    Arrows, FunctionShapes,
    ::testing::Values(
        FuncCase{"f = x -> x * 2", "[Assign(targets=[Name(id='f', ctx=Store())], value=Lambda(args=" ARGS(
                                       ARG("x"), "None", "") ", body=BinOp(left=" N("x") ", op=Mult(), right=Num(n=2))))]"},
        FuncCase{"g = () -> 42",
                 "[Assign(targets=[Name(id='g', ctx=Store())], value=Lambda(args=" ARGS("", "None", "") ", body=Num(n=42)))]"},
        FuncCase{"g = (x) -> x", "[Assign(targets=[Name(id='g', ctx=Store())], value=Lambda(args=" ARGS(
                                     ARG("x"), "None", "") ", body=" N("x") "))]"},
        FuncCase{"h = (a, b = 1) -> a + b",
                 "[Assign(targets=[Name(id='h', ctx=Store())], value=Lambda(args=" ARGS(
                     ARG("a") ", " ARG("b"), "None", "Num(n=1)") ", body=BinOp(left=" N("a") ", op=Add(), right=" N(
                         "b") ")))]"},
        FuncCase{"h = (a: int, b) -> a",
                 "[Assign(targets=[Name(id='h', ctx=Store())], value=Lambda(args=" ARGS(
                     "arg(arg='a', annotation=" N("int") "), " ARG("b"), "None", "") ", body=" N("a") "))]"},
        FuncCase{"v = ... -> 0", "[Assign(targets=[Name(id='v', ctx=Store())], value=Lambda(args=" ARGS(
                                     "", ARG("__varargs__"), "") ", body=Num(n=0)))]"},
        FuncCase{"v = (...) -> 0", "[Assign(targets=[Name(id='v', ctx=Store())], value=Lambda(args=" ARGS(
                                       "", ARG("__varargs__"), "") ", body=Num(n=0)))]"},
        FuncCase{"v = (x, ...) -> 0", "[Assign(targets=[Name(id='v', ctx=Store())], value=Lambda(args=" ARGS(
                                          ARG("x"), ARG("__varargs__"), "") ", body=Num(n=0)))]"},
        FuncCase{"k = x -> y -> x + y",
                 "[Assign(targets=[Name(id='k', ctx=Store())], value=Lambda(args=" ARGS(ARG("x"), "None", "")
                 ", body=Lambda(args=" ARGS(ARG("y"), "None", "") ", body=BinOp(left=" N("x") ", op=Add(), right=" N(
                     "y") "))))]"},
        // A block body makes a named function defined before the statement.
        FuncCase{"f = x -> { return x }",
                 "[FunctionDef(name='cMWpGfZcJJUaCghpzKzv', args=" ARGS(ARG("x"), "None", "") ", body=[Return(value=" N("x")
                 ")], decorator_list=[], returns=None), Assign(targets=[Name(id='f', ctx=Store())], value=" N(
                     "cMWpGfZcJJUaCghpzKzv") ")]"}));

INSTANTIATE_TEST_SUITE_P(
    Anonymous, FunctionShapes,
    ::testing::Values(
        FuncCase{"y = func (x) { return x }(3)",
                 "[FunctionDef(name='abWRAScHiwORpgaDklIw', args=" ARGS(ARG("x"), "None", "") ", body=[Return(value=" N("x")
                 ")], decorator_list=[], returns=None), Assign(targets=[Name(id='y', ctx=Store())], value=Call(func="
                     N("abWRAScHiwORpgaDklIw") ", args=[Num(n=3)], keywords=[]))]"},
        FuncCase{"y = func (): int { }",
                 "[FunctionDef(name='abWRAScHiwORpgaDklIw', args=" ARGS("", "None", "") ", body=[Pass()], decorator_list=[], "
                 "returns=" N("int") "), Assign(targets=[Name(id='y', ctx=Store())], value=" N("abWRAScHiwORpgaDklIw") ")]"},
        FuncCase{"y = func { }", "[FunctionDef(name='abWRAScHiwORpgaDklIw', args=" ARGS("", "None", "") ", body=[Pass()], "
                                 "decorator_list=[], returns=None), Assign(targets=[Name(id='y', ctx=Store())], "
                                 "value=" N("abWRAScHiwORpgaDklIw") ")]"}));

// Leaving out the parentheses gives an empty parameter list. Type arguments are dropped, so
// `List[int]` and `Map[str, List[int]]` leave just the outer name, and `$T` becomes an attribute
// of self. In `f(a = 1, ...)` the dots need no default, since they go to vararg and not to args.
INSTANTIATE_TEST_SUITE_P(
    Named, FunctionShapes,
    ::testing::Values(
        FuncCase{"func f { }", "[FunctionDef(name='f', args=" ARGS("", "None", "") ", body=[Pass()], decorator_list=[])]"},
        FuncCase{"func f(a, b = 1, c = 2) { }",
                 "[FunctionDef(name='f', args=" ARGS(ARG("a") ", " ARG("b") ", " ARG("c"), "None",
                                                     "Num(n=1), Num(n=2)") ", body=[Pass()], decorator_list=[])]"},
        FuncCase{"func f(a = 1, ...) { }", "[FunctionDef(name='f', args=" ARGS(ARG("a"), ARG("__varargs__"), "Num(n=1)")
                                           ", body=[Pass()], decorator_list=[])]"},
        // A parameter after `...` is an ordinary positional parameter.
        FuncCase{"func f(a, ..., b) { }", "[FunctionDef(name='f', args=" ARGS(ARG("a") ", " ARG("b"), ARG("__varargs__"),
                                                                               "") ", body=[Pass()], decorator_list=[])]"},
        FuncCase{"func f(a: List[int]): int { }",
                 "[FunctionDef(name='f', args=" ARGS("arg(arg='a', annotation=" N("List") ")", "None", "")
                 ", body=[Pass()], decorator_list=[], returns=" N("int") ")]"},
        FuncCase{"func f: Map[str, List[int]] { }", "[FunctionDef(name='f', args=" ARGS("", "None", "")
                                                    ", body=[Pass()], decorator_list=[], returns=" N("Map") ")]"},
        FuncCase{"func f(x: $T) { }",
                 "[FunctionDef(name='f', args=" ARGS("arg(arg='x', annotation=Attribute(value=" N("self")
                                                     ", attr='T', ctx=Load()))", "None", "")
                 ", body=[Pass()], decorator_list=[])]"},
        FuncCase{"func f(a, b) { return a }",
                 "[FunctionDef(name='f', args=" ARGS(ARG("a") ", " ARG("b"), "None", "") ", body=[Return(value=" N(
                     "a") ")], decorator_list=[])]"}));

#undef ARG
#undef ARGS
#undef N

using fe::ErrorCase;

// Each row gives a source, the message expected, and the line and column of the error.
class FunctionErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(FunctionErrors, Report) { fe::expect_error(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Table, FunctionErrors,
    ::testing::Values(ErrorCase{"func f(a = 1, b) { }", "no default expr is provided here", 1, 15},
                      ErrorCase{"func f(a = 1,\n  b, c = 2, d) { }", "no default expr is provided here", 2, 3},
                      ErrorCase{"f = (a, b = 1, c) -> a", "no default expr is provided here", 1, 16},
                      ErrorCase{"y = func (a = 1, b) { }", "no default expr is provided here", 1, 18},
                      ErrorCase{"f = $x -> 1", "expect an identifier here", 1, 5},
                      ErrorCase{"f = (1) -> 1", "expect an identifier here", 1, 6},
                      ErrorCase{"f = (a.b) -> 1", "expect an identifier here", 1, 6},
                      ErrorCase{"f = (f(a)) -> 1", "expect an identifier here", 1, 6},
                      ErrorCase{"func f($x) { }", "expect an identifier here", 1, 8},
                      ErrorCase{"f = (a, $b) -> 1", "expect an identifier here", 1, 9},
                      ErrorCase{"func f(a: int = 1) { }", "unexpected token \"=\"", 1, 15}));

TEST(FunctionPositions, ArrowFunctionsStandAtLineZero) {
    // The first symbol of an arrow function is its parameter list.
    orvel::ast::Tree t = fe::parse("f = x -> x");
    Node *lambda = fe::assigned(t, 0);
    ASSERT_EQ(lambda->kind, Kind::Lambda);
    EXPECT_TRUE(lambda->has_pos);
    EXPECT_EQ(lambda->lineno, 0);
    EXPECT_EQ(lambda->col_offset, 0);
    // The parameter inside still has its real place: x is the fifth character of the line.
    Node *param = as_node((*lambda->as<orvel::ast::kinds::Lambda>().args()->as<orvel::ast::kinds::arguments>().args())[0]);
    EXPECT_EQ(param->lineno, 1);
    EXPECT_EQ(param->col_offset, 5);

    // An anonymous `func` stands at its keyword, and so does its Name.
    EXPECT_EQ(fe::body("\n y = func { }", true),
              "[FunctionDef(name='vcqbMtmRsvqykBkitsUz', args=arguments(args=[], vararg=None, kwonlyargs=[], kw_defaults=[], "
              "kwarg=None, defaults=[]), body=[Pass(lineno=2, col_offset=11)], decorator_list=[], returns=None, "
              "lineno=2, col_offset=6), Assign(targets=[Name(id='y', ctx=Store(), lineno=2, col_offset=2)], "
              "value=Name(id='vcqbMtmRsvqykBkitsUz', ctx=Load(), lineno=2, col_offset=6), lineno=2, col_offset=2)]");
}

TEST(FunctionPositions, VarargsParameterStandsAtTheDots) {
    orvel::ast::Tree t = fe::parse("func f(a,\n ...) { }");
    Node *def = fe::statement(t, 0);
    Node *vararg = def->as<orvel::ast::kinds::FunctionDef>().args()->as<orvel::ast::kinds::arguments>().vararg();
    // This must be an ASSERT, as the lines after it dereference the pointer.
    ASSERT_TRUE(vararg);
    EXPECT_EQ(vararg->lineno, 2);
    EXPECT_EQ(vararg->col_offset, 2);
}

TEST(AnonymousFunctions, NamesAreTwentyLettersAndRegistered) {
    // One parser serves both parses, because the test is about what its registry carries from the
    // first to the second.
    orvel::Parser p;
    // An anonymous function whose name never reaches a statement stays in
    // the registry: here the parse fails after the function was built.
    EXPECT_THROW(p.parse("f(func { }) +"), orvel::SyntaxError);
    // Stops the test here if the registry is empty, before the first entry is read.
    ASSERT_EQ(p.anonfuncs_.size(), 1u);
    auto [name, def] = p.anonfuncs_[0];
    EXPECT_EQ(name->kind, Kind::Name);
    EXPECT_EQ(def->kind, Kind::FunctionDef);
    const std::string &id = *name->as<orvel::ast::kinds::Name>().id();
    // The Name and the definition must have the same id; that is the sole link between the place
    // of use and the function once the definition is moved ahead of the statement.
    EXPECT_EQ(id, *def->as<orvel::ast::kinds::FunctionDef>().name());
    ASSERT_EQ(id.size(), 20u);
    for (char c : id) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) << id;

    // A later parse on the same object places only its own functions.
    orvel::ast::Tree t = p.parse("g(func { })");
    // The second parse leaves the count as it was. Its tree has two statements, the generated
    // definition and the call of g; a third would mean that the function left from the failed
    // parse had been placed too.
    EXPECT_EQ(p.anonfuncs_.size(), 1u);
    EXPECT_EQ(fe::statements(t)->size(), 2u);
}

// ---- the shared operations ------------------------------------------------------

class SharedOperations : public ::testing::Test {
protected:
    // The operations below are called without parsing any source, so the parser is first given an
    // arena in which they and the tests can make nodes.
    void SetUp() override { p.build_into(std::make_shared<orvel::ast::Arena>()); }
    orvel::Parser p;
};

// Parameter lists are filled in place, so two lists sharing storage would leak parameters from one
// function into another. Comparing the node pointers would not reveal a shared args list, so the
// test adds x to the first and dumps the second.
TEST_F(SharedOperations, EmptyParameterListsAreDistinct) {
    Node *a = orvel::actions::empty_param_list(p);
    Node *b = orvel::actions::empty_param_list(p);
    ASSERT_NE(a, b);
    a->as<orvel::ast::kinds::arguments>().args()->push_back(p.arena().make<orvel::ast::kinds::arg>({.arg = std::string("x")}));
    EXPECT_EQ(orvel::ast::dump(b),
              "arguments(args=[], vararg=None, kwonlyargs=[], kw_defaults=[], kwarg=None, defaults=[])");
    EXPECT_FALSE(b->has_pos);
}

// A default is first recorded as a mark on its parameter; legalize_arguments collects the marks
// into the defaults list of the same node, which it returns.
TEST_F(SharedOperations, LegalizeMovesDefaultsAndKeepsTheMarks) {
    Node *params = orvel::actions::empty_param_list(p);
    Node *one = p.arena().make<orvel::ast::kinds::Num>({.n = orvel::ast::Int{1}});
    Node *a = p.arena().make<orvel::ast::kinds::arg>({.arg = std::string("a")});
    Node *b = p.arena().make<orvel::ast::kinds::arg>({.arg = std::string("b")});
    b->set_mark("default", one);
    params->as<orvel::ast::kinds::arguments>().args()->push_back(a);
    params->as<orvel::ast::kinds::arguments>().args()->push_back(b);
    EXPECT_EQ(orvel::actions::legalize_arguments(p, params), params);
    EXPECT_EQ(orvel::ast::dump(params->as<orvel::ast::kinds::arguments>().defaults_field()), "[Num(n=1)]");
    // The mark has to survive, as b is used again below as the parameter that has a default.
    ASSERT_NE(b->mark("default"), nullptr);
    // A null default counts as none.
    Node *c = p.arena().make<orvel::ast::kinds::arg>({.arg = std::string("c")});
    // The mark is present but null, so c follows b without a default and must be refused.
    c->set_mark("default", orvel::ast::Null{});
    // The error is expected at this position, which shows that it points to the parameter and not
    // to the list.
    c->set_pos(4, 7);
    Node *params2 = orvel::actions::empty_param_list(p);
    params2->as<orvel::ast::kinds::arguments>().args()->push_back(b);
    params2->as<orvel::ast::kinds::arguments>().args()->push_back(c);
    try {
        orvel::actions::legalize_arguments(p, params2);
        // Reached only if nothing was thrown; without it the test would pass when the check is
        // missing.
        ADD_FAILURE() << "no error";
    } catch (const orvel::SyntaxError &e) {
        EXPECT_EQ(e.message(), "no default expr is provided here");
        EXPECT_EQ(e.lineno(), 4);
        EXPECT_EQ(e.colno(), 7);
    }
}

TEST_F(SharedOperations, ConvertToTuple) {
    Node *name = p.arena().make<orvel::ast::kinds::Name>({.id = std::string("n"), .ctx = p.load()});
    EXPECT_EQ(orvel::actions::convert_to_tuple(p, name), name);
    Node *params = orvel::actions::empty_param_list(p);
    Node *a = p.arena().make<orvel::ast::kinds::arg>({.arg = std::string("a")});
    a->set_pos(3, 9);
    params->as<orvel::ast::kinds::arguments>().args()->push_back(a);
    Node *tuple = orvel::actions::convert_to_tuple(p, params);
    EXPECT_EQ(orvel::ast::dump(tuple, true),
              "Tuple(elts=[Name(id='a', ctx=Load(), lineno=3, col_offset=9)], ctx=Load(), lineno=0, col_offset=0)");
}

// Names are twenty letters drawn for a place: the same place gives the same
// name in every run, the places of one parse (another position, or the same
// one again) give other names.
TEST(GeneratedNames, DrawnForTheirPlace) {
    orvel::GeneratedNames names;
    std::set<std::string> seen;
    std::set<char> letters;
    for (int line = 1; line <= 20; ++line) {
        // Column 1 comes twice on purpose: the second draw for the same place must still give a
        // new name.
        for (int column : {1, 1, 2}) {
            std::string s = names.draw("p.ov", line, column);
            ASSERT_EQ(s.size(), 20u);
            for (char c : s) ASSERT_TRUE((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) << s;
            seen.insert(s);
            letters.insert(s.begin(), s.end());
        }
    }
    // Twenty lines with three draws each make 60 names, and a repeat would make the set smaller.
    EXPECT_EQ(seen.size(), 60u);
    // The 60 names hold 1200 letters, enough to meet all 26 small and 26 capital ones. Since the
    // names are the same in every run, this check does not depend on chance.
    EXPECT_EQ(letters.size(), 52u);
    orvel::GeneratedNames again;
    // Both objects are new, so each makes its first draw for the place; a second draw from one
    // object would differ, as the loop above shows.
    EXPECT_EQ(again.draw("p.ov", 1, 1), orvel::GeneratedNames().draw("p.ov", 1, 1));
    EXPECT_NE(again.draw("q.ov", 1, 1), orvel::GeneratedNames().draw("p.ov", 1, 1));
}

// Anonymous functions: the same source gives the same names; functions at one
// position (arrow functions with a block stand at line 0, column 0) and in
// interpolations get names of their own.
TEST(GeneratedNames, AnonymousFunctionsOfOneParse) {
    const char *source = "f(x -> { a() }, x -> { b() })\ns = '`g(func { c() })` `g(func { d() })`'";
    // Parses with a new parser on each call and returns the generated names in the order in which
    // the dump shows their definitions.
    auto names = [&] {
        orvel::Parser p;
        std::string dump = orvel::ast::dump(p.parse(source, "p.ov").root);
        std::vector<std::string> placed;
        static const std::regex def("FunctionDef\\(name='([A-Za-z]{20})'");
        // The iterator refers to the text of `dump`, so that string has to stay alive during the
        // loop, and the names are copied out of the matches.
        for (auto it = std::sregex_iterator(dump.begin(), dump.end(), def); it != std::sregex_iterator(); ++it)
            placed.push_back((*it)[1].str());
        return placed;
    };
    std::vector<std::string> first = names();
    ASSERT_EQ(first.size(), 4u);
    // A set drops repeats, so its size stays 4 only if the names differ from one another.
    EXPECT_EQ(std::set<std::string>(first.begin(), first.end()).size(), 4u);
    // Compares order as well as content: the second parse must give each function the name it had
    // in the first.
    EXPECT_EQ(names(), first);
}

}  // namespace
