// The options of the orvel command, declared once in OPTIONS. The option
// parser's short-option string and long options, the usage text (which is
// also what -h shows), the setting each option makes and the order in which
// the documentation lists them are all read from it.
#pragma once

#include <getopt.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runmodes.h"

namespace orvel {

struct OptionSpec {
    char short_form;
    std::string_view long_form;
    // The name of the option's value, shown as "--exec-code=<code>"; empty
    // for an option that takes none.
    std::string_view value;
    // What giving the option sets: a switch, or (for an option with a value)
    // the text of the value, the last one given.
    bool Settings::*flag;
    std::optional<std::string> Settings::*text;
    // The option's line among the usage text's option lines, counted from 1;
    // 0 for an option that the usage text leaves out.
    int usage_line;
    std::string_view description;  // as the usage text shows it; empty when it leaves the option out

    constexpr bool takes_value() const { return !value.empty(); }
};

// One row per option, in the order in which the option parser is given its
// long options (the order in which its message lists the options that an
// ambiguous prefix names).
inline constexpr std::array OPTIONS = {
    OptionSpec{'a', "dump-ast", "", &Settings::dump_ast, nullptr, 1, "dump ast info"},
    OptionSpec{'p', "dump-python", "", &Settings::dump_python, nullptr, 2, "dump python source code"},
    OptionSpec{'b', "dump-blockly", "", &Settings::dump_blockly, nullptr, 3, "dump blockly xml (experimental)"},
    OptionSpec{'c', "dump-bytecode", "", &Settings::dump_bytecode, nullptr, 4,
               "dump tarnik bytecode (experimental)"},
    OptionSpec{'T', "dump-tokens", "", &Settings::dump_tokens, nullptr, 0, ""},
    OptionSpec{'s', "python-to-orvel", "", &Settings::python_to_orvel, nullptr, 5, "convert python to orvel"},
    OptionSpec{'e', "exec-code", "code", nullptr, &Settings::exec_code, 9, "run code from cli argument"},
    OptionSpec{'D', "debug", "", &Settings::debug, nullptr, 6, "debug with Pdb (experimental)"},
    OptionSpec{'d', "disassemble", "", &Settings::disassemble, nullptr, 8, "disassemble the python bytecode"},
    OptionSpec{'t', "show-backtrace", "", &Settings::show_backtrace, nullptr, 10, "show backtrace for errors"},
    OptionSpec{'h', "help", "", &Settings::help, nullptr, 12, "show this message"},
    OptionSpec{'v', "version", "", &Settings::version, nullptr, 11, "show the version"},
    OptionSpec{'i', "interact", "", &Settings::interact, nullptr, 7, "inspect interactively after running script"},
};

// The short options that the usage text's first line groups, as it has
// always written them.
inline constexpr std::string_view USAGE_FLAGS = "apbcidsDth";

namespace option_checks {

constexpr const OptionSpec *find(char short_form) {
    for (const OptionSpec &o : OPTIONS)
        if (o.short_form == short_form) return &o;
    return nullptr;
}

constexpr bool forms_unique() {
    for (size_t i = 0; i < OPTIONS.size(); ++i)
        for (size_t j = i + 1; j < OPTIONS.size(); ++j)
            if (OPTIONS[i].short_form == OPTIONS[j].short_form || OPTIONS[i].long_form == OPTIONS[j].long_form)
                return false;
    return true;
}

// Each option sets one thing: a switch without a value, a text with one.
constexpr bool one_setting_each() {
    for (const OptionSpec &o : OPTIONS)
        if ((o.flag != nullptr) == (o.text != nullptr) || (o.text != nullptr) != o.takes_value()) return false;
    return true;
}

// The usage lines of the listed options are 1, 2, ... without gaps, and
// exactly the listed options have a description.
constexpr bool usage_lines_numbered() {
    int listed = 0;
    for (const OptionSpec &o : OPTIONS) {
        if ((o.usage_line > 0) == o.description.empty()) return false;
        listed += o.usage_line > 0;
    }
    for (int line = 1; line <= listed; ++line) {
        int holders = 0;
        for (const OptionSpec &o : OPTIONS) holders += o.usage_line == line;
        if (holders != 1) return false;
    }
    return true;
}

constexpr bool usage_flags_declared() {
    for (char c : USAGE_FLAGS)
        if (const OptionSpec *o = find(c); !o || o->takes_value() || o->usage_line == 0) return false;
    return true;
}

}  // namespace option_checks

static_assert(option_checks::forms_unique(), "two options share a short or a long form");
static_assert(option_checks::one_setting_each(), "an option must set a switch, or a text when it takes a value");
static_assert(option_checks::usage_lines_numbered(), "the usage lines must be numbered 1, 2, ... once each");
static_assert(option_checks::usage_flags_declared(), "the usage text's first line names a listed switch only");

// The option that `short_form` names.
const OptionSpec &option_for(char short_form);

// The option parser's short-option string: "+" (stop at the first
// positional word), then each short form, followed by ":" when it takes a
// value.
const std::string &short_options();

// The option parser's long options, ended by the all-zero entry.
const option *long_options();

// The usage text for a program named `prog`.
std::string usage_text(std::string_view prog);

// The options in the order in which the usage text, the README, the manual
// page and the shell completion list them: the usage text's lines, then the
// options it leaves out, in table order.
std::vector<const OptionSpec *> documentation_order();

// Records an option given on the command line in `settings`; `value` is its
// value, for an option that takes one.
void apply_option(Settings &settings, const OptionSpec &option, std::string_view value);

}  // namespace orvel
