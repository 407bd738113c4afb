// Fuzz harness of the parse-table cache as untrusted input. An input is
// turned into the text of a cache file for orvel's grammar, which then goes
// through the whole way of a file read at start: the reader, the validation,
// the load into a driver and parses of a few programs with that driver.
//
// The text starts as the cache text of orvel's own tables. The input either
// edits the decoded tables (entries of the action table, including the
// action on "$end", gotos, default reductions, whole rows copied over
// others) or, for one input in eight, overwrites bytes of the text itself.
//
// Expected outcomes: the reader refuses the text, or the programs parse, or
// a parse fails with a syntax error or the driver's error for inconsistent
// tables. Any other exception, a crash, a sanitizer finding, a hang or
// unbounded memory is a fault. Untouched tables must parse every program to
// the tree that orvel's own tables give.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ast/ast.h"
#include "frontend/parser.h"
#include "frontend/tokens.h"
#include "lalr/cache.h"
#include "lalr/lrparser.h"
#include "lexer/lexer.h"

namespace {

using nlohmann::json;

// The programs parsed with each table the reader accepts; between them they
// pass through about half of the grammar's states.
constexpr std::string_view kPrograms[] = {
    "x = 1 + 2 * 3\nprintln(\"x is \\(x\\) and `x - 1`\", 'y')\n",
    R"(func f(a, b = 2, ...) { return a < b ? [a, b] : {"k": a} }
g = (x) -> x ^ 2
for i in 0 .. 10 by 2 { if i % 3 == 0 { continue } elif i > 6 { break } else { i += 1 } }
println(i) if i > 1 for i in 1 ..< 4
)",
    R"(type T : Base {
  func $T(v) { super(); $v = v }
  attr $w { return $v }
  operator + (o) { return T($v + o.v) }
  operator - { return T(-$v) }
}
try { throw ValueError("no") } catch e : ValueError { println(e) } finally { t = T(1) }
using os.path
while !done and n != 0 or k { n -= 1 }
)",
};

// The keys of a cache file, in the order the writer writes them.
constexpr const char *kKeys[] = {"lr_action", "lr_goto", "sr_conflicts", "rr_conflicts", "default_reductions",
                                 "start", "terminals", "precedence", "productions"};

// orvel's own tables as a cache text and as a JSON document that inputs edit
// in place (each edit is undone after the input). The document's parts are
// kept as JSON texts too, each state's row apart, so that the text of an
// edited document is made by writing out only what was edited.
struct Base {
    std::string text;
    json doc;
    std::map<std::string, std::vector<std::string>> rows;  // "lr_action", "lr_goto": one text per state
    std::map<std::string, std::string> values;            // every other key's value as a text
    std::vector<std::string> terminals;     // the action tables' keys, "$end" among them
    std::vector<std::string> nonterminals;  // the goto tables' keys
    std::vector<int> end_states;            // states with an action on "$end"
    std::vector<int> visited;               // states the programs pass through
    int states = 0;
    int rules = 0;
    std::vector<std::string> dumps;  // each program's tree with orvel's own tables
};

Base *g_base = nullptr;

std::string parse_and_dump(std::string_view program, const orvel::GrammarParser *grammar) {
    orvel::Parser parser(nullptr, grammar);
    return orvel::ast::dump(parser.parse(program, "<fuzz>").root, true);
}

// The rows of the document that were edited: (table, state).
using EditedRows = std::set<std::pair<std::string_view, size_t>>;

// The cache text of the document, writing out the `edited` rows anew.
std::string cache_text(const Base &base, const EditedRows &edited) {
    std::string out = "{";
    for (const char *key : kKeys) {
        if (out.size() > 1) out += ", ";
        out += json(key).dump() + ": ";
        auto rows = base.rows.find(key);
        if (rows == base.rows.end()) {
            out += key == std::string_view("default_reductions") ? base.doc[key].dump() : base.values.at(key);
            continue;
        }
        out += '[';
        for (size_t s = 0; s < rows->second.size(); ++s) {
            if (s) out += ", ";
            out += edited.count({key, s}) ? base.doc[key][s].dump() : rows->second[s];
        }
        out += ']';
    }
    return out + "}";
}

