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
// as a 4-byte little-endian length followed by its bytes, in this order:
// orvel's version, the host's magic number, the SHA-1 of the source, the
// compile name, the SHA-1 of the marshalled code, the marshalled code. The
// key's parts come first, so that the reader knows the header a valid entry
// must begin with (everything before the code's hash) and compares it before
// it reads the code.
constexpr std::string_view kMagic = "orvel compiled code\n";
constexpr size_t kLengthSize = 4;

// The most bytes of marshalled code an entry holds for a source of
// `source_size` bytes: a fixed allowance for the module's own code object,
// and a generous one per source byte (ordinary programs compile to 2 to 20
// bytes of code per byte of source; the terse `$a;` gives 17). The writer
// keeps no code above it, so a longer entry is none it wrote and is not
// read. Code can outgrow it only where it grows faster than the source, as
// with functions nested hundreds deep (each one's qualified name spells out
// all the enclosing ones): such a file is compiled at every run.
constexpr size_t kCodeAllowance = 64 << 10;
constexpr size_t kCodePerSourceByte = 64;
size_t max_code_size(size_t source_size) { return kCodeAllowance + kCodePerSourceByte * source_size; }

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

void put_length(std::string &out, size_t n) {
    for (size_t i = 0; i < kLengthSize; ++i) out += char(n >> (8 * i) & 0xff);
}

size_t get_length(std::string_view bytes) {
    size_t n = 0;
    for (size_t i = 0; i < kLengthSize; ++i) n |= size_t(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return n;
}

void put_part(std::string &out, std::string_view part) {
    put_length(out, part.size());
    out += part;
}

// The header of the entry for `text` compiled under `name`: the magic line
// and the key's parts.
std::string header(std::string_view text, const std::string &name) {
    std::string out(kMagic);
    put_part(out, VERSION);
    put_part(out, host_magic());
    put_part(out, sha1(text));
    put_part(out, name);
    return out;
}

// What follows the header: the code's hash, then the code's length.
constexpr size_t kCodeHashPart = kLengthSize + SHA_DIGEST_LENGTH;
constexpr size_t kTrailerStart = kCodeHashPart + kLengthSize;

// The marshalled code of a valid entry for `expected_header` in `file`, read
// in steps: the size first (the header, the code's hash and at most the
// code the writer keeps for the source), then the header, then the code.
std::optional<std::string> read_code(lalr::CacheFileReader &file, const std::string &expected_header,
                                     size_t source_size) {
    size_t fixed = expected_header.size() + kTrailerStart;
    if (file.size() < fixed || file.size() - fixed > max_code_size(source_size)) return std::nullopt;
    std::string head;
    if (!file.read(fixed, head) || std::string_view(head).substr(0, expected_header.size()) != expected_header)
        return std::nullopt;
    std::string_view trailer = std::string_view(head).substr(expected_header.size());
    size_t code_size = file.size() - fixed;
    if (get_length(trailer) != SHA_DIGEST_LENGTH || get_length(trailer.substr(kCodeHashPart)) != code_size)
        return std::nullopt;
    std::string code;
    if (!file.read(code_size, code) || !file.at_end()) return std::nullopt;
    if (sha1(code) != trailer.substr(kLengthSize, SHA_DIGEST_LENGTH)) return std::nullopt;
    return code;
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
    lalr::CacheFileReader file;
    if (!file.open(dir + "/" + entry_file(name))) return py::object();
    std::optional<std::string> marshalled = read_code(file, header(text, name), text.size());
    if (!marshalled) return py::object();
    host::CollectorPause pause;
    py::object code = host::steal(
        PyMarshal_ReadObjectFromString(marshalled->data(), Py_ssize_t(marshalled->size())));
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
    if (marshalled.size() > max_code_size(text.size()) || marshalled.size() > UINT32_MAX) return;
    std::string entry = header(text, name);
    put_part(entry, sha1(marshalled));
    put_part(entry, marshalled);
    lalr::write_cache_file(dir, entry_file(name), entry);
}

}  // namespace orvel::code_cache
