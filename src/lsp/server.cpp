/*
 * Serves one client of the Language Server Protocol: input bytes are cut into messages, queued and
 * handled one at a time through a table of methods. An open document keeps its text, a counted
 * list of edits and two analyses, the latest and the latest whose text parsed; an older analysis
 * stays usable because its places are carried over the edits since. A change only sets a deadline
 * for tick, while requests about a document, completion aside, bring it up to date at once.
 * initialize must come first, as it creates the names and modules the handlers use. serve_stdio
 * drives it all from one poll loop.
 */
#include "lsp/server.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>

#include "lsp/features.h"
#include "runtime/main.h"

namespace orvel::lsp {

namespace {

// ---- parameters --------------------------------------------------------------

// A field of the params; a missing or mistyped one is the client's error
// (InvalidParams), never a crash.
const json &field(const json &j, const char *name) {
    if (!j.is_object()) throw std::invalid_argument("the params are not an object");
    auto it = j.find(name);
    if (it == j.end()) throw std::invalid_argument(std::string("the params have no \"") + name + "\"");
    return *it;
}

// The reference points into the message's json, so it lasts only as long as the message;
// handle_next keeps that alive until the handler has returned.
const std::string &text_field(const json &j, const char *name) {
    const json &f = field(j, name);
    if (!f.is_string()) throw std::invalid_argument(std::string("\"") + name + "\" is not a string");
    return f.get_ref<const std::string &>();
}

// Edits kept per document for carrying an older analysis's places over.
constexpr size_t kMaxEdits = 4096;

// The key is the serialized id, so the number 1 and the string "1" stay different: the second
// keeps its quotes.
std::string id_key(const json &id) { return id.dump(); }

}  // namespace

// ---- URIs --------------------------------------------------------------------

std::optional<std::string> uri_to_path(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.size() < scheme.size() ||
        !std::equal(scheme.begin(), scheme.end(), uri.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
        return std::nullopt;
    uri.remove_prefix(scheme.size());
    size_t slash = uri.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    uri.remove_prefix(slash);  // the authority ("", "localhost")
    std::string path;
    for (size_t i = 0; i < uri.size(); ++i) {
        unsigned char escaped = 0;
        // An escape counts only when both characters after the '%' are hex digits, which is when
        // from_chars stops exactly two further on. "/a%20b" becomes "/a b", while "%4G" or a '%'
        // at the very end is kept as written.
        if (uri[i] == '%' && i + 2 < uri.size() &&
            std::from_chars(uri.data() + i + 1, uri.data() + i + 3, escaped, 16).ptr == uri.data() + i + 3) {
            path += char(escaped);
            i += 2;
        } else if (uri[i] == '?' || uri[i] == '#') {
            // A raw '?' or '#' starts the query or fragment, which is no part of the path; an
            // escaped one has been decoded above and stays.
            break;
        } else {
            path += uri[i];
        }
    }
    return path;
}

std::string path_to_uri(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // Bytes are taken as unsigned, so that isalnum gets a valid argument and the shift below gives
    // an index from 0 to 15. A space, 0x20, becomes "%20", and the two bytes C3 A9 of an accented
    // letter become "%C3%A9".
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += char(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

// ---- the method table ------------------------------------------------------------

struct Server::Method {
    std::string_view name;
    Handler handler;
    bool request;  // answered with a response (else a notification)
};

// dispatch looks rows up by name, so their order does not matter. The flag has to fit the handler:
// one marked true sends its own reply, while for one marked false dispatch sends a null result if
// the client gave an id.
const Server::Method Server::kMethods[] = {
    {"initialize", &Server::initialize, true},
    {"initialized", &Server::initialized, false},
    {"shutdown", &Server::shutdown, true},
    {"exit", &Server::exit, false},
    {"$/cancelRequest", &Server::cancel, false},
    {"$/setTrace", &Server::ignore, false},
    {"textDocument/didOpen", &Server::did_open, false},
    {"textDocument/didChange", &Server::did_change, false},
    {"textDocument/didClose", &Server::did_close, false},
    {"textDocument/didSave", &Server::ignore, false},
    {"textDocument/documentSymbol", &Server::document_symbol, true},
    {"textDocument/definition", &Server::definition, true},
    {"textDocument/references", &Server::references, true},
    {"textDocument/hover", &Server::hover, true},
    {"textDocument/completion", &Server::completion, true},
    {"textDocument/semanticTokens/full", &Server::semantic_tokens, true},
};

Server::Server(std::function<void(std::string_view)> write, Options options)
    : write_(std::move(write)), options_(options) {}

Server::~Server() = default;

void Server::send(const json &message) { write_(frame(serialize(message))); }

// Does nothing for a message that is not a request, so handlers can call it without looking at the
// kind.
void Server::reply(const Incoming &m, json result) {
    if (m.kind == Incoming::Kind::Request) send(response(m.id, std::move(result)));
}

void Server::feed(std::string_view bytes) {
    reader_.feed(bytes);
    while (std::optional<Frame> f = reader_.next()) {
        if (!f->error.empty()) {
            // The error takes a place in the queue instead of being sent at once, so it goes out
            // in the order the messages came.
            queue_.push_back(Incoming{});
            queue_.back().error = error_response({}, ErrorCode::ParseError, f->error);
            continue;
        }
        Incoming m = read_message(f->body);
        // A cancellation counts at once: the request it names may be queued.
        if (m.kind == Incoming::Kind::Notification && m.method == "$/cancelRequest" && m.params.is_object() &&
            m.params.contains("id"))
            cancelled_.insert(id_key(m.params["id"]));
        queue_.push_back(std::move(m));
    }
}

bool Server::handle_next() {
    if (queue_.empty()) return false;
    // The message leaves the queue before it is handled, so queue_ holds only those still waiting,
    // which is what tick looks at to tell whether the server is idle.
    Incoming m = std::move(queue_.front());
    queue_.pop_front();
    dispatch(m);
    return true;
}

void Server::dispatch(const Incoming &m) {
    if (m.kind == Incoming::Kind::Invalid) return send(m.error);
    if (m.kind == Incoming::Kind::Response) return;
    bool request = m.kind == Incoming::Kind::Request;
    // The erase both tests and uses up the cancellation, so a later request that reuses the id is
    // not refused because of it.
    if (request && cancelled_.erase(id_key(m.id)))
        return send(error_response(m.id, ErrorCode::RequestCancelled, "the request was cancelled"));
    const Method *method = nullptr;
    for (const Method &candidate : kMethods)
        if (candidate.name == m.method) method = &candidate;
    if (!method) {
        if (request) send(error_response(m.id, ErrorCode::MethodNotFound, "no method " + m.method));
        return;
    }
    // The reverse is let through: a notification method sent with an id runs, and is answered with
    // null after its handler.
    if (method->request && !request) return;  // a request without an id cannot be answered
    // Before initialize there is no known_ or modules_ for a handler to use, so only initialize
    // and exit may run. A notification that comes too early is dropped without a word.
    if (!initialized_ && method->handler != &Server::initialize && method->handler != &Server::exit) {
        if (request) send(error_response(m.id, ErrorCode::ServerNotInitialized, "the server is not initialized"));
        return;
    }
    if (initialized_ && method->handler == &Server::initialize)
        return send(error_response(m.id, ErrorCode::InvalidRequest, "the server is initialized already"));
    if (shutdown_ && method->handler != &Server::exit) {
        if (request) send(error_response(m.id, ErrorCode::InvalidRequest, "the server is shut down"));
        return;
    }
    // Handlers reply as their last step, so when the work before it throws, the request is still
    // unanswered and the matching catch answers it. The specific types must stand before
    // std::exception, their base, or they would be reported as internal errors. For a notification
    // the error is swallowed.
    try {
        (this->*method->handler)(m);
        if (!method->request) reply(m, json());
    } catch (const std::invalid_argument &e) {
        if (request) send(error_response(m.id, ErrorCode::InvalidParams, e.what()));
    } catch (const json::exception &e) {
        if (request) send(error_response(m.id, ErrorCode::InvalidParams, e.what()));
    } catch (const std::bad_alloc &) {
        if (request) send(error_response(m.id, ErrorCode::InternalError, "out of memory"));
    } catch (const std::exception &e) {
        if (request) send(error_response(m.id, ErrorCode::InternalError, e.what()));
    } catch (...) {
        if (request) send(error_response(m.id, ErrorCode::InternalError, "unknown error"));
    }
}

// ---- lifecycle -----------------------------------------------------------------

void Server::initialize(const Incoming &m) {
    // The conditional makes a temporary that lives as long as the reference does, so `encodings`
    // can point into it for the rest of the function.
    const json &params = m.params.is_object() ? m.params : json::object();
    encoding_ = PositionEncoding::Utf16;
    const json *encodings = nullptr;
    if (auto caps = params.find("capabilities"); caps != params.end() && caps->is_object())
        if (auto general = caps->find("general"); general != caps->end() && general->is_object())
            if (auto e = general->find("positionEncodings"); e != general->end() && e->is_array()) encodings = &*e;
    // UTF-16 is the protocol's default, so UTF-8 is taken only when the client lists it, wherever
    // in the list it stands.
    if (encodings && std::find(encodings->begin(), encodings->end(), "utf-8") != encodings->end())
        encoding_ = PositionEncoding::Utf8;
    std::vector<std::string> roots;
    auto add_root = [&](const json &uri) {
        if (!uri.is_string()) return;
        // A folder whose URI is not a file URI is passed over, not treated as an error.
        if (std::optional<std::string> p = uri_to_path(uri.get<std::string>())) roots.push_back(*p);
    };
    if (auto folders = params.find("workspaceFolders"); folders != params.end() && folders->is_array())
        for (const json &f : *folders)
            if (f.is_object() && f.contains("uri")) add_root(f["uri"]);
    if (auto root = params.find("rootUri"); root != params.end()) add_root(*root);
    // The order matters: modules_ and later each Analyser are built on *known_, so it has to exist
    // before them.
    known_ = std::make_unique<KnownNames>(known_names());
    // Through this callback Modules can ask for the open document at a path, with the client's
    // unsaved text.
    modules_ = std::make_unique<Modules>(*known_, [this](const std::string &path) { return open_view(path); });
    modules_->set_roots(std::move(roots));
    initialized_ = true;

    json capabilities{
        {"positionEncoding", std::string(encoding_name(encoding_))},
        {"textDocumentSync", {{"openClose", true}, {"change", 2}}},
        {"documentSymbolProvider", true},
        {"definitionProvider", true},
        {"referencesProvider", true},
        {"hoverProvider", true},
        {"completionProvider", {{"triggerCharacters", {"$"}}}},
        {"semanticTokensProvider", {{"legend", semantic_tokens_legend()}, {"full", true}}},
    };
    reply(m, json{{"capabilities", capabilities}, {"serverInfo", {{"name", "orvel-lsp"}, {"version", VERSION}}}});
}

void Server::shutdown(const Incoming &m) {
    shutdown_ = true;
    reply(m, json());
}

// The status is 0 only when a shutdown came before, as the protocol asks. Setting it is also what
// ends the loop in serve_stdio.
void Server::exit(const Incoming &) { exit_status_ = shutdown_ ? 0 : 1; }

void Server::cancel(const Incoming &m) {
    // Counted when it arrived (feed); a request answered already stays so.
    if (m.params.is_object() && m.params.contains("id")) cancelled_.erase(id_key(m.params["id"]));
}

// ---- documents -------------------------------------------------------------------

OpenDocument &Server::document(const json &params) {
    const std::string &uri = text_field(field(params, "textDocument"), "uri");
    auto it = documents_.find(uri);
    if (it == documents_.end()) throw std::invalid_argument("the document " + uri + " is not open");
    return *it->second;
}

void Server::did_open(const Incoming &m) {
    const json &item = field(m.params, "textDocument");
    const std::string &uri = text_field(item, "uri");
    const json &version = field(item, "version");
    // A document whose URI is no file URI uses the URI itself as its path, so that it still has a
    // name to be found by. A version that is not an integer counts as 0.
    auto d = std::make_unique<OpenDocument>(
        uri, uri_to_path(uri).value_or(uri),
        Document(text_field(item, "text"), version.is_number_integer() ? version.get<int64_t>() : 0));
    // Due at once: the first diagnostics need not wait for a pause in typing.
    d->quiet_at = Clock::now();
    d->dirty_since = d->quiet_at;
    documents_[uri] = std::move(d);
}

void Server::did_change(const Incoming &m) {
    OpenDocument &d = document(m.params);
    const json &changes = field(m.params, "contentChanges");
    if (!changes.is_array()) throw std::invalid_argument("\"contentChanges\" is not an array");
    // Each change is applied to the text the one before it left, so their order must be kept. The
    // recorded edits are what refresh and basis later use to catch up.
    for (const json &change : changes) d.edits.push_back(d.doc.apply(change, encoding_));
    if (const json &v = field(m.params, "textDocument"); v.contains("version") && v["version"].is_number_integer())
        d.doc.set_version(v["version"].get<int64_t>());
    if (d.edits.size() > kMaxEdits) {
        // The older half goes. With 4097 edits, 2048 are dropped, 2049 stay and edit_base grows by
        // 2048, so counts taken earlier still name the same edits.
        size_t dropped = d.edits.size() / 2;
        d.edits.erase(d.edits.begin(), d.edits.begin() + std::ptrdiff_t(dropped));
        d.edit_base += dropped;
        // An analysis older than the first edit kept can no longer be carried to the present text:
        // one made at count 2000 lacks edits 2000 to 2047 once the base is 2048. basis relies on
        // this when it subtracts edit_base.
        if (d.parsed_edits < d.edit_base) d.parsed.reset();
        if (d.latest_edits < d.edit_base) d.latest.reset();
    }
    Clock::time_point now = Clock::now();
    if (!d.dirty_since) d.dirty_since = now;
    // Each change pushes the deadline back, but not beyond `longest` after the first one not yet
    // analysed. With a quiet of 200 ms and a longest of 1000 ms, a change at 900 ms gives
    // min(1100, 1000), so steady typing cannot put diagnostics off for good.
    d.quiet_at = std::min(now + options_.quiet, *d.dirty_since + options_.longest);
}

void Server::did_close(const Incoming &m) {
    const std::string &uri = text_field(field(m.params, "textDocument"), "uri");
    // `uri` refers to the message and not to the map's key, so it is still good after the erase.
    // The empty list makes the client remove the diagnostics it shows for the closed document.
    if (documents_.erase(uri))
        send(notification("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", json::array()}}));
}

void Server::resolve_names(OpenDocument &d) {
    // latest and parsed are the same object when the latest text parsed, and requests call this
    // again and again, so resolve also meets analyses it has been through before.
    for (const std::shared_ptr<Analysis> &a : {d.latest, d.parsed})
        if (a) resolve(*a, *known_);
    d.resolve_at.reset();
}

void Server::tick() {
    // What is due for a document, in order: its diagnostics, then, when no
    // message waits, its names.
    struct Due {
        std::optional<Clock::time_point> OpenDocument::*at;
        void (Server::*work)(OpenDocument &);
        bool when_idle;
    };
    static constexpr Due kDue[] = {{&OpenDocument::quiet_at, &Server::refresh, false},
                                   {&OpenDocument::resolve_at, &Server::resolve_names, true}};
    Clock::time_point now = Clock::now();
    // The outer loop is over the kinds of work, so the due diagnostics of all documents go out
    // before names are resolved for any.
    for (const Due &due : kDue) {
        if (due.when_idle && !queue_.empty()) return;
        for (auto &[uri, d] : documents_) {
            const std::optional<Clock::time_point> &at = (*d).*due.at;
            if (!at || *at > now) continue;
            try {
                (this->*due.work)(*d);
            } catch (const std::exception &e) {
                // Not tried again until the document changes; no client asked.
                d->quiet_at.reset();
                d->resolve_at.reset();
                std::fprintf(stderr, "orvel-lsp: %s: %s\n", uri.c_str(), e.what());
            }
        }
    }
}

int Server::wait_ms() const {
    std::optional<Clock::time_point> first;
    for (const auto &[uri, d] : documents_)
        for (const std::optional<Clock::time_point> &at : {d->quiet_at, d->resolve_at})
            if (at && (!first || *at < *first)) first = at;
    // -1 is what poll takes as no time limit: with no deadline set, only new input can bring work.
    if (!first) return -1;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*first - Clock::now()).count();
    // A deadline already past gives 0. The cap of a minute keeps the value within an int; waking
    // early is harmless, since tick checks the deadlines itself.
    return int(std::clamp<decltype(ms)>(ms, 0, 60000));
}

void Server::refresh(OpenDocument &d) {
    // Each applied change raises the count, so equal counts mean the latest analysis is of the
    // present text.
    if (d.latest && d.latest_edits == d.edit_count()) return;
    // The analyser carries its chunks over the edits since it last ran; one
    // that missed some (they were dropped) starts afresh.
    std::span<const Edit> since;
    if (!d.analyser || d.analysed_edits < d.edit_base)
        d.analyser = std::make_unique<Analyser>(d.path, *known_);
    else
        since = std::span<const Edit>(d.edits).subspan(d.analysed_edits - d.edit_base);
    std::shared_ptr<Analysis> a = d.analyser->update(d.doc.text(), since);
    // Set before publish, which may throw: the analyser has taken these edits in and must not get
    // them twice. latest_edits is set only after it, so a failed publish leaves the document to be
    // refreshed again.
    d.analysed_edits = d.edit_count();
    publish(d, *a);
    d.resolve_at = Clock::now() + options_.idle;
    d.latest = a;
    d.latest_edits = d.edit_count();
    // While the text does not parse, the older parsed analysis is kept, so that requests about
    // names can go on answering from it.
    if (a->parsed) {
        d.parsed = a;
        d.parsed_edits = d.latest_edits;
    }
    d.dirty_since.reset();
    d.quiet_at.reset();
}

void Server::publish(const OpenDocument &d, const Analysis &a) {
    // No edits are passed, as refresh calls this when the analysis has just been made from the
    // present text.
    View view(a, d.doc, {}, encoding_, d.uri);
    json diagnostics = json::array();
    for (const Diagnostic &diag : a.diagnostics) {
        json j{{"range", view.range(diag.range)},
               {"severity", int(diag.severity)},
               {"source", "orvel"},
               {"message", diag.message}};
        if (diag.related)
            j["relatedInformation"] =
                json::array({{{"location", view.location(diag.related->range)}, {"message", diag.related->message}}});
        diagnostics.push_back(std::move(j));
    }
    send(notification("textDocument/publishDiagnostics",
                      {{"uri", d.uri}, {"version", d.doc.version()}, {"diagnostics", std::move(diagnostics)}}));
}

// ---- requests ----------------------------------------------------------------------

namespace {

// The analysis a request about names answers from, with the edits since it:
// the latest one when its text parsed, else the latest that parsed.
struct Basis {
    // Borrowed from the document's shared pointers, so a Basis must not be kept across a refresh
    // that may replace them.
    const Analysis *analysis;
    std::span<const Edit> edits;
};

Basis basis(const OpenDocument &d) {
    const std::shared_ptr<Analysis> &a = d.latest && d.latest->parsed ? d.latest : d.parsed ? d.parsed : d.latest;
    size_t seen = a == d.latest ? d.latest_edits : d.parsed_edits;
    // The edits made after the analysis: with a base of 2048, an analysis at 3000 and 2049 edits
    // kept, it skips 952 and leaves 1097. The min keeps the offset within the span.
    return {a.get(), std::span<const Edit>(d.edits).subspan(std::min(seen - d.edit_base, d.edits.size()))};
}

View view_of(const OpenDocument &d, PositionEncoding e) {
    Basis b = basis(d);
    return View(*b.analysis, d.doc, b.edits, e, d.uri);
}

size_t offset_of(const OpenDocument &d, const json &params, PositionEncoding e) {
    return d.doc.offset(position_from_json(field(params, "position")), e);
}

}  // namespace

OpenDocument &Server::analysed(const json &params) {
    // Does at once what tick would do later, so the answer fits the text as the client has it now.
    OpenDocument &d = document(params);
    refresh(d);
    resolve_names(d);
    return d;
}

void Server::document_symbol(const Incoming &m) { reply(m, document_symbols(view_of(analysed(m.params), encoding_))); }

std::optional<View> Server::open_view(const std::string &path) {
    for (auto &[uri, d] : documents_)
        if (d->path == path) {
            // The module's document may have changed since its last analysis, even if the one the
            // request names has not.
            refresh(*d);
            resolve_names(*d);
            return view_of(*d, encoding_);
        }
    return std::nullopt;
}

std::optional<View> Server::module_view(const OpenDocument &d, const std::string &module) {
    std::optional<std::string> path = modules_->find(d.path, module);
    return path ? modules_->view(*path, encoding_) : std::nullopt;
}

std::optional<json> Server::module_location(const OpenDocument &d, const std::string &module,
                                            const std::string &name) {
    std::optional<View> there = module_view(d, module);
    if (!there) return std::nullopt;
    // The module itself is the start of its file; a name of it, its
    // top-level definition there.
    Range place{0, 0};
    // A name that is not found, or has no place of its own in the text, still leads to the start
    // of the file.
    if (!name.empty())
        if (const Symbol *s = there->analysis().top_level(name); s && !s->name_range.empty()) place = s->name_range;
    return there->location(place);
}

std::optional<std::pair<std::string, std::string>> Server::module_target(const OpenDocument &d, const View &v,
                                                                        size_t offset) {
    if (std::optional<ModuleName> m = module_name_at(v, offset)) {
        std::optional<std::string> path = modules_->find(d.path, m->module);
        // A module named without a member has no single symbol to look up, so the caller falls
        // back to searching its own document.
        if (!path || m->name.empty()) return std::nullopt;
        return std::pair(*path, m->name);
    }
    // Occurrences are stored at the analysis's offsets, so the offset in the present text is
    // carried back first. Only a symbol of the module's own scope can be used from other files; a
    // local one gives nullopt.
    const Occurrence *o = v.analysis().occurrence_at(v.to_analysis(offset));
    if (!o || !o->symbol || o->symbol->scope != &v.analysis().module()) return std::nullopt;
    return std::pair(d.path, o->symbol->name);
}

json Server::module_references(const std::string &path, const std::string &name, bool include_declaration) {
    json out = json::array();
    if (std::optional<View> home = modules_->view(path, encoding_)) {
        const Analysis &a = home->analysis();
        if (const Symbol *s = a.top_level(name))
            for (Range r : s->uses)
                if (include_declaration || r != s->name_range) out.push_back(home->location(r));
    }
    for (auto &[uri, e] : documents_) {
        // The home file's places were listed above; taking it again would list them twice.
        if (e->path == path) continue;
        refresh(*e);
        resolve_names(*e);
        View v = view_of(*e, encoding_);
        // Whether a module that `e` uses is the file `path`, asked once a module.
        std::map<std::string, bool> leads_home;
        auto from_home = [&](const std::string &module) {
            auto it = leads_home.find(module);
            if (it == leads_home.end()) it = leads_home.emplace(module, modules_->find(e->path, module) == path).first;
            return it->second;
        };
        const Analysis &a = v.analysis();
        for (const Occurrence &o : a.occurrences) {
            // Two ways to reach the name: written after a module, or taken in from it and used
            // bare. The cheap name comparison comes first, so modules are looked up only for
            // candidates.
            bool written_after_module = o.module && !o.names_module && a.slice(o.range) == name && from_home(*o.module);
            bool taken_in = o.symbol && o.symbol->kind != SymbolKind::Module && o.symbol->name == name &&
                            !o.symbol->module.empty() && from_home(o.symbol->module);
            if (written_after_module || taken_in) out.push_back(v.location(o.range));
        }
    }
    return out;
}

std::vector<ModuleMember> Server::module_members(const OpenDocument &d, const std::string &module,
                                                 const std::vector<std::string> &attributes, bool private_too) {
    std::vector<ModuleMember> out;
    // An orvel module offers its top-level names; the runtime looks for its
    // file before a host module of that name.
    if (std::optional<View> there = module_view(d, module)) {
        // Attributes are not followed into an orvel module: it offers nothing then, and the search
        // does not go on to a host module of that name.
        if (attributes.empty())
            for (const Symbol *s : there->analysis().module().order)
                if (!s->name_range.empty()) out.push_back({s->name, s->kind, s->header});
        return out;
    }
    for (std::string &name : host_module_names(module, attributes, private_too))
        out.push_back({std::move(name), SymbolKind::Variable, ""});
    return out;
}

void Server::definition(const Incoming &m) {
    OpenDocument &d = analysed(m.params);
    ModuleFinder modules = [&](const std::string &module, const std::string &name) {
        return module_location(d, module, name);
    };
    // The lsp:: is needed: inside the class, plain `definition` would find this member function
    // and not the feature.
    reply(m, lsp::definition(view_of(d, encoding_), offset_of(d, m.params, encoding_), modules));
}

void Server::references(const Incoming &m) {
    OpenDocument &d = analysed(m.params);
    // A client that leaves the context out gets the declaration too.
    bool declaration = true;
    if (auto c = m.params.find("context"); c != m.params.end() && c->is_object())
        if (auto i = c->find("includeDeclaration"); i != c->end() && i->is_boolean()) declaration = i->get<bool>();
    size_t offset = offset_of(d, m.params, encoding_);
    // A name of a module's top level may be used in other open documents; anything else is
    // searched for in this one alone.
    if (auto target = module_target(d, view_of(d, encoding_), offset))
        return reply(m, module_references(target->first, target->second, declaration));
    reply(m, lsp::references(view_of(d, encoding_), offset, declaration));
}

void Server::hover(const Incoming &m) {
    OpenDocument &d = analysed(m.params);
    ModuleHeader headers = [&](const std::string &module, const std::string &name) -> std::optional<std::string> {
        std::optional<View> there = module_view(d, module);
        const Symbol *s = there ? there->analysis().top_level(name) : nullptr;
        if (!s || s->header.empty()) return std::nullopt;
        return s->header;
    };
    reply(m, lsp::hover(view_of(d, encoding_), offset_of(d, m.params, encoding_), headers));
}

void Server::completion(const Incoming &m) {
    // While the text changes, completion answers from the last analysis
    // rather than wait for a new one.
    OpenDocument &d = document(m.params);
    // Also needed after did_change has trimmed the edits and dropped an analysis too old to be
    // carried over.
    if (!d.latest) refresh(d);
    resolve_names(d);
    ModuleMembers members = [&](const std::string &module, const std::vector<std::string> &attributes,
                                bool private_too) { return module_members(d, module, attributes, private_too); };
    reply(m, lsp::completion(view_of(d, encoding_), offset_of(d, m.params, encoding_), members));
}

void Server::semantic_tokens(const Incoming &m) {
    // The tokens of the text as it is.
    OpenDocument &d = analysed(m.params);
    // Takes `latest` even when its text did not parse, unlike the other requests, which prefer a
    // parsed analysis. refresh has just run, so it is set and there are no edits to carry over.
    reply(m, lsp::semantic_tokens(View(*d.latest, d.doc, {}, encoding_, d.uri)));
}

// ---- standard input and output ---------------------------------------------------------

namespace {

bool write_all(int fd, std::string_view bytes) {
    // A write may take only part of the bytes, so the rest is tried again: if 4 of 10 are taken, 6
    // remain. A result of 0 counts as failure, or this could loop forever.
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

}  // namespace

int serve_stdio(int input, int output, Server::Options options) {
    // A client that goes away makes writes fail, not the process end.
    signal(SIGPIPE, SIG_IGN);
    // Declared before the server, whose write callback holds a reference to it. After the first
    // failed write no more are tried, and the loop below ends.
    bool output_open = true;
    Server server([&](std::string_view bytes) { output_open = output_open && write_all(output, bytes); },
                  options);
    bool input_open = true;
    std::string buffer(size_t(1) << 16, '\0');
    // Reads what the client has sent; waits up to `timeout` ms (-1: until
    // something comes) when nothing has. False when the wait ran out.
    auto read_input = [&](int timeout) {
        pollfd p{input, POLLIN, 0};
        int ready = ::poll(&p, 1, timeout);
        // A signal is not a timeout: true sends the caller round its loop again.
        if (ready < 0 && errno == EINTR) return true;
        if (ready <= 0) return false;
        ssize_t n = ::read(input, buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
        if (n <= 0) {
            input_open = false;
            return true;
        }
        server.feed(std::string_view(buffer.data(), size_t(n)));
        return true;
    };
    // Whatever has arrived is read before the next message is handled, so
    // that a cancellation finds the request it names still queued.
    constexpr int kReadsAtOnce = 64;
    while (!server.exit_status() && output_open) {
        for (int i = 0; i < kReadsAtOnce && input_open && read_input(0); ++i) {
        }
        // Due diagnostics are done even while messages wait; without this a full queue would hold
        // them back.
        if (server.wait_ms() == 0) server.tick();
        if (server.handle_next()) continue;
        // Reached only when the queue is empty, so whatever came before the end of the input has
        // been handled by then.
        if (!input_open) {
            server.end_of_input();
            break;
        }
        // Sleeps until input comes or the nearest deadline falls due; only when the time runs out
        // is there work for tick.
        if (!read_input(server.wait_ms())) server.tick();
    }
    // Without a status, as when the output failed before any exit, the result is 1.
    return server.exit_status().value_or(1);
}

}  // namespace orvel::lsp
