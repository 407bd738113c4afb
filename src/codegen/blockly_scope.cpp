#include "codegen/blockly_scope.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "ast/visitor.h"
#include "codegen/blockly_refusal.h"

namespace orvel::codegen::blockly {

namespace {

using ast::Kind;
using ast::Node;
namespace kinds = ast::kinds;

bool is_store(kinds::Name name) {
    const Node *ctx = name.ctx();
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
        auto def = n->as<kinds::FunctionDef>();
        const std::string *name = def.name();
        std::string key = name ? *name : std::string();
        FunctionFacts fresh;
        fresh.def = n;
        if (auto args = ast::as<kinds::arguments>(def.args())) {
            if (const ast::List *params = args.args())
                for (const ast::Value &p : params->items)
                    if (auto param = ast::as<kinds::arg>(p))
                        if (const std::string *id = param.arg()) {
                            fresh.params.insert(*id);
                            facts_.assigned_.insert(*id);
                        }
        }
        if (facts_.functions_.find(key) == facts_.functions_.end()) facts_.order_.push_back(key);
        facts_.functions_[key] = std::move(fresh);
        FunctionFacts *outer = current_;
        current_ = &facts_.functions_[key];
        visit_value(def.body_field());  // parameters' defaults and annotations are not translated
        current_ = outer;
    }

    void visit_Name(const Node *n) {
        auto name = n->as<kinds::Name>();
        const std::string *id = name.id();
        if (!id) return;
        if (is_store(name)) facts_.assigned_.insert(*id);
        if (!current_) {
            facts_.top_level_used_.insert(*id);
            return;
        }
        current_->used.insert(*id);
        if (is_store(name)) {
            current_->bound.insert(*id);
            current_->bound_at.emplace(*id, n->lineno);
        }
    }

    void visit_Global(const Node *n) {
        if (!current_) return;
        if (const ast::List *names = n->as<kinds::Global>().names())
            for (const ast::Value &v : names->items)
                if (const std::string *s = ast::as_string(v)) {
                    current_->declared.insert(*s);
                    current_->used.insert(*s);
                }
    }

    void visit_Return(const Node *n) {
        if (current_ && n->as<kinds::Return>().value()) current_->returns_value = true;
        generic_visit(n);
    }

    void visit_Expr(const Node *n) {
        if (const Node *v = n->as<kinds::Expr>().value(); v && v->kind == Kind::Call) statement_calls_.insert(v);
        generic_visit(n);
    }

