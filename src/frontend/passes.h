// The two fix-up passes that finish a parsed tree.
//
// `AnnoFuncInsertPass` places the definition of every anonymous function just
// before the innermost statement that uses it; `NameFixPass` turns "$"
// functions into methods with "self", constructors into "__init__", adds
// "staticmethod" to other functions directly in a type body, and rewrites
// `super(...)` and `assert(x)` calls. Both change the tree in place.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ast/ast.h"

namespace orvel {

class Parser;

class AnnoFuncInsertPass : public ast::Transformer {
public:
    // Works on `parser.anonfuncs_` itself: placed entries are removed from it.
    // Only the entries from `first` on, those the parse of this tree made,
    // are looked for: earlier ones (left by a parse that failed) name nodes
    // of a tree that is gone, whose addresses a later tree may reuse. Also
    // refuses trees nested deeper than kMaxNesting with the syntax error
    // "too deeply nested".
    AnnoFuncInsertPass(Parser &parser, size_t first);
    ~AnnoFuncInsertPass() override;

    // Runs the pass over `root` and returns it.
    ast::Node *run(ast::Node *root);

    ast::Value visit(ast::Node *n) override;

protected:
    void visit_list(ast::List *l) override;

private:
    void visit_stmts(ast::List *l);
    // Visits `stmt` and appends to `defs` the definitions to place before it.
    void emit(ast::Node *stmt, std::vector<ast::Node *> &defs);

    Parser &parser_;
    // Name node -> index into parser_.anonfuncs_ of an entry not placed yet.
    std::unordered_map<const ast::Node *, size_t> pending_;
    std::vector<char> placed_;
    // Registry indices of the Names met while visiting each statement being
    // emitted, innermost statement last.
    std::vector<std::vector<size_t>> found_;
    int depth_ = 0;
    const ast::Node *last_positioned_ = nullptr;
};

class NameFixPass : public ast::Transformer {
public:
    // `parser` provides the arena for new nodes.
    NameFixPass(Parser &parser, std::string filename);

    ast::Value visit(ast::Node *n) override;

    ast::Value visit_ClassDef(ast::Node *n);
    ast::Value visit_FunctionDef(ast::Node *n);
    ast::Value visit_Call(ast::Node *n);

private:
    Parser &parser_;
    std::string filename_;
    // Where a function definition stands: a class name directly in that
    // class's body, null directly in a function's body, "" at the top level.
    std::vector<std::optional<std::string>> cls_;
};

}  // namespace orvel
