// Host source from an orvel program (-p).
//
// Two layers:
//   - SourcePrinter, the generic host-source printer: Python source for
//     every node kind of the tree model (the Python 3.7 kinds and the newer
//     ones of kinds.def), one statement per line, parentheses exactly where
//     the host's precedence and associativity need them (the levels of Prec
//     below), literals in the host's own notation. The operations that
//     CodeGen replaces are virtual; it hands back to this class for the rest.
//   - CodeGen on top of it, the printer of `-p`: FUNC_MAP callee renames,
//     the host forms of other builtins, "PI" as "pi", parameter lists without
//     annotations, the prelude, and the refusal of what has no host form
//     with the same meaning.
//
// Both print into one output string (the SourceBuffer). They recurse once
// or a few times per level of the tree: the nesting bound where trees enter
// and the job's deep stack (ast/deep_stack.h) give every tree room.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ast/ast.h"
#include "ast/visitor.h"
#include "codegen/printer.h"
#include "codegen/python_names.h"
#include "frontend/builtins.h"

namespace orvel::codegen::python {

// The module printed as host source, preceded by the prelude. Errors while
// printing are thrown; nothing is returned then.
std::string dump(const ast::Node *module);

// `dump`, for a text that the host reads: a program that prints nested
// deeper than the host's reader allows (blocks, brackets) is refused with a
// ValueError naming the construct and its source line.
std::string dump_checked(const ast::Node *module);

// The indentation unit of the printed text.
inline constexpr std::string_view kIndentUnit = "  ";

// The prelude: three lines, each ended by a line feed, that give a printed
// program the host's mathematical functions and the list ARGV of its
// command-line arguments.
inline constexpr std::string_view kPrelude = "import sys\nfrom math import *\nARGV = sys.argv[1:]\n";
// The line that follows the prelude when the program calls a mathematical
// name that FUNC_MAP qualifies ("math.ceil", ...): the prelude binds the
// library's names but not the name of the library itself. Where the program
// binds "math" itself, the call names the function alone, which the prelude
// binds.
inline constexpr std::string_view kImportMath = "import math\n";
// The names that the prelude and kImportMath bind before the program's first
// statement (the prelude's `from math import *` binds names too, but the
// host does not count a star import as a use of them).
inline constexpr std::string_view kPreludeBindings[] = {"sys", "ARGV", "math"};
static_assert(std::ranges::all_of(kPreludeBindings, [](std::string_view name) {
    return kPrelude.find(name) != std::string_view::npos || kImportMath.find(name) != std::string_view::npos;
}));

// One row of FUNC_MAP: the name of an orvel builtin as the callee of a call,
// and the text printed in its place.
struct FuncMapRow {
    std::string_view name;
    std::string_view printed;
};

namespace detail {

// The builtins called by a name that -p prints otherwise (builtins.def's
// python column); values such as PI are renamed wherever they stand, not as
// callees.
constexpr bool is_mapped_function(const BuiltinBinding &b) {
    return b.function && b.python != b.name;
}

consteval size_t mapped_function_count() {
    size_t n = 0;
    for (const BuiltinBinding &b : kBuiltinBindings) n += is_mapped_function(b) ? 1 : 0;
    return n;
}

consteval std::array<FuncMapRow, mapped_function_count()> make_func_map() {
    std::array<FuncMapRow, mapped_function_count()> out{};
    size_t i = 0;
    for (const BuiltinBinding &b : kBuiltinBindings)
        if (is_mapped_function(b)) out[i++] = {b.name, b.python};
    return out;
}

}  // namespace detail

// FUNC_MAP, in the namespace's order. "tuple" maps to nothing: the call
// prints as the tuple display of its arguments ("(x,)" for one). Other
// builtins (atan, len, the runtime's "__div__", ...) have no row and print
// unchanged. A callee that the program binds itself is the program's own and
// is not mapped.
inline constexpr std::array<FuncMapRow, detail::mapped_function_count()> FUNC_MAP = detail::make_func_map();

// The row of FUNC_MAP for the callee name `name`, or null.
const FuncMapRow *func_map(std::string_view name);

// Binding strength of host expressions, weakest first. An operand is printed
// in parentheses when its own level is below the level its place requires.
// `yield` stands below the tuple: a bare tuple is allowed wherever a bare
// yield is (an assignment's value, an expression statement), but a tuple also
// where a yield is not (`return a, b`, `for x in a, b`, an index).
enum Prec : uint8_t {
    kNamedExpr = 1,  // x := v
    kYield,          // yield, yield from
    kTuple,          // a, b
    kTest,           // lambda, x if c else y; also a bare *x element
    kOr,             // or
    kAnd,            // and
    kNot,            // not x
    kCmp,            // <, ==, is, in, ...
    kBor,            // |
    kBxor,           // ^
    kBand,           // &
    kShift,          // <<, >>
    kArith,          // +, -
    kTerm,           // *, @, /, %, //
    kFactor,         // unary -, +, ~
    kPower,          // **
    kAwait,          // await x
    kAtom,           // names, literals, displays, calls, attributes, subscripts
};

namespace detail {

// A tree the printer cannot print (a required field missing, a node of the
// wrong kind in its place) stops the printing with a ValueError naming the
// node's kind.
[[noreturn]] void malformed(const ast::Node *n, std::string_view what);

// The name of `field`, one of the fields of `n` (as a view's `f_field()`
// gives it).
std::string_view field_name(const ast::Node *n, const ast::Value &field);

// A field `n` requires, as a view's `f_field()` gives it: when it is absent
// the printing stops naming it.
const ast::Node *req_node(const ast::Node *n, const ast::Value &field);
std::string_view req_string(const ast::Node *n, const ast::Value &field);

// Whether `id` is a host keyword, which orvel accepts as an identifier.
bool is_host_keyword(std::string_view id);
// All host keywords.
std::span<const std::string_view> host_keywords();

}  // namespace detail

// The generic host-source printer (the printer of to_plain_source).
class SourcePrinter : public SourceBuffer, public ast::Visitor<SourcePrinter> {
public:
    explicit SourcePrinter(std::string indent_with = "  ", bool add_line_info = false)
        : SourceBuffer(std::move(indent_with), add_line_info, "# line: ") {}
    virtual ~SourcePrinter() = default;

