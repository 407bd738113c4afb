// One writer at a time for the host's text files.
//
// The host's text file (io.TextIOWrapper) is not safe to write from two
// threads at once: a write that comes in while another thread's write of the
// same file waits for its buffer (a full pipe, say) is lost, and the file's
// count of pending bytes no longer matches what it holds, so that a later
// write puts bytes that were never written (uninitialised memory) into the
// output. Tasks printing to one standard stream are exactly that case. The
// printing builtins and the final flush of the standard streams hold this
// lock while they write such a file.
//
// Only the host's own text file type takes the lock: a program's object with
// a "write" method runs the program's code, which could wait for a task that
// waits for the lock. A thread that already holds it (a text file whose
// buffer prints in its write) goes on without it.
#pragma once

#include <Python.h>

namespace orvel::host {

class TextWriteLock {
public:
    // Does not wait yet; `acquire` does.
    explicit TextWriteLock(PyObject *file);
    ~TextWriteLock();
    TextWriteLock(const TextWriteLock &) = delete;
    TextWriteLock &operator=(const TextWriteLock &) = delete;

    // Waits for the lock when `file` needs it, with the host's lock released
    // meanwhile, so that the writer holding it can finish. False, with the
    // host's error set, when a signal handler raised while waiting (Ctrl-C).
    bool acquire();

private:
    bool needed_;
    bool held_ = false;
};

}  // namespace orvel::host
