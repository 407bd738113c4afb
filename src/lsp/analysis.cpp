// An analysis, step by step: the tokens, the parse, the host's compiler,
// the names read but bound nowhere, the scopes and symbols.
#include "lsp/analysis.h"

#include <opcode.h>

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

#include "frontend/error.h"
#include "frontend/parser.h"
#include "frontend/text.h"
#include "frontend/tokens.h"
#include "host/interpreter.h"
#include "lsp/analysis_internal.h"
#include "runtime/env.h"
#include "runtime/failure.h"
#include "runtime/run_source.h"

namespace orvel::lsp {

namespace py = pybind11;
using detail::Kinds;
using detail::Places;

namespace detail {

Places::Places(const Analysis &a)
    : program_(std::string_view(a.text).substr(a.bom)), bom_(a.bom), lines_(program_, LineIndex::Breaks::LineFeeds) {}

size_t Places::offset(int lineno, int colno) const {
    if (lineno < 1 || size_t(lineno) > lines_.line_count()) return bom_ + program_.size();
    size_t start = lines_.line_start(size_t(lineno - 1));
    size_t end = program_.find('\n', start);
    std::string_view line = program_.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    return bom_ + start + char_offset(line, size_t(std::max(colno, 1) - 1));
}

std::optional<size_t> Places::of(const ast::Node *n) const {
    if (!n->has_pos || n->lineno < 1 || n->col_offset < 1) return std::nullopt;
    return offset(n->lineno, n->col_offset);
}

const Kinds &Kinds::get() {
    static const Kinds kinds = [] {
        const lalr::Lexer &l = lexer();
        Kinds k{l.kind_id("IDENTIFIER"), l.kind_id("FUNC"),    l.kind_id("TYPE"),
                l.kind_id("ATTR"),       l.kind_id("OPERATOR"), l.kind_id("LBRACE"),
                l.kind_id("RBRACE"),     l.kind_id("NEWLINE"),  l.kind_id("DOT"),
                l.kind_id("DOLLAR"),     {}};
        for (const BracketKinds &b : BRACKETS)
            if (l.kind_id(b.open) != k.lbrace) k.nesting.emplace_back(l.kind_id(b.open), l.kind_id(b.close));
        return k;
    }();
    return kinds;
}

Range word(const Analysis &a, const Token &t) {
    Range r = t.range;
    auto blank = [&](size_t i) {
        char c = a.text[i];
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    };
    while (r.begin < r.end && blank(r.begin)) ++r.begin;
    while (r.end > r.begin && blank(r.end - 1)) --r.end;
    return r.empty() ? t.range : r;
}

}  // namespace detail

std::string_view Token::kind_name() const { return lexer().kinds()[size_t(kind)]; }

const Token *Analysis::token_starting(size_t offset) const {
    auto it = std::lower_bound(tokens.begin(), tokens.end(), offset,
                               [](const Token &t, size_t o) { return t.range.begin < o; });
    return it != tokens.end() && it->range.begin == offset ? &*it : nullptr;
}

const Token *Analysis::token_at(size_t offset) const {
    auto it = std::upper_bound(tokens.begin(), tokens.end(), offset,
                               [](size_t o, const Token &t) { return o < t.range.begin; });
    if (it == tokens.begin()) return nullptr;
    --it;
    return offset <= it->range.end ? &*it : nullptr;
}

const Occurrence *Analysis::occurrence_at(size_t offset) const {
    auto it = std::upper_bound(occurrences.begin(), occurrences.end(), offset,
                               [](size_t o, const Occurrence &c) { return o < c.range.begin; });
    if (it == occurrences.begin()) return nullptr;
    --it;
    return it->range.contains(offset) ? &*it : nullptr;
}

const Scope &Analysis::scope_at(size_t offset) const {
    const Scope *s = &scopes.front();
    for (bool deeper = true; deeper;) {
        deeper = false;
        for (const Scope *c : s->children)
            if (c->range.begin < offset && offset <= c->range.end) {
                s = c;
                deeper = true;
                break;
            }
    }
    return *s;
}

namespace {

// ---- tokens ------------------------------------------------------------------

void lex(Analysis &a) {
    std::string_view program = std::string_view(a.text).substr(a.bom);
    try {
        lalr::TokenStream stream = lexer().lex(program);
        while (std::optional<lalr::Token> t = stream.next()) {
            size_t begin = a.bom + size_t(t->text.data() - program.data());
            a.tokens.push_back({{begin, begin + t->text.size()}, int16_t(t->kind_id)});
        }
    } catch (const std::exception &) {
        // The parse reports what the lexer refuses; the tokens before it stay.
    }
}

// ---- diagnostics ---------------------------------------------------------------

// The range shown for a place: the word of the token that starts there, or
// the character there.
Range range_at(const Analysis &a, size_t offset) {
    if (const Token *t = a.token_starting(offset)) return detail::word(a, *t);
    if (offset >= a.text.size() || a.text[offset] == '\n') return {offset, offset};
    size_t end = offset + 1;
    while (end < a.text.size() && utf8_continuation(a.text[end])) ++end;
    return {offset, end};
}

Diagnostic syntax_diagnostic(const Analysis &a, const Places &places, const SyntaxError &e) {
    Diagnostic d;
    d.range = range_at(a, places.offset(e.lineno(), e.colno()));
    d.message = e.message();
    if (!e.note().empty()) {
        Range where = d.range;
        if (e.note_place().lineno > 0) where = range_at(a, places.offset(e.note_place().lineno, e.note_place().colno));
        d.related = Diagnostic::Related{where, e.note()};
    }
    return d;
}

// A failure of the parse or the compiler: placed where a syntax error says,
// otherwise at the start in the words of orvel's failure line.
Diagnostic failure_diagnostic(const Analysis &a, const Places &places, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const SyntaxError &e) {
        return syntax_diagnostic(a, places, e);
    } catch (...) {
        Diagnostic d;
        d.range = range_at(a, a.bom);
        d.message = host::failure_line(describe_failure(std::current_exception()));
        return d;
    }
}

// ---- names bound nowhere ---------------------------------------------------------

// What the compiled code reads and binds by name, from the host's own record
// of each code object: its names and the instructions that use them. The
// nested code objects live as long as the module's code that holds them.
struct NameUse {
    std::string name;
    PyCodeObject *code;     // borrowed
    int offset;             // of the instruction in the code's bytes
    const void *type_body;  // the code of the type body that reads it, or null
};

struct CodeNames {
    std::set<std::string> globals;  // bound in the module namespace
    std::set<std::pair<const void *, std::string>> type_locals;
    std::vector<NameUse> reads;
    bool star = false;  // `using * in m` binds names nobody can see
};

std::string name_at(PyObject *names, int index) {
    if (!PyTuple_Check(names) || index < 0 || index >= PyTuple_GET_SIZE(names)) return {};
    PyObject *s = PyTuple_GET_ITEM(names, index);
    Py_ssize_t size;
    const char *text = PyUnicode_Check(s) ? PyUnicode_AsUTF8AndSize(s, &size) : nullptr;
    if (!text) {
        PyErr_Clear();
        return {};
    }
    return std::string(text, size_t(size));
}

enum class CodeKind { Module, TypeBody, Function };

void collect_names(PyCodeObject *code, CodeKind kind, CodeNames &out) {
    py::object bytes = host::steal(PyCode_GetCode(code));
    py::object names = host::steal(PyObject_GetAttrString(reinterpret_cast<PyObject *>(code), "co_names"));
    if (!bytes || !names || !PyBytes_Check(bytes.ptr())) {
        PyErr_Clear();
        return;
    }
    const auto *units = reinterpret_cast<const unsigned char *>(PyBytes_AS_STRING(bytes.ptr()));
    Py_ssize_t size = PyBytes_GET_SIZE(bytes.ptr());
    const void *body = kind == CodeKind::TypeBody ? code : nullptr;
    int extended = 0;
    for (Py_ssize_t i = 0; i + 1 < size; i += 2) {
        int op = units[i];
        int arg = units[i + 1] | extended;
        extended = op == EXTENDED_ARG ? arg << 8 : 0;
        switch (op) {
        case STORE_NAME:
        case DELETE_NAME:
            if (kind == CodeKind::TypeBody) out.type_locals.emplace(body, name_at(names.ptr(), arg));
            else out.globals.insert(name_at(names.ptr(), arg));
            break;
        case STORE_GLOBAL:
        case DELETE_GLOBAL: out.globals.insert(name_at(names.ptr(), arg)); break;
        case IMPORT_STAR: out.star = true; break;
        case LOAD_NAME: out.reads.push_back({name_at(names.ptr(), arg), code, int(i), body}); break;
        case LOAD_GLOBAL:  // the low bit of the argument asks for a NULL pushed first
            out.reads.push_back({name_at(names.ptr(), arg >> 1), code, int(i), body});
            break;
        default: break;
        }
    }
    py::object consts = host::steal(PyObject_GetAttrString(reinterpret_cast<PyObject *>(code), "co_consts"));
    if (!consts || !PyTuple_Check(consts.ptr())) {
        PyErr_Clear();
        return;
    }
    for (Py_ssize_t c = 0; c < PyTuple_GET_SIZE(consts.ptr()); ++c) {
        PyObject *inner = PyTuple_GET_ITEM(consts.ptr(), c);
        if (!PyCode_Check(inner)) continue;
        auto *inner_code = reinterpret_cast<PyCodeObject *>(inner);
        // A type body runs with a namespace of its own; functions are
        // optimised.
        collect_names(inner_code, (inner_code->co_flags & CO_OPTIMIZED) ? CodeKind::Function : CodeKind::TypeBody,
                      out);
    }
}

// Warnings for the written names that the code reads and that neither the
// program nor the runtime binds: what a run would fail on with NameError
// once it reached them.
void unbound_names(Analysis &a, const Places &places, py::handle code, const KnownNames &known) {
    CodeNames names;
    collect_names(reinterpret_cast<PyCodeObject *>(code.ptr()), CodeKind::Module, names);
    if (names.star) return;
    std::set<size_t> warned;
    const Kinds &kinds = Kinds::get();
    for (const NameUse &r : names.reads) {
        if (r.name.empty() || names.globals.count(r.name) || known.contains(r.name) ||
            (r.type_body && names.type_locals.count({r.type_body, r.name})))
            continue;
        // Found by a walk of the line table: only for the few names left.
        int line = 0, column = 0, end_line = 0, end_column = 0;
        if (!PyCode_Addr2Location(r.code, r.offset, &line, &column, &end_line, &end_column)) continue;
        size_t at = places.offset(line, column);
        const Token *t = a.token_starting(at);
        if (!t || t->kind != kinds.identifier || a.slice(t->range) != r.name || !warned.insert(at).second) continue;
        Diagnostic d;
        d.range = t->range;
        d.severity = Diagnostic::Severity::Warning;
        // The host's words for the NameError a run would raise.
        d.message = "name '" + r.name + "' is not defined";
        a.diagnostics.push_back(std::move(d));
    }
}

// ---- the steps -------------------------------------------------------------------

void analyse_program(Analysis &a, const std::string &path, const KnownNames &known) {
    lex(a);
    Places places(a);
    Parser parser;
    ast::Tree tree;
    try {
        tree = parser.parse(a.text, path);
    } catch (...) {
        a.diagnostics.push_back(failure_diagnostic(a, places, std::current_exception()));
        return;
    }
    a.parsed = true;
    try {
        host::CollectorPause pause;
        py::object code = compile_program(parser, tree.root, path, host::Columns::Keep);
        unbound_names(a, places, code, known);
    } catch (...) {
        a.diagnostics.push_back(failure_diagnostic(a, places, std::current_exception()));
        PyErr_Clear();
    }
    detail::resolve_names(a, tree.root, places, known);
}

}  // namespace

