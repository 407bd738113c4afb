// The orvel source printer: tables, layout, deep nesting and statements.
// Expressions are printed in ovgen_expr.cpp, names resolved in
// ovgen_names.cpp.
#include "codegen/ovgen.h"

#include <exception>
#include <functional>
#include <initializer_list>

#include "base/error.h"
#include "codegen/ovgen_internal.h"
#include "codegen/ovgen_names.h"

namespace orvel::codegen::ovgen {

using ast::Kind;
using ast::List;
using ast::Node;
using ast::Value;
using namespace detail;

namespace {

// ---- Table checks ------------------------------------------------------------

// Every row of `table` is an operator of category `c`, no kind has two rows,
// every operator of the category has one, and a row without orvel text
// names the host's function.
template <size_t N>
consteval bool keyed_by_category(const Symbol (&table)[N], ast::Category c) {
    size_t in_category = 0;
    for (ast::Category k : kCategory) in_category += k == c ? 1 : 0;
    for (size_t i = 0; i < N; ++i) {
        if (kCategory[size_t(table[i].kind)] != c) return false;
        if (table[i].text.empty() && table[i].function.empty()) return false;
        for (size_t j = 0; j < i; ++j)
            if (table[j].kind == table[i].kind) return false;
    }
    return N == in_category;
}

static_assert(keyed_by_category(BINOP_SYMBOLS, ast::Category::operator_));
static_assert(keyed_by_category(BOOLOP_SYMBOLS, ast::Category::boolop));
static_assert(keyed_by_category(CMPOP_SYMBOLS, ast::Category::cmpop));
static_assert(keyed_by_category(UNARYOP_SYMBOLS, ast::Category::unaryop));

// ---- Statement helpers -------------------------------------------------------

const Node *docstring_of(std::span<const Value> stmts) {
    if (stmts.empty()) return nullptr;
    const Node *first = ast::as_node(stmts[0]);
    if (first && first->kind == Kind::Expr) {
        const Node *value = node_at(first, field::Expr::value);
        if (value && value->kind == Kind::Str) return first;
    }
    return nullptr;
}

bool is_future_import(const Node *s) {
    const std::string *module = s && s->kind == Kind::ImportFrom ? ast::as_string(s->fields[field::ImportFrom::module]) : nullptr;
    return module && *module == "__future__";
}

// A comment's text, with the end of a block comment taken apart.
std::string comment_text(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '*' && i + 1 < text.size() && text[i + 1] == '/') out += ' ';
    }
    return out;
}

// The positional parameters of a definition.
const List *positional(const Node *def) {
    const Node *args = node_at(def, field::FunctionDef::args);
    return args ? list_at(args, field::arguments::args) : nullptr;
}

std::string_view parameter_name(const List *params, size_t i) {
    if (!params || i >= params->size()) return {};
    const Node *p = ast::as_node((*params)[i]);
    return p ? text_at(p, field::arg::arg) : std::string_view();
}

}  // namespace

// ---- Construction and the walk -----------------------------------------------

OrvelGenerator::OrvelGenerator(std::string indent_with, bool add_line_info,
                               std::optional<std::string_view> header)
    : SourceBuffer(std::move(indent_with), add_line_info, "// line: ") {
    if (header) write(*header);
}

OrvelGenerator::~OrvelGenerator() = default;

void OrvelGenerator::visit(const Node *n) {
    if (n == nullptr) return;
    const Node *saved = here_;
    if (n->has_pos && n->lineno > 0) here_ = n;
    ast::Visitor<OrvelGenerator>::visit(n);
    here_ = saved;
}

void OrvelGenerator::generic_visit(const Node *n) {
    for (const NoForm &f : kNoForm)
        if (f.kind == n->kind) refuse(f.construct);
    refuse(ast::name(n->kind));
}

void OrvelGenerator::refuse(std::string_view construct) const {
    cannot_convert(here_, std::string(construct) + " has no orvel form");
}

// ---- Layout ------------------------------------------------------------------

void OrvelGenerator::body(std::span<const Value> stmts) {
    write(" {");
    {
        Indented deeper(*this);
        statements(stmts);
    }
    newline();
    write("}");
}

void OrvelGenerator::statements(std::span<const Value> stmts) {
    for (const Value &s : stmts) visit(ast::as_node(s));
}

void OrvelGenerator::class_body(std::span<const Value> stmts) {
    write(" {");
    {
        Indented deeper(*this);
        // Plain statements between definitions go into bare blocks.
        size_t run_start = 0;
        auto print_run = [&](size_t end) {
            if (end > run_start) {
                newline();
                body(stmts.subspan(run_start, end - run_start));
            }
        };
        for (size_t i = 0; i < stmts.size(); ++i) {
            const Node *s = ast::as_node(stmts[i]);
            if (s && (s->kind == Kind::FunctionDef || s->kind == Kind::ClassDef)) {
                print_run(i);
                visit(s);
                run_start = i + 1;
            }
        }
        print_run(stmts.size());
    }
    newline();
    write("}");
}

