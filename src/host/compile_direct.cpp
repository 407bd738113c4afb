// orvel tree -> the host's C-level tree -> code object.
//
// The shapes are those of to_host (bridge_to_host.cpp), which stays the
// reference: constants become Constant, Index its value, ExtSlice a Tuple
// (Load); `arguments` gets an empty posonlyargs; kinds that only the host
// positions take the nearest position above; a node ends where it starts,
// as the host's tree reader ends nodes whose end is absent; columns are -1
// unless kept.
// Text values become host strings shared within one conversion exactly as
// to_host shares them, so that the compiled code is the same object for
// object (its marshalled bytes are equal).
//
// Anything unusual declines (Decline), and the caller then takes the object
// road, where the host's tree reader, validator and compiler say what they
// say about it. Declining is always safe; what must never happen is a tree
// compiled here that the object road would refuse or compile differently.
#define Py_BUILD_CORE 1
#include "host/compile_direct.h"

#ifdef ORVEL_DIRECT_COMPILE

#include "internal/pycore_ast.h"
#include "internal/pycore_compile.h"

#include <string_view>
#include <unordered_map>

namespace orvel::host::detail {

namespace {

using ast::Kind;

struct Decline {};
[[noreturn]] void decline() { throw Decline{}; }

template <typename T>
T *check(T *p) {
    if (!p) decline();
    return p;
}

// The field-less kinds that stand for the host's enumerations.
template <typename E>
struct EnumEntry {
    Kind kind;
    E value;
};

constexpr EnumEntry<expr_context_ty> kContexts[] = {{Kind::Load, Load}, {Kind::Store, Store}, {Kind::Del, Del}};
constexpr EnumEntry<boolop_ty> kBoolOps[] = {{Kind::And, And}, {Kind::Or, Or}};
constexpr EnumEntry<operator_ty> kOperators[] = {
    {Kind::Add, Add},       {Kind::Sub, Sub},       {Kind::Mult, Mult},     {Kind::MatMult, MatMult},
    {Kind::Div, Div},       {Kind::Mod, Mod},       {Kind::Pow, Pow},       {Kind::LShift, LShift},
    {Kind::RShift, RShift}, {Kind::BitOr, BitOr},   {Kind::BitXor, BitXor}, {Kind::BitAnd, BitAnd},
    {Kind::FloorDiv, FloorDiv},
};
constexpr EnumEntry<unaryop_ty> kUnaryOps[] = {
    {Kind::Invert, Invert}, {Kind::Not, Not}, {Kind::UAdd, UAdd}, {Kind::USub, USub}};
constexpr EnumEntry<cmpop_ty> kCmpOps[] = {
    {Kind::Eq, Eq}, {Kind::NotEq, NotEq}, {Kind::Lt, Lt},   {Kind::LtE, LtE},     {Kind::Gt, Gt},
    {Kind::GtE, GtE}, {Kind::Is, Is},     {Kind::IsNot, IsNot}, {Kind::In, In}, {Kind::NotIn, NotIn},
};

// The nearest position above, for kinds that only the host positions.
struct Pos {
    int line = 1;
    int col = 0;
};

class Builder {
public:
    Builder(PyArena *arena, bool keep_columns, int max_depth)
        : arena_(arena), keep_columns_(keep_columns), max_depth_(max_depth) {}

    ~Builder() {
        for (auto &kv : strings_) Py_DECREF(kv.second);
    }
    Builder(const Builder &) = delete;
    Builder &operator=(const Builder &) = delete;

    mod_ty module(const ast::Node *root, const std::vector<std::string> &declare) {
        if (root->kind != Kind::Module) decline();
        Pos pos;
        const ast::List *body = list(root->fields[0]);
        size_t extra = declare.empty() ? 0 : 1;
        asdl_stmt_seq *stmts = check(_Py_asdl_stmt_seq_new(Py_ssize_t(body->size() + extra), arena_));
        if (extra) stmts->typed_elements[0] = global_declaration(declare);
        for (size_t i = 0; i < body->size(); ++i) stmts->typed_elements[extra + i] = stmt(body->items[i], pos);
        const ast::List *ignores = list(root->fields[1]);
        if (!ignores->empty()) decline();  // never built by the front end
        return check(_PyAST_Module(stmts, check(_Py_asdl_type_ignore_seq_new(0, arena_)), arena_));
    }

private:
    // One level deeper for the duration of a node; the host's tree reader
    // enters its recursion guard once a node.
    class Level {
    public:
        explicit Level(Builder &b) : b_(b) {
            if (++b_.depth_ > b_.max_depth_) decline();
        }
        ~Level() { --b_.depth_; }
        Level(const Level &) = delete;
        Level &operator=(const Level &) = delete;

