// The LALR(1) parser generator.
//
//   using PG = lalr::ParserGenerator<Value, State>;
//   PG pg({"NUMBER", "+", "*"},                              // terminals
//         {{lalr::Assoc::Left, {"+"}}, {lalr::Assoc::Left, {"*"}}},  // lowest first
//         "calc");                                           // cache id (optional)
//   pg.production("expr : expr + expr")(binop);              // rule 1
//   pg.production("expr : expr * expr")(binop);              // rule 2, same action
//   pg.production("expr : NUMBER")([](State &s, std::span<Value> v) { ... });
//   pg.error([](State &s, const lalr::Token &t) { ... });
//   lalr::LRParser<Value, State> parser = pg.build();
//   Value v = parser.parse(stream, state);
//
// `build` makes the grammar model, warns about unused terminals and
// unreachable rules, then takes the tables from the cache when it holds a valid
// copy for exactly this grammar, or builds them (and stores them when a cache
// id is given), warns about recorded conflicts and returns the driver.
//
// Warnings go to standard error as "lalr: ParserGeneratorWarning: <text>",
// each distinct text once per process; the build goes on.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lalr/grammar.h"
#include "lalr/lrparser.h"
#include "lalr/lrtable.h"
#include "lalr/token.h"

namespace lalr {

struct KnownTables;  // see lalr/cache.h

// One entry of a precedence table: an associativity and its terminals.
// Entries are listed lowest level first; the first entry is level 1.
using PrecedenceEntry = std::pair<Assoc, std::vector<std::string>>;

// How `build` treats the cache file.
enum class CacheUse {
    // Take the tables from a valid file; build and store them when there is none.
    Read,
    // Build the tables from the grammar whatever the file holds, and store them
    // over it (or remove it when they cannot be stored): for tables read from
    // the file that a parse found inconsistent.
    Replace,
};

// What `build` did, for callers that want to know (tests, tools).
struct BuildReport {
    TableSource source = TableSource::Built;  // Cache when a valid cache file was used
    std::string cache_file;                   // full path; empty without cache id
    bool cache_written = false;               // a new cache file was renamed into place
    std::vector<std::string> warnings;        // every warning text of this build, in order
};

// Issues a generator warning: writes "lalr: ParserGeneratorWarning: <text>" to
// standard error unless the same text was written before in this process.
void warn(const std::string &text);

// The part of the generator that does not depend on the value type.
class GeneratorCore {
public:
    // The version of the cache format.
    static constexpr int VERSION = 1;

    // A declared rule. Its text is split into the name and the symbols only
    // when the model is made from the declarations: a build that takes a
    // grammar image (see KnownTables) never needs them.
    struct ProductionDecl {
        std::string text;
        int action = -1;                        // index into the generator's actions
        std::optional<std::string> precedence;  // explicit precedence name
    };

    GeneratorCore(std::vector<std::string> tokens, std::vector<PrecedenceEntry> precedence,
                  std::optional<std::string> cache_id);

    // Splits a rule text at runs of white space: "name : sym sym ...". Throws
    // ParserGeneratorError("Expecting :") when the text has fewer than two
    // words or its second word is not ":".
    static std::pair<std::string, std::vector<std::string>> split_rule(std::string_view text);
    // Throws what split_rule throws for `text`, and nothing for a text it
    // splits; makes nothing.
    static void check_rule(std::string_view text);

    const std::vector<std::string> &tokens() const { return tokens_; }
    const std::vector<PrecedenceEntry> &precedence() const { return precedence_; }
    const std::optional<std::string> &cache_id() const { return cache_id_; }
    const std::vector<ProductionDecl> &productions() const { return productions_; }

    // The grammar model with its LR(0) items, made in the steps that grammar.h
    // lists. Issues the unused-terminal and unreachable-rule warnings.
    std::shared_ptr<Grammar> make_grammar(BuildReport *report) const;
    // The model of the known tables' grammar image (with its warnings), when
    // they hold one that reads; null otherwise.
    std::shared_ptr<Grammar> known_grammar(BuildReport &rep) const;
    // The whole table part of the build: model (the known one, or made from
    // the declarations), cache lookup, construction, cache write, conflict
    // warnings.
    std::shared_ptr<const LRTable> build_table(BuildReport *report, CacheUse use = CacheUse::Read) const;

