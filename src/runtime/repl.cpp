#include "runtime/repl.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "host/bridge.h"
#include "host/interpreter.h"
#include "host/site.h"
#include "frontend/parser.h"
#include "frontend/pending_input.h"
#include "runtime/env.h"
#include "runtime/failure.h"
#include "runtime/line_reader.h"
#include "runtime/process.h"
#include "runtime/repl_functions.h"
#include "runtime/run_source.h"

namespace orvel::repl {

namespace py = pybind11;

namespace {

constexpr const char *kBanner = "Welcome to orvel's REPL..\nType 'help' for more informations.";

// The loop: a line at a time, added to the pending text, which runs once
// it is complete.
class Repl {
public:
    Repl(std::string ps1, std::string ps2, py::dict globals)
        : ps1_(std::move(ps1)), ps2_(std::move(ps2)), prompt_(ps1_), globals_(std::move(globals)) {}

    [[noreturn]] void cmdloop(const char *intro) {
        std::unique_ptr<LineReader> reader = make_line_reader(globals_);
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

void repl(py::object globals, const std::string &ps1, const std::string &ps2) {
    host::ensure_started();
    host::complete_site();  // whatever a session looks at finds site's work done
    py::dict ns;
    if (globals.is_none() || py::len(globals) == 0) ns = env::create_main_namespace(py::list(), "<STDIN>");
    else ns = globals.cast<py::dict>();

    add_loop_functions(ns);
    Repl loop(ps1, ps2, ns);
    loop.cmdloop(kBanner);
}

}  // namespace orvel::repl
