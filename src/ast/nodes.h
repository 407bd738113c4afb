// Typed access to the fields of each kind, derived from kinds.def:
//
//   n->as<kinds::BinOp>().left()     the field read as its type declares
//                                    (Node *, List *, const std::string *
//                                    or the Value of a constant)
//   ....set_left(v), ....left_field()  the field written, or its Value
//   arena.make<kinds::BinOp>({.left = l, .op = o, .right = r})
//                                    a new node; a field left out is absent
//
// A view is a node pointer that knows the node's kind; it may be empty
// (ast::as<V>(value) of anything but a node of V's kind), and tests false
// then. Views do not carry const: the tree's values hold mutable pointers.
// Included at the end of ast.h.
#pragma once

#include <cassert>
#include <tuple>
#include <type_traits>

#include "ast/ast.h"

namespace orvel::ast {

// The index of each field of a kind: Fields<Kind::BinOp>::left. (Each is a
// specialization of a template, so that a field may share its kind's name,
// as arg's `arg` does.)
template <Kind K>
struct Fields;
#define F(n, t) n,
#define KIND(name, category, has_position, fields) \
    template <>                                    \
    struct Fields<Kind::name> {                    \
        enum : size_t { fields kCount };           \
    };
#include "ast/kinds.def"
#undef KIND
#undef F

// How a field of each type reads.
template <FieldType T>
struct Read;
template <>
struct Read<FieldType::Node> {
    static Node *get(const Value &v) { return as_node(v); }
};
template <>
struct Read<FieldType::OptNode> : Read<FieldType::Node> {};
template <>
struct Read<FieldType::NodeList> {
    static List *get(const Value &v) { return as_list(v); }
};
template <>
struct Read<FieldType::StmtList> : Read<FieldType::NodeList> {};
template <>
struct Read<FieldType::IdentifierList> : Read<FieldType::NodeList> {};
template <>
struct Read<FieldType::Identifier> {
    static const std::string *get(const Value &v) { return as_string(v); }
};
template <>
struct Read<FieldType::OptIdentifier> : Read<FieldType::Identifier> {};
template <>
struct Read<FieldType::String> : Read<FieldType::Identifier> {};
template <>
struct Read<FieldType::Object> {
    static const Value &get(const Value &v) { return v; }
};
template <>
struct Read<FieldType::Int> : Read<FieldType::Object> {};
template <>
struct Read<FieldType::OptInt> : Read<FieldType::Object> {};

// The fields a node is made of, by name.
template <Kind K>
struct Args;
namespace args {
#define F(n, t) Value n = {};
#define KIND(name, category, has_position, fields) \
    }                                              \
    template <>                                    \
    struct Args<Kind::name> {                      \
        fields                                     \
    };                                             \
    namespace args {                               \
    using name = Args<Kind::name>;
#include "ast/kinds.def"
#undef KIND
#undef F
}  // namespace args

namespace detail {
#define F(n, t) f[Fields::n] = std::move(a.n);
#define KIND(name, category, has_position, fields)       \
    inline void store([[maybe_unused]] Value *f, [[maybe_unused]] args::name &&a) { \
        using Fields [[maybe_unused]] = ast::Fields<Kind::name>; \
        fields                                           \
    }
#include "ast/kinds.def"
#undef KIND
#undef F
}  // namespace detail

namespace kinds {

class ViewBase {
public:
    explicit ViewBase(Node *n = nullptr) : n_(n) {}
    Node *node() const { return n_; }
    Node *operator->() const { return n_; }
    explicit operator bool() const { return n_ != nullptr; }

protected:
    Node *n_;
};

#define F(fname, spec)                                                                           \
    decltype(auto) fname() const { return Read<field_type(FieldSpec::spec)>::get(n_->fields[Fields::fname]); } \
    Value &fname##_field() const { return n_->fields[Fields::fname]; }                         \
    void set_##fname(Value v) const { n_->fields[Fields::fname] = std::move(v); }
// The view of a kind; kinds::BinOp names View<Kind::BinOp>.
template <Kind K>
class View;
#define KIND(kname, category, has_position, fields) \
    template <>                                     \
    class View<Kind::kname> : public ViewBase {     \
    public:                                         \
        using Fields = ast::Fields<Kind::kname>;    \
        using Args = ast::Args<Kind::kname>;        \
        static constexpr Kind kind = Kind::kname;   \
        using ViewBase::ViewBase;                   \
        fields                                      \
    };                                              \
    using kname = View<Kind::kname>;
#include "ast/kinds.def"
#undef KIND
#undef F

}  // namespace kinds

template <class V>
V Node::as() const {
    assert(kind == V::kind);
    return V(const_cast<Node *>(this));
}

// The view of `n` when it is a node of V's kind, else an empty view.
template <class V>
V as(const Node *n) {
    return n && n->kind == V::kind ? V(const_cast<Node *>(n)) : V();
}
template <class V>
V as(const Value &v) {
    return as<V>(as_node(v));
}

// Calls `f` with the view of `n` among the kinds of the views Vs (kinds
// sharing a field, such as For and AsyncFor) and returns what it returns;
// for a node of another kind, or none, it returns a value-initialized result.
template <class... Vs, class F>
auto as_one_of(const Node *n, F &&f) {
    using R = std::invoke_result_t<F &, std::tuple_element_t<0, std::tuple<Vs...>>>;
    R r{};
    (void)((n && n->kind == Vs::kind ? (r = f(Vs(const_cast<Node *>(n))), true) : false) || ...);
    return r;
}

template <class V>
Node *Arena::make(typename V::Args fields) {
    Node *n = make(V::kind);
    detail::store(n->fields, std::move(fields));
    return n;
}

}  // namespace orvel::ast
