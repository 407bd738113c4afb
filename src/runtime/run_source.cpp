#include "runtime/run_source.h"

#include "host/interpreter.h"
#include "frontend/parser.h"
#include "runtime/code_cache.h"

namespace orvel {

namespace py = pybind11;

namespace {

ast::Tree parse_source(Parser &parser, const std::string &text, const std::string &name, Echo echo) {
    if (echo == Echo::Value) {
        try {
            return parser.parse("___=(" + text + ");__print__(___)", name);
        } catch (const SyntaxError &) {
            // Not an expression: the text runs as it is.
        }
    }
    return parser.parse(text, name);
}

}  // namespace

py::object compile_source(Parser &parser, const std::string &text, const std::string &name, Echo echo) {
    // Paused until the tree, ours and any the host built from it, is freed.
    host::CollectorPause pause;
    ast::Tree tree = parse_source(parser, text, name, echo);
    return compile_program(parser, tree.root, name);
}

py::object compile_file(Parser &parser, const std::string &text, const std::string &path) {
    if (py::object code = code_cache::find(text, path)) return code;
    py::object code = compile_source(parser, text, path);
    code_cache::store(text, path, code);
    return code;
}

void execute(py::handle code, py::handle ns) {
    py::object result = host::steal(PyEval_EvalCode(code.ptr(), ns.ptr(), ns.ptr()));
    if (!result) throw py::error_already_set();
}

void run_source(Parser &parser, const std::string &text, const std::string &name, py::handle ns, Echo echo) {
    execute(compile_source(parser, text, name, echo), ns);
}

}  // namespace orvel
