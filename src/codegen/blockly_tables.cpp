#include "codegen/blockly_tables.h"

namespace orvel::codegen::blockly {

namespace {

constexpr bool V = true;   // has the connection
constexpr bool _ = false;  // has not

// The blocks of Blockly 12's standard library that the translation builds,
// with their connections and input checks as Blockly defines them.
constexpr BlockShape kShapes[] = {
    // type                        output  output types  prev next  checked inputs
    {"math_number",                V, kNumber,  _, _, {}},
    {"math_arithmetic",            V, kNumber,  _, _, {{"A", kNumber, "operand"}, {"B", kNumber, "operand"}}},
    {"math_single",                V, kNumber,  _, _, {{"NUM", kNumber, "operand"}}},
    {"text",                       V, kString,  _, _, {}},
    {"text_join",                  V, kString,  _, _, {}},
    {"text_print",                 _, kAny,     V, V, {}},
    {"lists_create_with",          V, kArray,   _, _, {}},
    {"lists_getIndex",             V, kAny,     _, _, {{"VALUE", kArray, "object"}, {"AT", kNumber, "index"}}},
    {"lists_setIndex",             _, kAny,     V, V, {{"LIST", kArray, "object"}, {"AT", kNumber, "index"}}},
    {"lists_length",               V, kNumber,  _, _, {{"VALUE", kString | kArray, "operand"}}},
    {"logic_boolean",              V, kBoolean, _, _, {}},
    {"logic_null",                 V, kAny,     _, _, {}},
    {"logic_compare",              V, kBoolean, _, _, {}},
    {"logic_operation",            V, kBoolean, _, _, {{"A", kBoolean, "operand"}, {"B", kBoolean, "operand"}}},
    {"logic_negate",               V, kBoolean, _, _, {{"BOOL", kBoolean, "operand"}}},
    {"logic_ternary",              V, kAny,     _, _, {{"IF", kBoolean, "test"}}},
    {"controls_if",                _, kAny,     V, V, {{"IF0", kBoolean, "condition"}}},
    {"controls_whileUntil",        _, kAny,     V, V, {{"BOOL", kBoolean, "condition"}}},
    {"controls_for",               _, kAny,     V, V, {{"FROM", kNumber, "bound"}, {"TO", kNumber, "bound"}, {"BY", kNumber, "step"}}},
    {"controls_forEach",           _, kAny,     V, V, {{"LIST", kArray, "iterable"}}},
    {"controls_flow_statements",   _, kAny,     V, _, {}},
    {"procedures_defnoreturn",     _, kAny,     _, _, {}},
    {"procedures_defreturn",       _, kAny,     _, _, {}},
    {"procedures_callnoreturn",    _, kAny,     V, V, {}},
    {"procedures_callreturn",      V, kAny,     _, _, {}},
    {"procedures_ifreturn",        _, kAny,     V, V, {{"CONDITION", kBoolean, "condition"}}},
    {"variables_get",              V, kAny,     _, _, {}},
    {"variables_set",              _, kAny,     V, V, {}},
};

}  // namespace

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
