// The global namespace of orvel programs and modules: create_globals and the
// builtins that are orvel's own.
#include <time.h>

#include <cstdint>

#include "frontend/builtins.h"
#include "host/interpreter.h"
#include "host/site.h"
#include "runtime/env.h"
#include "runtime/env_internal.h"

namespace orvel::env {

namespace detail {

namespace {

// assert(value, msg=None)
PyObject *fn_assert(PyObject *, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    // bind_args fills one slot per parameter with a borrowed reference, or null for an optional
    // argument left out, so a[1] must be tested before use.
    PyObject *a[2];
    if (!bind_args("assert", {"value", "msg"}, 2, 1, false, args, PyVectorcall_NARGS(nargsf), kwnames, a))
        return nullptr;
    int t = PyObject_IsTrue(a[0]);
    if (t < 0) return nullptr;
    if (t) Py_RETURN_NONE;
    // The exception is built with one call so that a tuple given as msg stays a single argument;
    // PyErr_SetObject would spread a bare tuple over the constructor's arguments. If building it
    // fails, that error stands instead.
    py::object exc = steal(PyObject_CallOneArg(PyExc_AssertionError, a[1] != nullptr ? a[1] : Py_None));
    if (exc) PyErr_SetObject(PyExc_AssertionError, exc.ptr());
    return nullptr;
}

// locals(): the locals of its own empty scope
PyObject *fn_locals(PyObject *, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    PyObject *none[1];
    if (!bind_args("locals", {}, 0, 0, false, args, PyVectorcall_NARGS(nargsf), kwnames, none)) return nullptr;
    return PyDict_New();
}

// tuple(*values)
PyObject *fn_tuple(PyObject *, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    Py_ssize_t n = PyVectorcall_NARGS(nargsf);
    if (kwnames != nullptr && PyTuple_GET_SIZE(kwnames) > 0) {
        PyObject *none[1];
        // Called only for the TypeError it sets: with no parameters declared, a keyword cannot be
        // bound, so the result is ignored and null returned.
        bind_args("tuple", {}, 0, 0, true, args, n, kwnames, none);
        return nullptr;
    }
    PyObject *t = PyTuple_New(n);
    if (t == nullptr) return nullptr;
    // args holds borrowed references while PyTuple_SET_ITEM takes one over, hence the new
    // reference for each value. The arguments are the elements themselves: tuple(1, 2) gives (1,
    // 2), and tuple("ab") gives ("ab",).
    for (Py_ssize_t i = 0; i < n; ++i) PyTuple_SET_ITEM(t, i, Py_NewRef(args[i]));
    return t;
}

// bytes(text, encoding="ascii")
PyObject *fn_bytes(PyObject *, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    PyObject *a[2];
    if (!bind_args("bytes", {"text", "encoding"}, 2, 1, false, args, PyVectorcall_NARGS(nargsf), kwnames, a))
        return nullptr;
    static PyObject *ascii = PyUnicode_InternFromString("ascii");
    // An encoding is passed on each call, which limits text to a str: bytes(5) raises TypeError
    // here, where the host's one-argument form would give five zero bytes.
    return PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject *>(&PyBytes_Type), a[0],
                                        a[1] != nullptr ? a[1] : ascii, nullptr);
}

// typeof(value): the name of the value's class
PyObject *fn_typeof(PyObject *, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    PyObject *v;
    if (!bind_args("typeof", {"value"}, 1, 1, false, args, PyVectorcall_NARGS(nargsf), kwnames, &v)) return nullptr;
    return PyType_GetName(Py_TYPE(v));
}

// isa(value, type)
PyObject *fn_isa(PyObject *, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    PyObject *a[2];
    if (!bind_args("isa", {"value", "type"}, 2, 2, false, args, PyVectorcall_NARGS(nargsf), kwnames, a))
        return nullptr;
    // The answer has three values: -1 is an error raised by the check (a second argument that is
    // no class, say) and must not be turned into a bool.
    int r = PyObject_IsInstance(a[0], a[1]);
    if (r < 0) return nullptr;
    return PyBool_FromLong(r);
}

// ceil(x) and floor(x): the host's math.ceil and math.floor as integers;
// the host function is the state.
PyObject *round_to_int(const char *name, PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    PyObject *x;
    if (!bind_args(name, {"x"}, 1, 1, false, args, PyVectorcall_NARGS(nargsf), kwnames, &x)) return nullptr;
    py::object r = steal(PyObject_CallOneArg(function_state(self), x));
    // A null result goes back with its error still set, and an exact int as it is. Anything else,
    // such as a bool or an int subclass from a value's own __ceil__, is converted: True becomes 1.
    if (!r || PyLong_CheckExact(r.ptr())) return r.release().ptr();
    return PyNumber_Long(r.ptr());
}
PyObject *fn_ceil(PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    return round_to_int("ceil", self, args, nargsf, kwnames);
}
PyObject *fn_floor(PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    return round_to_int("floor", self, args, nargsf, kwnames);
}

// quit(status=None): the host's exit request
PyObject *fn_quit(PyObject *, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    PyObject *status;
    if (!bind_args("quit", {"status"}, 1, 0, false, args, PyVectorcall_NARGS(nargsf), kwnames, &status))
        return nullptr;
    // Nothing exits here: SystemExit unwinds like any other exception, so cleanup code in the
    // program still runs. Without a status it carries None, which the host treats as success.
    PyErr_SetObject(PyExc_SystemExit, status != nullptr ? status : Py_None);
    return nullptr;
}

// install(*names, cmd="install"): pip's command line with cmd and the names
PyObject *fn_install(PyObject *, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    Py_ssize_t n = PyVectorcall_NARGS(nargsf);
    PyObject *cmd;
    // No parameter is positional, so cmd can be given only by keyword and all n positional
    // arguments are names: install("a", "b", cmd="download") makes the list ["download", "a",
    // "b"].
    if (!bind_args("install", {"cmd"}, 0, 0, true, args, n, kwnames, &cmd)) return nullptr;
    py::object words = steal(PyList_New(0));
    if (!words) return nullptr;
    py::object first = cmd != nullptr ? borrow(cmd) : steal(PyUnicode_FromString("install"));
    if (!first || PyList_Append(words.ptr(), first.ptr()) < 0) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i)
        if (PyList_Append(words.ptr(), args[i]) < 0) return nullptr;
    // pip is imported at the call, so a host without it fails only here, with the import's own
    // error.
    py::object module = steal(import_host("pip._internal.cli.main"));
    py::object main = module ? steal(PyObject_GetAttrString(module.ptr(), "main")) : py::object();
    return main ? PyObject_CallOneArg(main.ptr(), words.ptr()) : nullptr;
}

// Shared check of the builtins that take no arguments; `name` is the one the TypeError shows.
// False means the error is set and the caller must return null.
bool no_args(const char *name, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    PyObject *none[1];
    return bind_args(name, {}, 0, 0, false, args, PyVectorcall_NARGS(nargsf), kwnames, none);
}

// time(): seconds since the epoch
PyObject *fn_time(PyObject *, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    if (!no_args("time", args, nargsf, kwnames)) return nullptr;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    int64_t ns = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    // Nanoseconds since the epoch are past 2^53, so converting them to double rounds. Whole
    // seconds are divided as integers first and stay exact; otherwise 1500000000 ns gives 1.5.
    double seconds = (ns % 1000000000 == 0) ? static_cast<double>(ns / 1000000000) : static_cast<double>(ns) / 1e9;
    return PyFloat_FromDouble(seconds);
}

// year() ... microsecond(): a field of the current local date and time
enum class Field { Year, Month, Day, Hour, Minute, Second, Microsecond };
// Gives the name used in argument errors, so it must match the name the builtin is bound under.
constexpr const char *field_name(Field f) {
    switch (f) {
    case Field::Year: return "year";
    case Field::Month: return "month";
    case Field::Day: return "day";
    case Field::Hour: return "hour";
    case Field::Minute: return "minute";
    case Field::Second: return "second";
    case Field::Microsecond: return "microsecond";
    }
    return "";
}

// One function is instantiated per field, as a vectorcall function has no parameter to pass the
// field in. Each call reads the clock anew, so two fields read around midnight or a new year may
// belong to different dates.
template <Field F>
PyObject *fn_date_field(PyObject *, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    if (!no_args(field_name(F), args, nargsf, kwnames)) return nullptr;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // The fraction of a second does not depend on the time zone, so it is answered before the
    // conversion to local time. The division truncates: 1999 ns reads as 1.
    if (F == Field::Microsecond) return PyLong_FromLong(ts.tv_nsec / 1000);
    time_t t = ts.tv_sec;
    struct tm tm;
    if (localtime_r(&t, &tm) == nullptr) return PyErr_SetFromErrno(PyExc_OSError);
    long v = 0;
    switch (F) {
    // struct tm counts years from 1900 and months from 0: tm_year 124 is 2024, and tm_mon 0 is
    // reported as 1.
    case Field::Year: v = tm.tm_year + 1900L; break;
    case Field::Month: v = tm.tm_mon + 1; break;
    case Field::Day: v = tm.tm_mday; break;
    case Field::Hour: v = tm.tm_hour; break;
    case Field::Minute: v = tm.tm_min; break;
    case Field::Second: v = tm.tm_sec > 59 ? 59 : tm.tm_sec; break;  // a leap second reads as 59
    default: break;
    }
    return PyLong_FromLong(v);
}
// The date and time fields under the names of their builtins.
constexpr vectorcallfunc fn_year = fn_date_field<Field::Year>;
constexpr vectorcallfunc fn_month = fn_date_field<Field::Month>;
constexpr vectorcallfunc fn_day = fn_date_field<Field::Day>;
constexpr vectorcallfunc fn_hour = fn_date_field<Field::Hour>;
constexpr vectorcallfunc fn_minute = fn_date_field<Field::Minute>;
constexpr vectorcallfunc fn_second = fn_date_field<Field::Second>;
constexpr vectorcallfunc fn_microsecond = fn_date_field<Field::Microsecond>;

// delay(ms) and delayMicroseconds(us): sleep count / scale seconds; the
// host's time.sleep is the state.
PyObject *sleep_scaled(const char *name, long scale, PyObject *self, PyObject *const *args, size_t nargsf,
                       PyObject *kwnames) {
    PyObject *count;
    if (!bind_args(name, {"count"}, 1, 1, false, args, PyVectorcall_NARGS(nargsf), kwnames, &count)) return nullptr;
    py::object divisor = steal(PyLong_FromLong(scale));
    if (!divisor) return nullptr;
    // True division keeps the fraction of an integer count: delay(1500) sleeps 1.5 seconds, where
    // integer division would give 1. A count that is not a number fails here with the host's
    // TypeError.
    py::object seconds = steal(PyNumber_TrueDivide(count, divisor.ptr()));
    if (!seconds) return nullptr;
    return PyObject_CallOneArg(function_state(self), seconds.ptr());
}
PyObject *fn_delay(PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    return sleep_scaled("delay", 1000, self, args, nargsf, kwnames);
}
PyObject *fn_delay_us(PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    return sleep_scaled("delayMicroseconds", 1000000, self, args, nargsf, kwnames);
}

// Adds name -> value (a new reference, consumed) to dict; false on error.
bool put(PyObject *dict, const char *name, PyObject *value) {
    // Takes ownership before any check, so callers can pass a constructor's result directly: a
    // null value returns false with the constructor's error still set, and the reference is
    // dropped on failure too.
    py::object owned = steal(value);
    return owned && PyDict_SetItemString(dict, name, owned.ptr()) == 0;
}

// Adds name -> source[key] (borrowed) to dict.
bool copy(PyObject *dict, const char *name, PyObject *source, const char *key) {
    // This lookup returns null without an error for a missing key, so the KeyError has to be set
    // by hand.
    PyObject *v = PyDict_GetItemString(source, key);  // borrowed
    if (v == nullptr) {
        PyErr_Format(PyExc_KeyError, "host has no %s", key);
        return false;
    }
    return PyDict_SetItemString(dict, name, v) == 0;
}

// The namespace of a host module, borrowed, or null with an error. The reference to the module
// ends on return, so the result must not be kept across code that could remove the module from
// sys.modules.
PyObject *module_dict(const char *name) {
    py::object m = steal(import_host(name));
    if (!m) return nullptr;
    return PyModule_GetDict(m.ptr());  // borrowed; the module stays in sys.modules
}

// Appends the working directory to sys.path unless an equal text is there
// (after site's entries: host/site.h). The directory is the host's
// os.getcwd(), taken from posix, where os has it from, so that a start need
// not import os.
bool add_cwd_to_path() {
    PyObject *posix = module_dict("posix");
    if (posix == nullptr) return false;
    PyObject *getcwd = PyDict_GetItemString(posix, "getcwd");
    if (getcwd == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "posix.getcwd is missing");
        return false;
    }
    py::object cwd = steal(PyObject_CallNoArgs(getcwd));
    if (!cwd) return false;
    return host::append_to_path(cwd.ptr());
}

