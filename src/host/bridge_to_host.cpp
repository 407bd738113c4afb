// orvel tree -> host `ast` objects.
//
// This is the costliest step of a run after the host's own start-up, so it
// works on the raw C API: classes and attribute names are looked up once
// (bridge_tables.h), and each node is made by the class's tp_new with a
// prepared instance dict, which is faster than setting attributes one by one
// and much faster than calling the class with keywords. The walk keeps its
// own stack, so the depth of a tree is limited by memory only.
//
// The walk holds its references raw, each handed on or released where it is
// made: owning them in py::object makes the conversion execute about 2% more
// instructions.

#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/bridge_to_host.h"
#include "host/bridge_tables.h"
#include "host/constants.h"
#include "host/interpreter.h"

namespace orvel::host {

namespace py = pybind11;
using detail::KindEntry;
using detail::Tables;

namespace {

// Where a converted value goes: an entry of an instance dict, a slot of a
// list, or (obj null) the result.
struct Dest {
    PyObject *obj;
    PyObject *key;  // dict entry when set, else list slot `index`
    Py_ssize_t index;
};

// The nearest position above, for kinds that only the host positions.
struct Pos {
    int line = 1;
    int col = 0;
};

class ToHost {
public:
    ToHost(const Tables &t, Columns columns) : t_(t), columns_(columns) {}

    ~ToHost() {
        for (PyObject *o : ints_) Py_XDECREF(o);
        for (auto &kv : strings_) Py_DECREF(kv.second);
        Py_XDECREF(root_);
    }

    // A new reference, or null with the host error set.
    PyObject *run(const ast::Node *root) {
        if (!node(root, Dest{nullptr, nullptr, 0}, Pos{})) return nullptr;
        while (!stack_.empty()) {
            Work w = stack_.back();
            stack_.pop_back();
            if (!node(w.node, w.dest, w.pos)) return nullptr;
        }
        PyObject *r = root_;
        root_ = nullptr;
        return r;
    }

private:
    struct Work {
        const ast::Node *node;
        Dest dest;
        Pos pos;
    };

    // Stores a new reference (null: an error is pending) at `d`.
    bool store(const Dest &d, PyObject *o) {
        if (!o) return false;
        if (d.key) {
            int r = PyDict_SetItem(d.obj, d.key, o);
            Py_DECREF(o);
            return r == 0;
        }
        if (d.obj) {
            PyList_SET_ITEM(d.obj, d.index, o);
            return true;
        }
        root_ = o;
        return true;
    }

    PyObject *position(int v) {
        // A line number repeats on every node of its line: share them.
        constexpr int kCached = 1 << 20;
        if (v < 0 || v >= kCached) return PyLong_FromLong(v);
        size_t i = size_t(v);
        if (i >= ints_.size()) ints_.resize(i + 1, nullptr);
        PyObject *&slot = ints_[i];
        if (!slot && !(slot = PyLong_FromLong(v))) return nullptr;
        Py_INCREF(slot);
        return slot;
    }

    PyObject *text(const std::string &s) {
        // Names repeat throughout a program; long texts rarely do.
        if (s.size() > 32)
            return PyUnicode_DecodeUTF8(s.data(), Py_ssize_t(s.size()), "surrogatepass");
        auto [it, fresh] = strings_.try_emplace(std::string_view(s), nullptr);
        if (fresh) {
            PyObject *o = PyUnicode_DecodeUTF8(s.data(), Py_ssize_t(s.size()), "surrogatepass");
            if (!o) {
                strings_.erase(it);
                return nullptr;
            }
            it->second = o;
        }
        Py_INCREF(it->second);
        return it->second;
    }

    // A new reference for a value that is neither node nor list. Absent only
    // reaches here inside a list, where it stands for None.
    PyObject *scalar(const ast::Value &v) {
        if (const std::string *s = ast::as_string(v)) return text(*s);
        if (ast::is_absent(v)) return Py_NewRef(Py_None);
        return detail::host_constant(v);
    }

