// The `Parser` entry object: parse, positions, the error hook.
#include "frontend/parser.h"

#include "frontend/passes.h"
#include "frontend/text.h"
#include "frontend/tokens.h"
#include "lalr/grammar.h"
#include "lalr/lrparser.h"
#include "lexer/lexer.h"

namespace orvel {

// Tokens of a lexer other than the shared one are looked up by kind name,
// not by kind id. Every token that the driver reads passes here, so at the
// end of input `open` holds the brackets that no token closed.
struct Parser::LexStream {
    lalr::TokenStream stream;
    bool by_name;
    std::vector<OpenBracket> &open;

    bool next(lalr::Token &t) {
        std::optional<lalr::Token> tok = stream.next();
        if (!tok) return false;
        t = *tok;
        if (by_name) t.kind_id = -1;
        track_brackets(t);
        return true;
    }

    // A closing bracket that does not match the innermost open one is left
    // to the driver, which refuses it.
    void track_brackets(const lalr::Token &t) {
        for (size_t i = 0; i < BRACKETS.size(); ++i) {
            if (t.kind == BRACKETS[i].open) {
                open.push_back({i, t.pos.lineno, t.pos.colno});
                return;
            }
            if (t.kind == BRACKETS[i].close) {
                if (!open.empty() && open.back().pair == i) open.pop_back();
                return;
            }
        }
    }
};

namespace {

lalr::SourcePosition none() { return lalr::SourcePosition(0, 0, 0); }

lalr::SourcePosition node_pos(const ast::Node *n) {
    if (n && has_own_position(n)) return lalr::SourcePosition(0, n->lineno, n->col_offset);
    return none();
}

// A value that is not opened further when it is a list.
lalr::SourcePosition value_pos(const ast::Value &v) { return node_pos(ast::as_node(v)); }

}  // namespace

Parser::Parser(const lalr::Lexer *lexer, const GrammarParser *grammar)
    : lexer_(lexer ? lexer : &orvel::lexer()), grammar_(grammar) {}

Parser::~Parser() = default;

void Parser::reset_arena(std::shared_ptr<ast::Arena> arena) {
    arena_ = std::move(arena);
    leaves_.fill(nullptr);
    pair_lists_.clear();
    pairs_.clear();
}

ast::Tree Parser::parse(std::string_view source, std::string filename) {
    return parse(skip_byte_order_mark(source), std::move(filename), std::make_shared<ast::Arena>());
}

ast::Tree Parser::parse(std::string_view source, std::string filename, std::shared_ptr<ast::Arena> arena) {
    filename_ = std::move(filename);
    const size_t registered = anonfuncs_.size();
    // The parser lets go of the tree when the parse ends, built or failed:
    // the tree then lives exactly as long as its holders need it. Registry
    // entries the parse leaves unplaced (all of a failed parse's) stay, and
    // the tree they point into is kept with them.
    struct Release {
        Parser &parser;
        size_t registered;
        ~Release() {
            if (parser.anonfuncs_.size() > registered) parser.unplaced_trees_.push_back(parser.arena_ptr());
            parser.reset_arena(nullptr);
        }
    } release{*this, registered};
    // The tokens view the parser's own copy of the text, which outlives them.
    source_ = std::make_shared<const SourceLines>(std::string(source));

    // Tables that turn out inconsistent (read from a damaged cache file) are
    // built again from the grammar, and the text is parsed again from the
    // start on them; nothing the failed attempt built is kept. A driver given
    // to this parser is used as it is.
    const GrammarParser *driver = grammar_ ? grammar_ : &orvel_grammar();
    SymValue result;
    for (;;) {
        reset_arena(arena);
        try {
            result = run_driver(*driver);
            break;
        } catch (const lalr::InconsistentTables &) {
            const GrammarParser *rebuilt = grammar_ ? nullptr : rebuilt_grammar(*driver);
            if (!rebuilt) throw;
            driver = rebuilt;
            anonfuncs_.resize(registered);
        }
    }
    pair_lists_.clear();
    pairs_.clear();

    ast::Node *module = sym_node(result);
    {
        AnnoFuncInsertPass insert(*this, registered);
        module = insert.run(module);
    }
    NameFixPass fix(*this, filename_);
    fix.visit(module);
    return ast::Tree{arena_, module};
}

SymValue Parser::run_driver(const GrammarParser &driver) {
    open_brackets_.clear();
    try {
        LexStream tokens{lexer_->lex(source_->text()), lexer_ != &orvel::lexer(), open_brackets_};
        return driver.parse(tokens, *this);
    } catch (const lalr::LexingError &e) {
        const lalr::SourcePosition &at = e.source_pos();
        // No rule matches at a quote exactly when no closing quote follows
        // it on its line, unless the lexer stopped short of the line's end
        // at text that is not UTF-8.
        std::string_view line = (*source_)[size_t(at.lineno - 1)];
        size_t offset = char_offset(line, size_t(at.colno - 1));
        std::string note;
        NotePlace note_place;
        if (offset < line.size() && opens_string(line[offset]) &&
            lalr::valid_utf8_prefix(line.substr(offset)) == line.size() - offset) {
            note = "the string opened at line " + std::to_string(at.lineno) + ":" + std::to_string(at.colno) +
                   " is not closed on its line";
            note_place = {at.lineno, at.colno};
        }
        syntax_error("unknown token is found here", at.lineno, at.colno, std::move(note), note_place);
    } catch (const lalr::LexerLimitError &e) {
        syntax_error("the lexer cannot match the text here: " + e.reason(), e.source_pos().lineno,
                     e.source_pos().colno);
    }
}

// ---- positions ---------------------------------------------------------------

lalr::SourcePosition Parser::getsourcepos(const lalr::Token &t) const {
    if (t.kind == "$end") return getendpos();
    if (!t.has_pos) return none();
    return t.pos;
}

lalr::SourcePosition Parser::getsourcepos(const ast::Node *n) const { return node_pos(n); }

lalr::SourcePosition Parser::getsourcepos(const ast::List *l) const {
    if (!l || l->empty()) return none();
    return value_pos((*l)[0]);
}

lalr::SourcePosition Parser::getsourcepos(const ast::Value &v) const {
    if (const ast::List *l = ast::as_list(v)) return getsourcepos(l);
    return value_pos(v);
}

lalr::SourcePosition Parser::getsourcepos(const SymValue &v) const {
    if (const lalr::Token *t = sym_token(v)) return getsourcepos(*t);
    if (const ast::Node *n = sym_node(v)) return node_pos(n);
    if (const ast::List *l = sym_list(v)) return getsourcepos(l);
    return none();
}

lalr::SourcePosition Parser::getsourcepos(std::span<const SymValue> p) const {
    if (p.empty()) return none();
    const SymValue &first = p[0];
    if (const lalr::Token *t = sym_token(first)) return getsourcepos(*t);
    return node_pos(sym_node(first));
}

lalr::SourcePosition Parser::getendpos() const {
    if (!source_) return lalr::SourcePosition(-1, 0, 0);
    return lalr::SourcePosition(-1, int(source_->size()), int(char_count(source_->back())));
}

// ---- errors ------------------------------------------------------------------

void Parser::error_handler(const lalr::Token &token) {
    if (token.text == "\n") return;
    std::string note;
    NotePlace note_place;
    if (token.kind == lalr::kEndMarker && !open_brackets_.empty()) {
        const OpenBracket &b = open_brackets_.back();
        note = "the \"" + std::string(1, BRACKETS[b.pair].shown) + "\" opened at line " + std::to_string(b.lineno) +
               ":" + std::to_string(b.colno) + " is not closed";
        note_place = {b.lineno, b.colno};
    }
    unexpected_token(token.kind, token, std::move(note), note_place);
}

void Parser::syntax_error(std::string message, int lineno, int colno, std::string note,
                          NotePlace note_place) const {
    throw SyntaxError(std::move(message), filename_, lineno, colno, source_, std::move(note), note_place);
}

// ---- storage -----------------------------------------------------------------

ast::Node *Parser::leaf(ast::Kind k) {
    ast::Node *&n = leaves_[size_t(k)];
    if (!n) n = arena_->make(k);
    return n;
}

PairList *Parser::new_pairs() { return &pair_lists_.emplace_back(); }

Pair *Parser::new_pair(ast::Value first, ast::Value second) {
    return &pairs_.emplace_back(Pair{std::move(first), std::move(second)});
}

}  // namespace orvel
