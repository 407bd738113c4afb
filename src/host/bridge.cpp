#include "host/bridge.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "host/bridge_tables.h"
#include "host/compile_direct.h"
#include "host/interpreter.h"

namespace orvel::host {

namespace py = pybind11;

using detail::raise_pending;
using detail::tables;

namespace {

std::string dump_here(const ast::Node *module) {
    static PyObject *dump = nullptr;  // ast.dump, kept for the life of the process
    if (!dump) {
        py::object ast_module = steal(import_module_raw("ast"));
        if (!ast_module) raise_pending();
        dump = PyObject_GetAttrString(ast_module.ptr(), "dump");
        if (!dump) raise_pending();
    }
    CollectorPause pause;
    py::object tree = to_host(module);
    py::object kwargs = steal(PyDict_New());
    if (!kwargs || PyDict_SetItemString(kwargs.ptr(), "include_attributes", Py_True) < 0) raise_pending();
    py::object args = steal(PyTuple_Pack(1, tree.ptr()));
    if (!args) raise_pending();
    py::object text = steal(PyObject_Call(dump, args.ptr(), kwargs.ptr()));
    if (!text) raise_pending();
    Py_ssize_t size = 0;
    const char *utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (!utf8) raise_pending();
    return std::string(utf8, size_t(size));
}

}  // namespace

std::string dump_host(const ast::Node *module) {
    // The host's dump recurses as deep as the tree.
    std::string out;
    with_tree_recursion([&] { out = dump_here(module); });
    return out;
}

namespace {

// compile(source_or_tree, filename, "exec", flags, dont_inherit=True): the
// caller's future imports must not leak into orvel code.
py::object host_compile(PyObject *what, const std::string &filename, int flags) {
    const detail::Tables &t = tables();
    py::object name = steal(PyUnicode_DecodeFSDefaultAndSize(filename.data(), Py_ssize_t(filename.size())));
    if (!name) raise_pending();
    py::object fl = steal(PyLong_FromLong(flags));
    if (!fl) raise_pending();
    PyObject *args[] = {what, name.ptr(), t.s_exec, fl.ptr(), Py_True};
    py::object code = steal(PyObject_Vectorcall(t.compile, args, 5, nullptr));
    if (!code) raise_pending();
    return code;
}

// Compiles with the host's SyntaxWarning ignored, as inside
// warnings.catch_warnings() with simplefilter("ignore", SyntaxWarning).
// Orvel produces some shapes by design that this host's compiler warns about
// in Python's terms: `a === 1` is an identity test with a literal, and a
// display written as a statement is called (it then fails when run).
//
// The filter goes to the front of the list the host's warning machinery
// reads: that of the `warnings` module once a program has imported it,
// else the one of the built-in _warnings module (so that a run need not
// import `warnings` at all); it is taken out again after the compile.
class IgnoreSyntaxWarnings {
public:
    IgnoreSyntaxWarnings() {
        c_module_ = steal(import_module_raw("_warnings"));
        if (!c_module_) raise_pending();
        py::object key = steal(PyUnicode_FromString("warnings"));
        py::object py_module = key ? steal(PyImport_GetModule(key.ptr())) : py::object();
        if (PyErr_Occurred()) fail();
        filters_ = steal(PyObject_GetAttrString(py_module ? py_module.ptr() : c_module_.ptr(), "filters"));
        if (!filters_ || !PyList_Check(filters_.ptr())) fail();
        entry_ = steal(Py_BuildValue("(sOOOi)", "ignore", Py_None, PyExc_SyntaxWarning, Py_None, 0));
        if (!entry_ || PyList_Insert(filters_.ptr(), 0, entry_.ptr()) < 0) fail();
        mutated();
    }
    ~IgnoreSyntaxWarnings() {
        py::error_scope keep;  // an error in flight (a failed compile) stays as it is
        Py_ssize_t n = PyList_GET_SIZE(filters_.ptr());
        for (Py_ssize_t i = 0; i < n; ++i) {
            if (PyList_GET_ITEM(filters_.ptr(), i) == entry_.ptr()) {
                PySequence_DelItem(filters_.ptr(), i);
                break;
            }
        }
        mutated();
        PyErr_Clear();
    }
    IgnoreSyntaxWarnings(const IgnoreSyntaxWarnings &) = delete;
    IgnoreSyntaxWarnings &operator=(const IgnoreSyntaxWarnings &) = delete;

private:
    // The host caches what its filters decided; this tells it they changed.
    void mutated() {
        steal(PyObject_CallMethod(c_module_.ptr(), "_filters_mutated", nullptr));
        PyErr_Clear();
    }
    [[noreturn]] void fail() {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "the host's warning filters are not a list");
        raise_pending();
    }
    py::object c_module_, filters_, entry_;
};

py::object compile_quietly(PyObject *tree, const std::string &filename) {
    IgnoreSyntaxWarnings quiet;
    return host_compile(tree, filename, 0);
}

// The names that generated code calls for `/` and `%`; they live in the
// builtin lookup of orvel's namespace.
constexpr const char *kRuntimeNames[] = {"__div__", "__rem__"};

// Adds to `declared` the names that a `global` statement in the top-level
// scope of `v` names (function and class bodies are scopes of their own).
void top_level_globals(const ast::Value &v, std::vector<std::string> &declared) {
    if (const ast::List *list = ast::as_list(v)) {
        for (const ast::Value &item : list->items) top_level_globals(item, declared);
        return;
    }
    const ast::Node *n = ast::as_node(v);
    if (!n) return;
    switch (n->kind) {
    case ast::Kind::FunctionDef:
    case ast::Kind::AsyncFunctionDef:
    case ast::Kind::ClassDef:
    case ast::Kind::Lambda:
        return;
    case ast::Kind::Global:
        if (const ast::List *names = n->as<ast::kinds::Global>().names())
            for (const ast::Value &name : names->items)
                if (const std::string *s = ast::as_string(name)) declared.push_back(*s);
        return;
    default:
        for (size_t i = 0; i < n->field_count(); ++i) top_level_globals(n->field(i), declared);
    }
}

// Programs, modules and interactive lines run with one namespace as both
// their globals and their locals. Top-level code would then look "__div__"
// and "__rem__" up as a local, then as a global, and only then find them
// among the builtins, at every `/` and `%`. Declared global at the top of
// the module (unless the program declares them itself), the host reads them
// as a function reads a global, through its cache; with one namespace for
// both, either way finds the same value. The names to declare:
std::vector<std::string> runtime_globals_to_declare(const ast::Node *module) {
    std::vector<std::string> names;
    if (module->kind != ast::Kind::Module) return names;
    std::vector<std::string> declared;
    top_level_globals(module->as<ast::kinds::Module>().body_field(), declared);
    for (const char *name : kRuntimeNames)
        if (std::find(declared.begin(), declared.end(), name) == declared.end()) names.emplace_back(name);
    return names;
}

// Puts the declaration of `names` in front of the host tree's body, at line
// 1, column 1.
void declare_globals(const std::vector<std::string> &names, PyObject *host_tree) {
    if (names.empty()) return;
    ast::Arena arena;
    ast::List *list = arena.list();
    for (const std::string &name : names) list->push_back(name);
    ast::Node *global = arena.make<ast::kinds::Global>({.names = list});
    global->set_pos(1, 1);
    py::object stmt = to_host(global);
    py::object body = steal(PyObject_GetAttrString(host_tree, "body"));
    if (!body) raise_pending();
    if (PyList_Check(body.ptr()) && PyList_Insert(body.ptr(), 0, stmt.ptr()) < 0) raise_pending();
}

}  // namespace

