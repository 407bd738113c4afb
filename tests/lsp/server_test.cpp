// The server in this process, fed bytes as a client would send them: every
// malformed or mistyped message is answered (or, as a notification,
// dropped) and the next request still gets its answer.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/interpreter.h"
#include "lsp/framing.h"
#include "lsp/server.h"

namespace {

using orvel::lsp::json;
using orvel::lsp::Server;

std::string request(int id, const std::string &method, json params) {
    return orvel::lsp::frame(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump());
}
std::string notify(const std::string &method, json params) {
    return orvel::lsp::frame(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}.dump());
}
// Lines and characters count from zero. The tests announce no capabilities, so characters are
// UTF-16 code units, the protocol's default.
json position(int line, int character) { return {{"line", line}, {"character", character}}; }
// The end is exclusive: a name of one letter at character 4 has the range 4 to 5.
json range(int l1, int c1, int l2, int c2) { return {{"start", position(l1, c1)}, {"end", position(l2, c2)}}; }

const std::string kUri = "file:///tmp/orvel-lsp-test/a.ov";
json doc() { return {{"uri", kUri}}; }
// The place is a position in the text as the server holds it after the messages before this one.
std::string hover(int id, int line, int character) {
    return request(id, "textDocument/hover", {{"textDocument", doc()}, {"position", position(line, character)}});
}

// Holds a server whose output is read back into JSON messages. gtest builds a new fixture for each
// test, so a test starts with a server that has not been initialized and shares no documents with
// another. The host, started once for the suite, is what they have in common.
class ServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { orvel::host::ensure_started(); }

    // Feeds `bytes`, handles every message and publishes what is due; the
    // messages the server sent meanwhile.
    std::vector<json> send(const std::string &bytes) {
        // Only the messages caused by this call are returned; answers to an earlier send() are
        // gone.
        sent_.clear();
        // All the bytes are in before the first message is handled. The test of cancellation
        // depends on this: the cancellation has arrived by the time the request it names is looked
        // at.
        server_.feed(bytes);
        while (server_.handle_next()) {
        }
        // Diagnostics may be published here, after the requests are answered, so tests look
        // answers up by id and not by place.
        server_.tick();
        return sent_;
    }
    // The answer to request `id` among `messages`.
    static json answer(const std::vector<json> &messages, int id) {
        // Notifications have no id, and errors for messages that could not be read carry a null
        // id, so neither matches. When nothing matches the result is a JSON null, which callers
        // test with is_null() or contains().
        for (const json &m : messages)
            if (m.contains("id") && m["id"] == id) return m;
        return nullptr;
    }
    // 0 stands for "no error": the protocol's own codes used here are negative.
    static int error_code(const json &m) { return m.contains("error") ? m["error"]["code"].get<int>() : 0; }

    // The messages this causes are dropped, so a test that wants the first diagnostics sends the
    // two messages itself. Calling it again sends a second initialize, which the server refuses
    // without closing the session.
    void open(const std::string &text) {
        send(request(1, "initialize", {{"capabilities", json::object()}}) +
             notify("textDocument/didOpen",
                    {{"textDocument", {{"uri", kUri}, {"languageId", "orvel"}, {"version", 1}, {"text", text}}}}));
    }

    // The callback feeds the server's bytes to a reader of its own, so the framing is checked
    // along with the content. It uses `reader_` and `sent_`, which are constructed after
    // `server_`, and so may run only once the fixture is complete. With both durations at zero the
    // single tick() in send() is enough to publish.
    Server server_{[this](std::string_view bytes) {
                       reader_.feed(bytes);
                       while (auto f = reader_.next()) sent_.push_back(json::parse(f->body));
                   },
                   Server::Options{std::chrono::milliseconds(0), std::chrono::milliseconds(0)}};
    orvel::lsp::MessageReader reader_;
    std::vector<json> sent_;
};

