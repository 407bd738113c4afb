// Source intake and the token dump: files, standard input, line ends, the
// empty source, file and decoding errors, and the one-line failure report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli.h"

namespace {

using cli_test::orvel;
using cli_test::orvel_stdin;

TEST(Intake, FileAndStandardInput) {
    orvel_test::TempDir dir;
    auto file = dir.write("p.ov", "#!/usr/bin/env orvel\nx = 'a'\n");
    auto r = orvel({"-T", file});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "NEWLINE IDENTIFIER = STRING_LITERAL_II NEWLINE ");
    EXPECT_EQ(r.err, "");

    r = orvel_stdin({"-T", "-"}, "f(1)\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "IDENTIFIER ( INTEGER_LITERAL ) NEWLINE ");
    EXPECT_EQ(r.err, "");
}

TEST(Intake, LineEnds) {
    orvel_test::TempDir dir;
    // In a file, CR LF and a lone CR are read as LF.
    auto r = orvel({"-T", dir.write("crlf.ov", "a\r\nb\rc")});
    EXPECT_EQ(r.out, "IDENTIFIER NEWLINE IDENTIFIER NEWLINE IDENTIFIER ");
    r = orvel({"-T", dir.write("cr.ov", "a\r@")});
    EXPECT_EQ(r.out, "IDENTIFIER NEWLINE ");
    EXPECT_EQ(r.err, "LexingError: unknown token at line 2, column 1\n");
    // Standard input is taken as it is: a lone CR is a blank.
    r = orvel_stdin({"-T", "-"}, "a\rb\r\n");
    EXPECT_EQ(r.out, "IDENTIFIER IDENTIFIER NEWLINE ");
}

TEST(Intake, EmptySource) {
    orvel_test::TempDir dir;
    auto file = dir.write("empty.ov", "");
    auto r = orvel({"-T", file});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "cannot open file \"" + file + "\"!\n");

    r = orvel_stdin({"-"}, "");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "cannot open file \"<STDIN>\"!\n");

    // Blanks alone are a source without tokens.
    r = orvel({"-T", dir.write("blank.ov", "  ")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST(Intake, TokenDumpStopsAtALexingError) {
    auto r = orvel({"-T", "-e", "a = $ @ b"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "IDENTIFIER = DOLLAR ");
    EXPECT_EQ(r.err, "LexingError: unknown token at line 1, column 7\n");

    // With -t the same line, and status 1.
    r = orvel({"-t", "-T", "-e", "x\n  \"open"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "IDENTIFIER NEWLINE ");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "LexingError: unknown token at line 2, column 3\n");
}

TEST(Intake, NulByteIsAnOrdinaryCharacter) {
    orvel_test::TempDir dir;
    auto r = orvel({"-T", dir.write("nul.ov", std::string("x\0y", 3))});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "IDENTIFIER ");
    EXPECT_EQ(r.err, "LexingError: unknown token at line 1, column 2\n");
    // Inside a string literal it is taken like any other character.
    r = orvel({"-T", dir.write("nul2.ov", std::string("'\0'", 3))});
    EXPECT_EQ(r.out, "STRING_LITERAL_II ");
    EXPECT_EQ(r.err, "");
}

TEST(Intake, FileErrorsLookLikeTheHosts) {
    orvel_test::TempDir dir;
    dir.write("sub/f.ov", "x");
    orvel_test::RunOptions in_dir;
    in_dir.cwd = dir.str();
    struct Case {
        std::string path, line;
    };
    for (const auto &c : std::vector<Case>{
             {"x.ov", "FileNotFoundError: [Errno 2] No such file or directory: 'x.ov'"},
             {"it's.ov", "FileNotFoundError: [Errno 2] No such file or directory: \"it's.ov\""},
             {"a\\b\xff.ov",
              "FileNotFoundError: [Errno 2] No such file or directory: 'a\\\\b\\udcff.ov'"},
             {"", "FileNotFoundError: [Errno 2] No such file or directory: ''"},
             {"sub", "IsADirectoryError: [Errno 21] Is a directory: 'sub'"},
             {"sub/f.ov/x", "NotADirectoryError: [Errno 20] Not a directory: 'sub/f.ov/x'"},
         }) {
        auto r = orvel({"-T", c.path}, in_dir);
        EXPECT_EQ(r.status, 1) << c.path;
        EXPECT_EQ(r.out, "") << c.path;
        EXPECT_EQ(r.err, c.line + "\n") << c.path;
    }
    // With -t: the same line first, then status 1.
    auto r = orvel({"-t", "x.ov"}, in_dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "FileNotFoundError: [Errno 2] No such file or directory: 'x.ov'");
}

TEST(Intake, UnreadableFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    orvel_test::TempDir dir;
    auto file = dir.write("locked.ov", "x");
    chmod(file.c_str(), 0);
    auto r = orvel({"-T", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "PermissionError: [Errno 13] Permission denied: '" + file + "'\n");
}

TEST(Intake, InvalidUtf8) {
    struct Case {
        std::string bytes, text;
    };
    const std::string head = "UnicodeDecodeError: 'utf-8' codec can't decode ";
    orvel_test::TempDir dir;
    for (const auto &c : std::vector<Case>{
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
        auto r = orvel({"-T", dir.write("bad.ov", c.bytes)});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, head + c.text + "\n");
    }
    auto r = orvel_stdin({"-T", "-"}, "ok\n\x80");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, head + "byte 0x80 in position 3: invalid start byte\n");
}

TEST(Intake, LargeInput) {
    // Several megabytes through the whole path: reading, decoding, lexing and
    // writing the dump.
    orvel_test::TempDir dir;
    std::string line = "value = compute(x, 2.5) + \"text\" // note\r\n";
    std::string src;
    while (src.size() < (4u << 20)) src += line;
    auto r = orvel({"-T", dir.write("big.ov", src)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::string per_line = "IDENTIFIER = IDENTIFIER ( IDENTIFIER , FLOAT_LITERAL ) + STRING_LITERAL NEWLINE ";
    EXPECT_EQ(r.out.size(), per_line.size() * (src.size() / line.size()));
    EXPECT_EQ(r.out.substr(0, per_line.size()), per_line);
}

}  // namespace
