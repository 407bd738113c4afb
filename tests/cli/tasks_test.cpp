// Tasks through the built command: spawn, kill and self, and the end of the
// program ending its tasks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cli.h"
#include "support/text.h"

namespace {

using cli_test::expect_ending;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs `program` as -e text, with `env` added to the environment; a run
// that outlives `timeout_ms` is killed.
cli_test::RunResult run(const std::string &program, int timeout_ms = 60000,
                        const std::map<std::string, std::string> &env = {}) {
    cli_test::RunOptions opts;
    opts.timeout_ms = timeout_ms;
    opts.env = env;
    return cli_test::orvel({"-e", program}, opts);
}

TEST(Tasks, SpawnRunsTheTargetWithItsArguments) {
    auto r = run(
        "func work(a, b) {\n"
        "  sleep(0.2)\n"
        "  println(\"work\", a, b, typeof(self()))\n"
        "}\n"
        "t = spawn(work, 1, \"two\")\n"
        "println(\"spawned\", typeof(t), t.daemon, t.killed)\n"
        "t.join()\n"
        "println(t.is_alive(), typeof(self()))\n");
    expect_ending(r, {0, "spawned Thread true false\nwork 1 two Thread\nfalse _MainThread\n", ""});
}

TEST(Tasks, KillStopsARunningTaskAtItsNextLine) {
    // The stop unwinds the task: its finally block runs, the line after the
    // loop does not.
    auto r = run(
        "func spin() {\n"
        "  try {\n"
        "    n = 0\n"
        "    loop { n += 1 }\n"
        "    println(\"not reached\")\n"
        "  } finally {\n"
        "    println(\"cleanup\")\n"
        "  }\n"
        "}\n"
        "t = spawn(spin)\n"
        "sleep(0.1)\n"
        "println(t.is_alive())\n"
        "kill(t)\n"
        "t.join(10)\n"
        "println(t.is_alive(), t.killed)\n");
    expect_ending(r, {0, "true\ncleanup\nfalse true\n", ""});
}

TEST(Tasks, AKilledTaskInALongHostCallStopsWhenItReturns) {
    auto r = run(
        "func nap() {\n"
        "  sleep(0.5)\n"
        "  println(\"woke\")\n"
        "}\n"
        "t = spawn(nap)\n"
        "sleep(0.1)\n"
        "kill(t)\n"
        "println(t.is_alive())\n"
        "t.join(10)\n"
        "println(t.is_alive())\n");
    expect_ending(r, {0, "true\nfalse\n", ""});
}

TEST(Tasks, KillOfSelfAndOfWhatIsNoTask) {
    auto r = run(
        "func me() {\n"
        "  println(\"before\")\n"
        "  kill(self())\n"
        "  println(\"after\")\n"
        "}\n"
        "t = spawn(me)\n"
        "t.join(10)\n"
        "println(t.is_alive())\n"
        // In the main flow these do nothing.
        "kill(self())\n"
        "kill(1)\n"
        "kill(nil)\n"
        "kill(t)\n"
        "println(\"main goes on\")\n");
    expect_ending(r, {0, "before\nfalse\nmain goes on\n", ""});
}

TEST(Tasks, ACatchAllCatchesTheStop) {
    // A handler without a type, or for BaseException, catches the stop; the
    // task then runs on untraced and a second kill has no effect. A handler
    // for Exception does not catch it.
    struct Case {
        const char *handler, *out;
    } cases[] = {
        {"catch", "caught\nsurvived\n"},
        {"catch e", "caught\nsurvived\n"},
        {"catch e : BaseException", "caught\nsurvived\n"},
        {"catch e : SystemExit", "caught\nsurvived\n"},
        {"catch e : Exception", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.handler);
        auto r = run(std::string("func hold() {\n"
                                 "  try {\n"
                                 "    loop { n = 1 }\n"
                                 "  } ") +
                     c.handler +
                     " {\n"
                     "    println(\"caught\")\n"
                     "  }\n"
                     "  for i in 1..20 { sleep(0.01) }\n"
                     "  println(\"survived\")\n"
                     "}\n"
                     "t = spawn(hold)\n"
                     "sleep(0.1)\n"
                     "kill(t)\n"
                     "sleep(0.05)\n"
                     "kill(t)\n"
                     "t.join(10)\n");
        expect_ending(r, {0, c.out, ""});
    }
}

// A type whose flag property makes a new flag at every read: the task
// builtins hold the flag while they use it (a use after its release shows
// with AddressSanitizer and the host on the system allocator).
TEST(Tasks, AFlagThatOnlyItsLookupHoldsIsHeldWhileUsed) {
    auto r = run(
        "T = spawn(() -> nil).__class__\n"
        "type Fake { attr $_task_flag { return T()._task_flag } }\n"
        "T.kill(Fake())\n"
        "println(T.killed.fget(Fake()))\n"
        "T.killed.fset(Fake(), true)\n"
        "type Sub : T {\n"
        "  attr $_task_flag { return T()._task_flag }\n"
        "  attr $_task_flag = (v) { }\n"
        "}\n"
        "t = Sub(nil, () -> println(\"ran\"))\n"
        "t.start()\n"
        "t.join(10)\n");
    expect_ending(r, {0, "false\nran\n", ""});
}

TEST(Tasks, AnErrorInATaskIsReportedByTheHost) {
    auto r = run(
        "func boom() { throw ValueError(\"boom\") }\n"
        "t = spawn(boom)\n"
        "t.join()\n"
        "println(\"main goes on\")\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "main goes on\n");
    EXPECT_THAT(r.err, StartsWith("Exception in thread Thread-1 (boom):\nTraceback (most recent call last):\n"));
    EXPECT_THAT(r.err, HasSubstr("\nValueError: boom\n"));
}

TEST(Tasks, TheEndOfTheMainFlowEndsTheTasks) {
    // One task in a loop without lines to stop at, one printing, one asleep:
    // the process still ends with the main flow (a hang would run into the
    // run's deadline and be killed). The live lists make the end of the
    // host's work outlast its switch interval, so that the busy tasks want
    // the host's lock while it ends, each inside a builtin (its run step,
    // "print").
    const std::string tasks =
        "big = []\n"
        "for i in 1..100000 { big.append([i]) }\n"
        "func idle() { loop { } }\n"
        "func chatty() { loop { print(\"\") } }\n"
        "func nap() { sleep(100) }\n"
        "spawn(idle)\n"
        "spawn(chatty)\n"
        "spawn(nap)\n"
        "sleep(0.05)\n";
    expect_ending(run(tasks + "println(\"end\")\n", 20000), {0, "end\n", ""});
    // The same when the program asks to quit.
    expect_ending(run(tasks + "print(\"quit\")\nquit(5)\n", 20000), {5, "quit", ""});
}

TEST(Tasks, TasksPrintingToOneFileLoseNothing) {
    // Four tasks print long lines to one pipe that a fifth drains slowly, so
    // that writes keep waiting for the pipe while others come in. The host's
    // text file alone loses lines that way (and may write bytes nobody
    // printed); every line must arrive whole.
    auto r = run(
        "using os\n"
        "ends = os.pipe()\n"
        "out = os.fdopen(ends[1], \"w\")\n"
        "got = []\n"
        "func drain() {\n"
        "  loop {\n"
        "    b = os.read(ends[0], 4096)\n"
        "    if !b { break }\n"
        "    got.append(b.decode())\n"
        "    sleep(0.0002)\n"
        "  }\n"
        "}\n"
        "func chatty(n) {\n"
        "  line = \"x\" * 1000\n"
        "  for i in 1..400 { print(n, i, line, file = out, end = \"\\n\") }\n"
        "}\n"
        "reader = spawn(drain)\n"
        "writers = []\n"
        "writers.append(spawn(chatty, n)) for n in 1..4\n"
        "w.join() for w in writers\n"
        "out.close()\n"
        "reader.join()\n"
        "whole = set()\n"
        "for l in \"\".join(got).split(\"\\n\") { if l.endswith(\" \" + \"x\" * 1000) { whole.add(l) } }\n"
        "println(len(whole))\n",
        60000);
    expect_ending(r, {0, "1600\n", ""});
}

TEST(Tasks, TasksPrintingAsTheProgramEndsLeaveWholeLines) {
    // With a buffered standard output, tasks that print long lines as the
    // program ends are likely to be in the middle of writes that hold the
    // stream's lock. The program's output is kept, and what the tasks wrote
    // is whole lines.
    auto r = run(
        "func chatty(n) { line = \"x\" * 1000; loop { println(n, line) } }\n"
        "spawn(chatty, i) for i in 1..3\n"
        "sleep(0.05)\n"
        "println(\"end\")\n",
        20000, {{"PYTHONUNBUFFERED", ""}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string tail = " " + std::string(1000, 'x');
    int ends = 0, broken = 0;
    for (const std::string &line : orvel_test::lines_of(r.out)) {
        bool task_line = line.size() == 1 + tail.size() && line[0] >= '1' && line[0] <= '3' && line.substr(1) == tail;
        ends += line == "end";
        broken += line != "end" && !task_line;
    }
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(broken, 0);
    EXPECT_THAT(r.out, ::testing::EndsWith("\n"));
}

}  // namespace
