#include "host/interpreter.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <new>
#include <stdexcept>

#include "ast/ast.h"
#include "ast/deep_stack.h"
#include "base/error.h"
#include "host/site.h"
#include "host/text_write_lock.h"

namespace orvel::host {

namespace {

bool g_started = false;
bool g_finished = false;  // shut down; the host cannot start again
PyObject *g_syntax_error = nullptr;  // strong, never released

bool env_flag(const char *name) {
    const char *v = std::getenv(name);
    return v != nullptr && *v != '\0';
}

std::string utf8_of(PyObject *str) {
    Py_ssize_t size = 0;
    const char *data = PyUnicode_AsUTF8AndSize(str, &size);
    if (data != nullptr) return std::string(data, static_cast<size_t>(size));
    PyErr_Clear();
    py::object bytes = steal(PyUnicode_AsEncodedString(str, "utf-8", "backslashreplace"));
    if (!bytes) {
        PyErr_Clear();
        return "<unprintable>";
    }
    return std::string(PyBytes_AS_STRING(bytes.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(bytes.ptr())));
}

}  // namespace

void ensure_started() {
    if (g_started) return;
    if (g_finished) throw std::runtime_error("the Python host was shut down and cannot start again");
    if (!Py_IsInitialized()) {
#ifdef ORVEL_HOST_MALLOC
        // The sanitizer build: the host allocates with malloc, so that the
        // address sanitizer sees a host object used after it was freed.
        PyPreConfig preconfig;
        PyPreConfig_InitPythonConfig(&preconfig);
        preconfig.use_environment = 0;
        preconfig.allocator = PYMEM_ALLOCATOR_MALLOC;
        PyStatus pre = Py_PreInitialize(&preconfig);
        if (PyStatus_Exception(pre)) throw std::runtime_error("cannot prepare the Python host");
#endif
        PyConfig config;
        PyConfig_InitPythonConfig(&config);
        config.use_environment = 0;
        config.parse_argv = 0;
        config.install_signal_handlers = 1;
        if (env_flag("PYTHONUNBUFFERED")) config.buffered_stdio = 0;
        if (env_flag("PYTHONDONTWRITEBYTECODE")) config.write_bytecode = 0;
        defer_site(config);
        PyStatus status = Py_InitializeFromConfig(&config);
        PyConfig_Clear(&config);
        if (PyStatus_Exception(status)) {
            std::string msg = "cannot start the Python host";
            if (status.err_msg != nullptr) msg += std::string(": ") + status.err_msg;
            throw std::runtime_error(msg);
        }
        if (!site_deferred()) throw py::error_already_set();
    }
    g_started = true;

    g_syntax_error = PyErr_NewException("orvel.SyntaxError", PyExc_ValueError, nullptr);
    if (g_syntax_error == nullptr) throw py::error_already_set();

    // orvel errors thrown through pybind11-wrapped functions reach the host
    // as their own classes rather than as RuntimeError.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const orvel::Error &e) {
            set_host_error(e);
        }
    });
}

bool started() { return g_started; }

namespace {

// The steps of shutdown before the host is finalised, or in place of its
// finalisation, each as the host's finalisation takes it. Their errors are
// reported as the host reports them there: as unraisable, on its standard
// error.

// Waits for the threads that are not daemons, through the host's threading
// module when a program imported it.
void wait_for_threads() {
    py::object threading = borrow(PyDict_GetItemString(PyImport_GetModuleDict(), "threading"));
    if (threading && !steal(PyObject_CallMethod(threading.ptr(), "_shutdown", nullptr)))
        PyErr_WriteUnraisable(threading.ptr());
}

// Runs the functions registered with the host's atexit module, once.
void run_exit_functions() {
    py::object atexit = steal(import_module_raw("atexit"));
    if (!atexit || !steal(PyObject_CallMethod(atexit.ptr(), "_run_exitfuncs", nullptr)))
        PyErr_WriteUnraisable(atexit.ptr());
}

// True when a thread other than the calling one has a host thread state.
bool other_threads_remain() {
    PyThreadState *self = PyThreadState_Get();
    for (PyThreadState *t = PyInterpreterState_ThreadHead(PyThreadState_GetInterpreter(self)); t != nullptr;
         t = PyThreadState_Next(t))
        if (t != self) return true;
    return false;
}

// Flushes sys.<name> unless it is unset, None or closed; false when that
// fails. A failure is reported when `report` is set (not for the standard
// error, where the report would go).
bool flush_stream(const char *name, bool report) {
    PyObject *stream = PySys_GetObject(name);  // borrowed
    if (stream == nullptr || stream == Py_None) return true;
    if (py::object closed = steal(PyObject_GetAttrString(stream, "closed"))) {
        if (PyObject_IsTrue(closed.ptr()) > 0) return true;
    }
    PyErr_Clear();
    TextWriteLock one_writer(stream);
    if (one_writer.acquire() && steal(PyObject_CallMethod(stream, "flush", nullptr))) return true;
    if (report)
        PyErr_WriteUnraisable(stream);
    else
        PyErr_Clear();
    return false;
}

// The host's final flush of its standard streams: 0, or -1 when one failed.
int flush_standard_streams() {
    bool out = flush_stream("stdout", true);
    bool err = flush_stream("stderr", false);
    return out && err ? 0 : -1;
}

}  // namespace

