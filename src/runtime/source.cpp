/*
 * Reads program text from a path or from descriptor 0 and turns failures into HostError values
 * worded like the host's own exceptions. Both readers collect the raw bytes through read_all;
 * orvel source is then validated as UTF-8, and source from a path also has its line ends
 * normalised. Host source is returned as the bytes were read. Operating-system failures go through
 * os_error, which picks the exception type by error number and quotes a path, if given, by
 * decoding it and escaping what cannot be shown. No state is kept between calls.
 */
#include "runtime/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace orvel {

namespace {

// ---------------------------------------------------------------------------
// Host-style error texts

// Decodes UTF-8 as the host decodes its command-line words: a byte that does
// not start a well-formed sequence stands for the lone surrogate U+DC80+byte.
std::vector<uint32_t> decode_lossless(std::string_view s) {
    std::vector<uint32_t> out;
    const auto *b = reinterpret_cast<const unsigned char *>(s.data());
    size_t n = s.size(), i = 0;
    // The bound is tested before the byte is read, so a sequence cut off by the end of the string
    // falls through to the surrogate branch.
    auto cont = [&](size_t k) { return i + k < n && (b[i + k] & 0xC0) == 0x80; };
    while (i < n) {
        unsigned c = b[i];
        if (c < 0x80) {
            out.push_back(c);
            ++i;
        } else if (c >= 0xC2 && c <= 0xDF && cont(1)) {
            // The bytes C3 A9 give (3 << 6) | 0x29 = 0xE9.
            out.push_back(((c & 0x1F) << 6) | (b[i + 1] & 0x3F));
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2) &&
                   !(c == 0xE0 && b[i + 1] < 0xA0) && !(c == 0xED && b[i + 1] >= 0xA0)) {
            // The condition has refused E0 with a second byte below A0, an overlong form of
            // something under U+0800, and ED with A0 or above, which would encode a surrogate.
            out.push_back(((c & 0x0F) << 12) | ((b[i + 1] & 0x3F) << 6) | (b[i + 2] & 0x3F));
            i += 3;
        } else if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3) &&
                   !(c == 0xF0 && b[i + 1] < 0x90) && !(c == 0xF4 && b[i + 1] >= 0x90)) {
            // F0 followed by less than 90 would be overlong, and F4 followed by 90 or more would
            // pass U+10FFFF, so neither gets here.
            out.push_back(((c & 0x07) << 18) | ((b[i + 1] & 0x3F) << 12) |
                          ((b[i + 2] & 0x3F) << 6) | (b[i + 3] & 0x3F));
            i += 4;
        } else {
            // Only one byte is consumed, so decoding resumes at the very next one. Byte FF becomes
            // U+DCFF; as encoded surrogates are refused above, such a value can only come from a
            // stray byte.
            out.push_back(0xDC00 + c);
            ++i;
        }
    }
    return out;
}

