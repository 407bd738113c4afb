// Operations shared by the actions of several rule groups: operator lookup,
// the empty parameter list, the check of parameter defaults, the conversion
// of a parenthesised name list into a tuple, and generated names.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "frontend/actions.h"
#include "frontend/actions_shared.h"
#include "frontend/generated_names.h"
#include "frontend/parser.h"
#include "frontend/tokens.h"

namespace orvel::actions {

using ast::Kind;
using ast::List;
using ast::Node;

ast::Value field_value(const SymValue &s) {
    if (Node *n = sym_node(s)) return n;
    if (List *l = sym_list(s)) return l;
    if (const std::string *t = sym_text(s)) return *t;
    return ast::Null{};
}

namespace {

const std::string *name_id(const Node *n) {
    auto name = ast::as<k::Name>(n);
    return name ? name.id() : nullptr;
}

}  // namespace

const std::string &identifier_of(Parser &p, const SymValue &name) {
    if (const std::string *id = name_id(sym_node(name))) return *id;
    p.syntax_error_at(std::string(kExpectIdentifier), name);
}

const std::string &identifier_of(Parser &p, const Node *name) {
    if (const std::string *id = name_id(name)) return *id;
    p.syntax_error_at(std::string(kExpectIdentifier), name);
}

namespace {

// The operators of the shared lexer's token kinds, by kind id: the entry
// for the prefix position, then the one for any other.
using OperatorsOfKind = std::array<const Operator *, 2>;

const std::vector<OperatorsOfKind> &operators_by_kind_id() {
    static const std::vector<OperatorsOfKind> by_id = [] {
        std::vector<OperatorsOfKind> out;
        for (std::string_view kind : token_kinds())
            out.push_back({find_operator(kind, true), find_operator(kind, false)});
        return out;
    }();
    return by_id;
}

}  // namespace

const Operator &operator_of(Parser &p, const SymValue &token, bool unary) {
    const lalr::Token *t = sym_token(token);
    const Operator *op = nullptr;
    const std::vector<OperatorsOfKind> &by_id = operators_by_kind_id();
    if (t && t->kind_id >= 0 && size_t(t->kind_id) < by_id.size())
        op = by_id[size_t(t->kind_id)][unary ? 0 : 1];
    else
        op = find_operator(sym_kind(token), unary);
    if (!op) p.unexpected_token(sym_kind(token), token);
    return *op;
}

Node *empty_param_list(Parser &p) {
    ast::Arena &a = p.arena();
    return a.make<k::arguments>({.args = a.list(), .vararg = ast::Null{}, .kwonlyargs = a.list(), .kw_defaults = a.list(), .kwarg = ast::Null{}, .defaults = a.list()});
}

Node *legalize_arguments(Parser &p, Node *args) {
    auto arguments = ast::as<k::arguments>(args);
    List *params = arguments ? arguments.args() : nullptr;
    List *defaults = arguments ? arguments.defaults() : nullptr;
    if (!params || !defaults) return args;
    bool seen_default = false;
    for (const ast::Value &e : params->items) {
        Node *param = ast::as_node(e);
        if (!param) continue;
        const ast::Value *def = param->mark("default");
        if (def && !ast::is_null(*def) && !ast::is_absent(*def)) {
            seen_default = true;
            defaults->push_back(*def);
        } else if (seen_default) {
            p.syntax_error("no default expr is provided here", param->lineno, param->col_offset);
        }
    }
    return args;
}

Node *convert_to_tuple(Parser &p, Node *value) {
    auto arguments = ast::as<k::arguments>(value);
    if (!arguments) return value;
    ast::Arena &a = p.arena();
    List *elts = a.list();
    if (List *params = arguments.args()) {
        elts->items.reserve(params->size());
        for (const ast::Value &e : params->items) {
            Node *param = ast::as_node(e);
            if (!param) continue;
            const std::string *id = ast::as<k::arg>(param) ? param->as<k::arg>().arg() : nullptr;
            Node *name = a.make<k::Name>({.id = id ? *id : std::string(), .ctx = p.load()});
            name->set_pos(param->lineno, param->col_offset);
            elts->push_back(name);
        }
    }
    // Positioned where the `arguments` node stands for the position
    // functions: line 0, column 0.
    Node *tuple = a.make<k::Tuple>({.elts = elts, .ctx = p.load()});
    tuple->set_pos(0, 0);
    return tuple;
}

}  // namespace orvel::actions

namespace orvel {

namespace {

// The SHA-256 digest of `bytes` into `md`, through the low-level digest
// functions: unlike the EVP interface (and the one-shot SHA256()), their
// first use does not initialise OpenSSL's provider machinery, which costs
// about 2 ms.
void sha256(const unsigned char *bytes, size_t size, unsigned char (&md)[SHA256_DIGEST_LENGTH]) {
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, bytes, size);
    SHA256_Final(md, &ctx);
}

}  // namespace

std::string seeded_name(std::string_view seed) {
    // The letters come from the SHA-256 digest of the seed, a byte at a
    // time: a byte below 4 * 52 picks letter byte % 52, each with the same
    // chance, and a larger byte is skipped. A used-up digest is followed by
    // the digest of the digest.
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    constexpr unsigned kLetterCount = sizeof kLetters - 1;
    constexpr unsigned kTaken = 256 / kLetterCount * kLetterCount;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    sha256(reinterpret_cast<const unsigned char *>(seed.data()), seed.size(), digest);
    std::string out;
    out.reserve(kGeneratedNameLength);
    for (size_t i = 0;; ++i) {
        if (i == sizeof digest) {
            unsigned char used[SHA256_DIGEST_LENGTH];
            std::copy(std::begin(digest), std::end(digest), used);
            sha256(used, sizeof used, digest);
            i = 0;
        }
        if (digest[i] >= kTaken) continue;
        out += kLetters[digest[i] % kLetterCount];
        if (out.size() == size_t(kGeneratedNameLength)) return out;
    }
}

std::string GeneratedNames::draw(std::string_view scope, int line, int column) {
    int &drawn = drawn_[std::make_tuple(std::string(scope), line, column)];
    std::string seed(scope);
    seed += '\0';
    seed += std::to_string(line) + ':' + std::to_string(column) + ':' + std::to_string(drawn++);
    return seeded_name(seed);
}

}  // namespace orvel