// Statements that follow a definition at its own level; in a type body they
// stand in a bare block.
void OrvelGenerator::after_definition(const std::function<void()> &print) {
    if (scope_->kind != ScopeKind::Class) {
        print();
        return;
    }
    newline();
    write(" {");
    {
        Indented deeper(*this);
        print();
    }
    newline();
    write("}");
}

void OrvelGenerator::signature(const Node *arguments, size_t skip) {
    if (!arguments || arguments->kind != Kind::arguments) return;
    namespace f = field::arguments;
    if (!items_of(list_at(arguments, f::kwonlyargs)).empty()) refuse("a keyword-only parameter");
    if (node_at(arguments, f::kwarg)) refuse("a ** parameter");
    const List *params = list_at(arguments, f::args);
    const List *defaults = list_at(arguments, f::defaults);
    size_t n = params ? params->size() : 0;
    size_t k = defaults ? defaults->size() : 0;
    bool first = true;
    auto next_item = [&] {
        if (!first) write(", ");
        first = false;
    };
    // The defaults belong to the last parameters; they are evaluated where
    // the function is defined.
    for (size_t i = skip; i < n; ++i) {
        next_item();
        visit(ast::as_node((*params)[i]));
        if (i + k >= n) {
            write("=");
            Scope *inner = scope_;
            scope_ = inner->parent;
            visit(ast::as_node((*defaults)[i + k - n]));
            scope_ = inner;
        }
    }
    // orvel collects the extra arguments under "__varargs__", read as `...`.
    if (node_at(arguments, f::vararg)) {
        next_item();
        write("...");
    }
}

void OrvelGenerator::visit_arguments(const Node *n) { signature(n); }

void OrvelGenerator::visit_arg(const Node *n) { write(name_text(text_at(n, field::arg::arg))); }

// The printed names of a scope's parameters that orvel spells its own way.
void OrvelGenerator::enter_parameters(Scope *scope, const Node *arguments, bool first_as_self) {
    if (!arguments) return;
    if (const Node *vararg = node_at(arguments, field::arguments::vararg))
        scope->printed_as[text_at(vararg, field::arg::arg)] = "__varargs__";
    if (first_as_self) {
        std::string_view first = parameter_name(list_at(arguments, field::arguments::args), 0);
        if (first != "self") scope->printed_as[first] = "self";
    }
}

// ---- The program -------------------------------------------------------------

// The imports from __future__ (first, as the host has them), the
// documentation string (as an assignment: orvel's own module keeps no
// documentation string), then what the conversion needs before the
// program's own code runs: the imports of the host's modules it reads, and
// the builtins of the host that the program rebinds as globals.
void OrvelGenerator::visit_Module(const Node *n) {
    names_ = std::make_unique<Names>(n);
    scope_ = names_->module();
    builtins_ = names_->fresh("builtins");
    operator_ = names_->fresh("_operator");
    std::span<const Value> stmts = stmts_at(n, field::Module::body);
    const Node *doc = docstring_of(stmts);
    size_t i = doc ? 1 : 0;
    while (i < stmts.size() && is_future_import(ast::as_node(stmts[i]))) visit(ast::as_node(stmts[i++]));
    if (doc) {
        newline(doc);
        write("__doc__ = ");
        text_value(text_at(node_at(doc, field::Expr::value), field::Str::s));
    }
    size_t mark = result().size();
    statements(stmts.subspan(i));

    std::string preamble;
    auto line = [&](const std::string &text) { preamble += "\n" + text; };
    std::vector<std::string> presets;
    for (const std::string &id : preset_) presets.push_back(std::string(names_->printed(scope_, id)) + " = " +
                                                            host_builtin(id));
    auto import = [&](bool needed, const std::string &as, std::string_view module) {
        if (!needed) return;
        if (as == module)
            line("using " + as);
        else
            line(as + " = __import__(\"" + std::string(module) + "\")");
    };
    import(need_builtins_, builtins_, "builtins");
    import(need_operator_, operator_, "_operator");
    for (const HostAlias &a : host_aliases_) line(a.alias + " = " + a.module + ".__dict__[\"" + a.name + "\"]");
    for (const std::string &p : presets) line(p);
    insert(mark, preamble);
}

// The documentation string of a function or type prints as a string
// statement, which orvel keeps as the documentation; one that no single
// literal holds is assigned to the type's `__doc__`, or to the function's
// attribute after the definition.
bool OrvelGenerator::print_docstring(const Node *stmt) {
    const Node *value = node_at(stmt, field::Expr::value);
    std::string_view text = text_at(value, field::Str::s);
    if (text_pieces(text) == 1) {
        newline();
        text_value(text);
        return true;
    }
    if (scope_->kind == ScopeKind::Function) return false;
    newline(stmt);
    write(name_text("__doc__"));
    write(" = ");
    text_value(text);
    return true;
}

