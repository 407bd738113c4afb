// Orvel's tree to the host's `ast` objects (bridge.h is the bridge's face).
//
// Needs a running host interpreter and the GIL; host errors leave as
// pybind11::error_already_set.
#pragma once

#include <pybind11/pybind11.h>

#include "ast/ast.h"

namespace orvel::host {

// Converts a tree (normally a `Module`) into the host's `ast` objects:
// Num, Str, Bytes, NameConstant and Ellipsis become Constant; an Index
// becomes its value and an ExtSlice a Tuple (Load) of its dimensions;
// `arguments` gets an empty `posonlyargs`. Positions are carried as stored
// (columns counted from 1); kinds that only the host positions (keyword,
// alias, Slice, the Tuple of an ExtSlice) take their own position when the
// front end set one, else that of the nearest positioned node above them.
// End positions stay unset and marks are not carried. A node that stands in
// two places becomes two equal host objects.
//
// With Columns::Drop every column is -1 instead: code compiled from such a
// tree knows lines only, so a traceback marks no part of a line (the tree
// has no end positions to mark a range with).
enum class Columns { Keep, Drop };
pybind11::object to_host(const ast::Node *node, Columns columns = Columns::Keep);

}  // namespace orvel::host
