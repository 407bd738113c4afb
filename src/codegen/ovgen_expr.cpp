// The orvel source printer: expressions. An expression never starts a line;
// it continues the line of the statement that prints it. This file holds the
// grouping, names, attributes, subscripts, calls, literals and displays;
// ovgen_ops.cpp the operators, conditionals, lambdas and comprehensions.
#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include "codegen/ovgen.h"
#include "codegen/ovgen_internal.h"
#include "codegen/ovgen_names.h"

namespace orvel::codegen::ovgen {

using ast::Kind;
using ast::List;
using ast::Node;
using ast::Value;
using namespace detail;

namespace {

// Printed forms that bind weaker than a postfix expression whatever their
// parts.
struct KindLevel {
    Kind kind;
    Prec level;
};
constexpr KindLevel kFixedLevels[] = {
    {Kind::Yield, Prec::Lowest},      // yield x
    {Kind::Lambda, Prec::Arrow},      // (params) -> body
    {Kind::IfExp, Prec::Ternary},     // test ? a : b
    {Kind::Num, Prec::Postfix},       // digits, float("inf")
    {Kind::NameConstant, Prec::Postfix},
    {Kind::BoolOp, Prec::Postfix},    // (a and b)
    {Kind::Compare, Prec::Postfix},   // (a < b)
    {Kind::UnaryOp, Prec::Postfix},   // (-a)
};

// Whether the context `ctx` of a name, attribute or tuple reads it (a tree
// made without contexts reads everywhere).
bool is_load(const Node *ctx) {
    return ctx == nullptr || ctx->kind == Kind::Load;
}

}  // namespace

// ---- Questions about subtrees ---------------------------------------------------

namespace detail {

// Expressions whose evaluation has no effect that the evaluation of another
// operand could observe or change: names and constants, and attributes of
// them. Operands of these kinds may be evaluated in another order, or twice.
bool pure(const Node *e) {
    while (e && e->kind == Kind::Attribute) e = e->as<kinds::Attribute>().value();
    if (!e) return true;
    switch (e->kind) {
        case Kind::Name:
        case Kind::Num:
        case Kind::Str:
        case Kind::Bytes:
        case Kind::NameConstant:
            return true;
        default:
            return false;
    }
}

// Whether `e` holds a `yield` outside nested functions: such an operand
// cannot move into an arrow function.
bool yields(const Node *e) {
    if (!e) return false;
    if (e->kind == Kind::Yield || e->kind == Kind::YieldFrom || e->kind == Kind::Await) return true;
    if (e->kind == Kind::Lambda || e->kind == Kind::ListComp || e->kind == Kind::SetComp ||
        e->kind == Kind::DictComp || e->kind == Kind::GeneratorExp)
        return false;
    size_t count = e->field_count();
    for (size_t f = 0; f < count; ++f) {
        if (const Node *c = ast::as_node(e->fields[f])) {
            if (yields(c)) return true;
        } else if (const List *l = ast::as_list(e->fields[f])) {
            for (const Node *c2 : nodes(l))
                if (yields(c2)) return true;
        }
    }
    return false;
}

}  // namespace detail

// ---- Grouping ----------------------------------------------------------------

Prec OrvelGenerator::strength(const Node *e) {
    for (const KindLevel &w : kFixedLevels)
        if (w.kind == e->kind) return w.level;
    switch (e->kind) {
        case Kind::BinOp: {
            const Symbol *s = find_symbol(BINOP_SYMBOLS, e->as<kinds::BinOp>().op());
            return s ? s->level : Prec::Primary;
        }
        case Kind::Str:
            return text_pieces(text_of(e->as<kinds::Str>().s())) > 1 ? Prec::Additive : Prec::Primary;
        case Kind::JoinedStr: {
            size_t count = 0;
            for (const Node *part : nodes(e->as<kinds::JoinedStr>().values()))
                count += part->kind == Kind::Str ? text_pieces(text_of(part->as<kinds::Str>().s())) : 1;
            return count > 1 ? Prec::Additive : Prec::Primary;
        }
        case Kind::List: {
            // Starred elements join lists with "+".
            const List *elts = e->as<kinds::List>().elts();
            return has_starred(elts) && elts->size() > 1 ? Prec::Additive : Prec::Primary;
        }
        default:
            return Prec::Primary;
    }
}

void OrvelGenerator::operand(const Node *e, Prec min) {
    if (!e) return;
    if (strength(e) >= min) {
        visit(e);
        return;
    }
    bool listed = min == Prec::Primary;
    write(listed ? "[" : "(");
    visit(e);
    write(listed ? "][0]" : ")");
}

void OrvelGenerator::items(const List *list, std::string_view separator, Prec min) {
    bool first = true;
    for (const Node *n : nodes(list)) {
        if (!first) write(separator);
        first = false;
        operand(n, min);
    }
}

// ---- Names -------------------------------------------------------------------

bool OrvelGenerator::orvel_global(std::string_view name) { return !names_->hides(scope_, nullptr, name); }

std::string OrvelGenerator::builtin(std::string_view host_name) {
    const HostBuiltin *b = find_builtin(host_name);
    if (b && !b->orvel.empty() && orvel_global(b->orvel)) return std::string(b->orvel);
    return host_builtin(host_name);
}

// A builtin whose name orvel cannot write after a dot (`type`) is read once,
// from the module's mapping, into a fresh global.
std::string OrvelGenerator::host_builtin(std::string_view host_name) {
    need_builtins_ = true;
    return module_attribute(builtins_, host_name);
}

std::string OrvelGenerator::module_attribute(const std::string &module, std::string_view name) {
    if (names_->readable(name)) return module + "." + std::string(name);
    for (const HostAlias &a : host_aliases_)
        if (a.module == module && a.name == name) return a.alias;
    host_aliases_.push_back(HostAlias{module, std::string(name), names_->fresh(std::string(name) + "_")});
    return host_aliases_.back().alias;
}

const std::string &OrvelGenerator::temp_name() {
    if (temp_.empty()) temp_ = names_->fresh("__");
    return temp_;
}

// "__" too, except inside a handler that holds its exception under that
// name.
const std::string &OrvelGenerator::assign_temp() {
    for (const Handler &h : handlers_)
        if (h.name == temp_name()) {
            if (assign_temp_.empty()) assign_temp_ = names_->fresh("__");
            return assign_temp_;
        }
    return temp_name();
}

const std::string &OrvelGenerator::iterable_param_name() {
    if (iterable_param_.empty()) iterable_param_ = names_->fresh("it");
    return iterable_param_;
}

std::string OrvelGenerator::handler_temp(size_t depth) {
    while (handler_temps_.size() <= depth)
        handler_temps_.push_back(handler_temps_.empty() ? temp_name() : names_->fresh("__"));
    return handler_temps_[depth];
}

std::string OrvelGenerator::host_operator(std::string_view name) {
    need_operator_ = true;
    return module_attribute(operator_, name);
}

std::string OrvelGenerator::name_text(std::string_view id, bool read) {
    Binding b = names_->resolve(scope_, id);
    if (b.builtin) {
        for (std::string_view m : kModuleAttributes)
            if (m == id) refuse("the module attribute " + std::string(id));
        if (find_builtin(id)) return builtin(id);
    }
    std::string printed(names_->printed(b.scope, id));
    if (names_->hides(scope_, b.builtin ? nullptr : b.scope, printed))
        refuse("the name " + std::string(id) + " hidden by a name the conversion gives");
    if (b.scope->kind == ScopeKind::Class && printed != id) refuse("the class attribute " + std::string(id));
    // A global that the program binds but may read before: the host's
    // builtin of that name until then.
    if (read && !b.builtin && b.scope->kind == ScopeKind::Module) {
        const HostBuiltin *host = find_builtin(id);
        if (host && (host->orvel != id || printed != id)) {
            bool known = false;
            for (const std::string &p : preset_) known = known || p == id;
            if (!known) preset_.emplace_back(id);
        }
    }
    return printed;
}

bool OrvelGenerator::is_self(const Node *e) {
    auto name_node = ast::as<kinds::Name>(e);
    return e && e->kind == Kind::Name && is_load(name_node.ctx()) &&
           name_text(text_of(name_node.id())) == "self";
}

void OrvelGenerator::visit_Name(const Node *n) {
    auto name_node = n->as<kinds::Name>();
    write(name_text(text_of(name_node.id()), is_load(name_node.ctx())));
}

// ---- Attributes, subscripts, calls -------------------------------------------

void OrvelGenerator::visit_Attribute(const Node *n) {
    auto attribute_node = n->as<kinds::Attribute>();
    const Node *object = attribute_node.value();
    std::string_view attr = text_of(attribute_node.attr());
    if (is_self(object) && names_->readable(attr, true)) {
        write("$");
        write(attr);
        return;
    }
    if (names_->readable(attr)) {
        operand(object, Prec::Primary);
        write(".");
        write(attr);
        return;
    }
    // A name orvel cannot write after a dot: the host's getattr.
    if (!is_load(attribute_node.ctx())) refuse("an assignment to the attribute " + std::string(attr));
    write(builtin("getattr"));
    write("(");
    visit(object);
    write(", ");
    text_value(attr);
    write(")");
}

void OrvelGenerator::visit_Subscript(const Node *n) {
    auto subscript_node = n->as<kinds::Subscript>();
    operand(subscript_node.value(), Prec::Primary);
    write("[");
    visit(subscript_node.slice());
    write("]");
}

void OrvelGenerator::visit_Index(const Node *n) { visit(n->as<kinds::Index>().value()); }

void OrvelGenerator::visit_Slice(const Node *n) {
    auto slice_node = n->as<kinds::Slice>();
    if (slice_node.step()) {
        slice_object(n);
        return;
    }
    operand(slice_node.lower(), above(Prec::Ternary));
    write(":");
    operand(slice_node.upper(), above(Prec::Ternary));
}

// orvel's subscripts of several dimensions hold expressions only.
void OrvelGenerator::visit_ExtSlice(const Node *n) {
    bool first = true;
    for (const Node *dim : nodes(n->as<kinds::ExtSlice>().dims())) {
        if (!first) write(", ");
        first = false;
        if (dim->kind == Kind::Slice)
            slice_object(dim);
        else
            visit(dim);
    }
}

void OrvelGenerator::slice_object(const Node *slice) {
    write(builtin("slice"));
    write("(");
    auto parts = slice->as<kinds::Slice>();
    // An absent step is left out; an absent lower or upper bound is nil.
    const Node *bounds[] = {parts.lower(), parts.upper(), parts.step()};
    size_t count = parts.step() ? 3 : 2;
    bool first = true;
    for (const Node *bound : std::span(bounds, count)) {
        if (!first) write(", ");
        first = false;
        if (bound)
            visit(bound);
        else
            write("nil");
    }
    write(")");
}

bool OrvelGenerator::passes_own_varargs(const Node *starred) {
    const Node *value = starred->as<kinds::Starred>().value();
    return value && value->kind == Kind::Name && name_text(text_of(value->as<kinds::Name>().id())) == kVarargsName;
}

// Whether `e` is a call of the host's `super` without arguments, which needs
// orvel's own `super` (the host finds the class through the name).
bool OrvelGenerator::zero_super(const Node *e) {
    auto call_node = ast::as<kinds::Call>(e);
    return e && e->kind == Kind::Call && is_name(call_node.func(), "super") &&
           names_->resolve(scope_, "super").builtin && items_of(call_node.args()).empty() &&
           items_of(call_node.keywords()).empty();
}

void OrvelGenerator::visit_Call(const Node *n) {
    auto call_node = n->as<kinds::Call>();
    const Node *func = call_node.func();
    bool starred = false;
    for (const Node *arg : nodes(call_node.args()))
        if (arg->kind == Kind::Starred && !passes_own_varargs(arg)) starred = true;
    for (const Node *kw : nodes(call_node.keywords())) {
        const std::string *name = ast::as_string(kw->as<kinds::keyword>().arg_field());
        if (!name) refuse("a keyword argument without a name (**)");
        if (!names_->readable(*name) || names_->renamed(*name)) refuse("the keyword argument " + *name);
    }
    if (starred) {
        starred_call(n);
        return;
    }
    // orvel's `super` alone is the host's super(); `super(...)` calls the
    // parent's constructor.
    if (zero_super(n)) {
        write("super");
        return;
    }
    if (func && func->kind == Kind::Attribute && text_of(func->as<kinds::Attribute>().attr()) == "__init__" &&
        zero_super(func->as<kinds::Attribute>().value()))
        write("super");
    else
        operand(func, Prec::Primary);
    write("(");
    bool first = true;
    for (const Node *arg : nodes(call_node.args())) {
        if (!first) write(", ");
        first = false;
        if (arg->kind == Kind::Starred)
            write("...");
        else
            visit(arg);
    }
    for (const Node *kw : nodes(call_node.keywords())) {
        if (!first) write(", ");
        first = false;
        write(*ast::as_string(kw->as<kinds::keyword>().arg_field()));
        write("=");
        visit(kw->as<kinds::keyword>().value());
    }
    write(")");
}

// f(a, *xs, b, k=v) prints as
//   [(f, __varargs__, k0) -> f(..., k=k0)][0](f, [a] + builtins.list(xs) + [b], v)
// which evaluates the callee, the positional arguments (taking each starred
// one apart at once) and the keyword values in the host's order.
void OrvelGenerator::starred_call(const Node *n) {
    auto call_node = n->as<kinds::Call>();
    const List *keywords = call_node.keywords();
    write("[(f, __varargs__");
    size_t k = 0;
    for (size_t i = 0; i < items_of(keywords).size(); ++i) write(", k" + std::to_string(k++));
    write(") -> f(...");
    k = 0;
    for (const Node *kw : nodes(keywords)) {
        write(", ");
        write(*ast::as_string(kw->as<kinds::keyword>().arg_field()));
        write("=k" + std::to_string(k++));
    }
    write(")][0](");
    visit(call_node.func());
    write(", ");
    joined_list(call_node.args());
    for (const Node *kw : nodes(keywords)) {
        write(", ");
        visit(kw->as<kinds::keyword>().value());
    }
    write(")");
}

bool OrvelGenerator::has_starred(const List *elts) const {
    for (const Node *e : nodes(elts))
        if (e->kind == Kind::Starred) return true;
    return false;
}

// The elements as one list: runs of plain elements in a list display, each
// starred element as the host's list of its items, joined with "+".
void OrvelGenerator::joined_list(const List *elts) {
    bool first = true;
    bool in_run = false;
    for (const Node *e : nodes(elts)) {
        if (e->kind == Kind::Starred) {
            if (in_run) write("]");
            in_run = false;
            if (!first) write(" + ");
            write(builtin("list"));
            write("(");
            visit(e->as<kinds::Starred>().value());
            write(")");
        } else {
            if (!in_run) {
                if (!first) write(" + ");
                write("[");
            } else {
                write(", ");
            }
            in_run = true;
            visit(e);
        }
        first = false;
    }
    if (in_run) write("]");
    if (first) write("[]");
}

// ---- Literals and displays ---------------------------------------------------

size_t OrvelGenerator::text_pieces(std::string_view utf8) const {
    char quote;
    size_t count = detail::text_pieces(utf8, quote).size();
    return count == 0 ? 1 : count;
}

void OrvelGenerator::text_value(std::string_view utf8) {
    char quote;
    std::vector<TextPiece> pieces = detail::text_pieces(utf8, quote);
    if (pieces.empty()) {
        write("\"\"");
        return;
    }
    bool first = true;
    for (const TextPiece &p : pieces) {
        if (!first) write(" + ");
        first = false;
        if (p.is_code) {
            write(orvel_global("char") ? "char(" : builtin("chr") + "(");
            write(std::to_string(p.code));
            write(")");
        } else {
            write(std::string_view(&quote, 1));
            write(p.literal);
            write(std::string_view(&quote, 1));
        }
    }
}

void OrvelGenerator::visit_Str(const Node *n) { text_value(text_of(n->as<kinds::Str>().s())); }

// Any bytes value is the text of the same code points encoded in latin-1.
void OrvelGenerator::visit_Bytes(const Node *n) {
    const auto *b = std::get_if<ast::Bytes>(&n->as<kinds::Bytes>().s_field());
    std::string text;
    if (b)
        for (unsigned char c : b->data) {
            if (c < 0x80) {
                text += char(c);
            } else {
                text += char(0xc0 | (c >> 6));
                text += char(0x80 | (c & 0x3f));
            }
        }
    write(orvel_global("bytes") ? "bytes(" : builtin("bytes") + "(");
    text_value(text);
    write(", \"latin-1\")");
}

void OrvelGenerator::visit_Num(const Node *n) {
    const Value &v = n->as<kinds::Num>().n_field();
    if (const auto *i = std::get_if<ast::Int>(&v)) {
        write(std::to_string(i->v));
    } else if (const auto *big = std::get_if<ast::BigInt>(&v)) {
        write(big->digits);
    } else if (const auto *d = std::get_if<ast::Float>(&v)) {
        if (std::isfinite(d->v)) {
            write(decimal_float(d->v));
        } else {
            write(orvel_global("float") ? "float(" : builtin("float") + "(");
            write(std::isnan(d->v) ? "\"nan\")" : d->v > 0 ? "\"inf\")" : "\"-inf\")");
        }
    } else {
        refuse("a complex number");
    }
}

void OrvelGenerator::visit_NameConstant(const Node *n) {
    const Value &v = n->as<kinds::NameConstant>().value_field();
    if (const auto *b = std::get_if<ast::Bool>(&v))
        write(b->v ? "true" : "false");
    else
        write("nil");
}

// Pieces joined with "+"; a value with a conversion or a format
// specification is formatted by the host's `format`.
void OrvelGenerator::visit_JoinedStr(const Node *n) {
    const List *parts = n->as<kinds::JoinedStr>().values();
    if (!parts || parts->empty()) {
        write("\"\"");
        return;
    }
    items(parts, " + ", Prec::Primary);
}

void OrvelGenerator::visit_FormattedValue(const Node *n) {
    auto formatted_value = n->as<kinds::FormattedValue>();
    const auto *conversion = std::get_if<ast::Int>(&formatted_value.conversion_field());
    long long c = conversion ? conversion->v : -1;
    const Node *spec = formatted_value.format_spec();
    if (c < 0 && !spec) {
        write(orvel_global("str") ? "str(" : builtin("str") + "(");
        visit(formatted_value.value());
        write(")");
        return;
    }
    // Conversions: 's' str, 'r' repr, 'a' ascii.
    write(builtin("format"));
    write("(");
    std::string_view convert = c == 's' ? "str" : c == 'r' ? "repr" : c == 'a' ? "ascii" : "";
    if (!convert.empty()) {
        write(builtin(convert));
        write("(");
    }
    visit(formatted_value.value());
    if (!convert.empty()) write(")");
    if (spec) {
        write(", ");
        visit(spec);
    }
    write(")");
}

void OrvelGenerator::visit_List(const Node *n) {
    const List *elts = n->as<kinds::List>().elts();
    if (has_starred(elts)) {
        joined_list(elts);
        return;
    }
    write("[");
    items(elts, ", ");
    write("]");
}

// orvel's braces hold blocks and mappings only: a set is made by `set`.
void OrvelGenerator::visit_Set(const Node *n) {
    write(orvel_global("set") ? "set(" : builtin("set") + "(");
    const List *elts = n->as<kinds::Set>().elts();
    if (has_starred(elts)) {
        joined_list(elts);
    } else {
        write("[");
        items(elts, ", ");
        write("]");
    }
    write(")");
}

// A tuple that is read is built by orvel's builtin "tuple" of its elements;
// a target tuple is its elements.
void OrvelGenerator::visit_Tuple(const Node *n) {
    auto tuple_node = n->as<kinds::Tuple>();
    const List *elts = tuple_node.elts();
    if (!is_load(tuple_node.ctx())) {
        for (const Node *e : nodes(elts))
            if (e->kind == Kind::Starred) refuse("a starred assignment target");
        items(elts, ", ");
        return;
    }
    if (has_starred(elts) || !orvel_global("tuple")) {
        write(builtin("tuple"));
        write("(");
        joined_list(elts);
        write(")");
        return;
    }
    write("tuple(");
    items(elts, ", ");
    write(")");
}

void OrvelGenerator::visit_Dict(const Node *n) {
    auto dict_node = n->as<kinds::Dict>();
    std::span<const Value> keys = items_of(dict_node.keys());
    std::span<const Value> values = items_of(dict_node.values());
    bool listed = n == brace_first_;
    if (listed) write("[");
    if (keys.empty()) {
        write("{:}");
    } else {
        write("{");
        for (size_t i = 0; i < keys.size(); ++i) {
            const Node *key = ast::as_node(keys[i]);
            if (!key) refuse("a mapping entry without a key (**)");
            if (i > 0) write(", ");
            operand(key, above(Prec::Ternary));
            write(": ");
            if (i < values.size()) visit(ast::as_node(values[i]));
        }
        write("}");
    }
    if (listed) write("][0]");
}

}  // namespace orvel::codegen::ovgen
