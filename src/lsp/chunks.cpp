// The analyser of a document: its chunks of top-level statements, each
// parsed and compiled on its own and kept until an edit touches it (see
// analysis.h), and the diagnostics made of them.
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
#include "lsp/analysis.h"
#include "lsp/analysis_internal.h"
#include "runtime/failure.h"
#include "runtime/run_source.h"

namespace orvel::lsp {

namespace py = pybind11;
using detail::Kinds;
using detail::Places;

namespace {

// A chunk ends at a top-level statement that starts a line at least this
// many lines after the chunk's first: an edit parses and compiles that much
// text again, and a whole document is compiled in pieces of that size.
constexpr size_t kChunkLines = 48;

Range shifted(Range r, size_t by, bool forward) {
    return forward ? Range{r.begin + by, r.end + by} : Range{r.begin - by, r.end - by};
}

Diagnostic shifted(Diagnostic d, size_t by, bool forward) {
    d.range = shifted(d.range, by, forward);
    if (d.related) d.related->range = shifted(d.related->range, by, forward);
    return d;
}

// ---- tokens ------------------------------------------------------------------

void lex(Analysis &a, const LineIndex &lines) {
    std::string_view program = std::string_view(a.text).substr(a.bom);
    auto stopped = [&](const lalr::SourcePosition &at) {
        a.lex_error = Places(a.text, lines, a.bom).offset(at.lineno, at.colno);
    };
    try {
        lalr::TokenStream stream = lexer().lex(program);
        while (std::optional<lalr::Token> t = stream.next()) {
            size_t begin = a.bom + size_t(t->text.data() - program.data());
            a.tokens.push_back({{begin, begin + t->text.size()}, int16_t(t->kind_id)});
        }
    } catch (const lalr::LexingError &e) {
        stopped(e.source_pos());
    } catch (const lalr::LexerLimitError &e) {
        stopped(e.source_pos());
    }
}

// Whether `text`, the bytes of a chunk at `begin`, lexes alone into the
// tokens that the whole text has there: then its parse alone is its parse in
// the whole text. A token or comment across the chunk's edges, or a byte
// order mark at its start (which a parse would skip), makes them differ.
bool lexes_alike(const Analysis &a, size_t begin, std::string_view text) {
    if (text.starts_with(kByteOrderMark)) return false;
    auto first = std::lower_bound(a.tokens.begin(), a.tokens.end(), begin,
                                  [](const Token &t, size_t o) { return t.range.begin < o; });
    if (first != a.tokens.begin() && std::prev(first)->range.end > begin) return false;
    size_t end = begin + text.size();
    auto full = first;
    try {
        lalr::TokenStream stream = lexer().lex(text);
        while (std::optional<lalr::Token> t = stream.next()) {
            size_t at = begin + size_t(t->text.data() - text.data());
            if (full == a.tokens.end() || full->range.begin != at || full->range.end != at + t->text.size() ||
                full->kind != t->kind_id)
                return false;
            ++full;
        }
    } catch (const std::exception &) {
        // Stopped where the whole text's lexer stopped, which reads no further.
        return full == a.tokens.end() && a.lex_error >= begin && a.lex_error < end;
    }
    return (full == a.tokens.end() || full->range.begin >= end) && (a.lex_error == std::string::npos || a.lex_error >= end);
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

// A failure of a parse or of the compiler: placed where a syntax error says,
// in its words; anything else at the start, in the words of orvel's failure
// line.
Diagnostic failure_diagnostic(const Analysis &a, const Places &places, std::exception_ptr error) {
    Diagnostic d;
    try {
        std::rethrow_exception(error);
    } catch (const SyntaxError &e) {
        d.range = range_at(a, places.offset(e.lineno(), e.colno()));
        d.message = e.message();
        if (!e.note().empty()) {
            Range where = d.range;
            if (e.note_place().lineno > 0)
                where = range_at(a, places.offset(e.note_place().lineno, e.note_place().colno));
            d.related = Diagnostic::Related{where, e.note()};
        }
    } catch (...) {
        d.range = range_at(a, a.bom);
        d.message = host::failure_line(describe_failure(std::current_exception()));
    }
    return d;
}

// ---- names the compiled code reads and binds --------------------------------------

struct NameUse {
    std::string name;
    int line = 0, column = 0;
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

// The line and column of the instructions at `units` (indices of 2-byte
// code units, in order) from the code's own table of positions.
void place_reads(PyObject *code, const std::vector<size_t> &units, std::vector<NameUse> &reads) {
    py::object positions = host::steal(PyObject_CallMethod(code, "co_positions", nullptr));
    py::object it = positions ? host::steal(PyObject_GetIter(positions.ptr())) : py::object();
    if (!it) {
        PyErr_Clear();
        return;
    }
    size_t unit = 0, next = 0;
    while (next < units.size()) {
        py::object p = host::steal(PyIter_Next(it.ptr()));
        if (!p) break;
        if (unit++ != units[next]) continue;
        NameUse &r = reads[reads.size() - units.size() + next++];
        if (PyTuple_Check(p.ptr()) && PyTuple_GET_SIZE(p.ptr()) == 4) {
            PyObject *line = PyTuple_GET_ITEM(p.ptr(), 0), *column = PyTuple_GET_ITEM(p.ptr(), 2);
            if (PyLong_Check(line) && PyLong_Check(column)) {
                r.line = int(PyLong_AsLong(line));
                r.column = int(PyLong_AsLong(column));
            }
        }
    }
    PyErr_Clear();
}

enum class CodeKind { Module, TypeBody, Function };

// The names `code` and the code inside it bind in the module namespace and
// read from it, by the instructions that do so.
void collect_names(PyCodeObject *code, CodeKind kind, CodeNames &out) {
    PyObject *self = reinterpret_cast<PyObject *>(code);
    py::object bytes = host::steal(PyCode_GetCode(code));
    py::object names = host::steal(PyObject_GetAttrString(self, "co_names"));
    py::object consts = host::steal(PyObject_GetAttrString(self, "co_consts"));
    if (!bytes || !names || !consts || !PyBytes_Check(bytes.ptr()) || !PyTuple_Check(consts.ptr())) {
        PyErr_Clear();
        return;
    }
    const auto *units = reinterpret_cast<const unsigned char *>(PyBytes_AS_STRING(bytes.ptr()));
    size_t size = size_t(PyBytes_GET_SIZE(bytes.ptr()));
    const void *body = kind == CodeKind::TypeBody ? code : nullptr;
    std::vector<size_t> read_units;
    auto read = [&](size_t at, int index) {
        out.reads.push_back({name_at(names.ptr(), index), 0, 0, body});
        read_units.push_back(at / 2);
    };
    int extended = 0;
    for (size_t i = 0; i + 1 < size; i += 2) {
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
        case LOAD_NAME: read(i, arg); break;
        case LOAD_GLOBAL: read(i, arg >> 1); break;  // the low bit asks for a NULL pushed first
        default: break;
        }
    }
    if (!read_units.empty()) place_reads(self, read_units, out.reads);
    for (Py_ssize_t c = 0; c < PyTuple_GET_SIZE(consts.ptr()); ++c) {
        PyObject *inner = PyTuple_GET_ITEM(consts.ptr(), c);
        if (!PyCode_Check(inner)) continue;
        auto *inner_code = reinterpret_cast<PyCodeObject *>(inner);
        // A type body runs in a namespace of its own; functions are optimised.
        collect_names(inner_code, (inner_code->co_flags & CO_OPTIMIZED) ? CodeKind::Function : CodeKind::TypeBody,
                      out);
    }
}

}  // namespace

// ---- the analyser ------------------------------------------------------------------

struct Analyser::Chunk {
    size_t begin = 0, end = 0;  // its bytes of the text
    size_t origin = 0;          // where line 1 of its trees' positions is
    bool dirty = true;          // to be parsed

