#include "host/text_write_lock.h"

#include <pythread.h>

#include <atomic>

#include "host/interpreter.h"

namespace orvel::host {

namespace {

// Made on first use, under the host's lock, and kept until the process ends.
PyThread_type_lock g_lock = nullptr;
PyObject *g_text_file_type = nullptr;
// The thread that holds g_lock, 0 when none does. Threads read it without
// g_lock only to tell whether they are the holder themselves.
std::atomic<unsigned long> g_holder{0};

// False when the host cannot say what its text file type is; the write then
// goes on without the lock.
bool set_up() {
    if (g_lock != nullptr) return true;
    py::object io = steal(import_module_raw("_io"));
    py::object type = io ? steal(PyObject_GetAttrString(io.ptr(), "TextIOWrapper")) : py::object();
    PyThread_type_lock lock = type ? PyThread_allocate_lock() : nullptr;
    if (lock == nullptr) {
        PyErr_Clear();
        return false;
    }
    g_text_file_type = type.release().ptr();
    g_lock = lock;
    return true;
}

}  // namespace

TextWriteLock::TextWriteLock(PyObject *file)
    : needed_(set_up() && Py_TYPE(file) == reinterpret_cast<PyTypeObject *>(g_text_file_type) &&
              g_holder.load(std::memory_order_relaxed) != PyThread_get_thread_ident()) {}

bool TextWriteLock::acquire() {
    if (!needed_ || held_) return true;
    if (!PyThread_acquire_lock(g_lock, NOWAIT_LOCK)) {
        for (;;) {
            PyLockStatus status;
            Py_BEGIN_ALLOW_THREADS
            status = PyThread_acquire_lock_timed(g_lock, -1, 1);
            Py_END_ALLOW_THREADS
            if (status == PY_LOCK_ACQUIRED) break;
            if (PyErr_CheckSignals() < 0) return false;
        }
    }
    g_holder.store(PyThread_get_thread_ident(), std::memory_order_relaxed);
    held_ = true;
    return true;
}

TextWriteLock::~TextWriteLock() {
    if (!held_) return;
    g_holder.store(0, std::memory_order_relaxed);
    PyThread_release_lock(g_lock);
}

}  // namespace orvel::host
