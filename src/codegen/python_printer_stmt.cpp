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
namespace kinds = ast::kinds;
using ast::Value;
using namespace detail;

// ---- Statements ------------------------------------------------------------------

// The statements of a module's body, each on its own line.
static void module_body(SourcePrinter &p, const List *body) {
    // A null list prints nothing and an element that is not a node is skipped, so the module
    // visitors can pass their body field's list without checks of their own.
    if (!body) return;
    for (const Value &s : body->items)
        if (const Node *c = ast::as_node(s)) p.visit(c);
}

void SourcePrinter::visit_Module(const Node *n) {
    module_body(*this, n->as<kinds::Module>().body());
}

void SourcePrinter::visit_Interactive(const Node *n) {
    module_body(*this, n->as<kinds::Interactive>().body());
}

void SourcePrinter::visit_Suite(const Node *n) {
    module_body(*this, n->as<kinds::Suite>().body());
}

void SourcePrinter::visit_Expression(const Node *n) {
    // The root here is one bare expression, so no line is begun for it as the statement visitors
    // do; a missing body goes through `req_node` instead of being skipped.
    expr(req_node(n, n->as<kinds::Expression>().body_field()), kNamedExpr);
}

// Writes one `@` line per decorator. Callers run this before their own `newline`, since Python
// wants the decorators directly above the `def` or `class` line. A null list writes nothing, and
// every line is begun with the decorated definition `n`, not with the decorator's own node.
void SourcePrinter::decorators(const Node *n, const List *l) {
    if (!l) return;
    for (const Value &d : l->items) {
        const Node *c = ast::as_node(d);
        if (!c) continue;
        newline(n);
        write('@');
        expr(c, kTest);
    }
}

// Shared by `def` and `async def`, whose typed views offer the same accessors. `keyword` carries
// its own trailing space, because the name is written straight after it.
template <class Def>
void SourcePrinter::function_def(Def def, std::string_view keyword) {
    const Node *n = def.node();
    decorators(n, def.decorator_list());
    newline(n);
    write(keyword);
    identifier(req_string(n, def.name_field()));
    write('(');
    // The parentheses are written outside this test, so a definition without an `args` node still
    // prints as `def f()`.
    if (const Node *a = def.args()) signature(a);
    write(')');
    if (const Node *r = def.returns()) {
        write(" -> ");
        expr(r, kTest);
    }
    // No colon is written here, nor before the other `block` calls in these statements;
    // `visit_Match`, which does not go through `block`, writes its own.
    block(def.body_field());
}

void SourcePrinter::visit_FunctionDef(const Node *n) {
    function_def(n->as<kinds::FunctionDef>(), "def ");
}

void SourcePrinter::visit_AsyncFunctionDef(const Node *n) {
    function_def(n->as<kinds::AsyncFunctionDef>(), "async def ");
}

