// Small helpers shared by the expression, literal, function and type actions.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "ast/ast.h"
#include "frontend/actions.h"
#include "frontend/operators.h"
#include "frontend/parser.h"

namespace orvel::actions {

// The typed views and constructors of the tree's kinds.
namespace k = ast::kinds;

// The message for a `$` name (or anything else) where a plain identifier is
// required: a parameter, an attribute after `.`, a type's name.
inline constexpr std::string_view kExpectIdentifier = "expect an identifier here";

// A symbol value as a field value: nodes, lists and texts as they are,
// anything else null. Never yields a null pointer.
ast::Value field_value(const SymValue &s);

// The text of a token value ("" for anything else).
inline std::string_view token_text(const SymValue &s) {
    const lalr::Token *t = sym_token(s);
    return t ? t->text : std::string_view();
}

// The identifier of a `name` value. A `$` name (an attribute of "self") or
// any other value raises SyntaxError "expect an identifier here" at it.
const std::string &identifier_of(Parser &p, const SymValue &name);
const std::string &identifier_of(Parser &p, const ast::Node *name);

// A statement list value; anything else becomes a new empty list.
inline ast::List *body_of(Parser &p, const SymValue &v) {
    ast::List *l = sym_list(v);
    return l ? l : p.arena().list();
}

// The operator of an operator token, written in prefix position (`unary`)
// or elsewhere. grammar.cpp makes sure that every operator token the grammar
// lets through has one; anything else raises SyntaxError "unexpected token".
const Operator &operator_of(Parser &p, const SymValue &token, bool unary);

// `Name`(id, Load) positioned at `where`.
template <class P>
ast::Node *make_name(Parser &p, std::string id, const P &where) {
    return p.at(p.arena().make<k::Name>({.id = std::move(id), .ctx = p.load()}), where);
}

// `arg`(name) with no annotation, positioned at `where`.
template <class P>
ast::Node *make_arg(Parser &p, std::string name, const P &where) {
    return p.at(p.arena().make<k::arg>({.arg = std::move(name)}), where);
}

// The formatting expression for the processed text of a string literal with
// interpolations (positioned at the rule's first symbol of `v`), or null when
// the text holds none (actions_literal.cpp).
ast::Node *parse_format_str(Parser &p, const std::string &text, std::span<SymValue> v);

// The `args` list of an `arguments` node.
inline ast::List *params_of(ast::Node *arguments) { return arguments->as<k::arguments>().args(); }

// Sets the `vararg` of an `arguments` node.
inline void set_vararg(ast::Node *arguments, ast::Node *vararg) { arguments->as<k::arguments>().set_vararg(vararg); }

}  // namespace orvel::actions
