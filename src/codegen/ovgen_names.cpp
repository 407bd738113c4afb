/*
 * Builds the scopes of a host syntax tree, finds which binding a name reaches, and chooses the
 * text a binding prints as. The constructor of Names walks the tree once and fills the scopes, the
 * node-to-scope map and the sets of identifiers in use. Resolving and renaming rely on that walk
 * being complete, since a rename depends on what module and class scopes bind and on which names
 * are taken. Renames, fresh names and lexer answers are then cached in Names. The two free
 * functions at the end gather names from a subtree without scopes.
 */
#include "codegen/ovgen_names.h"

#include <cctype>
#include <cstdio>

#include "ast/visitor.h"
#include "codegen/ovgen_internal.h"
#include "codegen/printer.h"
#include "frontend/tokens.h"

namespace orvel::codegen::ovgen::detail {

using ast::Kind;
using ast::Node;

namespace {

// Names that orvel's own generated code reads: a program binding of one of
// them would change what that code does, so the binding is renamed.
// kVarargsName holds the extra arguments that `...` reads; kDivBuiltin and
// kRemBuiltin are what `/` and `%` call.
constexpr std::string_view kReservedEverywhere[] = {kVarargsName, kDivBuiltin, kRemBuiltin};
// Read by the methods and properties of a type ("staticmethod" is added to
// static methods, "property" to getters), so reserved in module and class
// bodies, where those reads look first.
constexpr std::string_view kReservedInTypes[] = {"staticmethod", "property"};

template <size_t N>
bool listed(const std::string_view (&table)[N], std::string_view id) {
    for (std::string_view s : table)
        if (s == id) return true;
    return false;
}

// The first component of a dotted module path.
std::string_view top_of(std::string_view path) { return path.substr(0, path.find('.')); }

}  // namespace

// ---- Building the scopes ---------------------------------------------------------

class ScopeBuilder : public ast::Visitor<ScopeBuilder> {
public:
    explicit ScopeBuilder(Names &names) : names_(names) {}

    void run(const Node *module) {
        // scope_ is still null here, so the module scope gets a null parent, which ends the parent
        // walks in resolve and hides. module_ must be set before the visit, because bind and
        // visit_Global write to it.
        scope_ = open(ScopeKind::Module, module);
        names_.module_ = scope_;
        documented(items_of(module->as<kinds::Module>().body()));
        visit(module);
    }

    // Identifiers are recorded before the handler runs, so a handler that visits only some
    // children loses none of the node's own. Parameters and import aliases do not pass through
    // here; their code calls collect_identifiers itself. A null node is an absent optional child,
    // such as a missing return annotation.
    void visit(const Node *n) {
        if (n == nullptr) return;
        collect_identifiers(n);
        ast::Visitor<ScopeBuilder>::visit(n);
    }

    void visit_Name(const Node *n) {
        auto name_node = n->as<kinds::Name>();
        const Node *ctx = name_node.ctx();
        if (ctx && (ctx->kind == Kind::Store || ctx->kind == Kind::Del)) bind(text_of(name_node.id()));
    }

    void visit_FunctionDef(const Node *n) { function(n->as<kinds::FunctionDef>()); }
    void visit_AsyncFunctionDef(const Node *n) { function(n->as<kinds::AsyncFunctionDef>()); }

    void visit_Lambda(const Node *n) {
        auto lambda_node = n->as<kinds::Lambda>();
        const Node *args = lambda_node.args();
        // Runs before the lambda's scope opens, so a lambda or comprehension inside a default
        // value gets the enclosing scope as its parent, not this one.
        parameter_values(args);
        Enter inner(*this, open(ScopeKind::Lambda, n));
        parameters(args);
        visit(lambda_node.body());
    }

    void visit_ClassDef(const Node *n) {
        auto class_def = n->as<kinds::ClassDef>();
        bind(text_of(class_def.name()));
        visit_value(class_def.bases_field());
        visit_value(class_def.keywords_field());
        visit_value(class_def.decorator_list_field());
        Enter inner(*this, open(ScopeKind::Class, n));
        documented(items_of(class_def.body()));
        visit_value(class_def.body_field());
    }

