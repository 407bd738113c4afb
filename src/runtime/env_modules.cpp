// Loading orvel modules: the import hook "__import__" of orvel namespaces.
//
// A dotted name a.b names the file a/b.ov relative to the working directory.
// The file is parsed, compiled and run in a fresh namespace every time it is
// imported; the modules are not cached and not entered in sys.modules. When
// no orvel module can be loaded the host's own import is used.
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "host/interpreter.h"
#include "runtime/env.h"
#include "runtime/env_internal.h"

namespace orvel::env {

namespace {

ParseAndCompile g_compiler;

}  // namespace

void set_parse_and_compile(ParseAndCompile fn) { g_compiler = std::move(fn); }

namespace detail {

namespace {

PyObject *parse_and_compile_raw(const std::string &path) {
    if (!g_compiler) {
        PyErr_SetString(PyExc_RuntimeError, "orvel modules cannot be compiled: no compiler is registered");
        return nullptr;
    }
    try {
        py::object code = g_compiler(path);
        return code.release().ptr();
    } catch (...) {
        host::set_host_error_from_current_exception();
        return nullptr;
    }
}

// How far a load got before it failed.
enum class Stage {
    NoFile,   // there is no orvel file of that name
    Compile,  // the file exists; reading, parsing or compiling it failed
    Prepare,  // building the module's namespace failed
    Run,      // the module's own code failed
    FromList, // a requested name is missing
};

// The owned text of a str, or false with an error.
bool utf8(PyObject *s, std::string *out) {
    Py_ssize_t n = 0;
    const char *data = PyUnicode_AsUTF8AndSize(s, &n);
    if (data == nullptr) return false;
    out->assign(data, static_cast<size_t>(n));
    return true;
}

struct Owned {
    PyObject *p = nullptr;
    Owned() = default;
    explicit Owned(PyObject *o) : p(o) {}
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    Owned(Owned &&o) noexcept : p(std::exchange(o.p, nullptr)) {}
    ~Owned() { Py_XDECREF(p); }
    PyObject *release() { return std::exchange(p, nullptr); }
    explicit operator bool() const { return p != nullptr; }
};

PyObject *absolute_path(const std::string &path) {
    PyObject *posixpath = import_host("os.path");
    if (posixpath == nullptr) return nullptr;
    PyObject *abspath = PyObject_GetAttrString(posixpath, "abspath");
    Py_DECREF(posixpath);
    if (abspath == nullptr) return nullptr;
    PyObject *p = PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size()));
    PyObject *r = p != nullptr ? PyObject_CallOneArg(abspath, p) : nullptr;
    Py_XDECREF(p);
    Py_DECREF(abspath);
    return r;
}

// Copies the requested names from the leaf into the first module.
bool apply_fromlist(PyObject *first, PyObject *leaf, PyObject *fromlist, PyObject *globals) {
    Owned it(PyObject_GetIter(fromlist));
    if (!it) return false;
    while (true) {
        Owned entry(PyIter_Next(it.p));
        if (!entry) return PyErr_Occurred() == nullptr;
        if (PyUnicode_Check(entry.p) && PyUnicode_CompareWithASCIIString(entry.p, "*") == 0) {
            Owned items(PyDict_Items(leaf));
            if (!items) return false;
            for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.p); ++i) {
                PyObject *pair = PyList_GET_ITEM(items.p, i);
                PyObject *key = PyTuple_GET_ITEM(pair, 0);
                int known = PySequence_Contains(globals, key);
                if (known < 0) return false;
                if (known == 0 && PyDict_SetItem(first, key, PyTuple_GET_ITEM(pair, 1)) < 0) return false;
            }
            return true;
        }
        Owned value(PyObject_GetItem(leaf, entry.p));
        if (!value || PyObject_SetItem(first, entry.p, value.p) < 0) return false;
    }
}

