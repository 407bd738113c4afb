// The fix-up passes: placing anonymous functions, methods and constructors,
// super and assert calls.
#include <gtest/gtest.h>

#include "frontend_util.h"

namespace {

// Anonymous functions are named for their place in the source (line and
// column), so a function at the same place in two programs has one name.
#define CALL(f) "Expr(value=Call(func=Name(id='" f "', ctx=Load()), args=[], keywords=[]))"
// The pieces join as adjacent string literals, so name and body must be literals or macros that
// expand to them. An empty body is passed as "Pass()". The text ends in returns=None, which
// functions named in the source do not print, so this macro fits anonymous functions only.
#define ANON(name, body)                                                                                        \
    "FunctionDef(name='" name "', args=arguments(args=[], vararg=None, kwonlyargs=[], kw_defaults=[], "     \
    "kwarg=None, defaults=[]), body=[" body "], decorator_list=[], returns=None)"
// The statement left behind once its function is placed: a call of f whose only argument is the
// name of the placed function.
#define USE(f, name) \
    "Expr(value=Call(func=Name(id='" f "', ctx=Load()), args=[Name(id='" name "', ctx=Load())], keywords=[]))"

TEST(AnnoFuncInsert, PlacesBeforeTheInnermostStatement) {
    EXPECT_EQ(fe::body("f(func { a() })"), "[" ANON("NBbbBUSJXzvouJqSyuDz", CALL("a")) ", " USE("f", "NBbbBUSJXzvouJqSyuDz") "]");
    // The innermost statement is the call of g, so the definition goes into the body of the If and
    // not in front of it.
    EXPECT_EQ(fe::body("if c { g(func { }) }"),
              "[If(test=Name(id='c', ctx=Load()), body=[" ANON("NHZuerRSDUQeyKCTQQvu", "Pass()") ", " USE("g", "NHZuerRSDUQeyKCTQQvu") "], orelse=[])]");
    // An elif is an If inside the orelse list of the first one. The definition lands in that list,
    // ahead of the inner If, and so is reached only when the test of a fails.
    EXPECT_EQ(fe::body("if a { } elif h(func { }) { }"),
              "[If(test=Name(id='a', ctx=Load()), body=[Pass()], orelse=[" ANON("SOMHMHGSHxhXLoSxHnKI", "Pass()") ", "
              "If(test=Call(func=Name(id='h', ctx=Load()), args=[Name(id='SOMHMHGSHxhXLoSxHnKI', ctx=Load())], keywords=[]), "
              "body=[Pass()], orelse=[])])]");
    // The test belongs to the While itself, so the function is defined once before the loop and
    // not in its body.
    EXPECT_EQ(fe::body("while f(func { }) { }"),
              "[" ANON("HsDInfjtgBBjpxOTZygf", "Pass()") ", While(test=Call(func=Name(id='f', ctx=Load()), args=[Name(id='HsDInfjtgBBjpxOTZygf', "
              "ctx=Load())], keywords=[]), body=[Pass()], orelse=[])]");
}

TEST(AnnoFuncInsert, SeveralInOneStatementInBreadthFirstOrder) {
    // At equal depth the order is that of the source. The second function starts at column 17, as
    // the one in the elif case above does, hence the same name.
    EXPECT_EQ(fe::body("g(func { a() }, func { b() })"),
              "[" ANON("NBbbBUSJXzvouJqSyuDz", CALL("a")) ", " ANON("SOMHMHGSHxhXLoSxHnKI", CALL("b")) ", Expr(value=Call(func=Name(id='g', ctx=Load()), "
              "args=[Name(id='NBbbBUSJXzvouJqSyuDz', ctx=Load()), Name(id='SOMHMHGSHxhXLoSxHnKI', ctx=Load())], keywords=[]))]");
    // Breadth first: the shallower name comes first although written later.
    orvel::ast::Tree t = fe::parse("g(h(func { a() }), func { b() })");
    // The bodies are searched for instead of the generated names. The call of h puts the function
    // with a() one level deeper, so the one with b() has to appear at the smaller offset.
    std::string d = orvel::ast::dump(fe::statements(t));
    EXPECT_LT(d.find("body=[Expr(value=Call(func=Name(id='b'"), d.find("body=[Expr(value=Call(func=Name(id='a'"));
}

TEST(AnnoFuncInsert, StatementFunctionIsCalledWhereItStands) {
    // With no surrounding expression to use the function, the statement turns into two: the
    // definition, then a call of it without arguments.
    EXPECT_EQ(fe::body("func { a() }"),
              "[" ANON("ZddaFSOdYKVJbDITkBDj", CALL("a")) ", Expr(value=Call(func=Name(id='ZddaFSOdYKVJbDITkBDj', ctx=Load()), args=[], "
              "keywords=[]))]");
}

TEST(AnnoFuncInsert, NestedAnonymousFunctionsArePlacedInsideTheirFunction) {
    // The inner function is defined in the body of the outer one, where it
    // can see the outer function's names.
    EXPECT_EQ(fe::body("f(func { g(func { a() }) })"),
              "[" ANON("NBbbBUSJXzvouJqSyuDz", ANON("hSQRHlUrkumiyEFccSRg", CALL("a")) ", " USE("g", "hSQRHlUrkumiyEFccSRg")) ", " USE("f", "NBbbBUSJXzvouJqSyuDz") "]");
    // The same holds below a named function: both definitions stay inside outer, each directly
    // before the statement that uses it.
    EXPECT_EQ(fe::body("func outer() { f(func { g(func { }) }) }"),
              "[FunctionDef(name='outer', args=arguments(args=[], vararg=None, kwonlyargs=[], kw_defaults=[], "
              "kwarg=None, defaults=[]), body=[" ANON("RILXkdiUOiHeisrgurYT", ANON("fGtjArqsYLbdmNdLeDTq", "Pass()") ", " USE("g", "fGtjArqsYLbdmNdLeDTq")) ", " USE("f", "RILXkdiUOiHeisrgurYT")
              "], decorator_list=[])]");
}

TEST(AnnoFuncInsert, FunctionInADefaultOfAPlacedFunctionComesFirst) {
    // A default is evaluated when its function is defined, so the function passed to g must
    // already exist by then. It is placed ahead of the definition whose default uses it, not in
    // that function's body.
    EXPECT_EQ(fe::body("f(func (a = g(func { })) { })"),
              "[" ANON("TQpfQnjSKYSuRyuaeTPV", "Pass()") ", FunctionDef(name='NBbbBUSJXzvouJqSyuDz', args=arguments(args=[arg(arg='a')], vararg=None, "
              "kwonlyargs=[], kw_defaults=[], kwarg=None, defaults=[Call(func=Name(id='g', ctx=Load()), "
              "args=[Name(id='TQpfQnjSKYSuRyuaeTPV', ctx=Load())], keywords=[])]), body=[Pass()], decorator_list=[], "
              "returns=None), " USE("f", "NBbbBUSJXzvouJqSyuDz") "]");
}

TEST(AnnoFuncInsert, RegistryLosesPlacedEntries) {
    // Both spellings, func and the arrow, go through the registry. An entry leaves it once its
    // function is placed, so a parse that succeeds ends with none of its own.
    orvel::Parser p;
    p.parse("f(func { }); g(x -> { })");
    EXPECT_TRUE(p.anonfuncs_.empty());
}

TEST(NameFix, ConstructorsMethodsAndStaticMethods) {
    // An inserted self prints annotation=None, while a self written in the source prints as a
    // plain arg. The expected texts below thus also tell which of the two a function has.
    const std::string self =
        "arg(arg='self', annotation=None)";
    // A "$" function named like its type becomes __init__ with self put before the written
    // parameters, and $x in its body becomes self.x.
    std::string d = fe::body("type P { func $P(x) { $x = x } }");
    EXPECT_EQ(d, "[ClassDef(name='P', bases=[], keywords=[], body=[FunctionDef(name='__init__', "
                 "args=arguments(args=[" + self + ", arg(arg='x')], vararg=None, kwonlyargs=[], kw_defaults=[], "
                 "kwarg=None, defaults=[]), body=[Assign(targets=[Attribute(value=Name(id='self', ctx=Load()), "
                 "attr='x', ctx=Store())], value=Name(id='x', ctx=Load()))], decorator_list=[])], "
                 "decorator_list=[])]");
    // area writes self as its first parameter and stays a plain method; make does not, so it gets
    // the staticmethod decorator.
    d = fe::body("type P { func area(self) { } func make(a) { } }");
    EXPECT_EQ(d, "[ClassDef(name='P', bases=[], keywords=[], body=[FunctionDef(name='area', "
                 "args=arguments(args=[arg(arg='self')], vararg=None, kwonlyargs=[], kw_defaults=[], kwarg=None, "
                 "defaults=[]), body=[Pass()], decorator_list=[]), FunctionDef(name='make', "
                 "args=arguments(args=[arg(arg='a')], vararg=None, kwonlyargs=[], kw_defaults=[], kwarg=None, "
                 "defaults=[]), body=[Pass()], decorator_list=[Name(id='staticmethod', ctx=Load())])], "
                 "decorator_list=[])]");
    // Outside a type, "$" still adds self and is dropped from the name, but the name stays f and
    // no decorator is added.
    EXPECT_EQ(fe::body("func $f() { }"),
              "[FunctionDef(name='f', args=arguments(args=[" + self + "], vararg=None, kwonlyargs=[], "
              "kw_defaults=[], kwarg=None, defaults=[]), body=[Pass()], decorator_list=[])]");
}

TEST(NameFix, NestingDecidesWhatIsAMethod) {
    // A function in a method is no method; a type in a function has methods.
    std::string d = fe::body("type A { func $m() { func inner() { } } }");
    // inner has no self, yet its direct parent is the function m and not the type, so the
    // decorator must appear nowhere in the dump.
    EXPECT_EQ(d.find("staticmethod"), std::string::npos) << d;
    d = fe::body("func f() { type B { func g() { } } }");
    EXPECT_NE(d.find("FunctionDef(name='g', args=arguments(args=[], vararg=None, kwonlyargs=[], kw_defaults=[], "
                     "kwarg=None, defaults=[]), body=[Pass()], decorator_list=[Name(id='staticmethod'"),
              std::string::npos)
        << d;
    // A "$" function named like an enclosing type but not directly in it
    // stays a method of that name.
    d = fe::body("type A { func f() { func $A() { } } }");
    EXPECT_NE(d.find("name='A'"), std::string::npos) << d;
}

TEST(NameFix, SuperCalls) {
    // The arguments move to __init__, and super itself is called with none: super(a, b) becomes
    // super().__init__(a, b).
    EXPECT_EQ(fe::body("super(a, b)"),
              "[Expr(value=Call(func=Attribute(value=Call(func=Name(id='super', ctx=Load()), args=[], "
              "keywords=[]), attr='__init__', ctx=Load()), args=[Name(id='a', ctx=Load()), Name(id='b', "
              "ctx=Load())], keywords=[]))]");
    // Without arguments the statement is still a constructor call, super().__init__(), and not a
    // bare super().
    EXPECT_EQ(fe::body("super()"),
              "[Expr(value=Call(func=Attribute(value=Call(func=Name(id='super', ctx=Load()), args=[], "
              "keywords=[]), attr='__init__', ctx=Load()), args=[], keywords=[]))]");
    // Here super is written without parentheses, so the call is supplied and the method name is
    // kept: super().m().
    EXPECT_EQ(fe::body("super.m()"),
              "[Expr(value=Call(func=Attribute(value=Call(func=Name(id='super', ctx=Load()), args=[], "
              "keywords=[]), attr='m', ctx=Load()), args=[], keywords=[]))]");
    // Calls inside calls are left as written.
    EXPECT_EQ(fe::body("print(super(x))"),
              "[Expr(value=Call(func=Name(id='print', ctx=Load()), args=[Call(func=Name(id='super', ctx=Load()), "
              "args=[Name(id='x', ctx=Load())], keywords=[])], keywords=[]))]");
}

TEST(NameFix, AssertGetsItsPlace) {
    orvel::Parser p;
    orvel::ast::Tree t = p.parse("a()\n\n  assert(x > 0)", "t.ov");
    EXPECT_EQ(orvel::ast::dump(fe::statements(t)),
              "[" CALL("a") ", Expr(value=Call(func=Name(id='assert', ctx=Load()), args=[Compare(left="
              "Name(id='x', ctx=Load()), ops=[Gt()], comparators=[Num(n=0)]), Str(s='@ \"t.ov\" line 3:10')], "
              "keywords=[]))]");
    // Without a file name the quotes stay empty; y is at column 8.
    EXPECT_NE(fe::body("assert(y)").find("Str(s='@ \"\" line 1:8')"), std::string::npos);
    // A second argument is already a message, so no place is added.
    EXPECT_EQ(fe::body("assert(c, m)"),
              "[Expr(value=Call(func=Name(id='assert', ctx=Load()), args=[Name(id='c', ctx=Load()), "
              "Name(id='m', ctx=Load())], keywords=[]))]");
}

}  // namespace