    // A called name is a procedure's, not a variable's: only the arguments
    // are visited.
    void visit_Call(const Node *n) {
        auto call = n->as<kinds::Call>();
        auto callee = ast::as<kinds::Name>(call.func());
        const std::string *id = callee ? callee.id() : nullptr;
        if (!id) {
            generic_visit(n);
            return;
        }
        if (!statement_calls_.count(n)) facts_.called_as_value_.insert(*id);
        if (current_) current_->callees.insert(*id);
        visit_value(call.args_field());
        visit_value(call.keywords_field());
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

namespace {

// The calls between a program's functions, by their indices.
using CallGraph = std::vector<std::vector<size_t>>;

// Marks the functions that can call themselves, directly or through others:
// those on a cycle of calls (a strongly connected component of more than one
// function, or one that calls itself). Tarjan's algorithm, with an explicit
// stack, since a program's chains of calls can be long.
std::vector<bool> on_cycle(const CallGraph &calls) {
    const size_t n = calls.size();
    constexpr size_t kUnvisited = SIZE_MAX;
    std::vector<size_t> index(n, kUnvisited), low(n, 0);
    std::vector<bool> on_stack(n, false), cyclic(n, false);
    std::vector<size_t> stack;
    size_t next_index = 0;
    struct Frame {
        size_t node, next_edge;
    };
    std::vector<Frame> frames;
    for (size_t root = 0; root < n; ++root) {
        if (index[root] != kUnvisited) continue;
        frames.push_back({root, 0});
        index[root] = low[root] = next_index++;
        stack.push_back(root);
        on_stack[root] = true;
        while (!frames.empty()) {
            Frame &top = frames.back();
            size_t v = top.node;
            if (top.next_edge < calls[v].size()) {
                size_t w = calls[v][top.next_edge++];
                if (w == v) cyclic[v] = true;
                if (index[w] == kUnvisited) {
                    index[w] = low[w] = next_index++;
                    stack.push_back(w);
                    on_stack[w] = true;
                    frames.push_back({w, 0});
                } else if (on_stack[w]) {
                    low[v] = std::min(low[v], index[w]);
                }
                continue;
            }
            frames.pop_back();
            if (!frames.empty()) low[frames.back().node] = std::min(low[frames.back().node], low[v]);
            if (low[v] != index[v]) continue;
            // v roots a component: pop it.
            size_t first = stack.size();
            while (stack[first - 1] != v) --first;
            --first;
            bool several = stack.size() - first > 1;
            for (size_t k = first; k < stack.size(); ++k) {
                on_stack[stack[k]] = false;
                if (several) cyclic[stack[k]] = true;
            }
            stack.resize(first);
        }
    }
    return cyclic;
}

// True when one of `holders` can call one of `holders` (itself included)
// through one or more calls: one search from all their callees at once.
bool reach_each_other(const CallGraph &calls, const std::vector<size_t> &holders) {
    std::vector<bool> seen(calls.size(), false), holder(calls.size(), false);
    for (size_t h : holders) holder[h] = true;
    std::vector<size_t> todo;
    for (size_t h : holders)
        for (size_t w : calls[h])
            if (!seen[w]) {
                seen[w] = true;
                todo.push_back(w);
            }
    while (!todo.empty()) {
        size_t v = todo.back();
        todo.pop_back();
        if (holder[v]) return true;
        for (size_t w : calls[v])
            if (!seen[w]) {
                seen[w] = true;
                todo.push_back(w);
            }
    }
    return false;
}

}  // namespace

void ProgramFacts::check_locals() const {
    // The functions by definition order, and the calls between them.
    const size_t n = order_.size();
    std::unordered_map<std::string_view, size_t> index_of;
    for (size_t i = 0; i < n; ++i) index_of.emplace(order_[i], i);
    CallGraph calls(n);
    for (size_t i = 0; i < n; ++i)
        for (const std::string &callee : functions_.at(order_[i]).callees)
            if (auto it = index_of.find(callee); it != index_of.end()) calls[i].push_back(it->second);

    // Each function's locals, the functions that read each name as a
    // global, and the functions that have each name as a local.
    std::vector<std::set<std::string>> locals(n);
    std::map<std::string, std::vector<size_t>> global_readers, holders;
    for (size_t i = 0; i < n; ++i) {
        const FunctionFacts &facts = functions_.at(order_[i]);
        locals[i] = facts.locals();
        for (const std::string &name : locals[i]) holders[name].push_back(i);
        for (const std::string &name : facts.used)
            if (!facts.params.count(name) && !locals[i].count(name)) global_readers[name].push_back(i);
    }
    const std::vector<bool> cyclic = on_cycle(calls);
    // Whether some holder of a name reaches another: found once per name by
    // one search, and only then is each holder's own reach examined.
    std::map<std::string, bool> shared_by_calls;
    auto reached_by_calls = [&](const std::string &name) {
        auto [it, fresh] = shared_by_calls.emplace(name, false);
        if (fresh) it->second = reach_each_other(calls, holders[name]);
        return it->second;
    };

    for (size_t i = 0; i < n; ++i) {
        const std::string &f = order_[i];
        for (const std::string &name : locals[i]) {
            auto refuse = [&](const std::string &with) {
                blockly::refuse(functions_.at(f).bound_at.at(name),
                                "local variable " + quoted(name) + " of func " + quoted(f) +
                                    " (Blockly makes it global, shared with " + with + ")");
            };
            if (top_level_used_.count(name)) refuse("the program");
            if (auto it = global_readers.find(name); it != global_readers.end())
                for (size_t g : it->second)
                    if (g != i) refuse("func " + quoted(order_[g]));
            // Two functions with the same local, one reaching the other, are
            // found when the one that reaches is examined.
            if (holders[name].size() > 1 && reached_by_calls(name))
                for (const std::string &g : reachable(f))
                    if (g != f && locals[index_of.at(g)].count(name)) refuse("func " + quoted(g));
            if (cyclic[i]) refuse("the recursive calls of " + quoted(f));
        }
    }
}

}  // namespace orvel::codegen::blockly
