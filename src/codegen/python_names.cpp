#include "codegen/python_names.h"

#include "ast/visitor.h"
#include "codegen/printer.h"

namespace orvel::codegen::python {

using ast::Kind;
using ast::List;
using ast::Node;
using ast::Value;

namespace {

const Node *field_node(const Node *n, std::string_view field) { return ast::as_node((*n)[field]); }
const List *field_list(const Node *n, std::string_view field) { return ast::as_list((*n)[field]); }
const std::string *field_string(const Node *n, std::string_view field) { return ast::as_string((*n)[field]); }

// The expression contexts of a target: a name in one of them is bound.
bool is_target(const Node *name) {
    const Node *ctx = field_node(name, "ctx");
    return ctx && (ctx->kind == Kind::Store || ctx->kind == Kind::Del);
}

}  // namespace

// The walk that fills a ProgramNames. Each operation visits the parts of its
// node in the scope where the host evaluates them: a definition's decorators,
// defaults and annotations, and a comprehension's first iterable, in the
// enclosing scope; the rest in the definition's own.
class ScopeWalk : public ast::Visitor<ScopeWalk> {
public:
    explicit ScopeWalk(ProgramNames &out) : out_(out) {
        out_.scopes_.push_back({ProgramNames::ScopeKind::Module, -1, {}, {}, {}});
    }

    void visit(const Node *n) {
        segments_.descend([&] {
            const Node *outer = where_;
            if (n->has_pos) where_ = n;
            Visitor::visit(n);
            where_ = outer;
        });
    }

    void visit_FunctionDef(const Node *n) { definition(n); }
    void visit_AsyncFunctionDef(const Node *n) { definition(n); }
    void visit_Lambda(const Node *n) { definition(n); }

    void visit_ClassDef(const Node *n) {
        if (const std::string *name = field_string(n, "name")) bind(*name);
        visit_value((*n)["bases"]);
        visit_value((*n)["keywords"]);
        visit_value((*n)["decorator_list"]);
        Enter body(*this, ProgramNames::ScopeKind::TypeBody);
        visit_value((*n)["body"]);
    }

    void visit_ListComp(const Node *n) { comprehension(n, {"elt"}); }
    void visit_SetComp(const Node *n) { comprehension(n, {"elt"}); }
    void visit_GeneratorExp(const Node *n) { comprehension(n, {"elt"}); }
    void visit_DictComp(const Node *n) { comprehension(n, {"key", "value"}); }

    void visit_Name(const Node *n) {
        const std::string *id = field_string(n, "id");
        if (!id) return;
        if (is_target(n))
            bind(*id);
        else
            name(*id);
    }

    // `x := v` binds x in the nearest scope that is no comprehension.
    void visit_NamedExpr(const Node *n) {
        visit_value((*n)["value"]);
        const Node *target = field_node(n, "target");
        const std::string *id = target && target->kind == Kind::Name ? field_string(target, "id") : nullptr;
        if (!id) return;
        int scope = current_;
        while (out_.scopes_[size_t(scope)].kind == ProgramNames::ScopeKind::Comprehension)
            scope = out_.scopes_[size_t(scope)].parent;
        bind_in(scope, *id, false);
    }

    void visit_Import(const Node *n) {
        for_each_alias(n, [&](std::string_view path, const std::string *as) {
            outside_parts(path);
            // `using a.b` binds a; `using m` binds m to that module itself.
            std::string_view first = path.substr(0, path.find('.'));
            bind_in(current_, as ? std::string_view(*as) : first, !as && first == path);
        });
    }

    void visit_ImportFrom(const Node *n) {
        if (const std::string *module = field_string(n, "module")) outside_parts(*module);
        for_each_alias(n, [&](std::string_view imported, const std::string *as) {
            if (imported == "*") return;
            place(out_.outside_, imported);
            bind(as ? std::string_view(*as) : imported);
        });
    }

    void visit_Global(const Node *n) { declare(n, &ProgramNames::Scope::global); }
    void visit_Nonlocal(const Node *n) { declare(n, &ProgramNames::Scope::nonlocal); }

    void visit_ExceptHandler(const Node *n) {
        if (const std::string *name = field_string(n, "name")) bind(*name);
        generic_visit(n);
    }

    void visit_keyword(const Node *n) {
        if (const std::string *arg = field_string(n, "arg")) name(*arg);
        generic_visit(n);
    }

    void visit_Attribute(const Node *n) {
        if (const std::string *attr = field_string(n, "attr")) place(out_.attributes_, *attr);
        generic_visit(n);
    }

    void visit_Call(const Node *n) {
        if (const Node *f = field_node(n, "func"); f && f->kind == Kind::Name) out_.call_scopes_.emplace(n, current_);
        generic_visit(n);
    }

    // A parameter list where a value stands: its names are read.
    void visit_arg(const Node *n) {
        if (const std::string *arg = field_string(n, "arg")) name(*arg);
        generic_visit(n);
    }

