// Actions of the program structure, the simple statements and the
// control-flow statements.
#include <string>

#include "ast/ast.h"
#include "frontend/actions.h"
#include "frontend/actions_shared.h"
#include "frontend/parser.h"

namespace orvel::actions {

using ast::Kind;
using ast::List;
using ast::Node;

namespace {

Node *node_of(const SymValue &v) { return sym_node(v); }
List *list_of(const SymValue &v) { return sym_list(v); }

List *new_list(Parser &p) { return p.arena().list(); }
List *new_list(Parser &p, Node *first) { return p.arena().list({first}); }

// The context field of `n` (its field of type expr_context), or null when
// its kind has none.
ast::Value *ctx_field(Node *n) {
    std::span<const ast::FieldInfo> fields = n->kind_info().fields;
    for (size_t i = 0; i < fields.size(); ++i)
        if (ast::type_of(fields[i].spec) == ast::Type::expr_context) return &n->field(i);
    return nullptr;
}

// Makes `n` a target: its own context becomes Store. A kind without a context
// gets the attribute anyway (the host compiler refuses such a target).
Node *set_store(Parser &p, Node *n) {
    if (ast::Value *ctx = ctx_field(n))
        *ctx = p.store();
    else
        n->set_mark("ctx", p.store());
    return n;
}

Node *name_constant_true(Parser &p) { return p.arena().make<k::NameConstant>({.value = ast::Bool{true}}); }

// Fails for a target too deep to be copied safely.
void check_copy_depth(Parser &p, Node *target) {
    std::vector<std::pair<Node *, int>> stack{{target, 1}};
    while (!stack.empty()) {
        auto [n, depth] = stack.back();
        stack.pop_back();
        if (depth > kMaxNesting) p.syntax_error_at("too deeply nested", n);
        for (size_t f = 0; f < n->field_count(); ++f) {
            const ast::Value &v = n->field(f);
            if (Node *c = ast::as_node(v)) {
                stack.emplace_back(c, depth + 1);
            } else if (List *l = ast::as_list(v)) {
                for (const ast::Value &e : l->items)
                    if (Node *c2 = ast::as_node(e)) stack.emplace_back(c2, depth + 1);
            }
        }
    }
}

}  // namespace

// ---- program, blocks, statement lists -------------------------------------

// The program: a `Module` of its statements.
SymValue start(Parser &p, std::span<SymValue> v) {
    return p.arena().make<k::Module>({.body = list_of(v[0]), .type_ignores = new_list(p)});
}

// A block's statements. An empty block, and a lone ";", hold one `Pass` at
// the opening symbol.
SymValue block(Parser &p, std::span<SymValue> v) {
    if (v.size() == 3) {
        List *body = list_of(v[1]);
        if (!body->empty()) return body;
        body->push_back(p.at(p.arena().make<k::Pass>(), v[0]));
        return body;
    }
    return new_list(p, p.at(p.arena().make<k::Pass>(), v[0]));
}

// The statements, whatever separator ends them; none for an empty text.
SymValue stmt_list(Parser &p, std::span<SymValue> v) {
    if (v.empty()) return new_list(p);
    return list_of(v[0]);
}

// Appends the statement after a separator, or starts the list with one.
SymValue stmt_list_(Parser &p, std::span<SymValue> v) {
    if (v.size() == 3) {
        List *l = list_of(v[0]);
        l->push_back(node_of(v[2]));
        return l;
    }
    return new_list(p, node_of(v[0]));
}

// A statement's value, unchanged.
SymValue stmt(Parser &, std::span<SymValue> v) { return std::move(v[0]); }

// ---- simple statements ----------------------------------------------------

// `Raise` of the expression, without a cause.
SymValue throw_stmt(Parser &p, std::span<SymValue> v) {
    return p.at(p.arena().make<k::Raise>({.exc = node_of(v[1]), .cause = ast::Null{}}), v);
}

// Where `using ... in` imports from: the "." or ".." token, or a dotted
// name, unchanged.
SymValue module_name_(Parser &, std::span<SymValue> v) { return std::move(v[0]); }

// `Import` of dotted module names, or `ImportFrom` of names (or "*") from a
// dotted module (level 0) or from "." (level 1) or ".." (level 2).
SymValue using_stmt(Parser &p, std::span<SymValue> v) {
    ast::Arena &a = p.arena();
    if (v.size() == 2) return p.at(a.make<k::Import>({.names = list_of(v[1])}), v);

    List *names;
    if (sym_kind(v[1]) == "*")
        names = new_list(p, p.at(a.make<k::alias>({.name = std::string("*"), .asname = ast::Null{}}), v[1]));
    else
        names = list_of(v[1]);

    ast::Value module;
    long long level;
    if (const lalr::Token *t = sym_token(v[3])) {  // "." or ".."
        module = ast::Null{};
        level = t->text == "." ? 1 : 2;
    } else {
        module = *sym_text(v[3]);
        level = 0;
    }
    return p.at(a.make<k::ImportFrom>({.module = std::move(module), .names = names, .level = ast::Int{level}}), v);
}

// The `alias`es of the dotted module names, in order.
SymValue module_names(Parser &p, std::span<SymValue> v) {
    const std::string &text = *sym_text(v.back());
    Node *alias = p.at(p.arena().make<k::alias>({.name = text, .asname = ast::Null{}}), v);
    if (v.size() == 3) {
        List *l = list_of(v[0]);
        l->push_back(alias);
        return l;
    }
    return new_list(p, alias);
}

// A dotted module name as one text.
SymValue module_name(Parser &p, std::span<SymValue> v) {
    const std::string &id = identifier_of(p, node_of(v.back()));
    if (v.size() == 1) return id;
    return *sym_text(v[0]) + "." + id;
}

// `Expr` of the expression. A value that is no call, string or `yield` is
// called without arguments: a statement `f` calls f.
SymValue expr_stmt(Parser &p, std::span<SymValue> v) {
    Node *e = node_of(v[0]);
    if (e->kind != Kind::Call && e->kind != Kind::Str && e->kind != Kind::Yield)
        e = p.at(p.arena().make<k::Call>({.func = e, .args = new_list(p), .keywords = new_list(p)}), e);
    return p.at(p.arena().make<k::Expr>({.value = e}), e);
}

namespace {

// The values of `exprs` where a value is expected: a parenthesised name list
// becomes a tuple; several values become a Tuple (Load) at the first.
Node *expression_list_value(Parser &p, List *exprs) {
    for (ast::Value &e : exprs->items)
        if (Node *n = ast::as_node(e)) e = convert_to_tuple(p, n);
    if (exprs->size() == 1) return ast::as_node((*exprs)[0]);
    return p.at(p.arena().make<k::Tuple>({.elts = exprs, .ctx = p.load()}), exprs);
}

}  // namespace

// `Return` of the values (see `expression_list_value`), or of nothing.
SymValue ret_stmt(Parser &p, std::span<SymValue> v) {
    ast::Value value = ast::Null{};
    if (v.size() == 2) value = expression_list_value(p, list_of(v[1]));
    return p.at(p.arena().make<k::Return>({.value = std::move(value)}), v);
}

// `AugAssign` of the target (Store) and the value with the operator of the
// `<op>=` token. An operator with a builtin (`%=`, `/=`) makes the assignment
// of the builtin's call on the target and the value to a copy of the target.
SymValue aug_assign(Parser &p, std::span<SymValue> v) {
    const Operator &op = operator_of(p, v[1], false);
    ast::Arena &a = p.arena();
    if (op.builtin.empty()) {
        Node *target = set_store(p, node_of(v[0]));
        return p.at(a.make<k::AugAssign>({.target = target, .op = p.leaf(*op.node), .value = node_of(v[2])}), v);
    }
    Node *target = node_of(v[0]);
    Node *func = p.at(a.make<k::Name>({.id = std::string(op.builtin), .ctx = p.load()}), v);
    Node *call = p.at(a.make<k::Call>({.func = func, .args = a.list({target, node_of(v[2])}), .keywords = new_list(p)}), v);
    check_copy_depth(p, target);
    Node *copy = set_store(p, a.deep_copy(target));
    return p.at(a.make<k::Assign>({.targets = new_list(p, copy), .value = call}), v);
}

// `Assign` to one target; a parenthesised name list as the value becomes a
// tuple.
SymValue assignment(Parser &p, std::span<SymValue> v) {
    Node *target = set_store(p, node_of(v[0]));
    Node *value = convert_to_tuple(p, node_of(v[2]));
    return p.at(p.arena().make<k::Assign>({.targets = new_list(p, target), .value = value}), v);
}

// `AnnAssign` of a name with its annotation and value.
SymValue anno_assign(Parser &p, std::span<SymValue> v) {
    Node *target = set_store(p, node_of(v[0]));
    return p.at(p.arena().make<k::AnnAssign>({.target = target, .annotation = node_of(v[2]), .value = node_of(v[4]), .simple = ast::Int{1}}), v);
}

// `Global` of the names.
SymValue declaration(Parser &p, std::span<SymValue> v) {
    List *names = new_list(p);
    for (const ast::Value &n : list_of(v[1])->items) names->push_back(identifier_of(p, ast::as_node(n)));
    return p.at(p.arena().make<k::Global>({.names = names}), v);
}

// The targets of a multiple assignment, two or more.
SymValue prefix_exprs(Parser &p, std::span<SymValue> v) {
    if (List *l = list_of(v[0])) {
        l->push_back(node_of(v[2]));
        return l;
    }
    return p.arena().list({node_of(v[0]), node_of(v[2])});
}

// `Assign` to a `Tuple` (Store) of the targets, at the first of them.
SymValue assignment_tuple(Parser &p, std::span<SymValue> v) {
    List *targets = list_of(v[0]);
    for (const ast::Value &t : targets->items) set_store(p, ast::as_node(t));
    Node *target = p.at(p.arena().make<k::Tuple>({.elts = targets, .ctx = p.store()}), targets);
    Node *value = expression_list_value(p, list_of(v[2]));
    return p.at(p.arena().make<k::Assign>({.targets = new_list(p, target), .value = value}), targets);
}

// `Break`.
SymValue break_stmt(Parser &p, std::span<SymValue> v) { return p.at(p.arena().make<k::Break>(), v); }

// `Continue`.
SymValue continue_stmt(Parser &p, std::span<SymValue> v) { return p.at(p.arena().make<k::Continue>(), v); }

// ---- try, with, catch ------------------------------------------------------

// `withitem` of the context expression, with the target or the tuple of
// targets it is bound to, if any.
SymValue withitem(Parser &p, std::span<SymValue> v) {
    ast::Arena &a = p.arena();
    if (v.size() == 1) return p.at(a.make<k::withitem>({.context_expr = node_of(v[0]), .optional_vars = ast::Null{}}), v);
    Node *vars;
    if (List *targets = list_of(v[0])) {
        for (const ast::Value &t : targets->items) set_store(p, ast::as_node(t));
        vars = p.at(a.make<k::Tuple>({.elts = targets, .ctx = p.store()}), targets);
    } else {
        vars = set_store(p, node_of(v[0]));
    }
    return p.at(a.make<k::withitem>({.context_expr = node_of(v[2]), .optional_vars = vars}), v);
}

namespace {

bool is_handler_list(const List *l) {
    if (!l || l->empty()) return false;
    Node *first = ast::as_node((*l)[0]);
    return first && first->kind == Kind::ExceptHandler;
}

}  // namespace

// `Try` of the body with its handlers and final block. A `try` with a
// `withitem` becomes a `With` around that `Try`, or around the body itself when
// there are neither handlers nor final block.
SymValue try_stmt(Parser &p, std::span<SymValue> v) {
    ast::Arena &a = p.arena();
    Node *item = node_of(v[1]);
    size_t body_at = item ? 2 : 1;
    List *body = list_of(v[body_at]);
    List *handlers = nullptr;
    List *finalbody = nullptr;
    for (size_t i = body_at + 1; i < v.size(); ++i) {
        List *l = list_of(v[i]);
        if (is_handler_list(l))
            handlers = l;
        else
            finalbody = l;
    }
    Node *result = nullptr;
    if (handlers || finalbody)
        result = p.at(a.make<k::Try>({.body = body, .handlers = handlers ? handlers : new_list(p), .orelse = new_list(p), .finalbody = finalbody ? finalbody : new_list(p)}),
                      v);
    if (!item) return result;
    List *with_body = result ? new_list(p, result) : body;
    return p.at(a.make<k::With>({.items = new_list(p, item), .body = with_body}), v);
}

// The handlers, in order.
SymValue catch_stmts(Parser &p, std::span<SymValue> v) {
    if (v.size() == 2) {
        List *l = list_of(v[0]);
        l->push_back(node_of(v[1]));
        return l;
    }
    return new_list(p, node_of(v[0]));
}

// `ExceptHandler` with the name it binds and the type it catches, both
// optional.
SymValue catch_stmt(Parser &p, std::span<SymValue> v) {
    ast::Value type = ast::Null{};
    ast::Value name = ast::Null{};
    if (v.size() >= 3) name = identifier_of(p, node_of(v[1]));
    if (v.size() == 5) type = node_of(v[3]);
    return p.at(p.arena().make<k::ExceptHandler>({.type = std::move(type), .name = std::move(name), .body = list_of(v.back())}), v);
}

// The statements of the final block.
SymValue final_stmt(Parser &, std::span<SymValue> v) { return std::move(v[1]); }

// ---- if, while, for --------------------------------------------------------

namespace {

// The `orelse` of an `if` or `elif` followed by `elif_stmt`: an `If` is
// wrapped in a list, the empty list is used as it is.
List *elif_orelse(Parser &p, const SymValue &v) {
    if (Node *n = node_of(v)) return new_list(p, n);
    return list_of(v);
}

}  // namespace

// The `If` of an `elif`, with its `else` block or the next `elif`; an empty
// list when there is none.
SymValue elif_stmt(Parser &p, std::span<SymValue> v) {
    if (v.empty()) return new_list(p);
    List *orelse = v.size() == 5 ? list_of(v[4]) : elif_orelse(p, v[3]);
    return p.at(p.arena().make<k::If>({.test = node_of(v[1]), .body = list_of(v[2]), .orelse = orelse}), v);
}

// `If` with its `else` block or its chain of `elif`s.
SymValue if_stmt(Parser &p, std::span<SymValue> v) {
    List *orelse = v.size() == 5 ? list_of(v[4]) : elif_orelse(p, v[3]);
    return p.at(p.arena().make<k::If>({.test = node_of(v[1]), .body = list_of(v[2]), .orelse = orelse}), v);
}

// `<statement> if <test>`: `If` around the one statement.
SymValue if_stmt_postfix(Parser &p, std::span<SymValue> v) {
    return p.at(p.arena().make<k::If>({.test = node_of(v[2]), .body = new_list(p, node_of(v[0])), .orelse = new_list(p)}), v);
}

// A block standing as a statement: `If`(True) around its statements.
SymValue stmt_block(Parser &p, std::span<SymValue> v) {
    Node *test = p.at(name_constant_true(p), v);
    return p.at(p.arena().make<k::If>({.test = test, .body = list_of(v[0]), .orelse = new_list(p)}), v);
}

// `While` of the test; `loop` repeats while True.
SymValue while_stmt(Parser &p, std::span<SymValue> v) {
    Node *test = v.size() == 3 ? node_of(v[1]) : p.at(name_constant_true(p), v);
    return p.at(p.arena().make<k::While>({.test = test, .body = list_of(v.back()), .orelse = new_list(p)}), v);
}

// The target or targets of a `for`, unchanged.
SymValue iterator(Parser &, std::span<SymValue> v) { return std::move(v[0]); }

// What a `for` iterates: a parenthesised name list becomes a tuple, and `...`
// the collected extra arguments themselves.
SymValue loop_range(Parser &p, std::span<SymValue> v) {
    Node *e = convert_to_tuple(p, node_of(v[0]));
    if (auto starred = ast::as<k::Starred>(e)) e = starred.value();
    return e;
}

namespace {

// The `For` of both `for` forms: `for_token` is the FOR token's value.
Node *make_for(Parser &p, const SymValue &for_token, const SymValue &iter, Node *range, List *body) {
    Node *target;
    if (List *targets = list_of(iter)) {
        for (const ast::Value &t : targets->items)
            if (ast::Value *ctx = ctx_field(ast::as_node(t))) *ctx = p.store();
        target = p.at(p.arena().make<k::Tuple>({.elts = targets, .ctx = p.store()}), for_token);
    } else {
        target = set_store(p, node_of(iter));
    }
    return p.at(p.arena().make<k::For>({.target = target, .iter = range, .body = body, .orelse = new_list(p)}), for_token);
}

}  // namespace

// `For` over a block.
SymValue for_stmt(Parser &p, std::span<SymValue> v) {
    return make_for(p, v[0], v[1], node_of(v[3]), list_of(v[4]));
}

// `<statement> for <targets> in <range>`: `For` around the one statement.
SymValue for_stmt_postfix(Parser &p, std::span<SymValue> v) {
    return make_for(p, v[1], v[2], node_of(v[4]), new_list(p, node_of(v[0])));
}

}  // namespace orvel::actions