    // Converts a field or element value into `d`. Nodes are queued; lists
    // are made at once with their scalar elements, their nodes queued.
    bool put(const ast::Value &v, const Dest &d, const Pos &pos) {
        if (ast::Node *n = ast::as_node(v)) {
            stack_.push_back(Work{n, d, pos});
            return true;
        }
        if (ast::List *l = ast::as_list(v)) {
            Py_ssize_t size = Py_ssize_t(l->items.size());
            PyObject *list = PyList_New(size);
            if (!store(d, list)) return false;
            // Queued in reverse so that the stack hands the elements out in order.
            for (Py_ssize_t i = size - 1; i >= 0; --i)
                if (!put(l->items[size_t(i)], Dest{list, nullptr, i}, pos)) return false;
            return true;
        }
        if (ast::is_absent(v) && d.key) return true;  // the class default (None) stands
        return store(d, scalar(v));
    }

    bool node(const ast::Node *n, const Dest &d, Pos pos) {
        const KindEntry &e = t_.kinds[static_cast<size_t>(n->kind)];
        const ast::Newer newer = n->kind_info().newer;
        if (newer == ast::Newer::Unwrapped) return put(n->fields[0], d, pos);
        if (!e.type) {
            PyErr_Format(PyExc_TypeError, "%s nodes have no counterpart in the host's syntax tree",
                         std::string(ast::name(n->kind)).c_str());
            return false;
        }
        if (e.singleton) return store(d, Py_NewRef(e.singleton));

        PyObject *dict = PyDict_New();
        if (!dict) return false;
        PyObject *obj = e.type->tp_new(e.type, t_.empty_tuple, nullptr);
        if (!obj || PyObject_GenericSetDict(obj, dict, nullptr) < 0) {
            Py_XDECREF(obj);
            Py_DECREF(dict);
            return false;
        }
        Py_DECREF(dict);  // `obj` holds it, and `obj` is held by its parent once stored
        if (!store(d, obj)) return false;

        if (e.host_pos) {
            bool set = true;
            if (n->has_pos)
                pos = Pos{n->lineno, n->col_offset};
            else if (e.own_pos)
                set = false;  // the host compiler reports the missing position
            if (set && (!store(Dest{dict, t_.k_lineno, 0}, position(pos.line)) ||
                        !store(Dest{dict, t_.k_col_offset, 0}, position(columns_ == Columns::Keep ? pos.col : -1))))
                return false;
        }

        switch (newer) {
            case ast::Newer::Constant:
                if (n->field_count() == 0) return store(Dest{dict, t_.k_value, 0}, Py_NewRef(Py_Ellipsis));
                return put(n->fields[0], Dest{dict, t_.k_value, 0}, pos);
            case ast::Newer::Tuple:
                return store(Dest{dict, t_.k_ctx, 0}, Py_NewRef(t_.load)) &&
                       put(n->fields[0], Dest{dict, t_.k_elts, 0}, pos);
            default:
                break;
        }
        for (PyObject *name : e.newer_lists)
            if (!store(Dest{dict, name, 0}, PyList_New(0))) return false;
        size_t count = e.names.size();
        for (size_t i = count; i-- > 0;)
            if (!put(n->fields[i], Dest{dict, e.names[i], 0}, pos)) return false;
        return true;
    }

    const Tables &t_;
    Columns columns_;
    std::vector<Work> stack_;
    std::vector<PyObject *> ints_;
    std::unordered_map<std::string_view, PyObject *> strings_;
    PyObject *root_ = nullptr;
};

}  // namespace

py::object to_host(const ast::Node *node, Columns columns) {
    const Tables &t = detail::tables();
    if (!node) return py::none();
    PyObject *r;
    {
        CollectorPause pause;
        ToHost conv(t, columns);
        r = conv.run(node);
    }
    if (!r) detail::raise_pending();
    return py::reinterpret_steal<py::object>(r);
}

}  // namespace orvel::host