    // What its parse gave: the top-level statements, or the syntax error.
    std::shared_ptr<ast::Arena> arena;
    std::vector<const ast::Node *> statements;
    std::optional<Diagnostic> syntax;

    // What compiling the statements gave. Ranges are relative to `origin`.
    std::vector<Diagnostic> compiled;
    std::set<std::string> globals;  // names bound in the module namespace
    bool star = false;
    struct Read {
        std::string name;
        Range range;
    };
    std::vector<Read> reads;  // written names read from the module namespace, not the runtime's

    void shift(size_t by, bool forward) {
        auto move = [&](size_t &o) { o = forward ? o + by : o - by; };
        move(begin);
        move(end);
        move(origin);
    }
};

struct Analyser::State {
    size_t size = 0;  // of the text last analysed
    size_t bom = 0;
    std::vector<Chunk> chunks;
};

Analyser::Analyser(std::string path, const KnownNames &known) : path_(std::move(path)), known_(known) {}
Analyser::~Analyser() = default;

namespace {

// One dirty chunk that covers the whole program.
void start_over(std::vector<Analyser::Chunk> &chunks, const Analysis &a);

class ChunkParser {
public:
    using Chunk = Analyser::Chunk;

    ChunkParser(Analysis &a, const LineIndex &lines, std::vector<Chunk> &chunks, const std::string &path,
                const KnownNames &known)
        : a_(a), lines_(lines), chunks_(chunks), path_(path), known_(known) {}