std::unique_ptr<Analysis> analyse(std::string text, const std::string &path, const KnownNames &known) {
    auto a = std::make_unique<Analysis>();
    a->text = std::move(text);
    a->bom = skip_byte_order_mark(a->text).size() == a->text.size() ? 0 : kByteOrderMark.size();
    try {
        analyse_program(*a, path, known);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (...) {
        Places places(*a);
        a->diagnostics.push_back(failure_diagnostic(*a, places, std::current_exception()));
    }
    if (a->scopes.empty()) a->scopes.emplace_back().range = {0, a->text.size()};
    std::stable_sort(a->diagnostics.begin(), a->diagnostics.end(),
                     [](const Diagnostic &x, const Diagnostic &y) { return x.range.begin < y.range.begin; });
    return a;
}

KnownNames known_names() {
    KnownNames k;
    py::dict ns = env::create_globals();
    auto add = [&](py::handle key, py::handle value) {
        if (PyUnicode_Check(key.ptr())) k.is_type[key.cast<std::string>()] = PyType_Check(value.ptr());
    };
    py::handle lookup = ns["__builtins__"];
    for (auto item : ns)
        if (!item.second.is(lookup)) add(item.first, item.second);
    if (PyDict_Check(lookup.ptr()))
        for (auto item : py::reinterpret_borrow<py::dict>(lookup)) add(item.first, item.second);
    return k;
}

}  // namespace orvel::lsp
