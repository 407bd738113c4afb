// orvel's operators: what each operator symbol builds in an expression or an
// augmented assignment, how strongly it binds, and which special method
// `operator <symbol>` defines in a type; and the grammar's precedence table,
// whose levels the operators name. The grammar actions read this table, the
// grammar takes its precedence declarations from it (`grammar.cpp` checks
// at compile time that it and the grammar's rules name the same operators),
// and the orvel printer (-s) its operators' texts and strengths.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ast/ast.h"
#include "frontend/builtins.h"
#include "lalr/grammar.h"

namespace orvel {

// orvel's binding strengths, weakest first: the levels of the grammar's
// precedence table (kPrecedence below).
enum class Level : uint8_t {
    None,        // binds as no expression (augmented assignment, `[ ]`)
    Name,        // yield, super, names
    Arrow,       // (params) -> body
    Ternary,     // test ? a : b
    Or,          // or
    And,         // and
    Shift,       // << >>
    Relational,  // < > <= >= === !==
    Equality,    // == !=
    By,          // a .. b by s
    Range,       // a .. b, a ..< b
    Call,        // f(...)
    Bitwise,     // & |
    Additive,    // + -
    Term,        // * / %
    Unary,       // prefix ! ~ - #
    Power,       // ^
};

// A level of the grammar's precedence table: its associativity and the
// terminals placed there that no binary operator of kOperators brings (a
// binary, comparison or boolean operator's symbol is placed at its level).
struct PrecedenceLevel {
    Level level;
    lalr::Assoc assoc;
    std::string_view terminals;  // separated by blanks
};

// The grammar's precedence table, lowest level first. The prefix operators'
// rules take the precedence of "!" (grammar.def), which is placed here.
inline constexpr PrecedenceLevel kPrecedence[] = {
    {Level::Name, lalr::Assoc::Nonassoc, "YIELD SUPER IDENTIFIER"},
    {Level::Arrow, lalr::Assoc::Right, "->"},
    {Level::Ternary, lalr::Assoc::Right, "? :"},
    {Level::Or, lalr::Assoc::Left, ""},
    {Level::And, lalr::Assoc::Left, ""},
    {Level::Shift, lalr::Assoc::Left, ""},
    {Level::Relational, lalr::Assoc::Nonassoc, ""},
    {Level::Equality, lalr::Assoc::Left, ""},
    {Level::By, lalr::Assoc::Nonassoc, "BY"},
    {Level::Range, lalr::Assoc::Nonassoc, "DOTDOT DOTDOTLT"},
    {Level::Call, lalr::Assoc::Nonassoc, "("},
    {Level::Bitwise, lalr::Assoc::Left, ""},
    {Level::Additive, lalr::Assoc::Left, ""},
    {Level::Term, lalr::Assoc::Left, ""},
    {Level::Unary, lalr::Assoc::Left, "!"},
    {Level::Power, lalr::Assoc::Right, ""},
};

// The associativity of `level`.
constexpr lalr::Assoc assoc_of(Level level) {
    for (const PrecedenceLevel &l : kPrecedence)
        if (l.level == level) return l.assoc;
    return lalr::Assoc::Nonassoc;
}

// Where an operator symbol stands, which also says what it builds.
enum class OperatorRole : uint8_t {
    Binary,      // `bin_expr : expr <symbol> expr`: `BinOp`
    Comparison,  // `bin_expr : expr <symbol> expr`: `Compare` with one operator
    Boolean,     // `bin_expr : expr <symbol> expr`: `BoolOp` of the two operands
    Augmented,   // `aug_assign : prefix_expr <symbol> expr`: `AugAssign`
    Unary,       // `unary_expr : <symbol> expr`: `UnaryOp`
    Subscript,   // only the method of `operator [ ]`
};

struct Operator {
    // The terminals as the grammar writes them, separated by blanks ("+",
    // "AND", "[ ]"). A token's kind is its terminal.
    std::string_view symbol;
    OperatorRole role;
    // The host operator of the node built (`Add`, `Eq`, `And`, ...), or none
    // when a call of `builtin` is built instead.
    std::optional<ast::Kind> node;
    // The builtin called with the operands in place of a host operator: the
    // integer-aware division and remainder, the length. An augmented
    // assignment with a builtin assigns the call's result to its target.
    std::string_view builtin;
    // The special method that `operator <symbol>` defines in a type body, or
    // "" for a symbol that cannot be defined.
    std::string_view method;
    // How strongly the expression built binds; its associativity is the
    // level's.
    Level level;

