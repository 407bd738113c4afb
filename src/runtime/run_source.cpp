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

namespace {

// The code of the source file `path` holding `text`: from the compiled-code
// cache, else made by `compile` and stored there.
template <class Compile>
py::object through_cache(const std::string &text, const std::string &path, Compile compile) {
    if (py::object code = code_cache::find(text, path)) return code;
    py::object code = compile();
    code_cache::store(text, path, code);
    return code;
}

}  // namespace

py::object compile_file(Parser &parser, const std::string &text, const std::string &path) {
    return through_cache(text, path, [&] { return compile_source(parser, text, path); });
}

void check_program(const Parser &parser, const ast::Tree &tree, const std::string &text, const std::string &name,
                   bool from_file) {
    auto compile = [&] {
        host::CollectorPause pause;
        return compile_program(parser, tree.root, name);
    };
    if (from_file)
        through_cache(text, name, compile);
    else
        compile();
}

void execute(py::handle code, py::handle ns) {
    py::object result = host::steal(PyEval_EvalCode(code.ptr(), ns.ptr(), ns.ptr()));
    if (!result) throw py::error_already_set();
}

void run_source(Parser &parser, const std::string &text, const std::string &name, py::handle ns, Echo echo) {
    execute(compile_source(parser, text, name, echo), ns);
}

}  // namespace orvel
