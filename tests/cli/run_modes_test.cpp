// The run modes through the built command: which printed form wins, -d,
// -c without its component, -i and -D after a run, -t, quit and the
// program's arguments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "cli.h"

namespace {

using cli_test::expect_ending;
using cli_test::expect_runs;
using cli_test::orvel;
using cli_test::orvel_stdin;

// Occurrences of `needle` in `text`.
size_t count(const std::string &text, const std::string &needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

std::string first_line(const std::string &text) { return text.substr(0, text.find('\n') + 1); }

const char *const kDump =
    "Module(body=[Expr(value=Call(func=Name(id='println', ctx=Load(), lineno=1, col_offset=1), "
    "args=[Constant(value=1, lineno=1, col_offset=9)], keywords=[], lineno=1, col_offset=1), "
    "lineno=1, col_offset=1)], type_ignores=[])\n";

TEST(RunModes, OnlyTheFirstPrintedFormIsProduced) {
    // The tree dump wins over everything, wherever -a stands; nothing runs.
    std::vector<cli_test::Run> runs;
    for (std::vector<std::string> args : {
             std::vector<std::string>{"-a"},
             {"-a", "-p"},
             {"-p", "-a"},
             {"-b", "-c", "-a"},
             {"-d", "-a"},
             {"-a", "-D"},
             {"-a", "-i"},
         }) {
        args.insert(args.end(), {"-e", "println(1)"});
        runs.push_back({args, "println(\"loop\")\n", {0, kDump}});
    }
    expect_runs(runs);
}

TEST(RunModes, DisassemblyRunsNothing) {
    for (std::vector<std::string> args : {
             std::vector<std::string>{"-d"},
             {"-d", "-D"},
             {"-d", "-i"},
         }) {
        SCOPED_TRACE(args.size());
        args.insert(args.end(), {"-e", "x = 41\nprintln(\"ran\")"});
        auto r = orvel_stdin(args, "println(\"from\" + \"loop\")\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("LOAD_NAME"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("(println)"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("ran\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("fromloop"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("(Pdb)"), std::string::npos) << r.out;
    }
    // Errors that the host's compiler finds come before the disassembly.
    expect_runs({
        {{"-d", "-e", "f() = 1"},
         "",
         {1, "", "SyntaxError: File \"<CLI>\", line 1:1, cannot assign to a function call\nf() = 1\n^\n"}},
    });
}

// The host reads and writes at most 4,300 decimal digits of an integer. A
// longer decimal literal is the front end's positioned error in every mode;
// a hexadecimal literal of a longer value runs, -p prints it as written, and
// the forms that show the host's values in decimal refuse it at its place.
TEST(RunModes, IntegerLiteralsPastTheHostsDigitLimit) {
    const std::string decimal = "1" + std::string(4300, '0');
    const std::string too_long = "SyntaxError: File \"<CLI>\", line 2:5, integer literal of more than 4300 digits "
                                 "(write it in hexadecimal)\nx = " + decimal + "\n    ^\n";
    for (const char *mode : {"-a", "-d", "-p", "-b", "-i"}) {
        SCOPED_TRACE(mode);
        expect_ending(orvel({mode, "-e", "y = 1\nx = " + decimal}), {1, "", too_long});
    }
    auto r = orvel({"-a", "-e", "x = " + std::string(4300, '9')});
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Constant(value=" + std::string(4300, '9') + ","), std::string::npos);

    // 3,572 hexadecimal digits make 4,302 decimal ones; 3,571 make 4,300.
    const std::string hex = "0x" + std::string(3572, 'f');
    const std::string unprinted = "SyntaxError: File \"<CLI>\", line 1:5, integer literal of more than 4300 decimal "
                                  "digits, which the host does not print\nx = " + hex + "\n    ^\n";
    for (const char *mode : {"-a", "-d"}) {
        SCOPED_TRACE(mode);
        expect_ending(orvel({mode, "-e", "x = " + hex}), {1, "", unprinted});
    }
    expect_ending(orvel({"-e", "x = " + hex + "\nprintln(x == 16 ^ 3572 - 1)"}), {0, "true\n"});
    r = orvel({"-p", "-e", "x = " + hex});
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("\nx = " + hex + "\n"), std::string::npos);
    // The host's compiler folds the sum of two literals within the limit
    // into a value of 4,301 digits, which the disassembly shows.
    const std::string within = "0x" + std::string(3571, 'f');
    r = orvel({"-d", "-e", "x = " + within + " + " + within});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    size_t open = r.out.find('(', r.out.find("LOAD_CONST"));
    std::string sum = r.out.substr(open + 1, r.out.find(')', open) - open - 1);
    EXPECT_EQ(sum.size(), 4301u);
    EXPECT_EQ(sum.find_first_not_of("0123456789"), std::string::npos);
}

TEST(RunModes, ExternalCompilerThatIsNotInstalled) {
    expect_runs({
        {{"-c", "-e", "println(1)"}, "", {1, "", "ModuleNotFoundError: No module named 'tarnik'\n"}},
        // It is looked up after the parse and before compiling.
        {{"-c", "-d", "-e", "f() = 1"}, "", {1, "", "ModuleNotFoundError: No module named 'tarnik'\n"}},
    });
    auto r = orvel({"-c", "-d", "-e", "x = = 1"});
    EXPECT_EQ(first_line(r.err), "SyntaxError: File \"<CLI>\", line 1:5, unexpected token \"=\"\n");

    r = orvel({"-t", "-c", "-e", "println(1)"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(first_line(r.err), "ModuleNotFoundError: No module named 'tarnik'\n");
    EXPECT_GT(r.err.size(), first_line(r.err).size());
}

TEST(RunModes, InteractiveLoopAfterTheRun) {
    // The loop sees the program's globals.
    auto r = orvel_stdin({"-i", "-e", "x = 41\nprintln(\"ran\")"}, "println(x + 1)\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.substr(0, 4), "ran\n");
    EXPECT_NE(r.out.find("42\n"), std::string::npos) << r.out;

    // A failing run reports its error and opens no loop.
    r = orvel_stdin({"-i", "-e", "println(\"ran\")\nx = 1 / 0"}, "println(\"from\" + \"loop\")\n");
    expect_ending(r, {1, "ran\n", "ZeroDivisionError: division by zero\n"});
}

TEST(RunModes, Debugger) {
    orvel_test::TempDir dir;
    auto prog = dir.write("twice.ov",
                          "println(\"start\")\n"
                          "try {\n"
                          "  runs += 1\n"
                          "} catch e : NameError {\n"
                          "  runs = 1\n"
                          "}\n"
                          "println(\"run\", runs)\n");
    // Continue at once: the program runs once.
    auto r = orvel_stdin({"-D", prog}, "c\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(count(r.out, "(Pdb) "), 1u) << r.out;
    EXPECT_EQ(count(r.out, "start\n"), 1u) << r.out;
    EXPECT_EQ(count(r.out, "run 1\n"), 1u) << r.out;

    // Run to the last line, restart, continue: the second run finds the
    // first run's globals, so the program counts two runs.
    r = orvel_stdin({"-D", prog}, "until 7\nrestart\nc\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(count(r.out, "start\n"), 2u) << r.out;
    EXPECT_EQ(count(r.out, "run 2\n"), 1u) << r.out;
    EXPECT_EQ(count(r.out, "run 1\n"), 0u) << r.out;
    EXPECT_NE(r.out.find("twice.ov(7)"), std::string::npos) << r.out;

    // The end of the debugger's input ends the debugger and the command.
    r = orvel({"-D", prog});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("start\n"), std::string::npos) << r.out;
}

TEST(RunModes, BacktraceStatuses) {
    orvel_test::TempDir dir;
    auto prog = dir.write("fail.ov", "func f(x) {\n  return x / 0\n}\nprintln(\"ok\")\nf(1)\n");
    auto r = orvel({"-t", prog});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "ok\n");
    EXPECT_EQ(first_line(r.err), "ZeroDivisionError: division by zero\n");
    std::string rest = r.err.substr(first_line(r.err).size());
    EXPECT_EQ(first_line(rest), "Traceback (most recent call last):\n") << r.err;
    EXPECT_NE(rest.find("File \"" + prog + "\", line 5, in <module>"), std::string::npos) << r.err;
    EXPECT_NE(rest.find("File \"" + prog + "\", line 2, in f"), std::string::npos) << r.err;
    EXPECT_TRUE(rest.ends_with("\nZeroDivisionError: division by zero\n")) << r.err;

    // A failure of the command's own (a syntax error, a missing file) has no
    // traceback: its line once.
    expect_runs({
        {{"-t", "-e", "x = = 1"},
         "",
         {1, "", "SyntaxError: File \"<CLI>\", line 1:5, unexpected token \"=\"\nx = = 1\n    ^\n"}},
        {{"-t", dir.str() + "/missing.ov"},
         "",
         {1, "", "FileNotFoundError: [Errno 2] No such file or directory: '" + dir.str() + "/missing.ov'\n"}},
    });

    // The traceback shows the lines, with no marker lines under them (the
    // tree knows where a construct starts, not where it ends).
    r = orvel({"-t", prog});
    EXPECT_EQ(r.err, "ZeroDivisionError: division by zero\nTraceback (most recent call last):\n  File \"" + prog +
                         "\", line 5, in <module>\n    f(1)\n  File \"" + prog +
                         "\", line 2, in f\n    return x / 0\nZeroDivisionError: division by zero\n");

}

// A failed run ends with status 1 whether or not -t adds the traceback; a
// program's own quit(n) keeps its status, and the command's usage errors 255.
TEST(RunModes, FailureStatuses) {
    orvel_test::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string first_line;
    };
    const std::string missing = dir.str() + "/missing.ov";
    const std::string empty = dir.write("empty.ov", "");
    const Case cases[] = {
        {{missing}, 1, "FileNotFoundError: [Errno 2] No such file or directory: '" + missing + "'\n"},
        {{"-e", "x = = 1"}, 1, "SyntaxError: File \"<CLI>\", line 1:5, unexpected token \"=\"\n"},
        {{"-T", "-e", "a = @"}, 1, "LexingError: unknown token at line 1, column 5\n"},
        {{"-e", "throw ValueError(\"bad\")"}, 1, "ValueError: bad\n"},
        {{"-e", "x = 1 / 0"}, 1, "ZeroDivisionError: division by zero\n"},
        {{"-e", "quit(3)"}, 3, ""},
        {{"-e", "quit(0)"}, 0, ""},
        {{empty}, 255, "cannot open file \"" + empty + "\"!\n"},
        {{"--no-such-option"}, 255, "orvel: unrecognized option '--no-such-option'\n"},
    };
    for (const Case &c : cases) {
        for (bool backtrace : {false, true}) {
            std::vector<std::string> args = c.args;
            if (backtrace) args.insert(args.begin(), "-t");
            SCOPED_TRACE(args.back() + (backtrace ? " with -t" : ""));
            auto r = orvel(args);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(first_line(r.err), c.first_line);
        }
    }
}

// Runs orvel with `args` (standard input empty), waits until its standard
// output holds `marker`, sends it SIGINT and collects the rest. The status
// is 128 + the signal number when a signal ended it.
orvel_test::RunResult interrupt_after(const std::vector<std::string> &args, const std::string &marker) {
    int out[2], err[2];
    if (pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    for (int fd : {out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&fa, fd);
    // SIGINT as the default, whatever the test runner was given.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> words{ORVEL_BIN};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv, envp;
    for (auto &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const auto home = cli_test::home_env();
    std::vector<std::string> home_entries;
    for (const auto &[name, value] : home) home_entries.push_back(name + "=" + value);
    for (char **e = environ; *e; ++e) {
        std::string entry = *e;
        if (!home.count(entry.substr(0, entry.find('=')))) envp.push_back(*e);
    }
    for (std::string &entry : home_entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, ORVEL_BIN, &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(out[1]);
    close(err[1]);
    if (rc != 0) throw std::runtime_error("cannot spawn orvel");

    orvel_test::RunResult r;
    bool sent = false, out_open = true, err_open = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((out_open || err_open) && std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> fds;
        if (out_open) fds.push_back({out[0], POLLIN, 0});
        if (err_open) fds.push_back({err[0], POLLIN, 0});
        if (poll(fds.data(), fds.size(), 100) <= 0) continue;
        for (auto &p : fds) {
            if (!p.revents) continue;
            char buf[4096];
            ssize_t got = read(p.fd, buf, sizeof buf);
            bool is_out = p.fd == out[0];
            if (got > 0) (is_out ? r.out : r.err).append(buf, size_t(got));
            else (is_out ? out_open : err_open) = false;
        }
        if (!sent && r.out.find(marker) != std::string::npos) {
            kill(pid, SIGINT);
            sent = true;
        }
    }
    if (out_open || err_open) kill(pid, SIGKILL);
    close(out[0]);
    close(err[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
    return r;
}

TEST(RunModes, AnInterruptIsTheHostsToReport) {
    // Not the one-line report: the host's traceback, and the process ends by
    // the interrupt, also with -t and -i.
    for (const char *flag : {"-e", "-t", "-i"}) {
        SCOPED_TRACE(flag);
        std::vector<std::string> args;
        if (std::string(flag) != "-e") args.push_back(flag);
        args.insert(args.end(), {"-e", "print(\"started\\n\", flush = true)\nloop { sleep(0.01) }"});
        auto r = interrupt_after(args, "started\n");
        EXPECT_EQ(r.status, 128 + SIGINT);
        EXPECT_EQ(r.out, "started\n");
        EXPECT_EQ(first_line(r.err), "Traceback (most recent call last):\n") << r.err;
        EXPECT_TRUE(r.err.ends_with("\nKeyboardInterrupt\n")) << r.err;
    }
}

TEST(RunModes, QuitEndsWithTheStatusItAsksFor) {
    const std::string loop = "println(\"from\" + \"loop\")\n";
    expect_runs({
        {{"-e", "println(\"a\"); quit(3); println(\"b\")"}, loop, {3, "a\n"}},
        {{"-t", "-e", "quit(3)"}, loop, {3, ""}},
        {{"-e", "quit()"}, loop, {0, ""}},
        {{"-e", "print(\"x\"); quit(\"stopped here\")"}, loop, {1, "x", "stopped here\n"}},
        {{"-e", "func f() { quit(4) }\ntry { f() } finally { println(\"cleanup\") }"}, loop, {4, "cleanup\n"}},
        // A catch without a type catches the exit request too.
        {{"-e", "try { quit(5) } catch { println(\"caught\") }"}, loop, {0, "caught\n"}},
        {{"-i", "-e", "quit(6)"}, loop, {6, ""}},
    });
}

TEST(RunModes, ProgramArguments) {
    orvel_test::TempDir dir;
    auto prog = dir.write("args.ov", "println(ARGV, #ARGV, __file__)\n");
    expect_runs({
        {{prog, "a", "b"}, "", {0, "[a, b] 2 " + prog + "\n"}},
        {{prog}, "", {0, "[] 0 " + prog + "\n"}},
        // Words after the file are the program's, even when they look like options.
        {{prog, "-a", "--", "-t"}, "", {0, "[-a, --, -t] 3 " + prog + "\n"}},
        // With -e, the first positional word is dropped.
        {{"-e", "println(ARGV, #ARGV, __file__)", "a", "b"}, "", {0, "[b] 1 <CLI>\n"}},
        {{"-", "x", "y"}, "println(ARGV, #ARGV, __file__)\n", {0, "[x, y] 2 <STDIN>\n"}},
    });
}

}  // namespace