    private:
        Builder &b_;
    };

    // ---- values ------------------------------------------------------------

    // Hands a new reference over to the arena, which releases it when freed.
    PyObject *keep(PyObject *o) {
        check(o);
        if (_PyArena_AddPyObject(arena_, o) < 0) {
            Py_DECREF(o);
            decline();
        }
        return o;
    }

    // A host str for a text, shared as to_host shares them: texts of up to
    // 32 bytes once per conversion, longer ones made anew.
    PyObject *text(const std::string &s) {
        if (s.size() > 32) return keep(PyUnicode_DecodeUTF8(s.data(), Py_ssize_t(s.size()), "surrogatepass"));
        auto [it, fresh] = strings_.try_emplace(std::string_view(s), nullptr);
        if (fresh) {
            PyObject *o = PyUnicode_DecodeUTF8(s.data(), Py_ssize_t(s.size()), "surrogatepass");
            if (!o) {
                strings_.erase(it);
                decline();
            }
            it->second = o;
        }
        Py_INCREF(it->second);
        return keep(it->second);
    }

    PyObject *identifier(const ast::Value &v) {
        const std::string *s = ast::as_string(v);
        if (!s) decline();
        return text(*s);
    }
    PyObject *opt_identifier(const ast::Value &v) {
        if (ast::is_absent(v) || ast::is_null(v)) return nullptr;
        return identifier(v);
    }

    // The host value of a constant field.
    PyObject *constant(const ast::Value &v) {
        return std::visit(
            [&](const auto &x) -> PyObject * {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    return text(x);
                } else if constexpr (std::is_same_v<T, ast::Int>) {
                    return keep(PyLong_FromLongLong(x.v));
                } else if constexpr (std::is_same_v<T, ast::BigInt>) {
                    return keep(PyLong_FromString(x.digits.c_str(), nullptr, 0));  // "0x..." too
                } else if constexpr (std::is_same_v<T, ast::Float>) {
                    return keep(PyFloat_FromDouble(x.v));
                } else if constexpr (std::is_same_v<T, ast::Complex>) {
                    return keep(PyComplex_FromDoubles(x.real, x.imag));
                } else if constexpr (std::is_same_v<T, ast::Bool>) {
                    return keep(Py_NewRef(x.v ? Py_True : Py_False));
                } else if constexpr (std::is_same_v<T, ast::Bytes>) {
                    return keep(PyBytes_FromStringAndSize(x.data.data(), Py_ssize_t(x.data.size())));
                } else if constexpr (std::is_same_v<T, ast::EllipsisValue>) {
                    return keep(Py_NewRef(Py_Ellipsis));
                } else if constexpr (std::is_same_v<T, ast::Null>) {
                    return keep(Py_NewRef(Py_None));
                } else {  // absent (a required field), a node or a list
                    decline();
                }
            },
            v);
    }

    // An integer field as the host reads it: an int (a truth value counts)
    // that fits a C int.
    int integer(const ast::Value &v) {
        long long n;
        if (const auto *i = std::get_if<ast::Int>(&v)) n = i->v;
        else if (const auto *b = std::get_if<ast::Bool>(&v)) n = b->v;
        else decline();
        if (n < INT_MIN || n > INT_MAX) decline();
        return int(n);
    }
    int opt_integer(const ast::Value &v) {
        if (ast::is_absent(v) || ast::is_null(v)) return 0;
        return integer(v);
    }

    // ---- nodes and lists ---------------------------------------------------

    static const ast::List *list(const ast::Value &v) {
        const ast::List *l = ast::as_list(v);
        if (!l) decline();
        return l;
    }

    static const ast::Node *node(const ast::Value &v) {
        const ast::Node *n = ast::as_node(v);
        if (!n) decline();
        return n;
    }

    // The node that stands in a place: an Index gives way to its value.
    static const ast::Node *resolved(const ast::Value &v) {
        const ast::Node *n = node(v);
        while (n->kind == Kind::Index) n = node(n->fields[0]);
        return n;
    }

    template <typename E, size_t N>
    static E enumerated(const ast::Value &v, const EnumEntry<E> (&table)[N]) {
        const ast::Node *n = resolved(v);
        for (const EnumEntry<E> &e : table)
            if (e.kind == n->kind) return e.value;
        decline();
    }

