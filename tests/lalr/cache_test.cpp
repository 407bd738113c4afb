// The parse-table cache: hash, file name and layout, validation, mending of
// bad files, directory creation, unwritable locations and concurrent writers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "lalr_test_util.h"
#include "lalr/cache.h"

using namespace lalr_test;
using lalr::Assoc;
using lalr::TableSource;
namespace fs = std::filesystem;

namespace {

// Whatever a test does, this binary never touches the user's real cache.
class PrivateCacheEnvironment : public testing::Environment {
public:
    void SetUp() override { home_ = std::make_unique<ScopedCacheHome>(); }
    void TearDown() override { home_.reset(); }

private:
    std::unique_ptr<ScopedCacheHome> home_;
};
testing::Environment *const kPrivateCache = testing::AddGlobalTestEnvironment(new PrivateCacheEnvironment);

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// e : e + e | NUM, with "+" left-associative.
void declare_sum(PG &pg) {
    pg.production("e : e + e")(bracket);
    pg.production("e : NUM")([](Recorder &, std::span<V> v) { return v[0]; });
}

PG sum_generator(std::optional<std::string> cache_id = "sum") {
    PG pg({"NUM", "+"}, {{Assoc::Left, {"+"}}}, std::move(cache_id));
    declare_sum(pg);
    return pg;
}

std::vector<std::string> dir_entries(const std::string &dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Hash, MatchesAnIndependentlyComputedDigest) {
    PG pg({"NUM", "+", "*", "\xc3\xa9"}, {{Assoc::Left, {"+"}}, {Assoc::Left, {"*"}}});
    pg.production("expr : expr + expr")(bracket);
    pg.production("expr : expr * expr")(bracket);
    pg.production("expr : NUM")(bracket);
    pg.production("expr : \xc3\xa9 opt")(bracket);
    pg.production("opt : ")(bracket);
    auto g = pg.make_grammar(nullptr);

    std::string expected = "expr";
    expected += R"(["*", "+", "NUM", "\u00e9"])";
    expected += std::string("*left\0\0", 7) + std::string("+left\0", 6);
    expected += R"(S'["right", 0]["expr"])";
    expected += R"(expr["left", 1]["expr", "+", "expr"])";
    expected += R"(expr["left", 2]["expr", "*", "expr"])";
    expected += R"(expr["right", 0]["NUM"])";
    expected += R"(expr["right", 0]["\u00e9", "opt"])";
    expected += R"(opt["right", 0][])";
    EXPECT_EQ(lalr::grammar_hash_input(*g), expected);
    // sha1sum of the bytes above.
    EXPECT_EQ(lalr::compute_grammar_hash(*g), "4a77bf11e9d4ffa519f8a983af4c1ff6316dad73");
    EXPECT_EQ(lalr::cache_file_name("orvel_grammar", 1, "4a77bf11e9d4ffa519f8a983af4c1ff6316dad73"),
              "orvel_grammar-1-4a77bf11e9d4ffa519f8a983af4c1ff6316dad73.json");
}

TEST(Hash, ActionsDoNotCountButPrecedenceLevelsDo) {
    PG a({"NUM", "+"}, {{Assoc::Left, {"+"}}});
    a.production("e : e + e")(bracket);
    a.production("e : NUM")(bracket);
    PG b({"NUM", "+"}, {{Assoc::Left, {"+"}}});
    b.production("e : e + e")([](Recorder &, std::span<V>) { return V("other"); });
    b.production("e : NUM")(bracket);
    PG c({"NUM", "+"}, {{Assoc::Left, {"NUM"}}, {Assoc::Left, {"+"}}});
    c.production("e : e + e")(bracket);
    c.production("e : NUM")(bracket);
    std::string ha = lalr::compute_grammar_hash(*a.make_grammar(nullptr));
    EXPECT_EQ(ha, lalr::compute_grammar_hash(*b.make_grammar(nullptr)));
    EXPECT_NE(ha, lalr::compute_grammar_hash(*c.make_grammar(nullptr)));
}

TEST(Json, StringsAreEscapedLikeTheHostWriter) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", R"("plain")"},
        {"a\"b\\c/", R"("a\"b\\c/")"},
        {"\n\t\r\b\f", R"("\n\t\r\b\f")"},
        {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
        {"\xc3\xa9\xe2\x82\xac", R"("\u00e9\u20ac")"},
        {"\xf0\x9f\x98\x80", R"("\ud83d\ude00")"},
        {"\xff", R"("\u00ff")"},
    };
    for (const auto &[in, out] : cases) {
        std::string s;
        lalr::append_json_string(s, in);
        EXPECT_EQ(s, out);
    }
}

