// The orvel source printer: table checks, the walk, layout, the program and
// the entry points. Definitions and assignments are printed in
// ovgen_defs.cpp, the other statements in ovgen_stmt.cpp, expressions in
// ovgen_expr.cpp; names are resolved in ovgen_names.cpp.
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
    for (size_t k = 0; k < ast::kKindCount; ++k) in_category += ast::category(ast::Kind(k)) == c ? 1 : 0;
    for (size_t i = 0; i < N; ++i) {
        if (ast::category(table[i].kind) != c) return false;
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

}  // namespace

// ---- Statement helpers -------------------------------------------------------

const Node *detail::docstring_of(std::span<const Value> stmts) {
    if (stmts.empty()) return nullptr;
    const Node *first = ast::as_node(stmts[0]);
    if (first && first->kind == Kind::Expr) {
        const Node *value = first->as<kinds::Expr>().value();
        if (value && value->kind == Kind::Str) return first;
    }
    return nullptr;
}

bool detail::is_future_import(const Node *s) {
    const std::string *module = s && s->kind == Kind::ImportFrom ? ast::as_string(s->as<kinds::ImportFrom>().module_field()) : nullptr;
    return module && *module == "__future__";
}

const List *detail::positional(const Node *def) {
    const Node *args = def->as<kinds::FunctionDef>().args();
    return args ? args->as<kinds::arguments>().args() : nullptr;
}

std::string_view detail::parameter_name(const List *params, size_t i) {
    if (!params || i >= params->size()) return {};
    const Node *p = ast::as_node((*params)[i]);
    return p ? text_of(p->as<kinds::arg>().arg()) : std::string_view();
}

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
    auto arguments_node = ast::as<kinds::arguments>(arguments);
    if (!arguments || arguments->kind != Kind::arguments) return;
    if (!items_of(arguments_node.kwonlyargs()).empty()) refuse("a keyword-only parameter");
    if (arguments_node.kwarg()) refuse("a ** parameter");
    const List *params = arguments_node.args();
    const List *defaults = arguments_node.defaults();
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
    if (arguments_node.vararg()) {
        next_item();
        write("...");
    }
}

void OrvelGenerator::visit_arguments(const Node *n) { signature(n); }

void OrvelGenerator::visit_arg(const Node *n) { write(name_text(text_of(n->as<kinds::arg>().arg()))); }

// The printed names of a scope's parameters that orvel spells its own way.
void OrvelGenerator::enter_parameters(Scope *scope, const Node *arguments, bool first_as_self) {
    auto arguments_node = ast::as<kinds::arguments>(arguments);
    if (!arguments) return;
    if (const Node *vararg = arguments_node.vararg())
        scope->printed_as[text_of(vararg->as<kinds::arg>().arg())] = kVarargsName;
    if (first_as_self) {
        std::string_view first = parameter_name(arguments_node.args(), 0);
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
    std::span<const Value> stmts = items_of(n->as<kinds::Module>().body());
    const Node *doc = docstring_of(stmts);
    size_t i = doc ? 1 : 0;
    while (i < stmts.size() && is_future_import(ast::as_node(stmts[i]))) visit(ast::as_node(stmts[i++]));
    if (doc) {
        newline(doc);
        write("__doc__ = ");
        text_value(text_of(doc->as<kinds::Expr>().value()->as<kinds::Str>().s()));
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
    const Node *value = stmt->as<kinds::Expr>().value();
    std::string_view text = text_of(value->as<kinds::Str>().s());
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

// ---- Entry points ------------------------------------------------------------

std::string to_source(const Node *tree, const std::string &indent_with) {
    OrvelGenerator generator(indent_with, false, kHeader);
    generator.visit(tree);
    return generator.take_result();
}

std::string dump(const Node *tree) { return to_source(tree); }

}  // namespace orvel::codegen::ovgen
