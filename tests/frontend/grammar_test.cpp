// The grammar's tables: size, default reductions, conflicts, explicit rule
// precedences, and the grouping that the precedence table gives.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "frontend/tokens.h"
#include "frontend_util.h"
#include "lalr/cache.h"
#include "lalr/lrparser.h"
#include "lalr/parsergenerator.h"
#include "support/run.h"

namespace {

// Pins down the parse tables of the front end and the ways of obtaining them. The first tests read
// the tables of the shared grammar object and compare sizes, rule numbers and precedences with
// fixed values, so a change to the grammar's rules has to be followed here. The next ones hold the
// built-in tables and lexer image against rebuilt or decoded ones, and drive a parser with altered
// tables. The last ones look at precedence from outside, by parsing text and comparing the
// resulting trees.
const lalr::LRTable &table() { return orvel::orvel_grammar().lr_table(); }

TEST(Grammar, TableFacts) {
    const lalr::LRTable &t = table();
    EXPECT_EQ(t.num_states(), 436);
    int defaults = 0;
    // Zero stands for a state without a default reduction; the comparison adds 1 for each other
    // state.
    for (int32_t d : t.default_reductions()) defaults += d != 0;
    EXPECT_EQ(defaults, 157);
    // Both lists must be empty, so an ambiguity such as `a + b + c` has to be settled by
    // precedence and not be left as a recorded conflict.
    EXPECT_TRUE(t.sr_conflicts().empty());
    EXPECT_TRUE(t.rr_conflicts().empty());
    // 263 rules plus the augmented start rule.
    EXPECT_EQ(t.grammar().productions.size(), 264u);
    EXPECT_EQ(t.grammar().start(), "start");
    EXPECT_EQ(t.grammar().terminals().size(), 83u);
}

// Numbering starts at 1 because entry 0 is the augmented start rule. Inserting a rule moves the
// numbers of those after it, here and in the precedence test below.
TEST(Grammar, RulesAreNumberedInRegistrationOrder) {
    const auto &rules = table().grammar().productions;
    EXPECT_EQ(rules[1].printed(), "start : stmt_list");
    // A rule with an empty right side prints nothing after the colon.
    EXPECT_EQ(rules[7].printed(), "stmt_list :");
    EXPECT_EQ(rules[17].printed(), "type_define : TYPE name bases type_body");
    EXPECT_EQ(rules[40].printed(), "binop : [ ]");
    EXPECT_EQ(rules[76].printed(), "throw_stmt : THROW expr");
    // The bar here is the terminal `|`, not a separator between alternatives.
    EXPECT_EQ(rules[125].printed(), "bin_expr : expr | expr");
    EXPECT_EQ(rules[145].printed(), "range_expr : range_expr BY expr");
    EXPECT_EQ(rules[213].printed(), "expr : varargs_expr");
    EXPECT_EQ(rules[253].printed(), "stmt : block");
    EXPECT_EQ(rules[263].printed(), "name : IDENTIFIER");
}

TEST(Grammar, ExplicitRulePrecedences) {
    const auto &rules = table().grammar().productions;
    for (int r : {148, 149, 150, 151}) {
        EXPECT_EQ(rules[size_t(r)].prec.level, 15) << r;
        EXPECT_EQ(rules[size_t(r)].prec.assoc, lalr::Assoc::Left) << r;
    }
    for (int r : {202, 204}) {
        EXPECT_EQ(rules[size_t(r)].prec.level, 8) << r;
        EXPECT_EQ(rules[size_t(r)].prec.assoc, lalr::Assoc::Left) << r;
    }
    // Without an explicit name a rule takes its rightmost terminal's entry.
    EXPECT_EQ(rules[127].prec.level, 16);  // bin_expr : expr ^ expr
    // name_const is not a terminal, so the rule has no entry to take and stays at level 0.
    EXPECT_EQ(rules[203].prec.level, 0);   // expr : name_const
}

// The report printed for a grammar whose tables record conflicts.
TEST(Grammar, ConflictReport) {
    // This small grammar has exactly two conflicts. After NUM both `e : NUM` and `y : NUM` can be
    // reduced, and after `e + e` a further `+` can be shifted or the sum reduced, since no
    // precedence is given.
    auto build = [](std::optional<std::string> cache_id) {
        lalr::ParserGenerator<int> pg({"NUM", "+"}, {}, cache_id);
        auto one = [](lalr::NoState &, std::span<int>) { return 1; };
        pg.production("s : e")(one);
        pg.production("s : y")(one);
        pg.production("e : e + e")(one);
        pg.production("e : NUM")(one);
        pg.production("y : NUM")(one);
        return pg.build();
    };
    // The reduce/reduce line comes first, the shift/reduce line second. The state number is left
    // out of the comparison. ASSERT_EQ returns from this lambda only: it prevents indexing a
    // report of the wrong length, but the test goes on.
    auto check = [](const std::vector<std::string> &lines, const std::string &open, const std::string &close) {
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].substr(0, 2), "[" + open);
        EXPECT_NE(lines[0].find(", 'e : NUM', 'y : NUM'" + close + "]"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1].substr(0, 2), "[" + open);
        EXPECT_NE(lines[1].find(", \"'+'\", 'shift', 'e : e + e'" + close + "]"), std::string::npos) << lines[1];
    };
    auto fresh = build(std::nullopt);
    ASSERT_EQ(fresh.lr_table().source(), lalr::TableSource::Built);
    check(orvel::conflict_report(fresh.lr_table()), "(", ")");
    // The result is dropped; this call is there so that a cache file exists under the id and the
    // next build can read it.
    build("orvel_conflict_report_test");
    auto cached = build("orvel_conflict_report_test");
    ASSERT_EQ(cached.lr_table().source(), lalr::TableSource::Cache);
    // Conflicts read back from the cache show in square brackets, those of a fresh build in round
    // ones.
    check(orvel::conflict_report(cached.lr_table()), "[", "]");
    EXPECT_TRUE(orvel::conflict_report(table()).empty());
}

