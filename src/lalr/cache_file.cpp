// The cache on disk: the per-user directory, file names, which directories
// and files are trusted, reading a file, and the write that puts a complete
// file in place or nothing.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "lalr/cache.h"

namespace lalr {

std::string user_cache_dir(std::string_view name) {
    std::string base;
    if (const char *xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        std::string home;
        if (const char *h = std::getenv("HOME"); h && *h) {
            home = h;
        } else {
            struct passwd pw, *res = nullptr;
            char buf[4096];
            if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir) home = res->pw_dir;
        }
        if (home.empty()) return std::string();
        base = home + "/.cache";
    }
    base += '/';
    base += name;
    return base;
}

std::string default_cache_dir() { return user_cache_dir("lalr"); }

std::string cache_file_name(std::string_view cache_id, int version, std::string_view hash) {
    std::string s(cache_id);
    s += '-';
    s += std::to_string(version);
    s += '-';
    s += hash;
    s += ".json";
    return s;
}

namespace {

// An open file descriptor, closed with its owner.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Whether a directory or file may be trusted with what a cache keeps: it
// belongs to the user running the program (the effective user, so that root
// trusts only what is root's) and neither its group nor others can write it.
// A cache that someone else can write could hand the program tables or code
// that mean something else than its source.
bool trusted(const struct stat &st) { return st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

// The directory `dir`, opened for the *at calls, when it is a trusted
// directory; -1 otherwise. Whatever the path's name resolves to is judged,
// so a link swapped in later cannot lead a read or write elsewhere.
int open_trusted_dir(const std::string &dir) {
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !trusted(st)) return -1;
    return fd.release();
}

// A path split at its last "/" into the directory and the file's name.
std::pair<std::string, std::string> split_path(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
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
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// A new file "<file>.tmp<pid>.<n>" in the directory `dirfd`, created
// exclusively and owner-only (a name left by an earlier process of the same
// id is passed over); its descriptor (or -1) and name. Only the user can
// make files in a trusted directory, so the name need not be hard to guess.
std::pair<int, std::string> create_temporary(int dirfd, const std::string &file) {
    static std::atomic<unsigned> counter{0};
    std::string prefix = file + ".tmp" + std::to_string(getpid()) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix + std::to_string(counter++);
        int fd = ::openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) return {fd, name};
        if (errno != EEXIST) break;
    }
    return {-1, std::string()};
}

}  // namespace

CacheFileReader::~CacheFileReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool CacheFileReader::open(const std::string &path) {
    auto [dir, name] = split_path(path);
    Fd dirfd(open_trusted_dir(dir));
    if (dirfd.get() < 0) return false;
    // Without blocking: an ordinary open of a FIFO waits for a writer.
    Fd fd(::openat(dirfd.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st;
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || !trusted(st))
        return false;
    size_ = size_t(st.st_size);
    fd_ = fd.release();
    return true;
}

bool CacheFileReader::read_into(char *out, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t got = ::read(fd_, out + done, n - done);
        if (got > 0) done += size_t(got);
        else if (got == 0 || errno != EINTR) break;
    }
    return done == n;
}

bool CacheFileReader::read(size_t n, std::string &out) {
    size_t at = out.size();
    out.resize(at + n);
    if (read_into(out.data() + at, n)) return true;
    out.resize(at);
    return false;
}

bool CacheFileReader::at_end() {
    char c;
    for (;;) {
        ssize_t got = ::read(fd_, &c, 1);
        if (got >= 0) return got == 0;
        if (errno != EINTR) return false;
    }
}

namespace {

// Whether the rest of `file` is `expected`, compared piece by piece as it is
// read, so that a file of the known text is never held whole. When it is
// not, `text` gets the part of the file read so far (the equal part and the
// piece that differs); false when the file cannot be read.
bool read_as(CacheFileReader &file, std::string_view expected, bool &same, std::string &text) {
    char piece[1 << 16];
    for (size_t at = 0; at < expected.size();) {
        size_t n = std::min(sizeof piece, expected.size() - at);
        if (!file.read_into(piece, n)) return false;
        if (std::memcmp(piece, expected.data() + at, n) != 0) {
            text.reserve(file.size());
            text.assign(expected.substr(0, at));
            text.append(piece, n);
            same = false;
            return true;
        }
        at += n;
    }
    same = true;
    return true;
}

}  // namespace

std::optional<LRTable> read_cache(const std::string &path, std::shared_ptr<const Grammar> grammar,
                                  const KnownTables *known) {
    CacheFileReader file;
    if (!file.open(path)) return std::nullopt;
    bool known_size = known && file.size() == known->file_text.size();
    if (!known_size && file.size() > max_cache_file_size(*grammar)) return std::nullopt;
    std::string text;
    bool same = false;
    if (known_size && !read_as(file, known->file_text, same, text)) return std::nullopt;
    if (!file.read(file.size() - (same ? file.size() : text.size()), text) || !file.at_end()) return std::nullopt;
    if (same) {
        if (std::optional<LRTable> table = LRTable::from_image(grammar, known->table_image, TableSource::Cache))
            return table;
        text = known->file_text;
    }
    std::optional<CacheData> data = parse_cache_data(text, *grammar);
    if (!data || !data_is_valid(*grammar, *data)) return std::nullopt;
    return LRTable::from_cache(std::move(grammar), *data);
}

bool remove_cache(const std::string &path) {
    auto [dir, name] = split_path(path);
    Fd dirfd(open_trusted_dir(dir));
    return dirfd.get() >= 0 && ::unlinkat(dirfd.get(), name.c_str(), 0) == 0;
}

bool write_cache(const std::string &cache_dir, const std::string &cache_file, const LRTable &table) {
    if (cache_dir.empty()) return false;
    return write_cache_file(cache_dir, cache_file, serialize_table(table));
}

std::optional<std::string> read_cache_file(const std::string &path, size_t max_size) {
    CacheFileReader file;
    std::string text;
    if (!file.open(path) || file.size() > max_size || !file.read(file.size(), text) || !file.at_end())
        return std::nullopt;
    return text;
}

bool write_cache_file(const std::string &dir, const std::string &file, std::string_view text) {
    if (dir.empty() || !make_dirs(dir)) return false;
    Fd dirfd(open_trusted_dir(dir));
    if (dirfd.get() < 0) return false;
    auto [fd, tmp] = create_temporary(dirfd.get(), file);
    if (fd < 0) return false;
    bool ok = write_all(fd, text);
    if (::close(fd) != 0) ok = false;
    if (ok && ::renameat(dirfd.get(), tmp.c_str(), dirfd.get(), file.c_str()) != 0) ok = false;
    if (!ok) ::unlinkat(dirfd.get(), tmp.c_str(), 0);
    return ok;
}

}  // namespace lalr
