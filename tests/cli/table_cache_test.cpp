// The parse-table cache as the command meets it: whatever lies at the cache
// file's path, a start neither hangs nor crashes nor keeps a damaged file,
// and a run ends exactly as it does with a sound cache.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "cli.h"
#include "support/text.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using orvel_test::RunOptions;
using orvel_test::RunResult;
using orvel_test::TempDir;
using orvel_test::read_file;

void write_file(const std::string &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// A run of the command with the cache directory of `cache_home`. Runs are
// cut short after 20 s, so a hang fails the test instead of stalling it.
RunResult run(const TempDir &cache_home, const std::vector<std::string> &args) {
    RunOptions opts;
    opts.env = {{"XDG_CACHE_HOME", cache_home.str()}, {"XDG_DATA_HOME", cache_home.str() + "/data"}};
    opts.timeout_ms = 20000;
    return orvel_test::run_orvel(args, opts);
}

// The one file of the table cache.
std::string cache_file(const TempDir &cache_home) {
    std::vector<std::string> files;
    for (const auto &e : fs::directory_iterator(cache_home.path() / "lalr")) files.push_back(e.path().string());
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::string() : files[0];
}

// ---- doctored tables: still valid for the grammar, no longer consistent ----

// Applies `change` to every entry for "$end" in a state's actions.
void change_end_actions(json &tables, const std::function<void(json &entry, size_t state)> &change) {
    json &actions = tables["lr_action"];
    for (size_t s = 0; s < actions.size(); ++s)
        if (actions[s].contains("$end")) change(actions[s]["$end"], s);
}

// Every default reduction by a rule becomes one by the next rule with as many
// symbols but other ones: its action would get values of the wrong symbols.
void reduce_by_other_rules(json &tables) {
    const json &rules = tables["productions"];
    for (json &d : tables["default_reductions"]) {
        int r = -d.get<int>();
        if (r <= 0) continue;
        for (size_t step = 1; step < rules.size(); ++step) {
            size_t other = (size_t(r) + step) % rules.size();
            if (other != 0 && rules[other][1].size() == rules[size_t(r)][1].size() && rules[other][1] != rules[size_t(r)][1]) {
                d = -int(other);
                break;
            }
        }
    }
}

// Every reduction at the end of input becomes an accept, with whatever is on
// top of the stack then.
void accept_early(json &tables) {
    change_end_actions(tables, [](json &entry, size_t) {
        if (entry.get<int>() < 0) entry = 0;
    });
}

// Every reduction at the end of input becomes a shift of the end marker into
// the same state, which sees the end marker again.
void shift_the_end(json &tables) {
    change_end_actions(tables, [](json &entry, size_t state) {
        if (entry.get<int>() < 0) entry = int(state);
    });
}

// A damage to the cache file at `path`, whose sound text is `valid`.
using Damage = std::function<void(const std::string &path, const std::string &valid)>;

Damage doctored(void (*change)(json &)) {
    return [change](const std::string &path, const std::string &valid) {
        json tables = json::parse(valid);
        change(tables);
        std::string text = tables.dump();
        ASSERT_NE(text, json::parse(valid).dump());
        write_file(path, text);
    };
}

struct Case {
    const char *what;
    Damage damage;
    std::vector<std::string> args;
    // The damaged file still passes validation: a start without a parse
    // keeps it, only a parse finds it out.
    bool passes_validation = false;
};

// Each case: a start with a sound cache shows how the run must end; the
// file is damaged; the same run ends the same way and leaves the sound file.
void expect_mended(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir home;
        RunResult sound = run(home, c.args);
        ASSERT_EQ(sound.status, 0);
        const std::string path = cache_file(home);
        const std::string valid = read_file(path);
        c.damage(path, valid);
        if (c.passes_validation) {
            const std::string damaged = read_file(path);
            EXPECT_EQ(run(home, {"-T", "-e", "x"}).status, 0);
            EXPECT_EQ(read_file(path), damaged);
        }

        RunResult damaged = run(home, c.args);
        EXPECT_EQ(damaged.status, sound.status);
        EXPECT_EQ(damaged.out, sound.out);
        EXPECT_EQ(damaged.err, sound.err);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        EXPECT_EQ(read_file(path), valid);
    }
}

