// Actions of functions: named and anonymous functions, arrow functions,
// parameter lists and type names.
#include <string>

#include "ast/ast.h"
#include "frontend/actions.h"
#include "frontend/actions_shared.h"
#include "frontend/builtins.h"
#include "frontend/parser.h"

namespace orvel::actions {

using ast::Kind;
using ast::List;
using ast::Node;

namespace {

// Falls back to a fresh empty list when the symbol holds no node or a node of another kind, so
// callers can hand the result on as parameters without a check.
Node *params_value(Parser &p, const SymValue &v) {
    Node *n = sym_node(v);
    return n && n->kind == Kind::arguments ? n : empty_param_list(p);
}

}  // namespace

// Yields a name, not the definition: the caller's expression holds `ref`, while the definition
// waits in `anonfuncs_` to be placed before the statement that uses it.
Node *create_anon_func(Parser &p, std::span<SymValue> v, Node *params, List *body, Node *returns) {
    lalr::SourcePosition pos = p.getsourcepos(v);
    std::string id = p.names_.draw(p.name_scope(), pos.lineno, pos.colno);
    ast::Arena &a = p.arena();
    // Must come before the definition is built, because `id` is moved into it there.
    Node *ref = make_name(p, id, v);
    Node *def = a.make<k::FunctionDef>({.name = std::move(id), .args = params, .body = body, .decorator_list = a.list(), .returns = returns ? ast::Value(returns) : ast::Value(ast::Null{})});
    p.at(def, v);
    // Kept for good: printers that cannot show a generated name read it on
    // the definition and on the name that stands for it.
    ref->set_mark("anonymous", ast::Bool{true});
    def->set_mark("anonymous", ast::Bool{true});
    // The pair ties the definition to the one name node that uses it; interpolated_value adds its
    // pairs to the same registry.
    p.anonfuncs_.emplace_back(ref, def);
    return ref;
}

// ---- arrow functions ------------------------------------------------------------

SymValue lambda_param(Parser &p, std::span<SymValue> v) {
    if (v.size() == 2) return primary_params(p, v);  // ( )
    Node *n = sym_node(v[0]);
    // After unwrapping, the inner value goes through the same checks as an unstarred one.
    if (auto starred = ast::as<k::Starred>(n)) n = starred.value();  // (...)
    if (n && n->kind == Kind::arguments) return n;
    if (auto name = ast::as<k::Name>(n)) {
        // A lone identifier becomes a list of one parameter, or fills the vararg slot when it is
        // the name that stands for `...`.
        if (const std::string *id = name.id()) {
            Node *params = p.at(empty_param_list(p), v);
            Node *param = make_arg(p, *id, v);
            if (*id == kVarargsName)
                set_vararg(params, param);
            else
                params_of(params)->push_back(param);
            return params;
        }
    }
    // Reached by any other expression, such as a number; no value is returned after this call.
    p.syntax_error_at(std::string(kExpectIdentifier), v);
}

SymValue lambda_body(Parser &p, std::span<SymValue> v) { return std::move(v[1]); }

SymValue lambda_expr(Parser &p, std::span<SymValue> v) {
    Node *params = params_value(p, v[0]);
    // A body that is a single node fits in a Lambda; a block does not, so it becomes a generated
    // function referred to by name.
    if (Node *body = sym_node(v[1])) return p.at(p.arena().make<k::Lambda>({.args = params, .body = body}), v);
    return create_anon_func(p, v, params, body_of(p, v[1]));
}

SymValue lambda_func(Parser &p, std::span<SymValue> v) {
    switch (v.size()) {
        case 2:  // FUNC block
            return create_anon_func(p, v, empty_param_list(p), body_of(p, v[1]));
        case 5:  // FUNC ( param_list ) block
            return create_anon_func(p, v, params_value(p, v[2]), body_of(p, v[4]));
        default:  // FUNC ( param_list ) : type_name block
            return create_anon_func(p, v, params_value(p, v[2]), body_of(p, v[6]), sym_node(v[5]));
    }
}

// ---- type names -------------------------------------------------------------------

// `List[int]` keeps only `List`.
SymValue type_name(Parser &p, std::span<SymValue> v) { return std::move(v[0]); }

// The list grows in place: for three types, the first call makes a list of one and the next two
// append `v[2]` to the list in `v[0]`.
SymValue type_list(Parser &p, std::span<SymValue> v) {
    if (v.size() == 1) return p.arena().list({field_value(v[0])});
    if (List *l = sym_list(v[0])) l->push_back(field_value(v[2]));
    return std::move(v[0]);
}

// ---- parameter lists --------------------------------------------------------------

SymValue param_list(Parser &p, std::span<SymValue> v) {
    if (v.empty()) return empty_param_list(p);
    // The check runs here, on the whole list, because param_list_not_empty only collects
    // parameters one at a time.
    return legalize_arguments(p, params_value(p, v[0]));
}

SymValue param_list_not_empty(Parser &p, std::span<SymValue> v) {
    const SymValue &last = v.back();
    // Three symbols mean an earlier list, a separator and a new parameter; otherwise the parameter
    // starts a new list.
    Node *params = v.size() == 3 ? params_value(p, v[0]) : empty_param_list(p);
    if (sym_kind(last) == "DOTDOTDOT") {
        // `...` collects the extra arguments; a later one replaces it.
        set_vararg(params, make_arg(p, std::string(kVarargsName), last));
    } else if (Node *param = sym_node(last)) {
        params_of(params)->push_back(param);
    }
    return params;
}

SymValue param(Parser &p, std::span<SymValue> v) {
    Node *a = make_arg(p, identifier_of(p, v[0]), v);
    if (v.size() == 3) {
        // A default stays as a mark on the parameter itself, so it travels along when the
        // parameter is appended to a list.
        if (sym_kind(v[1]) == ":")
            a->as<k::arg>().set_annotation(field_value(v[2]));  // name : type_name
        else
            a->set_mark("default", field_value(v[2]));  // name = expr
    }
    return a;
}

// ---- named functions --------------------------------------------------------------

SymValue function(Parser &p, std::span<SymValue> v) {
    // FUNC IDENTIFIER block | FUNC IDENTIFIER ( param_list ) block
    // | FUNC IDENTIFIER : type_name block | FUNC IDENTIFIER ( param_list ) : type_name block
    ast::Arena &a = p.arena();
    // Without parentheses, `v[2]` is the block or the ":".
    bool with_params = sym_kind(v[2]) == "(";
    Node *params = with_params ? params_value(p, v[3]) : empty_param_list(p);
    Node *def = a.make<k::FunctionDef>(
        {.name = std::string(token_text(v[1])), .args = params, .body = body_of(p, v.back()), .decorator_list = a.list()});
    // Counted from the end, since parentheses shift the front. With eight symbols the ":" is
    // `v[5]` and the type `v[6]`; with five they are `v[2]` and `v[3]`. The shortest form has
    // three, so the index reaches `v[0]` at the lowest.
    if (sym_kind(v[v.size() - 3]) == ":") def->as<k::FunctionDef>().set_returns(field_value(v[v.size() - 2]));
    return p.at(def, v);
}

}  // namespace orvel::actions
