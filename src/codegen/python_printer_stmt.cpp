// The generic host-source printer: statements, their parts (handlers, with
// items, aliases) and the patterns of `match`.
#include <algorithm>
#include <string>
#include <string_view>

#include "codegen/python.h"
#include "codegen/python_printer_internal.h"

namespace orvel::codegen::python {

using ast::Kind;
using ast::List;
using ast::Node;
using ast::Value;
using namespace detail;

// The asynchronous forms print through the plain ones.
static_assert(ORVEL_FIELD(FunctionDef, name) == ORVEL_FIELD(AsyncFunctionDef, name) &&
              ORVEL_FIELD(FunctionDef, returns) == ORVEL_FIELD(AsyncFunctionDef, returns));
static_assert(ORVEL_FIELD(For, orelse) == ORVEL_FIELD(AsyncFor, orelse));
static_assert(ORVEL_FIELD(With, body) == ORVEL_FIELD(AsyncWith, body));
static_assert(ORVEL_FIELD(Try, finalbody) == ORVEL_FIELD(TryStar, finalbody));

// ---- Statements ------------------------------------------------------------------

void SourcePrinter::visit_Module(const Node *n) {
    const List *l = opt_list(n, ORVEL_FIELD(Module, body));
    if (!l) return;
    for (const Value &s : l->items)
        if (const Node *c = ast::as_node(s)) this->visit(c);
}

void SourcePrinter::visit_Interactive(const Node *n) {
    visit_Module(n);
}

void SourcePrinter::visit_Suite(const Node *n) {
    visit_Module(n);
}

void SourcePrinter::visit_Expression(const Node *n) {
    expr(req_node(n, ORVEL_FIELD(Expression, body)), kNamedExpr);
}

void SourcePrinter::decorators(const Node *n, size_t field) {
    const List *l = opt_list(n, field);
    if (!l) return;
    for (const Value &d : l->items) {
        const Node *c = ast::as_node(d);
        if (!c) continue;
        newline(n);
        write('@');
        expr(c, kTest);
    }
}

void SourcePrinter::function_def(const Node *n, std::string_view keyword) {
    decorators(n, ORVEL_FIELD(FunctionDef, decorator_list));
    newline(n);
    write(keyword);
    identifier(req_string(n, ORVEL_FIELD(FunctionDef, name)));
    write('(');
    if (const Node *a = opt_node(n, ORVEL_FIELD(FunctionDef, args))) signature(a);
    write(')');
    if (const Node *r = opt_node(n, ORVEL_FIELD(FunctionDef, returns))) {
        write(" -> ");
        expr(r, kTest);
    }
    block(n->fields[ORVEL_FIELD(FunctionDef, body)]);
}

void SourcePrinter::visit_FunctionDef(const Node *n) {
    function_def(n, "def ");
}

void SourcePrinter::visit_AsyncFunctionDef(const Node *n) {
    function_def(n, "async def ");
}

void SourcePrinter::visit_ClassDef(const Node *n) {
    decorators(n, ORVEL_FIELD(ClassDef, decorator_list));
    newline(n);
    write("class ");
    identifier(req_string(n, ORVEL_FIELD(ClassDef, name)));
    const Value &bases = n->fields[ORVEL_FIELD(ClassDef, bases)];
    const Value &keywords = n->fields[ORVEL_FIELD(ClassDef, keywords)];
    bool has_bases = !list_empty(n, ORVEL_FIELD(ClassDef, bases));
    bool has_keywords = !list_empty(n, ORVEL_FIELD(ClassDef, keywords));
    if (has_bases || has_keywords) {
        write('(');
        comma_list(bases, kTest);
        if (has_bases && has_keywords) write(", ");
        if (has_keywords) {
            bool first = true;
            for (const Value &k : ast::as_list(keywords)->items) {
                const Node *c = ast::as_node(k);
                if (!c) continue;
                if (!first) write(", ");
                first = false;
                this->visit(c);
            }
        }
        write(')');
    }
    block(n->fields[ORVEL_FIELD(ClassDef, body)]);
}

void SourcePrinter::visit_Return(const Node *n) {
    newline(n);
    write("return");
    if (const Node *v = opt_node(n, ORVEL_FIELD(Return, value))) {
        write(' ');
        expr(v, kTuple);
    }
}

void SourcePrinter::visit_Delete(const Node *n) {
    newline(n);
    write("del ");
    comma_list(n->fields[ORVEL_FIELD(Delete, targets)], kTest);
}

void SourcePrinter::visit_Assign(const Node *n) {
    newline(n);
    if (const List *targets = opt_list(n, ORVEL_FIELD(Assign, targets))) {
        for (const Value &t : targets->items) {
            if (const Node *c = ast::as_node(t)) {
                expr(c, kTuple);
                write(" = ");
            }
        }
    }
    expr(req_node(n, ORVEL_FIELD(Assign, value)), kYield);
}

void SourcePrinter::visit_AugAssign(const Node *n) {
    newline(n);
    expr(req_node(n, ORVEL_FIELD(AugAssign, target)), kTuple);
    write(' ');
    write(operator_info(op_kind(n, ORVEL_FIELD(AugAssign, op))).text);
    write("= ");
    expr(req_node(n, ORVEL_FIELD(AugAssign, value)), kYield);
}

void SourcePrinter::visit_AnnAssign(const Node *n) {
    ann_assign(n, ": ");
}

void SourcePrinter::ann_assign(const Node *n, std::string_view separator) {
    newline(n);
    const Node *target = req_node(n, ORVEL_FIELD(AnnAssign, target));
    bool simple = int_field(n, ORVEL_FIELD(AnnAssign, simple), 1) != 0;
    if (!simple && target->kind == Kind::Name) {
        write('(');
        this->visit(target);
        write(')');
    } else {
        expr(target, kTest);
    }
    write(separator);
    expr(req_node(n, ORVEL_FIELD(AnnAssign, annotation)), kTest);
    if (const Node *v = opt_node(n, ORVEL_FIELD(AnnAssign, value))) {
        write(" = ");
        expr(v, kTest);
    }
}

void SourcePrinter::for_stmt(const Node *n, std::string_view keyword) {
    newline(n);
    write(keyword);
    expr(req_node(n, ORVEL_FIELD(For, target)), kTuple);
    write(" in ");
    expr(req_node(n, ORVEL_FIELD(For, iter)), kTuple);
    block(n->fields[ORVEL_FIELD(For, body)]);
    if (!list_empty(n, ORVEL_FIELD(For, orelse))) {
        newline(n);
        write("else");
        block(n->fields[ORVEL_FIELD(For, orelse)]);
    }
}

void SourcePrinter::visit_For(const Node *n) {
    for_stmt(n, "for ");
}

void SourcePrinter::visit_AsyncFor(const Node *n) {
    for_stmt(n, "async for ");
}

void SourcePrinter::visit_While(const Node *n) {
    newline(n);
    write("while ");
    expr(req_node(n, ORVEL_FIELD(While, test)), kTest);
    block(n->fields[ORVEL_FIELD(While, body)]);
    if (!list_empty(n, ORVEL_FIELD(While, orelse))) {
        newline(n);
        write("else");
        block(n->fields[ORVEL_FIELD(While, orelse)]);
    }
}

void SourcePrinter::visit_If(const Node *n) {
    newline(n);
    write("if ");
    // An `else` holding nothing but an `if` is an `elif`: the chain is
    // printed in a loop, not by recursion.
    for (;;) {
        expr(req_node(n, ORVEL_FIELD(If, test)), kTest);
        block(n->fields[ORVEL_FIELD(If, body)]);
        const List *orelse = opt_list(n, ORVEL_FIELD(If, orelse));
        if (!orelse || orelse->empty()) return;
        const Node *only = orelse->size() == 1 ? ast::as_node((*orelse)[0]) : nullptr;
        if (only && only->kind == Kind::If) {
            n = only;
            newline(n);
            write("elif ");
            continue;
        }
        newline(n);
        write("else");
        block(n->fields[ORVEL_FIELD(If, orelse)]);
        return;
    }
}

void SourcePrinter::with_stmt(const Node *n, std::string_view keyword) {
    newline(n);
    write(keyword);
    bool first = true;
    if (const List *items = opt_list(n, ORVEL_FIELD(With, items))) {
        for (const Value &i : items->items) {
            const Node *c = ast::as_node(i);
            if (!c) continue;
            if (!first) write(", ");
            first = false;
            this->visit(c);
        }
    }
    block(n->fields[ORVEL_FIELD(With, body)]);
}

void SourcePrinter::visit_With(const Node *n) {
    with_stmt(n, "with ");
}

void SourcePrinter::visit_AsyncWith(const Node *n) {
    with_stmt(n, "async with ");
}

void SourcePrinter::visit_withitem(const Node *n) {
    expr(req_node(n, ORVEL_FIELD(withitem, context_expr)), kTest);
    if (const Node *v = opt_node(n, ORVEL_FIELD(withitem, optional_vars))) {
        write(" as ");
        expr(v, kTest);
    }
}

void SourcePrinter::visit_Raise(const Node *n) {
    newline(n);
    write("raise");
    if (const Node *e = opt_node(n, ORVEL_FIELD(Raise, exc))) {
        write(' ');
        expr(e, kTest);
        if (const Node *c = opt_node(n, ORVEL_FIELD(Raise, cause))) {
            write(" from ");
            expr(c, kTest);
        }
    }
}

void SourcePrinter::try_stmt(const Node *n, bool star) {
    newline(n);
    write("try");
    block(n->fields[ORVEL_FIELD(Try, body)]);
    if (const List *handlers = opt_list(n, ORVEL_FIELD(Try, handlers))) {
        for (const Value &h : handlers->items) {
            const Node *c = ast::as_node(h);
            if (!c) continue;
            if (c->kind != Kind::ExceptHandler) malformed(n, "a handler that is no ExceptHandler");
            handler(c, star);
        }
    }
    if (!list_empty(n, ORVEL_FIELD(Try, orelse))) {
        newline(n);
        write("else");
        block(n->fields[ORVEL_FIELD(Try, orelse)]);
    }
    if (!list_empty(n, ORVEL_FIELD(Try, finalbody))) {
        newline(n);
        write("finally");
        block(n->fields[ORVEL_FIELD(Try, finalbody)]);
    }
}

void SourcePrinter::visit_Try(const Node *n) {
    try_stmt(n, false);
}

void SourcePrinter::visit_TryStar(const Node *n) {
    try_stmt(n, true);
}

void SourcePrinter::handler(const Node *c, bool star) {
    newline(c);
    write(star ? "except*" : "except");
    const Node *t = opt_node(c, ORVEL_FIELD(ExceptHandler, type));
    const std::string *name = opt_string(c, ORVEL_FIELD(ExceptHandler, name));
    if (t) {
        write(' ');
        expr(t, kTest);
    } else if (name) {
        // A handler of every exception that binds it (orvel's `catch e`) has
        // no source form of its own: the class of every exception.
        write(" BaseException");
    }
    if (name) {
        write(" as ");
        identifier(*name);
    }
    block(c->fields[ORVEL_FIELD(ExceptHandler, body)]);
}

// A handler met on its own (not inside a `try`).
void SourcePrinter::visit_ExceptHandler(const Node *c) {
    handler(c, false);
}

void SourcePrinter::visit_Assert(const Node *n) {
    newline(n);
    write("assert ");
    expr(req_node(n, ORVEL_FIELD(Assert, test)), kTest);
    if (const Node *m = opt_node(n, ORVEL_FIELD(Assert, msg))) {
        write(", ");
        expr(m, kTest);
    }
}

void SourcePrinter::visit_Import(const Node *n) {
    newline(n);
    write("import ");
    comma_list(n->fields[ORVEL_FIELD(Import, names)], kAtom);
}

void SourcePrinter::visit_ImportFrom(const Node *n) {
    newline(n);
    write("from ");
    for (long long i = int_field(n, ORVEL_FIELD(ImportFrom, level), 0); i > 0; --i) write('.');
    if (const std::string *m = opt_string(n, ORVEL_FIELD(ImportFrom, module))) write(*m);
    write(" import ");
    comma_list(n->fields[ORVEL_FIELD(ImportFrom, names)], kAtom);
}

void SourcePrinter::visit_alias(const Node *n) {
    // A dotted module name: each part is a name in its module, not renamed.
    std::string_view name = req_string(n, ORVEL_FIELD(alias, name));
    if (name == "*") {
        write('*');
    } else {
        for (size_t start = 0;;) {
            size_t dot = name.find('.', start);
            plain_identifier(name.substr(start, dot == std::string_view::npos ? dot : dot - start));
            if (dot == std::string_view::npos) break;
            write('.');
            start = dot + 1;
        }
    }
    const std::string *as = opt_string(n, ORVEL_FIELD(alias, asname));
    // A plain name binds itself: a renamed one is bound under its new name,
    // which is how the rest of the program refers to it.
    bool renamed = !as && name.find('.') == std::string_view::npos && rename(name) != name;
    if (as || renamed) {
        write(" as ");
        identifier(as ? std::string_view(*as) : name);
    }
}

void SourcePrinter::visit_Global(const Node *n) {
    declaration(n, "global ", ORVEL_FIELD(Global, names));
}

void SourcePrinter::visit_Nonlocal(const Node *n) {
    declaration(n, "nonlocal ", ORVEL_FIELD(Nonlocal, names));
}

void SourcePrinter::declaration(const Node *n, std::string_view keyword, size_t field,
                                   bool (*left_out)(std::string_view id)) {
    newline(n);
    bool first = true;
    if (const List *names = opt_list(n, field)) {
        for (const Value &v : names->items) {
            const std::string *s = ast::as_string(v);
            if (!s || (left_out && left_out(*s))) continue;
            write(first ? keyword : ", ");
            first = false;
            identifier(*s);
        }
    }
    if (first) write("pass");
}

void SourcePrinter::visit_Expr(const Node *n) {
    newline(n);
    expr(req_node(n, ORVEL_FIELD(Expr, value)), kYield);
}

void SourcePrinter::visit_Pass(const Node *n) {
    newline(n);
    write("pass");
}

void SourcePrinter::visit_Break(const Node *n) {
    newline(n);
    write("break");
}

void SourcePrinter::visit_Continue(const Node *n) {
    newline(n);
    write("continue");
}

void SourcePrinter::visit_Match(const Node *n) {
    newline(n);
    write("match ");
    expr(req_node(n, ORVEL_FIELD(Match, subject)), kTuple);
    write(':');
    Indented deeper(*this);
    if (const List *cases = opt_list(n, ORVEL_FIELD(Match, cases)))
        for (const Value &c : cases->items)
            if (const Node *m = ast::as_node(c)) this->visit(m);
}

void SourcePrinter::visit_match_case(const Node *n) {
    newline();
    write("case ");
    pattern(req_node(n, ORVEL_FIELD(match_case, pattern)), false);
    if (const Node *g = opt_node(n, ORVEL_FIELD(match_case, guard))) {
        write(" if ");
        expr(g, kTest);
    }
    block(n->fields[ORVEL_FIELD(match_case, body)]);
}

// ---- Patterns

void SourcePrinter::pattern(const Node *p, bool in_or) {
    bool grouped = in_or && (p->kind == Kind::MatchOr ||
                             (p->kind == Kind::MatchAs && opt_node(p, ORVEL_FIELD(MatchAs, pattern))));
    if (grouped) write('(');
    this->visit(p);
    if (grouped) write(')');
}

void SourcePrinter::visit_MatchValue(const Node *n) {
    expr(req_node(n, ORVEL_FIELD(MatchValue, value)), kBor);
}

void SourcePrinter::visit_MatchSingleton(const Node *n) {
    constant(n, ORVEL_FIELD(MatchSingleton, value));
}

void SourcePrinter::visit_MatchSequence(const Node *n) {
    write('[');
    bool first = true;
    if (const List *ps = opt_list(n, ORVEL_FIELD(MatchSequence, patterns))) {
        for (const Value &v : ps->items) {
            const Node *c = ast::as_node(v);
            if (!c) continue;
            if (!first) write(", ");
            first = false;
            pattern(c, false);
        }
    }
    write(']');
}

void SourcePrinter::visit_MatchMapping(const Node *n) {
    write('{');
    const List *keys = opt_list(n, ORVEL_FIELD(MatchMapping, keys));
    const List *ps = opt_list(n, ORVEL_FIELD(MatchMapping, patterns));
    size_t count = keys && ps ? std::min(keys->size(), ps->size()) : 0;
    for (size_t i = 0; i < count; ++i) {
        if (i) write(", ");
        const Node *key = ast::as_node((*keys)[i]);
        if (!key) malformed(n, "a null key");
        expr(key, kBor);
        write(": ");
        if (const Node *c = ast::as_node((*ps)[i])) pattern(c, false);
    }
    if (const std::string *rest = opt_string(n, ORVEL_FIELD(MatchMapping, rest))) {
        if (count) write(", ");
        write("**");
        identifier(*rest);
    }
    write('}');
}

void SourcePrinter::visit_MatchClass(const Node *n) {
    expr(req_node(n, ORVEL_FIELD(MatchClass, cls)), kAtom);
    write('(');
    bool first = true;
    if (const List *ps = opt_list(n, ORVEL_FIELD(MatchClass, patterns))) {
        for (const Value &v : ps->items) {
            const Node *c = ast::as_node(v);
            if (!c) continue;
            if (!first) write(", ");
            first = false;
            pattern(c, false);
        }
    }
    const List *attrs = opt_list(n, ORVEL_FIELD(MatchClass, kwd_attrs));
    const List *kps = opt_list(n, ORVEL_FIELD(MatchClass, kwd_patterns));
    size_t count = attrs && kps ? std::min(attrs->size(), kps->size()) : 0;
    for (size_t i = 0; i < count; ++i) {
        const std::string *a = ast::as_string((*attrs)[i]);
        const Node *c = ast::as_node((*kps)[i]);
        if (!a || !c) continue;
        if (!first) write(", ");
        first = false;
        identifier(*a);
        write('=');
        pattern(c, false);
    }
    write(')');
}

void SourcePrinter::visit_MatchStar(const Node *n) {
    write('*');
    if (const std::string *name = opt_string(n, ORVEL_FIELD(MatchStar, name)))
        identifier(*name);
    else
        write('_');
}

void SourcePrinter::visit_MatchAs(const Node *n) {
    const Node *p = opt_node(n, ORVEL_FIELD(MatchAs, pattern));
    const std::string *name = opt_string(n, ORVEL_FIELD(MatchAs, name));
    if (p) {
        pattern(p, true);
        write(" as ");
    }
    if (name)
        identifier(*name);
    else
        write('_');
}

void SourcePrinter::visit_MatchOr(const Node *n) {
    bool first = true;
    if (const List *ps = opt_list(n, ORVEL_FIELD(MatchOr, patterns))) {
        for (const Value &v : ps->items) {
            const Node *c = ast::as_node(v);
            if (!c) continue;
            if (!first) write(" | ");
            first = false;
            pattern(c, true);
        }
    }
}

}  // namespace orvel::codegen::python
