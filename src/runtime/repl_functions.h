// The functions that the interactive loop adds to its namespace: globals(),
// which lists the namespace, and help().
#pragma once

#include <pybind11/pybind11.h>

namespace orvel::repl {

// Stores "globals" and "help" in the loop's namespace `ns`.
void add_loop_functions(pybind11::dict ns);

}  // namespace orvel::repl
