/*
 * Checks the syntax tree's kind table, typed views, dump, deep copy, transformer and breadth-first
 * walk. Tests that build a tree allocate its nodes in a local arena and pass them around as raw
 * pointers with no delete, so the arena has to outlive them. Expected trees are mostly compared as
 * dump text, while pointer comparisons cover what text cannot show: whether a node or list is the
 * same object or a copy.
 */
#include "ast/ast.h"

#include <gtest/gtest.h>

using namespace orvel::ast;

namespace {

// Hides the library's own `name` from plain lookup here; calls such as name(Kind::Add) still reach
// it because the argument's type brings in its namespace.
Node *name(Arena &a, const std::string &id) { return a.make<kinds::Name>({.id = id, .ctx = a.make(Kind::Load)}); }

TEST(AstModel, KindTableFollowsTheGrammar) {
    EXPECT_EQ(name(Kind::FunctionDef), "FunctionDef");
    ASSERT_EQ(info(Kind::arguments).fields.size(), 6u);
    EXPECT_EQ(info(Kind::arguments).fields[5].name, "defaults");
    EXPECT_EQ(info(Kind::Subscript).fields[Fields<Kind::Subscript>::ctx].name, "ctx");
    EXPECT_EQ(Fields<Kind::Subscript>::ctx, 2u);
    EXPECT_TRUE(info(Kind::arg).has_position);
    EXPECT_FALSE(info(Kind::keyword).has_position);
    EXPECT_EQ(info(Kind::Add).category, Category::operator_);
    EXPECT_EQ(kind_from_name("ExtSlice"), Kind::ExtSlice);
    EXPECT_FALSE(kind_from_name("Nope").has_value());
}

// Views and constructors by field name: a field left out is absent, a view
// of another kind is empty, and writes go to the node.
TEST(AstModel, TypedViewsReadAndWriteFieldsByName) {
    namespace k = kinds;
    Arena a;
    Node *x = name(a, "x");
    // `right` holds a bare Int and not a node, so it is read back below through right_field() as a
    // variant, while left() gives a node pointer.
    Node *sum = a.make<k::BinOp>({.left = x, .op = a.make<k::Add>(), .right = Int{1}});
    auto b = sum->as<k::BinOp>();
    EXPECT_EQ(b.left(), x);
    EXPECT_EQ(b.op()->kind, Kind::Add);
    EXPECT_EQ(std::get<Int>(b.right_field()).v, 1);
    EXPECT_EQ(*x->as<k::Name>().id(), "x");
    EXPECT_FALSE(as<k::Call>(sum));
    EXPECT_FALSE(as<k::Call>(Value(Int{3})));
    EXPECT_TRUE(as<k::BinOp>(Value(sum)));

    Node *param = a.make<k::arg>({.arg = std::string("p")});
    EXPECT_TRUE(is_absent(param->as<k::arg>().annotation_field()));
    EXPECT_EQ(*param->as<k::arg>().arg(), "p");
    // The view is a temporary, so the dump below shows the annotation only if the setter writes
    // through to the node.
    param->as<k::arg>().set_annotation(name(a, "int"));
    EXPECT_EQ(dump(param), "arg(arg='p', annotation=Name(id='int', ctx=Load()))");
    EXPECT_EQ(Fields<Kind::arguments>::defaults, 5u);
    // posonlyargs is listed apart from `fields`, which leaves `defaults` at index 5.
    EXPECT_EQ(info(Kind::arguments).newer_fields[0].name, "posonlyargs");
}

TEST(AstModel, DumpLooksLikeTheHostDump) {
    Arena a;
    Node *x = name(a, "x");
    x->set_pos(1, 1);
    Node *e = a.make<kinds::Expr>({.value = x});
    e->set_pos(1, 1);
    Node *m = a.make<kinds::Module>({.body = a.list({e}), .type_ignores = a.list()});
    EXPECT_EQ(dump(m), "Module(body=[Expr(value=Name(id='x', ctx=Load()))], type_ignores=[])");
    EXPECT_EQ(dump(e, true),
              "Expr(value=Name(id='x', ctx=Load(), lineno=1, col_offset=1), lineno=1, col_offset=1)");
    EXPECT_EQ(dump(a.make<kinds::Num>({.n = Float{1.5}})), "Num(n=1.5)");
    EXPECT_EQ(dump(a.make<kinds::Num>({.n = Float{7.0}})), "Num(n=7.0)");
    EXPECT_EQ(dump(a.make<kinds::Num>({.n = Float{1e16}})), "Num(n=1e+16)");
    // A single quote in the text switches the dump to double quotes, and the newline comes out as
    // an escape.
    EXPECT_EQ(dump(a.make<kinds::Str>({.s = std::string("it's\n")})), "Str(s=\"it's\\n\")");
    EXPECT_EQ(dump(a.make<kinds::NameConstant>({.value = Null{}})), "NameConstant(value=None)");
}

TEST(AstModel, DeepCopyDuplicatesNodesAndMarks) {
    Arena a;
    Node *arg = a.make<kinds::arg>({.arg = std::string("p")});
    arg->set_mark("default", name(a, "d"));
    Node *c = a.deep_copy(arg);
    ASSERT_NE(c, arg);
    EXPECT_EQ(dump(c), dump(arg));
    Node *d1 = as_node(*arg->mark("default"));
    Node *d2 = as_node(*c->mark("default"));
    // With one pointer null, the inequality below would pass without proving that the marked node
    // was copied.
    ASSERT_TRUE(d1 && d2);
    EXPECT_NE(d1, d2);
}

// Drops names called "drop", splices two copies for "twice", renames "x".
struct Rewriter : Transformer {
    Arena &a;
    explicit Rewriter(Arena &a) : a(a) {}
    Value visit(Node *n) override {
        if (n->kind == Kind::Expr) {
            // Requires each Expr visited to hold a Name, since the view is dereferenced unchecked.
            auto id = *n->as<kinds::Expr>().value()->as<kinds::Name>().id();
            if (id == "drop") return Null{};
            if (id == "twice") return a.list({n, a.deep_copy(n)});
        }
        // An Expr not handled above reaches its Name through generic_visit, which calls back into
        // this override; the rename then edits that node in place.
        if (auto v = as<kinds::Name>(n); v && *v.id() == "x") v.set_id(std::string("y"));
        return generic_visit(n);
    }
};

TEST(AstModel, TransformerRebuildsListsInPlace) {
    Arena a;
    List *body = a.list({a.make<kinds::Expr>({.value = name(a, "x")}), a.make<kinds::Expr>({.value = name(a, "drop")}),
                         a.make<kinds::Expr>({.value = name(a, "twice")})});
    Node *m = a.make<kinds::Module>({.body = body, .type_ignores = a.list()});
    Rewriter r(a);
    r.visit(m);
    // Three statements become 1 + 0 + 2 = 3, yet the Module must keep its original list, so other
    // holders of that pointer see the edits.
    EXPECT_EQ(m->as<kinds::Module>().body(), body);  // same list object
    EXPECT_EQ(dump(m),
              "Module(body=[Expr(value=Name(id='y', ctx=Load())), Expr(value=Name(id='twice', ctx=Load())), "
              "Expr(value=Name(id='twice', ctx=Load()))], type_ignores=[])");
}

TEST(AstModel, WalkIsBreadthFirst) {
    Arena a;
    Node *b = a.make<kinds::BinOp>({.left = name(a, "l"), .op = a.make(Kind::Add), .right = name(a, "r")});
    Node *e = a.make<kinds::Expr>({.value = b});
    std::vector<std::string> kinds;
    for (Node *n : walk(e)) kinds.emplace_back(name(n->kind));
    // Both Load nodes come last because they lie one level below the operands; a depth-first walk
    // would put the first Load right after the first Name.
    EXPECT_EQ(kinds, (std::vector<std::string>{"Expr", "BinOp", "Name", "Add", "Name", "Load", "Load"}));
}

}  // namespace