    void visit_ListComp(const Node *n) { comprehension(n, {element_of(n)}); }
    void visit_SetComp(const Node *n) { comprehension(n, {element_of(n)}); }
    void visit_GeneratorExp(const Node *n) { comprehension(n, {element_of(n)}); }
    void visit_DictComp(const Node *n) {
        auto dict = n->as<kinds::DictComp>();
        comprehension(n, {dict.key(), dict.value()});
    }

    void visit_ExceptHandler(const Node *n) {
        auto except_handler = n->as<kinds::ExceptHandler>();
        visit(except_handler.type());
        if (const std::string *name = ast::as_string(except_handler.name_field())) bind(*name);
        visit_value(except_handler.body_field());
    }

    void visit_Import(const Node *n) { aliases(n->as<kinds::Import>().names(), true); }
    void visit_ImportFrom(const Node *n) { aliases(n->as<kinds::ImportFrom>().names(), false); }

    void visit_Global(const Node *n) {
        for (const ast::Value &v : items_of(n->as<kinds::Global>().names()))
            if (const std::string *s = ast::as_string(v)) {
                // bind consults this set, so the declaration has to be visited before the
                // assignments it governs; the host demands that order too. The name also joins the
                // module's bindings at once, so resolve does not take it for a builtin even when
                // the module body does not assign it.
                scope_->declared_global.insert(*s);
                names_.module_->bound.insert(*s);
            }
    }

private:
    // The current scope for the lifetime of the guard.
    struct Enter {
        // Callers pass open(...) as an argument, which is evaluated while scope_ is still the
        // outer scope. The new scope thus gets the right parent before this constructor switches
        // to it.
        Enter(ScopeBuilder &b, Scope *s) : b_(b), saved_(b.scope_) { b.scope_ = s; }
        ~Enter() { b_.scope_ = saved_; }
        ScopeBuilder &b_;
        Scope *saved_;
    };

    // A documentation string of a module or class body binds `__doc__`.
    void documented(std::span<const ast::Value> body) {
        const Node *first = body.empty() ? nullptr : ast::as_node(body[0]);
        const Node *value = first && first->kind == Kind::Expr ? first->as<kinds::Expr>().value() : nullptr;
        if (value && value->kind == Kind::Str) bind("__doc__");
    }

    Scope *open(ScopeKind kind, const Node *n) {
        // Scopes are allocated one by one because by_node_ and the parent links keep raw
        // addresses, which must survive growth of the vector.
        names_.scopes_.push_back(std::make_unique<Scope>(Scope{kind, n, scope_, {}, {}, {}}));
        Scope *s = names_.scopes_.back().get();
        names_.by_node_[n] = s;
        return s;
    }

    // The sets hold views of the identifiers, not copies, so the syntax tree must outlive Names.
    void bind(std::string_view id) {
        if (scope_->declared_global.count(id))
            names_.module_->bound.insert(id);
        else
            scope_->bound.insert(id);
    }

    // Every identifier of `n` (names, attributes, keywords, the parts of
    // module paths) is a name the program uses; all but module paths, and
    // names imported under another name, are names it uses otherwise.
    void collect_identifiers(const Node *n) {
        const auto &fields = n->kind_info().fields;
        bool alias_path = n->kind == Kind::alias;
        for (size_t i = 0; i < fields.size(); ++i) {
            const ast::Value &v = n->fields[i];
            // A module path is recognised by the address of its field. For an alias this matches
            // the imported name but not the name after `as`, which is therefore recorded in named_
            // as well.
            bool path = (n->kind == Kind::ImportFrom && &v == &n->as<kinds::ImportFrom>().module_field()) ||
                        (alias_path && &v == &n->as<kinds::alias>().name_field());
            if (const std::string *s = ast::as_string(v)) {
                if (fields[i].type == ast::FieldType::Identifier || fields[i].type == ast::FieldType::OptIdentifier)
                    add_path(*s, !path);
            } else if (fields[i].type == ast::FieldType::IdentifierList) {
                for (const ast::Value &e : items_of(ast::as_list(v)))
                    if (const std::string *s2 = ast::as_string(e)) add_path(*s2, true);
            }
        }
    }

