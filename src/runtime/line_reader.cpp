#include "runtime/line_reader.h"

#include <histedit.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "host/bridge.h"
#include "host/interpreter.h"
#include "runtime/completion.h"

namespace orvel::repl {

namespace py = pybind11;

namespace {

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

}  // namespace

std::unique_ptr<LineReader> make_line_reader(py::dict &ns) {
    if (isatty(0) && isatty(1)) return std::make_unique<EditReader>(ns);
    return std::make_unique<StreamReader>();
}

}  // namespace orvel::repl
