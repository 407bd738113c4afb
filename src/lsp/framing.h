// The framing of the language server protocol: each message is a header
// block of "Name: value" lines ended by an empty line, then a body of exactly
// Content-Length bytes.
//
//   Content-Length: 52\r\n
//   \r\n
//   {"jsonrpc":"2.0","id":1,"method":"shutdown"}
//
// Header names are matched without regard to case; other headers
// (Content-Type) are read and ignored. A line may end in "\n" alone.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::lsp {

// One frame taken from the stream: a body, or the reason why the header block
// before it made no sense (the block has then been dropped, and reading goes
// on after it).
struct Frame {
    std::string body;
    std::string error;  // empty for a body
};

// Splits a byte stream into frames. Bytes are fed as they arrive; `next`
// gives each complete frame once. Memory stays bounded whatever arrives: a
// header block longer than kMaxHeader is dropped as an error, and the body of
// a frame longer than kMaxBody is skipped as it arrives, without being kept.
class MessageReader {
public:
    static constexpr size_t kMaxHeader = 64 * 1024;
    static constexpr size_t kMaxBody = size_t(256) << 20;

    void feed(std::string_view bytes);
    // The next complete frame, or nothing until more bytes are fed.
    std::optional<Frame> next();
    // Whether bytes of an incomplete frame are waiting.
    bool pending() const { return buffer_.size() > start_ || skip_ > 0 || body_size_.has_value(); }

private:
    // A frame whose header has been read and whose body is awaited.
    std::optional<size_t> body_size_;
    // Bytes of an over-long body still to be dropped as they arrive.
    size_t skip_ = 0;
    std::string buffer_;
    size_t start_ = 0;  // where the unread bytes of buffer_ begin
};

// The frame of a message body.
std::string frame(std::string_view body);

}  // namespace orvel::lsp
