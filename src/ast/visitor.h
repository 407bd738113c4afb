// A read-only tree walker with one operation per node kind, derived from
// kinds.def: `Visitor<D>::visit` dispatches a node to `D::visit_<Kind>`, and
// every kind that D does not define falls back to `D::generic_visit`, which by
// default visits the child nodes (nodes in fields, then the nodes of list
// fields) in the order of the kind's fields.
//
// D defines only the operations it needs; the others are found here:
//
//   class Printer : public ast::Visitor<Printer> {
//   public:
//       void visit_Name(const ast::Node *n);  // hides the default
//   };
#pragma once

#include "ast/ast.h"

namespace orvel::ast {

template <class Derived>
class Visitor {
public:
    void visit(const Node *n) {
        switch (n->kind) {
#define KIND(name, category, has_position, fields) \
    case Kind::name:                               \
        return self().visit_##name(n);
#include "ast/kinds.def"
#undef KIND
        }
    }

    // Visits the node held by `v`, or every node of the list held by `v`.
    void visit_value(const Value &v) {
        if (const Node *c = as_node(v)) {
            self().visit(c);
        } else if (const List *l = as_list(v)) {
            for (const Value &e : l->items)
                if (const Node *c2 = as_node(e)) self().visit(c2);
        }
    }

    void generic_visit(const Node *n) {
        size_t count = n->field_count();
        for (size_t f = 0; f < count; ++f) visit_value(n->fields[f]);
    }

#define KIND(name, category, has_position, fields) \
    void visit_##name(const Node *n) { self().generic_visit(n); }
#include "ast/kinds.def"
#undef KIND

protected:
    Visitor() = default;

private:
    Derived &self() { return static_cast<Derived &>(*this); }
};

}  // namespace orvel::ast