// The tables generated into the command are those of the cache file that
// the front end writes for this grammar: its text, the hash in its name, and
// what the cache's reader decodes from it.
TEST(Grammar, BuiltInTablesAreTheCacheFilesOwn) {
    const lalr::LRTable &t = table();
    const lalr::KnownTables &known = orvel::built_in_tables();
    std::string hash = lalr::compute_grammar_hash(t.grammar());
    EXPECT_EQ(known.grammar_hash, hash);
    EXPECT_EQ(known.file_text, lalr::serialize_table(t));
    std::optional<lalr::CacheData> read = lalr::parse_cache_data(known.file_text, t.grammar());
    ASSERT_TRUE(read);
    const lalr::LRTable decoded = lalr::LRTable::from_cache(t.grammar_ptr(), *read);
    // This reads the packed image, while `decoded` above comes from the text, so the comparisons
    // below hold two independent routes against each other.
    std::optional<lalr::LRTable> built_in =
        lalr::LRTable::from_image(t.grammar_ptr(), known.table_image, lalr::TableSource::Cache);
    ASSERT_TRUE(built_in);
    EXPECT_EQ(built_in->image(), decoded.image());
    for (int s = 0; s < decoded.num_states(); ++s) {
        EXPECT_EQ(built_in->lr_action(s), decoded.lr_action(s));
        EXPECT_EQ(built_in->lr_goto(s), decoded.lr_goto(s));
    }
    EXPECT_EQ(built_in->default_reductions(), decoded.default_reductions());
    EXPECT_EQ(built_in->sr_conflicts(), decoded.sr_conflicts());
    EXPECT_EQ(built_in->rr_conflicts(), decoded.rr_conflicts());
    // The grammar image is the model of orvel's declarations.
    std::shared_ptr<lalr::Grammar> model = lalr::Grammar::from_image(known.grammar_image);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->image(), t.grammar().image());
    EXPECT_EQ(lalr::compute_grammar_hash(*model), hash);

    // A cache file of exactly that text gives the built-in tables; any other
    // text, even an equivalent one, is decoded by the full reader.
    auto grammar = t.grammar_ptr();
    orvel_test::TempDir dir;
    lalr::KnownTables marked = known;
    lalr::LRTable marked_table = *built_in;
    // The invented conflict is in the image but not in the text, and so reveals which of them
    // read_cache used: one conflict means the image was taken, none means the text was decoded.
    marked_table.mutable_rr_conflicts().push_back({0, "marked", "marked"});
    const std::string marked_image = marked_table.image();
    marked.table_image = marked_image;
    std::string same = dir.write("same.json", std::string(known.file_text));
    // The first character is replaced by a brace and a space, which makes the text one byte longer
    // but leaves the JSON content the same.
    std::string spaced = dir.write("spaced.json", "{ " + std::string(known.file_text.substr(1)));
    // As long as the known text, and equal to it but near its end.
    std::string late_text(known.file_text);
    // Swapping the last ", " for a comma and a line break keeps the length and nearly all of the
    // text. A check of the size or of a leading part alone would take this file for the known one.
    late_text.replace(late_text.rfind(", "), 2, ",\n");
    std::string late = dir.write("late.json", late_text);
    std::optional<lalr::LRTable> from_same = lalr::read_cache(same, grammar, &marked);
    ASSERT_TRUE(from_same);
    EXPECT_EQ(from_same->rr_conflicts().size(), 1u);
    for (const std::string &other : {spaced, late}) {
        SCOPED_TRACE(other);
        std::optional<lalr::LRTable> from_other = lalr::read_cache(other, grammar, &marked);
        ASSERT_TRUE(from_other);
        EXPECT_TRUE(from_other->rr_conflicts().empty());
        // Decoding the respelled text must still give the same tables, which then serialize to the
        // known text.
        EXPECT_EQ(lalr::serialize_table(*from_other), known.file_text);
    }
}

// The lexer image generated into the command is one of orvel's rules, taken
// by the PCRE2 it was built with, and lexes as the lexer built from them.
TEST(Grammar, BuiltInLexerImageIsTheLexers) {
    std::optional<lalr::Lexer> loaded =
        lalr::Lexer::from_image(orvel::built_in_lexer_image(), orvel::token_rules(), orvel::ignore_rules());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->kinds(), orvel::lexer().kinds());
    // The sample covers a `#!` line, an escaped quote, both kinds of comment, `..<`, a hexadecimal
    // number, an exponent and `$`.
    const std::string source = "#!/bin/orvel\nfunc f(a, b = \"x\\\"y\") { /* c */ return a ..< b }\n"
                               "x = 0x1F + 2.5e3 // end\nelse $m";
    // Only kind and text of each token enter the string, so token positions are not compared.
    auto tokens = [&](const lalr::Lexer &lx) {
        std::string out;
        for (const lalr::Token &t : lx.lex(source)) out += std::string(t.kind) + ":" + std::string(t.text) + " ";
        return out;
    };
    // The reference lexer is built from the rules on the spot. Comparing with orvel::lexer() would
    // prove nothing if that one had been loaded from the same image.
    EXPECT_EQ(tokens(*loaded), tokens(lalr::Lexer(orvel::token_rules(), orvel::ignore_rules())));
}

// A driver made from a cache text parses with that text's tables, nested
// parses (interpolated values) included.
TEST(Grammar, DriverFromCacheText) {
    std::string own = lalr::serialize_table(table());
    std::optional<orvel::GrammarParser> same = orvel::orvel_grammar_from_cache_text(own);
    ASSERT_TRUE(same);
    const char *program = "x = \"\\(1 + 2\\)\"\nwhile x { x -= 1 }\n";
    // The parser is given a pointer to the driver inside the optional, so `same` has to stay alive
    // while the parser is in use.
    orvel::Parser with_same(nullptr, &*same);
    EXPECT_EQ(orvel::ast::dump(with_same.parse(program).root, true),
              orvel::ast::dump(fe::parse(program).root, true));

    // Without any action on "+" the tables refuse every sum.
    nlohmann::json doc = nlohmann::json::parse(own);
    // Each row maps terminals to actions. Erasing a key that a row does not have does nothing, so
    // no lookup is needed first.
    for (nlohmann::json &row : doc["lr_action"]) row.erase("+");
    std::optional<orvel::GrammarParser> no_plus = orvel::orvel_grammar_from_cache_text(doc.dump());
    ASSERT_TRUE(no_plus);
    // In the second text the only `+` is inside the interpolation. It is refused only if the
    // nested parse uses the given driver too.
    for (const char *sum : {"x = 1 + 2", "x = \"\\(1 + 2\\)\""}) {
        SCOPED_TRACE(sum);
        orvel::Parser parser(nullptr, &*no_plus);
        EXPECT_THROW(parser.parse(sum), orvel::SyntaxError);
        // The same text still parses with the default driver, so the altered tables stay confined
        // to the parser they were given to.
        EXPECT_NO_THROW(fe::parse(sum));
    }

    // Texts that are no cache file of this grammar.
    nlohmann::json other = nlohmann::json::parse(own);
    other["start"] = "program";
    // The four texts are empty, an object without the expected fields, a file cut in half, and
    // well-formed JSON whose start symbol is another one.
    for (const std::string &text : {std::string(), std::string("{}"), own.substr(0, own.size() / 2), other.dump()})
        EXPECT_FALSE(orvel::orvel_grammar_from_cache_text(text));
}

// Addresses are compared, not contents: a rebuild with equal tables would fail too, and would
// leave references such as those from table() pointing at the old object.
TEST(Grammar, BuiltOncePerProcess) {
    EXPECT_EQ(&orvel::orvel_grammar(), &orvel::orvel_grammar());
    orvel::prepare_front_end();
    EXPECT_EQ(&orvel::orvel_grammar().lr_table(), &table());
}

}  // namespace

namespace {

// `grouped` uses the notation of fe::bracket, with brackets around operator nodes.
struct GroupCase {
    const char *expr;
    const char *grouped;
};

class Grouping : public ::testing::TestWithParam<GroupCase> {};

TEST_P(Grouping, FollowsThePrecedenceTable) {
    EXPECT_EQ(fe::grouping(GetParam().expr), GetParam().grouped) << GetParam().expr;
}

// Some groupings differ from C: `==` binds tighter than `<`, `&` tighter than `==`, and `a < b <<
// c` groups from the left. `..` includes its upper end, so one is added to it: `1 .. n + 1`
// becomes `range(1, [[n + 1] + 1])`. `..<` passes the end on unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, Grouping,
    ::testing::Values(GroupCase{"a + b * c", "[a + [b * c]]"}, GroupCase{"a - b - c", "[[a - b] - c]"},
                      GroupCase{"a ^ b ^ c", "[a ^ [b ^ c]]"}, GroupCase{"-a ^ 2", "[-[a ^ 2]]"},
                      GroupCase{"a * -b", "[a * [-b]]"}, GroupCase{"!a == b", "[[!a] == b]"},
                      GroupCase{"#a + b", "[[#a] + b]"}, GroupCase{"a & b + c", "[a & [b + c]]"},
                      GroupCase{"a == b & c", "[a == [b & c]]"}, GroupCase{"a << b + c", "[a << [b + c]]"},
                      GroupCase{"a < b << c", "[[a < b] << c]"}, GroupCase{"a < b == c", "[a < [b == c]]"},
                      GroupCase{"a == b == c", "[[a == b] == c]"}, GroupCase{"a < b < c", "[[a < b] < c]"},
                      GroupCase{"a >= b <= c", "[[a >= b] <= c]"}, GroupCase{"a or b and c", "[a or [b and c]]"},
                      GroupCase{"a ? b : c ? d : e", "[a ? b : [c ? d : e]]"},
                      GroupCase{"1 .. n + 1", "range(1, [[n + 1] + 1])"},
                      GroupCase{"a + 1 .. b", "range([a + 1], [b + 1])"},
                      GroupCase{"a ..< b by 2", "range(a, b, 2)"},
                      GroupCase{"a .. b .. c", "range(range(a, [b + 1]), [c + 1])"},
                      GroupCase{"x -> y -> x + y", "[x -> [y -> [x + y]]]"},
                      GroupCase{"yield a + b", "yield [a + b]"}, GroupCase{"super", "super()"},
                      GroupCase{"f(super(a))", "f(super(a))"}));

