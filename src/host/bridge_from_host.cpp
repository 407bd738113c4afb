// Host `ast` objects -> orvel tree in the Python 3.7 shapes.
//
// Like the other direction, the walk keeps its own stack. Each queued host
// object is held by a reference of its own until its node is built. The
// tree enters orvel here, so it is held to the front end's nesting limit:
// every later walk of it recurses.

#include <string>
#include <utility>
#include <vector>

#include "ast/deep_stack.h"
#include "host/bridge_from_host.h"
#include "host/bridge_tables.h"
#include "host/constants.h"
#include "host/interpreter.h"

namespace orvel::host {

namespace py = pybind11;
using ast::Kind;
using detail::Tables;

namespace {

class FromHost {
public:
    FromHost(const Tables &t, ast::Arena &arena) : t_(t), arena_(arena) {}

    // Null with the host error set on failure.
    ast::Node *run(PyObject *root) {
        ast::Value result;
        stack_.push_back(Work{borrow(root), &result, false, 1});
        while (!stack_.empty()) {
            Work w = std::move(stack_.back());
            stack_.pop_back();
            if (!node(w)) return nullptr;
        }
        ast::Node *n = ast::as_node(result);
        if (!n) PyErr_SetString(PyExc_TypeError, "the host's syntax tree has no node at its root");
        return n;
    }

private:
    struct Work {
        py::object obj;
        ast::Value *dest;  // a field or list element; stable while the walk runs
        bool slice;        // the slice of a Subscript: wrapped into Index or ExtSlice
        int depth;         // nodes from the root down to this one, itself included
    };

    // Queues `o` one level below the node being built.
    bool queue(PyObject *o, ast::Value &dest, bool slice) {
        if (depth_ >= ast::kMaxNesting) {
            PyErr_SetString(PyExc_SyntaxError, "too deeply nested");
            return false;
        }
        stack_.push_back(Work{borrow(o), &dest, slice, depth_ + 1});
        return true;
    }

    bool is_ast(PyObject *o) const { return PyObject_TypeCheck(o, t_.ast_base); }

    bool kind_of(PyObject *o, Kind &k) const {
        for (PyTypeObject *tp = Py_TYPE(o); tp; tp = tp->tp_base) {
            auto it = t_.by_type.find(tp);
            if (it != t_.by_type.end()) {
                k = it->second;
                return true;
            }
        }
        PyErr_Format(PyExc_TypeError, "cannot convert host syntax tree node %s", Py_TYPE(o)->tp_name);
        return false;
    }

    // Converts `o` (borrowed) into `dest`: nodes are queued, lists made at once.
    bool put(PyObject *o, ast::Value &dest, bool slice = false) {
        if (is_ast(o)) return queue(o, dest, slice);
        if (PyList_Check(o) || PyTuple_Check(o)) {
            py::object seq = steal(PySequence_Fast(o, ""));
            if (!seq) return false;
            Py_ssize_t size = PySequence_Fast_GET_SIZE(seq.ptr());
            ast::List *l = arena_.list();
            l->items.resize(size_t(size));
            dest = l;
            for (Py_ssize_t i = size - 1; i >= 0; --i)
                if (!put(PySequence_Fast_GET_ITEM(seq.ptr(), i), l->items[size_t(i)])) return false;
            return true;
        }
        return detail::orvel_constant(o, dest);
    }

    // The attribute `name` of `o` as an owned reference, null when it is
    // missing; false with the host error set when looking it up fails.
    static bool lookup(PyObject *o, PyObject *name, py::object &out) {
        PyObject *v = nullptr;
        int r = _PyObject_LookupAttr(o, name, &v);
        out = steal(v);
        return r >= 0;
    }

    // The attribute `name` of `o` into `dest`; a missing one stays absent.
    bool attr(PyObject *o, PyObject *name, ast::Value &dest, bool slice = false) {
        py::object v;
        if (!lookup(o, name, v)) return false;
        return !v || put(v.ptr(), dest, slice);
    }

    bool position(PyObject *o, ast::Node *n) {
        py::object line, col;
        if (!lookup(o, t_.k_lineno, line) || !lookup(o, t_.k_col_offset, col)) return false;
        if (line && col && PyLong_Check(line.ptr()) && PyLong_Check(col.ptr())) {
            long l = PyLong_AsLong(line.ptr()), c = PyLong_AsLong(col.ptr());
            if (PyErr_Occurred()) return false;
            n->set_pos(int(l), int(c));
        }
        return true;
    }

    ast::Node *make(Kind k, PyObject *o, ast::Value &dest) {
        ast::Node *n = arena_.make(k);
        dest = n;
        if (t_.kinds[static_cast<size_t>(k)].host_pos && !position(o, n)) return nullptr;
        return n;
    }

    // The kind that a host constant's value makes in orvel's tree: the
    // inverse of the kinds that become Constant.
    struct ConstantKind {
        bool (*holds)(PyObject *);
        Kind kind;
    };
    static constexpr ConstantKind kConstantKinds[] = {
        {[](PyObject *v) { return v == Py_None || PyBool_Check(v); }, Kind::NameConstant},
        {[](PyObject *v) { return PyLong_Check(v) || PyFloat_Check(v) || PyComplex_Check(v); }, Kind::Num},
        {[](PyObject *v) { return bool(PyUnicode_Check(v)); }, Kind::Str},
        {[](PyObject *v) { return bool(PyBytes_Check(v)); }, Kind::Bytes},
        {[](PyObject *v) { return v == Py_Ellipsis; }, Kind::Ellipsis},
    };

