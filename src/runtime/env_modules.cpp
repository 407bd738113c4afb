// Loading orvel modules: the import hook "__import__" of orvel namespaces.
//
// A dotted name a.b names the file a/b.ov relative to the working directory.
// The file is read and run in a fresh namespace every time it is imported;
// the modules are not cached and not entered in sys.modules. When no orvel
// module can be loaded the host's own import is used.
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "host/interpreter.h"
#include "frontend/parser.h"
#include "runtime/env.h"
#include "runtime/env_internal.h"
#include "runtime/run_source.h"
#include "runtime/source.h"

namespace orvel::env {

namespace detail {

namespace {

// How far a load got before it failed.
enum class Stage {
    NoFile,    // there is no orvel file of that name
    Source,    // the file exists; reading, parsing, compiling or running it failed
    Prepare,   // building the modules or the module's namespace failed
    FromList,  // a requested name is missing
};

// The owned text of a str, or false with an error.
bool utf8(PyObject *s, std::string *out) {
    Py_ssize_t n = 0;
    const char *data = PyUnicode_AsUTF8AndSize(s, &n);
    if (data == nullptr) return false;
    out->assign(data, static_cast<size_t>(n));
    return true;
}

// The path of an orvel module's file: a/b.ov for the parts a and b.
std::string module_path(const std::vector<std::string> &parts) {
    std::string path;
    for (size_t i = 0; i < parts.size(); ++i) path += (i > 0 ? "/" : "") + parts[i];
    return path + ".ov";
}

py::object absolute_path(const std::string &path) {
    py::object posixpath = steal(import_host("os.path"));
    if (!posixpath) return {};
    py::object abspath = steal(PyObject_GetAttrString(posixpath.ptr(), "abspath"));
    if (!abspath) return {};
    py::object p = steal(PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
    if (!p) return {};
    return steal(PyObject_CallOneArg(abspath.ptr(), p.ptr()));
}

// Copies the requested names from the leaf into the first module.
bool apply_fromlist(PyObject *first, PyObject *leaf, PyObject *fromlist, PyObject *globals) {
    py::object it = steal(PyObject_GetIter(fromlist));
    if (!it) return false;
    while (true) {
        py::object entry = steal(PyIter_Next(it.ptr()));
        if (!entry) return PyErr_Occurred() == nullptr;
        if (PyUnicode_Check(entry.ptr()) && PyUnicode_CompareWithASCIIString(entry.ptr(), "*") == 0) {
            py::object items = steal(PyDict_Items(leaf));
            if (!items) return false;
            for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.ptr()); ++i) {
                PyObject *pair = PyList_GET_ITEM(items.ptr(), i);
                PyObject *key = PyTuple_GET_ITEM(pair, 0);
                int known = PySequence_Contains(globals, key);
                if (known < 0) return false;
                if (known == 0 && PyDict_SetItem(first, key, PyTuple_GET_ITEM(pair, 1)) < 0) return false;
            }
            return true;
        }
        py::object value = steal(PyObject_GetItem(leaf, entry.ptr()));
        if (!value || PyObject_SetItem(first, entry.ptr(), value.ptr()) < 0) return false;
    }
}

// Makes the module namespace of the leaf: orvel's builtins (with the
// importer's ARGV) and "__file__", the file's absolute path.
bool prepare_leaf(PyObject *leaf, PyObject *globals, const std::string &path) {
    py::object argv_key = steal(PyUnicode_FromString("ARGV"));
    if (!argv_key) return false;
    py::object argv = steal(PyObject_GetItem(globals, argv_key.ptr()));
    if (!argv) return false;
    py::object fname = steal(PyUnicode_FromString(""));
    if (!fname) return false;
    py::object g = steal(create_globals_raw(argv.ptr(), fname.ptr()));
    if (!g || PyDict_Update(leaf, g.ptr()) < 0) return false;
    py::object file = absolute_path(path);
    return file && PyDict_SetItemString(leaf, "__file__", file.ptr()) == 0;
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
    size_t start = 0;
    while (true) {
        size_t dot = dotted.find('.', start);
        parts.push_back(dotted.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    const std::string path = module_path(parts);
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) *stage = Stage::Source;
    std::string text;
    try {
        text = read_source_file(path);
    } catch (...) {
        host::set_host_error_from_current_exception();
        return nullptr;
    }

    *stage = Stage::Prepare;
    std::vector<py::object> modules;
    std::string qualified;
    for (size_t i = 0; i < parts.size(); ++i) {
        qualified += (i > 0 ? "." : "") + parts[i];
        py::object modname =
            steal(PyUnicode_FromStringAndSize(qualified.data(), static_cast<Py_ssize_t>(qualified.size())));
        if (!modname) return nullptr;
        py::object module = steal(PyModule_NewObject(modname.ptr()));
        if (!module) return nullptr;
        modules.push_back(std::move(module));
    }
    PyObject *leaf = PyModule_GetDict(modules.back().ptr());  // borrowed
    if (!prepare_leaf(leaf, globals, path)) return nullptr;

    *stage = Stage::Source;
    try {
        Parser parser;
        execute(compile_file(parser, text, path), leaf);
    } catch (...) {
        host::set_host_error_from_current_exception();
        return nullptr;
    }

    *stage = Stage::Prepare;
    for (size_t i = 1; i < modules.size(); ++i) {
        PyObject *prev = PyModule_GetDict(modules[i - 1].ptr());
        if (PyDict_SetItemString(prev, parts[i].c_str(), modules[i].ptr()) < 0) return nullptr;
    }
    if (modules.size() > 1 && fromlist != Py_None) {
        *stage = Stage::FromList;
        if (!apply_fromlist(PyModule_GetDict(modules.front().ptr()), leaf, fromlist, globals)) return nullptr;
    }
    return modules.front().release().ptr();
}

// The host's own import (builtins.__import__ as the host started); borrowed,
// kept for the life of the process.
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
    py::object missing = steal(PyObject_GetAttrString(error, "name"));
    if (!missing) {
        PyErr_Clear();
        return false;
    }
    if (!PyUnicode_Check(missing.ptr()) || !PyUnicode_Check(name)) return false;
    std::string m, n;
    if (!utf8(missing.ptr(), &m) || !utf8(name, &n)) {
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

// The hook runs on tasks' threads too: past the loader, its references stay
// raw (see env_internal.h).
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
    bool orvel_failure = stage == Stage::Source || stage == Stage::FromList;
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
    PyObject *empty = PyTuple_New(0);
    PyObject *zero = PyLong_FromLong(0);
    PyObject *r = nullptr;
    if (empty != nullptr && zero != nullptr)
        r = local_import_raw(a[0], a[1] != nullptr ? a[1] : Py_None, a[2] != nullptr ? a[2] : Py_None,
                             a[3] != nullptr ? a[3] : empty, a[4] != nullptr ? a[4] : zero);
    Py_XDECREF(empty);
    Py_XDECREF(zero);
    return r;
}

}  // namespace detail

py::object load_orvel_module(py::handle name, py::handle globals, py::handle fromlist, int level) {
    py::object lvl = host::steal(PyLong_FromLong(level));
    py::object m = host::steal(detail::load_module_raw(name.ptr(), globals.ptr(), fromlist.ptr(), lvl.ptr()));
    if (!m) throw py::error_already_set();
    return m;
}

py::object local_import(py::handle name, py::handle globals, py::handle locals, py::handle fromlist, int level) {
    py::object lvl = host::steal(PyLong_FromLong(level));
    py::object m =
        host::steal(detail::local_import_raw(name.ptr(), globals.ptr(), locals.ptr(), fromlist.ptr(), lvl.ptr()));
    if (!m) throw py::error_already_set();
    return m;
}

}  // namespace orvel::env
