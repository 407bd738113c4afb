// Inside the table cache: what its parts share. Not for the cache's users.
//
// The parts, one file each:
//   cache_write.cpp     JSON text in the cache's layout, a table's file content
//   cache_hash.cpp      the grammar's description and its hash
//   cache_read.cpp      decoding a file's text against a grammar
//   cache_validate.cpp  whether decoded tables fit, and describe, the grammar
//   cache_file.cpp      the cache directory, reading a file, the atomic write
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lalr/cache.h"

namespace lalr::detail {

// ---- JSON text (cache_write.cpp) -----------------------------------------------

inline constexpr char kHexDigits[] = "0123456789abcdef";

inline void append_json_int(std::string &out, long long v) { out += std::to_string(v); }

// A list of texts: ["a", "b"].
template <class Names>
void append_json_string_list(std::string &out, const Names &items) {
    out += '[';
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        append_json_string(out, items[i]);
    }
    out += ']';
}

// A precedence: ["left", 3].
void append_json_pair(std::string &out, const Precedence &p);

// ---- the grammar's description (cache_hash.cpp) ---------------------------------

// The terminal names sorted by code point (views of the grammar's names).
std::vector<std::string_view> sorted_terminals(const Grammar &g);
// The terminals that have a precedence, sorted by name.
std::vector<std::pair<std::string_view, Precedence>> sorted_terminal_precedence(const Grammar &g);

// ---- validation (cache_validate.cpp) ----------------------------------------------

// Whether the numbers of decoded tables fit the grammar and each other:
// every state table of the same length, actions and gotos to existing
// states, reductions by existing rules, conflicts in existing states.
bool numbers_fit(const CacheData &d, const Grammar &g);

}  // namespace lalr::detail
