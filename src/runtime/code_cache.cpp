#include "runtime/code_cache.h"

#include <marshal.h>

#include <openssl/sha.h>

#include <cstdint>
#include <filesystem>
#include <optional>

#include "host/interpreter.h"
#include "lalr/cache.h"
#include "runtime/main.h"

namespace orvel::code_cache {

namespace py = pybind11;

namespace {

// An entry: the magic line, then the parts of the key and the code, each
// as a 4-byte little-endian length followed by its bytes.
constexpr std::string_view kMagic = "orvel compiled code\n";

enum Part : size_t { kVersion, kHostMagic, kSourceHash, kName, kCodeHash, kCode, kPartCount };

std::string sha1(std::string_view data) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char *>(data.data()), data.size(), digest);
    return std::string(reinterpret_cast<const char *>(digest), sizeof digest);
}

std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

std::string host_magic() {
    long magic = PyImport_GetMagicNumber();
    std::string out;
    for (int i = 0; i < 4; ++i) out += char((unsigned long)magic >> (8 * i) & 0xff);
    return out;
}

// The entry's file name: the SHA-1 of the file's absolute path and the
// compile name, so that files of the same relative name in different
// directories keep entries of their own.
std::string entry_file(const std::string &name) {
    std::error_code ec;
    std::string absolute = std::filesystem::absolute(name, ec).string();
    if (ec) absolute = name;
    return hex(sha1(absolute + '\0' + name)) + ".code";
}

void put_part(std::string &out, std::string_view part) {
    uint32_t n = uint32_t(part.size());
    for (int i = 0; i < 4; ++i) out += char(n >> (8 * i) & 0xff);
    out += part;
}

// Splits an entry into its parts; false for anything else.
bool split(std::string_view entry, std::string_view (&parts)[kPartCount]) {
    if (entry.substr(0, kMagic.size()) != kMagic) return false;
    entry.remove_prefix(kMagic.size());
    for (std::string_view &part : parts) {
        if (entry.size() < 4) return false;
        uint32_t n = 0;
        for (int i = 0; i < 4; ++i) n |= uint32_t(static_cast<unsigned char>(entry[size_t(i)])) << (8 * i);
        entry.remove_prefix(4);
        if (entry.size() < n) return false;
        part = entry.substr(0, n);
        entry.remove_prefix(n);
    }
    return entry.empty();
}

bool writing_allowed() {
    PyObject *flag = PySys_GetObject("dont_write_bytecode");  // borrowed
    if (!flag) return true;
    int set = PyObject_IsTrue(flag);
    if (set < 0) PyErr_Clear();
    return set == 0;
}

}  // namespace

std::string directory() { return lalr::user_cache_dir("orvel"); }

py::object find(std::string_view text, const std::string &name) {
    std::string dir = directory();
    if (dir.empty()) return py::object();
    std::optional<std::string> entry = lalr::read_cache_file(dir + "/" + entry_file(name));
    std::string_view parts[kPartCount];
    if (!entry || !split(*entry, parts)) return py::object();
    if (parts[kVersion] != VERSION || parts[kHostMagic] != host_magic() || parts[kName] != name ||
        parts[kSourceHash] != sha1(text) || parts[kCodeHash] != sha1(parts[kCode]))
        return py::object();
    host::CollectorPause pause;
    py::object code = host::steal(
        PyMarshal_ReadObjectFromString(parts[kCode].data(), Py_ssize_t(parts[kCode].size())));
    if (!code || !PyCode_Check(code.ptr())) {
        PyErr_Clear();
        return py::object();
    }
    return code;
}

void store(std::string_view text, const std::string &name, py::handle code) {
    std::string dir = directory();
    if (dir.empty() || !writing_allowed()) return;
    py::object data = host::steal(PyMarshal_WriteObjectToString(code.ptr(), Py_MARSHAL_VERSION));
    char *bytes = nullptr;
    Py_ssize_t size = 0;
    if (!data || PyBytes_AsStringAndSize(data.ptr(), &bytes, &size) < 0) {
        PyErr_Clear();
        return;
    }
    std::string_view marshalled(bytes, size_t(size));
    std::string entry(kMagic);
    std::string_view parts[kPartCount];
    std::string magic = host_magic(), source_hash = sha1(text), code_hash = sha1(marshalled);
    parts[kVersion] = VERSION;
    parts[kHostMagic] = magic;
    parts[kSourceHash] = source_hash;
    parts[kName] = name;
    parts[kCodeHash] = code_hash;
    parts[kCode] = marshalled;
    for (std::string_view part : parts) put_part(entry, part);

    lalr::write_cache_file(dir, entry_file(name), entry);
}

}  // namespace orvel::code_cache
