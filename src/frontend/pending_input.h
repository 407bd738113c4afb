// The interactive loop's completeness test: whether the text typed so far is
// a complete input, or the loop waits for more lines. It counts the tokens
// that open and close brackets and blocks, as tokens.h declares them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace orvel {

// True when the pending text of the loop is a complete input: no line ends
// in a backslash, brackets balance and every construct keyword is closed (or
// an empty line follows a statement that opened one without braces).
// Throws lalr::LexingError when the text does not lex.
bool is_close(std::string_view source);

// Before the next line is added to the pending text: a backslash directly
// before the line feed that ends it continues the line, and goes with that
// line feed. A backslash in a comment is the comment's own text and stays.
void join_continued_line(std::string &pending);

// The loop's pending text, line by line, with what is known of its tokens:
// `add_line` and `complete` give what `join_continued_line` and `is_close`
// give for the whole text, but each line costs about its own length, not
// the length of everything pending (a pasted statement of many thousands of
// lines is read in linear time).
//
// The text is lexed only from a checkpoint on: a place where the lexer stands
// between tokens and before which no token can change when lines are added.
// A token can still change while the white space after it runs to the end
// of the text (a later `}` or `else` may take in those line feeds), and
// everything from an unclosed "/*" on can change when a later line closes it;
// for that case a second checkpoint after the "/*" serves until a "*/" comes.
class PendingInput {
public:
    PendingInput();
    ~PendingInput();
    PendingInput(const PendingInput &) = delete;
    PendingInput &operator=(const PendingInput &) = delete;

    // Adds a line (without its line feed) and a line feed, after joining a
    // continued line as `join_continued_line` does.
    void add_line(std::string_view line);
    // `is_close` of the text. Throws lalr::LexingError when it does not lex.
    bool complete();

    const std::string &text() const { return text_; }
    bool empty() const { return text_.empty(); }
    // Hands out the text and starts afresh.
    std::string take();
    void clear() { (void)take(); }

    // What the completeness test counts over tokens: construct keywords not
    // yet closed (CONSTRUCT_KINDS; the closing brace of a block closes the
    // last one), the brackets of all kinds opened less those closed, and the
    // kinds of the last two tokens.
    struct Tally {
        long open = 0;
        long unmatched = 0;
        std::string_view last, before;
        void count(std::string_view kind);
        bool complete() const;
    };

private:
    // A place to lex from, with the tally of the tokens before it.
    struct Checkpoint {
        size_t at = 0;
        Tally tally;
    };
    struct Lexed;

    // Lexes from a checkpoint to the end of the text, moves the checkpoints
    // forward and returns the tally of the whole text. `horizon`: tokens
    // that end after it may still change.
    // With `error_at`, a lexing error ends the lexing and its place is
    // stored there; without, it is thrown.
    Lexed lex_tail(size_t horizon, size_t *error_at);
    // Joins a continued line (`join_continued_line`); true when it did.
    bool join_continued();
    // Where the run of white space (the lexer's `\s`) that ends at `end`
    // begins, and whether the text from `from` on is all white space.
    size_t space_run_before(size_t end) const;
    bool all_space(size_t from) const;
    bool is_space(size_t begin, size_t end) const;

    std::string text_;
    Checkpoint hard_;  // before any unclosed "/*"
    Checkpoint soft_;  // after it, valid while no "*/" follows
    bool unclosed_comment_ = false;
    size_t changed_from_ = 0;  // the text before this place is as last lexed
    // The tally of the whole text, when known, and its last token, which
    // holds the final line feed: a brace takes in further line feeds, a
    // joining keyword any white space.
    bool tally_known_ = false;
    Tally tally_;
    enum class LastToken { NEWLINE, LBRACE, JOINING } last_token_ = LastToken::NEWLINE;
    struct Space;
    std::unique_ptr<Space> space_;
};

}  // namespace orvel