    // A list field whose elements `element` converts, in a host sequence
    // made by `make`.
    template <typename Seq, typename F>
    Seq *seq(const ast::Value &v, Seq *(*make)(Py_ssize_t, PyArena *), F &&element) {
        const ast::List *l = list(v);
        Seq *s = check(make(Py_ssize_t(l->size()), arena_));
        for (size_t i = 0; i < l->size(); ++i) s->typed_elements[i] = element(l->items[i]);
        return s;
    }

    // The position of a kind that the host positions: its own when set;
    // else, for kinds that carry one in orvel's grammar, a missing field the
    // host reports, and for the others the nearest one above.
    Pos place(const ast::Node *n, Pos above) const {
        if (n->has_pos) return Pos{n->lineno, n->col_offset};
        if (n->kind_info().has_position) decline();
        return above;
    }
    int col(const Pos &p) const { return keep_columns_ ? p.col : -1; }

    // ---- statements --------------------------------------------------------

    asdl_stmt_seq *stmts(const ast::Value &v, Pos pos) {
        return seq(v, _Py_asdl_stmt_seq_new, [&](const ast::Value &item) { return stmt(item, pos); });
    }

    stmt_ty global_declaration(const std::vector<std::string> &names) {
        // Made apart from the tree, as to_host makes it: its own strings.
        asdl_identifier_seq *ids = check(_Py_asdl_identifier_seq_new(Py_ssize_t(names.size()), arena_));
        for (size_t i = 0; i < names.size(); ++i)
            ids->typed_elements[i] =
                keep(PyUnicode_DecodeUTF8(names[i].data(), Py_ssize_t(names[i].size()), "surrogatepass"));
        return check(_PyAST_Global(ids, 1, 1, 1, 1, arena_));
    }

    stmt_ty stmt(const ast::Value &v, Pos above) {
        const ast::Node *n = resolved(v);
        Level level(*this);
        if (!n->is(ast::Category::stmt)) decline();
        Pos p = place(n, above);
        const ast::Value *f = n->fields;
        const int line = p.line, c = col(p);
#define AT line, c, line, c, arena_
        stmt_ty s = nullptr;
        switch (n->kind) {
        case Kind::FunctionDef:
            s = _PyAST_FunctionDef(identifier(f[0]), arguments(f[1], p), stmts(f[2], p), exprs(f[3], p),
                                   opt_expr(f[4], p), nullptr, AT);
            break;
        case Kind::AsyncFunctionDef:
            s = _PyAST_AsyncFunctionDef(identifier(f[0]), arguments(f[1], p), stmts(f[2], p), exprs(f[3], p),
                                        opt_expr(f[4], p), nullptr, AT);
            break;
        case Kind::ClassDef:
            s = _PyAST_ClassDef(identifier(f[0]), exprs(f[1], p), keywords(f[2], p), stmts(f[3], p),
                                exprs(f[4], p), AT);
            break;
        case Kind::Return: s = _PyAST_Return(opt_expr(f[0], p), AT); break;
        case Kind::Delete: s = _PyAST_Delete(exprs(f[0], p), AT); break;
        case Kind::Assign: s = _PyAST_Assign(exprs(f[0], p), expr(f[1], p), nullptr, AT); break;
        case Kind::AugAssign:
            s = _PyAST_AugAssign(expr(f[0], p), enumerated(f[1], kOperators), expr(f[2], p), AT);
            break;
        case Kind::AnnAssign:
            s = _PyAST_AnnAssign(expr(f[0], p), expr(f[1], p), opt_expr(f[2], p), integer(f[3]), AT);
            break;
        case Kind::For:
            s = _PyAST_For(expr(f[0], p), expr(f[1], p), stmts(f[2], p), stmts(f[3], p), nullptr, AT);
            break;
        case Kind::AsyncFor:
            s = _PyAST_AsyncFor(expr(f[0], p), expr(f[1], p), stmts(f[2], p), stmts(f[3], p), nullptr, AT);
            break;
        case Kind::While: s = _PyAST_While(expr(f[0], p), stmts(f[1], p), stmts(f[2], p), AT); break;
        case Kind::If: s = _PyAST_If(expr(f[0], p), stmts(f[1], p), stmts(f[2], p), AT); break;
        case Kind::With: s = _PyAST_With(withitems(f[0], p), stmts(f[1], p), nullptr, AT); break;
        case Kind::AsyncWith: s = _PyAST_AsyncWith(withitems(f[0], p), stmts(f[1], p), nullptr, AT); break;
        case Kind::Raise: s = _PyAST_Raise(opt_expr(f[0], p), opt_expr(f[1], p), AT); break;
        case Kind::Try:
            s = _PyAST_Try(stmts(f[0], p), handlers(f[1], p), stmts(f[2], p), stmts(f[3], p), AT);
            break;
        case Kind::Assert: s = _PyAST_Assert(expr(f[0], p), opt_expr(f[1], p), AT); break;
        case Kind::Import: s = _PyAST_Import(aliases(f[0], p), AT); break;
        case Kind::ImportFrom:
            s = _PyAST_ImportFrom(opt_identifier(f[0]), aliases(f[1], p), opt_integer(f[2]), AT);
            break;
        case Kind::Global: s = _PyAST_Global(identifiers(f[0]), AT); break;
        case Kind::Nonlocal: s = _PyAST_Nonlocal(identifiers(f[0]), AT); break;
        case Kind::Expr: s = _PyAST_Expr(expr(f[0], p), AT); break;
        case Kind::Pass: s = _PyAST_Pass(AT); break;
        case Kind::Break: s = _PyAST_Break(AT); break;
        case Kind::Continue: s = _PyAST_Continue(AT); break;
        default: decline();  // kinds of newer hosts: never built by the front end
        }
#undef AT
        return check(s);
    }

