// The editor grammar (editors/vscode) agrees with orvel's own lexer: every
// piece of text the grammar scopes is one token of the kind the lexer gives
// it (comments: no token at all), and every token the lexer makes is scoped.
// The grammar is run by vscode-textmate, as editors run it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/tokens.h"
#include "support/run.h"

namespace {

namespace fs = std::filesystem;
using orvel_test::RunOptions;
using orvel_test::RunResult;
using orvel_test::TempDir;

const std::string kSourceDir = ORVEL_SOURCE_DIR;
const std::string kGrammar = kSourceDir + "/editors/vscode/syntaxes/orvel.tmLanguage.json";

std::string node_modules() {
    const char *dir = std::getenv("ORVEL_NODE_MODULES");
    return dir && *dir ? dir : ORVEL_NODE_MODULES;
}

// A piece of text between two byte offsets, and what it is.
struct Piece {
    size_t begin, end;
    std::string kind;  // a token kind, or "" for a comment
    std::string text;
};

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The lexer's tokens, each trimmed of the blanks and line breaks that some
// token kinds take in (`else`, `}`, ...); line feeds that are tokens of their
// own are left out.
std::vector<Piece> lexer_pieces(const std::string &source) {
    std::vector<Piece> out;
    for (const lalr::Token &t : orvel::lexer().lex(source)) {
        size_t begin = size_t(t.text.data() - source.data());
        size_t end = begin + t.text.size();
        while (begin < end && is_blank(source[begin])) ++begin;
        while (end > begin && is_blank(source[end - 1])) --end;
        if (begin == end) continue;
        out.push_back({begin, end, std::string(t.kind), source.substr(begin, end - begin)});
    }
    return out;
}

std::string upper(std::string s) {
    for (char &c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The token kind of a piece of text by the grammar's outermost scope.
std::string kind_of_scope(const std::string &scope, const std::string &text) {
    static const std::map<std::string, std::string> fixed = {
        {"string.quoted.double.orvel", "STRING_LITERAL"},
        {"string.quoted.single.orvel", "STRING_LITERAL_II"},
        {"constant.numeric.hex.orvel", "HEX_LITERAL"},
        {"constant.numeric.float.orvel", "FLOAT_LITERAL"},
        {"constant.numeric.integer.orvel", "INTEGER_LITERAL"},
        {"variable.other.orvel", "IDENTIFIER"},
        {"variable.other.member.orvel", "IDENTIFIER"},
        {"entity.name.function.orvel", "IDENTIFIER"},
        {"entity.name.type.orvel", "IDENTIFIER"},
        {"variable.language.self.orvel", "DOLLAR"},
        {"punctuation.accessor.orvel", "DOT"},
    };
    static const std::map<std::string, std::string> by_text = {
        {"...", "DOTDOTDOT"}, {"..<", "DOTDOTLT"}, {"..", "DOTDOT"}, {"{", "LBRACE"}, {"}", "RBRACE"}};
    if (scope.rfind("comment.", 0) == 0) return "";
    if (auto it = fixed.find(scope); it != fixed.end()) return it->second;
    // Words: the kind is the word in capitals.
    for (const char *prefix : {"constant.language.", "keyword.control.", "keyword.other.",
                               "keyword.operator.logical.", "storage.type.", "variable.language.super."})
        if (scope.rfind(prefix, 0) == 0) return upper(text);
    // Operators and punctuation: the kind is the text itself.
    if (auto it = by_text.find(text); it != by_text.end()) return it->second;
    return text;
}

// The grammar's pieces: runs of text under one outermost scope (the
// tokenizer joins neighbours with equal scopes, as in "()"), a new run
// starting wherever a string or block comment begins. `kind` holds the scope.
std::vector<Piece> grammar_pieces(const std::string &source, const nlohmann::json &tokens) {
    std::vector<Piece> out;
    for (const auto &t : tokens) {
        size_t begin = t[0], end = t[1];
        const auto &scopes = t[2];
        if (scopes.size() < 2) continue;
        std::string scope = scopes[1];
        std::string inner = scopes.size() > 2 ? std::string(scopes[2]) : "";
        bool opens = inner.rfind("punctuation.definition.", 0) == 0 && inner.find(".begin.") != std::string::npos;
        if (!out.empty() && out.back().kind == scope && !opens && out.back().end == begin)
            out.back().end = end;
        else
            out.push_back({begin, end, scope, ""});
    }
    for (Piece &p : out) p.text = source.substr(p.begin, p.end - p.begin);
    return out;
}

// Tokenizes the files with the grammar: one token list per file.
nlohmann::json tokenize(const std::vector<std::string> &files) {
    std::vector<std::string> args{kSourceDir + "/tests/editor/tokenize.js", kGrammar};
    args.insert(args.end(), files.begin(), files.end());
    RunOptions opts;
    opts.env["NODE_PATH"] = node_modules();
    RunResult r = orvel_test::run_program(ORVEL_NODE, args, opts);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? nlohmann::json::parse(r.out) : nlohmann::json::array();
}

std::string describe(const Piece &p) { return p.kind + " '" + p.text + "' at " + std::to_string(p.begin); }

// Both readings of the text agree: the lexer's tokens inside each scoped
// piece tile it exactly, each of the kind the scope gives its text (a
// comment holds no token), and every token lies in a scoped piece.
void expect_agreement(const std::string &name, const std::string &source, const nlohmann::json &tokens) {
    std::vector<Piece> lexed = lexer_pieces(source);
    std::vector<Piece> scoped = grammar_pieces(source, tokens);
    std::map<size_t, const Piece *> lexed_at;
    for (const Piece &p : lexed) lexed_at[p.begin] = &p;
    std::vector<bool> covered(lexed.size());

    for (const Piece &p : scoped) {
        std::string where = name + ": the grammar scopes '" + p.text + "' at " + std::to_string(p.begin) +
                            " as " + p.kind;
        auto it = lexed_at.lower_bound(p.begin);
        if (kind_of_scope(p.kind, p.text).empty()) {
            if (it != lexed_at.end() && it->first < p.end)
                ADD_FAILURE() << where << ", but it holds " << describe(*it->second);
            continue;
        }
        size_t at = p.begin;
        bool agreed = true;
        for (; it != lexed_at.end() && it->first < p.end; ++it) {
            const Piece &token = *it->second;
            std::string kind = kind_of_scope(p.kind, token.text);
            if (token.begin != at || token.end > p.end || token.kind != kind) {
                ADD_FAILURE() << where << ", but the lexer makes " << describe(token) << " (expected " << kind
                              << " at " << at << ")";
                agreed = false;
                break;
            }
            covered[size_t(&token - lexed.data())] = true;
            at = token.end;
        }
        if (agreed && at != p.end) ADD_FAILURE() << where << ", but the lexer's tokens end at " << at;
    }
    for (size_t i = 0; i < lexed.size(); ++i)
        if (!covered[i]) ADD_FAILURE() << name << ": the grammar does not scope " << describe(lexed[i]);
}

TEST(EditorGrammar, AgreesWithTheLexerOnTheExamples) {
    std::vector<std::string> files;
    for (const auto &entry : fs::directory_iterator(kSourceDir + "/examples"))
        if (entry.path().extension() == ".ov") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    nlohmann::json all = tokenize(files);
    ASSERT_EQ(all.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) expect_agreement(files[i], read_file(files[i]), all[i]);
}

TEST(EditorGrammar, AgreesWithTheLexerOnTrickyLines) {
    const char *cases[] = {
        // keywords beside names
        "nilx = nil; truex = true or falsey\nx = a xor b and c\n",
        "catchAll = elsewhere(finallyX) + elifant\nx2catch = ifx + _else + $catch\n",
        "iffy = 2nil\ntypes = module\n",
        // else / elif / catch / finally after line breaks
        "if a {\n  b\n}\nelif c {\n  d\n}\n\n  else {\n  e\n}\n",
        "try {\n  f()\n}\ncatch e : ValueError {\n  g()\n}\nfinally {\n  h()\n}\n",
        // both string kinds, escapes, both interpolation forms
        "s = \"say \\\"hi\\\" to \\(name\\) and `other` \\n\\t\"\n",
        "t = 'it\\'s \\(a + b\\) `c` \"q\"'\n",
        "u = \"a\\\\\" + 'c:\\\\dir' + \"\\\\\" + \"x`\"\n",
        "v = \"// not a comment\" + '/* nor this */'\n",
        // both comment forms
        "// a line comment with \"quotes\"\nx = 1 /* a block\nover two lines */ y = 2 // end\n",
        "/* one */ /* two */ z = 3\n",
        "#!/usr/bin/env orvel\nn = #items\n",
        // numbers
        "n = 0x1F + 0XfF + 1.50 + 10 + 007 + 1.5e3\n",
        "m = 2x + 3.x + 0x1Fg\n",
        "r = 1..5 + 1 .. 10 by 2 + 0 ..< n\n",
        // members and the lone $
        "$name = $other.$x + $\nf($, ...)\n",
        // operators
        "a === b !== c; d >>= 1; e <<= 2; f -> g; h ^= 3; i |= j & ~k\n",
        // definitions
        "type Point : Base {\n  func $Point(x, y = 0) { $x = x }\n  attr $norm { return 1 }\n"
        "  operator + (o) { return super.f() }\n}\nfunc main(...) { extern g; loop { break; continue } }\n",
        "using math, os.path\nusing sqrt in math\nwhile x { yield x }\nthrow E()\nx = func (v) { return v }\n",
    };
    TempDir dir;
    std::vector<std::string> files;
    for (size_t i = 0; i < std::size(cases); ++i)
        files.push_back(dir.write("case" + std::to_string(i) + ".ov", cases[i]));
    nlohmann::json all = tokenize(files);
    ASSERT_EQ(all.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) expect_agreement(cases[i], cases[i], all[i]);
}

}  // namespace
