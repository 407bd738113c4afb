// What the three files of the generic host-source printer share
// (python_printer.cpp, python_printer_stmt.cpp, python_printer_expr.cpp):
// the operator table's rows and small readers of a node's fields.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

#include "codegen/python.h"

namespace orvel::codegen::python::detail {

// An operator node's text and level as the host writes it.
struct OpInfo {
    std::string_view text;
    uint8_t prec;
};

// The row of the operator kind `k` (zero for a kind that is no operator).
const OpInfo &operator_info(ast::Kind k);

// The kind of the operator node in `field` of `n`.
inline ast::Kind op_kind(const ast::Node *n, const ast::Value &field) { return req_node(n, field)->kind; }

inline bool list_empty(const ast::List *l) { return !l || l->empty(); }

inline long long int_field(const ast::Value &field, long long absent) {
    if (auto p = std::get_if<ast::Int>(&field)) return p->v;
    return absent;
}

// Whether the list holds a starred element.
bool has_starred(const ast::List *l);

// An integer literal that a following "." would extend into a float.
bool is_plain_int_literal(const ast::Node *n);

}  // namespace orvel::codegen::python::detail