// Surrogates are not checked for here; host_repr passes only code points that printable accepts or
// that are its quote or a backslash.
void append_utf8(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Whether the host prints the character as it is in a string's repr: not
// for controls, format characters, separators other than the blank,
// surrogates, private-use characters and non-characters.
bool printable(uint32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) return false;
    if ((c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F || c == 0x8E2 ||
        c == 0x1680 || c == 0x180E)
        return false;
    if ((c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
        (c >= 0x205F && c <= 0x206F) || c == 0x3000)
        return false;
    // The last test ignores the plane bits, so it matches the final two code points of every
    // plane: 0x1FFFF & 0xFFFE is 0xFFFE.
    if ((c >= 0xD800 && c <= 0xF8FF) || (c >= 0xFDD0 && c <= 0xFDEF) || c == 0xFEFF ||
        (c >= 0xFFF9 && c <= 0xFFFB) || (c & 0xFFFE) == 0xFFFE)
        return false;
    if (c == 0x110BD || c == 0x110CD || (c >= 0x1BCA0 && c <= 0x1BCA3) ||
        (c >= 0x1D173 && c <= 0x1D17A) || c >= 0xE0000)
        return false;
    return true;
}

// The host's repr of a string given as bytes (a path from the command line).
std::string host_repr(std::string_view bytes) {
    std::vector<uint32_t> cps = decode_lossless(bytes);
    bool single = false, dbl = false;
    for (uint32_t c : cps) {
        single = single || c == '\'';
        dbl = dbl || c == '"';
    }
    // Double quotes are used only when the text holds a single quote and no double one: it's
    // becomes "it's", while a text with both keeps single quotes and escapes the inner ones.
    char quote = single && !dbl ? '"' : '\'';
    std::string out(1, quote);
    char buf[16];
    for (uint32_t c : cps) {
        if (c == uint32_t(quote) || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (printable(c)) {
            append_utf8(out, c);
        } else {
            if (c <= 0xFF) std::snprintf(buf, sizeof buf, "\\x%02x", c);
            else if (c <= 0xFFFF) std::snprintf(buf, sizeof buf, "\\u%04x", c);
            else std::snprintf(buf, sizeof buf, "\\U%08x", c);
            out += buf;
        }
    }
    out += quote;
    return out;
}

// The host's exception for an operating-system error number.
const char *os_error_type(int err) {
    // An error number without a case here, such as EIO, gets the base type OSError.
    switch (err) {
    case ENOENT: return "FileNotFoundError";
    case EISDIR: return "IsADirectoryError";
    case ENOTDIR: return "NotADirectoryError";
    case EACCES:
    case EPERM: return "PermissionError";
    case EEXIST: return "FileExistsError";
    case EINTR: return "InterruptedError";
    case EAGAIN:
    case EALREADY:
    case EINPROGRESS: return "BlockingIOError";
    case EPIPE:
    case ESHUTDOWN: return "BrokenPipeError";
    case ECHILD: return "ChildProcessError";
    case ECONNABORTED: return "ConnectionAbortedError";
    case ECONNREFUSED: return "ConnectionRefusedError";
    case ECONNRESET: return "ConnectionResetError";
    case ESRCH: return "ProcessLookupError";
    case ETIMEDOUT: return "TimeoutError";
    default: return "OSError";
    }
}

// "[Errno 2] No such file or directory: 'x.ov'", as the host words it.
}  // namespace

// Without a path the message ends after the system's text. The function has external linkage
// because the run modes raise it too when printing fails.
HostError os_error(int err, const std::string *path) {
    std::string text = "[Errno " + std::to_string(err) + "] " + std::strerror(err);
    if (path) text += ": " + host_repr(*path);
    return HostError(os_error_type(err), text);
}

namespace {

// The first problem of `data` as UTF-8, worded as the host's decoder words it.
std::optional<std::string> utf8_problem(std::string_view data) {
    const auto *s = reinterpret_cast<const unsigned char *>(data.data());
    size_t n = data.size(), i = 0;
    // Unlike the helper in decode_lossless this one has no bound check, so avail must be tested
    // before each call.
    auto cont = [&](size_t k) { return (s[i + k] & 0xC0) == 0x80; };
    while (i < n) {
        // Skips eight ASCII bytes at a time: the mask picks the top bit of each byte, and memcpy
        // allows any alignment.
        if (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, s + i, 8);
            if (!(w & 0x8080808080808080ull)) {
                i += 8;
                continue;
            }
        }
        unsigned c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t avail = n - i;
        // 0: the data ends inside the sequence; 1: invalid start byte;
        // k >= 2: byte k of the sequence is not a valid continuation.
        int kind = -1;
        // 80 to BF are continuation bytes, and C0 and C1 could only begin overlong forms.
        if (c < 0xC2) {
            kind = 1;
        } else if (c < 0xE0) {
            if (avail < 2) kind = 0;
            else if (!cont(1)) kind = 2;
            else i += 2;
        } else if (c < 0xF0) {
            // The second byte is judged even when the third is absent, so a wrong one is reported
            // as such and not as the end of the data. ED A0 is refused here as the start of a
            // surrogate.
            bool bad2 = avail >= 2 && (!cont(1) || (s[i + 1] < 0xA0 ? c == 0xE0 : c == 0xED));
            if (avail < 3) kind = bad2 ? 2 : 0;
            else if (bad2) kind = 2;
            else if (!cont(2)) kind = 3;
            else i += 3;
        } else if (c < 0xF5) {
            bool bad2 = avail >= 2 && (!cont(1) || (s[i + 1] < 0x90 ? c == 0xF0 : c == 0xF4));
            // The earliest wrong byte wins over truncation: F0 9F 41 at the end of the data gives
            // kind 3, whereas F0 9F alone gives 0.
            if (avail < 4) kind = bad2 ? 2 : (avail == 3 && !cont(2)) ? 3 : 0;
            else if (bad2) kind = 2;
            else if (!cont(2)) kind = 3;
            else if (!cont(3)) kind = 4;
            else i += 4;
        } else {
            kind = 1;
        }
        // A negative kind means that the sequence was valid and i has already moved past it.
        if (kind < 0) continue;
        // The end is exclusive and leaves out the offending continuation byte: E2 82 41 at
        // position 0 gives kind 3 and end 2, reported as bytes 0-1.
        size_t end = kind == 0 ? n : kind == 1 ? i + 1 : i + size_t(kind) - 1;
        const char *reason = kind == 0   ? "unexpected end of data"
                             : kind == 1 ? "invalid start byte"
                                         : "invalid continuation byte";
        char buf[160];
        if (end == i + 1)
            std::snprintf(buf, sizeof buf, "'utf-8' codec can't decode byte 0x%02x in position %zu: %s",
                          c, i, reason);
        else
            std::snprintf(buf, sizeof buf,
                          "'utf-8' codec can't decode bytes in position %zu-%zu: %s", i, end - 1,
                          reason);
        return std::string(buf);
    }
    return std::nullopt;
}

void check_utf8(std::string_view data) {
    if (auto problem = utf8_problem(data)) throw HostError("UnicodeDecodeError", *problem);
}

// Reads `fd` to its end; `size_hint` bytes are expected.
std::string read_all(int fd, size_t size_hint, const std::string *path) {
    std::string data;
    // The extra byte leaves room for the read that returns 0, so a file of the expected size is
    // read without growing the buffer.
    data.resize(size_hint + 1);
    size_t used = 0;
    for (;;) {
        // The size is only a hint: with a hint of 0 the buffer goes from 1 byte to 65536 and then
        // doubles, and a file that grew meanwhile is still read to its end.
        if (used == data.size()) data.resize(data.size() < 65536 ? 65536 : data.size() * 2);
        ssize_t got = ::read(fd, data.data() + used, data.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            // A failed read names the path only when the descriptor turns out to be a directory.
            throw os_error(err, err == EISDIR ? path : nullptr);
        }
        if (got == 0) break;
        used += size_t(got);
    }
    data.resize(used);
    return data;
}

// CR LF and a lone CR become LF, as for a file read as text.
void translate_line_ends(std::string &s) {
    size_t r = s.find('\r');
    if (r == std::string::npos) return;
    size_t w = r;
    // Rewrites in place; w never passes i, so no unread byte is overwritten. "a\r\nb\rc" shrinks
    // from six bytes to the five of "a\nb\nc".
    for (size_t i = r; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\r') {
            s[w++] = '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            s[w++] = c;
        }
    }
    s.resize(w);
}

}  // namespace

