// The cache on disk: the per-user directory, file names, reading a file,
// and the write that puts a complete file in place or nothing.
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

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

// A cache file: opened without blocking whatever the path names (an ordinary
// open of a FIFO waits for a writer), and judged by `fstat` before a byte is
// read. Only a regular file is opened further; its content is mapped
// read-only with its pages populated in one go (cheaper at start-up than
// faulting in a fresh buffer), or read into a buffer when it cannot be mapped.
class FileText {
public:
    FileText() = default;
    FileText(const FileText &) = delete;
    FileText &operator=(const FileText &) = delete;
    ~FileText() {
        if (map_) ::munmap(map_, size_);
        if (fd_ >= 0) ::close(fd_);
    }

    // False when the path names no regular file (or cannot be opened).
    bool open(const std::string &path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd_ < 0) return false;
        struct stat st;
        if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
        size_ = size_t(st.st_size);
        return true;
    }
    size_t size() const { return size_; }

    // Loads the content of an open file; false when it cannot be read.
    bool load() {
        if (size_ == 0) return true;
        void *p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd_, 0);
        if (p != MAP_FAILED) {
            map_ = p;
            return true;
        }
        return read_all();
    }
    std::string_view text() const {
        return map_ ? std::string_view(static_cast<const char *>(map_), size_) : std::string_view(buffer_);
    }

private:
    // Reads at most the size that `fstat` gave: a file that grows meanwhile
    // is judged by that much (and then fails validation).
    bool read_all() {
        buffer_.resize(size_);
        size_t done = 0;
        while (done < size_) {
            ssize_t n = ::read(fd_, buffer_.data() + done, size_ - done);
            if (n > 0) done += size_t(n);
            else if (n == 0) break;
            else if (errno != EINTR) return false;
        }
        buffer_.resize(done);
        return true;
    }
    int fd_ = -1;
    void *map_ = nullptr;
    size_t size_ = 0;
    std::string buffer_;
};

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

}  // namespace

std::optional<LRTable> read_cache(const std::string &path, std::shared_ptr<const Grammar> grammar,
                                  const KnownTables *known) {
    FileText file;
    if (!file.open(path)) return std::nullopt;
    bool known_size = known && file.size() == known->file_text.size();
    if (!known_size && file.size() > max_cache_file_size(*grammar)) return std::nullopt;
    if (!file.load()) return std::nullopt;
    if (known && file.text() == known->file_text) return LRTable::from_cache(std::move(grammar), known->decoded());
    std::optional<CacheData> data = parse_cache_data(file.text(), *grammar);
    if (!data || !data_is_valid(*grammar, *data)) return std::nullopt;
    return LRTable::from_cache(std::move(grammar), *data);
}

bool remove_cache(const std::string &path) { return ::unlink(path.c_str()) == 0; }

bool write_cache(const std::string &cache_dir, const std::string &cache_file, const LRTable &table) {
    if (cache_dir.empty()) return false;
    return write_cache_file(cache_dir, cache_file, serialize_table(table));
}

std::optional<std::string> read_cache_file(const std::string &path, size_t max_size) {
    FileText file;
    if (!file.open(path) || file.size() > max_size || !file.load()) return std::nullopt;
    return std::string(file.text());
}

bool write_cache_file(const std::string &dir, const std::string &file, std::string_view text) {
    if (dir.empty() || !make_dirs(dir)) return false;
    std::string tmp = dir + "/" + file + ".tmpXXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write_all(fd, text);
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), (dir + "/" + file).c_str()) != 0) ok = false;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

}  // namespace lalr
