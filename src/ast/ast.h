// The host syntax tree: nodes of the Python 3.7 abstract grammar (plus the
// kinds newer hosts hand back), with positions, contexts and the extra marks
// that ride on nodes between grammar actions and passes.
//
// Nodes and lists live in an Arena and are referred to by raw pointers;
// pointer identity is node identity. A field holds a Value: absent, null, a
// node, a list, a string or a constant.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orvel::ast {

enum class Kind : uint8_t {
#define KIND(name, category, has_position, fields) name,
#include "ast/kinds.def"
#undef KIND
};
inline constexpr size_t kKindCount = 0
#define KIND(name, category, has_position, fields) +1
#include "ast/kinds.def"
#undef KIND
    ;

// The grammar's sum and product types.
enum class Category : uint8_t {
#define CATEGORY(name) name,
#include "ast/kinds.def"
#undef CATEGORY
};

// What a field holds: a node of a category, or one of the grammar's
// builtin types. The categories come first, in the order of Category.
enum class Type : uint8_t {
#define CATEGORY(name) name,
#include "ast/kinds.def"
#undef CATEGORY
    identifier,  // a name
    string,      // a text
    constant,    // a constant (number, text, bytes, true/false/null, ...)
    integer,     // an integer
};
inline constexpr bool is_node_type(Type t) { return t < Type::identifier; }

// How many values a field holds.
enum class Arity : uint8_t {
    One,  // exactly one
    Opt,  // one or null
    Seq,  // a list
};

// A field's type and arity as kinds.def spells them: `expr`, `expr_opt`,
// `expr_seq`, ... (three per type, in the order of Type and Arity).
enum class FieldSpec : uint8_t {
#define ORVEL_SPEC(t) t, t##_opt, t##_seq,
#define CATEGORY(name) ORVEL_SPEC(name)
#include "ast/kinds.def"
#undef CATEGORY
    ORVEL_SPEC(identifier) ORVEL_SPEC(string) ORVEL_SPEC(constant) ORVEL_SPEC(integer)
#undef ORVEL_SPEC
};
inline constexpr Type type_of(FieldSpec s) { return Type(uint8_t(s) / 3); }
inline constexpr Arity arity_of(FieldSpec s) { return Arity(uint8_t(s) % 3); }
static_assert(type_of(FieldSpec::integer_opt) == Type::integer && arity_of(FieldSpec::integer_opt) == Arity::Opt);
static_assert(type_of(FieldSpec::pattern_seq) == Type::pattern && arity_of(FieldSpec::pattern_seq) == Arity::Seq);

// What a field holds, as readers of the tree tell fields apart.
enum class FieldType : uint8_t {
    Node,            // one node
    OptNode,         // a node or null
    NodeList,        // a list of nodes
    StmtList,        // a list of statements
    Identifier,      // a name
    OptIdentifier,   // a name or null
    IdentifierList,  // a list of names
    String,          // a text
    Object,          // a constant (number, text, bytes, true/false/null, ...)
    Int,             // an integer
    OptInt,          // an integer or null
};

constexpr FieldType field_type(FieldSpec s) {
    Type t = type_of(s);
    Arity a = arity_of(s);
    if (is_node_type(t)) {
        if (a == Arity::Seq) return t == Type::stmt ? FieldType::StmtList : FieldType::NodeList;
        return a == Arity::Opt ? FieldType::OptNode : FieldType::Node;
    }
    switch (t) {
        case Type::identifier:
            return a == Arity::Seq   ? FieldType::IdentifierList
                   : a == Arity::Opt ? FieldType::OptIdentifier
                                     : FieldType::Identifier;
        case Type::integer: return a == Arity::Opt ? FieldType::OptInt : FieldType::Int;
        case Type::string: return FieldType::String;
        default: return FieldType::Object;
    }
}

struct FieldInfo {
    std::string_view name;
    FieldSpec spec;
    FieldType type;
};

// How a kind stands in the newer grammar of the host (see kinds.def).
enum class Newer : uint8_t { Same, Constant, Unwrapped, Tuple, Gone, Only };

// A field that only the newer grammar has.
struct NewerField {
    std::string_view name;
    FieldSpec spec;
    std::string_view into;  // the field its elements are read into, or "_"
};

struct KindInfo {
    std::string_view name;
    Category category;
    bool has_position;  // carries lineno and col_offset in the host grammar
    Newer newer;
    std::span<const FieldInfo> fields;
    std::span<const NewerField> newer_fields;
};

