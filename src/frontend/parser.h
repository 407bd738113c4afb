// orvel's front end: the `Parser` entry object, the values that grammar
// actions hand to each other, and the action signature.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ast/ast.h"
#include "frontend/error.h"
#include "lalr/token.h"

namespace lalr {
class Lexer;
class LRTable;
template <class Value, class State>
class LRParser;
}  // namespace lalr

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

// Accessors for symbol values: null (or a null pointer) when the value holds
// something else.
inline ast::Node *sym_node(const SymValue &v) {
    auto p = std::get_if<ast::Node *>(&v);
    return p ? *p : nullptr;
}
inline ast::List *sym_list(const SymValue &v) {
    auto p = std::get_if<ast::List *>(&v);
    return p ? *p : nullptr;
}
inline const lalr::Token *sym_token(const SymValue &v) { return std::get_if<lalr::Token>(&v); }
inline const std::string *sym_text(const SymValue &v) { return std::get_if<std::string>(&v); }
inline PairList *sym_pairs(const SymValue &v) {
    auto p = std::get_if<PairList *>(&v);
    return p ? *p : nullptr;
}
inline Pair *sym_pair(const SymValue &v) {
    auto p = std::get_if<Pair *>(&v);
    return p ? *p : nullptr;
}
// The kind of a token value ("" for anything else).
inline std::string_view sym_kind(const SymValue &v) {
    auto t = sym_token(v);
    return t ? t->kind : std::string_view();
}

class Parser;

// Every grammar action: the parser of the current parse and the values of
// the rule's symbols, in order.
using Action = SymValue (*)(Parser &, std::span<SymValue>);

// The LR driver over orvel's tables.
using GrammarParser = lalr::LRParser<SymValue, Parser>;

// The driver over orvel's grammar, built (or read from the table cache) once
// per process on first use; thread-safe. A failure of the build is thrown from
// every call.
const GrammarParser &orvel_grammar();
// Builds the tables now (cheap when they are built already).
void prepare_front_end();
// The lines printed after the build when the table records conflicts: the
// reduce/reduce list, then the shift/reduce list, each on one line in the
// host's notation (tuples, or lists for a table read from the cache).
std::vector<std::string> conflict_report(const lalr::LRTable &table);

// Whether the position functions below report `n`'s own lineno and
// col_offset: statements and expressions. Other nodes may carry a position
// too (parameters, handlers) but stand for no position there.
inline bool has_own_position(const ast::Node *n) {
    return n->is(ast::Category::stmt) || n->is(ast::Category::expr);
}

// Trees nested deeper than this many nodes are refused with the syntax error
// "too deeply nested": every recursive consumer of the tree can rely on it.
inline constexpr int kMaxNesting = 3000;

class Parser {
public:
    // `lexer` defaults to the shared orvel lexer.
    explicit Parser(const lalr::Lexer *lexer = nullptr);
    ~Parser();
    Parser(const Parser &) = delete;
    Parser &operator=(const Parser &) = delete;

    // Parses a whole program and runs the fix-up passes. Raises SyntaxError.
    // Each call builds a new tree in a new arena.
    ast::Tree parse(std::string_view source, std::string filename = "");
    // The same, building into `arena` (a nested parse whose nodes end up in
    // the tree of the outer parse).
    ast::Tree parse(std::string_view source, std::string filename, std::shared_ptr<ast::Arena> arena);

    // Position functions used by actions and passes. A non-empty list of
    // symbol values stands for its first element (not opened further); a
    // token gives its position (the end marker gives `getendpos()`); a
    // statement or expression node its lineno and col_offset; anything else
    // line 0, column 0.
    lalr::SourcePosition getsourcepos(std::span<const SymValue> p) const;
    lalr::SourcePosition getsourcepos(std::span<SymValue> p) const {
        return getsourcepos(std::span<const SymValue>(p));
    }
    lalr::SourcePosition getsourcepos(const SymValue &p) const;
    lalr::SourcePosition getsourcepos(const ast::Value &p) const;
    lalr::SourcePosition getsourcepos(const ast::Node *p) const;
    lalr::SourcePosition getsourcepos(const ast::List *p) const;
    lalr::SourcePosition getsourcepos(const lalr::Token &p) const;
    // Index -1, the number of source lines, the length of the last line.
    lalr::SourcePosition getendpos() const;
    template <class P>
    int getlineno(const P &p) const { return getsourcepos(p).lineno; }
    template <class P>
    int getcolno(const P &p) const { return getsourcepos(p).colno; }

    // Sets `n`'s lineno and col_offset from the position of `where`; returns n.
    template <class P>
    ast::Node *at(ast::Node *n, const P &where) const {
        lalr::SourcePosition pos = getsourcepos(where);
        n->set_pos(pos.lineno, pos.colno);
        return n;
    }

    // The error hook: drops a lone line feed, raises SyntaxError otherwise.
    void error_handler(const lalr::Token &token);

    // Raises SyntaxError with this parser's file name and source lines.
    [[noreturn]] void syntax_error(std::string message, int lineno, int colno) const;
    template <class P>
    [[noreturn]] void syntax_error_at(std::string message, const P &where) const {
        lalr::SourcePosition pos = getsourcepos(where);
        syntax_error(std::move(message), pos.lineno, pos.colno);
    }
    // Raises SyntaxError "unexpected token "<what>"" at `where`.
    template <class P>
    [[noreturn]] void unexpected_token(std::string_view what, const P &where) const {
        syntax_error_at("unexpected token \"" + std::string(what) + "\"", where);
    }

    // The arena of the tree being built.
    ast::Arena &arena() { return *arena_; }
    const std::shared_ptr<ast::Arena> &arena_ptr() const { return arena_; }

    // Nodes of leaf kinds (contexts and operators) are shared within a tree:
    // `leaf(ast::Kind::Load)` is the one `Load` of the current arena.
    ast::Node *leaf(ast::Kind k);
    ast::Node *load() { return leaf(ast::Kind::Load); }
    ast::Node *store() { return leaf(ast::Kind::Store); }

    // Storage for the pair values of `args` and `kv_pairs`; it lives until the
    // next parse on this object.
    PairList *new_pairs();
    Pair *new_pair(ast::Value first, ast::Value second);

    const lalr::Lexer *lexer_;
    std::string filename_;
    // The source split at every line feed; null until the first parse.
    SyntaxError::Lines source_;
    // Anonymous functions by the identity of the Name that stands for them,
    // in registration order: (Name, FunctionDef).
    std::vector<std::pair<ast::Node *, ast::Node *>> anonfuncs_;

private:
    void reset_arena(std::shared_ptr<ast::Arena> arena);

    std::shared_ptr<ast::Arena> arena_;
    std::array<ast::Node *, ast::kKindCount> leaves_{};
    std::deque<PairList> pair_lists_;
    std::deque<Pair> pairs_;
};

}  // namespace orvel
