// The grammar's description, in the order in which the hash, the file and
// its check read it, and the grammar hash.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The low-level digest functions: unlike the EVP interface, their first use
// does not initialise OpenSSL's provider machinery, which costs about 2 ms at
// every process start.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "lalr/cache_internal.h"

namespace lalr {

std::vector<std::string_view> detail::sorted_terminals(const Grammar &g) {
    std::vector<std::string_view> t(g.terminals().begin(), g.terminals().end());
    std::sort(t.begin(), t.end());
    return t;
}

std::vector<std::pair<std::string_view, Precedence>> detail::sorted_terminal_precedence(const Grammar &g) {
    std::vector<std::pair<std::string_view, Precedence>> out;
    for (const auto &[name, prec] : g.precedence())
        if (g.find_symbol(name) >= 0 && g.is_terminal(g.find_symbol(name))) out.emplace_back(name, prec);
    std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return out;
}

namespace {

// Writes the hash input to `out`, handing it to `take(out)` whenever it has
// grown past a few kilobytes (`take` may consume and clear it).
template <class Take>
void write_hash_input(const Grammar &g, std::string &out, Take take) {
    out += g.start();
    detail::append_json_string_list(out, detail::sorted_terminals(g));
    for (const auto &[name, prec] : detail::sorted_terminal_precedence(g)) {
        out += name;
        out += assoc_name(prec.assoc);
        out.append(size_t(std::max(prec.level, 0)), '\0');
    }
    for (const Production &p : g.productions) {
        out += p.name;
        detail::append_json_pair(out, p.prec);
        detail::append_json_string_list(out, p.prod);
        if (out.size() >= 4096) take(out);
    }
    take(out);
}

}  // namespace

std::string grammar_hash_input(const Grammar &g) {
    std::string out;
    write_hash_input(g, out, [](std::string &) {});
    return out;
}

std::string compute_grammar_hash(const Grammar &g) {
    unsigned char md[SHA_DIGEST_LENGTH];
    const unsigned int len = SHA_DIGEST_LENGTH;
    SHA_CTX ctx;
    bool ok = SHA1_Init(&ctx);
    // The input is digested in pieces rather than built whole.
    std::string piece;
    piece.reserve(8192);
    write_hash_input(g, piece, [&](std::string &out) {
        ok = ok && SHA1_Update(&ctx, out.data(), out.size());
        out.clear();
    });
    if (!ok || !SHA1_Final(md, &ctx)) throw ParserGeneratorError("SHA-1 digest failed");
    std::string hex;
    hex.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        hex += detail::kHexDigits[md[i] >> 4];
        hex += detail::kHexDigits[md[i] & 15];
    }
    return hex;
}

}  // namespace lalr