namespace detail {
#define F(n, t) FieldInfo{#n, FieldSpec::t, field_type(FieldSpec::t)},
#define KIND(name, category, has_position, fields) \
    inline constexpr FieldInfo name##_fields[] = {fields FieldInfo{}};
#include "ast/kinds.def"
#undef KIND
#undef F
#define F(n, t)
#define F_NEWER(n, t, into) NewerField{#n, FieldSpec::t, #into},
#define KIND(name, category, has_position, fields) \
    inline constexpr NewerField name##_newer[] = {fields NewerField{}};
#include "ast/kinds.def"
#undef KIND
#undef F_NEWER
#undef F

// Each kind's line, with the form it takes in the newer grammar.
#define ORVEL_KIND_INFO(name, category, has_position, newer)                                   \
    KindInfo{#name, Category::category, has_position != 0, Newer::newer,                       \
             std::span<const FieldInfo>(name##_fields, std::size(name##_fields) - 1),          \
             std::span<const NewerField>(name##_newer, std::size(name##_newer) - 1)},
inline constexpr KindInfo kKinds[] = {
#define KIND(name, category, has_position, fields) ORVEL_KIND_INFO(name, category, has_position, Same)
#define KIND_CONSTANT(name, category, has_position, fields) ORVEL_KIND_INFO(name, category, has_position, Constant)
#define KIND_UNWRAPPED(name, category, has_position, fields) ORVEL_KIND_INFO(name, category, has_position, Unwrapped)
#define KIND_TUPLE(name, category, has_position, fields) ORVEL_KIND_INFO(name, category, has_position, Tuple)
#define KIND_GONE(name, category, has_position, fields) ORVEL_KIND_INFO(name, category, has_position, Gone)
#define KIND_NEWER(name, category, has_position, fields) ORVEL_KIND_INFO(name, category, has_position, Only)
#include "ast/kinds.def"
#undef KIND
#undef KIND_CONSTANT
#undef KIND_UNWRAPPED
#undef KIND_TUPLE
#undef KIND_GONE
#undef KIND_NEWER
};
#undef ORVEL_KIND_INFO
}  // namespace detail

constexpr const KindInfo &info(Kind k) { return detail::kKinds[static_cast<size_t>(k)]; }
constexpr Category category(Kind k) { return info(k).category; }
inline std::string_view name(Kind k) { return info(k).name; }
// Kinds without fields and without a position: the contexts and the
// operators. Their nodes differ in nothing but identity.
constexpr bool is_leaf_kind(Kind k) {
    const KindInfo &i = info(k);
    return i.fields.empty() && !i.has_position;
}
std::optional<Kind> kind_from_name(std::string_view name);
// Index of the field named `field` of kind `k`, or -1: for tables built from
// the field names that kinds.def itself writes (F_NEWER's `into`).
int field_index(Kind k, std::string_view field);

struct Node;
struct List;

// Constant values.
struct Null {
    bool operator==(const Null &) const = default;
};
struct Int {  // an integer that fits 64 bits
    long long v;
    bool operator==(const Int &) const = default;
};
// Any other integer, as a literal of the host: decimal digits, or "0x" and
// hexadecimal digits (a literal written in hexadecimal stays so: converting
// it to decimal would take time quadratic in its length), with a leading '-'
// if negative.
struct BigInt {
    std::string digits;
    bool operator==(const BigInt &) const = default;
};
// The most digits of an integer that the host reads or writes in decimal
// (its int_max_str_digits: longer texts would take it quadratic time). The
// embedded host reads no environment, so its limit is always the default.
inline constexpr size_t kMaxDecimalDigits = 4300;
struct Float {
    double v;
    bool operator==(const Float &) const = default;
};
struct Complex {
    double real, imag;
    bool operator==(const Complex &) const = default;
};
struct Bool {
    bool v;
    bool operator==(const Bool &) const = default;
};
struct Bytes {
    std::string data;
    bool operator==(const Bytes &) const = default;
};
struct EllipsisValue {
    bool operator==(const EllipsisValue &) const = default;
};

// A field's or list element's value. std::monostate means "absent"; a Node*
// or List* is never null (null is Null).
using Value = std::variant<std::monostate, Null, Node *, List *, std::string, Int, BigInt, Float,
                           Complex, Bool, Bytes, EllipsisValue>;

inline bool is_absent(const Value &v) { return std::holds_alternative<std::monostate>(v); }
inline bool is_null(const Value &v) { return std::holds_alternative<Null>(v); }
inline Node *as_node(const Value &v) {
    auto p = std::get_if<Node *>(&v);
    return p ? *p : nullptr;
}
inline List *as_list(const Value &v) {
    auto p = std::get_if<List *>(&v);
    return p ? *p : nullptr;
}
inline const std::string *as_string(const Value &v) { return std::get_if<std::string>(&v); }

// An ordered list of values with identity: actions append to the lists they
// receive, and passes rebuild them in place.
struct List {
    std::vector<Value> items;

    size_t size() const { return items.size(); }
    bool empty() const { return items.empty(); }
    Value &operator[](size_t i) { return items[i]; }
    const Value &operator[](size_t i) const { return items[i]; }
    void push_back(Value v) { items.push_back(std::move(v)); }
};

struct Node {
    Kind kind;
    bool has_pos = false;  // lineno and col_offset were set
    int lineno = 0;
    int col_offset = 0;     // counted from 1, as the lexer reports columns
    Value *fields = nullptr;  // info(kind).fields.size() values, owned by the arena
    // Attributes outside the grammar ("fixed", "default", "ctx" on kinds
    // without a context, ...). Traversal never visits them.
    // Held by pointer: few nodes carry marks, and every node would pay for an
    // empty vector.
    using Marks = std::vector<std::pair<std::string, Value>>;
    std::unique_ptr<Marks> marks;

    const KindInfo &kind_info() const { return info(kind); }
    size_t field_count() const { return info(kind).fields.size(); }
    Value &field(size_t i) { return fields[i]; }
    const Value &field(size_t i) const { return fields[i]; }

    void set_pos(int line, int col) {
        lineno = line;
        col_offset = col;
        has_pos = true;
    }

    const Value *mark(std::string_view name) const;
    Value *mark(std::string_view name);
    void set_mark(std::string_view name, Value v);
    void erase_mark(std::string_view name);

    bool is(Category c) const { return info(kind).category == c; }
    template <class V>
    bool is() const { return kind == V::kind; }
    // The node as a view of its kind (nodes.h); the kind must be V's.
    template <class V>
    V as() const;
};

// Owns every node and list of a tree. Nodes live as long as their arena.
class Arena {
public:
    Arena();
    ~Arena();
    Arena(const Arena &) = delete;
    Arena &operator=(const Arena &) = delete;

    // A new node with every field absent.
    Node *make(Kind k);
    // A new node of the view V's kind from its fields by name (nodes.h):
    // make<kinds::BinOp>({.left = l, .op = o, .right = r}).
    template <class V>
    Node *make(typename V::Args fields = {});
    List *list();
    List *list(std::initializer_list<Value> items);

    // Copies `n` and everything below it, positions and marks included.
    Node *deep_copy(const Node *n);
    List *deep_copy(const List *l);
    Value deep_copy(const Value &v);

    size_t node_count() const { return nodes_.size(); }

private:
    std::pmr::monotonic_buffer_resource pool_;
    std::deque<Node> nodes_;
    std::deque<List> lists_;
};

// A finished tree together with the arena that owns it.
struct Tree {
    std::shared_ptr<Arena> arena;
    Node *root = nullptr;
};

// All nodes at and below `n`, breadth-first, children in field and list
// order. Marks are not followed.
std::vector<Node *> walk(Node *n);

// Tree walker with in-place rewriting. visit() dispatches on the node's kind;
// the default visits every field through generic_visit(). A result that is
// a Node* replaces the node, a List* is spliced into the enclosing list, and
// an absent or null result drops the element (or removes the field).
class Transformer {
public:
    virtual ~Transformer() = default;
    virtual Value visit(Node *n) { return generic_visit(n); }
    // Goes through the fields of `n` in grammar order and returns `n`.
    Value generic_visit(Node *n);

protected:
    // Rebuilds a list field in place. Overridable for passes that treat
    // statement lists specially.
    virtual void visit_list(List *l);
    // Visits a single value and writes the result back; returns false when
    // the value is to be dropped.
    bool visit_value(Value &v);
};

// A compact dump in the style of the host's tree dump, e.g.
// Module(body=[Expr(value=Name(id='x', ctx=Load()))], type_ignores=[]).
// Absent fields are left out; with `include_attributes` positions follow.
std::string dump(const Value &v, bool include_attributes = false);

// The host's repr() of a text (single quotes unless the text holds one and no
// double quote).
std::string repr_string(std::string_view s);

// The host's repr() of a float: shortest digits that read back, "inf",
// "-inf", "nan".
std::string repr_float(double d);

}  // namespace orvel::ast

#include "ast/nodes.h"
