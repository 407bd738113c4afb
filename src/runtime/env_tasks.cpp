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

TaskFlag *flag(const py::object &f) { return reinterpret_cast<TaskFlag *>(f.ptr()); }

// The task's flag, made on first use, as a strong reference (the instance's
// attribute is no owner to rely on: a property or `__getattr__` may hand
// back a flag that nothing else keeps, and any host code run meanwhile may
// replace the attribute); null with a host error set.
py::object flag_of(PyObject *thread) {
    py::object f = steal(PyObject_GetAttr(thread, g_flag_key));
    if (!f) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return {};
        PyErr_Clear();
        f = steal(new_flag());
        if (!f || PyObject_SetAttr(thread, g_flag_key, f.ptr()) < 0) return {};
    }
    if (Py_TYPE(f.ptr()) != &g_flag_type) {
        PyErr_SetString(PyExc_TypeError, "task flag was replaced");
        return {};
    }
    return f;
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

// Records the frames that are running in the calling thread (the host's
// thread bootstrap, when the run step begins), which a stop must leave
// alone. A running frame stays alive: the flag keeps only its address.
void record_base_frames(TaskFlag *f) {
    f->nbase = 0;
    py::object frame = borrow(reinterpret_cast<PyObject *>(PyEval_GetFrame()));
    while (frame && f->nbase < kMaxBaseFrames) {
        auto *current = reinterpret_cast<PyFrameObject *>(frame.ptr());
        f->base[f->nbase++] = current;
        frame = steal(reinterpret_cast<PyObject *>(PyFrame_GetBack(current)));
    }
}

// The wrapped run step, bound to the Thread: makes the task killable, runs
// the saved run operation, then puts it back.
PyObject *run_step(PyObject *self, PyObject *) {
    py::object held = flag_of(self);  // held while the task runs, whatever its code does to the instance
    if (!held) return nullptr;
    TaskFlag *f = flag(held);
    py::object saved = steal(PyObject_GetAttr(self, g_backup_key));
    if (!saved) return nullptr;
    record_base_frames(f);
    f->tstate = PyThreadState_Get();
    py::object r = arm(f) ? steal(PyObject_CallNoArgs(saved.ptr())) : py::object();
    f->tstate = nullptr;
    // A trace function that did not fire has nothing left to stop.
    PyThreadState *ts = PyThreadState_Get();
    if (ts->c_tracefunc == task_trace && ts->c_traceobj == held.ptr()) {
        py::error_scope keep;  // the task's own error, if it failed
        PyEval_SetTrace(nullptr, nullptr);
    }
    if (!r || PyObject_SetAttr(self, g_run_key, saved.ptr()) < 0) return nullptr;
    Py_RETURN_NONE;
}

PyMethodDef g_run_step_def = {"run", run_step, METH_NOARGS, nullptr};

// Thread.__init__(self, *args, **kwargs): everything goes to the base.
PyObject *thread_init(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    if (nargs < 1) {
        PyErr_SetString(PyExc_TypeError, "Thread.__init__() needs its instance");
        return nullptr;
    }
    if (!steal(PyObject_Vectorcall(g_base_init, args, static_cast<size_t>(nargs), kwnames))) return nullptr;
    py::object f = steal(new_flag());
    if (!f || PyObject_SetAttr(args[0], g_flag_key, f.ptr()) < 0) return nullptr;
    Py_RETURN_NONE;
}

// Thread.start(self): installs the wrapped run step and starts the thread.
PyObject *thread_start(PyObject *, PyObject *self) {
    py::object run = steal(PyObject_GetAttr(self, g_run_key));
    if (!run || PyObject_SetAttr(self, g_backup_key, run.ptr()) < 0) return nullptr;
    py::object step = steal(PyCFunction_NewEx(&g_run_step_def, self, nullptr));
    if (!step || PyObject_SetAttr(self, g_run_key, step.ptr()) < 0) return nullptr;
    return PyObject_CallOneArg(g_base_start, self);
}

// Thread.kill(self)
PyObject *thread_kill(PyObject *, PyObject *self) {
    py::object f = flag_of(self);
    if (!f) return nullptr;
    flag(f)->killed.store(true, std::memory_order_release);
    if (!arm(flag(f))) return nullptr;
    Py_RETURN_NONE;
}

// Thread.killed, read and written through the flag
PyObject *thread_get_killed(PyObject *, PyObject *self) {
    py::object f = flag_of(self);
    if (!f) return nullptr;
    return PyBool_FromLong(flag(f)->killed.load(std::memory_order_acquire));
}

