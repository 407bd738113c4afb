// What the Blockly translation must know about the whole program before it
// translates any of it: which functions give a value, and which variables
// change meaning when they become Blockly's variables.
//
// Blockly knows two kinds of procedure, with and without a value, and a
// call of one kind never calls the other (it makes a new, empty definition
// instead). Its variables are all global: the Python it generates declares
// every variable that is not a parameter "global" in every function. So a
// variable local to a function keeps its meaning only when no other scope
// that can be active at the same time uses the name.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"

namespace orvel::codegen::blockly {

struct FunctionFacts {
    const ast::Node *def = nullptr;
    bool returns_value = false;        // a `return` with a value in its body
    std::set<std::string> params;
    std::set<std::string> bound;       // names assigned in its body
    std::map<std::string, int> bound_at;  // the line of each one's first assignment
    std::set<std::string> declared;    // names declared global (`extern`)
    std::set<std::string> used;        // every name its body mentions
    std::set<std::string> callees;     // names it calls

    // Names local to the function in the host's scoping.
    std::set<std::string> locals() const;
};

class ProgramFacts {
public:
    explicit ProgramFacts(const ast::Node *module);

    // A function that must be a Blockly procedure with a value: it returns
    // a value somewhere, or some call uses its value.
    bool gives_value(const std::string &name) const;

    // Refuses the program, naming the first local variable
    // that Blockly would share with another scope: one the program's top
    // level uses; one another function reads as a global; one another
    // function has as a local while either can call the other; or any
    // local of a function that can call itself.
    void check_locals() const;

    // True when the program assigns the name somewhere, or has it as a
    // parameter. A name it only reads is one of orvel's builtins (or not
    // defined at all), which Blockly would make a variable set to None.
    bool assigned(const std::string &name) const { return assigned_.count(name) > 0; }

private:
    friend class FactsScan;
    std::map<std::string, FunctionFacts> functions_;  // by name; the last definition wins
    std::vector<std::string> order_;                  // names in order of definition
    std::set<std::string> called_as_value_;
    std::set<std::string> top_level_used_;
    std::set<std::string> assigned_;

    // The functions reachable from `name` by calls (itself only through a
    // cycle).
    std::set<std::string> reachable(const std::string &name) const;
};

}  // namespace orvel::codegen::blockly
