// Actions of the expression rules: operators, ranges, calls, subscripts,
// attributes, displays, parenthesised names and numeric factors.
#include <string>
#include <string_view>

#include "ast/ast.h"
#include "frontend/actions.h"
#include "frontend/actions_shared.h"
#include "frontend/builtins.h"
#include "frontend/parser.h"
#include "frontend/text.h"

namespace orvel::actions {

using ast::Kind;
using ast::List;
using ast::Node;

namespace {

Node *node_at(std::span<SymValue> v, size_t i) { return sym_node(v[i]); }

// `Call`(Name `callee` Load, [left, right], []) at the rule's first symbol.
Node *builtin_call2(Parser &p, std::span<SymValue> v, std::string callee, ast::Value left,
                    ast::Value right) {
    ast::Arena &a = p.arena();
    Node *func = make_name(p, std::move(callee), v);
    return p.at(a.make<k::Call>({.func = func, .args = a.list({std::move(left), std::move(right)}), .keywords = a.list()}), v);
}

// The number has no position yet; callers wrap it in `p.at` with the symbol it should point to.
Node *make_num(Parser &p, long long n) { return p.arena().make<k::Num>({.n = ast::Int{n}}); }

}  // namespace

// ---- operators --------------------------------------------------------------

// The node of a binary operator: `BinOp`, `Compare` with the one operator,
// `BoolOp`, or the call of the operator's builtin (`/` and `%`), at the
// left operand.
SymValue bin_expr(Parser &p, std::span<SymValue> v) {
    // The flag selects the operator's binary meaning; `unary_expr` passes true for the unary one.
    // A row with a builtin is turned into a call before its role or node kind is looked at.
    const Operator &op = operator_of(p, v[1], false);
    if (!op.builtin.empty())
        return builtin_call2(p, v, std::string(op.builtin), field_value(v[0]), field_value(v[2]));
    ast::Arena &a = p.arena();
    Node *n;
    switch (op.role) {
        case OperatorRole::Comparison:
            // One reduction makes one `Compare` with a single operator. Nothing here merges
            // neighbours, so a comparison whose left operand is itself a comparison stays nested
            // instead of becoming Python's chained form.
            n = a.make<k::Compare>({.left = field_value(v[0]), .ops = a.list({p.leaf(*op.node)}), .comparators = a.list({field_value(v[2])})});
            break;
        case OperatorRole::Boolean:
            n = a.make<k::BoolOp>({.op = p.leaf(*op.node), .values = a.list({field_value(v[0]), field_value(v[2])})});
            break;
        default:
            n = a.make<k::BinOp>({.left = field_value(v[0]), .op = p.leaf(*op.node), .right = field_value(v[2])});
            break;
    }
    return p.at(n, v);
}

// `UnaryOp`, or the call of the operator's builtin: `#x` is the length of x.
SymValue unary_expr(Parser &p, std::span<SymValue> v) {
    const Operator &op = operator_of(p, v[0], true);
    ast::Arena &a = p.arena();
    if (!op.builtin.empty()) {
        Node *func = make_name(p, std::string(op.builtin), v);
        return p.at(a.make<k::Call>({.func = func, .args = a.list({field_value(v[1])}), .keywords = a.list()}), v);
    }
    return p.at(a.make<k::UnaryOp>({.op = p.leaf(*op.node), .operand = field_value(v[1])}), v);
}

// The condition comes first in the source: the symbols at 0, 2 and 4 are test, body and
// alternative, and those between them are the separators. Python would write the result as `body
// if test else orelse`.
SymValue ternary_expr(Parser &p, std::span<SymValue> v) {
    Node *n = p.arena().make<k::IfExp>({.test = field_value(v[0]), .body = field_value(v[2]), .orelse = field_value(v[4])});
    return p.at(n, v);
}

// ---- ranges -----------------------------------------------------------------

SymValue range_expr_(Parser &p, std::span<SymValue> v) {
    // Adds a step to a range that an earlier reduction already turned into a `range` call. A value
    // that is no call comes back as it is.
    Node *range = node_at(v, 0);
    List *args = ast::as<k::Call>(range) ? range->as<k::Call>().args() : nullptr;
    if (!args) return std::move(v[0]);
    // Three arguments mean that start, end and step are already there, so a further step is
    // reported as an unexpected token at its separator.
    if (args->size() >= 3)
        p.unexpected_token(token_text(v[1]), v[1]);

    ast::Value step = field_value(v[2]);
    args->push_back(step);

    Node *end = args->size() >= 2 ? ast::as_node((*args)[1]) : nullptr;
    // Only `range_expr` sets this mark, on an inclusive end built as `b + 1`. An exclusive end has
    // no mark and is right for either direction of step.
    if (end && end->mark("fixed")) {
        Node *s = ast::as_node(step);
        // A literal step is never negative: `b + 1` stays. Otherwise the end
        // becomes `b + (1 if s > 0 else -1)`.
        if (end->kind == Kind::BinOp && !(s && s->kind == Kind::Num)) {
            ast::Arena &a = p.arena();
            // The step's node now stands both in the argument list and in this test, so a later
            // pass that changes it in place changes both.
            Node *test = p.at(a.make<k::Compare>({.left = step, .ops = a.list({p.leaf(Kind::Gt)}), .comparators = a.list({p.at(make_num(p, 0), v[2])})}),
                              v[2]);
            Node *minus_one = p.at(make_num(p, -1), v[2]);
            auto sum = end->as<k::BinOp>();
            // The old right operand, the 1, is kept as the branch for a positive step. For 10 down
            // to 1 by -3 the end becomes 1 + -1 = 0, and `range(10, 0, -3)` gives 10, 7, 4, 1;
            // with the end left at 2 the final 1 would be missing.
            sum.set_right(p.at(a.make<k::IfExp>({.test = test, .body = sum.right_field(), .orelse = minus_one}), v));
        }
        // The end is now settled for its step, so the temporary mark goes in both cases, including
        // a literal step that left `b + 1` alone.
        end->erase_mark("fixed");
    }
    return range;
}

// The end is exclusive, just as in Python's `range`, so it is passed on unchanged and unmarked.
SymValue range_expr_lt(Parser &p, std::span<SymValue> v) {
    return builtin_call2(p, v, "range", field_value(v[0]), field_value(v[2]));
}

SymValue range_expr(Parser &p, std::span<SymValue> v) {
    ast::Arena &a = p.arena();
    Node *one = p.at(make_num(p, 1), v[2]);
    // Python's `range` stops before its end, so an inclusive end needs one more: 1 to 3 becomes
    // `range(1, 3 + 1)`, giving 1, 2, 3. The sum is built as a node because the end may be any
    // expression.
    Node *end = p.at(a.make<k::BinOp>({.left = field_value(v[2]), .op = p.leaf(Kind::Add), .right = one}), v[2]);
    // A note for `range_expr_`, which may still have to turn the added 1 into -1 once a step is
    // known.
    end->set_mark("fixed", ast::Bool{true});
    // Kept for good (a step changes only the right operand): printers that
    // show a range as written read the written end `b` from the left
    // operand of an end marked "inclusive".
    end->set_mark("inclusive", ast::Bool{true});
    return builtin_call2(p, v, "range", field_value(v[0]), end);
}

// ---- parenthesised names ----------------------------------------------------

SymValue primary_expr(Parser &p, std::span<SymValue> v) { return std::move(v[1]); }

SymValue primary_params(Parser &p, std::span<SymValue> v) {
    Node *params = p.at(empty_param_list(p), v);
    // Two symbols are just the parentheses, so the empty list is the whole result.
    if (v.size() == 2) return params;

    Node *first = make_arg(p, identifier_of(p, v[1]), v[1]);
    if (sym_kind(v[2]) == ":") first->as<k::arg>().set_annotation(field_value(v[3]));
    List *args = params_of(params);
    args->push_back(first);

    // Counted from the end because an annotation shifts the front: the comma is at index 2 of 5 in
    // `(a, rest)` and at index 4 of 7 in `(a: T, rest)`. The shortest form here has 3 symbols, so
    // the index cannot go below 0.
    if (sym_kind(v[v.size() - 3]) == ",") {
        if (Node *rest = sym_node(v[v.size() - 2]); rest && rest->kind == Kind::arguments) {
            if (List *more = params_of(rest))
                args->items.insert(args->items.end(), more->items.begin(), more->items.end());
            params->as<k::arguments>().set_vararg(rest->as<k::arguments>().vararg_field());
        }
    }
    // Has to come last: the check for a parameter without default after one with a default needs
    // the complete list in source order.
    return legalize_arguments(p, params);
}

SymValue prefix_expr(Parser &p, std::span<SymValue> v) { return std::move(v[0]); }

// ---- subscripts and attributes ------------------------------------------------

Node *slice_index(Parser &p, std::span<SymValue> v) {
    return p.at(p.arena().make<k::Index>({.value = field_value(v[0])}), v);
}

SymValue slice(Parser &p, std::span<SymValue> v) {
    // A bound that is not written stays null, so a lone `:` gives a `Slice` with neither bound,
    // while a lone expression becomes an `Index` instead.
    ast::Value lower = ast::Null{}, upper = ast::Null{};
    switch (v.size()) {
        case 1:  // expr | :
            if (sym_kind(v[0]) != ":") return slice_index(p, v);
            break;
        case 2:  // : expr | expr :
            if (sym_kind(v[0]) == ":")
                upper = field_value(v[1]);
            else
                lower = field_value(v[0]);
            break;
        default:  // expr : expr
            lower = field_value(v[0]);
            upper = field_value(v[2]);
            break;
    }
    return p.at(p.arena().make<k::Slice>({.lower = std::move(lower), .upper = std::move(upper), .step = ast::Null{}}), v);
}

SymValue ext_slice(Parser &p, std::span<SymValue> v) {
    List *dims = sym_list(v[0]);
    if (!dims) dims = p.arena().list();
    for (ast::Value &e : dims->items) {
        // `slice_index` takes a rule's symbols, so each element is put into a span of one. The
        // list from the earlier reductions is rewritten in place and becomes `dims`; the last
        // expression, at index 2, is added after the loop.
        SymValue one[1] = {ast::as_node(e) ? SymValue(ast::as_node(e)) : SymValue()};
        e = slice_index(p, one);
    }
    dims->push_back(slice_index(p, v.subspan(2, 1)));
    return p.at(p.arena().make<k::ExtSlice>({.dims = dims}), v);
}

SymValue var_subscript(Parser &p, std::span<SymValue> v) {
    Node *n = p.arena().make<k::Subscript>({.value = field_value(v[0]), .slice = field_value(v[2]), .ctx = p.load()});
    return p.at(n, v);
}

SymValue var_attribute(Parser &p, std::span<SymValue> v) {
    const std::string &attr = identifier_of(p, v[2]);
    return p.at(p.arena().make<k::Attribute>({.value = field_value(v[0]), .attr = attr, .ctx = p.load()}), v);
}

SymValue var(Parser &p, std::span<SymValue> v) { return std::move(v[0]); }

// ---- calls --------------------------------------------------------------------

SymValue arguments(Parser &p, std::span<SymValue> v) {
    // Empty parentheses give an empty pair list, not null, so `super` can tell `super()` from the
    // bare word by its symbols alone.
    if (v.size() == 2) return p.new_pairs();
    return std::move(v[1]);
}

SymValue call(Parser &p, std::span<SymValue> v) {
    ast::Arena &a = p.arena();
    List *args = a.list();
    List *keywords = a.list();
    if (PairList *pairs = sym_pairs(v[1])) {
        for (Pair &pair : *pairs) {
            // Each pair holds the value first and the keyword's name second, as `arg` builds it;
            // no name means positional. `f(1, k=2)` arrives as (1, null), (2, `k`) and is split
            // into the two lists, each keeping its order.
            if (ast::is_null(pair.second) || ast::is_absent(pair.second))
                args->push_back(pair.first);
            else
                keywords->push_back(a.make<k::keyword>({.arg = pair.second, .value = pair.first}));
        }
    }
    return p.at(a.make<k::Call>({.func = field_value(v[0]), .args = args, .keywords = keywords}), v);
}

SymValue call_super(Parser &p, std::span<SymValue> v) {
    auto c = ast::as<k::Call>(sym_node(v[2]));
    if (!c) return std::move(v[2]);
    // The finished `super` call is reused: only its callee changes, from the name to the attribute
    // of the value on the left, while arguments and position stay.
    c.set_func(p.at(p.arena().make<k::Attribute>({.value = field_value(v[0]), .attr = std::string("super"), .ctx = p.load()}), v));
    // `x.super()` is a method call with no arguments: the null element that
    // marks `super()` for the constructor rewrite has no meaning here.
    List *args = c.args();
    if (args && args->size() == 1 && ast::is_null((*args)[0])) args->items.clear();
    return c.node();
}

SymValue call_(Parser &p, std::span<SymValue> v) { return std::move(v[0]); }

SymValue super(Parser &p, std::span<SymValue> v) {
    Node *func = make_name(p, "super", v[0]);
    // The bare word without parentheses becomes a call with no arguments and without the null
    // element that `super()` gets below.
    if (v.size() == 1) {
        ast::Arena &a = p.arena();
        return p.at(a.make<k::Call>({.func = func, .args = a.list(), .keywords = a.list()}), v[0]);
    }
    PairList *pairs = sym_pairs(v[1]);
    // Rebuilds the two symbols that `call` expects, callee and pairs, so that arguments are split
    // in one place only.
    SymValue parts[2] = {func, pairs ? SymValue(pairs) : SymValue(p.new_pairs())};
    SymValue result = call(p, parts);
    if (!pairs || pairs->empty()) {
        // `super()`: the constructor rewrite of the fix-up pass drops this.
        sym_node(result)->as<k::Call>().args()->push_back(ast::Null{});
    }
    return result;
}

// ---- other expressions ----------------------------------------------------------

SymValue expr(Parser &p, std::span<SymValue> v) { return std::move(v[0]); }

SymValue expr_varargs(Parser &p, std::span<SymValue> v) {
    return p.at(p.arena().make<k::Starred>({.value = field_value(v[0]), .ctx = p.load()}), v);
}

SymValue varargs_expr(Parser &p, std::span<SymValue> v) { return make_name(p, std::string(kVarargsName), v); }

// Two values side by side with no operator token between them are a product: `2(x)` becomes `2 *
// x`. A parenthesised name list must be turned into a tuple first, since an `arguments` node is no
// expression.
SymValue factor_expr(Parser &p, std::span<SymValue> v) {
    Node *operand = convert_to_tuple(p, sym_node(v[1]));
    ast::Value right = operand ? ast::Value(operand) : field_value(v[1]);
    return p.at(p.arena().make<k::BinOp>({.left = field_value(v[0]), .op = p.leaf(Kind::Mult), .right = std::move(right)}), v);
}

SymValue yield_expr(Parser &p, std::span<SymValue> v) {
    ast::Value value = v.size() > 1 ? field_value(v[1]) : ast::Value(ast::Null{});
    return p.at(p.arena().make<k::Yield>({.value = std::move(value)}), v);
}

SymValue dict_expr(Parser &p, std::span<SymValue> v) {
    ast::Arena &a = p.arena();
    List *keys = a.list();
    List *values = a.list();
    // Keys and values go into parallel lists, where equal indexes belong together. If the second
    // symbol is no pair list, both stay empty and the result is an empty dict.
    if (PairList *pairs = sym_pairs(v[1])) {
        keys->items.reserve(pairs->size());
        values->items.reserve(pairs->size());
        for (Pair &pair : *pairs) {
            keys->push_back(pair.first);
            values->push_back(pair.second);
        }
    }
    return p.at(a.make<k::Dict>({.keys = keys, .values = values}), v);
}

SymValue kv_pairs(Parser &p, std::span<SymValue> v) {
    if (v.size() == 1) {
        PairList *pairs = p.new_pairs();
        if (Pair *pair = sym_pair(v[0])) pairs->push_back(*pair);
        return pairs;
    }
    // The list made for the first pair is extended in place and handed on, so source order is kept
    // without copying.
    PairList *pairs = sym_pairs(v[0]);
    if (Pair *pair = sym_pair(v[2]); pairs && pair) pairs->push_back(*pair);
    return std::move(v[0]);
}

SymValue kv_pair(Parser &p, std::span<SymValue> v) { return p.new_pair(field_value(v[0]), field_value(v[2])); }

SymValue list_expr(Parser &p, std::span<SymValue> v) {
    // Only the form with three symbols has elements between the brackets; otherwise a new empty
    // list is used, so `elts` is not null.
    List *elts = v.size() == 3 ? sym_list(v[1]) : nullptr;
    if (!elts) elts = p.arena().list();
    return p.at(p.arena().make<k::List>({.elts = elts, .ctx = p.load()}), v);
}

SymValue list_append(Parser &p, std::span<SymValue> v) {
    // Serves both kinds of list: `list_new` picks pairs or plain values by the first element, and
    // later elements must follow that choice.
    if (PairList *pairs = sym_pairs(v[0])) {
        if (Pair *pair = sym_pair(v[2])) pairs->push_back(*pair);
    } else if (List *l = sym_list(v[0])) {
        l->push_back(field_value(v[2]));
    }
    return std::move(v[0]);
}

SymValue list_new(Parser &p, std::span<SymValue> v) {
    if (Pair *pair = sym_pair(v[0])) {
        PairList *pairs = p.new_pairs();
        pairs->push_back(*pair);
        return pairs;
    }
    return p.arena().list({field_value(v[0])});
}

SymValue arg(Parser &p, std::span<SymValue> v) {
    // The value goes first and the name second, the reverse of the source order `k = v` and of the
    // key-first pairs of `kv_pair`; `call` relies on this.
    if (v.size() == 3) return p.new_pair(field_value(v[2]), std::string(token_text(v[0])));
    return p.new_pair(field_value(v[0]), ast::Null{});
}

// ---- names ------------------------------------------------------------------------

SymValue name(Parser &p, std::span<SymValue> v) {
    std::string_view text = token_text(v[0]);
    // The emptiness test guards the look at the first character. A name starting with `$` is
    // shorthand for an attribute of `self`: `$x` becomes `self.x`.
    if (text.empty() || text[0] != '$') return make_name(p, std::string(text), v);
    Node *self = make_name(p, "self", v);
    return p.at(p.arena().make<k::Attribute>({.value = self, .attr = without_dollar(text), .ctx = p.load()}), v);
}

}  // namespace orvel::actions