    // Prints a tree: a module, a statement, a statement list's node, or an
    // expression (at the weakest level, so without outer parentheses).
    void print(const ast::Node *tree);

    // Prints `n` through the operation for its kind.
    void visit(const ast::Node *n);

    // Statements of `stmts` (a list value), one level deeper, each on its own
    // line; the caller has written the ":". An empty list prints "pass".
    void body(const ast::Value &stmts);

    // The expression `n` at a place that requires level `prec`, in
    // parentheses when its own level is lower.
    void expr(const ast::Node *n, int prec);
    // The level of the expression `n` as printed here.
    int precedence_of(const ast::Node *n) const;

    // A parameter list (an `arguments` node) without the parentheses:
    // positional parameters with their defaults, "*" and the variadic
    // parameter (or a lone "*" before keyword-only ones), the keyword-only
    // parameters with theirs, "**" and the keyword-variadic parameter.
    virtual void signature(const ast::Node *arguments);

    // An identifier that names a variable, parameter, function, class or
    // imported name: `rename` of it, with a trailing "_" when it is a host
    // keyword (orvel allows those as names). Attribute names, keyword
    // arguments and the parts of module paths are spelled as their object,
    // callee or module knows them: not renamed (a host keyword gets its "_"
    // all the same).
    void identifier(std::string_view id);
    // The name printed for the identifier `id`; a derived printer may rename.
    virtual std::string_view rename(std::string_view id) const { return id; }
    // `id` not renamed, with the trailing "_" of a host keyword.
    void plain_identifier(std::string_view id);

