// The generic host-source printer (SourcePrinter), for every node kind of
// the tree model. Its layout: the indentation unit given at construction, one
// statement per line, no blank lines, block bodies after ":", "elif" for an
// `else` that holds a single `if`. Parentheses come from the precedence table
// below and nothing else; literals are the host's own notation.
//
// This file holds the tables, the entry points, the levels and parentheses of
// expressions, and the atoms (literals, names); python_printer_stmt.cpp the
// statements, python_printer_expr.cpp the other expressions.
#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "codegen/python.h"
#include "codegen/python_printer_internal.h"

namespace orvel::codegen::python {

using ast::Kind;
using ast::List;
using ast::Node;
namespace kinds = ast::kinds;
using ast::Value;
using namespace detail;

namespace detail {

void malformed(const Node *n, std::string_view what) {
    throw HostError("ValueError", "cannot print " + std::string(ast::name(n->kind)) + ": " + std::string(what));
}

std::string_view field_name(const Node *n, const Value &field) {
    size_t i = size_t(&field - n->fields);
    assert(i < n->field_count());
    return n->kind_info().fields[i].name;
}

const Node *req_node(const Node *n, const Value &field) {
    const Node *c = ast::as_node(field);
    if (!c) malformed(n, "missing " + std::string(field_name(n, field)));
    return c;
}

std::string_view req_string(const Node *n, const Value &field) {
    const std::string *s = ast::as_string(field);
    if (!s) malformed(n, "missing " + std::string(field_name(n, field)));
    return *s;
}

}  // namespace detail

namespace {

// A visitor of a variant made of one lambda per alternative.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// ---- The operator table: text and level, indexed by node kind -----------------

constexpr std::array<OpInfo, ast::kKindCount> make_op_table() {
    std::array<OpInfo, ast::kKindCount> t{};
    auto set = [&](Kind k, std::string_view text, Prec p) { t[size_t(k)] = {text, uint8_t(p)}; };
    set(Kind::Add, "+", kArith);
    set(Kind::Sub, "-", kArith);
    set(Kind::Mult, "*", kTerm);
    set(Kind::MatMult, "@", kTerm);
    set(Kind::Div, "/", kTerm);
    set(Kind::Mod, "%", kTerm);
    set(Kind::FloorDiv, "//", kTerm);
    set(Kind::Pow, "**", kPower);
    set(Kind::LShift, "<<", kShift);
    set(Kind::RShift, ">>", kShift);
    set(Kind::BitOr, "|", kBor);
    set(Kind::BitXor, "^", kBxor);
    set(Kind::BitAnd, "&", kBand);
    set(Kind::Invert, "~", kFactor);
    set(Kind::Not, "not ", kNot);
    set(Kind::UAdd, "+", kFactor);
    set(Kind::USub, "-", kFactor);
    set(Kind::Eq, "==", kCmp);
    set(Kind::NotEq, "!=", kCmp);
    set(Kind::Lt, "<", kCmp);
    set(Kind::LtE, "<=", kCmp);
    set(Kind::Gt, ">", kCmp);
    set(Kind::GtE, ">=", kCmp);
    set(Kind::Is, "is", kCmp);
    set(Kind::IsNot, "is not", kCmp);
    set(Kind::In, "in", kCmp);
    set(Kind::NotIn, "not in", kCmp);
    set(Kind::And, "and", kAnd);
    set(Kind::Or, "or", kOr);
    return t;
}
constexpr std::array<OpInfo, ast::kKindCount> kOps = make_op_table();

// Every operator kind has a row, and nothing else.
consteval bool rows_are_the_operators() {
    for (size_t k = 0; k < ast::kKindCount; ++k) {
        ast::Category c = ast::category(Kind(k));
        bool op = c == ast::Category::operator_ || c == ast::Category::unaryop || c == ast::Category::cmpop ||
                  c == ast::Category::boolop;
        if (op != (kOps[k].prec != 0)) return false;
    }
    return true;
}
static_assert(rows_are_the_operators());

}  // namespace

const OpInfo &detail::operator_info(Kind k) { return kOps[size_t(k)]; }

namespace {

// The level of each expression kind whose level does not depend on its
// fields; 0 for the others (and for kinds that are no expressions, which
// print as atoms).
constexpr std::array<uint8_t, ast::kKindCount> make_kind_table() {
    std::array<uint8_t, ast::kKindCount> t{};
    t[size_t(Kind::NamedExpr)] = kNamedExpr;
    t[size_t(Kind::Yield)] = kYield;
    t[size_t(Kind::YieldFrom)] = kYield;
    t[size_t(Kind::Lambda)] = kTest;
    t[size_t(Kind::IfExp)] = kTest;
    t[size_t(Kind::Starred)] = kTest;
    t[size_t(Kind::Compare)] = kCmp;
    t[size_t(Kind::Await)] = kAwait;
    return t;
}
constexpr std::array<uint8_t, ast::kKindCount> kKindPrec = make_kind_table();

// Host keywords, which orvel accepts as identifiers (soft keywords such as
// `match` are names to the host as well).
constexpr std::string_view kKeywords[] = {
    "False", "None",   "True",   "and",    "as",     "assert", "async",    "await",
    "break", "class",  "continue", "def",  "del",    "elif",   "else",     "except",
    "finally", "for",  "from",   "global", "if",     "import", "in",       "is",
    "lambda", "nonlocal", "not", "or",     "pass",   "raise",  "return",   "try",
    "while", "with",   "yield",
};

// Bit i of kKeywordStarts[c] is set when keyword i starts with c: most
// identifiers are rejected by their first character alone.
constexpr std::array<uint64_t, 128> make_keyword_starts() {
    std::array<uint64_t, 128> t{};
    for (size_t i = 0; i < std::size(kKeywords); ++i) t[size_t(kKeywords[i][0])] |= uint64_t(1) << i;
    return t;
}
constexpr std::array<uint64_t, 128> kKeywordStarts = make_keyword_starts();

}  // namespace

std::span<const std::string_view> detail::host_keywords() { return kKeywords; }

bool detail::is_host_keyword(std::string_view id) {
    if (id.size() < 2 || id.size() > 8 || static_cast<unsigned char>(id[0]) >= 128) return false;
    for (uint64_t bits = kKeywordStarts[size_t(id[0])]; bits; bits &= bits - 1)
        if (kKeywords[size_t(__builtin_ctzll(bits))] == id) return true;
    return false;
}

namespace {

// None, True and False as a Name: the host refuses them as names, so a tree
// holding one is no runnable program either way, and the constant is what the
// text meant.
bool is_constant_word(std::string_view id) { return id == "None" || id == "True" || id == "False"; }

// The level of a constant as printed: negative numbers are a unary minus,
// NaN a subtraction, a complex with a real part an addition.
int float_prec(double d) { return std::isnan(d) ? kArith : std::signbit(d) ? kFactor : kAtom; }

int value_prec(const Value &v) {
    return std::visit(Overloaded{
                          [](const ast::Int &i) { return i.v < 0 ? int(kFactor) : int(kAtom); },
                          [](const ast::BigInt &b) { return b.digits.starts_with('-') ? int(kFactor) : int(kAtom); },
                          [](const ast::Float &f) { return float_prec(f.v); },
                          [](const ast::Complex &c) {
                              return c.real != 0.0 || std::signbit(c.real) ? int(kArith) : float_prec(c.imag);
                          },
                          [](const auto &) { return int(kAtom); },
                      },
                      v);
}

}  // namespace

bool detail::is_plain_int_literal(const Node *n) {
    if (n->kind != Kind::Num && n->kind != Kind::Constant) return false;
    const Value &v = n->kind == Kind::Num ? n->as<ast::kinds::Num>().n() : n->as<ast::kinds::Constant>().value();
    return (std::holds_alternative<ast::Int>(v) || std::holds_alternative<ast::BigInt>(v)) && value_prec(v) == kAtom;
}

bool detail::has_starred(const List *l) {
    if (!l) return false;
    for (const Value &e : l->items)
        if (const Node *c = ast::as_node(e); c && c->kind == Kind::Starred) return true;
    return false;
}

// ---- Entry points --------------------------------------------------------------

void SourcePrinter::print(const Node *tree) {
    if (tree->is(ast::Category::expr))
        expr(tree, kNamedExpr);
    else
        this->visit(tree);
}

void SourcePrinter::visit(const Node *n) {
    ast::Visitor<SourcePrinter>::visit(n);
}

std::string SourcePrinter::expression_text(const Node *e, int prec) {
    // An expression writes no line break, so a buffer without indentation
    // or line comments takes it.
    SourceBuffer &buffer = *this;
    SourceBuffer outer = std::exchange(buffer, SourceBuffer("", false, ""));
    expr(e, prec);
    std::string text = take_result();
    buffer = std::move(outer);
    return text;
}

void SourcePrinter::generic_visit(const Node *n) {
    malformed(n, "not a printable node here");
}

void SourcePrinter::body(const Value &stmts) {
    Indented deeper(*this);
    const List *l = ast::as_list(stmts);
    if (!l || l->empty()) {
        newline();
        write("pass");
        return;
    }
    for (const Value &s : l->items) {
        const Node *n = ast::as_node(s);
        if (!n) throw HostError("ValueError", "cannot print a statement list holding a non-node");
        this->visit(n);
    }
}

void SourcePrinter::block(const Value &stmts) {
    write(':');
    body(stmts);
}

int SourcePrinter::precedence_of(const Node *n) const {
    if (int p = kKindPrec[size_t(n->kind)]) return p;
    switch (n->kind) {
        case Kind::BoolOp: return operator_info(op_kind(n, n->as<kinds::BoolOp>().op_field())).prec;
        case Kind::BinOp: return operator_info(op_kind(n, n->as<kinds::BinOp>().op_field())).prec;
        case Kind::UnaryOp: return operator_info(op_kind(n, n->as<kinds::UnaryOp>().op_field())).prec;
        case Kind::Tuple: {
            const List *elts = n->as<kinds::Tuple>().elts();
            // An empty tuple and one holding *x print their own parentheses
            // (the latter for 3.7, which has no bare starred tuple in
            // `return` or `for`).
            return (!elts || elts->empty() || has_starred(elts)) ? kAtom : kTuple;
        }
        case Kind::Num: return value_prec(n->as<kinds::Num>().n_field());
        case Kind::Constant: return value_prec(n->as<kinds::Constant>().value_field());
        default: return kAtom;
    }
}

void SourcePrinter::expr(const Node *n, int prec) {
    if (precedence_of(n) < prec) {
        write('(');
        this->visit(n);
        write(')');
    } else {
        this->visit(n);
    }
}

void SourcePrinter::identifier(std::string_view id) {
    plain_identifier(rename(id));
}

void SourcePrinter::plain_identifier(std::string_view id) {
    write(id);
    if (is_host_keyword(id)) write('_');
}

void SourcePrinter::comma_list(const Value &items, int prec) {
    const List *l = ast::as_list(items);
    if (!l) return;
    bool first = true;
    for (const Value &e : l->items) {
        const Node *c = ast::as_node(e);
        if (!c) continue;
        if (!first) write(", ");
        first = false;
        expr(c, prec);
    }
}

// ---- Atoms: literals and names

void SourcePrinter::float_literal(double d, std::string_view suffix) {
    if (std::isnan(d)) {
        // level kArith (value_prec)
        write("1e309");
        write(suffix);
        write(" - 1e309");
        write(suffix);
        return;
    }
    if (std::isinf(d)) {
        write(d > 0 ? "1e309" : "-1e309");  // beyond the largest double: inf
    } else {
        std::string repr = host_float_repr(d);
        // An imaginary literal needs no point: `2j`, not `2.0j`.
        if (!suffix.empty() && repr.ends_with(".0")) repr.resize(repr.size() - 2);
        write(repr);
    }
    write(suffix);
}

void SourcePrinter::string_literal(std::string_view s) {
    // The common case without escapes is written as it is.
    bool plain = true;
    bool has_single = false, has_double = false;
    for (unsigned char c : s) {
        if (c < 0x20 || c >= 0x7f || c == '\\') {
            plain = false;
            break;
        }
        has_single |= c == '\'';
        has_double |= c == '"';
    }
    if (plain && !(has_single && has_double)) {
        char q = has_single ? '"' : '\'';
        write(q);
        write(s);
        write(q);
        return;
    }
    write(host_string_literal(s));
}

void SourcePrinter::constant(const Node *n, const Value &field) {
    std::visit(Overloaded{
                   [&](const std::string &text) { string_literal(text); },
                   [&](const ast::Bytes &b) { write(host_bytes_literal(b.data)); },
                   [&](const ast::Null &) { write("None"); },
                   [&](const ast::Bool &b) { write(b.v ? "True" : "False"); },
                   [&](const ast::EllipsisValue &) { write("..."); },
                   [&](const ast::Int &i) {
                       char buf[24];
                       auto r = std::to_chars(buf, buf + sizeof buf, i.v);
                       write(std::string_view(buf, size_t(r.ptr - buf)));
                   },
                   [&](const ast::BigInt &b) { write(b.digits); },
                   [&](const ast::Float &f) { float_literal(f.v, ""); },
                   [&](const ast::Complex &c) {
                       if (c.real != 0.0 || std::signbit(c.real)) {
                           float_literal(c.real, "");
                           write(" + ");  // a negative imaginary part: `1.0 + -2j`
                       }
                       float_literal(c.imag, "j");
                   },
                   [&](const std::monostate &) { malformed(n, "missing " + std::string(field_name(n, field))); },
                   [&](const auto &) { malformed(n, std::string(field_name(n, field)) + " is no constant"); },
               },
               field);
}

void SourcePrinter::visit_Num(const Node *n) {
    constant(n, n->as<kinds::Num>().n_field());
}

void SourcePrinter::visit_Str(const Node *n) {
    string_literal(req_string(n, n->as<kinds::Str>().s_field()));
}

void SourcePrinter::visit_Bytes(const Node *n) {
    const Value &v = n->as<kinds::Bytes>().s_field();
    if (auto b = std::get_if<ast::Bytes>(&v))
        write(host_bytes_literal(b->data));
    else if (auto s = ast::as_string(v))
        write(host_bytes_literal(*s));
    else
        malformed(n, "missing s");
}

void SourcePrinter::visit_NameConstant(const Node *n) {
    constant(n, n->as<kinds::NameConstant>().value_field());
}

void SourcePrinter::visit_Ellipsis(const Node *) {
    write("...");
}

void SourcePrinter::visit_Constant(const Node *n) {
    constant(n, n->as<kinds::Constant>().value_field());
}

void SourcePrinter::visit_Name(const Node *n) {
    std::string_view id = req_string(n, n->as<kinds::Name>().id_field());
    if (is_constant_word(id))
        write(id);
    else
        identifier(id);
}

std::string to_plain_source(const ast::Node *tree, const std::string &indent_with) {
    SourcePrinter p(indent_with, false);
    p.print(tree);
    return p.take_result();
}

}  // namespace orvel::codegen::python
