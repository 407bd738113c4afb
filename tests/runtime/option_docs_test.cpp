// The documents that list the command's options (the README's table, the
// manual page's OPTIONS, the bash completion) against the option table:
// each must list every option, in the documentation order, with its short
// form, long form and value as the table declares them.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/options.h"
#include "support/text.h"

namespace {

using orvel::OptionSpec;
using orvel_test::lines_of;
using orvel_test::read_file;

std::string trim(std::string s) {
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

void erase_all(std::string &s, const std::string &what) {
    for (size_t at; (at = s.find(what)) != std::string::npos;) s.erase(at, what.size());
}

// The README's option table: "short | long" of each row, backquotes removed.
std::vector<std::string> readme_options(const std::string &text) {
    std::vector<std::string> found;
    std::vector<std::string> lines = lines_of(text);
    size_t at = 0;
    while (at < lines.size() && lines[at] != "| Option | Long form | Effect |") ++at;
    for (at += 2; at < lines.size() && lines[at].starts_with("|"); ++at) {
        std::vector<std::string> cells;
        std::istringstream row(lines[at].substr(1));
        for (std::string cell; std::getline(row, cell, '|');) cells.push_back(trim(cell));
        if (cells.size() < 2) continue;
        std::string entry = cells[0] + " | " + cells[1];
        erase_all(entry, "`");
        found.push_back(entry);
    }
    return found;
}

// The tag lines of the manual page's OPTIONS (the line after each ".TP"), as
// troff sets them: the macro's arguments joined, font changes dropped.
std::vector<std::string> manual_options(const std::string &text) {
    std::vector<std::string> found;
    std::vector<std::string> lines = lines_of(text);
    size_t at = 0;
    while (at < lines.size() && lines[at] != ".SH OPTIONS") ++at;
    for (++at; at < lines.size() && !lines[at].starts_with(".SH"); ++at) {
        if (lines[at] != ".TP" || at + 1 >= lines.size()) continue;
        const std::string &tag = lines[++at];
        std::string joined;
        bool quoted = false;
        for (char c : tag.substr(tag.find(' ') + 1)) {
            if (c == '"') quoted = !quoted;
            else if (c != ' ' || quoted) joined += c;
        }
        for (const char *font : {"\\fR", "\\fP", "\\fB", "\\fI"}) erase_all(joined, font);
        for (size_t i; (i = joined.find("\\-")) != std::string::npos;) joined.erase(i, 1);
        found.push_back(joined);
    }
    return found;
}

// The words of the completion's option list.
std::vector<std::string> completion_options(const std::string &text) {
    const std::string start = "_orvel_options='";
    size_t from = text.find(start);
    if (from == std::string::npos) return {};
    from += start.size();
    std::istringstream words(text.substr(from, text.find('\'', from) - from));
    std::vector<std::string> found;
    for (std::string word; words >> word;) found.push_back(word);
    return found;
}

struct Document {
    const char *path;
    std::function<std::vector<std::string>(const std::string &)> listed;
    // How the document writes an option: the entries it makes for it.
    std::function<std::vector<std::string>(const OptionSpec &)> entries;
};

std::string dashes(const OptionSpec &o) { return "--" + std::string(o.long_form); }
std::string dash(const OptionSpec &o) { return std::string("-") + o.short_form; }

TEST(OptionDocuments, ListTheOptionTable) {
    const std::vector<Document> documents = {
        {"README.md", readme_options,
         [](const OptionSpec &o) -> std::vector<std::string> {
             if (!o.takes_value()) return {dash(o) + " | " + dashes(o)};
             std::string value = "<" + std::string(o.value) + ">";
             return {dash(o) + " " + value + " | " + dashes(o) + "=" + value};
         }},
        {"docs/orvel.1", manual_options,
         [](const OptionSpec &o) -> std::vector<std::string> {
             if (!o.takes_value()) return {dash(o) + ", " + dashes(o)};
             std::string value(o.value);
             return {dash(o) + " " + value + ", " + dashes(o) + "=" + value};
         }},
        {"completion/orvel.bash", completion_options,
         [](const OptionSpec &o) -> std::vector<std::string> {
             return {dash(o), dashes(o) + (o.takes_value() ? "=" : "")};
         }},
    };
    for (const Document &doc : documents) {
        SCOPED_TRACE(doc.path);
        std::vector<std::string> expected;
        for (const OptionSpec *o : orvel::documentation_order())
            for (std::string &entry : doc.entries(*o)) expected.push_back(std::move(entry));
        EXPECT_EQ(doc.listed(read_file(std::string(ORVEL_SOURCE_DIR) + "/" + doc.path)), expected);
    }
}

}  // namespace
