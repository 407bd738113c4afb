// The Blockly generator: translates an orvel program's tree into the
// blocks of a Blockly workspace document.
//
// Translating a node dispatches on its kind to `visit_<Kind>`, which builds
// the node's block and records it in `ast2xml_`; kinds without their own
// operation get the generic traversal (their children are translated, they
// get no block). The primitives that build elements and the two passes over
// calls are in blockly_document.cpp; the translation of each kind is in
// blockly_translate.cpp, of calls in blockly_calls.cpp.
//
// Everything printed must load into Blockly with the program's meaning.
// Blockly silently drops a block whose output type an input refuses, keeps
// its default for a dropdown value it does not know, and turns procedures,
// returns and variables into its own forms; so where a construct would load
// as something else the translation builds blocks that keep the meaning, or
// refuses the program, naming the construct and its line
// (blockly_refusal.h).
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ast/ast.h"
#include "ast/visitor.h"
#include "frontend/generated_names.h"
#include "codegen/blockly_scope.h"
#include "codegen/blockly_tables.h"
#include "codegen/blockly_xml.h"

namespace orvel::codegen::blockly {

// A name or text field's text; empty when the field is null.
inline const std::string &text(const std::string *s) {
    static const std::string none;
    return s ? *s : none;
}

// The elements of a list field; none when the field is null.
inline std::span<const ast::Value> items(const ast::List *l) {
    if (!l) return {};
    return std::span<const ast::Value>(l->items);
}

// The positional parameters of a function definition.
inline std::vector<ast::kinds::arg> parameters(ast::kinds::FunctionDef def) {
    std::vector<ast::kinds::arg> out;
    if (auto args = ast::as<ast::kinds::arguments>(def.args()))
        for (const ast::Value &v : items(args.args()))
            if (auto p = ast::as<ast::kinds::arg>(v)) out.push_back(p);
    return out;
}

class CodeGen : public ast::Visitor<CodeGen> {
public:
    using Node = ast::Node;
    using Attributes = std::initializer_list<std::pair<std::string_view, std::string>>;

    // The document for `module`, ending in a line feed, with ids drawn for
    // places in `compile_name`: a block's at the position of its node, a
    // variable's for its name.
    std::string dump(const Node *module, const std::string &compile_name);

    // Translates `n` by its kind, keeping the line of the innermost node
    // with a position that is being translated for refusals.
    void visit(const Node *n);

    // ---- primitives ----------------------------------------------------------
    Handle add_variable(Handle parent, const std::string &name, std::string type, std::string id);
    // A detached block with an id of its own, recorded for `node` unless it is
    // null.
    Handle add_block(const Node *node, std::string_view type);
    Handle add_field(Handle parent, std::string_view name, std::string text = {}, Attributes more = {});
    // Appends a value input holding the element of `node`, translating the
    // node first if it has none. `construct` names what the input belongs to
    // in the message of a value the input's type check refuses.
    Handle add_value(Handle parent, std::string_view name, const Node *node, std::string_view construct = {});
    // Appends a statement input holding the chain of the statements' elements.
    Handle add_statement(Handle parent, std::string_view name, std::span<const ast::Value> body = {});
    Handle add_mutation(Handle parent, Attributes attributes = {});
    // Attaches `block` after the last block of the chain that starts at `first`.
    void connect(Handle first, Handle block);
    // False for what is not a statement and for a function definition.
    static bool has_next(const Node *node);
    [[noreturn]] void unimplement(const Node *node) const;
    void fix_call(const Node *call, bool first_pass = true);

    // ---- translations ----------------------------------------------------------
    void visit_Module(const Node *n);
    void visit_FunctionDef(const Node *n);
    void visit_If(const Node *n);
    void visit_While(const Node *n);
    void visit_For(const Node *n);
    void visit_Break(const Node *n) { flow(n, "BREAK"); }
    void visit_Continue(const Node *n) { flow(n, "CONTINUE"); }
    void visit_Return(const Node *n);
    void visit_Assign(const Node *n);
    void visit_AugAssign(const Node *n);
    void visit_AnnAssign(const Node *n);
    void visit_Expr(const Node *n);
    void visit_Name(const Node *n);
    void visit_Num(const Node *n);
    void visit_Str(const Node *n);
    void visit_NameConstant(const Node *n);
    void visit_BinOp(const Node *n);
    void visit_Compare(const Node *n);
    void visit_BoolOp(const Node *n);
    void visit_UnaryOp(const Node *n);
    void visit_IfExp(const Node *n);
    void visit_List(const Node *n) { list_block(n, n->as<ast::kinds::List>().elts()); }
    void visit_Tuple(const Node *n) { list_block(n, n->as<ast::kinds::Tuple>().elts()); }
    void visit_Subscript(const Node *n);
    void visit_Index(const Node *n);
    void visit_Call(const Node *n);

