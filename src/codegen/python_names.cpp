#include "codegen/python_names.h"


#include "ast/visitor.h"
#include "codegen/printer.h"
#include "codegen/python.h"

namespace orvel::codegen::python {

using ast::Kind;
using ast::List;
using ast::Node;
namespace field = ast::field;
using ast::Value;
using detail::opt_list;
using detail::opt_node;
using detail::opt_string;

// The walk that fills a ProgramNames. Each operation visits the parts of its
// node in the scope where the host evaluates them: a definition's decorators,
// defaults and annotations, and a comprehension's first iterable, in the
// enclosing scope; the rest in the definition's own.
class ScopeWalk : public ast::Visitor<ScopeWalk> {
public:
    ScopeWalk(ProgramNames &out, const ProgramNames::Interest &interest) : out_(out), interest_(interest) {
        out_.scopes_.push_back({ProgramNames::ScopeKind::Module, -1});
    }

    std::vector<ProgramNames::Met> met;  // bindings and declarations, in the order met

    void visit(const Node *n) {
        const Node *outer = where_;
        if (n->has_pos) where_ = n;
        Visitor::visit(n);
        where_ = outer;
    }

    void visit_FunctionDef(const Node *n) { definition(n, field::FunctionDef::args, field::FunctionDef::body); }
    void visit_AsyncFunctionDef(const Node *n) {
        definition(n, field::AsyncFunctionDef::args, field::AsyncFunctionDef::body);
    }
    void visit_Lambda(const Node *n) { definition(n, field::Lambda::args, field::Lambda::body); }

    void visit_ClassDef(const Node *n) {
        if (const std::string *name = opt_string(n, field::ClassDef::name)) bind(*name);
        visit_value(n->fields[field::ClassDef::bases]);
        visit_value(n->fields[field::ClassDef::keywords]);
        visit_value(n->fields[field::ClassDef::decorator_list]);
        Enter body(*this, ProgramNames::ScopeKind::TypeBody);
        visit_value(n->fields[field::ClassDef::body]);
    }

    void visit_ListComp(const Node *n) {
        comprehension(n, field::ListComp::generators, {field::ListComp::elt});
    }
    void visit_SetComp(const Node *n) { comprehension(n, field::SetComp::generators, {field::SetComp::elt}); }
    void visit_GeneratorExp(const Node *n) {
        comprehension(n, field::GeneratorExp::generators, {field::GeneratorExp::elt});
    }
    void visit_DictComp(const Node *n) {
        comprehension(n, field::DictComp::generators, {field::DictComp::key, field::DictComp::value});
    }

    // A name in a Store or Del context is bound.
    void visit_Name(const Node *n) {
        const std::string *id = opt_string(n, field::Name::id);
        if (!id) return;
        const Node *ctx = opt_node(n, field::Name::ctx);
        if (ctx && (ctx->kind == Kind::Store || ctx->kind == Kind::Del))
            bind(*id);
        else
            name(*id);
    }

    // `x := v` binds x in the nearest scope that is no comprehension.
    void visit_NamedExpr(const Node *n) {
        visit_value(n->fields[field::NamedExpr::value]);
        const Node *target = opt_node(n, field::NamedExpr::target);
        const std::string *id = target && target->kind == Kind::Name ? opt_string(target, field::Name::id) : nullptr;
        if (!id) return;
        int scope = current_;
        while (out_.scopes_[size_t(scope)].kind == ProgramNames::ScopeKind::Comprehension)
            scope = out_.scopes_[size_t(scope)].parent;
        meet(scope, *id, ProgramNames::Met::Bound);
    }

    void visit_Import(const Node *n) {
        for_each_alias(n, field::Import::names, [&](std::string_view path, const std::string *as) {
            place(out_.modules_, path);
            // `using a.b` binds a; `using m` binds m to that module itself.
            std::string_view first = path.substr(0, path.find('.'));
            if (as)
                bind(*as);
            else
                meet(current_, first, first == path ? ProgramNames::Met::ModuleItself : ProgramNames::Met::Bound);
        });
    }

    void visit_ImportFrom(const Node *n) {
        if (const std::string *module = opt_string(n, field::ImportFrom::module)) place(out_.modules_, *module);
        for_each_alias(n, field::ImportFrom::names, [&](std::string_view imported, const std::string *as) {
            if (imported == "*") return;
            place(out_.imported_, imported);
            bind(as ? std::string_view(*as) : imported);
        });
    }

    void visit_Global(const Node *n) {
        if (current_ == 0) out_.module_declarations_.insert(n);
        declare(n, field::Global::names, ProgramNames::Met::Global);
    }
    void visit_Nonlocal(const Node *n) { declare(n, field::Nonlocal::names, ProgramNames::Met::Nonlocal); }

    void visit_ExceptHandler(const Node *n) {
        if (const std::string *name = opt_string(n, field::ExceptHandler::name)) bind(*name);
        generic_visit(n);
    }

