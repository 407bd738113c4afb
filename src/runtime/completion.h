// Completion of names in the interactive loop: keywords, the names of the
// loop's namespace and of its builtins, and the attributes of an object
// named by dotted names. Attributes are read from the dictionaries that
// hold them (the object's own and those of its type's method resolution
// order), never through the object's attribute lookup, so no property,
// __getattr__, __getattribute__ or __dir__ runs while the user completes.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>
#include <vector>

namespace orvel::repl {

// The completions of the word before the cursor.
struct Completions {
    // The part of the word being completed (after its last dot), with which
    // every name begins.
    std::string typed;
    // The names that can take its place, sorted, each once.
    std::vector<std::string> names;
};

// The word being completed: the run of name characters and dots that ends
// `before_cursor` (the line up to the cursor).
std::string_view word_before(std::string_view before_cursor);

// Completes the word before the cursor (`word_before`). Without a dot its names are the keywords, the
// entries of the namespace `ns` and of its "__builtins__"; after a dot, the
// attributes of what the dotted names before it stand for (looked up in
// `ns`, its builtins, and then attribute by attribute as stored). Only names
// that orvel source can write are offered, and names that begin with "_" only
// when the typed part does. Needs the host's lock; leaves no host error set.
Completions complete(pybind11::handle ns, std::string_view before_cursor);

// The longest text with which every one of `names` begins.
std::string common_prefix(const std::vector<std::string> &names);

}  // namespace orvel::repl
