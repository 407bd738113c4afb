/*
 * Cuts an incoming byte stream into message bodies and puts the header before outgoing ones. feed
 * appends to one buffer, and next consumes it by moving start_ forward. next first drops what is
 * left of an over-long body, then hands out an awaited body, and only then looks for a header. One
 * feed can complete several frames, so next has to be called until it returns nothing.
 */
#include "lsp/framing.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace orvel::lsp {

namespace {

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The end of the header block that starts `s` (the offset just past its
// empty line), or npos while it is incomplete.
size_t header_end(std::string_view s) {
    // In "A: 1\r\n\r\n" the first line break is at 5 and the next line is just "\r\n", so the
    // result is 8. A final "\r" alone is not enough: the block stays incomplete until its "\n"
    // arrives.
    for (size_t at = s.find('\n'); at != std::string_view::npos; at = s.find('\n', at + 1)) {
        size_t next = at + 1;
        if (next < s.size() && s[next] == '\n') return next + 1;
        if (next + 1 < s.size() && s[next] == '\r' && s[next + 1] == '\n') return next + 2;
    }
    return std::string_view::npos;
}

// The body size that a header block declares, or the reason it declares none.
struct Declared {
    size_t size = 0;
    std::string error;
};

Declared declared_size(std::string_view block) {
    std::optional<size_t> size;
    while (!block.empty()) {
        size_t eol = block.find('\n');
        std::string_view line = trim(block.substr(0, eol));
        block.remove_prefix(eol == std::string_view::npos ? block.size() : eol + 1);
        if (line.empty()) continue;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) return {0, "a header line has no \":\""};
        if (!same_name(trim(line.substr(0, colon)), "Content-Length")) continue;
        std::string_view value = trim(line.substr(colon + 1));
        size_t n = 0;
        // An unsigned from_chars takes no sign and no blanks, and reports overflow through ec. The
        // test of end refuses trailing text, as in "52x".
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        if (value.empty() || ec != std::errc() || end != value.data() + value.size())
            return {0, "Content-Length is not a number"};
        size = n;
    }
    if (!size) return {0, "the header has no Content-Length"};
    return {*size, {}};
}

}  // namespace

void MessageReader::feed(std::string_view bytes) {
    // Erasing only once at least half the buffer is read keeps the copying small: with 60 of 100
    // bytes read, 40 move.
    if (start_ > 0 && start_ * 2 >= buffer_.size()) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<Frame> MessageReader::next() {
    for (;;) {
        std::string_view unread = std::string_view(buffer_).substr(start_);
        if (skip_ > 0) {
            size_t dropped = std::min(skip_, unread.size());
            skip_ -= dropped;
            start_ += dropped;
            // With 300 bytes to skip and 100 unread, 200 stay for later calls. At 0 the loop
            // starts again, since the next frame may already be buffered.
            if (skip_ > 0) return std::nullopt;
            continue;
        }
        if (body_size_) {
            if (unread.size() < *body_size_) return std::nullopt;
            Frame f{std::string(unread.substr(0, *body_size_)), {}};
            start_ += *body_size_;
            body_size_.reset();
            return f;
        }
        // Line breaks between frames are no header.
        size_t blank = 0;
        while (blank < unread.size() && (unread[blank] == '\r' || unread[blank] == '\n')) ++blank;
        start_ += blank;
        unread.remove_prefix(blank);
        if (unread.empty()) {
            buffer_.clear();
            start_ = 0;
            return std::nullopt;
        }
        size_t end = header_end(unread);
        if (end == std::string_view::npos) {
            if (unread.size() <= kMaxHeader) return std::nullopt;
            start_ = buffer_.size();
            return Frame{{}, "the header is longer than " + std::to_string(kMaxHeader) + " bytes"};
        }
        Declared d = declared_size(unread.substr(0, end));
        // The header is consumed before its error is looked at, so the next call does not meet the
        // same block again.
        start_ += end;
        if (!d.error.empty()) return Frame{{}, d.error};
        if (d.size > kMaxBody) {
            skip_ = d.size;
            return Frame{{}, "the message is longer than " + std::to_string(kMaxBody) + " bytes"};
        }
        // No return here: the next turn takes the body at once if it is already buffered, else
        // body_size_ keeps its length for a later call.
        body_size_ = d.size;
    }
}

std::string frame(std::string_view body) {
    std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out.append(body);
    return out;
}

}  // namespace orvel::lsp