// The states that the programs pass through with the tables of `doc`: the
// automaton run over their tokens without actions (a line feed that the
// tables cannot take is dropped, as the front end's error hook does).
std::vector<int> visited_states(const json &doc) {
    const json &actions = doc["lr_action"], &gotos = doc["lr_goto"], &defaults = doc["default_reductions"];
    const json &rules = doc["productions"];
    std::set<int> seen;
    for (std::string_view program : kPrograms) {
        lalr::TokenStream tokens = orvel::lexer().lex(program);
        std::optional<lalr::Token> token = tokens.next();
        std::vector<int> stack{0};
        for (;;) {
            int s = stack.back();
            seen.insert(s);
            int act = defaults[size_t(s)];
            if (act == 0) {
                auto entry = actions[size_t(s)].find(token ? std::string(token->kind) : "$end");
                if (entry == actions[size_t(s)].end()) {
                    if (!token || token->text != "\n") break;
                    token = tokens.next();
                    continue;
                }
                act = *entry;
                if (act == 0) break;
                if (act > 0) {
                    stack.push_back(act);
                    token = tokens.next();
                    continue;
                }
            }
            const json &rule = rules[size_t(-act)];
            stack.resize(stack.size() - rule[1].size());
            stack.push_back(gotos[size_t(stack.back())][rule[0].get<std::string>()]);
        }
    }
    return {seen.begin(), seen.end()};
}

[[noreturn]] void fault(const char *what) {
    std::fprintf(stderr, "fuzz_cache: %s\n", what);
    std::abort();
}

// One edit of the document, undone by writing `old` back into `slot`.
struct Undo {
    json *slot;
    json old;
};

class Editor {
public:
    Editor(Base &base, FuzzedDataProvider &in) : base_(base), in_(in) {}
    ~Editor() {
        for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) *it->slot = std::move(it->old);
    }
    Editor(const Editor &) = delete;
    Editor &operator=(const Editor &) = delete;

    // Applies the edits the input asks for; true when the tables changed.
    bool apply() {
        int edits = in_.ConsumeIntegralInRange(1, 8);
        for (int i = 0; i < edits && in_.remaining_bytes() > 0; ++i) edit();
        return changed_;
    }

    // The cache text of the edited document.
    std::string text() const { return cache_text(base_, edited_); }

private:
    enum Edit { SetAction, EraseAction, SetEndAction, SetGoto, EraseGoto, SetDefault, CopyRow, kEdits };

    void edit() {
        switch (in_.ConsumeIntegralInRange(0, kEdits - 1)) {
            case SetAction: {
                int s = state();
                set(edit_row("lr_action", s), terminal(s), action(s));
                break;
            }
            case EraseAction: {
                int s = state();
                erase(edit_row("lr_action", s));
                break;
            }
            case SetEndAction: {
                int s = base_.end_states[in_.ConsumeIntegralInRange<size_t>(0, base_.end_states.size() - 1)];
                set(edit_row("lr_action", s), "$end", action(s));
                break;
            }
            case SetGoto: {
                int s = state();
                json target = in_.ConsumeBool() ? json(in_.ConsumeIntegralInRange(0, base_.states))
                                                : json(in_.ConsumeIntegral<int32_t>());
                set(edit_row("lr_goto", s), pick(base_.nonterminals), std::move(target));
                break;
            }
            case EraseGoto: erase(edit_row("lr_goto", state())); break;
            case SetDefault: {
                json &slot = base_.doc["default_reductions"][size_t(state())];
                json value = in_.ConsumeBool() ? json(-in_.ConsumeIntegralInRange(0, base_.rules - 1))
                                               : json(in_.ConsumeIntegral<int32_t>());
                replace(slot, std::move(value));
                break;
            }
            case CopyRow: {
                const char *table = in_.ConsumeBool() ? "lr_action" : "lr_goto";
                json from = row(table, state());
                replace(edit_row(table, state()), std::move(from));
                break;
            }
        }
    }

    // A state; half of the time one that the programs pass through, where
    // an edit changes what the parses do.
    int state() {
        if (in_.ConsumeBool()) return base_.visited[in_.ConsumeIntegralInRange<size_t>(0, base_.visited.size() - 1)];
        return in_.ConsumeIntegralInRange(0, base_.states - 1);
    }
    // A terminal for state `s`: half of the time one it has an action on.
    std::string terminal(int s) {
        const json &r = row("lr_action", s);
        if (r.empty() || in_.ConsumeBool()) return pick(base_.terminals);
        auto it = r.begin();
        std::advance(it, in_.ConsumeIntegralInRange<size_t>(0, r.size() - 1));
        return it.key();
    }
    const std::string &pick(const std::vector<std::string> &names) {
        return names[in_.ConsumeIntegralInRange<size_t>(0, names.size() - 1)];
    }
    json &row(const char *table, int s) { return base_.doc[table][size_t(s)]; }
    // A row about to be edited.
    json &edit_row(const char *table, int s) {
        edited_.insert({table, size_t(s)});
        return row(table, s);
    }

    // An action number for state `s`: accept, a shift (to `s` itself or to
    // any state), a reduction, one of the row's own actions, or any number.
    json action(int s) {
        switch (in_.ConsumeIntegralInRange(0, 5)) {
            case 0: return 0;
            case 1: return s;
            case 2: return in_.ConsumeIntegralInRange(1, base_.states - 1);
            case 3: return -in_.ConsumeIntegralInRange(1, base_.rules - 1);
            case 4: {
                const json &r = row("lr_action", s);
                if (r.empty()) return 0;
                auto it = r.begin();
                std::advance(it, in_.ConsumeIntegralInRange<size_t>(0, r.size() - 1));
                return *it;
            }
            default: return in_.ConsumeIntegral<int32_t>();
        }
    }

    void replace(json &slot, json value) {
        if (slot == value) return;
        undo_.push_back({&slot, slot});
        slot = std::move(value);
        changed_ = true;
    }
    void set(json &r, const std::string &key, json value) {
        json edited = r;
        edited[key] = std::move(value);
        replace(r, std::move(edited));
    }
    void erase(json &r) {
        if (r.empty()) return;
        json edited = r;
        auto it = edited.begin();
        std::advance(it, in_.ConsumeIntegralInRange<size_t>(0, edited.size() - 1));
        edited.erase(it);
        replace(r, std::move(edited));
    }

    Base &base_;
    FuzzedDataProvider &in_;
    std::vector<Undo> undo_;
    EditedRows edited_;
    bool changed_ = false;
};

