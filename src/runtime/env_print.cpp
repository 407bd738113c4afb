// Rendering of values, "print", "println" and the interactive loop's
// "__print__".
#include "runtime/env.h"
#include "runtime/env_internal.h"

#include "host/interpreter.h"
#include "host/text_write_lock.h"

namespace orvel::env {

namespace detail {

namespace {

// Turns host values into text and writes that text to a file object, for the print builtins and
// for C++ callers. render chooses a form by type; for a container, the helpers copy the items into
// a fresh list, overwrite each slot with its text and join the list, calling render again for
// nested items. The printing functions build the complete text first and only then hand it to
// write_text, so a value that fails to render leaves nothing written. Failures travel up as null
// or false with the host error set. The shared state is one table of interned strings.
struct Texts {
    PyObject *nil, *true_, *false_, *comma, *colon, *empty, *space, *newline, *lbracket, *rbracket, *lbrace,
        *rbrace, *write, *flush, *items;
};

// The table is built on the first call and its references are never released, so callers may use
// the entries as borrowed pointers but must add a reference before giving one away.
const Texts &texts() {
    static Texts t = [] {
        Texts x;
        x.nil = PyUnicode_InternFromString("nil");
        x.true_ = PyUnicode_InternFromString("true");
        x.false_ = PyUnicode_InternFromString("false");
        x.comma = PyUnicode_InternFromString(", ");
        x.colon = PyUnicode_InternFromString(": ");
        x.empty = PyUnicode_InternFromString("");
        x.space = PyUnicode_InternFromString(" ");
        x.newline = PyUnicode_InternFromString("\n");
        x.lbracket = PyUnicode_InternFromString("[");
        x.rbracket = PyUnicode_InternFromString("]");
        x.lbrace = PyUnicode_InternFromString("{");
        x.rbrace = PyUnicode_InternFromString("}");
        x.write = PyUnicode_InternFromString("write");
        x.flush = PyUnicode_InternFromString("flush");
        x.items = PyUnicode_InternFromString("items");
        return x;
    }();
    return t;
}

// open + ", ".join(pieces) + close.
py::object enclose(PyObject *open, PyObject *pieces, PyObject *close) {
    py::object joined = steal(PyUnicode_Join(texts().comma, pieces));
    // With both delimiters empty, as for tuples, the joined text is already the result. A nested
    // tuple therefore leaves no mark: [(1, 2), 3] gives the pieces "1, 2" and "3" and renders as
    // "[1, 2, 3]".
    if (!joined || (PyUnicode_GET_LENGTH(open) == 0 && PyUnicode_GET_LENGTH(close) == 0)) return joined;
    py::object parts = steal(PyTuple_Pack(3, open, joined.ptr(), close));
    if (!parts) return {};
    return steal(PyUnicode_Join(texts().empty, parts.ptr()));
}

// A list of the items of a list, tuple or set, taken before any of them is
// rendered (rendering may run code that changes the container).
py::object snapshot(PyObject *v) {
    // Both branches return a new list, which render_items may overwrite. A list subclass takes the
    // second one, so its own iteration decides the items.
    if (PyList_CheckExact(v)) return steal(PyList_GetSlice(v, 0, PyList_GET_SIZE(v)));
    return steal(PySequence_List(v));
}

py::object render_items(PyObject *v, PyObject *open, PyObject *close) {
    py::object items = snapshot(v);
    if (!items) return {};
    Py_ssize_t n = PyList_GET_SIZE(items.ptr());
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *r = render(PyList_GET_ITEM(items.ptr(), i));
        if (r == nullptr) return {};
        // The slot still holds the item, so the SET_ITEM macro would leak it here.
        PyList_SetItem(items.ptr(), i, r);  // steals r, releases the item
    }
    return enclose(open, items.ptr(), close);
}

// The items of a mapping as a list of pairs.
py::object mapping_items(PyObject *v) {
    // Only an exact dict is read directly; a subclass has its items method called, so an override
    // is respected.
    if (PyDict_CheckExact(v)) return steal(PyDict_Items(v));
    py::object view = steal(PyObject_CallMethodNoArgs(v, texts().items));
    if (!view) return {};
    return steal(PySequence_List(view.ptr()));
}

// "key: value" for one item of a mapping, each side its host str().
py::object render_entry(PyObject *item) {
    // An overridden items method may yield something other than tuples, so each entry is converted
    // and its length checked before the unchecked GET_ITEM reads below.
    py::object pair = steal(PySequence_Tuple(item));
    if (!pair) return {};
    if (PyTuple_GET_SIZE(pair.ptr()) != 2) {
        if (PyTuple_GET_SIZE(pair.ptr()) > 2)
            PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 2)");
        else
            PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %zd)",
                         PyTuple_GET_SIZE(pair.ptr()));
        return {};
    }
    // Keys and values do not go through render, so the forms differ by container: [None] gives
    // "[nil]", but {"a": None} gives "{a: None}".
    py::object key = steal(PyObject_Str(PyTuple_GET_ITEM(pair.ptr(), 0)));
    if (!key) return {};
    py::object value = steal(PyObject_Str(PyTuple_GET_ITEM(pair.ptr(), 1)));
    if (!value) return {};
    py::object left = steal(PyUnicode_Concat(key.ptr(), texts().colon));
    if (!left) return {};
    return steal(PyUnicode_Concat(left.ptr(), value.ptr()));
}