    // Any node reaching the generic handler is a kind this printer cannot
    // print: an error.
    void generic_visit(const ast::Node *n);

    // ---- statements
    void visit_Module(const ast::Node *n);
    void visit_Interactive(const ast::Node *n);
    void visit_Expression(const ast::Node *n);
    void visit_Suite(const ast::Node *n);
    void visit_FunctionDef(const ast::Node *n);
    void visit_AsyncFunctionDef(const ast::Node *n);
    void visit_ClassDef(const ast::Node *n);
    void visit_Return(const ast::Node *n);
    void visit_Delete(const ast::Node *n);
    void visit_Assign(const ast::Node *n);
    void visit_AugAssign(const ast::Node *n);
    virtual void visit_AnnAssign(const ast::Node *n);
    void visit_For(const ast::Node *n);
    void visit_AsyncFor(const ast::Node *n);
    void visit_While(const ast::Node *n);
    void visit_If(const ast::Node *n);
    void visit_With(const ast::Node *n);
    void visit_AsyncWith(const ast::Node *n);
    void visit_Raise(const ast::Node *n);
    void visit_Try(const ast::Node *n);
    void visit_TryStar(const ast::Node *n);
    void visit_Assert(const ast::Node *n);
    virtual void visit_Import(const ast::Node *n);
    void visit_ImportFrom(const ast::Node *n);
    virtual void visit_Global(const ast::Node *n);
    void visit_Nonlocal(const ast::Node *n);
    virtual void visit_Expr(const ast::Node *n);
    void visit_Pass(const ast::Node *n);
    void visit_Break(const ast::Node *n);
    void visit_Continue(const ast::Node *n);
    void visit_Match(const ast::Node *n);

    // ---- expressions (printed without their own parentheses; `expr` adds them)
    void visit_BoolOp(const ast::Node *n);
    void visit_BinOp(const ast::Node *n);
    void visit_UnaryOp(const ast::Node *n);
    void visit_Lambda(const ast::Node *n);
    void visit_IfExp(const ast::Node *n);
    void visit_Dict(const ast::Node *n);
    void visit_Set(const ast::Node *n);
    void visit_ListComp(const ast::Node *n);
    void visit_SetComp(const ast::Node *n);
    void visit_DictComp(const ast::Node *n);
    void visit_GeneratorExp(const ast::Node *n);
    void visit_Await(const ast::Node *n);
    void visit_Yield(const ast::Node *n);
    void visit_YieldFrom(const ast::Node *n);
    void visit_Compare(const ast::Node *n);
    virtual void visit_Call(const ast::Node *n);
    void visit_Num(const ast::Node *n);
    void visit_Str(const ast::Node *n);
    void visit_FormattedValue(const ast::Node *n);
    void visit_JoinedStr(const ast::Node *n);
    void visit_Bytes(const ast::Node *n);
    void visit_NameConstant(const ast::Node *n);
    void visit_Ellipsis(const ast::Node *n);
    void visit_Constant(const ast::Node *n);
    void visit_Attribute(const ast::Node *n);
    void visit_Subscript(const ast::Node *n);
    void visit_Starred(const ast::Node *n);
    void visit_Name(const ast::Node *n);
    void visit_List(const ast::Node *n);
    void visit_Tuple(const ast::Node *n);
    void visit_NamedExpr(const ast::Node *n);

    // ---- slices (the inside of the brackets)
    void visit_Slice(const ast::Node *n);
    void visit_ExtSlice(const ast::Node *n);
    void visit_Index(const ast::Node *n);

    // ---- the other product types
    void visit_comprehension(const ast::Node *n);
    void visit_ExceptHandler(const ast::Node *n);
    // An `arguments` node standing where a value is expected (a parenthesised
    // name list that the front end did not convert): the tuple of its names.
    void visit_arguments(const ast::Node *n);
    virtual void visit_arg(const ast::Node *n);
    void visit_keyword(const ast::Node *n);
    void visit_alias(const ast::Node *n);
    void visit_withitem(const ast::Node *n);
    void visit_match_case(const ast::Node *n);