// ---- Definitions -------------------------------------------------------------

OrvelGenerator::FunctionForm OrvelGenerator::function_form(const Node *def) {
    namespace f = field::FunctionDef;
    FunctionForm form;
    std::string_view id = text_at(def, f::name);
    const Node *args = node_at(def, f::args);
    const List *params = positional(def);
    size_t count = params ? params->size() : 0;
    bool defaults = args && !items_of(list_at(args, field::arguments::defaults)).empty();
    bool extras = args && (node_at(args, field::arguments::vararg) || node_at(args, field::arguments::kwarg) ||
                           !items_of(list_at(args, field::arguments::kwonlyargs)).empty());
    std::vector<const Node *> decorations;
    for (const Node *d : nodes(list_at(def, f::decorator_list))) decorations.push_back(d);
    auto builtin_name = [&](const Node *e, std::string_view name) {
        return is_name(e, name) && names_->resolve(scope_, name).builtin;
    };

    // A getter and a setter in orvel's own form.
    if (scope_->kind == ScopeKind::Class && decorations.size() == 1 && names_->readable(id, true) && !extras) {
        const Node *d = decorations[0];
        if (builtin_name(d, "property") && count == 1) form.kind = FunctionForm::Getter;
        if (d->kind == Kind::Attribute && text_at(d, field::Attribute::attr) == "setter" &&
            is_name(node_at(d, field::Attribute::value), id) && count == 2 && !defaults)
            form.kind = FunctionForm::Setter;
        if (form.kind != FunctionForm::Plain) {
            if (form.kind == FunctionForm::Getter && defaults) refuse("a property getter with a default");
            form.name = id;
            form.first_as_self = true;
            return form;
        }
    }
    for (const Node *d : decorations) {
        std::vector<std::string_view> read;
        collect_names(d, read);
        for (std::string_view r : read)
            if (r == id) refuse("a decorator that reads the name it decorates");
    }
    form.after = decorations;

    if (scope_->kind != ScopeKind::Class) {
        form.name = name_text(id);
        // A function inside a method that takes self is written as a method.
        if (!classes_.empty() && parameter_name(params, 0) == "self" && id != "__init__" && form.name == id &&
            names_->readable(id, true)) {
            form.kind = FunctionForm::Method;
            form.first_as_self = true;
        }
        return form;
    }

    // Directly in a type body. orvel makes a function whose first parameter
    // is not "self" a static method; the host makes any function a method
    // except `__new__`, which it makes static itself.
    const Node *innermost = decorations.empty() ? nullptr : decorations.back();
    if (builtin_name(innermost, "staticmethod") || id == "__new__") {
        if (builtin_name(innermost, "staticmethod")) {
            if (parameter_name(params, 0) == "self") refuse("a static method whose first parameter is named self");
            form.after.pop_back();
        }
        if (!names_->readable(id)) refuse("the method name " + std::string(id));
        form.name = id;
        return form;
    }
    if (count == 0) refuse("a method without parameters");
    if (defaults && items_of(list_at(args, field::arguments::defaults)).size() == count)
        refuse("a method whose first parameter has a default");
    if (!names_->readable(id, true)) refuse("the method name " + std::string(id));
    form.kind = FunctionForm::Method;
    form.first_as_self = true;
    form.name = id == "__init__" ? classes_.back() : std::string(id);
    if (id != "__init__" && id == classes_.back()) refuse("a method named like its class");
    return form;
}

void OrvelGenerator::visit_FunctionDef(const Node *n) {
    namespace f = field::FunctionDef;
    newline(nullptr, 1);
    newline(n);
    FunctionForm form = function_form(n);
    const Node *args = node_at(n, f::args);
    bool member = form.kind != FunctionForm::Plain;

    Scope *outer = scope_;
    Scope *inner = names_->scope_of(n);
    enter_parameters(inner, args, form.first_as_self);
    if (form.first_as_self && parameter_name(positional(n), 0) != "self") {
        std::vector<std::string_view> read;
        collect_names(n, read);
        for (std::string_view r : read)
            if (r == "self") refuse("a method whose first parameter is not named self, in a body that reads another self");
    }

    write(form.kind == FunctionForm::Getter || form.kind == FunctionForm::Setter ? "attr " : "func ");
    if (member) write("$");
    write(form.name);
    if (form.kind == FunctionForm::Setter) write(" = ");
    write("(");
    scope_ = inner;
    signature(args, member ? 1 : 0);
    write(")");

    std::span<const Value> stmts = stmts_at(n, f::body);
    const Node *saved_doc = docstring_;
    docstring_ = docstring_of(stmts);
    bool doc_after = docstring_ && text_pieces(text_at(node_at(docstring_, field::Expr::value), field::Str::s)) > 1;
    {
        std::vector<Handler> saved_handlers;
        saved_handlers.swap(handlers_);
        body(stmts);
        handlers_.swap(saved_handlers);
    }
    const Node *doc = docstring_;
    docstring_ = saved_doc;
    scope_ = outer;

    // What the host does at the definition, after it: the documentation
    // string that no literal holds, and the decorations.
    if (!doc_after && form.after.empty()) return;
    std::string name = member ? std::string(text_at(n, f::name)) : form.name;
    if (member && !names_->readable(name)) refuse("the decorated method name " + name);
    after_definition([&] {
        if (doc_after) {
            newline(n);
            write(name);
            write(".__doc__ = ");
            text_value(text_at(node_at(doc, field::Expr::value), field::Str::s));
        }
        decorations_after(name, form.after);
    });
}

