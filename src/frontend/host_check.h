// What the host's compiler refuses in a tree, found before the tree is
// handed to it and reported as orvel syntax errors at the offending
// construct. The host's own checks of a tree it is given name no place ("required field
// "lineno" missing", "identifier field can't represent 'True' constant"); the
// errors its compiler does place are translated into orvel's terms.
#pragma once

#include <string>
#include <string_view>

#include "ast/ast.h"

namespace orvel {

class Parser;

// Raises `parser`'s SyntaxError for the first construct of `module` that the
// host cannot compile in any context: a parenthesised name list used as a
// value, a host constant name (True, False, None) used as a name, a target
// that cannot be assigned to.
void check_host_tree(const Parser &parser, const ast::Node *module);

// The message of a host compiler syntax error ("default 'except:' must be
// last", ...) in orvel's terms; messages without a translation stay as they are.
std::string orvel_message(std::string_view host_message);

}  // namespace orvel
