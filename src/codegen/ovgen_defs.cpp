// The orvel source printer: definitions (functions and types) and
// assignments.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "codegen/ovgen.h"
#include "codegen/ovgen_internal.h"
#include "codegen/ovgen_names.h"

namespace orvel::codegen::ovgen {

using ast::Kind;
using ast::List;
using ast::Node;
using ast::Value;
using namespace detail;

// ---- Definitions -------------------------------------------------------------

OrvelGenerator::FunctionForm OrvelGenerator::function_form(const Node *def) {
    // The checks run from the most special form to the most general, and the first one that fits
    // returns. Each path fills in the printed name, whether the first parameter becomes self, and
    // the decorations that still have to be applied after the definition. This has to run while
    // scope_ is still the scope holding the definition, since both the scope's kind and the
    // meaning of decorator names are read from it.
    auto function_def = def->as<kinds::FunctionDef>();
    FunctionForm form;
    std::string_view id = text_of(function_def.name());
    const Node *args = function_def.args();
    const List *params = positional(def);
    size_t count = params ? params->size() : 0;
    bool defaults = args && !items_of(args->as<kinds::arguments>().defaults()).empty();
    // A variadic, ** or keyword-only parameter rules out the getter and setter forms. Such a
    // function goes on to the general path, where its decorator is kept as an ordinary call after
    // the definition.
    bool extras = args && (args->as<kinds::arguments>().vararg() || args->as<kinds::arguments>().kwarg() ||
                           !items_of(args->as<kinds::arguments>().kwonlyargs()).empty());
    std::vector<const Node *> decorations;
    for (const Node *d : nodes(function_def.decorator_list())) decorations.push_back(d);
    // The name must also resolve to the builtin from the current scope. If the program binds its
    // own `property` or `staticmethod`, the decorator is treated like any other.
    auto builtin_name = [&](const Node *e, std::string_view name) {
        return is_name(e, name) && names_->resolve(scope_, name).builtin;
    };

    // A getter and a setter in orvel's own form.
    if (scope_->kind == ScopeKind::Class && decorations.size() == 1 && names_->readable(id, true) && !extras) {
        const Node *d = decorations[0];
        // A getter is `@property` on a function of exactly one parameter. A setter is `@x.setter`
        // on a function itself named x with exactly two parameters and no defaults. Anything else
        // leaves the kind Plain and falls through.
        if (builtin_name(d, "property") && count == 1) form.kind = FunctionForm::Getter;
        if (d->kind == Kind::Attribute && text_of(d->as<kinds::Attribute>().attr()) == "setter" &&
            is_name(d->as<kinds::Attribute>().value(), id) && count == 2 && !defaults)
            form.kind = FunctionForm::Setter;
        if (form.kind != FunctionForm::Plain) {
            if (form.kind == FunctionForm::Getter && defaults) refuse("a property getter with a default");
            form.name = id;
            form.first_as_self = true;
            return form;
        }
    }
    // Decorators are printed after the definition, when the name is already bound to the new
    // function, whereas the host evaluates them before binding it. With `@f.register` above `def
    // f`, the printed code would read the new f instead of the earlier one. Recognised setters
    // have returned by now, so their `@x.setter` is not refused here.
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
            // The member form prints `$` and leaves out the first parameter, so `def g(self, a)`
            // becomes `func $g(a)`. It is chosen only if the printed name equals the source name;
            // otherwise the function stays plain and lists self like any other parameter.
            form.kind = FunctionForm::Method;
            form.first_as_self = true;
        }
        return form;
    }

    // Directly in a type body. orvel makes a function whose first parameter
    // is not "self" a static method; the host makes any function a method
    // except `__new__`, which it makes static itself.
    const Node *innermost = decorations.empty() ? nullptr : decorations.back();
    // Only the innermost staticmethod is absorbed by the form, because it acts directly on the
    // function. One further out stays in form.after and is applied as a call. The kind remains
    // Plain here, so no `$` is printed and the whole parameter list is kept.
    if (builtin_name(innermost, "staticmethod") || id == "__new__") {
        if (builtin_name(innermost, "staticmethod")) {
            if (parameter_name(params, 0) == "self") refuse("a static method whose first parameter is named self");
            form.after.pop_back();
        }
        if (!names_->readable(id)) refuse("the method name " + std::string(id));
        form.name = id;
        return form;
    }
    // The member form does not print the first parameter, so there must be one, and a default on
    // it would be lost. Defaults belong to the last parameters, so the first has one exactly when
    // the counts match, as in `def m(a=1, b=2)` with two of each.
    if (count == 0) refuse("a method without parameters");
    if (defaults && items_of(args->as<kinds::arguments>().defaults()).size() == count)
        refuse("a method whose first parameter has a default");
    if (!names_->readable(id, true)) refuse("the method name " + std::string(id));
    form.kind = FunctionForm::Method;
    form.first_as_self = true;
    // The constructor is printed under the name of its type: `__init__` in class A becomes `func
    // $A(...)`. An ordinary method that is also called A would print the same header, which is why
    // the next line refuses it.
    form.name = id == "__init__" ? classes_.back() : std::string(id);
    if (id != "__init__" && id == classes_.back()) refuse("a method named like its class");
    return form;
}