// `name = d1(d2(name))` for the decorations d1, d2 (outermost first).
void OrvelGenerator::decorations_after(std::string_view name, const std::vector<const Node *> &decorations) {
    if (decorations.empty()) return;
    newline();
    write(name);
    write(" = ");
    for (const Node *d : decorations) {
        operand(d, Prec::Primary);
        write("(");
    }
    write(name);
    for (size_t i = 0; i < decorations.size(); ++i) write(")");
}

void OrvelGenerator::visit_ClassDef(const Node *n) {
    namespace f = field::ClassDef;
    for (const Node *kw : nodes(list_at(n, f::keywords))) {
        const std::string *name = ast::as_string(kw->fields[field::keyword::arg]);
        refuse("the class keyword " + (name ? *name : std::string("**")));
    }
    std::string name = name_text(text_at(n, f::name));
    newline(nullptr, 2);
    newline(n);
    write("type ");
    write(name);
    bool first = true;
    for (const Node *base : nodes(list_at(n, f::bases))) {
        if (base->kind == Kind::Starred) refuse("a starred base class");
        write(first ? " : " : ", ");
        first = false;
        operand(base, Prec::Primary);
    }

    Scope *outer = scope_;
    scope_ = names_->scope_of(n);
    classes_.push_back(name);
    std::span<const Value> stmts = stmts_at(n, f::body);
    const Node *saved_doc = docstring_;
    docstring_ = docstring_of(stmts);
    {
        std::vector<Handler> saved_handlers;
        saved_handlers.swap(handlers_);
        class_body(stmts);
        handlers_.swap(saved_handlers);
    }
    docstring_ = saved_doc;
    classes_.pop_back();
    scope_ = outer;

    std::vector<const Node *> decorations;
    for (const Node *d : nodes(list_at(n, f::decorator_list))) decorations.push_back(d);
    if (decorations.empty()) return;
    if (scope_->kind == ScopeKind::Class && name != text_at(n, f::name)) refuse("the decorated class name " + name);
    for (const Node *d : decorations) {
        std::vector<std::string_view> read;
        collect_names(d, read);
        for (std::string_view r : read)
            if (r == text_at(n, f::name)) refuse("a decorator that reads the name it decorates");
    }
    after_definition([&] { decorations_after(name, decorations); });
}

// ---- Assignments -------------------------------------------------------------

// Assigns what `value` prints to `target`. Nested target tuples are
// unpacked into temporaries that are unpacked in turn, right after.
void OrvelGenerator::assign_to(const Node *target, const std::function<void()> &value) {
    std::vector<std::pair<std::string, const Node *>> later;
    if (target->kind == Kind::Attribute && !names_->readable(text_at(target, field::Attribute::attr)) &&
        !(is_self(node_at(target, field::Attribute::value)) &&
          names_->readable(text_at(target, field::Attribute::attr), true))) {
        const Node *object = node_at(target, field::Attribute::value);
        if (!pure(object)) refuse("an assignment to the attribute " + std::string(text_at(target, field::Attribute::attr)));
        write(builtin("setattr"));
        write("(");
        visit(object);
        write(", ");
        text_value(text_at(target, field::Attribute::attr));
        write(", ");
        value();
        write(")");
        return;
    }
    targets(target, later);
    write(" = ");
    value();
    for (const auto &[temp, nested] : later) {
        newline();
        assign_to(nested, [&, t = temp] { write(t); });
    }
}

