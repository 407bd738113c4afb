// Helpers for the bridge tests: a running host, a tiny tree builder and the
// host's dump of a converted tree.
#pragma once

#include <gtest/gtest.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "ast/ast.h"
#include "host/bridge.h"
#include "host/interpreter.h"

namespace bridge_test {

namespace py = pybind11;
using namespace orvel::ast;

// Starts the host once for the whole test binary; the GIL stays with the
// main thread.
inline void start_host() { orvel::host::ensure_started(); }

// ast.dump(obj), with or without positions.
inline std::string host_dump(py::handle obj, bool attrs = false) {
    py::object dump = py::module_::import("ast").attr("dump");
    return dump(obj, py::arg("include_attributes") = attrs).cast<std::string>();
}

inline std::string host_error_type(const py::error_already_set &e) {
    return py::str(e.type().attr("__name__")).cast<std::string>();
}

// Builds nodes in one arena; statement and expression nodes get line 1,
// column 1 unless placed otherwise.
struct Builder {
    Arena arena;

    // A node of kind `k` whose first fields are `fields`, in grammar order.
    Node *n(Kind k, std::initializer_list<Value> fields = {}) {
        Node *node = arena.make(k);
        EXPECT_LE(fields.size(), node->field_count()) << orvel::ast::name(k);
        std::copy_n(fields.begin(), std::min(fields.size(), node->field_count()), node->fields);
        if (info(k).has_position) node->set_pos(1, 1);
        return node;
    }
    Node *at(int line, int col, Node *node) {
        node->set_pos(line, col);
        return node;
    }
    List *l(std::initializer_list<Value> items = {}) { return arena.list(items); }
    static Value s(const char *text) { return std::string(text); }

    Node *load() { return n(Kind::Load); }
    Node *store() { return n(Kind::Store); }
    Node *name(const char *id, bool store_ctx = false) {
        return n(Kind::Name, {s(id), store_ctx ? store() : load()});
    }
    Node *num(long long v) { return n(Kind::Num, {Int{v}}); }
    Node *str(const char *v) { return n(Kind::Str, {s(v)}); }
    Node *expr(Node *value) { return n(Kind::Expr, {value}); }
    Node *module(std::initializer_list<Value> body) { return n(Kind::Module, {l(body), l()}); }
    Node *call(Node *func, std::initializer_list<Value> args, std::initializer_list<Value> kws = {}) {
        return n(Kind::Call, {func, l(args), l(kws)});
    }
    Node *args(std::initializer_list<Value> params, std::initializer_list<Value> defaults = {},
               Value vararg = Null{}) {
        return n(Kind::arguments, {l(params), vararg, l(), l(), Null{}, l(defaults)});
    }
    Node *param(const char *id) { return n(Kind::arg, {s(id)}); }
};

}  // namespace bridge_test
