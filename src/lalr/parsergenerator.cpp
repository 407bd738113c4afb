/*
 * Turns declared rules into a grammar model and the model into LALR tables. `build_table` drives
 * the work: it takes the model from the known tables' image or makes it from the declarations,
 * tries the cache file, and constructs the tables when that yields none. Warnings raised on the
 * way go through one helper that both prints them and adds them to the build's report. The report
 * is gathered locally and copied out at the end, so a build that throws leaves the previous one in
 * place.
 */
#include "lalr/parsergenerator.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "lalr/cache.h"

namespace lalr {

void warn(const std::string &text) {
    static std::mutex mu;
    static std::set<std::string> issued;
    std::lock_guard<std::mutex> lock(mu);
    // The set lives as long as the process and is shared by all generators, so the lock covers
    // both the lookup and the write.
    if (!issued.insert(text).second) return;
    std::fprintf(stderr, "lalr: ParserGeneratorWarning: %s\n", text.c_str());
    std::fflush(stderr);
}

GeneratorCore::GeneratorCore(std::vector<std::string> tokens, std::vector<PrecedenceEntry> precedence,
                             std::optional<std::string> cache_id)
    : tokens_(std::move(tokens)), precedence_(std::move(precedence)), cache_id_(std::move(cache_id)) {}

namespace {

// White space as the rule texts use it: blanks, tabs, line breaks and the
// other ASCII separators.
bool is_space(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up never count as space, so a multi-byte UTF-8 character stays inside its
    // word.
    return u == ' ' || (u >= '\t' && u <= '\r') || (u >= 0x1c && u <= 0x1f);
}

void issue(BuildReport &rep, std::string text) {
    // Print first, since the move below empties `text`; the report gets the text even when `warn`
    // has already printed it.
    warn(text);
    rep.warnings.push_back(std::move(text));
}

}  // namespace

namespace {

// The next word of `text` from `at` on (empty at the end), and `at` moved
// past it.
std::string_view next_word(std::string_view text, size_t &at) {
    while (at < text.size() && is_space(text[at])) ++at;
    size_t start = at;
    while (at < text.size() && !is_space(text[at])) ++at;
    return text.substr(start, at - start);
}

}  // namespace

void GeneratorCore::check_rule(std::string_view text) {
    size_t at = 0;
    // `||` runs left to right, so the second call starts after the name. "expr: NUMBER" throws,
    // because its words are "expr:" and "NUMBER".
    if (next_word(text, at).empty() || next_word(text, at) != ":") throw ParserGeneratorError("Expecting :");
}

std::pair<std::string, std::vector<std::string>> GeneratorCore::split_rule(std::string_view text) {
    check_rule(text);
    size_t at = 0;
    std::string name(next_word(text, at));
    next_word(text, at);  // ":"
    std::vector<std::string> symbols;
    // An empty word occurs only at the end of the text, so it ends the loop; "list :" gives no
    // symbols.
    for (std::string_view w = next_word(text, at); !w.empty(); w = next_word(text, at)) symbols.emplace_back(w);
    return {std::move(name), std::move(symbols)};
}

namespace {

void warn_unused(const Grammar &g, BuildReport &rep) {
    for (const std::string &t : g.unused_terminals()) issue(rep, "Token " + quote_name(t) + " is unused");
    for (const std::string &n : g.unused_productions())
        issue(rep, "Production " + quote_name(n) + " is not reachable");
}

}  // namespace

std::shared_ptr<Grammar> GeneratorCore::make_grammar(BuildReport *report) const {
    BuildReport local;
    BuildReport &rep = report ? *report : local;
    auto g = std::make_shared<Grammar>(tokens_);
    // One slot more than the declarations, for rule 0; declared rules count from 1.
    g->productions.reserve(productions_.size() + 1);
    // Levels start at 1: with {"+"} listed before {"*"}, "+" gets level 1 and "*" level 2.
    for (size_t level = 0; level < precedence_.size(); ++level)
        for (const std::string &term : precedence_[level].second)
            g->set_precedence(term, precedence_[level].first, int(level) + 1);
    for (const ProductionDecl &p : productions_) {
        auto [name, symbols] = split_rule(p.text);
        g->add_production(name, symbols, p.precedence, p.action);
    }
    g->set_start();
    warn_unused(*g, rep);
    g->build_lritems();
    return g;
}

std::shared_ptr<Grammar> GeneratorCore::known_grammar(BuildReport &rep) const {
    if (!known_ || known_->grammar_image.empty()) return nullptr;
    std::shared_ptr<Grammar> g = Grammar::from_image(known_->grammar_image);
    if (g) warn_unused(*g, rep);
    return g;
}

std::shared_ptr<const LRTable> GeneratorCore::build_table(BuildReport *report, CacheUse use) const {
    BuildReport rep;
    std::shared_ptr<Grammar> g = known_grammar(rep);
    const bool model_known = g != nullptr;
    if (!model_known) g = make_grammar(&rep);

    std::optional<LRTable> table;
    std::string dir, file;
    if (cache_id_) {
        dir = default_cache_dir();
        // A model from the image brings its hash along; otherwise the hash is computed from the
        // model just made.
        std::string hash = model_known ? std::string(known_->grammar_hash) : compute_grammar_hash(*g);
        file = cache_file_name(*cache_id_, VERSION, hash);
        // Without a directory `cache_file` stays empty, which also turns off the write and the
        // removal below.
        if (!dir.empty()) {
            rep.cache_file = dir + "/" + file;
            if (use == CacheUse::Read)
                table = read_cache(rep.cache_file, g, known_ && known_->grammar_hash == hash ? known_ : nullptr);
        }
    }
    if (table) {
        rep.source = TableSource::Cache;
    } else {
        table.emplace(LRTable::from_grammar(g));
        rep.source = TableSource::Built;
        if (!rep.cache_file.empty()) rep.cache_written = write_cache(dir, file, *table);
        // A failed replacement must not leave the old file for a later `Read` build to pick up.
        if (use == CacheUse::Replace && !rep.cache_written && !rep.cache_file.empty()) remove_cache(rep.cache_file);
    }

    // Counted for cached tables too, so conflicts are reported whichever way the tables came.
    size_t nsr = table->sr_conflicts().size();
    size_t nrr = table->rr_conflicts().size();
    if (nsr) issue(rep, std::to_string(nsr) + " shift/reduce conflict" + (nsr > 1 ? "s" : ""));
    if (nrr) issue(rep, std::to_string(nrr) + " reduce/reduce conflict" + (nrr > 1 ? "s" : ""));

    last_build_ = rep;
    if (report) *report = rep;
    return std::make_shared<const LRTable>(std::move(*table));
}

}  // namespace lalr