// A target as orvel writes it: a name, attribute or subscript, or the
// elements of a tuple or list (of two or more), nested ones replaced by
// temporaries.
void OrvelGenerator::targets(const Node *target, std::vector<std::pair<std::string, const Node *>> &later) {
    if (target->kind == Kind::Starred) refuse("a starred assignment target");
    if (target->kind != Kind::Tuple && target->kind != Kind::List) {
        visit(target);
        return;
    }
    const List *elts = list_at(target, field::Tuple::elts);
    if (items_of(elts).size() < 2) refuse("a target tuple of fewer than two elements");
    bool first = true;
    for (const Node *e : nodes(elts)) {
        if (e->kind == Kind::Starred) refuse("a starred assignment target");
        if (!first) write(", ");
        first = false;
        if (e->kind == Kind::Tuple || e->kind == Kind::List) {
            // The values are stored in another order: only names may be
            // stored to so.
            std::vector<std::string_view> leaves;
            collect_names(e, leaves);
            std::function<bool(const Node *)> only_names = [&](const Node *t) {
                if (t->kind == Kind::Name) return true;
                if (t->kind != Kind::Tuple && t->kind != Kind::List) return false;
                for (const Node *c : nodes(list_at(t, field::Tuple::elts)))
                    if (!only_names(c)) return false;
                return true;
            };
            if (!only_names(e)) refuse("a nested target tuple holding attributes or subscripts");
            std::string temp = names_->fresh("__");
            write(temp);
            later.emplace_back(temp, e);
        } else {
            visit(e);
        }
    }
}

void OrvelGenerator::visit_Assign(const Node *n) {
    namespace f = field::Assign;
    newline(n);
    std::vector<const Node *> all;
    for (const Node *t : nodes(list_at(n, f::targets))) all.push_back(t);
    const Node *value = node_at(n, f::value);
    if (all.size() == 1) {
        assign_to(all[0], [&] { visit(value); });
        return;
    }
    // a = b = v: the value once into a temporary, then each target in order.
    std::string temp = assign_temp();
    write(temp);
    write(" = ");
    visit(value);
    for (const Node *t : all) {
        newline();
        assign_to(t, [&] { write(temp); });
    }
}

void OrvelGenerator::visit_AugAssign(const Node *n) {
    namespace f = field::AugAssign;
    newline(n);
    const Node *target = node_at(n, f::target);
    const Symbol &row = lookup(BINOP_SYMBOLS, node_at(n, f::op));
    if (row.in_place.empty()) {
        visit(target);
        write(" ");
        write(row.text);
        write("= ");
        visit(node_at(n, f::value));
        return;
    }
    // target = _operator.ifloordiv(target, value): the target is read and
    // stored by its own text, so its parts are evaluated twice.
    bool simple = target->kind == Kind::Name ||
                  (target->kind == Kind::Attribute && pure(node_at(target, field::Attribute::value))) ||
                  (target->kind == Kind::Subscript && pure(node_at(target, field::Subscript::value)) &&
                   node_at(target, field::Subscript::slice)->kind == Kind::Index &&
                   pure(node_at(node_at(target, field::Subscript::slice), field::Index::value)));
    if (!simple) refuse("an augmented assignment to a target whose parts are not names or constants");
    visit(target);
    write(" = ");
    write(host_operator(row.in_place));
    write("(");
    visit(target);
    write(", ");
    visit(node_at(n, f::value));
    write(")");
}

// orvel's annotated assignment `x : T = v` annotates a plain name with a
// plain name (it keeps no more of a type written with brackets), which is
// what the host does for an annotation that is a name. In a function the
// host never evaluates the annotation of a name, so any other annotation
// there is the plain assignment; in a module or type body it is evaluated
// and recorded, which orvel cannot do.
void OrvelGenerator::visit_AnnAssign(const Node *n) {
    namespace f = field::AnnAssign;
    const Node *value = node_at(n, f::value);
    if (!value) refuse("an annotated assignment without a value");
    const Node *target = node_at(n, f::target);
    const Node *annotation = node_at(n, f::annotation);
    const auto *simple = std::get_if<ast::Int>(&n->fields[f::simple]);
    bool in_function = scope_->kind == ScopeKind::Function || scope_->kind == ScopeKind::Lambda;
    std::string type;
    if (target->kind == Kind::Name && annotation && annotation->kind == Kind::Name && simple && simple->v) {
        type = name_text(text_at(annotation, field::Name::id), true);
        if (!names_->readable(type)) type.clear();
    }
    if (!in_function && future_annotations_)
        refuse("an annotated assignment outside a function under from __future__ import annotations");
    newline(n);
    if (type.empty()) {
        if (!in_function) refuse("an annotated assignment outside a function whose annotation is not a name");
        assign_to(target, [&] { visit(value); });
        return;
    }
    visit(target);
    write(" : ");
    write(type);
    write(" = ");
    visit(value);
}

void OrvelGenerator::visit_Delete(const Node *n) {
    for (const Node *t : nodes(list_at(n, field::Delete::targets))) delete_target(t);
}

