// Whether decoded tables may be used for a grammar: their numbers fit it,
// and the description stored with them is the grammar's own.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "lalr/cache_internal.h"

namespace lalr {

// Two independent checks that return false at the first mismatch and change nothing. The first
// tests table numbers against the state count, taken from the default reductions, and the
// grammar's rule and nonterminal counts; the second compares the stored start, terminals,
// precedence and rules with the grammar's.
bool detail::numbers_fit(const CacheData &d, const Grammar &g) {
    size_t n = d.default_reductions.size();
    if (n == 0 || n > size_t(LRTable::kMaxSize) || d.action_begin.size() != n || d.goto_begin.size() != n)
        return false;
    int64_t nstates = int64_t(n);
    int64_t nrules = int64_t(g.productions.size());
    // Reductions are negated rule numbers: with 5 productions, -1 to -4 pass and -5 fails. The
    // 64-bit parameter keeps negating the lowest 32-bit value from overflowing.
    auto rule_ok = [&](int64_t v) { return v < 0 && -v < nrules; };
    // Zero accepts, a positive number shifts to that state, a negative one reduces.
    for (auto [col, v] : d.actions)
        if (!(v == 0 || (v > 0 && v < nstates) || rule_ok(v))) return false;
    for (auto [nt, v] : d.gotos)
        if (v < 0 || v >= nstates || nt >= g.num_nonterminals()) return false;
    for (int32_t v : d.default_reductions)
        if (v != 0 && !rule_ok(v)) return false;
    for (const SRConflict &c : d.sr_conflicts)
        if (c.state < 0 || c.state >= nstates) return false;
    for (const RRConflict &c : d.rr_conflicts)
        if (c.state < 0 || c.state >= nstates) return false;
    return true;
}

bool data_is_valid(const Grammar &g, const CacheData &data) {
    if (data.text(data.start) != g.start()) return false;
    std::vector<std::string_view> terminals = detail::sorted_terminals(g);
    if (data.terminals.size() != terminals.size()) return false;
    for (size_t i = 0; i < terminals.size(); ++i)
        if (data.text(data.terminals[i]) != terminals[i]) return false;
    auto prec = detail::sorted_terminal_precedence(g);
    // Precedence is written in the grammar's own order, so names are sorted before comparing;
    // terminals above must already match in sorted order.
    std::vector<std::string_view> stored_names;
    for (const auto &e : data.precedence) stored_names.push_back(data.text(e.name));
    std::sort(stored_names.begin(), stored_names.end());
    if (stored_names.size() != prec.size()) return false;
    for (size_t i = 0; i < prec.size(); ++i)
        if (stored_names[i] != prec[i].first) return false;
    for (const auto &[name, p] : prec) {
        auto it = std::find_if(data.precedence.begin(), data.precedence.end(),
                               [&](const auto &e) { return data.text(e.name) == name; });
        if (it == data.precedence.end() || !(it->prec == p)) return false;
    }
    if (data.productions.size() != g.productions.size()) return false;
    // Rules must match by position, because the tables' reductions refer to them by index.
    for (size_t r = 0; r < g.productions.size(); ++r) {
        const Production &p = g.productions[r];
        const CacheData::Rule &s = data.productions[r];
        // Comparing lengths first stops a stored "b c" from passing for "b" on its prefix.
        if (data.text(s.name) != p.name || s.num_symbols != p.prod.size() || !(s.prec == p.prec)) return false;
        for (size_t i = 0; i < p.prod.size(); ++i)
            if (data.text(data.symbols[s.first_symbol + i]) != p.prod[i]) return false;
    }
    return true;
}

}  // namespace lalr
