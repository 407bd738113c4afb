// The orvel source printer: expressions. An expression never starts a line;
// it continues the line of the statement that prints it.
#include <string>
#include <variant>

#include "codegen/ovgen.h"
#include "codegen/ovgen_internal.h"

namespace orvel::codegen::ovgen {

using ast::Kind;
using ast::List;
using ast::Node;
using ast::Value;
using namespace detail;

namespace {

// Names that orvel's builtins spell differently.
struct Rename {
    std::string_view host;
    std::string_view orvel;
};
constexpr Rename kRenames[] = {
    {"print", "println"},
    {"chr", "char"},
};

// Printed forms that bind weaker than a postfix expression, whatever their
// parts; a binary operation binds as its operator's row says.
struct KindLevel {
    Kind kind;
    Prec level;
};
constexpr KindLevel kWeakForms[] = {
    {Kind::Yield, Prec::Lowest},    // yield x
    {Kind::Lambda, Prec::Arrow},    // (params) -> body
    {Kind::IfExp, Prec::Ternary},   // test ? a : b
};

// How strongly the printed form of `e` binds.
Prec strength(const Node *e) {
    // Kinds printed by the generic traversal show only their inner value.
    while (e->kind == Kind::Await || e->kind == Kind::YieldFrom) {
        e = node_at(e, field::Await::value);
        if (!e) return Prec::Postfix;
    }
    for (const KindLevel &w : kWeakForms)
        if (w.kind == e->kind) return w.level;
    if (e->kind == Kind::BinOp) {
        const Symbol *s = find_symbol(BINOP_SYMBOLS, node_at(e, field::BinOp::op));
        return s ? s->level : Prec::Postfix;
    }
    // Formatted-string pieces are joined by " + ".
    if (e->kind == Kind::JoinedStr) {
        const List *parts = list_at(e, field::JoinedStr::values);
        return parts && parts->size() > 1 ? Prec::Additive : Prec::Postfix;
    }
    return Prec::Postfix;
}

// The host's imaginary literal: the imaginary part without an added ".0".
std::string imaginary_literal(double imag) {
    std::string digits = host_float_repr(imag);
    if (digits.size() > 2 && digits.compare(digits.size() - 2, 2, ".0") == 0) digits.resize(digits.size() - 2);
    return digits + "j";
}

// A number constant in the host's notation.
struct NumberText {
    std::string operator()(const ast::Int &i) const { return std::to_string(i.v); }
    std::string operator()(const ast::BigInt &i) const { return i.digits; }
    std::string operator()(const ast::Float &f) const { return host_float_repr(f.v); }
    std::string operator()(const ast::Complex &c) const { return imaginary_literal(c.imag); }
    template <class Other>
    std::string operator()(const Other &) const {
        return {};
    }
};

bool is_load(const Node *n, size_t ctx_field) {
    const Node *ctx = node_at(n, ctx_field);
    return ctx == nullptr || ctx->kind == Kind::Load;
}

}  // namespace

void OrvelGenerator::operand(const Node *e, Prec min) {
    if (!e) return;
    bool group = strength(e) < min;
    if (group) write("(");
    visit(e);
    if (group) write(")");
}

// ---- Names, attributes, calls ------------------------------------------------

void OrvelGenerator::visit_Name(const Node *n) {
    std::string_view id = text_at(n, field::Name::id);
    for (const Rename &r : kRenames)
        if (r.host == id) id = r.orvel;
    write(id);
}

void OrvelGenerator::visit_Attribute(const Node *n) {
    namespace f = field::Attribute;
    const Node *object = node_at(n, f::value);
    std::string_view attr = text_at(n, f::attr);
    if (is_name(object, "self")) {
        write("$");
        write(attr);
        return;
    }
    // super(...).m prints "super.m"; the base class's constructor "super".
    if (object && object->kind == Kind::Call && is_name(node_at(object, field::Call::func), "super")) {
        write("super");
        if (attr != "__init__") {
            write(".");
            write(attr);
        }
        return;
    }
    operand(object, Prec::Postfix);
    write(".");
    write(attr);
}

void OrvelGenerator::visit_Call(const Node *n) {
    namespace f = field::Call;
    operand(node_at(n, f::func), Prec::Postfix);
    write("(");
    bool first = true;
    for (const Node *arg : nodes(list_at(n, f::args))) {
        if (!first) write(", ");
        first = false;
        visit(arg);
    }
    for (const Node *kw : nodes(list_at(n, f::keywords))) {
        if (kw->kind != Kind::keyword) continue;
        const std::string *name = ast::as_string(kw->fields[field::keyword::arg]);
        if (!name) cannot_convert(n, "a keyword argument without a name (**) has no orvel form");
        if (!first) write(", ");
        first = false;
        write(*name);
        write("=");
        visit(node_at(kw, field::keyword::value));
    }
    write(")");
}

// The starred value itself is not printed: "..." is orvel's own variadic.
void OrvelGenerator::visit_Starred(const Node *) { write("..."); }

void OrvelGenerator::visit_Subscript(const Node *n) {
    operand(node_at(n, field::Subscript::value), Prec::Postfix);
    write("[");
    visit(node_at(n, field::Subscript::slice));
    write("]");
}

void OrvelGenerator::visit_Slice(const Node *n) {
    namespace f = field::Slice;
    operand(node_at(n, f::lower), above(Prec::Ternary));
    write(":");
    operand(node_at(n, f::upper), above(Prec::Ternary));
    if (const Node *step = node_at(n, f::step)) {
        write(":");
        operand(step, above(Prec::Ternary));
    }
}

void OrvelGenerator::visit_ExtSlice(const Node *n) { items(list_at(n, field::ExtSlice::dims), ", "); }

// ---- Literals and displays ---------------------------------------------------

void OrvelGenerator::visit_Num(const Node *n) { write(std::visit(NumberText{}, n->fields[field::Num::n])); }

void OrvelGenerator::visit_Str(const Node *n) { write(host_string_literal(text_at(n, field::Str::s))); }

void OrvelGenerator::visit_NameConstant(const Node *n) {
    const Value &v = n->fields[field::NameConstant::value];
    if (const auto *b = std::get_if<ast::Bool>(&v))
        write(b->v ? "true" : "false");
    else
        write("nil");
}

void OrvelGenerator::visit_JoinedStr(const Node *n) { items(list_at(n, field::JoinedStr::values), " + "); }

// Conversion and format specification are not printed.
void OrvelGenerator::visit_FormattedValue(const Node *n) {
    write("str(");
    visit(node_at(n, field::FormattedValue::value));
    write(")");
}

void OrvelGenerator::visit_List(const Node *n) {
    write("[");
    items(list_at(n, field::List::elts), ", ");
    write("]");
}

void OrvelGenerator::visit_Set(const Node *n) {
    write("{");
    items(list_at(n, field::Set::elts), ", ");
    write("}");
}

// A tuple that is read is built by the builtin "tuple"; a target tuple is
// its elements.
void OrvelGenerator::visit_Tuple(const Node *n) {
    const List *elts = list_at(n, field::Tuple::elts);
    if (!is_load(n, field::Tuple::ctx)) {
        items(elts, ", ");
        return;
    }
    write("tuple(");
    items(elts, ", ");
    write(")");
}

void OrvelGenerator::visit_Dict(const Node *n) {
    namespace f = field::Dict;
    std::span<const Value> keys = items_of(list_at(n, f::keys));
    std::span<const Value> values = items_of(list_at(n, f::values));
    if (keys.empty()) {
        write("{:}");
        return;
    }
    write("{");
    for (size_t i = 0; i < keys.size(); ++i) {
        const Node *key = ast::as_node(keys[i]);
        if (!key) cannot_convert(n, "a mapping entry without a key (**) has no orvel form");
        if (i > 0) write(", ");
        operand(key, above(Prec::Ternary));
        write(": ");
        if (i < values.size()) visit(ast::as_node(values[i]));
    }
    write("}");
}

// ---- Operators ---------------------------------------------------------------

void OrvelGenerator::visit_BinOp(const Node *n) {
    namespace f = field::BinOp;
    const Node *op = node_at(n, f::op);
    std::string_view text = symbol(BINOP_SYMBOLS, op, n);
    Prec level = lookup(BINOP_SYMBOLS, op).level;
    // orvel's power is right-associative, every other operator left.
    bool right_assoc = level == Prec::Power;
    operand(node_at(n, f::left), right_assoc ? above(level) : level);
    write(" ");
    write(text);
    write(" ");
    operand(node_at(n, f::right), right_assoc ? level : above(level));
}

void OrvelGenerator::visit_BoolOp(const Node *n) {
    namespace f = field::BoolOp;
    const Node *op = node_at(n, f::op);
    std::string_view text = symbol(BOOLOP_SYMBOLS, op, n);
    Prec level = lookup(BOOLOP_SYMBOLS, op).level;
    write("(");
    bool first = true;
    for (const Node *v : nodes(list_at(n, f::values))) {
        if (!first) {
            write(" ");
            write(text);
            write(" ");
        }
        first = false;
        operand(v, above(level));
    }
    write(")");
}

void OrvelGenerator::visit_UnaryOp(const Node *n) {
    namespace f = field::UnaryOp;
    write("(");
    write(symbol(UNARYOP_SYMBOLS, node_at(n, f::op), n));
    operand(node_at(n, f::operand), Prec::Unary);
    write(")");
}

// A chain a < b < c compares pairwise, joined by "and": "(a < b and b < c)".
// Membership tests become calls of the container's "__contains__".
void OrvelGenerator::visit_Compare(const Node *n) {
    namespace f = field::Compare;
    std::span<const Value> ops = items_of(list_at(n, f::ops));
    std::span<const Value> comparators = items_of(list_at(n, f::comparators));
    const Node *left = node_at(n, f::left);
    write("(");
    for (size_t i = 0; i < ops.size() && i < comparators.size(); ++i) {
        if (i > 0) write(" and ");
        const Node *op = ast::as_node(ops[i]);
        const Node *right = ast::as_node(comparators[i]);
        const Symbol &row = lookup(CMPOP_SYMBOLS, op);
        if (row.kind == Kind::In || row.kind == Kind::NotIn) {
            if (row.kind == Kind::NotIn) write("!");
            operand(right, Prec::Postfix);
            write(".__contains__(");
            visit(left);
            write(")");
        } else {
            operand(left, above(row.level));
            write(" ");
            write(row.text);
            write(" ");
            operand(right, above(row.level));
        }
        left = right;
    }
    write(")");
}

void OrvelGenerator::visit_IfExp(const Node *n) {
    namespace f = field::IfExp;
    operand(node_at(n, f::test), above(Prec::Ternary));
    write(" ? ");
    operand(node_at(n, f::body), above(Prec::Ternary));
    write(" : ");
    operand(node_at(n, f::orelse), Prec::Ternary);
}

void OrvelGenerator::visit_Lambda(const Node *n) {
    write("(");
    signature(node_at(n, field::Lambda::args));
    write(") -> ");
    visit(node_at(n, field::Lambda::body));
}

void OrvelGenerator::visit_Yield(const Node *n) {
    write("yield ");
    visit(node_at(n, field::Yield::value));
}

// ---- Comprehensions ----------------------------------------------------------

void OrvelGenerator::comprehension_function(const Node *n, std::string_view start, std::string_view method) {
    write("func() { __ = ");
    write(start);
    write("; __.");
    write(method);
    write("(");
    visit(node_at(n, field::ListComp::elt));
    write(") ");
    generators(list_at(n, field::ListComp::generators));
    write("; return __ }()");
}

// orvel's postfix loops and conditions apply to everything before them, so
// the innermost clause comes first: the host's first `for` is the outermost
// loop and must come last.
void OrvelGenerator::generators(const List *comprehensions) {
    std::span<const Value> clauses = items_of(comprehensions);
    for (size_t i = clauses.size(); i-- > 0;) visit(ast::as_node(clauses[i]));
}

// The three comprehension kinds share the field layout read above.
static_assert(size_t(field::ListComp::elt) == field::SetComp::elt &&
              size_t(field::ListComp::elt) == field::GeneratorExp::elt &&
              size_t(field::ListComp::generators) == field::SetComp::generators &&
              size_t(field::ListComp::generators) == field::GeneratorExp::generators);

void OrvelGenerator::visit_ListComp(const Node *n) { comprehension_function(n, "[]", "append"); }

void OrvelGenerator::visit_SetComp(const Node *n) { comprehension_function(n, "set()", "add"); }

// A list of the values: orvel's "tuple" makes a tuple of its arguments and
// would hold the list as its one element.
void OrvelGenerator::visit_GeneratorExp(const Node *n) { comprehension_function(n, "[]", "append"); }

void OrvelGenerator::visit_DictComp(const Node *n) {
    namespace f = field::DictComp;
    write("func() { __ = {:}; __[");
    visit(node_at(n, f::key));
    write("] = ");
    visit(node_at(n, f::value));
    generators(list_at(n, f::generators));
    write("; return __ }()");
}

// The clauses of a comprehension as postfix conditions and loops.
void OrvelGenerator::visit_comprehension(const Node *n) {
    namespace f = field::comprehension;
    for (const Node *cond : nodes(list_at(n, f::ifs))) {
        write(" if ");
        visit(cond);
    }
    write(" for ");
    visit(node_at(n, f::target));
    write(" in ");
    visit(node_at(n, f::iter));
}

}  // namespace orvel::codegen::ovgen
