// Loading orvel modules: the import hook "__import__" of orvel namespaces.
//
// A dotted name a.b names the file a/b.ov relative to the working directory.
// The first import of a name runs its file in a fresh namespace; the module
// is registered under its name and every later import binds it (see "One
// module per name" below). When no orvel module can be loaded the host's
// own import is used.
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "host/interpreter.h"
#include "host/site.h"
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
bool prepare_leaf(PyObject *leaf, PyObject *globals, PyObject *file) {
    py::object argv_key = steal(PyUnicode_FromString("ARGV"));
    if (!argv_key) return false;
    py::object argv = steal(PyObject_GetItem(globals, argv_key.ptr()));
    if (!argv) return false;
    py::object fname = steal(PyUnicode_FromString(""));
    if (!fname) return false;
    py::object g = steal(create_globals_raw(argv.ptr(), fname.ptr()));
    if (!g || PyDict_Update(leaf, g.ptr()) < 0) return false;
    return PyDict_SetItemString(leaf, "__file__", file) == 0;
}

// ---- One module per name ----------------------------------------------------
//
// Every orvel module is loaded once per process and entered in sys.modules
// under its dotted name, as the host enters its own: later `using`
// statements of the name, from any importer, bind the same module object,
// and a module that is still running (an import cycle) is bound as it
// stands. Where the name is already taken in sys.modules by a module that is
// not orvel's (the host's math, which the runtime itself has imported), the
// orvel module, which comes first for orvel programs, is kept in a registry
// of its own instead, so that the host's library keeps its module.
//
// An orvel module is recognised by its loader, `orvel_loader()`. Through
// the loader and a finder on sys.meta_path that answers for orvel modules
// alone, importlib.reload runs a module's file again in its namespace.

PyObject *shadowing_modules() {
    static PyObject *registry = PyDict_New();  // process life
    if (registry == nullptr && PyErr_Occurred() == nullptr) PyErr_NoMemory();
    return registry;
}

PyObject *orvel_loader();

bool is_orvel_module(PyObject *module) {
    if (module == nullptr || !PyModule_Check(module)) return false;
    PyObject *loader = PyDict_GetItemString(PyModule_GetDict(module), "__loader__");  // borrowed
    return loader != nullptr && loader == orvel_loader();
}

// The orvel module registered under `name` (borrowed), or null (no error).
PyObject *registered(PyObject *name) {
    PyObject *in_sys = PyDict_GetItem(PyImport_GetModuleDict(), name);
    if (is_orvel_module(in_sys)) return in_sys;
    PyObject *registry = shadowing_modules();
    PyObject *own = registry != nullptr ? PyDict_GetItem(registry, name) : nullptr;
    PyErr_Clear();
    return own;
}

// True when the host has a module of the top-level name of `name` (imported,
// or found by its finders, a bare directory aside): orvel modules of that name stay out of
// sys.modules, where the host's library would find them in place of its own.
// When the host's search fails, the name counts as taken.
bool host_has_module(PyObject *name) {
    py::object dot = steal(PyUnicode_FromString("."));
    py::object top = dot ? steal(PyUnicode_Partition(name, dot.ptr())) : py::object();
    if (!top) return PyErr_Clear(), true;
    PyObject *first = PyTuple_GET_ITEM(top.ptr(), 0);
    PyObject *imported = PyDict_GetItem(PyImport_GetModuleDict(), first);
    if (imported != nullptr) return !is_orvel_module(imported);
    py::object bootstrap = steal(import_host("_frozen_importlib"));
    py::object find = bootstrap ? steal(PyObject_GetAttrString(bootstrap.ptr(), "_find_spec")) : py::object();
    py::object spec = find ? steal(PyObject_CallFunctionObjArgs(find.ptr(), first, Py_None, nullptr)) : py::object();
    if (!spec) return PyErr_Clear(), true;
    if (spec.is_none()) return false;
    // A directory without a module of its own (a namespace package, which
    // has no origin) is what the modules before an orvel leaf stand for.
    py::object origin = steal(PyObject_GetAttrString(spec.ptr(), "origin"));
    if (!origin) return PyErr_Clear(), true;
    return !origin.is_none();
}

bool register_module(PyObject *name, PyObject *module) {
    if (!host_has_module(name)) return PyDict_SetItem(PyImport_GetModuleDict(), name, module) == 0;
    PyObject *registry = shadowing_modules();
    return registry != nullptr && PyDict_SetItem(registry, name, module) == 0;
}

