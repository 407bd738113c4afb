// What is shipped around the command: the manual page, the bash completion
// and the Debian package.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace {

namespace fs = std::filesystem;
using orvel_test::RunOptions;
using orvel_test::RunResult;
using orvel_test::run_program;
using orvel_test::TempDir;

// Runs the real groff, bash, cpack and dpkg-deb on the shipped files and compares what they print.
// The manual page and completion tests share one list of long options, read from the usage text,
// so an option added there must also reach the page and the completion script. The package test
// instead starts from the build directory, unpacks what cpack makes and runs the programs found
// inside. These constants are initialized in the order written, so kSourceDir must stay ahead of
// the paths built from it.
const std::string kSourceDir = ORVEL_SOURCE_DIR;
const std::string kManPage = kSourceDir + "/docs/orvel.1";
const std::string kServerManPage = kSourceDir + "/docs/orvel-lsp.1";
const std::string kCompletion = kSourceDir + "/completion/orvel.bash";

// The long options the command takes: those of its usage text, and
// --dump-tokens, which the usage text leaves out.
std::set<std::string> long_options() {
    std::set<std::string> out{"--dump-tokens"};
    // Needs a space before the dashes and stops at the first character outside a-z and "-", so "
    // --name=VALUE" yields "--name".
    static const std::regex option(" (--[a-z-]+)");
    std::string usage = cli_test::usage();
    // The iterator refers into `usage` and `option` without copying them, which is why the text is
    // held in a named variable.
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option); it != std::sregex_iterator(); ++it)
        out.insert((*it)[1]);
    return out;
}

