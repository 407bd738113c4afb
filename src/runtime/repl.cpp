#include "runtime/repl.h"

#include <histedit.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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

// globals(): one line " name (type name)" per entry of the namespace (the
// function's state), in its order, leaving out "__builtins__" and "___".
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
            if (PyUnicode_Check(key.ptr()) && (PyUnicode_CompareWithASCIIString(key.ptr(), "__builtins__") == 0 ||
                                               PyUnicode_CompareWithASCIIString(key.ptr(), "___") == 0))
                continue;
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

// A terminal: line editing and history through libedit.
class EditReader : public LineReader {
public:
    EditReader() {
        el_ = el_init("orvel", stdin, stdout, stderr);
        hist_ = history_init();
        HistEvent ev;
        history(hist_, &ev, H_SETSIZE, 1000);
        history(hist_, &ev, H_SETUNIQUE, 1);
        el_set(el_, EL_HIST, history, hist_);
        el_set(el_, EL_PROMPT, prompt_fn);
        el_set(el_, EL_EDITOR, "emacs");
        el_set(el_, EL_SIGNAL, 1);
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
        if (isatty(0) && isatty(1)) reader = std::make_unique<EditReader>();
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
                    stmt_.clear();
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
        prompt_ = stmt_.empty() ? ps1_ : ps2_;
    }

    // The end of input runs "quit()"; if that leaves a statement pending,
    // nothing more can complete it, so the loop ends.
    void do_EOF() {
        default_("quit()");
        finish(0);
    }

    void default_(const std::string &line) {
        join_continued_line(stmt_);
        stmt_ += line;
        stmt_ += '\n';
        try {
            if (!is_close(stmt_)) return;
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
        std::string text = std::move(stmt_);
        stmt_.clear();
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
    std::string stmt_;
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

}  // namespace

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

bool is_close(std::string_view source) {
    if (source.size() > 1 && source[source.size() - 2] == '\\') return false;
    std::vector<std::string_view> open;
    long braces = 0, parens = 0, brackets = 0;
    std::string_view last, before;
    lalr::TokenStream stream = lexer().lex(source);
    while (std::optional<lalr::Token> t = stream.next()) {
        before = last;
        last = t->kind;
        if (opens_construct(t->kind)) {
            open.push_back(t->kind);
        } else if (t->kind == "LBRACE") {
            ++braces;
        } else if (t->kind == "RBRACE") {
            --braces;
            if (!open.empty()) open.pop_back();
        } else if (t->kind == "(") {
            ++parens;
        } else if (t->kind == ")") {
            --parens;
        } else if (t->kind == "[") {
            ++brackets;
        } else if (t->kind == "]") {
            --brackets;
        }
    }
    long unmatched = braces + parens + brackets;
    if (!open.empty() && unmatched == 0 && last == "NEWLINE" && (before == "NEWLINE" || before == ";"))
        return true;
    return open.empty() && unmatched == 0;
}

void repl(py::object globals, const std::string &ps1, const std::string &ps2) {
    host::ensure_started();
    py::dict ns;
    if (globals.is_none() || py::len(globals) == 0) ns = env::create_globals(py::list(), "<STDIN>");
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
