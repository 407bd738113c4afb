/*
 * Turns message bodies into Incoming values and builds the JSON of the server's own messages.
 * read_message checks in steps, from syntax and depth to version, method, id and params, and the
 * first check that fails decides the error. Its failures go through invalid, which leaves the kind
 * at Invalid and stores a ready error_response, so a caller only has to send it.
 */
#include "lsp/jsonrpc.h"

namespace orvel::lsp {

namespace {

// Null, booleans and numbers such as 1.5 are no ids.
bool valid_id(const json &id) { return id.is_number_integer() || id.is_string(); }

Incoming invalid(const json &id, ErrorCode code, std::string_view why) {
    Incoming m;
    m.error = error_response(valid_id(id) ? id : json(), code, why);
    return m;
}

}  // namespace

Incoming read_message(std::string_view body) {
    try {
        bool too_deep = false;
        json::parser_callback_t depth_guard = [&too_deep](int depth, json::parse_event_t, json &) {
            if (depth > kMaxDepth) too_deep = true;
            return !too_deep;
        };
        // With exceptions off, a syntax error gives a discarded value. The guard can discard
        // values too, so too_deep is what tells the two cases apart.
        json message = json::parse(body.begin(), body.end(), depth_guard, false);
        if (message.is_discarded() && !too_deep) return invalid({}, ErrorCode::ParseError, "the message is not JSON");
        if (too_deep)
            return invalid({}, ErrorCode::InvalidRequest,
                           "the message is nested deeper than " + std::to_string(kMaxDepth) + " levels");
        if (!message.is_object()) return invalid({}, ErrorCode::InvalidRequest, "the message is not a JSON object");

        // Read this early so that the errors below can carry the sender's id.
        json id = message.contains("id") ? message["id"] : json();
        auto version = message.find("jsonrpc");
        if (version == message.end() || *version != "2.0")
            return invalid(id, ErrorCode::InvalidRequest, "the message is not JSON-RPC 2.0");
        auto method = message.find("method");
        if (method == message.end()) {
            if (valid_id(id) && (message.contains("result") || message.contains("error"))) {
                Incoming m;
                m.kind = Incoming::Kind::Response;
                m.id = std::move(id);
                return m;
            }
            return invalid(id, ErrorCode::InvalidRequest, "the message has no method");
        }
        if (!method->is_string()) return invalid(id, ErrorCode::InvalidRequest, "the method is not a string");
        // An id that is present but null is refused here, so that below the mere presence of the
        // key tells a request from a notification.
        if (message.contains("id") && !valid_id(id))
            return invalid({}, ErrorCode::InvalidRequest, "the id is neither a number nor a string");
        Incoming m;
        if (auto params = message.find("params"); params != message.end() && !params->is_null()) {
            if (!params->is_object() && !params->is_array())
                return invalid(id, ErrorCode::InvalidRequest, "the params are neither an object nor an array");
            m.params = std::move(*params);
        }
        m.kind = message.contains("id") ? Incoming::Kind::Request : Incoming::Kind::Notification;
        m.id = std::move(id);
        m.method = method->get<std::string>();
        return m;
    } catch (const std::exception &e) {
        return invalid({}, ErrorCode::InternalError, e.what());
    }
}

json response(const json &id, json result) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

json error_response(const json &id, ErrorCode code, std::string_view message) {
    return json{{"jsonrpc", "2.0"},
                {"id", id},
                {"error", {{"code", static_cast<int>(code)}, {"message", std::string(message)}}}};
}

json notification(std::string_view method, json params) {
    return json{{"jsonrpc", "2.0"}, {"method", std::string(method)}, {"params", std::move(params)}};
}

// The replace handler writes U+FFFD for bytes that are not UTF-8, where the default handler would
// throw.
std::string serialize(const json &message) { return message.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace orvel::lsp