    // Parses the dirty chunks; false when one of them lexes differently
    // alone than in the whole text (only the whole text's parse can tell
    // then).
    bool parse_dirty() {
        for (size_t k = 0; k < chunks_.size(); ++k)
            if (chunks_[k].dirty) {
                size_t parts = parse(k);
                if (parts == 0) return false;
                k += parts - 1;
            }
        return true;
    }

private:
    // Parses chunk k and puts in its place the chunks its statements make;
    // how many (0 when it lexes differently alone).
    size_t parse(size_t k) {
        // How many chunks the next retry takes in: doubling keeps a statement
        // that runs to the end of a large text from being parsed again once
        // per chunk.
        size_t take = 1;
        for (;; take *= 2) {
            Chunk &c = chunks_[k];
            std::string_view text = std::string_view(a_.text).substr(c.begin, c.end - c.begin);
            if (!lexes_alike(a_, c.begin, text)) return 0;
            c.origin = c.begin;
            c.dirty = false;
            Places places(a_.text, lines_, c.origin);
            Parser parser;
            ast::Tree tree;
            try {
                tree = parser.parse(text, path_);
            } catch (...) {
                Diagnostic d = failure_diagnostic(a_, places, std::current_exception());
                // The end of the chunk's text came before the end of its
                // statement: it goes on in the next chunk.
                if (d.range.begin >= c.end && k + 1 < chunks_.size()) {
                    size_t last = std::min(k + take, chunks_.size() - 1);
                    c.end = chunks_[last].end;
                    chunks_.erase(chunks_.begin() + std::ptrdiff_t(k + 1), chunks_.begin() + std::ptrdiff_t(last + 1));
                    continue;
                }
                c.arena.reset();
                c.statements.clear();
                c.compiled.clear();
                c.syntax = shifted(d, c.origin, false);
                return 1;
            }
            return split(k, parser, tree, places);
        }
    }

    // Whether a chunk may begin with the statement at `at`: it begins its line
    // (no token, and no text but blanks, before it there).
    bool starts_line(size_t at) const {
        size_t line_start = a_.text.rfind('\n', at == 0 ? 0 : at - 1);
        line_start = line_start == std::string::npos ? a_.bom : line_start + 1;
        for (size_t i = line_start; i < at; ++i)
            if (a_.text[i] != ' ' && a_.text[i] != '\t' && a_.text[i] != '\r') return false;
        const Token *t = a_.token_starting(at);
        return t && (t == a_.tokens.data() || t[-1].range.end <= line_start);
    }

