#include "frontend/host_check.h"

#include <array>
#include <utility>

#include "ast/visitor.h"
#include "frontend/parser.h"

namespace orvel {

namespace {

using ast::Kind;
using ast::Node;
namespace k = ast::kinds;

// The host's constant names, which its trees never hold as names, and the
// orvel word for each.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kHostConstants = {{
    {"True", "true"},
    {"False", "false"},
    {"None", "nil"},
}};

// What a target that cannot be assigned to is called in the error.
constexpr std::array<std::pair<Kind, std::string_view>, 13> kUnassignable = {{
    {Kind::Call, "a function call"},
    {Kind::Num, "a literal"},
    {Kind::Str, "a literal"},
    {Kind::Bytes, "a literal"},
    {Kind::NameConstant, "a literal"},
    {Kind::Ellipsis, "a literal"},
    {Kind::BinOp, "an operator expression"},
    {Kind::UnaryOp, "an operator expression"},
    {Kind::BoolOp, "an operator expression"},
    {Kind::Compare, "a comparison"},
    {Kind::Lambda, "a function"},
    {Kind::IfExp, "a conditional expression"},
    {Kind::Dict, "a mapping"},
}};

class HostCheck : public ast::Visitor<HostCheck> {
public:
    explicit HostCheck(const Parser &parser) : parser_(parser) {}

    // Positions: the construct itself when it has one, else the nearest
    // positioned node above it.
    void visit(const Node *n) {
        const Node *outer = where_;
        if (n->has_pos) where_ = n;
        Visitor::visit(n);
        where_ = outer;
    }

    void visit_Name(const Node *n) {
        const std::string *id = n->as<k::Name>().id();
        for (const auto &[host, orvel_word] : kHostConstants)
            if (id && *id == host)
                fail(n, std::string(host) + " is not a name in orvel: write " + std::string(orvel_word));
    }

    // A name list in parentheses is a parameter list; only a function takes one.
    void visit_arguments(const Node *n) { fail(n, "a parenthesised name list cannot be used as a value"); }
    void visit_FunctionDef(const Node *n) { visit_definition(n, n->as<k::FunctionDef>().args_field()); }
    void visit_Lambda(const Node *n) { visit_definition(n, n->as<k::Lambda>().args_field()); }

    void visit_Assign(const Node *n) {
        for_each(n->as<k::Assign>().targets(), [&](const Node *t) { check_target(t); });
        generic_visit(n);
    }
    void visit_AugAssign(const Node *n) { check_fields(n, n->as<k::AugAssign>().target()); }
    void visit_For(const Node *n) { check_fields(n, n->as<k::For>().target()); }
    void visit_comprehension(const Node *n) { check_fields(n, n->as<k::comprehension>().target()); }
    void visit_withitem(const Node *n) { check_fields(n, n->as<k::withitem>().optional_vars()); }

private:
    template <class F>
    static void for_each(const ast::List *l, F f) {
        if (l)
            for (const ast::Value &v : l->items)
                if (const Node *c = ast::as_node(v)) f(c);
    }

    // Checks the target `t` of `n` (if any), then what is below `n`.
    void check_fields(const Node *n, const Node *t) {
        if (t) check_target(t);
        generic_visit(n);
    }

    // A function definition or lambda; `args` is its field that holds the
    // parameter list.
    void visit_definition(const Node *n, const ast::Value &args) {
        const Node *outer = where_;
        if (n->has_pos) where_ = n;
        // The parameter list itself is in place here: its parts are checked.
        if (const Node *params = ast::as_node(args)) generic_visit(params);
        for (size_t f = 0; f < n->field_count(); ++f)
            if (&n->field(f) != &args) visit_value(n->field(f));
        where_ = outer;
    }

    void check_target(const Node *t) {
        switch (t->kind) {
            case Kind::Name:
            case Kind::Attribute:
            case Kind::Subscript:
                return;
            case Kind::Starred:
                if (const Node *v = t->as<k::Starred>().value()) check_target(v);
                return;
            case Kind::Tuple:
                for_each(t->as<k::Tuple>().elts(), [&](const Node *e) { check_target(e); });
                return;
            case Kind::List:
                for_each(t->as<k::List>().elts(), [&](const Node *e) { check_target(e); });
                return;
            default:
                break;
        }
        std::string_view what = "this expression";
        for (const auto &[kind, noun] : kUnassignable)
            if (kind == t->kind) what = noun;
        fail(t, "cannot assign to " + std::string(what));
    }

    [[noreturn]] void fail(const Node *n, std::string message) const {
        const Node *at = n->has_pos ? n : where_;
        // A parameter list stands where its first parameter does.
        if (!n->has_pos && n->kind == Kind::arguments)
            for_each(n->as<k::arguments>().args(), [&](const Node *a) {
                if (at == where_ && a->has_pos) at = a;
            });
        parser_.syntax_error(std::move(message), at ? at->lineno : 1, at ? at->col_offset : 1);
    }

    const Parser &parser_;
    const Node *where_ = nullptr;
};

// Host compiler messages and their orvel wording, by the start of the
// host's text.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kMessages = {{
    {"default 'except:' must be last", "a catch without a type must be the last catch"},
    {"can't use starred expression here", "'...' cannot be used here"},
    {"starred assignment target must be in a list or tuple", "'...' cannot be assigned to"},
    {"'continue' not properly in loop", "'continue' outside loop"},
    {"nonlocal declaration not allowed at module level", "nonlocal declaration outside a function"},
}};

}  // namespace

void check_host_tree(const Parser &parser, const ast::Node *module) {
    HostCheck check(parser);
    check.visit(module);
}

std::string orvel_message(std::string_view host_message) {
    for (const auto &[host, orvel_text] : kMessages)
        if (host_message.starts_with(host)) return std::string(orvel_text) + std::string(host_message.substr(host.size()));
    // The host's global declaration is orvel's extern.
    std::string out(host_message);
    for (size_t at = out.find("global"); at != std::string::npos; at = out.find("global", at))
        out.replace(at, 6, "extern");
    return out;
}

}  // namespace orvel
