#include "runtime/repl.h"

#include <histedit.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "host/bridge.h"
#include "host/interpreter.h"
#include "frontend/parser.h"
#include "frontend/tokens.h"
#include "runtime/completion.h"
#include "runtime/env.h"
#include "runtime/env_internal.h"
#include "runtime/failure.h"
#include "runtime/process.h"
#include "runtime/run_source.h"

namespace orvel::repl {

namespace py = pybind11;

namespace {

constexpr const char *kBanner = "Welcome to orvel's REPL..\nType 'help' for more informations.";
constexpr const char *kHelpLines[] = {"\tglobals: to list all builtins", "\tquit: to quit the REPL",
                                      "\thelp: to show this message"};

// Keyword kinds that open a construct closed by a brace.
bool opens_construct(std::string_view kind) {
    static constexpr std::string_view kinds[] = {"FUNC", "OPERATOR", "ATTR",  "TYPE",  "FOR",
                                                 "LOOP", "WHILE",    "IF",    "ELIF",  "ELSE",
                                                 "TRY",  "CATCH",    "FINALLY"};
    for (auto k : kinds)
        if (k == kind) return true;
    return false;
}

// ---- the loop's own functions ---------------------------------------------

// Runs `body`, turning a C++ exception into the host's error; the result is
// None, or null with the error set.
template <class Body>
PyObject *guarded(Body body) {
    try {
        body();
    } catch (py::error_already_set &e) {
        e.restore();
        return nullptr;
    } catch (...) {
        host::set_host_error_from_current_exception();
        return nullptr;
    }
    Py_RETURN_NONE;
}

// Entries of the loop's namespace that globals() leaves out: the builtin
// lookup, the last value shown, and the standard entries of the module
// "__main__" whose namespace it is.
constexpr const char *kUnlisted[] = {"__builtins__", "___", "__name__", "__doc__", "__package__", "__loader__",
                                     "__spec__"};

bool unlisted(PyObject *key) {
    if (!PyUnicode_Check(key)) return false;
    for (const char *name : kUnlisted)
        if (PyUnicode_CompareWithASCIIString(key, name) == 0) return true;
    return false;
}

// globals(): one line " name (type name)" per entry of the namespace (the
// function's state), in its order, leaving out the unlisted entries.
PyObject *fn_globals(PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    PyObject *unused[1];
    if (!env::detail::bind_args("globals", {}, 0, 0, false, args, PyVectorcall_NARGS(nargsf), kwnames, unused))
        return nullptr;
    return guarded([self] {
        py::dict ns = py::reinterpret_borrow<py::dict>(env::detail::function_state(self));
        py::list lines;
        for (auto item : py::list(ns.attr("items")())) {
            py::tuple pair = item.cast<py::tuple>();
            py::object key = pair[0];
            if (unlisted(key.ptr())) continue;
            py::object type_name = host::steal(PyType_GetName(Py_TYPE(pair[1].ptr())));
            if (!type_name) throw py::error_already_set();
            lines.append(py::str(" {} ({})").format(py::str(key), type_name));
        }
        host::write_stream("stdout", py::str("\n").attr("join")(lines) + py::str("\n"));
    });
}

// help(): the help lines; help(values...): the host's help on each value.
PyObject *fn_help(PyObject *, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    PyObject *unused[1];
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    if (!env::detail::bind_args("help", {}, 0, 0, true, args, nargs, kwnames, unused)) return nullptr;
    return guarded([args, nargs] {
        if (nargs == 0) {
            std::string out;
            for (size_t i = 0; i < std::size(kHelpLines); ++i) {
                if (i) out += "\n";
                out += kHelpLines[i];
            }
            host::write_stream("stdout", out + "\n");
            return;
        }
        py::object help = host::import_module("pydoc").attr("help");
        for (Py_ssize_t i = 0; i < nargs; ++i) help(py::handle(args[i]));
    });
}

// ---- line readers ----------------------------------------------------------

// Reads one line without its line feed; nothing at the end of input. An
// interrupt while reading shows "^C" and reads as a line feed.
class LineReader {
public:
    virtual ~LineReader() = default;
    virtual std::optional<std::string> read(const std::string &prompt) = 0;
};

// Standard input that is not a terminal: the host's own stdin, so that a
// program's input() and the loop share one buffer. The host's readline lets
// tasks run while it waits.
class StreamReader : public LineReader {
public:
    std::optional<std::string> read(const std::string &prompt) override {
        host::write_stream("stdout", prompt);
        PyObject *in = PySys_GetObject("stdin");  // borrowed
        if (in == nullptr || in == Py_None) return std::nullopt;
        py::object line;
        try {
            line = py::handle(in).attr("readline")();
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_KeyboardInterrupt)) throw;
            host::write_stream("stdout", "^C\n");
            return std::string("\n");
        }
        // Back to the bytes that were read: the host keeps a byte that is not
        // UTF-8 as a lone surrogate, which the front end then reports.
        py::object bytes = host::steal(
            PyUnicode_Check(line.ptr()) ? PyUnicode_AsEncodedString(line.ptr(), "utf-8", "surrogateescape")
                                        : PyBytes_FromObject(line.ptr()));
        if (!bytes) throw py::error_already_set();
        std::string text(PyBytes_AS_STRING(bytes.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(bytes.ptr())));
        if (text.empty()) return std::nullopt;
        if (text.back() == '\n') text.pop_back();
        return text;
    }
};

