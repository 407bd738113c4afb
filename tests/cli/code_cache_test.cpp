// The compiled-code cache of program files and modules, through the built
// command. Anonymous functions get fresh random names at every compile, so a
// program that prints one shows whether its code was compiled anew or taken
// from the cache.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run.h"

namespace {

namespace fs = std::filesystem;
using orvel_test::RunResult;
using orvel_test::TempDir;

constexpr const char *kProgram =
    "f = func () { }\n"
    "println(f.__name__, 7 / 2)\n";

class CodeCache : public ::testing::Test {
protected:
    TempDir work_, home_;

    std::string cache() const { return home_.str() + "/cache"; }
    fs::path entries_dir() const { return fs::path(cache()) / "orvel"; }

    RunResult run(const std::vector<std::string> &args, std::string cache_home = "", bool writes = true) {
        orvel_test::RunOptions opts;
        opts.cwd = work_.str();
        opts.env["XDG_CACHE_HOME"] = cache_home.empty() ? cache() : cache_home;
        opts.env["PYTHONDONTWRITEBYTECODE"] = writes ? "" : "1";
        return orvel_test::run_orvel(args, opts);
    }

    std::vector<fs::path> entries() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(entries_dir(), ec)) out.push_back(e.path());
        return out;
    }

    static std::string read(const fs::path &p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void overwrite(const fs::path &p, const std::string &content) {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << content;
    }
};

TEST_F(CodeCache, AProgramFileIsCompiledOnce) {
    work_.write("prog.ov", kProgram);
    RunResult first = run({"prog.ov"});
    RunResult second = run({"prog.ov"});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(first.out.substr(first.out.size() - 3), " 3\n");
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(fs::status(entries_dir()).permissions() & fs::perms::all, fs::perms::owner_all);

    // Text given with -e or on standard input is not cached.
    run({"-e", kProgram});
    EXPECT_EQ(entries().size(), 1u);
}

TEST_F(CodeCache, DumpPythonChecksAFileAsARunDoes) {
    // -p compiles the file as a run does, through the cache: the run that
    // follows takes that code, whose anonymous function has the name printed.
    work_.write("prog.ov", kProgram);
    RunResult printed = run({"-p", "prog.ov"});
    EXPECT_EQ(printed.status, 0);
    ASSERT_EQ(entries().size(), 1u);
    RunResult ran = run({"prog.ov"});
    std::string name = ran.out.substr(0, ran.out.find(' '));
    EXPECT_EQ(name.size(), 20u) << ran.out;
    EXPECT_NE(printed.out.find("def " + name + "():"), std::string::npos) << printed.out;
    // With the entry in place, -p prints as before (the anonymous function
    // named anew).
    RunResult again = run({"-p", "prog.ov"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out.size(), printed.out.size());
}

TEST_F(CodeCache, AChangedFileIsCompiledAgainAndItsEntryReplaced) {
    work_.write("prog.ov", kProgram);
    run({"prog.ov"});
    work_.write("prog.ov", "println(\"changed\")\n");
    RunResult r = run({"prog.ov"});
    EXPECT_EQ(r.out, "changed\n");
    EXPECT_EQ(entries().size(), 1u);
}

// Whatever stands in the entry's place, the program runs from its source and
// the entry is written anew, so that the run after reuses it.
TEST_F(CodeCache, DamagedAndForeignEntriesAreRewritten) {
    work_.write("prog.ov", kProgram);
    run({"prog.ov"});
    ASSERT_EQ(entries().size(), 1u);
    fs::path entry = entries()[0];
    std::string valid = read(entry);
    std::string flipped = valid;
    flipped[flipped.size() - 2] ^= 0x20;
    for (const std::string &bad : {flipped, valid.substr(0, valid.size() / 2), std::string("not an entry"),
                                   std::string()}) {
        overwrite(entry, bad);
        RunResult again = run({"prog.ov"});
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(again.err, "");
        EXPECT_EQ(again.out.substr(again.out.size() - 3), " 3\n");
        EXPECT_NE(read(entry), bad);
        EXPECT_EQ(run({"prog.ov"}).out, again.out);
    }
}

// An entry's place holding a FIFO is no entry: it is never opened for a read
// that would wait for a writer, and the entry is written in its place.
TEST_F(CodeCache, AFifoInAnEntrysPlaceIsNoEntry) {
    work_.write("prog.ov", kProgram);
    run({"prog.ov"});
    ASSERT_EQ(entries().size(), 1u);
    fs::path entry = entries()[0];
    fs::remove(entry);
    ASSERT_EQ(mkfifo(entry.c_str(), 0600), 0);
    RunResult r = run({"prog.ov"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.substr(r.out.size() - 3), " 3\n");
    EXPECT_TRUE(fs::is_regular_file(entry));
    EXPECT_EQ(run({"prog.ov"}).out, r.out);
}

TEST_F(CodeCache, AnUnusableCacheCostsOnlyTheSpeedUp) {
    work_.write("prog.ov", kProgram);
    work_.write("file", "");
    // A cache home below a regular file cannot be created, not even by root.
    std::string home = work_.str() + "/file/cache";
    RunResult a = run({"prog.ov"}, home);
    RunResult b = run({"prog.ov"}, home);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.err, "");
    EXPECT_NE(a.out, b.out);
    // PYTHONDONTWRITEBYTECODE: nothing is written, so each run compiles.
    a = run({"prog.ov"}, "", false);
    b = run({"prog.ov"}, "", false);
    EXPECT_NE(a.out, b.out);
    EXPECT_TRUE(entries().empty());
}

TEST_F(CodeCache, ModulesRunAtEveryUsingFromCachedCode) {
    work_.write("util.ov", std::string(kProgram) + "println(\"util runs\")\n");
    work_.write("main.ov", "using util\nusing util\n");
    RunResult first = run({"main.ov"});
    RunResult second = run({"main.ov"});
    EXPECT_EQ(first.err, "");
    // Both `using` of one run and both runs show the same compiled code.
    std::string line = first.out.substr(0, first.out.find('\n') + 1);
    EXPECT_EQ(first.out, line + "util runs\n" + line + "util runs\n");
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(entries().size(), 2u);  // the program and the module
}

TEST_F(CodeCache, ProgramsThatDoNotCompileLeaveNoEntry) {
    work_.write("bad.ov", "x = (\n");
    RunResult r = run({"bad.ov"});
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("SyntaxError"), std::string::npos);
    EXPECT_TRUE(entries().empty());
}

}  // namespace