TEST(Json, SerializedTableHasTheFileLayout) {
    ScopedCacheHome home;
    auto pg = sum_generator();
    auto parser = pg.build();
    EXPECT_EQ(lalr::serialize_table(parser.lr_table()),
              R"({"lr_action": [{"NUM": 2}, {"$end": 0, "+": 3}, {"+": -2, "$end": -2}, {"NUM": 2}, )"
              R"({"+": -1, "$end": -1}], "lr_goto": [{"e": 1}, {}, {}, {"e": 4}, {}], "sr_conflicts": [], )"
              R"("rr_conflicts": [], "default_reductions": [0, 0, -2, 0, -1], "start": "e", )"
              R"("terminals": ["+", "NUM"], "precedence": {"+": ["left", 1]}, "productions": )"
              R"([["S'", ["e"], ["right", 0]], ["e", ["e", "+", "e"], ["left", 1]], ["e", ["NUM"], ["right", 0]]]})");
    EXPECT_EQ(read_file(pg.last_build().cache_file), lalr::serialize_table(parser.lr_table()));
}

TEST(CacheRoundTrip, SecondBuildReadsTheFileAndSkipsTheConstruction) {
    ScopedCacheHome home;
    auto pg = sum_generator();
    uint64_t before = lalr::LRTable::construction_count();
    auto fresh = pg.build();
    const lalr::BuildReport first = pg.last_build();
    EXPECT_EQ(first.source, TableSource::Built);
    EXPECT_TRUE(first.cache_written);
    std::string hash = lalr::compute_grammar_hash(*pg.make_grammar(nullptr));
    EXPECT_EQ(first.cache_file, home.cache_dir() + "/sum-1-" + hash + ".json");
    EXPECT_EQ(dir_entries(home.cache_dir()), std::vector<std::string>{"sum-1-" + hash + ".json"});
    EXPECT_EQ(lalr::LRTable::construction_count(), before + 1);

    auto cached = sum_generator().build();
    EXPECT_EQ(cached.lr_table().source(), TableSource::Cache);
    EXPECT_EQ(lalr::LRTable::construction_count(), before + 1);
    EXPECT_EQ(lalr::serialize_table(cached.lr_table()), lalr::serialize_table(fresh.lr_table()));
    for (const char *in : {"1", "1 + 2", "1 + 2 + 3 + 4"}) EXPECT_EQ(parse(cached, in), parse(fresh, in)) << in;
    for (const char *bad : {"", "+", "1 +", "1 1"}) {
        std::string a, b;
        try {
            parse(fresh, bad);
        } catch (const lalr::ParsingError &e) {
            a = e.kind();
        }
        try {
            parse(cached, bad);
        } catch (const lalr::ParsingError &e) {
            b = e.kind();
        }
        EXPECT_EQ(a, b) << bad;
        EXPECT_FALSE(a.empty()) << bad;
    }
}

// A grammar image is the model that the declarations make, hash and
// tables included; a build given one as its known tables' grammar takes it
// (and their hash) for the model, and one that does not read is passed over.
TEST(CacheRoundTrip, GrammarImagesStandForTheDeclarations) {
    ScopedCacheHome home;
    auto pg = sum_generator();
    auto fresh = pg.build();
    std::shared_ptr<lalr::Grammar> made = pg.make_grammar(nullptr);
    const std::string image = made->image();
    const std::string hash = lalr::compute_grammar_hash(*made);
    std::shared_ptr<lalr::Grammar> loaded = lalr::Grammar::from_image(image);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->image(), image);
    EXPECT_EQ(lalr::compute_grammar_hash(*loaded), hash);
    EXPECT_EQ(lalr::serialize_table(lalr::LRTable::from_grammar(loaded)), lalr::serialize_table(fresh.lr_table()));
    for (const std::string &bad : {image.substr(0, image.size() - 4), image + "x", std::string("lalr"), std::string()})
        EXPECT_FALSE(lalr::Grammar::from_image(bad)) << bad.size();

    for (const std::string &known_image : {image, std::string("not an image")}) {
        ScopedCacheHome other;
        lalr::KnownTables known{hash, "", "", known_image};
        auto with_known = sum_generator();
        with_known.set_known_tables(&known);
        auto built = with_known.build();
        EXPECT_EQ(with_known.last_build().cache_file, other.cache_dir() + "/sum-1-" + hash + ".json");
        EXPECT_EQ(lalr::serialize_table(built.lr_table()), lalr::serialize_table(fresh.lr_table()));
        for (const char *in : {"1 + 2 + 3"}) EXPECT_EQ(parse(built, in), parse(fresh, in));
    }
}