// The per-user history file of the loop, in the user's data directory.
std::string history_path() {
    std::filesystem::path base;
    if (const char *x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') {
        base = x;
    } else {
        const char *home = std::getenv("HOME");
        if (!home || !*home) {
            if (passwd *pw = getpwuid(getuid())) home = pw->pw_dir;
        }
        if (!home) return {};
        base = std::filesystem::path(home) / ".local" / "share";
    }
    std::error_code ec;
    std::filesystem::path dir = base / "orvel";
    std::filesystem::create_directories(dir, ec);
    if (ec) return {};
    ::chmod(dir.c_str(), 0700);
    return (dir / "history").string();
}

const char *current_prompt = "";
char *prompt_fn(EditLine *) { return const_cast<char *>(current_prompt); }

// The width of the terminal on standard output, 80 when it is not known.
size_t terminal_width() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// Writes `names` under the line being edited, in columns read downwards, as
// many as the terminal's width takes.
void list_names(const std::vector<std::string> &names) {
    size_t widest = 0;
    for (const std::string &n : names) widest = std::max(widest, n.size());
    const size_t column = widest + 2;
    const size_t columns = std::max<size_t>(1, terminal_width() / column);
    const size_t rows = (names.size() + columns - 1) / columns;
    std::string out = "\n";
    for (size_t r = 0; r < rows; ++r) {
        std::string row;
        for (size_t c = 0; c < columns && c * rows + r < names.size(); ++c) {
            const std::string &n = names[c * rows + r];
            row += n;
            row.append(column - n.size(), ' ');
        }
        while (!row.empty() && row.back() == ' ') row.pop_back();
        out += row + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

// Tab: completes the word before the cursor from the loop's namespace (the
// editor's client data; see runtime/completion.h). A single name, or a longer
// beginning that all the names share, goes into the line; otherwise the
// names are listed under it. Where no word ends at the cursor (at the start
// of the line, after a blank or a bracket), Tab is a tab, for indenting.
unsigned char complete_key(EditLine *el, int) {
    const LineInfo *line = el_line(el);
    std::string_view before(line->buffer, size_t(line->cursor - line->buffer));
    if (word_before(before).empty()) {
        el_insertstr(el, "\t");
        return CC_REFRESH;
    }
    void *ns = nullptr;
    if (el_get(el, EL_CLIENTDATA, &ns) != 0 || !ns) return CC_ERROR;
    Completions found;
    {
        py::gil_scoped_acquire locked;
        try {
            found = complete(*static_cast<py::dict *>(ns), before);
        } catch (...) {
            PyErr_Clear();
            return CC_ERROR;
        }
    }
    if (found.names.empty()) return CC_ERROR;
    std::string shared = common_prefix(found.names);
    if (shared.size() > found.typed.size()) {
        if (el_insertstr(el, shared.substr(found.typed.size()).c_str()) != 0) return CC_ERROR;
        return CC_REFRESH;
    }
    if (found.names.size() == 1) return CC_NORM;
    list_names(found.names);
    return CC_REDISPLAY;
}

// A terminal: line editing, history and completion through libedit.
class EditReader : public LineReader {
public:
    explicit EditReader(py::dict &ns) {
        el_ = el_init("orvel", stdin, stdout, stderr);
        hist_ = history_init();
        HistEvent ev;
        history(hist_, &ev, H_SETSIZE, 1000);
        history(hist_, &ev, H_SETUNIQUE, 1);
        el_set(el_, EL_HIST, history, hist_);
        el_set(el_, EL_PROMPT, prompt_fn);
        el_set(el_, EL_EDITOR, "emacs");
        el_set(el_, EL_SIGNAL, 1);
        el_set(el_, EL_CLIENTDATA, static_cast<void *>(&ns));
        el_set(el_, EL_ADDFN, "orvel-complete", "complete the word before the cursor", complete_key);
        el_set(el_, EL_BIND, "^I", "orvel-complete", nullptr);
        // The user's own settings (~/.editrc) come last and may change these.
        el_source(el_, nullptr);
        path_ = history_path();
        if (!path_.empty()) history(hist_, &ev, H_LOAD, path_.c_str());
    }
    ~EditReader() override {
        history_end(hist_);
        el_end(el_);
    }

    std::optional<std::string> read(const std::string &prompt) override {
        host::write_stream("stdout", "");  // flush what the program printed before the prompt
        current_prompt = prompt.c_str();
        int count = 0;
        const char *got;
        int err;
        {
            py::gil_scoped_release unlocked;
            errno = 0;
            got = el_gets(el_, &count);
            err = errno;
        }
        if (PyErr_CheckSignals() < 0) {
            if (!PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) throw py::error_already_set();
            PyErr_Clear();
            host::write_stream("stdout", "^C\n");
            return std::string("\n");
        }
        if (!got || count <= 0) {
            if (err == EINTR) return std::string("\n");
            host::write_stream("stdout", "\n");
            return std::nullopt;
        }
        std::string line(got, size_t(count));
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (!line.empty()) {
            HistEvent ev;
            history(hist_, &ev, H_ENTER, line.c_str());
            if (!path_.empty()) history(hist_, &ev, H_SAVE, path_.c_str());
        }
        return line;
    }

private:
    EditLine *el_;
    History *hist_;
    std::string path_;
};

// ---- the loop --------------------------------------------------------------

class Repl {
public:
    Repl(std::string ps1, std::string ps2, py::dict globals)
        : ps1_(std::move(ps1)), ps2_(std::move(ps2)), prompt_(ps1_), globals_(std::move(globals)) {}

    [[noreturn]] void cmdloop(const char *intro) {
        std::unique_ptr<LineReader> reader;
        if (isatty(0) && isatty(1)) reader = std::make_unique<EditReader>(globals_);
        else reader = std::make_unique<StreamReader>();
        host::write_stream("stdout", std::string(intro) + "\n");
        for (;;) {
            std::optional<std::string> line;
            try {
                line = reader->read(prompt_);
            } catch (py::error_already_set &e) {
                if (e.matches(PyExc_KeyboardInterrupt)) {
                    // An interrupt just before or after the read itself.
                    host::write_stream("stdout", "^C\n");
                    line = std::string("\n");
                } else if (e.matches(PyExc_UnicodeDecodeError)) {
                    // Input that the host cannot decode: reported like any
                    // failure, and what was pending is dropped.
                    report_failure(std::current_exception(), ReportStream::Host);
                    pending_.clear();
                    prompt_ = ps1_;
                    continue;
                } else {
                    // Any other failure of the input stream is reported and
                    // ends the loop like the end of input.
                    report_failure(std::current_exception(), ReportStream::Host);
                }
            }
            onecmd(line ? *line : std::string("EOF"));
        }
    }

    void onecmd(const std::string &line) {
        if (line == "EOF") {
            do_EOF();
            return;
        }
        default_(line);
        prompt_ = pending_.empty() ? ps1_ : ps2_;
    }

    // The end of input runs "quit()"; if that leaves a statement pending,
    // nothing more can complete it, so the loop ends.
    void do_EOF() {
        default_("quit()");
        finish(0);
    }

    void default_(const std::string &line) {
        pending_.add_line(line);
        try {
            if (!pending_.complete()) return;
        } catch (const std::exception &e) {
            // A text that does not lex can never become complete: report it
            // as the parser would and drop it.
            run_pending(Echo::Off);
            return;
        }
        run_pending(Echo::Value);
    }

private:
    // Runs the pending text, then empties it.
    void run_pending(Echo echo) {
        std::string text = pending_.take();
        try {
            run_source(parser_, text, "<STDIN>", globals_, echo);
        } catch (py::error_already_set &e) {
            if (host::is_system_exit(e)) finish(0);
            report_failure(std::current_exception(), ReportStream::Host);
        } catch (...) {
            report_failure(std::current_exception(), ReportStream::Host);
        }
    }

    std::string ps1_, ps2_, prompt_;
    py::dict globals_;
    Parser parser_;
    PendingInput pending_;
};

}  // namespace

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

bool joins_space(std::string_view kind) {
    return std::find(JOINING_KINDS.begin(), JOINING_KINDS.end(), kind) != JOINING_KINDS.end();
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

// ---- completeness -----------------------------------------------------------

namespace {

// What a bracket token does to the tally: the count it changes, by how much,
// and whether it ends the construct that it closes.
struct BracketRule {
    std::string_view kind;
    long PendingInput::Tally::*count;
    int step;
    bool ends_construct = false;
};
constexpr BracketRule kBrackets[] = {
    {"LBRACE", &PendingInput::Tally::braces, 1}, {"RBRACE", &PendingInput::Tally::braces, -1, true},
    {"(", &PendingInput::Tally::parens, 1},      {")", &PendingInput::Tally::parens, -1},
    {"[", &PendingInput::Tally::brackets, 1},    {"]", &PendingInput::Tally::brackets, -1},
};

}  // namespace

void PendingInput::Tally::count(std::string_view kind) {
    before = last;
    last = kind;
    if (opens_construct(kind)) {
        ++open;
        return;
    }
    for (const BracketRule &b : kBrackets) {
        if (b.kind != kind) continue;
        this->*b.count += b.step;
        if (b.ends_construct && open > 0) --open;
        return;
    }
}

bool PendingInput::Tally::complete() const {
    long unmatched = braces + parens + brackets;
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
        last_token_ = joins_space(lexed.last_kind) ? LastToken::JOINING
                : lexed.last_kind == "LBRACE" ? LastToken::LBRACE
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

void repl(py::object globals, const std::string &ps1, const std::string &ps2) {
    host::ensure_started();
    py::dict ns;
    if (globals.is_none() || py::len(globals) == 0) ns = env::create_main_namespace(py::list(), "<STDIN>");
    else ns = globals.cast<py::dict>();

    py::object globals_fn =
        host::steal(env::detail::make_function("globals", fn_globals, ns.ptr()));
    py::object help_fn = host::steal(env::detail::make_function("help", fn_help));
    if (!globals_fn || !help_fn) throw py::error_already_set();
    ns["globals"] = globals_fn;
    ns["help"] = help_fn;

    Repl loop(ps1, ps2, ns);
    loop.cmdloop(kBanner);
}

}  // namespace orvel::repl
