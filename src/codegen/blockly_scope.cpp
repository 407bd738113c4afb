#include "codegen/blockly_scope.h"

#include <unordered_set>

#include "ast/visitor.h"
#include "parser/error.h"

namespace orvel::codegen::blockly {

namespace {

using ast::Kind;
using ast::Node;

const std::string *identifier(const Node *n, std::string_view field) {
    return ast::as_string((*n)[field]);
}

bool is_store(const Node *name) {
    const Node *ctx = ast::as_node((*name)["ctx"]);
    return ctx && ctx->kind != Kind::Load;
}

}  // namespace

// One walk over the program that fills ProgramFacts. Each name, call and
// `return` counts for the innermost function around it, or for the top
// level.
class FactsScan : public ast::Visitor<FactsScan> {
public:
    explicit FactsScan(ProgramFacts &facts) : facts_(facts) {}

    void visit_FunctionDef(const Node *n) {
        const std::string *name = identifier(n, "name");
        std::string key = name ? *name : std::string();
        FunctionFacts fresh;
        fresh.def = n;
        if (const Node *args = ast::as_node((*n)["args"])) {
            if (const ast::List *params = ast::as_list((*args)["args"]))
                for (const ast::Value &p : params->items)
                    if (const Node *param = ast::as_node(p))
                        if (const std::string *id = identifier(param, "arg")) fresh.params.insert(*id);
        }
        if (facts_.functions_.find(key) == facts_.functions_.end()) facts_.order_.push_back(key);
        facts_.functions_[key] = std::move(fresh);
        FunctionFacts *outer = current_;
        current_ = &facts_.functions_[key];
        visit_value((*n)["body"]);  // parameters' defaults and annotations are not translated
        current_ = outer;
    }

    void visit_Name(const Node *n) {
        const std::string *id = identifier(n, "id");
        if (!id) return;
        if (!current_) {
            facts_.top_level_used_.insert(*id);
            return;
        }
        current_->used.insert(*id);
        if (is_store(n)) current_->bound.insert(*id);
    }

    void visit_Global(const Node *n) {
        if (!current_) return;
        if (const ast::List *names = ast::as_list((*n)["names"]))
            for (const ast::Value &v : names->items)
                if (const std::string *s = ast::as_string(v)) {
                    current_->declared.insert(*s);
                    current_->used.insert(*s);
                }
    }

    void visit_Return(const Node *n) {
        if (current_ && ast::as_node((*n)["value"])) current_->returns_value = true;
        generic_visit(n);
    }

    void visit_Expr(const Node *n) {
        if (const Node *v = ast::as_node((*n)["value"]); v && v->kind == Kind::Call) statement_calls_.insert(v);
        generic_visit(n);
    }

    // A called name is a procedure's, not a variable's: only the arguments
    // are visited.
    void visit_Call(const Node *n) {
        const Node *callee = ast::as_node((*n)["func"]);
        const std::string *id = callee && callee->kind == Kind::Name ? identifier(callee, "id") : nullptr;
        if (!id) {
            generic_visit(n);
            return;
        }
        if (!statement_calls_.count(n)) facts_.called_as_value_.insert(*id);
        if (current_) current_->callees.insert(*id);
        visit_value((*n)["args"]);
        visit_value((*n)["keywords"]);
    }

private:
    ProgramFacts &facts_;
    FunctionFacts *current_ = nullptr;
    std::unordered_set<const Node *> statement_calls_;
};

std::set<std::string> FunctionFacts::locals() const {
    std::set<std::string> out;
    for (const std::string &name : bound)
        if (!params.count(name) && !declared.count(name)) out.insert(name);
    return out;
}

ProgramFacts::ProgramFacts(const ast::Node *module) {
    FactsScan scan(*this);
    scan.visit(module);
}

bool ProgramFacts::gives_value(const std::string &name) const {
    auto it = functions_.find(name);
    if (it == functions_.end()) return false;
    return it->second.returns_value || called_as_value_.count(name) > 0;
}

std::set<std::string> ProgramFacts::reachable(const std::string &name) const {
    std::set<std::string> seen;
    std::vector<const std::string *> todo{&name};
    while (!todo.empty()) {
        const std::string *at = todo.back();
        todo.pop_back();
        auto it = functions_.find(*at);
        if (it == functions_.end()) continue;
        for (const std::string &callee : it->second.callees) {
            if (!functions_.count(callee)) continue;
            auto [pos, fresh] = seen.insert(callee);
            if (fresh) todo.push_back(&*pos);
        }
    }
    return seen;
}

void ProgramFacts::check_locals() const {
    // The functions that read each name as a global.
    std::map<std::string, std::vector<const std::string *>> global_readers;
    std::map<std::string, std::set<std::string>> locals;
    for (const std::string &f : order_) {
        const FunctionFacts &facts = functions_.at(f);
        locals[f] = facts.locals();
        for (const std::string &name : facts.used)
            if (!facts.params.count(name) && !locals[f].count(name)) global_readers[name].push_back(&f);
    }
    auto refuse = [](const std::string &name, const std::string &f, const std::string &with) {
        throw HostError("AssertionError", "unsupport local variable \"" + name + "\" of func \"" + f +
                                              "\": Blockly makes it global, shared with " + with);
    };
    // Two functions with the same local, one reaching the other, are found
    // when the one that reaches is examined.
    for (const std::string &f : order_) {
        const std::set<std::string> &mine = locals[f];
        if (mine.empty()) continue;
        std::set<std::string> reach = reachable(f);
        for (const std::string &name : mine) {
            if (top_level_used_.count(name)) refuse(name, f, "the program");
            if (auto it = global_readers.find(name); it != global_readers.end())
                for (const std::string *g : it->second)
                    if (*g != f) refuse(name, f, "func \"" + *g + "\"");
            for (const std::string &g : reach) {
                if (g == f) continue;
                if (locals[g].count(name)) refuse(name, f, "func \"" + g + "\"");
            }
            if (reach.count(f)) refuse(name, f, "the recursive calls of \"" + f + "\"");
        }
    }
}

}  // namespace orvel::codegen::blockly
