// The actions of orvel's grammar and the operations they share.
//
// Every action has the signature of `orvel::Action`: it receives the parser of
// the current parse and the values of its rule's symbols (tokens for
// terminals, earlier results for nonterminals; the span views the driver's
// value stack, so an action may move out of it) and returns the value of its
// rule's left side. Actions are named after their rules. grammar.def gives the
// rules that each one serves and, group by group, the file of its body;
// the declarations below are made from it.
#pragma once

#include <span>
#include <string>

#include "ast/ast.h"
#include "frontend/parser.h"

namespace orvel::actions {

#define RULE(number, action, text, precedence) SymValue action(Parser &p, std::span<SymValue> v);
#include "frontend/grammar.def"
#undef RULE

// ---- shared operations (actions_shared.cpp unless noted) ------------------

// A new empty parameter list: an `arguments` node with empty `args`,
// `kwonlyargs`, `kw_defaults` and `defaults`, null `vararg` and `kwarg`, no
// position.
ast::Node *empty_param_list(Parser &p);

// Moves each parameter's `default` mark into `defaults`; raises SyntaxError
// "no default expr is provided here" at a parameter without default after one
// with a default. Returns `args`.
ast::Node *legalize_arguments(Parser &p, ast::Node *args);

// A parenthesised name list (an `arguments` node) becomes a `Tuple` (Load) of
// its parameter names; any other value is returned unchanged.
ast::Node *convert_to_tuple(Parser &p, ast::Node *value);

// `Index`(the expression of `v[0]`), positioned at it (actions_expr.cpp).
ast::Node *slice_index(Parser &p, std::span<SymValue> v);

// Registers an anonymous function: a `FunctionDef` with a drawn name, held in
// `p.anonfuncs_` under the returned `Name` (actions_func.cpp). `returns` may
// be null.
ast::Node *create_anon_func(Parser &p, std::span<SymValue> v, ast::Node *params, ast::List *body,
                            ast::Node *returns = nullptr);


}  // namespace orvel::actions
