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

// The dump of the module's body, with positions when `attrs` is set.
inline std::string body(std::string_view src, bool attrs = false) {
    orvel::ast::Tree t = parse(src);
    return orvel::ast::dump((*t.root)["body"], attrs);
}

// The dump of the value of the single statement `x = <expr>`.
inline std::string value_of(std::string_view expr) {
    orvel::ast::Tree t = parse("x = " + std::string(expr));
    orvel::ast::List *b = orvel::ast::as_list((*t.root)["body"]);
    if (!b || b->size() != 1) return "<not one statement>";
    return orvel::ast::dump((*orvel::ast::as_node((*b)[0]))["value"]);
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
    auto f = [&](const char *field) { return (*n)[field]; };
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
        case Kind::Name: return *as_string(f("id"));
        case Kind::Num: return dump(f("n"));
        case Kind::BinOp: return "[" + bracket(f("left")) + " " + op(f("op")) + " " + bracket(f("right")) + "]";
        case Kind::Compare:
            return "[" + bracket(f("left")) + " " + op((*as_list(f("ops")))[0]) + " " +
                   bracket((*as_list(f("comparators")))[0]) + "]";
        case Kind::BoolOp: {
            List *vals = as_list(f("values"));
            return "[" + bracket((*vals)[0]) + " " + op(f("op")) + " " + bracket((*vals)[1]) + "]";
        }
        case Kind::UnaryOp: return "[" + op(f("op")) + bracket(f("operand")) + "]";
        case Kind::IfExp:
            return "[" + bracket(f("test")) + " ? " + bracket(f("body")) + " : " + bracket(f("orelse")) + "]";
        case Kind::Yield: return "yield " + bracket(f("value"));
        case Kind::Lambda: {
            std::string params;
            for (const Value &a : as_list((*as_node(f("args")))["args"])->items)
                params += (params.empty() ? "" : ", ") + *as_string((*as_node(a))["arg"]);
            return "[" + params + " -> " + bracket(f("body")) + "]";
        }
        case Kind::Call: {
            const Node *fn = as_node(f("func"));
            if (fn->kind == Kind::Name && *as_string((*fn)["id"]) == "len")
                return "[#" + list(f("args")) + "]";
            return bracket(f("func")) + "(" + list(f("args")) + ")";
        }
        case Kind::Attribute: return bracket(f("value")) + "." + *as_string(f("attr"));
        default: return dump(v);
    }
}

inline std::string grouping(std::string_view expr) {
    orvel::ast::Tree t = parse("x = " + std::string(expr));
    orvel::ast::List *b = orvel::ast::as_list((*t.root)["body"]);
    return bracket((*orvel::ast::as_node((*b)[0]))["value"]);
}

}  // namespace fe
