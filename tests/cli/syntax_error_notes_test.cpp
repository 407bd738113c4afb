// The last line that a syntax error adds to its three lines when the source
// ends inside a bracket (where the innermost open one began) or a string
// literal has no closing quote on its line, the same wherever the error is
// shown: a run, the printed forms, a module, the interactive loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli.h"

namespace {

using cli_test::expect_runs;
using cli_test::TempDir;

// The error report for `p.ov`: its first line, the source line, the caret
// line and, when given, the note.
std::string report(const std::string &where, const std::string &message, const std::string &line,
                   const std::string &caret, const std::string &note = "") {
    return "SyntaxError: File \"p.ov\", line " + where + ", " + message + "\n" + line + "\n" + caret + "\n" +
           (note.empty() ? "" : note + "\n");
}

TEST(SyntaxErrorNotes, TheInnermostOpenBracketAndTheOpenString) {
    const std::string end = "unexpected token \"$end\"";
    const std::string unknown = "unknown token is found here";
    struct Case {
        std::string source, err;
    };
    const Case cases[] = {
        // The function's brace is open at the end: nothing else said which.
        {"func f(x) {\nreturn x\nprintln(f(1))\n",
         report("4:1", end, "", "^", "the \"{\" opened at line 1:11 is not closed")},
        // The innermost of several open brackets, after closed ones.
        {"g(1)\nif a {\n  f(x, [1, (2)],\n", report("4:1", end, "", "^", "the \"(\" opened at line 3:4 is not closed")},
        {"h = [2]\nwhile x {\n  y = [1,\n    2", report("4:5", end, "    2", "    ^", "the \"[\" opened at line 3:7 is not closed")},
        {"x = {\"a\": 1", report("1:11", end, "x = {\"a\": 1", "          ^", "the \"{\" opened at line 1:5 is not closed")},
        // The end of input without an open bracket: the three lines alone.
        {"x = ", report("1:4", end, "x = ", "   ^")},
        {"x = 1 +\n", report("2:1", end, "", "^")},
        // A string without its closing quote on its line.
        {"s = \"open", report("1:5", unknown, "s = \"open", "    ^", "the string opened at line 1:5 is not closed on its line")},
        {"x = 1\ns = 'open", report("2:5", unknown, "s = 'open", "    ^", "the string opened at line 2:5 is not closed on its line")},
        {"s = \"a\nb\"", report("1:5", unknown, "s = \"a", "    ^", "the string opened at line 1:5 is not closed on its line")},
        // Any other character that no rule takes: the three lines alone.
        {"x = @", report("1:5", unknown, "x = @", "    ^")},
    };
    TempDir dir;
    for (const Case &c : cases) {
        dir.write("p.ov", c.source);
        cli_test::RunOptions opts;
        opts.cwd = dir.str();
        SCOPED_TRACE(c.source);
        cli_test::expect_ending(cli_test::orvel({"p.ov"}, opts), {1, "", c.err});
    }
}

TEST(SyntaxErrorNotes, EveryWayOfShowingTheError) {
    TempDir dir;
    dir.write("p.ov", "func f() {\n  return 1\n");
    dir.write("uses.ov", "using p\n");
    const std::string bracket = report("3:1", "unexpected token \"$end\"", "", "^", "the \"{\" opened at line 1:10 is not closed");
    std::vector<cli_test::Run> runs;
    for (const char *option : {"-a", "-p", "-b", "-d", "-i"}) runs.push_back({{option, "p.ov"}, "", {1, "", bracket}});
    runs.push_back({{"uses.ov"}, "", {1, "", bracket}});
    // The interactive loop runs only complete inputs; an open string is
    // reported there as it is read.
    runs.push_back({{},
                    "s = 'open\n1 + 1\n",
                    {0,
                     "Welcome to orvel's REPL..\nType 'help' for more informations.\n> > 2\n> ",
                     "SyntaxError: File \"<STDIN>\", line 1:5, unknown token is found here\ns = 'open\n    ^\n"
                     "the string opened at line 1:5 is not closed on its line\n"}});
    cli_test::RunOptions opts;
    opts.cwd = dir.str();
    expect_runs(runs, opts);
}

}  // namespace
