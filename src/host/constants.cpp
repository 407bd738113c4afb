/*
 * Carries constant values between orvel's `ast::Value` and host objects, in both directions. On
 * the way out, the alternative held by the value picks the host constructor; on the way in, the
 * object's type is tested in a fixed order and the result written through `out`. Integers too
 * large for a `long long` travel as digit text that either side can read back. Failure shows in
 * the return value, and a host error raised on the way is left pending for the caller.
 */
#include "host/constants.h"

#include <pybind11/pybind11.h>

#include <type_traits>
#include <utility>

#include "host/interpreter.h"

namespace orvel::host::detail {

namespace py = pybind11;

// Returns a new reference. Null has two meanings: a host constructor failed and its error is
// pending, or the value is of a sort not converted here and no error is set. So to_host takes
// texts and absent values out beforehand.
PyObject *host_constant(const ast::Value &v) {
    return std::visit(
        [](const auto &x) -> PyObject * {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, ast::Null>) {
                return Py_NewRef(Py_None);
            } else if constexpr (std::is_same_v<T, ast::Int>) {
                return PyLong_FromLongLong(x.v);
            } else if constexpr (std::is_same_v<T, ast::BigInt>) {
                // Base 0 reads the "0x" of a hexadecimal literal, which the
                // host converts in linear time and without its limit on the
                // length of decimal text.
                return PyLong_FromString(x.digits.c_str(), nullptr, 0);
            } else if constexpr (std::is_same_v<T, ast::Float>) {
                return PyFloat_FromDouble(x.v);
            } else if constexpr (std::is_same_v<T, ast::Complex>) {
                return PyComplex_FromDoubles(x.real, x.imag);
            } else if constexpr (std::is_same_v<T, ast::Bool>) {
                return Py_NewRef(x.v ? Py_True : Py_False);
            } else if constexpr (std::is_same_v<T, ast::Bytes>) {
                return PyBytes_FromStringAndSize(x.data.data(), Py_ssize_t(x.data.size()));
            } else if constexpr (std::is_same_v<T, ast::EllipsisValue>) {
                return Py_NewRef(Py_Ellipsis);
            } else {  // absent, a node, a list, a text
                return nullptr;
            }
        },
        v);
}

bool utf8_text(PyObject *o, std::string &out) {
    Py_ssize_t size = 0;
    if (const char *s = PyUnicode_AsUTF8AndSize(o, &size)) {
        out.assign(s, size_t(size));
        return true;
    }
    // A lone surrogate has no strict UTF-8 form, so the first attempt fails on it. Its error must
    // go before the second call, which writes U+D800 as the bytes ED A0 80.
    PyErr_Clear();
    py::object b = steal(PyUnicode_AsEncodedString(o, "utf-8", "surrogatepass"));
    if (!b) return false;
    out.assign(PyBytes_AS_STRING(b.ptr()), size_t(PyBytes_GET_SIZE(b.ptr())));
    return true;
}

namespace {

// An int past 64 bits, as a BigInt. Past the host's limit on decimal text,
// it is written in hexadecimal, which the host reads back whole.
bool big_int(PyObject *o, ast::Value &out) {
    bool decimal = true;
    try {
        decimal = writes_in_decimal(o);
    } catch (py::error_already_set &e) {
        // Puts the caught error back as pending, since callers here look for false and not for an
        // exception.
        e.restore();
        return false;
    }
    py::object s = steal(decimal ? PyObject_Str(o) : PyNumber_ToBase(o, 16));
    std::string digits;
    if (!s || !utf8_text(s.ptr(), digits)) return false;
    out = ast::BigInt{std::move(digits)};
    return true;
}

}  // namespace

bool orvel_constant(PyObject *o, ast::Value &out) {
    if (o == Py_None) {
        out = ast::Null{};
    } else if (PyBool_Check(o)) {
        // Tested before int because a host bool is also an int: True would otherwise become Int 1.
        out = ast::Bool{o == Py_True};
    } else if (PyLong_Check(o)) {
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
        // -1 is also a valid value, so only a pending error marks failure. 2**63 sets `overflow`
        // without an error and goes on to big_int.
        if (v == -1 && PyErr_Occurred()) return false;
        if (overflow) return big_int(o, out);
        out = ast::Int{v};
    } else if (PyFloat_Check(o)) {
        out = ast::Float{PyFloat_AS_DOUBLE(o)};
    } else if (PyComplex_Check(o)) {
        out = ast::Complex{PyComplex_RealAsDouble(o), PyComplex_ImagAsDouble(o)};
    } else if (PyUnicode_Check(o)) {
        std::string s;
        if (!utf8_text(o, s)) return false;
        out = std::move(s);
    } else if (PyBytes_Check(o)) {
        out = ast::Bytes{std::string(PyBytes_AS_STRING(o), size_t(PyBytes_GET_SIZE(o)))};
    } else if (o == Py_Ellipsis) {
        out = ast::EllipsisValue{};
    } else {
        PyErr_Format(PyExc_TypeError, "cannot convert a %s in the host's syntax tree", Py_TYPE(o)->tp_name);
        return false;
    }
    return true;
}

}  // namespace orvel::host::detail