    void add_path(std::string_view path, bool named) {
        for (size_t start = 0;;) {
            size_t dot = path.find('.', start);
            std::string part(path.substr(start, dot == std::string_view::npos ? dot : dot - start));
            // named_ takes its copy first, since the string is moved away afterwards. "os.path"
            // adds "os" and then "path", not the dotted text.
            if (named) names_.named_.insert(part);
            names_.used_.insert(std::move(part));
            if (dot == std::string_view::npos) return;
            start = dot + 1;
        }
    }

    // Def is the view of a FunctionDef or an AsyncFunctionDef.
    template <class Def>
    void function(Def def) {
        bind(text_of(def.name()));
        visit_value(def.decorator_list_field());
        const Node *args = def.args();
        parameter_values(args);
        visit(def.returns());
        Enter inner(*this, open(ScopeKind::Function, def.node()));
        parameters(args);
        visit_value(def.body_field());
    }

    // Defaults and annotations: evaluated where the function is defined.
    void parameter_values(const Node *args) {
        auto arguments_node = ast::as<kinds::arguments>(args);
        if (!args) return;
        visit_value(arguments_node.defaults_field());
        visit_value(arguments_node.kw_defaults_field());
        for_each_parameter(args, [&](const Node *p) {
            collect_identifiers(p);
            visit(p->as<kinds::arg>().annotation());
        });
    }

    void parameters(const Node *args) {
        if (!args) return;
        for_each_parameter(args, [&](const Node *p) { bind(text_of(p->as<kinds::arg>().arg())); });
    }

    template <class F>
    static void for_each_parameter(const Node *args, F &&f) {
        auto arguments_node = args->as<kinds::arguments>();
        for (const Node *p : nodes(arguments_node.args())) f(p);
        if (const Node *p = arguments_node.vararg()) f(p);
        for (const Node *p : nodes(arguments_node.kwonlyargs())) f(p);
        if (const Node *p = arguments_node.kwarg()) f(p);
    }

    // The first iterable is evaluated in the enclosing scope, the rest in the
    // comprehension's own.
    void comprehension(const Node *n, std::initializer_list<const Node *> results) {
        const ast::List *generators = generators_of(n);
        for (const Node *g : nodes(generators)) {
            // The loop stops after one round, as it only picks the first clause. In `[y for x in
            // rows for y in x]`, `rows` is visited here, and the second iterable `x` later, inside
            // the scope that binds it.
            visit(g->as<kinds::comprehension>().iter());
            break;
        }
        bool first = true;
        Enter inner(*this, open(ScopeKind::Comprehension, n));
        for (const Node *g : nodes(generators)) {
            visit(g->as<kinds::comprehension>().target());
            if (!first) visit(g->as<kinds::comprehension>().iter());
            first = false;
            visit_value(g->as<kinds::comprehension>().ifs_field());
        }
        for (const Node *r : results) visit(r);
    }

    // `import a.b` binds `a`, `import a.b as c` and `from m import b as c`
    // bind `c`, `from m import *` binds nothing that is known here.
    void aliases(const ast::List *list, bool whole_modules) {
        for (const Node *a : nodes(list)) {
            if (a->kind != Kind::alias) continue;
            collect_identifiers(a);
            std::string_view name = text_of(a->as<kinds::alias>().name());
            // `from m import b` binds b itself, although collect_identifiers filed it as a path,
            // so only_imported("b") must be false. After `import os.path`, "os" and "path" are in
            // used_ alone until the program mentions them elsewhere.
            if (!whole_modules && !ast::as_string(a->as<kinds::alias>().asname_field())) names_.named_.emplace(name);
            if (const std::string *asname = ast::as_string(a->as<kinds::alias>().asname_field()))
                bind(*asname);
            else if (name != "*")
                bind(whole_modules ? top_of(name) : name);
        }
    }