// Copies the host's exception classes into mapping, each under every name builtins has for it,
// replacing entries of the same name. Entries made before an error remain.
bool fix_builtins_raw(PyObject *mapping) {
    PyObject *builtins = module_dict("builtins");
    if (builtins == nullptr) return false;
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    // PyDict_Next forbids adding or removing keys of the dict it walks, so storing into mapping
    // must not do that to builtins itself.
    while (PyDict_Next(builtins, &pos, &key, &value)) {
        // Must come before the subclass test, whose cast is valid only for type objects; builtins
        // also holds functions and constants.
        if (!PyType_Check(value)) continue;
        if (!PyType_IsSubtype(reinterpret_cast<PyTypeObject *>(value),
                              reinterpret_cast<PyTypeObject *>(PyExc_BaseException)))
            continue;
        if (PyObject_SetItem(mapping, key, value) < 0) return false;
    }
    return true;
}

// Fills the dict that becomes "__builtins__", where the host looks up names missing from a
// namespace's globals. Import statements find "__import__" there and class statements
// "__build_class__". "__name__" and "__file__" here serve only namespaces without entries of their
// own. The chain stops at the first failure, leaving its error set.
bool fill_builtins_lookup(PyObject *lookup, PyObject *b, PyObject *fname, PyObject *stdout_) {
    return put(lookup, "__import__", make_function("local_import", fn_local_import)) &&
           copy(lookup, "__build_class__", b, "__build_class__") &&
           put(lookup, "__name__", PyUnicode_FromString("__main__")) &&
           PyDict_SetItemString(lookup, "__file__", fname) == 0 &&
           put(lookup, "__print__", make_function("eval_print", fn_eval_print, stdout_)) &&
           PyDict_SetItemString(lookup, "___", Py_None) == 0 &&
           put(lookup, kDivBuiltin.data(), make_div()) && put(lookup, kRemBuiltin.data(), make_rem()) && fix_builtins_raw(lookup);
}

