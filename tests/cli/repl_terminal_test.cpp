// The interactive loop on a real terminal, under tmux: line editing, Ctrl-C
// at the prompt and while code runs, tasks printing while the loop waits,
// Ctrl-D, the history file written and read back, and Tab completion.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run.h"

namespace {

using orvel_test::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

// The path of tmux, or "" when it is not installed.
std::string tmux_path() {
    auto r = orvel_test::run_program("/bin/sh", {"-c", "command -v tmux"});
    std::string path = r.out.substr(0, r.out.find('\n'));
    return r.status == 0 && !path.empty() && path[0] == '/' ? path : "";
}

// A detached tmux session on a private server (its own socket directory),
// running one command; the server is killed when the object dies.
class Tmux {
public:
    Tmux(std::string tmux, const std::string &command) : tmux_(std::move(tmux)) {
        static int counter = 0;
        socket_ = "orvel-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        auto r = tmux_cmd({"-f", "/dev/null", "new-session", "-d", "-s", "t", "-x", "100", "-y", "40", command});
        started_ = r.status == 0;
        start_error_ = r.err;
    }
    ~Tmux() { tmux_cmd({"kill-server"}); }

    bool started() const { return started_; }
    const std::string &start_error() const { return start_error_; }

    // Types `text` as it is.
    void type(const std::string &text) { tmux_cmd({"send-keys", "-t", "t", "-l", text}); }
    // Presses keys named as tmux names them (Enter, Left, BSpace, C-c, ...).
    void press(const std::vector<std::string> &keys) {
        std::vector<std::string> args{"send-keys", "-t", "t"};
        args.insert(args.end(), keys.begin(), keys.end());
        tmux_cmd(args);
    }
    // The screen, lines wrapped at its width joined again.
    std::string screen() { return tmux_cmd({"capture-pane", "-p", "-J", "-t", "t"}).out; }

