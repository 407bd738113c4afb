// The places and tokens of an analysis, and its names.
#include "lsp/analysis.h"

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

// Keeps a view of the text and a reference to the line index, so both must outlive this object.
// The line of the origin is looked up once here, as every later lookup counts from it.
Places::Places(std::string_view text, const LineIndex &lines, size_t origin)
    : text_(text), lines_(lines), origin_(origin), origin_line_(lines.line_of(origin)) {}

size_t Places::offset(int lineno, int colno) const {
    size_t line = origin_line_ + size_t(std::max(lineno, 1) - 1);
    if (line >= lines_.line_count()) return text_.size();
    // The first line starts at the origin (after a byte order mark).
    size_t start = line == origin_line_ ? origin_ : lines_.line_start(line);
    // Leaves out the line feed that ends the line; the last line has none to leave out.
    size_t end = line + 1 < lines_.line_count() ? lines_.line_start(line + 1) - 1 : text_.size();
    std::string_view content = text_.substr(start, end - start);
    size_t chars = size_t(std::max(colno, 1) - 1);
    if (content.size() <= 4 * kStride) return start + char_offset(content, chars);
    std::vector<size_t> &marks = marks_[line];
    // Marks are relative to the line's start and made once per line. Continuation bytes are not
    // counted, so a mark never falls inside a character.
    if (marks.empty())
        for (size_t i = 0, n = 0; i < content.size(); ++i)
            if (!utf8_continuation(content[i]) && n++ % kStride == 0) marks.push_back(i);
    // Column 151 means 150 characters to skip: k is 2, the mark of character 128, and 22 are left
    // to count. On a line of 100 characters only marks 0 and 1 exist, so k is held at 1.
    size_t k = std::min(chars / kStride, marks.size() - 1);
    return start + marks[k] + char_offset(content.substr(marks[k]), chars - k * kStride);
}

std::optional<size_t> Places::of(const ast::Node *n) const {
    // offset() would raise such numbers to 1 and so give a real but wrong place.
    if (!n->has_pos || n->lineno < 1 || n->col_offset < 1) return std::nullopt;
    return offset(n->lineno, n->col_offset);
}

const Kinds &Kinds::get() {
    static const Kinds kinds = [] {
        const lalr::Lexer &l = lexer();
        Kinds k{l.kind_id("IDENTIFIER"), l.kind_id("LBRACE"), l.kind_id("RBRACE"),
                l.kind_id("NEWLINE"),    l.kind_id("DOT"),    l.kind_id("DOLLAR"), {}, {}};
        // Braces have fields of their own, so their pair is kept out of the nesting list.
        for (const BracketKinds &b : BRACKETS)
            if (l.kind_id(b.open) != k.lbrace) k.nesting.emplace_back(l.kind_id(b.open), l.kind_id(b.close));
        k.definers = {{l.kind_id("FUNC"), false, SymbolKind::Method},
                      {l.kind_id("ATTR"), false, SymbolKind::Property},
                      {l.kind_id("TYPE"), false, SymbolKind::Type},
                      {l.kind_id("OPERATOR"), true, SymbolKind::Operator}};
        return k;
    }();
    return kinds;
}

const Kinds::Definer *Kinds::definer(int kind) const {
    for (const Definer &d : definers)
        if (d.keyword == kind) return &d;
    return nullptr;
}

Range word(const Analysis &a, const Token &t) {
    Range r = t.range;
    auto blank = [&](size_t i) {
        char c = a.text[i];
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    };
    while (r.begin < r.end && blank(r.begin)) ++r.begin;
    while (r.end > r.begin && blank(r.end - 1)) --r.end;
    // A token made only of blanks shrinks to nothing, so its whole range is given instead: "\n}"
    // at 10 to 12 becomes 11 to 12, but a lone "\n" at 10 to 11 stays.
    return r.empty() ? t.range : r;
}

}  // namespace detail

const Token *Analysis::token_starting(size_t offset) const {
    // The binary search relies on tokens being in text order, as the lexer yields them.
    auto it = std::lower_bound(tokens.begin(), tokens.end(), offset,
                               [](const Token &t, size_t o) { return t.range.begin < o; });
    return it != tokens.end() && it->range.begin == offset ? &*it : nullptr;
}

const Occurrence *Analysis::occurrence_at(size_t offset) const {
    // Finds the first occurrence that begins after the offset; the one before it is the only
    // candidate. Where 3 to 6 meets 6 to 8, offset 6 gives the second.
    auto it = std::upper_bound(occurrences.begin(), occurrences.end(), offset,
                               [](size_t o, const Occurrence &c) { return o < c.range.begin; });
    if (it == occurrences.begin()) return nullptr;
    --it;
    return it->range.contains(offset) ? &*it : nullptr;
}

// Needs the module scope to exist, so names must be resolved first. A scope from 10 to 20 holds
// offset 20 but not 10, which belongs to its parent.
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

const Symbol *Analysis::visible(const Scope &scope, std::string_view name) const {
    std::string key(name);
    for (const Scope *s = &scope; s; s = s->parent) {
        // A type's body is no scope for the functions inside it.
        if (s->kind == Scope::Kind::Type && s != &scope) continue;
        // The first hit wins, so an inner binding hides an outer one.
        if (auto it = s->names.find(key); it != s->names.end()) return it->second;
    }
    return nullptr;
}

void resolve(Analysis &a, const KnownNames &known) {
    if (a.resolved) return;
    a.resolved = true;
    LineIndex lines(a.text, LineIndex::Breaks::LineFeeds);
    detail::resolve_names(a, lines, known);
}

std::unique_ptr<Analysis> analyse(std::string text, const std::string &path, const KnownNames &known) {
    // A new analyser has no earlier text, so all of it is parsed as one chunk. The result outlives
    // the analyser because its segments share ownership of the trees.
    std::unique_ptr<Analysis> a = Analyser(path, known).update(std::move(text), {});
    resolve(*a, known);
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
