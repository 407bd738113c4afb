#include "codegen/blockly_tables.h"

#include <span>
#include <string>

namespace orvel::codegen::blockly {

namespace {

constexpr bool V = true;   // has the connection
constexpr bool _ = false;  // has not
constexpr Rows I = Rows::kInline;
constexpr Rows E = Rows::kExternal;
constexpr Rows L = Rows::kBelowLabel;

// The blocks of Blockly's standard library (12 and 13) that the translation builds,
// with their connections and input checks as Blockly defines them.
constexpr BlockShape kShapes[] = {
    // type                        output  output types  prev next  rows  checked inputs
    {"math_number",                V, kNumber,  _, _, E, {}},
    {"math_arithmetic",            V, kNumber,  _, _, I, {{"A", kNumber, "operand"}, {"B", kNumber, "operand"}}},
    {"math_single",                V, kNumber,  _, _, E, {{"NUM", kNumber, "operand"}}},
    {"text",                       V, kString,  _, _, E, {}},
    {"text_join",                  V, kString,  _, _, E, {}},
    {"text_print",                 _, kAny,     V, V, E, {}},
    {"lists_create_with",          V, kArray,   _, _, E, {}},
    {"lists_getIndex",             V, kAny,     _, _, I, {{"VALUE", kArray, "object"}, {"AT", kNumber, "index"}}},
    {"lists_setIndex",             _, kAny,     V, V, I, {{"LIST", kArray, "object"}, {"AT", kNumber, "index"}}},
    {"lists_length",               V, kNumber,  _, _, E, {{"VALUE", kString | kArray, "operand"}}},
    {"logic_boolean",              V, kBoolean, _, _, E, {}},
    {"logic_null",                 V, kAny,     _, _, E, {}},
    {"logic_compare",              V, kBoolean, _, _, I, {}},
    {"logic_operation",            V, kBoolean, _, _, I, {{"A", kBoolean, "operand"}, {"B", kBoolean, "operand"}}},
    {"logic_negate",               V, kBoolean, _, _, E, {{"BOOL", kBoolean, "operand"}}},
    {"logic_ternary",              V, kAny,     _, _, E, {{"IF", kBoolean, "test"}}},
    {"controls_if",                _, kAny,     V, V, E, {{"IF0", kBoolean, "condition"}}},
    {"controls_whileUntil",        _, kAny,     V, V, E, {{"BOOL", kBoolean, "condition"}}},
    {"controls_for",               _, kAny,     V, V, I, {{"FROM", kNumber, "bound"}, {"TO", kNumber, "bound"}, {"BY", kNumber, "step"}}},
    {"controls_forEach",           _, kAny,     V, V, E, {{"LIST", kArray, "iterable"}}},
    {"controls_flow_statements",   _, kAny,     V, _, E, {}},
    {"procedures_defnoreturn",     _, kAny,     _, _, L, {}},
    {"procedures_defreturn",       _, kAny,     _, _, L, {}},
    {"procedures_callnoreturn",    _, kAny,     V, V, L, {}},
    {"procedures_callreturn",      V, kAny,     _, _, L, {}},
    {"procedures_ifreturn",        _, kAny,     V, V, I, {{"CONDITION", kBoolean, "condition"}}},
    {"variables_get",              V, kAny,     _, _, E, {}},
    {"variables_set",              _, kAny,     V, V, E, {}},
};

// What the translation calls the kinds it refuses, in orvel's terms (calls,
// attributes, names and functions are named with their names: CodeGen).
struct ConstructWord {
    ast::Kind kind;
    std::string_view word;
};
constexpr ConstructWord kConstructWords[] = {
    {ast::Kind::ClassDef, "\"type\" definition"},
    {ast::Kind::Return, "\"return\""},
    {ast::Kind::Assign, "assignment"},
    {ast::Kind::AugAssign, "augmented assignment"},
    {ast::Kind::For, "\"for\""},
    {ast::Kind::While, "\"while\""},
    {ast::Kind::If, "\"if\""},
    {ast::Kind::With, "\"try\" with a resource"},
    {ast::Kind::Raise, "\"throw\""},
    {ast::Kind::Try, "\"try\""},
    {ast::Kind::Import, "\"using\""},
    {ast::Kind::ImportFrom, "\"using ... in\""},
    {ast::Kind::Break, "\"break\""},
    {ast::Kind::Continue, "\"continue\""},
    {ast::Kind::BoolOp, "logical operation"},
    {ast::Kind::BinOp, "arithmetic"},
    {ast::Kind::UnaryOp, "unary operation"},
    {ast::Kind::Lambda, "arrow function"},
    {ast::Kind::IfExp, "conditional \"? :\""},
    {ast::Kind::Dict, "dictionary"},
    {ast::Kind::Yield, "\"yield\""},
    {ast::Kind::Compare, "comparison"},
    {ast::Kind::Num, "number"},
    {ast::Kind::Str, "text"},
    {ast::Kind::NameConstant, "constant"},
    {ast::Kind::Subscript, "item \"[]\""},
    {ast::Kind::Starred, "extra arguments \"...\""},
    {ast::Kind::List, "list"},
    {ast::Kind::Tuple, "tuple"},
    {ast::Kind::Slice, "slice"},
    {ast::Kind::ExtSlice, "item \"[]\" with several indices"},
};

}  // namespace

std::string operator_words(ast::Kind op) {
    for (auto table : {std::span<const OpValue>(kArithmeticOps), std::span<const OpValue>(kCompareOps),
                       std::span<const OpValue>(kBooleanOps), std::span<const OpValue>(kUnaryOps)})
        for (const OpValue &o : table)
            if (o.op == op && !o.written.empty()) return "operator \"" + std::string(o.written) + "\"";
    return "operator " + std::string(ast::name(op));
}

std::string_view construct_word(ast::Kind kind) {
    for (const ConstructWord &c : kConstructWords)
        if (c.kind == kind) return c.word;
    return ast::name(kind);
}

std::string_view type_word(Types t) {
    if (t & kNumber) return "number";
    if (t & kString) return "text";
    if (t & kBoolean) return "boolean";
    if (t & kArray) return "list";
    return "value";
}

const CheckedInput *BlockShape::input(std::string_view name) const {
    for (const CheckedInput &i : inputs)
        if (!i.name.empty() && i.name == name) return &i;
    return nullptr;
}

const BlockShape *shape(std::string_view type) {
    for (const BlockShape &s : kShapes)
        if (s.type == type) return &s;
    return nullptr;
}

}  // namespace orvel::codegen::blockly
