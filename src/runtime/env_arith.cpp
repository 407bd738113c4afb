// "__div__" and "__rem__": the division and remainder behind every `/` and
// `%` of a program. Two integers (booleans included) divide to the exact
// floor of their quotient; everything else goes to the host's own operators,
// and a true quotient of other integer types is floored.
#include <climits>
#include <cmath>
#include <cstdint>

#include "frontend/builtins.h"
#include "runtime/env_internal.h"

namespace orvel::env::detail {

namespace {

// The value of an exact int (or bool) that fits a machine word.
inline bool small_int(PyObject *o, long *out) {
    if (!PyLong_CheckExact(o) && !PyBool_Check(o)) return false;
#if PY_VERSION_HEX < 0x030C0000
    Py_ssize_t size = Py_SIZE(o);
    if (size >= -1 && size <= 1) {
        long d = size == 0 ? 0 : static_cast<long>(reinterpret_cast<PyLongObject *>(o)->ob_digit[0]);
        *out = size < 0 ? -d : d;
        return true;
    }
#endif
    int overflow = 0;
    long v = PyLong_AsLongAndOverflow(o, &overflow);
    if (overflow != 0) return false;
    if (v == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    *out = v;
    return true;
}

// True for the host's own int and bool, whose division is exact floor division.
inline bool plain_int(PyObject *o) { return PyLong_CheckExact(o) || PyBool_Check(o); }

// Division by zero fails as the true division does ("division by zero").
inline bool is_zero_int(PyObject *o) { return plain_int(o) && Py_SIZE(o) == 0; }

// The floor of a quotient as an int (math.floor for anything not a float).
PyObject *floor_to_int(PyObject *q) {
    if (PyFloat_CheckExact(q)) {
        PyObject *r = PyLong_FromDouble(std::floor(PyFloat_AS_DOUBLE(q)));
        Py_DECREF(q);
        return r;
    }
    static PyObject *math_floor = nullptr;
    if (math_floor == nullptr) {
        PyObject *math = import_host("math");
        if (math == nullptr) {
            Py_DECREF(q);
            return nullptr;
        }
        math_floor = PyObject_GetAttrString(math, "floor");
        Py_DECREF(math);
        if (math_floor == nullptr) {
            Py_DECREF(q);
            return nullptr;
        }
    }
    PyObject *r = PyObject_CallOneArg(math_floor, q);
    Py_DECREF(q);
    return r;
}

}  // namespace

PyObject *divide(PyObject *a, PyObject *b) {
    long x, y;
    if (small_int(a, &x) && small_int(b, &y) && y != 0 && !(y == -1 && x == LONG_MIN)) {
        long q = x / y;
        if (x % y != 0 && ((x < 0) != (y < 0))) --q;
        return PyLong_FromLong(q);
    }
    if (plain_int(a) && plain_int(b) && !is_zero_int(b)) return PyNumber_FloorDivide(a, b);
    PyObject *q = PyNumber_TrueDivide(a, b);
    if (q == nullptr || !PyLong_Check(a) || !PyLong_Check(b)) return q;
    return floor_to_int(q);
}

PyObject *remainder(PyObject *a, PyObject *b) {
    long x, y;
    if (small_int(a, &x) && small_int(b, &y) && y != 0) {
        if (y == -1) return PyLong_FromLong(0);  // also avoids LONG_MIN % -1
        long r = x % y;
        if (r != 0 && ((r < 0) != (y < 0))) r += y;
        return PyLong_FromLong(r);
    }
    PyObject *r = PyNumber_Remainder(a, b);
    if (r == nullptr || PyLong_CheckExact(r) || !PyLong_Check(a) || !PyLong_Check(b)) return r;
    PyObject *i = PyNumber_Long(r);
    Py_DECREF(r);
    return i;
}

namespace {

// The calling convention of METH_FASTCALL | METH_KEYWORDS.
PyObject *call_div(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    if (nargs == 2 && kwnames == nullptr) return divide(args[0], args[1]);
    PyObject *ab[2];
    if (!bind_args(kDivBuiltin.data(), {"a", "b"}, 2, 2, false, args, nargs, kwnames, ab)) return nullptr;
    return divide(ab[0], ab[1]);
}

PyObject *call_rem(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    if (nargs == 2 && kwnames == nullptr) return remainder(args[0], args[1]);
    PyObject *ab[2];
    if (!bind_args(kRemBuiltin.data(), {"a", "b"}, 2, 2, false, args, nargs, kwnames, ab)) return nullptr;
    return remainder(ab[0], ab[1]);
}

PyMethodDef g_div_def = {kDivBuiltin.data(), reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(call_div)),
                         METH_FASTCALL | METH_KEYWORDS, nullptr};
PyMethodDef g_rem_def = {kRemBuiltin.data(), reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(call_rem)),
                         METH_FASTCALL | METH_KEYWORDS, nullptr};

}  // namespace

PyObject *make_div() { return PyCFunction_NewEx(&g_div_def, nullptr, nullptr); }
PyObject *make_rem() { return PyCFunction_NewEx(&g_rem_def, nullptr, nullptr); }

}  // namespace orvel::env::detail