    // ---- expressions -------------------------------------------------------

    asdl_expr_seq *exprs(const ast::Value &v, Pos pos) {
        // A null element is the host's None in a list (a dictionary
        // display's `**` entry, a keyword-only parameter without default).
        return seq(v, _Py_asdl_expr_seq_new, [&](const ast::Value &item) -> expr_ty {
            if (ast::is_null(item) || ast::is_absent(item)) return nullptr;
            return expr(item, pos);
        });
    }

    expr_ty opt_expr(const ast::Value &v, Pos pos) {
        if (ast::is_absent(v) || ast::is_null(v)) return nullptr;
        return expr(v, pos);
    }

    expr_context_ty ctx(const ast::Value &v) { return enumerated(v, kContexts); }

    expr_ty expr(const ast::Value &v, Pos above) {
        const ast::Node *n = resolved(v);
        Level level(*this);
        const ast::Value *f = n->fields;
        // The host's Slice is an expression; an ExtSlice becomes a Tuple.
        if (!n->is(ast::Category::expr) && n->kind != Kind::Slice && n->kind != Kind::ExtSlice) decline();
        Pos p = place(n, above);
        const int line = p.line, c = col(p);
#define AT line, c, line, c, arena_
        expr_ty e = nullptr;
        switch (n->kind) {
        case Kind::BoolOp: e = _PyAST_BoolOp(enumerated(f[0], kBoolOps), exprs(f[1], p), AT); break;
        case Kind::BinOp:
            e = _PyAST_BinOp(expr(f[0], p), enumerated(f[1], kOperators), expr(f[2], p), AT);
            break;
        case Kind::UnaryOp: e = _PyAST_UnaryOp(enumerated(f[0], kUnaryOps), expr(f[1], p), AT); break;
        case Kind::Lambda: e = _PyAST_Lambda(arguments(f[0], p), expr(f[1], p), AT); break;
        case Kind::IfExp: e = _PyAST_IfExp(expr(f[0], p), expr(f[1], p), expr(f[2], p), AT); break;
        case Kind::Dict: e = _PyAST_Dict(exprs(f[0], p), exprs(f[1], p), AT); break;
        case Kind::Set: e = _PyAST_Set(exprs(f[0], p), AT); break;
        case Kind::ListComp: e = _PyAST_ListComp(expr(f[0], p), comprehensions(f[1], p), AT); break;
        case Kind::SetComp: e = _PyAST_SetComp(expr(f[0], p), comprehensions(f[1], p), AT); break;
        case Kind::DictComp:
            e = _PyAST_DictComp(expr(f[0], p), expr(f[1], p), comprehensions(f[2], p), AT);
            break;
        case Kind::GeneratorExp: e = _PyAST_GeneratorExp(expr(f[0], p), comprehensions(f[1], p), AT); break;
        case Kind::Await: e = _PyAST_Await(expr(f[0], p), AT); break;
        case Kind::Yield: e = _PyAST_Yield(opt_expr(f[0], p), AT); break;
        case Kind::YieldFrom: e = _PyAST_YieldFrom(expr(f[0], p), AT); break;
        case Kind::Compare: {
            asdl_int_seq *ops = seq(f[1], _Py_asdl_int_seq_new,
                                    [&](const ast::Value &item) -> int { return enumerated(item, kCmpOps); });
            e = _PyAST_Compare(expr(f[0], p), ops, exprs(f[2], p), AT);
            break;
        }
        case Kind::Call: e = _PyAST_Call(expr(f[0], p), exprs(f[1], p), keywords(f[2], p), AT); break;
        case Kind::Num:
        case Kind::Str:
        case Kind::Bytes:
        case Kind::NameConstant:
        case Kind::Constant: e = _PyAST_Constant(constant(f[0]), nullptr, AT); break;
        case Kind::Ellipsis: e = _PyAST_Constant(keep(Py_NewRef(Py_Ellipsis)), nullptr, AT); break;
        case Kind::FormattedValue:
            e = _PyAST_FormattedValue(expr(f[0], p), integer(f[1]), opt_expr(f[2], p), AT);
            break;
        case Kind::JoinedStr: e = _PyAST_JoinedStr(exprs(f[0], p), AT); break;
        case Kind::Attribute: e = _PyAST_Attribute(expr(f[0], p), identifier(f[1]), ctx(f[2]), AT); break;
        case Kind::Subscript: e = _PyAST_Subscript(expr(f[0], p), expr(f[1], p), ctx(f[2]), AT); break;
        case Kind::Starred: e = _PyAST_Starred(expr(f[0], p), ctx(f[1]), AT); break;
        case Kind::Name: e = _PyAST_Name(identifier(f[0]), ctx(f[1]), AT); break;
        case Kind::List: e = _PyAST_List(exprs(f[0], p), ctx(f[1]), AT); break;
        case Kind::Tuple: e = _PyAST_Tuple(exprs(f[0], p), ctx(f[1]), AT); break;
        case Kind::Slice: e = _PyAST_Slice(opt_expr(f[0], p), opt_expr(f[1], p), opt_expr(f[2], p), AT); break;
        case Kind::ExtSlice: e = _PyAST_Tuple(exprs(f[0], p), Load, AT); break;
        case Kind::NamedExpr: e = _PyAST_NamedExpr(expr(f[0], p), expr(f[1], p), AT); break;
        default: decline();
        }
#undef AT
        return check(e);
    }

