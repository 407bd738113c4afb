// What the parts of the orvel source printer share: field indices, tree
// access that tolerates absent fields, and the conversion errors.
#pragma once

#include <array>
#include <span>
#include <vector>
#include <string>
#include <string_view>

#include "ast/ast.h"
#include "codegen/ovgen.h"
#include "base/error.h"
#include "frontend/builtins.h"
#include "frontend/tokens.h"

namespace orvel::codegen::ovgen::detail {

// The typed views of the tree's nodes: n->as<kinds::BinOp>().left().
namespace kinds = ast::kinds;

// ---- Tree access: an absent or null field reads as no node, no list, "" ----

inline std::string_view text_of(const std::string *s) { return s ? std::string_view(*s) : std::string_view(); }
inline std::span<const ast::Value> items_of(const ast::List *l) {
    return l ? std::span<const ast::Value>(l->items) : std::span<const ast::Value>();
}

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

// The clauses of a comprehension of any of the four kinds.
inline const ast::List *generators_of(const ast::Node *comprehension) {
    return ast::as_one_of<kinds::ListComp, kinds::SetComp, kinds::GeneratorExp, kinds::DictComp>(
        comprehension, [](auto c) -> const ast::List * { return c.generators(); });
}

// The elements of a Tuple or List display.
inline const ast::List *elements_of(const ast::Node *display) {
    return ast::as_one_of<kinds::Tuple, kinds::List>(display, [](auto d) -> const ast::List * { return d.elts(); });
}

// The element of a ListComp, SetComp or GeneratorExp (null for a DictComp).
inline const ast::Node *element_of(const ast::Node *comprehension) {
    return ast::as_one_of<kinds::ListComp, kinds::SetComp, kinds::GeneratorExp>(
        comprehension, [](auto c) -> const ast::Node * { return c.elt(); });
}

inline bool is_name(const ast::Node *n, std::string_view id) {
    return n && n->kind == ast::Kind::Name && text_of(n->as<kinds::Name>().id()) == id;
}

// ---- Errors ------------------------------------------------------------------

// A construct orvel cannot express stops the conversion, naming its line.
[[noreturn]] inline void cannot_convert(const ast::Node *where, std::string_view what) {
    throw HostError("ValueError", "line " + std::to_string(where ? where->lineno : 0) + ": " + std::string(what));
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

// The level just above `p`: what both operands of a left-associative
// operator's right side, or of a non-associative operator, require.
constexpr Prec above(Prec p) { return Prec(static_cast<unsigned char>(p) + 1); }

// ---- Facts about the host and orvel -----------------------------------------------

// The kinds that have no orvel form, with the name of the construct.
struct NoForm {
    ast::Kind kind;
    std::string_view construct;
};
inline constexpr NoForm kNoForm[] = {
    {ast::Kind::AsyncFunctionDef, "async def"},
    {ast::Kind::AsyncFor, "async for"},
    {ast::Kind::AsyncWith, "async with"},
    {ast::Kind::Await, "await"},
    {ast::Kind::NamedExpr, "the assignment expression :="},
    {ast::Kind::Match, "match"},
    {ast::Kind::TryStar, "except*"},
    {ast::Kind::YieldFrom, "yield from"},
    {ast::Kind::Ellipsis, "... (Ellipsis)"},
    {ast::Kind::Nonlocal, "nonlocal"},
    {ast::Kind::Starred, "a starred expression"},
};

// The host's builtins by name (the names of its builtins module). Where
// orvel's namespace holds the host's object under the host's name outside
// builtins.def (the exception classes, the class builder), the row says so.
struct HostName {
    std::string_view host;
    bool same_in_orvel = false;
};
inline constexpr HostName kHostNames[] = {
    {"abs"}, {"aiter"}, {"all"}, {"anext"}, {"any"}, {"ascii"}, {"bin"}, {"bool"}, {"breakpoint"},
    {"bytearray"}, {"bytes"}, {"callable"}, {"chr"}, {"classmethod"}, {"compile"}, {"complex"}, {"copyright"},
    {"credits"}, {"delattr"}, {"dict"}, {"dir"}, {"divmod"}, {"enumerate"}, {"eval"}, {"exec"}, {"exit"},
    {"filter"}, {"float"}, {"format"}, {"frozenset"}, {"getattr"}, {"globals"}, {"hasattr"}, {"hash"},
    {"help"}, {"hex"}, {"id"}, {"input"}, {"int"}, {"isinstance"}, {"issubclass"}, {"iter"}, {"len"},
    {"license"}, {"list"}, {"locals"}, {"map"}, {"max"}, {"memoryview"}, {"min"}, {"next"}, {"object"},
    {"oct"}, {"open"}, {"ord"}, {"pow"}, {"print"}, {"property"}, {"quit"}, {"range"}, {"repr"}, {"reversed"},
    {"round"}, {"set"}, {"setattr"}, {"slice"}, {"sorted"}, {"staticmethod"}, {"str"}, {"sum"}, {"super"},
    {"tuple"}, {"type"}, {"vars"}, {"zip"}, {"Ellipsis"}, {"NotImplemented"}, {"__build_class__", true},
    {"__debug__"}, {"__import__"}, {"ArithmeticError", true}, {"AssertionError", true},
    {"AttributeError", true}, {"BaseException", true}, {"BaseExceptionGroup", true},
    {"BlockingIOError", true}, {"BrokenPipeError", true}, {"BufferError", true}, {"BytesWarning", true},
    {"ChildProcessError", true}, {"ConnectionAbortedError", true}, {"ConnectionError", true},
    {"ConnectionRefusedError", true}, {"ConnectionResetError", true}, {"DeprecationWarning", true},
    {"EOFError", true}, {"EncodingWarning", true}, {"EnvironmentError", true}, {"Exception", true},
    {"ExceptionGroup", true}, {"FileExistsError", true}, {"FileNotFoundError", true},
    {"FloatingPointError", true}, {"FutureWarning", true}, {"GeneratorExit", true}, {"IOError", true},
    {"ImportError", true}, {"ImportWarning", true}, {"IndentationError", true}, {"IndexError", true},
    {"InterruptedError", true}, {"IsADirectoryError", true}, {"KeyError", true}, {"KeyboardInterrupt", true},
    {"LookupError", true}, {"MemoryError", true}, {"ModuleNotFoundError", true}, {"NameError", true},
    {"NotADirectoryError", true}, {"NotImplementedError", true}, {"OSError", true}, {"OverflowError", true},
    {"PendingDeprecationWarning", true}, {"PermissionError", true}, {"ProcessLookupError", true},
    {"RecursionError", true}, {"ReferenceError", true}, {"ResourceWarning", true}, {"RuntimeError", true},
    {"RuntimeWarning", true}, {"StopAsyncIteration", true}, {"StopIteration", true}, {"SyntaxError", true},
    {"SyntaxWarning", true}, {"SystemError", true}, {"SystemExit", true}, {"TabError", true},
    {"TimeoutError", true}, {"TypeError", true}, {"UnboundLocalError", true}, {"UnicodeDecodeError", true},
    {"UnicodeEncodeError", true}, {"UnicodeError", true}, {"UnicodeTranslateError", true},
    {"UnicodeWarning", true}, {"UserWarning", true}, {"ValueError", true}, {"Warning", true},
    {"ZeroDivisionError", true},
};

// The host's builtins by name, and the name of orvel's builtin that is the
// same object (empty where orvel has none of that meaning: the printer then
// reads the host's builtins module). A builtin of builtins.def that binds
// the host's object is that object, unless its name is an orvel keyword
// (`super`, which orvel's grammar reads as the parent type's call).
struct HostBuiltin {
    std::string_view host;
    std::string_view orvel;
};

constexpr bool is_orvel_keyword(std::string_view word) {
    for (const token::Declaration &d : token::kTokens) {
        if (!d.keyword() || d.kind.size() != word.size()) continue;
        bool same = true;
        for (size_t i = 0; i < word.size(); ++i) same = same && d.kind[i] == word[i] - 'a' + 'A';
        if (same) return true;
    }
    return false;
}

constexpr std::string_view orvel_name_of(const HostName &h) {
    if (h.same_in_orvel) return h.host;
    for (const BuiltinBinding &b : kBuiltinBindings)
        if (b.how == BuiltinHow::Host && b.module == "builtins" && b.attribute == h.host && !is_orvel_keyword(b.name))
            return b.name;
    return {};
}

consteval std::array<HostBuiltin, std::size(kHostNames)> make_host_builtins() {
    std::array<HostBuiltin, std::size(kHostNames)> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = {kHostNames[i].host, orvel_name_of(kHostNames[i])};
    return out;
}
inline constexpr std::array<HostBuiltin, std::size(kHostNames)> kHostBuiltins = make_host_builtins();

inline const HostBuiltin *find_builtin(std::string_view id) {
    for (const HostBuiltin &b : kHostBuiltins)
        if (b.host == id) return &b;
    return nullptr;
}

// Names the host defines in every module's namespace and orvel's namespace
// lacks: a program that reads them has no orvel form.
inline constexpr std::string_view kModuleAttributes[] = {
    "__doc__", "__loader__", "__package__", "__spec__", "__builtins__", "__cached__",
};

// ---- Statements and definitions --------------------------------------------------

// The statement that is the documentation string of `stmts`, or null.
const ast::Node *docstring_of(std::span<const ast::Value> stmts);
// Whether `s` is an import from __future__.
bool is_future_import(const ast::Node *s);
// The positional parameters of a definition.
const ast::List *positional(const ast::Node *def);
// The name of parameter `i` of `params`, or "".
std::string_view parameter_name(const ast::List *params, size_t i);

// ---- Questions about subtrees ---------------------------------------------------

// Whether evaluating `e` has no effect that evaluating another operand could
// observe or change: names, constants and their attributes. Such operands
// may be evaluated in another order, or twice.
bool pure(const ast::Node *e);
// Whether `e` yields (or awaits) outside nested functions.
bool yields(const ast::Node *e);
// The identifiers of every name in `e`, nested scopes included.
void collect_names(const ast::Node *e, std::vector<std::string_view> &out);
// The identifiers that `stmts` bind in their own scope (not in nested
// functions, classes or comprehensions).
void collect_bound(std::span<const ast::Value> stmts, std::vector<std::string_view> &out);

// ---- Literals ----------------------------------------------------------------------

// A piece of a text value as orvel writes it: the body of a literal, escaped
// for the chosen quote, or one code point that no literal can hold, written
// as a call of `char`.
struct TextPiece {
    std::string literal;
    uint32_t code = 0;
    bool is_code = false;
};

// The pieces of `utf8` and the quote their literals use. A text that no
// literal can hold whole is the pieces joined with "+": a carriage return,
// other control characters and characters the host does not count as
// printable, a backtick (which opens an interpolation), and a backslash that
// a literal would read together with what follows it ("\n", "\t",
// "\(", "\)", the quote) or with the closing quote.
std::vector<TextPiece> text_pieces(std::string_view utf8, char &quote);

// A finite float as a decimal literal with a point that reads back as the
// same value (orvel has no exponent notation).
std::string decimal_float(double v);

}  // namespace orvel::codegen::ovgen::detail