// Removes `module` from where it is registered; the current error stays.
void unregister_module(PyObject *name, PyObject *module) {
    py::error_scope keep;
    for (PyObject *registry : {PyImport_GetModuleDict(), shadowing_modules()})
        if (registry != nullptr && PyDict_GetItem(registry, name) == module) PyDict_DelItem(registry, name);
    PyErr_Clear();
}

// The host's module specification of an orvel module: its name, orvel's
// loader and the file it runs (`origin`), or, for the modules before the
// leaf of a dotted name, the directory they stand for as their search path.
py::object module_spec(PyObject *name, PyObject *origin, bool package) {
    py::object bootstrap = steal(import_host("_frozen_importlib"));
    if (!bootstrap) return {};
    py::object spec_class = steal(PyObject_GetAttrString(bootstrap.ptr(), "ModuleSpec"));
    if (!spec_class) return {};
    py::object args = steal(PyTuple_Pack(2, name, orvel_loader()));
    py::object kwargs = steal(PyDict_New());
    if (!args || !kwargs) return {};
    if (!package && PyDict_SetItemString(kwargs.ptr(), "origin", origin) < 0) return {};
    if (package && PyDict_SetItemString(kwargs.ptr(), "is_package", Py_True) < 0) return {};
    py::object spec = steal(PyObject_Call(spec_class.ptr(), args.ptr(), kwargs.ptr()));
    if (!spec) return {};
    if (!package && PyObject_SetAttrString(spec.ptr(), "has_location", Py_True) < 0) return {};
    if (package) {
        py::object search = steal(PyList_New(1));
        if (!search) return {};
        PyList_SET_ITEM(search.ptr(), 0, py::object(borrow(origin)).release().ptr());
        if (PyObject_SetAttrString(spec.ptr(), "submodule_search_locations", search.ptr()) < 0) return {};
    }
    return spec;
}

// Gives `module` the standard entries the host's import gives a module it
// loads: its loader, its specification, the package it belongs to, and for
// a package its search path.
bool set_module_entries(PyObject *module, PyObject *name, PyObject *origin, bool package) {
    PyObject *d = PyModule_GetDict(module);
    py::object spec = module_spec(name, origin, package);
    if (!spec) return false;
    py::object parent = steal(PyObject_GetAttrString(spec.ptr(), "parent"));
    if (!parent || PyDict_SetItemString(d, "__loader__", orvel_loader()) < 0 ||
        PyDict_SetItemString(d, "__spec__", spec.ptr()) < 0 || PyDict_SetItemString(d, "__package__", parent.ptr()) < 0)
        return false;
    if (!package) return true;
    py::object search = steal(PyObject_GetAttrString(spec.ptr(), "submodule_search_locations"));
    return search && PyDict_SetItemString(d, "__path__", search.ptr()) == 0;
}

// Runs the orvel source file `path` in the namespace of `module`, through
// the compiled-code cache. The file's code is compiled under `path`, the
// name its errors show.
bool run_module_file(PyObject *module, const std::string &path) {
    try {
        std::string text = read_source_file(path);
        Parser parser;
        execute(compile_file(parser, text, path), PyModule_GetDict(module));
        return true;
    } catch (...) {
        host::set_host_error_from_current_exception();
        return false;
    }
}

// ---- The loader and the finder that reload uses -------------------------------

// loader.create_module(spec): None, the host's default module.
PyObject *loader_create_module(PyObject *, PyObject *) { Py_RETURN_NONE; }

// loader.exec_module(module): runs the module's file again in its namespace.
PyObject *loader_exec_module(PyObject *, PyObject *module) {
    PyObject *file = PyModule_Check(module) ? PyDict_GetItemString(PyModule_GetDict(module), "__file__") : nullptr;
    if (file == nullptr || !PyUnicode_Check(file)) {
        PyErr_SetString(PyExc_ImportError, "exec_module() needs an orvel module with its file");
        return nullptr;
    }
    py::object bytes = steal(PyUnicode_EncodeFSDefault(file));
    if (!bytes) return nullptr;
    std::string path(PyBytes_AS_STRING(bytes.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(bytes.ptr())));
    if (!run_module_file(module, path)) return nullptr;
    Py_RETURN_NONE;
}