// A table image gives the tables back, conflicts and entry order included;
// one cut short, lengthened, or made for another grammar does not read.
TEST(CacheRoundTrip, TableImagesGiveTheTablesBack) {
    PG pg({"I", "E", "A"}, {});
    for (const char *r : {"s : I s", "s : I s E s", "s : A"}) pg.production(r)(bracket);
    QuietStderr quiet;
    const lalr::LRTable table = lalr::LRTable::from_grammar(pg.make_grammar(nullptr));
    ASSERT_FALSE(table.sr_conflicts().empty());
    const std::string image = table.image();
    std::optional<lalr::LRTable> loaded = lalr::LRTable::from_image(table.grammar_ptr(), image, lalr::TableSource::Cache);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->source(), lalr::TableSource::Cache);
    EXPECT_EQ(loaded->image(), image);
    EXPECT_EQ(lalr::serialize_table(*loaded), lalr::serialize_table(table));
    for (const std::string &bad : {image.substr(0, image.size() - 4), image + "x", std::string("lalr"), std::string()})
        EXPECT_FALSE(lalr::LRTable::from_image(table.grammar_ptr(), bad, lalr::TableSource::Cache)) << bad.size();
    const lalr::LRTable other = lalr::LRTable::from_grammar(sum_generator().make_grammar(nullptr));
    EXPECT_FALSE(lalr::LRTable::from_image(other.grammar_ptr(), image, lalr::TableSource::Cache));
}

TEST(CacheRoundTrip, ConflictListsComeBackAndAreWarnedAbout) {
    ScopedCacheHome home;
    auto make = [] {
        PG pg({"I", "E", "A", "X", "T"}, {}, "conflicts");
        for (const char *r : {"s : I s", "s : I s E s", "s : A", "s : a T", "s : b T", "a : X", "b : X"})
            pg.production(r)(bracket);
        return pg;
    };
    auto pg1 = make();
    auto pg2 = make();
    QuietStderr quiet;
    auto built = pg1.build();
    auto cached = pg2.build();
    ASSERT_EQ(cached.lr_table().source(), TableSource::Cache);
    EXPECT_EQ(cached.lr_table().sr_conflicts(), built.lr_table().sr_conflicts());
    EXPECT_EQ(cached.lr_table().rr_conflicts(), built.lr_table().rr_conflicts());
    EXPECT_THAT(pg2.last_build().warnings,
                ::testing::ElementsAre("1 shift/reduce conflict", "1 reduce/reduce conflict"));
    std::string text = read_file(pg1.last_build().cache_file);
    int st = built.lr_table().sr_conflicts()[0].state;
    EXPECT_NE(text.find("\"sr_conflicts\": [[" + std::to_string(st) + ", \"'E'\", \"shift\", \"s : I s\"]]"),
              std::string::npos);
}

TEST(CacheRoundTrip, EscapedNamesAndEmptyRulesReadBack) {
    ScopedCacheHome home;
    auto make = [] {
        PG pg({"\xc3\xa9", "\"q\"", "\\"}, {{Assoc::Left, {"\"q\""}}}, "escapes");
        pg.production("s : \xc3\xa9 opt \\")(bracket);
        pg.production("opt : ")(bracket);
        pg.production("opt : opt \"q\"")(bracket);
        return pg;
    };
    auto pg1 = make();
    auto built = pg1.build();
    std::string text = read_file(pg1.last_build().cache_file);
    EXPECT_NE(text.find(R"({"\u00e9": )"), std::string::npos);
    EXPECT_NE(text.find(R"("precedence": {"\"q\"": ["left", 1]})"), std::string::npos);
    auto pg2 = make();
    auto cached = pg2.build();
    EXPECT_EQ(pg2.last_build().source, TableSource::Cache);
    std::vector<lalr::Token> toks = {lalr::Token("\xc3\xa9", "e"), lalr::Token("\"q\"", "q"),
                                     lalr::Token("\\", "b")};
    lalr::SpanTokenStream s1(toks), s2(toks);
    Recorder r;
    EXPECT_EQ(cached.parse(s1, r).s, built.parse(s2, r).s);
}

TEST(CacheRoundTrip, NoCacheIdNoFile) {
    ScopedCacheHome home;
    auto pg = sum_generator(std::nullopt);
    pg.build();
    EXPECT_TRUE(pg.last_build().cache_file.empty());
    EXPECT_FALSE(fs::exists(home.cache_dir()));
}

