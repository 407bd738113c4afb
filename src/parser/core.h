// orvel's front end: the `Parser` entry object, the values that grammar
// actions hand to each other, and the action signature.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "ast/ast.h"
#include "parser/error.h"
#include "parser/token.h"

namespace lalr {
class Lexer;
}

namespace orvel {

// A (value, keyword name or null) pair of `args`, or a (key, value) pair of
// `kv_pairs`.
struct Pair {
    ast::Value first;
    ast::Value second;
};
using PairList = std::vector<Pair>;

// The value of a grammar symbol: a token for a terminal, and for a
// nonterminal whatever its action returned (a node, a list of nodes, a text,
// a list of pairs, or a single pair).
using SymValue = std::variant<std::monostate, lalr::Token, ast::Node *, ast::List *, std::string,
                              PairList *, Pair *>;

class Parser;

// Every grammar action: the parser of the current parse and the values of
// the rule's symbols, in order.
using Action = SymValue (*)(Parser &, std::span<SymValue>);

class Parser {
public:
    // `lexer` defaults to the shared orvel lexer.
    explicit Parser(const lalr::Lexer *lexer = nullptr);
    ~Parser();

    // Parses a whole program and runs the fix-up passes. Raises SyntaxError.
    ast::Tree parse(std::string_view source, std::string filename = "");

    // Position functions used by actions and passes.
    lalr::SourcePosition getsourcepos(std::span<const SymValue> p) const;
    lalr::SourcePosition getsourcepos(const SymValue &p) const;
    lalr::SourcePosition getsourcepos(const ast::Value &p) const;
    lalr::SourcePosition getendpos() const;
    template <class P>
    int getlineno(const P &p) const { return getsourcepos(p).lineno; }
    template <class P>
    int getcolno(const P &p) const { return getsourcepos(p).colno; }

    // The error hook: drops a lone line feed, raises SyntaxError otherwise.
    void error_handler(const lalr::Token &token);

    // The arena of the tree being built. Nested parses (interpolated
    // expressions) build into the arena of the outer parse.
    ast::Arena &arena() { return *arena_; }

    const lalr::Lexer *lexer_;
    std::string filename_;
    std::vector<std::string> source_;
    bool has_source_ = false;  // source_ is null until the first parse
    // Anonymous functions by the identity of the Name that stands for them,
    // in registration order.
    std::vector<std::pair<ast::Node *, ast::Node *>> anonfuncs_;

private:
    friend class ParserAccess;
    std::shared_ptr<ast::Arena> arena_;
};

}  // namespace orvel
