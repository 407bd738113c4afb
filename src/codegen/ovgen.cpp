// The orvel source printer: tables, layout, deep nesting and statements.
// Expressions are printed in ovgen_expr.cpp.
#include "codegen/ovgen.h"

#include <exception>
#include <functional>
#include <initializer_list>

#include "ast/deep_stack.h"
#include "codegen/ovgen_internal.h"
#include "base/error.h"

namespace orvel::codegen::ovgen {

using ast::Kind;
using ast::List;
using ast::Node;
using ast::Value;
using namespace detail;

namespace {

// ---- Table checks ------------------------------------------------------------

// Every row of `table` is an operator of category `c`, no kind has two rows,
// and every operator of the category but those `without` has one.
template <size_t N>
consteval bool keyed_by_category(const Symbol (&table)[N], ast::Category c,
                                 std::initializer_list<Kind> without) {
    size_t in_category = 0;
    for (ast::Category k : kCategory) in_category += k == c ? 1 : 0;
    for (size_t i = 0; i < N; ++i) {
        if (kCategory[size_t(table[i].kind)] != c) return false;
        for (size_t j = 0; j < i; ++j)
            if (table[j].kind == table[i].kind) return false;
        for (Kind w : without)
            if (w == table[i].kind) return false;
    }
    return N + without.size() == in_category;
}

static_assert(keyed_by_category(BINOP_SYMBOLS, ast::Category::operator_, {Kind::MatMult}));
static_assert(keyed_by_category(BOOLOP_SYMBOLS, ast::Category::boolop, {}));
static_assert(keyed_by_category(CMPOP_SYMBOLS, ast::Category::cmpop, {}));
static_assert(keyed_by_category(UNARYOP_SYMBOLS, ast::Category::unaryop, {}));

// ---- Statement helpers -------------------------------------------------------

// What the decorations of a definition make of it.
struct Accessor {
    bool getter = false;
    bool setter = false;
};

Accessor accessor_of(const Node *def) {
    Accessor a;
    for (const Node *d : nodes(list_at(def, field::FunctionDef::decorator_list))) {
        if (is_name(d, "property")) a.getter = true;
        if (d->kind == Kind::Attribute && text_at(d, field::Attribute::attr) == "setter") a.setter = true;
    }
    return a;
}

bool first_parameter_is_self(const Node *arguments) {
    if (!arguments || arguments->kind != Kind::arguments) return false;
    const List *params = list_at(arguments, field::arguments::args);
    if (params == nullptr || params->empty()) return false;
    const Node *first = ast::as_node((*params)[0]);
    return first && first->kind == Kind::arg && text_at(first, field::arg::arg) == "self";
}

}  // namespace

// ---- Construction and the walk -----------------------------------------------

OrvelGenerator::OrvelGenerator(std::string indent_with, bool add_line_info,
                               std::optional<std::string_view> header)
    : SourceBuffer(std::move(indent_with), add_line_info, "// line: ") {
    if (header) write(*header);
}

void OrvelGenerator::visit(const Node *n) {
    if (n == nullptr) return;
    segments_.descend([&] { ast::Visitor<OrvelGenerator>::visit(n); });
}

void OrvelGenerator::items(const List *list, std::string_view separator, Prec min) {
    bool first = true;
    for (const Node *n : nodes(list)) {
        if (!first) write(separator);
        first = false;
        operand(n, min);
    }
}

// ---- Layout ------------------------------------------------------------------

void OrvelGenerator::body(std::span<const Value> stmts) {
    write(" {");
    {
        Indented deeper(*this);
        for (const Value &s : stmts) visit(ast::as_node(s));
    }
    newline();
    write("}");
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

void OrvelGenerator::signature(const Node *arguments, size_t skip) {
    if (!arguments || arguments->kind != Kind::arguments) return;
    namespace f = field::arguments;
    const List *params = list_at(arguments, f::args);
    const List *defaults = list_at(arguments, f::defaults);
    size_t n = params ? params->size() : 0;
    size_t k = defaults ? defaults->size() : 0;
    bool first = true;
    auto next_item = [&] {
        if (!first) write(", ");
        first = false;
    };
    // The defaults belong to the last parameters.
    for (size_t i = skip; i < n; ++i) {
        next_item();
        visit(ast::as_node((*params)[i]));
        if (i + k >= n) {
            write("=");
            visit(ast::as_node((*defaults)[i + k - n]));
        }
    }
    if (const Node *vararg = node_at(arguments, f::vararg)) {
        next_item();
        write("*");
        visit(vararg);
    }
    if (const Node *kwarg = node_at(arguments, f::kwarg)) {
        next_item();
        write("**");
        visit(kwarg);
    }
}

void OrvelGenerator::visit_arguments(const Node *n) { signature(n); }

void OrvelGenerator::visit_arg(const Node *n) { write(text_at(n, field::arg::arg)); }

// ---- Definitions -------------------------------------------------------------

void OrvelGenerator::visit_FunctionDef(const Node *n) {
    namespace f = field::FunctionDef;
    newline(nullptr, 1);
    newline(n);

    Accessor accessor = accessor_of(n);
    if (accessor.getter && accessor.setter) throw HostError("AssertionError", "");

    std::string_view name = text_at(n, f::name);
    const Node *arguments = node_at(n, f::args);
    bool method = !classes_.empty() && first_parameter_is_self(arguments);
    if (method && name == "__init__") name = classes_.back();

    write(accessor.getter || accessor.setter ? "attr " : "func ");
    if (method) write("$");
    write(name);
    if (accessor.setter) write(" = ");
    write("(");
    signature(arguments, method ? 1 : 0);
    write(")");
    body(stmts_at(n, f::body));
}

void OrvelGenerator::visit_ClassDef(const Node *n) {
    namespace f = field::ClassDef;
    classes_.push_back(text_at(n, f::name));
    newline(nullptr, 2);
    newline(n);
    write("type ");
    write(classes_.back());
    bool first = true;
    for (const Node *base : nodes(list_at(n, f::bases))) {
        write(first ? " : " : ", ");
        first = false;
        visit(base);
    }
    class_body(stmts_at(n, f::body));
    classes_.pop_back();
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

void OrvelGenerator::visit_Delete(const Node *n) {
    newline(n);
    write("unset ");
    items(list_at(n, field::Delete::targets), ", ");
}

void OrvelGenerator::visit_Assign(const Node *n) {
    newline(n);
    items(list_at(n, field::Assign::targets), ", ");
    write(" = ");
    visit(node_at(n, field::Assign::value));
}

void OrvelGenerator::visit_AugAssign(const Node *n) {
    namespace f = field::AugAssign;
    newline(n);
    visit(node_at(n, f::target));
    write(" ");
    write(symbol(BINOP_SYMBOLS, node_at(n, f::op), n));
    write("= ");
    visit(node_at(n, f::value));
}

void OrvelGenerator::visit_AnnAssign(const Node *n) {
    namespace f = field::AnnAssign;
    const Node *value = node_at(n, f::value);
    if (!value) cannot_convert(n, "an annotated assignment without a value has no orvel form");
    newline(n);
    visit(node_at(n, f::target));
    write(" : ");
    visit(node_at(n, f::annotation));
    write(" = ");
    visit(value);
}

void OrvelGenerator::visit_Expr(const Node *n) {
    newline();
    const Node *value = node_at(n, field::Expr::value);
    // A string standing alone (a documentation string) becomes a comment.
    if (value && value->kind == Kind::Str) {
        write("/* ");
        write(text_at(value, field::Str::s));
        write(" */");
        return;
    }
    visit(value);
}

void OrvelGenerator::visit_Assert(const Node *n) {
    newline(n);
    write("assert (");
    visit(node_at(n, field::Assert::test));
    if (const Node *msg = node_at(n, field::Assert::msg)) {
        write(", ");
        visit(msg);
    }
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

void OrvelGenerator::visit_Raise(const Node *n) {
    newline(n);
    write("throw");
    if (const Node *exc = node_at(n, field::Raise::exc)) {
        write(" ");
        visit(exc);
    }
}

void OrvelGenerator::visit_Global(const Node *n) {
    newline(n);
    write("extern ");
    names(list_at(n, field::Global::names));
}

void OrvelGenerator::visit_Nonlocal(const Node *n) {
    newline(n);
    write("nonlocal ");
    names(list_at(n, field::Nonlocal::names));
}

void OrvelGenerator::names(const List *identifiers) {
    bool first = true;
    for (const Value &v : items_of(identifiers)) {
        if (!first) write(", ");
        first = false;
        if (const std::string *s = ast::as_string(v)) write(*s);
    }
}

// ---- Imports -----------------------------------------------------------------

void OrvelGenerator::imported_names(const List *aliases) {
    bool first = true;
    for (const Node *a : nodes(aliases)) {
        if (a->kind != Kind::alias) continue;
        if (!first) write(", ");
        first = false;
        write(text_at(a, field::alias::name));
    }
}

// An alias binds the other name after the import: `asname = name`.
void OrvelGenerator::alias_lines(const List *aliases) {
    for (const Node *a : nodes(aliases)) {
        if (a->kind != Kind::alias) continue;
        const std::string *asname = ast::as_string(a->fields[field::alias::asname]);
        if (!asname) continue;
        newline();
        write(*asname);
        write(" = ");
        write(text_at(a, field::alias::name));
    }
}

void OrvelGenerator::visit_Import(const Node *n) {
    newline(n);
    write("using ");
    imported_names(list_at(n, field::Import::names));
    alias_lines(list_at(n, field::Import::names));
}

void OrvelGenerator::visit_ImportFrom(const Node *n) {
    namespace f = field::ImportFrom;
    newline(n);
    write("using ");
    imported_names(list_at(n, f::names));
    write(" in ");
    if (const auto *level = std::get_if<ast::Int>(&n->fields[f::level]))
        for (long long i = 0; i < level->v; ++i) write(".");
    if (const std::string *module = ast::as_string(n->fields[f::module])) write(*module);
    alias_lines(list_at(n, f::names));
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
    newline(n);
    write("for ");
    visit(node_at(n, f::target));
    write(" in ");
    visit(node_at(n, f::iter));
    body(stmts_at(n, f::body));
}

void OrvelGenerator::visit_While(const Node *n) {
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
    if (const Node *target = node_at(n, f::optional_vars)) {
        visit(target);
        write(" = ");
    }
    visit(node_at(n, f::context_expr));
}

void OrvelGenerator::visit_Try(const Node *n) {
    namespace f = field::Try;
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

void OrvelGenerator::visit_ExceptHandler(const Node *n) {
    namespace f = field::ExceptHandler;
    newline(n);
    write("catch ");
    const std::string *name = ast::as_string(n->fields[f::name]);
    write(name ? std::string_view(*name) : std::string_view("__"));
    if (const Node *type = node_at(n, f::type)) {
        write(" : ");
        visit(type);
    }
    body(stmts_at(n, f::body));
}

// ---- Entry points ------------------------------------------------------------

std::string to_source(const Node *tree, const std::string &indent_with) {
    OrvelGenerator generator(indent_with, false, kHeader);
    // The first segment of levels (see `visit`) on a stack of known size.
    ast::with_deep_stack([&] { generator.visit(tree); });
    return generator.take_result();
}

std::string dump(const Node *tree) { return to_source(tree); }

}  // namespace orvel::codegen::ovgen
