// JSON-RPC 2.0 as the language server protocol uses it: the messages a
// client sends (requests, notifications, responses to the server's own
// requests), the server's responses and notifications, and the error codes.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvel::lsp {

using json = nlohmann::json;

// The error codes of JSON-RPC and of the protocol.
enum class ErrorCode : int {
    ParseError = -32700,
    InvalidRequest = -32600,
    MethodNotFound = -32601,
    InvalidParams = -32602,
    InternalError = -32603,
    ServerNotInitialized = -32002,
    RequestCancelled = -32800,
};

// Incoming JSON deeper than this is refused as a whole: every later step
// (copies, comparisons, output) may then recurse over what it keeps.
inline constexpr int kMaxDepth = 128;

// A message read from the client.
struct Incoming {
    enum class Kind {
        Request,       // method, params and id: answered with a response
        Notification,  // method and params, no id: never answered
        Response,      // an answer to a request of the server's
        Invalid,       // answered with `error`
    };
    Kind kind = Kind::Invalid;
    json id;  // a number or a string; null when there is none
    std::string method;
    json params;  // an object or an array; null when absent
    // For an invalid message: the error response to send.
    json error;
};

// Reads one message body. Never throws.
Incoming read_message(std::string_view body);

// A response carrying `result`.
json response(const json &id, json result);
// A response carrying an error.
json error_response(const json &id, ErrorCode code, std::string_view message);
// A notification from the server.
json notification(std::string_view method, json params);

// The text of a message: compact JSON, text that is not UTF-8 replaced
// rather than refused. Never throws but for lack of memory.
std::string serialize(const json &message);

}  // namespace orvel::lsp
