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

// The runtime's integer-aware division and remainder: entries of the
// builtin lookup (not of the namespace, so no program name hides them) that
// every `/`, `%`, `/=` and `%=` of a program calls (operators.h).
inline constexpr std::string_view kDivBuiltin = "__div__";
inline constexpr std::string_view kRemBuiltin = "__rem__";

// The parameter that collects a function's extra arguments (a parameter
// list's `...`), which `...` in an expression reads.
inline constexpr std::string_view kVarargsName = "__varargs__";

// How the runtime binds a builtin's name (see builtins.def).
enum class BuiltinHow { Host, Own, Argv };

// A builtin's binding and its name in printed host source, for the printers.
struct BuiltinBinding {
    std::string_view name;
    BuiltinHow how;
    std::string_view module, attribute;  // the host's value (Host)
    std::string_view python;             // what -p prints for the name
    bool function;                       // called, not a value (its signature has parameters)
};

inline constexpr BuiltinBinding kBuiltinBindings[] = {
#define BUILTIN(name, how, module, attribute, python, impl, signature, description) \
    {name, BuiltinHow::how, module, attribute, python, std::string_view(signature) != std::string_view(name)},
#include "frontend/builtins.def"
#undef BUILTIN
};

// The binding of the builtin `name`, or null.
constexpr const BuiltinBinding *builtin_binding(std::string_view name) {
    for (const BuiltinBinding &b : kBuiltinBindings)
        if (b.name == name) return &b;
    return nullptr;
}

// The builtin named `name`, or null.
const BuiltinInfo *builtin_info(std::string_view name);

}  // namespace orvel
