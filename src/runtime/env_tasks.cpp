// Tasks: the host thread class `Thread` with a kill flag, and the builtins
// "spawn", "kill" and "self".
//
// Killing is cooperative: a killed task stops at the next line it executes,
// never in the middle of one. The check is a C-level trace function in the
// task's own thread. It is installed only once the task is killed (by the
// killing thread, holding the host's lock, into the task's thread state), so
// that a task that is never killed runs at full speed instead of paying for
// a trace call on every line. On a line of a killed task the trace function
// raises SystemExit and removes itself, as the host does with a trace
// function that raises; later kills of that task have no effect. Frames that
// were already running when the task's run step began (the host's thread
// bootstrap) are not stopped, only the task's own code and what it calls.
#include <atomic>
#include <memory>
#include <new>

#include "host/interpreter.h"
#include "runtime/env.h"
#include "runtime/env_internal.h"

namespace orvel::env {

namespace detail {

namespace {

constexpr int kMaxBaseFrames = 8;

// The kill flag of one task, shared by the Thread object (which sets it) and
// the task's trace function (which reads it). Apart from `killed`, its fields
// are read and written only with the host's lock held.
struct TaskFlag {
    PyObject_HEAD
    std::atomic<bool> killed;
    bool fired;               // the stop was raised; the trace function is gone for good
    PyThreadState *tstate;    // the task's thread while its run step runs, else null
    int nbase;
    PyFrameObject *base[kMaxBaseFrames];  // frames running when the run step began; compared only
};

PyTypeObject g_flag_type;
PyObject *g_thread_class = nullptr;  // strong, never released
PyObject *g_base_init = nullptr;     // threading.Thread.__init__
PyObject *g_base_start = nullptr;    // threading.Thread.start
PyObject *g_current_thread = nullptr;
PyObject *g_flag_key = nullptr;      // instance attribute holding the TaskFlag
PyObject *g_run_key = nullptr;       // "run"
PyObject *g_backup_key = nullptr;    // the saved run operation

bool ready_flag_type() {
    static bool ready = false;
    if (ready) return true;
    PyTypeObject &t = g_flag_type;
    Py_SET_REFCNT(reinterpret_cast<PyObject *>(&t), 1);
    t.tp_name = "orvel.TaskFlag";
    t.tp_basicsize = sizeof(TaskFlag);
    t.tp_flags = Py_TPFLAGS_DEFAULT;
    t.tp_dealloc = [](PyObject *self) { PyObject_Free(self); };
    if (PyType_Ready(&t) < 0) return false;
    ready = true;
    return true;
}

PyObject *new_flag() {
    if (!ready_flag_type()) return nullptr;
    TaskFlag *f = PyObject_New(TaskFlag, &g_flag_type);
    if (f == nullptr) return nullptr;
    new (&f->killed) std::atomic<bool>(false);
    f->fired = false;
    f->tstate = nullptr;
    f->nbase = 0;
    return reinterpret_cast<PyObject *>(f);
}

// A strong reference to a task's flag. The instance's attribute is no owner
// to rely on: a property or `__getattr__` may hand back a flag that nothing
// else keeps, and any host code run meanwhile may replace the attribute.
struct FlagRelease {
    void operator()(TaskFlag *f) const { Py_DECREF(reinterpret_cast<PyObject *>(f)); }
};
using FlagRef = std::unique_ptr<TaskFlag, FlagRelease>;

// The task's flag, made on first use; null with a host error set.
FlagRef flag_of(PyObject *thread) {
    PyObject *f = PyObject_GetAttr(thread, g_flag_key);
    if (f == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return nullptr;
        PyErr_Clear();
        f = new_flag();
        if (f == nullptr) return nullptr;
        if (PyObject_SetAttr(thread, g_flag_key, f) < 0) {
            Py_DECREF(f);
            return nullptr;
        }
    }
    if (Py_TYPE(f) != &g_flag_type) {
        Py_DECREF(f);
        PyErr_SetString(PyExc_TypeError, "task flag was replaced");
        return nullptr;
    }
    return FlagRef(reinterpret_cast<TaskFlag *>(f));
}

int task_trace(PyObject *obj, PyFrameObject *frame, int what, PyObject *) {
    if (what != PyTrace_LINE) return 0;
    TaskFlag *f = reinterpret_cast<TaskFlag *>(obj);
    if (!f->killed.load(std::memory_order_acquire)) return 0;
    for (int i = 0; i < f->nbase; ++i)
        if (f->base[i] == frame) return 0;
    f->fired = true;
    PyEval_SetTrace(nullptr, nullptr);
    PyErr_SetNone(PyExc_SystemExit);
    return -1;
}

// Installs the trace function in the task's thread when the task is killed
// and its own code runs. Called with the host's lock held, from any thread:
// the task's thread is then not running host code, and picks the trace
// function up when it resumes.
bool arm(TaskFlag *f) {
    if (f->fired || f->tstate == nullptr || !f->killed.load(std::memory_order_acquire)) return true;
    if (f->tstate->c_tracefunc == task_trace && f->tstate->c_traceobj == reinterpret_cast<PyObject *>(f))
        return true;
    return _PyEval_SetTrace(f->tstate, task_trace, reinterpret_cast<PyObject *>(f)) == 0;
}

// The wrapped run step, bound to the Thread: makes the task killable, runs
// the saved run operation, then puts it back.
PyObject *run_step(PyObject *self, PyObject *) {
    FlagRef held = flag_of(self);  // held while the task runs, whatever its code does to the instance
    if (!held) return nullptr;
    TaskFlag *flag = held.get();
    PyObject *saved = PyObject_GetAttr(self, g_backup_key);
    if (saved == nullptr) return nullptr;
    flag->nbase = 0;
    PyFrameObject *frame = PyEval_GetFrame();  // borrowed
    Py_XINCREF(frame);
    while (frame != nullptr && flag->nbase < kMaxBaseFrames) {
        flag->base[flag->nbase++] = frame;
        PyFrameObject *back = PyFrame_GetBack(frame);  // new reference
        Py_DECREF(frame);  // a running frame stays alive
        frame = back;
    }
    Py_XDECREF(frame);
    flag->tstate = PyThreadState_Get();
    PyObject *r = arm(flag) ? PyObject_CallNoArgs(saved) : nullptr;
    flag->tstate = nullptr;
    // A trace function that did not fire has nothing left to stop.
    PyThreadState *ts = PyThreadState_Get();
    if (ts->c_tracefunc == task_trace && ts->c_traceobj == reinterpret_cast<PyObject *>(flag)) {
        PyObject *type, *value, *trace;
        PyErr_Fetch(&type, &value, &trace);
        PyEval_SetTrace(nullptr, nullptr);
        PyErr_Restore(type, value, trace);
    }
    if (r == nullptr) {
        Py_DECREF(saved);
        return nullptr;
    }
    Py_DECREF(r);
    int set = PyObject_SetAttr(self, g_run_key, saved);
    Py_DECREF(saved);
    if (set < 0) return nullptr;
    Py_RETURN_NONE;
}

PyMethodDef g_run_step_def = {"run", run_step, METH_NOARGS, nullptr};

// Thread.__init__(self, *args, **kwargs): everything goes to the base.
PyObject *thread_init(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    if (nargs < 1) {
        PyErr_SetString(PyExc_TypeError, "Thread.__init__() needs its instance");
        return nullptr;
    }
    PyObject *r = PyObject_Vectorcall(g_base_init, args, static_cast<size_t>(nargs), kwnames);
    if (r == nullptr) return nullptr;
    Py_DECREF(r);
    PyObject *f = new_flag();
    if (f == nullptr) return nullptr;
    int set = PyObject_SetAttr(args[0], g_flag_key, f);
    Py_DECREF(f);
    if (set < 0) return nullptr;
    Py_RETURN_NONE;
}

// Thread.start(self): installs the wrapped run step and starts the thread.
PyObject *thread_start(PyObject *, PyObject *self) {
    PyObject *run = PyObject_GetAttr(self, g_run_key);
    if (run == nullptr) return nullptr;
    int set = PyObject_SetAttr(self, g_backup_key, run);
    Py_DECREF(run);
    if (set < 0) return nullptr;
    PyObject *step = PyCFunction_NewEx(&g_run_step_def, self, nullptr);
    if (step == nullptr) return nullptr;
    set = PyObject_SetAttr(self, g_run_key, step);
    Py_DECREF(step);
    if (set < 0) return nullptr;
    return PyObject_CallOneArg(g_base_start, self);
}

// Thread.kill(self)
PyObject *thread_kill(PyObject *, PyObject *self) {
    FlagRef f = flag_of(self);
    if (!f) return nullptr;
    f->killed.store(true, std::memory_order_release);
    if (!arm(f.get())) return nullptr;
    Py_RETURN_NONE;
}

// Thread.killed, read and written through the flag
PyObject *thread_get_killed(PyObject *, PyObject *self) {
    FlagRef f = flag_of(self);
    if (!f) return nullptr;
    return PyBool_FromLong(f->killed.load(std::memory_order_acquire));
}

PyObject *thread_set_killed(PyObject *, PyObject *const *args, Py_ssize_t nargs) {
    if (nargs != 2) {
        PyErr_SetString(PyExc_TypeError, "killed takes one value");
        return nullptr;
    }
    FlagRef f = flag_of(args[0]);
    if (!f) return nullptr;
    int t = PyObject_IsTrue(args[1]);
    if (t < 0) return nullptr;
    f->killed.store(t != 0, std::memory_order_release);
    if (!arm(f.get())) return nullptr;
    Py_RETURN_NONE;
}

PyMethodDef g_init_def = {"__init__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(thread_init)),
                          METH_FASTCALL | METH_KEYWORDS, nullptr};
PyMethodDef g_start_def = {"start", thread_start, METH_O, nullptr};
PyMethodDef g_kill_def = {"kill", thread_kill, METH_O, nullptr};
PyMethodDef g_get_killed_def = {"killed", thread_get_killed, METH_O, nullptr};
PyMethodDef g_set_killed_def = {"killed", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(thread_set_killed)),
                                METH_FASTCALL, nullptr};

// Puts a method (an instancemethod around a C function) in the class dict.
bool add_method(PyObject *ns, PyMethodDef *def) {
    PyObject *fn = PyCFunction_NewEx(def, nullptr, nullptr);
    if (fn == nullptr) return false;
    PyObject *method = PyInstanceMethod_New(fn);
    Py_DECREF(fn);
    if (method == nullptr) return false;
    int r = PyDict_SetItemString(ns, def->ml_name, method);
    Py_DECREF(method);
    return r == 0;
}

bool make_thread_class() {
    PyObject *threading = import_host("threading");
    if (threading == nullptr) return false;
    PyObject *base = PyObject_GetAttrString(threading, "Thread");
    g_current_thread = PyObject_GetAttrString(threading, "current_thread");
    Py_DECREF(threading);
    if (base == nullptr || g_current_thread == nullptr) {
        Py_XDECREF(base);
        return false;
    }
    g_base_init = PyObject_GetAttrString(base, "__init__");
    g_base_start = PyObject_GetAttrString(base, "start");
    g_flag_key = PyUnicode_InternFromString("_task_flag");
    g_run_key = PyUnicode_InternFromString("run");
    g_backup_key = PyUnicode_InternFromString("_Thread__run_backup");
    PyObject *ns = PyDict_New();
    bool ok = g_base_init != nullptr && g_base_start != nullptr && ns != nullptr;
    if (ok) {
        PyObject *module = PyUnicode_FromString("orvel");
        ok = module != nullptr && PyDict_SetItemString(ns, "__module__", module) == 0;
        Py_XDECREF(module);
    }
    ok = ok && add_method(ns, &g_init_def) && add_method(ns, &g_start_def) && add_method(ns, &g_kill_def);
    if (ok) {
        PyObject *get = PyCFunction_NewEx(&g_get_killed_def, nullptr, nullptr);
        PyObject *set = PyCFunction_NewEx(&g_set_killed_def, nullptr, nullptr);
        PyObject *prop = (get != nullptr && set != nullptr)
                             ? PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject *>(&PyProperty_Type), get,
                                                            set, nullptr)
                             : nullptr;
        Py_XDECREF(get);
        Py_XDECREF(set);
        ok = prop != nullptr && PyDict_SetItemString(ns, "killed", prop) == 0;
        Py_XDECREF(prop);
    }
    if (ok) {
        g_thread_class = PyObject_CallFunction(reinterpret_cast<PyObject *>(&PyType_Type), "s(O)O", "Thread", base, ns);
        ok = g_thread_class != nullptr;
    }
    Py_XDECREF(ns);
    Py_DECREF(base);
    return ok;
}

PyObject *thread_class_raw() {
    if (g_thread_class == nullptr && !make_thread_class()) return nullptr;
    return g_thread_class;
}

// Creates and starts a daemon Thread running target(*values).
PyObject *spawn_raw(PyObject *target, PyObject *values) {
    PyObject *cls = thread_class_raw();
    if (cls == nullptr) return nullptr;
    PyObject *kwargs = Py_BuildValue("{s:O,s:O,s:O}", "target", target, "args", values, "daemon", Py_True);
    if (kwargs == nullptr) return nullptr;
    PyObject *empty = PyTuple_New(0);
    PyObject *thread = empty != nullptr ? PyObject_Call(cls, empty, kwargs) : nullptr;
    Py_XDECREF(empty);
    Py_DECREF(kwargs);
    if (thread == nullptr) return nullptr;
    PyObject *r = PyObject_CallMethod(thread, "start", nullptr);
    if (r == nullptr) {
        Py_DECREF(thread);
        return nullptr;
    }
    Py_DECREF(r);
    return thread;
}

bool kill_raw(PyObject *task) {
    PyObject *cls = thread_class_raw();
    if (cls == nullptr) return false;
    int is_task = PyObject_IsInstance(task, cls);
    if (is_task <= 0) return is_task == 0;
    PyObject *current = current_thread();
    if (current == nullptr) return false;
    Py_DECREF(current);
    if (current == task) {
        PyErr_SetNone(PyExc_SystemExit);
        return false;
    }
    PyObject *alive = PyObject_CallMethod(task, "is_alive", nullptr);
    if (alive == nullptr) return false;
    int t = PyObject_IsTrue(alive);
    Py_DECREF(alive);
    if (t < 0) return false;
    if (t == 0) return true;
    PyObject *r = PyObject_CallMethod(task, "kill", nullptr);
    Py_XDECREF(r);
    return r != nullptr;
}

}  // namespace