    // Kinds with no Blockly form.
    void visit_Dict(const Node *n) { unimplement(n); }
    void visit_Lambda(const Node *n) { unimplement(n); }
    void visit_ClassDef(const Node *n) { unimplement(n); }
    void visit_Import(const Node *n) { unimplement(n); }
    void visit_ImportFrom(const Node *n) { unimplement(n); }
    void visit_Try(const Node *n) { unimplement(n); }
    // Blockly has no blocks for these either, and skipping them would drop
    // what they do: raising, the context manager's exit, generating values.
    void visit_Raise(const Node *n) { unimplement(n); }
    void visit_With(const Node *n) { unimplement(n); }
    void visit_Yield(const Node *n) { unimplement(n); }

private:
    // ---- state ------------------------------------------------------------------
    Document doc_;
    std::unordered_map<const Node *, Handle> ast2xml_;
    std::vector<Handle> roots_;  // the Module's entry of ast2xml_
    bool translated_module_ = false;
    std::string compile_name_;
    GeneratedNames ids_;
    std::vector<std::pair<std::string, std::string>> variables_;  // name and id, in registration order
    std::vector<int> variable_lines_;  // the line where each was registered
    std::unordered_map<std::string, size_t> variable_index_;
    std::unordered_map<std::string, const Node *> functions_;
    std::vector<const Node *> calls_;
    std::unordered_set<const Node *> call_set_;
    // Nodes the translation builds itself (the augmented assignment's
    // binary operation, a loop's end, constants).
    ast::Arena made_;
    std::unique_ptr<ProgramFacts> facts_;
    // Where the translation is: the function whose body it is in, and how
    // many loops enclose it there.
    const Node *function_ = nullptr;
    int loops_ = 0;
    int line_ = 0;          // see `visit`
    int interpolated_ = 0;  // how many interpolations enclose the translation
    std::unordered_map<const Node *, int> call_lines_;  // the line of each call in `calls_`

    // ---- helpers (blockly_document.cpp) ------------------------------------------
    void reset();
    // The node's line; for a node the front end gives no line (the
    // translation's own nodes, an arrow function), the line being translated.
    // Expressions interpolated into a string have lines of their own text;
    // inside one, the string's line stands for them.
    int line_of(const Node *n) const {
        return n && n->has_pos && n->lineno > 0 && interpolated_ == 0 ? n->lineno : line_;
    }
    [[noreturn]] void refuse(const Node *at, std::string_view construct) const;
    std::optional<Handle> element(const Node *n) const;
    Handle translate(const Node *n);  // the element, translating first; KeyError when there is none
    const std::string &variable_id(const std::string &name);  // registers the name if new
    std::string_view block_type(Handle block) const;
    void set_type(Handle block, std::string_view type);
    const BlockShape &shape_of(Handle block) const;
    // The types a block's value can have: its output check, or for a
    // conditional expression the types of both branches.
    Types types_of(Handle block) const;
    Handle child_block(Handle block, std::string_view input) const;
    // The words for the construct `n` in a refusal.
    static std::string construct(const Node *n);
    // A function written without a name (an arrow function with a block, an
    // anonymous func), or the name that stands for it: its generated name
    // has no place in a document or a refusal.
    static bool anonymous(const Node *n) { return n && n->mark("anonymous"); }
    Handle append_statement(Handle parent, std::string_view name, Handle first);
    // Attaches the element of `node` after `previous`, the element of
    // `previous_node`, refusing what Blockly cannot chain.
    void chain(Handle previous, const Node *previous_node, Handle block, const Node *node);
    void check_statement(Handle block, const Node *node) const;
    void check_names() const;
    // Lays the roots out in one column, definitions first.
    void place_roots();

    // ---- helpers (blockly_translate.cpp) ----------------------------------------
    void flow(const Node *n, std::string_view value);
    void list_block(const Node *n, const ast::List *elements);
    void number_block(const Node *n, const ast::Value &value);
    bool interpolation(const Node *n);
    void assign_subscript(const Node *n, const Node *target, const Node *value);
    void assign_tuple(const Node *n, const Node *target, const Node *value);
    void for_range(const Node *n, const Node *target, const Node *range);
    const Node *one_more(const Node *index, std::string_view construct);

    // A call that becomes one of Blockly's own blocks: the callee's name,
    // whether it is a method, and its translation, given the call, the
    // method's object (or null) and the positional arguments.
    struct CallForm {
        std::string_view name;
        bool method;
        void (CodeGen::*translate)(const Node *call, const Node *object, std::span<const Node *const> args);
    };
    static const CallForm kCallForms[];
    static const CallForm *call_form(std::string_view name, bool method);
    void call_print(const Node *n, const Node *object, std::span<const Node *const> args);
    void call_println(const Node *n, const Node *object, std::span<const Node *const> args);
    void call_len(const Node *n, const Node *object, std::span<const Node *const> args);
    void call_str(const Node *n, const Node *object, std::span<const Node *const> args);
    void call_assert(const Node *n, const Node *object, std::span<const Node *const> args);
    void call_append(const Node *n, const Node *object, std::span<const Node *const> args);
    const Node *offset(const Node *num, int delta);
    Node *copy(const Node *n);
};

}  // namespace orvel::codegen::blockly
