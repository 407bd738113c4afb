// orvel-lsp, orvel's language server: speaks the Language Server Protocol on
// standard input and output.
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "ast/deep_stack.h"
#include "frontend/parser.h"
#include "frontend/tokens.h"
#include "host/interpreter.h"
#include "lsp/server.h"
#include "runtime/failure.h"
#include "runtime/main.h"

namespace {

constexpr const char *kUsage =
    "usage: orvel-lsp [--stdio]\n"
    "orvel's language server: the Language Server Protocol on standard input and output.\n"
    " --stdio         talk on standard input and output (the default; editors pass it)\n"
    " --version, -v   show the version\n"
    " --help, -h      show this message\n";

// The protocol owns the process's standard output: it gets a descriptor of
// its own, and anything else that writes to standard output (the host, say)
// writes to standard error. -1 when that fails.
int protocol_output() {
    int protocol = dup(STDOUT_FILENO);
    if (protocol < 0) return -1;
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        close(protocol);
        return -1;
    }
    return protocol;
}

}  // namespace

int main(int argc, char **argv) {
    enum { kStdio = 1000 };
    static const option kOptions[] = {{"stdio", no_argument, nullptr, kStdio},
                                      {"version", no_argument, nullptr, 'v'},
                                      {"help", no_argument, nullptr, 'h'},
                                      {nullptr, 0, nullptr, 0}};
    for (int c; (c = getopt_long(argc, argv, "vh", kOptions, nullptr)) != -1;) {
        switch (c) {
        case kStdio: break;
        case 'v': std::printf("%s\n", orvel::VERSION); return 0;
        case 'h': std::fputs(kUsage, stdout); return 0;
        default: std::fputs(kUsage, stderr); return 2;
        }
    }
    if (optind < argc) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    int output = protocol_output();
    if (output < 0) {
        std::perror("orvel-lsp");
        return 1;
    }
    orvel::use_known_tables(&orvel::built_in_tables());
    orvel::use_lexer_image(orvel::built_in_lexer_image());
    try {
        return orvel::ast::run_on_deep_stack([&] {
            orvel::host::ensure_started();
            orvel::prepare_front_end();
            return orvel::lsp::serve_stdio(STDIN_FILENO, output);
        });
    } catch (...) {
        orvel::report_failure(std::current_exception(), orvel::ReportStream::Process);
        return 1;
    }
}
