// Actions of type definitions: classes and their bases, the members of a type
// body, properties and operator methods.
#include <algorithm>
#include <string>
#include <string_view>

#include "ast/ast.h"
#include "frontend/actions.h"
#include "frontend/actions_shared.h"
#include "frontend/parser.h"
#include "frontend/text.h"

namespace orvel::actions {

using ast::Kind;
using ast::List;
using ast::Node;

namespace {

// `FunctionDef`(name, params, body, decorations), positioned at the rule's
// first symbol; `returns` stays unset.
Node *method(Parser &p, std::span<SymValue> v, std::string name, Node *params, List *body,
             List *decorations) {
    return p.at(p.arena().make<k::FunctionDef>({.name = std::move(name), .args = params, .body = body, .decorator_list = decorations}), v);
}

// The place of the operator symbol that follows the `operator` keyword: the
// first character after the keyword that is no blank, line break or comment.
// A method name carries no position of its own.
lalr::SourcePosition operator_symbol_pos(const Parser &p, const SymValue &keyword) {
    lalr::SourcePosition pos = p.getsourcepos(keyword);
    const lalr::Token *tok = sym_token(keyword);
    if (!p.source_ || !tok || pos.lineno < 1) return pos;
    // The keyword's text lies in the parser's copy of the source.
    std::string_view text = p.source_->text();
    if (tok->text.data() < text.data() || tok->text.data() + tok->text.size() > text.data() + text.size())
        return pos;
    size_t q = size_t(tok->text.data() - text.data());
    int line = pos.lineno, col = pos.colno;  // the place of the character at q
    bool in_block_comment = false;
    auto move_to = [&](size_t to) {
        for (; q < to; ++q) col += !utf8_continuation(text[q]);
    };
    move_to(q + tok->text.size());
    while (q < text.size()) {
        if (text[q] == '\n') {
            ++q;
            ++line;
            col = 1;
        } else if (in_block_comment) {
            bool closes = text.compare(q, 2, "*/") == 0;
            in_block_comment = !closes;
            move_to(q + (closes ? 2 : 1));
        } else if (text[q] == ' ' || text[q] == '\t' || text[q] == '\r') {
            move_to(q + 1);
        } else if (text.compare(q, 2, "//") == 0) {
            move_to(std::min(text.find('\n', q), text.size()));
        } else if (text.compare(q, 2, "/*") == 0 && text.find("*/", q + 2) != std::string_view::npos) {
            in_block_comment = true;
            move_to(q + 2);
        } else {
            return lalr::SourcePosition(0, line, col);
        }
    }
    return pos;
}

// An `arguments` node holding "self" (positioned at the rule's first symbol)
// and the written parameter, if any.
Node *self_params(Parser &p, std::span<SymValue> v, Node *param) {
    Node *params = empty_param_list(p);
    params_of(params)->push_back(make_arg(p, "self", v));
    if (param) params_of(params)->push_back(param);
    return params;
}

// The parameters of an operator method: its `op_none` or `op_arg` value.
Node *params_of_operator(Parser &p, std::span<SymValue> v) {
    Node *params = sym_node(v[2]);
    return params ? params : self_params(p, v, nullptr);
}

}  // namespace

// ---- definitions and bodies ---------------------------------------------------

SymValue type_define(Parser &p, std::span<SymValue> v) {
    ast::Arena &a = p.arena();
    const std::string &name = identifier_of(p, v[1]);
    List *bases = sym_list(v[2]);
    Node *def = a.make<k::ClassDef>({.name = name, .bases = bases ? bases : a.list(), .keywords = a.list(), .body = body_of(p, v[3]), .decorator_list = a.list()});
    return p.at(def, v);
}

SymValue bases(Parser &p, std::span<SymValue> v) {
    if (v.empty()) return p.arena().list();
    if (sym_list(v[1])) return std::move(v[1]);  // : prefix_exprs
    return p.arena().list({field_value(v[1])});   // : prefix_expr
}

SymValue type_body(Parser &p, std::span<SymValue> v) {
    List *members = body_of(p, v[1]);
    // A type without members gets a body the host accepts.
    if (members->empty()) members->push_back(p.at(p.arena().make(Kind::Pass), v[0]));
    return members;
}

SymValue type_stmts(Parser &p, std::span<SymValue> v) {
    if (v.empty()) return p.arena().list();
    List *members = sym_list(v[0]);
    if (!members) return std::move(v[0]);
    if (List *block = sym_list(v[1]))
        members->items.insert(members->items.end(), block->items.begin(), block->items.end());
    else
        members->push_back(field_value(v[1]));
    return std::move(v[0]);
}

SymValue type_stmt(Parser &p, std::span<SymValue> v) { return std::move(v[0]); }

// ---- properties ---------------------------------------------------------------------

SymValue property_setter(Parser &p, std::span<SymValue> v) {
    // ATTR IDENTIFIER = ( param ) block
    ast::Arena &a = p.arena();
    std::string name(token_text(v[1]));
    std::string property = without_dollar(name);
    Node *params = empty_param_list(p);
    if (Node *param = sym_node(v[4])) params_of(params)->push_back(param);
    Node *decoration =
        p.at(a.make<k::Attribute>({.value = make_name(p, std::move(property), v), .attr = std::string("setter"), .ctx = p.load()}), v);
    return method(p, v, std::move(name), params, body_of(p, v.back()), a.list({decoration}));
}

SymValue property_getter(Parser &p, std::span<SymValue> v) {
    // ATTR IDENTIFIER ( ) block | ATTR IDENTIFIER block
    ast::Arena &a = p.arena();
    return method(p, v, std::string(token_text(v[1])), empty_param_list(p), body_of(p, v.back()),
                  a.list({make_name(p, "property", v)}));
}

// ---- operator methods -----------------------------------------------------------------

SymValue operator_setitem(Parser &p, std::span<SymValue> v) {
    // OPERATOR binop ( param , param ) block
    const std::string *binop = sym_text(v[1]);
    if (!binop || *binop != kGetItemMethod) {
        lalr::SourcePosition pos = operator_symbol_pos(p, v[0]);
        p.syntax_error("param number mismatched for the operator", pos.lineno, pos.colno);
    }
    Node *params = self_params(p, v, sym_node(v[3]));
    if (Node *second = sym_node(v[5])) params_of(params)->push_back(second);
    return method(p, v, std::string(kSetItemMethod), params, body_of(p, v.back()), p.arena().list());
}

// The method of prefix minus, which a `-` without parameters defines.
SymValue operator_neg(Parser &p, std::span<SymValue> v) {
    return method(p, v, std::string(operator_of(p, v[1], true).method), params_of_operator(p, v),
                  body_of(p, v.back()), p.arena().list());
}

// OPERATOR uop op_none block | OPERATOR binop op_arg block: the method named
// by the operator symbol.
SymValue operator_uop(Parser &p, std::span<SymValue> v) {
    const std::string *name = sym_text(v[1]);
    return method(p, v, name ? *name : std::string(), params_of_operator(p, v), body_of(p, v.back()),
                  p.arena().list());
}

SymValue operator_binop(Parser &p, std::span<SymValue> v) { return operator_uop(p, v); }

SymValue op_none(Parser &p, std::span<SymValue> v) { return self_params(p, v, nullptr); }

SymValue op_arg(Parser &p, std::span<SymValue> v) {
    // param | ( param ); a default written here stays a mark.
    return self_params(p, v, sym_node(v.size() == 1 ? v[0] : v[1]));
}

namespace {

// The operator symbol of a `binop` or `uop` rule as the grammar writes it:
// its terminals separated by blanks ("+", "[ ]").
std::string written_symbol(std::span<SymValue> v) {
    std::string symbol;
    for (const SymValue &s : v) {
        if (!symbol.empty()) symbol += ' ';
        symbol += sym_kind(s);
    }
    return symbol;
}

// The method that `operator <symbol>` defines.
SymValue method_name(Parser &p, std::span<SymValue> v, bool unary) {
    std::string symbol = written_symbol(v);
    const Operator *op = find_operator(symbol, unary);
    if (!op || op->method.empty()) p.unexpected_token(symbol, v);
    return std::string(op->method);
}

}  // namespace

SymValue binop(Parser &p, std::span<SymValue> v) { return method_name(p, v, false); }

SymValue uop(Parser &p, std::span<SymValue> v) { return method_name(p, v, true); }

}  // namespace orvel::actions
