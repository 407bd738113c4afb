/*
 * Resolves names to scopes in two stages. ScopeWalk goes through the tree once, numbering scopes
 * as it enters them and logging bindings and global or nonlocal declarations in `met`, while first
 * places and the scopes of the asked-about calls go straight into the ProgramNames. The
 * constructor then adds the callees of those calls to the names asked about and hands the log to
 * settle, which reduces it to one entry per name and scope. binding_at and member read only those
 * settled entries, so they depend on settle having run. Keys are views into the tree's strings.
 */
#include "codegen/python_names.h"

#include "ast/visitor.h"

namespace orvel::codegen::python {

using ast::Kind;
using ast::List;
using ast::Node;
namespace kinds = ast::kinds;
using ast::Value;

// The walk that fills a ProgramNames. Each operation visits the parts of its
// node in the scope where the host evaluates them: a definition's decorators,
// defaults and annotations, and a comprehension's first iterable, in the
// enclosing scope; the rest in the definition's own.
class ScopeWalk : public ast::Visitor<ScopeWalk> {
public:
    // The module is pushed first so that index 0, the starting value of current_, is valid; its
    // parent of -1 stops climbs through the scopes.
    ScopeWalk(ProgramNames &out, const ProgramNames::Interest &interest) : out_(out), interest_(interest) {
        out_.scopes_.push_back({ProgramNames::ScopeKind::Module, -1});
    }

    std::vector<ProgramNames::Met> met;  // bindings and declarations, in the order met

    void visit(const Node *n) {
        // Nodes without a position keep the place of the nearest ancestor that has one, and the
        // restore stops a child's place from leaking to its siblings.
        const Node *outer = where_;
        if (n->has_pos) where_ = n;
        Visitor::visit(n);
        where_ = outer;
    }

    void visit_FunctionDef(const Node *n) { function_definition(n->as<kinds::FunctionDef>()); }
    void visit_AsyncFunctionDef(const Node *n) { function_definition(n->as<kinds::AsyncFunctionDef>()); }
    void visit_Lambda(const Node *n) {
        kinds::Lambda lambda = n->as<kinds::Lambda>();
        definition(lambda.args(), lambda.body_field());
    }

    void visit_ClassDef(const Node *n) {
        kinds::ClassDef c = n->as<kinds::ClassDef>();
        // The type's name, bases, keywords and decorators are handled before the guard exists and
        // so land in the enclosing scope; moving any of them below it would turn them into
        // members.
        if (const std::string *name = c.name()) bind(*name);
        visit_value(c.bases_field());
        visit_value(c.keywords_field());
        visit_value(c.decorator_list_field());
        Enter body(*this, ProgramNames::ScopeKind::TypeBody);
        visit_value(c.body_field());
    }

    void visit_ListComp(const Node *n) {
        kinds::ListComp c = n->as<kinds::ListComp>();
        comprehension(c.generators(), {&c.elt_field()});
    }
    void visit_SetComp(const Node *n) {
        kinds::SetComp c = n->as<kinds::SetComp>();
        comprehension(c.generators(), {&c.elt_field()});
    }
    void visit_GeneratorExp(const Node *n) {
        kinds::GeneratorExp c = n->as<kinds::GeneratorExp>();
        comprehension(c.generators(), {&c.elt_field()});
    }
    void visit_DictComp(const Node *n) {
        kinds::DictComp c = n->as<kinds::DictComp>();
        comprehension(c.generators(), {&c.key_field(), &c.value_field()});
    }

    // A name in a Store or Del context is bound.
    void visit_Name(const Node *n) {
        kinds::Name name_node = n->as<kinds::Name>();
        const std::string *id = name_node.id();
        if (!id) return;
        // A missing context counts as a read.
        const Node *ctx = name_node.ctx();
        if (ctx && (ctx->kind == Kind::Store || ctx->kind == Kind::Del))
            bind(*id);
        else
            name(*id);
    }