// The cases run one after another on the same server and document, so a case must also leave the
// text as it was: if the bad didChange altered it, the hover of the next case would fail.
TEST_F(ServerTest, BrokenMessagesAreAnsweredAndTheNextRequestToo) {
    open("func f(a) { return a }\nprintln(f(1))\n");
    struct Case {
        const char *what;
        std::string bytes;
        int code;  // of the error answer; 0 for none
    } cases[] = {
        {"a header without a colon", "garbage\r\n\r\n", -32700},
        {"no Content-Length", "Content-Type: x\r\n\r\n", -32700},
        {"a body that is not JSON", orvel::lsp::frame("{\"jsonrpc\": \"2.0\", \"id\": 9,"), -32700},
        {"a batch", orvel::lsp::frame("[]"), -32600},
        {"JSON nested too deep", orvel::lsp::frame(std::string(5000, '[') + std::string(5000, ']')), -32600},
        {"an unknown request", request(9, "orvel/nothing", json::object()), -32601},
        {"an unknown notification", notify("orvel/nothing", json::object()), 0},
        {"a uri that is a number", request(9, "textDocument/hover", {{"textDocument", {{"uri", 5}}}, {"position", position(0, 0)}}), -32602},
        {"a position that is a text", request(9, "textDocument/hover", {{"textDocument", doc()}, {"position", "x"}}), -32602},
        {"params that are an array", request(9, "textDocument/definition", json::array({1, 2})), -32602},
        {"a document not open", request(9, "textDocument/documentSymbol", {{"textDocument", {{"uri", "file:///nope.ov"}}}}), -32602},
        {"didOpen with a number for its text",
         notify("textDocument/didOpen", {{"textDocument", {{"uri", "file:///b.ov"}, {"version", 1}, {"text", 5}}}}), 0},
        {"didChange with changes that are a text",
         notify("textDocument/didChange", {{"textDocument", {{"uri", kUri}, {"version", 2}}}, {"contentChanges", "x"}}), 0},
        {"didChange of a document not open",
         notify("textDocument/didChange", {{"textDocument", {{"uri", "file:///c.ov"}}}, {"contentChanges", json::array()}}), 0},
        {"a second initialize", request(9, "initialize", {{"capabilities", json::object()}}), -32600},
    };
    for (const Case &c : cases) {
        // The hover travels in the same bytes as the broken message, so the reader has to find the
        // start of the next frame by itself. In `println(f(1))` the name f covers characters 8 to
        // 9; 9 is the place just behind it and still finds it.
        std::vector<json> got = send(c.bytes + hover(100, 1, 9));
        json answered = answer(got, 100);
        ASSERT_FALSE(answered.is_null()) << c.what;
        EXPECT_EQ(answered["result"]["contents"]["value"], "```orvel\nfunc f(a)\n```") << c.what;
        // Errors are counted over all messages and not looked up by id, because an unreadable
        // message is answered with a null id. Exactly one is expected, or none for a notification:
        // a second answer to the same message fails too.
        size_t errors = 0;
        for (const json &m : got)
            if (m.contains("error")) {
                ++errors;
                EXPECT_EQ(error_code(m), c.code) << c.what;
            }
        EXPECT_EQ(errors, c.code ? 1u : 0u) << c.what;
    }
}

TEST_F(ServerTest, PositionsAndRangesPastTheEnd) {
    open("x = 1\n");
    // A place outside the text is no error: the hover is answered, with a null result.
    EXPECT_EQ(answer(send(hover(2, 1000, 1000)), 2)["result"], nullptr);
    std::vector<json> got = send(
        notify("textDocument/didChange", {{"textDocument", {{"uri", kUri}, {"version", 2}}},
                                         {"contentChanges", {{{"range", range(40, 0, 50, 9)}, {"text", "y = z\n"}}}}}));
    // The diagnostics alone: a notification is not answered.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["params"]["diagnostics"][0]["message"], "name 'z' is not defined");
    EXPECT_EQ(got[0]["params"]["diagnostics"][0]["range"], range(1, 4, 1, 5));
}

