// The orvel source printer: simple statements, imports and compound
// statements.
#include <string>
#include <string_view>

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

namespace {

// A comment's text, with the end of a block comment taken apart.
std::string comment_text(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '*' && i + 1 < text.size() && text[i + 1] == '/') out += ' ';
    }
    return out;
}

}  // namespace

// ---- Simple statements -------------------------------------------------------

void OrvelGenerator::visit_Return(const Node *n) {
    newline(n);
    write("return");
    if (const Node *value = n->as<kinds::Return>().value()) {
        write(" ");
        visit(value);
    }
}

// A string standing alone (not a documentation string) is a comment; a call
// stands as itself; any other value is passed to the host's `id`, which
// does nothing with it (orvel would call a bare value).
void OrvelGenerator::visit_Expr(const Node *n) {
    const Node *value = n->as<kinds::Expr>().value();
    if (n == docstring_ && print_docstring(n)) return;
    if (n == docstring_) return;
    newline();
    if (value && value->kind == Kind::Str) {
        write("/* ");
        write(comment_text(text_of(value->as<kinds::Str>().s())));
        write(" */");
        return;
    }
    if (value && (value->kind == Kind::Call || value->kind == Kind::Yield)) {
        // A mapping display first in the statement would open a block.
        const Node *first = value;
        while (first) {
            if (first->kind == Kind::Call) first = first->as<kinds::Call>().func();
            else if (first->kind == Kind::Attribute) first = first->as<kinds::Attribute>().value();
            else if (first->kind == Kind::Subscript) first = first->as<kinds::Subscript>().value();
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
    auto assert_node = n->as<kinds::Assert>();
    newline(n);
    write("throw ");
    write(builtin("AssertionError"));
    if (const Node *msg = assert_node.msg()) {
        write("(");
        visit(msg);
        write(")");
    }
    write(" if (!");
    operand(assert_node.test(), Prec::Unary);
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
    auto raise_node = n->as<kinds::Raise>();
    if (raise_node.cause()) refuse("raise ... from");
    newline(n);
    write("throw");
    const Node *exc = raise_node.exc();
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
    names(n->as<kinds::Global>().names());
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

void OrvelGenerator::using_aliases(const Node *n, const std::vector<const Node *> &aliases,
                                   const std::string *from) {
    newline(n);
    write("using ");
    bool first = true;
    for (const Node *a : aliases) {
        if (!first) write(", ");
        first = false;
        write(text_of(a->as<kinds::alias>().name()));
    }
    if (from) {
        write(" in ");
        write(*from);
    }
    for (const Node *a : aliases) {
        const std::string *asname = ast::as_string(a->as<kinds::alias>().asname_field());
        if (!asname) continue;
        newline();
        write(name_text(*asname));
        write(" = ");
        write(text_of(a->as<kinds::alias>().name()));
    }
}

// `using a, b.c` imports modules and binds their first names; `import a.b
// as c` adds `c = a.b`, which binds `a` as well, so where the program uses
// the name `a` otherwise (or a part of the path is no orvel name) the module
// is taken from the host's `__import__` instead: `c = __import__("a.b").b`.
void OrvelGenerator::visit_Import(const Node *n) {
    std::vector<const Node *> plain;
    auto flush = [&] {
        if (plain.empty()) return;
        using_aliases(n, plain, nullptr);
        plain.clear();
    };
    for (const Node *a : nodes(n->as<kinds::Import>().names())) {
        std::string_view path = text_of(a->as<kinds::alias>().name());
        std::string_view top = path.substr(0, path.find('.'));
        const std::string *asname = ast::as_string(a->as<kinds::alias>().asname_field());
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
    auto import_from = n->as<kinds::ImportFrom>();
    const std::string *module = ast::as_string(import_from.module_field());
    const auto *level = std::get_if<ast::Int>(&import_from.level_field());
    long long dots = level ? level->v : 0;
    if (dots > 2 || (dots > 0 && module)) refuse("a relative import of a module");
    std::vector<const Node *> spelled, taken;
    // orvel compiles no future statement: what the host's future features
    // change is the default of this host or concerns annotations (below);
    // the import binds the names all the same. A module whose name orvel
    // cannot write is named by the text given to `__import__`.
    bool future = is_future_import(n);
    bool by_text = future || (module && !readable_path(*names_, *module));
    for (const Node *a : nodes(import_from.names())) {
        std::string_view name = text_of(a->as<kinds::alias>().name());
        const std::string *asname = ast::as_string(a->as<kinds::alias>().asname_field());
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
    if (!spelled.empty()) using_aliases(n, spelled, &from);
    for (const Node *a : taken) {
        newline(n);
        const std::string *asname = ast::as_string(a->as<kinds::alias>().asname_field());
        write(name_text(asname ? std::string_view(*asname) : text_of(a->as<kinds::alias>().name())));
        write(" = ");
        write(orvel_global("__import__") ? "__import__" : host_builtin("__import__"));
        write("(");
        text_value(from);
        write(", nil, nil, [");
        text_value(text_of(a->as<kinds::alias>().name()));
        write("]).");
        write(text_of(a->as<kinds::alias>().name()));
    }
}

// ---- Compound statements -----------------------------------------------------

void OrvelGenerator::visit_If(const Node *n) {
    auto if_node = n->as<kinds::If>();
    newline(n);
    write("if ");
    visit(if_node.test());
    body(items_of(if_node.body()));
    // The else chain: an else block that is a single `if` continues as elif.
    std::span<const Value> rest = items_of(if_node.orelse());
    while (!rest.empty()) {
        const Node *only = rest.size() == 1 ? ast::as_node(rest[0]) : nullptr;
        if (only && only->kind == Kind::If) {
            write(" elif ");
            visit(only->as<kinds::If>().test());
            body(items_of(only->as<kinds::If>().body()));
            rest = items_of(only->as<kinds::If>().orelse());
        } else {
            write(" else");
            body(rest);
            break;
        }
    }
}

void OrvelGenerator::visit_For(const Node *n) {
    auto for_node = n->as<kinds::For>();
    if (!items_of(for_node.orelse()).empty()) refuse("the else block of a loop");
    newline(n);
    write("for ");
    std::vector<std::pair<std::string, const Node *>> later;
    targets(for_node.target(), later);
    write(" in ");
    visit(for_node.iter());
    write(" {");
    {
        Indented deeper(*this);
        for (const auto &[temp, nested] : later) {
            newline();
            assign_to(nested, [&, t = temp] { write(t); });
        }
        statements(items_of(for_node.body()));
    }
    newline();
    write("}");
}

void OrvelGenerator::visit_While(const Node *n) {
    auto while_node = n->as<kinds::While>();
    if (!items_of(while_node.orelse()).empty()) refuse("the else block of a loop");
    newline(n);
    write("while ");
    visit(while_node.test());
    body(items_of(while_node.body()));
}

// Several items nest: one `try` per item, each at the same indentation.
void OrvelGenerator::visit_With(const Node *n) {
    auto with_node = n->as<kinds::With>();
    const List *withitems = with_node.items();
    size_t count = withitems ? withitems->size() : 0;
    for (size_t i = 0; i < count; ++i) {
        newline();
        write("try ");
        visit(ast::as_node((*withitems)[i]));
        if (i + 1 < count) write(" {");
    }
    body(items_of(with_node.body()));
    for (size_t i = 1; i < count; ++i) {
        newline();
        write("}");
    }
}

void OrvelGenerator::visit_withitem(const Node *n) {
    auto withitem_node = n->as<kinds::withitem>();
    const Node *context = withitem_node.context_expr();
    if (const Node *target = withitem_node.optional_vars()) {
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
    auto try_node = n->as<kinds::Try>();
    if (!items_of(try_node.orelse()).empty()) refuse("the else block of a try statement");
    newline(n);
    write("try");
    body(items_of(try_node.body()));
    for (const Node *handler : nodes(try_node.handlers())) visit(handler);
    std::span<const Value> final_block = items_of(try_node.finalbody());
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
    auto except_handler = n->as<kinds::ExceptHandler>();
    newline(n);
    write("catch ");
    const std::string *bound = ast::as_string(except_handler.name_field());
    std::string name;
    if (bound) {
        name = name_text(*bound);
    } else {
        name = handler_temp(handlers_.size());
    }
    write(name);
    if (const Node *type = except_handler.type()) {
        write(" : ");
        visit(type);
    }
    bool rebound = false;
    if (bound) {
        std::vector<std::string_view> stored;
        collect_bound(items_of(except_handler.body()), stored);
        for (std::string_view s : stored) rebound = rebound || s == *bound;
    }
    handlers_.push_back(Handler{name, rebound});
    body(items_of(except_handler.body()));
    handlers_.pop_back();
}

}  // namespace orvel::codegen::ovgen