std::string read_source_file(const std::string &path, SourceKind kind) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw os_error(errno, &path);
    // Zeroed so that, if fstat fails, the mode matches neither a directory nor a regular file and
    // the size hint is 0.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        // Opening a directory for reading succeeds, so it has to be refused here, with the path in
        // the message.
        throw os_error(EISDIR, &path);
    }
    std::string data;
    try {
        data = read_all(fd, S_ISREG(st.st_mode) ? size_t(st.st_size) : 0, &path);
    } catch (...) {
        ::close(fd);
        // The descriptor is a plain integer with no owner, so it is closed on this path as well
        // before the error goes on.
        throw;
    }
    ::close(fd);
    if (kind == SourceKind::Host) return data;
    // Checked before line ends are translated, so that the positions in an error count the bytes
    // of the file itself.
    check_utf8(data);
    translate_line_ends(data);
    return data;
}

std::string read_standard_input(SourceKind kind) {
    // Descriptor 0 may be closed when the process starts; that is reported as the host's error for
    // reading from None.
    if (::fcntl(0, F_GETFD) < 0 && errno == EBADF)
        throw HostError("AttributeError", "'NoneType' object has no attribute 'read'");
    struct stat st {};
    // Only redirection from a regular file gives a useful size; a pipe or a terminal starts from
    // 0.
    size_t hint = ::fstat(0, &st) == 0 && S_ISREG(st.st_mode) ? size_t(st.st_size) : 0;
    std::string data = read_all(0, hint, nullptr);
    // The host reads its standard input without translating line ends.
    if (kind == SourceKind::Orvel) check_utf8(data);
    // Carriage returns are therefore still in the text, whichever kind was asked for.
    return data;
}

}  // namespace orvel