    Names &names_;
    Scope *scope_ = nullptr;
};

// ---- Names -----------------------------------------------------------------------

Names::Names(const Node *module) { ScopeBuilder(*this).run(module); }
Names::~Names() = default;

Scope *Names::scope_of(const Node *n) const {
    auto it = by_node_.find(n);
    return it == by_node_.end() ? nullptr : it->second;
}

// The search asks the reading scope first, for a global declaration and then for its own bindings,
// even if it is a class body. Enclosing scopes follow from the inside out, then the module.
// `builtin` is set only when the search ends at the module and finds no binding there.
Binding Names::resolve(const Scope *from, std::string_view id) const {
    auto global = [&] { return Binding{module_, module_->bound.count(id) == 0}; };
    if (from->kind == ScopeKind::Module || from->declared_global.count(id)) return global();
    if (from->bound.count(id)) return {const_cast<Scope *>(from), false};
    for (Scope *p = from->parent; p && p->kind != ScopeKind::Module; p = p->parent) {
        // Methods do not see the names of their class. For x read in a method of a class inside
        // function f, the class is passed over and f is asked next.
        if (!p->visible_from_inside()) continue;
        if (p->declared_global.count(id)) return global();
        if (p->bound.count(id)) return {p, false};
    }
    return global();
}

// `scope` is the scope that binds the name, as resolve returns it, not the one that reads it; null
// skips the per-scope names. The result may be a view of `id` itself, so it must not outlive the
// caller's text.
std::string_view Names::printed(const Scope *scope, std::string_view id) {
    if (scope) {
        auto it = scope->printed_as.find(id);
        if (it != scope->printed_as.end()) return it->second;
    }
    return printed_globally(id);
}

std::string_view Names::printed_globally(std::string_view id) {
    bool reserved = listed(kReservedEverywhere, id);
    if (!reserved && listed(kReservedInTypes, id)) {
        // A program that only reads `property` means the host's builtin, which must keep its name.
        // Once the module or a class body binds it, the identifier is renamed in function scopes
        // too, since this choice does not look at the reading scope.
        reserved = module_->bound.count(id) != 0;
        for (const auto &s : scopes_)
            if (s->kind == ScopeKind::Class && s->bound.count(id)) reserved = true;
    }
    if (!reserved && readable(id)) return id;
    auto it = renames_.find(std::string(id));
    if (it != renames_.end()) return it->second;
    // A readable base: code points outside ASCII as "u" and their number, a
    // keyword with "_" after it, a name that begins like "else" with "_"
    // before it.
    std::string base;
    for (size_t i = 0; i < id.size();) {
        unsigned char c = static_cast<unsigned char>(id[i]);
        if (c < 0x80) {
            base += std::isalnum(c) ? char(c) : '_';
            ++i;
            continue;
        }
        int len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
        uint32_t cp = c & (len == 4 ? 0x07 : len == 3 ? 0x0f : 0x1f);
        // For "é", bytes c3 a9, the lead byte leaves 3, and (3 << 6) | 0x29 gives 0xe9, which
        // prints as "u00e9". The index test keeps a sequence cut off at the end of `id` from
        // reading past it.
        for (int k = 1; k < len && i + size_t(k) < id.size(); ++k) cp = (cp << 6) | (id[i + size_t(k)] & 0x3f);
        char buf[16];
        std::snprintf(buf, sizeof buf, "u%04x", static_cast<unsigned>(cp));
        base += buf;
        i += size_t(len);
    }
    // The trailing underscore is tried first, so "naïve" becomes "nau00efve_". "elsewhere_" would
    // still begin with "else", so that name becomes "_elsewhere".
    if (!readable(base + "_"))
        base = "_" + base;
    else
        base += "_";
    // Storing the choice gives later calls for the same identifier the same name. The returned
    // view survives growth of the map, because unordered_map does not move its elements.
    return renames_.emplace(std::string(id), fresh(base)).first->second;
}

std::string Names::fresh(std::string_view base) {
    for (int i = 0;; ++i) {
        std::string candidate(base);
        if (i > 0) candidate += std::to_string(i);
        // used_ covers the whole program and given_ the names handed out earlier, so the result
        // can be placed in any scope without a clash. If "v" and "v1" are taken, the answer is
        // "v2". The loop ends only on a readable candidate, so `base` must be readable as it is or
        // with digits after it.
        if (used_.count(candidate) || given_.count(candidate) || !readable(candidate)) continue;
        given_.insert(candidate);
        return candidate;
    }
}

bool Names::readable(std::string_view id, bool member) {
    if (id.empty()) return false;
    std::string text = member ? "$" + std::string(id) : std::string(id);
    auto known = readable_.find(text);
    if (known != readable_.end()) return known->second;
    bool one_name = false;
    try {
        auto tokens = orvel::lexer().lex(text);
        std::optional<lalr::Token> first = tokens.next();
        // The text must be a single identifier token from end to end: a keyword fails on the kind,
        // and trailing text fails on the size or on the second token.
        one_name = first && first->kind == "IDENTIFIER" && first->text.size() == text.size() && !tokens.next();
    } catch (const std::exception &) {
        one_name = false;
    }
    readable_.emplace(std::move(text), one_name);
    return one_name;
}

bool Names::hides(const Scope *from, const Scope *to, std::string_view text) {
    // With `to` null the walk takes in the module scope as well. With `from` equal to `to` nothing
    // is checked and the answer is false.
    for (const Scope *s = from; s && s != to; s = s->parent) {
        if (s != from && !s->visible_from_inside()) continue;
        for (const auto &[id, as] : s->printed_as)
            if (as == text) return true;
        // A binding hides `text` under its own name only if it prints that way. A method's first
        // parameter `this`, printed as "self", does not hide "this"; the loop over printed_as
        // finds it when `text` is "self".
        if (s->bound.count(text) && printed(s, text) == text) return true;
    }
    return false;
}

// ---- Questions about subtrees ---------------------------------------------------

void collect_names(const Node *e, std::vector<std::string_view> &out) {
    // The explicit stack keeps deep expressions from using up the call stack. It takes the last
    // child first, so names come out of source order; repeats stay, and nested functions and
    // comprehensions are searched too.
    std::vector<const Node *> todo{e};
    while (!todo.empty()) {
        const Node *n = todo.back();
        todo.pop_back();
        if (!n) continue;
        if (n->kind == Kind::Name) out.push_back(text_of(n->as<kinds::Name>().id()));
        size_t count = n->field_count();
        for (size_t f = 0; f < count; ++f) {
            if (const Node *c = ast::as_node(n->fields[f]))
                todo.push_back(c);
            else if (const ast::List *l = ast::as_list(n->fields[f]))
                for (const Node *c2 : nodes(l)) todo.push_back(c2);
        }
    }
}

// Gathers what these statements bind in the scope they stand in. Nested function, class, lambda
// and comprehension nodes are not entered, since their inner bindings belong elsewhere, while the
// bodies of `if` and loops are searched through the default case. Repeats stay in the list.
void collect_bound(std::span<const ast::Value> stmts, std::vector<std::string_view> &out) {
    std::vector<const Node *> todo;
    for (const Node *s : Nodes(stmts)) todo.push_back(s);
    while (!todo.empty()) {
        const Node *n = todo.back();
        todo.pop_back();
        switch (n->kind) {
            case Kind::Name: {
                const Node *ctx = n->as<kinds::Name>().ctx();
                if (ctx && ctx->kind != Kind::Load) out.push_back(text_of(n->as<kinds::Name>().id()));
                continue;
            }
            case Kind::FunctionDef:
            case Kind::AsyncFunctionDef:
            case Kind::ClassDef:
                out.push_back(text_of(ast::as_one_of<kinds::FunctionDef, kinds::AsyncFunctionDef, kinds::ClassDef>(
                    n, [](auto def) -> const std::string * { return def.name(); })));
                continue;
            case Kind::Lambda:
            case Kind::ListComp:
            case Kind::SetComp:
            case Kind::DictComp:
            case Kind::GeneratorExp:
                continue;
            case Kind::ExceptHandler:
                if (const std::string *name = ast::as_string(n->as<kinds::ExceptHandler>().name_field()))
                    out.push_back(*name);
                // Leaves the switch instead of continuing the loop, so the statements in the
                // handler's body are searched as well.
                break;
            case Kind::alias: {
                const std::string *asname = ast::as_string(n->as<kinds::alias>().asname_field());
                out.push_back(asname ? std::string_view(*asname) : top_of(text_of(n->as<kinds::alias>().name())));
                continue;
            }
            default:
                break;
        }
        size_t count = n->field_count();
        for (size_t f = 0; f < count; ++f) {
            if (const Node *c = ast::as_node(n->fields[f]))
                todo.push_back(c);
            else if (const ast::List *l = ast::as_list(n->fields[f]))
                for (const Node *c2 : nodes(l)) todo.push_back(c2);
        }
    }
}

}  // namespace orvel::codegen::ovgen::detail
