// orvel-lsp as a process: its command line, how it ends, that its standard
// output carries nothing but the protocol, a 10 MB document, and the whole
// protocol through a real client library (client.test.js under Node).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lsp/framing.h"
#include "lsp/jsonrpc.h"
#include "support/run.h"

namespace {

using orvel::lsp::json;
using orvel_test::RunOptions;
using orvel_test::RunResult;

// The id makes this a request that has to be answered. A `params` of nullptr is sent as
// "params":null rather than left out, which is how shutdown is sent.
std::string request(int id, const std::string &method, json params) {
    return orvel::lsp::frame(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump());
}
std::string notify(const std::string &method, json params) {
    return orvel::lsp::frame(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}.dump());
}
// Ids 1 and 99 stay clear of the 2 and 3 that the tests give their own requests, so an answer can
// be told apart by its id.
const std::string kInitialize = request(1, "initialize", {{"capabilities", json::object()}});
const std::string kShutdownAndExit = request(99, "shutdown", nullptr) + notify("exit", nullptr);

// Runs the server once, to its end: the whole input is given up front, so the end of input follows
// its last byte. The runs share one cache directory under the system's temporary directory. The
// limit of two minutes leaves room for the 10 MB document.
RunResult serve(const std::string &input, std::vector<std::string> args = {}) {
    RunOptions opts;
    opts.input = input;
    opts.timeout_ms = 120000;
    opts.env["XDG_CACHE_HOME"] = (std::filesystem::temp_directory_path() / "orvel-lsp-process-test-cache").string();
    return orvel_test::run_program(ORVEL_LSP_BIN, args, opts);
}

// The messages of the server's standard output; a test failure for any byte
// that is not a frame of JSON.
std::vector<json> messages(const std::string &out) {
    // The whole output goes in at once and is drained frame by frame. Parsing with exceptions off
    // gives a discarded value for bad JSON, so a bad body is reported with its text and the loop
    // goes on.
    orvel::lsp::MessageReader reader;
    reader.feed(out);
    std::vector<json> all;
    while (auto f = reader.next()) {
        EXPECT_EQ(f->error, "");
        all.push_back(json::parse(f->body, nullptr, false));
        EXPECT_FALSE(all.back().is_discarded()) << f->body;
    }
    // Bytes left over here would be a frame cut short or stray text after the last one.
    EXPECT_FALSE(reader.pending()) << out;
    return all;
}

// The expected version is written out, so it has to change together with the program's. An unknown
// option ends with status 2, which keeps it apart from the 1 of a session that ended without
// shutdown.
TEST(Process, CommandLine) {
    RunResult version = serve("", {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "0.2.2\n");
    RunResult wrong = serve("", {"--no-such-option"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("usage: orvel-lsp [--stdio]"), std::string::npos);
}

// The status depends on whether shutdown was handled before the end, not on how the end came:
// shutdown and then the end of input gives 0, while an exit message without shutdown gives 1, as
// does input cut off in a header or body.
TEST(Process, ExitStatus) {
    struct Case {
        const char *what;
        std::string input;
        int status;
    } cases[] = {
        {"shutdown, then exit", kInitialize + kShutdownAndExit, 0},
        {"exit without shutdown", kInitialize + notify("exit", nullptr), 1},
        {"the end of input after shutdown", kInitialize + request(2, "shutdown", nullptr), 0},
        {"the end of input", kInitialize, 1},
        {"the end of input inside a body", kInitialize + "Content-Length: 100\r\n\r\n{\"jsonrpc\"", 1},
        {"the end of input inside a header", kInitialize + "Content-Len", 1},
        {"nothing at all", "", 1},
    };
    for (const Case &c : cases) {
        RunResult r = serve(c.input);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        // Called for its checks alone: even a session cut off halfway may leave nothing but whole
        // frames on standard output.
        messages(r.out);
    }
}

TEST(Process, StandardOutputCarriesOnlyTheProtocol) {
    // Compiling `x === 1` makes the host warn (on standard error).
    std::string text = "x = 1\nprintln(x === 1)\n";
    RunResult r = serve(kInitialize +
                        notify("textDocument/didOpen", {{"textDocument", {{"uri", "file:///tmp/w.ov"}, {"languageId", "orvel"},
                                                                          {"version", 1}, {"text", text}}}}) +
                        request(2, "textDocument/documentSymbol", {{"textDocument", {{"uri", "file:///tmp/w.ov"}}}}) +
                        kShutdownAndExit);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<json> all = messages(r.out);
    // The four are the answer to initialize, the diagnostics, the symbols and the answer to
    // shutdown; exit, a notification, gets none. The check is an ASSERT because the lines below
    // index into the list.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1]["method"], "textDocument/publishDiagnostics");
    EXPECT_EQ(all[2]["result"][0]["name"], "x");
}

TEST(Process, ATenMegabyteDocument) {
    // A string of 10 MB on the first line, an error on the second.
    std::string text = "s = \"" + std::string(10 << 20, 'a') + "\"\ny = = 2\n";
    std::string uri = "file:///tmp/big.ov";
    RunResult r = serve(
        kInitialize +
        notify("textDocument/didOpen", {{"textDocument", {{"uri", uri}, {"languageId", "orvel"}, {"version", 1}, {"text", text}}}}) +
        request(2, "textDocument/hover", {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 1}, {"character", 0}}}}) +
        request(3, "textDocument/semanticTokens/full", {{"textDocument", {{"uri", uri}}}}) + kShutdownAndExit);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<json> all = messages(r.out);
    // Answers to initialize, hover, tokens and shutdown, with the diagnostics second.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[1]["params"]["diagnostics"][0]["message"], "unexpected token \"=\"");
    EXPECT_EQ(all[1]["params"]["diagnostics"][0]["range"]["start"], json({{"line", 1}, {"character", 4}}));
    EXPECT_EQ(all[2]["id"], 2);
    // A token takes five numbers, so index 12 is the third number, the length, of the third token
    // (after `s` and `=`): 10 * 1048576 letters and two quotes make 10485762.
    EXPECT_EQ(all[3]["result"]["data"][12], 10485762);  // the string's length in UTF-16 code units
}

// The protocol through vscode-languageserver-protocol, the client library of
// VS Code's own language client. Without Node or the library the test fails.
TEST(Process, RealClientLibrary) {
    namespace fs = std::filesystem;
    ASSERT_TRUE(fs::exists(ORVEL_NODE)) << "node is not installed: " << ORVEL_NODE;
    ASSERT_TRUE(fs::exists(fs::path(ORVEL_NODE_MODULES) / "vscode-languageserver-protocol" / "package.json"))
        << "vscode-languageserver-protocol is not installed in " << ORVEL_NODE_MODULES
        << " (scripts/setup.sh installs it)";
    // The script finds the programs through these variables. Node's test runner exits with a
    // status other than 0 when a test fails, so the one status checked below covers the whole
    // script, and its report is printed on failure.
    RunOptions opts;
    opts.timeout_ms = 300000;
    opts.env["NODE_PATH"] = ORVEL_NODE_MODULES;
    opts.env["ORVEL_LSP"] = ORVEL_LSP_BIN;
    opts.env["ORVEL_BIN"] = ORVEL_BIN;
    opts.env["XDG_CACHE_HOME"] = (fs::temp_directory_path() / "orvel-lsp-process-test-cache").string();
    RunResult r = orvel_test::run_program(
        ORVEL_NODE, {"--test", "--test-reporter=spec", std::string(ORVEL_SOURCE_DIR) + "/tests/lsp/client.test.js"}, opts);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace
