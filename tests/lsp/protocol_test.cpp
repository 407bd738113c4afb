// The protocol's framing and its JSON-RPC messages: what arrives split,
// joined, malformed or oversized.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lsp/framing.h"
#include "lsp/jsonrpc.h"

namespace {

using orvel::lsp::ErrorCode;
using orvel::lsp::Frame;
using orvel::lsp::Incoming;
using orvel::lsp::json;
using orvel::lsp::MessageReader;

// Every frame of `bytes` fed in pieces of `piece` bytes: a body as itself,
// an error as "error: <reason>".
std::vector<std::string> frames(const std::string &bytes, size_t piece = std::string::npos) {
    // The reader is drained after each piece, so a frame is taken as soon as its last byte is in.
    // Bodies and errors share one list, which lets a case check their order too.
    MessageReader reader;
    std::vector<std::string> out;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        reader.feed(std::string_view(bytes).substr(at, piece));
        while (std::optional<Frame> f = reader.next()) out.push_back(f->error.empty() ? f->body : "error: " + f->error);
        if (piece == std::string::npos) break;
    }
    return out;
}

// Pieces of one byte cut through the line breaks of the header and through the two bytes of "é".
// The length counts bytes: the second body has five characters but six bytes.
TEST(Framing, BodiesComeWholeHoweverTheBytesArrive) {
    std::string two = orvel::lsp::frame("{\"a\":1}") + orvel::lsp::frame("[\"é\"]");
    for (size_t piece : {size_t(1), size_t(3), size_t(7), std::string::npos})
        EXPECT_EQ(frames(two, piece), (std::vector<std::string>{"{\"a\":1}", "[\"é\"]"})) << piece;
    // An incomplete body waits for the rest.
    MessageReader reader;
    // Two of the four promised bytes: next() gives nothing, yet pending() is true, which is how a
    // caller tells an unfinished frame from an empty reader.
    reader.feed("Content-Length: 4\r\n\r\nab");
    EXPECT_FALSE(reader.next());
    EXPECT_TRUE(reader.pending());
    reader.feed("cd");
    EXPECT_EQ(reader.next()->body, "abcd");
    EXPECT_FALSE(reader.pending());
}

// Header names match in any case and other headers are passed over. After a bad header the reader
// goes on behind its blank line, which the "x" following an error proves. A length of 0 is a frame
// with an empty body, not the absence of one, and a number too large for 64 bits is refused rather
// than wrapped.
TEST(Framing, HeaderForms) {
    struct Case {
        const char *bytes;
        std::vector<std::string> want;
    } cases[] = {
        {"content-length: 2\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\nab", {"ab"}},
        {"Content-Length:2\n\nab", {"ab"}},                         // line feeds alone
        {"\r\n\r\nContent-Length: 1\r\n\r\nx", {"x"}},              // line breaks between frames
        {"Content-Length: 0\r\n\r\n", {""}},
        {"Content-Type: x\r\n\r\nContent-Length: 1\r\n\r\nx", {"error: the header has no Content-Length", "x"}},
        {"Content-Length: ten\r\n\r\nContent-Length: 1\r\n\r\nx", {"error: Content-Length is not a number", "x"}},
        {"Content-Length: -1\r\n\r\n", {"error: Content-Length is not a number"}},
        {"Content-Length: 99999999999999999999999\r\n\r\n", {"error: Content-Length is not a number"}},
        {"garbage\r\n\r\nContent-Length: 1\r\n\r\nx", {"error: a header line has no \":\"", "x"}},
    };
    for (const Case &c : cases) EXPECT_EQ(frames(c.bytes), c.want) << c.bytes;
}

TEST(Framing, MemoryStaysBounded) {
    // A header that never ends is dropped once it passes the limit.
    MessageReader reader;
    // One byte over the limit with no line end in it. The error comes without waiting for the end
    // of the header, and pending() is false afterwards because the bytes are gone.
    reader.feed(std::string(MessageReader::kMaxHeader + 1, 'x'));
    std::optional<Frame> f = reader.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->error, "the header is longer than 65536 bytes");
    EXPECT_FALSE(reader.pending());

    // A body over the limit is refused and skipped as it arrives.
    reader.feed("Content-Length: " + std::to_string(MessageReader::kMaxBody + 3) + "\r\n\r\n");
    // The refusal needs only the header: no byte of the body has been fed yet.
    EXPECT_EQ(reader.next()->error, "the message is longer than 268435456 bytes");
    // The limit is 268435456 bytes, so 256 chunks of 1048576 bytes fill it exactly and 3 bytes of
    // the announced body remain. While they are skipped next() stays empty, so the error is given
    // once.
    std::string chunk(1 << 20, 'z');
    for (size_t sent = 0; sent < MessageReader::kMaxBody; sent += chunk.size()) {
        reader.feed(chunk);
        ASSERT_FALSE(reader.next());
    }
    // The three last bytes and a new frame arrive together. Skipping one byte too few or too many
    // would spoil the header of "ok".
    reader.feed("zzz" + orvel::lsp::frame("ok"));
    EXPECT_EQ(reader.next()->body, "ok");
}