// Overwrites bytes of the text: each splice is a position and the bytes put
// there.
std::string spliced(const std::string &text, FuzzedDataProvider &in) {
    std::string out = text;
    while (in.remaining_bytes() > 0) {
        size_t at = in.ConsumeIntegralInRange<size_t>(0, out.size());
        std::string bytes = in.ConsumeRandomLengthString(16);
        out.replace(at, std::min(bytes.size(), out.size() - at), bytes);
    }
    return out;
}

Base *make_base() {
    auto *base = new Base;
    const orvel::GrammarParser &own = orvel::orvel_grammar();
    base->text = lalr::serialize_table(own.lr_table());
    base->doc = json::parse(base->text);
    base->states = int(base->doc["default_reductions"].size());
    base->rules = int(base->doc["productions"].size());
    std::vector<std::string> terminals, nonterminals;
    for (int s = 0; s < base->states; ++s) {
        for (auto &[key, value] : base->doc["lr_action"][size_t(s)].items()) {
            terminals.push_back(key);
            if (key == "$end") base->end_states.push_back(s);
        }
        for (auto &[key, value] : base->doc["lr_goto"][size_t(s)].items()) nonterminals.push_back(key);
    }
    for (auto *names : {&terminals, &nonterminals}) {
        std::sort(names->begin(), names->end());
        names->erase(std::unique(names->begin(), names->end()), names->end());
    }
    for (const char *key : kKeys) {
        const json &value = base->doc[key];
        if (key == std::string_view("lr_action") || key == std::string_view("lr_goto")) {
            for (const json &row : value) base->rows[key].push_back(row.dump());
        } else {
            base->values[key] = value.dump();
        }
    }
    base->visited = visited_states(base->doc);
    base->terminals = std::move(terminals);
    base->nonterminals = std::move(nonterminals);
    for (std::string_view program : kPrograms) base->dumps.push_back(parse_and_dump(program, &own));
    // The text made from the parts is the same table.
    std::optional<orvel::GrammarParser> again = orvel::orvel_grammar_from_cache_text(cache_text(*base, {}));
    if (!again) fault("the cache text made from the document's parts was refused");
    for (size_t i = 0; i < std::size(kPrograms); ++i)
        if (parse_and_dump(kPrograms[i], &*again) != base->dumps[i]) fault("the document's parts parse differently");
    return base;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    g_base = make_base();
    std::fprintf(stderr, "fuzz_cache: %zu of %d states on the programs' way\n", g_base->visited.size(),
                 g_base->states);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Base &base = *g_base;
    FuzzedDataProvider in(data, size);
    std::string text;
    bool changed;
    {
        bool raw = size > 0 && in.ConsumeIntegralInRange(0, 7) == 0;
        if (raw) {
            text = spliced(base.text, in);
            changed = text != base.text;
        } else {
            Editor editor(base, in);
            changed = editor.apply();
            text = changed ? editor.text() : base.text;
        }
    }

    std::optional<orvel::GrammarParser> driver = orvel::orvel_grammar_from_cache_text(text);
    if (!driver) {
        if (!changed) fault("the cache text of orvel's own tables was refused");
        return 0;
    }
    for (size_t i = 0; i < std::size(kPrograms); ++i) {
        try {
            std::string dump = parse_and_dump(kPrograms[i], &*driver);
            if (!changed && dump != base.dumps[i]) fault("orvel's own tables read back parse differently");
        } catch (const orvel::SyntaxError &) {
            if (!changed) fault("orvel's own tables read back refuse a program");
        } catch (const lalr::ParsingError &) {
            if (!changed) fault("orvel's own tables read back are inconsistent");
        }
    }
    return 0;
}
