#include "runtime/run_source.h"

#include <variant>
#include <vector>

#include "host/bridge.h"
#include "host/interpreter.h"
#include "frontend/parser.h"
#include "frontend/host_check.h"

namespace orvel {

namespace k = ast::kinds;

namespace py = pybind11;

namespace {

// A host SyntaxError from compiling the tree without columns: compiled again
// with them, it tells the node's column (counted from 1; the host's offset
// counts from 1 past it).
[[noreturn]] void raise_translated(const Parser &parser, const ast::Node *module, const std::string &filename,
                                   py::error_already_set &first) {
    py::error_already_set e = std::move(first);
    try {
        host::compile_host(module, filename, host::Columns::Keep);
    } catch (py::error_already_set &placed) {
        if (placed.matches(PyExc_SyntaxError)) e = std::move(placed);
    }
    py::handle error = e.value();
    std::string message = py::str(error.attr("msg")).cast<std::string>();
    auto number = [&](const char *attr) {
        py::object v = error.attr(attr);
        return PyLong_Check(v.ptr()) ? v.cast<int>() : 0;
    };
    parser.syntax_error(orvel_message(message), number("lineno"), number("offset") - 1);
}

// The host refused the tree without saying where: the first top-level
// statement that it refuses on its own is the place.
[[noreturn]] void raise_unplaced(const Parser &parser, const ast::Node *module, const std::string &filename,
                                 const py::error_already_set &e) {
    std::string text = py::str(e.value()).cast<std::string>();
    ast::Arena arena;
    if (const ast::List *body = ast::as<k::Module>(module) ? module->as<k::Module>().body() : nullptr) {
        for (const ast::Value &v : body->items) {
            const ast::Node *stmt = ast::as_node(v);
            if (!stmt) continue;
            ast::Node *alone = arena.make<k::Module>({.body = arena.list({const_cast<ast::Node *>(stmt)}), .type_ignores = arena.list()});
            try {
                host::compile_host(alone, filename);
            } catch (py::error_already_set &single) {
                if (single.matches(PyExc_SyntaxError)) continue;
                parser.syntax_error("cannot compile this statement: " + text, stmt->lineno, stmt->col_offset);
            }
        }
    }
    parser.syntax_error("cannot compile this program: " + text, 1, 1);
}

}  // namespace

py::object compile_program(const Parser &parser, const ast::Node *module, const std::string &filename,
                           host::Columns columns) {
    // The checks and the host's compiler recurse as deep as the tree.
    py::object code;
    host::with_tree_recursion([&] {
        check_host_tree(parser, module);
        try {
            code = host::compile_host(module, filename, columns);
        } catch (py::error_already_set &e) {
            if (e.matches(PyExc_SyntaxError)) raise_translated(parser, module, filename, e);
            if (e.matches(PyExc_ValueError) || e.matches(PyExc_TypeError))
                raise_unplaced(parser, module, filename, e);
            throw;
        }
    });
    return code;
}

void check_decimal_integers(const Parser &parser, const ast::Node *module) {
    // The walk keeps its own stack (the tree may be as deep as the front
    // end allows) and takes the nodes in the order of the tree's fields.
    std::vector<const ast::Node *> todo{module};
    auto push = [&](const ast::Value &v) {
        if (const ast::Node *n = ast::as_node(v)) todo.push_back(n);
        else if (const ast::List *l = ast::as_list(v))
            for (auto it = l->items.rbegin(); it != l->items.rend(); ++it)
                if (const ast::Node *n = ast::as_node(*it)) todo.push_back(n);
    };
    while (!todo.empty()) {
        const ast::Node *n = todo.back();
        todo.pop_back();
        for (size_t i = n->field_count(); i-- > 0;) push(n->field(i));
        if (n->kind != ast::Kind::Num) continue;
        const auto *big = std::get_if<ast::BigInt>(&n->as<k::Num>().n());
        if (!big) continue;
        py::object value = host::steal(PyLong_FromString(big->digits.c_str(), nullptr, 0));
        if (!value) throw py::error_already_set();
        if (!host::writes_in_decimal(value.ptr()))
            parser.syntax_error("integer literal of more than " + std::to_string(ast::kMaxDecimalDigits) +
                                    " decimal digits, which the host does not print",
                                n->lineno, n->col_offset);
    }
}

}  // namespace orvel
