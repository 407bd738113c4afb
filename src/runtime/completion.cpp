#include "runtime/completion.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

#include "frontend/tokens.h"
#include "host/interpreter.h"

namespace orvel::repl {

namespace py = pybind11;

namespace {

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '.'; }

// Whether orvel source can write `name` as a name: the lexer reads it as one
// identifier (no keyword, no member written with "$").
bool writable(std::string_view name) {
    if (name.empty() || name[0] == '$') return false;
    try {
        lalr::TokenStream stream = lexer().lex(name);
        std::optional<lalr::Token> t = stream.next();
        return t && t->kind == "IDENTIFIER" && t->text.size() == name.size();
    } catch (const std::exception &) {
        return false;
    }
}

// The entry `name` of `dict` (borrowed), or null; never leaves an error set.
PyObject *entry(PyObject *dict, PyObject *name) {
    if (!dict || !PyDict_Check(dict)) return nullptr;
    PyObject *value = PyDict_GetItemWithError(dict, name);
    if (!value) PyErr_Clear();
    return value;
}

// The dictionaries of `type`'s method resolution order, in that order.
std::vector<PyObject *> mro_dicts(PyTypeObject *type) {
    std::vector<PyObject *> dicts;
    PyObject *mro = type->tp_mro;
    if (!mro || !PyTuple_Check(mro)) return dicts;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
        PyObject *base = PyTuple_GET_ITEM(mro, i);
        if (PyType_Check(base)) dicts.push_back(reinterpret_cast<PyTypeObject *>(base)->tp_dict);
    }
    return dicts;
}

// The first entry `name` among the dictionaries of `type`'s method
// resolution order (borrowed), or null.
PyObject *in_mro(PyTypeObject *type, PyObject *name) {
    for (PyObject *dict : mro_dicts(type))
        if (PyObject *value = entry(dict, name)) return value;
    return nullptr;
}

// The dictionary of an object that is not a type, read as the generic
// "__dict__" getter reads it (a module's namespace, an instance's own
// attributes); null when it has none.
py::object own_dict(py::handle obj) {
    if (PyType_Check(obj.ptr()) || Py_TYPE(obj.ptr())->tp_dictoffset == 0) return {};
    PyObject *dict = PyObject_GenericGetDict(obj.ptr(), nullptr);
    if (!dict) PyErr_Clear();
    return py::reinterpret_steal<py::object>(dict);
}

// The attribute `name` of `obj` as it is stored, the way the host's
// inspect.getattr_static finds it: a data descriptor of the type wins over
// the object's own entry (for a type, the entries of its method resolution
// order), which wins over the type's other entries. Nothing is called; a
// descriptor is the descriptor itself. Null when there is none.
py::object stored_attribute(py::handle obj, PyObject *name) {
    py::object own_holder;
    PyObject *own;
    if (PyType_Check(obj.ptr())) {
        own = in_mro(reinterpret_cast<PyTypeObject *>(obj.ptr()), name);
    } else {
        own_holder = own_dict(obj);
        own = entry(own_holder.ptr(), name);
    }
    PyObject *of_type = in_mro(Py_TYPE(obj.ptr()), name);
    bool data_descriptor = of_type && Py_TYPE(of_type)->tp_descr_set != nullptr;
    PyObject *found = data_descriptor || !own ? of_type : own;
    return py::reinterpret_borrow<py::object>(found);
}

// Adds the text keys of `dict` to `out`.
void add_keys(PyObject *dict, std::set<std::string> &out) {
    if (!dict || !PyDict_Check(dict)) return;
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(dict, &pos, &key, &value)) {
        if (!PyUnicode_Check(key)) continue;
        Py_ssize_t size;
        const char *text = PyUnicode_AsUTF8AndSize(key, &size);
        if (!text) {
            PyErr_Clear();
            continue;
        }
        out.emplace(text, size_t(size));
    }
}

// The names of `obj`'s stored attributes: those stored_attribute finds.
std::set<std::string> attribute_names(py::handle obj) {
    std::set<std::string> names;
    if (PyType_Check(obj.ptr())) {
        for (PyObject *dict : mro_dicts(reinterpret_cast<PyTypeObject *>(obj.ptr()))) add_keys(dict, names);
    } else {
        add_keys(own_dict(obj).ptr(), names);
    }
    for (PyObject *dict : mro_dicts(Py_TYPE(obj.ptr()))) add_keys(dict, names);
    return names;
}

// The dictionary of the namespace's builtins: "__builtins__" is a
// dictionary or a module.
PyObject *builtins_dict(PyObject *ns) {
    PyObject *builtins = entry(ns, host::steal(PyUnicode_FromString("__builtins__")).ptr());
    if (builtins && PyModule_Check(builtins)) return PyModule_GetDict(builtins);
    return builtins;
}

// What the dotted names `path` stand for: the first looked up in the
// namespace, then its builtins; each further one a stored attribute. Null
// when one is missing or cannot be written as a name.
py::object resolve(PyObject *ns, std::string_view path) {
    py::object current;
    size_t start = 0;
    for (;;) {
        size_t dot = path.find('.', start);
        std::string_view part = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!writable(part)) return {};
        py::object name = host::steal(PyUnicode_FromStringAndSize(part.data(), Py_ssize_t(part.size())));
        if (!name) {
            PyErr_Clear();
            return {};
        }
        if (!current) {
            PyObject *found = entry(ns, name.ptr());
            if (!found) found = entry(builtins_dict(ns), name.ptr());
            current = py::reinterpret_borrow<py::object>(found);
        } else {
            current = stored_attribute(current, name.ptr());
        }
        if (!current) return {};
        if (dot == std::string_view::npos) return current;
        start = dot + 1;
    }
}

}  // namespace

std::string_view word_before(std::string_view before_cursor) {
    size_t begin = before_cursor.size();
    while (begin > 0 && word_char(before_cursor[begin - 1])) --begin;
    return before_cursor.substr(begin);
}

Completions complete(py::handle ns, std::string_view before_cursor) {
    std::string_view word = word_before(before_cursor);
    size_t dot = word.rfind('.');

    Completions out;
    out.typed = std::string(dot == std::string_view::npos ? word : word.substr(dot + 1));
    std::set<std::string> names, words;
    if (dot == std::string_view::npos) {
        words.insert(keywords().begin(), keywords().end());
        add_keys(ns.ptr(), names);
        add_keys(builtins_dict(ns.ptr()), names);
    } else if (py::object base = resolve(ns.ptr(), word.substr(0, dot))) {
        names = attribute_names(base);
    }
    const bool private_too = out.typed.starts_with('_');
    auto offered = [&](const std::string &name) {
        return name.starts_with(out.typed) && (private_too || !name.starts_with('_'));
    };
    for (const std::string &name : names)
        if (offered(name) && writable(name)) words.insert(name);
    for (const std::string &name : words)
        if (offered(name)) out.names.push_back(name);
    return out;
}

std::string common_prefix(const std::vector<std::string> &names) {
    if (names.empty()) return {};
    std::string prefix = names.front();
    for (const std::string &name : names) {
        size_t n = 0;
        while (n < prefix.size() && n < name.size() && prefix[n] == name[n]) ++n;
        prefix.resize(n);
    }
    return prefix;
}

}  // namespace orvel::repl