// How a row of frontend/builtins.def binds its name.
enum class How { Host, Own, Argv };

// One builtin as plain constant data. `name` must be static text, since make_function keeps the
// pointer rather than a copy.
struct BuiltinRow {
    const char *name;
    How how;
    const char *module;     // the host module of the value or the state ("" for none)
    const char *attribute;  // its attribute there
    vectorcallfunc impl;    // an Own builtin's function
};

// The table is generated by including the .def file with BUILTIN defined to keep five of its eight
// fields; python, signature and description are dropped here.
constexpr BuiltinRow kBuiltinRows[] = {
#define BUILTIN(name, how, module, attribute, python, impl, signature, description) \
    {name, How::how, module, attribute, impl},
#include "frontend/builtins.def"
#undef BUILTIN
};

// Exactly the Own builtins run a function of their own, and every Host
// builtin names the value it takes.
constexpr bool rows_agree() {
    for (const BuiltinRow &r : kBuiltinRows) {
        if ((r.how == How::Own) != (r.impl != nullptr)) return false;
        if (r.how == How::Host && (r.module[0] == '\0' || r.attribute[0] == '\0')) return false;
        // Module and attribute come as a pair or not at all, for every kind of row. row_value
        // relies on this: it tests only the module before it looks up an Own builtin's state.
        if ((r.module[0] == '\0') != (r.attribute[0] == '\0')) return false;
    }
    return true;
}
// Checked while compiling, so a bad row stops the build and row_value need not test for a missing
// function or an empty host name.
static_assert(rows_agree(), "a row of frontend/builtins.def binds its name in a way its fields do not allow");

