// The names of a program as the host resolves them, for the printer of `-p`:
// a call of an orvel builtin prints in the host's own form only where the
// program does not bind the callee's name itself (then the call is a call of
// the program's own function and prints unchanged), and a rename of the
// printer ("PI" as "pi", a host keyword with a trailing "_") must not make
// two of the program's names one.
//
// One walk over the tree finds the scopes and what each binds, with the
// host's rules:
//   - the module, each function, lambda and comprehension, and each type body
//     is a scope;
//   - a scope binds its parameters, the names it assigns or deletes, the
//     targets of its `for`, `with` and `catch`, the functions and types it
//     defines and the names it imports, unless it declares them global
//     (bound in the module then) or nonlocal (bound in an enclosing function);
//   - a name read in a scope is the binding of that scope, else of the
//     nearest enclosing function that binds it, else of the module; a type
//     body's bindings are seen by the body itself and not by the functions
//     inside it.
// A `using *` binds names that only its module knows: none of them counts.
#pragma once

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ast/ast.h"

namespace orvel::codegen::python {

class ProgramNames {
public:
    // The first place of each identifier: the nearest positioned node (null
    // in a tree without positions).
    using Places = std::unordered_map<std::string_view, const ast::Node *>;

    // How a scope binds a name.
    struct Binding {
        const ast::Node *place;  // where it is first bound
        // Bound by nothing but `using <name>` of a module under its own name:
        // the name is that module, as the host's own import of it makes it.
        bool module_itself;
    };

    // Walks `tree` (a module, or any statement or expression) once. The
    // tree must outlive this object.
    explicit ProgramNames(const ast::Node *tree);

    // The program's binding of `name` as read where the call `call` stands,
    // or null when the program does not bind it there (the name is left to
    // the builtins). Known for every call whose callee is a name.
    const Binding *binding_at(const ast::Node *call, std::string_view name) const;
    bool bound_at(const ast::Node *call, std::string_view name) const { return binding_at(call, name) != nullptr; }

    // Identifiers that the program writes, with their first places:
    //   names(): what names variables, parameters, keyword arguments,
    //            functions, types, imported and declared names;
    //   attributes(): attribute names;
    //   outside(): what a module fixes (the parts of a module path, the
    //            names imported from a module).
    const Places &names() const { return names_; }
    const Places &attributes() const { return attributes_; }
    const Places &outside() const { return outside_; }

    // The first place where a type body binds `name`, or null.
    const ast::Node *member(std::string_view name) const;

private:
    friend class ScopeWalk;

    enum class ScopeKind { Module, Function, Comprehension, TypeBody };
    struct Scope {
        ScopeKind kind;
        int parent;  // -1 for the module
        std::unordered_map<std::string_view, Binding> bound;
        std::unordered_set<std::string_view> global, nonlocal;
    };

    // Moves the bindings of names declared global into the module and drops
    // those of names declared nonlocal (their function binds them).
    void settle();

    std::vector<Scope> scopes_;                           // [0] is the module
    std::unordered_map<const ast::Node *, int> call_scopes_;  // calls of a name, by scope
    Places names_, attributes_, outside_;
};

}  // namespace orvel::codegen::python