// In `s = "😀"` the opening quote is character 4 and the pair takes 5 and 6. The edit at 6 moves
// back to 5, so "é" goes in before the whole character.
TEST_F(ServerTest, EditsBetweenTheHalvesOfASurrogatePair) {
    open("s = \"\xF0\x9F\x98\x80\"\n");
    // Character 6 falls between the two halves of U+1F600: its start.
    std::vector<json> got = send(notify(
        "textDocument/didChange",
        {{"textDocument", {{"uri", kUri}, {"version", 2}}},
         {"contentChanges", {{{"range", range(0, 6, 0, 6)}, {"text", "\xC3\xA9"}}}}}));
    ASSERT_EQ(got.size(), 1u);
    // Inserting amid the four bytes of the character would have left text that is not UTF-8.
    EXPECT_EQ(got[0]["params"]["diagnostics"], json::array());
    // Each token is five numbers, starting with the lines and characters moved since the token
    // before and then the length. The string is a quote, one unit for "é", two for the pair and a
    // quote, so its length is 5.
    json symbols = answer(send(request(3, "textDocument/semanticTokens/full", {{"textDocument", doc()}})), 3);
    // s, =, and the string "é😀" of four UTF-16 code units with its quotes.
    EXPECT_EQ(symbols["result"]["data"], json({0, 0, 1, 5, 1, 0, 2, 1, 4, 0, 0, 2, 5, 1, 0}));
}

TEST_F(ServerTest, PlacesOnALongLineOfWideCharacters) {
    // Columns of a long line are counted from marks along it: each name
    // after hundreds of two-byte characters is still found where it stands.
    std::string wide;
    // Each character is two bytes but one UTF-16 code unit, so byte offsets and columns drift
    // apart by 700 over the string.
    for (int i = 0; i < 700; ++i) wide += "\xC3\xA9";
    std::vector<json> got = send(request(1, "initialize", {{"capabilities", json::object()}}) +
                                 notify("textDocument/didOpen", {{"textDocument", {{"uri", kUri},
                                                                                   {"languageId", "orvel"},
                                                                                   {"version", 1},
                                                                                   {"text", "s = \"" + wide + "\" + zz + s + yy\n"}}}}));
    json published;
    // The answer to initialize is in the list as well, and has no method; value() gives "" for it.
    for (const json &m : got)
        if (m.value("method", "") == "textDocument/publishDiagnostics") published = m["params"]["diagnostics"];
    ASSERT_EQ(published.size(), 2u);
    // The opening quote is at 4, the 700 characters fill 5 to 704 and the closing quote is at 705,
    // so after ` + ` the name `zz` starts at 709. Its byte offset would be 1409.
    EXPECT_EQ(published[0]["range"], range(0, 709, 0, 711));  // zz
    EXPECT_EQ(published[1]["range"], range(0, 718, 0, 720));  // yy
    json tokens = answer(send(request(2, "textDocument/semanticTokens/full", {{"textDocument", doc()}})), 2);
    // s = "..." + zz + s + yy: the last two tokens, each after the one before.
    json data = tokens["result"]["data"];
    // Nine tokens of five numbers: s, =, the string, +, zz, +, s, +, yy.
    ASSERT_EQ(data.size(), 9u * 5);
    // The last + is two characters after the start of `s`, and `yy` two after the +. Distances are
    // relative, so the large columns do not show here, and a wrong column for one token would
    // shift the next.
    EXPECT_EQ(json(std::vector<json>(data.end() - 10, data.end())), json({0, 2, 1, 4, 0, 0, 2, 2, 5, 0}));
}