    void visit_MatchAs(const Node *n) { pattern_name(n, "name"); }
    void visit_MatchStar(const Node *n) { pattern_name(n, "name"); }
    void visit_MatchMapping(const Node *n) { pattern_name(n, "rest"); }
    void visit_MatchClass(const Node *n) {
        if (const List *attrs = field_list(n, "kwd_attrs"))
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
            w.out_.scopes_.push_back({kind, outer_, {}, {}, {}});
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
    void definition(const Node *n) {
        if (n->kind != Kind::Lambda) {
            if (const std::string *name = field_string(n, "name")) bind(*name);
            visit_value((*n)["decorator_list"]);
            visit_value((*n)["returns"]);
        }
        const Node *args = field_node(n, "args");
        std::vector<const Node *> params;
        if (args && args->kind == Kind::arguments) {
            visit_value((*args)["defaults"]);
            visit_value((*args)["kw_defaults"]);
            auto param = [&](const Value &v) {
                if (const Node *p = ast::as_node(v); p && p->kind == Kind::arg) {
                    params.push_back(p);
                    visit_value((*p)["annotation"]);
                }
            };
            for (std::string_view list : {"args", "kwonlyargs"})
                if (const List *l = field_list(args, list))
                    for (const Value &v : l->items) param(v);
            param((*args)["vararg"]);
            param((*args)["kwarg"]);
        }
        Enter body(*this, ProgramNames::ScopeKind::Function);
        for (const Node *p : params) {
            const Node *outer = where_;
            if (p->has_pos) where_ = p;
            if (const std::string *arg = field_string(p, "arg")) bind(*arg);
            where_ = outer;
        }
        visit_value((*n)["body"]);
    }

    // The first iterable is evaluated where the comprehension stands; the
    // targets, the other iterables and conditions and the element(s) in the
    // comprehension's own scope.
    void comprehension(const Node *n, std::initializer_list<std::string_view> elements) {
        const List *gens = field_list(n, "generators");
        const Node *first = gens && !gens->empty() ? ast::as_node((*gens)[0]) : nullptr;
        if (first) visit_value((*first)["iter"]);
        Enter scope(*this, ProgramNames::ScopeKind::Comprehension);
        if (gens) {
            for (const Value &g : gens->items) {
                const Node *gen = ast::as_node(g);
                if (!gen) continue;
                visit_value((*gen)["target"]);
                if (gen != first) visit_value((*gen)["iter"]);
                visit_value((*gen)["ifs"]);
            }
        }
        for (std::string_view e : elements) visit_value((*n)[e]);
    }

    template <class F>
    void for_each_alias(const Node *n, F f) {
        const List *names = field_list(n, "names");
        if (!names) return;
        for (const Value &v : names->items) {
            const Node *alias = ast::as_node(v);
            const std::string *name = alias ? field_string(alias, "name") : nullptr;
            if (name) f(std::string_view(*name), field_string(alias, "asname"));
        }
    }

    void outside_parts(std::string_view path) {
        for (size_t start = 0; start <= path.size();) {
            size_t dot = path.find('.', start);
            if (dot == std::string_view::npos) dot = path.size();
            place(out_.outside_, path.substr(start, dot - start));
            start = dot + 1;
        }
    }

    void declare(const Node *n, std::unordered_set<std::string_view> ProgramNames::Scope::*set) {
        const List *names = field_list(n, "names");
        if (!names) return;
        for (const Value &v : names->items) {
            if (const std::string *s = ast::as_string(v)) {
                name(*s);
                (out_.scopes_[size_t(current_)].*set).insert(*s);
            }
        }
    }

    void pattern_name(const Node *n, std::string_view field) {
        if (const std::string *s = field_string(n, field)) bind(*s);
        generic_visit(n);
    }

    void place(ProgramNames::Places &places, std::string_view id) { places.emplace(id, where_); }
    void name(std::string_view id) { place(out_.names_, id); }

    void bind(std::string_view id) { bind_in(current_, id, false); }
    void bind_in(int scope, std::string_view id, bool module_itself) {
        name(id);
        auto [it, fresh] = out_.scopes_[size_t(scope)].bound.emplace(id, ProgramNames::Binding{where_, module_itself});
        if (!fresh) it->second.module_itself = it->second.module_itself && module_itself;
    }

    ProgramNames &out_;
    int current_ = 0;
    const Node *where_ = nullptr;  // the nearest positioned node
    StackSegments segments_{"print"};
};

ProgramNames::ProgramNames(const Node *tree) {
    ScopeWalk walk(*this);
    walk.visit(tree);
    settle();
}

void ProgramNames::settle() {
    Scope &module = scopes_[0];
    for (size_t i = 1; i < scopes_.size(); ++i) {
        Scope &s = scopes_[i];
        for (auto it = s.bound.begin(); it != s.bound.end();) {
            if (s.global.contains(it->first)) {
                auto [at, fresh] = module.bound.emplace(it->first, it->second);
                if (!fresh) at->second.module_itself = at->second.module_itself && it->second.module_itself;
                it = s.bound.erase(it);
            } else if (s.nonlocal.contains(it->first)) {
                it = s.bound.erase(it);
            } else {
                ++it;
            }
        }
    }
}

const ProgramNames::Binding *ProgramNames::binding_at(const Node *call, std::string_view name) const {
    auto found = call_scopes_.find(call);
    if (found == call_scopes_.end()) return nullptr;
    auto in = [&](const Scope &s) -> const Binding * {
        auto b = s.bound.find(name);
        return b == s.bound.end() ? nullptr : &b->second;
    };
    // The call's own scope, then the enclosing ones that are no type bodies,
    // up to the module.
    for (int i = found->second, own = i; i > 0; i = scopes_[size_t(i)].parent) {
        const Scope &s = scopes_[size_t(i)];
        if (s.kind == ScopeKind::TypeBody && i != own) continue;
        if (s.global.contains(name)) break;
        if (const Binding *b = in(s)) return b;
    }
    return in(scopes_[0]);
}

const Node *ProgramNames::member(std::string_view name) const {
    for (const Scope &s : scopes_) {
        if (s.kind != ScopeKind::TypeBody) continue;
        if (auto b = s.bound.find(name); b != s.bound.end()) return b->second.place;
    }
    return nullptr;
}

}  // namespace orvel::codegen::python
