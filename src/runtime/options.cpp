#include "runtime/options.h"

#include <algorithm>
#include <climits>

namespace orvel {

const OptionSpec &option_for(char short_form) {
    // The option parser hands back only the short forms it was given.
    return *option_checks::find(short_form);
}

const std::string &short_options() {
    static const std::string letters = [] {
        std::string s = "+";
        for (const OptionSpec &o : OPTIONS) {
            s += o.short_form;
            if (o.takes_value()) s += ':';
        }
        return s;
    }();
    return letters;
}

const option *long_options() {
    static const std::vector<option> table = [] {
        std::vector<option> t;
        for (const OptionSpec &o : OPTIONS)
            t.push_back({o.long_form.data(), o.takes_value() ? required_argument : no_argument, nullptr, o.short_form});
        t.push_back({nullptr, 0, nullptr, 0});
        return t;
    }();
    return table.data();
}

namespace {

// The long form as the usage text's first column shows it: "--dump-ast,"
// for a switch, "--exec-code=<code>" for an option with a value.
std::string long_column(const OptionSpec &o) {
    std::string s = "--" + std::string(o.long_form);
    return o.takes_value() ? s + "=<" + std::string(o.value) + ">" : s + ",";
}

}  // namespace

std::vector<const OptionSpec *> documentation_order() {
    std::vector<const OptionSpec *> order;
    for (const OptionSpec &o : OPTIONS) order.push_back(&o);
    auto place = [](const OptionSpec *o) { return o->usage_line > 0 ? o->usage_line : INT_MAX; };
    std::stable_sort(order.begin(), order.end(),
                     [&](const OptionSpec *x, const OptionSpec *y) { return place(x) < place(y); });
    return order;
}

std::string usage_text(std::string_view prog) {
    std::vector<const OptionSpec *> listed = documentation_order();
    std::erase_if(listed, [](const OptionSpec *o) { return o->usage_line == 0; });
    // The first column is as wide as its widest entry and one blank.
    size_t width = 0;
    for (const OptionSpec *o : listed) width = std::max(width, long_column(*o).size() + 1);

    std::string text = "usage: " + std::string(prog) + " [-" + std::string(USAGE_FLAGS) + "] input_file\n";
    text += "Options and arguments:\n";
    for (const OptionSpec *o : listed) {
        std::string column = long_column(*o);
        column.resize(width, ' ');
        text += " " + column + "-" + o->short_form + "   " + std::string(o->description) + "\n";
    }
    return text;
}

void apply_option(Settings &settings, const OptionSpec &option, std::string_view value) {
    if (option.text) settings.*option.text = std::string(value);
    else settings.*option.flag = true;
}

}  // namespace orvel
