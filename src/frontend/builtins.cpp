#include "frontend/builtins.h"

#include <iterator>

namespace orvel {

namespace {

constexpr BuiltinInfo kBuiltins[] = {
#define BUILTIN(name, how, module, attribute, python, impl, signature, description) {name, signature, description},
#include "frontend/builtins.def"
#undef BUILTIN
};

// A signature is the name followed by its parameters (or the name alone for
// a value).
constexpr bool signatures_begin_with_names() {
    for (const BuiltinInfo &b : kBuiltins)
        if (!b.signature.starts_with(b.name) ||
            (b.signature.size() > b.name.size() && b.signature[b.name.size()] != '('))
            return false;
    return true;
}
static_assert(signatures_begin_with_names(), "a builtin's signature does not begin with its name");

}  // namespace

std::span<const BuiltinInfo> builtins() { return kBuiltins; }

const BuiltinInfo *builtin_info(std::string_view name) {
    for (const BuiltinInfo &b : kBuiltins)
        if (b.name == name) return &b;
    return nullptr;
}

}  // namespace orvel
