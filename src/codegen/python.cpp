// CodeGen: the host-source printer with orvel's changes, and the `-p` entry
// point `dump`.
#include "codegen/python.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "base/error.h"

namespace orvel::codegen::python {

using ast::Kind;
using ast::List;
using ast::Node;
namespace kinds = ast::kinds;
using namespace detail;

namespace {

constexpr std::string_view kMathPrefix = "math.";

bool has_keywords(const Node *call) {
    const List *keywords = call->as<kinds::Call>().keywords();
    return keywords && !keywords->empty();
}

// An item of a list of `n` that must be a node.
const Node *req_value_node(const Node *n, const ast::Value &v) {
    const Node *c = ast::as_node(v);
    if (!c) malformed(n, "a list holding a non-node");
    return c;
}

// The identifier of a call's callee when the callee is a name.
const std::string *callee_name(const Node *call) {
    const Node *func = req_node(call, call->as<kinds::Call>().func_field());
    return func->kind == Kind::Name ? func->as<kinds::Name>().id() : nullptr;
}

// Literals (Constant, and the kinds that the host's newer grammar makes
// Constant): evaluating one has no effect and cannot fail.
bool is_literal(const Node *n) { return n->kind == Kind::Constant || ast::info(n->kind).newer == ast::Newer::Constant; }

[[noreturn]] void no_python_form(int line, std::string_view construct) {
    throw HostError("ValueError", "line " + std::to_string(line) + ": " + std::string(construct) + " has no Python form");
}

[[noreturn]] void no_python_form(const Node *at, std::string_view construct) {
    no_python_form(at && at->has_pos ? at->lineno : 1, construct);
}

// The first of several refusals in the order of the source (and of their
// texts at one place).
class FirstRefusal {
public:
    void add(const Node *at, std::string construct) {
        if (found_ && key(at, construct) >= key(at_, construct_)) return;
        found_ = true;
        at_ = at;
        construct_ = std::move(construct);
    }
    void raise_if_any() const {
        if (found_) no_python_form(at_, construct_);
    }

private:
    static std::tuple<int, int, std::string_view> key(const Node *n, std::string_view construct) {
        if (!n || !n->has_pos) return {0, 0, construct};
        return {n->lineno, n->col_offset, construct};
    }

    bool found_ = false;
    const Node *at_ = nullptr;
    std::string construct_;
};

}  // namespace

const FuncMapRow *func_map(std::string_view name) {
    for (const FuncMapRow &row : FUNC_MAP)
        if (row.name == name) return &row;
    return nullptr;
}

constexpr CodeGen::CallForm CodeGen::kCallForms[] = {
    {"print", &CodeGen::print_call},
    {"locals", &CodeGen::locals_call},
    {"assert", &CodeGen::assert_call},
};

namespace {

// `id` without its trailing "_"s.
std::string_view without_trailing_underscores(std::string_view id) {
    return id.substr(0, id.find_last_not_of('_') + 1);
}

// Whether `id` is a host keyword, or a name that the rename of one could
// print (the keyword and one or more "_").
bool keyword_or_its_rename(std::string_view id) { return is_host_keyword(without_trailing_underscores(id)); }

bool is_dotted(std::string_view id) { return id.find('.') != std::string_view::npos; }

// Calls `f` with each part of the dotted name `path`.
template <class F>
void for_each_part(std::string_view path, F f) {
    for (size_t start = 0;;) {
        size_t dot = path.find('.', start);
        f(path.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) return;
        start = dot + 1;
    }
}

// The names that mapped texts and renames print: "print", "math", ... and
// "PI".
const std::vector<std::string_view> &printed_names() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> out{CodeGen::kPI};
        for (const FuncMapRow &row : FUNC_MAP) {
            std::string_view root = row.printed.substr(0, row.printed.find('.'));
            if (!root.empty() && std::ranges::find(out, root) == out.end()) out.push_back(root);
        }
        return out;
    }();
    return names;
}

// The names whose bindings the printer asks about: the printed names, and
// the host keywords (a type's member of that name is refused).
const std::vector<std::string_view> &asked_names() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> out = printed_names();
        out.insert(out.end(), host_keywords().begin(), host_keywords().end());
        return out;
    }();
    return names;
}

// Identifiers that print as the program writes them, because their callee,
// object or module knows them by that spelling: what of them the host cannot
// write is refused.
struct KeptSpelling {
    const ProgramNames::Places &(ProgramNames::*places)() const;
    std::string_view construct;
    bool (*unwritable)(std::string_view id);
};

bool dotted_name_with_keyword(std::string_view path) {
    bool found = false;
    for_each_part(path, [&](std::string_view part) { found = found || is_host_keyword(part); });
    return found;
}
// A from-import names one name: a dotted one is no host identifier.
bool keyword_or_dotted(std::string_view id) { return is_host_keyword(id) || is_dotted(id); }