py::object render_mapping(PyObject *v) {
    py::object items = mapping_items(v);
    if (!items) return {};
    Py_ssize_t n = PyList_GET_SIZE(items.ptr());
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::object entry = render_entry(PyList_GET_ITEM(items.ptr(), i));
        if (!entry) return {};
        PyList_SetItem(items.ptr(), i, entry.release().ptr());  // steals the entry, releases the item
    }
    return enclose(texts().lbrace, items.ptr(), texts().rbrace);
}

// Writes text to file (and flushes it when asked). Returns false with an
// error set.
bool write_text(PyObject *file, PyObject *text, bool flush) {
    host::TextWriteLock one_writer(file);
    if (!one_writer.acquire()) return false;
    // Only a null result counts as failure; whatever write returns otherwise is dropped, so a
    // returned 0 is still success.
    if (!steal(PyObject_CallMethodOneArg(file, texts().write, text))) return false;
    return !flush || steal(PyObject_CallMethodNoArgs(file, texts().flush));
}

// Renders args[0..n) joined by sep and followed by end.
py::object print_text(PyObject *const *args, Py_ssize_t n, PyObject *sep, PyObject *end) {
    if (n == 0) return borrow(end);
    // The rendered value is already the whole text here, which is the usual case for print because
    // its default end is empty.
    if (n == 1 && PyUnicode_GET_LENGTH(end) == 0) return steal(render(args[0]));
    // Values take the even slots and separators the odd ones, with end in the last. For "a" and
    // "b" with sep " " and end "\n" the list is "a", " ", "b", "\n".
    py::object pieces = steal(PyList_New(2 * n));
    if (!pieces) return {};
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *r = render(args[i]);
        if (r == nullptr) return {};
        PyList_SET_ITEM(pieces.ptr(), 2 * i, r);
        PyList_SET_ITEM(pieces.ptr(), 2 * i + 1, Py_NewRef(i + 1 < n ? sep : end));
    }
    return steal(PyUnicode_Join(texts().empty, pieces.ptr()));
}

// A "sep" or "end" setting: a text, or None for the default.
bool text_setting(const char *what, PyObject *given, PyObject *fallback, PyObject **out) {
    if (given == nullptr || given == Py_None) {
        *out = fallback;
        return true;
    }
    if (!PyUnicode_Check(given)) {
        PyErr_Format(PyExc_TypeError, "%s must be None or a string, not %.200s", what, Py_TYPE(given)->tp_name);
        return false;
    }
    *out = given;
    return true;
}

}  // namespace