PyObject *load(PyObject *name, PyObject *globals, PyObject *fromlist, Stage *stage) {
    *stage = Stage::NoFile;
    if (!PyUnicode_Check(name)) {
        PyErr_Format(PyExc_TypeError, "module name must be str, not %.200s", Py_TYPE(name)->tp_name);
        return nullptr;
    }
    std::string dotted;
    if (!utf8(name, &dotted)) return nullptr;
    if (dotted.empty()) {
        PyErr_SetString(PyExc_ValueError, "empty module name");
        return nullptr;
    }
    std::vector<std::string> parts;
    std::string path;
    size_t start = 0;
    while (true) {
        size_t dot = dotted.find('.', start);
        parts.push_back(dotted.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    for (size_t i = 0; i < parts.size(); ++i) path += (i > 0 ? "/" : "") + parts[i];
    path += ".ov";
#ifdef _WIN32
    for (char &c : path)
        if (c == '/') c = '\\';
#endif

    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) *stage = Stage::Compile;
    Owned code(parse_and_compile_raw(path));
    if (!code) return nullptr;
    if (!PyCode_Check(code.p)) {
        PyErr_Format(PyExc_TypeError, "compiling %s gave %.200s, not code", path.c_str(), Py_TYPE(code.p)->tp_name);
        return nullptr;
    }

    *stage = Stage::Prepare;
    std::vector<Owned> modules;
    std::string qualified;
    for (size_t i = 0; i < parts.size(); ++i) {
        qualified += (i > 0 ? "." : "") + parts[i];
        Owned modname(PyUnicode_FromStringAndSize(qualified.data(), static_cast<Py_ssize_t>(qualified.size())));
        if (!modname) return nullptr;
        Owned module(PyModule_NewObject(modname.p));
        if (!module) return nullptr;
        modules.push_back(std::move(module));
    }
    PyObject *leaf = PyModule_GetDict(modules.back().p);  // borrowed
    Owned argv_key(PyUnicode_FromString("ARGV"));
    if (!argv_key) return nullptr;
    Owned argv(PyObject_GetItem(globals, argv_key.p));
    if (!argv) return nullptr;
    Owned fname(PyUnicode_FromString(""));
    if (!fname) return nullptr;
    Owned g(create_globals_raw(argv.p, fname.p));
    if (!g || PyDict_Update(leaf, g.p) < 0) return nullptr;
    Owned file(absolute_path(path));
    if (!file || PyDict_SetItemString(leaf, "__file__", file.p) < 0) return nullptr;

    *stage = Stage::Run;
    Owned result(PyEval_EvalCode(code.p, leaf, leaf));
    if (!result) return nullptr;

    *stage = Stage::Prepare;
    for (size_t i = 1; i < modules.size(); ++i) {
        PyObject *prev = PyModule_GetDict(modules[i - 1].p);
        if (PyDict_SetItemString(prev, parts[i].c_str(), modules[i].p) < 0) return nullptr;
    }
    if (modules.size() > 1 && fromlist != Py_None) {
        *stage = Stage::FromList;
        if (!apply_fromlist(PyModule_GetDict(modules.front().p), leaf, fromlist, globals)) return nullptr;
    }
    return modules.front().release();
}

// The host's own import (builtins.__import__ as the host started).
PyObject *host_import() {
    static PyObject *fn = [] {
        PyObject *builtins = import_host("builtins");
        PyObject *f = builtins != nullptr ? PyObject_GetAttrString(builtins, "__import__") : nullptr;
        Py_XDECREF(builtins);
        return f;
    }();
    if (fn == nullptr && PyErr_Occurred() == nullptr)
        PyErr_SetString(PyExc_RuntimeError, "the host's import is missing");
    return fn;
}

// True when `error` (a normalized exception) is the host's report that no
// module `name` exists (or no module of a package that `name` lies in).
bool no_host_module(PyObject *error, PyObject *name) {
    if (error == nullptr || !PyErr_GivenExceptionMatches(error, PyExc_ModuleNotFoundError)) return false;
    Owned missing(PyObject_GetAttrString(error, "name"));
    if (!missing) {
        PyErr_Clear();
        return false;
    }
    if (!PyUnicode_Check(missing.p) || !PyUnicode_Check(name)) return false;
    std::string m, n;
    if (!utf8(missing.p, &m) || !utf8(name, &n)) {
        PyErr_Clear();
        return false;
    }
    return n == m || (n.size() > m.size() && n.compare(0, m.size(), m) == 0 && n[m.size()] == '.');
}

}  // namespace

