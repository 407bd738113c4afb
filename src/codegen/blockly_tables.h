// What the Blockly translation knows about Blockly's blocks, as data: the
// operator values of each dropdown, and the shape of each block type it
// builds (its connections and the type checks of its inputs).
#pragma once

#include <cstdint>
#include <string_view>

#include "ast/ast.h"

namespace orvel::codegen::blockly {

// ---- operators ---------------------------------------------------------------

// An operator kind, the value of the block's "OP" dropdown for it, and the
// operator as orvel writes it (empty for kinds orvel has no operator for).
// An empty value: no Blockly block computes it, and the translation refuses
// it. Blockly loads any value outside its dropdown as the dropdown's first
// entry (addition, equality), so only its own values may be written.
struct OpValue {
    ast::Kind op;
    std::string_view value;
    std::string_view written;
};

namespace detail {

constexpr ast::Category category_of(ast::Kind k) {
    switch (k) {
#define KIND(name, category, has_position, fields) \
    case ast::Kind::name:                          \
        return ast::Category::category;
#include "ast/kinds.def"
#undef KIND
    }
    return ast::Category::mod;
}

constexpr size_t kinds_in(ast::Category c) {
    size_t n = 0;
#define KIND(name, category, has_position, fields) \
    if (ast::Category::category == c) ++n;
#include "ast/kinds.def"
#undef KIND
    return n;
}

// True when `table` names every kind of category `c` exactly once.
template <size_t N>
constexpr bool covers(const OpValue (&table)[N], ast::Category c) {
    if (N != kinds_in(c)) return false;
    for (size_t i = 0; i < N; ++i) {
        if (category_of(table[i].op) != c) return false;
        for (size_t j = 0; j < i; ++j)
            if (table[j].op == table[i].op) return false;
    }
    return true;
}

}  // namespace detail

// `math_arithmetic`. Orvel's `/` and `%` are calls of the runtime's own
// functions; only the translation's own nodes and interpolation divide or
// take a remainder with these kinds.
inline constexpr OpValue kArithmeticOps[] = {
    {ast::Kind::Add, "ADD", "+"},       {ast::Kind::Sub, "MINUS", "-"},  {ast::Kind::Mult, "MULTIPLY", "*"},
    {ast::Kind::MatMult, "", ""},       {ast::Kind::Div, "DIVIDE", "/"}, {ast::Kind::Mod, "", "%"},
    {ast::Kind::Pow, "POWER", "^"},     {ast::Kind::LShift, "", "<<"},   {ast::Kind::RShift, "", ">>"},
    {ast::Kind::BitOr, "", "|"},        {ast::Kind::BitXor, "", ""},     {ast::Kind::BitAnd, "", "&"},
    {ast::Kind::FloorDiv, "", ""},
};
static_assert(detail::covers(kArithmeticOps, ast::Category::operator_));

// `logic_compare`.
inline constexpr OpValue kCompareOps[] = {
    {ast::Kind::Eq, "EQ", "=="},  {ast::Kind::NotEq, "NEQ", "!="}, {ast::Kind::Lt, "LT", "<"},
    {ast::Kind::LtE, "LTE", "<="}, {ast::Kind::Gt, "GT", ">"},      {ast::Kind::GtE, "GTE", ">="},
    {ast::Kind::Is, "", "==="},    {ast::Kind::IsNot, "", "!=="},   {ast::Kind::In, "", ""},
    {ast::Kind::NotIn, "", ""},
};
static_assert(detail::covers(kCompareOps, ast::Category::cmpop));

// `logic_operation`.
inline constexpr OpValue kBooleanOps[] = {
    {ast::Kind::And, "AND", "and"},
    {ast::Kind::Or, "OR", "or"},
};
static_assert(detail::covers(kBooleanOps, ast::Category::boolop));

// `math_single` ("NEG"), or `logic_negate` for `Not`, whose block has no
// dropdown (the value is only a marker here).
inline constexpr OpValue kUnaryOps[] = {
    {ast::Kind::Invert, "", "~"},
    {ast::Kind::Not, "NOT", "!"},
    {ast::Kind::UAdd, "", ""},
    {ast::Kind::USub, "NEG", "-"},
};
static_assert(detail::covers(kUnaryOps, ast::Category::unaryop));

// The dropdown value for `op` in `table`; empty when refused.
template <size_t N>
std::string_view op_value(const OpValue (&table)[N], ast::Kind op) {
    for (const OpValue &o : table)
        if (o.op == op) return o.value;
    return {};
}

// The operator `op` of any of the tables, in the words of a refusal:
// `operator "<<"`, or the kind's name where orvel writes no such operator.
std::string operator_words(ast::Kind op);

// ---- constructs ---------------------------------------------------------------

// A node kind in the words of a refusal: `"throw"`, `dictionary`, ...; the
// kind's name for kinds orvel's front end never builds.
std::string_view construct_word(ast::Kind kind);

// ---- block shapes -------------------------------------------------------------

// Blockly's connection check types, as a set. An empty set stands for no
// check at all: an output or input without a check fits anything.
enum Type : uint8_t {
    kNumber = 1,
    kString = 2,
    kBoolean = 4,
    kArray = 8,
};
using Types = uint8_t;
inline constexpr Types kAny = 0;

// The word for a type in error messages: "number", "text", "boolean", "list".
std::string_view type_word(Types t);

// A value input with a type check. Inputs not listed for a block have none.
struct CheckedInput {
    std::string_view name;
    Types check;
    std::string_view role;  // what the input is for the construct, in messages
};

// How Blockly's editor arranges a block's value inputs: all on the block's
// first row; each on a row of its own, the first beside the block's label;
// or each on a row of its own below a first row that holds only the label.
enum class Rows : uint8_t { kInline, kExternal, kBelowLabel };

struct BlockShape {
    std::string_view type;
    bool output;         // plugs into a value input
    Types output_types;  // its check when it has an output (kAny: none)
    bool previous;       // can follow a block in a chain
    bool next;           // can be followed by a block
    Rows rows;
    CheckedInput inputs[3];

    // The check of the input `name`; kAny when it has none.
    const CheckedInput *input(std::string_view name) const;
};

// The shape of a block type the translation builds; null for any other.
const BlockShape *shape(std::string_view type);

}  // namespace orvel::codegen::blockly
