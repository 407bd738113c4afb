// What the language server knows of one document: orvel's own tokens, the
// tree its parser builds, what the host's compiler refuses, and the names the
// tree binds and uses. Everything is computed by orvel's lexer, parser and
// the host's compiler; nothing here parses on its own.
//
// A document is parsed and compiled in chunks: runs of whole top-level
// statements, each parsed on its own (with orvel's parser, from a line
// start, as the statements of a program) and compiled on its own (compiling
// a statement never depends on another). After an edit only the chunks the
// edit touched are parsed again, so a one-character edit of a large document
// costs what its chunk costs. A chunk that parses alone parses the same way
// inside the whole text (the tokens are checked to be the same); one whose
// parse meets the end of its text takes in the chunk after it and is parsed
// again, so every syntax error is the one a parse of the whole text reports.
//
// Places are byte offsets into the document's text (as the client holds it,
// a byte order mark included); the server turns them into protocol positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ast/ast.h"
#include "frontend/builtins.h"
#include "lsp/text.h"

namespace orvel::lsp {

struct Range {
    size_t begin = 0;
    size_t end = 0;
    bool empty() const { return begin == end; }
    bool contains(size_t offset) const { return begin <= offset && offset <= end; }
    bool operator==(const Range &) const = default;
};

// A token of orvel's lexer.
struct Token {
    Range range;   // the bytes it matched
    int16_t kind;  // the index of its kind in the shared lexer's kinds()
};

struct Diagnostic {
    enum class Severity { Error = 1, Warning = 2 };
    Range range;
    Severity severity = Severity::Error;
    std::string message;
    // A place the message speaks of (where an unclosed bracket opened).
    struct Related {
        Range range;
        std::string message;
    };
    std::optional<Related> related;
};

enum class SymbolKind : uint8_t {
    Variable,
    Function,
    Type,
    Parameter,
    Module,       // a name bound by `using`
    Method,       // a function directly in a type
    Constructor,  // func $Name in the type Name
    Property,     // attr
    Operator,     // operator
    Field,        // $x assigned in a method, or a name assigned in a type's body
};

struct Scope;

// A name a program binds: where it is defined and every place it is used.
struct Symbol {
    std::string name;       // as the host binds it ("len" for `func $len`)
    std::string shown;      // as written at the definition ("$len")
    SymbolKind kind = SymbolKind::Variable;
    Range name_range;       // the written name at the definition; empty when generated
    Range full_range;       // the whole definition (a function's braces included)
    std::string header;     // the definition's first line, as written ("func add(a, b)")
    std::string module;     // a Module's dotted module name, or the module an imported name comes from
    Scope *scope = nullptr;   // the scope that binds it
    Scope *body = nullptr;    // for functions and types: the scope of their body
    std::vector<Range> uses;  // every written occurrence, the definition included, in text order
};

// A scope of the host's rules: the module, a function (a lambda, a
// comprehension) or a type body.
struct Scope {
    enum class Kind : uint8_t { Module, Function, Type };
    Kind kind = Kind::Module;
    Range range;
    Scope *parent = nullptr;
    Symbol *owner = nullptr;  // the function or type whose body this is
    std::vector<Scope *> children;
    std::unordered_map<std::string, Symbol *> names;
    std::vector<Symbol *> order;  // the names in the order of their first binding
    // A type's members assigned as `$x` in its methods.
    std::unordered_map<std::string, Symbol *> fields;
    std::vector<std::string> globals;  // names declared `extern` (global) here
};

// A written name and what it refers to.
struct Occurrence {
    Range range;
    Symbol *symbol = nullptr;              // a name of the program
    const BuiltinInfo *builtin = nullptr;  // or a builtin of orvel's table
    bool library = false;                  // or another name the runtime binds (ValueError)
    bool library_type = false;             // a runtime name that is a type
    bool definition = false;               // the place that binds the symbol first
    bool member = false;                   // written `$x`
    // A part of `m.x.y` after a name that `using` bound: the module
    // `*module` itself (a further part of its dotted name), or a top-level
    // name of it.
    const std::string *module = nullptr;
    bool names_module = false;
};

// The names orvel's runtime binds in every namespace: the builtins of the
// table and the builtin lookup (the host's exception classes among them),
// with whether each is a type. Made from a namespace the runtime builds.
struct KnownNames {
    std::unordered_map<std::string, bool> is_type;
    bool contains(const std::string &name) const { return is_type.count(name) != 0; }
};

// Top-level statements of a parsed chunk, positioned from the line of
// `origin` (their line 1).
struct Segment {
    std::shared_ptr<ast::Arena> arena;
    std::vector<const ast::Node *> statements;
    size_t origin = 0;
};

struct Analysis {
    std::string text;  // the text analysed
    size_t bom = 0;    // bytes of a byte order mark before the program
    std::vector<Token> tokens;  // up to the first text the lexer refuses
    size_t lex_error = std::string::npos;  // where the lexer stopped, if it did
    std::vector<Diagnostic> diagnostics;
    bool parsed = false;  // every chunk parsed
    std::vector<Segment> segments;  // the trees, in text order

    // The names, made by resolve().
    bool resolved = false;
    std::deque<Scope> scopes;  // the first is the module
    std::deque<Symbol> symbols;
    std::vector<Occurrence> occurrences;  // in text order
    std::set<std::string, std::less<>> imported;  // the dotted names `using m` imports

    // The symbol `name` visible in `scope` (as a name read there), or null.
    const Symbol *visible(const Scope &scope, std::string_view name) const;
    const Symbol *top_level(std::string_view name) const { return visible(module(), name); }

    const Scope &module() const { return scopes.front(); }
    // The token that starts exactly at `offset`, or null.
    const Token *token_starting(size_t offset) const;
    // The occurrence that covers `offset` (its end included), or null.
    const Occurrence *occurrence_at(size_t offset) const;
    // The innermost scope whose range holds `offset`.
    const Scope &scope_at(size_t offset) const;
    // The text of a range.
    std::string_view slice(Range r) const { return std::string_view(text).substr(r.begin, r.end - r.begin); }
};

// Analyses the versions of one document, `path` (its file name in messages
// and for the compiler), keeping its chunks from one version to the next.
// Needs the host running and the calling thread holding its lock.
class Analyser {
public:
    Analyser(std::string path, const KnownNames &known);
    ~Analyser();
    Analyser(const Analyser &) = delete;
    Analyser &operator=(const Analyser &) = delete;

    // The analysis of `text`, which `edits` made (in order) from the text of
    // the previous call (the first call takes any text). Its names are not
    // resolved yet. Never throws but for lack of memory.
    std::unique_ptr<Analysis> update(std::string text, std::span<const Edit> edits);

    // What it keeps between versions (chunks.cpp).
    struct Chunk;
    struct State;

private:
    std::string path_;
    const KnownNames &known_;
    std::unique_ptr<State> state_;
};

// Builds the scopes, symbols and occurrences of an analysis (once).
void resolve(Analysis &a, const KnownNames &known);

// A whole analysis of `text`, names resolved.
std::unique_ptr<Analysis> analyse(std::string text, const std::string &path, const KnownNames &known);

// The names of a namespace the runtime builds now.
KnownNames known_names();

}  // namespace orvel::lsp