// What is tested is that deep nesting neither ends the process nor leaves a request open. A stack
// overflow in any walk over the tree would take the whole test program down. The program that is
// refused still gets a result for each request, so only the presence of a result is checked.
TEST_F(ServerTest, ProgramsNestedAsDeepAsTheFrontEndAllowsAreAnswered) {
    auto repeat = [](const std::string &s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    const std::string programs[] = {
        "x = " + repeat("y -> ", 2500) + "y\n",                  // lambdas in lambdas: code in code
        repeat("f(func {", 2000) + repeat("})", 2000) + "\n",     // anonymous functions
        "x = " + repeat("[", 20000) + repeat("]", 20000) + "\n",  // refused: too deeply nested
    };
    for (const std::string &text : programs) {
        // The same document is opened for each program, on the same server.
        open(text);
        std::vector<json> got = send(request(11, "textDocument/documentSymbol", {{"textDocument", doc()}}) +
                                     request(12, "textDocument/semanticTokens/full", {{"textDocument", doc()}}) +
                                     hover(13, 0, 0));
        for (int id : {11, 12, 13}) {
            json answered = answer(got, id);
            EXPECT_TRUE(answered.contains("result")) << text.substr(0, 40) << " " << id;
        }
    }
}

TEST_F(ServerTest, CompletionAfterADot) {
    // The attributes of a name that `using` bound; nothing after anything
    // else, however odd the text before the dot.
    open("using sys\nusing nosuchmodule\nx = 1\n");
    // Completion follows names bound by `using` and their attributes: `sys.path.` offers append,
    // while `x.` offers nothing though x is bound, because it was bound by an assignment. A module
    // that cannot be found, a call before the dot or an open string gives an empty list.
    struct Case {
        const char *line;
        const char *wanted;  // a label among the answer; null for an empty answer
    } cases[] = {
        {"sys.", "path"},       {"sys.pa", "path"},      {"sys._", "_getframe"}, {"nosuchmodule.", nullptr},
        {"x.", nullptr},        {"1.", nullptr},         {".", nullptr},         {"a..b.", nullptr},
        {"$x.", nullptr},       {"f().", nullptr},       {"sys.path.", "append"}, {"sys.$", nullptr},
        {"\"sys.", nullptr},   {"sys.path.x.y.", nullptr},
    };
    // Serves both as request id and as document version, so both grow with each case.
    int id = 10;
    for (const Case &c : cases) {
        // The change has no range and so replaces the whole text, and no case sees the line of the
        // one before. The three fixed lines put the case's line at index 3; it is ASCII, so its
        // size is the character at its end.
        std::string text = "using sys\nusing nosuchmodule\nx = 1\n" + std::string(c.line);
        std::vector<json> got = send(
            notify("textDocument/didChange", {{"textDocument", {{"uri", kUri}, {"version", id}}},
                                             {"contentChanges", {{{"text", text}}}}}) +
            request(id, "textDocument/completion",
                    {{"textDocument", doc()}, {"position", position(3, int(std::string(c.line).size()))}}));
        // The id is used for the lookup and raised after it, ready for the next case. An empty
        // answer is still an object with an `items` array, not null.
        json items = answer(got, id++)["result"]["items"];
        ASSERT_TRUE(items.is_array()) << c.line;
        if (!c.wanted) {
            EXPECT_EQ(items, json::array()) << c.line;
            continue;
        }
        bool found = false, private_names = false;
        for (const json &i : items) {
            found = found || i["label"] == c.wanted;
            private_names = private_names || i["label"].get<std::string>().starts_with("_");
        }
        EXPECT_TRUE(found) << c.line;
        // Names that start with "_" are offered only once the underscore is typed. Comparing the
        // two booleans checks both sides: `sys.` must offer none of them and `sys._` must offer
        // some.
        EXPECT_EQ(private_names, std::string(c.line).ends_with("_")) << c.line;
    }
}

TEST_F(ServerTest, ACancelledRequestIsAnsweredAsCancelled) {
    open("x = 1\n");
    // The cancellation comes after the request in the bytes but is known before the request is
    // handled. The request still gets an answer, the error -32800, since a client waits for one.
    std::vector<json> got = send(hover(5, 0, 0) + notify("$/cancelRequest", {{"id", 5}}) + hover(6, 0, 0));
    EXPECT_EQ(error_code(answer(got, 5)), -32800);
    EXPECT_EQ(error_code(answer(got, 6)), 0);
    // A cancellation of a request answered already changes nothing.
    EXPECT_EQ(error_code(answer(send(notify("$/cancelRequest", {{"id", 6}}) + hover(7, 0, 0)), 7)), 0);
}

TEST_F(ServerTest, Lifecycle) {
    // Before initialize: requests refused, notifications dropped.
    std::vector<json> got = send(hover(1, 0, 0) + notify("textDocument/didOpen", json::object()));
    // One message for two: the hover is refused with -32002, and didOpen is dropped without a
    // word, though its params are empty.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(error_code(got[0]), -32002);
    open("x = 1\n");
    // After shutdown the session accepts no more requests: the hover is refused with -32600
    // although its document is open.
    got = send(request(2, "shutdown", nullptr) + hover(3, 0, 0));
    EXPECT_EQ(answer(got, 2)["result"], nullptr);
    EXPECT_EQ(error_code(answer(got, 3)), -32600);
    // shutdown alone does not end the server: the status stays empty until exit arrives, and is 0
    // then because shutdown came first.
    EXPECT_FALSE(server_.exit_status());
    send(notify("exit", nullptr));
    EXPECT_EQ(server_.exit_status(), 0);
}

}  // namespace