constexpr KeptSpelling kKeptSpellings[] = {
    {&ProgramNames::modules, "the module name", dotted_name_with_keyword},
    {&ProgramNames::imported, "the imported name", keyword_or_dotted},
    {&ProgramNames::attributes, "the attribute", is_host_keyword},
    {&ProgramNames::keyword_arguments, "the keyword argument", is_host_keyword},
};

}  // namespace

const CodeGen::CallForm *CodeGen::call_form(std::string_view name) {
    static_assert(std::ranges::all_of(kCallForms, [](const CallForm &f) { return builtin_binding(f.name) != nullptr; }),
                  "a call form names no builtin of builtins.def");
    for (const CallForm &form : kCallForms)
        if (form.name == name) return &form;
    return nullptr;
}

bool CodeGen::asks_about(const Node *call) {
    const std::string *id = callee_name(call);
    return id && (func_map(*id) || call_form(*id));
}

bool CodeGen::keeps_place(std::string_view id) {
    // A dotted name (a module's) is kept whole: its parts are checked where
    // it is used.
    return is_dotted(id) || keyword_or_its_rename(id) || id == kPI || id == kPrintedPI;
}

const ProgramNames::Interest CodeGen::kInterest{&CodeGen::asks_about, asked_names(), &CodeGen::keeps_place};

std::string_view CodeGen::rename(std::string_view id) const {
    if (id == kPI) return kPrintedPI;
    if (keyword_names_ && is_host_keyword(id))
        if (auto found = keyword_names_->find(id); found != keyword_names_->end()) return found->second;
    return id;
}

std::string CodeGen::to_source(const Node *tree) {
    ProgramNames names(tree, kInterest);
    check_names(names);
    KeywordNames keywords = keyword_names(names);
    names_ = &names;
    keyword_names_ = &keywords;
    struct Release {  // neither outlives the printing
        CodeGen &gen;
        ~Release() {
            gen.names_ = nullptr;
            gen.keyword_names_ = nullptr;
        }
    } release{*this};
    print(tree);
    // The prelude (and the import of the library whose functions FUNC_MAP
    // qualifies) in front of the first piece.
    if (uses_math_) prepend(kImportMath);
    prepend(kPrelude);
    return take_result();
}

void CodeGen::check_names(const ProgramNames &names) const {
    FirstRefusal refusal;
    for (const KeptSpelling &kept : kKeptSpellings)
        for (const auto &[id, at] : (names.*kept.places)())
            if (kept.unwritable(id)) refusal.add(at, std::string(kept.construct) + " " + std::string(id));
    // A type's member is an attribute of the type and of its instances,
    // read by its own name: a name that the renames change cannot be one.
    auto renamed_member = [&](std::string_view name) {
        if (const Node *member = names.member(name)) refusal.add(member, "the member " + std::string(name));
    };
    for (std::string_view keyword : host_keywords()) renamed_member(keyword);
    renamed_member(kPI);
    // "PI" and "pi", which the rename would make one.
    if (names.names().contains(kPI)) {
        if (auto other = names.names().find(kPrintedPI); other != names.names().end())
            refusal.add(other->second, "the name " + std::string(kPrintedPI) + " beside " + std::string(kPI));
    }
    // A keyword argument PI keeps its spelling, which a parameter PI, printed
    // as "pi", does not accept.
    if (auto argument = names.keyword_arguments().find(kPI);
        argument != names.keyword_arguments().end() && names.parameters().contains(kPI))
        refusal.add(argument->second, "the keyword argument " + std::string(kPI));
    refusal.raise_if_any();
}

CodeGen::KeywordNames CodeGen::keyword_names(const ProgramNames &names) {
    // Every identifier of the program that a rename could print. The
    // printer's own names (the prelude's, the mapped texts, "pi") end in no
    // "_" and cannot be one; they are checked all the same.
    std::unordered_set<std::string_view> taken(printed_names().begin(), printed_names().end());
    for (const ProgramNames::Places *space : {&names.names(), &names.attributes(), &names.keyword_arguments(),
                                              &names.modules(), &names.imported()})
        for (const auto &[id, at] : *space)
            for_each_part(id, [&](std::string_view part) { taken.insert(part); });
    KeywordNames out;
    for (const auto &[id, at] : names.names()) {
        if (!is_host_keyword(id)) continue;
        std::string printed = std::string(id) + "_";
        while (taken.contains(printed)) printed += '_';
        out.emplace(id, std::move(printed));
    }
    return out;
}