// finder.find_spec(name, path=None, target=None): a specification only for
// an orvel module being reloaded (the target), so that no other import of
// the host's ever finds an orvel file.
PyObject *finder_find_spec(PyObject *, PyObject *const *args, Py_ssize_t nargs) {
    if (nargs < 3 || !is_orvel_module(args[2])) Py_RETURN_NONE;
    PyObject *d = PyModule_GetDict(args[2]);
    PyObject *spec = PyDict_GetItemString(d, "__spec__");  // borrowed
    if (spec == nullptr || spec == Py_None) Py_RETURN_NONE;
    py::object same = steal(PyObject_GetAttrString(spec, "name"));
    if (!same) return nullptr;
    int equal = PyObject_RichCompareBool(same.ptr(), args[0], Py_EQ);
    if (equal < 0) return nullptr;
    if (equal == 0) Py_RETURN_NONE;
    return Py_NewRef(spec);
}

PyMethodDef kLoaderMethods[] = {
    {"create_module", loader_create_module, METH_O, nullptr},
    {"exec_module", loader_exec_module, METH_O, nullptr},
    {"find_spec", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(finder_find_spec)), METH_FASTCALL,
     nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kLoaderSlots[] = {
    {Py_tp_methods, kLoaderMethods},
    {0, nullptr},
};

PyType_Spec kLoaderSpec = {"orvel.ModuleLoader", sizeof(PyObject), 0, Py_TPFLAGS_DEFAULT, kLoaderSlots};

// The loader of orvel modules, which is also their finder on sys.meta_path
// (first, as it answers for nothing but orvel modules). Made once; borrowed.
PyObject *orvel_loader() {
    static PyObject *loader = [] {
        py::object type = steal(PyType_FromSpec(&kLoaderSpec));
        PyObject *obj = type ? PyObject_CallNoArgs(type.ptr()) : nullptr;
        PyObject *meta_path = obj != nullptr ? PySys_GetObject("meta_path") : nullptr;  // borrowed
        if (meta_path != nullptr && PyList_Check(meta_path) && PyList_Insert(meta_path, 0, obj) < 0) PyErr_Clear();
        return obj;
    }();
    return loader;
}

// ---- Loading -------------------------------------------------------------------

// The dotted names of a chain: a, a.b, a.b.c for the parts a, b, c.
std::vector<py::object> chain_names(const std::vector<std::string> &parts) {
    std::vector<py::object> names;
    std::string qualified;
    for (size_t i = 0; i < parts.size(); ++i) {
        qualified += (i > 0 ? "." : "") + parts[i];
        names.push_back(steal(PyUnicode_FromStringAndSize(qualified.data(), static_cast<Py_ssize_t>(qualified.size()))));
        if (!names.back()) return {};
    }
    return names;
}

// Modules a load has registered, undone when it fails: (name, module).
using Registered = std::vector<std::pair<PyObject *, PyObject *>>;

// A module of the chain before its leaf: the registered one, or a new empty
// module standing for the directory of that name, registered.
py::object chain_module(PyObject *name, const std::string &dir, Registered *made) {
    if (PyObject *known = registered(name)) return borrow(known);
    py::object module = steal(PyModule_NewObject(name));
    if (!module) return {};
    py::object where = absolute_path(dir);
    if (!where || !set_module_entries(module.ptr(), name, where.ptr(), true) ||
        !register_module(name, module.ptr()))
        return {};
    made->emplace_back(name, module.ptr());
    return module;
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
    std::vector<py::object> names = chain_names(parts);
    if (names.empty()) return nullptr;
    PyObject *leaf_name = names.back().ptr();

    // The leaf registered under the name: loaded before, or still running
    // when an import cycle comes back to it. Otherwise its file must exist.
    py::object leaf = borrow(registered(leaf_name));
    const std::string path = module_path(parts);
    if (!leaf) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) {
            PyErr_Format(PyExc_FileNotFoundError, "no orvel module file %s", path.c_str());
            return nullptr;
        }
    }

    Registered made;
    auto undo = [&made] {
        for (size_t i = made.size(); i-- > 0;) unregister_module(made[i].first, made[i].second);
        return nullptr;
    };

    // The modules before the leaf, as the host imports a package before its
    // modules.
    *stage = Stage::Prepare;
    std::vector<py::object> modules;
    std::string dir;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        dir += (i > 0 ? "/" : "") + parts[i];
        modules.push_back(chain_module(names[i].ptr(), dir, &made));
        if (!modules.back()) return undo();
    }

    // A new leaf is registered before its file runs, so that a cycle finds
    // it; when the file fails, what this load registered is removed again.
    if (!leaf) {
        leaf = steal(PyModule_NewObject(leaf_name));
        if (!leaf) return undo();
        py::object file = absolute_path(path);
        if (!file || !prepare_leaf(PyModule_GetDict(leaf.ptr()), globals, file.ptr()) ||
            !set_module_entries(leaf.ptr(), leaf_name, file.ptr(), false) || !register_module(leaf_name, leaf.ptr()))
            return undo();
        made.emplace_back(leaf_name, leaf.ptr());
        *stage = Stage::Source;
        if (!run_module_file(leaf.ptr(), path)) return undo();
        *stage = Stage::Prepare;
    }
    modules.push_back(leaf);

    for (size_t i = 1; i < modules.size(); ++i)
        if (PyObject_SetAttrString(modules[i - 1].ptr(), parts[i].c_str(), modules[i].ptr()) < 0) return nullptr;
    if (modules.size() > 1 && fromlist != Py_None) {
        *stage = Stage::FromList;
        if (!apply_fromlist(PyModule_GetDict(modules.front().ptr()), PyModule_GetDict(leaf.ptr()), fromlist,
                            globals))
            return nullptr;
    }
    return modules.front().release().ptr();
}

