// The answers to the requests about a document, from its analysis.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/analysis.h"
#include "lsp/jsonrpc.h"
#include "lsp/text.h"

namespace orvel::lsp {

// An analysis as a request sees it: made from an older text when the
// document has changed since, its places carried over the edits to the
// document's current text.
class View {
public:
    View(const Analysis &a, const Document &doc, std::span<const Edit> edits, PositionEncoding e, std::string uri);

    const Analysis &analysis() const { return a_; }
    const Document &document() const { return doc_; }
    const std::string &uri() const { return uri_; }
    PositionEncoding encoding() const { return encoding_; }
    // A place of the current text in the analysed text, and back.
    size_t to_analysis(size_t offset) const;
    size_t to_current(size_t offset) const;
    // A range of the analysed text as a protocol range of the current text.
    json range(Range r) const;
    json location(Range r) const { return json{{"uri", uri_}, {"range", range(r)}}; }

private:
    const Analysis &a_;
    const Document &doc_;
    std::span<const Edit> edits_;
    PositionEncoding encoding_;
    std::string uri_;
};

// The location of a module's file, or of the top-level definition of `name`
// in it ("" for the file itself); nothing when no such file is found.
using ModuleFinder = std::function<std::optional<json>(const std::string &module, const std::string &name)>;

// A name of another module written at a place: the module `module` itself
// (name "") or its top-level name `name`, as `using` binds it (`using m`,
// `using name in m`) or as written after such a module (`m.name`).
struct ModuleName {
    std::string module;
    std::string name;
};
std::optional<ModuleName> module_name_at(const View &v, size_t offset);

json document_symbols(const View &v);
json definition(const View &v, size_t offset, const ModuleFinder &modules);
json references(const View &v, size_t offset, bool include_declaration);
// The first line of the definition of the top-level `name` of `module`,
// found in the module's file; nothing when there is none.
using ModuleHeader = std::function<std::optional<std::string>(const std::string &module, const std::string &name)>;
json hover(const View &v, size_t offset, const ModuleHeader &modules);
// The names another module offers after `m.` or `m.x.`: `module` is the
// dotted name of a module the document uses, `attributes` the names written
// after it that are no module it uses; names that begin with "_" are wanted
// only when `private_too`.
struct ModuleMember {
    std::string name;
    SymbolKind kind;
    std::string detail;
};
using ModuleMembers = std::function<std::vector<ModuleMember>(
    const std::string &module, const std::vector<std::string> &attributes, bool private_too)>;

json completion(const View &v, size_t offset, const ModuleMembers &modules);

// The semantic tokens' legend, for the server's capabilities.
json semantic_tokens_legend();
// Semantic tokens of the whole text, which `v` must have analysed as it is.
json semantic_tokens(const View &v);

}  // namespace orvel::lsp