    // ---- the remaining product types ---------------------------------------

    asdl_comprehension_seq *comprehensions(const ast::Value &v, Pos pos) {
        return seq(v, _Py_asdl_comprehension_seq_new, [&](const ast::Value &item) {
            const ast::Node *n = resolved(item);
            Level level(*this);
            if (n->kind != Kind::comprehension) decline();
            const ast::Value *f = n->fields;
            return check(_PyAST_comprehension(expr(f[0], pos), expr(f[1], pos), exprs(f[2], pos), integer(f[3]),
                                              arena_));
        });
    }

    asdl_excepthandler_seq *handlers(const ast::Value &v, Pos pos) {
        return seq(v, _Py_asdl_excepthandler_seq_new, [&](const ast::Value &item) {
            const ast::Node *n = resolved(item);
            Level level(*this);
            if (n->kind != Kind::ExceptHandler) decline();
            Pos p = place(n, pos);
            const ast::Value *f = n->fields;
            return check(_PyAST_ExceptHandler(opt_expr(f[0], p), opt_identifier(f[1]), stmts(f[2], p), p.line,
                                              col(p), p.line, col(p), arena_));
        });
    }

    arguments_ty arguments(const ast::Value &v, Pos pos) {
        const ast::Node *n = resolved(v);
        Level level(*this);
        if (n->kind != Kind::arguments) decline();
        const ast::Value *f = n->fields;
        return check(_PyAST_arguments(check(_Py_asdl_arg_seq_new(0, arena_)), args(f[0], pos), opt_arg(f[1], pos),
                                      args(f[2], pos), exprs(f[3], pos), opt_arg(f[4], pos), exprs(f[5], pos),
                                      arena_));
    }