TEST(CacheRoundTrip, ChangedPrecedenceWritesANewFileNextToTheOld) {
    ScopedCacheHome home;
    auto pg1 = sum_generator();
    pg1.build();
    PG pg2({"NUM", "+"}, {{Assoc::Left, {"NUM"}}, {Assoc::Left, {"+"}}}, "sum");
    declare_sum(pg2);
    pg2.build();
    EXPECT_EQ(pg2.last_build().source, TableSource::Built);
    EXPECT_NE(pg1.last_build().cache_file, pg2.last_build().cache_file);
    EXPECT_EQ(dir_entries(home.cache_dir()).size(), 2u);
}

struct Mutation {
    const char *what;
    std::string from;  // replaced once in the valid file ("" replaces the whole file)
    std::string to;
};

// Every file below is not valid for the grammar: the build constructs the
// tables again and replaces the file; nothing throws.
TEST(CacheValidation, BadFilesAreRebuiltAndRewritten) {
    const Mutation cases[] = {
        {"not JSON", "", "{"},
        {"empty", "", ""},
        {"top-level array", "", "[]"},
        {"trailing garbage", "]]}", "]]} x"},
        {"a NUL byte and more after the object", "]]}", std::string("]]}\0]]}", 7)},
        {"trailing blanks", "]]}", "]]} \t"},
        {"a line feed after the object", "]]}", "]]}\n"},
        {"a blank before the object", "{\"lr_action\"", " {\"lr_action\""},
        {"a second object", "]]}", "]]}{}"},
        {"missing colon", "\"productions\": ", "\"productions\""},
        {"missing key", "\"start\": \"e\", ", ""},
        {"string for a number", "[0, 0, -2, 0, -1]", "[0, \"0\", -2, 0, -1]"},
        {"float for a number", "[0, 0, -2, 0, -1]", "[0, 0, -2.0, 0, -1]"},
        {"null action", "{\"NUM\": 2}", "{\"NUM\": null}"},
        {"boolean list", "\"rr_conflicts\": []", "\"rr_conflicts\": true"},
        {"object for a list", "[0, 0, -2, 0, -1]", "{\"a\": 0}"},
        {"tables of different lengths", "[0, 0, -2, 0, -1]", "[0, 0, -2, 0, -1, 0]"},
        {"shift to a non-state", "{\"NUM\": 2}", "{\"NUM\": 5}"},
        {"huge number", "{\"NUM\": 2}", "{\"NUM\": 99999999999}"},
        {"goto to a non-state", "{\"e\": 1}", "{\"e\": 5}"},
        {"negative goto", "{\"e\": 1}", "{\"e\": -1}"},
        {"reduce by a nonexistent rule", "{\"+\": -2,", "{\"+\": -3,"},
        {"default reduction by a nonexistent rule", "[0, 0, -2, 0, -1]", "[0, 0, -9, 0, -1]"},
        {"unknown terminal", "{\"NUM\": 2}", "{\"NUMBER\": 2}"},
        {"unknown nonterminal", "{\"e\": 1}", "{\"f\": 1}"},
        {"goto keyed by a terminal", "{\"e\": 1}", "{\"NUM\": 1}"},
        {"short conflict entry", "\"sr_conflicts\": []", "\"sr_conflicts\": [[1, \"'+'\"]]"},
        {"conflict in a non-state", "\"rr_conflicts\": []", "\"rr_conflicts\": [[7, \"a\", \"b\"]]"},
        {"different start", "\"start\": \"e\"", "\"start\": \"f\""},
        {"different terminals", "[\"+\", \"NUM\"]", "[\"+\", \"NUM\", \"X\"]"},
        {"precedence missing", "{\"+\": [\"left\", 1]}", "{}"},
        {"precedence level", "{\"+\": [\"left\", 1]}", "{\"+\": [\"left\", 2]}"},
        {"unknown associativity", "{\"+\": [\"left\", 1]}", "{\"+\": [\"middle\", 1]}"},
        {"extra precedence", "{\"+\": [\"left\", 1]}", "{\"+\": [\"left\", 1], \"NUM\": [\"left\", 1]}"},
        {"rule symbols", "[\"e\", [\"NUM\"], [\"right\", 0]]", "[\"e\", [\"NUM\", \"NUM\"], [\"right\", 0]]"},
        {"rule name", "[\"e\", [\"NUM\"], [\"right\", 0]]", "[\"f\", [\"NUM\"], [\"right\", 0]]"},
        {"rule precedence", "[\"e\", [\"NUM\"], [\"right\", 0]]", "[\"e\", [\"NUM\"], [\"left\", 0]]"},
        {"rule missing", ", [\"e\", [\"NUM\"], [\"right\", 0]]", ""},
    };
    ScopedCacheHome home;
    auto pg = sum_generator();
    pg.build();
    const std::string path = pg.last_build().cache_file;
    const std::string valid = read_file(path);
    for (const auto &c : cases) {
        std::string text = valid;
        if (c.from.empty()) {
            text = c.to;
        } else {
            size_t at = text.find(c.from);
            ASSERT_NE(at, std::string::npos) << c.what;
            text.replace(at, c.from.size(), c.to);
        }
        write_file(path, text);
        auto again = sum_generator();
        lalr::BuildReport report;
        ASSERT_NO_THROW(again.build_table(&report)) << c.what;
        EXPECT_EQ(report.source, TableSource::Built) << c.what;
        EXPECT_TRUE(report.cache_written) << c.what;
        EXPECT_EQ(read_file(path), valid) << c.what;
    }
    EXPECT_EQ(dir_entries(home.cache_dir()).size(), 1u);
}

