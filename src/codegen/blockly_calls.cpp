// The Blockly translation of calls: the calls that become Blockly's own
// blocks, and calls of the program's procedures.
#include <algorithm>

#include "codegen/blockly_codegen.h"
#include "codegen/blockly_refusal.h"
#include "frontend/builtins.h"

namespace orvel::codegen::blockly {

using ast::Kind;
using ast::Node;
using ast::Value;
namespace kinds = ast::kinds;

// The calls that become Blockly's own blocks, by the callee's name: a plain
// name, or for a method (`x.append(v)`) the attribute's name. Any other call
// is a call of a procedure of the program.
constexpr CodeGen::CallForm CodeGen::kCallForms[] = {
    {"print", false, &CodeGen::call_print},
    {"println", false, &CodeGen::call_println},
    {"len", false, &CodeGen::call_len},
    {"str", false, &CodeGen::call_str},
    {"assert", false, &CodeGen::call_assert},
    {"append", true, &CodeGen::call_append},
};

const CodeGen::CallForm *CodeGen::call_form(std::string_view name, bool method) {
    static_assert(std::ranges::all_of(kCallForms,
                                      [](const CallForm &f) { return f.method || builtin_binding(f.name) != nullptr; }),
                  "a call form names no builtin of builtins.def");
    for (const CallForm &form : kCallForms)
        if (form.name == name && form.method == method) return &form;
    return nullptr;
}

// Blockly's print block ends the line it prints; "print" ends none.
void CodeGen::call_print(const Node *n, const Node *, std::span<const Node *const>) {
    refuse(n, construct(n) + " (Blockly's print ends its line)");
}

// "println" prints its values with a blank between each two and ends the
// line: one print block, of the value alone, of an empty text, or of a
// joining of the values and the blanks.
void CodeGen::call_println(const Node *n, const Node *, std::span<const Node *const> args) {
    Handle print = add_block(n, "text_print");
    if (args.size() == 1) {
        add_value(print, "TEXT", args[0]);
        return;
    }
    if (args.empty()) {
        add_value(print, "TEXT", made_.make<kinds::Str>({.s = std::string()}));
        return;
    }
    Handle join = add_block(nullptr, "text_join");
    add_mutation(join, {{"items", std::to_string(2 * args.size() - 1)}});
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) add_value(join, "ADD" + std::to_string(2 * i - 1), made_.make<kinds::Str>({.s = std::string(" ")}));
        add_value(join, "ADD" + std::to_string(2 * i), args[i]);
    }
    Handle text = doc_.append(print, "value");
    doc_.set(text, "name", "TEXT");
    doc_.adopt(text, join);
}

void CodeGen::call_len(const Node *n, const Node *, std::span<const Node *const> args) {
    if (args.size() != 1) refuse(n, construct(n) + " with " + count_of(args.size(), "argument"));
    Handle block = add_block(n, "lists_length");
    add_value(block, "VALUE", args[0], construct(n));
}

// A join of one piece converts it as "str" does; the bare value would not
// be a text where an input asks for one.
void CodeGen::call_str(const Node *n, const Node *, std::span<const Node *const> args) {
    if (args.size() != 1) refuse(n, construct(n) + " with " + count_of(args.size(), "argument"));
    Handle block = add_block(n, "text_join");
    add_mutation(block, {{"items", "1"}});
    add_value(block, "ADD0", args[0]);
}

// An assertion has no block; a statement made of it is skipped.
void CodeGen::call_assert(const Node *, const Node *, std::span<const Node *const>) {}

// Only lists have "append": Blockly's insertion at the end of a list.
void CodeGen::call_append(const Node *n, const Node *object, std::span<const Node *const> args) {
    if (args.size() != 1) refuse(n, construct(n) + " with " + count_of(args.size(), "argument"));
    if (!object || object->kind != Kind::Name) refuse(n, construct(n) + " on " + construct(object));
    Handle block = add_block(n, "lists_setIndex");
    add_mutation(block, {{"at", "false"}});
    add_field(block, "MODE", "INSERT");
    add_field(block, "WHERE", "LAST");
    add_value(block, "LIST", object, construct(n));
    add_value(block, "TO", args[0]);
}

void CodeGen::visit_Call(const Node *n) {
    kinds::Call call = n->as<kinds::Call>();
    const Node *callee = call.func();
    // Blockly's calls name a procedure or a method; a call of any other
    // value has no block.
    if (!callee || (callee->kind != Kind::Name && callee->kind != Kind::Attribute) || anonymous(callee))
        refuse(n, construct(n));
    bool method = callee->kind == Kind::Attribute;
    kinds::Attribute attribute = ast::as<kinds::Attribute>(callee);
    std::string name = text(method ? attribute.attr() : callee->as<kinds::Name>().id());
    std::vector<const Node *> args;
    for (const Value &v : items(call.args())) args.push_back(ast::as_node(v));
    // Keyword arguments have no Blockly form.
    for (const Value &k : items(call.keywords()))
        if (kinds::keyword keyword = ast::as<kinds::keyword>(k))
            refuse(n, "keyword argument " + quoted(text(keyword.arg())) + " in " + construct(n));
    if (const CallForm *form = call_form(name, method)) {
        (this->*form->translate)(n, method ? attribute.value() : nullptr, args);
        return;
    }

    // A method that is none of Blockly's own blocks: Blockly's procedures
    // are functions of the program.
    if (method) refuse(n, construct(n));
    Handle block = add_block(n, "procedures_callreturn");
    add_mutation(block, {{"name", name}});
    fix_call(n);
    for (size_t i = 0; i < args.size(); ++i) add_value(block, "ARG" + std::to_string(i), args[i]);
}

}  // namespace orvel::codegen::blockly
