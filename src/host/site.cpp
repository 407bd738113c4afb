#include "host/site.h"

#include <unistd.h>

#include "host/interpreter.h"

namespace orvel::host {

namespace {

enum class SiteState { Waiting, Running, Done };

SiteState g_state = SiteState::Done;  // until the host starts without site
// The entries appended to sys.path while site waits (a host list, strong;
// released when site has run).
PyObject *g_pending_path = nullptr;

// Points sys.executable at the Python interpreter that belongs to the
// libpython in use (<base prefix>/bin/pythonX.Y), when it exists.
void set_host_executable() {
    PyObject *prefix = PySys_GetObject("base_prefix");  // borrowed
    if (prefix == nullptr || !PyUnicode_Check(prefix)) return;
    py::object exe = steal(PyUnicode_FromFormat("%U/bin/python%d.%d", prefix, PY_MAJOR_VERSION, PY_MINOR_VERSION));
    if (!exe) {
        PyErr_Clear();
        return;
    }
    const char *path = PyUnicode_AsUTF8(exe.ptr());
    if (path != nullptr && access(path, X_OK) == 0) {
        PySys_SetObject("executable", exe.ptr());
        PySys_SetObject("_base_executable", exe.ptr());
    }
    PyErr_Clear();
}

// Sets the field `name` of sys.flags to `value`. The flags are a struct
// sequence that no code has seen yet; the host sets them in place the same
// way when its configuration changes.
bool set_flag(const char *name, long value) {
    PyObject *flags = PySys_GetObject("flags");  // borrowed
    if (flags == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "sys.flags is missing");
        return false;
    }
    py::object fields = steal(PyObject_GetAttrString(reinterpret_cast<PyObject *>(Py_TYPE(flags)), "__match_args__"));
    py::object key = steal(PyUnicode_FromString(name));
    if (!fields || !key) return false;
    Py_ssize_t index = PySequence_Index(fields.ptr(), key.ptr());
    if (index < 0) return false;
    PyObject *number = PyLong_FromLong(value);
    if (number == nullptr) return false;
    PyObject *old = PyStructSequence_GetItem(flags, index);
    PyStructSequence_SetItem(flags, index, number);
    Py_XDECREF(old);
    return true;
}

// Appends `entry` to sys.path unless an equal text is there.
bool append_new_entry(PyObject *entry) {
    PyObject *path = PySys_GetObject("path");  // borrowed
    if (path == nullptr || !PyList_Check(path)) return true;
    int has = PySequence_Contains(path, entry);
    return has == 1 || (has == 0 && PyList_Append(path, entry) == 0);
}

bool import_site() {
    PyObject *site = import_module_raw("site");
    Py_XDECREF(site);
    return site != nullptr;
}

// The entries that waited, appended after site's.
bool append_pending() {
    py::object pending = steal(g_pending_path);
    g_pending_path = nullptr;
    if (!pending) return true;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(pending.ptr()); ++i)
        if (!append_new_entry(PyList_GET_ITEM(pending.ptr(), i))) return false;
    return true;
}

// Whether the module `name` is loaded already or is one of the host's
// builtin or frozen modules, which its finders try before sys.path.
bool held_by_host(PyObject *imp, PyObject *name, bool *held) {
    py::object loaded = steal(PyImport_GetModule(name));
    *held = bool(loaded);
    if (*held || PyErr_Occurred()) return !PyErr_Occurred();
    for (const char *test : {"is_builtin", "is_frozen"}) {
        py::object found = steal(PyObject_CallMethod(imp, test, "O", name));
        int yes = found ? PyObject_IsTrue(found.ptr()) : -1;
        if (yes < 0) return false;
        if (yes) return *held = true;
    }
    return true;
}

}  // namespace

void defer_site(PyConfig &config) { config.site_import = 0; }

bool site_deferred() {
    if (!set_flag("no_site", 0)) return false;
    g_pending_path = PyList_New(0);
    if (g_pending_path == nullptr) return false;
    g_state = SiteState::Waiting;
    return true;
}

bool complete_site_raw() {
    if (g_state != SiteState::Waiting) return true;
    g_state = SiteState::Running;
    bool ok = import_site();
    g_state = SiteState::Done;
    set_host_executable();
    return append_pending() && ok;
}

void complete_site() {
    if (!complete_site_raw()) throw py::error_already_set();
}

void print_traceback(py::error_already_set &error) {
    // A failure of site's import was reported where it happened; the error
    // to print is the one in hand.
    if (!complete_site_raw()) PyErr_Clear();
    error.restore();
    PyErr_Print();
}

bool import_needs_site(PyObject *name, bool *needs) {
    *needs = false;
    if (g_state != SiteState::Waiting) return true;
    py::object imp = steal(PyImport_GetModule(py::str("_imp").ptr()));
    if (!imp) {
        *needs = true;
        return PyErr_Occurred() == nullptr;
    }
    // The modules of a dotted name are imported in turn, each of them from
    // sys.modules or by the host's finders.
    py::object dot = steal(PyUnicode_FromString("."));
    py::object parts = dot ? steal(PyUnicode_Split(name, dot.ptr(), -1)) : py::object();
    if (!parts) return false;
    py::object prefix;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(parts.ptr()) && !*needs; ++i) {
        PyObject *part = PyList_GET_ITEM(parts.ptr(), i);
        prefix = prefix ? steal(PyUnicode_FromFormat("%U.%U", prefix.ptr(), part)) : borrow(part);
        if (!prefix) return false;
        bool own = false;
        if (!held_by_host(imp.ptr(), prefix.ptr(), &own)) return false;
        *needs = !own;
    }
    return true;
}

bool append_to_path(PyObject *entry) {
    if (g_state == SiteState::Done) return append_new_entry(entry);
    int has = PySequence_Contains(g_pending_path, entry);
    return has == 1 || (has == 0 && PyList_Append(g_pending_path, entry) == 0);
}

}  // namespace orvel::host
