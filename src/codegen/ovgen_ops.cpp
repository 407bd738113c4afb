// The orvel source printer: operators, conditional expressions, lambdas,
// yield and comprehensions.
#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "codegen/ovgen.h"
#include "codegen/ovgen_internal.h"
#include "codegen/ovgen_names.h"

namespace orvel::codegen::ovgen {

using ast::Kind;
using ast::List;
using ast::Node;
using ast::Value;
using namespace detail;

// ---- Operators ---------------------------------------------------------------

void OrvelGenerator::visit_BinOp(const Node *n) {
    auto bin_op = n->as<kinds::BinOp>();
    const Symbol &row = lookup(BINOP_SYMBOLS, bin_op.op());
    if (row.text.empty()) {
        write(host_operator(row.function));
        write("(");
        visit(bin_op.left());
        write(", ");
        visit(bin_op.right());
        write(")");
        return;
    }
    // orvel's power is right-associative, every other operator left.
    bool right_assoc = right_associative(row.level);
    operand(bin_op.left(), right_assoc ? above(row.level) : row.level);
    write(" ");
    write(row.text);
    write(" ");
    operand(bin_op.right(), right_assoc ? row.level : above(row.level));
}

void OrvelGenerator::visit_BoolOp(const Node *n) {
    auto bool_op = n->as<kinds::BoolOp>();
    const Symbol &row = lookup(BOOLOP_SYMBOLS, bool_op.op());
    write("(");
    bool first = true;
    for (const Node *v : nodes(bool_op.values())) {
        if (!first) {
            write(" ");
            write(row.text);
            write(" ");
        }
        first = false;
        operand(v, above(row.level));
    }
    write(")");
}

void OrvelGenerator::visit_UnaryOp(const Node *n) {
    auto unary_op = n->as<kinds::UnaryOp>();
    const Symbol &row = lookup(UNARYOP_SYMBOLS, unary_op.op());
    if (row.text.empty()) {
        write(host_operator(row.function));
        write("(");
        visit(unary_op.operand());
        write(")");
        return;
    }
    write("(");
    write(row.text);
    operand(unary_op.operand(), Prec::Unary);
    write(")");
}

// One comparison: orvel's operator, or the host's membership test (which
// reads the container first). An operand evaluated beforehand prints as its
// parameter's name.
void OrvelGenerator::comparison(const Node *left, std::string_view left_param, const Node *op, const Node *right,
                                std::string_view right_param) {
    const Symbol &row = lookup(CMPOP_SYMBOLS, op);
    auto side = [&](const Node *e, std::string_view param, Prec min) {
        if (param.empty())
            operand(e, min);
        else
            write(param);
    };
    if (!row.text.empty()) {
        side(left, left_param, above(row.level));
        write(" ");
        write(row.text);
        write(" ");
        side(right, right_param, above(row.level));
        return;
    }
    if (row.kind == Kind::NotIn) write("!");
    write(host_operator(row.function));
    write("(");
    side(right, right_param, Prec::Lowest);
    write(", ");
    side(left, left_param, Prec::Lowest);
    write(")");
}

// A chain a < b < c compares pairwise, joined by "and": "(a < b and b < c)",
// which evaluates its middle operands twice. A first middle operand that is
// not pure, and the operands of one membership test that both are not, are
// evaluated once, in order, as the parameters of an arrow function called at
// once: "[(v) -> (a < v and v < c)][0](b())". (A later middle operand would
// lose the chain's short circuit there.)
void OrvelGenerator::visit_Compare(const Node *n) {
    auto compare_node = n->as<kinds::Compare>();
    std::span<const Value> ops = items_of(compare_node.ops());
    std::span<const Value> comparators = items_of(compare_node.comparators());
    size_t count = std::min(ops.size(), comparators.size());
    std::vector<const Node *> operands{compare_node.left()};
    for (size_t i = 0; i < count; ++i) operands.push_back(ast::as_node(comparators[i]));

    std::vector<std::string> params(operands.size());
    size_t moved = 0;
    auto move = [&](size_t i) {
        if (params[i].empty()) params[i] = moved++ == 0 ? chain_param(0) : chain_param(1);
    };
    for (size_t i = 1; i + 1 < operands.size(); ++i) {
        if (pure(operands[i])) continue;
        if (i > 1) refuse("a comparison chain whose later middle operand is not a name or constant");
        if (!pure(operands[0])) move(0);
        move(1);
    }
    if (count == 1 && lookup(CMPOP_SYMBOLS, ast::as_node(ops[0])).text.empty() && !pure(operands[0]) &&
        !pure(operands[1])) {
        move(0);
        move(1);
    }
    if (moved > 0) {
        if (scope_->kind == ScopeKind::Class) refuse("a comparison chain in a class body");
        for (size_t i = 0; i < operands.size(); ++i)
            if (params[i].empty() && yields(operands[i])) refuse("a yield inside a comparison chain");
        write("[(");
        bool first = true;
        for (const std::string &p : params) {
            if (p.empty()) continue;
            if (!first) write(", ");
            first = false;
            write(p);
        }
        write(") -> ");
    }
    write("(");
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) write(" and ");
        comparison(operands[i], params[i], ast::as_node(ops[i]), operands[i + 1], params[i + 1]);
    }
    write(")");
    if (moved > 0) {
        write("][0](");
        bool first = true;
        for (size_t i = 0; i < operands.size(); ++i) {
            if (params[i].empty()) continue;
            if (!first) write(", ");
            first = false;
            visit(operands[i]);
        }
        write(")");
    }
}