    // Groups the statements of chunk k's tree into chunks of at least
    // kChunkLines lines and compiles each.
    size_t split(size_t k, const Parser &parser, const ast::Tree &tree, const Places &places) {
        const Chunk whole = std::move(chunks_[k]);
        std::vector<const ast::Node *> statements;
        const ast::kinds::Module module = ast::as<ast::kinds::Module>(tree.root);
        if (const ast::List *body = module ? module.body() : nullptr)
            for (const ast::Value &v : body->items)
                if (const ast::Node *n = ast::as_node(v)) statements.push_back(n);

        std::vector<Chunk> parts;
        auto begin_part = [&](size_t begin) {
            Chunk &p = parts.emplace_back();
            p.begin = begin;
            p.origin = whole.origin;
            p.dirty = false;
            p.arena = tree.arena;
        };
        begin_part(whole.begin);
        int first_line = 1;
        for (size_t i = 0; i < statements.size(); ++i) {
            const ast::Node *s = statements[i];
            std::optional<size_t> at = places.of(s);
            bool boundary = at && size_t(s->lineno - first_line) >= kChunkLines && starts_line(*at);
            if (boundary) {
                // The definitions placed before the statement (anonymous
                // functions written inside it) go with it.
                size_t j = parts.back().statements.size();
                while (j > 0) {
                    std::optional<size_t> before = places.of(parts.back().statements[j - 1]);
                    if (before && *before < *at) break;
                    --j;
                }
                if (j > 0) {
                    std::vector<const ast::Node *> moved(parts.back().statements.begin() + std::ptrdiff_t(j),
                                                         parts.back().statements.end());
                    parts.back().statements.resize(j);
                    size_t line_start = a_.text.rfind('\n', *at - 1) + 1;
                    parts.back().end = line_start;
                    begin_part(line_start);
                    parts.back().statements = std::move(moved);
                    first_line = s->lineno;
                }
            }
            parts.back().statements.push_back(s);
        }
        parts.back().end = whole.end;
        for (Chunk &p : parts) compile(p, parser, places);
        chunks_.erase(chunks_.begin() + std::ptrdiff_t(k));
        chunks_.insert(chunks_.begin() + std::ptrdiff_t(k), std::make_move_iterator(parts.begin()),
                       std::make_move_iterator(parts.end()));
        return parts.size();
    }

    // Compiles a chunk's statements as a module of their own: what the
    // compiler refuses, and the names they bind and read.
    void compile(Chunk &c, const Parser &parser, const Places &places) {
        if (c.statements.empty()) return;
        ast::List *body = c.arena->list();
        for (const ast::Node *s : c.statements) body->push_back(const_cast<ast::Node *>(s));
        ast::Node *module = c.arena->make<ast::kinds::Module>({.body = body, .type_ignores = c.arena->list()});
        try {
            host::CollectorPause pause;
            py::object code = compile_program(parser, module, path_, host::Columns::Keep);
            CodeNames names;
            collect_names(reinterpret_cast<PyCodeObject *>(code.ptr()), CodeKind::Module, names);
            c.globals = std::move(names.globals);
            c.star = names.star;
            keep_reads(c, names, places);
        } catch (...) {
            c.compiled.push_back(shifted(failure_diagnostic(a_, places, std::current_exception()), c.origin, false));
            PyErr_Clear();
        }
    }

    // The reads of written names that neither a type body nor the runtime
    // binds: they must be bound in the module namespace.
    void keep_reads(Chunk &c, const CodeNames &names, const Places &places) {
        const int identifier = Kinds::get().identifier;
        std::set<size_t> seen;
        for (const NameUse &r : names.reads) {
            if (r.name.empty() || known_.contains(r.name) ||
                (r.type_body && names.type_locals.count({r.type_body, r.name})))
                continue;
            size_t at = places.offset(r.line, r.column);
            const Token *t = a_.token_starting(at);
            if (!t || t->kind != identifier || a_.slice(t->range) != r.name || !seen.insert(at).second) continue;
            c.reads.push_back({r.name, shifted(t->range, c.origin, false)});
        }
    }