// The host's own import (builtins.__import__ as the host started); borrowed,
// kept for the life of the process.
PyObject *host_import() {
    static PyObject *fn = [] {
        py::object builtins = steal(import_host("builtins"));
        return builtins ? PyObject_GetAttrString(builtins.ptr(), "__import__") : nullptr;
    }();
    if (fn == nullptr && PyErr_Occurred() == nullptr)
        PyErr_SetString(PyExc_RuntimeError, "the host's import is missing");
    return fn;
}

// An error taken out of the host's error indicator, normalized, and owned
// until it is put back (restore) or dropped.
struct HeldError {
    py::object type, value, trace;
};

HeldError take_error() {
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    PyErr_NormalizeException(&type, &value, &trace);
    return {steal(type), steal(value), steal(trace)};
}

void restore(HeldError &&error) {
    PyErr_Restore(error.type.release().ptr(), error.value.release().ptr(), error.trace.release().ptr());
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
    // What the import hands out (sys.modules, and the modules through it)
    // is as site leaves it.
    if (!host::complete_site_raw()) return nullptr;
    Stage stage;
    return load(name, globals, fromlist, &stage);
}

PyObject *local_import_raw(PyObject *name, PyObject *globals, PyObject *locals, PyObject *fromlist,
                           PyObject *level) {
    if (!host::complete_site_raw()) return nullptr;  // as for load_module_raw
    Stage stage = Stage::NoFile;
    HeldError orvel_error;
    if (PyUnicode_Check(name) && PyUnicode_GET_LENGTH(name) > 0) {
        py::object module = steal(load(name, globals, fromlist, &stage));
        if (module) return module.release().ptr();
        orvel_error = take_error();
        if (orvel_error.trace && orvel_error.value)
            PyException_SetTraceback(orvel_error.value.ptr(), orvel_error.trace.ptr());
    }
    PyObject *import = host_import();
    py::object result;
    if (import != nullptr) {
        PyObject *args[5] = {name, globals, locals, fromlist, level};
        result = steal(PyObject_Vectorcall(import, args, 5, nullptr));
    }
    if (result || !orvel_error.type) return result.release().ptr();
    // Both failed. An orvel module that exists but failed is reported as
    // itself when the host has no module of that name either; otherwise the
    // host's error stands, with the orvel failure as its context.
    bool orvel_failure = stage == Stage::Source || stage == Stage::FromList;
    HeldError host_error = take_error();
    if (orvel_failure && no_host_module(host_error.value.ptr(), name)) {
        restore(std::move(orvel_error));
        return nullptr;
    }
    if (host_error.value && orvel_error.value && PyExceptionInstance_Check(host_error.value.ptr()))
        PyException_SetContext(host_error.value.ptr(), orvel_error.value.release().ptr());  // steals the context
    restore(std::move(host_error));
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
    py::object empty = steal(PyTuple_New(0));
    py::object zero = steal(PyLong_FromLong(0));
    if (!empty || !zero) return nullptr;
    return local_import_raw(a[0], a[1] != nullptr ? a[1] : Py_None, a[2] != nullptr ? a[2] : Py_None,
                            a[3] != nullptr ? a[3] : empty.ptr(), a[4] != nullptr ? a[4] : zero.ptr());
}

}  // namespace detail

void forget_orvel_modules() {
    PyObject *modules = PyImport_GetModuleDict();
    py::list names = py::list(py::reinterpret_borrow<py::object>(modules));
    for (py::handle name : names)
        if (detail::is_orvel_module(PyDict_GetItem(modules, name.ptr())) && PyDict_DelItem(modules, name.ptr()) < 0)
            throw py::error_already_set();
    if (PyObject *registry = detail::shadowing_modules()) PyDict_Clear(registry);
}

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