bool CodeGen::calls_builtin(const Node *call, std::string_view name) const {
    const std::string *id = callee_name(call);
    return id && *id == name && !(names_ && names_->bound_at(call, name));
}

void CodeGen::visit_Call(const Node *n) {
    // Only a call that prints otherwise than the generic printer prints it
    // asks where its callee is bound.
    if (!asks_about(n) || (names_ && names_->bound_at(n, *callee_name(n)))) {
        SourcePrinter::visit_Call(n);
        return;
    }
    const std::string &id = *callee_name(n);
    if (const FuncMapRow *row = func_map(id))
        mapped_call(n, *row);
    else if (const CallForm *form = call_form(id))
        (this->*form->print)(n);
    else
        SourcePrinter::visit_Call(n);
}

void CodeGen::mapped_call(const Node *n, const FuncMapRow &row) {
    std::string_view printed = row.printed;
    if (printed.empty()) {
        // "tuple" prints as the tuple display of its arguments. With keyword
        // arguments the call stays: its argument list alone is no host
        // expression.
        if (has_keywords(n))
            SourcePrinter::visit_Call(n);
        else
            call_arguments(n, true);
        return;
    }
    if (printed.starts_with(kMathPrefix)) {
        // Where the program binds "math" to something of its own, the name
        // of the function alone: the prelude binds it.
        std::string_view library = kMathPrefix.substr(0, kMathPrefix.size() - 1);
        const ProgramNames::Binding *math = names_ ? names_->binding_at(n, library) : nullptr;
        if (math && !math->module_itself)
            printed.remove_prefix(kMathPrefix.size());
        else
            uses_math_ = true;
    } else if (names_ && names_->bound_at(n, printed)) {
        no_python_form(n, "a call of " + std::string(row.name) + " beside the program's own " + std::string(printed));
    }
    write(printed);
    call_arguments(n);
}

void CodeGen::print_call(const Node *n) {
    auto call_node = n->as<kinds::Call>();
    // orvel's print ends with the empty text unless it is given an end (nil
    // stands for the default); the host's with a line feed.
    expr(req_node(n, call_node.func_field()), kAtom);
    write('(');
    bool first = true;
    auto separate = [&] {
        if (!first) write(", ");
        first = false;
    };
    if (const List *args = call_node.args()) {
        for (const ast::Value &a : args->items) {
            separate();
            expr(req_value_node(n, a), kTest);
        }
    }
    bool has_end = false;
    if (const List *keywords = call_node.keywords()) {
        for (const ast::Value &k : keywords->items) {
            const Node *kw = req_value_node(n, k);
            const std::string *arg = kw->as<kinds::keyword>().arg();
            if (!arg) no_python_form(n, "print with ** arguments");
            separate();
            if (*arg != "end") {
                this->visit(kw);
                continue;
            }
            has_end = true;
            const Node *end = req_node(kw, kw->as<kinds::keyword>().value_field());
            if (end->kind == Kind::NameConstant && ast::is_null(end->as<kinds::NameConstant>().value_field()))
                write("end=''");
            else if (end->kind == Kind::Str)
                this->visit(kw);
            else
                no_python_form(n, "print with a computed end");
        }
    }
    if (!has_end) {
        separate();
        write("end=''");
    }
    write(')');
}

void CodeGen::locals_call(const Node *n) {
    // A new empty mapping, the locals of the builtin's own scope.
    const List *args = n->as<kinds::Call>().args();
    if ((!args || args->empty()) && !has_keywords(n))
        write("{}");
    else
        SourcePrinter::visit_Call(n);
}

void CodeGen::assert_call(const Node *n) {
    no_python_form(n, "assert used as a value");
}

void CodeGen::visit_Expr(const Node *n) {
    const Node *value = req_node(n, n->as<kinds::Expr>().value_field());
    if (value->kind != Kind::Call || !calls_builtin(value, "assert")) {
        SourcePrinter::visit_Expr(n);
        return;
    }
    newline(n);
    assert_statement(value);
}

void CodeGen::assert_statement(const Node *n) {
    const List *args = n->as<kinds::Call>().args();
    size_t count = args ? args->size() : 0;
    bool plain = count >= 1 && count <= 2 && !has_keywords(n);
    for (size_t i = 0; plain && i < count; ++i) {
        const Node *a = ast::as_node((*args)[i]);
        plain = a && a->kind != Kind::Starred;
    }
    if (!plain) no_python_form(n, "this call of assert");
    const Node *test = ast::as_node((*args)[0]);
    const Node *message = count == 2 ? ast::as_node((*args)[1]) : nullptr;
    // orvel evaluates the message before it tests the value, the host only
    // when the test fails: the same only for a literal.
    if (message && !is_literal(message)) no_python_form(n, "assert with a computed message");
    write("assert ");
    expr(test, kTest);
    // orvel's error holds the message, null when there is none.
    write(", ");
    if (message)
        expr(message, kTest);
    else
        write("None");
}