    constexpr bool unary() const { return role == OperatorRole::Unary; }
    constexpr lalr::Assoc assoc() const { return assoc_of(level); }
    // Whether the symbol is a terminal placed at `level` in the grammar's
    // precedence table (the infix operators'; the prefix ones take "!"'s).
    constexpr bool placed() const {
        return role == OperatorRole::Binary || role == OperatorRole::Comparison || role == OperatorRole::Boolean;
    }
};

// Within a level the placed operators stand in the order of the grammar's
// precedence declarations, which the parse-table cache records.
inline constexpr Operator kOperators[] = {
    {"+", OperatorRole::Binary, ast::Kind::Add, "", "__add__", Level::Additive},
    {"-", OperatorRole::Binary, ast::Kind::Sub, "", "__sub__", Level::Additive},
    {"*", OperatorRole::Binary, ast::Kind::Mult, "", "__mul__", Level::Term},
    {"/", OperatorRole::Binary, std::nullopt, kDivBuiltin, "__truediv__", Level::Term},
    {"%", OperatorRole::Binary, std::nullopt, kRemBuiltin, "__mod__", Level::Term},
    {"^", OperatorRole::Binary, ast::Kind::Pow, "", "__pow__", Level::Power},  // power, not exclusive or
    {"<<", OperatorRole::Binary, ast::Kind::LShift, "", "__lshift__", Level::Shift},
    {">>", OperatorRole::Binary, ast::Kind::RShift, "", "__rshift__", Level::Shift},
    {"&", OperatorRole::Binary, ast::Kind::BitAnd, "", "", Level::Bitwise},
    {"|", OperatorRole::Binary, ast::Kind::BitOr, "", "", Level::Bitwise},

    {">", OperatorRole::Comparison, ast::Kind::Gt, "", "__gt__", Level::Relational},
    {"<", OperatorRole::Comparison, ast::Kind::Lt, "", "__lt__", Level::Relational},
    {">=", OperatorRole::Comparison, ast::Kind::GtE, "", "__ge__", Level::Relational},
    {"<=", OperatorRole::Comparison, ast::Kind::LtE, "", "__le__", Level::Relational},
    {"!==", OperatorRole::Comparison, ast::Kind::IsNot, "", "", Level::Relational},
    {"===", OperatorRole::Comparison, ast::Kind::Is, "", "", Level::Relational},
    {"!=", OperatorRole::Comparison, ast::Kind::NotEq, "", "__ne__", Level::Equality},
    {"==", OperatorRole::Comparison, ast::Kind::Eq, "", "__eq__", Level::Equality},

    {"AND", OperatorRole::Boolean, ast::Kind::And, "", "", Level::And},
    {"OR", OperatorRole::Boolean, ast::Kind::Or, "", "", Level::Or},

    {"+=", OperatorRole::Augmented, ast::Kind::Add, "", "__iadd__", Level::None},
    {"-=", OperatorRole::Augmented, ast::Kind::Sub, "", "__isub__", Level::None},
    {"*=", OperatorRole::Augmented, ast::Kind::Mult, "", "__imul__", Level::None},
    {"/=", OperatorRole::Augmented, std::nullopt, kDivBuiltin, "__idiv__", Level::None},
    {"%=", OperatorRole::Augmented, std::nullopt, kRemBuiltin, "__imod__", Level::None},
    {"^=", OperatorRole::Augmented, ast::Kind::Pow, "", "__ipow__", Level::None},
    {"<<=", OperatorRole::Augmented, ast::Kind::LShift, "", "__ilshift__", Level::None},
    {">>=", OperatorRole::Augmented, ast::Kind::RShift, "", "__irshift__", Level::None},
    {"&=", OperatorRole::Augmented, ast::Kind::BitAnd, "", "", Level::None},
    {"|=", OperatorRole::Augmented, ast::Kind::BitOr, "", "", Level::None},

    {"-", OperatorRole::Unary, ast::Kind::USub, "", "__neg__", Level::Unary},
    {"!", OperatorRole::Unary, ast::Kind::Not, "", "__not__", Level::Unary},
    {"~", OperatorRole::Unary, ast::Kind::Invert, "", "__invert__", Level::Unary},
    {"#", OperatorRole::Unary, std::nullopt, "len", "__len__", Level::Unary},

    {"[ ]", OperatorRole::Subscript, std::nullopt, "", "__getitem__", Level::None},
};

// The operator written `symbol` in prefix position (`unary`) or anywhere
// else, or null. No two entries share both.
constexpr const Operator *find_operator(std::string_view symbol, bool unary) {
    for (const Operator &op : kOperators)
        if (op.unary() == unary && op.symbol.size() == symbol.size() && op.symbol[0] == symbol[0] &&
            op.symbol == symbol)
            return &op;
    return nullptr;
}

namespace detail {

constexpr bool operators_are_well_formed() {
    for (const Operator &op : kOperators) {
        if (find_operator(op.symbol, op.unary()) != &op) return false;
        // An expression builds a host operator node or a builtin's call.
        bool builds = op.role != OperatorRole::Subscript;
        if (builds && op.node.has_value() == !op.builtin.empty()) return false;
        if (!builds && (op.node || !op.builtin.empty() || op.method.empty())) return false;
    }
    return true;
}
static_assert(operators_are_well_formed(),
              "every operator symbol is listed once per position and builds one thing");

}  // namespace detail

// The method of `operator [ ]` with one parameter, and the one it defines
// with two.
inline constexpr std::string_view kGetItemMethod = find_operator("[ ]", false)->method;
inline constexpr std::string_view kSetItemMethod = "__setitem__";

}  // namespace orvel
