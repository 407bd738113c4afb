// The interactive loop driven through standard input (not a terminal): the
// banner, the prompts "> " and ">> " as written to standard output, values
// shown, statements run, errors reported on standard error, and how the loop
// ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli.h"

namespace {

using cli_test::expect_ending;
using cli_test::orvel_stdin;
using cli_test::RunResult;
using cli_test::TempDir;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

const std::string kBanner = "Welcome to orvel's REPL..\nType 'help' for more informations.\n";

// The loop started without arguments and fed `input`.
RunResult session(const std::string &input) { return orvel_stdin({}, input); }

// A session fed `input` and how it must end; its standard output is what
// follows the banner.
struct Session {
    std::string what, input;
    cli_test::Ending want;
};

void expect_sessions(const std::vector<Session> &sessions) {
    for (const Session &s : sessions) {
        SCOPED_TRACE(s.what);
        expect_ending(session(s.input), {s.want.status, kBanner + s.want.out, s.want.err});
    }
}

TEST(ReplSession, ValuesAreShownAndStatementsAreSilent) {
    // An empty line runs nothing; print writes no line feed, and its nil
    // result is not shown; a text is shown without quotes.
    expect_sessions({
        {"values and statements",
         "1 + 2\nx = 5\nx\n\nprint(x)\nnil\n\"s\"\n[1, nil, true]\n",
         {0, "> 3\n> > 5\n> > 5> > s\n> [1, nil, true]\n> "}},
    });
}

TEST(ReplSession, CallableValuesAreCalled) {
    // A value that can be called without arguments is called; one whose call
    // fails is printed.
    auto r = session("func g() { println(\"called\") }\ng\nfunc h(a) { return a }\nh\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, MatchesRegex(kBanner + "> > called\n> > <function h at 0x[0-9a-f]+>\n> "));
    EXPECT_EQ(r.err, "");
}

TEST(ReplSession, PendingInputShowsTheSecondPrompt) {
    expect_sessions({
        {"braces", "func f(a) {\n  return a * 2\n}\nf(4)\n", {0, "> >> >> > 8\n> "}},
        {"brackets over lines", "[1,\n 2]\n", {0, "> >> [1, 2]\n> "}},
        {"a line ending in a backslash", "// note \\\n7\n", {0, "> >> 7\n> "}},
        {"a backslash continues the line", "y = 1 + \\\n2 + \\\n  3\ny\n", {0, "> >> >> > 6\n> "}},
        {"postfix if waits for an empty line", "x = 5\nprintln(x) if x > 2\n\n", {0, "> > >> 5\n> "}},
        {"postfix for waits for an empty line", "println(i) for i in 1..2\n\n", {0, "> >> 1\n2\n> "}},
        {"nested constructs", "func f() {\n  if true {\n    println(1)\n  }\n}\nf()\n", {0, "> >> >> >> >> > 1\n> "}},
    });
}

TEST(ReplSession, MoreClosingThanOpeningBracketsKeepsWaiting) {
    // "]" alone leaves the counts unbalanced; "[" balances them and the text
    // runs (and fails to parse), then the loop goes on.
    expect_sessions({
        {"brackets", "]\n[\n4\n",
         {0, "> >> > 4\n> ", "SyntaxError: File \"<STDIN>\", line 1:1, unexpected token \"]\"\n]\n^\n"}},
    });
}

TEST(ReplSession, HelpAndGlobals) {
    auto r = session("help\n");
    EXPECT_EQ(r.out, kBanner +
                         "> \tglobals: to list all builtins\n\tquit: to quit the REPL\n\thelp: to show this message\n> ");
    EXPECT_EQ(r.err, "");

    // After a value has been shown, "___" is in the namespace too; the
    // listing leaves it out with "__builtins__".
    r = session("x = 1\n1 + 2\nglobals\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string head = kBanner + "> > 3\n> ";
    ASSERT_EQ(r.out.substr(0, head.size()), head);
    ASSERT_EQ(r.out.substr(r.out.size() - 2), "> ");
    const std::string listing = r.out.substr(head.size(), r.out.size() - head.size() - 2);
    EXPECT_EQ(listing.substr(0, 38), " print (function)\n println (function)\n");
    EXPECT_THAT(listing, HasSubstr("\n PI (float)\n ARGV (list)\n globals (function)\n help (function)\n x (int)\n"));
    EXPECT_THAT(listing, Not(HasSubstr("__builtins__")));
    EXPECT_THAT(listing, Not(HasSubstr(" ___ ")));
    // 66 builtins, "globals", "help" and x, one line each.
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 69);
    EXPECT_EQ(listing.back(), '\n');

    // globals takes no arguments; help hands its arguments to the host's help.
    r = session("globals(1)\nhelp(1)\n");
    EXPECT_EQ(r.err, "TypeError: globals() takes 0 positional arguments but 1 was given\n");
    EXPECT_THAT(r.out, HasSubstr("> Help on int object:\n"));
}

TEST(ReplSession, TheLoopsOwnFunctionsImportNoOrvelModule) {
    // Orvel modules named like the host modules that the loop uses itself
    // are never run by it.
    TempDir dir;
    dir.write("sys.ov", "println(\"sys.ov ran\")\n");
    dir.write("pydoc.ov", "println(\"pydoc.ov ran\")\n");
    cli_test::RunOptions in_dir;
    in_dir.input = "help\nglobals\nhelp(1)\n1\n";
    in_dir.cwd = dir.str();
    auto r = cli_test::orvel({}, in_dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, Not(HasSubstr("ov ran")));
    EXPECT_THAT(r.out, HasSubstr("> Help on int object:\n"));
    EXPECT_EQ(r.out.substr(r.out.size() - 6), "> 1\n> ");
    EXPECT_EQ(r.err, "");
}

TEST(ReplSession, ErrorsAreReportedAndTheLoopGoesOn) {
    expect_sessions({
        {"four failures",
         "y\n"
         "f() = 1\n"
         "throw ValueError(\"bad\")\n"
         "func f() {\n  print(\"a\")\n  throw KeyError(\"k\")\n}\nf()\n"
         "1 + 2\n",
         {0, "> > > > >> >> >> > a> 3\n> ",
          "NameError: name 'y' is not defined\n"
          "SyntaxError: File \"<STDIN>\", line 1:1, cannot assign to a function call\nf() = 1\n^\n"
          "ValueError: bad\n"
          "KeyError: 'k'\n"}},
    });
}

TEST(ReplSession, ALexingErrorDropsThePendingText) {
    // The text can never become complete: it is reported as the parser
    // reports it and dropped, and the loop goes on at the first prompt.
    expect_sessions({
        {"an unknown token",
         "foo(\n1 @ 2\n3\n",
         {0, "> >> > 3\n> ", "SyntaxError: File \"<STDIN>\", line 2:3, unknown token is found here\n1 @ 2\n  ^\n"}},
        // A byte that is not UTF-8 reaches the front end as it was read.
        {"a byte that is not UTF-8",
         "\"\xff\"\n2\n",
         {0, "> > 2\n> ", "SyntaxError: File \"<STDIN>\", line 1:1, unknown token is found here\n\"\\udcff\"\n^\n"}},
    });
}

TEST(ReplSession, HowTheLoopEnds) {
    expect_sessions({
        {"end of input", "1\n", {0, "> 1\n> "}},
        {"EOF typed as a line", "EOF\n1\n", {0, "> "}},
        {"quit", "quit()\n1\n", {0, "> "}},
        {"quit with a status", "quit(7)\n1\n", {0, "> "}},
        {"quit with a message", "quit(\"bye\")\n", {0, "> "}},
        {"quit inside a function", "func q() {\n  println(\"q\")\n  quit(3)\n}\nq()\n", {0, "> >> >> >> > q\n"}},
        {"end of input with a statement pending", "func f() {\n  1\n", {0, "> >> >> "}},
        {"end of input with brackets pending", "]\n", {0, "> >> "}},
        // A standard input that fails is reported and ends the loop.
        {"standard input closed",
         "using sys\nsys.stdin.close()\n1\n",
         {0, "> > > ", "ValueError: I/O operation on closed file.\n"}},
        // Empty input: the banner, one prompt.
        {"empty input", "", {0, "> "}},
    });
}

TEST(ReplSession, EndOfInputHandsQuitToThePendingText) {
    expect_sessions({
        // After a comment ending in a backslash, "quit()" completes the
        // text, which runs and ends the loop.
        {"a comment", "// c \\\n", {0, "> >> "}},
        // After code ending in a backslash, "quit()" continues that line;
        // the bracket stays open, and the loop ends.
        {"code", "x = [1, \\\n", {0, "> >> "}},
    });
}

TEST(ReplSession, InputFromTheProgramSharesTheLoopsInput) {
    // input() reads the next line of the same standard input.
    expect_sessions({
        {"input()", "name = input(\"who? \")\nfred\nprintln(\"hi \" + name)\n", {0, "> who? > hi fred\n> "}},
    });
}

// The loop on pipes that the test holds open, so that it can wait for
// output before it writes more or sends a signal.
class Piped {
public:
    Piped() {
        signal(SIGPIPE, SIG_IGN);
        int in[2], out[2], err[2];
        if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&fa, fd);
        // SIGINT as the default, whatever the test runner was given.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t def, none;
        sigemptyset(&def);
        sigaddset(&def, SIGINT);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr, &def);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e)
            if (std::strncmp(*e, "XDG_", 4) != 0) env.emplace_back(*e);
        for (const auto &[name, value] : cli_test::home_env()) env.push_back(name + "=" + value);
        std::vector<char *> envp;
        for (auto &e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string prog = ORVEL_BIN;
        char *argv[] = {prog.data(), nullptr};
        int rc = posix_spawn(&pid_, prog.c_str(), &fa, &attr, argv, envp.data());
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        close(in[0]);
        close(out[1]);
        close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
        if (rc != 0) throw std::runtime_error("cannot spawn orvel");
    }
    ~Piped() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {in_, out_, err_})
            if (fd >= 0) close(fd);
    }

    void write_input(const std::string &text) { ASSERT_EQ(write(in_, text.data(), text.size()), ssize_t(text.size())); }
    void interrupt() { kill(pid_, SIGINT); }

    // Reads output until standard output (or error) holds `what` `times`
    // times, or the output ends, or 15 seconds (times slowdown()) have passed (a deadline
    // against hanging). True when it was found.
    bool wait_for(const std::string &what, bool in_err = false, int times = 1) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15 * orvel_test::slowdown());
        for (;;) {
            const std::string &text = in_err ? err : out;
            int n = 0;
            for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
            if (n >= times) return true;
            if (std::chrono::steady_clock::now() > deadline || !read_some(100)) return false;
        }
    }

    // Closes standard input and returns the exit status once both outputs end.
    int finish() {
        close(in_);
        in_ = -1;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15 * orvel_test::slowdown());
        while ((out_ >= 0 || err_ >= 0) && std::chrono::steady_clock::now() < deadline) read_some(100);
        int st = 0;
        if (out_ >= 0 || err_ >= 0) kill(pid_, SIGKILL);
        waitpid(pid_, &st, 0);
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }

    std::string out, err;