    // The report of the last `build`.
    const BuildReport &last_build() const { return last_build_; }

    // Tables known ahead for this grammar (see lalr/cache.h), used when the
    // cache file holds exactly their text; null for none. Not owned.
    void set_known_tables(const KnownTables *known) { known_ = known; }

protected:
    void add_production(std::string text, int action, std::optional<std::string> precedence) {
        productions_.push_back({std::move(text), action, std::move(precedence)});
    }
    std::vector<std::string> tokens_;
    std::vector<PrecedenceEntry> precedence_;
    std::optional<std::string> cache_id_;
    std::vector<ProductionDecl> productions_;
    mutable BuildReport last_build_;
    const KnownTables *known_ = nullptr;
};

template <class Value, class State = NoState>
class ParserGenerator : public GeneratorCore {
public:
    using Action = std::function<Value(State &, std::span<Value>)>;
    using ErrorHook = std::function<void(State &, const Token &)>;
    using Parser = LRParser<Value, State>;

    ParserGenerator(std::vector<std::string> tokens, std::vector<PrecedenceEntry> precedence = {},
                    std::optional<std::string> cache_id = std::nullopt)
        : GeneratorCore(std::move(tokens), std::move(precedence), std::move(cache_id)) {}

    // Applying a registrar to an action registers the rule with that action
    // (the rule's number is fixed at that moment) and gives the action back,
    // so one action can be attached to several rules.
    class Registrar {
    public:
        template <class F>
        F operator()(F action) const & {
            register_rule(Action(action), text_, precedence_);
            return action;
        }
        // A temporary registrar (`pg.production(...)(action)`) hands its
        // texts over instead of copying them.
        template <class F>
        F operator()(F action) && {
            register_rule(Action(action), std::move(text_), std::move(precedence_));
            return action;
        }

    private:
        friend class ParserGenerator;
        Registrar(ParserGenerator *pg, std::string text, std::optional<std::string> precedence)
            : pg_(pg), text_(std::move(text)), precedence_(std::move(precedence)) {}
        void register_rule(Action a, std::string text, std::optional<std::string> precedence) const {
            if (!a) throw ParserGeneratorError("Rule '" + split_rule(text).first + "' has no action");
            pg_->actions_.push_back(std::move(a));
            pg_->add_production(std::move(text), int(pg_->actions_.size()) - 1, std::move(precedence));
        }
        ParserGenerator *pg_;
        std::string text_;
        std::optional<std::string> precedence_;
    };

    // Declares a rule: "name : sym sym ..." (nothing after ":" for an empty
    // rule). `precedence` names a precedence-table entry whose associativity
    // and level the rule takes instead of its rightmost terminal's. The text is
    // checked at once ("Expecting :").
    Registrar production(std::string_view rule, std::optional<std::string> precedence = std::nullopt) {
        check_rule(rule);
        return Registrar(this, std::string(rule), std::move(precedence));
    }

    // Room for `rules` rules, when their number is known ahead.
    void reserve(size_t rules) {
        productions_.reserve(rules);
        actions_.reserve(rules);
    }

    // Makes `hook` the error hook (a later call replaces it) and gives it back.
    template <class F>
    F error(F hook) {
        error_handler_ = ErrorHook(hook);
        return hook;
    }

    const ErrorHook &error_handler() const { return error_handler_; }
    const std::vector<Action> &actions() const { return actions_; }

    // Builds (or reads from the cache) the tables and returns the driver.
    Parser build(CacheUse use = CacheUse::Read) const { return driver_for(build_table(nullptr, use)); }

    // The driver over `table`, whose grammar must be this generator's (the
    // one `make_grammar` makes), with the generator's actions and error hook.
    Parser driver_for(std::shared_ptr<const LRTable> table) const {
        const Grammar &g = table->grammar();
        std::vector<Action> by_rule(g.productions.size());
        for (size_t r = 1; r < g.productions.size(); ++r) by_rule[r] = actions_[size_t(g.productions[r].action)];
        return Parser(std::move(table), std::move(by_rule), error_handler_);
    }

private:
    std::vector<Action> actions_;
    ErrorHook error_handler_;
};

}  // namespace lalr