    // Polls the screen until `ok` holds for it, for at most 15 seconds times slowdown() (a
    // deadline against hanging, not a timing requirement). Returns the last
    // screen seen; `*held` tells whether `ok` held.
    std::string wait_for(const std::function<bool(const std::string &)> &ok, bool *held) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15 * orvel_test::slowdown());
        std::string s;
        for (;;) {
            s = screen();
            if (ok(s)) {
                *held = true;
                return s;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                *held = false;
                return s;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

private:
    orvel_test::RunResult tmux_cmd(std::vector<std::string> args) {
        args.insert(args.begin(), {"-L", socket_});
        orvel_test::RunOptions opts;
        opts.env["TMUX_TMPDIR"] = sockets_.str();
        opts.env["TMUX"] = "";
        opts.timeout_ms = 20000;
        return orvel_test::run_program(tmux_, args, opts);
    }

    std::string tmux_;
    TempDir sockets_;
    std::string socket_;
    bool started_ = false;
    std::string start_error_;
};

// The lines of a screen, without trailing blanks and without the empty
// lines below the last written one.
std::vector<std::string> lines_of(const std::string &screen) {
    std::vector<std::string> lines;
    std::istringstream in(screen);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// True when the last written line of the screen is the line `last` and the
// one before it `before` ("" to not check it).
bool ends_with(const std::string &screen, const std::string &before, const std::string &last) {
    auto lines = lines_of(screen);
    if (lines.empty() || lines.back() != last) return false;
    return before.empty() || (lines.size() >= 2 && lines[lines.size() - 2] == before);
}

std::string last_line(const std::string &screen) {
    auto lines = lines_of(screen);
    return lines.empty() ? "" : lines.back();
}

// At the prompt `prompt`, types `line`, waits to see it, presses Enter and
// waits for the prompt `next` (">" or ">>"). Nothing is typed ahead of a
// prompt: such text is echoed by the terminal before the line editor takes
// it, and the screen then differs from run to run.
::testing::AssertionResult enter_line(Tmux &t, const std::string &prompt, const std::string &line,
                                      const std::string &next) {
    bool held = false;
    t.type(line);
    std::string s = t.wait_for([&](const std::string &s) { return last_line(s) == prompt + " " + line; }, &held);
    if (!held) return ::testing::AssertionFailure() << "the typed line " << line << " is not shown:\n" << s;
    t.press({"Enter"});
    s = t.wait_for([&](const std::string &s) { return last_line(s) == next; }, &held);
    if (!held) return ::testing::AssertionFailure() << "no prompt after " << line << ":\n" << s;
    return ::testing::AssertionSuccess();
}

size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

class ReplTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        tmux_ = tmux_path();
        if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed";
    }

    // The orvel command in the session, with private cache and data
    // directories; its status is written when it ends.
    std::string command() const {
        return "env XDG_CACHE_HOME='" + dirs_.str() + "/cache' XDG_DATA_HOME='" + dirs_.str() + "/data' '" +
               ORVEL_BIN + "'; echo \"EXIT=$?\"; sleep 600";
    }

    std::string tmux_;
    TempDir dirs_;
};

TEST_F(ReplTerminal, EditingInterruptsTasksAndHistory) {
    {
        Tmux t(tmux_, command());
        ASSERT_TRUE(t.started()) << t.start_error();
        bool held = false;
        std::string s = t.wait_for([](const std::string &s) { return ends_with(s, "", ">"); }, &held);
        ASSERT_TRUE(held) << s;
        EXPECT_EQ(lines_of(s)[0], "Welcome to orvel's REPL..");
        EXPECT_EQ(lines_of(s)[1], "Type 'help' for more informations.");

        // Line editing: Left and Backspace change the typed line before Enter.
        t.type("z = 9 * 20");
        s = t.wait_for([](const std::string &s) { return ends_with(s, "", "> z = 9 * 20"); }, &held);
        ASSERT_TRUE(held) << s;
        t.press({"Left", "BSpace"});
        t.type("3");
        t.press({"Enter"});
        s = t.wait_for([](const std::string &s) { return ends_with(s, "> z = 9 * 30", ">"); }, &held);
        ASSERT_TRUE(held) << s;
        ASSERT_TRUE(enter_line(t, ">", "z", ">"));
        s = t.screen();
        EXPECT_THAT(s, HasSubstr("\n> z = 9 * 30\n> z\n270\n"));

        // Ctrl-C at an empty prompt: "^C" and a fresh prompt.
        t.press({"C-c"});
        s = t.wait_for([](const std::string &s) { return ends_with(s, "> ^C", ">"); }, &held);
        ASSERT_TRUE(held) << s;
        // Ctrl-C after some typing drops the typed text.
        t.type("abc");
        s = t.wait_for([](const std::string &s) { return ends_with(s, "", "> abc"); }, &held);
        ASSERT_TRUE(held) << s;
        t.press({"C-c"});
        s = t.wait_for([](const std::string &s) { return ends_with(s, "> abc^C", ">"); }, &held);
        ASSERT_TRUE(held) << s;
        ASSERT_TRUE(enter_line(t, ">", "z", ">"));
        EXPECT_EQ(count(t.screen(), "\n270\n"), 2u);

        // Ctrl-C while code runs: a KeyboardInterrupt, and the loop goes on.
        ASSERT_TRUE(enter_line(t, ">", "func spin() {", ">>"));
        ASSERT_TRUE(enter_line(t, ">>", "println(\"spinning\")", ">>"));
        ASSERT_TRUE(enter_line(t, ">>", "loop { n = 1 }", ">>"));
        ASSERT_TRUE(enter_line(t, ">>", "}", ">"));
        t.type("spin()");
        t.press({"Enter"});
        s = t.wait_for([](const std::string &s) { return ends_with(s, "> spin()", "spinning"); }, &held);
        ASSERT_TRUE(held) << s;
        t.press({"C-c"});
        s = t.wait_for([](const std::string &s) { return ends_with(s, "", ">"); }, &held);
        ASSERT_TRUE(held) << s;
        auto lines = lines_of(s);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_THAT(lines[lines.size() - 2], ::testing::EndsWith("KeyboardInterrupt:"));
        t.type("6 * 7");
        t.press({"Enter"});
        s = t.wait_for([](const std::string &s) { return ends_with(s, "42", ">"); }, &held);
        ASSERT_TRUE(held) << s;

        // A task prints while the loop waits for a line.
        ASSERT_TRUE(enter_line(t, ">", "func later() {", ">>"));
        ASSERT_TRUE(enter_line(t, ">>", "sleep(0.2)", ">>"));
        ASSERT_TRUE(enter_line(t, ">>", "println(\"from task\")", ">>"));
        ASSERT_TRUE(enter_line(t, ">>", "}", ">"));
        t.type("t = spawn(later)");
        t.press({"Enter"});
        s = t.wait_for([](const std::string &s) { return ends_with(s, "> t = spawn(later)", "> from task"); }, &held);
        ASSERT_TRUE(held) << s;

        // Ctrl-D at an empty prompt ends the loop with status 0.
        t.press({"Enter"});
        s = t.wait_for([](const std::string &s) { return ends_with(s, "", ">"); }, &held);
        ASSERT_TRUE(held) << s;
        t.press({"C-d"});
        s = t.wait_for([](const std::string &s) { return ends_with(s, "", "EXIT=0"); }, &held);
        ASSERT_TRUE(held) << s;
    }

    // The entered lines are in the history file; the interrupted one is not.
    std::ifstream f(dirs_.str() + "/data/orvel/history");
    ASSERT_TRUE(f) << "no history file";
    std::vector<std::string> history;
    for (std::string line; std::getline(f, line);) history.push_back(line);
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.front(), "_HiStOrY_V2_");
    EXPECT_THAT(history, ::testing::Contains("z"));
    EXPECT_THAT(history, ::testing::Contains("spin()"));
    EXPECT_THAT(history, Not(::testing::Contains("abc")));

