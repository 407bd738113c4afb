// The names of a program as the host resolves them, for the printer of `-p`:
// a call of an orvel builtin prints in the host's own form only where the
// program does not bind the callee's name itself (then the call is a call of
// the program's own function and prints unchanged), a rename of the printer
// ("PI" as "pi", a host keyword as a name the program does not write) must
// not make two of the program's names one, and what keeps its spelling (a
// module's names, attributes, keyword arguments) must be a name the host
// can write.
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
//
// The walk keeps only what its user says it will ask about, so that it costs
// little more than the walk itself.
#pragma once

#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ast/ast.h"

namespace orvel::codegen::python {

class ProgramNames {
public:
    // The first place of each identifier kept: the nearest positioned node
    // (null in a tree without positions).
    using Places = std::unordered_map<std::string_view, const ast::Node *>;

    // How a scope binds a name.
    struct Binding {
        const ast::Node *place;  // where it is first bound
        // Bound by nothing but `using <name>` of a module under its own name:
        // the name is that module, as the host's own import of it makes it.
        bool module_itself;
    };

    // What the user of a ProgramNames will ask.
    struct Interest {
        // The calls (of a name) whose place binding_at is asked about.
        bool (*asks_about)(const ast::Node *call);
        // The names asked about besides the callees of those calls.
        std::span<const std::string_view> names;
        // The identifiers whose first places are kept; a module name is
        // asked about as written, dotted.
        bool (*keeps_place)(std::string_view id);
    };

    // Walks `tree` (a module, or any statement or expression) once. The
    // tree, and the names of `interest`, must outlive this object.
    ProgramNames(const ast::Node *tree, const Interest &interest);

    // The program's binding of `name` as read where the call `call` stands,
    // or null when the program does not bind it there (the name is left to
    // the builtins). Known for the calls and names of the Interest.
    const Binding *binding_at(const ast::Node *call, std::string_view name) const;
    bool bound_at(const ast::Node *call, std::string_view name) const { return binding_at(call, name) != nullptr; }

    // The kept identifiers that the program writes, with their first places:
    //   names(): what names variables, parameters, functions, types,
    //            imported and declared names;
    //   parameters(): the names of parameters (also in names());
    //   attributes(): attribute names;
    //   keyword_arguments(): the names of keyword arguments;
    //   modules(): module names as written, dotted ("a.b");
    //   imported(): the names imported from a module.
    // The last four are spelled as their callee, object or module knows
    // them.
    const Places &names() const { return names_; }
    const Places &parameters() const { return parameters_; }
    const Places &attributes() const { return attributes_; }
    const Places &keyword_arguments() const { return keyword_arguments_; }
    const Places &modules() const { return modules_; }
    const Places &imported() const { return imported_; }

    // The first place where a type body binds `name` (a name of the
    // Interest), or null.
    const ast::Node *member(std::string_view name) const;

    // Whether the `Global` statement `global` stands in the module's own
    // scope (where it declares nothing).
    bool at_module_level(const ast::Node *global) const;

private:
    friend class ScopeWalk;

    enum class ScopeKind : uint8_t { Module, Function, Comprehension, TypeBody };
    struct Scope {
        ScopeKind kind;
        int parent;  // -1 for the module
    };
    // What one scope says of one name.
    struct Entry {
        int scope;
        bool bound = false;
        Binding binding{nullptr, true};
        bool global = false, nonlocal = false;
    };
    // A binding or declaration as the walk meets it.
    struct Met {
        int scope;
        std::string_view name;
        const ast::Node *place;
        enum What : uint8_t { Bound, ModuleItself, Global, Nonlocal } what;
    };

    // The entries of the asked names, with the bindings of names declared
    // global moved into the module and those of names declared nonlocal
    // dropped (their function binds them).
    void settle(std::span<const Met> met, std::span<const std::string_view> names);
    const Entry *entry(std::string_view name, int scope) const;

    std::vector<Scope> scopes_;  // [0] is the module
    std::unordered_map<const ast::Node *, int> call_scopes_;
    std::unordered_set<const ast::Node *> module_declarations_;  // the Global statements of the module scope
    std::unordered_map<std::string_view, std::vector<Entry>> entries_;  // by name, one per scope
    Places names_, parameters_, attributes_, keyword_arguments_, modules_, imported_;
};

}  // namespace orvel::codegen::python
