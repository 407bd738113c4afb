/*
 * Answers the language server's questions about one analysed document: outline, definition,
 * references, hover, completion and semantic tokens, each as JSON in the protocol's shape. The
 * requests about one place map the cursor's offset back through the edits made since the analysis,
 * look up the occurrence or scope there, and map resulting ranges forward to the current text.
 * Completion lexes the current line itself to learn what is being written, and takes only the
 * names from the analysis. What lies in other modules is reached through callbacks that the caller
 * passes in and that may be empty. The tables at the top tie symbol and token kinds to protocol
 * numbers and are checked at compile time.
 */
#include "lsp/features.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <set>

#include "frontend/builtins.h"
#include "frontend/tokens.h"
#include "lsp/analysis_internal.h"
#include "lsp/server.h"

namespace orvel::lsp {

namespace {

// ---- tables ------------------------------------------------------------------

// The semantic token types, in the order of the legend.
enum class TokenType : uint8_t {
    Keyword, String, Number, Comment, Operator, Variable, Function, Type, Parameter, Property, Method, Namespace,
    Count
};
// Clients receive only the index of a type, so the order here must follow TokenType; the assertion
// below compares the lengths, not the order.
constexpr std::string_view kTokenTypeNames[] = {"keyword",  "string",   "number",    "comment",
                                                "operator", "variable", "function",  "class",
                                                "parameter", "property", "method",   "namespace"};
static_assert(std::size(kTokenTypeNames) == size_t(TokenType::Count), "a token type without its legend name");

// The semantic token modifiers, as bits in the order of the legend.
enum Modifier : uint32_t { kDeclaration = 1, kDefaultLibrary = 2 };
// The position of a name is the bit it stands for: "declaration" is bit 0 (value 1),
// "defaultLibrary" bit 1 (value 2). A new modifier needs the next power of two.
constexpr std::string_view kModifierNames[] = {"declaration", "defaultLibrary"};

// The protocol's numbers for each kind of symbol.
struct SymbolKindInfo {
    SymbolKind kind;
    TokenType token;
    int symbol;      // SymbolKind of documentSymbol
    int completion;  // CompletionItemKind
};
// Indexed directly by the value of SymbolKind, so a kind added to the enum needs its row at the
// same position.
constexpr SymbolKindInfo kSymbolKinds[] = {
    {SymbolKind::Variable, TokenType::Variable, 13, 6},   {SymbolKind::Function, TokenType::Function, 12, 3},
    {SymbolKind::Type, TokenType::Type, 5, 7},            {SymbolKind::Parameter, TokenType::Parameter, 13, 6},
    {SymbolKind::Module, TokenType::Namespace, 2, 9},     {SymbolKind::Method, TokenType::Method, 6, 2},
    {SymbolKind::Constructor, TokenType::Method, 9, 4},   {SymbolKind::Property, TokenType::Property, 7, 10},
    {SymbolKind::Operator, TokenType::Method, 25, 24},    {SymbolKind::Field, TokenType::Property, 8, 5},
};
// Compares each row's kind with its index, so that two swapped rows stop the build instead of
// giving symbols the wrong icons.
constexpr bool symbol_kinds_in_order() {
    for (size_t i = 0; i < std::size(kSymbolKinds); ++i)
        if (size_t(kSymbolKinds[i].kind) != i) return false;
    return true;
}
static_assert(symbol_kinds_in_order(), "kSymbolKinds is not in the order of SymbolKind");
// Does no bounds check; it relies on each kind having its row in kSymbolKinds.
const SymbolKindInfo &info(SymbolKind k) { return kSymbolKinds[size_t(k)]; }

// Completion kinds for entries that have no Symbol behind them, namely keywords and builtins, and
// so cannot take theirs from kSymbolKinds.
constexpr int kCompletionKeyword = 14;
constexpr int kCompletionFunction = 3;
constexpr int kCompletionVariable = 6;

// The token kinds of literals.
constexpr std::pair<std::string_view, TokenType> kLiteralKinds[] = {
    {"FLOAT_LITERAL", TokenType::Number},  {"INTEGER_LITERAL", TokenType::Number},
    {"HEX_LITERAL", TokenType::Number},    {"STRING_LITERAL", TokenType::String},
    {"STRING_LITERAL_II", TokenType::String},
};
// A misspelt kind would match nothing in kind_types and its literals would silently stay
// operators; this turns the mistake into a build error.
constexpr bool literal_kinds_are_terminals() {
    for (auto [kind, type] : kLiteralKinds)
        if (std::find(RULES.begin(), RULES.end(), kind) == RULES.end()) return false;
    return true;
}
static_assert(literal_kinds_are_terminals(), "kLiteralKinds names a kind that is no terminal");

// The semantic type of each token kind of the shared lexer (by kind index);
// nothing for line breaks and brackets. Identifiers are refined by what they
// name.
const std::vector<std::optional<TokenType>> &kind_types() {
    // Built on the first call and then shared, since the lexer's kinds are the same for each
    // document.
    static const std::vector<std::optional<TokenType>> types = [] {
        const std::vector<std::string> &kinds = lexer().kinds();
        // Each kind starts as an operator and the steps below overwrite the exceptions, so a new
        // punctuation token is coloured without a change here.
        std::vector<std::optional<TokenType>> out(kinds.size(), TokenType::Operator);
        for (size_t i = 0; i < kinds.size(); ++i) {
            std::string_view k = kinds[i];
            if (is_keyword_kind(k)) out[i] = TokenType::Keyword;
            for (auto [kind, type] : kLiteralKinds)
                if (k == kind) out[i] = type;
            for (const BracketKinds &b : BRACKETS)
                if (k == b.open || k == b.close) out[i] = std::nullopt;
        }
        const detail::Kinds &named = detail::Kinds::get();
        // Set after the loop so that these two entries win over whatever the loop chose for their
        // indices.
        out[size_t(named.identifier)] = TokenType::Variable;
        out[size_t(named.newline)] = std::nullopt;
        return out;
    }();
    return types;
}

// A lexer whose tokens are the texts that orvel's lexer skips (its ignore
// rules as token rules): run over the text between two tokens, it finds the
// comments there.
const lalr::Lexer &skipped_text_lexer() {
    // Allocated once and never deleted, so the reference stays valid even while other static
    // objects are being destroyed at exit.
    static const lalr::Lexer &shared = *new lalr::Lexer([] {
        std::vector<lalr::LexRule> rules;
        for (const lalr::IgnoreRule &r : ignore_rules()) rules.push_back({"SKIPPED", r.pattern, r.flags});
        return rules;
    }());
    return shared;
}

// An empty string counts as blank, which lets callers pass an empty gap between tokens without a
// separate test.
bool blank(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// ---- places ------------------------------------------------------------------

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast matters: tolower is undefined for negative values, which a plain char may hold for
    // bytes outside ASCII.
    for (char &c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Null for a symbol whose name is not written in the text, as there is no place to jump to.
json symbol_location(const View &v, const Symbol &s) {
    return s.name_range.empty() ? json() : v.location(s.name_range);
}

}  // namespace

// ---- View ----------------------------------------------------------------------

View::View(const Analysis &a, const Document &doc, std::span<const Edit> edits, PositionEncoding e, std::string uri)
    : a_(a), doc_(doc), edits_(edits), encoding_(e), uri_(std::move(uri)) {}

// Undoes the edits from the last to the first, because each edit's position counts in the text
// that the edits before it left.
size_t View::to_analysis(size_t offset) const {
    for (auto e = edits_.rbegin(); e != edits_.rend(); ++e) {
        // With an edit at 10 that removed 2 and inserted 5, offset 20 becomes 17, while 12, inside
        // the inserted text, falls back to 10. An offset before the edit is unchanged.
        if (offset >= e->at + e->inserted) offset = offset - e->inserted + e->removed;
        else if (offset > e->at) offset = e->at;
    }
    // Keeps the result a valid offset, the end of the text included.
    return std::min(offset, a_.text.size());
}

// The inverse walk, from the first edit to the last. With the same kind of edit (at 10, 2 removed,
// 5 inserted), 17 becomes 20, and 11, inside the removed text, becomes 10.
size_t View::to_current(size_t offset) const {
    for (const Edit &e : edits_) {
        if (offset >= e.at + e.removed) offset = offset - e.removed + e.inserted;
        else if (offset > e.at) offset = e.at;
    }
    return std::min(offset, doc_.text().size());
}

// The document computes positions from its current text, so both ends must go through to_current
// first.
json View::range(Range r) const {
    return json{{"start", to_json(doc_.position(to_current(r.begin), encoding_))},
                {"end", to_json(doc_.position(to_current(r.end), encoding_))}};
}

// ---- document symbols ------------------------------------------------------------

namespace {

json outline(const View &v, const Symbol &s);

// Lists the symbols of a scope in their recorded order, without those that have no written name,
// and then its fields. Calls outline for each, which comes back here for the body of a type.
json outline_of(const View &v, const Scope &scope) {
    json out = json::array();
    for (const Symbol *s : scope.order)
        if (!s->name_range.empty()) out.push_back(outline(v, *s));
    std::vector<const Symbol *> fields;
    for (const auto &[name, s] : scope.fields) fields.push_back(s);
    // The fields are keyed by name in the scope; sorting by where the name starts gives them in
    // source order.
    std::sort(fields.begin(), fields.end(),
              [](const Symbol *x, const Symbol *y) { return x->name_range.begin < y->name_range.begin; });
    for (const Symbol *s : fields) out.push_back(outline(v, *s));
    return out;
}

// The range falls back to the name when no full range is known, so that it still contains
// selectionRange, as the protocol demands. Only types get children; the locals of a function stay
// out of the outline.
json outline(const View &v, const Symbol &s) {
    json item{{"name", s.shown},
              {"detail", s.header},
              {"kind", info(s.kind).symbol},
              {"range", v.range(s.full_range.empty() ? s.name_range : s.full_range)},
              {"selectionRange", v.range(s.name_range)}};
    if (s.kind == SymbolKind::Type && s.body) item["children"] = outline_of(v, *s.body);
    return item;
}

}  // namespace

json document_symbols(const View &v) { return outline_of(v, v.analysis().module()); }

// ---- definition, references, hover -------------------------------------------------

std::optional<ModuleName> module_name_at(const View &v, size_t offset) {
    // An occurrence that refers to a module directly comes first; otherwise the module its symbol
    // was bound from is used. An empty name in the result means the module itself, and no result
    // means the place has nothing to do with another module.
    const Analysis &a = v.analysis();
    const Occurrence *o = a.occurrence_at(v.to_analysis(offset));
    if (!o) return std::nullopt;
    if (o->module) return ModuleName{*o->module, o->names_module ? "" : std::string(a.slice(o->range))};
    if (o->symbol && !o->symbol->module.empty())
        return ModuleName{o->symbol->module, o->symbol->kind == SymbolKind::Module ? "" : o->symbol->name};
    return std::nullopt;
}

json definition(const View &v, size_t offset, const ModuleFinder &modules) {
    // The finder goes first, so a name bound by an import leads to its definition in the other
    // module. If it finds nothing, the search falls back to the place in this document where the
    // name is bound.
    if (std::optional<ModuleName> m = module_name_at(v, offset); m && modules)
        if (std::optional<json> found = modules(m->module, m->name)) return *found;
    const Occurrence *o = v.analysis().occurrence_at(v.to_analysis(offset));
    if (!o || !o->symbol) return json();
    return symbol_location(v, *o->symbol);
}

json references(const View &v, size_t offset, bool include_declaration) {
    json out = json::array();
    const Occurrence *o = v.analysis().occurrence_at(v.to_analysis(offset));
    if (!o || !o->symbol) return out;
    // The declaration is recognised by its range being the symbol's name range; the other uses are
    // listed in either case.
    for (Range r : o->symbol->uses)
        if (include_declaration || r != o->symbol->name_range) out.push_back(v.location(r));
    return out;
}

// Tries three sources in turn: the header that the other module gives, the header of the symbol in
// this document, and the signature and description of a builtin. With none of them the answer is
// null.
json hover(const View &v, size_t offset, const ModuleHeader &modules) {
    const Occurrence *o = v.analysis().occurrence_at(v.to_analysis(offset));
    if (!o) return json();
    std::optional<ModuleName> elsewhere = module_name_at(v, offset);
    std::optional<std::string> there;
    // A module itself has an empty name and is not looked up, so its hover comes from the local
    // symbol, if there is one.
    if (elsewhere && !elsewhere->name.empty() && modules) there = modules(elsewhere->module, elsewhere->name);
    std::string text;
    if (there) {
        text = "```orvel\n" + *there + "\n```";
    } else if (o->symbol && !o->symbol->header.empty()) {
        text = "```orvel\n" + o->symbol->header + "\n```";
    } else if (o->builtin) {
        text = "```orvel\n" + std::string(o->builtin->signature) + "\n```\n\n" + std::string(o->builtin->description);
    } else {
        return json();
    }
    return json{{"contents", {{"kind", "markdown"}, {"value", text}}}, {"range", v.range(o->range)}};
}

// ---- completion -------------------------------------------------------------------

namespace {

// What the text just before the cursor asks for.
struct CompletionContext {
    enum class Kind { None, Names, Members, Attributes } kind = Kind::None;
    size_t prefix_start = 0;  // where the word being written starts (current text)
    std::vector<std::string> path;  // Attributes: the names before the last ".", as in `a.b.`
};

// The names of `a.b.` when the tokens before `dot` are such a chain of
// names (the first not itself after a "."); nothing otherwise.
std::vector<std::string> dotted_path(const std::vector<lalr::Token> &tokens, size_t dot) {
    // Walks left from the dot two tokens at a time. For `a.b.` with dot at 3 it takes b, sees the
    // dot at 1, then takes a and stops at the start, giving {a, b}. For `f().a.` it takes a, finds
    // a dot before it but no name before that, and returns nothing, since the value of a call is
    // unknown here.
    const detail::Kinds &kinds = detail::Kinds::get();
    std::vector<std::string> path;
    size_t i = dot;
    while (i > 0 && tokens[i - 1].kind_id == kinds.identifier && !tokens[i - 1].text.starts_with("$")) {
        path.insert(path.begin(), std::string(tokens[i - 1].text));
        if (i < 2 || tokens[i - 2].kind_id != kinds.dot) return path;
        i -= 2;
    }
    return {};
}

// Lexes the cursor's line up to the cursor with orvel's lexer: inside a
// string or a comment nothing is completed, after "$" the members of the
// type, after "." the attributes of a chain of names, elsewhere names.
CompletionContext completion_context(std::string_view text, size_t offset) {
    // The search starts one before the cursor, because a line break right at the cursor ends this
    // line and does not begin it. The case of offset 0 is kept apart to avoid wrapping below zero.
    size_t line_start = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    line_start = line_start == std::string_view::npos || offset == 0 ? 0 : line_start + 1;
    std::string_view line = text.substr(line_start, offset - line_start);
    // The tokens' texts are views into the line, so subtracting the data pointers gives a token's
    // column in bytes.
    std::vector<lalr::Token> tokens;
    try {
        lalr::TokenStream stream = lexer().lex(line);
        while (std::optional<lalr::Token> t = stream.next()) tokens.push_back(*t);
    } catch (const std::exception &) {
        return {};  // an open string
    }
    CompletionContext c{CompletionContext::Kind::Names, offset, {}};
    // No tokens but some text means that the line so far is skipped text such as a comment, where
    // nothing is offered.
    if (tokens.empty()) return blank(line) ? c : CompletionContext{};
    const lalr::Token &last = tokens.back();
    size_t last_end = size_t(last.text.data() - line.data()) + last.text.size();
    // Text after the last token is either white space, after which a new name starts at the
    // cursor, or a comment, where nothing is offered.
    if (last_end < line.size()) return blank(line.substr(last_end)) ? c : CompletionContext{};
    const detail::Kinds &kinds = detail::Kinds::get();
    bool after_dot = tokens.size() > 1 && tokens[tokens.size() - 2].kind_id == kinds.dot;
    if (last.kind_id == kinds.dot || (last.kind_id == kinds.identifier && after_dot)) {
        // The dot is the last token in `a.b.` and the one before it in `a.b.c`.
        size_t dot = last.kind_id == kinds.dot ? tokens.size() - 1 : tokens.size() - 2;
        std::vector<std::string> path = dotted_path(tokens, dot);
        // After a dot that does not follow a plain chain of names nothing is offered, rather than
        // names that cannot stand there.
        if (path.empty() || last.text.starts_with("$")) return {};
        // In `a.b.c` the word to replace starts at c; right after the dot it is still empty and
        // starts at the cursor.
        size_t start = last.kind_id == kinds.dot ? offset : line_start + size_t(last.text.data() - line.data());
        return {CompletionContext::Kind::Attributes, start, std::move(path)};
    }
    if (last.kind_id == kinds.dollar) return {CompletionContext::Kind::Members, offset, {}};
    // Keywords count as words too, since a complete keyword may be the beginning of a longer name.
    if (last.kind_id == kinds.identifier || is_keyword_kind(last.kind)) {
        size_t start = line_start + size_t(last.text.data() - line.data());
        // One past the "$", so that the sign is neither compared with the member names nor
        // replaced by the completion.
        if (last.text.starts_with("$")) return {CompletionContext::Kind::Members, start + 1, {}};
        return {CompletionContext::Kind::Names, start, {}};
    }
    return c;
}

// Collects completion items for one request. The prefix and the range to replace must be set
// before the first add, because each item is filtered by the one and carries the other.
struct Items {
    json list = json::array();
    std::set<std::string> seen;
    std::string prefix;  // lower case
    json replace;        // the range the completed word replaces
    size_t limit = 2000;
    bool incomplete = false;

    void add(const std::string &label, int kind, std::string_view detail, std::string_view documentation = {}) {
        // Only the first item with a given label is kept, so callers add the nearest meaning
        // first. The comparison with the prefix ignores case, the one between labels does not.
        if (!lower(label).starts_with(prefix) || !seen.insert(label).second) return;
        // The flag is set only when a further match is turned away: exactly 2000 matches still
        // make a complete list, and the next one tells the client to ask again as the word grows.
        if (list.size() >= limit) {
            incomplete = true;
            return;
        }
        json item{{"label", label}, {"kind", kind}, {"textEdit", {{"range", replace}, {"newText", label}}}};
        if (!detail.empty()) item["detail"] = std::string(detail);
        if (!documentation.empty()) item["documentation"] = std::string(documentation);
        list.push_back(std::move(item));
    }
};

// Leaves out symbols without a written name, and operators and constructors, which are not offered
// by name.
bool completable(const Symbol &s) {
    return !s.name_range.empty() && s.kind != SymbolKind::Operator && s.kind != SymbolKind::Constructor;
}

// The attributes offered after `path.`, whose first name `using` bound: the
// next parts of the dotted names the program imports, and what `modules`
// finds in the module they lead to.
void module_attributes(const Analysis &a, const Scope &here, const std::vector<std::string> &path,
                       const ModuleMembers &modules, Items &items) {
    const Symbol *root = a.visible(here, path.front());
    // Nothing is offered when the first name is unknown here or did not come from a module, nor
    // when its module path starts with a dot.
    if (!root || root->module.empty() || root->module[0] == '.') return;
    // `using a.b` binds a, the first module of the chain; `using x in m`
    // binds x, an attribute of m.
    std::string module = root->kind == SymbolKind::Module ? root->name : root->module;
    std::vector<std::string> attributes(path.begin() + 1, path.end());
    if (root->kind != SymbolKind::Module) attributes.insert(attributes.begin(), root->name);
    // Follows the chain for as long as it names imported modules. With `using a.b` and the path
    // `a.b`, module starts as "a", "a.b" is among the imports, so module becomes "a.b" and no
    // attributes remain. What is left over are attributes to resolve inside the module.
    size_t followed = 0;
    while (followed < attributes.size() && a.imported.count(module + "." + attributes[followed]))
        module += "." + attributes[followed++];
    attributes.erase(attributes.begin(), attributes.begin() + std::ptrdiff_t(followed));
    // Only a path that is itself a module can lead on to submodules. With module "a" and an import
    // "a.b.c" the item is "b"; the test for the dot keeps out "ab.c", which merely starts with the
    // same letters.
    if (attributes.empty())
        for (const std::string &m : a.imported)
            if (m.size() > module.size() + 1 && m.starts_with(module) && m[module.size()] == '.') {
                std::string next = m.substr(module.size() + 1);
                items.add(next.substr(0, next.find('.')), info(SymbolKind::Module).completion, m);
            }
    if (!modules) return;
    // The last argument tells whether the word being written starts with an underscore.
    for (const ModuleMember &m : modules(module, attributes, items.prefix.starts_with("_")))
        items.add(m.name, info(m.kind).completion, m.detail);
}

}  // namespace

json completion(const View &v, size_t offset, const ModuleMembers &modules) {
    const std::string &text = v.document().text();
    // An offset beyond the end would make the substr calls below throw or count wrongly.
    offset = std::min(offset, text.size());
    CompletionContext c = completion_context(text, offset);
    Items items;
    if (c.kind == CompletionContext::Kind::None) return json{{"isIncomplete", false}, {"items", items.list}};
    // The prefix runs from the start of the word to the cursor only; anything after the cursor is
    // neither compared nor replaced.
    items.prefix = lower(std::string_view(text).substr(c.prefix_start, offset - c.prefix_start));
    items.replace = json{{"start", to_json(v.document().position(c.prefix_start, v.encoding()))},
                         {"end", to_json(v.document().position(offset, v.encoding()))}};
    const Analysis &a = v.analysis();
    // The cursor is an offset in the current text, while scopes are known in the analysed text.
    const Scope &here = a.scope_at(v.to_analysis(offset));
    if (c.kind == CompletionContext::Kind::Attributes) {
        module_attributes(a, here, c.path, modules, items);
    } else if (c.kind == CompletionContext::Kind::Members) {
        // Climbs from the cursor's scope to the nearest enclosing type, so "$" works inside
        // methods and their nested scopes. Outside a type the list stays empty.
        const Scope *type = &here;
        while (type && type->kind != Scope::Kind::Type) type = type->parent;
        if (type) {
            for (const Symbol *s : type->order)
                if (completable(*s)) items.add(s->name, info(s->kind).completion, s->header);
            for (const auto &[name, s] : type->fields) items.add(name, info(s->kind).completion, s->header);
        }
    } else {
        // Goes from the innermost scope outwards, so that add keeps the inner of two equal names.
        // Builtins and keywords come last and give way to the program's own names.
        for (const Scope *s = &here; s; s = s->parent) {
            // Names in a type's body are offered plainly only directly in that body; from a scope
            // nested in it they are left out.
            if (s->kind == Scope::Kind::Type && s != &here) continue;
            for (const Symbol *sym : s->order)
                if (completable(*sym)) items.add(sym->name, info(sym->kind).completion, sym->header);
        }
        for (const BuiltinInfo &b : builtins())
            items.add(std::string(b.name), b.signature.find('(') == std::string_view::npos ? kCompletionVariable
                                                                                           : kCompletionFunction,
                      b.signature, b.description);
        for (const std::string &k : keywords()) items.add(k, kCompletionKeyword, {});
    }
    return json{{"isIncomplete", items.incomplete}, {"items", std::move(items.list)}};
}

// ---- semantic tokens -----------------------------------------------------------------

json semantic_tokens_legend() {
    // Built from the same tables that semantic_tokens numbers its output by, so the client decodes
    // indices and bits with the matching names.
    json types = json::array(), modifiers = json::array();
    for (std::string_view t : kTokenTypeNames) types.push_back(std::string(t));
    for (std::string_view m : kModifierNames) modifiers.push_back(std::string(m));
    return json{{"tokenTypes", types}, {"tokenModifiers", modifiers}};
}

namespace {

struct Coloured {
    Range range;
    TokenType type;
    uint32_t modifiers;
};

// The comments in the skipped text `gap` that starts at `at`.
void comments(std::string_view gap, size_t at, std::vector<Coloured> &out) {
    // Spares the lexer the common case of plain space or nothing between two tokens.
    if (blank(gap)) return;
    try {
        lalr::TokenStream stream = skipped_text_lexer().lex(gap);
        while (std::optional<lalr::Token> t = stream.next()) {
            // The skipping rules also match white space, which comes out as tokens of its own.
            if (blank(t->text)) continue;
            size_t begin = at + size_t(t->text.data() - gap.data());
            out.push_back({{begin, begin + t->text.size()}, TokenType::Comment, 0});
        }
    } catch (const std::exception &) {
        // Text the lexer refused: no comment.
    }
}

// The order of the tests decides: a symbol of the program wins over a builtin or library name. An
// identifier with nothing known about it is coloured as a variable.
std::pair<TokenType, uint32_t> identifier_type(const Occurrence &o) {
    uint32_t modifiers = o.definition ? uint32_t(kDeclaration) : 0u;
    if (o.symbol) return {info(o.symbol->kind).token, modifiers};
    if (o.member) return {TokenType::Property, modifiers};
    if (o.names_module) return {TokenType::Namespace, modifiers};
    if (o.builtin || o.library) return {o.library_type ? TokenType::Type : TokenType::Function, kDefaultLibrary};
    return {TokenType::Variable, modifiers};
}

}  // namespace

// Runs in two passes: first the tokens and the comments between them are gathered in text order,
// then they are encoded relative to each other. Offsets of the analysed text are used as they are,
// without to_current, so the analysis must belong to the document's present text.
json semantic_tokens(const View &v) {
    const Analysis &a = v.analysis();
    const std::vector<std::optional<TokenType>> &types = kind_types();
    const int identifier = detail::Kinds::get().identifier;
    std::vector<Coloured> coloured;
    coloured.reserve(a.tokens.size());
    // Starts behind a byte order mark, which would otherwise be taken for skipped text.
    size_t previous_end = a.bom;
    for (const Token &t : a.tokens) {
        comments(a.slice({previous_end, t.range.begin}), previous_end, coloured);
        // Moved on before the test of the type, since line breaks and brackets get no colour but
        // still end the gap.
        previous_end = t.range.end;
        std::optional<TokenType> type = types[size_t(t.kind)];
        if (!type) continue;
        Range r = detail::word(a, t);
        uint32_t modifiers = 0;
        if (t.kind == identifier) {
            // The occurrence must cover exactly this word; one that merely contains the position
            // says nothing about its type.
            if (const Occurrence *o = a.occurrence_at(r.begin); o && o->range == r)
                std::tie(type, modifiers) = identifier_type(*o);
        }
        coloured.push_back({r, *type, modifiers});
    }
    // The text after the last token, where a closing comment may stand; without tokens this is the
    // whole text.
    comments(a.slice({previous_end, a.text.size()}), previous_end, coloured);

    // Relative positions, one line at a time (a block comment is split at
    // its line breaks).
    json data = json::array();
    PositionCursor position(v.document(), v.encoding());
    Position last;
    auto emit = [&](Range r, const Coloured &c) {
        Position p = position(r.begin);
        size_t length = code_units(a.slice(r), v.encoding());
        // Returns before last is changed, because the next token must be relative to one that was
        // really sent.
        if (length == 0) return;
        data.push_back(p.line - last.line);
        data.push_back(p.line == last.line ? p.character - last.character : p.character);
        data.push_back(length);
        data.push_back(int(c.type));
        data.push_back(c.modifiers);
        last = p;
    };
    for (const Coloured &c : coloured) {
        std::string_view rest = a.slice(c.range);
        // For "ab\r\ncd" this emits 0 to 2 and then 4 to 6. After the last piece find_first_not_of
        // gives npos, which ends the loop.
        for (size_t begin = 0; begin < rest.size();) {
            size_t end = std::min(rest.find_first_of("\r\n", begin), rest.size());
            emit({c.range.begin + begin, c.range.begin + end}, c);
            begin = rest.find_first_not_of("\r\n", end);
        }
    }
    return json{{"data", std::move(data)}};
}

}  // namespace orvel::lsp
