// Tasks: "spawn", "kill", "self" and the Thread class.
#include "host_fixture.h"

namespace orvel_test {
namespace {

class Tasks : public HostTest {
protected:
    Captured c;

    void SetUp() override {
        // wait(cond): polls a host expression for up to 10 s; true when it held.
        c.run(R"(
def wait(cond):
    for _ in range(10000):
        if cond():
            return True
        sleep(0.001)
    return False
state = {}
)");
    }

    bool truth(const std::string &expr) { return c.eval(expr).cast<bool>(); }
};

TEST_F(Tasks, ThreadClass) {
    py::object cls = orvel::env::thread_class();
    EXPECT_TRUE(same(cls, orvel::env::thread_class()));
    EXPECT_EQ(cls.attr("__name__").cast<std::string>(), "Thread");
    EXPECT_TRUE(PyObject_IsSubclass(cls.ptr(), py::module_::import("threading").attr("Thread").ptr()));
    // Construction passes everything to the base; a new thread is not killed.
    py::object t = cls(py::arg("name") = "worker", py::arg("daemon") = true);
    EXPECT_EQ(t.attr("name").cast<std::string>(), "worker");
    EXPECT_TRUE(t.attr("daemon").cast<bool>());
    EXPECT_FALSE(t.attr("killed").cast<bool>());
    t.attr("kill")();
    EXPECT_TRUE(t.attr("killed").cast<bool>());
}

TEST_F(Tasks, SpawnRunsTheTargetWithItsArguments) {
    c.run(R"(
def work(a, b):
    state['args'] = (a, b)
    state['me'] = self()
t = spawn(work, 1, 2)
)");
    EXPECT_TRUE(truth("isa(t, __import__('threading').Thread)"));
    EXPECT_TRUE(truth("t.daemon"));
    c.run("t.join(10)");
    EXPECT_TRUE(truth("state['args'] == (1, 2)"));
    EXPECT_TRUE(truth("state['me'] is t"));
    EXPECT_FALSE(truth("t.killed"));
    // The trace hook is the task's own: the main flow is not traced.
    EXPECT_TRUE(truth("__import__('sys').gettrace() is None"));
    EXPECT_TRUE(truth("self() is __import__('threading').main_thread()"));
}

TEST_F(Tasks, KillStopsARunningTaskAtItsNextLine) {
    c.run(R"(
state['n'] = 0
state['go'] = True
def work():
    try:
        while state['go']:
            state['n'] += 1
    finally:
        state['cleanup'] = True
t = spawn(work)
started = wait(lambda: state['n'] > 0)
kill(t)
t.join(10)
)");
    EXPECT_TRUE(truth("started"));
    EXPECT_FALSE(truth("t.is_alive()"));
    EXPECT_TRUE(truth("t.killed"));
    EXPECT_TRUE(truth("state['go']"));       // it stopped because it was killed
    EXPECT_TRUE(truth("state['cleanup']"));  // and its clean-up ran
}

TEST_F(Tasks, ABlockedTaskStopsAfterTheCallReturns) {
    c.run(R"(
def work():
    sleep(0.2)
    state['after'] = True
t = spawn(work)
kill(t)
t.join(10)
)");
    EXPECT_FALSE(truth("t.is_alive()"));
    EXPECT_FALSE(truth("'after' in state"));
}

TEST_F(Tasks, KillOfSelfEndsTheTaskAtOnce) {
    c.run(R"(
def work():
    state['before'] = True
    kill(self())
    state['after'] = True
t = spawn(work)
t.join(10)
)");
    EXPECT_FALSE(truth("t.is_alive()"));
    EXPECT_TRUE(truth("state['before']"));
    EXPECT_FALSE(truth("'after' in state"));
}

TEST_F(Tasks, KillOfNonTasksDoesNothing) {
    c.run(R"(
import threading
plain = threading.Thread(target=lambda: None)
results = [kill(self()), kill(5), kill(None), kill(plain), kill('t')]
)");
    EXPECT_TRUE(truth("results == [None] * 5"));
    EXPECT_EQ(failure_of([&] { c.run("kill()"); }), "TypeError: kill() missing 1 required positional argument: 'task'");
}

TEST_F(Tasks, FinishedTaskIsLeftAlone) {
    c.run(R"(
t = spawn(lambda: None)
t.join(10)
kill(t)
)");
    EXPECT_FALSE(truth("t.killed"));
}

TEST_F(Tasks, CatchAllCatchesTheStopAndTheTaskRunsOnUntraced) {
    c.run(R"(
state.update(n=0, m=0, go=True, go2=True)
def work():
    try:
        while state['go']:
            state['n'] += 1
    except:
        state['caught'] = typeof(__import__('sys').exc_info()[1])
    while state['go2']:
        state['m'] += 1
t = spawn(work)
ok1 = wait(lambda: state['n'] > 0)
kill(t)
ok2 = wait(lambda: 'caught' in state)
kill(t)
m0 = state['m']
ok3 = wait(lambda: state['m'] > m0 + 1000)
alive = t.is_alive()
state['go2'] = False
t.join(10)
)");
    EXPECT_TRUE(truth("ok1 and ok2 and ok3"));
    EXPECT_EQ(c.eval("state['caught']").cast<std::string>(), "SystemExit");
    EXPECT_TRUE(truth("alive"));  // the second kill had no effect
    EXPECT_FALSE(truth("t.is_alive()"));
}

TEST_F(Tasks, NestedCallsAreTraced) {
    c.run(R"(
state['n'] = 0
def inner():
    while True:
        state['n'] += 1
def work():
    inner()
t = spawn(work)
ok = wait(lambda: state['n'] > 0)
kill(t)
t.join(10)
)");
    EXPECT_TRUE(truth("ok"));
    EXPECT_FALSE(truth("t.is_alive()"));
}

// The task is stopped wherever its code runs: in a function that the host
// calls from C (a nested evaluation), and in a frame that keeps calling such
// functions.
TEST_F(Tasks, KillReachesCodeCalledFromTheHost) {
    c.run(R"(
state.update(a=0, b=0, c=0)
def spin(_):
    while True:
        state['a'] += 1
def inner_loop():
    list(map(spin, [1]))
def ident(x):
    return x
def outer_loop():
    while True:
        state['b'] += 1
        list(map(ident, [1, 2, 3]))
def slow(x):
    return sleep(0.05)
def outer_slow():
    while True:
        state['c'] += 1
        list(map(slow, [1]))
ta = spawn(inner_loop)
tb = spawn(outer_loop)
tc = spawn(outer_slow)
ok = wait(lambda: state['a'] > 0 and state['b'] > 0 and state['c'] > 0)
# tc is now almost surely inside slow's one line: it must stop in outer_slow.
kill(ta)
kill(tb)
kill(tc)
ta.join(10)
tb.join(10)
tc.join(10)
)");
    EXPECT_TRUE(truth("ok"));
    EXPECT_FALSE(truth("ta.is_alive()"));
    EXPECT_FALSE(truth("tb.is_alive()"));
    EXPECT_FALSE(truth("tc.is_alive()"));
}

// A task that is not killed carries no trace function.
TEST_F(Tasks, UntracedUntilKilled) {
    c.run(R"(
import sys
def work():
    state['trace'] = sys.gettrace()
t = spawn(work)
t.join(10)
)");
    EXPECT_TRUE(truth("state['trace'] is None"));
    EXPECT_TRUE(truth("sys.gettrace() is None"));
}

TEST_F(Tasks, SettingKilledStopsTheTaskToo) {
    c.run(R"(
state['n'] = 0
def work():
    while True:
        state['n'] += 1
t = spawn(work)
ok = wait(lambda: state['n'] > 0)
t.killed = True
t.join(10)
)");
    EXPECT_TRUE(truth("ok"));
    EXPECT_FALSE(truth("t.is_alive()"));
}

// The flag is looked up on the instance, where a property may make a new one
// at every read, held by nothing but the lookup: the builtins hold it for as
// long as they use it (with the host on the system allocator and
// AddressSanitizer, a use after its release shows).
TEST_F(Tasks, AFlagThatOnlyTheLookupHoldsIsHeldWhileUsed) {
    c.run(R"(
import builtins
T = spawn(lambda: None).__class__
class Fake:
    @builtins.property
    def _task_flag(self):
        return T()._task_flag
T.kill(Fake())
state['killed'] = T.killed.fget(Fake())
T.killed.fset(Fake(), True)
class Sub(T):
    _task_flag = builtins.property(lambda self: T()._task_flag, lambda self, value: None)
t = Sub(target=lambda: state.update(ran=True), daemon=True)
t.start()
t.join(10)
)");
    EXPECT_FALSE(truth("state['killed']"));
    EXPECT_TRUE(truth("state['ran']"));
}

TEST_F(Tasks, CppEntryPoints) {
    c.run("def work(x):\n    state['x'] = x\n");
    py::object t = orvel::env::spawn(c.g["work"], py::make_tuple(7));
    t.attr("join")(10);
    EXPECT_TRUE(truth("state['x'] == 7"));
    EXPECT_NO_THROW(orvel::env::kill(t));
    EXPECT_NO_THROW(orvel::env::kill(py::int_(1)));
}

}  // namespace
}  // namespace orvel_test