TEST(CacheValidation, UnknownKeysAndKeyOrderDoNotMatter) {
    ScopedCacheHome home;
    auto pg = sum_generator();
    pg.build();
    const std::string path = pg.last_build().cache_file;
    std::string text = read_file(path);
    // Move "start" to the front and add a key the reader does not know.
    size_t at = text.find("\"start\": \"e\", ");
    text.erase(at, std::string("\"start\": \"e\", ").size());
    text = "{\"start\": \"e\", \"note\": {\"made by\": [\"hand\", 1, 2.5, null, true]}, " + text.substr(1);
    write_file(path, text);
    auto again = sum_generator();
    again.build();
    EXPECT_EQ(again.last_build().source, TableSource::Cache);
}

// Files that pass validation but whose tables were edited by hand: the
// driver stops with a parsing error naming the fault instead of looping,
// crashing or handing an action the values of other symbols. The states of
// e : e + e | NUM are 0 (start), 1 (after e), 2 (after NUM), 3 (after e +)
// and 4 (after e + e).
TEST(CacheValidation, DoctoredTablesFailTheParseCleanly) {
    struct Doctored {
        Mutation change;
        const char *input;
        std::string fault;
    };
    const Doctored cases[] = {
        // The goto on e leads back to the state after NUM, whose reduction
        // would take the e for a NUM again and again.
        {{"goto loop", "\"lr_goto\": [{\"e\": 1}", "\"lr_goto\": [{\"e\": 2}"}, "1 + 2",
         "reduction by rule 2 over other symbols"},
        {{"missing goto", "{\"e\": 4}", "{}"}, "1 + 2", "missing goto"},
        {{"reduce below the bottom", "[0, 0, -2, 0, -1]", "[-1, 0, -2, 0, -1]"}, "1 + 2",
         "reduction below the stack bottom"},
        // After e + e, a reduction by e : NUM would take the value of e.
        {{"default reduction by a rule of other symbols", "[0, 0, -2, 0, -1]", "[0, 0, -2, 0, -2]"}, "1 + 2",
         "reduction by rule 2 over other symbols"},
        // After e +, the end of input would be accepted with "+" on top.
        {{"accept after e +", "{\"NUM\": 2}, {\"+\": -1", "{\"NUM\": 2, \"$end\": 0}, {\"+\": -1"}, "1 +",
         "an accept without the start symbol"},
        // After e +, the end of input would be shifted again and again.
        {{"shift of the end", "{\"NUM\": 2}, {\"+\": -1", "{\"NUM\": 2, \"$end\": 3}, {\"+\": -1"}, "1 +",
         "a shift of \"$end\""},
    };
    ScopedCacheHome home;
    auto pg = sum_generator();
    pg.build();
    const std::string path = pg.last_build().cache_file;
    const std::string valid = read_file(path);
    for (const auto &[c, input, fault] : cases) {
        std::string text = valid;
        size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.what;
        text.replace(at, c.from.size(), c.to);
        write_file(path, text);
        auto again = sum_generator();
        auto parser = again.build();
        ASSERT_EQ(again.last_build().source, TableSource::Cache) << c.what;
        try {
            parse(parser, input);
            ADD_FAILURE() << c.what << ": parsed";
        } catch (const lalr::InconsistentTables &e) {
            EXPECT_EQ(e.what(), "inconsistent parse tables: " + fault) << c.what;
        }

        // Building again with the file replaced mends it for every later build.
        auto mended = sum_generator().build(lalr::CacheUse::Replace);
        EXPECT_EQ(mended.lr_table().source(), TableSource::Built) << c.what;
        EXPECT_EQ(parse(mended, "1 + 2"), "[1 + 2]") << c.what;
        EXPECT_EQ(read_file(path), valid) << c.what;
    }
}