    // A new session reads it back: Up brings the last line.
    Tmux t(tmux_, command());
    ASSERT_TRUE(t.started()) << t.start_error();
    bool held = false;
    std::string s = t.wait_for([](const std::string &s) { return ends_with(s, "", ">"); }, &held);
    ASSERT_TRUE(held) << s;
    t.press({"Up"});
    s = t.wait_for([](const std::string &s) { return ends_with(s, "", "> t = spawn(later)"); }, &held);
    ASSERT_TRUE(held) << s;
    t.press({"Enter"});
    s = t.wait_for([](const std::string &s) { return ends_with(s, "NameError: name 'later' is not defined", ">"); },
                   &held);
    ASSERT_TRUE(held) << s;
}

TEST_F(ReplTerminal, TabCompletesWithoutRunningTheProgram) {
    Tmux t(tmux_, command());
    ASSERT_TRUE(t.started()) << t.start_error();
    bool held = false;
    std::string s = t.wait_for([](const std::string &s) { return ends_with(s, "", ">"); }, &held);
    ASSERT_TRUE(held) << s;
    // A property and __getattr__ that would show that they ran.
    for (const std::string line : {"type Box { func $Box() { $extra = 2 }; attr $payload { println(\"RAN\"); return 1 }; "
                             "func $__getattr__(n) { println(\"RAN\"); return 3 }; func make() { return Box() } }",
                             "b = Box()", "counter_value = 1", "using math"}) {
        ASSERT_TRUE(enter_line(t, ">", line, ">"));
    }
    s = t.wait_for([](const std::string &s) { return ends_with(s, "> using math", ">"); }, &held);
    ASSERT_TRUE(held) << s;

    // What is typed, Tab, what is typed after it, and the line then shown.
    struct Case {
        std::string typed, after, line;
    };
    const Case cases[] = {
        {"whi", "", "> while"},                     // a keyword
        {"printl", "", "> println"},                // a builtin
        {"counter_v", "", "> counter_value"},       // a name the loop defined
        {"b.pay", "", "> b.payload"},               // a property, not run
        {"b.ext", "", "> b.extra"},                 // the instance's own attribute
        {"b.__cla", "", "> b.__class__"},           // "_" names when "_" is typed
        {"Box.ma", "", "> Box.make"},               // a class's function
        {"math.sq", "", "> math.sqrt"},             // a module's function
        {"b.payload.fg", "", "> b.payload.fget"},   // the property object itself
        {"b.zz", "", "> b.zz"},                     // only __getattr__ could tell: nothing
        {"x = (", "1)", "> x = ( 1)"},              // no word before the cursor: a tab
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        t.type(c.typed);
        t.press({"Tab"});
        if (!c.after.empty()) t.type(c.after);
        s = t.wait_for([&](const std::string &s) { return last_line(s) == c.line; }, &held);
        EXPECT_TRUE(held) << s;
        t.press({"C-u"});
        s = t.wait_for([](const std::string &s) { return last_line(s) == ">"; }, &held);
        ASSERT_TRUE(held) << s;
    }

    // Several names that share no longer beginning are listed under the
    // line, which is shown again below them.
    t.type("print");
    t.press({"Tab"});
    s = t.wait_for([](const std::string &s) { return ends_with(s, "print    println", "> print"); }, &held);
    EXPECT_TRUE(held) << s;
    t.press({"C-u"});
    t.type("b.payload");
    t.press({"Enter"});
    s = t.wait_for([](const std::string &s) { return ends_with(s, "RAN", "1") || ends_with(s, "1", ">"); }, &held);
    ASSERT_TRUE(held) << s;
    // Only the line entered ran the property.
    EXPECT_EQ(count(s, "RAN\n"), 1u) << s;
}

}  // namespace
