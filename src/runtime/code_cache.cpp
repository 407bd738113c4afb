#include "runtime/code_cache.h"

#include <fcntl.h>
#include <marshal.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/sha.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/interpreter.h"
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

// The entry's file: named by the SHA-1 of the file's absolute path and the
// compile name, so that files of the same relative name in different
// directories keep entries of their own.
std::string entry_path(const std::string &dir, const std::string &name) {
    std::error_code ec;
    std::string absolute = std::filesystem::absolute(name, ec).string();
    if (ec) absolute = name;
    return dir + "/" + hex(sha1(absolute + '\0' + name)) + ".code";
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

bool read_file(const std::string &path, std::string &out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char buf[65536];
    while (ok) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) out.append(buf, size_t(n));
        else if (n == 0) break;
        else if (errno != EINTR) ok = false;
    }
    ::close(fd);
    return ok;
}

// mkdir -p with mode 0700 for every directory it creates.
bool make_dirs(const std::string &dir) {
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        std::string prefix = dir.substr(0, pos);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(size_t(n));
    }
    return true;
}

bool writing_allowed() {
    PyObject *flag = PySys_GetObject("dont_write_bytecode");  // borrowed
    if (!flag) return true;
    int set = PyObject_IsTrue(flag);
    if (set < 0) PyErr_Clear();
    return set == 0;
}

}  // namespace

std::string directory() {
    const char *xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/orvel";
    std::string home;
    if (const char *h = std::getenv("HOME"); h && *h) {
        home = h;
    } else {
        struct passwd pw, *res = nullptr;
        char buf[4096];
        if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir) home = res->pw_dir;
    }
    if (home.empty()) return std::string();
    return home + "/.cache/orvel";
}

py::object find(std::string_view text, const std::string &name) {
    std::string dir = directory();
    if (dir.empty()) return py::object();
    std::string entry;
    std::string_view parts[kPartCount];
    if (!read_file(entry_path(dir, name), entry) || !split(entry, parts)) return py::object();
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

    if (!make_dirs(dir)) return;
    std::string path = entry_path(dir, name);
    std::string tmp = path + ".tmpXXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return;
    bool ok = write_all(fd, entry);
    if (::close(fd) != 0) ok = false;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) ::unlink(tmp.c_str());
}

}  // namespace orvel::code_cache