// Each further clause wraps what stands before it, so the last one written is outermost and runs
// first. In `a = 1 if b if c`, c is tested before b.
TEST(Grouping, PostfixFormsChainFromTheLeft) {
    EXPECT_EQ(fe::body("print(i) if a for i in b"),
              "[For(target=Name(id='i', ctx=Store()), iter=Name(id='b', ctx=Load()), "
              "body=[If(test=Name(id='a', ctx=Load()), body=[Expr(value=Call(func=Name(id='print', "
              "ctx=Load()), args=[Name(id='i', ctx=Load())], keywords=[]))], orelse=[])], orelse=[])]");
    EXPECT_EQ(fe::body("a = 1 if b if c"),
              "[If(test=Name(id='c', ctx=Load()), body=[If(test=Name(id='b', ctx=Load()), "
              "body=[Assign(targets=[Name(id='a', ctx=Store())], value=Num(n=1))], orelse=[])], orelse=[])]");
}

TEST(Grouping, BraceAtStatementStart) {
    const std::string anno =
        "AnnAssign(target=Name(id='x', ctx=Store()), annotation=Name(id='int', ctx=Load()), "
        "value=Num(n=3), simple=1)";
    // At the start of a statement this brace is read as opening a dict, as with `{a : 1}` below.
    // After `x : int` a dict has no place for `=`. Behind `if c`, `while c`, `for i in c` or a
    // function head the same text is a block.
    EXPECT_EQ(fe::message_of("{ x : int = 3 }"), "unexpected token \"=\"");
    EXPECT_EQ(fe::body("x : int = 3"), "[" + anno + "]");
    EXPECT_EQ(fe::body("if c { x : int = 3 }"),
              "[If(test=Name(id='c', ctx=Load()), body=[" + anno + "], orelse=[])]");
    EXPECT_EQ(fe::body("while c { x : int = 3 }"),
              "[While(test=Name(id='c', ctx=Load()), body=[" + anno + "], orelse=[])]");
    EXPECT_EQ(fe::body("for i in c { x : int = 3 }"),
              "[For(target=Name(id='i', ctx=Store()), iter=Name(id='c', ctx=Load()), body=[" + anno +
                  "], orelse=[])]");
    EXPECT_NE(fe::body("func f() { x : int = 3 }").find(anno), std::string::npos);
    // The dict used as a statement ends up as the callee of a call without arguments.
    EXPECT_EQ(fe::body("{a : 1}"),
              "[Expr(value=Call(func=Dict(keys=[Name(id='a', ctx=Load())], values=[Num(n=1)]), "
              "args=[], keywords=[]))]");
}

// The messages name the token kinds XOR and MODULE. Had the lexer taken the words for ordinary
// names, the message would say IDENTIFIER.
TEST(Grouping, ReservedWordsAreNoTerminals) {
    EXPECT_EQ(fe::message_of("a = b xor c"), "unexpected token \"XOR\"");
    EXPECT_EQ(fe::message_of("module m"), "unexpected token \"MODULE\"");
}

}  // namespace
