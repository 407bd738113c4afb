// The host's site set-up, made the first time something could see it.
//
// At the host's start its `site` module puts the site-packages directories
// (Debian's dist-packages, the user's site directory) on sys.path and runs
// their .pth files, binds the builtins quit, exit, help, copyright, credits
// and license and sys.__interactivehook__, and imports sitecustomize and
// usercustomize. That is a large share of what a start of the host costs,
// and a program that imports nothing sees none of it. So the host starts as
// `python3 -S` does (with sys.flags reading as a start that imported site),
// and site is imported, running all of that as it runs at a start, the first
// time its work could be seen:
//
//   - an import of a module that the host's builtin and frozen modules do not
//     hold: those are found before sys.path is looked at, but any other
//     module may lie in a site directory (import_module_raw);
//   - an import made by an orvel program through its namespace's import hook,
//     which hands it sys and every module loaded so far;
//   - the interactive loop, where a session may look at anything;
//   - a traceback printed through sys.excepthook, which sitecustomize may
//     have replaced.
//
// Until then sys.executable stays what the host found at its start (site
// looks for a virtual environment beside it), and the entries orvel appends
// to sys.path wait, to be appended after site's, as when site ran at start.
#pragma once

#include <pybind11/pybind11.h>

namespace orvel::host {

// Before the host starts: leaves site out of the start.
void defer_site(PyConfig &config);

// Right after the host started, before anything runs in it: sys.flags reads
// as after a start that imported site (the host's child processes would
// otherwise start with -S). False with the host's error set on failure.
bool site_deferred();

// Imports site (and then points sys.executable at the host's own
// interpreter) unless that was done; later calls do nothing. False with the
// host's error set when the import fails.
bool complete_site_raw();
// The same for C++ callers: throws pybind11::error_already_set.
void complete_site();

// Hands the error held by `error` back to the host, which prints it with its
// traceback through sys.excepthook as it prints an uncaught error; site has
// run first.
void print_traceback(pybind11::error_already_set &error);

// Whether importing the module `name`, which sys.modules lacks, may depend
// on site's work: false for the host's builtin and frozen modules. False
// with the host's error set when the host cannot tell.
bool import_needs_site(PyObject *name, bool *needs);

// Appends `entry` (a str) to sys.path unless an equal text is there; while
// site waits, after site's entries when it has run. False with the host's
// error set on failure.
bool append_to_path(PyObject *entry);

}  // namespace orvel::host
