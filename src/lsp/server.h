// orvel's language server: the protocol's lifecycle, the open documents and
// the requests, over messages that the caller reads and writes.
//
// Single-threaded: the caller feeds bytes as they arrive, lets the server
// work, and waits no longer than `wait_ms` says before calling `tick`, which
// publishes the diagnostics whose quiet time is over. The host must be
// running, with the calling thread holding its lock.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/analysis.h"
#include "lsp/features.h"
#include "lsp/framing.h"
#include "lsp/jsonrpc.h"
#include "lsp/modules.h"
#include "lsp/text.h"

namespace orvel::lsp {

using Clock = std::chrono::steady_clock;

// An open document with its analyses.
struct OpenDocument {
    OpenDocument(std::string uri, std::string path, Document doc)
        : uri(std::move(uri)), path(std::move(path)), doc(std::move(doc)) {}

    std::string uri;
    std::string path;  // the file it names (file: URIs), else the URI
    Document doc;
    std::unique_ptr<Analyser> analyser;
    // The latest analysis, and the latest whose text parsed: requests that
    // need a tree use it, its places carried over the edits since.
    std::shared_ptr<Analysis> latest, parsed;
    size_t latest_edits = 0, parsed_edits = 0;  // the edit count each saw
    std::vector<Edit> edits;                    // since `edit_base`
    size_t edit_base = 0;
    size_t analysed_edits = 0;                  // the edit count the analyser saw
    // Diagnostics are published once the text has been quiet for a while;
    // the names are resolved once the server has been idle for a while
    // after that (or when a request needs them).
    std::optional<Clock::time_point> dirty_since, quiet_at, resolve_at;

    size_t edit_count() const { return edit_base + edits.size(); }
};

class Server {
public:
    struct Options {
        // How long the text must stay unchanged before its diagnostics are
        // made, and how long they may wait at most while it keeps changing.
        std::chrono::milliseconds quiet{40}, longest{250};
        // How long the server must have nothing to do before it resolves the
        // names of an analysis that no request has needed yet.
        std::chrono::milliseconds idle{150};
    };

    // `write` takes each framed message for the client.
    explicit Server(std::function<void(std::string_view)> write, Options options);
    Server(std::function<void(std::string_view)> write) : Server(std::move(write), Options()) {}
    ~Server();

    // Bytes from the client. Complete messages are queued, not yet handled.
    void feed(std::string_view bytes);
    // Handles the next queued message; false when none is queued.
    bool handle_next();
    // Publishes the diagnostics that are due.
    void tick();
    // Milliseconds until `tick` has work, or -1 for none.
    int wait_ms() const;
    // The client is gone: no more input will come.
    void end_of_input() { exit_status_ = shutdown_ ? 0 : 1; }

    // After `exit` (or the end of input): the process's status.
    std::optional<int> exit_status() const { return exit_status_; }

private:
    struct Context;
    using Handler = void (Server::*)(const Incoming &m);
    struct Method;
    static const Method kMethods[];

    void dispatch(const Incoming &m);
    void send(const json &message);
    void reply(const Incoming &m, json result);

    // Lifecycle.
    void initialize(const Incoming &m);
    void initialized(const Incoming &m) {}
    void shutdown(const Incoming &m);
    void exit(const Incoming &m);
    void cancel(const Incoming &m);
    void ignore(const Incoming &m) {}

    // Documents.
    void did_open(const Incoming &m);
    void did_change(const Incoming &m);
    void did_close(const Incoming &m);

    // Requests about a document.
    void document_symbol(const Incoming &m);
    void definition(const Incoming &m);
    void references(const Incoming &m);
    void hover(const Incoming &m);
    void completion(const Incoming &m);
    void semantic_tokens(const Incoming &m);

    OpenDocument &document(const json &params);
    // The document, analysed as it is, its names resolved.
    OpenDocument &analysed(const json &params);
    // Brings the document's analysis up to date (and publishes its
    // diagnostics).
    void refresh(OpenDocument &d);
    // Resolves the names of the analyses that requests about `d` answer from.
    void resolve_names(OpenDocument &d);
    void publish(const OpenDocument &d, const Analysis &a);
    // The open document of a file, as requests see it.
    std::optional<View> open_view(const std::string &path);
    // The file of the orvel module `module` that `d` uses.
    std::optional<View> module_view(const OpenDocument &d, const std::string &module);
    // Where the module `module` that `d` uses is, or the top-level
    // definition of `name` in it ("" for the module itself).
    std::optional<json> module_location(const OpenDocument &d, const std::string &module, const std::string &name);
    // The file and the name when the place `offset` of `d` names a
    // top-level name of an orvel module file (`d`'s own included).
    std::optional<std::pair<std::string, std::string>> module_target(const OpenDocument &d, const View &v,
                                                                    size_t offset);
    // Every written use of the top-level `name` of the module file `path`:
    // there and in the open documents that take it from there.
    json module_references(const std::string &path, const std::string &name, bool include_declaration);
    // The names offered after `m.` in `d`.
    std::vector<ModuleMember> module_members(const OpenDocument &d, const std::string &module,
                                             const std::vector<std::string> &attributes, bool private_too);

    std::function<void(std::string_view)> write_;
    Options options_;
    MessageReader reader_;
    std::deque<Incoming> queue_;
    std::set<std::string> cancelled_;  // ids (as JSON text) of queued requests the client cancelled
    bool initialized_ = false, shutdown_ = false;
    std::optional<int> exit_status_;
    PositionEncoding encoding_ = PositionEncoding::Utf16;
    std::map<std::string, std::unique_ptr<OpenDocument>> documents_;
    std::unique_ptr<KnownNames> known_;
    std::unique_ptr<Modules> modules_;
};

// The path a file: URI names, percent escapes decoded; nothing for other
// schemes.
std::optional<std::string> uri_to_path(std::string_view uri);
// The file: URI of an absolute path.
std::string path_to_uri(std::string_view path);

// Serves the client that writes to `input` and reads from `output` until
// `exit` or the end of input; returns the process's status.
int serve_stdio(int input, int output, Server::Options options = {});

}  // namespace orvel::lsp
