// Small operations on source text shared by the front end: characters of
// UTF-8 text (columns count characters, not bytes), the byte order mark
// before a source, and the "$" that marks a member of "self".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvel {

// Whether the byte `c` continues a UTF-8 sequence rather than starting a
// character.
inline bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// The number of characters in the first `bytes` bytes of `s`.
inline size_t char_count(std::string_view s, size_t bytes = std::string_view::npos) {
    size_t n = 0;
    for (size_t i = 0; i < bytes && i < s.size(); ++i) n += !utf8_continuation(s[i]);
    return n;
}

// The byte offset of the character `chars` characters into `s` (its size
// when it has fewer).
inline size_t char_offset(std::string_view s, size_t chars) {
    size_t i = 0;
    for (; i < s.size() && chars > 0; --chars)
        for (++i; i < s.size() && utf8_continuation(s[i]);) ++i;
    return i;
}

// U+FEFF, the byte order mark, in UTF-8. Some editors write it at the start
// of a file; it is no part of the program.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// `source` from the character after the byte order mark at its very start;
// `source` itself when it has none.
inline std::string_view skip_byte_order_mark(std::string_view source) {
    return source.starts_with(kByteOrderMark) ? source.substr(kByteOrderMark.size()) : source;
}

// A name without its "$" signs: `$x` is the member x of "self".
inline std::string without_dollar(std::string_view name) {
    std::string plain;
    plain.reserve(name.size());
    for (char c : name)
        if (c != '$') plain += c;
    return plain;
}

}  // namespace orvel