// ---- messages ----------------------------------------------------------------

TEST(Messages, RequestsNotificationsAndResponses) {
    // The members decide the kind: an id with a method is a request, a method alone a
    // notification, an id with a result a response.
    Incoming r = orvel::lsp::read_message(R"({"jsonrpc":"2.0","id":7,"method":"textDocument/hover","params":{"x":1}})");
    EXPECT_EQ(r.kind, Incoming::Kind::Request);
    EXPECT_EQ(r.id, 7);
    EXPECT_EQ(r.method, "textDocument/hover");
    EXPECT_EQ(r.params, json({{"x", 1}}));

    Incoming n = orvel::lsp::read_message(R"({"jsonrpc":"2.0","method":"exit","params":null})");
    EXPECT_EQ(n.kind, Incoming::Kind::Notification);
    EXPECT_TRUE(n.params.is_null());

    EXPECT_EQ(orvel::lsp::read_message(R"({"jsonrpc":"2.0","id":"a","result":null})").kind, Incoming::Kind::Response);
}

// The error response repeats the id when it is an integer or a string, even if the rest is wrong,
// so the client can match it. An id such as [1] or 1.5, or a body that is no object, gives null.
// Brackets 100000 deep are valid JSON, but are refused as an invalid request for their depth.
TEST(Messages, InvalidOnesAreAnsweredWithTheirError) {
    struct Case {
        std::string body;
        ErrorCode code;
        json id;  // of the error response
    } cases[] = {
        {"{\"jsonrpc\":", ErrorCode::ParseError, nullptr},
        {"\xff\xfe", ErrorCode::ParseError, nullptr},
        {"[1, 2]", ErrorCode::InvalidRequest, nullptr},  // a batch
        {"42", ErrorCode::InvalidRequest, nullptr},
        {R"({"id":1,"method":"m"})", ErrorCode::InvalidRequest, 1},  // no "jsonrpc"
        {R"({"jsonrpc":"1.0","id":1,"method":"m"})", ErrorCode::InvalidRequest, 1},
        {R"({"jsonrpc":"2.0","id":1,"method":7})", ErrorCode::InvalidRequest, 1},
        {R"({"jsonrpc":"2.0","id":[1],"method":"m"})", ErrorCode::InvalidRequest, nullptr},
        {R"({"jsonrpc":"2.0","id":1.5,"method":"m"})", ErrorCode::InvalidRequest, nullptr},
        {R"({"jsonrpc":"2.0","id":"x","method":"m","params":3})", ErrorCode::InvalidRequest, "x"},
        {R"({"jsonrpc":"2.0","id":2})", ErrorCode::InvalidRequest, 2},
        {std::string(100000, '[') + std::string(100000, ']'), ErrorCode::InvalidRequest, nullptr},
    };
    for (const Case &c : cases) {
        Incoming m = orvel::lsp::read_message(c.body);
        EXPECT_EQ(m.kind, Incoming::Kind::Invalid) << c.body.substr(0, 60);
        // `error` holds the whole response to send, hence the inner "error". The body is cut to 60
        // bytes in failure messages because one case is 200000 bytes long.
        EXPECT_EQ(m.error["error"]["code"], int(c.code)) << c.body.substr(0, 60);
        EXPECT_EQ(m.error["id"], c.id) << c.body.substr(0, 60);
    }
}

// The byte FF cannot occur in UTF-8, and the JSON library's strict output would throw on it. It
// becomes U+FFFD, the bytes EF BF BD. The literals are split before "b" because b is a hex digit
// and would join the escape.
TEST(Messages, OutputReplacesTextThatIsNotUtf8) {
    json message = orvel::lsp::notification("n", {{"text", "a\xff" "b"}});
    EXPECT_EQ(orvel::lsp::serialize(message), "{\"jsonrpc\":\"2.0\",\"method\":\"n\",\"params\":{\"text\":\"a\xEF\xBF\xBD" "b\"}}");
}

}  // namespace
