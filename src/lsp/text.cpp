/*
 * Converts between byte offsets in UTF-8 text and the line and character positions of the
 * protocol. A line index records where each line starts; a position is resolved by picking its
 * line and then counting code units along that line's content, and an offset takes the reverse
 * path. Documents pair a text with its index and rebuild the index after each change, since the
 * index keeps offsets but not the text. The cursor shortens the counting for offsets that advance
 * along one line.
 */
#include "lsp/text.h"

#include <algorithm>
#include <stdexcept>

namespace orvel::lsp {

namespace {

// The lead bytes of UTF-8: the bits that tell a sequence's length.
struct Lead {
    unsigned char mask, value;
    size_t length;
};
// The masks widen by one bit per entry, so a lead byte matches at most one: 0xe2 & 0xe0 is 0xe0,
// not 0xc0, but 0xe2 & 0xf0 is 0xe0, giving length 3. Continuation bytes match none.
constexpr Lead kLeads[] = {{0x80, 0x00, 1}, {0xe0, 0xc0, 2}, {0xf0, 0xe0, 3}, {0xf8, 0xf0, 4}};

// The byte length of the character at the start of `s` (1 for a byte that
// starts no well-formed sequence).
size_t char_length(std::string_view s) {
    // `s` must not be empty. Returning at least 1 is what keeps the callers' loops advancing over
    // broken bytes.
    unsigned char lead = static_cast<unsigned char>(s[0]);
    for (const Lead &l : kLeads) {
        if ((lead & l.mask) != l.value) continue;
        if (l.length > s.size()) return 1;
        for (size_t i = 1; i < l.length; ++i)
            if ((static_cast<unsigned char>(s[i]) & 0xc0) != 0x80) return 1;
        return l.length;
    }
    return 1;
}

// The code units of a character of `bytes` bytes.
size_t units_of(size_t bytes, PositionEncoding e) {
    if (e == PositionEncoding::Utf8) return bytes;
    return bytes == 4 ? 2 : 1;  // outside the BMP: a surrogate pair
}

// `j` must be an object, which the caller checks. A missing field and one such as 1.5 or "1" fail
// alike.
int64_t number_field(const json &j, const char *name) {
    auto it = j.find(name);
    if (it == j.end() || !it->is_number_integer()) throw std::invalid_argument(std::string("no ") + name);
    return it->get<int64_t>();
}

}  // namespace

std::string_view encoding_name(PositionEncoding e) { return e == PositionEncoding::Utf8 ? "utf-8" : "utf-16"; }

size_t code_units(std::string_view s, PositionEncoding e) {
    if (e == PositionEncoding::Utf8) return s.size();
    size_t units = 0;
    for (size_t i = 0; i < s.size();) {
        size_t n = char_length(s.substr(i));
        units += units_of(n, e);
        i += n;
    }
    return units;
}

size_t prefix_bytes(std::string_view s, size_t units, PositionEncoding e) {
    size_t i = 0;
    while (i < s.size()) {
        size_t n = char_length(s.substr(i));
        size_t u = units_of(n, e);
        // In UTF-16, two units of "a" followed by a four-byte character give 1: one unit is left
        // after "a", and the pair needs two.
        if (u > units) break;
        units -= u;
        i += n;
    }
    return i;
}

LineIndex::LineIndex(std::string_view text, Breaks breaks) {
    starts_.push_back(0);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            starts_.push_back(i + 1);
        } else if (text[i] == '\r' && breaks == Breaks::Protocol) {
            // Steps over the "\n" so that the pair counts once: "a\r\nb" gives the starts 0 and 3.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            starts_.push_back(i + 1);
        }
    }
}

size_t LineIndex::line_start(size_t line) const {
    return line < starts_.size() ? starts_[line] : starts_.back();
}

size_t LineIndex::line_of(size_t offset) const {
    return size_t(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin()) - 1;
}

// `line` must exist, and `text` must be the one the index was built from.
size_t LineIndex::line_end(std::string_view text, size_t line) const {
    size_t end = line + 1 < starts_.size() ? starts_[line + 1] : text.size();
    size_t start = starts_[line];
    if (end > start && line + 1 < starts_.size()) {
        // Before the line break: "\n", "\r\n" or "\r".
        if (text[end - 1] == '\n') --end;
        if (end > start && text[end - 1] == '\r') --end;
    }
    return end;
}

size_t LineIndex::offset(std::string_view text, Position p, PositionEncoding e) const {
    if (p.line < 0) return 0;
    if (size_t(p.line) >= starts_.size()) return text.size();
    size_t line = size_t(p.line);
    size_t start = starts_[line];
    // The content leaves out the line break, so a large character number cannot reach into the
    // next line.
    std::string_view content = text.substr(start, line_end(text, line) - start);
    return start + prefix_bytes(content, p.character < 0 ? 0 : size_t(p.character), e);
}

Position LineIndex::position(std::string_view text, size_t offset, PositionEncoding e) const {
    offset = std::min(offset, text.size());
    size_t line = line_of(offset);
    size_t start = starts_[line];
    size_t end = std::min(offset, line_end(text, line));
    return {int64_t(line), int64_t(code_units(text.substr(start, end - start), e))};
}

Position position_from_json(const json &j) {
    if (!j.is_object()) throw std::invalid_argument("a position is not an object");
    return {number_field(j, "line"), number_field(j, "character")};
}

json to_json(Position p) { return json{{"line", p.line}, {"character", p.character}}; }

Document::Document(std::string text, int64_t version)
    : text_(std::move(text)), lines_(text_), version_(version) {}

Edit Document::apply(const json &change, PositionEncoding e) {
    if (!change.is_object()) throw std::invalid_argument("a change is not an object");
    auto text = change.find("text");
    if (text == change.end() || !text->is_string()) throw std::invalid_argument("a change has no text");
    const std::string &inserted = text->get_ref<const std::string &>();
    auto range = change.find("range");
    // Sized before the text changes, so a full replacement reports the whole old text as removed.
    Edit edit{0, text_.size(), inserted.size()};
    if (range == change.end()) {
        text_ = inserted;
    } else {
        if (!range->is_object() || !range->contains("start") || !range->contains("end"))
            throw std::invalid_argument("a change's range is not a range");
        // Both ends are resolved against the old text, and a malformed one throws before anything
        // is modified.
        size_t begin = offset(position_from_json((*range)["start"]), e);
        size_t end = offset(position_from_json((*range)["end"]), e);
        if (end < begin) std::swap(begin, end);
        text_.replace(begin, end - begin, inserted);
        edit = {begin, end - begin, inserted.size()};
    }
    // The next change's positions refer to the text as this one leaves it.
    lines_ = LineIndex(text_);
    return edit;
}

Position PositionCursor::operator()(size_t offset) {
    std::string_view text = doc_.text();
    offset = std::min(offset, text.size());
    // Going back or reaching another line needs a fresh count from the line's start; otherwise
    // only the bytes since the previous offset are counted.
    if (offset < offset_ || doc_.lines().line_of(offset) != size_t(position_.line))
        position_ = doc_.position(offset, encoding_);
    else
        position_.character += int64_t(code_units(text.substr(offset_, offset - offset_), encoding_));
    offset_ = offset;
    return position_;
}

}  // namespace orvel::lsp
