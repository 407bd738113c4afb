// The on-disk cache of parse tables.
//
// A table is stored as "<cache_id>-<VERSION>-<grammar hash>.json" in the
// per-user cache directory: $XDG_CACHE_HOME/lalr when XDG_CACHE_HOME is an
// absolute path, else $HOME/.cache/lalr (HOME from the environment, else the
// password database). The file repeats the grammar's description so that it is
// used only for exactly the grammar it was built from; the actions are neither
// hashed nor stored.
//
// The directory and the file are used only when they are trusted: they
// belong to the user running the program and neither group nor others can
// write them (as ssh judges its files). A file in an untrusted directory, or
// one that is not trusted itself, counts as no file, and nothing is written
// into an untrusted directory: the tables are built and used, silently. The
// directories above are not judged: whoever can write them can put another
// directory in the cache directory's place, but not one of the user's own.
//
// A path that names no regular file (a FIFO, a device, a directory) counts as
// no file: it is opened without blocking and never read. A file is read with
// `read`, never mapped, so one that shrinks while it is read (another program
// rewriting it in place) is only a file that cannot be read. A file that cannot
// be read, is longer than any table of the grammar gives, is not exactly one
// JSON object (nothing before it, nothing after it), lacks a key, holds values
// of the wrong type or values that do not fit the grammar (unknown names,
// state or rule numbers out of range, tables of different lengths) is not
// valid: the tables are built again and the file is replaced. Failures to create the
// directory or to write or rename the file leave the freshly built tables in
// use and write nothing (a temporary file whose writing failed is removed).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lalr/grammar.h"
#include "lalr/lrtable.h"

namespace lalr {

// The bytes whose SHA-1 digest is the grammar hash.
std::string grammar_hash_input(const Grammar &g);
// The grammar hash: 40 lower-case hexadecimal digits.
std::string compute_grammar_hash(const Grammar &g);

// A string as a JSON text in the cache's layout: \" \\ \b \f \n \r \t, other
// control characters and everything outside printable ASCII as \uXXXX
// (lower-case hex, surrogate pairs above U+FFFF). Bytes that are not valid
// UTF-8 are written as the code points U+0080..U+00FF.
void append_json_string(std::string &out, std::string_view s);

// The longest cache file the writer can produce for a table of `g`: the most
// states a table can hold (`LRTable::kMaxSize`), each with an entry for every
// terminal and nonterminal holding the widest number, one recorded conflict
// of each kind per state, and the grammar's description. A longer file is
// not valid and is not read: no table of the grammar gives it (it would take
// more recorded conflicts than a table can have states).
size_t max_cache_file_size(const Grammar &g);

// The cache file's content for a table: one JSON object with the keys
// lr_action, lr_goto, sr_conflicts, rr_conflicts, default_reductions, start,
// terminals, precedence, productions, in that order; ", " and ": " separators,
// no line breaks.
std::string serialize_table(const LRTable &table);

// A cache file decoded against a grammar: names are resolved to the grammar's
// terminal columns and nonterminal indices on the way.
struct CacheData {
    // Flat per-state entry lists: state s owns entries [begin[s], begin[s+1]).
    std::vector<uint32_t> action_begin, goto_begin;
    std::vector<std::pair<int16_t, int16_t>> actions;  // (terminal column, action number)
    std::vector<std::pair<int16_t, int16_t>> gotos;    // (nonterminal index, state)
    std::vector<int32_t> default_reductions;
    std::vector<SRConflict> sr_conflicts;
    std::vector<RRConflict> rr_conflicts;

    // The grammar's description as stored. Its texts sit one after the other
    // in `texts`; a `Text` is a slice of it (see `text`).
    struct Text {
        uint32_t begin = 0, size = 0;
    };
    struct StoredPrecedence {
        Text name;
        Precedence prec;
    };
    struct Rule {
        Text name;
        uint32_t first_symbol = 0, num_symbols = 0;  // slice of `symbols`
        Precedence prec;
    };
    std::string texts;
    Text start;
    std::vector<Text> terminals;
    std::vector<StoredPrecedence> precedence;  // in file order; a repeated name keeps its last value
    std::vector<Rule> productions;
    std::vector<Text> symbols;  // the rules' symbol lists, one after the other

