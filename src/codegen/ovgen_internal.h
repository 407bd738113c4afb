// What the parts of the orvel source printer share: field indices, tree
// access that tolerates absent fields, and the conversion errors.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "ast/ast.h"
#include "codegen/ovgen.h"
#include "base/error.h"

namespace orvel::codegen::ovgen::detail {

// Field indices derived from kinds.def: field::BinOp::left is the index of
// the field `left` of a BinOp.
namespace field {
#define F(fname, ftype) fname,
#define KIND(kname, category, has_position, fields) \
    namespace kname {                               \
    enum : size_t { fields };                       \
    }
#include "ast/kinds.def"
#undef KIND
#undef F
}  // namespace field

// The category of every kind, for checks when compiling.
inline constexpr ast::Category kCategory[] = {
#define KIND(kname, category, has_position, fields) ast::Category::category,
#include "ast/kinds.def"
#undef KIND
};

// ---- Tree access: an absent or null field reads as no node, no list, "" ----

inline const ast::Node *node_at(const ast::Node *n, size_t f) { return ast::as_node(n->fields[f]); }
inline const ast::List *list_at(const ast::Node *n, size_t f) { return ast::as_list(n->fields[f]); }
inline std::string_view text_at(const ast::Node *n, size_t f) {
    const std::string *s = ast::as_string(n->fields[f]);
    return s ? std::string_view(*s) : std::string_view();
}
inline std::span<const ast::Value> items_of(const ast::List *l) {
    return l ? std::span<const ast::Value>(l->items) : std::span<const ast::Value>();
}
inline std::span<const ast::Value> stmts_at(const ast::Node *n, size_t f) { return items_of(list_at(n, f)); }

// The nodes of a list, skipping elements that are not nodes.
class Nodes {
public:
    class iterator {
    public:
        iterator(const ast::Value *p, const ast::Value *end) : p_(p), end_(end) { skip(); }
        const ast::Node *operator*() const { return ast::as_node(*p_); }
        iterator &operator++() {
            ++p_;
            skip();
            return *this;
        }
        bool operator!=(const iterator &o) const { return p_ != o.p_; }

    private:
        void skip() {
            while (p_ != end_ && ast::as_node(*p_) == nullptr) ++p_;
        }
        const ast::Value *p_;
        const ast::Value *end_;
    };

    explicit Nodes(std::span<const ast::Value> items) : items_(items) {}
    iterator begin() const { return {items_.data(), items_.data() + items_.size()}; }
    iterator end() const { return {items_.data() + items_.size(), items_.data() + items_.size()}; }

private:
    std::span<const ast::Value> items_;
};

inline Nodes nodes(const ast::List *l) { return Nodes(items_of(l)); }

inline bool is_name(const ast::Node *n, std::string_view id) {
    return n && n->kind == ast::Kind::Name && text_at(n, field::Name::id) == id;
}

// ---- Errors ------------------------------------------------------------------

// A construct orvel cannot express stops the conversion, naming its line.
[[noreturn]] inline void cannot_convert(const ast::Node *where, std::string_view what) {
    throw HostError("ValueError", "line " + std::to_string(where->lineno) + ": " + std::string(what));
}

// The row of the operator `op` in `table`, or null.
template <size_t N>
const Symbol *find_symbol(const Symbol (&table)[N], const ast::Node *op) {
    if (op)
        for (const Symbol &s : table)
            if (s.kind == op->kind) return &s;
    return nullptr;
}

// The row of `op`; an operator without a row is a lookup error naming it.
template <size_t N>
const Symbol &lookup(const Symbol (&table)[N], const ast::Node *op) {
    if (const Symbol *s = find_symbol(table, op)) return *s;
    throw HostError("KeyError", op ? "'" + std::string(ast::name(op->kind)) + "'" : "None");
}

// The orvel text of `op`, used in the statement or expression `where`.
template <size_t N>
std::string_view symbol(const Symbol (&table)[N], const ast::Node *op, const ast::Node *where) {
    const Symbol &s = lookup(table, op);
    if (s.text.empty()) cannot_convert(where, "orvel has no operator for " + std::string(ast::name(op->kind)));
    return s.text;
}

// The level just above `p`: what both operands of a left-associative
// operator's right side, or of a non-associative operator, require.
constexpr Prec above(Prec p) { return Prec(static_cast<unsigned char>(p) + 1); }

}  // namespace orvel::codegen::ovgen::detail
