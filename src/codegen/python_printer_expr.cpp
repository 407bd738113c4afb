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
namespace field = ast::field;
using ast::Value;
using namespace detail;

// ---- Expressions ----------------------------------------------------------------

void SourcePrinter::visit_BoolOp(const Node *n) {
    const OpInfo &op = operator_info(op_kind(n, field::BoolOp::op));
    // Every operand one level up: the host flattens `a and b and c` into one
    // node, so a nested node of the same operator keeps its parentheses.
    const List *values = opt_list(n, field::BoolOp::values);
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
        expr(c, op.prec + 1);
    }
}

void SourcePrinter::visit_BinOp(const Node *n) {
    Kind k = op_kind(n, field::BinOp::op);
    const OpInfo &op = operator_info(k);
    if (!op.prec) malformed(n, "not a binary operator");
    // Left-associative operators take their own level on the left; `**` is
    // right-associative and takes a unary operand on its right.
    bool pow = k == Kind::Pow;
    expr(req_node(n, field::BinOp::left), pow ? op.prec + 1 : op.prec);
    write(' ');
    write(op.text);
    write(' ');
    expr(req_node(n, field::BinOp::right), pow ? int(kFactor) : op.prec + 1);
}

void SourcePrinter::visit_UnaryOp(const Node *n) {
    const OpInfo &op = operator_info(op_kind(n, field::UnaryOp::op));
    if (!op.prec) malformed(n, "not a unary operator");
    write(op.text);
    expr(req_node(n, field::UnaryOp::operand), op.prec);
}

void SourcePrinter::visit_Lambda(const Node *n) {
    write("lambda");
    const Node *a = opt_node(n, field::Lambda::args);
    if (a && a->kind == Kind::arguments &&
        (!list_empty(a, field::arguments::args) || opt_node(a, field::arguments::vararg) ||
         !list_empty(a, field::arguments::kwonlyargs) || opt_node(a, field::arguments::kwarg))) {
        write(' ');
        bool outer = in_lambda_;
        in_lambda_ = true;
        signature(a);
        in_lambda_ = outer;
    }
    write(": ");
    expr(req_node(n, field::Lambda::body), kTest);
}

void SourcePrinter::visit_IfExp(const Node *n) {
    expr(req_node(n, field::IfExp::body), kOr);
    write(" if ");
    expr(req_node(n, field::IfExp::test), kOr);
    write(" else ");
    expr(req_node(n, field::IfExp::orelse), kTest);
}

void SourcePrinter::visit_Dict(const Node *n) {
    write('{');
    const List *keys = opt_list(n, field::Dict::keys);
    const List *values = opt_list(n, field::Dict::values);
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
            expr(v, kBor);
        }
    }
    write('}');
}

void SourcePrinter::visit_Set(const Node *n) {
    if (list_empty(n, field::Set::elts)) {
        write("{*()}");  // the host has no empty set display
        return;
    }
    write('{');
    comma_list(n->fields[field::Set::elts], kTest);
    write('}');
}

void SourcePrinter::generators(const Value &gens) {
    const List *l = ast::as_list(gens);
    if (!l) return;
    for (const Value &g : l->items) {
        if (const Node *c = ast::as_node(g)) {
            write(' ');
            this->visit(c);
        }
    }
}

void SourcePrinter::visit_comprehension(const Node *n) {
    write(int_field(n, field::comprehension::is_async, 0) ? "async for " : "for ");
    expr(req_node(n, field::comprehension::target), kTuple);
    write(" in ");
    expr(req_node(n, field::comprehension::iter), kOr);
    if (const List *ifs = opt_list(n, field::comprehension::ifs)) {
        for (const Value &i : ifs->items) {
            if (const Node *c = ast::as_node(i)) {
                write(" if ");
                expr(c, kOr);
            }
        }
    }
}

void SourcePrinter::visit_ListComp(const Node *n) {
    write('[');
    expr(req_node(n, field::ListComp::elt), kTest);
    generators(n->fields[field::ListComp::generators]);
    write(']');
}

void SourcePrinter::visit_SetComp(const Node *n) {
    write('{');
    expr(req_node(n, field::SetComp::elt), kTest);
    generators(n->fields[field::SetComp::generators]);
    write('}');
}

void SourcePrinter::visit_DictComp(const Node *n) {
    write('{');
    expr(req_node(n, field::DictComp::key), kTest);
    write(": ");
    expr(req_node(n, field::DictComp::value), kTest);
    generators(n->fields[field::DictComp::generators]);
    write('}');
}

void SourcePrinter::visit_GeneratorExp(const Node *n) {
    write('(');
    expr(req_node(n, field::GeneratorExp::elt), kTest);
    generators(n->fields[field::GeneratorExp::generators]);
    write(')');
}

void SourcePrinter::visit_Await(const Node *n) {
    write("await ");
    expr(req_node(n, field::Await::value), kAtom);
}