    asdl_arg_seq *args(const ast::Value &v, Pos pos) {
        return seq(v, _Py_asdl_arg_seq_new, [&](const ast::Value &item) { return arg(item, pos); });
    }
    arg_ty opt_arg(const ast::Value &v, Pos pos) {
        if (ast::is_absent(v) || ast::is_null(v)) return nullptr;
        return arg(v, pos);
    }
    arg_ty arg(const ast::Value &v, Pos above) {
        const ast::Node *n = resolved(v);
        Level level(*this);
        if (n->kind != Kind::arg) decline();
        Pos p = place(n, above);
        return check(_PyAST_arg(identifier(n->fields[0]), opt_expr(n->fields[1], p), nullptr, p.line, col(p), p.line, col(p),
                                arena_));
    }

    asdl_keyword_seq *keywords(const ast::Value &v, Pos pos) {
        return seq(v, _Py_asdl_keyword_seq_new, [&](const ast::Value &item) {
            const ast::Node *n = resolved(item);
            Level level(*this);
            if (n->kind != Kind::keyword) decline();
            Pos p = place(n, pos);
            return check(
                _PyAST_keyword(opt_identifier(n->fields[0]), expr(n->fields[1], p), p.line, col(p), p.line, col(p), arena_));
        });
    }

    asdl_alias_seq *aliases(const ast::Value &v, Pos pos) {
        return seq(v, _Py_asdl_alias_seq_new, [&](const ast::Value &item) {
            const ast::Node *n = resolved(item);
            Level level(*this);
            if (n->kind != Kind::alias) decline();
            Pos p = place(n, pos);
            return check(_PyAST_alias(identifier(n->fields[0]), opt_identifier(n->fields[1]), p.line, col(p), p.line, col(p),
                                      arena_));
        });
    }

    asdl_withitem_seq *withitems(const ast::Value &v, Pos pos) {
        return seq(v, _Py_asdl_withitem_seq_new, [&](const ast::Value &item) {
            const ast::Node *n = resolved(item);
            Level level(*this);
            if (n->kind != Kind::withitem) decline();
            return check(_PyAST_withitem(expr(n->fields[0], pos), opt_expr(n->fields[1], pos), arena_));
        });
    }

    asdl_identifier_seq *identifiers(const ast::Value &v) {
        return seq(v, _Py_asdl_identifier_seq_new, [&](const ast::Value &item) { return identifier(item); });
    }

    PyArena *arena_;
    bool keep_columns_;
    int max_depth_;
    int depth_ = 0;
    std::unordered_map<std::string_view, PyObject *> strings_;
};

// The deepest tree built here. The host's tree reader stops at the
// interpreter's recursion limit, counted from the depth of the code that
// compiles; a tree that comes near it takes the object road, which then
// fails or not as the host decides.
int depth_allowed() {
    constexpr int kMargin = 20;
    return PyThreadState_Get()->recursion_remaining - kMargin;
}

class ArenaOwner {
public:
    ArenaOwner() : arena_(_PyArena_New()) {}
    ~ArenaOwner() {
        if (arena_) _PyArena_Free(arena_);
    }
    ArenaOwner(const ArenaOwner &) = delete;
    ArenaOwner &operator=(const ArenaOwner &) = delete;
    PyArena *get() const { return arena_; }

private:
    PyArena *arena_;
};

}  // namespace

bool direct_compile_available() { return true; }

PyObject *compile_direct(const ast::Node *module, PyObject *filename, bool keep_columns,
                         const std::vector<std::string> &declare) {
    ArenaOwner arena;
    if (!arena.get()) {
        PyErr_Clear();
        return nullptr;
    }
    mod_ty mod;
    try {
        Builder builder(arena.get(), keep_columns, depth_allowed());
        mod = builder.module(module, declare);
    } catch (const Decline &) {
        PyErr_Clear();
        return nullptr;
    }
    if (!_PyAST_Validate(mod)) {
        PyErr_Clear();
        return nullptr;
    }
    // As the host's compile() of a tree object: flags 0 (nothing inherited)
    // and the optimisation level of the interpreter.
    PyCompilerFlags flags;
    flags.cf_flags = PyCF_SOURCE_IS_UTF8;
    flags.cf_feature_version = PY_MINOR_VERSION;
    PyObject *code = reinterpret_cast<PyObject *>(_PyAST_Compile(mod, filename, &flags, -1, arena.get()));
    if (!code) PyErr_Clear();
    return code;
}

}  // namespace orvel::host::detail

#else  // the host's internal tree constructors are not linked

namespace orvel::host::detail {

bool direct_compile_available() { return false; }

PyObject *compile_direct(const ast::Node *, PyObject *, bool, const std::vector<std::string> &) { return nullptr; }

}  // namespace orvel::host::detail

#endif