PyObject *render(PyObject *v) {
    if (v == Py_None) return Py_NewRef(texts().nil);
    // This must come before the fallback to the host's str(), which would give "True" and "False".
    if (PyBool_Check(v)) return Py_NewRef(v == Py_True ? texts().true_ : texts().false_);
    if (PyUnicode_CheckExact(v)) return Py_NewRef(v);
    // These checks accept subclasses too. A frozenset does not pass PySet_Check and gets its host
    // str().
    bool list = PyList_Check(v), tuple = !list && PyTuple_Check(v);
    bool dict = !list && !tuple && PyDict_Check(v);
    bool set = !list && !tuple && !dict && PySet_Check(v);
    if (!list && !tuple && !dict && !set) return PyObject_Str(v);
    // Bounds the recursion through nested containers: a list that contains itself ends in a
    // RecursionError instead of exhausting the C stack.
    if (Py_EnterRecursiveCall(" while rendering a value")) return nullptr;
    py::object out;
    if (list)
        out = render_items(v, texts().lbracket, texts().rbracket);
    else if (tuple)
        out = render_items(v, texts().empty, texts().empty);
    else if (dict)
        out = render_mapping(v);
    else
        out = render_items(v, texts().lbrace, texts().rbrace);
    // Reached on failure as well, since the helpers report errors through a null out; an early
    // return above would leave the recursion count unbalanced.
    Py_LeaveRecursiveCall();
    return out.release().ptr();
}

// print(*values, sep=" ", end="", file=<stdout when made>, flush=False)
PyObject *fn_print(PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    PyObject *sep = texts().space, *end = texts().empty, *file = function_state(self);
    bool flush = false;
    // Without keywords the defaults set above stand and bind_args is skipped.
    if (kwnames != nullptr && PyTuple_GET_SIZE(kwnames) > 0) {
        PyObject *opts[4];
        if (!bind_args("print", {"sep", "end", "file", "flush"}, 0, 0, true, args, nargs, kwnames, opts))
            return nullptr;
        if (!text_setting("sep", opts[0], texts().space, &sep)) return nullptr;
        if (!text_setting("end", opts[1], texts().empty, &end)) return nullptr;
        if (opts[2] != nullptr && opts[2] != Py_None) file = opts[2];
        if (opts[3] != nullptr) {
            // The truth test can run host code and fail, hence the separate check for a negative
            // result.
            int t = PyObject_IsTrue(opts[3]);
            if (t < 0) return nullptr;
            flush = t != 0;
        }
    }
    // Rendering may run a value's own __str__, which may itself print, so it finishes before
    // write_text takes the lock.
    py::object text = print_text(args, nargs, sep, end);
    if (!text || !write_text(file, text.ptr(), flush)) return nullptr;
    Py_RETURN_NONE;
}

// println(*values): print with the end text "\n"
PyObject *fn_println(PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    if (kwnames != nullptr && PyTuple_GET_SIZE(kwnames) > 0) {
        PyObject *none[1];
        // Called for the error it sets, since no keyword is accepted; the call ends with null
        // either way.
        bind_args("println", {}, 0, 0, true, args, nargs, kwnames, none);
        return nullptr;
    }
    py::object text = print_text(args, nargs, texts().space, texts().newline);
    if (!text || !write_text(function_state(self), text.ptr(), false)) return nullptr;
    Py_RETURN_NONE;
}

// __print__(value): calls a value that can be called without arguments,
// prints any other (null prints nothing).
PyObject *fn_eval_print(PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    PyObject *value;
    if (!bind_args("eval_print", {"value"}, 1, 1, false, args, PyVectorcall_NARGS(nargsf), kwnames, &value))
        return nullptr;
    if (value == Py_None) Py_RETURN_NONE;
    if (steal(PyObject_CallNoArgs(value))) Py_RETURN_NONE;
    // A failed call leads to printing when its error derives from Exception: 5 is not callable, so
    // the TypeError is cleared and "5\n" is written. SystemExit and KeyboardInterrupt do not
    // derive from it and are passed on.
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return nullptr;
    PyErr_Clear();
    py::object text = print_text(&value, 1, texts().space, texts().newline);
    if (!text || !write_text(function_state(self), text.ptr(), false)) return nullptr;
    Py_RETURN_NONE;
}

}  // namespace detail

// Crosses from the host's error convention to C++: a null from render becomes an exception, and
// the new reference it returns is taken over without another increment.
py::str local_str(py::handle value) {
    PyObject *r = detail::render(value.ptr());
    if (r == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(r);
}

}  // namespace orvel::env