std::string OrvelGenerator::chain_param(size_t i) {
    while (chain_params_.size() <= i) chain_params_.push_back(names_->fresh("v"));
    return chain_params_[i];
}

void OrvelGenerator::visit_IfExp(const Node *n) {
    auto if_exp = n->as<kinds::IfExp>();
    operand(if_exp.test(), above(Prec::Ternary));
    write(" ? ");
    operand(if_exp.body(), above(Prec::Ternary));
    write(" : ");
    operand(if_exp.orelse(), Prec::Ternary);
}

void OrvelGenerator::visit_Lambda(const Node *n) {
    auto lambda_node = n->as<kinds::Lambda>();
    const Node *args = lambda_node.args();
    // Defaults are evaluated where the arrow function is written.
    const List *params = args ? args->as<kinds::arguments>().args() : nullptr;
    const List *defaults = args ? args->as<kinds::arguments>().defaults() : nullptr;
    if (params && defaults && !params->empty() && defaults->size() == params->size())
        refuse("a lambda whose first parameter has a default");
    Scope *outer = scope_;
    Scope *inner = names_->scope_of(n);
    write("(");
    // The parameters are printed as bindings of the lambda's own scope.
    enter_parameters(inner, args, false);
    scope_ = inner;
    signature(args);
    write(") -> ");
    const Node *result = lambda_node.body();
    const Node *saved = brace_first_;
    if (result && result->kind == Kind::Dict) brace_first_ = result;
    operand(result, Prec::Arrow);
    brace_first_ = saved;
    scope_ = outer;
}

void OrvelGenerator::visit_Yield(const Node *n) {
    write("yield ");
    visit(n->as<kinds::Yield>().value());
}

// ---- Comprehensions ----------------------------------------------------------

// The comprehension function form: an anonymous function, called at once,
// that collects the element with the start value and its method, under
// orvel's postfix conditions and loops:
//   func() { __ = []; __.append(x * 2)  if x for x in xs; return __ }()
// A generator expression is a generator function of the same shape that
// yields each element, given the iterator of its first iterable, which the
// host takes at once:
//   func(it) { yield x * 2  for x in it }(builtins.iter(xs))
// The first iterable is a parameter too where it must be evaluated outside
// the function: in a type body (whose names the function does not see) and
// where it reads a name that the comprehension binds. Names of enclosing
// arrow functions are passed on as parameters under their own names, since
// orvel places the anonymous function before the statement, outside them.
void OrvelGenerator::comprehension(const Node *n) {
    const List *clauses = generators_of(n);
    check_clauses(clauses);
    Scope *outer = scope_;
    Scope *inner = names_->scope_of(n);
    ComprehensionInputs in = comprehension_inputs(n);
    const Node *first = nullptr;
    for (const Node *g : nodes(clauses)) {
        first = g;
        break;
    }

    // func(it, k) {
    write("func(");
    bool first_param = true;
    if (in.iterable_param) {
        write(iterable_param_name());
        first_param = false;
    }
    for (std::string_view id : in.passed) {
        if (!first_param) write(", ");
        first_param = false;
        write(name_text(id));
    }
    write(") { ");
    // __ = []; __.append(e)
    scope_ = inner;
    comprehension_element(n);
    // orvel's postfix loops and conditions apply to everything before them,
    // so the innermost clause comes first: the host's first `for` is the
    // outermost loop and must come last.
    std::span<const Value> all = items_of(clauses);
    for (size_t i = all.size(); i-- > 0;) {
        const Node *g = ast::as_node(all[i]);
        for (const Node *cond : nodes(g->as<kinds::comprehension>().ifs())) {
            write(" if ");
            visit(cond);
        }
        write(" for ");
        visit(g->as<kinds::comprehension>().target());
        write(" in ");
        if (g != first) {
            visit(g->as<kinds::comprehension>().iter());
        } else if (in.iterable_param) {
            write(iterable_param_name());
        } else {
            scope_ = outer;
            visit(g->as<kinds::comprehension>().iter());
            scope_ = inner;
        }
    }
    // ; return __ }(xs, k)
    if (n->kind != Kind::GeneratorExp) {
        write("; return ");
        write(temp_name());
    }
    write(" }(");
    scope_ = outer;
    bool first_arg = true;
    if (in.iterable_param) {
        bool generator = n->kind == Kind::GeneratorExp;
        if (generator) {
            write(builtin("iter"));
            write("(");
        }
        visit(first->as<kinds::comprehension>().iter());
        if (generator) write(")");
        first_arg = false;
    }
    for (std::string_view id : in.passed) {
        if (!first_arg) write(", ");
        first_arg = false;
        write(name_text(id));
    }
    write(")");
}