PyObject *load_module_raw(PyObject *name, PyObject *globals, PyObject *fromlist, PyObject *) {
    Stage stage;
    return load(name, globals, fromlist, &stage);
}

PyObject *local_import_raw(PyObject *name, PyObject *globals, PyObject *locals, PyObject *fromlist,
                           PyObject *level) {
    Stage stage = Stage::NoFile;
    PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
    if (PyUnicode_Check(name) && PyUnicode_GET_LENGTH(name) > 0) {
        PyObject *module = load(name, globals, fromlist, &stage);
        if (module != nullptr) return module;
        PyErr_Fetch(&type, &value, &trace);
        PyErr_NormalizeException(&type, &value, &trace);
        if (trace != nullptr && value != nullptr) PyException_SetTraceback(value, trace);
    }
    PyObject *import = host_import();
    PyObject *result = nullptr;
    if (import != nullptr) {
        PyObject *args[5] = {name, globals, locals, fromlist, level};
        result = PyObject_Vectorcall(import, args, 5, nullptr);
    }
    if (result != nullptr || type == nullptr) {
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(trace);
        return result;
    }
    // Both failed. An orvel module that exists but failed is reported as
    // itself when the host has no module of that name either; otherwise the
    // host's error stands, with the orvel failure as its context.
    bool orvel_failure = stage == Stage::Compile || stage == Stage::Run || stage == Stage::FromList;
    PyObject *htype, *hvalue, *htrace;
    PyErr_Fetch(&htype, &hvalue, &htrace);
    PyErr_NormalizeException(&htype, &hvalue, &htrace);
    if (orvel_failure && no_host_module(hvalue, name)) {
        Py_XDECREF(htype);
        Py_XDECREF(hvalue);
        Py_XDECREF(htrace);
        PyErr_Restore(type, value, trace);
        return nullptr;
    }
    if (hvalue != nullptr && value != nullptr && PyExceptionInstance_Check(hvalue)) {
        PyException_SetContext(hvalue, value);  // steals value
        value = nullptr;
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(trace);
    PyErr_Restore(htype, hvalue, htrace);
    return nullptr;
}

// local_import(name, globals=None, locals=None, fromlist=(), level=0)
PyObject *fn_local_import(PyObject *, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    if (nargs == 5 && kwnames == nullptr) return local_import_raw(args[0], args[1], args[2], args[3], args[4]);
    PyObject *a[5];
    if (!bind_args("local_import", {"name", "globals", "locals", "fromlist", "level"}, 5, 1, false, args, nargs,
                   kwnames, a))
        return nullptr;
    Owned empty(PyTuple_New(0));
    Owned zero(PyLong_FromLong(0));
    if (!empty || !zero) return nullptr;
    return local_import_raw(a[0], a[1] != nullptr ? a[1] : Py_None, a[2] != nullptr ? a[2] : Py_None,
                            a[3] != nullptr ? a[3] : empty.p, a[4] != nullptr ? a[4] : zero.p);
}

}  // namespace detail

py::object parse_and_compile(const std::string &path) {
    PyObject *code = detail::parse_and_compile_raw(path);
    if (code == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(code);
}

py::object load_orvel_module(py::handle name, py::handle globals, py::handle fromlist, int level) {
    auto lvl = py::reinterpret_steal<py::object>(PyLong_FromLong(level));
    PyObject *m = detail::load_module_raw(name.ptr(), globals.ptr(), fromlist.ptr(), lvl.ptr());
    if (m == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(m);
}

py::object local_import(py::handle name, py::handle globals, py::handle locals, py::handle fromlist, int level) {
    auto lvl = py::reinterpret_steal<py::object>(PyLong_FromLong(level));
    PyObject *m = detail::local_import_raw(name.ptr(), globals.ptr(), locals.ptr(), fromlist.ptr(), lvl.ptr());
    if (m == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(m);
}

}  // namespace orvel::env