// The value a row binds: a new reference, or null with an error.
PyObject *row_value(const BuiltinRow &r, PyObject *argv) {
    switch (r.how) {
    case How::Host: {
        PyObject *source = module_dict(r.module);
        if (source == nullptr) return nullptr;
        PyObject *v = PyDict_GetItemString(source, r.attribute);  // borrowed
        if (v == nullptr) PyErr_Format(PyExc_KeyError, "host has no %s", r.attribute);
        // Py_XNewRef passes null through, so a missing attribute returns null with the KeyError
        // set just above.
        return Py_XNewRef(v);
    }
    case How::Own: {
        // The state as the module holds it now ("print" keeps the standard
        // output of the namespace's making); None where it holds none.
        PyObject *state = nullptr;
        // A row without a module leaves the state null, while one whose attribute is missing gets
        // None. Unlike for a Host row, a missing attribute is no error.
        if (r.module[0] != '\0') {
            PyObject *source = module_dict(r.module);
            if (source == nullptr) return nullptr;
            state = PyDict_GetItemString(source, r.attribute);  // borrowed
            if (state == nullptr) state = Py_None;
        }
        return make_function(r.name, r.impl, state);
    }
    case How::Argv: return Py_NewRef(argv);
    }
    return nullptr;
}

// Binds the rows in table order, so a later row of the same name would win, then adds
// "__builtins__". On false, g may be partly filled and the caller must drop it.
bool fill_globals(PyObject *g, PyObject *argv, PyObject *fname) {
    for (const BuiltinRow &r : kBuiltinRows)
        if (!put(g, r.name, row_value(r, argv))) return false;

    PyObject *b = module_dict("builtins");
    if (b == nullptr) return false;
    // Read once, while the namespace is made: "__print__" carries the object sys.stdout holds now,
    // and assigning sys.stdout later does not change that state.
    PyObject *stdout_ = PySys_GetObject("stdout");  // borrowed
    if (stdout_ == nullptr) stdout_ = Py_None;
    py::object lookup = steal(PyDict_New());
    if (!lookup || !fill_builtins_lookup(lookup.ptr(), b, fname, stdout_)) return false;
    // release hands the only reference to put, which also frees the dict if storing it fails.
    return put(g, "__builtins__", lookup.release().ptr());
}

}  // namespace

