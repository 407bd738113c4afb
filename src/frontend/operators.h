// orvel's operators: what each operator symbol builds in an expression or an
// augmented assignment, and which special method `operator <symbol>` defines
// in a type. The grammar actions read this table; `grammar.cpp` checks at
// compile time that it and the grammar's rules name the same operators.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ast/ast.h"

namespace orvel {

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

    constexpr bool unary() const { return role == OperatorRole::Unary; }
};

inline constexpr Operator kOperators[] = {
    {"+", OperatorRole::Binary, ast::Kind::Add, "", "__add__"},
    {"-", OperatorRole::Binary, ast::Kind::Sub, "", "__sub__"},
    {"*", OperatorRole::Binary, ast::Kind::Mult, "", "__mul__"},
    {"/", OperatorRole::Binary, std::nullopt, "__div__", "__truediv__"},
    {"%", OperatorRole::Binary, std::nullopt, "__rem__", "__mod__"},
    {"^", OperatorRole::Binary, ast::Kind::Pow, "", "__pow__"},  // power, not exclusive or
    {"<<", OperatorRole::Binary, ast::Kind::LShift, "", "__lshift__"},
    {">>", OperatorRole::Binary, ast::Kind::RShift, "", "__rshift__"},
    {"&", OperatorRole::Binary, ast::Kind::BitAnd, "", ""},
    {"|", OperatorRole::Binary, ast::Kind::BitOr, "", ""},

    {">", OperatorRole::Comparison, ast::Kind::Gt, "", "__gt__"},
    {">=", OperatorRole::Comparison, ast::Kind::GtE, "", "__ge__"},
    {"<", OperatorRole::Comparison, ast::Kind::Lt, "", "__lt__"},
    {"<=", OperatorRole::Comparison, ast::Kind::LtE, "", "__le__"},
    {"==", OperatorRole::Comparison, ast::Kind::Eq, "", "__eq__"},
    {"!=", OperatorRole::Comparison, ast::Kind::NotEq, "", "__ne__"},
    {"===", OperatorRole::Comparison, ast::Kind::Is, "", ""},
    {"!==", OperatorRole::Comparison, ast::Kind::IsNot, "", ""},

    {"AND", OperatorRole::Boolean, ast::Kind::And, "", ""},
    {"OR", OperatorRole::Boolean, ast::Kind::Or, "", ""},

    {"+=", OperatorRole::Augmented, ast::Kind::Add, "", "__iadd__"},
    {"-=", OperatorRole::Augmented, ast::Kind::Sub, "", "__isub__"},
    {"*=", OperatorRole::Augmented, ast::Kind::Mult, "", "__imul__"},
    {"/=", OperatorRole::Augmented, std::nullopt, "__div__", "__idiv__"},
    {"%=", OperatorRole::Augmented, std::nullopt, "__rem__", "__imod__"},
    {"^=", OperatorRole::Augmented, ast::Kind::Pow, "", "__ipow__"},
    {"<<=", OperatorRole::Augmented, ast::Kind::LShift, "", "__ilshift__"},
    {">>=", OperatorRole::Augmented, ast::Kind::RShift, "", "__irshift__"},
    {"&=", OperatorRole::Augmented, ast::Kind::BitAnd, "", ""},
    {"|=", OperatorRole::Augmented, ast::Kind::BitOr, "", ""},

    {"-", OperatorRole::Unary, ast::Kind::USub, "", "__neg__"},
    {"!", OperatorRole::Unary, ast::Kind::Not, "", "__not__"},
    {"~", OperatorRole::Unary, ast::Kind::Invert, "", "__invert__"},
    {"#", OperatorRole::Unary, std::nullopt, "len", "__len__"},

    {"[ ]", OperatorRole::Subscript, std::nullopt, "", "__getitem__"},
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
