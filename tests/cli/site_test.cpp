// The host's site set-up as programs see it: installed packages import, and
// sys.path and the rest of site's work read as after a start of Debian's
// python3.11 that imported site, whenever a program looks. The packages lie
// in a user site directory of the test's own (PYTHONUSERBASE, which site
// reads) and in a directory that a .pth file there names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli.h"

namespace {

using cli_test::Ending;
using cli_test::RunOptions;
using cli_test::TempDir;

constexpr const char *kPython = "/usr/bin/python3.11";

class Site : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string site_dir = "base/lib/python3.11/site-packages/";
        dir_.write(site_dir + "userpkg/__init__.py", "NAME = 'userpkg'\n");
        // A path line and an import line: the import line runs when site
        // reads the file.
        dir_.write(site_dir + "orvel-test.pth", dir_.str() + "/extra\nimport pthmark\n");
        dir_.write("extra/pthmark.py", "import sys\nsys.orvel_pth_ran = 'pth ran'\n");
        dir_.write("extra/pthpkg.py", "NAME = 'pthpkg'\n");
        dir_.write("cwd/util.ov", "using sys\nfor p in sys.path { println(p) }\n");
        opts_.cwd = dir_.str() + "/cwd";
        opts_.env["PYTHONUSERBASE"] = dir_.str() + "/base";
    }

    // sys.path, one entry a line, as python3.11 has it in the same
    // environment (-E as orvel's host, -P for no entry of a script's own),
    // followed by the working directory, which orvel appends.
    std::string expected_path() {
        RunResult r = orvel_test::run_program(kPython, {"-E", "-P", "-c", "import sys\nfor p in sys.path: print(p)"},
                                              opts_);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out + opts_.cwd + "\n";
    }

    void expect_program(const std::string &text, const Ending &want) {
        SCOPED_TRACE(text);
        cli_test::expect_ending(cli_test::orvel({"-e", text}, opts_), want);
    }

    using RunResult = orvel_test::RunResult;
    TempDir dir_;
    RunOptions opts_;
};

TEST_F(Site, InstalledPackagesImport) {
    expect_program("using userpkg\nusing pthpkg\nusing sys\nprintln(userpkg.NAME, pthpkg.NAME, sys.orvel_pth_ran)",
                   {0, "userpkg pthpkg pth ran\n"});
}

TEST_F(Site, SysPathIsPythonsWithTheWorkingDirectory) {
    const std::string path = expected_path();
    ASSERT_NE(path.find(dir_.str() + "/base/lib/python3.11/site-packages\n" + dir_.str() + "/extra\n"),
              std::string::npos)
        << path;
    // Seen by the program's first import, by an orvel module imported first,
    // and after an installed package was imported.
    expect_program("using sys\nfor p in sys.path { println(p) }", {0, path});
    expect_program("using util", {0, path});
    expect_program("using userpkg\nusing sys\nfor p in sys.path { println(p) }", {0, path});
}

TEST_F(Site, SitesOtherWorkIsDone) {
    // The builtins site binds, and sys.flags as after a start with site
    // (the host's child processes start without -S).
    expect_program("using builtins\nusing sys\n"
                   "println(typeof(builtins.exit), typeof(builtins.help), typeof(builtins.license))\n"
                   "println(sys.flags.no_site, sys.modules.__contains__(\"site\"))",
                   {0, "Quitter _Helper _Printer\n0 true\n"});
    // A program that imports nothing runs as before.
    expect_program("println(1 + 1)", {0, "2\n"});
}

}  // namespace
