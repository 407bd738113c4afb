// The compiled-code cache of program files and modules, through the built
// command. An entry that passes the reader's checks but holds other code
// shows whether a run takes its code from the cache (forged_entry).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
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

    // The entry of `real` with the code of `other`: an entry that passes
    // every check of the reader for the program `real` but runs `other`, as
    // a user who can write the cache directory could make it. The program
    // file "prog.ov" holds `real` afterwards.
    std::string forged_entry(const std::string &real, const std::string &other) {
        // An entry: a magic line, then parts of a 4-byte little-endian length
        // and their bytes: the version, the host's magic number, the source's
        // hash, the name (the key, up to here), the code's hash, the code.
        auto key_end = [](const std::string &entry) {
            size_t at = entry.find('\n') + 1;
            for (int part = 0; part < 4; ++part) {
                uint32_t n = 0;
                for (int i = 0; i < 4; ++i) n |= uint32_t(static_cast<unsigned char>(entry[at + size_t(i)])) << (8 * i);
                at += 4 + n;
            }
            return at;
        };
        work_.write("prog.ov", other);
        run({"prog.ov"});
        std::string code = read(entries().at(0));
        work_.write("prog.ov", real);
        run({"prog.ov"});
        std::string key = read(entries().at(0));
        return key.substr(0, key_end(key)) + code.substr(key_end(code));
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
    // With the entry in place, -p prints the same text.
    RunResult again = run({"-p", "prog.ov"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, printed.out);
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

// Another program rewriting the caches' files in place (truncating them,
// then writing them again a page at a time) while runs read them: a file
// that shrinks under a read costs only the speed-up, never the run. The runs
// meet the files at whatever moment of the rewrite they happen to, so this
// only makes the race likely (a reader that maps the files died of SIGBUS in
// about one run of twenty); the reader's own test meets it for certain.
TEST_F(CodeCache, FilesRewrittenInPlaceWhileRunsReadThemCostOnlyTheSpeedUp) {
    work_.write("prog.ov", kProgram);
    run({"prog.ov"});
    std::vector<std::pair<std::string, std::string>> files;  // the code entry and the table cache file
    for (const fs::path &dir : {entries_dir(), fs::path(cache()) / "lalr"})
        for (const auto &e : fs::directory_iterator(dir)) files.emplace_back(e.path().string(), read(e.path()));
    ASSERT_EQ(files.size(), 2u);
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        constexpr size_t kPage = 4096;
        for (;;) {
            for (const auto &[path, text] : files) {
                int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
                if (fd < 0) continue;
                for (size_t at = 0; at < text.size(); at += kPage)
                    if (::write(fd, text.data() + at, std::min(kPage, text.size() - at)) < 0) _exit(1);
                ::close(fd);
            }
        }
    }
    for (int i = 0; i < 30; ++i) {
        RunResult r = run({"prog.ov"});
        EXPECT_EQ(r.status, 0) << "run " << i;
        EXPECT_EQ(r.err, "") << "run " << i;
        EXPECT_TRUE(r.out.ends_with(" 3\n")) << "run " << i << ": " << r.out;
    }
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
}

// A sparse entry of many gigabytes (its header still that of a valid entry)
// is refused by its size before its code is read: the run completes with the
// program's output and the entry is written anew.
TEST_F(CodeCache, AnOversizedEntryIsRefusedAndRewritten) {
    work_.write("prog.ov", kProgram);
    run({"prog.ov"});
    ASSERT_EQ(entries().size(), 1u);
    fs::path entry = entries()[0];
    const auto sound_size = fs::file_size(entry);
    ASSERT_EQ(truncate(entry.c_str(), off_t(8) << 30), 0);
    RunResult r = run({"prog.ov"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.ends_with(" 3\n")) << r.out;
    EXPECT_EQ(fs::file_size(entry), sound_size);
    EXPECT_EQ(run({"prog.ov"}).out, r.out);
}

// Entries are used only from a directory and a file of the user running
// orvel that no one else can write. Anything else runs the program's own
// source; nothing is written into a directory that is not the user's own,
// and an entry that is not the user's own in the user's own directory is
// replaced. Run as root (as in CI), files of another user are refused too.
TEST_F(CodeCache, OnlyTheUsersOwnEntriesInTheUsersOwnDirectoryAreRun) {
    constexpr uid_t kNobody = 65534;
    struct Case {
        const char *what;
        bool directory;   // the directory is spoilt, else the entry
        bool needs_root;  // only root can give a file away
        void (*spoil)(const fs::path &path);
    };
    const Case cases[] = {
        {"a directory anyone can write", true, false, [](const fs::path &p) { chmod(p.c_str(), 0777); }},
        {"a directory the group can write", true, false, [](const fs::path &p) { chmod(p.c_str(), 0770); }},
        {"a directory of another user", true, true,
         [](const fs::path &p) { ASSERT_EQ(chown(p.c_str(), kNobody, gid_t(-1)), 0); }},
        {"an entry anyone can write", false, false, [](const fs::path &p) { chmod(p.c_str(), 0666); }},
        {"an entry of another user", false, true,
         [](const fs::path &p) { ASSERT_EQ(chown(p.c_str(), kNobody, gid_t(-1)), 0); }},
    };
    const std::string real = "println(\"the program\")\n";
    const std::string forged = forged_entry(real, "println(\"something else\")\n");
    ASSERT_EQ(entries().size(), 1u);
    const fs::path entry = entries()[0];
    int not_run = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && geteuid() != 0) {
            ++not_run;
            continue;
        }
        chmod(entries_dir().c_str(), 0700);
        overwrite(entry, forged);
        chmod(entry.c_str(), 0600);
        // Trusted, the forged entry runs in place of the program.
        EXPECT_EQ(run({"prog.ov"}).out, "something else\n");

        c.spoil(c.directory ? entries_dir() : entry);
        RunResult r = run({"prog.ov"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "the program\n");
        EXPECT_EQ(entries(), std::vector<fs::path>{entry});
        if (c.directory) {
            EXPECT_EQ(read(entry), forged);
        } else {
            EXPECT_NE(read(entry), forged);
            EXPECT_EQ(run({"prog.ov"}).out, "the program\n");
        }
        ASSERT_EQ(chown(entries_dir().c_str(), geteuid(), gid_t(-1)), 0);
    }
    if (not_run) GTEST_SKIP() << not_run << " cases need root, to give a file to another user";
}

TEST_F(CodeCache, AnUnusableCacheCostsOnlyTheSpeedUp) {
    work_.write("prog.ov", kProgram);
    work_.write("file", "");
    RunResult cached = run({"prog.ov"});
    // A cache home below a regular file cannot be created, not even by root.
    std::string home = work_.str() + "/file/cache";
    for (int i = 0; i < 2; ++i) {
        RunResult r = run({"prog.ov"}, home);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, cached.out);
    }
    EXPECT_FALSE(fs::exists(home));
    // PYTHONDONTWRITEBYTECODE: nothing is written, so each run compiles.
    fs::remove_all(entries_dir());
    for (int i = 0; i < 2; ++i) EXPECT_EQ(run({"prog.ov"}, "", false).out, cached.out);
    EXPECT_TRUE(entries().empty());
}

TEST_F(CodeCache, ModulesRunFromCachedCode) {
    work_.write("util.ov", std::string(kProgram) + "println(\"util runs\")\n");
    work_.write("main.ov", "using util\nusing util\n");
    RunResult first = run({"main.ov"});
    RunResult second = run({"main.ov"});
    EXPECT_EQ(first.err, "");
    // The module runs once per run; the second run shows the same compiled
    // code.
    std::string line = first.out.substr(0, first.out.find('\n') + 1);
    EXPECT_EQ(first.out, line + "util runs\n");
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