PyObject *current_thread() {
    if (g_current_thread == nullptr && thread_class_raw() == nullptr) return nullptr;
    return PyObject_CallNoArgs(g_current_thread);
}

// spawn(target, *values)
PyObject *fn_spawn(PyObject *, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    PyObject *target;
    if (!bind_args("spawn", {"target"}, 1, 1, true, args, nargs, kwnames, &target)) return nullptr;
    Py_ssize_t first = nargs > 0 ? 1 : 0;
    PyObject *values = PyTuple_New(nargs - first);
    if (values == nullptr) return nullptr;
    for (Py_ssize_t i = first; i < nargs; ++i) PyTuple_SET_ITEM(values, i - first, Py_NewRef(args[i]));
    PyObject *t = spawn_raw(target, values);
    Py_DECREF(values);
    return t;
}

// kill(task)
PyObject *fn_kill(PyObject *, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    PyObject *task;
    if (!bind_args("kill", {"task"}, 1, 1, false, args, PyVectorcall_NARGS(nargsf), kwnames, &task)) return nullptr;
    if (!kill_raw(task)) return nullptr;
    Py_RETURN_NONE;
}

// self()
PyObject *fn_self(PyObject *, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    PyObject *none[1];
    if (!bind_args("self", {}, 0, 0, false, args, PyVectorcall_NARGS(nargsf), kwnames, none)) return nullptr;
    return current_thread();
}

}  // namespace detail

py::object thread_class() {
    PyObject *cls = detail::thread_class_raw();
    if (cls == nullptr) throw py::error_already_set();
    return py::reinterpret_borrow<py::object>(cls);
}

py::object spawn(py::handle target, py::tuple args) {
    PyObject *t = detail::spawn_raw(target.ptr(), args.ptr());
    if (t == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(t);
}

void kill(py::handle task) {
    if (!detail::kill_raw(task.ptr())) throw py::error_already_set();
}

}  // namespace orvel::env