// l : l X | (nothing). A goto that leads from the start state back to it
// would reduce by the empty rule for ever, the stack growing each time.
TEST(CacheValidation, EmptyReductionsWithoutEndStop) {
    auto list_generator = [] {
        PG pg({"X"}, {}, "list");
        pg.production("l : l X")(bracket);
        pg.production("l :")(bracket);
        return pg;
    };
    ScopedCacheHome home;
    auto pg = list_generator();
    pg.build();
    const std::string path = pg.last_build().cache_file;
    std::string text = read_file(path);
    size_t at = text.find("\"lr_goto\": [{\"l\": 1}");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 20, "\"lr_goto\": [{\"l\": 0}");
    write_file(path, text);
    auto doctored = list_generator().build();
    ASSERT_EQ(doctored.lr_table().source(), TableSource::Cache);
    try {
        parse(doctored, "X");
        ADD_FAILURE() << "parsed";
    } catch (const lalr::InconsistentTables &e) {
        EXPECT_STREQ(e.what(), "inconsistent parse tables: reductions without end");
    }
}

// A path that names no regular file is no cache file: nothing is read from
// it (a FIFO would block an ordinary open for ever), the tables are built and
// stored in its place where a rename can replace it. A hang shows as the
// child's alarm.
TEST(CacheFile, OnlyARegularFileIsRead) {
    struct Case {
        const char *what;
        void (*make)(const std::string &path);
        bool replaced;
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, true},
        {"a link to a device", [](const std::string &p) { fs::create_symlink("/dev/zero", p); }, true},
        {"a directory", [](const std::string &p) { fs::create_directory(p); }, false},
    };
    for (const Case &c : cases) {
        ScopedCacheHome home;
        auto pg = sum_generator();
        const std::string path =
            home.cache_dir() + "/" + lalr::cache_file_name("sum", 1, lalr::compute_grammar_hash(*pg.make_grammar(nullptr)));
        fs::create_directories(home.cache_dir());
        c.make(path);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            alarm(20);
            auto parser = pg.build();
            bool ok = pg.last_build().source == TableSource::Built && pg.last_build().cache_written == c.replaced &&
                      parse(parser, "1 + 2") == "[1 + 2]";
            _exit(ok ? 0 : 1);
        }
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << c.what << ": child status " << st;
        EXPECT_EQ(fs::is_regular_file(fs::symlink_status(path)), c.replaced) << c.what;
    }
}

// The longest file the writer can produce for the grammar decides, before a
// byte is read: the valid text padded with blanks up to that length is read,
// one blank more and it is not.
TEST(CacheFile, AFileLongerThanAnyTableOfTheGrammarIsNotRead) {
    ScopedCacheHome home;
    auto pg = sum_generator();
    pg.build();
    const std::string path = pg.last_build().cache_file;
    const std::string valid = read_file(path);
    const size_t limit = lalr::max_cache_file_size(*pg.make_grammar(nullptr));
    ASSERT_GT(limit, valid.size());
    for (size_t size : {limit, limit + 1}) {
        write_file(path, "{" + std::string(size - valid.size(), ' ') + valid.substr(1));
        ASSERT_EQ(fs::file_size(path), size);
        EXPECT_EQ(sum_generator().build().lr_table().source(), size == limit ? TableSource::Cache : TableSource::Built)
            << size;
    }
}

// A file is judged by its size when it is opened and read with read(2): one
// that another program shortens after that (truncating it to write it anew)
// fails the read instead of faulting on a mapped page past its end, and one
// that grows is not read to its end. Either costs only the file.
TEST(CacheFile, AFileThatChangesSizeWhileItIsReadIsNotRead) {
    orvel_test::TempDir dir;
    const std::string text(100000, 'x');
    const std::string path = dir.write("file", text);

    lalr::CacheFileReader shrunk;
    ASSERT_TRUE(shrunk.open(path));
    ASSERT_EQ(shrunk.size(), text.size());
    ASSERT_EQ(truncate(path.c_str(), 10), 0);
    std::string out = "kept";
    EXPECT_FALSE(shrunk.read(shrunk.size(), out));
    EXPECT_EQ(out, "kept");

    write_file(path, text);
    lalr::CacheFileReader grown;
    ASSERT_TRUE(grown.open(path));
    std::ofstream(path, std::ios::binary | std::ios::app) << "more";
    out.clear();
    EXPECT_TRUE(grown.read(grown.size(), out));
    EXPECT_EQ(out, text);
    EXPECT_FALSE(grown.at_end());

    // Read in steps, as the code cache reads: the steps add up to the file.
    write_file(path, text);
    lalr::CacheFileReader steps;
    ASSERT_TRUE(steps.open(path));
    out.clear();
    EXPECT_TRUE(steps.read(10, out));
    EXPECT_TRUE(steps.read(text.size() - 10, out));
    EXPECT_TRUE(steps.at_end());
    EXPECT_EQ(out, text);
    EXPECT_FALSE(steps.read(1, out));

    EXPECT_EQ(lalr::read_cache_file(path), text);
    EXPECT_EQ(lalr::read_cache_file(path, text.size()), text);
    EXPECT_EQ(lalr::read_cache_file(path, text.size() - 1), std::nullopt);
}