int shutdown() {
    if (!g_started || !Py_IsInitialized()) return 0;
    wait_for_threads();
    run_exit_functions();
    int status = other_threads_remain() ? flush_standard_streams() : Py_FinalizeEx();
    g_started = false;
    g_finished = true;
    g_syntax_error = nullptr;
    return status;
}

PyObject *import_module_raw(const char *name) {
    PyObject *key = PyUnicode_FromString(name);
    if (key == nullptr) return nullptr;
    PyObject *m = PyImport_GetModule(key);
    bool needs_site = false;
    if (m == nullptr && !PyErr_Occurred() && import_needs_site(key, &needs_site) &&
        (!needs_site || complete_site_raw())) {
        PyObject *top = PyImport_ImportModuleLevelObject(key, nullptr, nullptr, nullptr, 0);
        if (top != nullptr) {
            Py_DECREF(top);
            m = PyImport_GetModule(key);
            if (m == nullptr && !PyErr_Occurred()) PyErr_Format(PyExc_ImportError, "cannot import %s", name);
        }
    }
    Py_DECREF(key);
    return m;
}

py::module_ import_module(const char *name) {
    PyObject *m = import_module_raw(name);
    if (m == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::module_>(m);
}

void write_stream(const char *stream, py::handle str) {
    // Looked up in sys itself, not imported: an import from the namespace of
    // a running orvel program would look for an orvel module first.
    PyObject *s = PySys_GetObject(stream);  // borrowed
    if (s == nullptr || s == Py_None) return;
    py::handle(s).attr("write")(str);
    py::handle(s).attr("flush")();
}

void write_stream(const char *stream, std::string_view text) {
    py::object str = steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape"));
    if (!str) throw py::error_already_set();
    write_stream(stream, str);
}

PyObject *syntax_error_class() {
    ensure_started();
    return g_syntax_error;
}

void set_syntax_error(const std::string &text) {
    py::object msg = steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape"));
    if (msg) PyErr_SetObject(syntax_error_class(), msg.ptr());
}

void throw_syntax_error(const std::string &text) {
    set_syntax_error(text);
    throw py::error_already_set();
}

PyObject *error_class_for(const std::string &type_name) {
    if (type_name == "SyntaxError") return syntax_error_class();
    static std::map<std::string, PyObject *> classes;  // strong, never released
    auto it = classes.find(type_name);
    if (it != classes.end()) return it->second;
    std::string qualified = "orvel." + type_name;
    PyObject *cls = PyErr_NewException(qualified.c_str(), PyExc_Exception, nullptr);
    if (cls == nullptr) {
        PyErr_Clear();
        return PyExc_RuntimeError;
    }
    classes.emplace(type_name, cls);
    return cls;
}

void set_host_error(const orvel::Error &error) {
    std::string text = error.text();
    py::object msg = steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape"));
    if (msg) PyErr_SetObject(error_class_for(error.type_name()), msg.ptr());
}

void set_host_error_from_current_exception() noexcept {
    try {
        throw;
    } catch (py::error_already_set &e) {
        e.restore();
    } catch (const orvel::Error &e) {
        set_host_error(e);
    } catch (const py::builtin_exception &e) {
        e.set_error();
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (const std::exception &e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unknown error");
    }
}

Failure describe(py::handle exception) {
    Failure f;
    PyObject *exc = exception.ptr();
    if (exc == nullptr) return f;
    PyTypeObject *type = PyType_Check(exc) ? reinterpret_cast<PyTypeObject *>(exc) : Py_TYPE(exc);
    if (py::object name = steal(PyType_GetName(type))) {
        f.type_name = utf8_of(name.ptr());
    } else {
        PyErr_Clear();
        f.type_name = type->tp_name;
    }
    if (PyType_Check(exc)) return f;
    if (py::object text = steal(PyObject_Str(exc))) {
        f.text = utf8_of(text.ptr());
    } else {
        PyErr_Clear();
        f.text = "<exception str() failed>";
    }
    return f;
}

Failure describe(const py::error_already_set &error) {
    if (error.value()) return describe(error.value());
    return describe(error.type());
}

Failure describe_current() {
    if (PyErr_Occurred() == nullptr) return {};
    // Taken out of the indicator to be looked at; the scope puts it back.
    py::error_scope error;
    PyErr_NormalizeException(&error.type, &error.value, &error.trace);
    return describe(error.value != nullptr ? error.value : error.type);
}

std::string failure_line(const Failure &failure) { return failure.type_name + ": " + failure.text; }

bool is_system_exit(const py::error_already_set &error) { return error.matches(PyExc_SystemExit); }

int system_exit_status(py::handle exception) {
    PyObject *exc = exception.ptr();
    if (exc == nullptr || exc == Py_None) return 0;
    py::object code;
    if (PyExceptionInstance_Check(exc)) {
        code = steal(PyObject_GetAttrString(exc, "code"));
        if (!code) PyErr_Clear();
    }
    if (!code) code = borrow(exc);
    if (code.is_none()) return 0;
    if (PyLong_Check(code.ptr())) {
        int status = static_cast<int>(PyLong_AsLong(code.ptr()));
        PyErr_Clear();
        return status;
    }
    PyObject *err = PySys_GetObject("stderr");  // borrowed
    if (err != nullptr && err != Py_None) {
        if (PyFile_WriteObject(code.ptr(), err, Py_PRINT_RAW) < 0 || PyFile_WriteString("\n", err) < 0)
            PyErr_Clear();
    }
    return 1;
}

bool writes_in_decimal(PyObject *integer) {
    // 10 ** kMaxDecimalDigits, the least integer of one digit more; kept
    // for the life of the process.
    static PyObject *too_long = nullptr;
    if (!too_long) {
        py::object ten = steal(PyLong_FromLong(10));
        py::object digits = steal(PyLong_FromSize_t(ast::kMaxDecimalDigits));
        if (!ten || !digits) throw py::error_already_set();
        too_long = PyNumber_Power(ten.ptr(), digits.ptr(), Py_None);
        if (!too_long) throw py::error_already_set();
    }
    py::object magnitude = steal(PyNumber_Absolute(integer));
    if (!magnitude) throw py::error_already_set();
    int within = PyObject_RichCompareBool(magnitude.ptr(), too_long, Py_LT);
    if (within < 0) throw py::error_already_set();
    return within == 1;
}

void with_unlimited_integer_text(const std::function<void()> &fn) {
    py::module_ sys = import_module("sys");
    py::object found = sys.attr("get_int_max_str_digits")();
    sys.attr("set_int_max_str_digits")(0);
    try {
        fn();
    } catch (...) {
        py::error_scope keep;  // the error in flight stays as it is
        if (!steal(PyObject_CallMethod(sys.ptr(), "set_int_max_str_digits", "O", found.ptr()))) PyErr_Clear();
        throw;
    }
    sys.attr("set_int_max_str_digits")(found);
}

namespace {

// The host counts its own recursion against its recursion limit, which is
// sized for Python programs (1,000): converting a tree object to its
// compiler's form counts one per level, its compiler's scope and folding
// walks three per level (against three times the limit), its tree dump and
// disassembly a few Python frames per level. Walks over trees within the
// front end's nesting limit get this many counts per level of that limit
// on top, so that its "too deeply nested" is the only bound they meet.
constexpr int kHostCountsPerLevel = 4;

// Raises the host's recursion limit by `extra` for its life. The limit it
// found comes back unless something set another one meanwhile (a task of
// the program, while the walk let go of the host's lock).
class RecursionRoom {
public:
    explicit RecursionRoom(int extra) : found_(Py_GetRecursionLimit()), raised_(found_ + extra) {
        Py_SetRecursionLimit(raised_);
    }
    ~RecursionRoom() {
        if (Py_GetRecursionLimit() == raised_) Py_SetRecursionLimit(found_);
    }
    RecursionRoom(const RecursionRoom &) = delete;
    RecursionRoom &operator=(const RecursionRoom &) = delete;

private:
    int found_, raised_;
};

}  // namespace

void with_tree_recursion(const std::function<void()> &fn) {
    RecursionRoom room(kHostCountsPerLevel * ast::kMaxNesting);
    fn();
}

}  // namespace orvel::host