// `del a[i]` and `del a.b` are the host's delitem and delattr.
void OrvelGenerator::delete_target(const Node *target) {
    switch (target->kind) {
        case Kind::Tuple:
        case Kind::List:
            for (const Node *e : nodes(list_at(target, field::Tuple::elts))) delete_target(e);
            return;
        case Kind::Attribute:
            newline(target);
            write(builtin("delattr"));
            write("(");
            visit(node_at(target, field::Attribute::value));
            write(", ");
            text_value(text_at(target, field::Attribute::attr));
            write(")");
            return;
        case Kind::Subscript: {
            const Node *slice = node_at(target, field::Subscript::slice);
            if (slice->kind == Kind::ExtSlice) refuse("del of a subscript of several dimensions");
            newline(target);
            write(host_operator("delitem"));
            write("(");
            visit(node_at(target, field::Subscript::value));
            write(", ");
            if (slice->kind == Kind::Slice)
                slice_object(slice);
            else
                visit(slice);
            write(")");
            return;
        }
        default: {
            const Node *saved = here_;
            if (target->has_pos) here_ = target;
            refuse("del of a name");
            here_ = saved;
        }
    }
}

// ---- Simple statements -------------------------------------------------------

void OrvelGenerator::visit_Return(const Node *n) {
    newline(n);
    write("return");
    if (const Node *value = node_at(n, field::Return::value)) {
        write(" ");
        visit(value);
    }
}

// A string standing alone (not a documentation string) is a comment; a call
// stands as itself; any other value is passed to the host's `id`, which
// does nothing with it (orvel would call a bare value).
void OrvelGenerator::visit_Expr(const Node *n) {
    const Node *value = node_at(n, field::Expr::value);
    if (n == docstring_ && print_docstring(n)) return;
    if (n == docstring_) return;
    newline();
    if (value && value->kind == Kind::Str) {
        write("/* ");
        write(comment_text(text_at(value, field::Str::s)));
        write(" */");
        return;
    }
    if (value && (value->kind == Kind::Call || value->kind == Kind::Yield)) {
        // A mapping display first in the statement would open a block.
        const Node *first = value;
        while (first) {
            if (first->kind == Kind::Call) first = node_at(first, field::Call::func);
            else if (first->kind == Kind::Attribute) first = node_at(first, field::Attribute::value);
            else if (first->kind == Kind::Subscript) first = node_at(first, field::Subscript::value);
            else break;
        }
        const Node *saved = brace_first_;
        if (first && first->kind == Kind::Dict) brace_first_ = first;
        visit(value);
        brace_first_ = saved;
        return;
    }
    write(builtin("id"));
    write("(");
    visit(value);
    write(")");
}

// `assert t, m` raises the host's AssertionError with the message, which is
// evaluated only then (orvel's own `assert` adds a message of its own and
// evaluates it always).
void OrvelGenerator::visit_Assert(const Node *n) {
    newline(n);
    write("throw ");
    write(builtin("AssertionError"));
    if (const Node *msg = node_at(n, field::Assert::msg)) {
        write("(");
        visit(msg);
        write(")");
    }
    write(" if (!");
    operand(node_at(n, field::Assert::test), Prec::Unary);
    write(")");
}

// A `pass` prints nothing at all, not even a line break.
void OrvelGenerator::visit_Pass(const Node *) {}

void OrvelGenerator::visit_Break(const Node *n) {
    newline(n);
    write("break");
}

void OrvelGenerator::visit_Continue(const Node *n) {
    newline(n);
    write("continue");
}

// A bare `raise` rethrows the exception of the handler around it, under the
// name that handler binds.
void OrvelGenerator::visit_Raise(const Node *n) {
    if (node_at(n, field::Raise::cause)) refuse("raise ... from");
    newline(n);
    write("throw");
    const Node *exc = node_at(n, field::Raise::exc);
    if (exc) {
        write(" ");
        visit(exc);
        return;
    }
    if (handlers_.empty()) refuse("a bare raise outside an except block");
    if (handlers_.back().rebound) refuse("a bare raise after its handler's name is bound again");
    write(" ");
    write(handlers_.back().name);
}

void OrvelGenerator::visit_Global(const Node *n) {
    newline(n);
    write("extern ");
    names(list_at(n, field::Global::names));
}

void OrvelGenerator::names(const List *identifiers) {
    bool first = true;
    for (const Value &v : items_of(identifiers)) {
        if (!first) write(", ");
        first = false;
        if (const std::string *s = ast::as_string(v)) write(name_text(*s));
    }
}

// ---- Imports -----------------------------------------------------------------

