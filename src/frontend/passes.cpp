/*
 * Reshapes a freshly parsed tree in two walks, run by Parser::parse one after the other. The first
 * takes functions registered in the parser's anonfuncs_ and inserts each definition ahead of the
 * statement that holds the Name standing for it. The second rewrites function definitions
 * according to the class or function around them, and adjusts calls of `super` and `assert`. The
 * order matters: the second walk also meets the inserted definitions, and it counts no nesting
 * itself, so it relies on the first having refused trees that are too deep.
 */
#include "frontend/passes.h"

#include <algorithm>

#include "frontend/parser.h"
#include "frontend/text.h"

namespace orvel {

using ast::Kind;
namespace k = ast::kinds;
using ast::List;
using ast::Node;
using ast::Value;

namespace {

bool is_statement(const Value &v) {
    const Node *n = ast::as_node(v);
    return n && n->is(ast::Category::stmt);
}

}  // namespace

// ---- AnnoFuncInsertPass ----------------------------------------------------

AnnoFuncInsertPass::AnnoFuncInsertPass(Parser &parser, size_t first) : parser_(parser) {
    auto &reg = parser_.anonfuncs_;
    // Sized for the whole registry so that both share indices. Entries before `first` come from
    // earlier parses; they never become pending and so are never marked.
    placed_.assign(reg.size(), 0);
    // The min keeps the unsigned subtraction from wrapping when `first` lies past the end.
    pending_.reserve(reg.size() - std::min(first, reg.size()));
    for (size_t i = first; i < reg.size(); ++i) pending_.emplace(reg[i].first, i);
}

// Parser::parse ends this pass's scope before its Release guard compares registry sizes, so after
// a finished parse the guard sees just the leftovers.
AnnoFuncInsertPass::~AnnoFuncInsertPass() {
    // Placed entries leave the registry; the others stay, in order.
    auto &reg = parser_.anonfuncs_;
    size_t out = 0;
    // Entries past placed_ were registered after construction and are kept. Of three entries with
    // only the second placed, the third moves to index 1 and the size becomes 2.
    for (size_t i = 0; i < reg.size(); ++i)
        if (i >= placed_.size() || !placed_[i]) reg[out++] = reg[i];
    reg.resize(out);
}

Node *AnnoFuncInsertPass::run(Node *root) {
    visit(root);
    return root;
}

Value AnnoFuncInsertPass::visit(Node *n) {
    if (ast::is_leaf_kind(n->kind)) return n;
    // The node that exceeds the limit may have no position of its own, so the error points at the
    // last statement or expression entered.
    if (has_own_position(n)) last_positioned_ = n;
    if (++depth_ > kMaxNesting) parser_.syntax_error_at("too deeply nested", last_positioned_);
    if (n->kind == Kind::Name) {
        // The innermost statement being emitted claims the Name, and the erase ensures that its
        // function is placed once. Outside any statement list found_ is empty, and the entry stays
        // registered.
        if (!pending_.empty() && !found_.empty()) {
            auto it = pending_.find(n);
            if (it != pending_.end()) {
                found_.back().push_back(it->second);
                placed_[it->second] = 1;
                pending_.erase(it);
            }
        }
    } else {
        generic_visit(n);
    }
    --depth_;
    return n;
}

void AnnoFuncInsertPass::visit_list(List *l) {
    if (l->empty()) return;
    // The first element decides for the whole list.
    if (is_statement((*l)[0])) {
        visit_stmts(l);
        return;
    }
    // This pass gives every node back unchanged.
    for (const Value &e : l->items)
        if (Node *n = ast::as_node(e)) visit(n);
}

// Each statement is visited (which places the functions used in statement
// lists inside it), then the functions whose Name it still holds are placed
// right before it.
void AnnoFuncInsertPass::visit_stmts(List *l) {
    std::vector<Value> &items = l->items;
    std::vector<Value> out;
    bool inserted = false;
    for (size_t i = 0; i < items.size(); ++i) {
        std::vector<Node *> defs;
        if (Node *s = ast::as_node(items[i])) emit(s, defs);
        // The list is copied only once a definition turns up. For [s0, s1, s2] where s1 uses f,
        // `out` starts as [s0], then receives f, s1 and s2.
        if (!defs.empty() && !inserted) {
            out.reserve(items.size() + defs.size());
            out.assign(items.begin(), items.begin() + std::ptrdiff_t(i));
            inserted = true;
        }
        if (inserted) {
            out.insert(out.end(), defs.begin(), defs.end());
            out.push_back(items[i]);
        }
    }
    if (inserted) items = std::move(out);
}

// A placed definition is itself emitted like a statement: the functions used
// in its body are placed inside that body, and those used in its parameter
// defaults or annotations right before it.
void AnnoFuncInsertPass::emit(Node *stmt, std::vector<Node *> &defs) {
    if (found_.size() > size_t(kMaxNesting)) parser_.syntax_error_at("too deeply nested", last_positioned_);
    found_.emplace_back();
    visit(stmt);
    // Fetched only after the visit, because nested emits push onto found_ and may move its
    // elements.
    std::vector<size_t> found = std::move(found_.back());
    found_.pop_back();
    auto &registry = parser_.anonfuncs_;
    // The visit collected them depth-first, so two or more need reordering.
    if (found.size() > 1) {
        // In breadth-first order of the Names within the statement.
        std::vector<size_t> ordered;
        ordered.reserve(found.size());
        for (Node *n : ast::walk(stmt))
            for (size_t index : found)
                if (registry[index].first == n &&
                    std::find(ordered.begin(), ordered.end(), index) == ordered.end())
                    ordered.push_back(index);
        found = std::move(ordered);
    }
    // The recursion appends what `def` itself needs first: if f's default uses g, `defs` becomes
    // g, f.
    for (size_t index : found) {
        Node *def = registry[index].second;
        emit(def, defs);
        defs.push_back(def);
    }
}

// ---- NameFixPass -------------------------------------------------------------

NameFixPass::NameFixPass(Parser &parser, std::string filename)
    : parser_(parser), filename_(std::move(filename)), cls_{std::string()} {}

Value NameFixPass::visit(Node *n) {
    switch (n->kind) {
        case Kind::ClassDef:
            return visit_ClassDef(n);
        case Kind::FunctionDef:
            return visit_FunctionDef(n);
        case Kind::Call:
            return visit_Call(n);
        case Kind::Name:
        case Kind::Num:
        case Kind::Str:
        case Kind::NameConstant:
            return n;  // nothing below to fix
        default:
            if (ast::is_leaf_kind(n->kind)) return n;
            return generic_visit(n);
    }
}

// The top of cls_ tells what encloses a definition: an empty string at module level, a class name,
// or nullopt inside a function. Other statements push nothing, so a function under an `if` in a
// class body still counts as the class's own.
Value NameFixPass::visit_ClassDef(Node *n) {
    const std::string *name = n->as<k::ClassDef>().name();
    cls_.push_back(name ? *name : std::string());
    generic_visit(n);
    cls_.pop_back();
    return n;
}

Value NameFixPass::visit_FunctionDef(Node *n) {
    ast::Arena &arena = parser_.arena();
    auto def = n->as<k::FunctionDef>();
    std::string *name = std::get_if<std::string>(&def.name_field());
    auto args = ast::as<k::arguments>(def.args());
    List *params = args ? args.args() : nullptr;
    // Refers into cls_, so it must not be read after the push_back below.
    const std::optional<std::string> &top = cls_.back();

    // In a class Point, a `$` function whose plain name is Point becomes `__init__`; others keep
    // their plain name. Both gain a leading `self`, also outside classes.
    if (name && !name->empty() && (*name)[0] == '$') {
        std::string plain = without_dollar(*name);
        *name = (top && plain == *top) ? std::string("__init__") : plain;
        if (params) {
            Node *self = arena.make<k::arg>({.arg = std::string("self"), .annotation = ast::Null{}});
            // The host requires positions, so added nodes borrow one from an existing node.
            self->set_pos(n->lineno, n->col_offset);
            params->items.insert(params->items.begin(), self);
        }
    } else if (top && !top->empty()) {
        // A function directly in a class that does not name its first parameter `self`, or has
        // none, becomes static.
        bool takes_self = false;
        if (params && !params->empty())
            if (const Node *first = ast::as_node((*params)[0]))
                if (auto param = ast::as<k::arg>(first); param && param.arg()) takes_self = *param.arg() == "self";
        if (!takes_self) {
            Node *deco = arena.make<k::Name>({.id = std::string("staticmethod"), .ctx = parser_.load()});
            deco->set_pos(n->lineno, n->col_offset);
            // Appended last, `staticmethod` is the decorator the host applies first.
            Value &decorators = def.decorator_list_field();
            if (List *l = ast::as_list(decorators))
                l->push_back(deco);
            else
                decorators = arena.list({deco});
        }
    }

    // Hides the class name, so functions nested in a method are neither made static nor taken for
    // constructors.
    cls_.push_back(std::nullopt);
    generic_visit(n);
    cls_.pop_back();
    return n;
}

Value NameFixPass::visit_Call(Node *n) {
    auto call = n->as<k::Call>();
    Node *func = call.func();
    if (!func || func->kind != Kind::Name) return n;
    const std::string *id = func->as<k::Name>().id();
    List *args = call.args();
    if (!id || !args) return n;
    ast::Arena &arena = parser_.arena();

    // `super(a, b)` becomes `super().__init__(a, b)`: the call keeps its arguments and only its
    // callee changes. A bare `super()` is left alone.
    if (*id == "super" && !args->empty()) {
        Node *inner = arena.make<k::Call>({.func = func, .args = arena.list(), .keywords = arena.list()});
        inner->set_pos(func->lineno, func->col_offset);
        Node *attr = arena.make<k::Attribute>({.value = inner, .attr = std::string("__init__"), .ctx = parser_.load()});
        attr->set_pos(func->lineno, func->col_offset);
        call.set_func(attr);
        // A lone null argument stands for none, giving `super().__init__()`.
        if (args->size() == 1 && ast::is_null((*args)[0])) args->items.clear();
    } else if (*id == "assert" && args->size() == 1) {
        if (const Node *x = ast::as_node((*args)[0])) {
            std::string text = "@ \"" + filename_ + "\" line " + std::to_string(x->lineno) + ":" +
                               std::to_string(x->col_offset);
            Node *msg = arena.make<k::Str>({.s = std::move(text)});
            msg->set_pos(x->lineno, x->col_offset);
            args->push_back(msg);
        }
    }
    return n;
}

}  // namespace orvel
