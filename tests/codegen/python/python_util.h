// Helpers for the host-source printer tests: orvel programs printed by
// CodeGen, host source read back by the host's own parser.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ast/ast.h"
#include "codegen/python.h"
#include "host/bridge.h"
#include "host/interpreter.h"
#include "frontend/parser.h"

namespace py_test {

namespace python = orvel::codegen::python;
using namespace orvel::ast;

inline constexpr std::string_view kPrelude = "import sys\nfrom math import *\nARGV = sys.argv[1:]\n";

inline orvel::ast::Tree parse_orvel(std::string_view src, std::string filename = "t.ov") {
    orvel::Parser p;
    return p.parse(src, std::move(filename));
}

// `orvel -p` of a program, without the final line feed of the run mode.
inline std::string printed(std::string_view src) { return python::dump(parse_orvel(src).root); }

// The printed text after the prelude (and after "import math" when present).
inline std::string after_prelude(std::string_view src) {
    std::string text = printed(src);
    if (text.compare(0, kPrelude.size(), kPrelude) != 0) {
        ADD_FAILURE() << "no prelude in front of:\n" << text;
        return text;
    }
    text.erase(0, kPrelude.size());
    return text;
}

// Host source read back by the host's parser (in the Python 3.7 shapes).
inline Node *read_host(const std::string &source, Arena &arena) {
    orvel::host::ensure_started();
    return orvel::host::parse_host_source(source, "<printed>", arena);
}

// The platform printer's text of host source read by the host: canonical
// host source prints as itself.
inline std::string reprint(const std::string &source) {
    Arena arena;
    return python::to_plain_source(read_host(source, arena));
}

}  // namespace py_test