namespace {

bool readable_path(Names &names, std::string_view path) {
    for (size_t start = 0;;) {
        size_t dot = path.find('.', start);
        if (!names.readable(path.substr(start, dot == std::string_view::npos ? dot : dot - start))) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

}  // namespace

// `using a, b.c` imports modules and binds their first names; `import a.b
// as c` adds `c = a.b`, which binds `a` as well, so where the program uses
// the name `a` otherwise (or a part of the path is no orvel name) the module
// is taken from the host's `__import__` instead: `c = __import__("a.b").b`.
void OrvelGenerator::visit_Import(const Node *n) {
    std::vector<const Node *> plain;
    auto flush = [&] {
        if (plain.empty()) return;
        newline(n);
        write("using ");
        bool first = true;
        for (const Node *a : plain) {
            if (!first) write(", ");
            first = false;
            write(text_at(a, field::alias::name));
        }
        for (const Node *a : plain) {
            const std::string *asname = ast::as_string(a->fields[field::alias::asname]);
            if (!asname) continue;
            newline();
            write(name_text(*asname));
            write(" = ");
            write(text_at(a, field::alias::name));
        }
        plain.clear();
    };
    for (const Node *a : nodes(list_at(n, field::Import::names))) {
        std::string_view path = text_at(a, field::alias::name);
        std::string_view top = path.substr(0, path.find('.'));
        const std::string *asname = ast::as_string(a->fields[field::alias::asname]);
        bool spelled = readable_path(*names_, path) && (asname ? names_->only_imported(top) : name_text(top) == top);
        if (spelled) {
            plain.push_back(a);
            continue;
        }
        flush();
        newline(n);
        write(name_text(asname ? std::string_view(*asname) : top));
        write(" = ");
        write(orvel_global("__import__") ? "__import__" : host_builtin("__import__"));
        write("(");
        text_value(path);
        write(")");
        if (!asname) continue;
        for (size_t start = top.size(); start < path.size();) {
            size_t dot = path.find('.', start + 1);
            std::string_view part = path.substr(start + 1, dot == std::string_view::npos ? dot : dot - start - 1);
            if (names_->readable(part)) {
                write(".");
                write(part);
            } else {
                refuse("an import of the module " + std::string(path) + " under another name");
            }
            start = dot == std::string_view::npos ? path.size() : dot;
        }
    }
    flush();
}

// `using b, c in m` binds the names themselves; `from m import b as c` adds
// `c = b`, which binds `b` as well: where the program uses `b` otherwise the
// value is taken from the module imported by the host's `__import__`.
void OrvelGenerator::visit_ImportFrom(const Node *n) {
    namespace f = field::ImportFrom;
    const std::string *module = ast::as_string(n->fields[f::module]);
    const auto *level = std::get_if<ast::Int>(&n->fields[f::level]);
    long long dots = level ? level->v : 0;
    if (dots > 2 || (dots > 0 && module)) refuse("a relative import of a module");
    std::vector<const Node *> spelled, taken;
    // orvel compiles no future statement: what the host's future features
    // change is the default of this host or concerns annotations (below);
    // the import binds the names all the same. A module whose name orvel
    // cannot write is named by the text given to `__import__`.
    bool future = is_future_import(n);
    bool by_text = future || (module && !readable_path(*names_, *module));
    for (const Node *a : nodes(list_at(n, f::names))) {
        std::string_view name = text_at(a, field::alias::name);
        const std::string *asname = ast::as_string(a->fields[field::alias::asname]);
        if (name != "*" && !names_->readable(name)) refuse("the imported name " + std::string(name));
        if (by_text && name == "*") refuse(future ? "from __future__ import *" : "an import of * from the module " + *module);
        if (future && name == "annotations") future_annotations_ = true;
        if (by_text)
            taken.push_back(a);
        else if (name == "*" || (asname ? names_->only_imported(name) : name_text(name) == name))
            spelled.push_back(a);
        else if (asname && module)
            taken.push_back(a);
        else
            refuse("the imported name " + std::string(name) + " under another name");
    }
    std::string from = module ? *module : std::string(size_t(dots), '.');
    if (!spelled.empty()) {
        newline(n);
        write("using ");
        bool first = true;
        for (const Node *a : spelled) {
            if (!first) write(", ");
            first = false;
            write(text_at(a, field::alias::name));
        }
        write(" in ");
        write(from);
        for (const Node *a : spelled) {
            const std::string *asname = ast::as_string(a->fields[field::alias::asname]);
            if (!asname) continue;
            newline();
            write(name_text(*asname));
            write(" = ");
            write(text_at(a, field::alias::name));
        }
    }
    for (const Node *a : taken) {
        newline(n);
        const std::string *asname = ast::as_string(a->fields[field::alias::asname]);
        write(name_text(asname ? std::string_view(*asname) : text_at(a, field::alias::name)));
        write(" = ");
        write(orvel_global("__import__") ? "__import__" : host_builtin("__import__"));
        write("(");
        text_value(from);
        write(", nil, nil, [");
        text_value(text_at(a, field::alias::name));
        write("]).");
        write(text_at(a, field::alias::name));
    }
}

// ---- Compound statements -----------------------------------------------------

void OrvelGenerator::visit_If(const Node *n) {
    namespace f = field::If;
    newline(n);
    write("if ");
    visit(node_at(n, f::test));
    body(stmts_at(n, f::body));
    // The else chain: an else block that is a single `if` continues as elif.
    std::span<const Value> rest = stmts_at(n, f::orelse);
    while (!rest.empty()) {
        const Node *only = rest.size() == 1 ? ast::as_node(rest[0]) : nullptr;
        if (only && only->kind == Kind::If) {
            write(" elif ");
            visit(node_at(only, f::test));
            body(stmts_at(only, f::body));
            rest = stmts_at(only, f::orelse);
        } else {
            write(" else");
            body(rest);
            break;
        }
    }
}

void OrvelGenerator::visit_For(const Node *n) {
    namespace f = field::For;
    if (!stmts_at(n, f::orelse).empty()) refuse("the else block of a loop");
    newline(n);
    write("for ");
    std::vector<std::pair<std::string, const Node *>> later;
    targets(node_at(n, f::target), later);
    write(" in ");
    visit(node_at(n, f::iter));
    write(" {");
    {
        Indented deeper(*this);
        for (const auto &[temp, nested] : later) {
            newline();
            assign_to(nested, [&, t = temp] { write(t); });
        }
        statements(stmts_at(n, f::body));
    }
    newline();
    write("}");
}

void OrvelGenerator::visit_While(const Node *n) {
    if (!stmts_at(n, field::While::orelse).empty()) refuse("the else block of a loop");
    newline(n);
    write("while ");
    visit(node_at(n, field::While::test));
    body(stmts_at(n, field::While::body));
}

// Several items nest: one `try` per item, each at the same indentation.
void OrvelGenerator::visit_With(const Node *n) {
    namespace f = field::With;
    const List *withitems = list_at(n, f::items);
    size_t count = withitems ? withitems->size() : 0;
    for (size_t i = 0; i < count; ++i) {
        newline();
        write("try ");
        visit(ast::as_node((*withitems)[i]));
        if (i + 1 < count) write(" {");
    }
    body(stmts_at(n, f::body));
    for (size_t i = 1; i < count; ++i) {
        newline();
        write("}");
    }
}

void OrvelGenerator::visit_withitem(const Node *n) {
    namespace f = field::withitem;
    const Node *context = node_at(n, f::context_expr);
    if (const Node *target = node_at(n, f::optional_vars)) {
        std::vector<std::pair<std::string, const Node *>> later;
        targets(target, later);
        if (!later.empty()) refuse("a nested target tuple of a with-statement");
        write(" = ");
        visit(context);
        return;
    }
    const Node *saved = brace_first_;
    if (context && context->kind == Kind::Dict) brace_first_ = context;
    visit(context);
    brace_first_ = saved;
}

void OrvelGenerator::visit_Try(const Node *n) {
    namespace f = field::Try;
    if (!stmts_at(n, f::orelse).empty()) refuse("the else block of a try statement");
    newline(n);
    write("try");
    body(stmts_at(n, f::body));
    for (const Node *handler : nodes(list_at(n, f::handlers))) visit(handler);
    std::span<const Value> final_block = stmts_at(n, f::finalbody);
    if (!final_block.empty()) {
        newline(n);
        write("finally");
        body(final_block);
    }
}

// A handler without a name binds a temporary, so that a bare `raise` in it
// can name the exception: `__` in the outermost handler, another name in
// each handler inside it.
void OrvelGenerator::visit_ExceptHandler(const Node *n) {
    namespace f = field::ExceptHandler;
    newline(n);
    write("catch ");
    const std::string *bound = ast::as_string(n->fields[f::name]);
    std::string name;
    if (bound) {
        name = name_text(*bound);
    } else {
        name = handler_temp(handlers_.size());
    }
    write(name);
    if (const Node *type = node_at(n, f::type)) {
        write(" : ");
        visit(type);
    }
    bool rebound = false;
    if (bound) {
        std::vector<std::string_view> stored;
        collect_bound(stmts_at(n, f::body), stored);
        for (std::string_view s : stored) rebound = rebound || s == *bound;
    }
    handlers_.push_back(Handler{name, rebound});
    body(stmts_at(n, f::body));
    handlers_.pop_back();
}

// ---- Entry points ------------------------------------------------------------

std::string to_source(const Node *tree, const std::string &indent_with) {
    OrvelGenerator generator(indent_with, false, kHeader);
    generator.visit(tree);
    return generator.take_result();
}

std::string dump(const Node *tree) { return to_source(tree); }

}  // namespace orvel::codegen::ovgen
