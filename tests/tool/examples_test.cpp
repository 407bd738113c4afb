// The examples of the manual page and of the README, run as they are
// written. An example is a shell session: a line that begins with "$ " is a
// command, and the lines after it, up to the next command, are what it
// prints (standard output and standard error together). In the README the
// sessions are the code blocks marked `console`; in the manual page they
// are the indented blocks of the rendered EXAMPLES section. Commands that
// look like examples anywhere else fail the test, so an example cannot be
// left out by mistake.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support/text.h"

namespace {

namespace fs = std::filesystem;
using orvel_test::RunOptions;
using orvel_test::RunResult;
using orvel_test::run_program;
using orvel_test::TempDir;
using orvel_test::lines_of;
using orvel_test::read_file;

const std::string kSourceDir = ORVEL_SOURCE_DIR;

struct Step {
    std::string command;
    std::vector<std::string> prints;
};

struct Session {
    std::string where;  // for messages: the page and the first command
    std::vector<Step> steps;
};

std::string right_trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

size_t indentation(const std::string &line) { return line.find_first_not_of(' '); }

bool is_command(const std::string &line) { return line.starts_with("$ "); }

// Steps from the lines of one session; `where` names it. Lines before the
// first command are no part of any.
Session session_of(const std::string &page, const std::vector<std::string> &lines) {
    Session s;
    for (const std::string &raw : lines) {
        std::string line = right_trimmed(raw);
        if (is_command(line)) s.steps.push_back({line.substr(2), {}});
        else if (!s.steps.empty()) s.steps.back().prints.push_back(line);
    }
    for (Step &step : s.steps)
        while (!step.prints.empty() && step.prints.back().empty()) step.prints.pop_back();
    s.where = page + ": " + (s.steps.empty() ? std::string("(no command)") : s.steps.front().command);
    return s;
}

// The `console` blocks of the README. Any other block with a line that runs
// orvel, or that begins with "$ ", is an unmarked example: it is reported
// through `unmarked`.
std::vector<Session> readme_sessions(std::vector<std::string> &unmarked) {
    std::vector<Session> sessions;
    std::vector<std::string> lines = lines_of(read_file(kSourceDir + "/README.md"));
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].starts_with("```")) continue;
        std::string info = lines[i].substr(3);
        std::vector<std::string> block;
        for (++i; i < lines.size() && !lines[i].starts_with("```"); ++i) block.push_back(lines[i]);
        if (info == "console") {
            sessions.push_back(session_of("README.md", block));
            continue;
        }
        for (const std::string &line : block)
            if (is_command(line) || line.starts_with("orvel ")) unmarked.push_back("README.md: " + line);
    }
    return sessions;
}

// The sessions of the manual page's EXAMPLES section as the page renders:
// blocks indented deeper than the section's text, each beginning with a
// command. A block that does not is reported through `unmarked`.
std::vector<Session> man_page_sessions(std::vector<std::string> &unmarked) {
    RunResult r = run_program("/usr/bin/groff",
                              {"-man", "-Tutf8", "-P-c", "-P-b", "-P-u", kSourceDir + "/docs/orvel.1"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = lines_of(r.out);
    size_t at = 0;
    while (at < lines.size() && lines[at] != "EXAMPLES") ++at;
    EXPECT_LT(at, lines.size()) << "no EXAMPLES section";
    size_t end = at + 1;
    while (end < lines.size() && (lines[end].empty() || lines[end][0] == ' ')) ++end;

    std::vector<Session> sessions;
    size_t text_indent = std::string::npos;
    for (size_t i = at + 1; i < end; ++i) {
        if (right_trimmed(lines[i]).empty()) continue;
        size_t indent = indentation(lines[i]);
        if (text_indent == std::string::npos) text_indent = indent;
        if (indent <= text_indent) continue;
        // A block: everything indented at least as deep, blank lines within.
        std::vector<std::string> block;
        for (; i < end && (right_trimmed(lines[i]).empty() || indentation(lines[i]) >= indent); ++i)
            block.push_back(right_trimmed(lines[i]).empty() ? "" : lines[i].substr(indent));
        --i;
        if (!is_command(block.front())) unmarked.push_back("orvel.1: " + block.front());
        else sessions.push_back(session_of("orvel.1", block));
    }
    return sessions;
}

// Runs the session's commands one after another with /bin/sh in a fresh
// directory (that holds the repository's examples/), the built orvel first
// on the PATH, and checks what each prints.
void expect_session_prints(const Session &session) {
    SCOPED_TRACE(session.where);
    TempDir dir, bin;
    fs::create_symlink(ORVEL_BIN, bin.path() / "orvel");
    fs::create_directory_symlink(kSourceDir + "/examples", dir.path() / "examples");
    RunOptions opts;
    opts.cwd = dir.str();
    opts.env = cli_test::home_env();
    const char *path = std::getenv("PATH");
    opts.env["PATH"] = bin.str() + ":" + (path ? path : "/usr/bin:/bin");
    for (const Step &step : session.steps) {
        SCOPED_TRACE(step.command);
        RunResult r = run_program("/bin/sh", {"-c", "exec 2>&1\n" + step.command}, opts);
        std::vector<std::string> printed;
        for (const std::string &line : lines_of(r.out)) printed.push_back(right_trimmed(line));
        while (!printed.empty() && printed.back().empty()) printed.pop_back();
        EXPECT_EQ(printed, step.prints);
    }
}

TEST(Examples, EveryExampleOfTheManualPageAndTheReadmePrintsWhatItShows) {
    std::vector<std::string> unmarked;
    std::vector<Session> sessions = man_page_sessions(unmarked);
    const size_t in_man_page = sessions.size();
    for (Session &s : readme_sessions(unmarked)) sessions.push_back(std::move(s));
    EXPECT_EQ(unmarked, std::vector<std::string>{}) << "examples that are not written as sessions";
    // Both pages have examples, and every session runs something.
    EXPECT_GE(in_man_page, 4u);
    EXPECT_GE(sessions.size() - in_man_page, 4u);
    for (const Session &s : sessions) {
        EXPECT_FALSE(s.steps.empty()) << s.where;
        expect_session_prints(s);
    }
}

}  // namespace