// Runs for the main program and again, through prepare_leaf, for each newly loaded module, so the
// working directory of that moment is considered each time. On failure the half-built namespace is
// freed, but an entry already added to sys.path stays.
PyObject *create_globals_raw(PyObject *argv, PyObject *fname) {
    if (!add_cwd_to_path()) return nullptr;
    py::object g = steal(PyDict_New());
    if (!g || !fill_globals(g.ptr(), argv, fname)) return nullptr;
    return g.release().ptr();
}

}  // namespace detail

// The C++ face of create_globals_raw: a null result becomes error_already_set, which carries the
// host's error. fname is decoded as a file name, in the file system's encoding, not as UTF-8 text.
py::dict create_globals(py::object argv, const std::string &fname) {
    auto name = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeFSDefaultAndSize(fname.data(), static_cast<Py_ssize_t>(fname.size())));
    if (!name) throw py::error_already_set();
    PyObject *g = detail::create_globals_raw(argv.ptr(), name.ptr());
    if (g == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::dict>(g);
}

// Makes the namespace the dict of a real module, so that importing "__main__" reaches the running
// program's own globals.
py::dict create_main_namespace(py::object argv, const std::string &fname) {
    py::dict entries = create_globals(std::move(argv), fname);
    py::object main = host::steal(PyModule_New("__main__"));
    if (!main) throw py::error_already_set();
    auto ns = py::reinterpret_borrow<py::dict>(PyModule_GetDict(main.ptr()));
    // The entries are copied before the module is registered, so a failed copy leaves any earlier
    // "__main__" in place. Once registered, sys.modules keeps the module alive after `main` is
    // released here.
    if (PyDict_Update(ns.ptr(), entries.ptr()) < 0 ||
        PyDict_SetItemString(PyImport_GetModuleDict(), "__main__", main.ptr()) < 0)
        throw py::error_already_set();
    return ns;
}

// Changes mapping in place and returns the same dict, not a copy.
py::dict fix_builtins(py::dict mapping) {
    if (!detail::fix_builtins_raw(mapping.ptr())) throw py::error_already_set();
    return mapping;
}

}  // namespace orvel::env
