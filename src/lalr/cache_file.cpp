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

std::string default_cache_dir() {
    const char *xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/lalr";
    std::string home;
    if (const char *h = std::getenv("HOME"); h && *h) {
        home = h;
    } else {
        struct passwd pw, *res = nullptr;
        char buf[4096];
        if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir) home = res->pw_dir;
    }
    if (home.empty()) return std::string();
    return home + "/.cache/lalr";
}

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

// The content of a regular file: mapped read-only with its pages populated
// in one go (cheaper at start-up than faulting in a fresh buffer), or read
// into `buffer` when it cannot be mapped.
class FileText {
public:
    bool open(const std::string &path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat st;
        bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (ok && st.st_size > 0) {
            void *p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (p != MAP_FAILED) {
                map_ = p;
                size_ = size_t(st.st_size);
            } else {
                ok = read_all(fd);
            }
        }
        ::close(fd);
        return ok;
    }
    ~FileText() {
        if (map_) ::munmap(map_, size_);
    }
    std::string_view text() const {
        return map_ ? std::string_view(static_cast<const char *>(map_), size_) : std::string_view(buffer_);
    }

private:
    bool read_all(int fd) {
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) buffer_.append(buf, size_t(n));
            else if (n == 0) return true;
            else if (errno != EINTR) return false;
        }
    }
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

bool write_all(int fd, const std::string &data) {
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
    if (known && file.text() == known->file_text) return LRTable::from_cache(std::move(grammar), known->decoded());
    std::optional<CacheData> data = parse_cache_data(file.text(), *grammar);
    if (!data || !data_is_valid(*grammar, *data)) return std::nullopt;
    return LRTable::from_cache(std::move(grammar), *data);
}

bool write_cache(const std::string &cache_dir, const std::string &cache_file, const LRTable &table) {
    if (cache_dir.empty() || !make_dirs(cache_dir)) return false;
    std::string text = serialize_table(table);
    std::string tmp = cache_dir + "/" + cache_file + ".tmpXXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write_all(fd, text);
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), (cache_dir + "/" + cache_file).c_str()) != 0) ok = false;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

}  // namespace lalr