    // ---- patterns
    void visit_MatchValue(const ast::Node *n);
    void visit_MatchSingleton(const ast::Node *n);
    void visit_MatchSequence(const ast::Node *n);
    void visit_MatchMapping(const ast::Node *n);
    void visit_MatchClass(const ast::Node *n);
    void visit_MatchStar(const ast::Node *n);
    void visit_MatchAs(const ast::Node *n);
    void visit_MatchOr(const ast::Node *n);

    // Nothing of their own to print (operators and contexts are printed by
    // their parents).
    void visit_TypeIgnore(const ast::Node *) {}

protected:
    // The text of the expression `e` at level `prec`, printed aside from
    // the output (the expressions inside an f-string).
    std::string expression_text(const ast::Node *e, int prec);

    // `items` separated by ", ", each at level `prec`; null elements (the
    // front end's mark for `super()`) are skipped.
    void comma_list(const ast::Value &items, int prec);
    // A call's parenthesised arguments. As a `tuple_display`, a lone
    // argument is followed by a comma (the tuple of one item).
    void call_arguments(const ast::Node *call, bool tuple_display = false);
    // "for ... in ... if ..." clauses of a comprehension.
    void generators(const ast::Value &gens);
    // The slice of a subscript, inside the brackets.
    void slice(const ast::Node *s, bool in_ext_slice);
    // A block statement's header ends: ":" and the body.
    void block(const ast::Value &stmts);
    void decorators(const ast::Node *n, const ast::List *list);
    // The plain and asynchronous forms (Def a view of FunctionDef or
    // AsyncFunctionDef, and so on) print through one template each.
    template <class Def>
    void function_def(Def def, std::string_view keyword);
    template <class For>
    void for_stmt(For loop, std::string_view keyword);
    // An annotated assignment, the annotation after `separator`.
    void ann_assign(const ast::Node *n, std::string_view separator);
    // `signature`, with or without the keyword-only parameters.
    void parameters(const ast::Node *arguments, bool keyword_only);
    template <class With>
    void with_stmt(With with, std::string_view keyword);
    // A `global` or `nonlocal` statement (`keyword` with its blank) of the
    // `names`, without those `left_out` picks; "pass" when no name is left.
    void declaration(const ast::Node *n, std::string_view keyword, const ast::List *names,
                     bool (*left_out)(std::string_view id) = nullptr);
    template <class Try>
    void try_stmt(Try t, bool star);
    void handler(const ast::Node *h, bool star);
    // The constant in `field` of `n` (a number, text, bytes, None, a truth
    // value or ...) as the host writes it.
    void constant(const ast::Node *n, const ast::Value &field);
    // A float, with `suffix` ("j" for an imaginary number) after its digits.
    void float_literal(double d, std::string_view suffix);
    void string_literal(std::string_view s);
    void pattern(const ast::Node *p, bool in_or);

    bool in_lambda_ = false;  // parameters print without annotations
};

// The generic printer's text of `tree` (no prelude).
std::string to_plain_source(const ast::Node *tree, const std::string &indent_with = "  ");

// The printer of `-p`: the generic printer with orvel's changes. It prints
// the three replaced statement and parameter forms itself (an annotated
// assignment with " : ", a parameter as its name alone, a parameter list
// without keyword-only parameters), renames callees through FUNC_MAP, the
// identifier "PI" to "pi" and the host keywords that the program uses as
// names to names it does not use, and leaves None, True and False, relative
// imports, with items and extended slices to the generic printer, whose
// forms they already are.
//
// A call of an orvel builtin (a name that the program does not bind where
// the call stands, see ProgramNames) prints as host code that does what the
// builtin does: FUNC_MAP's text, or the form of its row in kCallForms. A
// call of a name that the program binds is a call of the program's own
// function and prints unchanged. What has no host form that keeps its
// meaning is refused with a ValueError "line N: <construct> has no Python
// form", and nothing is printed. Used for one tree only.
class CodeGen final : public SourcePrinter {
public:
    // With `add_line_info`, each statement follows a comment "# line: N"
    // with its line in the source.
    explicit CodeGen(bool add_line_info = false) : SourcePrinter(std::string(kIndentUnit), add_line_info) {}