// orvel's postfix loop takes one target or a flat list of them.
void OrvelGenerator::check_clauses(const List *clauses) {
    for (const Node *g : nodes(clauses)) {
        if (const auto *is_async = std::get_if<ast::Int>(&g->as<kinds::comprehension>().is_async_field()); is_async && is_async->v)
            refuse("async for");
        const Node *target = g->as<kinds::comprehension>().target();
        if (target && (target->kind == Kind::Tuple || target->kind == Kind::List))
            for (const Node *e : nodes(elements_of(target)))
                if (e->kind == Kind::Tuple || e->kind == Kind::List || e->kind == Kind::Starred)
                    refuse("a nested or starred target in a comprehension");
    }
}

// What the comprehension function takes: the names of arrow functions
// around it that it reads, and whether its first iterable is a parameter.
OrvelGenerator::ComprehensionInputs OrvelGenerator::comprehension_inputs(const Node *n) {
    ComprehensionInputs in;
    Scope *inner = names_->scope_of(n);
    std::vector<std::string_view> read;
    collect_names(n, read);
    for (std::string_view id : read) {
        Binding b = names_->resolve(inner, id);
        if (b.builtin || b.scope == inner || b.scope->kind != ScopeKind::Lambda) continue;
        if (std::find(in.passed.begin(), in.passed.end(), id) == in.passed.end()) in.passed.push_back(id);
    }
    in.iterable_param = n->kind == Kind::GeneratorExp || scope_->kind == ScopeKind::Class;
    for (const Node *g : nodes(generators_of(n))) {
        std::vector<std::string_view> in_iterable;
        collect_names(g->as<kinds::comprehension>().iter(), in_iterable);
        for (std::string_view id : in_iterable)
            if (inner->bound.count(id)) in.iterable_param = true;
        break;
    }
    return in;
}

// What the function does with each element: `__ = []; __.append(e) `,
// `__ = set(); __.add(e) `, `__ = {:}; __[k] = v`, `yield e `.
void OrvelGenerator::comprehension_element(const Node *n) {
    auto dict_comp = ast::as<kinds::DictComp>(n);
    const std::string &temp = temp_name();
    switch (n->kind) {
        case Kind::DictComp: {
            // The host evaluates the key first, an assignment its value: the
            // setter keeps the host's order where it matters.
            const Node *key = dict_comp.key();
            const Node *value = dict_comp.value();
            write(temp);
            write(" = {:}; ");
            write(temp);
            if (pure(key) || pure(value)) {
                write("[");
                visit(key);
                write("] = ");
                visit(value);
            } else {
                write(".__setitem__(");
                visit(key);
                write(", ");
                visit(value);
                write(")");
            }
            return;
        }
        case Kind::GeneratorExp:
            write("yield ");
            visit(element_of(n));
            write(" ");
            return;
        default: {
            bool set = n->kind == Kind::SetComp;
            write(temp);
            write(" = ");
            write(set ? (orvel_global("set") ? "set()" : builtin("set") + "()") : "[]");
            write("; ");
            write(temp);
            write(set ? ".add(" : ".append(");
            visit(element_of(n));
            write(") ");
            return;
        }
    }
}

void OrvelGenerator::visit_ListComp(const Node *n) { comprehension(n); }
void OrvelGenerator::visit_SetComp(const Node *n) { comprehension(n); }
void OrvelGenerator::visit_GeneratorExp(const Node *n) { comprehension(n); }
void OrvelGenerator::visit_DictComp(const Node *n) { comprehension(n); }

}  // namespace orvel::codegen::ovgen
