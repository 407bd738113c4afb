// Source intake and the token dump: files, standard input, line ends, the
// empty source, file and decoding errors, and the one-line failure report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli.h"

namespace {

using cli_test::expect_runs;
using cli_test::orvel;
using cli_test::TempDir;

std::string first_line(const std::string &text) { return text.substr(0, text.find('\n') + 1); }

TEST(Intake, FileAndStandardInput) {
    TempDir dir;
    expect_runs({
        {{"-T", dir.write("p.ov", "#!/usr/bin/env orvel\nx = 'a'\n")},
         "",
         {0, "NEWLINE IDENTIFIER = STRING_LITERAL_II NEWLINE "}},
        {{"-T", "-"}, "f(1)\n", {0, "IDENTIFIER ( INTEGER_LITERAL ) NEWLINE "}},
    });
}

TEST(Intake, LineEnds) {
    TempDir dir;
    expect_runs({
        // In a file, CR LF and a lone CR are read as LF.
        {{"-T", dir.write("crlf.ov", "a\r\nb\rc")}, "", {0, "IDENTIFIER NEWLINE IDENTIFIER NEWLINE IDENTIFIER "}},
        {{"-T", dir.write("cr.ov", "a\r@")},
         "",
         {1, "IDENTIFIER NEWLINE ", "LexingError: unknown token at line 2, column 1\n"}},
        // Standard input is taken as it is: a lone CR is a blank.
        {{"-T", "-"}, "a\rb\r\n", {0, "IDENTIFIER IDENTIFIER NEWLINE "}},
    });
}

TEST(Intake, EmptySource) {
    TempDir dir;
    auto file = dir.write("empty.ov", "");
    expect_runs({
        {{"-T", file}, "", {255, "", "cannot open file \"" + file + "\"!\n"}},
        {{"-"}, "", {255, "", "cannot open file \"<STDIN>\"!\n"}},
        // Blanks alone are a source without tokens.
        {{"-T", dir.write("blank.ov", "  ")}, "", {0, ""}},
    });
}

TEST(Intake, TokenDumpStopsAtALexingError) {
    expect_runs({
        {{"-T", "-e", "a = $ @ b"},
         "",
         {1, "IDENTIFIER = DOLLAR ", "LexingError: unknown token at line 1, column 7\n"}},
    });
    // With -t the same line, and status 1.
    auto r = orvel({"-t", "-T", "-e", "x\n  \"open"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "IDENTIFIER NEWLINE ");
    EXPECT_EQ(first_line(r.err), "LexingError: unknown token at line 2, column 3\n");
}

TEST(Intake, NulByteIsAnOrdinaryCharacter) {
    TempDir dir;
    expect_runs({
        {{"-T", dir.write("nul.ov", std::string("x\0y", 3))},
         "",
         {1, "IDENTIFIER ", "LexingError: unknown token at line 1, column 2\n"}},
        // Inside a string literal it is taken like any other character.
        {{"-T", dir.write("nul2.ov", std::string("'\0'", 3))}, "", {0, "STRING_LITERAL_II "}},
    });
}

TEST(Intake, FileErrorsLookLikeTheHosts) {
    TempDir dir;
    dir.write("sub/f.ov", "x");
    cli_test::RunOptions in_dir;
    in_dir.cwd = dir.str();
    std::vector<cli_test::Run> runs;
    for (const auto &[path, line] : std::vector<std::pair<std::string, std::string>>{
             {"x.ov", "FileNotFoundError: [Errno 2] No such file or directory: 'x.ov'"},
             {"it's.ov", "FileNotFoundError: [Errno 2] No such file or directory: \"it's.ov\""},
             {"a\\b\xff.ov", "FileNotFoundError: [Errno 2] No such file or directory: 'a\\\\b\\udcff.ov'"},
             {"", "FileNotFoundError: [Errno 2] No such file or directory: ''"},
             {"sub", "IsADirectoryError: [Errno 21] Is a directory: 'sub'"},
             {"sub/f.ov/x", "NotADirectoryError: [Errno 20] Not a directory: 'sub/f.ov/x'"},
         })
        runs.push_back({{"-T", path}, "", {1, "", line + "\n"}});
    expect_runs(runs, in_dir);
    // With -t: the same line first, then status 1.
    auto r = orvel({"-t", "x.ov"}, in_dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(first_line(r.err), "FileNotFoundError: [Errno 2] No such file or directory: 'x.ov'\n");
}

TEST(Intake, UnreadableFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempDir dir;
    auto file = dir.write("locked.ov", "x");
    chmod(file.c_str(), 0);
    expect_runs({{{"-T", file}, "", {1, "", "PermissionError: [Errno 13] Permission denied: '" + file + "'\n"}}});
}

TEST(Intake, InvalidUtf8) {
    const std::string head = "UnicodeDecodeError: 'utf-8' codec can't decode ";
    TempDir dir;
    std::vector<cli_test::Run> runs;
    for (const auto &[bytes, text] : std::vector<std::pair<std::string, std::string>>{
             {"ab\xff", "byte 0xff in position 2: invalid start byte"},
             {"\xc0\x80", "byte 0xc0 in position 0: invalid start byte"},
             {"x\xc3(", "byte 0xc3 in position 1: invalid continuation byte"},
             {"\xe2\x82(", "bytes in position 0-1: invalid continuation byte"},
             {"\xf0\x9f\x98x", "bytes in position 0-2: invalid continuation byte"},
             {"\xed\xa0\x80", "byte 0xed in position 0: invalid continuation byte"},
             {"\xf4\x90\x80\x80", "byte 0xf4 in position 0: invalid continuation byte"},
             {"x\xe2\x82", "bytes in position 1-2: unexpected end of data"},
             {"\xc3\xa9\xe9", "byte 0xe9 in position 2: unexpected end of data"},
             // Positions count bytes of the whole file, CR LF included.
             {std::string(10000, '\n') + "\r\n\xff", "byte 0xff in position 10002: invalid start byte"},
         }) {
        std::string file = dir.write("bad" + std::to_string(runs.size()) + ".ov", bytes);
        runs.push_back({{"-T", file}, "", {1, "", head + text + "\n"}});
    }
    runs.push_back({{"-T", "-"}, "ok\n\x80", {1, "", head + "byte 0x80 in position 3: invalid start byte\n"}});
    expect_runs(runs);
}

TEST(Intake, LargeInput) {
    // Several megabytes through the whole path: reading, decoding, lexing and
    // writing the dump.
    TempDir dir;
    std::string line = "value = compute(x, 2.5) + \"text\" // note\r\n";
    std::string src;
    while (src.size() < (4u << 20)) src += line;
    auto r = orvel({"-T", dir.write("big.ov", src)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The dump is too long to show when it differs: its length and its start.
    std::string per_line = "IDENTIFIER = IDENTIFIER ( IDENTIFIER , FLOAT_LITERAL ) + STRING_LITERAL NEWLINE ";
    EXPECT_EQ(r.out.size(), per_line.size() * (src.size() / line.size()));
    EXPECT_EQ(r.out.substr(0, per_line.size()), per_line);
}

TEST(Intake, LongStringLiterals) {
    // Literals of tens of megabytes, of both quote kinds: one closed, one
    // that only an escaped quote before the line's end closes, and one left
    // open, which is reported where it begins.
    TempDir dir;
    const std::string body(40u << 20, 'a');
    std::string dump = dir.write("dump.ov", "a = \"" + body + "\"\nb = '" + body + "\\'\n\n  c = \"" + body + "\n");
    expect_runs({
        {{"-T", dump},
         "",
         {1, "IDENTIFIER = STRING_LITERAL NEWLINE IDENTIFIER = STRING_LITERAL_II NEWLINE NEWLINE IDENTIFIER = ",
          "LexingError: unknown token at line 4, column 7\n"}},
        // The escaped quote is the closing quote: the text is the body.
        {{dir.write("run.ov", "s = '" + body + "\\'\nprint(len(s))\n")}, "", {0, std::to_string(body.size())}},
    });
    auto r = orvel({dir.write("open.ov", "x = 1\ny = '" + body + "\n")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(first_line(r.err),
              "SyntaxError: File \"" + dir.str() + "/open.ov\", line 2:5, unknown token is found here\n");
}

}  // namespace