py::object compile_host_objects(const ast::Node *module, const std::string &filename, Columns columns) {
    CollectorPause pause;
    py::object tree = to_host(module, columns);
    declare_globals(runtime_globals_to_declare(module), tree.ptr());
    return compile_quietly(tree.ptr(), filename);
}

py::object compile_host(const ast::Node *module, const std::string &filename, Columns columns) {
    CollectorPause pause;
    {
        py::object name = steal(PyUnicode_DecodeFSDefaultAndSize(filename.data(), Py_ssize_t(filename.size())));
        if (!name) raise_pending();
        IgnoreSyntaxWarnings quiet;
        PyObject *code = detail::compile_direct(module, name.ptr(), columns == Columns::Keep,
                                                runtime_globals_to_declare(module));
        if (code) return steal(code);
    }
    // Declined: the object road gives the host's own verdict on the tree.
    return compile_host_objects(module, filename, columns);
}

ast::Node *parse_host_source(const std::string &source, const std::string &filename,
                             ast::Arena &arena) {
    CollectorPause pause;
    // As bytes, which the host's parser decodes by the coding declaration
    // (UTF-8 without one).
    py::object src = steal(PyBytes_FromStringAndSize(source.data(), Py_ssize_t(source.size())));
    if (!src) raise_pending();
    py::object tree = host_compile(src.ptr(), filename, PyCF_ONLY_AST);
    return from_host(tree, arena);
}

}  // namespace orvel::host
