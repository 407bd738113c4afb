// The Blockly document: the generator's state, the primitives that build
// elements, the top-level chain and the two passes over calls.
#include <algorithm>
#include <cctype>
#include <map>

#include "codegen/blockly_codegen.h"
#include "codegen/blockly_refusal.h"
#include "base/error.h"
#include "frontend/builtins.h"

namespace orvel::codegen::blockly {

using ast::Kind;
namespace kinds = ast::kinds;

namespace {

// A state that the translation itself should never reach.
[[noreturn]] void assertion(const std::string &text) { throw HostError("AssertionError", text); }

// The functions of the runtime that the front end calls for operators,
// and the operators: a program that uses them calls no func of its own.
struct RuntimeCall {
    // Compared with the callee's text in the second pass of `fix_call`, after the lookup among the
    // program's own definitions has failed.
    std::string_view name;
    // Stands in the refusal in place of the callee's name, so the reader sees the operator that
    // was written.
    std::string_view construct;
};
constexpr RuntimeCall kRuntimeCalls[] = {
    {kDivBuiltin, "division \"/\""},
    {kRemBuiltin, "remainder \"%\""},
};

}  // namespace

// ---- refusals ------------------------------------------------------------------

void CodeGen::visit(const Node *n) {
    int outer = line_;
    line_ = line_of(n);
    ast::Visitor<CodeGen>::visit(n);
    line_ = outer;
}

// The qualification is needed, because the member named `refuse` hides the namespace's function
// inside the class. A null `at` gives the line being translated.
void CodeGen::refuse(const Node *at, std::string_view construct) const { blockly::refuse(line_of(at), construct); }

// `n` must not be null. The anonymous check comes before the switch so that a generated name never
// reaches a message through the `Name` or `FunctionDef` case.
std::string CodeGen::construct(const Node *n) {
    if (anonymous(n)) return "anonymous function";
    switch (n->kind) {
        case Kind::Call: {
            const Node *callee = n->as<kinds::Call>().func();
            if (auto method = ast::as<kinds::Attribute>(callee)) return "call of method " + quoted(text(method.attr()));
            // An anonymous callee fails this test and falls through to the general case, which
            // gives "call of anonymous function".
            if (auto name = ast::as<kinds::Name>(callee); name && !anonymous(callee))
                return "call of " + quoted(text(name.id()));
            // A call of any other value: the front end calls a list, a
            // subscript or an interpolated text written as a statement.
            if (callee && callee->kind == Kind::Call) return "call of the result of " + construct(callee);
            if (callee) return "call of " + construct(callee);
            return "call";
        }
        case Kind::BinOp: {
            // The front end's interpolated string is the only `%` with a
            // text on its left (orvel's remainder is a call).
            auto binop = n->as<kinds::BinOp>();
            // Both operands are tested because either may be null, and any other binary operation
            // takes the general word for its kind.
            const ast::Node *op = binop.op();
            const ast::Node *left = binop.left();
            if (op && op->kind == Kind::Mod && left && left->kind == Kind::Str) return "interpolated text";
            return std::string(construct_word(n->kind));
        }
        case Kind::Attribute:
            return "attribute " + quoted(text(n->as<kinds::Attribute>().attr()));
        case Kind::Name:
            return "variable " + quoted(text(n->as<kinds::Name>().id()));
        case Kind::FunctionDef:
            return "func " + quoted(text(n->as<kinds::FunctionDef>().name()));
        default:
            return std::string(construct_word(n->kind));
    }
}

// ---- state ---------------------------------------------------------------------

void CodeGen::reset() {
    // The handles in `ast2xml_` and `roots_` refer to elements of `doc_`, so they are cleared
    // together. Running this at the start of `dump` also clears what a refused program left
    // behind.
    doc_.clear();
    ast2xml_.clear();
    roots_.clear();
    translated_module_ = false;
    ids_ = GeneratedNames();
    variables_.clear();
    variable_lines_.clear();
    variable_index_.clear();
    functions_.clear();
    calls_.clear();
    call_set_.clear();
    call_lines_.clear();
    facts_.reset();
    function_ = nullptr;
    loops_ = 0;
    line_ = 0;
    interpolated_ = 0;
}

// No result means either that the node has not been translated yet or that its translation made no
// block; callers visit the node and ask again to tell the two apart.
std::optional<Handle> CodeGen::element(const Node *n) const {
    auto it = ast2xml_.find(n);
    if (it == ast2xml_.end()) return std::nullopt;
    return it->second;
}

// Looking for the element first means a node translated earlier keeps its block and is not built
// twice. A node that still has none after its visit is refused, so a returned handle is always an
// element.
Handle CodeGen::translate(const Node *n) {
    if (auto e = element(n)) return *e;
    visit(n);
    if (auto e = element(n)) return *e;
    refuse(n, construct(n));
}

// Returns a reference into `variables_`, which a later registration may move; use or copy it
// before registering another name.
const std::string &CodeGen::variable_id(const std::string &name) {
    // The size before insertion is the index the new pair will take, so a known name finds its old
    // slot and a new one the slot filled just below.
    auto [it, fresh] = variable_index_.emplace(name, variables_.size());
    if (fresh) {
        // The id depends on the compile name and the variable's name alone, so all uses of one
        // name share it. The zero character keeps the two parts apart.
        variables_.emplace_back(name, seeded_name(compile_name_ + '\0' + "variable " + name));
        // Kept in step with `variables_`, index by index: `dump` and `check_names` read the line
        // of the name's first registration from here.
        variable_lines_.push_back(line_);
    }
    return variables_[it->second].second;
}

std::string_view CodeGen::block_type(Handle block) const {
    return doc_.get(block, "type").value_or(std::string_view());
}

void CodeGen::set_type(Handle block, std::string_view type) { doc_.set(block, "type", type); }

const BlockShape &CodeGen::shape_of(Handle block) const {
    const BlockShape *s = shape(block_type(block));
    // Each block type the translation builds needs an entry in the shape table; a new type without
    // one ends here as soon as its shape is asked for.
    if (!s) assertion("no shape for block type \"" + std::string(block_type(block)) + "\"");
    return *s;
}

Handle CodeGen::child_block(Handle block, std::string_view input) const {
    for (Handle c : doc_.children(block))
        if (doc_.tag(c) == "value" && doc_.get(c, "name") == input && doc_.has_children(c))
            return doc_.first_child(c);
    // With the input missing or empty the answer is the block itself, not an empty handle.
    return block;
}

Types CodeGen::types_of(Handle block) const {
    if (block_type(block) != "logic_ternary") return shape_of(block).output_types;
    // Blockly checks each branch of a conditional expression against the
    // input the expression is plugged into.
    Types then = types_of(child_block(block, "THEN"));
    // Branches may be conditional expressions themselves, so the recursion gathers the types of
    // all nested ones. A number in one branch and a text in the other give both bits, and an input
    // that takes only numbers then refuses the text.
    Types otherwise = types_of(child_block(block, "ELSE"));
    return then == kAny || otherwise == kAny ? kAny : Types(then | otherwise);
}

// ---- primitives ----------------------------------------------------------------

Handle CodeGen::add_variable(Handle parent, const std::string &name, std::string type, std::string id) {
    Handle v = doc_.append(parent, "variable");
    doc_.set(v, "type", std::move(type));
    doc_.set(v, "id", std::move(id));
    doc_.set_text(v, name);
    return v;
}

// The new block belongs to no parent until a caller adopts it or makes it a root.
Handle CodeGen::add_block(const Node *node, std::string_view type) {
    Handle b = doc_.make("block");
    doc_.set(b, "type", type);
    bool placed = node && node->has_pos;
    doc_.set(b, "id", ids_.draw(compile_name_, placed ? node->lineno : 0, placed ? node->col_offset : 0));
    // A second block for the same node replaces the first as its element, so the last one recorded
    // is what a parent plugs in.
    if (node) ast2xml_[node] = b;
    return b;
}

Handle CodeGen::add_field(Handle parent, std::string_view name, std::string text, Attributes more) {
    Handle f = doc_.append(parent, "field");
    doc_.set(f, "name", name);
    for (auto &[n, v] : more) doc_.set(f, n, v);
    // An empty answer means the text can be written. There is no node at hand, so the refusal
    // carries the line being translated.
    if (std::string what = unwritable(text); !what.empty()) refuse(nullptr, what + " in a text");
    doc_.set_text(f, std::move(text));
    return f;
}

Handle CodeGen::add_value(Handle parent, std::string_view name, const Node *node, std::string_view construct) {
    Handle value = doc_.append(parent, "value");
    doc_.set(value, "name", name);
    Handle child = translate(node);
    const BlockShape &plugged = shape_of(child);
    // `this->` is needed because the parameter `construct` hides the member function of that name.
    if (!plugged.output) refuse(node, this->construct(node) + " as value");
    // An input without an entry in the parent's shape has no type check here and takes any value
    // block.
    if (const CheckedInput *input = shape_of(parent).input(name)) {
        // Keeps the types the value may have but the input does not take. One such bit is enough
        // to refuse: a value of number or text in a number input leaves text.
        Types refused = types_of(child) & Types(~input->check);
        if (refused != 0)
            refuse(node, std::string(type_word(refused)) + " as " + std::string(input->role) + " of " +
                             std::string(construct));
    }
    doc_.adopt(value, child);
    return value;
}

Handle CodeGen::add_statement(Handle parent, std::string_view name, std::span<const ast::Value> body) {
    Handle statement = doc_.append(parent, "statement");
    doc_.set(statement, "name", name);
    std::optional<Handle> last;
    const Node *last_node = nullptr;
    for (const ast::Value &v : body) {
        const Node *s = ast::as_node(v);
        if (!s) continue;
        // Only a definition with a name is refused here; an anonymous one goes on to be translated
        // like other statements.
        if (s->kind == Kind::FunctionDef && !anonymous(s)) refuse(s, construct(s) + " inside a block");
        std::optional<Handle> e = element(s);
        if (!e) {
            visit(s);
            e = element(s);
        }
        // Unlike `translate`, a statement without a block is passed over, not refused; `last`
        // stays put, so the next statement attaches to the one before it.
        if (!e) continue;
        if (last) {
            chain(*last, last_node, *e, s);
        } else {
            check_statement(*e, s);
            doc_.adopt(statement, *e);
        }
        // This may be the head of several blocks made for one statement; `chain` walks to the end
        // of them before attaching.
        last = e;
        last_node = s;
    }
    return statement;
}

Handle CodeGen::add_mutation(Handle parent, Attributes attributes) {
    Handle m = doc_.append(parent, "mutation");
    for (auto &[n, v] : attributes) doc_.set(m, n, v);
    return m;
}

// With A followed by B, connecting C to A gives A, B, C. No shape is checked here; `chain` does
// that before calling.
void CodeGen::connect(Handle first, Handle block) {
    Handle at = first;
    for (;;) {
        std::optional<Handle> next;
        for (Handle c : doc_.children(at))
            if (doc_.tag(c) == "next" && doc_.has_children(c)) next = doc_.first_child(c);
        if (!next) break;
        at = *next;
    }
    Handle n = doc_.append(at, "next");
    doc_.adopt(n, block);
}

// `visit_Module` uses this to tell the main chain's statements from the roots that stand alone.
bool CodeGen::has_next(const Node *node) { return node->is(ast::Category::stmt) && node->kind != Kind::FunctionDef; }

void CodeGen::unimplement(const Node *node) const { refuse(node, construct(node)); }

// A call of a function of the program gets one `arg` per parameter of the
// definition. Calls of functions defined later are completed in the second
// pass, when every definition has been translated.
void CodeGen::fix_call(const Node *call, bool first_pass) {
    auto callee = ast::as<kinds::Name>(call->as<kinds::Call>().func());
    std::optional<Handle> block = element(call);
    // The caller must have built the call's block, with its mutation, before coming here, and the
    // callee must be a plain name.
    if (!callee || !block) assertion("a call of a func without its block");
    const std::string &name = text(callee.id());
    // By the second pass the translation has left the call, along with any interpolation around
    // it, so the line noted in the first pass is used.
    const int line = first_pass ? line_of(call) : call_lines_.at(call);
    auto def = functions_.find(name);
    if (def == functions_.end()) {
        if (!first_pass) {
            for (const RuntimeCall &r : kRuntimeCalls)
                if (r.name == name) blockly::refuse(line, r.construct);
            blockly::refuse(line, construct(call) + " (not a func of the program)");
        }
        // A call is queued once however often it is met; queued twice, it would get its `arg`
        // elements twice in the second pass.
        if (call_set_.insert(call).second) {
            calls_.push_back(call);
            call_lines_[call] = line;
        }
        return;
    }
    std::optional<Handle> mutation;
    for (Handle c : doc_.children(*block))
        if (doc_.tag(c) == "mutation") mutation = c;
    if (!mutation) assertion("a call block without its mutation");
    std::vector<kinds::arg> params = parameters(def->second->as<kinds::FunctionDef>());
    // Blockly gives a call exactly the definition's parameters, and default
    // values have no Blockly form.
    size_t given = 0;
    if (const ast::List *args = call->as<kinds::Call>().args()) given = args->size();
    // A call `f(1)` of a func with two parameters reads: call of "f" with 1 argument (func "f"
    // takes 2).
    if (given != params.size())
        blockly::refuse(line, construct(call) + " with " + count_of(given, "argument") + " (func " + quoted(name) + " takes " +
                         std::to_string(params.size()) + ")");
    for (kinds::arg p : params) {
        Handle arg = doc_.append(*mutation, "arg");
        const std::string &param = text(p.arg());
        doc_.set(arg, "name", param);
        // The id is found by name, so the `arg` carries the same id as the variable the document
        // lists under that name.
        doc_.set(arg, "id", variable_id(param));
    }
}

// ---- chaining ------------------------------------------------------------------

void CodeGen::check_statement(Handle block, const Node *node) const {
    if (!shape_of(block).previous) refuse(node, construct(node) + " as statement");
}

void CodeGen::chain(Handle previous, const Node *previous_node, Handle block, const Node *node) {
    check_statement(block, node);
    // A break or continue block has nothing below it to attach to.
    Handle last = previous;
    for (bool more = true; more;) {
        more = false;
        for (Handle c : doc_.children(last))
            if (doc_.tag(c) == "next" && doc_.has_children(c)) {
                last = doc_.first_child(c);
                more = true;
            }
    }
    // The shape that counts is that of the last block in the chain, not the first, since one
    // statement may have made several. The refusal stands at the new statement and names the one
    // above it.
    if (!shape_of(last).next) refuse(node, "statement after " + construct(previous_node));
    connect(previous, block);
}

// For a chain that is already built: `first` is its head, and neither its shape nor its links are
// checked here.
Handle CodeGen::append_statement(Handle parent, std::string_view name, Handle first) {
    Handle statement = doc_.append(parent, "statement");
    doc_.set(statement, "name", name);
    doc_.adopt(statement, first);
    return statement;
}

// The top level: definitions are roots of their own; every other statement
// with an element joins the main chain, which stands where its first
// statement stood.
void CodeGen::visit_Module(const Node *n) {
    // Set before the body is looked at, so a module without a body still passes the check in
    // `dump` and gives a document without blocks.
    translated_module_ = true;
    const ast::List *body = n->as<kinds::Module>().body();
    if (!body) return;
    std::optional<Handle> last;
    const Node *last_node = nullptr;
    for (const ast::Value &v : body->items) {
        const Node *s = ast::as_node(v);
        if (!s) continue;
        visit(s);
        std::optional<Handle> e = element(s);
        if (!e) continue;
        // `last` is left alone, so a definition does not break the main chain: with statement a,
        // func f, statement b, the roots are a and f, and b hangs below a.
        if (!has_next(s)) {
            roots_.push_back(*e);
            continue;
        }
        if (last) {
            chain(*last, last_node, *e, s);
        } else {
            check_statement(*e, s);
            roots_.push_back(*e);
        }
        last = e;
        last_node = s;
    }
}

// ---- names ---------------------------------------------------------------------

// Blockly compares the names of variables, and of procedures, without
// regard to case, and the Python it generates gives a variable and a
// procedure of the same name two different names.
void CodeGen::check_names() const {
    struct Seen {
        std::string_view kind;
        const std::string *name;
        int line;
    };
    std::map<std::string, Seen> seen;  // by folded name
    auto fold = [](const std::string &s) {
        std::string out = s;
        // The cast matters: `tolower` is undefined for negative values, which a plain `char`
        // outside ASCII can have.
        for (char &c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    // The later of two such names is refused.
    auto note = [&](std::string_view kind, const std::string &name, int line) {
        Seen now{kind, &name, line};
        auto [it, fresh] = seen.emplace(fold(name), now);
        if (fresh) return;
        Seen first = it->second;
        // The same name of the same kind is no clash; a variable and a func spelled alike still
        // are.
        if (first.kind == kind && *first.name == name) return;
        if (first.line > line) std::swap(first, now);
        blockly::refuse(now.line, std::string(now.kind) + " " + quoted(*now.name) + " beside " +
                                      std::string(first.kind) + " " + quoted(*first.name) +
                                      " (Blockly does not tell their names apart)");
    };
    for (size_t i = 0; i < variables_.size(); ++i) note("variable", variables_[i].first, variable_lines_[i]);
    std::vector<const std::string *> functions;
    for (auto &[name, def] : functions_) functions.push_back(&name);
    // The hash map has no fixed order; sorting makes a program with several clashes report the
    // same one each time.
    std::sort(functions.begin(), functions.end(), [](auto *a, auto *b) { return *a < *b; });
    for (const std::string *name : functions) note("func", *name, functions_.at(*name)->lineno);
}

// ---- the document --------------------------------------------------------------

std::string CodeGen::dump(const Node *module, const std::string &compile_name) {
    reset();
    compile_name_ = compile_name;
    facts_ = std::make_unique<ProgramFacts>(module);
    visit(module);
    if (!translated_module_) assertion("a tree that is not a module");
    // Must follow the whole visit, when `functions_` is complete, and precede the checks on names,
    // since completing a call can register a parameter's name.
    for (size_t i = 0; i < calls_.size(); ++i) fix_call(calls_[i], false);
    facts_->check_locals();
    for (size_t i = 0; i < variables_.size(); ++i)
        if (!facts_->assigned(variables_[i].first))
            blockly::refuse(variable_lines_[i], "name " + quoted(variables_[i].first) + " that the program never assigns");
    check_names();

    Handle xml = doc_.make("xml");
    doc_.set(xml, "xmlns", "http://www.w3.org/1999/xhtml");
    if (!variables_.empty()) {
        Handle variables = doc_.append(xml, "variables");
        for (auto &[name, id] : variables_) add_variable(variables, name, "", id);
    }
    // Has to come before the adoption below: it reorders `roots_`, and the roots enter the
    // document in that order.
    place_roots();
    for (Handle root : roots_) doc_.adopt(xml, root);
    return write(doc_, xml);
}

}  // namespace orvel::codegen::blockly
