// Generated names: those of anonymous functions, and the ids of Blockly's
// blocks and variables.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <tuple>

namespace orvel {

// A generated name is twenty letters, each uniformly one of a-z and A-Z,
// drawn by a generator seeded with what the name is for, so that the same
// input always gets the same names.
inline constexpr int kGeneratedNameLength = 20;

// The generated name for `seed`.
std::string seeded_name(std::string_view seed);

// Names for places in a program. A place is a scope (the compile name) and
// a position (line and column); the n-th name drawn for one place is seeded
// with n too, so that things made at one position get names of their own.
// Two names seeded differently meet as rarely as twenty random letters do:
// once in 52^20 (about 2^114) pairs.
class GeneratedNames {
public:
    std::string draw(std::string_view scope, int line, int column);

private:
    std::map<std::tuple<std::string, int, int>, int, std::less<>> drawn_;
};

}  // namespace orvel