private:
    // One poll of the outputs; false once both have ended.
    bool read_some(int ms) {
        std::vector<pollfd> fds;
        if (out_ >= 0) fds.push_back({out_, POLLIN, 0});
        if (err_ >= 0) fds.push_back({err_, POLLIN, 0});
        if (fds.empty()) return false;
        if (poll(fds.data(), fds.size(), ms) <= 0) return true;
        for (auto &p : fds) {
            if (!p.revents) continue;
            char buf[4096];
            ssize_t got = read(p.fd, buf, sizeof buf);
            if (got > 0) {
                (p.fd == out_ ? out : err).append(buf, size_t(got));
            } else {
                close(p.fd);
                (p.fd == out_ ? out_ : err_) = -1;
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
};

TEST(ReplSession, TasksRunWhileTheLoopWaitsForALine) {
    // The task needs the host's lock after its sleep, which it gets only if
    // the loop lets go of it while waiting for the next line; that line comes
    // a second after the prompt that follows the spawn.
    Piped repl;
    repl.write_input("seen = []\nfunc w() {\n  sleep(0.1)\n  seen.append(1)\n}\nt = spawn(w)\n");
    ASSERT_TRUE(repl.wait_for("> > >> >> >> > > ")) << repl.out;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    repl.write_input("seen\n");
    EXPECT_TRUE(repl.wait_for("[1]\n> ")) << repl.out;
    EXPECT_EQ(repl.finish(), 0);
    EXPECT_EQ(repl.out, kBanner + "> > >> >> >> > > [1]\n> ");
    EXPECT_EQ(repl.err, "");
}

TEST(ReplSession, InterruptsWhileReadingAndWhileRunning) {
    Piped loop;
    // While it waits at ">> ": "^C", and the read counts as a line feed, so
    // the pending function stays pending.
    loop.write_input("func f() {\n");
    ASSERT_TRUE(loop.wait_for(">> ")) << loop.out;
    // The prompt is written just before the read starts: a margin so that
    // the signal finds the loop inside the read.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    loop.interrupt();
    ASSERT_TRUE(loop.wait_for("^C\n")) << loop.out;
    loop.write_input("println(1)\n}\nf()\n");
    ASSERT_TRUE(loop.wait_for("1\n> ")) << loop.out;
    // While code runs: the interrupt is reported and the loop goes on.
    // The program flushes its marker itself: standard output is a pipe.
    loop.write_input("func spin() {\nprint(\"spinning\\n\", flush = true)\nloop { n = 1 }\n}\nspin()\n");
    ASSERT_TRUE(loop.wait_for("spinning\n")) << loop.out;
    loop.interrupt();
    ASSERT_TRUE(loop.wait_for("KeyboardInterrupt", true)) << loop.err;
    loop.write_input("2\n");
    EXPECT_EQ(loop.finish(), 0);
    EXPECT_EQ(loop.out, kBanner + "> >> ^C\n>> >> > 1\n> >> >> >> > spinning\n> 2\n> ");
    EXPECT_EQ(loop.err, "KeyboardInterrupt: \n");
}

TEST(ReplInteract, AfterASuccessfulRunWithTheProgramsGlobals) {
    TempDir dir;
    auto prog = dir.write("p.ov", "a = 42\nfunc twice(x) { return x * 2 }\nprintln(\"ran\")\n");
    auto r = orvel_stdin({"-i", prog, "x", "y"}, "a\ntwice(a)\nARGV\nb = 1\nglobals\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string head = "ran\n" + kBanner + "> 42\n> 84\n> [x, y]\n> > ";
    ASSERT_EQ(r.out.substr(0, head.size()), head);
    EXPECT_THAT(r.out, HasSubstr("\n ARGV (list)\n a (int)\n twice (function)\n globals (function)\n help (function)\n"
                                 " b (int)\n> "));
}

TEST(ReplInteract, NotAfterAFailingRun) {
    TempDir dir;
    auto prog = dir.write("q.ov", "println(\"start\")\nthrow ValueError(\"bad\")\n");
    auto r = orvel_stdin({"-i", prog}, "1\n");
    expect_ending(r, {1, "start\n", "ValueError: bad\n"});

    // A program that asks to quit ends with its status, without the loop.
    r = orvel_stdin({"-i", dir.write("e.ov", "quit(3)\n")}, "1\n");
    expect_ending(r, {3, "", ""});
}

}  // namespace
