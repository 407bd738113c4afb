#include "frontend/pending_input.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cctype>
#include <new>
#include <optional>

#include "frontend/tokens.h"

namespace orvel {

namespace {

// The byte offset in `text` of the character at `line`:`column` (from 1).
size_t offset_of(std::string_view text, int line, int column) {
    size_t at = 0;
    for (int l = 1; l < line && at < text.size(); ++l) {
        size_t nl = text.find('\n', at);
        at = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    for (int c = 1; c < column && at < text.size(); ++c) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80) ++at;
    }
    return at;
}

template <class List>
bool contains(const List &list, std::string_view kind) {
    return std::find(list.begin(), list.end(), kind) != list.end();
}

// The characters that the lexer skips between tokens on a line.
bool is_blank_line(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

// Whether lexing may stand at `at` and be resumed there with a blank put in
// front of the rest of the text (see `lex_from`): the character before it is
// no word character, whose `\b` would differ from the blank's, and no
// backslash.
bool resumable_at(std::string_view text, size_t at) {
    if (at == 0) return true;
    auto c = static_cast<unsigned char>(text[at - 1]);
    return c < 0x80 && !std::isalnum(c) && c != '_' && c != '\\';
}

// The token stream of `text` from `at`, a place where lexing the whole text
// stands between tokens. The rest of the text is lexed after a blank: the
// blank is skipped, and orvel's rules look back past their start only for a
// word boundary (`resumable_at`) and for "#!", which is skipped only at the
// very start of the text. `base` is where the lexed text's offset 0 lies in
// `text` (offsets of tokens are `token.text.data() - buffer.data() + base`).
struct Resumed {
    std::string buffer;
    size_t base;
};
Resumed lex_from(std::string_view text, size_t at) {
    if (at == 0) return {std::string(text), 0};
    std::string buffer;
    buffer.reserve(text.size() - at + 1);
    buffer += ' ';
    buffer.append(text.substr(at));
    return {std::move(buffer), at - 1};
}

}  // namespace

// ---- the tally --------------------------------------------------------------

void PendingInput::Tally::count(std::string_view kind) {
    before = last;
    last = kind;
    if (contains(CONSTRUCT_KINDS, kind)) {
        ++open;
        return;
    }
    for (const BracketKinds &b : BRACKETS) {
        if (kind == b.open) {
            ++unmatched;
            return;
        }
        if (kind == b.close) {
            --unmatched;
            if (kind == BLOCK_BRACKETS.close && open > 0) --open;
            return;
        }
    }
}

bool PendingInput::Tally::complete() const {
    if (open > 0 && unmatched == 0 && last == "NEWLINE" && (before == "NEWLINE" || before == ";")) return true;
    return open == 0 && unmatched == 0;
}

bool is_close(std::string_view source) {
    if (source.size() > 1 && source[source.size() - 2] == '\\') return false;
    PendingInput::Tally tally;
    lalr::TokenStream stream = lexer().lex(source);
    while (std::optional<lalr::Token> t = stream.next()) tally.count(t->kind);
    return tally.complete();
}

void join_continued_line(std::string &pending) {
    size_t n = pending.size();
    if (n < 2 || pending.compare(n - 2, 2, "\\\n") != 0) return;
    try {
        for (const lalr::Token &t : lexer().lex(pending)) (void)t;
    } catch (const lalr::LexingError &e) {
        // No token starts with a backslash: it is a continuation exactly when
        // the lexer stops at it (in a comment it is the comment's text).
        if (offset_of(pending, e.source_pos().lineno, e.source_pos().colno) == n - 2) pending.resize(n - 2);
    }
}

// ---- the pending text, line by line -----------------------------------------

// The white space of the lexer's `\s`, matched at a place of the text.
struct PendingInput::Space {
    pcre2_code *code = nullptr;
    pcre2_match_data *md = nullptr;
    Space() {
        std::string pattern = lalr::translate_pattern("\\s");
        int error = 0;
        PCRE2_SIZE offset = 0;
        code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                             PCRE2_UTF | PCRE2_UCP | PCRE2_ANCHORED, &error, &offset, nullptr);
        if (code) md = pcre2_match_data_create_from_pattern(code, nullptr);
        if (!code || !md) throw std::bad_alloc();
    }
    ~Space() {
        pcre2_match_data_free(md);
        pcre2_code_free(code);
    }
};

PendingInput::PendingInput() : space_(std::make_unique<Space>()) {}
PendingInput::~PendingInput() = default;

// Whether the bytes from `begin` to `end` are one character of the `\s`
// class. Only those bytes are handed to PCRE2, which checks that they are
// well-formed UTF-8.
bool PendingInput::is_space(size_t begin, size_t end) const {
    if (end <= begin || end > text_.size()) return false;
    int rc = pcre2_match(space_->code, reinterpret_cast<PCRE2_SPTR>(text_.data() + begin), end - begin, 0, 0,
                         space_->md, nullptr);
    return rc >= 0 && pcre2_get_ovector_pointer(space_->md)[1] == end - begin;
}