void OrvelGenerator::visit_FunctionDef(const Node *n) {
    auto function_def = n->as<kinds::FunctionDef>();
    newline(nullptr, 1);
    newline(n);
    FunctionForm form = function_form(n);
    const Node *args = function_def.args();
    bool member = form.kind != FunctionForm::Plain;

    Scope *outer = scope_;
    Scope *inner = names_->scope_of(n);
    // The renamings go into the inner scope before the signature and body are printed, since both
    // look up printed names there. This is what turns a first parameter called `this` into self
    // throughout the body.
    enter_parameters(inner, args, form.first_as_self);
    // Once the first parameter is printed as self, a different variable already called self would
    // become indistinguishable from it, so the definition is refused if that name is read.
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
    // Members skip the parameter that `$` stands for: `def m(self, a, b=1)` prints `(a, b=1)`. The
    // inner scope must be current at this point, because signature steps to its parent to print
    // the defaults.
    signature(args, member ? 1 : 0);
    write(")");

    std::span<const Value> stmts = items_of(function_def.body());
    const Node *saved_doc = docstring_;
    docstring_ = docstring_of(stmts);
    // A string that needs more than one literal cannot stand as a documentation statement. In a
    // function print_docstring then prints nothing and returns false, so the text has to be
    // assigned after the definition.
    bool doc_after = docstring_ && text_pieces(text_of(docstring_->as<kinds::Expr>().value()->as<kinds::Str>().s())) > 1;
    {
        // The body starts with an empty handler list, because it runs when the function is called
        // and not inside the handlers around its definition. The second swap puts the enclosing
        // list back.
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
    // A member is reached by its source name and not by form.name, which for `__init__` holds the
    // type's name.
    std::string name = member ? std::string(text_of(function_def.name())) : form.name;
    if (member && !names_->readable(name)) refuse("the decorated method name " + name);
    after_definition([&] {
        if (doc_after) {
            newline(n);
            write(name);
            write(".__doc__ = ");
            text_value(text_of(doc->as<kinds::Expr>().value()->as<kinds::Str>().s()));
        }
        // The documentation string is assigned first, while the name still refers to the bare
        // function. A decorator therefore sees it already set, and it does not land on whatever
        // the decorator returns.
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
    auto class_def = n->as<kinds::ClassDef>();
    for (const Node *kw : nodes(class_def.keywords())) {
        const std::string *name = ast::as_string(kw->as<kinds::keyword>().arg_field());
        refuse("the class keyword " + (name ? *name : std::string("**")));
    }
    std::string name = name_text(text_of(class_def.name()));
    newline(nullptr, 2);
    newline(n);
    write("type ");
    write(name);
    bool first = true;
    // The bases are printed before scope_ changes, since the host evaluates them in the scope
    // around the class.
    for (const Node *base : nodes(class_def.bases())) {
        if (base->kind == Kind::Starred) refuse("a starred base class");
        write(first ? " : " : ", ");
        first = false;
        operand(base, Prec::Primary);
    }

    Scope *outer = scope_;
    scope_ = names_->scope_of(n);
    // This is the printed name, which function_form uses for the constructor and compares with
    // method names. It must be popped once the body is done, so that an enclosing class is again
    // the last entry.
    classes_.push_back(name);
    std::span<const Value> stmts = items_of(class_def.body());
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
    for (const Node *d : nodes(class_def.decorator_list())) decorations.push_back(d);
    if (decorations.empty()) return;
    if (scope_->kind == ScopeKind::Class && name != text_of(class_def.name())) refuse("the decorated class name " + name);
    // As with functions, the decorators are printed once the name is bound to the new type, so one
    // that reads that name would see the wrong value.
    for (const Node *d : decorations) {
        std::vector<std::string_view> read;
        collect_names(d, read);
        for (std::string_view r : read)
            if (r == text_of(class_def.name())) refuse("a decorator that reads the name it decorates");
    }
    after_definition([&] { decorations_after(name, decorations); });
}

// ---- Assignments -------------------------------------------------------------

// Assigns what `value` prints to `target`. Nested target tuples are
// unpacked into temporaries that are unpacked in turn, right after.
void OrvelGenerator::assign_to(const Node *target, const std::function<void()> &value) {
    auto attribute_node = ast::as<kinds::Attribute>(target);
    std::vector<std::pair<std::string, const Node *>> later;
    if (target->kind == Kind::Attribute && !names_->readable(text_of(attribute_node.attr())) &&
        !(is_self(attribute_node.value()) &&
          names_->readable(text_of(attribute_node.attr()), true))) {
        const Node *object = attribute_node.value();
        // The host evaluates the assigned value before the target's object, but a setattr call
        // evaluates the object first. Only an object whose evaluation has no effect may change
        // places like this.
        if (!pure(object)) refuse("an assignment to the attribute " + std::string(text_of(attribute_node.attr())));
        write(builtin("setattr"));
        write("(");
        visit(object);
        write(", ");
        text_value(text_of(attribute_node.attr()));
        write(", ");
        value();
        write(")");
        return;
    }
    targets(target, later);
    write(" = ");
    value();
    // The temporaries are filled by the statement just printed. Each is unpacked by a recursive
    // call, which creates further temporaries if the nested target is itself nested.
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
    const List *elts = elements_of(target);
    // A one-element target would be printed without any comma, so `(a,) = v` would turn into `a =
    // v` and store the whole value instead of unpacking it.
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
                for (const Node *c : nodes(elements_of(t)))
                    if (!only_names(c)) return false;
                return true;
            };
            if (!only_names(e)) refuse("a nested target tuple holding attributes or subscripts");
            // For `(b, c), d = v` with temporary T, the outer statement prints as `T, d = v` and
            // assign_to follows it with `b, c = T`, so d is stored before b and c.
            std::string temp = names_->fresh("__");
            write(temp);
            later.emplace_back(temp, e);
        } else {
            visit(e);
        }
    }
}