    Analysis &a_;
    const LineIndex &lines_;
    std::vector<Chunk> &chunks_;
    const std::string &path_;
    const KnownNames &known_;
};

void start_over(std::vector<Analyser::Chunk> &chunks, const Analysis &a) {
    chunks.clear();
    Analyser::Chunk &all = chunks.emplace_back();
    all.begin = all.origin = a.bom;
    all.end = a.text.size();
}

// Marks the chunks an edit touches dirty, as one chunk, and moves the chunks
// after it. An edit at the border of two chunks touches both.
void apply(std::vector<Analyser::Chunk> &chunks, const Edit &e) {
    size_t lo = e.at, hi = e.at + e.removed;
    size_t i = 0;
    while (i + 1 < chunks.size() && chunks[i].end < lo) ++i;
    size_t j = i;
    while (j + 1 < chunks.size() && chunks[j + 1].begin <= hi) ++j;
    Analyser::Chunk merged;
    merged.begin = merged.origin = chunks[i].begin;
    merged.end = chunks[j].end - e.removed + e.inserted;
    chunks.erase(chunks.begin() + std::ptrdiff_t(i + 1), chunks.begin() + std::ptrdiff_t(j + 1));
    chunks[i] = std::move(merged);
    bool forward = e.inserted >= e.removed;
    size_t by = forward ? e.inserted - e.removed : e.removed - e.inserted;
    for (size_t k = i + 1; k < chunks.size(); ++k) chunks[k].shift(by, forward);
}

// The diagnostics of the chunks, and the names they read that no chunk binds.
void assemble(Analysis &a, const std::vector<Analyser::Chunk> &chunks) {
    a.parsed = true;
    std::set<std::string> globals;
    bool star = false;
    for (const Analyser::Chunk &c : chunks) {
        if (c.syntax) {
            a.parsed = false;
            a.diagnostics.push_back(shifted(*c.syntax, c.origin, true));
            continue;
        }
        for (const Diagnostic &d : c.compiled) a.diagnostics.push_back(shifted(d, c.origin, true));
        globals.insert(c.globals.begin(), c.globals.end());
        star = star || c.star;
        if (!c.statements.empty()) a.segments.push_back({c.arena, c.statements, c.origin});
    }
    // Names are judged only when every chunk parsed: a chunk that did not
    // may bind any of them.
    if (a.parsed && !star) {
        for (const Analyser::Chunk &c : chunks)
            for (const Analyser::Chunk::Read &r : c.reads) {
                if (globals.count(r.name)) continue;
                Diagnostic d;
                d.range = shifted(r.range, c.origin, true);
                d.severity = Diagnostic::Severity::Warning;
                // The host's words for the NameError a run would raise.
                d.message = "name '" + r.name + "' is not defined";
                a.diagnostics.push_back(std::move(d));
            }
    }
    std::stable_sort(a.diagnostics.begin(), a.diagnostics.end(),
                     [](const Diagnostic &x, const Diagnostic &y) { return x.range.begin < y.range.begin; });
}

}  // namespace

std::unique_ptr<Analysis> Analyser::update(std::string text, std::span<const Edit> edits) {
    auto a = std::make_unique<Analysis>();
    a->text = std::move(text);
    // orvel reads a lone carriage return in a file as a line feed (and CR LF
    // as LF, which its lexer reads alike: it skips a carriage return as a
    // blank, and the tokens that take in line breaks take in CR LF).
    for (size_t i = a->text.find('\r'); i != std::string::npos; i = a->text.find('\r', i + 1))
        if (i + 1 == a->text.size() || a->text[i + 1] != '\n') a->text[i] = '\n';
    a->bom = a->text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    LineIndex lines(a->text, LineIndex::Breaks::LineFeeds);
    lex(*a, lines);

    // The edits must lead from the last text to this one; otherwise (and at
    // first) the whole text is one dirty chunk.
    size_t size = state_ ? state_->size : 0;
    for (const Edit &e : edits) size = size - std::min(size, e.removed) + e.inserted;
    if (!state_ || state_->bom != a->bom || size != a->text.size()) {
        state_ = std::make_unique<State>();
        start_over(state_->chunks, *a);
    } else {
        for (const Edit &e : edits) apply(state_->chunks, e);
    }
    state_->size = a->text.size();
    state_->bom = a->bom;

    try {
        ChunkParser parser(*a, lines, state_->chunks, path_, known_);
        if (!parser.parse_dirty()) {
            start_over(state_->chunks, *a);
            parser.parse_dirty();
        }
    } catch (const std::bad_alloc &) {
        state_.reset();
        throw;
    } catch (...) {
        // Nothing else may leave a parse; should it, the document is parsed
        // whole next time.
        start_over(state_->chunks, *a);
        Places places(a->text, lines, a->bom);
        state_->chunks.front().dirty = false;
        state_->chunks.front().syntax = failure_diagnostic(*a, places, std::current_exception());
        state_->chunks.front().syntax = shifted(*state_->chunks.front().syntax, a->bom, false);
    }
    assemble(*a, state_->chunks);
    return a;
}

}  // namespace orvel::lsp