// A table that passes validation but was built for "+" right-associative:
// read from the cache, it makes 1 + 2 + 3 mean 1 + (2 + 3).
std::string right_associative_sum_file() {
    ScopedCacheHome other;
    PG right({"NUM", "+"}, {{Assoc::Right, {"+"}}}, "sum");
    declare_sum(right);
    right.build();
    std::string text = read_file(right.last_build().cache_file);
    for (size_t at; (at = text.find("[\"right\", 1]")) != std::string::npos;) text.replace(at, 12, "[\"left\", 1]");
    return text;
}

// Whom a cache file and its directory must belong to, and who may write
// them, before the tables in it are used: the user running the program, and
// no one else. Anything else is no cache: the tables are built. Nothing is
// written into a directory that is not trusted; a file that is not trusted
// in the user's own directory is replaced like any file that is not valid.
// Run as root (as in CI), ownership is judged against root too: files of
// another user are refused all the same.
TEST(CacheTrust, OnlyTheUsersOwnFilesInTheUsersOwnDirectoryAreRead) {
    constexpr uid_t kNobody = 65534;
    struct Case {
        const char *what;
        bool directory;   // the directory is spoilt, else the file
        bool needs_root;  // only root can give a file away
        void (*spoil)(const std::string &path);
    };
    const Case cases[] = {
        {"a directory anyone can write", true, false, [](const std::string &p) { chmod(p.c_str(), 0777); }},
        {"a directory the group can write", true, false, [](const std::string &p) { chmod(p.c_str(), 0770); }},
        {"a directory of another user", true, true,
         [](const std::string &p) { ASSERT_EQ(chown(p.c_str(), kNobody, gid_t(-1)), 0); }},
        {"a file anyone can write", false, false, [](const std::string &p) { chmod(p.c_str(), 0666); }},
        {"a file the group can write", false, false, [](const std::string &p) { chmod(p.c_str(), 0620); }},
        {"a file of another user", false, true,
         [](const std::string &p) { ASSERT_EQ(chown(p.c_str(), kNobody, gid_t(-1)), 0); }},
    };
    const std::string forged = right_associative_sum_file();
    int not_run = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && geteuid() != 0) {
            ++not_run;
            continue;
        }
        ScopedCacheHome home;
        auto pg = sum_generator();
        pg.build();
        const std::string path = pg.last_build().cache_file;
        const std::string sound = read_file(path);
        write_file(path, forged);
        // Trusted, the forged file is read and changes what the input means.
        EXPECT_EQ(parse(sum_generator().build(), "1 + 2 + 3"), "[1 + [2 + 3]]");

        c.spoil(c.directory ? home.cache_dir() : path);
        auto again = sum_generator();
        auto parser = again.build();
        EXPECT_EQ(again.last_build().source, TableSource::Built);
        EXPECT_EQ(parse(parser, "1 + 2 + 3"), "[[1 + 2] + 3]");
        EXPECT_EQ(again.last_build().cache_written, !c.directory);
        EXPECT_EQ(read_file(path), c.directory ? forged : sound);
        EXPECT_EQ(dir_entries(home.cache_dir()).size(), 1u);
        if (c.directory) {
            // Found inconsistent, tables are not removed from there either.
            EXPECT_FALSE(lalr::remove_cache(path));
            EXPECT_TRUE(fs::exists(path));
        }
    }
    if (not_run) GTEST_SKIP() << not_run << " cases need root, to give a file to another user";
}