TEST(TableCache, WhatIsNoSoundFileIsReplacedAtStart) {
    // -T reads the tables and parses nothing.
    const std::vector<std::string> tokens = {"-T", "-e", "x"};
    expect_mended({
        {"a FIFO", [](const std::string &path, const std::string &) {
             fs::remove(path);
             ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
         }, tokens},
        // Sparse: no disk is used, and the file is never read.
        {"a file of 6 GB", [](const std::string &path, const std::string &) {
             ASSERT_EQ(truncate(path.c_str(), off_t(6) << 30), 0);
         }, tokens},
        {"a NUL byte and more after the tables", [](const std::string &path, const std::string &valid) {
             write_file(path, valid + std::string(1, '\0') + "junk");
         }, tokens},
        {"blanks after the tables", [](const std::string &path, const std::string &valid) {
             write_file(path, valid + " \n");
         }, tokens},
    });
}

// The version, the usage text and option errors need no tables: they are
// answered with nothing read or written in the cache directory.
TEST(TableCache, AnswersWithoutTablesLeaveTheCacheAlone) {
    const std::vector<std::pair<std::vector<std::string>, int>> runs = {
        {{"-v"}, 0}, {{"-h"}, 255}, {{"-i"}, 255}, {{"-Z"}, 255}};
    TempDir home;
    for (const auto &[args, status] : runs) {
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(run(home, args).status, status);
        EXPECT_FALSE(fs::exists(home.path() / "lalr"));
    }
}

TEST(TableCache, TablesThatAParseFindsInconsistentAreBuiltAgain) {
    const std::vector<std::string> program = {"-e", "print(1)"};
    expect_mended({
        {"default reductions by other rules", doctored(reduce_by_other_rules), program, true},
        {"accepts before the end", doctored(accept_early), program, true},
        {"shifts of the end of input", doctored(shift_the_end), program, true},
    });
}

// Binary "-" made right-associative: wherever the tables reduce a
// subtraction before a further "-", they shift the "-" instead, into the
// state that follows "-" after an expression. The tables stay consistent and
// pass validation, but 1 - 2 - 3 means 1 - (2 - 3).
void subtract_from_the_right(json &tables) {
    const json &rules = tables["productions"];
    int minus_rule = 0;
    for (size_t r = 0; r < rules.size(); ++r)
        if (rules[r][1] == json::array({"expr", "-", "expr"})) minus_rule = int(r);
    ASSERT_GT(minus_rule, 0);
    json &actions = tables["lr_action"];
    int after_minus = 0;
    for (const json &gotos : tables["lr_goto"]) {
        if (!gotos.contains("expr")) continue;
        const json &after_expr = actions[gotos["expr"].get<size_t>()];
        if (!after_expr.contains("-") || after_expr["-"].get<int>() <= 0) continue;
        if (after_minus == 0) after_minus = after_expr["-"].get<int>();
        ASSERT_EQ(after_expr["-"].get<int>(), after_minus);
    }
    ASSERT_GT(after_minus, 0);
    int changed = 0;
    for (json &state : actions) {
        if (state.contains("-") && state["-"].get<int>() == -minus_rule) {
            state["-"] = after_minus;
            ++changed;
        }
    }
    ASSERT_GT(changed, 0);
}

// Tables in a directory that others can write, or in a file of another user,
// are not used: the start builds its own, and the program means what its
// source says. Nothing is written into such a directory; a file of another
// user in the user's own directory is replaced by the user's own.
TEST(TableCache, TablesOthersCouldHaveMadeAreNotUsed) {
    constexpr uid_t kNobody = 65534;
    const std::vector<std::string> program = {"-e", "println(1 - 2 - 3)"};
    for (bool other_user : {false, true}) {
        SCOPED_TRACE(other_user ? "a file of another user" : "a directory anyone can write");
        if (other_user && geteuid() != 0) GTEST_SKIP() << "needs root, to give a file to another user";
        TempDir home;
        ASSERT_EQ(run(home, program).out, "-4\n");
        const std::string path = cache_file(home);
        const std::string sound = read_file(path);
        doctored(subtract_from_the_right)(path, sound);
        const std::string forged = read_file(path);
        ASSERT_EQ(run(home, program).out, "2\n");  // trusted, the forged tables are used

        if (other_user) ASSERT_EQ(chown(path.c_str(), kNobody, gid_t(-1)), 0);
        else ASSERT_EQ(chmod((home.path() / "lalr").c_str(), 0777), 0);
        RunResult r = run(home, program);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "-4\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(cache_file(home), path);
        EXPECT_EQ(read_file(path), other_user ? sound : forged);
    }
}

}  // namespace
