// The compiled-code cache: the host's code object for an orvel source file
// (a program file or a module that `using` loads), marshalled into the
// per-user cache directory under orvel's own name ("orvel", beside the
// parse-table cache "lalr"), so that a file that has not changed is neither
// parsed nor compiled again. Running is never saved: a module still runs at
// every `using`.
//
// An entry holds the code of one file, found by the file's absolute path and
// the name it is compiled under. It is valid for exactly the content it was
// compiled from: the key is the SHA-1 of the file's text, the compile name,
// orvel's version and the host's magic number, all stored in the entry and
// compared on reading, with the SHA-1 of the marshalled code guarding against
// damage. The reader compares an entry's header (everything before the code)
// with the one it expects and bounds its size by the most code the writer keeps
// for a source of that size before it reads the code, so an entry of any other
// size costs no more than opening it. Entries are read and written as the table
// cache's files are (lalr/cache.h): only in a directory and from a file that
// belong to the user running orvel and that neither group nor others can write,
// and anything but a regular file in an entry's place counts as missing;
// nothing is written into a directory that is not the user's own. A missing,
// damaged, foreign or stale entry is ignored and, once the file is compiled,
// written anew: to a temporary file in the cache directory renamed into place,
// so that readers see a whole entry or none. A cache directory that cannot be
// created, read or written costs nothing but the speed-up; nothing is written
// while the host's sys.dont_write_bytecode is set (PYTHONDONTWRITEBYTECODE), as
// the host writes no .pyc then.
#pragma once

#include <string>
#include <string_view>

#include <pybind11/pybind11.h>

namespace orvel::code_cache {

// The directory of the entries: $XDG_CACHE_HOME/orvel when that is an
// absolute path, else ~/.cache/orvel; empty when there is no home.
std::string directory();

// The code of `text` compiled under `name` (the path of its file) from a
// valid entry, or null (no host error set) when there is none.
pybind11::object find(std::string_view text, const std::string &name);

// Writes the entry for `text` compiled under `name` as `code`.
void store(std::string_view text, const std::string &name, pybind11::handle code);

}  // namespace orvel::code_cache