PyObject *thread_set_killed(PyObject *, PyObject *const *args, Py_ssize_t nargs) {
    if (nargs != 2) {
        PyErr_SetString(PyExc_TypeError, "killed takes one value");
        return nullptr;
    }
    py::object f = flag_of(args[0]);
    if (!f) return nullptr;
    int t = PyObject_IsTrue(args[1]);
    if (t < 0) return nullptr;
    flag(f)->killed.store(t != 0, std::memory_order_release);
    if (!arm(flag(f))) return nullptr;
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
    py::object fn = steal(PyCFunction_NewEx(def, nullptr, nullptr));
    py::object method = fn ? steal(PyInstanceMethod_New(fn.ptr())) : py::object();
    return method && PyDict_SetItemString(ns, def->ml_name, method.ptr()) == 0;
}

// The property "killed": reads and writes go through the flag.
py::object killed_property() {
    py::object get = steal(PyCFunction_NewEx(&g_get_killed_def, nullptr, nullptr));
    py::object set = steal(PyCFunction_NewEx(&g_set_killed_def, nullptr, nullptr));
    if (!get || !set) return {};
    return steal(PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject *>(&PyProperty_Type), get.ptr(), set.ptr(),
                                              nullptr));
}

// The class dict of Thread: its module, its methods and "killed".
py::object thread_class_dict() {
    py::object ns = steal(PyDict_New());
    py::object module = steal(PyUnicode_FromString("orvel"));
    if (!ns || !module || PyDict_SetItemString(ns.ptr(), "__module__", module.ptr()) < 0) return {};
    for (PyMethodDef *def : {&g_init_def, &g_start_def, &g_kill_def})
        if (!add_method(ns.ptr(), def)) return {};
    py::object killed = killed_property();
    if (!killed || PyDict_SetItemString(ns.ptr(), "killed", killed.ptr()) < 0) return {};
    return ns;
}

bool make_thread_class() {
    py::object threading = steal(import_host("threading"));
    if (!threading) return false;
    py::object base = steal(PyObject_GetAttrString(threading.ptr(), "Thread"));
    g_current_thread = PyObject_GetAttrString(threading.ptr(), "current_thread");
    if (!base || g_current_thread == nullptr) return false;
    g_base_init = PyObject_GetAttrString(base.ptr(), "__init__");
    g_base_start = PyObject_GetAttrString(base.ptr(), "start");
    g_flag_key = PyUnicode_InternFromString("_task_flag");
    g_run_key = PyUnicode_InternFromString("run");
    g_backup_key = PyUnicode_InternFromString("_Thread__run_backup");
    if (g_base_init == nullptr || g_base_start == nullptr) return false;
    py::object ns = thread_class_dict();
    if (!ns) return false;
    g_thread_class = PyObject_CallFunction(reinterpret_cast<PyObject *>(&PyType_Type), "s(O)O", "Thread", base.ptr(),
                                           ns.ptr());
    return g_thread_class != nullptr;
}

PyObject *thread_class_raw() {
    if (g_thread_class == nullptr && !make_thread_class()) return nullptr;
    return g_thread_class;
}

// Creates and starts a daemon Thread running target(*values).
PyObject *spawn_raw(PyObject *target, PyObject *values) {
    PyObject *cls = thread_class_raw();
    if (cls == nullptr) return nullptr;
    py::object kwargs = steal(Py_BuildValue("{s:O,s:O,s:O}", "target", target, "args", values, "daemon", Py_True));
    py::object empty = steal(PyTuple_New(0));
    if (!kwargs || !empty) return nullptr;
    py::object thread = steal(PyObject_Call(cls, empty.ptr(), kwargs.ptr()));
    if (!thread || !steal(PyObject_CallMethod(thread.ptr(), "start", nullptr))) return nullptr;
    return thread.release().ptr();
}

bool kill_raw(PyObject *task) {
    PyObject *cls = thread_class_raw();
    if (cls == nullptr) return false;
    int is_task = PyObject_IsInstance(task, cls);
    if (is_task <= 0) return is_task == 0;
    py::object current = steal(current_thread());
    if (!current) return false;
    if (current.ptr() == task) {
        PyErr_SetNone(PyExc_SystemExit);
        return false;
    }
    py::object alive = steal(PyObject_CallMethod(task, "is_alive", nullptr));
    if (!alive) return false;
    int t = PyObject_IsTrue(alive.ptr());
    if (t <= 0) return t == 0;
    return static_cast<bool>(steal(PyObject_CallMethod(task, "kill", nullptr)));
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
    py::object values = steal(PyTuple_New(nargs - first));
    if (!values) return nullptr;
    for (Py_ssize_t i = first; i < nargs; ++i) PyTuple_SET_ITEM(values.ptr(), i - first, Py_NewRef(args[i]));
    return spawn_raw(target, values.ptr());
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
