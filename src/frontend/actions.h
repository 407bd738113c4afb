// The actions of orvel's grammar and the operations they share.
//
// Every action has the signature of `orvel::Action`: it receives the parser of
// the current parse and the values of its rule's symbols (tokens for
// terminals, earlier results for nonterminals; the span views the driver's
// value stack, so an action may move out of it) and returns the value of its
// rule's left side. Actions are named after their rules; the comment before
// each names the rules (by number) that use it. `grammar.cpp` registers
// them in rule-number order.
//
// Where the bodies live:
//   actions_stmt.cpp     program, statements, control flow (rules 1-16, 66-124,
//                        247-262)
//   actions_type.cpp     types, properties, operator methods (rules 17-65)
//   actions_expr.cpp     expressions (rules 125-178, 202-233, 263)
//   actions_func.cpp     functions, parameters, lambdas (rules 179-192, 234-246)
//   actions_literal.cpp  numbers, strings, constants (rules 193-201)
//   actions_shared.cpp   the shared operations at the end of this file
#pragma once

#include <span>
#include <string>

#include "ast/ast.h"
#include "frontend/parser.h"

namespace orvel::actions {

#define ORVEL_ACTION(name) SymValue name(Parser &p, std::span<SymValue> v)

// ---- program, blocks, statement lists (actions_stmt.cpp) ------------------
ORVEL_ACTION(start);          // 1   start : stmt_list
ORVEL_ACTION(block);          // 2-3 block : LBRACE stmt_list RBRACE | ;
ORVEL_ACTION(stmt_list);      // 4-7 stmt_list : stmt_list_ ; | stmt_list_ NEWLINE | stmt_list_ | <empty>
ORVEL_ACTION(stmt_list_);     // 8-10 stmt_list_ : stmt_list_ ; stmt | stmt_list_ NEWLINE stmt | stmt
ORVEL_ACTION(stmt);           // 11-16, 66-75 stmt : <one statement nonterminal> (pass-through)

// ---- types (actions_type.cpp) ---------------------------------------------
ORVEL_ACTION(type_define);    // 17  type_define : TYPE name bases type_body
ORVEL_ACTION(bases);          // 18-20 bases : : prefix_exprs | : prefix_expr | <empty>
ORVEL_ACTION(type_body);      // 21  type_body : LBRACE type_stmts RBRACE
ORVEL_ACTION(type_stmts);     // 22-23 type_stmts : type_stmts type_stmt | <empty>
ORVEL_ACTION(type_stmt);      // 24-28 type_stmt : property | function | operator | type_define | block
ORVEL_ACTION(property_setter);  // 29 property : ATTR IDENTIFIER = ( param ) block
ORVEL_ACTION(property_getter);  // 30-31 property : ATTR IDENTIFIER ( ) block | ATTR IDENTIFIER block
ORVEL_ACTION(operator_setitem); // 32 operator : OPERATOR binop ( param , param ) block
ORVEL_ACTION(operator_neg);     // 33 operator : OPERATOR - op_none block
ORVEL_ACTION(operator_uop);     // 34 operator : OPERATOR uop op_none block
ORVEL_ACTION(operator_binop);   // 35 operator : OPERATOR binop op_arg block
ORVEL_ACTION(op_none);        // 36-37 op_none : <empty> | ( )
ORVEL_ACTION(op_arg);         // 38-39 op_arg : param | ( param )
ORVEL_ACTION(binop_getitem);  // 40 binop : [ ]
ORVEL_ACTION(binop_lshift);   // 41 binop : <<
ORVEL_ACTION(binop_ilshift);  // 42 binop : <<=
ORVEL_ACTION(binop_rshift);   // 43 binop : >>
ORVEL_ACTION(binop_irshift);  // 44 binop : >>=
ORVEL_ACTION(binop_add);      // 45 binop : +
ORVEL_ACTION(binop_iadd);     // 46 binop : +=
ORVEL_ACTION(binop_sub);      // 47 binop : -
ORVEL_ACTION(binop_isub);     // 48 binop : -=
ORVEL_ACTION(binop_mul);      // 49 binop : *
ORVEL_ACTION(binop_imul);     // 50 binop : *=
ORVEL_ACTION(binop_truediv);  // 51 binop : /
ORVEL_ACTION(binop_idiv);     // 52 binop : /=
ORVEL_ACTION(binop_mod);      // 53 binop : %
ORVEL_ACTION(binop_imod);     // 54 binop : %=
ORVEL_ACTION(binop_pow);      // 55 binop : ^
ORVEL_ACTION(binop_ipow);     // 56 binop : ^=
ORVEL_ACTION(binop_gt);       // 57 binop : >
ORVEL_ACTION(binop_ge);       // 58 binop : >=
ORVEL_ACTION(binop_lt);       // 59 binop : <
ORVEL_ACTION(binop_le);       // 60 binop : <=
ORVEL_ACTION(binop_eq);       // 61 binop : ==
ORVEL_ACTION(binop_ne);       // 62 binop : !=
ORVEL_ACTION(uop_not);        // 63 uop : !
ORVEL_ACTION(uop_invert);     // 64 uop : ~
ORVEL_ACTION(uop_len);        // 65 uop : #

// ---- simple statements (actions_stmt.cpp) ---------------------------------
ORVEL_ACTION(throw_stmt);     // 76  throw_stmt : THROW expr
ORVEL_ACTION(withitem);       // 77-79 withitem : expr | prefix_expr = expr | prefix_exprs = expr
ORVEL_ACTION(try_stmt);       // 80-86 try_stmt : TRY withitem block ... | TRY block ...
ORVEL_ACTION(catch_stmts);    // 87-88 catch_stmts : catch_stmts catch_stmt | catch_stmt
ORVEL_ACTION(catch_stmt);     // 89-91 catch_stmt : CATCH block | CATCH name block | CATCH name : expr block
ORVEL_ACTION(final_stmt);     // 92  final_stmt : FINALLY block
ORVEL_ACTION(module_name_);   // 93-95 module_name_ : DOT | DOTDOT | module_name
ORVEL_ACTION(using_stmt);     // 96-98 using_stmt : USING * IN module_name_ | USING module_names IN module_name_ | USING module_names
ORVEL_ACTION(module_names);   // 99-100 module_names : module_names , module_name | module_name
ORVEL_ACTION(module_name);    // 101-102 module_name : name | module_name DOT name
ORVEL_ACTION(expr_stmt);      // 103-104 expr_stmt : yield_expr | prefix_expr
ORVEL_ACTION(ret_stmt);       // 105-106 ret_stmt : RETURN exprs | RETURN
ORVEL_ACTION(aug_assign);     // 107-114 aug_assign : prefix_expr >>= expr | <<= | &= | |= | ^= | *= | -= | +=
ORVEL_ACTION(aug_assign_call);  // 115-116 aug_assign : prefix_expr %= expr | prefix_expr /= expr
ORVEL_ACTION(assignment);     // 117 assignment : prefix_expr = expr
ORVEL_ACTION(anno_assign);    // 118 anno_assign : name : type_name = expr
ORVEL_ACTION(declaration);    // 119 declaration : EXTERN names
ORVEL_ACTION(prefix_exprs);   // 120-121 prefix_exprs : prefix_expr , prefix_expr | prefix_exprs , prefix_expr
ORVEL_ACTION(assignment_tuple);  // 122 assignment : prefix_exprs = exprs
ORVEL_ACTION(break_stmt);     // 123 break_stmt : BREAK
ORVEL_ACTION(continue_stmt);  // 124 continue_stmt : CONTINUE

// ---- expressions (actions_expr.cpp) ---------------------------------------
ORVEL_ACTION(bin_expr);       // 125-132 bin_expr : expr | expr, &, ^, <<, >>, *, -, +
ORVEL_ACTION(bin_expr_call);  // 133-134 bin_expr : expr % expr | expr / expr
ORVEL_ACTION(compare_expr);   // 135-142 bin_expr : expr !== expr, ===, !=, ==, <=, <, >=, >
ORVEL_ACTION(bool_expr);      // 143-144 bin_expr : expr OR expr | expr AND expr
ORVEL_ACTION(range_expr_);    // 145 range_expr : range_expr BY expr
ORVEL_ACTION(range_expr_lt);  // 146 range_expr : expr DOTDOTLT expr
ORVEL_ACTION(range_expr);     // 147 range_expr : expr DOTDOT expr
ORVEL_ACTION(unary_expr);     // 148-151 unary_expr : ~ expr | # expr | ! expr | - expr
ORVEL_ACTION(ternary_expr);   // 152 ternary_expr : expr ? expr : expr
ORVEL_ACTION(primary_expr);   // 153 primary_expr : ( expr )
// 154-156 primary_expr : ( name , param_list_not_empty ) | ( name : type_name , param_list_not_empty )
//                      | ( name : type_name ); also rule 179 (given two symbols).
ORVEL_ACTION(primary_params);
ORVEL_ACTION(prefix_expr);    // 157-162 prefix_expr : dict_expr | list_expr | strlit | lambda_func | var | call
ORVEL_ACTION(slice);          // 163-167 slice : expr | : | : expr | expr : | expr : expr
ORVEL_ACTION(ext_slice);      // 168 slice : exprs , expr
ORVEL_ACTION(var_subscript);  // 169 var : prefix_expr [ slice ]
ORVEL_ACTION(var_attribute);  // 170 var : prefix_expr DOT name
ORVEL_ACTION(var);            // 171 var : name
ORVEL_ACTION(arguments);      // 172-173 arguments : ( ) | ( args )
ORVEL_ACTION(call);           // 174 call : prefix_expr arguments; also the shared operation `call`
ORVEL_ACTION(call_super);     // 175 call : prefix_expr DOT super
ORVEL_ACTION(call_);          // 176 call : super
ORVEL_ACTION(super);          // 177-178 super : SUPER | SUPER arguments

// ---- functions and lambdas (actions_func.cpp) -----------------------------
ORVEL_ACTION(lambda_param);   // 179-182 lambda_param : ( ) | primary_expr | varargs_expr | name
ORVEL_ACTION(lambda_body);    // 183-184 lambda_body : -> block | -> expr
ORVEL_ACTION(lambda_expr);    // 185 lambda_expr : lambda_param lambda_body
ORVEL_ACTION(lambda_func);    // 186-188 lambda_func : FUNC block | FUNC ( param_list ) block | FUNC ( param_list ) : type_name block
ORVEL_ACTION(type_name);      // 189-190 type_name : type_name [ type_list ] | name
ORVEL_ACTION(type_list);      // 191-192 type_list : type_list , type_name | type_name

// ---- literals (actions_literal.cpp) ---------------------------------------
ORVEL_ACTION(number);         // 193-195 number : FLOAT_LITERAL | INTEGER_LITERAL | HEX_LITERAL
ORVEL_ACTION(strlit);         // 196-197 strlit : STRING_LITERAL_II | STRING_LITERAL
ORVEL_ACTION(const_true);     // 198 name_const : TRUE
ORVEL_ACTION(const_false);    // 199 name_const : FALSE
ORVEL_ACTION(const_nil);      // 200 name_const : NIL
ORVEL_ACTION(dollar);         // 201 name_const : DOLLAR

// ---- expressions, continued (actions_expr.cpp) ----------------------------
// 202-212 expr : range_expr | name_const | number | ternary_expr | lambda_expr | primary_expr
//              | prefix_expr | unary_expr | bin_expr | yield_expr | factor_expr (pass-through)
ORVEL_ACTION(expr);
ORVEL_ACTION(expr_varargs);   // 213 expr : varargs_expr
ORVEL_ACTION(varargs_expr);   // 214 varargs_expr : DOTDOTDOT
ORVEL_ACTION(factor_expr);    // 215-216 factor_expr : number primary_expr | number prefix_expr
ORVEL_ACTION(yield_expr);     // 217-218 yield_expr : YIELD | YIELD expr
ORVEL_ACTION(dict_expr);      // 219-220 dict_expr : LBRACE kv_pairs RBRACE | LBRACE : RBRACE
ORVEL_ACTION(kv_pairs);       // 221-222 kv_pairs : kv_pairs , kv_pair | kv_pair
ORVEL_ACTION(kv_pair);        // 223 kv_pair : expr : expr
ORVEL_ACTION(list_expr);      // 224-225 list_expr : [ exprs ] | [ ]
ORVEL_ACTION(list_append);    // 226, 228, 230 exprs : exprs , expr; args : args , arg; names : names , name
ORVEL_ACTION(list_new);       // 227, 229, 231 exprs : expr; args : arg; names : name
ORVEL_ACTION(arg);            // 232-233 arg : IDENTIFIER = expr | expr

// ---- parameters and named functions (actions_func.cpp) --------------------
ORVEL_ACTION(param_list);     // 234-235 param_list : param_list_not_empty | <empty>
// 236-239 param_list_not_empty : param_list_not_empty , param | param
//                              | param_list_not_empty , DOTDOTDOT | DOTDOTDOT
ORVEL_ACTION(param_list_not_empty);
ORVEL_ACTION(param);          // 240-242 param : name | name : type_name | name = expr
ORVEL_ACTION(function);       // 243-246 function : FUNC IDENTIFIER ...

// ---- control flow (actions_stmt.cpp) --------------------------------------
ORVEL_ACTION(elif_stmt);      // 247-249 elif_stmt : ELIF expr block ELSE block | ELIF expr block elif_stmt | <empty>
ORVEL_ACTION(if_stmt);        // 250-251 if_stmt : IF expr block ELSE block | IF expr block elif_stmt
ORVEL_ACTION(if_stmt_postfix);  // 252 if_stmt : stmt IF expr
ORVEL_ACTION(stmt_block);     // 253 stmt : block
ORVEL_ACTION(while_stmt);     // 254-255 while_stmt : WHILE expr block | LOOP block
ORVEL_ACTION(iterator);       // 256-257 iterator : prefix_exprs | prefix_expr
ORVEL_ACTION(loop_range);     // 258 loop_range : expr
ORVEL_ACTION(for_stmt);       // 259-260 for_stmt : FOR iterator : loop_range block | FOR iterator IN loop_range block
ORVEL_ACTION(for_stmt_postfix);  // 261-262 for_stmt : stmt FOR iterator : loop_range | stmt FOR iterator IN loop_range

// ---- names (actions_expr.cpp) ---------------------------------------------
ORVEL_ACTION(name);           // 263 name : IDENTIFIER

#undef ORVEL_ACTION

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

// `string_length` letters drawn uniformly from a-z and A-Z.
std::string randomString(int string_length = 20);

}  // namespace orvel::actions