void CodeGen::visit_Import(const Node *n) {
    // `using PI.x` binds PI, which the program's names print as "pi": the
    // import of a dotted path binds its first part under that part's name.
    if (const List *names = n->as<kinds::Import>().names()) {
        for (const ast::Value &v : names->items) {
            const Node *alias = ast::as_node(v);
            if (!alias || alias->as<kinds::alias>().asname()) continue;
            std::string_view path = req_string(alias, alias->as<kinds::alias>().name_field());
            std::string_view first = path.substr(0, path.find('.'));
            if (first != path && rename(first) != first) no_python_form(n, "the module name " + std::string(path));
        }
    }
    SourcePrinter::visit_Import(n);
}

void CodeGen::visit_Global(const Node *n) {
    if (names_ && names_->at_module_level(n))
        declaration(n, "global ", n->as<kinds::Global>().names(), [](std::string_view id) {
            return std::ranges::find(kPreludeBindings, id) != std::end(kPreludeBindings);
        });
    else
        SourcePrinter::visit_Global(n);
}

void CodeGen::visit_AnnAssign(const Node *n) {
    ann_assign(n, " : ");
}

void CodeGen::visit_arg(const Node *n) {
    identifier(req_string(n, n->as<kinds::arg>().arg_field()));
}

void CodeGen::signature(const Node *arguments) {
    parameters(arguments, false);
}

std::string dump(const Node *module) {
    CodeGen gen;
    return gen.to_source(module);
}

namespace {

// The host's reader (its tokenizer) nests less deep than its compiler: it
// refuses a line indented 100 levels ("too many levels of indentation") and a
// 201st bracket open at once ("too many nested parentheses"). A tree has no
// such limits.
constexpr int kMaxIndentLevels = 99;
constexpr int kMaxOpenBrackets = 200;

// Where printed text goes beyond the host's reader: the construct refused,
// and the source line of the last comment "# line: N" before that place (1
// without one).
struct ReaderExcess {
    std::string_view construct;
    int line;
};

// Skips the string literal that starts with the quote at `i` (a prefix
// letter before it is no part of it): returns the position after it.
size_t skip_literal(std::string_view text, size_t i) {
    const char q = text[i];
    const char three[] = {q, q, q};
    const std::string_view triple(three, 3);
    size_t quote = text.substr(i, 3) == triple ? 3 : 1;
    for (size_t end = i + quote; end < text.size();) {
        if (text[end] == '\\')
            end += 2;
        else if (text.substr(end, quote) == triple.substr(0, quote))
            return end + quote;
        else
            ++end;
    }
    return text.size();
}

// Scans host source as the printer writes it: statements one per line,
// indented by kIndentUnit, comments on lines of their own.
std::optional<ReaderExcess> reader_excess(std::string_view text) {
    constexpr std::string_view kLineComment = "# line: ";
    int depth = 0, line = 1;
    bool line_start = true;
    for (size_t i = 0; i < text.size();) {
        if (line_start) {
            line_start = false;
            size_t first = std::min(text.find_first_not_of(' ', i), text.size());
            bool code = first < text.size() && text[first] != '\n' && text[first] != '#';
            if (code && int((first - i) / kIndentUnit.size()) > kMaxIndentLevels)
                return ReaderExcess{"a block nested this deep", line};
            i = first;
            continue;
        }
        char c = text[i];
        if (c == '\n') {
            line_start = true;
            ++i;
        } else if (c == '#') {
            size_t end = std::min(text.find('\n', i), text.size());
            std::string_view comment = text.substr(i, end - i);
            if (comment.starts_with(kLineComment))
                line = std::max(1, std::atoi(std::string(comment.substr(kLineComment.size())).c_str()));
            i = end;
        } else if (c == '\'' || c == '"') {
            i = skip_literal(text, i);
        } else {
            if (c == '(' || c == '[' || c == '{') {
                if (++depth > kMaxOpenBrackets) return ReaderExcess{"brackets nested this deep", line};
            } else if (c == ')' || c == ']' || c == '}') {
                --depth;
            }
            ++i;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string dump_checked(const Node *module) {
    std::string text = dump(module);
    std::optional<ReaderExcess> excess = reader_excess(text);
    if (!excess) return text;
    // Where: the same text with the source line of each statement in a
    // comment before it, which the reader passes over.
    CodeGen annotated(true);
    if (std::optional<ReaderExcess> placed = reader_excess(annotated.to_source(module))) excess = placed;
    no_python_form(excess->line, excess->construct);
}

}  // namespace orvel::codegen::python