    // Prints the tree and returns the prelude (and "import math" when a
    // mapped mathematical name is printed with its library's name) followed
    // by the printed text.
    std::string to_source(const ast::Node *tree);

    void visit_Call(const ast::Node *n) override;
    // A call of the builtin assert standing as a statement prints as the
    // host's assert statement.
    void visit_Expr(const ast::Node *n) override;
    void visit_Import(const ast::Node *n) override;
    // A declaration in the module's own scope does nothing; the host refuses
    // one of a name that the prelude has bound before it, so those names are
    // left out (a declaration of none of the others is "pass").
    void visit_Global(const ast::Node *n) override;
    void visit_AnnAssign(const ast::Node *n) override;
    void visit_arg(const ast::Node *n) override;
    // Parameters with their defaults ("=" without spaces), "*" and the
    // variadic name, "**" and the keyword-variadic name; keyword-only
    // parameters are not printed.
    void signature(const ast::Node *arguments) override;
    // "PI" is "pi" wherever it names something (a value, a target, a callee,
    // a parameter, a definition or an imported name). A host keyword there
    // prints as its row of keyword_names_.
    static constexpr std::string_view kPI = "PI", kPrintedPI = builtin_binding(kPI)->python;
    std::string_view rename(std::string_view id) const override;

    // The host forms of the builtins whose host call of the same name means
    // something else: "print" (whose end text is empty in orvel), "locals"
    // (the mapping of an empty scope) and "assert" (a function in orvel, a
    // statement in the host).
    struct CallForm {
        std::string_view name;
        void (CodeGen::*print)(const ast::Node *call);
    };
    static const CallForm kCallForms[];

private:

    // What the printer asks of the program's names: the place of a call
    // that may print in a builtin's host form, the bindings of the names the
    // mapped texts and the renames print, the places of the identifiers that
    // the renames touch.
    static const ProgramNames::Interest kInterest;
    static bool asks_about(const ast::Node *call);
    static bool keeps_place(std::string_view id);
    // The row of kCallForms for `name`, or null.
    static const CallForm *call_form(std::string_view name);
    // Refuses a program whose names the printed text cannot keep apart or
    // cannot write.
    void check_names(const ProgramNames &names) const;
    // What each host keyword that the program uses as a name prints as: the
    // keyword and as few "_" as make a name that neither the program (as any
    // kind of identifier) nor the printer writes.
    using KeywordNames = std::unordered_map<std::string_view, std::string>;
    static KeywordNames keyword_names(const ProgramNames &names);
    // A call of the FUNC_MAP name of `row` that the program does not bind.
    void mapped_call(const ast::Node *call, const FuncMapRow &row);
    void print_call(const ast::Node *call);
    void locals_call(const ast::Node *call);
    void assert_call(const ast::Node *call);
    // The builtin assert called with `call`, as the host's assert statement.
    void assert_statement(const ast::Node *call);
    // Whether `call` is a call of the builtin `name`: its callee is that
    // name, which the program does not bind there.
    bool calls_builtin(const ast::Node *call, std::string_view name) const;

    const ProgramNames *names_ = nullptr;          // the printed tree's, while printing
    const KeywordNames *keyword_names_ = nullptr;  // likewise
    bool uses_math_ = false;                       // a mapped "math." name was printed
};

}  // namespace orvel::codegen::python
