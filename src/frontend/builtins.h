// orvel's builtins as a program, an editor and the printers see them: the
// names of the global namespace in order, with how a call is written and what
// each does. The one declaration is frontend/builtins.def; the runtime builds
// the namespace from the same rows.
#pragma once

#include <span>
#include <string_view>

namespace orvel {

struct BuiltinInfo {
    std::string_view name;
    std::string_view signature;    // how a call is written: "len(collection)"
    std::string_view description;  // one line
};

// Every builtin, in the namespace's order.
std::span<const BuiltinInfo> builtins();

// The builtin named `name`, or null.
const BuiltinInfo *builtin_info(std::string_view name);

}  // namespace orvel