    std::string_view text(Text t) const { return std::string_view(texts).substr(t.begin, t.size); }
    int num_states() const { return int(default_reductions.size()); }
};

// Parses a cache file's text. nullopt when the text is not exactly one JSON
// object (the writer's text: "{" first, "}" last, no NUL byte), lacks a key,
// holds a value of the wrong type, names a terminal or nonterminal the grammar
// does not know, or holds numbers or lengths that do not fit together (every
// state table the same length, actions and gotos to existing states,
// reductions by existing rules).
std::optional<CacheData> parse_cache_data(std::string_view text, const Grammar &g);

// True when the decoded file describes `g`: the start symbol, the sorted
// terminals, the precedence of every terminal that has one, and every rule
// (name, symbols, precedence), checked in that order.
bool data_is_valid(const Grammar &g, const CacheData &data);

// The per-user cache directory of the tables, user_cache_dir("lalr").
std::string default_cache_dir();
// "<cache_id>-<version>-<hash>.json".
std::string cache_file_name(std::string_view cache_id, int version, std::string_view hash);

// Tables known ahead of reading: those a program built for its grammar when
// the program itself was built, with the exact text of their cache file.
// The file is still what decides: its bytes are compared with `file_text`,
// and only when they are equal (for a grammar whose hash is `grammar_hash`)
// are the tables those of `table_image` instead of what decoding the same
// text again would give. Any other file goes through the full reader.
struct KnownTables {
    std::string_view grammar_hash;
    std::string_view file_text;
    // The tables of the file text, as LRTable::image wrote them.
    std::string_view table_image;
    // The grammar model that the program's build made from the same
    // declarations, as Grammar::image wrote it (empty for none). The build of
    // the tables takes it, and `grammar_hash` with it, instead of making the
    // model from the declarations and hashing it: the program vouches that
    // its declarations are those the image was made from.
    std::string_view grammar_image = {};
};

// Reads `path` and returns the table when the file is valid for `grammar`;
// with `known`, a file of exactly its text gives its tables undecoded.
std::optional<LRTable> read_cache(const std::string &path, std::shared_ptr<const Grammar> grammar,
                                  const KnownTables *known = nullptr);

// Stores `table` as `cache_file` inside `cache_dir` with write_cache_file.
bool write_cache(const std::string &cache_dir, const std::string &cache_file, const LRTable &table);

// Removes the cache file at `path`, for tables found inconsistent that could
// not be replaced: no later start trusts them. False when nothing was removed
// (nothing is removed from an untrusted directory).
bool remove_cache(const std::string &path);

// ---- per-user cache files ----------------------------------------------------
// What the table cache does with its directory and files, for any cache a
// program keeps beside it.

// The per-user cache directory `name`: $XDG_CACHE_HOME/<name> when
// XDG_CACHE_HOME is an absolute path, else $HOME/.cache/<name> (HOME from the
// environment, else the password database); empty when no home can be found.
std::string user_cache_dir(std::string_view name);

// A cache file opened for reading, for a cache that reads a file in steps
// (judging its first bytes before it reads the rest). It is opened only in a
// trusted directory, only when it is a trusted regular file, and without
// blocking whatever the path names. Its size is taken when it is opened; a
// file that is shorter by the time it is read fails the read, one that is
// longer fails `at_end`.
class CacheFileReader {
public:
    CacheFileReader() = default;
    CacheFileReader(const CacheFileReader &) = delete;
    CacheFileReader &operator=(const CacheFileReader &) = delete;
    ~CacheFileReader();

    // False when the path names no trusted regular file in a trusted
    // directory, or it cannot be opened. Nothing is read yet.
    bool open(const std::string &path);
    // The file's size when it was opened.
    size_t size() const { return size_; }
    // Appends the file's next `n` bytes to `out`; false (and `out` as it
    // was) when the file ends before them or cannot be read.
    bool read(size_t n, std::string &out);
    // Reads the file's next `n` bytes into `out`; false when the file ends
    // before them or cannot be read (what `out` then holds is unspecified).
    bool read_into(char *out, size_t n);
    // True when the file ends where reading has got to.
    bool at_end();

private:
    int fd_ = -1;
    size_t size_ = 0;
};

// The content of the file at `path`, read as a table cache file is read.
// Nothing when the path names no trusted regular file in a trusted
// directory, the file is longer than `max_size` (judged before a byte is
// read), or it changes size while it is read.
std::optional<std::string> read_cache_file(const std::string &path, size_t max_size = SIZE_MAX);

// Puts `text` in place as `file` inside `dir`: creates the directory (and
// missing parents) with mode 0700, writes an owner-only temporary file in it
// and renames it over `file`. True when the file was put in place; false,
// with no temporary file left behind, on any failure and when the directory
// is not trusted (then nothing is written there).
bool write_cache_file(const std::string &dir, const std::string &file, std::string_view text);

}  // namespace lalr
