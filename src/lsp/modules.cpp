/*
 * Finds the files of orvel modules, keeps their analyses, and lists the names of host modules.
 * find turns a dotted name into a path, and view gives the analysis of the text at a path. Both
 * ask open_ first, so an open document wins over the file on disk. host_module_names uses none of
 * that state and asks the running Python interpreter instead.
 */
#include "lsp/modules.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "host/interpreter.h"
#include "lsp/server.h"
#include "runtime/completion.h"

namespace orvel::lsp {

namespace py = pybind11;

namespace {

// Module files larger than this are not read.
constexpr uintmax_t kMaxModuleFile = uintmax_t(64) << 20;
// Analyses of files kept at most; past it they are made afresh.
constexpr size_t kMaxKeptFiles = 64;

}  // namespace

bool Modules::exists(const std::string &path) const {
    if (open_(path)) return true;
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) <= kMaxModuleFile && !ec;
}

std::optional<std::string> Modules::find(const std::string &from, const std::string &module) const {
    // A relative module (`using x in .`) is always the host's.
    if (module.empty() || module[0] == '.') return std::nullopt;
    std::string relative = module;
    std::replace(relative.begin(), relative.end(), '.', '/');
    relative += ".ov";
    std::vector<std::filesystem::path> dirs{std::filesystem::path(from).parent_path()};
    for (const std::string &root : roots_) dirs.emplace_back(root);
    // The first hit wins, so dirs is in order of preference. For "lib.shapes" used in /w/a/main.ov
    // with the root /w, the paths tried are /w/a/lib/shapes.ov and /w/lib/shapes.ov.
    for (const std::filesystem::path &dir : dirs) {
        std::string path = (dir / relative).lexically_normal().string();
        if (exists(path)) return path;
    }
    return std::nullopt;
}

std::optional<View> Modules::view(const std::string &path, PositionEncoding e) {
    if (std::optional<View> open = open_(path)) return open;
    std::error_code ec;
    auto time = std::filesystem::last_write_time(path, ec);
    uintmax_t size = ec ? 0 : std::filesystem::file_size(path, ec);
    if (ec || size > kMaxModuleFile) return std::nullopt;
    auto kept = files_.find(path);
    if (kept == files_.end() || kept->second.time != time || kept->second.size != size) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A full store is emptied as a whole, which destroys the documents and analyses that
        // earlier views refer to, so a view of a kept file must not be held across later calls.
        if (files_.size() >= kMaxKeptFiles) files_.clear();
        File &f = files_[path];
        f.time = time;
        f.size = size;
        f.analysis = analyse(text, path, known_);
        f.doc = std::make_unique<Document>(std::move(text), 0);
        kept = files_.find(path);
    }
    // The edits are empty because the analysis was made from this very text, so its places need no
    // shifting.
    return View(*kept->second.analysis, *kept->second.doc, {}, e, path_to_uri(path));
}

std::vector<std::string> host_module_names(const std::string &module, const std::vector<std::string> &attributes,
                                           bool private_too) {
    py::object name = host::steal(PyUnicode_FromStringAndSize(module.data(), Py_ssize_t(module.size())));
    if (!name) {
        PyErr_Clear();
        return {};
    }
    py::object found = host::borrow(PyDict_GetItemWithError(PyImport_GetModuleDict(), name.ptr()));
    if (!found) {
        PyErr_Clear();
        // A module built into the host runs no code of its own when imported.
        PyObject *builtin = PySys_GetObject("builtin_module_names");  // borrowed
        // PySequence_Contains returns -1 on an error, so testing for 1 treats an error like a
        // missing name.
        if (!builtin || PySequence_Contains(builtin, name.ptr()) != 1) {
            PyErr_Clear();
            return {};
        }
        found = host::steal(PyImport_Import(name.ptr()));
        if (!found) {
            PyErr_Clear();
            return {};
        }
    }
    // The interactive loop's completion of "m.a.b." with m standing for the
    // module.
    py::dict ns;
    // A fixed name stands for the module so that its own dots do not count as attributes:
    // "os.path" with the attribute "join" gives the word "m.join.", or "m.join._" when private_too
    // is set.
    ns["m"] = found;
    std::string word = "m";
    for (const std::string &a : attributes) word += "." + a;
    word += private_too ? "._" : ".";
    return repl::complete(ns, word).names;
}

}  // namespace orvel::lsp
