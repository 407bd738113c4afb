// CodeGen: the host-source printer with orvel's changes, and the `-p` entry
// point `dump`.
#include "codegen/python.h"

namespace orvel::codegen::python {

using ast::Kind;
using ast::List;
using ast::Node;
using namespace detail;

namespace {

constexpr std::string_view kMathPrefix = "math.";

bool has_keywords(const Node *call) {
    const List *keywords = opt_list(call, ORVEL_FIELD(Call, keywords));
    return keywords && !keywords->empty();
}

}  // namespace

const FuncMapRow *func_map(std::string_view name) {
    for (const FuncMapRow &row : FUNC_MAP)
        if (row.name == name) return &row;
    return nullptr;
}

std::string CodeGen::to_source(const Node *tree) {
    print(tree);
    // The prelude (and the import of the library whose functions FUNC_MAP
    // qualifies) in front of the first piece.
    if (uses_math_) prepend(kImportMath);
    prepend(kPrelude);
    return take_result();
}

void CodeGen::visit_Call(const Node *n) {
    const Node *func = req_node(n, ORVEL_FIELD(Call, func));
    const std::string *id = func->kind == Kind::Name ? opt_string(func, ORVEL_FIELD(Name, id)) : nullptr;
    const FuncMapRow *row = id ? func_map(*id) : nullptr;
    // A "tuple" call with keyword arguments keeps its callee: its argument
    // list alone is no host expression.
    if (!row || (row->printed.empty() && has_keywords(n))) {
        SourcePrinter::visit_Call(n);
        return;
    }
    if (row->printed.starts_with(kMathPrefix)) uses_math_ = true;
    write(row->printed);
    // "tuple" maps to nothing, leaving the parenthesised arguments: a lone
    // starred argument needs the comma that makes it a tuple display.
    call_arguments(n, row->printed.empty());
}

void CodeGen::visit_AnnAssign(const Node *n) {
    ann_assign(n, " : ");
}

void CodeGen::visit_arg(const Node *n) {
    identifier(req_string(n, ORVEL_FIELD(arg, arg)));
}

void CodeGen::signature(const Node *arguments) {
    parameters(arguments, false);
}

std::string dump(const Node *module) {
    CodeGen gen;
    return gen.to_source(module);
}

}  // namespace orvel::codegen::python
