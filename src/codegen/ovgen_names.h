// The names of a host program as the orvel printer needs them: the scopes
// of the host's name resolution, the binding a name read in a scope refers
// to, the text each binding prints as, and fresh names for what the printer
// adds (temporaries, the imports of host modules).
//
// Terms:
// - a binding: an identifier bound in a scope (an assignment or loop target,
//   a parameter, a definition, an import, a handler's name);
// - readable: orvel's lexer reads the identifier as one name (keywords, names
//   that begin with "else", "elif", "catch" or "finally", and names outside
//   ASCII are not);
// - renamed: a binding whose identifier orvel cannot read, or that orvel's
//   own generated code uses, prints under a fresh name, the same one
//   throughout the program.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ast/ast.h"

namespace orvel::codegen::ovgen::detail {

enum class ScopeKind : unsigned char { Module, Function, Lambda, Class, Comprehension };

struct Scope {
    ScopeKind kind;
    const ast::Node *node;  // the Module, FunctionDef, Lambda, ClassDef or comprehension
    Scope *parent;          // null for the module
    std::unordered_set<std::string_view> bound;
    std::unordered_set<std::string_view> declared_global;
    // Bindings printed under a name of the printer's choosing rather than
    // their own (the collected extra arguments as "__varargs__", a method's
    // first parameter as "self"); the printer sets them on entering the scope.
    std::unordered_map<std::string_view, std::string> printed_as;

    // Scopes whose names a nested function sees: all but class bodies.
    bool visible_from_inside() const { return kind != ScopeKind::Class; }
};

// What a name read in a scope refers to: the binding scope, or the module's
// namespace when no enclosing function binds it. `builtin` marks a global
// that the module never binds: the host's builtin of that name, if any.
struct Binding {
    Scope *scope;
    bool builtin;
};

class Names {
public:
    // Builds the scopes of `module` (a Module node).
    explicit Names(const ast::Node *module);
    ~Names();
    Names(const Names &) = delete;
    Names &operator=(const Names &) = delete;

    Scope *module() const { return module_; }
    // The scope that `n` opens (a FunctionDef, Lambda, ClassDef or
    // comprehension), or null.
    Scope *scope_of(const ast::Node *n) const;

    // What `id`, read in `from`, refers to.
    Binding resolve(const Scope *from, std::string_view id) const;

    // The text the binding of `id` in `scope` prints as.
    std::string_view printed(const Scope *scope, std::string_view id);
    // Whether the program's own name `id` prints under another name.
    bool renamed(std::string_view id) { return printed_globally(id) != id; }

    // Whether `id` occurs anywhere in the program (as any identifier: a
    // name, an attribute, a keyword, a part of a module path).
    bool used(std::string_view id) const { return used_.count(std::string(id)) != 0; }
    // Whether `id` occurs only in the module paths of imports (and as the
    // name imported under another one): binding it once more there changes
    // nothing the program reads.
    bool only_imported(std::string_view id) const { return named_.count(std::string(id)) == 0; }
    // A readable name that the program never uses and that was not given
    // before: `base` itself when it is free, else `base` with a number.
    std::string fresh(std::string_view base);

    // Whether orvel reads `id` as one name (with a leading "$" when `member`).
    bool readable(std::string_view id, bool member = false);

    // Whether some binding between `from` (included) and `to` (excluded; the
    // module's namespace is included when `to` is null) prints as `text`: a
    // name printed as `text` in `from` would then not reach `to`.
    bool hides(const Scope *from, const Scope *to, std::string_view text);

private:
    friend class ScopeBuilder;
    std::string_view printed_globally(std::string_view id);

    std::vector<std::unique_ptr<Scope>> scopes_;
    std::unordered_map<const ast::Node *, Scope *> by_node_;
    Scope *module_ = nullptr;
    std::unordered_set<std::string> used_;
    std::unordered_set<std::string> named_;
    std::unordered_set<std::string> given_;
    std::unordered_map<std::string, std::string> renames_;
    std::unordered_map<std::string, bool> readable_;
};

}  // namespace orvel::codegen::ovgen::detail
