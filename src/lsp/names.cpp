// The names of a parsed program: which scope binds each name, where, and
// which written name refers to which binding, by the host's rules of scope
// (a name bound anywhere in a function is local to all of it unless declared
// `extern`; a type's body is no scope for the functions inside it).
//
// Only names written in the source take part as occurrences: the front end
// also builds names nobody wrote (the "range" of `0 .. 3`, the "self" of
// `$x`), and a name counts as written exactly when an identifier token of its
// text starts at its position.
#include <algorithm>

#include "ast/visitor.h"
#include "frontend/tokens.h"
#include "lsp/analysis_internal.h"

namespace orvel::lsp::detail {

namespace {

using ast::Kind;
using ast::Node;
namespace kinds = ast::kinds;

// Whether a name or attribute of the context `ctx` is bound: Store or Del.
bool binds(const Node *ctx) {
    return ctx && (ctx->kind == Kind::Store || ctx->kind == Kind::Del);
}

// Collapses the blanks and line breaks of a definition's first part into
// single blanks.
std::string one_line(std::string_view text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// The bytes of the written tokens at the positions of each node and below
// it, by node: begin past end where there are none.
class Extents : public ast::Visitor<Extents> {
public:
    Extents(const Analysis &a, const Places &places, std::unordered_map<const Node *, Range> &out)
        : a_(a), places_(places), out_(out), nothing_{a.text.size(), 0} {}

    void generic_visit(const Node *n) {
        Range outer = now_;
        now_ = nothing_;
        std::optional<size_t> at = places_.of(n);
        if (const Token *t = at ? a_.token_starting(*at) : nullptr) now_ = t->range;
        ast::Visitor<Extents>::generic_visit(n);
        out_[n] = now_;
        now_ = {std::min(outer.begin, now_.begin), std::max(outer.end, now_.end)};
    }

private:
    const Analysis &a_;
    const Places &places_;
    std::unordered_map<const Node *, Range> &out_;
    const Range nothing_;
    Range now_ = nothing_;
};

class Resolver : public ast::Visitor<Resolver> {
public:
    // Binding runs first over the whole tree, so that every use can see
    // bindings that come after it in the text.
    enum class Phase { Bind, Use };

    Resolver(Analysis &a, const LineIndex &lines, const KnownNames &known)
        : a_(a), lines_(lines), known_(known), kinds_(Kinds::get()) {}

    void run() {
        Scope &top = a_.scopes.emplace_back();
        top.range = {0, a_.text.size()};
        for (Phase p : {Phase::Bind, Phase::Use}) {
            phase_ = p;
            current_ = &top;
            for (const Segment &s : a_.segments) {
                Places places(a_.text, lines_, s.origin);
                places_ = &places;
                for (const Node *stmt : s.statements) visit(stmt);
            }
            places_ = nullptr;
        }
        std::sort(a_.occurrences.begin(), a_.occurrences.end(),
                  [](const Occurrence &x, const Occurrence &y) { return x.range.begin < y.range.begin; });
        for (Symbol &s : a_.symbols)
            std::sort(s.uses.begin(), s.uses.end(), [](Range x, Range y) { return x.begin < y.begin; });
    }

    void visit_FunctionDef(const Node *n) { function_definition(n->as<kinds::FunctionDef>()); }
    void visit_AsyncFunctionDef(const Node *n) { function_definition(n->as<kinds::AsyncFunctionDef>()); }
    void visit_Lambda(const Node *n) {
        kinds::Lambda lambda = n->as<kinds::Lambda>();
        function(n, nullptr, lambda.args(), nullptr, nullptr, lambda.body());
    }

    void visit_ClassDef(const Node *n) {
        kinds::ClassDef c = n->as<kinds::ClassDef>();
        visit_value(c.decorator_list_field());
        visit_value(c.bases_field());
        visit_value(c.keywords_field());
        Range whole;
        Symbol *sym = definition(n, c.name(), SymbolKind::Type, whole);
        Scope &body = enter(n, Scope::Kind::Type, sym);
        if (phase_ == Phase::Bind) {
            body.range = whole.empty() ? extent(n) : whole;
            if (sym && !sym->body) sym->body = &body;
        }
        visit_value(c.body_field());
        leave(body);
    }

    void visit_Name(const Node *n) {
        kinds::Name name = n->as<kinds::Name>();
        const std::string *id = name.id();
        if (!id) return;
        std::optional<Range> written = written_name(n, *id);
        if (phase_ == Phase::Bind) {
            if (binds(name.ctx()))
                bind(binding_scope(*id), *id, current_->kind == Scope::Kind::Type ? SymbolKind::Field : SymbolKind::Variable,
                     written);
            return;
        }
        if (!written) return;
        Occurrence o = lookup(current_, *id);
        use(*written, o);
        if (o.symbol && o.symbol->kind == SymbolKind::Module) module_parts(*written, o.symbol->name);
    }

    // `$x`: the member x of the type whose method this is.
    void visit_Attribute(const Node *n) {
        kinds::Attribute attribute = n->as<kinds::Attribute>();
        visit_value(attribute.value_field());
        const std::string *attr = attribute.attr();
        Scope *type = enclosing_type();
        if (!attr || !type) return;
        std::optional<size_t> at = places_->of(n);
        const Token *t = at ? a_.token_starting(*at) : nullptr;
        if (!t || t->kind != kinds_.identifier || a_.slice(t->range) != "$" + *attr) return;
        if (phase_ == Phase::Bind) {
            if (binds(attribute.ctx()) && !type->names.count(*attr) && !type->fields.count(*attr)) {
                Symbol &s = new_symbol(*attr, SymbolKind::Field, type);
                s.name_range = t->range;
                s.shown = "$" + *attr;
                s.full_range = t->range;
                s.header = line_of(t->range);
                type->fields[*attr] = &s;
            }
            return;
        }
        Occurrence o;
        o.range = t->range;
        o.member = true;
        if (auto it = type->names.find(*attr); it != type->names.end()) o.symbol = it->second;
        else if (auto f = type->fields.find(*attr); f != type->fields.end()) o.symbol = f->second;
        record(o);
    }

    void visit_Import(const Node *n) { imports(n, n->as<kinds::Import>().names(), ""); }

    void visit_ImportFrom(const Node *n) {
        kinds::ImportFrom from = n->as<kinds::ImportFrom>();
        std::string module(static_cast<size_t>(level_of(from.level())), '.');
        if (const std::string *m = from.module()) module += *m;
        imports(n, from.names(), module);
    }

    void visit_Global(const Node *n) {
        const ast::List *names = n->as<kinds::Global>().names();
        if (!names) return;
        size_t from = token_index(n);
        for (const ast::Value &v : names->items) {
            const std::string *id = ast::as_string(v);
            if (!id) continue;
            if (phase_ == Phase::Bind) {
                current_->globals.push_back(*id);
                continue;
            }
            if (std::optional<Range> r = find_identifier(from, *id)) use(*r, lookup(current_, *id));
        }
    }

    void visit_ExceptHandler(const Node *n) {
        kinds::ExceptHandler handler = n->as<kinds::ExceptHandler>();
        visit_value(handler.type_field());
        if (const std::string *name = handler.name()) {
            std::optional<Range> r = find_identifier(token_index(n), *name);
            if (phase_ == Phase::Bind) bind(binding_scope(*name), *name, SymbolKind::Variable, r);
            else if (r) use(*r, lookup(current_, *name));
        }
        visit_value(handler.body_field());
    }

private:
    // ---- scopes --------------------------------------------------------------

    Scope &enter(const Node *n, Scope::Kind kind, Symbol *owner) {
        Scope *s;
        if (phase_ == Phase::Bind) {
            s = &a_.scopes.emplace_back();
            s->kind = kind;
            s->parent = current_;
            s->owner = owner;
            current_->children.push_back(s);
            scopes_[n] = s;
        } else {
            s = scopes_.at(n);
        }
        current_ = s;
        return *s;
    }
    void leave(Scope &s) { current_ = s.parent; }

    Scope *enclosing_type() const {
        for (Scope *s = current_; s; s = s->parent)
            if (s->kind == Scope::Kind::Type) return s;
        return nullptr;
    }

    bool declared_global(const Scope *s, const std::string &name) const {
        return std::find(s->globals.begin(), s->globals.end(), name) != s->globals.end();
    }

    // Where a binding of `name` in the current scope goes.
    Scope *binding_scope(const std::string &name) {
        return declared_global(current_, name) ? &a_.scopes.front() : current_;
    }

    // What `name` read in `from` refers to.
    Occurrence lookup(Scope *from, const std::string &name) const {
        Occurrence o;
        for (Scope *s = from; s; s = s->parent) {
            if (s->kind == Scope::Kind::Type && s != from) continue;
            if (declared_global(s, name)) {
                s = &a_.scopes.front();
                if (auto it = s->names.find(name); it != s->names.end()) o.symbol = it->second;
                break;
            }
            if (auto it = s->names.find(name); it != s->names.end()) {
                o.symbol = it->second;
                break;
            }
        }
        if (!o.symbol) {
            o.builtin = builtin_info(name);
            auto known = known_.is_type.find(name);
            o.library = known != known_.is_type.end();
            o.library_type = o.library && known->second;
        }
        return o;
    }

    // ---- bindings ------------------------------------------------------------

    Symbol &new_symbol(const std::string &name, SymbolKind kind, Scope *scope) {
        Symbol &s = a_.symbols.emplace_back();
        s.name = name;
        s.shown = name;
        s.kind = kind;
        s.scope = scope;
        return s;
    }

    // Binds `name` in `s`: the first binding makes the symbol; the first
    // written one gives its place.
    Symbol *bind(Scope *s, const std::string &name, SymbolKind kind, std::optional<Range> written) {
        auto it = s->names.find(name);
        Symbol *sym;
        if (it == s->names.end()) {
            sym = &new_symbol(name, kind, s);
            s->names.emplace(name, sym);
            s->order.push_back(sym);
        } else {
            sym = it->second;
        }
        if (written && sym->name_range.empty()) {
            sym->kind = kind;
            sym->name_range = *written;
            sym->shown = std::string(a_.slice(*written));
            sym->full_range = *written;
            sym->header = line_of(*written);
        }
        return sym;
    }

    void use(Range r, Occurrence o) {
        o.range = r;
        record(o);
    }

    void record(Occurrence o) {
        if (o.symbol) {
            o.definition = o.range == o.symbol->name_range;
            o.symbol->uses.push_back(o.range);
        }
        a_.occurrences.push_back(o);
    }

    // A function definition (FunctionDef or AsyncFunctionDef, alike but for
    // their kind).
    template <class Def>
    void function_definition(Def def) {
        visit_value(def.decorator_list_field());
        function(def.node(), def.name(), def.args(), def.returns(), def.body(), nullptr);
    }

    // A function (with its name) or a lambda (without): its decorations,
    // defaults and annotations belong to the scope around it, its
    // parameters and body to its own. A function's decorations are visited
    // before.
    void function(const Node *n, const std::string *name, const Node *args, const Node *returns,
                  const ast::List *body, const Node *expression) {
        if (kinds::arguments a = ast::as<kinds::arguments>(args)) {
            visit_value(a.defaults_field());
            visit_value(a.kw_defaults_field());
            for_each_param(a, [&](const Node *p) {
                if (kinds::arg param = ast::as<kinds::arg>(p); param && param.annotation()) visit(param.annotation());
            });
        }
        if (returns) visit(returns);
        Range whole;
        Symbol *sym = n->kind == Kind::Lambda ? nullptr : definition(n, name, SymbolKind::Function, whole);
        Scope &scope = enter(n, Scope::Kind::Function, sym);
        if (phase_ == Phase::Bind) {
            scope.range = whole.empty() ? extent(n) : whole;
            if (sym && !sym->body) sym->body = &scope;
        }
        if (kinds::arguments a = ast::as<kinds::arguments>(args))
            for_each_param(a, [&](const Node *p) { parameter(p); });
        if (body) {
            for (const ast::Value &v : body->items)
                if (const Node *stmt = ast::as_node(v)) visit(stmt);
        }
        if (expression) visit(expression);
        leave(scope);
    }

    // The parameters of `args`: positional, keyword-only, then the variadic
    // and the keyword-variadic one.
    template <class F>
    void for_each_param(kinds::arguments args, F f) {
        for (const ast::List *l : {args.args(), args.kwonlyargs()})
            if (l)
                for (const ast::Value &v : l->items)
                    if (const Node *p = ast::as_node(v)) f(p);
        for (const Node *p : {args.vararg(), args.kwarg()})
            if (p) f(p);
    }

    void parameter(const Node *p) {
        kinds::arg param = ast::as<kinds::arg>(p);
        const std::string *name = param ? param.arg() : nullptr;
        if (!name) return;
        std::optional<Range> written = written_name(p, *name);
        if (phase_ == Phase::Bind) bind(current_, *name, SymbolKind::Parameter, written);
        else if (written) use(*written, lookup(current_, *name));
    }

    // The symbol a function or type definition binds, with its places and
    // header (bind phase), or its written name as an occurrence (use phase).
    // `whole` gets the definition from its keyword to its closing brace (bind
    // phase).
    Symbol *definition(const Node *n, const std::string *name, SymbolKind kind, Range &whole) {
        if (!name) return nullptr;
        std::optional<size_t> at = places_->of(n);
        const Token *start = at ? a_.token_starting(*at) : nullptr;
        std::optional<Range> written;
        const Kinds::Definer *definer = start ? kinds_.definer(start->kind) : nullptr;
        if (definer && start + 1 < a_.tokens.data() + a_.tokens.size() &&
            (definer->named_by_operator || start[1].kind == kinds_.identifier)) {
            written = start[1].range;
            // A function directly in a type is its member; `func $Name` in
            // the type Name its constructor.
            if (current_->kind == Scope::Kind::Type && kind == SymbolKind::Function)
                kind = definer->member == SymbolKind::Method && *name == "__init__" &&
                               a_.slice(start[1].range).starts_with("$")
                           ? SymbolKind::Constructor
                           : definer->member;
        }
        Scope *scope = binding_scope(*name);
        if (phase_ == Phase::Use) {
            auto it = scope->names.find(*name);
            if (written && it != scope->names.end()) {
                Occurrence o;
                o.symbol = it->second;
                use(*written, o);
            }
            return it != scope->names.end() ? it->second : nullptr;
        }
        Symbol *sym = bind(scope, *name, kind, written);
        if (start && written) {
            Range header{start->range.begin, start->range.end};
            size_t body = block_of(size_t(start - a_.tokens.data()), header);
            if (body != a_.tokens.size()) whole = {start->range.begin, word(a_, a_.tokens[body]).end};
            if (sym->name_range == *written) {
                sym->header = one_line(a_.slice(header));
                if (!whole.empty()) sym->full_range = whole;
            }
        }
        return sym;
    }

    // The imported names of `using`: the first part of each module name, or
    // each name taken `in` a module.
    void imports(const Node *n, const ast::List *aliases, const std::string &from) {
        if (!aliases) return;
        size_t i = token_index(n);
        for (const ast::Value &v : aliases->items) {
            kinds::alias alias = ast::as<kinds::alias>(v);
            const std::string *name = alias ? alias.name() : nullptr;
            if (!name || *name == "*") continue;
            const std::string *asname = alias.asname();
            std::string bound = asname ? *asname : name->substr(0, name->find('.'));
            std::optional<Range> r = find_identifier(i, bound);
            if (r) i = index_after(*r);
            if (phase_ == Phase::Bind) {
                if (from.empty()) a_.imported.insert(*name);
                Symbol *sym = bind(binding_scope(bound), bound, from.empty() ? SymbolKind::Module : SymbolKind::Variable, r);
                if (sym->module.empty()) sym->module = from.empty() ? *name : from;
                if (r && sym->name_range == *r) sym->header = one_line(line_of(*r));
            } else if (r) {
                use(*r, lookup(current_, bound));
            }
        }
    }

    // The parts written after `root`, a name that `using` bound, as in
    // `lib.shapes.area` after `using lib.shapes`: each part that makes the
    // dotted name so far one the program imports names that module; the
    // part after the longest such name is a top-level name of it.
    void module_parts(Range root, const std::string &name) {
        const Token *t = a_.token_starting(root.begin);
        if (!t) return;
        std::string module = name;
        auto found = a_.imported.find(module);
        const std::string *used = found == a_.imported.end() ? nullptr : &*found;
        const Token *end = a_.tokens.data() + a_.tokens.size();
        for (++t; t + 1 < end && t[0].kind == kinds_.dot && t[1].kind == kinds_.identifier; t += 2) {
            std::string_view part = a_.slice(t[1].range);
            if (part.starts_with("$")) return;
            Occurrence o;
            o.range = t[1].range;
            module += ".";
            module += part;
            if (auto deeper = a_.imported.find(module); deeper != a_.imported.end()) {
                used = &*deeper;
                o.module = used;
                o.names_module = true;
                record(o);
                continue;
            }
            if (used) {
                o.module = used;
                record(o);
            }
            return;
        }
    }

    // The level of a relative import (the dots before its module), 0 when
    // it has none.
    static int level_of(const ast::Value &v) {
        const ast::Int *i = std::get_if<ast::Int>(&v);
        return i ? int(std::clamp<long long>(i->v, 0, 16)) : 0;
    }

    // ---- tokens --------------------------------------------------------------

    std::optional<Range> written_name(const Node *n, std::string_view name) const {
        std::optional<size_t> at = places_->of(n);
        const Token *t = at ? a_.token_starting(*at) : nullptr;
        if (!t || t->kind != kinds_.identifier || a_.slice(t->range) != name) return std::nullopt;
        return t->range;
    }

    size_t token_index(const Node *n) const {
        std::optional<size_t> at = places_->of(n);
        const Token *t = at ? a_.token_starting(*at) : nullptr;
        return t ? size_t(t - a_.tokens.data()) : a_.tokens.size();
    }

    size_t index_after(Range r) const {
        const Token *t = a_.token_starting(r.begin);
        return t ? size_t(t - a_.tokens.data()) + 1 : a_.tokens.size();
    }

    // The identifier `name` among the next few tokens from `from`: the names
    // a statement binds stand close after its keyword.
    std::optional<Range> find_identifier(size_t from, std::string_view name) const {
        constexpr size_t kNear = 64;
        for (size_t i = from; i < a_.tokens.size() && i < from + kNear; ++i)
            if (a_.tokens[i].kind == kinds_.identifier && a_.slice(a_.tokens[i].range) == name)
                return a_.tokens[i].range;
        return std::nullopt;
    }

    // The closing brace of the block of the definition at token `start`: the
    // first "{" outside parentheses and brackets, matched. `header` gets the
    // text before that "{". The token count when there is none.
    size_t block_of(size_t start, Range &header) const {
        int depth = 0;
        size_t i = start;
        for (; i < a_.tokens.size(); ++i) {
            const Token &t = a_.tokens[i];
            if (t.kind == kinds_.lbrace && depth == 0) break;
            for (auto [open, close] : kinds_.nesting) {
                if (t.kind == open) ++depth;
                if (t.kind == close) --depth;
            }
            header.end = t.range.end;
        }
        int braces = 0;
        for (; i < a_.tokens.size(); ++i) {
            if (a_.tokens[i].kind == kinds_.lbrace) ++braces;
            if (a_.tokens[i].kind == kinds_.rbrace && --braces == 0) return i;
        }
        return a_.tokens.size();
    }

    // The source line that holds `r`, without its blanks around.
    std::string line_of(Range r) const {
        size_t begin = a_.text.rfind('\n', r.begin);
        begin = begin == std::string::npos ? 0 : begin + 1;
        size_t end = a_.text.find('\n', r.end);
        if (end == std::string::npos) end = a_.text.size();
        return one_line(std::string_view(a_.text).substr(begin, end - begin));
    }

    // The bytes of every written token at the positions of `n` and below.
    // One walk records the extents of the whole subtree, so that the
    // lambdas nested inside `n` find theirs made.
    Range extent(const Node *n) {
        auto it = extents_.find(n);
        if (it == extents_.end()) {
            Extents(a_, *places_, extents_).visit(n);
            it = extents_.find(n);
        }
        return it->second.begin <= it->second.end ? it->second : Range{};
    }

    Analysis &a_;
    const LineIndex &lines_;
    const Places *places_ = nullptr;  // of the segment being walked
    const KnownNames &known_;
    const Kinds &kinds_;
    Phase phase_ = Phase::Bind;
    Scope *current_ = nullptr;
    std::unordered_map<const Node *, Scope *> scopes_;
    std::unordered_map<const Node *, Range> extents_;
};

}  // namespace

void resolve_names(Analysis &a, const LineIndex &lines, const KnownNames &known) {
    Resolver(a, lines, known).run();
}

}  // namespace orvel::lsp::detail