TEST(CacheDirectory, LookupFollowsXdgThenHome) {
    ScopedCacheHome home;
    EXPECT_EQ(lalr::default_cache_dir(), home.dir().str() + "/lalr");
    const char *old_home = getenv("HOME");
    std::string saved = old_home ? old_home : "";
    setenv("XDG_CACHE_HOME", "relative/cache", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(lalr::default_cache_dir(), "/home/someone/.cache/lalr");
    unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(lalr::default_cache_dir(), "/home/someone/.cache/lalr");
    unsetenv("HOME");
    std::string from_passwd = lalr::default_cache_dir();
    EXPECT_FALSE(from_passwd.empty());
    EXPECT_EQ(from_passwd.substr(from_passwd.size() - 12), "/.cache/lalr");
    if (old_home) setenv("HOME", saved.c_str(), 1);
}

TEST(CacheDirectory, MissingDirectoriesAreCreatedOwnerOnly) {
    orvel_test::TempDir tmp;
    ScopedCacheHome home;
    std::string base = tmp.str() + "/deep/er";
    setenv("XDG_CACHE_HOME", base.c_str(), 1);
    auto pg = sum_generator();
    pg.build();
    EXPECT_TRUE(pg.last_build().cache_written);
    for (const std::string &d : {tmp.str() + "/deep", base, base + "/lalr"}) {
        struct stat st;
        ASSERT_EQ(stat(d.c_str(), &st), 0) << d;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << d;
    }
}

TEST(CacheDirectory, UnwritableLocationsAreSkippedSilently) {
    orvel_test::TempDir tmp;
    std::string file = tmp.write("plain-file", "x");
    ScopedCacheHome home;
    const std::string locations[] = {
        file + "/cache",              // a path below a regular file
        "/proc/lalr-cache-test",       // a file system that refuses new directories
    };
    for (const auto &loc : locations) {
        setenv("XDG_CACHE_HOME", loc.c_str(), 1);
        auto pg = sum_generator();
        testing::internal::CaptureStderr();
        auto parser = pg.build();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << loc;
        EXPECT_EQ(pg.last_build().source, TableSource::Built) << loc;
        EXPECT_FALSE(pg.last_build().cache_written) << loc;
        EXPECT_EQ(parse(parser, "1 + 2"), "[1 + 2]") << loc;
        EXPECT_FALSE(fs::exists(loc)) << loc;
    }
}

TEST(CacheDirectory, AFailedRenameLeavesNoTemporaryFile) {
    ScopedCacheHome home;
    auto pg = sum_generator();
    std::string name = lalr::cache_file_name("sum", 1, lalr::compute_grammar_hash(*pg.make_grammar(nullptr)));
    // A directory in the file's place makes the rename fail.
    fs::create_directories(home.cache_dir() + "/" + name + "/inside");
    auto parser = pg.build();
    EXPECT_FALSE(pg.last_build().cache_written);
    EXPECT_EQ(parse(parser, "1 + 2"), "[1 + 2]");
    EXPECT_EQ(dir_entries(home.cache_dir()), std::vector<std::string>{name});
}

// A grammar big enough that its construction takes a moment.
PG chain_generator(int n) {
    std::vector<std::string> tokens;
    for (int i = 0; i < n; ++i) tokens.push_back("T" + std::to_string(i));
    PG pg(tokens, {}, "chain");
    pg.production("s : s x0")(bracket);
    pg.production("s : x0")(bracket);
    for (int i = 0; i < n; ++i) {
        std::string x = "x" + std::to_string(i), next = "x" + std::to_string(i + 1), t = "T" + std::to_string(i);
        if (i + 1 < n) pg.production(x + " : " + t + " " + next + " " + t)(bracket);
        pg.production(x + " : " + t)(bracket);
    }
    return pg;
}

TEST(CacheConcurrency, SeveralProcessesWritingAtOnceAllSucceed) {
    ScopedCacheHome home;
    const int kChildren = 6;
    std::vector<pid_t> pids;
    for (int i = 0; i < kChildren; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int status = 1;
            try {
                auto pg = chain_generator(60);
                auto parser = pg.build();
                status = parser.lr_table().num_states() > 0 ? 0 : 2;
            } catch (...) {
                status = 3;
            }
            _exit(status);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "child status " << st;
    }
    auto pg = chain_generator(60);
    auto g = pg.make_grammar(nullptr);
    std::string name = lalr::cache_file_name("chain", 1, lalr::compute_grammar_hash(*g));
    EXPECT_EQ(dir_entries(home.cache_dir()), std::vector<std::string>{name});
    auto data = lalr::parse_cache_data(read_file(home.cache_dir() + "/" + name), *g);
    ASSERT_TRUE(data);
    EXPECT_TRUE(lalr::data_is_valid(*g, *data));
    pg.build();
    EXPECT_EQ(pg.last_build().source, TableSource::Cache);
}

}  // namespace
