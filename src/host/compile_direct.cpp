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
#include <tuple>
#include <type_traits>
#include <unordered_map>

#include "host/constants.h"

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

// How the values of each type of the schema are held in the host's C tree:
// their C type and the constructor of their sequences.
template <ast::Type T>
struct HostType;
#define HOST_TYPE(type, c_type, seq_new)                                  \
    template <>                                                          \
    struct HostType<ast::Type::type> {                                   \
        using C = c_type;                                                \
        static constexpr auto seq = seq_new;                             \
    };
HOST_TYPE(stmt, stmt_ty, _Py_asdl_stmt_seq_new)
HOST_TYPE(expr, expr_ty, _Py_asdl_expr_seq_new)
HOST_TYPE(slice, expr_ty, _Py_asdl_expr_seq_new)  // the newer grammar's slices are expressions
HOST_TYPE(expr_context, expr_context_ty, nullptr)
HOST_TYPE(boolop, boolop_ty, nullptr)
HOST_TYPE(operator_, operator_ty, nullptr)
HOST_TYPE(unaryop, unaryop_ty, nullptr)
HOST_TYPE(cmpop, cmpop_ty, _Py_asdl_int_seq_new)
HOST_TYPE(comprehension, comprehension_ty, _Py_asdl_comprehension_seq_new)
HOST_TYPE(excepthandler, excepthandler_ty, _Py_asdl_excepthandler_seq_new)
HOST_TYPE(arguments, arguments_ty, nullptr)
HOST_TYPE(arg, arg_ty, _Py_asdl_arg_seq_new)
HOST_TYPE(keyword, keyword_ty, _Py_asdl_keyword_seq_new)
HOST_TYPE(alias, alias_ty, _Py_asdl_alias_seq_new)
HOST_TYPE(withitem, withitem_ty, _Py_asdl_withitem_seq_new)
HOST_TYPE(identifier, PyObject *, _Py_asdl_identifier_seq_new)
HOST_TYPE(string, PyObject *, nullptr)
HOST_TYPE(constant, PyObject *, nullptr)
HOST_TYPE(integer, int, nullptr)
#undef HOST_TYPE

template <Kind K>
struct KindTag {};
template <ast::FieldSpec S>
struct Spec {};

// What a host constructor `_PyAST_<Kind>` takes: its parameters, and whether
// the last four before the arena are a position (lineno, col_offset,
// end_lineno, end_col_offset).
template <typename Fn>
struct Ctor;
template <typename R, typename... P>
struct Ctor<R (*)(P...)> {
    static constexpr size_t params = sizeof...(P);
    template <size_t I>
    static constexpr bool is_int() {
        return std::is_same_v<std::tuple_element_t<I, std::tuple<P...>>, int>;
    }
    static constexpr bool positioned() {
        if constexpr (params < 5) {
            return false;
        } else {
            return is_int<params - 2>() && is_int<params - 3>() && is_int<params - 4>() && is_int<params - 5>();
        }
    }
};