    // `x := v` binds x in the nearest scope that is no comprehension.
    void visit_NamedExpr(const Node *n) {
        kinds::NamedExpr named = n->as<kinds::NamedExpr>();
        // The target is not visited as a Name, since visit_Name would bind it in the current
        // scope. With a function as scope 1 and a comprehension in it as scope 2, `[y := f(x) for
        // x in xs]` climbs from 2 to 1 and binds y there. The climb ends at the module at the
        // latest, which is no comprehension.
        visit_value(named.value_field());
        kinds::Name target = ast::as<kinds::Name>(named.target());
        const std::string *id = target ? target.id() : nullptr;
        if (!id) return;
        int scope = current_;
        while (out_.scopes_[size_t(scope)].kind == ProgramNames::ScopeKind::Comprehension)
            scope = out_.scopes_[size_t(scope)].parent;
        meet(scope, *id, ProgramNames::Met::Bound);
    }

    void visit_Import(const Node *n) {
        for_each_alias(n->as<kinds::Import>().names(), [&](std::string_view path, const std::string *as) {
            place(out_.modules_, path);
            // `using a.b` binds a; `using m` binds m to that module itself.
            std::string_view first = path.substr(0, path.find('.'));
            // For "a.b" without an alias, `first` is "a" and differs from the path, giving a plain
            // Bound; for "m" there is no dot, find gives npos, and `first` equals the path. An
            // alias is a plain binding even when the path has no dot.
            if (as)
                bind(*as);
            else
                meet(current_, first, first == path ? ProgramNames::Met::ModuleItself : ProgramNames::Met::Bound);
        });
    }

    void visit_ImportFrom(const Node *n) {
        kinds::ImportFrom from = n->as<kinds::ImportFrom>();
        // The module name can be null, in which case only the imported names are recorded.
        if (const std::string *module = from.module()) place(out_.modules_, *module);
        for_each_alias(from.names(), [&](std::string_view imported, const std::string *as) {
            if (imported == "*") return;
            // With `f as g`, f goes to imported_ and g is what gets bound; without an alias f does
            // both.
            place(out_.imported_, imported);
            bind(as ? std::string_view(*as) : imported);
        });
    }

    void visit_Global(const Node *n) {
        // The statement is still logged below, but settle ignores declarations in scope 0.
        if (current_ == 0) out_.module_declarations_.insert(n);
        declare(n->as<kinds::Global>().names(), ProgramNames::Met::Global);
    }
    void visit_Nonlocal(const Node *n) { declare(n->as<kinds::Nonlocal>().names(), ProgramNames::Met::Nonlocal); }

    void visit_ExceptHandler(const Node *n) {
        // The handler's name is a plain string and not a Name node, so generic_visit would not
        // bind it.
        if (const std::string *name = n->as<kinds::ExceptHandler>().name()) bind(*name);
        generic_visit(n);
    }

    void visit_keyword(const Node *n) {
        if (const std::string *arg = n->as<kinds::keyword>().arg()) place(out_.keyword_arguments_, *arg);
        generic_visit(n);
    }

    void visit_Attribute(const Node *n) {
        if (const std::string *attr = n->as<kinds::Attribute>().attr()) place(out_.attributes_, *attr);
        generic_visit(n);
    }

    void visit_Call(const Node *n) {
        const Node *f = n->as<kinds::Call>().func();
        // The kind test must stay: the constructor later reads the callee of each call stored here
        // as a Name.
        if (f && f->kind == Kind::Name && interest_.asks_about(n)) out_.call_scopes_.emplace(n, current_);
        generic_visit(n);
    }

    // A parameter list where a value stands: its names are read.
    void visit_arg(const Node *n) {
        if (const std::string *arg = n->as<kinds::arg>().arg()) name(*arg);
        generic_visit(n);
    }

