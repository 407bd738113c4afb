// The generic host-source printer: the expressions that are no atoms
// (operators, calls, displays, f-strings, attributes, subscripts) and
// parameter lists.
#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/python.h"
#include "codegen/python_printer_internal.h"

namespace orvel::codegen::python {

using ast::Kind;
using ast::List;
using ast::Node;
namespace kinds = ast::kinds;
using ast::Value;
using namespace detail;

// ---- Expressions ----------------------------------------------------------------

void SourcePrinter::visit_BoolOp(const Node *n) {
    // The operator's text and level both come from one row of the operator table, so `and` and
    // `or` share this code and differ only in that row.
    auto bool_op = n->as<kinds::BoolOp>();
    const OpInfo &op = operator_info(op_kind(n, bool_op.op_field()));
    // Every operand one level up: the host flattens `a and b and c` into one
    // node, so a nested node of the same operator keeps its parentheses.
    const List *values = bool_op.values();
    // malformed() throws, so past this check `values` can be dereferenced. A null item inside the
    // list is no error: the loop passes over it, and `first` makes sure that it leaves no stray
    // operator behind.
    if (!values) malformed(n, "missing values");
    bool first = true;
    for (const Value &v : values->items) {
        const Node *c = ast::as_node(v);
        if (!c) continue;
        if (!first) {
            write(' ');
            write(op.text);
            write(' ');
        }
        first = false;
        // An `and` node inside an `or` node already has a level of at least kOr + 1 and prints
        // bare, as in `a and b or c`; an `or` inside an `and` falls below kAnd + 1 and is wrapped,
        // as in `(a or b) and c`.
        expr(c, op.prec + 1);
    }
}

void SourcePrinter::visit_BinOp(const Node *n) {
    auto bin_op = n->as<kinds::BinOp>();
    Kind k = op_kind(n, bin_op.op_field());
    const OpInfo &op = operator_info(k);
    // Kinds that are no operators have an empty table row whose level is 0, so a zero level means
    // that the op field holds the wrong kind of node.
    if (!op.prec) malformed(n, "not a binary operator");
    // Left-associative operators take their own level on the left; `**` is
    // right-associative and takes a unary operand on its right.
    bool pow = k == Kind::Pow;
    // For `-`, a nested subtraction on the left meets kArith and prints as `a - b - c`. For `**`,
    // the left side must be above kPower, so a nested power or a negative literal there is
    // wrapped: `(a ** b) ** c`, `(-2) ** 2`.
    expr(req_node(n, bin_op.left_field()), pow ? op.prec + 1 : op.prec);
    write(' ');
    write(op.text);
    write(' ');
    // A subtraction on the right of `-` is one level short and becomes `a - (b - c)`, which keeps
    // the tree's grouping. On the right of `**` the bound is only kFactor, so `a ** -b` and `a **
    // b ** c` need no parentheses.
    expr(req_node(n, bin_op.right_field()), pow ? int(kFactor) : op.prec + 1);
}

void SourcePrinter::visit_UnaryOp(const Node *n) {
    auto unary_op = n->as<kinds::UnaryOp>();
    const OpInfo &op = operator_info(op_kind(n, unary_op.op_field()));
    if (!op.prec) malformed(n, "not a unary operator");
    // The text of `not` carries its own trailing space in the table, so no separator is written
    // here; the signs and `~` sit directly against the operand.
    write(op.text);
    // The operand may be of the operator's own level, since prefix operators nest without
    // ambiguity: `not not a` needs no parentheses, while `-(a + b)` does because kArith is below
    // kFactor.
    expr(req_node(n, unary_op.operand_field()), op.prec);
}

void SourcePrinter::visit_Lambda(const Node *n) {
    auto lambda_node = n->as<kinds::Lambda>();
    write("lambda");
    const Node *a = lambda_node.args();
    // The space after the keyword belongs to the parameters, so an empty parameter list gives
    // `lambda: 0` and not `lambda : 0`. A missing arguments node is treated like an empty one.
    if (auto arguments = ast::as<kinds::arguments>(a);
        arguments &&
        (!list_empty(arguments.args()) || arguments.vararg() ||
         !list_empty(arguments.kwonlyargs()) || arguments.kwarg())) {
        write(' ');
        // The flag makes param() and visit_arg() leave annotations out. The former value is put
        // back rather than false because a default can itself be a lambda: in `lambda a=lambda b:
        // b, c=1: a`, the inner one must not clear the flag before `c` is printed.
        bool outer = in_lambda_;
        in_lambda_ = true;
        signature(a);
        in_lambda_ = outer;
    }
    write(": ");
    expr(req_node(n, lambda_node.body_field()), kTest);
}

void SourcePrinter::visit_IfExp(const Node *n) {
    auto if_exp = n->as<kinds::IfExp>();
    // The first two operands are held to kOr, so a conditional or lambda there is wrapped: `(a if
    // b else c) if d else e`. The last one may be another conditional, which gives the usual chain
    // `a if b else c if d else e`.
    expr(req_node(n, if_exp.body_field()), kOr);
    write(" if ");
    expr(req_node(n, if_exp.test_field()), kOr);
    write(" else ");
    expr(req_node(n, if_exp.orelse_field()), kTest);
}

void SourcePrinter::visit_Dict(const Node *n) {
    auto dict_node = n->as<kinds::Dict>();
    write('{');
    const List *keys = dict_node.keys();
    const List *values = dict_node.values();
    // The values decide the number of entries. A key that is null, or lies beyond the end of the
    // key list, marks its value as an unpacked mapping: keys [a, null] with values [1, m] print
    // `{a: 1, **m}`.
    size_t count = values ? values->size() : 0;
    for (size_t i = 0; i < count; ++i) {
        if (i) write(", ");
        const Node *v = ast::as_node((*values)[i]);
        if (!v) malformed(n, "a null value");
        const Node *k = keys && i < keys->size() ? ast::as_node((*keys)[i]) : nullptr;
        if (k) {
            expr(k, kTest);
            write(": ");
            expr(v, kTest);
        } else {
            write("**");
            // The operand of `**` is held to the level of `|`, so looser expressions are wrapped,
            // as in `{**(a or b)}`.
            expr(v, kBor);
        }
    }
    write('}');
}

void SourcePrinter::visit_Set(const Node *n) {
    auto set_node = n->as<kinds::Set>();
    if (list_empty(set_node.elts())) {
        write("{*()}");  // the host has no empty set display
        return;
    }
    write('{');
    comma_list(set_node.elts_field(), kTest);
    write('}');
}

void SourcePrinter::generators(const Value &gens) {
    const List *l = ast::as_list(gens);
    if (!l) return;
    for (const Value &g : l->items) {
        if (const Node *c = ast::as_node(g)) {
            // The clause's leading space is written here, so visit_comprehension starts directly
            // with its keyword and the callers add nothing between the element and the first
            // clause.
            write(' ');
            this->visit(c);
        }
    }
}

void SourcePrinter::visit_comprehension(const Node *n) {
    auto comprehension_node = n->as<kinds::comprehension>();
    // An absent is_async field counts as 0, an ordinary `for`.
    write(int_field(comprehension_node.is_async_field(), 0) ? "async for " : "for ");
    // The target may be a bare tuple, as in `for k, v in items`.
    expr(req_node(n, comprehension_node.target_field()), kTuple);
    write(" in ");
    // A conditional has to be wrapped here, since its bare `if` would be read as the start of a
    // filter: `for x in (a if b else c)`. The filters below use the same level for the same
    // reason.
    expr(req_node(n, comprehension_node.iter_field()), kOr);
    if (const List *ifs = comprehension_node.ifs()) {
        for (const Value &i : ifs->items) {
            if (const Node *c = ast::as_node(i)) {
                write(" if ");
                expr(c, kOr);
            }
        }
    }
}

void SourcePrinter::visit_ListComp(const Node *n) {
    auto list_comp = n->as<kinds::ListComp>();
    write('[');
    // kTest puts a tuple element in parentheses, `[(a, b) for a in c]`; the host does not accept a
    // bare tuple in that place.
    expr(req_node(n, list_comp.elt_field()), kTest);
    generators(list_comp.generators_field());
    write(']');
}

void SourcePrinter::visit_SetComp(const Node *n) {
    auto set_comp = n->as<kinds::SetComp>();
    write('{');
    expr(req_node(n, set_comp.elt_field()), kTest);
    generators(set_comp.generators_field());
    write('}');
}

void SourcePrinter::visit_DictComp(const Node *n) {
    auto dict_comp = n->as<kinds::DictComp>();
    write('{');
    expr(req_node(n, dict_comp.key_field()), kTest);
    write(": ");
    expr(req_node(n, dict_comp.value_field()), kTest);
    generators(dict_comp.generators_field());
    write('}');
}

void SourcePrinter::visit_GeneratorExp(const Node *n) {
    auto generator_exp = n->as<kinds::GeneratorExp>();
    // The parentheses are part of this node's own text. precedence_of() rates the kind as an atom,
    // so expr() adds no second pair; call_arguments() bypasses this method when one pair can serve
    // both the call and the generator.
    write('(');
    expr(req_node(n, generator_exp.elt_field()), kTest);
    generators(generator_exp.generators_field());
    write(')');
}

void SourcePrinter::visit_Await(const Node *n) {
    write("await ");
    // The operand must be an atom, so even a nested await is wrapped: `await (await x)`.
    expr(req_node(n, n->as<kinds::Await>().value_field()), kAtom);
}

void SourcePrinter::visit_Yield(const Node *n) {
    write("yield");
    if (const Node *v = n->as<kinds::Yield>().value()) {
        write(' ');
        // A yielded tuple stays bare, as in `yield a, b`. After `yield from` the level is kTest
        // instead, and a tuple gets its parentheses: `yield from (a, b)`.
        expr(v, kTuple);
    }
}

void SourcePrinter::visit_YieldFrom(const Node *n) {
    write("yield from ");
    expr(req_node(n, n->as<kinds::YieldFrom>().value_field()), kTest);
}

void SourcePrinter::visit_Compare(const Node *n) {
    auto compare_node = n->as<kinds::Compare>();
    // Every operand one level up: the host chains `a < b < c` into one node.
    expr(req_node(n, compare_node.left_field()), kCmp + 1);
    const List *ops = compare_node.ops();
    const List *comps = compare_node.comparators();
    // Operators and right-hand operands are paired by index, so equal sizes are what makes both
    // lookups in the loop valid. `a < b < c` is left `a`, operators [<, <] and comparators [b, c].
    if (!ops || !comps || ops->size() != comps->size()) malformed(n, "operators and operands differ in number");
    for (size_t i = 0; i < ops->size(); ++i) {
        const Node *op = ast::as_node((*ops)[i]);
        const Node *c = ast::as_node((*comps)[i]);
        // Arithmetic and boolean operators have table rows too, so the level is compared with kCmp
        // itself; testing for a nonzero level would let `+` pass.
        if (!op || !c || operator_info(op->kind).prec != kCmp) malformed(n, "not a comparison");
        write(' ');
        write(operator_info(op->kind).text);
        write(' ');
        // A comparison nested as an operand is wrapped, as in `a < (b < c)`. Without the
        // parentheses the host would read a chain, which has another meaning.
        expr(c, kCmp + 1);
    }
}

// Prints the parenthesised argument list of a call, positional arguments first and then keywords,
// with one `first` flag for the commas across both. With `tuple_display` set, the same arguments
// are written as a tuple instead, which affects a single argument only.
void SourcePrinter::call_arguments(const Node *n, bool tuple_display) {
    auto call_node = n->as<kinds::Call>();
    write('(');
    const List *args = call_node.args();
    const List *keywords = call_node.keywords();
    bool first = true;
    if (args) {
        // A generator expression as the only argument needs no parentheses
        // of its own (as the only item of a tuple display it does).
        if (args->size() == 1 && (!keywords || keywords->empty()) && !tuple_display) {
            const Node *only = ast::as_node((*args)[0]);
            if (only && only->kind == Kind::GeneratorExp) {
                // The generator's parts are printed directly instead of visiting the node, which
                // would add its own pair: `f(x for x in y)`. With a second argument the loop below
                // visits it normally and gives `f((x for x in y), 1)`.
                expr(req_node(only, only->as<kinds::GeneratorExp>().elt_field()), kTest);
                generators(only->as<kinds::GeneratorExp>().generators_field());
                write(')');
                return;
            }
        }
        for (const Value &a : args->items) {
            const Node *c = ast::as_node(a);
            if (!c) continue;  // the null mark of `super()`
            if (!first) write(", ");
            first = false;
            expr(c, kTest);
            // `(x)` is x itself and `(*a)` no host expression: `(x,)` and
            // `(*a,)` are the tuples.
            if (tuple_display && args->size() == 1) write(',');
        }
    }
    if (keywords) {
        for (const Value &k : keywords->items) {
            const Node *c = ast::as_node(k);
            if (!c) continue;
            if (!first) write(", ");
            first = false;
            this->visit(c);
        }
    }
    write(')');
}

void SourcePrinter::visit_Call(const Node *n) {
    // Anything looser than an atom is wrapped before it is called, as in `(lambda: 0)()` or `(a +
    // b)(c)`.
    expr(req_node(n, n->as<kinds::Call>().func_field()), kAtom);
    call_arguments(n);
}

void SourcePrinter::visit_keyword(const Node *n) {
    auto keyword_node = n->as<kinds::keyword>();
    const Node *v = req_node(n, keyword_node.value_field());
    if (const std::string *a = keyword_node.arg()) {
        // plain_identifier() bypasses rename(), which parameter and variable names go through;
        // only the `_` for host keywords is added, so an argument named `class` prints as
        // `class_=`.
        plain_identifier(*a);
        write('=');
        expr(v, kTest);
    } else {
        write("**");
        expr(v, kBor);
    }
}

// ---- f-strings

namespace {

// The inside of a repr() literal (quotes removed) made fit for an f-string
// quoted by `q`: `q` escaped, braces doubled.
void append_fstring_literal(std::string &out, std::string_view text, char q) {
    // The literal printer takes care of control characters and backslashes. It picks its own
    // quotes, which need not match `q`, so they are cut off and quotes inside are handled again
    // below. For `q` a single quote, the text `{a}'` becomes `{{a}}\'`.
    std::string repr = host_string_literal(text);
    std::string_view inner(repr.data() + 1, repr.size() - 2);
    for (size_t i = 0; i < inner.size(); ++i) {
        char c = inner[i];
        // An escape is copied as a pair, so its second character is not looked at again; a quote
        // that already has a backslash does not get another one.
        if (c == '\\' && i + 1 < inner.size()) {
            out += c;
            out += inner[++i];
        } else if (c == q) {
            out += '\\';
            out += c;
        } else if (c == '{' || c == '}') {
            out += c;
            out += c;
        } else {
            out += c;
        }
    }
}

// The conversions of a replacement field, by their letters.
constexpr std::string_view kConversions = "sra";
// The quotes of an f-string in the order of preference; the last one is the
// last resort.
constexpr std::string_view kFStringQuotes[] = {"'", "\"", "'''", "\"\"\""};

// The pieces of an f-string: literal texts and printed replacement fields,
// in order, with the nesting of format specs flattened into the sequence.
struct FPiece {
    bool literal;
    std::string text;  // the literal's text, or the field's source up to its ':' or '}'
};

}  // namespace

void SourcePrinter::visit_JoinedStr(const Node *n) {
    // The pieces, with the replacement fields' expressions printed aside by
    // this printer.
    std::vector<FPiece> pieces;
    // A lambda cannot name itself, so it receives itself as an argument in order to recurse into
    // format specs. All levels append to the same `pieces`: `{x:>{w}}` is collected as `{x:`, the
    // literal `>`, `{w`, `}`, `}`.
    auto collect = [&](auto &&self_ref, const Value &values) -> void {
        const List *l = ast::as_list(values);
        auto one = [&](const Node *c) {
            if (c->kind == Kind::Str || c->kind == Kind::Constant) {
                const std::string *s = c->kind == Kind::Str ? c->as<ast::kinds::Str>().s()
                                                            : ast::as_string(c->as<ast::kinds::Constant>().value());
                if (!s) malformed(c, "a constant that is no text in an f-string");
                pieces.push_back({true, *s});
            } else if (c->kind == Kind::FormattedValue) {
                auto formatted = c->as<kinds::FormattedValue>();
                // expression_text() prints into a temporary buffer, so an f-string nested in the
                // expression is finished as text before the outer quote is chosen. kOr wraps a
                // lambda, whose bare `:` would be taken as the start of the format spec.
                std::string e = expression_text(req_node(c, formatted.value_field()), kOr);
                std::string text = "{";
                // A dict or set display begins with a brace, and `{{` would be an escaped literal
                // brace; the space keeps the two apart, as in `{ {1: 2}[1]}`.
                if (!e.empty() && e[0] == '{') text += ' ';
                text += e;
                // A conversion is held as its letter's code (-1 for none).
                long long conversion = int_field(formatted.conversion_field(), -1);
                // The range is tested before the code is narrowed to char; otherwise 371 could
                // wrap to 115, the code of `s`. Codes outside the three letters print no
                // conversion.
                if (conversion > 0 && conversion < 128 && kConversions.find(char(conversion)) != std::string_view::npos) {
                    text += '!';
                    text += char(conversion);
                }
                const Node *spec = formatted.format_spec();
                if (spec) text += ':';
                pieces.push_back({false, std::move(text)});
                if (spec) {
                    if (spec->kind != Kind::JoinedStr) malformed(c, "a format spec that is no JoinedStr");
                    self_ref(self_ref, spec->as<kinds::JoinedStr>().values_field());
                }
                // The closing brace is a piece of its own because the pieces of the format spec,
                // if there is one, must come before it.
                pieces.push_back({false, "}"});
            } else {
                malformed(c, "not a part of an f-string");
            }
        };
        if (l) {
            for (const Value &v : l->items)
                if (const Node *c = ast::as_node(v)) one(c);
        }
    };
    if (n->kind == Kind::FormattedValue) {
        // A replacement field standing alone: an f-string of that field.
        List single;
        // The list only borrows the node, and the cast is there because list items are non-const;
        // collect() just reads it. `single` may end with this block, since the pieces own their
        // text.
        single.items.push_back(const_cast<Node *>(n));
        collect(collect, Value(&single));
    } else {
        collect(collect, n->as<kinds::JoinedStr>().values_field());
    }
    // The first quote that no expression uses (before 3.12 an expression
    // cannot hold the f-string's own quote).
    auto unused = [&](std::string_view q) {
        // Only field sources count, because quotes in literal pieces can be escaped. A field
        // holding `d['k']` rules out the single quote, so the double quote is taken; if the fields
        // use both kinds, the triple quotes are tried.
        return std::none_of(pieces.begin(), pieces.end(),
                            [&](const FPiece &p) { return !p.literal && p.text.find(q) != std::string::npos; });
    };
    // The search stops before the last entry. If nothing matches, find_if returns that position,
    // which is still a valid element, so the dereference below yields the last resort.
    const std::string_view *found = std::find_if(std::begin(kFStringQuotes), std::end(kFStringQuotes) - 1, unused);
    std::string_view quote = *found;
    std::string out = "f";
    out += quote;
    for (const FPiece &p : pieces) {
        if (p.literal)
            append_fstring_literal(out, p.text, quote[0]);
        else
            out += p.text;
    }
    out += quote;
    write(out);
}

void SourcePrinter::visit_FormattedValue(const Node *n) {
    // visit_JoinedStr() tests the kind itself and wraps a lone field in a one-item list, so `{x}`
    // outside an f-string prints as `f'{x}'`.
    visit_JoinedStr(n);
}

// ---- Names, attributes, subscripts, displays

void SourcePrinter::visit_Attribute(const Node *n) {
    auto attribute_node = n->as<kinds::Attribute>();
    const Node *v = req_node(n, attribute_node.value_field());
    expr(v, kAtom);
    // `1.real` would read as a float followed by a name.
    if (is_plain_int_literal(v)) write(' ');
    write('.');
    plain_identifier(req_string(n, attribute_node.attr_field()));
}

void SourcePrinter::slice(const Node *s, bool in_ext_slice) {
    switch (s->kind) {
        case Kind::Index: {
            // A tuple needs no parentheses as the whole index, but does as
            // one dimension among several.
            expr(req_node(s, s->as<kinds::Index>().value_field()), in_ext_slice ? kTest : kTuple);
            return;
        }
        case Kind::Slice:
        case Kind::ExtSlice: this->visit(s); return;
        default: expr(s, kTuple); return;  // the newer hosts' shape: the expression itself
    }
}

void SourcePrinter::visit_Subscript(const Node *n) {
    auto subscript_node = n->as<kinds::Subscript>();
    expr(req_node(n, subscript_node.value_field()), kAtom);
    write('[');
    slice(req_node(n, subscript_node.slice_field()), false);
    write(']');
}

void SourcePrinter::visit_Index(const Node *n) {
    expr(req_node(n, n->as<kinds::Index>().value_field()), kTuple);
}

void SourcePrinter::visit_Slice(const Node *n) {
    auto slice_node = n->as<kinds::Slice>();
    if (const Node *l = slice_node.lower()) expr(l, kTest);
    // The first colon is always written and the second only with a step, so an empty slice is `:`
    // and one with just a step of 2 is `::2`.
    write(':');
    if (const Node *u = slice_node.upper()) expr(u, kTest);
    if (const Node *s = slice_node.step()) {
        write(':');
        expr(s, kTest);
    }
}

void SourcePrinter::visit_ExtSlice(const Node *n) {
    const List *dims = n->as<kinds::ExtSlice>().dims();
    size_t count = 0;
    if (dims) {
        for (const Value &d : dims->items) {
            const Node *c = ast::as_node(d);
            if (!c) continue;
            // `count` serves as separator test and as the number of dimensions printed; null
            // entries are not counted, so the test for a single dimension below follows the text.
            if (count++) write(", ");
            slice(c, true);
        }
    }
    if (count == 1) write(',');  // still a tuple of dimensions
}

void SourcePrinter::visit_Starred(const Node *n) {
    write('*');
    // The operand of `*` takes the level of `|`, so `*(a or b)` keeps its parentheses.
    expr(req_node(n, n->as<kinds::Starred>().value_field()), kBor);
}

void SourcePrinter::visit_List(const Node *n) {
    write('[');
    comma_list(n->as<kinds::List>().elts_field(), kTest);
    write(']');
}

void SourcePrinter::visit_Tuple(const Node *n) {
    const List *elts = n->as<kinds::Tuple>().elts();
    size_t count = 0;
    // This condition must agree with the Tuple case of precedence_of(), which calls exactly these
    // tuples atoms. If the two differed, a tuple would get two pairs of parentheses or lack the
    // pair it needs.
    bool own_parens = !elts || elts->empty() || has_starred(elts);
    if (own_parens) write('(');
    if (elts) {
        for (const Value &e : elts->items) {
            const Node *c = ast::as_node(e);
            if (!c) continue;
            if (count++) write(", ");
            expr(c, kTest);
        }
    }
    // The comma is what makes a tuple of one element: `a,` here, or `(a,)` once expr() has added
    // the parentheses. Starred elements follow the same rule, `(*a,)`.
    if (count == 1) write(',');
    if (own_parens) write(')');
}

void SourcePrinter::visit_NamedExpr(const Node *n) {
    auto named_expr = n->as<kinds::NamedExpr>();
    expr(req_node(n, named_expr.target_field()), kAtom);
    write(" := ");
    // A tuple as the value is wrapped, `x := (a, b)`; bare, the assignment would take only `a`.
    expr(req_node(n, named_expr.value_field()), kTest);
}

// ---- Parameters

void SourcePrinter::signature(const Node *a) {
    parameters(a, true);
}

// Prints parameters in the host's order: positional ones, `*args` or a bare `*`, keyword-only
// ones, `**kwargs`. With `keyword_only` false, the keyword-only parameters and their bare `*` are
// left out.
void SourcePrinter::parameters(const Node *a, bool keyword_only) {
    if (a->kind != Kind::arguments) malformed(a, "not a parameter list");
    auto arguments = a->as<kinds::arguments>();
    bool first = true;
    auto sep = [&] {
        if (!first) write(", ");
        first = false;
    };
    auto param = [&](const Node *p, const Node *def) {
        sep();
        this->visit(p);
        if (def) {
            // `a: int = 1`, but `a=1`
            bool annotated = !in_lambda_ && p->kind == Kind::arg && p->as<kinds::arg>().annotation();
            write(annotated ? " = " : "=");
            expr(def, kTest);
        }
    };
    const List *args = arguments.args();
    const List *defaults = arguments.defaults();
    size_t n = args ? args->size() : 0, k = defaults ? defaults->size() : 0;
    for (size_t i = 0; i < n; ++i) {
        const Node *p = ast::as_node((*args)[i]);
        if (!p) continue;
        // Defaults belong to the last parameters. With n = 3 and k = 2, i = 0 gives 2 < 3 and no
        // default, i = 1 takes defaults[0] and i = 2 takes defaults[1]. The test comes before the
        // unsigned subtraction, which therefore cannot wrap.
        const Node *def = (k && i + k >= n) ? ast::as_node((*defaults)[i + k - n]) : nullptr;
        param(p, def);
    }
    const Node *vararg = arguments.vararg();
    const List *kwonly = keyword_only ? arguments.kwonlyargs() : nullptr;
    if (vararg) {
        sep();
        write('*');
        this->visit(vararg);
    } else if (kwonly && !kwonly->empty()) {
        sep();
        // Without `*args`, a bare `*` has to mark where the keyword-only parameters begin;
        // otherwise the host would accept them by position.
        write('*');
    }
    if (kwonly) {
        const List *kw_defaults = arguments.kw_defaults();
        for (size_t i = 0; i < kwonly->size(); ++i) {
            const Node *p = ast::as_node((*kwonly)[i]);
            if (!p) continue;
            // Keyword-only defaults are matched by the same index, not from the end, and a null
            // entry means a required parameter: names [a, b] with defaults [null, 1] print `*, a,
            // b=1`.
            const Node *def = kw_defaults && i < kw_defaults->size() ? ast::as_node((*kw_defaults)[i]) : nullptr;
            param(p, def);
        }
    }
    if (const Node *kwarg = arguments.kwarg()) {
        sep();
        write("**");
        this->visit(kwarg);
    }
}

void SourcePrinter::visit_arg(const Node *n) {
    auto arg_node = n->as<kinds::arg>();
    identifier(req_string(n, arg_node.arg_field()));
    // The host's lambda syntax has no annotations: a `:` after the name would end the parameter
    // list.
    if (in_lambda_) return;
    if (const Node *ann = arg_node.annotation()) {
        write(": ");
        expr(ann, kTest);
    }
}

void SourcePrinter::visit_arguments(const Node *n) {
    // Where a value is expected: the tuple of the parameters' names, as the
    // front end's own conversion of a parenthesised name list makes it.
    write('(');
    size_t count = 0;
    if (const List *args = n->as<kinds::arguments>().args()) {
        for (const Value &a : args->items) {
            const Node *p = ast::as_node(a);
            if (!p) continue;
            if (count++) write(", ");
            identifier(req_string(p, p->as<kinds::arg>().arg_field()));
        }
    }
    // One name needs the comma to be a tuple, `(a,)`; no names at all give `()`.
    if (count == 1) write(',');
    write(')');
}

}  // namespace orvel::codegen::python