// The manual page as plain text.
std::string rendered_man_page() {
    // The -P flags reach groff's terminal driver and turn off colour, bold and underline
    // sequences, which would otherwise break up words and defeat a plain text search.
    RunResult r = run_program("/usr/bin/groff", {"-man", "-Tutf8", "-P-c", "-P-b", "-P-u", kManPage});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST(ManPage, RendersWithoutWarnings) {
    for (const std::string &page : {kManPage, kServerManPage}) {
        // -ww turns on all warnings and -z drops the formatted page. A warning alone leaves the
        // exit status at 0, so the empty error output is the real check.
        RunResult r = run_program("/usr/bin/groff", {"-man", "-Tutf8", "-ww", "-z", page});
        EXPECT_EQ(r.status, 0) << page;
        EXPECT_EQ(r.err, "") << page;
    }
}

TEST(ManPage, DocumentsEveryOptionAndTheFilesAndVariables) {
    std::string text = rendered_man_page();
    for (const std::string &option : long_options()) EXPECT_NE(text.find(option), std::string::npos) << option;
    for (const char *word : {"EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                             "HOME", "orvel/history", "lalr", "255"})
        EXPECT_NE(text.find(word), std::string::npos) << word;
}

// ---- bash completion --------------------------------------------------------

// The completions bash offers for the words of a command line (the last word
// is the one being completed), in a directory holding a.ov, b.ov, c.py,
// d.txt and the directory sub.
std::string complete(const std::vector<std::string> &words) {
    // One directory serves all calls; writing the same empty files again changes nothing.
    // sub/.keep is there only so that sub exists.
    static const TempDir dir;
    for (const char *f : {"a.ov", "b.ov", "c.py", "d.txt", "sub/.keep"}) dir.write(f, "");
    // The quotes keep an empty last word as an array element: {"orvel", ""} becomes ( 'orvel' ''
    // ), giving COMP_CWORD 2 - 1 = 1. A word must not itself contain a single quote.
    std::string script = "source '" + kCompletion + "'\nCOMP_WORDS=(";
    for (const std::string &w : words) script += " '" + w + "'";
    // Calls the completion function directly, with the variables bash would set. With an empty
    // COMPREPLY, printf still prints one line feed, so "\n" means that nothing is offered.
    script += " )\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n_orvel\nprintf '%s\\n' \"${COMPREPLY[@]}\" | sort\n";
    RunOptions opts;
    opts.cwd = dir.str();
    RunResult r = run_program("/bin/bash", {"-c", script}, opts);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
}

TEST(Completion, OffersOptionsThenTheRightFiles) {
    struct Case {
        std::vector<std::string> words;
        std::string expected;
    };
    const Case cases[] = {
        {{"orvel", ""}, "a.ov\nb.ov\nsub\n"},
        {{"orvel", "--dump-p"}, "--dump-python\n"},
        {{"orvel", "--ver"}, "--version\n"},
        {{"orvel", "-T"}, "-T\n"},
        {{"orvel", "-a", ""}, "a.ov\nb.ov\nsub\n"},
        {{"orvel", "-s", ""}, "c.py\nsub\n"},
        {{"orvel", "--python-to-orvel", ""}, "c.py\nsub\n"},
        {{"orvel", "-ts", ""}, "c.py\nsub\n"},
        {{"orvel", "-es", ""}, "a.ov\nb.ov\nsub\n"},  // -e with the text "s"
        {{"orvel", "-e", ""}, "\n"},                  // the source text itself
        {{"orvel", "--exec-code", ""}, "\n"},
        {{"orvel", "a.ov", "-"}, "\n"},  // the program's own arguments
        {{"orvel", "--", "-"}, "\n"},
    };
    for (const Case &c : cases) {
        // Brackets make an empty word visible in a failure message: [orvel][].
        std::string line;
        for (const std::string &w : c.words) line += "[" + w + "]";
        EXPECT_EQ(complete(c.words), c.expected) << line;
    }
}

TEST(Completion, KnowsEveryOption) {
    std::string all = complete({"orvel", "--"});
    for (const std::string &option : long_options()) {
        // --exec-code is offered with its "=" attached. The line feed added in the search keeps a
        // longer option from passing for a shorter one that it begins with.
        std::string offered = option == "--exec-code" ? option + "=" : option;
        EXPECT_NE(all.find(offered + "\n"), std::string::npos) << option;
    }
}

// ---- Debian package ---------------------------------------------------------

TEST(DebianPackage, InstallsARunningCommandWithItsFiles) {
    TempDir out;
    // Packaging gets a limit of its own, 300000 ms or five minutes.
    RunResult made = run_program("/usr/bin/cpack", {"-G", "DEB", "-B", out.str(), "--config",
                                                     std::string(ORVEL_BINARY_DIR) + "/CPackConfig.cmake"},
                                 RunOptions{.timeout_ms = 300000});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    std::string deb;
    // Found by extension, so the test does not depend on the package's file name.
    for (const auto &entry : fs::directory_iterator(out.path()))
        if (entry.path().extension() == ".deb") deb = entry.path().string();
    ASSERT_FALSE(deb.empty()) << made.out;

    RunResult depends = run_program("/usr/bin/dpkg-deb", {"-f", deb, "Depends"});
    EXPECT_NE(depends.out.find("libc6"), std::string::npos) << depends.out;
    EXPECT_NE(depends.out.find("libpython3.11-stdlib"), std::string::npos) << depends.out;

    std::string root = out.str() + "/root";
    // -x only unpacks the files: nothing is installed and no package scripts run.
    ASSERT_EQ(run_program("/usr/bin/dpkg-deb", {"-x", deb, root}).status, 0);
    EXPECT_TRUE(fs::exists(root + "/usr/share/man/man1/orvel.1"));
    EXPECT_TRUE(fs::exists(root + "/usr/share/bash-completion/completions/orvel"));

    RunOptions opts;
    // Keeps the cache inside the temporary directory; the server run below reuses these options.
    opts.env["XDG_CACHE_HOME"] = out.str() + "/cache";
    RunResult ran = run_program(root + "/usr/bin/orvel", {kSourceDir + "/examples/hello.ov"}, opts);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, "Hello, world!\n");
    EXPECT_EQ(ran.err, "");

    // The language server beside it, with its manual page: it answers a
    // client that initializes, shuts it down and exits.
    EXPECT_TRUE(fs::exists(root + "/usr/share/man/man1/orvel-lsp.1"));
    // The length counts the bytes of the body alone, so the exit message below is sent with
    // Content-Length: 33.
    auto frame = [](const std::string &body) {
        return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    // All three messages are queued as input at once. The order matters: the protocol has a server
    // exit with status 0 only if shutdown came before exit.
    opts.input = frame(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}})") +
                 frame(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})") + frame(R"({"jsonrpc":"2.0","method":"exit"})");
    RunResult served = run_program(root + "/usr/bin/orvel-lsp", {"--stdio"}, opts);
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_NE(served.out.find(R"("serverInfo":{"name":"orvel-lsp")"), std::string::npos) << served.out;
    EXPECT_EQ(served.err, "");
}

}  // namespace