// The result type of kinds that are not built here: such a kind declines
// wherever it stands.
struct NotBuilt {};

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
        auto m = ast::as<ast::kinds::Module>(root);
        if (!m) decline();
        Pos pos;
        const ast::List *body = list(m.body_field());
        size_t extra = declare.empty() ? 0 : 1;
        asdl_stmt_seq *stmts = check(_Py_asdl_stmt_seq_new(Py_ssize_t(body->size() + extra), arena_));
        if (extra) stmts->typed_elements[0] = global_declaration(declare);
        for (size_t i = 0; i < body->size(); ++i) stmts->typed_elements[extra + i] = node<stmt_ty>(body->items[i], pos);
        if (!list(m.type_ignores_field())->empty()) decline();  // never built by the front end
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

    // The host value of a constant field; a node, a list or an absent value
    // (a required field) declines.
    PyObject *constant(const ast::Value &v) {
        if (const std::string *s = ast::as_string(v)) return text(*s);
        PyObject *o = host_constant(v);
        if (!o) {
            PyErr_Clear();
            decline();
        }
        return keep(o);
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

    // The node that stands in a place: an unwrapped kind gives way to its value.
    static const ast::Node *resolved(const ast::Value &v) {
        const ast::Node *n = node(v);
        while (n->kind_info().newer == ast::Newer::Unwrapped) n = node(n->fields[0]);
        return n;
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

    // Calls a host constructor with the converted fields, then the position
    // when it takes one, then the arena. The fields must be all it takes.
    template <typename R, typename... P, typename... A>
    R call(R (*ctor)(P...), Pos p, A... fields) {
        using C = Ctor<R (*)(P...)>;
        if constexpr (C::positioned()) {
            static_assert(C::params == sizeof...(A) + 5, "the schema's fields differ from the host's");
            return check(ctor(fields..., p.line, col(p), p.line, col(p), arena_));
        } else {
            static_assert(C::params == sizeof...(A) + 1, "the schema's fields differ from the host's");
            return check(ctor(fields..., arena_));
        }
    }

    // ---- fields, by their type in the schema -------------------------------

    // One value of type T.
    template <ast::Type T>
    typename HostType<T>::C one(const ast::Value &v, Pos p) {
        if constexpr (ast::is_node_type(T)) {
            return node<typename HostType<T>::C>(v, p);
        } else if constexpr (T == ast::Type::identifier) {
            return identifier(v);
        } else if constexpr (T == ast::Type::integer) {
            return integer(v);
        } else {
            return constant(v);
        }
    }

    // A field as the host's constructor takes it. A null element of a list
    // of expressions is the host's None there (a dictionary display's `**`
    // entry, a keyword-only parameter without default).
    template <ast::FieldSpec S>
    auto field(Spec<S>, const ast::Value &v, Pos p) {
        constexpr ast::Type t = ast::type_of(S);
        using C = typename HostType<t>::C;
        if constexpr (ast::arity_of(S) == ast::Arity::Seq) {
            const ast::List *l = list(v);
            auto *s = check(HostType<t>::seq(Py_ssize_t(l->size()), arena_));
            for (size_t i = 0; i < l->size(); ++i) {
                const ast::Value &item = l->items[i];
                if constexpr (std::is_same_v<C, expr_ty>) {
                    if (ast::is_null(item) || ast::is_absent(item)) {
                        s->typed_elements[i] = nullptr;
                        continue;
                    }
                }
                s->typed_elements[i] = one<t>(item, p);
            }
            return s;
        } else if constexpr (ast::arity_of(S) == ast::Arity::Opt) {
            if (ast::is_absent(v) || ast::is_null(v)) return C{};
            return one<t>(v, p);
        } else {
            return one<t>(v, p);
        }
    }

    // A field only the newer grammar has: empty.
    template <ast::FieldSpec S>
    auto newer_field(Spec<S>) {
        constexpr ast::Type t = ast::type_of(S);
        if constexpr (ast::arity_of(S) == ast::Arity::Seq)
            return check(HostType<t>::seq(0, arena_));
        else
            return typename HostType<t>::C{};
    }

    // ---- the node of each kind ---------------------------------------------

    // A node made in its place, where the host expects an R: the kinds that
    // make something else, or nothing, decline.
    template <typename R>
    R node(const ast::Value &v, Pos above) {
        const ast::Node *n = resolved(v);
        switch (n->kind) {
#define KIND(k, category, has_position, fields) \
    case Kind::k:                               \
        return built<R>(KindTag<Kind::k>{}, n, above);
#include "ast/kinds.def"
#undef KIND
        }
        decline();
    }

    template <typename R, Kind K>
    R built(KindTag<K> tag, const ast::Node *n, Pos above) {
        if constexpr (std::is_same_v<decltype(build(tag, n, above)), R>)
            return build(tag, n, above);
        else
            decline();
    }

    template <Kind K>
    NotBuilt build(KindTag<K>, const ast::Node *, Pos);

    // A kind of a node category: its host constructor, fields in schema order.
#define NODE(k, ...)                                                      \
    auto build(KindTag<Kind::k>, const ast::Node *n, Pos above) {       \
        using Fields [[maybe_unused]] = ast::Fields<Kind::k>;           \
        Level level(*this);                                             \
        const Pos p = Ctor<decltype(&_PyAST_##k)>::positioned() ? place(n, above) : above; \
        return call(_PyAST_##k, p __VA_ARGS__);                         \
    }
    // A member of an enumeration: the host's constant of the same name.
#define ENUM(k, ...) \
    auto build(KindTag<Kind::k>, const ast::Node *, Pos) { return ::k; }
    // How each category is made in the host's C tree. The root's (mod) is
    // made by module().
#define HOST_mod(k, ...)
#define HOST_stmt NODE
#define HOST_expr NODE
#define HOST_slice NODE
#define HOST_comprehension NODE
#define HOST_excepthandler NODE
#define HOST_arguments NODE
#define HOST_arg NODE
#define HOST_keyword NODE
#define HOST_alias NODE
#define HOST_withitem NODE
#define HOST_expr_context ENUM
#define HOST_boolop ENUM
#define HOST_operator_ ENUM
#define HOST_unaryop ENUM
#define HOST_cmpop ENUM
#define F(name, spec) , field(Spec<ast::FieldSpec::spec>{}, n->fields[Fields::name], p)
#define F_NEWER(name, spec, into) , newer_field(Spec<ast::FieldSpec::spec>{})
#define KIND(k, category, has_position, fields) HOST_##category(k, fields)
    // Reshaped kinds are made below; gone and newer ones are not built.
#define KIND_CONSTANT(k, category, has_position, fields) \
    expr_ty build(KindTag<Kind::k>, const ast::Node *n, Pos above) { return constant_node(n, above); }
#define KIND_TUPLE(k, category, has_position, fields) \
    expr_ty build(KindTag<Kind::k>, const ast::Node *n, Pos above) { return tuple_node(n, above); }
#define KIND_UNWRAPPED(k, category, has_position, fields)
#define KIND_GONE(k, category, has_position, fields)
#define KIND_NEWER(k, category, has_position, fields)
#include "ast/kinds.def"
#undef KIND
#undef KIND_CONSTANT
#undef KIND_TUPLE
#undef KIND_UNWRAPPED
#undef KIND_GONE
#undef KIND_NEWER
#undef F
#undef F_NEWER
#undef NODE
#undef ENUM

    // Constant(value=<the one field>), or Constant(value=...) for a kind
    // without fields.
    expr_ty constant_node(const ast::Node *n, Pos above) {
        Level level(*this);
        const Pos p = place(n, above);
        PyObject *value = n->field_count() ? constant(n->fields[0]) : keep(Py_NewRef(Py_Ellipsis));
        return call(_PyAST_Constant, p, value, static_cast<string>(nullptr));
    }

    // Tuple(elts=<the one field>, ctx=Load()).
    expr_ty tuple_node(const ast::Node *n, Pos above) {
        Level level(*this);
        const Pos p = place(n, above);
        return call(_PyAST_Tuple, p, field(Spec<ast::FieldSpec::expr_seq>{}, n->fields[0], p), Load);
    }

    stmt_ty global_declaration(const std::vector<std::string> &names) {
        // Made apart from the tree, as to_host makes it: its own strings.
        asdl_identifier_seq *ids = check(_Py_asdl_identifier_seq_new(Py_ssize_t(names.size()), arena_));
        for (size_t i = 0; i < names.size(); ++i)
            ids->typed_elements[i] =
                keep(PyUnicode_DecodeUTF8(names[i].data(), Py_ssize_t(names[i].size()), "surrogatepass"));
        return check(_PyAST_Global(ids, 1, 1, 1, 1, arena_));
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
