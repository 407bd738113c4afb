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

}  // namespace orvel::codegen::ovgen