    void visit_MatchAs(const Node *n) { pattern_name(n, n->as<kinds::MatchAs>().name()); }
    void visit_MatchStar(const Node *n) { pattern_name(n, n->as<kinds::MatchStar>().name()); }
    void visit_MatchMapping(const Node *n) { pattern_name(n, n->as<kinds::MatchMapping>().rest()); }
    void visit_MatchClass(const Node *n) {
        // The keyword names of a class pattern, such as x in `Point(x=0)`, are attributes of the
        // matched object and bind nothing; captures in the subpatterns are reached by
        // generic_visit.
        if (const List *attrs = n->as<kinds::MatchClass>().kwd_attrs())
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
            // Scopes are appended and never removed, so their indexes stay valid for the log and
            // the recorded calls after the guard ends. A function in the module gets 1, a
            // comprehension in it 2 with parent 1, and the module's next function 3 with parent 0.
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

    // A function definition (FunctionDef or AsyncFunctionDef, alike but for
    // their kind): its name, decorators and return annotation belong to the
    // enclosing scope.
    template <class Def>
    void function_definition(Def def) {
        if (const std::string *name = def.name()) bind(*name);
        visit_value(def.decorator_list_field());
        visit_value(def.returns_field());
        definition(def.args(), def.body_field());
    }

    // A function or lambda with its parameters `args` and its body: the
    // defaults and annotations belong to the enclosing scope; the
    // parameters and the body to its own.
    void definition(const Node *args_node, const Value &body_value) {
        // Parameters are gathered here and bound after the guard is made, because their
        // annotations must be visited before the function's scope exists.
        std::vector<const Node *> params;
        if (kinds::arguments args = ast::as<kinds::arguments>(args_node)) {
            visit_value(args.defaults_field());
            visit_value(args.kw_defaults_field());
            auto param = [&](const Value &v) {
                if (kinds::arg p = ast::as<kinds::arg>(v)) {
                    params.push_back(p.node());
                    visit_value(p.annotation_field());
                }
            };
            for (const List *l : {args.args(), args.kwonlyargs()})
                if (l)
                    for (const Value &v : l->items) param(v);
            param(args.vararg_field());
            param(args.kwarg_field());
        }
        Enter body(*this, ProgramNames::ScopeKind::Function);
        for (const Node *p : params) {
            // Parameters do not pass through visit, so their place is set and restored by hand.
            const Node *outer = where_;
            if (p->has_pos) where_ = p;
            if (const std::string *arg = p->as<kinds::arg>().arg()) {
                place(out_.parameters_, *arg);
                bind(*arg);
            }
            where_ = outer;
        }
        visit_value(body_value);
    }

    // The first iterable is evaluated where the comprehension stands; the
    // targets, the other iterables and conditions and the element(s) in the
    // comprehension's own scope.
    void comprehension(const List *gens, std::initializer_list<const Value *> elements) {
        kinds::comprehension first =
            gens && !gens->empty() ? ast::as<kinds::comprehension>((*gens)[0]) : kinds::comprehension();
        // This has to precede the guard: in `[x for x in x]` the last x is read outside, while the
        // target x belongs to the comprehension.
        if (first) visit_value(first.iter_field());
        Enter scope(*this, ProgramNames::ScopeKind::Comprehension);
        if (gens) {
            for (const Value &g : gens->items) {
                kinds::comprehension gen = ast::as<kinds::comprehension>(g);
                if (!gen) continue;
                visit_value(gen.target_field());
                // The first iterable was already visited outside; a second visit would record its
                // names in the wrong scope too.
                if (gen.node() != first.node()) visit_value(gen.iter_field());
                visit_value(gen.ifs_field());
            }
        }
        // Elements come after the generators, so in `[x for x in xs]` the first place kept for x,
        // if it was not met earlier, is the target.
        for (const Value *e : elements) visit_value(*e);
    }

    template <class F>
    void for_each_alias(const List *names, F f) {
        if (!names) return;
        for (const Value &v : names->items) {
            kinds::alias alias = ast::as<kinds::alias>(v);
            const std::string *name = alias ? alias.name() : nullptr;
            if (name) f(std::string_view(*name), alias.asname());
        }
    }

    void declare(const List *names, ProgramNames::Met::What what) {
        if (names)
            for (const Value &v : names->items)
                if (const std::string *s = ast::as_string(v)) meet(current_, *s, what);
    }

    void pattern_name(const Node *n, const std::string *bound) {
        if (bound) bind(*bound);
        generic_visit(n);
    }

    void place(ProgramNames::Places &places, std::string_view id) {
        // emplace leaves an existing key alone, which is what makes the kept place the first one.
        if (interest_.keeps_place(id)) places.emplace(id, where_);
    }
    void name(std::string_view id) { place(out_.names_, id); }
    void bind(std::string_view id) { meet(current_, id, ProgramNames::Met::Bound); }
    void meet(int scope, std::string_view id, ProgramNames::Met::What what) {
        // Whatever is bound or declared is also a name the program writes, so it enters names_
        // here. The log itself is unfiltered, because the callees asked about are known only once
        // the walk is over.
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
        asked.push_back(*call->as<kinds::Call>().func()->as<kinds::Name>().id());
    settle(walk.met, asked);
}

void ProgramNames::settle(std::span<const Met> met, std::span<const std::string_view> names) {
    // Each asked name gets an entry list, possibly empty, and membership in the map then decides
    // which logged items count. Repeated names do no harm.
    for (std::string_view name : names) entries_.try_emplace(name);
    // Finds or appends the entry of a scope. An append can reallocate the vector, so references
    // obtained earlier must not be used after it.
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
                // The place is taken only while `bound` is still false, so this test must come
                // before the flag is set.
                if (!e.bound) e.binding.place = m.place;
                e.bound = true;
                // module_itself starts true and survives only if every binding agrees: `using m`
                // alone leaves it true, and a later `m = 1` makes it false for good.
                e.binding.module_itself = e.binding.module_itself && m.what == Met::ModuleItself;
                break;
            case Met::Global: e.global = true; break;
            case Met::Nonlocal: e.nonlocal = true; break;
        }
    }
    for (auto &[name, entries] : entries_) {
        // Indexed because entry_of may append the module's entry during the loop; that new entry
        // has scope 0 and is skipped when reached.
        for (size_t i = 0; i < entries.size(); ++i) {
            Entry &e = entries[i];
            // Waiting until the whole log is read makes the outcome independent of whether the
            // declaration or the binding was met first.
            if (e.scope == 0 || !e.bound || !(e.global || e.nonlocal)) continue;
            // The `global` flag stays set, and binding_at uses it to jump to the module. A
            // nonlocal entry is merely unbound, so the lookup passes on to the enclosing scopes.
            e.bound = false;
            if (!e.global) continue;
            Binding moved = e.binding;  // `e` may move when the module's entry is made
            Entry &module = entry_of(entries, 0);
            // A place from the module's own scope wins, even if the function's binding was met
            // earlier.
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
        // For a call in a method (scope 2) of a type body (scope 1), scope 2 is searched, 1 is
        // skipped and the module follows. For a call directly in the type body, 1 is `own` and is
        // searched.
        if (scopes_[size_t(i)].kind == ScopeKind::TypeBody && i != own) continue;
        const Entry *e = entry(name, i);
        if (!e) continue;
        // Leaves the loop for the module lookup below, passing over enclosing functions even if
        // they bind the name.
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
    // Entries stand in the order their scopes first met the name. A name the type body declares
    // global or nonlocal was unbound by settle and does not count.
    for (const Entry &e : found->second)
        if (e.bound && scopes_[size_t(e.scope)].kind == ScopeKind::TypeBody) return e.binding.place;
    return nullptr;
}

}  // namespace orvel::codegen::python
