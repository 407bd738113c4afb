// The modules that documents use: orvel modules as files with their
// analyses, and host modules whose names can be read without running code.
//
// An orvel module is the file its dotted name names ("lib.shapes" is
// lib/shapes.ov), looked for beside the document that uses it, then in each
// workspace folder: orvel's runtime looks in its working directory, which
// is where a program is usually run from. A file that is open is read from
// its open document, never from the disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lsp/analysis.h"
#include "lsp/features.h"
#include "lsp/text.h"

namespace orvel::lsp {

class Modules {
public:
    // The view of the open document of a file (its names resolved), or
    // nothing when no open document has that path.
    using OpenView = std::function<std::optional<View>(const std::string &path)>;

    Modules(const KnownNames &known, OpenView open) : known_(known), open_(std::move(open)) {}

    void set_roots(std::vector<std::string> roots) { roots_ = std::move(roots); }

    // The path of the file of `module` for the document at `from`; nothing
    // for a module that is no orvel file (a host module, a relative one).
    std::optional<std::string> find(const std::string &from, const std::string &module) const;

    // The file at `path` as requests see it: the open document's view, else
    // an analysis of the file, kept while the file stays unchanged.
    std::optional<View> view(const std::string &path, PositionEncoding e);

private:
    bool exists(const std::string &path) const;

    struct File {
        std::filesystem::file_time_type time;
        uintmax_t size = 0;
        std::unique_ptr<Document> doc;
        std::unique_ptr<Analysis> analysis;
    };
    const KnownNames &known_;
    OpenView open_;
    std::vector<std::string> roots_;  // the workspace folders' paths
    std::map<std::string, File> files_;
};

// The attribute names of the host module `module` followed by `attributes`,
// as the interactive loop completes them (read as stored, nothing called),
// where that runs no code of the module: one loaded already or one built
// into the host. Names that begin with "_" only when `private_too`. Needs
// the host's lock.
std::vector<std::string> host_module_names(const std::string &module, const std::vector<std::string> &attributes,
                                           bool private_too);

}  // namespace orvel::lsp