size_t PendingInput::space_run_before(size_t end) const {
    while (end > 0) {
        size_t start = end - 1;
        while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text_[start]) & 0xc0) == 0x80) --start;
        if (!is_space(start, end)) break;
        end = start;
    }
    return end;
}

bool PendingInput::all_space(size_t from) const {
    for (size_t at = from; at < text_.size();) {
        auto lead = static_cast<unsigned char>(text_[at]);
        size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
        if (!is_space(at, at + length)) return false;
        at += length;
    }
    return true;
}

struct PendingInput::Lexed {
    Tally tally;
    std::string_view last_kind;
};

PendingInput::Lexed PendingInput::lex_tail(size_t horizon, size_t *error_at) {
    // Everything from an unclosed "/*" on changes once a "*/" has come.
    size_t changes = changed_from_ > 0 ? changed_from_ - 1 : 0;
    if (unclosed_comment_ && text_.find("*/", changes) != std::string::npos) {
        unclosed_comment_ = false;
        soft_ = hard_;
    }
    changed_from_ = text_.size();
    bool hard_moves = !unclosed_comment_;
    const Checkpoint start = soft_;

    Resumed resumed = lex_from(text_, start.at);
    const char *origin = resumed.buffer.data();
    // A checkpoint may move to `at`, where the tally is `tally`.
    auto offer = [&](size_t at, const Tally &tally) {
        if (at > horizon || !resumable_at(text_, at)) return;
        if (at > soft_.at) soft_ = {at, tally};
        if (hard_moves && at > hard_.at) hard_ = {at, tally};
    };
    Lexed out{start.tally, {}};
    try {
        lalr::TokenStream stream = lexer().lex(resumed.buffer);
        while (std::optional<lalr::Token> t = stream.next()) {
            size_t begin = size_t(t->text.data() - origin) + resumed.base;
            size_t end = begin + t->text.size();
            offer(begin, out.tally);
            // A "/" before a "*" is a block comment that no "*/" closes yet.
            if (t->kind == "/" && text_.compare(end, 1, "*") == 0 && !unclosed_comment_) {
                unclosed_comment_ = true;
                hard_moves = false;
            }
            out.tally.count(t->kind);
            out.last_kind = t->kind;
            offer(end, out.tally);
        }
    } catch (const lalr::LexingError &e) {
        if (!error_at) throw;
        *error_at = offset_of(resumed.buffer, e.source_pos().lineno, e.source_pos().colno) + resumed.base;
    }
    return out;
}

bool PendingInput::join_continued() {
    size_t n = text_.size();
    if (n < 2 || text_.compare(n - 2, 2, "\\\n") != 0) return false;
    // The backslash and the line feed may go, and the next line then follows
    // the text before them. Deciding a token reads at most one character past
    // it, or up to seven past the white space after it (whether a joining
    // keyword's word follows); so the tokens up to a character that is no
    // white space and stands nine before the backslash cannot change.
    size_t backslash = n - 2;
    size_t horizon = backslash > 8 ? space_run_before(backslash - 8) : 0;
    horizon = horizon > 0 ? horizon - 1 : 0;
    size_t stops_at = std::string::npos;
    try {
        lex_tail(horizon, &stops_at);
    } catch (const lalr::LexerLimitError &) {
        // Not a place where lexing stops; `complete` reports the failure.
    }
    // No token starts with a backslash: it is a continuation exactly when
    // lexing stops at it (in a comment it is the comment's text).
    if (stops_at != backslash) return false;
    text_.resize(backslash);
    changed_from_ = std::min(changed_from_, backslash);
    return true;
}

void PendingInput::add_line(std::string_view line) {
    bool joined = join_continued();
    size_t from = text_.size();
    text_ += line;
    text_ += '\n';
    // A line of white space only adds to what the last token is followed by;
    // the tally follows without lexing.
    if (tally_known_ && !joined) {
        if (last_token_ == LastToken::JOINING && all_space(from)) return;  // the keyword takes it in
        if (is_blank_line(line)) {
            if (last_token_ == LastToken::LBRACE && line.empty()) return;  // the brace takes in line feeds
            tally_.count("NEWLINE");
            last_token_ = LastToken::NEWLINE;
            return;
        }
    }
    tally_known_ = false;
}

bool PendingInput::complete() {
    size_t n = text_.size();
    if (n > 1 && text_[n - 2] == '\\') return false;
    if (!tally_known_) {
        // The text ends with a line feed, which the last token holds.
        Lexed lexed = lex_tail(space_run_before(n), nullptr);
        tally_ = lexed.tally;
        last_token_ = contains(JOINING_KINDS, lexed.last_kind) ? LastToken::JOINING
                : lexed.last_kind == BLOCK_BRACKETS.open ? LastToken::LBRACE
                                              : LastToken::NEWLINE;
        tally_known_ = true;
    }
    return tally_.complete();
}

std::string PendingInput::take() {
    std::string text = std::move(text_);
    text_.clear();
    hard_ = soft_ = Checkpoint();
    unclosed_comment_ = false;
    changed_from_ = 0;
    tally_known_ = false;
    return text;
}
}  // namespace orvel
