// Helpers for the front-end tests: parse a text, dump the result, catch the
// syntax error.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ast/ast.h"
#include "frontend/parser.h"
#include "frontend/error.h"

namespace fe {

inline orvel::ast::Tree parse(std::string_view src, std::string filename = "") {
    orvel::Parser p;
    return p.parse(src, std::move(filename));
}

// The statements of a parsed module.
inline orvel::ast::List *statements(const orvel::ast::Tree &t) {
    return t.root->as<orvel::ast::kinds::Module>().body();
}

// Statement `i` of a parsed module.
inline orvel::ast::Node *statement(const orvel::ast::Tree &t, size_t i) {
    return orvel::ast::as_node((*statements(t))[i]);
}

// The value of statement `i` of a parsed module, an assignment.
inline orvel::ast::Node *assigned(const orvel::ast::Tree &t, size_t i) {
    return statement(t, i)->as<orvel::ast::kinds::Assign>().value();
}

// The dump of the module's body, with positions when `attrs` is set.
inline std::string body(std::string_view src, bool attrs = false) {
    orvel::ast::Tree t = parse(src);
    return orvel::ast::dump(t.root->as<orvel::ast::kinds::Module>().body_field(), attrs);
}

// The dump of the value of the single statement `x = <expr>`.
inline std::string value_of(std::string_view expr) {
    orvel::ast::Tree t = parse("x = " + std::string(expr));
    orvel::ast::List *b = t.root->as<orvel::ast::kinds::Module>().body();
    if (!b || b->size() != 1) return "<not one statement>";
    auto assign = orvel::ast::as<orvel::ast::kinds::Assign>((*b)[0]);
    if (!assign) return "<not an assignment>";
    return orvel::ast::dump(assign.value_field());
}

// The syntax error that parsing `src` raises; a test failure when none.
inline orvel::SyntaxError error_of(std::string_view src, std::string filename = "") {
    try {
        parse(src, filename);
    } catch (const orvel::SyntaxError &e) {
        return e;
    }
    ADD_FAILURE() << "no syntax error for: " << src;
    return orvel::SyntaxError("<none>", "", 0, 0);
}

inline std::string message_of(std::string_view src) { return error_of(src).message(); }

// A source and the syntax error it must raise: message, line and column.
struct ErrorCase {
    const char *source;
    const char *message;
    int lineno;
    int colno;
};

inline void expect_error(const ErrorCase &c) {
    orvel::SyntaxError e = error_of(c.source);
    EXPECT_EQ(e.message(), c.message) << c.source;
    EXPECT_EQ(e.lineno(), c.lineno) << c.source;
    EXPECT_EQ(e.colno(), c.colno) << c.source;
}

}  // namespace fe

namespace fe {

// An expression with every operator node in brackets: `a + b * c` gives
// "[a + [b * c]]". Calls of "len" show as `#`, calls of "range" as
// range(...), lambdas as [x -> body].
inline std::string bracket(const orvel::ast::Value &v) {
    using namespace orvel::ast;
    const Node *n = as_node(v);
    if (!n) return is_null(v) ? "None" : dump(v);
    auto op = [&](const Value &o) -> std::string {
        switch (as_node(o)->kind) {
            case Kind::Add: return "+";
            case Kind::Sub: return "-";
            case Kind::Mult: return "*";
            case Kind::Pow: return "^";
            case Kind::LShift: return "<<";
            case Kind::RShift: return ">>";
            case Kind::BitOr: return "|";
            case Kind::BitAnd: return "&";
            case Kind::Eq: return "==";
            case Kind::NotEq: return "!=";
            case Kind::Lt: return "<";
            case Kind::LtE: return "<=";
            case Kind::Gt: return ">";
            case Kind::GtE: return ">=";
            case Kind::Is: return "===";
            case Kind::IsNot: return "!==";
            case Kind::And: return "and";
            case Kind::Or: return "or";
            case Kind::USub: return "-";
            case Kind::Not: return "!";
            case Kind::Invert: return "~";
            default: return "?";
        }
    };
    auto list = [&](const Value &l) {
        std::string out;
        for (const Value &e : as_list(l)->items) out += (out.empty() ? "" : ", ") + bracket(e);
        return out;
    };
    switch (n->kind) {
        case Kind::Name: return *n->as<kinds::Name>().id();
        case Kind::Num: return dump(n->as<kinds::Num>().n());
        case Kind::BinOp: {
            auto b = n->as<kinds::BinOp>();
            return "[" + bracket(b.left_field()) + " " + op(b.op_field()) + " " + bracket(b.right_field()) + "]";
        }
        case Kind::Compare: {
            auto c = n->as<kinds::Compare>();
            return "[" + bracket(c.left_field()) + " " + op((*c.ops())[0]) + " " + bracket((*c.comparators())[0]) + "]";
        }
        case Kind::BoolOp: {
            auto b = n->as<kinds::BoolOp>();
            List *vals = b.values();
            return "[" + bracket((*vals)[0]) + " " + op(b.op_field()) + " " + bracket((*vals)[1]) + "]";
        }
        case Kind::UnaryOp: {
            auto u = n->as<kinds::UnaryOp>();
            return "[" + op(u.op_field()) + bracket(u.operand_field()) + "]";
        }
        case Kind::IfExp: {
            auto c = n->as<kinds::IfExp>();
            return "[" + bracket(c.test_field()) + " ? " + bracket(c.body_field()) + " : " + bracket(c.orelse_field()) + "]";
        }
        case Kind::Yield: return "yield " + bracket(n->as<kinds::Yield>().value_field());
        case Kind::Lambda: {
            auto l = n->as<kinds::Lambda>();
            std::string params;
            for (const Value &a : l.args()->as<kinds::arguments>().args()->items)
                params += (params.empty() ? "" : ", ") + *as<kinds::arg>(a).arg();
            return "[" + params + " -> " + bracket(l.body_field()) + "]";
        }
        case Kind::Call: {
            auto c = n->as<kinds::Call>();
            if (auto fn = as<kinds::Name>(c.func()); fn && *fn.id() == "len") return "[#" + list(c.args_field()) + "]";
            return bracket(c.func_field()) + "(" + list(c.args_field()) + ")";
        }
        case Kind::Attribute: {
            auto a = n->as<kinds::Attribute>();
            return bracket(a.value_field()) + "." + *a.attr();
        }
        default: return dump(v);
    }
}

inline std::string grouping(std::string_view expr) {
    orvel::ast::Tree t = parse("x = " + std::string(expr));
    orvel::ast::List *b = t.root->as<orvel::ast::kinds::Module>().body();
    return bracket(orvel::ast::as<orvel::ast::kinds::Assign>((*b)[0]).value_field());
}

}  // namespace fe