    // Constant(value=v) -> Num, Str, Bytes, NameConstant or Ellipsis.
    bool constant(PyObject *o, ast::Value &dest) {
        py::object value;
        if (!lookup(o, t_.k_value, value)) return false;
        if (!value) {
            PyErr_SetString(PyExc_TypeError, "host Constant node without a value");
            return false;
        }
        PyObject *v = value.ptr();
        for (const ConstantKind &c : kConstantKinds) {
            if (!c.holds(v)) continue;
            ast::Node *n = make(c.kind, o, dest);
            return n && (n->field_count() == 0 || detail::orvel_constant(v, n->fields[0]));
        }
        PyErr_Format(PyExc_TypeError, "cannot convert a host constant of type %s", Py_TYPE(v)->tp_name);
        return false;
    }

    // A subscript's slice: Slice stays, a tuple holding a Slice becomes
    // ExtSlice (other dimensions in Index), anything else is wrapped in Index.
    bool slice(PyObject *o, ast::Value &dest) {
        if (PyObject_TypeCheck(o, t_.slice_type)) return put_node(o, dest);
        if (PyObject_TypeCheck(o, t_.tuple_type)) {
            py::object elts;
            if (!lookup(o, t_.k_elts, elts)) return false;
            py::object seq = elts ? steal(PySequence_Fast(elts.ptr(), "Tuple elts must be a list")) : py::object();
            if (elts && !seq) return false;
            bool ext = false;
            Py_ssize_t size = seq ? PySequence_Fast_GET_SIZE(seq.ptr()) : 0;
            for (Py_ssize_t i = 0; i < size; ++i)
                if (PyObject_TypeCheck(PySequence_Fast_GET_ITEM(seq.ptr(), i), t_.slice_type)) ext = true;
            if (ext) {
                ast::Node *n = arena_.make(Kind::ExtSlice);
                dest = n;
                ast::List *dims = arena_.list();
                dims->items.resize(size_t(size));
                n->fields[0] = dims;
                for (Py_ssize_t i = size - 1; i >= 0; --i) {
                    PyObject *d = PySequence_Fast_GET_ITEM(seq.ptr(), i);
                    bool ok;
                    if (PyObject_TypeCheck(d, t_.slice_type)) {
                        ok = put(d, dims->items[size_t(i)]);
                    } else {
                        ast::Node *index = arena_.make(Kind::Index);
                        dims->items[size_t(i)] = index;
                        ok = put(d, index->fields[0]);
                    }
                    if (!ok) return false;
                }
                return true;
            }
        }
        ast::Node *index = arena_.make(Kind::Index);
        dest = index;
        return put_node(o, index->fields[0]);
    }

    // Queues `o` as an ordinary node (no slice treatment).
    bool put_node(PyObject *o, ast::Value &dest) { return queue(o, dest, false); }

    bool node(const Work &w) {
        PyObject *o = w.obj.ptr();
        ast::Value &dest = *w.dest;
        depth_ = w.depth;
        if (w.slice) return slice(o, dest);
        Kind k;
        if (!kind_of(o, k)) return false;
        if (k == Kind::Constant) return constant(o, dest);
        ast::Node *n = make(k, o, dest);
        if (!n) return false;
        const detail::KindEntry &e = t_.kinds[static_cast<size_t>(k)];
        const auto &fields = n->kind_info().fields;
        for (size_t i = fields.size(); i-- > 0;) {
            bool ok = e.read_before[i] ? joined(o, e.read_before[i], e.names[i], n->fields[i])
                                       : attr(o, e.names[i], n->fields[i], ast::type_of(fields[i].spec) == ast::Type::slice);
            if (!ok) return false;
        }
        return true;
    }

    // A list field read with the elements of the host's field `before` in
    // front (the positional-only parameters in front of `args`).
    bool joined(PyObject *o, PyObject *before, PyObject *name, ast::Value &dest) {
        py::object first, rest;
        if (!lookup(o, before, first) || !lookup(o, name, rest)) return false;
        if (first && rest && PyList_Check(first.ptr()) && PyList_Check(rest.ptr()) && PyList_GET_SIZE(first.ptr()) > 0) {
            py::object all = steal(PySequence_Concat(first.ptr(), rest.ptr()));
            return all && put(all.ptr(), dest);
        }
        return !rest || put(rest.ptr(), dest);
    }

    const Tables &t_;
    ast::Arena &arena_;
    std::vector<Work> stack_;
    int depth_ = 0;  // that of the node being built
};

}  // namespace

ast::Node *from_host(py::handle tree, ast::Arena &arena) {
    const Tables &t = detail::tables();
    ast::Node *n;
    {
        FromHost conv(t, arena);
        n = conv.run(tree.ptr());
    }
    if (!n) detail::raise_pending();
    return n;
}

}  // namespace orvel::host