void SourcePrinter::visit_ClassDef(const Node *n) {
    auto class_def = n->as<kinds::ClassDef>();
    decorators(n, class_def.decorator_list());
    newline(n);
    write("class ");
    identifier(req_string(n, class_def.name_field()));
    const Value &bases = class_def.bases_field();
    const Value &keywords = class_def.keywords_field();
    // The parentheses depend on there being something to put in them: with neither bases nor
    // keywords the header is just `class A`, with both it is `class A(B, metaclass=M)`. Bases come
    // first, as Python requires positional arguments before keyword ones.
    bool has_bases = !list_empty(class_def.bases());
    bool has_keywords = !list_empty(class_def.keywords());
    if (has_bases || has_keywords) {
        write('(');
        comma_list(bases, kTest);
        if (has_bases && has_keywords) write(", ");
        if (has_keywords) {
            bool first = true;
            // `as_list` can be dereferenced here because `has_keywords` is true only for a list
            // that exists and has elements.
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
    block(class_def.body_field());
}

void SourcePrinter::visit_Return(const Node *n) {
    newline(n);
    write("return");
    // The space belongs to the value, so a return without one prints as the bare word `return`.
    if (const Node *v = n->as<kinds::Return>().value()) {
        write(' ');
        expr(v, kTuple);
    }
}

void SourcePrinter::visit_Delete(const Node *n) {
    newline(n);
    write("del ");
    comma_list(n->as<kinds::Delete>().targets_field(), kTest);
}

void SourcePrinter::visit_Assign(const Node *n) {
    auto assign = n->as<kinds::Assign>();
    newline(n);
    // Every target is followed by its own ` = `, which yields chained assignment without a special
    // case: targets `a`, `b` and value `1` print as `a = b = 1`.
    if (const List *targets = assign.targets()) {
        for (const Value &t : targets->items) {
            if (const Node *c = ast::as_node(t)) {
                expr(c, kTuple);
                write(" = ");
            }
        }
    }
    expr(req_node(n, assign.value_field()), kYield);
}

void SourcePrinter::visit_AugAssign(const Node *n) {
    auto aug_assign = n->as<kinds::AugAssign>();
    newline(n);
    expr(req_node(n, aug_assign.target_field()), kTuple);
    write(' ');
    // The table holds the binary operator's text, and the `=` is joined to it here: a row with the
    // text `+` gives `x += 1`. The operator must therefore be written without a space after it.
    write(operator_info(op_kind(n, aug_assign.op_field())).text);
    write("= ");
    expr(req_node(n, aug_assign.value_field()), kYield);
}

void SourcePrinter::visit_AnnAssign(const Node *n) {
    ann_assign(n, ": ");
}

// The separator is a parameter so that a caller can choose what stands between target and
// annotation; `visit_AnnAssign` passes Python's `: `.
void SourcePrinter::ann_assign(const Node *n, std::string_view separator) {
    auto ann_assign_node = n->as<kinds::AnnAssign>();
    newline(n);
    const Node *target = req_node(n, ann_assign_node.target_field());
    // An absent `simple` counts as 1, so only an explicit 0 leads to parentheses. They matter for
    // a plain name: Python reads `(x): int` as a non-simple target and does not record it in
    // `__annotations__`, while `x: int` at module or class level is recorded.
    bool simple = int_field(ann_assign_node.simple_field(), 1) != 0;
    if (!simple && target->kind == Kind::Name) {
        write('(');
        // The name is visited directly, since the parentheses around it have just been written by
        // hand.
        this->visit(target);
        write(')');
    } else {
        expr(target, kTest);
    }
    write(separator);
    expr(req_node(n, ann_assign_node.annotation_field()), kTest);
    // Without a value the statement stays a pure annotation such as `x: int`, which binds nothing
    // in Python.
    if (const Node *v = ann_assign_node.value()) {
        write(" = ");
        expr(v, kTest);
    }
}

// Shared by `for` and `async for`; only the keyword differs, and it includes the trailing space.
template <class For>
void SourcePrinter::for_stmt(For loop, std::string_view keyword) {
    const Node *n = loop.node();
    newline(n);
    write(keyword);
    expr(req_node(n, loop.target_field()), kTuple);
    write(" in ");
    expr(req_node(n, loop.iter_field()), kTuple);
    block(loop.body_field());
    // An empty list must count as no `else` at all, because Python rejects an `else` with no
    // statement under it. The `else` line is begun with the loop's own node.
    if (!list_empty(loop.orelse())) {
        newline(n);
        write("else");
        block(loop.orelse_field());
    }
}

void SourcePrinter::visit_For(const Node *n) {
    for_stmt(n->as<kinds::For>(), "for ");
}

void SourcePrinter::visit_AsyncFor(const Node *n) {
    for_stmt(n->as<kinds::AsyncFor>(), "async for ");
}

void SourcePrinter::visit_While(const Node *n) {
    auto while_node = n->as<kinds::While>();
    newline(n);
    write("while ");
    expr(req_node(n, while_node.test_field()), kTest);
    block(while_node.body_field());
    // Same rule as in `for_stmt`: the `else` is printed only when it has statements.
    if (!list_empty(while_node.orelse())) {
        newline(n);
        write("else");
        block(while_node.orelse_field());
    }
}

void SourcePrinter::visit_If(const Node *n) {
    newline(n);
    write("if ");
    // An `else` holding nothing but an `if` is an `elif`: the chain is
    // printed in a loop, not by recursion.
    for (;;) {
        // `n` changes from one round to the next, so the typed view is taken anew at each use; a
        // view kept from before the loop would go on reading the first `if`.
        expr(req_node(n, n->as<kinds::If>().test_field()), kTest);
        block(n->as<kinds::If>().body_field());
        const List *orelse = n->as<kinds::If>().orelse();
        if (!orelse || orelse->empty()) return;
        // Only a list of exactly one element can become an `elif`. With an `if` followed by
        // another statement, folding would lose the second one, so both stay under `else`.
        const Node *only = orelse->size() == 1 ? ast::as_node((*orelse)[0]) : nullptr;
        if (only && only->kind == Kind::If) {
            // Stepping to the nested node makes the next round print its test and body at the same
            // indentation. `If(a)` whose `orelse` is `[If(b)]`, which in turn has `orelse` `[x]`,
            // prints as `if a`, `elif b`, `else`.
            n = only;
            newline(n);
            write("elif ");
            continue;
        }
        newline(n);
        write("else");
        block(n->as<kinds::If>().orelse_field());
        return;
    }
}

// Shared by `with` and `async with`. The items are visited in place on the header line, so
// `visit_withitem` must not begin a line of its own.
template <class With>
void SourcePrinter::with_stmt(With with, std::string_view keyword) {
    const Node *n = with.node();
    newline(n);
    write(keyword);
    bool first = true;
    if (const List *items = with.items()) {
        for (const Value &i : items->items) {
            const Node *c = ast::as_node(i);
            // Skipped before `first` is looked at, so an element that is no node leaves no stray
            // comma behind.
            if (!c) continue;
            if (!first) write(", ");
            first = false;
            this->visit(c);
        }
    }
    block(with.body_field());
}

void SourcePrinter::visit_With(const Node *n) {
    with_stmt(n->as<kinds::With>(), "with ");
}

void SourcePrinter::visit_AsyncWith(const Node *n) {
    with_stmt(n->as<kinds::AsyncWith>(), "async with ");
}

void SourcePrinter::visit_withitem(const Node *n) {
    auto withitem_node = n->as<kinds::withitem>();
    expr(req_node(n, withitem_node.context_expr_field()), kTest);
    if (const Node *v = withitem_node.optional_vars()) {
        write(" as ");
        expr(v, kTest);
    }
}

void SourcePrinter::visit_Raise(const Node *n) {
    auto raise_node = n->as<kinds::Raise>();
    newline(n);
    write("raise");
    // The cause is looked at only inside this branch, as Python has no `raise from c`: without an
    // exception the output is the bare `raise`, whatever `cause` holds.
    if (const Node *e = raise_node.exc()) {
        write(' ');
        expr(e, kTest);
        if (const Node *c = raise_node.cause()) {
            write(" from ");
            expr(c, kTest);
        }
    }
}

// Shared by `try` and `try ... except*`; `star` is handed on to each handler. The parts are
// written in the one order Python's grammar accepts: body, handlers, `else`, `finally`.
template <class Try>
void SourcePrinter::try_stmt(Try t, bool star) {
    const Node *n = t.node();
    newline(n);
    write("try");
    block(t.body_field());
    if (const List *handlers = t.handlers()) {
        for (const Value &h : handlers->items) {
            const Node *c = ast::as_node(h);
            if (!c) continue;
            // `handler` reads the node as an `ExceptHandler` without looking at its kind, so the
            // check has to come before the call. The `try` node is passed along, not the odd
            // handler.
            if (c->kind != Kind::ExceptHandler) malformed(n, "a handler that is no ExceptHandler");
            handler(c, star);
        }
    }
    if (!list_empty(t.orelse())) {
        newline(n);
        write("else");
        block(t.orelse_field());
    }
    if (!list_empty(t.finalbody())) {
        newline(n);
        write("finally");
        block(t.finalbody_field());
    }
}

void SourcePrinter::visit_Try(const Node *n) {
    try_stmt(n->as<kinds::Try>(), false);
}

void SourcePrinter::visit_TryStar(const Node *n) {
    try_stmt(n->as<kinds::TryStar>(), true);
}

// Prints `except`, `except T` or `except T as e`, depending on which of type and name are present.
// The line is begun with the handler's own node, not with that of the `try`.
void SourcePrinter::handler(const Node *c, bool star) {
    auto except_handler = c->as<kinds::ExceptHandler>();
    newline(c);
    write(star ? "except*" : "except");
    const Node *t = except_handler.type();
    const std::string *name = except_handler.name();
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
    block(except_handler.body_field());
}

// A handler met on its own (not inside a `try`).
void SourcePrinter::visit_ExceptHandler(const Node *c) {
    // Without the enclosing `try` there is nothing to tell whether the starred form applies, so
    // the plain one is used.
    handler(c, false);
}

void SourcePrinter::visit_Assert(const Node *n) {
    auto assert_node = n->as<kinds::Assert>();
    newline(n);
    write("assert ");
    expr(req_node(n, assert_node.test_field()), kTest);
    if (const Node *m = assert_node.msg()) {
        write(", ");
        expr(m, kTest);
    }
}

void SourcePrinter::visit_Import(const Node *n) {
    newline(n);
    write("import ");
    comma_list(n->as<kinds::Import>().names_field(), kAtom);
}

void SourcePrinter::visit_ImportFrom(const Node *n) {
    auto import_from = n->as<kinds::ImportFrom>();
    newline(n);
    write("from ");
    // One dot per level of relative import: level 2 with module `a` prints `from ..a import`. An
    // absent level counts as 0, an absolute import.
    for (long long i = int_field(import_from.level_field(), 0); i > 0; --i) write('.');
    // The module path goes out with `write`, bypassing the `identifier` calls used for bound
    // names. It is absent in `from . import x`, where the dots stand alone.
    if (const std::string *m = import_from.module()) write(*m);
    write(" import ");
    comma_list(import_from.names_field(), kAtom);
}

void SourcePrinter::visit_alias(const Node *n) {
    auto alias_node = n->as<kinds::alias>();
    // A dotted module name: each part is a name in its module, not renamed.
    std::string_view name = req_string(n, alias_node.name_field());
    // The star is not a name, so it must not reach the identifier writers below.
    if (name == "*") {
        write('*');
    } else {
        // Splits at the dots without copying: for `a.b` the first round finds the dot at 1, writes
        // `a` and moves `start` to 2; the second finds none, passes `npos` as the length to take
        // the rest, writes `b` and stops.
        for (size_t start = 0;;) {
            size_t dot = name.find('.', start);
            plain_identifier(name.substr(start, dot == std::string_view::npos ? dot : dot - start));
            if (dot == std::string_view::npos) break;
            write('.');
            start = dot + 1;
        }
    }
    const std::string *as = alias_node.asname();
    // A plain name binds itself: a renamed one is bound under its new name,
    // which is how the rest of the program refers to it.
    bool renamed = !as && name.find('.') == std::string_view::npos && rename(name) != name;
    if (as || renamed) {
        write(" as ");
        identifier(as ? std::string_view(*as) : name);
    }
}

void SourcePrinter::visit_Global(const Node *n) {
    declaration(n, "global ", n->as<kinds::Global>().names());
}

void SourcePrinter::visit_Nonlocal(const Node *n) {
    declaration(n, "nonlocal ", n->as<kinds::Nonlocal>().names());
}

// `left_out` is an optional filter: a name for which it returns true is dropped from the list.
// `global` and `nonlocal` statements pass none.
void SourcePrinter::declaration(const Node *n, std::string_view keyword, const List *names,
                                   bool (*left_out)(std::string_view id)) {
    newline(n);
    bool first = true;
    if (names) {
        for (const Value &v : names->items) {
            const std::string *s = ast::as_string(v);
            if (!s || (left_out && left_out(*s))) continue;
            // The keyword is written together with the first name that survives, in place of a
            // comma. Names `a`, `b`, `c` with `b` left out print as `global a, c`.
            write(first ? keyword : ", ");
            first = false;
            identifier(*s);
        }
    }
    // `first` is still true when no name was written, so no keyword was either. The `pass` keeps a
    // statement in its place, since a Python body that held only this declaration would otherwise
    // be empty.
    if (first) write("pass");
}

void SourcePrinter::visit_Expr(const Node *n) {
    newline(n);
    expr(req_node(n, n->as<kinds::Expr>().value_field()), kYield);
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
    auto match_node = n->as<kinds::Match>();
    newline(n);
    write("match ");
    expr(req_node(n, match_node.subject_field()), kTuple);
    write(':');
    // Lives until the end of the method, so it must be created after the `match` line is written
    // and covers all the cases, which Python wants one level deeper.
    Indented deeper(*this);
    if (const List *cases = match_node.cases())
        for (const Value &c : cases->items)
            if (const Node *m = ast::as_node(c)) this->visit(m);
}

void SourcePrinter::visit_match_case(const Node *n) {
    auto match_case_node = n->as<kinds::match_case>();
    // Unlike the statements, a case begins its line without passing a node: in Python's ast a
    // `match_case` has no line or column of its own.
    newline();
    write("case ");
    pattern(req_node(n, match_case_node.pattern_field()), false);
    if (const Node *g = match_case_node.guard()) {
        write(" if ");
        expr(g, kTest);
    }
    block(match_case_node.body_field());
}

// ---- Patterns

void SourcePrinter::pattern(const Node *p, bool in_or) {
    // `in_or` means that the pattern is an alternative of `|` or stands left of `as`. There a
    // nested `|` or `p as x` is wrapped, giving `(1 as x) | 2`; without parentheses the `as` would
    // not parse inside the alternatives. A `MatchAs` without an inner pattern is only a name or
    // `_` and needs none.
    bool grouped = in_or && (p->kind == Kind::MatchOr ||
                             (p->kind == Kind::MatchAs && p->as<kinds::MatchAs>().pattern()));
    if (grouped) write('(');
    this->visit(p);
    if (grouped) write(')');
}

void SourcePrinter::visit_MatchValue(const Node *n) {
    expr(req_node(n, n->as<kinds::MatchValue>().value_field()), kBor);
}

void SourcePrinter::visit_MatchSingleton(const Node *n) {
    // The field holds the constant itself, such as `None` or `True`, and not an expression node,
    // so it goes to `constant` and not to `expr`.
    constant(n, n->as<kinds::MatchSingleton>().value_field());
}

void SourcePrinter::visit_MatchSequence(const Node *n) {
    // Square brackets also work for a single element: `[x]` is a sequence pattern, while `(x)`
    // would only group `x`.
    write('[');
    bool first = true;
    if (const List *ps = n->as<kinds::MatchSequence>().patterns()) {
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
    auto match_mapping = n->as<kinds::MatchMapping>();
    write('{');
    const List *keys = match_mapping.keys();
    const List *ps = match_mapping.patterns();
    // Keys and patterns are parallel lists paired by index. Taking the shorter length keeps both
    // lookups in range, and a missing list means no pairs.
    size_t count = keys && ps ? std::min(keys->size(), ps->size()) : 0;
    for (size_t i = 0; i < count; ++i) {
        if (i) write(", ");
        const Node *key = ast::as_node((*keys)[i]);
        if (!key) malformed(n, "a null key");
        expr(key, kBor);
        write(": ");
        if (const Node *c = ast::as_node((*ps)[i])) pattern(c, false);
    }
    // `**rest` comes last, as Python demands, and takes a comma only after at least one pair:
    // `{**r}` but `{"a": x, **r}`.
    if (const std::string *rest = match_mapping.rest()) {
        if (count) write(", ");
        write("**");
        identifier(*rest);
    }
    write('}');
}

void SourcePrinter::visit_MatchClass(const Node *n) {
    auto match_class = n->as<kinds::MatchClass>();
    expr(req_node(n, match_class.cls_field()), kAtom);
    write('(');
    // One flag serves both loops, so the comma between positional and keyword patterns appears
    // just when something was written before: `C(1, x=2)` but `C(x=2)`.
    bool first = true;
    if (const List *ps = match_class.patterns()) {
        for (const Value &v : ps->items) {
            const Node *c = ast::as_node(v);
            if (!c) continue;
            if (!first) write(", ");
            first = false;
            pattern(c, false);
        }
    }
    const List *attrs = match_class.kwd_attrs();
    const List *kps = match_class.kwd_patterns();
    size_t count = attrs && kps ? std::min(attrs->size(), kps->size()) : 0;
    for (size_t i = 0; i < count; ++i) {
        const std::string *a = ast::as_string((*attrs)[i]);
        const Node *c = ast::as_node((*kps)[i]);
        // Name and pattern are checked together before the comma is written, so half a pair leaves
        // no trace in the output.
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
    // A star without a name matches the remaining elements without binding them, which Python
    // writes as `*_`.
    if (const std::string *name = n->as<kinds::MatchStar>().name())
        identifier(*name);
    else
        write('_');
}

// One node kind covers three forms: no pattern and no name is the wildcard `_`, a name alone is a
// capture, and both together are `p as name`.
void SourcePrinter::visit_MatchAs(const Node *n) {
    auto match_as = n->as<kinds::MatchAs>();
    const Node *p = match_as.pattern();
    const std::string *name = match_as.name();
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
    if (const List *ps = n->as<kinds::MatchOr>().patterns()) {
        for (const Value &v : ps->items) {
            const Node *c = ast::as_node(v);
            if (!c) continue;
            if (!first) write(" | ");
            first = false;
            // Passing true makes `pattern` wrap a nested alternative, so the tree's grouping
            // survives as `(a | b) | c`.
            pattern(c, true);
        }
    }
}

}  // namespace orvel::codegen::python