void SourcePrinter::visit_Yield(const Node *n) {
    write("yield");
    if (const Node *v = opt_node(n, field::Yield::value)) {
        write(' ');
        expr(v, kTuple);
    }
}

void SourcePrinter::visit_YieldFrom(const Node *n) {
    write("yield from ");
    expr(req_node(n, field::YieldFrom::value), kTest);
}

void SourcePrinter::visit_Compare(const Node *n) {
    // Every operand one level up: the host chains `a < b < c` into one node.
    expr(req_node(n, field::Compare::left), kCmp + 1);
    const List *ops = opt_list(n, field::Compare::ops);
    const List *comps = opt_list(n, field::Compare::comparators);
    if (!ops || !comps || ops->size() != comps->size()) malformed(n, "operators and operands differ in number");
    for (size_t i = 0; i < ops->size(); ++i) {
        const Node *op = ast::as_node((*ops)[i]);
        const Node *c = ast::as_node((*comps)[i]);
        if (!op || !c || operator_info(op->kind).prec != kCmp) malformed(n, "not a comparison");
        write(' ');
        write(operator_info(op->kind).text);
        write(' ');
        expr(c, kCmp + 1);
    }
}

void SourcePrinter::call_arguments(const Node *n, bool tuple_display) {
    write('(');
    const List *args = opt_list(n, field::Call::args);
    const List *keywords = opt_list(n, field::Call::keywords);
    bool first = true;
    if (args) {
        // A generator expression as the only argument needs no parentheses
        // of its own (as the only item of a tuple display it does).
        if (args->size() == 1 && (!keywords || keywords->empty()) && !tuple_display) {
            const Node *only = ast::as_node((*args)[0]);
            if (only && only->kind == Kind::GeneratorExp) {
                expr(req_node(only, field::GeneratorExp::elt), kTest);
                generators(only->fields[field::GeneratorExp::generators]);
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
    expr(req_node(n, field::Call::func), kAtom);
    call_arguments(n);
}

void SourcePrinter::visit_keyword(const Node *n) {
    const Node *v = req_node(n, field::keyword::value);
    if (const std::string *a = opt_string(n, field::keyword::arg)) {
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
    std::string repr = host_string_literal(text);
    std::string_view inner(repr.data() + 1, repr.size() - 2);
    for (size_t i = 0; i < inner.size(); ++i) {
        char c = inner[i];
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
    auto collect = [&](auto &&self_ref, const Value &values) -> void {
        const List *l = ast::as_list(values);
        auto one = [&](const Node *c) {
            if (c->kind == Kind::Str || c->kind == Kind::Constant) {
                const std::string *s = c->kind == Kind::Str ? c->as<ast::kinds::Str>().s()
                                                            : ast::as_string(c->as<ast::kinds::Constant>().value());
                if (!s) malformed(c, "a constant that is no text in an f-string");
                pieces.push_back({true, *s});
            } else if (c->kind == Kind::FormattedValue) {
                std::string e = expression_text(req_node(c, field::FormattedValue::value), kOr);
                std::string text = "{";
                if (!e.empty() && e[0] == '{') text += ' ';
                text += e;
                // A conversion is held as its letter's code (-1 for none).
                long long conversion = int_field(c, field::FormattedValue::conversion, -1);
                if (conversion > 0 && conversion < 128 && kConversions.find(char(conversion)) != std::string_view::npos) {
                    text += '!';
                    text += char(conversion);
                }
                const Node *spec = opt_node(c, field::FormattedValue::format_spec);
                if (spec) text += ':';
                pieces.push_back({false, std::move(text)});
                if (spec) {
                    if (spec->kind != Kind::JoinedStr) malformed(c, "a format spec that is no JoinedStr");
                    self_ref(self_ref, spec->fields[field::JoinedStr::values]);
                }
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
        single.items.push_back(const_cast<Node *>(n));
        collect(collect, Value(&single));
    } else {
        collect(collect, n->fields[field::JoinedStr::values]);
    }
    // The first quote that no expression uses (before 3.12 an expression
    // cannot hold the f-string's own quote).
    auto unused = [&](std::string_view q) {
        return std::none_of(pieces.begin(), pieces.end(),
                            [&](const FPiece &p) { return !p.literal && p.text.find(q) != std::string::npos; });
    };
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
    visit_JoinedStr(n);
}

// ---- Names, attributes, subscripts, displays

void SourcePrinter::visit_Attribute(const Node *n) {
    const Node *v = req_node(n, field::Attribute::value);
    expr(v, kAtom);
    // `1.real` would read as a float followed by a name.
    if (is_plain_int_literal(v)) write(' ');
    write('.');
    plain_identifier(req_string(n, field::Attribute::attr));
}

void SourcePrinter::slice(const Node *s, bool in_ext_slice) {
    switch (s->kind) {
        case Kind::Index: {
            // A tuple needs no parentheses as the whole index, but does as
            // one dimension among several.
            expr(req_node(s, field::Index::value), in_ext_slice ? kTest : kTuple);
            return;
        }
        case Kind::Slice:
        case Kind::ExtSlice: this->visit(s); return;
        default: expr(s, kTuple); return;  // the newer hosts' shape: the expression itself
    }
}

void SourcePrinter::visit_Subscript(const Node *n) {
    expr(req_node(n, field::Subscript::value), kAtom);
    write('[');
    slice(req_node(n, field::Subscript::slice), false);
    write(']');
}

void SourcePrinter::visit_Index(const Node *n) {
    expr(req_node(n, field::Index::value), kTuple);
}

void SourcePrinter::visit_Slice(const Node *n) {
    if (const Node *l = opt_node(n, field::Slice::lower)) expr(l, kTest);
    write(':');
    if (const Node *u = opt_node(n, field::Slice::upper)) expr(u, kTest);
    if (const Node *s = opt_node(n, field::Slice::step)) {
        write(':');
        expr(s, kTest);
    }
}

void SourcePrinter::visit_ExtSlice(const Node *n) {
    const List *dims = opt_list(n, field::ExtSlice::dims);
    size_t count = 0;
    if (dims) {
        for (const Value &d : dims->items) {
            const Node *c = ast::as_node(d);
            if (!c) continue;
            if (count++) write(", ");
            slice(c, true);
        }
    }
    if (count == 1) write(',');  // still a tuple of dimensions
}

void SourcePrinter::visit_Starred(const Node *n) {
    write('*');
    expr(req_node(n, field::Starred::value), kBor);
}

void SourcePrinter::visit_List(const Node *n) {
    write('[');
    comma_list(n->fields[field::List::elts], kTest);
    write(']');
}

void SourcePrinter::visit_Tuple(const Node *n) {
    const List *elts = opt_list(n, field::Tuple::elts);
    size_t count = 0;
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
    if (count == 1) write(',');
    if (own_parens) write(')');
}

void SourcePrinter::visit_NamedExpr(const Node *n) {
    expr(req_node(n, field::NamedExpr::target), kAtom);
    write(" := ");
    expr(req_node(n, field::NamedExpr::value), kTest);
}

// ---- Parameters

void SourcePrinter::signature(const Node *a) {
    parameters(a, true);
}

void SourcePrinter::parameters(const Node *a, bool keyword_only) {
    if (a->kind != Kind::arguments) malformed(a, "not a parameter list");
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
            bool annotated = !in_lambda_ && p->kind == Kind::arg && opt_node(p, field::arg::annotation);
            write(annotated ? " = " : "=");
            expr(def, kTest);
        }
    };
    const List *args = opt_list(a, field::arguments::args);
    const List *defaults = opt_list(a, field::arguments::defaults);
    size_t n = args ? args->size() : 0, k = defaults ? defaults->size() : 0;
    for (size_t i = 0; i < n; ++i) {
        const Node *p = ast::as_node((*args)[i]);
        if (!p) continue;
        const Node *def = (k && i + k >= n) ? ast::as_node((*defaults)[i + k - n]) : nullptr;
        param(p, def);
    }
    const Node *vararg = opt_node(a, field::arguments::vararg);
    const List *kwonly = keyword_only ? opt_list(a, field::arguments::kwonlyargs) : nullptr;
    if (vararg) {
        sep();
        write('*');
        this->visit(vararg);
    } else if (kwonly && !kwonly->empty()) {
        sep();
        write('*');
    }
    if (kwonly) {
        const List *kw_defaults = opt_list(a, field::arguments::kw_defaults);
        for (size_t i = 0; i < kwonly->size(); ++i) {
            const Node *p = ast::as_node((*kwonly)[i]);
            if (!p) continue;
            const Node *def = kw_defaults && i < kw_defaults->size() ? ast::as_node((*kw_defaults)[i]) : nullptr;
            param(p, def);
        }
    }
    if (const Node *kwarg = opt_node(a, field::arguments::kwarg)) {
        sep();
        write("**");
        this->visit(kwarg);
    }
}

void SourcePrinter::visit_arg(const Node *n) {
    identifier(req_string(n, field::arg::arg));
    if (in_lambda_) return;
    if (const Node *ann = opt_node(n, field::arg::annotation)) {
        write(": ");
        expr(ann, kTest);
    }
}

void SourcePrinter::visit_arguments(const Node *n) {
    // Where a value is expected: the tuple of the parameters' names, as the
    // front end's own conversion of a parenthesised name list makes it.
    write('(');
    size_t count = 0;
    if (const List *args = opt_list(n, field::arguments::args)) {
        for (const Value &a : args->items) {
            const Node *p = ast::as_node(a);
            if (!p) continue;
            if (count++) write(", ");
            identifier(req_string(p, field::arg::arg));
        }
    }
    if (count == 1) write(',');
    write(')');
}

}  // namespace orvel::codegen::python