    void visit_keyword(const Node *n) {
        if (const std::string *arg = opt_string(n, field::keyword::arg)) place(out_.keyword_arguments_, *arg);
        generic_visit(n);
    }

    void visit_Attribute(const Node *n) {
        if (const std::string *attr = opt_string(n, field::Attribute::attr)) place(out_.attributes_, *attr);
        generic_visit(n);
    }

    void visit_Call(const Node *n) {
        const Node *f = opt_node(n, field::Call::func);
        if (f && f->kind == Kind::Name && interest_.asks_about(n)) out_.call_scopes_.emplace(n, current_);
        generic_visit(n);
    }

    // A parameter list where a value stands: its names are read.
    void visit_arg(const Node *n) {
        if (const std::string *arg = opt_string(n, field::arg::arg)) name(*arg);
        generic_visit(n);
    }

    void visit_MatchAs(const Node *n) { pattern_name(n, field::MatchAs::name); }
    void visit_MatchStar(const Node *n) { pattern_name(n, field::MatchStar::name); }
    void visit_MatchMapping(const Node *n) { pattern_name(n, field::MatchMapping::rest); }
    void visit_MatchClass(const Node *n) {
        if (const List *attrs = opt_list(n, field::MatchClass::kwd_attrs))
            for (const Value &v : attrs->items)
                if (const std::string *a = ast::as_string(v)) place(out_.attributes_, *a);
        generic_visit(n);
    }

private:
    // The scope of a definition or comprehension, entered for the guard's
    // lifetime.
    class Enter {
    public:
        Enter(ScopeWalk &w, ProgramNames::ScopeKind kind) : w_(w), outer_(w.current_) {
            w.out_.scopes_.push_back({kind, outer_});
            w.current_ = int(w.out_.scopes_.size() - 1);
        }
        ~Enter() { w_.current_ = outer_; }
        Enter(const Enter &) = delete;
        Enter &operator=(const Enter &) = delete;

    private:
        ScopeWalk &w_;
        int outer_;
    };

    // A function or lambda: its name, decorators, defaults and annotations
    // belong to the enclosing scope; its parameters and body to its own.
    void definition(const Node *n, size_t args_field, size_t body_field) {
        if (n->kind != Kind::Lambda) {
            static_assert(size_t(field::FunctionDef::name) == field::AsyncFunctionDef::name &&
                          size_t(field::FunctionDef::decorator_list) == field::AsyncFunctionDef::decorator_list &&
                          size_t(field::FunctionDef::returns) == field::AsyncFunctionDef::returns);
            if (const std::string *name = opt_string(n, field::FunctionDef::name)) bind(*name);
            visit_value(n->fields[field::FunctionDef::decorator_list]);
            visit_value(n->fields[field::FunctionDef::returns]);
        }
        const Node *args = opt_node(n, args_field);
        std::vector<const Node *> params;
        if (args && args->kind == Kind::arguments) {
            visit_value(args->fields[field::arguments::defaults]);
            visit_value(args->fields[field::arguments::kw_defaults]);
            auto param = [&](const Value &v) {
                if (const Node *p = ast::as_node(v); p && p->kind == Kind::arg) {
                    params.push_back(p);
                    visit_value(p->fields[field::arg::annotation]);
                }
            };
            for (size_t list : {field::arguments::args, field::arguments::kwonlyargs})
                if (const List *l = opt_list(args, list))
                    for (const Value &v : l->items) param(v);
            param(args->fields[field::arguments::vararg]);
            param(args->fields[field::arguments::kwarg]);
        }
        Enter body(*this, ProgramNames::ScopeKind::Function);
        for (const Node *p : params) {
            const Node *outer = where_;
            if (p->has_pos) where_ = p;
            if (const std::string *arg = opt_string(p, field::arg::arg)) {
                place(out_.parameters_, *arg);
                bind(*arg);
            }
            where_ = outer;
        }
        visit_value(n->fields[body_field]);
    }

    // The first iterable is evaluated where the comprehension stands; the
    // targets, the other iterables and conditions and the element(s) in the
    // comprehension's own scope.
    void comprehension(const Node *n, size_t generators, std::initializer_list<size_t> elements) {
        const List *gens = opt_list(n, generators);
        const Node *first = gens && !gens->empty() ? ast::as_node((*gens)[0]) : nullptr;
        if (first) visit_value(first->fields[field::comprehension::iter]);
        Enter scope(*this, ProgramNames::ScopeKind::Comprehension);
        if (gens) {
            for (const Value &g : gens->items) {
                const Node *gen = ast::as_node(g);
                if (!gen) continue;
                visit_value(gen->fields[field::comprehension::target]);
                if (gen != first) visit_value(gen->fields[field::comprehension::iter]);
                visit_value(gen->fields[field::comprehension::ifs]);
            }
        }
        for (size_t e : elements) visit_value(n->fields[e]);
    }