void OrvelGenerator::visit_Assign(const Node *n) {
    auto assign = n->as<kinds::Assign>();
    newline(n);
    std::vector<const Node *> all;
    for (const Node *t : nodes(assign.targets())) all.push_back(t);
    const Node *value = assign.value();
    if (all.size() == 1) {
        // The value is passed as a callback because assign_to decides where it is printed: after `
        // = `, or as the last argument of a setattr call.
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
    auto aug_assign = n->as<kinds::AugAssign>();
    newline(n);
    const Node *target = aug_assign.target();
    const Symbol &row = lookup(BINOP_SYMBOLS, aug_assign.op());
    // A row without an in_place function has an operator that orvel can combine with `=`, so the
    // target is printed only once and may be any expression that visit accepts.
    if (row.in_place.empty()) {
        visit(target);
        write(" ");
        write(row.text);
        write("= ");
        visit(aug_assign.value());
        return;
    }
    // target = _operator.ifloordiv(target, value): the target is read and
    // stored by its own text, so its parts are evaluated twice.
    bool simple = target->kind == Kind::Name ||
                  (target->kind == Kind::Attribute && pure(target->as<kinds::Attribute>().value())) ||
                  (target->kind == Kind::Subscript && pure(target->as<kinds::Subscript>().value()) &&
                   target->as<kinds::Subscript>().slice()->kind == Kind::Index &&
                   pure(target->as<kinds::Subscript>().slice()->as<kinds::Index>().value()));
    // The target's text appears twice, so `f().x` would call f twice. A subscript must also hold a
    // plain index; slices are refused.
    if (!simple) refuse("an augmented assignment to a target whose parts are not names or constants");
    visit(target);
    write(" = ");
    write(host_operator(row.in_place));
    write("(");
    visit(target);
    write(", ");
    visit(aug_assign.value());
    write(")");
}

// orvel's annotated assignment `x : T = v` annotates a plain name with a
// plain name (it keeps no more of a type written with brackets), which is
// what the host does for an annotation that is a name. In a function the
// host never evaluates the annotation of a name, so any other annotation
// there is the plain assignment; in a module or type body it is evaluated
// and recorded, which orvel cannot do.
void OrvelGenerator::visit_AnnAssign(const Node *n) {
    auto ann_assign = n->as<kinds::AnnAssign>();
    const Node *value = ann_assign.value();
    // A bare `x : T` stores nothing, so there is no assignment to print.
    if (!value) refuse("an annotated assignment without a value");
    const Node *target = ann_assign.target();
    const Node *annotation = ann_assign.annotation();
    const auto *simple = std::get_if<ast::Int>(&ann_assign.simple_field());
    bool in_function = scope_->kind == ScopeKind::Function || scope_->kind == ScopeKind::Lambda;
    std::string type;
    if (target->kind == Kind::Name && annotation && annotation->kind == Kind::Name && simple && simple->v) {
        type = name_text(text_of(annotation->as<kinds::Name>().id()), true);
        // A type name orvel cannot read is handled like an annotation that is not a name: dropped
        // inside a function, refused outside one.
        if (!names_->readable(type)) type.clear();
    }
    // Under that import the host records annotations as text without evaluating them, which
    // differs from naming the type itself. Function bodies are unaffected, since the host records
    // nothing for their local names.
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
    // Each target becomes a statement of its own, from left to right, and nested tuples are
    // flattened: `del (a[0], b.c)` prints a delitem call and then a delattr call.
    for (const Node *t : nodes(n->as<kinds::Delete>().targets())) delete_target(t);
}

// `del a[i]` and `del a.b` are the host's delitem and delattr.
void OrvelGenerator::delete_target(const Node *target) {
    auto attribute_node = ast::as<kinds::Attribute>(target);
    auto subscript_node = ast::as<kinds::Subscript>(target);
    switch (target->kind) {
        case Kind::Tuple:
        case Kind::List:
            for (const Node *e : nodes(elements_of(target))) delete_target(e);
            return;
        case Kind::Attribute:
            newline(target);
            write(builtin("delattr"));
            write("(");
            visit(attribute_node.value());
            write(", ");
            text_value(text_of(attribute_node.attr()));
            write(")");
            return;
        case Kind::Subscript: {
            const Node *slice = subscript_node.slice();
            if (slice->kind == Kind::ExtSlice) refuse("del of a subscript of several dimensions");
            newline(target);
            write(host_operator("delitem"));
            write("(");
            visit(subscript_node.value());
            write(", ");
            // A slice has to be passed as an object, since it stands here as a call argument and
            // not between brackets. A plain index prints as its own expression.
            if (slice->kind == Kind::Slice)
                slice_object(slice);
            else
                visit(slice);
            write(")");
            return;
        }
        default: {
            const Node *saved = here_;
            // Targets are reached here without going through visit, so here_ still refers to the
            // enclosing statement. Moving it makes the error point at the target itself.
            if (target->has_pos) here_ = target;
            refuse("del of a name");
            here_ = saved;
        }
    }
}

}  // namespace orvel::codegen::ovgen
