// Images: a program's data structures as bytes that a later run of the same
// build reads back instead of making them again (the lexer's compiled rules,
// the grammar model, the parse tables). Fields follow one another: numbers as 32-bit values in
// the machine's byte order (an image is read only by the build that wrote
// it, or refused), texts and lists as a count followed by their items.
#pragma once

#include <bitset>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace lalr {

class ImageWriter {
public:
    void number(uint32_t v) { bytes(&v, sizeof v); }
    void flag(bool b) { number(b ? 1 : 0); }
    void text(std::string_view s) {
        number(uint32_t(s.size()));
        out_.append(s);
    }
    template <size_t N>
    void set(const std::bitset<N> &s) {
        for (size_t i = 0; i < N; i += 32) number(uint32_t(((s >> i) & std::bitset<N>(0xffffffffu)).to_ulong()));
    }
    template <class List, class Item>
    void list(const List &items, Item &&item) {
        number(uint32_t(items.size()));
        for (const auto &x : items) item(x);
    }
    // A vector of plain values as its count and its bytes.
    template <class T>
    void array(const std::vector<T> &items) {
        static_assert(std::is_trivially_copyable_v<T>);
        number(uint32_t(items.size()));
        bytes(items.data(), items.size() * sizeof(T));
    }
    void bytes(const void *p, size_t n) { out_.append(static_cast<const char *>(p), n); }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// Reads what ImageWriter wrote; once a read runs past the end every later read
// gives zeros and `ok` is false.
class ImageReader {
public:
    explicit ImageReader(std::string_view in) : in_(in) {}
    bool ok() const { return ok_; }
    // Refuses the image.
    void fail() { ok_ = false; }
    bool at_end() const { return ok_ && in_.empty(); }

    uint32_t number() {
        uint32_t v = 0;
        bytes(&v, sizeof v);
        return v;
    }
    bool flag() { return number() != 0; }
    std::string_view text() { return take(number()); }
    template <size_t N>
    std::bitset<N> set() {
        std::bitset<N> s;
        for (size_t i = 0; i < N; i += 32) s |= std::bitset<N>(number()) << i;
        return s;
    }
    template <class T, class Item>
    std::vector<T> list(Item &&item) {
        uint32_t n = number();
        std::vector<T> out;
        if (n > in_.size()) ok_ = false;  // every item takes a byte at least
        if (!ok_) return out;
        out.reserve(n);
        for (uint32_t i = 0; i < n && ok_; ++i) out.push_back(item());
        return out;
    }
    // What ImageWriter::array wrote.
    template <class T>
    std::vector<T> array() {
        static_assert(std::is_trivially_copyable_v<T>);
        uint32_t n = number();
        std::vector<T> out;
        std::string_view s = take(size_t(n) * sizeof(T));
        if (!ok_) return out;
        out.resize(n);
        std::memcpy(out.data(), s.data(), s.size());
        return out;
    }
    std::string_view take(size_t n) {
        if (!ok_ || n > in_.size()) {
            ok_ = false;
            return {};
        }
        std::string_view s = in_.substr(0, n);
        in_.remove_prefix(n);
        return s;
    }
    void bytes(void *p, size_t n) {
        std::string_view s = take(n);
        if (ok_) std::memcpy(p, s.data(), n);
    }

private:
    std::string_view in_;
    bool ok_ = true;
};

}  // namespace lalr
