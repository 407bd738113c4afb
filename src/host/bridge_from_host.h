// The host's `ast` objects to orvel's tree (bridge.h is the bridge's face).
//
// Needs a running host interpreter and the GIL; host errors leave as
// pybind11::error_already_set.
#pragma once

#include <pybind11/pybind11.h>

#include "ast/ast.h"

namespace orvel::host {

// Converts any host tree (as the host's parser makes it) into orvel's tree in
// the Python 3.7 shapes, built in `arena`: Constant becomes Num, Str, Bytes,
// NameConstant or Ellipsis; a subscript's slice becomes Index, Slice or
// ExtSlice; positional-only parameters are put in front of `args`. Positions
// are copied as the host gives them (columns counted from 0).
ast::Node *from_host(pybind11::handle tree, ast::Arena &arena);

}  // namespace orvel::host
