// The generic host-source printer (SourcePrinter<D>), for every node kind of
// the tree model. Its layout: the indentation unit given at construction, one
// statement per line, no blank lines, block bodies after ":", "elif" for an
// `else` that holds a single `if`. Parentheses come from the precedence table
// below and nothing else; literals are the host's own notation.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "codegen/python.h"
#include "base/error.h"

namespace orvel::codegen::python {

using ast::Kind;
using ast::List;
using ast::Node;
using ast::Value;
using namespace detail;

namespace detail {

void malformed(const Node *n, std::string_view what) {
    throw HostError("ValueError", "cannot print " + std::string(ast::name(n->kind)) + ": " + std::string(what));
}

const Node *req_node(const Node *n, size_t i) {
    const Node *c = ast::as_node(n->fields[i]);
    if (!c) malformed(n, "missing " + std::string(n->kind_info().fields[i].name));
    return c;
}

std::string_view req_string(const Node *n, size_t i) {
    const std::string *s = ast::as_string(n->fields[i]);
    if (!s) malformed(n, "missing " + std::string(n->kind_info().fields[i].name));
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

struct OpInfo {
    std::string_view text;
    uint8_t prec;
};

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
constexpr ast::Category kCategory[] = {
#define KIND(kname, category, has_position, fields) ast::Category::category,
#include "ast/kinds.def"
#undef KIND
};
consteval bool rows_are_the_operators() {
    for (size_t k = 0; k < ast::kKindCount; ++k) {
        ast::Category c = kCategory[k];
        bool op = c == ast::Category::operator_ || c == ast::Category::unaryop || c == ast::Category::cmpop ||
                  c == ast::Category::boolop;
        if (op != (kOps[k].prec != 0)) return false;
    }
    return true;
}
static_assert(rows_are_the_operators());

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

inline bool list_empty(const Node *n, size_t i) {
    const List *l = opt_list(n, i);
    return !l || l->empty();
}
inline long long int_field(const Node *n, size_t i, long long absent) {
    if (auto p = std::get_if<ast::Int>(&n->fields[i])) return p->v;
    return absent;
}

// The kind of the operator node in field `i` of `n`.
inline Kind op_kind(const Node *n, size_t i) { return req_node(n, i)->kind; }

bool has_starred(const List *l) {
    if (!l) return false;
    for (const Value &e : l->items)
        if (const Node *c = ast::as_node(e); c && c->kind == Kind::Starred) return true;
    return false;
}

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

// An integer literal that a following "." would extend into a float.
bool is_plain_int_literal(const Node *n) {
    if (n->kind != Kind::Num && n->kind != Kind::Constant) return false;
    const Value &v = n->fields[0];
    return (std::holds_alternative<ast::Int>(v) || std::holds_alternative<ast::BigInt>(v)) && value_prec(v) == kAtom;
}

// The inside of a repr() literal (quotes removed) made fit for an f-string
// quoted by `q`: `q` escaped, braces doubled.
void append_fstring_literal(std::string &out, std::string_view text, char q) {
    std::string repr = host_string_literal(text);
    std::string_view inner(repr.data() + 1, repr.size() - 2);
    for (size_t i = 0; i < inner.size(); ++i) {
        char c = inner[i];
        if (c == '\\' && i + 1 < inner.size()) {
            out += c;
            out += inner[++i];
        } else if (c == q) {
            out += '\\';
            out += c;
        } else if (c == '{' || c == '}') {
            out += c;
            out += c;
        } else {
            out += c;
        }
    }
}

}  // namespace

static_assert(ORVEL_FIELD(FunctionDef, name) == ORVEL_FIELD(AsyncFunctionDef, name) &&
              ORVEL_FIELD(FunctionDef, returns) == ORVEL_FIELD(AsyncFunctionDef, returns));
static_assert(ORVEL_FIELD(For, orelse) == ORVEL_FIELD(AsyncFor, orelse));
static_assert(ORVEL_FIELD(With, body) == ORVEL_FIELD(AsyncWith, body));
static_assert(ORVEL_FIELD(Try, finalbody) == ORVEL_FIELD(TryStar, finalbody));

// ---- Entry points --------------------------------------------------------------

template <class D>
void SourcePrinter<D>::print(const Node *tree) {
    if (tree->is(ast::Category::expr))
        expr(tree, kNamedExpr);
    else
        this->visit(tree);
}

template <class D>
void SourcePrinter<D>::visit(const Node *n) {
    ast::Visitor<D>::visit(n);
}

template <class D>
D SourcePrinter<D>::nested_printer() const {
    D nested;
    self().share_with_nested(nested);
    return nested;
}

template <class D>
void SourcePrinter<D>::generic_visit(const Node *n) {
    malformed(n, "not a printable node here");
}

template <class D>
void SourcePrinter<D>::body(const Value &stmts) {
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

template <class D>
void SourcePrinter<D>::block(const Value &stmts) {
    write(':');
    self().body(stmts);
}

template <class D>
int SourcePrinter<D>::precedence_of(const Node *n) const {
    if (int p = kKindPrec[size_t(n->kind)]) return p;
    switch (n->kind) {
        case Kind::BoolOp: return kOps[size_t(op_kind(n, ORVEL_FIELD(BoolOp, op)))].prec;
        case Kind::BinOp: return kOps[size_t(op_kind(n, ORVEL_FIELD(BinOp, op)))].prec;
        case Kind::UnaryOp: return kOps[size_t(op_kind(n, ORVEL_FIELD(UnaryOp, op)))].prec;
        case Kind::Tuple: {
            const List *elts = opt_list(n, ORVEL_FIELD(Tuple, elts));
            // An empty tuple and one holding *x print their own parentheses
            // (the latter for 3.7, which has no bare starred tuple in
            // `return` or `for`).
            return (!elts || elts->empty() || has_starred(elts)) ? kAtom : kTuple;
        }
        case Kind::Num: return value_prec(n->fields[ORVEL_FIELD(Num, n)]);
        case Kind::Constant: return value_prec(n->fields[ORVEL_FIELD(Constant, value)]);
        default: return kAtom;
    }
}

template <class D>
void SourcePrinter<D>::expr(const Node *n, int prec) {
    if (precedence_of(n) < prec) {
        write('(');
        this->visit(n);
        write(')');
    } else {
        this->visit(n);
    }
}

template <class D>
void SourcePrinter<D>::identifier(std::string_view id) {
    plain_identifier(self().rename(id));
}

template <class D>
void SourcePrinter<D>::plain_identifier(std::string_view id) {
    write(id);
    if (is_host_keyword(id)) write('_');
}

template <class D>
void SourcePrinter<D>::comma_list(const Value &items, int prec) {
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

// ---- Statements ------------------------------------------------------------------

template <class D>
void SourcePrinter<D>::visit_Module(const Node *n) {
    const List *l = opt_list(n, ORVEL_FIELD(Module, body));
    if (!l) return;
    for (const Value &s : l->items)
        if (const Node *c = ast::as_node(s)) this->visit(c);
}

template <class D>
void SourcePrinter<D>::visit_Interactive(const Node *n) {
    visit_Module(n);
}

template <class D>
void SourcePrinter<D>::visit_Suite(const Node *n) {
    visit_Module(n);
}

template <class D>
void SourcePrinter<D>::visit_Expression(const Node *n) {
    expr(req_node(n, ORVEL_FIELD(Expression, body)), kNamedExpr);
}

template <class D>
void SourcePrinter<D>::decorators(const Node *n, size_t field) {
    const List *l = opt_list(n, field);
    if (!l) return;
    for (const Value &d : l->items) {
        const Node *c = ast::as_node(d);
        if (!c) continue;
        newline(n);
        write('@');
        expr(c, kTest);
    }
}

template <class D>
void SourcePrinter<D>::function_def(const Node *n, std::string_view keyword) {
    decorators(n, ORVEL_FIELD(FunctionDef, decorator_list));
    newline(n);
    write(keyword);
    identifier(req_string(n, ORVEL_FIELD(FunctionDef, name)));
    write('(');
    if (const Node *a = opt_node(n, ORVEL_FIELD(FunctionDef, args))) self().signature(a);
    write(')');
    if (const Node *r = opt_node(n, ORVEL_FIELD(FunctionDef, returns))) {
        write(" -> ");
        expr(r, kTest);
    }
    block(n->fields[ORVEL_FIELD(FunctionDef, body)]);
}

template <class D>
void SourcePrinter<D>::visit_FunctionDef(const Node *n) {
    function_def(n, "def ");
}

template <class D>
void SourcePrinter<D>::visit_AsyncFunctionDef(const Node *n) {
    function_def(n, "async def ");
}

template <class D>
void SourcePrinter<D>::visit_ClassDef(const Node *n) {
    decorators(n, ORVEL_FIELD(ClassDef, decorator_list));
    newline(n);
    write("class ");
    identifier(req_string(n, ORVEL_FIELD(ClassDef, name)));
    const Value &bases = n->fields[ORVEL_FIELD(ClassDef, bases)];
    const Value &keywords = n->fields[ORVEL_FIELD(ClassDef, keywords)];
    bool has_bases = !list_empty(n, ORVEL_FIELD(ClassDef, bases));
    bool has_keywords = !list_empty(n, ORVEL_FIELD(ClassDef, keywords));
    if (has_bases || has_keywords) {
        write('(');
        comma_list(bases, kTest);
        if (has_bases && has_keywords) write(", ");
        if (has_keywords) {
            bool first = true;
            for (const Value &k : ast::as_list(keywords)->items) {
                const Node *c = ast::as_node(k);
                if (!c) continue;
                if (!first) write(", ");
                first = false;
                this->visit(c);
            }
        }
        write(')');
    }
    block(n->fields[ORVEL_FIELD(ClassDef, body)]);
}

template <class D>
void SourcePrinter<D>::visit_Return(const Node *n) {
    newline(n);
    write("return");
    if (const Node *v = opt_node(n, ORVEL_FIELD(Return, value))) {
        write(' ');
        expr(v, kTuple);
    }
}

template <class D>
void SourcePrinter<D>::visit_Delete(const Node *n) {
    newline(n);
    write("del ");
    comma_list(n->fields[ORVEL_FIELD(Delete, targets)], kTest);
}

template <class D>
void SourcePrinter<D>::visit_Assign(const Node *n) {
    newline(n);
    if (const List *targets = opt_list(n, ORVEL_FIELD(Assign, targets))) {
        for (const Value &t : targets->items) {
            if (const Node *c = ast::as_node(t)) {
                expr(c, kTuple);
                write(" = ");
            }
        }
    }
    expr(req_node(n, ORVEL_FIELD(Assign, value)), kYield);
}

template <class D>
void SourcePrinter<D>::visit_AugAssign(const Node *n) {
    newline(n);
    expr(req_node(n, ORVEL_FIELD(AugAssign, target)), kTuple);
    write(' ');
    write(kOps[size_t(op_kind(n, ORVEL_FIELD(AugAssign, op)))].text);
    write("= ");
    expr(req_node(n, ORVEL_FIELD(AugAssign, value)), kYield);
}

template <class D>
void SourcePrinter<D>::visit_AnnAssign(const Node *n) {
    ann_assign(n, ": ");
}

template <class D>
void SourcePrinter<D>::ann_assign(const Node *n, std::string_view separator) {
    newline(n);
    const Node *target = req_node(n, ORVEL_FIELD(AnnAssign, target));
    bool simple = int_field(n, ORVEL_FIELD(AnnAssign, simple), 1) != 0;
    if (!simple && target->kind == Kind::Name) {
        write('(');
        this->visit(target);
        write(')');
    } else {
        expr(target, kTest);
    }
    write(separator);
    expr(req_node(n, ORVEL_FIELD(AnnAssign, annotation)), kTest);
    if (const Node *v = opt_node(n, ORVEL_FIELD(AnnAssign, value))) {
        write(" = ");
        expr(v, kTest);
    }
}

template <class D>
void SourcePrinter<D>::for_stmt(const Node *n, std::string_view keyword) {
    newline(n);
    write(keyword);
    expr(req_node(n, ORVEL_FIELD(For, target)), kTuple);
    write(" in ");
    expr(req_node(n, ORVEL_FIELD(For, iter)), kTuple);
    block(n->fields[ORVEL_FIELD(For, body)]);
    if (!list_empty(n, ORVEL_FIELD(For, orelse))) {
        newline(n);
        write("else");
        block(n->fields[ORVEL_FIELD(For, orelse)]);
    }
}

template <class D>
void SourcePrinter<D>::visit_For(const Node *n) {
    for_stmt(n, "for ");
}

template <class D>
void SourcePrinter<D>::visit_AsyncFor(const Node *n) {
    for_stmt(n, "async for ");
}

template <class D>
void SourcePrinter<D>::visit_While(const Node *n) {
    newline(n);
    write("while ");
    expr(req_node(n, ORVEL_FIELD(While, test)), kTest);
    block(n->fields[ORVEL_FIELD(While, body)]);
    if (!list_empty(n, ORVEL_FIELD(While, orelse))) {
        newline(n);
        write("else");
        block(n->fields[ORVEL_FIELD(While, orelse)]);
    }
}

template <class D>
void SourcePrinter<D>::visit_If(const Node *n) {
    newline(n);
    write("if ");
    // An `else` holding nothing but an `if` is an `elif`: the chain is
    // printed in a loop, not by recursion.
    for (;;) {
        expr(req_node(n, ORVEL_FIELD(If, test)), kTest);
        block(n->fields[ORVEL_FIELD(If, body)]);
        const List *orelse = opt_list(n, ORVEL_FIELD(If, orelse));
        if (!orelse || orelse->empty()) return;
        const Node *only = orelse->size() == 1 ? ast::as_node((*orelse)[0]) : nullptr;
        if (only && only->kind == Kind::If) {
            n = only;
            newline(n);
            write("elif ");
            continue;
        }
        newline(n);
        write("else");
        block(n->fields[ORVEL_FIELD(If, orelse)]);
        return;
    }
}

template <class D>
void SourcePrinter<D>::with_stmt(const Node *n, std::string_view keyword) {
    newline(n);
    write(keyword);
    bool first = true;
    if (const List *items = opt_list(n, ORVEL_FIELD(With, items))) {
        for (const Value &i : items->items) {
            const Node *c = ast::as_node(i);
            if (!c) continue;
            if (!first) write(", ");
            first = false;
            this->visit(c);
        }
    }
    block(n->fields[ORVEL_FIELD(With, body)]);
}

template <class D>
void SourcePrinter<D>::visit_With(const Node *n) {
    with_stmt(n, "with ");
}

template <class D>
void SourcePrinter<D>::visit_AsyncWith(const Node *n) {
    with_stmt(n, "async with ");
}

template <class D>
void SourcePrinter<D>::visit_withitem(const Node *n) {
    expr(req_node(n, ORVEL_FIELD(withitem, context_expr)), kTest);
    if (const Node *v = opt_node(n, ORVEL_FIELD(withitem, optional_vars))) {
        write(" as ");
        expr(v, kTest);
    }
}

template <class D>
void SourcePrinter<D>::visit_Raise(const Node *n) {
    newline(n);
    write("raise");
    if (const Node *e = opt_node(n, ORVEL_FIELD(Raise, exc))) {
        write(' ');
        expr(e, kTest);
        if (const Node *c = opt_node(n, ORVEL_FIELD(Raise, cause))) {
            write(" from ");
            expr(c, kTest);
        }
    }
}

template <class D>
void SourcePrinter<D>::try_stmt(const Node *n, bool star) {
    newline(n);
    write("try");
    block(n->fields[ORVEL_FIELD(Try, body)]);
    if (const List *handlers = opt_list(n, ORVEL_FIELD(Try, handlers))) {
        for (const Value &h : handlers->items) {
            const Node *c = ast::as_node(h);
            if (!c) continue;
            if (c->kind != Kind::ExceptHandler) malformed(n, "a handler that is no ExceptHandler");
            handler(c, star);
        }
    }
    if (!list_empty(n, ORVEL_FIELD(Try, orelse))) {
        newline(n);
        write("else");
        block(n->fields[ORVEL_FIELD(Try, orelse)]);
    }
    if (!list_empty(n, ORVEL_FIELD(Try, finalbody))) {
        newline(n);
        write("finally");
        block(n->fields[ORVEL_FIELD(Try, finalbody)]);
    }
}

template <class D>
void SourcePrinter<D>::visit_Try(const Node *n) {
    try_stmt(n, false);
}

template <class D>
void SourcePrinter<D>::visit_TryStar(const Node *n) {
    try_stmt(n, true);
}

template <class D>
void SourcePrinter<D>::handler(const Node *c, bool star) {
    newline(c);
    write(star ? "except*" : "except");
    const Node *t = opt_node(c, ORVEL_FIELD(ExceptHandler, type));
    const std::string *name = opt_string(c, ORVEL_FIELD(ExceptHandler, name));
    if (t) {
        write(' ');
        expr(t, kTest);
    } else if (name) {
        // A handler of every exception that binds it (orvel's `catch e`) has
        // no source form of its own: the class of every exception.
        write(" BaseException");
    }
    if (name) {
        write(" as ");
        identifier(*name);
    }
    block(c->fields[ORVEL_FIELD(ExceptHandler, body)]);
}

// A handler met on its own (not inside a `try`).
template <class D>
void SourcePrinter<D>::visit_ExceptHandler(const Node *c) {
    handler(c, false);
}

template <class D>
void SourcePrinter<D>::visit_Assert(const Node *n) {
    newline(n);
    write("assert ");
    expr(req_node(n, ORVEL_FIELD(Assert, test)), kTest);
    if (const Node *m = opt_node(n, ORVEL_FIELD(Assert, msg))) {
        write(", ");
        expr(m, kTest);
    }
}

template <class D>
void SourcePrinter<D>::visit_Import(const Node *n) {
    newline(n);
    write("import ");
    comma_list(n->fields[ORVEL_FIELD(Import, names)], kAtom);
}

template <class D>
void SourcePrinter<D>::visit_ImportFrom(const Node *n) {
    newline(n);
    write("from ");
    for (long long i = int_field(n, ORVEL_FIELD(ImportFrom, level), 0); i > 0; --i) write('.');
    if (const std::string *m = opt_string(n, ORVEL_FIELD(ImportFrom, module))) write(*m);
    write(" import ");
    comma_list(n->fields[ORVEL_FIELD(ImportFrom, names)], kAtom);
}

template <class D>
void SourcePrinter<D>::visit_alias(const Node *n) {
    // A dotted module name: each part is a name in its module, not renamed.
    std::string_view name = req_string(n, ORVEL_FIELD(alias, name));
    if (name == "*") {
        write('*');
    } else {
        for (size_t start = 0;;) {
            size_t dot = name.find('.', start);
            plain_identifier(name.substr(start, dot == std::string_view::npos ? dot : dot - start));
            if (dot == std::string_view::npos) break;
            write('.');
            start = dot + 1;
        }
    }
    const std::string *as = opt_string(n, ORVEL_FIELD(alias, asname));
    // A plain name binds itself: a renamed one is bound under its new name,
    // which is how the rest of the program refers to it.
    bool renamed = !as && name.find('.') == std::string_view::npos && self().rename(name) != name;
    if (as || renamed) {
        write(" as ");
        identifier(as ? std::string_view(*as) : name);
    }
}

template <class D>
void SourcePrinter<D>::visit_Global(const Node *n) {
    declaration(n, "global ", ORVEL_FIELD(Global, names));
}

template <class D>
void SourcePrinter<D>::visit_Nonlocal(const Node *n) {
    declaration(n, "nonlocal ", ORVEL_FIELD(Nonlocal, names));
}

template <class D>
void SourcePrinter<D>::declaration(const Node *n, std::string_view keyword, size_t field,
                                   bool (*left_out)(std::string_view id)) {
    newline(n);
    bool first = true;
    if (const List *names = opt_list(n, field)) {
        for (const Value &v : names->items) {
            const std::string *s = ast::as_string(v);
            if (!s || (left_out && left_out(*s))) continue;
            write(first ? keyword : ", ");
            first = false;
            identifier(*s);
        }
    }
    if (first) write("pass");
}

template <class D>
void SourcePrinter<D>::visit_Expr(const Node *n) {
    newline(n);
    expr(req_node(n, ORVEL_FIELD(Expr, value)), kYield);
}

template <class D>
void SourcePrinter<D>::visit_Pass(const Node *n) {
    newline(n);
    write("pass");
}

template <class D>
void SourcePrinter<D>::visit_Break(const Node *n) {
    newline(n);
    write("break");
}

template <class D>
void SourcePrinter<D>::visit_Continue(const Node *n) {
    newline(n);
    write("continue");
}

template <class D>
void SourcePrinter<D>::visit_Match(const Node *n) {
    newline(n);
    write("match ");
    expr(req_node(n, ORVEL_FIELD(Match, subject)), kTuple);
    write(':');
    Indented deeper(*this);
    if (const List *cases = opt_list(n, ORVEL_FIELD(Match, cases)))
        for (const Value &c : cases->items)
            if (const Node *m = ast::as_node(c)) this->visit(m);
}

template <class D>
void SourcePrinter<D>::visit_match_case(const Node *n) {
    newline();
    write("case ");
    pattern(req_node(n, ORVEL_FIELD(match_case, pattern)), false);
    if (const Node *g = opt_node(n, ORVEL_FIELD(match_case, guard))) {
        write(" if ");
        expr(g, kTest);
    }
    block(n->fields[ORVEL_FIELD(match_case, body)]);
}

// ---- Expressions ----------------------------------------------------------------

template <class D>
void SourcePrinter<D>::visit_BoolOp(const Node *n) {
    const OpInfo &op = kOps[size_t(op_kind(n, ORVEL_FIELD(BoolOp, op)))];
    // Every operand one level up: the host flattens `a and b and c` into one
    // node, so a nested node of the same operator keeps its parentheses.
    const List *values = opt_list(n, ORVEL_FIELD(BoolOp, values));
    if (!values) malformed(n, "missing values");
    bool first = true;
    for (const Value &v : values->items) {
        const Node *c = ast::as_node(v);
        if (!c) continue;
        if (!first) {
            write(' ');
            write(op.text);
            write(' ');
        }
        first = false;
        expr(c, op.prec + 1);
    }
}

template <class D>
void SourcePrinter<D>::visit_BinOp(const Node *n) {
    Kind k = op_kind(n, ORVEL_FIELD(BinOp, op));
    const OpInfo &op = kOps[size_t(k)];
    if (!op.prec) malformed(n, "not a binary operator");
    // Left-associative operators take their own level on the left; `**` is
    // right-associative and takes a unary operand on its right.
    bool pow = k == Kind::Pow;
    expr(req_node(n, ORVEL_FIELD(BinOp, left)), pow ? op.prec + 1 : op.prec);
    write(' ');
    write(op.text);
    write(' ');
    expr(req_node(n, ORVEL_FIELD(BinOp, right)), pow ? int(kFactor) : op.prec + 1);
}

template <class D>
void SourcePrinter<D>::visit_UnaryOp(const Node *n) {
    const OpInfo &op = kOps[size_t(op_kind(n, ORVEL_FIELD(UnaryOp, op)))];
    if (!op.prec) malformed(n, "not a unary operator");
    write(op.text);
    expr(req_node(n, ORVEL_FIELD(UnaryOp, operand)), op.prec);
}

template <class D>
void SourcePrinter<D>::visit_Lambda(const Node *n) {
    write("lambda");
    const Node *a = opt_node(n, ORVEL_FIELD(Lambda, args));
    if (a && a->kind == Kind::arguments &&
        (!list_empty(a, ORVEL_FIELD(arguments, args)) || opt_node(a, ORVEL_FIELD(arguments, vararg)) ||
         !list_empty(a, ORVEL_FIELD(arguments, kwonlyargs)) || opt_node(a, ORVEL_FIELD(arguments, kwarg)))) {
        write(' ');
        bool outer = in_lambda_;
        in_lambda_ = true;
        self().signature(a);
        in_lambda_ = outer;
    }
    write(": ");
    expr(req_node(n, ORVEL_FIELD(Lambda, body)), kTest);
}

template <class D>
void SourcePrinter<D>::visit_IfExp(const Node *n) {
    expr(req_node(n, ORVEL_FIELD(IfExp, body)), kOr);
    write(" if ");
    expr(req_node(n, ORVEL_FIELD(IfExp, test)), kOr);
    write(" else ");
    expr(req_node(n, ORVEL_FIELD(IfExp, orelse)), kTest);
}

template <class D>
void SourcePrinter<D>::visit_Dict(const Node *n) {
    write('{');
    const List *keys = opt_list(n, ORVEL_FIELD(Dict, keys));
    const List *values = opt_list(n, ORVEL_FIELD(Dict, values));
    size_t count = values ? values->size() : 0;
    for (size_t i = 0; i < count; ++i) {
        if (i) write(", ");
        const Node *v = ast::as_node((*values)[i]);
        if (!v) malformed(n, "a null value");
        const Node *k = keys && i < keys->size() ? ast::as_node((*keys)[i]) : nullptr;
        if (k) {
            expr(k, kTest);
            write(": ");
            expr(v, kTest);
        } else {
            write("**");
            expr(v, kBor);
        }
    }
    write('}');
}

template <class D>
void SourcePrinter<D>::visit_Set(const Node *n) {
    if (list_empty(n, ORVEL_FIELD(Set, elts))) {
        write("{*()}");  // the host has no empty set display
        return;
    }
    write('{');
    comma_list(n->fields[ORVEL_FIELD(Set, elts)], kTest);
    write('}');
}

template <class D>
void SourcePrinter<D>::generators(const Value &gens) {
    const List *l = ast::as_list(gens);
    if (!l) return;
    for (const Value &g : l->items) {
        if (const Node *c = ast::as_node(g)) {
            write(' ');
            this->visit(c);
        }
    }
}

template <class D>
void SourcePrinter<D>::visit_comprehension(const Node *n) {
    write(int_field(n, ORVEL_FIELD(comprehension, is_async), 0) ? "async for " : "for ");
    expr(req_node(n, ORVEL_FIELD(comprehension, target)), kTuple);
    write(" in ");
    expr(req_node(n, ORVEL_FIELD(comprehension, iter)), kOr);
    if (const List *ifs = opt_list(n, ORVEL_FIELD(comprehension, ifs))) {
        for (const Value &i : ifs->items) {
            if (const Node *c = ast::as_node(i)) {
                write(" if ");
                expr(c, kOr);
            }
        }
    }
}

template <class D>
void SourcePrinter<D>::visit_ListComp(const Node *n) {
    write('[');
    expr(req_node(n, ORVEL_FIELD(ListComp, elt)), kTest);
    generators(n->fields[ORVEL_FIELD(ListComp, generators)]);
    write(']');
}

template <class D>
void SourcePrinter<D>::visit_SetComp(const Node *n) {
    write('{');
    expr(req_node(n, ORVEL_FIELD(SetComp, elt)), kTest);
    generators(n->fields[ORVEL_FIELD(SetComp, generators)]);
    write('}');
}

template <class D>
void SourcePrinter<D>::visit_DictComp(const Node *n) {
    write('{');
    expr(req_node(n, ORVEL_FIELD(DictComp, key)), kTest);
    write(": ");
    expr(req_node(n, ORVEL_FIELD(DictComp, value)), kTest);
    generators(n->fields[ORVEL_FIELD(DictComp, generators)]);
    write('}');
}

template <class D>
void SourcePrinter<D>::visit_GeneratorExp(const Node *n) {
    write('(');
    expr(req_node(n, ORVEL_FIELD(GeneratorExp, elt)), kTest);
    generators(n->fields[ORVEL_FIELD(GeneratorExp, generators)]);
    write(')');
}

template <class D>
void SourcePrinter<D>::visit_Await(const Node *n) {
    write("await ");
    expr(req_node(n, ORVEL_FIELD(Await, value)), kAtom);
}

template <class D>
void SourcePrinter<D>::visit_Yield(const Node *n) {
    write("yield");
    if (const Node *v = opt_node(n, ORVEL_FIELD(Yield, value))) {
        write(' ');
        expr(v, kTuple);
    }
}

template <class D>
void SourcePrinter<D>::visit_YieldFrom(const Node *n) {
    write("yield from ");
    expr(req_node(n, ORVEL_FIELD(YieldFrom, value)), kTest);
}

template <class D>
void SourcePrinter<D>::visit_Compare(const Node *n) {
    // Every operand one level up: the host chains `a < b < c` into one node.
    expr(req_node(n, ORVEL_FIELD(Compare, left)), kCmp + 1);
    const List *ops = opt_list(n, ORVEL_FIELD(Compare, ops));
    const List *comps = opt_list(n, ORVEL_FIELD(Compare, comparators));
    if (!ops || !comps || ops->size() != comps->size()) malformed(n, "operators and operands differ in number");
    for (size_t i = 0; i < ops->size(); ++i) {
        const Node *op = ast::as_node((*ops)[i]);
        const Node *c = ast::as_node((*comps)[i]);
        if (!op || !c || kOps[size_t(op->kind)].prec != kCmp) malformed(n, "not a comparison");
        write(' ');
        write(kOps[size_t(op->kind)].text);
        write(' ');
        expr(c, kCmp + 1);
    }
}

template <class D>
void SourcePrinter<D>::call_arguments(const Node *n, bool tuple_display) {
    write('(');
    const List *args = opt_list(n, ORVEL_FIELD(Call, args));
    const List *keywords = opt_list(n, ORVEL_FIELD(Call, keywords));
    bool first = true;
    if (args) {
        // A generator expression as the only argument needs no parentheses
        // of its own (as the only item of a tuple display it does).
        if (args->size() == 1 && (!keywords || keywords->empty()) && !tuple_display) {
            const Node *only = ast::as_node((*args)[0]);
            if (only && only->kind == Kind::GeneratorExp) {
                expr(req_node(only, ORVEL_FIELD(GeneratorExp, elt)), kTest);
                generators(only->fields[ORVEL_FIELD(GeneratorExp, generators)]);
                write(')');
                return;
            }
        }
        for (const Value &a : args->items) {
            const Node *c = ast::as_node(a);
            if (!c) continue;  // the null mark of `super()`
            if (!first) write(", ");
            first = false;
            expr(c, kTest);
            // `(x)` is x itself and `(*a)` no host expression: `(x,)` and
            // `(*a,)` are the tuples.
            if (tuple_display && args->size() == 1) write(',');
        }
    }
    if (keywords) {
        for (const Value &k : keywords->items) {
            const Node *c = ast::as_node(k);
            if (!c) continue;
            if (!first) write(", ");
            first = false;
            this->visit(c);
        }
    }
    write(')');
}

template <class D>
void SourcePrinter<D>::visit_Call(const Node *n) {
    expr(req_node(n, ORVEL_FIELD(Call, func)), kAtom);
    call_arguments(n);
}

template <class D>
void SourcePrinter<D>::visit_keyword(const Node *n) {
    const Node *v = req_node(n, ORVEL_FIELD(keyword, value));
    if (const std::string *a = opt_string(n, ORVEL_FIELD(keyword, arg))) {
        plain_identifier(*a);
        write('=');
        expr(v, kTest);
    } else {
        write("**");
        expr(v, kBor);
    }
}

template <class D>
void SourcePrinter<D>::float_literal(double d, std::string_view suffix) {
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

template <class D>
void SourcePrinter<D>::string_literal(std::string_view s) {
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

template <class D>
void SourcePrinter<D>::constant(const Node *n, size_t field) {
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
                   [&](const std::monostate &) { malformed(n, "missing " + std::string(n->kind_info().fields[field].name)); },
                   [&](const auto &) { malformed(n, std::string(n->kind_info().fields[field].name) + " is no constant"); },
               },
               n->fields[field]);
}

template <class D>
void SourcePrinter<D>::visit_Num(const Node *n) {
    constant(n, ORVEL_FIELD(Num, n));
}

template <class D>
void SourcePrinter<D>::visit_Str(const Node *n) {
    string_literal(req_string(n, ORVEL_FIELD(Str, s)));
}

template <class D>
void SourcePrinter<D>::visit_Bytes(const Node *n) {
    const Value &v = n->fields[ORVEL_FIELD(Bytes, s)];
    if (auto b = std::get_if<ast::Bytes>(&v))
        write(host_bytes_literal(b->data));
    else if (auto s = ast::as_string(v))
        write(host_bytes_literal(*s));
    else
        malformed(n, "missing s");
}

template <class D>
void SourcePrinter<D>::visit_NameConstant(const Node *n) {
    constant(n, ORVEL_FIELD(NameConstant, value));
}

template <class D>
void SourcePrinter<D>::visit_Ellipsis(const Node *) {
    write("...");
}

template <class D>
void SourcePrinter<D>::visit_Constant(const Node *n) {
    constant(n, ORVEL_FIELD(Constant, value));
}

// ---- f-strings

namespace {

// The conversions of a replacement field, by their letters.
constexpr std::string_view kConversions = "sra";
// The quotes of an f-string in the order of preference; the last one is the
// last resort.
constexpr std::string_view kFStringQuotes[] = {"'", "\"", "'''", "\"\"\""};

// The pieces of an f-string: literal texts and printed replacement fields,
// in order, with the nesting of format specs flattened into the sequence.
struct FPiece {
    bool literal;
    std::string text;  // the literal's text, or the field's source up to its ':' or '}'
};

}  // namespace

template <class D>
void SourcePrinter<D>::visit_JoinedStr(const Node *n) {
    // The pieces, with the replacement fields' expressions printed by a
    // printer of the same kind.
    std::vector<FPiece> pieces;
    auto collect = [&](auto &&self_ref, const Value &values) -> void {
        const List *l = ast::as_list(values);
        auto one = [&](const Node *c) {
            if (c->kind == Kind::Str || c->kind == Kind::Constant) {
                const std::string *s = ast::as_string(c->fields[0]);
                if (!s) malformed(c, "a constant that is no text in an f-string");
                pieces.push_back({true, *s});
            } else if (c->kind == Kind::FormattedValue) {
                D nested = nested_printer();
                nested.expr(req_node(c, ORVEL_FIELD(FormattedValue, value)), kOr);
                self().merge_nested(nested);
                std::string text = "{";
                std::string e = nested.take_result();
                if (!e.empty() && e[0] == '{') text += ' ';
                text += e;
                // A conversion is held as its letter's code (-1 for none).
                long long conversion = int_field(c, ORVEL_FIELD(FormattedValue, conversion), -1);
                if (conversion > 0 && conversion < 128 && kConversions.find(char(conversion)) != std::string_view::npos) {
                    text += '!';
                    text += char(conversion);
                }
                const Node *spec = opt_node(c, ORVEL_FIELD(FormattedValue, format_spec));
                if (spec) text += ':';
                pieces.push_back({false, std::move(text)});
                if (spec) {
                    if (spec->kind != Kind::JoinedStr) malformed(c, "a format spec that is no JoinedStr");
                    self_ref(self_ref, spec->fields[ORVEL_FIELD(JoinedStr, values)]);
                }
                pieces.push_back({false, "}"});
            } else {
                malformed(c, "not a part of an f-string");
            }
        };
        if (l) {
            for (const Value &v : l->items)
                if (const Node *c = ast::as_node(v)) one(c);
        }
    };
    if (n->kind == Kind::FormattedValue) {
        // A replacement field standing alone: an f-string of that field.
        List single;
        single.items.push_back(const_cast<Node *>(n));
        collect(collect, Value(&single));
    } else {
        collect(collect, n->fields[ORVEL_FIELD(JoinedStr, values)]);
    }
    // The first quote that no expression uses (before 3.12 an expression
    // cannot hold the f-string's own quote).
    auto unused = [&](std::string_view q) {
        return std::none_of(pieces.begin(), pieces.end(),
                            [&](const FPiece &p) { return !p.literal && p.text.find(q) != std::string::npos; });
    };
    const std::string_view *found = std::find_if(std::begin(kFStringQuotes), std::end(kFStringQuotes) - 1, unused);
    std::string_view quote = *found;
    std::string out = "f";
    out += quote;
    for (const FPiece &p : pieces) {
        if (p.literal)
            append_fstring_literal(out, p.text, quote[0]);
        else
            out += p.text;
    }
    out += quote;
    write(out);
}

template <class D>
void SourcePrinter<D>::visit_FormattedValue(const Node *n) {
    visit_JoinedStr(n);
}

// ---- Names, attributes, subscripts, displays

template <class D>
void SourcePrinter<D>::visit_Attribute(const Node *n) {
    const Node *v = req_node(n, ORVEL_FIELD(Attribute, value));
    expr(v, kAtom);
    // `1.real` would read as a float followed by a name.
    if (is_plain_int_literal(v)) write(' ');
    write('.');
    plain_identifier(req_string(n, ORVEL_FIELD(Attribute, attr)));
}

template <class D>
void SourcePrinter<D>::slice(const Node *s, bool in_ext_slice) {
    switch (s->kind) {
        case Kind::Index: {
            // A tuple needs no parentheses as the whole index, but does as
            // one dimension among several.
            expr(req_node(s, ORVEL_FIELD(Index, value)), in_ext_slice ? kTest : kTuple);
            return;
        }
        case Kind::Slice:
        case Kind::ExtSlice: this->visit(s); return;
        default: expr(s, kTuple); return;  // the newer hosts' shape: the expression itself
    }
}

template <class D>
void SourcePrinter<D>::visit_Subscript(const Node *n) {
    expr(req_node(n, ORVEL_FIELD(Subscript, value)), kAtom);
    write('[');
    slice(req_node(n, ORVEL_FIELD(Subscript, slice)), false);
    write(']');
}

template <class D>
void SourcePrinter<D>::visit_Index(const Node *n) {
    expr(req_node(n, ORVEL_FIELD(Index, value)), kTuple);
}

template <class D>
void SourcePrinter<D>::visit_Slice(const Node *n) {
    if (const Node *l = opt_node(n, ORVEL_FIELD(Slice, lower))) expr(l, kTest);
    write(':');
    if (const Node *u = opt_node(n, ORVEL_FIELD(Slice, upper))) expr(u, kTest);
    if (const Node *s = opt_node(n, ORVEL_FIELD(Slice, step))) {
        write(':');
        expr(s, kTest);
    }
}

template <class D>
void SourcePrinter<D>::visit_ExtSlice(const Node *n) {
    const List *dims = opt_list(n, ORVEL_FIELD(ExtSlice, dims));
    size_t count = 0;
    if (dims) {
        for (const Value &d : dims->items) {
            const Node *c = ast::as_node(d);
            if (!c) continue;
            if (count++) write(", ");
            slice(c, true);
        }
    }
    if (count == 1) write(',');  // still a tuple of dimensions
}

template <class D>
void SourcePrinter<D>::visit_Starred(const Node *n) {
    write('*');
    expr(req_node(n, ORVEL_FIELD(Starred, value)), kBor);
}

template <class D>
void SourcePrinter<D>::visit_Name(const Node *n) {
    std::string_view id = req_string(n, ORVEL_FIELD(Name, id));
    if (is_constant_word(id))
        write(id);
    else
        identifier(id);
}

template <class D>
void SourcePrinter<D>::visit_List(const Node *n) {
    write('[');
    comma_list(n->fields[ORVEL_FIELD(List, elts)], kTest);
    write(']');
}

template <class D>
void SourcePrinter<D>::visit_Tuple(const Node *n) {
    const List *elts = opt_list(n, ORVEL_FIELD(Tuple, elts));
    size_t count = 0;
    bool own_parens = !elts || elts->empty() || has_starred(elts);
    if (own_parens) write('(');
    if (elts) {
        for (const Value &e : elts->items) {
            const Node *c = ast::as_node(e);
            if (!c) continue;
            if (count++) write(", ");
            expr(c, kTest);
        }
    }
    if (count == 1) write(',');
    if (own_parens) write(')');
}

template <class D>
void SourcePrinter<D>::visit_NamedExpr(const Node *n) {
    expr(req_node(n, ORVEL_FIELD(NamedExpr, target)), kAtom);
    write(" := ");
    expr(req_node(n, ORVEL_FIELD(NamedExpr, value)), kTest);
}

// ---- Parameters

template <class D>
void SourcePrinter<D>::signature(const Node *a) {
    parameters(a, true);
}

template <class D>
void SourcePrinter<D>::parameters(const Node *a, bool keyword_only) {
    if (a->kind != Kind::arguments) malformed(a, "not a parameter list");
    bool first = true;
    auto sep = [&] {
        if (!first) write(", ");
        first = false;
    };
    auto param = [&](const Node *p, const Node *def) {
        sep();
        this->visit(p);
        if (def) {
            // `a: int = 1`, but `a=1`
            bool annotated = !in_lambda_ && p->kind == Kind::arg && opt_node(p, ORVEL_FIELD(arg, annotation));
            write(annotated ? " = " : "=");
            expr(def, kTest);
        }
    };
    const List *args = opt_list(a, ORVEL_FIELD(arguments, args));
    const List *defaults = opt_list(a, ORVEL_FIELD(arguments, defaults));
    size_t n = args ? args->size() : 0, k = defaults ? defaults->size() : 0;
    for (size_t i = 0; i < n; ++i) {
        const Node *p = ast::as_node((*args)[i]);
        if (!p) continue;
        const Node *def = (k && i + k >= n) ? ast::as_node((*defaults)[i + k - n]) : nullptr;
        param(p, def);
    }
    const Node *vararg = opt_node(a, ORVEL_FIELD(arguments, vararg));
    const List *kwonly = keyword_only ? opt_list(a, ORVEL_FIELD(arguments, kwonlyargs)) : nullptr;
    if (vararg) {
        sep();
        write('*');
        this->visit(vararg);
    } else if (kwonly && !kwonly->empty()) {
        sep();
        write('*');
    }
    if (kwonly) {
        const List *kw_defaults = opt_list(a, ORVEL_FIELD(arguments, kw_defaults));
        for (size_t i = 0; i < kwonly->size(); ++i) {
            const Node *p = ast::as_node((*kwonly)[i]);
            if (!p) continue;
            const Node *def = kw_defaults && i < kw_defaults->size() ? ast::as_node((*kw_defaults)[i]) : nullptr;
            param(p, def);
        }
    }
    if (const Node *kwarg = opt_node(a, ORVEL_FIELD(arguments, kwarg))) {
        sep();
        write("**");
        this->visit(kwarg);
    }
}

template <class D>
void SourcePrinter<D>::visit_arg(const Node *n) {
    identifier(req_string(n, ORVEL_FIELD(arg, arg)));
    if (in_lambda_) return;
    if (const Node *ann = opt_node(n, ORVEL_FIELD(arg, annotation))) {
        write(": ");
        expr(ann, kTest);
    }
}

template <class D>
void SourcePrinter<D>::visit_arguments(const Node *n) {
    // Where a value is expected: the tuple of the parameters' names, as the
    // front end's own conversion of a parenthesised name list makes it.
    write('(');
    size_t count = 0;
    if (const List *args = opt_list(n, ORVEL_FIELD(arguments, args))) {
        for (const Value &a : args->items) {
            const Node *p = ast::as_node(a);
            if (!p) continue;
            if (count++) write(", ");
            identifier(req_string(p, ORVEL_FIELD(arg, arg)));
        }
    }
    if (count == 1) write(',');
    write(')');
}

// ---- Patterns

template <class D>
void SourcePrinter<D>::pattern(const Node *p, bool in_or) {
    bool grouped = in_or && (p->kind == Kind::MatchOr ||
                             (p->kind == Kind::MatchAs && opt_node(p, ORVEL_FIELD(MatchAs, pattern))));
    if (grouped) write('(');
    this->visit(p);
    if (grouped) write(')');
}

template <class D>
void SourcePrinter<D>::visit_MatchValue(const Node *n) {
    expr(req_node(n, ORVEL_FIELD(MatchValue, value)), kBor);
}

template <class D>
void SourcePrinter<D>::visit_MatchSingleton(const Node *n) {
    constant(n, ORVEL_FIELD(MatchSingleton, value));
}

template <class D>
void SourcePrinter<D>::visit_MatchSequence(const Node *n) {
    write('[');
    bool first = true;
    if (const List *ps = opt_list(n, ORVEL_FIELD(MatchSequence, patterns))) {
        for (const Value &v : ps->items) {
            const Node *c = ast::as_node(v);
            if (!c) continue;
            if (!first) write(", ");
            first = false;
            pattern(c, false);
        }
    }
    write(']');
}

template <class D>
void SourcePrinter<D>::visit_MatchMapping(const Node *n) {
    write('{');
    const List *keys = opt_list(n, ORVEL_FIELD(MatchMapping, keys));
    const List *ps = opt_list(n, ORVEL_FIELD(MatchMapping, patterns));
    size_t count = keys && ps ? std::min(keys->size(), ps->size()) : 0;
    for (size_t i = 0; i < count; ++i) {
        if (i) write(", ");
        const Node *key = ast::as_node((*keys)[i]);
        if (!key) malformed(n, "a null key");
        expr(key, kBor);
        write(": ");
        if (const Node *c = ast::as_node((*ps)[i])) pattern(c, false);
    }
    if (const std::string *rest = opt_string(n, ORVEL_FIELD(MatchMapping, rest))) {
        if (count) write(", ");
        write("**");
        identifier(*rest);
    }
    write('}');
}

template <class D>
void SourcePrinter<D>::visit_MatchClass(const Node *n) {
    expr(req_node(n, ORVEL_FIELD(MatchClass, cls)), kAtom);
    write('(');
    bool first = true;
    if (const List *ps = opt_list(n, ORVEL_FIELD(MatchClass, patterns))) {
        for (const Value &v : ps->items) {
            const Node *c = ast::as_node(v);
            if (!c) continue;
            if (!first) write(", ");
            first = false;
            pattern(c, false);
        }
    }
    const List *attrs = opt_list(n, ORVEL_FIELD(MatchClass, kwd_attrs));
    const List *kps = opt_list(n, ORVEL_FIELD(MatchClass, kwd_patterns));
    size_t count = attrs && kps ? std::min(attrs->size(), kps->size()) : 0;
    for (size_t i = 0; i < count; ++i) {
        const std::string *a = ast::as_string((*attrs)[i]);
        const Node *c = ast::as_node((*kps)[i]);
        if (!a || !c) continue;
        if (!first) write(", ");
        first = false;
        identifier(*a);
        write('=');
        pattern(c, false);
    }
    write(')');
}

template <class D>
void SourcePrinter<D>::visit_MatchStar(const Node *n) {
    write('*');
    if (const std::string *name = opt_string(n, ORVEL_FIELD(MatchStar, name)))
        identifier(*name);
    else
        write('_');
}

template <class D>
void SourcePrinter<D>::visit_MatchAs(const Node *n) {
    const Node *p = opt_node(n, ORVEL_FIELD(MatchAs, pattern));
    const std::string *name = opt_string(n, ORVEL_FIELD(MatchAs, name));
    if (p) {
        pattern(p, true);
        write(" as ");
    }
    if (name)
        identifier(*name);
    else
        write('_');
}

template <class D>
void SourcePrinter<D>::visit_MatchOr(const Node *n) {
    bool first = true;
    if (const List *ps = opt_list(n, ORVEL_FIELD(MatchOr, patterns))) {
        for (const Value &v : ps->items) {
            const Node *c = ast::as_node(v);
            if (!c) continue;
            if (!first) write(" | ");
            first = false;
            pattern(c, true);
        }
    }
}

template class SourcePrinter<PlainPrinter>;
template class SourcePrinter<CodeGen>;

std::string to_plain_source(const ast::Node *tree, const std::string &indent_with) {
    PlainPrinter p(indent_with, false);
    p.print(tree);
    return p.take_result();
}

}  // namespace orvel::codegen::python
