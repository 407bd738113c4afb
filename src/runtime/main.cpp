#include "runtime/main.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/deep_stack.h"
#include "host/interpreter.h"
#include "frontend/parser.h"
#include "frontend/text.h"
#include "frontend/tokens.h"
#include "runtime/failure.h"
#include "runtime/options.h"
#include "runtime/process.h"
#include "runtime/runmodes.h"
#include "runtime/source.h"

namespace orvel {

namespace {

constexpr int STATUS_USAGE = 255;  // the status -1 of the usage and empty-source exits
constexpr int STATUS_FAILURE = 1;  // a run that ended in a reported failure

// ---------------------------------------------------------------------------
// Output

void write_err(std::string_view s) {
    std::fflush(stdout);
    std::fwrite(s.data(), 1, s.size(), stderr);
    std::fflush(stderr);
}

std::string base_name(const char *path) {
    std::string_view p = path ? path : "";
    auto slash = p.rfind('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

void write_usage(const std::string &prog) { write_err(usage_text(prog)); }

// ---------------------------------------------------------------------------
// -T

void dump_tokens(std::string_view source) {
    std::string out;
    out.reserve(1 << 16);
    auto flush = [&] {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
    };
    auto stream = lexer().lex(source);
    try {
        while (auto token = stream.next()) {
            out.append(token->kind);
            out += ' ';
            if (out.size() >= (1 << 16) - 64) flush();
        }
    } catch (...) {
        flush();
        std::fflush(stdout);
        throw;
    }
    flush();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) throw os_error(errno ? errno : EIO);
}

// ---------------------------------------------------------------------------
// Failures

// Reports the failure in flight, and the host's traceback after it when
// asked (-t); returns the status of a failed run.
int report_status(bool backtrace) {
    std::exception_ptr error = std::current_exception();
    report_failure(error, ReportStream::Process);
    if (backtrace) {
        try {
            show_backtrace(error);
        } catch (...) {
        }
    }
    return STATUS_FAILURE;
}

struct ParsedOptions {
    // The options with their values (empty for none), in command-line order.
    std::vector<std::pair<const OptionSpec *, std::string>> options;
    std::vector<std::string> positional;
    bool error = false;
};

ParsedOptions parse_options(int argc, char **argv, const std::string &prog) {
    // The parser's messages name the program by the base name of its path;
    // "+" stops at the first positional argument.
    std::vector<std::string> words(argv, argv + argc);
    if (!words.empty()) words[0] = prog;
    std::vector<char *> args;
    for (auto &w : words) args.push_back(w.data());
    args.push_back(nullptr);

    ParsedOptions parsed;
    opterr = 1;
    optind = 0;
    int c;
    while ((c = getopt_long(argc, args.data(), short_options().c_str(), long_options(), nullptr)) != -1) {
        if (c == '?' || c == ':') {
            std::fflush(stderr);
            parsed.error = true;
            return parsed;
        }
        parsed.options.emplace_back(&option_for(char(c)), optarg ? optarg : "");
    }
    for (int i = optind; i < argc; ++i) parsed.positional.emplace_back(args[i]);
    return parsed;
}

// What the command line asks for. The answers that need nothing built (the
// version, the usage text and option errors) are given while it is read, so
// that they cost no more than reading the options: `status` holds the
// status they end with.
struct Request {
    std::optional<int> status;
    std::string prog;
    Settings settings;
    std::vector<std::string> positional;
    bool no_arguments = false;  // the interactive loop
};

Request read_command_line(int argc, char **argv) {
    Request request;
    request.prog = base_name(argc > 0 ? argv[0] : nullptr);
    ParsedOptions parsed = parse_options(argc, argv, request.prog);
    if (parsed.error) {
        write_usage(request.prog);
        request.status = STATUS_USAGE;
        return request;
    }
    // The options are applied in order; -v is acted on in its turn.
    for (const auto &[option, value] : parsed.options) {
        apply_option(request.settings, *option, value);
        if (request.settings.version) {
            write_err(std::string(VERSION) + "\n");
            request.status = 0;
            return request;
        }
    }
    request.positional = std::move(parsed.positional);
    request.no_arguments = argc <= 1;
    const bool have_code = request.settings.exec_code && !request.settings.exec_code->empty();
    if (request.positional.empty() && !request.no_arguments && !have_code) {
        write_usage(request.prog);
        request.status = STATUS_USAGE;
    }
    return request;
}

// Runs what `request` asks for, with the front end ready.
int run(const Request &request) {
    const Settings &settings = request.settings;
    const auto &positional = request.positional;
    const bool have_code = settings.exec_code && !settings.exec_code->empty();
    if (request.no_arguments) {
        try {
            repl_main();
        } catch (const ExitRequest &e) {
            return e.status;
        } catch (...) {
            return report_status(settings.show_backtrace);
        }
        return 0;
    }
    // The program's arguments: the positional ones after the first (which is
    // the input file, or dropped when -e gives the source).
    std::vector<std::string> program_args;
    if (positional.size() > 1) program_args.assign(positional.begin() + 1, positional.end());

    try {
        std::string input_name, source;
        SourceKind kind = settings.python_to_orvel ? SourceKind::Host : SourceKind::Orvel;
        if (have_code) {
            input_name = "<CLI>";
            source = *settings.exec_code;
        } else if (positional[0] == "-") {
            input_name = "<STDIN>";
            source = read_standard_input(kind);
        } else {
            input_name = positional[0];
            source = read_source_file(input_name, kind);
        }
        if (source.empty()) {
            write_err("cannot open file \"" + input_name + "\"!\n");
            return STATUS_USAGE;
        }
        // A byte order mark before the text is no part of it: the front end
        // skips it for the run modes, and so do the two modes that lex or
        // parse the text without it.
        if (settings.python_to_orvel) {
            python_to_orvel(std::string(skip_byte_order_mark(source)), input_name);
            return 0;
        }
        if (settings.dump_tokens) {
            dump_tokens(skip_byte_order_mark(source));
            return 0;
        }
        run_modes(source, input_name, settings, program_args, !have_code && positional[0] != "-");
        return 0;
    } catch (const ExitRequest &e) {
        return e.status;
    } catch (...) {
        return report_status(settings.show_backtrace);
    }
}

// The whole job of the process, on the thread that runs it.
int job(const Request &request) {
    try {
        // The grammar and its tables are ready before the source is read.
        prepare_front_end();
    } catch (const ExitRequest &e) {
        return e.status;
    } catch (...) {
        return report_status(false);
    }
    int status;
    try {
        status = run(request);
    } catch (const ExitRequest &e) {
        status = e.status;
    } catch (...) {
        status = report_status(false);
    }
    // A program's output may still sit in the host's buffers. The host ends
    // the process on the thread it runs on.
    if (host::started()) finish(status);
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    try {
        const Request request = read_command_line(argc, argv);
        if (request.status) return *request.status;
        return ast::run_on_deep_stack([&] { return job(request); });
    } catch (...) {
        return report_status(false);
    }
}

}  // namespace orvel