    template <class F>
    void for_each_alias(const Node *n, size_t field, F f) {
        const List *names = opt_list(n, field);
        if (!names) return;
        for (const Value &v : names->items) {
            const Node *alias = ast::as_node(v);
            const std::string *name = alias ? opt_string(alias, field::alias::name) : nullptr;
            if (name) f(std::string_view(*name), opt_string(alias, field::alias::asname));
        }
    }

    void declare(const Node *n, size_t field, ProgramNames::Met::What what) {
        if (const List *names = opt_list(n, field))
            for (const Value &v : names->items)
                if (const std::string *s = ast::as_string(v)) meet(current_, *s, what);
    }

    void pattern_name(const Node *n, size_t field) {
        if (const std::string *s = opt_string(n, field)) bind(*s);
        generic_visit(n);
    }

    void place(ProgramNames::Places &places, std::string_view id) {
        if (interest_.keeps_place(id)) places.emplace(id, where_);
    }
    void name(std::string_view id) { place(out_.names_, id); }
    void bind(std::string_view id) { meet(current_, id, ProgramNames::Met::Bound); }
    void meet(int scope, std::string_view id, ProgramNames::Met::What what) {
        name(id);
        met.push_back({scope, id, where_, what});
    }

    ProgramNames &out_;
    const ProgramNames::Interest &interest_;
    int current_ = 0;
    const Node *where_ = nullptr;  // the nearest positioned node
};

ProgramNames::ProgramNames(const Node *tree, const Interest &interest) {
    ScopeWalk walk(*this, interest);
    walk.visit(tree);
    std::vector<std::string_view> asked(interest.names.begin(), interest.names.end());
    for (const auto &[call, scope] : call_scopes_)
        asked.push_back(*opt_string(opt_node(call, field::Call::func), field::Name::id));
    settle(walk.met, asked);
}

void ProgramNames::settle(std::span<const Met> met, std::span<const std::string_view> names) {
    for (std::string_view name : names) entries_.try_emplace(name);
    auto entry_of = [&](std::vector<Entry> &entries, int scope) -> Entry & {
        for (Entry &e : entries)
            if (e.scope == scope) return e;
        return entries.emplace_back(Entry{scope});
    };
    for (const Met &m : met) {
        auto found = entries_.find(m.name);
        if (found == entries_.end()) continue;
        Entry &e = entry_of(found->second, m.scope);
        switch (m.what) {
            case Met::Bound:
            case Met::ModuleItself:
                if (!e.bound) e.binding.place = m.place;
                e.bound = true;
                e.binding.module_itself = e.binding.module_itself && m.what == Met::ModuleItself;
                break;
            case Met::Global: e.global = true; break;
            case Met::Nonlocal: e.nonlocal = true; break;
        }
    }
    for (auto &[name, entries] : entries_) {
        for (size_t i = 0; i < entries.size(); ++i) {
            Entry &e = entries[i];
            if (e.scope == 0 || !e.bound || !(e.global || e.nonlocal)) continue;
            e.bound = false;
            if (!e.global) continue;
            Binding moved = e.binding;  // `e` may move when the module's entry is made
            Entry &module = entry_of(entries, 0);
            if (!module.bound) module.binding.place = moved.place;
            module.bound = true;
            module.binding.module_itself = module.binding.module_itself && moved.module_itself;
        }
    }
}

const ProgramNames::Entry *ProgramNames::entry(std::string_view name, int scope) const {
    auto found = entries_.find(name);
    if (found == entries_.end()) return nullptr;
    for (const Entry &e : found->second)
        if (e.scope == scope) return &e;
    return nullptr;
}

const ProgramNames::Binding *ProgramNames::binding_at(const Node *call, std::string_view name) const {
    auto found = call_scopes_.find(call);
    if (found == call_scopes_.end()) return nullptr;
    // The call's own scope, then the enclosing ones that are no type bodies,
    // up to the module.
    for (int i = found->second, own = i; i > 0; i = scopes_[size_t(i)].parent) {
        if (scopes_[size_t(i)].kind == ScopeKind::TypeBody && i != own) continue;
        const Entry *e = entry(name, i);
        if (!e) continue;
        if (e->global) break;
        if (e->bound) return &e->binding;
    }
    const Entry *module = entry(name, 0);
    return module && module->bound ? &module->binding : nullptr;
}

bool ProgramNames::at_module_level(const Node *global) const { return module_declarations_.contains(global); }

const Node *ProgramNames::member(std::string_view name) const {
    auto found = entries_.find(name);
    if (found == entries_.end()) return nullptr;
    for (const Entry &e : found->second)
        if (e.bound && scopes_[size_t(e.scope)].kind == ScopeKind::TypeBody) return e.binding.place;
    return nullptr;
}

}  // namespace orvel::codegen::python
