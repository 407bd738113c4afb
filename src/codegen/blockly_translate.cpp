// The Blockly translation of each statement and expression kind.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "codegen/blockly_codegen.h"
#include "codegen/blockly_refusal.h"

namespace orvel::codegen::blockly {

using ast::Kind;
using ast::Node;
using ast::Value;
namespace kinds = ast::kinds;

namespace {

// The largest magnitude up to which every integer is a double, as Blockly's
// numbers are.
constexpr long long kExactIntegers = 1LL << 53;

// A number as JavaScript writes it (Number.prototype.toString): the
// shortest digits that read back, in positional form unless the decimal
// exponent is below -6 or above 20. Blockly keeps the numbers of its
// number fields in this form.
std::string js_number(double x) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string sci(buf, end);  // d.ddde±XX
    std::string sign;
    if (sci[0] == '-') {
        sign = "-";
        sci.erase(0, 1);
    }
    size_t e = sci.find('e');
    std::string digits = sci.substr(0, e);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    int exponent = std::atoi(sci.c_str() + e + 1);
    int k = int(digits.size());
    int n = exponent + 1;  // the value is 0.digits times 10^n
    std::string out;
    if (k <= n && n <= 21) {
        out = digits + std::string(size_t(n - k), '0');
    } else if (0 < n && n <= 21) {
        out = digits.substr(0, size_t(n)) + "." + digits.substr(size_t(n));
    } else if (-6 < n && n <= 0) {
        out = "0." + std::string(size_t(-n), '0') + digits;
    } else {
        out = digits.substr(0, 1);
        if (k > 1) out += "." + digits.substr(1);
        out += (n - 1 < 0 ? "e-" : "e+") + std::to_string(std::abs(n - 1));
    }
    return sign + out;
}

// Whether `a op b` holds, for an ordering `op`; null for other kinds.
std::optional<bool> compare(Kind op, long long a, long long b) {
    switch (op) {
        case Kind::Gt: return a > b;
        case Kind::GtE: return a >= b;
        case Kind::Lt: return a < b;
        case Kind::LtE: return a <= b;
        default: return std::nullopt;
    }
}

// The value of an integer constant expression built of literals, negation,
// addition, subtraction and multiplication, and conditional expressions on
// comparisons of such values (the front end builds the end of a range
// stepped by a literal that way); null for anything else.
std::optional<long long> constant(const Node *n) {
    auto small = [](long long v) { return v >= -kExactIntegers && v <= kExactIntegers; };
    switch (n->kind) {
        case Kind::Num:
            if (auto *i = std::get_if<ast::Int>(&n->as<kinds::Num>().n()); i && small(i->v)) return i->v;
            return std::nullopt;
        case Kind::UnaryOp: {
            kinds::UnaryOp unary = n->as<kinds::UnaryOp>();
            const Node *op = unary.op();
            auto v = constant(unary.operand());
            if (op && op->kind == Kind::USub && v) return -*v;
            return std::nullopt;
        }
        case Kind::BinOp: {
            kinds::BinOp binary = n->as<kinds::BinOp>();
            const Node *op = binary.op();
            auto a = constant(binary.left());
            auto b = constant(binary.right());
            if (!op || !a || !b) return std::nullopt;
            long long r;
            switch (op->kind) {
                case Kind::Add: r = *a + *b; break;
                case Kind::Sub: r = *a - *b; break;
                case Kind::Mult: r = *a * *b; break;
                default: return std::nullopt;
            }
            return small(r) ? std::optional<long long>(r) : std::nullopt;
        }
        case Kind::IfExp: {
            kinds::IfExp choice = n->as<kinds::IfExp>();
            kinds::Compare test = ast::as<kinds::Compare>(choice.test());
            if (!test || items(test.ops()).size() != 1) return std::nullopt;
            const Node *op = ast::as_node(items(test.ops())[0]);
            auto a = constant(test.left());
            auto b = constant(ast::as_node(items(test.comparators())[0]));
            if (!op || !a || !b) return std::nullopt;
            std::optional<bool> holds = compare(op->kind, *a, *b);
            if (!holds) return std::nullopt;
            return constant(*holds ? choice.body() : choice.orelse());
        }
        default:
            return std::nullopt;
    }
}

// True when evaluating `n` twice does what evaluating it once does: no
// calls other than of "len" and "str".
bool repeatable(const Node *n) {
    if (n->kind == Kind::Call) {
        kinds::Name callee = ast::as<kinds::Name>(n->as<kinds::Call>().func());
        const std::string *name = callee ? callee.id() : nullptr;
        if (!name || (*name != "len" && *name != "str")) return false;
    }
    if (n->kind == Kind::Yield) return false;
    for (size_t f = 0; f < n->field_count(); ++f) {
        const Value &v = n->field(f);
        if (const Node *c = ast::as_node(v)) {
            if (!repeatable(c)) return false;
        } else if (const ast::List *l = ast::as_list(v)) {
            for (const Value &e : l->items)
                if (const Node *c2 = ast::as_node(e); c2 && !repeatable(c2)) return false;
        }
    }
    return true;
}

// The names `n` reads.
void names_read(const Node *n, std::vector<std::string> &out) {
    if (n->kind == Kind::Name) {
        out.push_back(text(n->as<kinds::Name>().id()));
        return;
    }
    for (size_t f = 0; f < n->field_count(); ++f) {
        const Value &v = n->field(f);
        if (const Node *c = ast::as_node(v)) {
            names_read(c, out);
        } else if (const ast::List *l = ast::as_list(v)) {
            for (const Value &e : l->items)
                if (const Node *c2 = ast::as_node(e)) names_read(c2, out);
        }
    }
}

}  // namespace

// ---- helpers ---------------------------------------------------------------------

Node *CodeGen::copy(const Node *n) { return made_.deep_copy(n); }

// ---- statements ----------------------------------------------------------------

void CodeGen::visit_FunctionDef(const Node *n) {
    // A function without a name gets no block: the name that stands for it,
    // where the program uses it, is refused (it has the line of the use).
    if (anonymous(n)) return;
    kinds::FunctionDef def = n->as<kinds::FunctionDef>();
    const std::string &name = text(def.name());
    // Calls of such a name become Blockly's own blocks (and "range" a loop's
    // bounds): the function would never be called.
    if (call_form(name, false) || name == "range")
        refuse(n, construct(n) + " named like a builtin");
    // Blockly renames the second of two procedures of one name.
    if (functions_.count(name)) refuse(n, "second definition of " + construct(n));
    functions_[name] = n;

    // A function whose value something uses must be a procedure with a
    // value: Blockly's calls of the other kind do not reach it.
    bool gives_value = facts_->gives_value(name);
    Handle block = add_block(n, gives_value ? "procedures_defreturn" : "procedures_defnoreturn");
    std::vector<kinds::arg> params = parameters(def);
    if (!params.empty()) {
        Handle mutation = add_mutation(block);
        for (kinds::arg p : params) {
            Handle arg = doc_.append(mutation, "arg");
            const std::string &param = text(p.arg());
            doc_.set(arg, "name", param);
            doc_.set(arg, "varid", variable_id(param));
        }
    }
    add_field(block, "NAME", name);

    const Node *outer = function_;
    int outer_loops = loops_;
    function_ = n;
    loops_ = 0;
    std::span<const Value> body = items(def.body());
    kinds::Return last = body.empty() ? kinds::Return() : ast::as<kinds::Return>(body.back());
    if (last && last.value()) {
        add_statement(block, "STACK", body.first(body.size() - 1));
        add_value(block, "RETURN", last.value());
        set_type(block, "procedures_defreturn");
    } else {
        add_statement(block, "STACK", body);
        // Falling off the end returns nil.
        if (gives_value) add_value(block, "RETURN", made_.make<kinds::NameConstant>({.value = ast::Null{}}));
    }
    function_ = outer;
    loops_ = outer_loops;
}

void CodeGen::visit_If(const Node *n) {
    kinds::If branch = n->as<kinds::If>();
    Handle block = add_block(n, "controls_if");
    std::span<const Value> orelse = items(branch.orelse());
    if (!orelse.empty()) add_mutation(block, {{"elseif", "0"}, {"else", "1"}});
    add_value(block, "IF0", branch.test(), construct(n));
    add_statement(block, "DO0", items(branch.body()));
    if (!orelse.empty()) add_statement(block, "ELSE", orelse);
}

void CodeGen::visit_While(const Node *n) {
    kinds::While loop = n->as<kinds::While>();
    Handle block = add_block(n, "controls_whileUntil");
    add_field(block, "MODE", "WHILE");
    add_value(block, "BOOL", loop.test(), construct(n));
    ++loops_;
    add_statement(block, "DO", items(loop.body()));
    --loops_;
}

void CodeGen::visit_For(const Node *n) {
    kinds::For loop = n->as<kinds::For>();
    const Node *target = loop.target();
    const Node *iter = loop.iter();
    if (!target || target->kind != Kind::Name || !iter) refuse(n, "\"for\" with a target other than one variable");
    kinds::Call call = ast::as<kinds::Call>(iter);
    kinds::Name callee = call ? ast::as<kinds::Name>(call.func()) : kinds::Name();
    if (callee && text(callee.id()) == "range") {
        for_range(n, target, iter);
        return;
    }
    translate(target);  // registers the loop variable; its block stays unattached
    Handle block = add_block(n, "controls_forEach");
    add_field(block, "VAR", text(target->as<kinds::Name>().id()));
    add_value(block, "LIST", iter, construct(n));
    ++loops_;
    add_statement(block, "DO", items(loop.body()));
    --loops_;
}

// A loop over a range. Blockly counts from "FROM" to "TO" inclusive, by the
// size of "BY", upwards when "FROM" is at most "TO" and downwards otherwise.
// So "TO" is the last value the range may reach: the written end of an
// inclusive range (`a .. b`, whose end the front end made `b + 1`, or `b`
// plus the step's sign); else the end less the step's sign, as a range's
// integers stop before its end. A range that may be empty (where Blockly
// would still count the other way) is guarded by a test that it is not.
void CodeGen::for_range(const Node *n, const Node *target, const Node *range) {
    std::vector<const Node *> args;
    for (const Value &v : items(range->as<kinds::Call>().args()))
        if (const Node *a = ast::as_node(v)) args.push_back(a);
    if (args.empty() || args.size() > 3) refuse(range, construct(range) + " with " + count_of(args.size(), "argument"));
    if (args.size() == 1) args.insert(args.begin(), made_.make<kinds::Num>({.n = ast::Int{0}}));
    if (args.size() == 2) args.push_back(made_.make<kinds::Num>({.n = ast::Int{1}}));
    const Node *from = args[0], *end = args[1], *step = args[2];
    const Node *written_end = end->kind == Kind::BinOp && end->mark("inclusive") ? end->as<kinds::BinOp>().left() : nullptr;

    // A range counts integers: a float stops the program where Blockly
    // would count.
    for (const Node *a : {from, written_end ? written_end : end, step})
        if (a->kind == Kind::Num && std::holds_alternative<ast::Float>(a->as<kinds::Num>().n()))
            refuse(a, "float as bound of a range");
    // The step's sign must be known before the loop runs.
    std::optional<long long> step_value = constant(step);
    if (!step_value) refuse(step, "range with a computed step");
    if (*step_value == 0) refuse(step, "range with step 0");
    int sign = *step_value > 0 ? 1 : -1;

    const Node *last = written_end;
    if (!last)
        last = end->kind == Kind::Num ? offset(end, -sign)
                                      : made_.make<kinds::BinOp>({.left = const_cast<Node *>(end),
                                                                  .op = made_.make(sign > 0 ? Kind::Sub : Kind::Add),
                                                                  .right = made_.make<kinds::Num>({.n = ast::Int{1}})});
    translate(target);  // registers the loop variable; its block stays unattached
    Handle loop = add_block(n, "controls_for");
    add_field(loop, "VAR", text(target->as<kinds::Name>().id()));
    add_value(loop, "FROM", from, "a range");
    add_value(loop, "TO", last, "a range");
    // The step may stand in the range's end as well (a stepped inclusive
    // range): its own copy keeps the two blocks apart.
    add_value(loop, "BY", element(step) ? copy(step) : step, "a range");
    ++loops_;
    add_statement(loop, "DO", items(n->as<kinds::For>().body()));
    --loops_;

    // Not empty: the first value is at most the last (at least, counting
    // down); for an end that is not written, below it (above it).
    const Node *bound = written_end ? written_end : end;
    std::optional<long long> a = constant(from), b = constant(bound);
    Kind inside = written_end ? (sign > 0 ? Kind::LtE : Kind::GtE) : (sign > 0 ? Kind::Lt : Kind::Gt);
    if (a && b && *compare(inside, *a, *b)) return;
    if (!repeatable(from) || !repeatable(bound)) refuse(range, "range that may be empty with a call in its bounds");
    Handle guard = add_block(n, "controls_if");
    Node *test = made_.make<kinds::Compare>(
        {.left = copy(from), .ops = made_.list({made_.make(inside)}), .comparators = made_.list({copy(bound)})});
    add_value(guard, "IF0", test, construct(n));
    append_statement(guard, "DO0", loop);
}

void CodeGen::flow(const Node *n, std::string_view value) {
    if (loops_ == 0) refuse(n, construct(n) + " outside a loop");
    Handle block = add_block(n, "controls_flow_statements");
    add_field(block, "FLOW", std::string(value));
}

// Blockly's return block is a conditional return; its condition is always
// true here. Whether it carries a value must agree with the procedure it is
// in, or Blockly adds or drops the value input on load.
void CodeGen::visit_Return(const Node *n) {
    if (!function_) refuse(n, construct(n) + " outside a func");
    Handle block = add_block(n, "procedures_ifreturn");
    bool gives_value = facts_->gives_value(text(function_->as<kinds::FunctionDef>().name()));
    add_mutation(block, {{"value", gives_value ? "1" : "0"}});
    add_value(block, "CONDITION", made_.make<kinds::NameConstant>({.value = ast::Bool{true}}));
    if (!gives_value) return;
    const Node *value = n->as<kinds::Return>().value();
    add_value(block, "VALUE", value ? value : made_.make<kinds::NameConstant>({.value = ast::Null{}}));
}

void CodeGen::visit_Assign(const Node *n) {
    kinds::Assign assign = n->as<kinds::Assign>();
    std::span<const Value> targets = items(assign.targets());
    if (targets.size() != 1) refuse(n, "assignment to " + count_of(targets.size(), "target") + " at once");
    const Node *target = ast::as_node(targets[0]);
    const Node *value = assign.value();
    if (!target || !value) refuse(n, construct(n));
    switch (target->kind) {
        case Kind::Name: {
            Handle set = translate(target);
            translate(value);
            add_value(set, "VALUE", value);
            ast2xml_[n] = set;
            return;
        }
        case Kind::Tuple:
            assign_tuple(n, target, value);
            return;
        case Kind::Subscript:
            assign_subscript(n, target, value);
            return;
        default:
            refuse(n, "assignment to " + construct(target));
    }
}

// The variables of a tuple assignment are set one after the other, so no
// value may read a variable that an earlier position has set already.
void CodeGen::assign_tuple(const Node *n, const Node *target, const Node *value) {
    std::span<const Value> names = items(target->as<kinds::Tuple>().elts());
    kinds::Tuple tuple = ast::as<kinds::Tuple>(value);
    if (!tuple || items(tuple.elts()).size() != names.size())
        refuse(n, "assignment of " + (tuple ? count_of(items(tuple.elts()).size(), "value") : construct(value)) +
                      " to " + count_of(names.size(), "target"));
    std::span<const Value> values = items(tuple.elts());
    for (const Value &t : names)
        if (const Node *name = ast::as_node(t); !name || name->kind != Kind::Name)
            refuse(n, "assignment to " + (name ? construct(name) : std::string("nothing")) + " among several targets");
    for (size_t j = 1; j < values.size(); ++j) {
        std::vector<std::string> read;
        names_read(ast::as_node(values[j]), read);
        for (size_t i = 0; i < j; ++i)
            for (const std::string &r : read)
                if (r == text(ast::as<kinds::Name>(names[i]).id()))
                    refuse(n, "tuple assignment reading " + quoted(r) + " after assigning it");
    }
    // Each target is translated, then each value (a list of the targets'
    // blocks would be a list of statements, which Blockly refuses, and is
    // never attached anyway).
    for (const Value &t : names) translate(ast::as_node(t));
    for (const Value &v : values) translate(ast::as_node(v));
    std::optional<Handle> first;
    for (size_t i = 0; i < names.size(); ++i) {
        Handle set = *element(ast::as_node(names[i]));
        add_value(set, "VALUE", ast::as_node(values[i]));
        if (first) connect(*first, set);
        else first = set;
    }
    if (first) ast2xml_[n] = *first;
}

// `xs[i] = v`: Blockly's list block in "set" mode.
void CodeGen::assign_subscript(const Node *n, const Node *target, const Node *value) {
    kinds::Subscript subscript = target->as<kinds::Subscript>();
    const Node *slice = subscript.slice();
    kinds::Index index = ast::as<kinds::Index>(slice);
    if (!index) refuse(n, "assignment to " + construct(slice ? slice : target));
    Handle block = add_block(n, "lists_setIndex");
    add_mutation(block, {{"at", "true"}});
    add_field(block, "MODE", "SET");
    add_field(block, "WHERE", "FROM_START");
    add_value(block, "LIST", subscript.value(), construct(target));
    add_value(block, "AT", one_more(index.value(), construct(target)), construct(target));
    add_value(block, "TO", value);
}

void CodeGen::visit_AugAssign(const Node *n) {
    kinds::AugAssign update = n->as<kinds::AugAssign>();
    const Node *target = update.target();
    if (!target || target->kind != Kind::Name)
        refuse(n, "augmented assignment to " + (target ? construct(target) : std::string("nothing")));
    Node *read = made_.make<kinds::Name>({.id = text(target->as<kinds::Name>().id()), .ctx = made_.make(Kind::Load)});
    Node *op = made_.make(update.op()->kind);
    Node *sum = made_.make<kinds::BinOp>({.left = read, .op = op, .right = update.value()});
    Node *assign = made_.make<kinds::Assign>({.targets = made_.list({const_cast<Node *>(target)}), .value = sum});
    ast2xml_[n] = translate(assign);
}

// An annotated assignment assigns; the annotation has no block.
void CodeGen::visit_AnnAssign(const Node *n) {
    kinds::AnnAssign annotated = n->as<kinds::AnnAssign>();
    Node *value = annotated.value();
    if (!value) return;
    Node *assign = made_.make<kinds::Assign>({.targets = made_.list({annotated.target()}), .value = value});
    ast2xml_[n] = translate(assign);
}

void CodeGen::visit_Expr(const Node *n) {
    const Node *value = n->as<kinds::Expr>().value();
    visit(value);
    std::optional<Handle> e = element(value);
    if (!e) {
        if (value->kind == Kind::Call) return;  // an assertion: it has no block
        translate(value);                       // the lookup error
    }
    if (value->kind == Kind::Call && block_type(*e) == "procedures_callreturn") {
        const std::string &name = text(value->as<kinds::Call>().func()->as<kinds::Name>().id());
        if (facts_->gives_value(name))
            refuse(value, construct(value) + " as statement (func " + quoted(name) + " gives a value)");
        set_type(*e, "procedures_callnoreturn");
    }
    if (!shape_of(*e).previous) refuse(value, construct(value) + " as statement");
    ast2xml_[n] = *e;
}

// ---- expressions ---------------------------------------------------------------

void CodeGen::visit_Name(const Node *n) {
    if (anonymous(n)) refuse(n, construct(n));
    kinds::Name variable = n->as<kinds::Name>();
    const std::string &name = text(variable.id());
    const std::string &id = variable_id(name);
    const Node *ctx = variable.ctx();
    Handle block = add_block(n, ctx && ctx->kind == Kind::Load ? "variables_get" : "variables_set");
    add_field(block, "VAR", name, {{"id", id}, {"variabletype", ""}});
}

void CodeGen::visit_Num(const Node *n) { number_block(n, n->as<kinds::Num>().n()); }

// Blockly's numbers are doubles kept in JavaScript's form, and its Python
// writes them in that form: an integral float would come back an integer,
// so it becomes a division by 1, which gives the float.
void CodeGen::number_block(const Node *n, const Value &value) {
    auto number = [&](const Node *node, std::string text) {
        Handle block = add_block(node, "math_number");
        add_field(block, "NUM", std::move(text));
        return block;
    };
    if (auto *i = std::get_if<ast::Int>(&value)) {
        if (i->v < -kExactIntegers || i->v > kExactIntegers)
            refuse(n, "number " + std::to_string(i->v) + " (Blockly keeps 53 bits)");
        number(n, std::to_string(i->v));
        return;
    }
    if (auto *big = std::get_if<ast::BigInt>(&value))
        refuse(n, "number " + big->digits + " (Blockly keeps 53 bits)");
    if (auto *f = std::get_if<ast::Float>(&value)) {
        if (!std::isfinite(f->v)) refuse(n, "number " + ast::repr_float(f->v));
        if (f->v != std::floor(f->v)) {
            number(n, js_number(f->v));
            return;
        }
        Handle block = add_block(n, "math_arithmetic");
        add_field(block, "OP", std::string(op_value(kArithmeticOps, Kind::Div)));
        Handle a = doc_.append(block, "value");
        doc_.set(a, "name", "A");
        doc_.adopt(a, number(nullptr, js_number(f->v)));
        Handle b = doc_.append(block, "value");
        doc_.set(b, "name", "B");
        doc_.adopt(b, number(nullptr, "1"));
        return;
    }
    refuse(n, "number " + ast::dump(value));
}

void CodeGen::visit_Str(const Node *n) {
    Handle block = add_block(n, "text");
    add_field(block, "TEXT", text(n->as<kinds::Str>().s()));
}

void CodeGen::visit_NameConstant(const Node *n) {
    const Value &v = n->as<kinds::NameConstant>().value();
    if (auto *b = std::get_if<ast::Bool>(&v)) {
        Handle block = add_block(n, "logic_boolean");
        add_field(block, "BOOL", b->v ? "TRUE" : "FALSE");
        return;
    }
    add_block(n, "logic_null");
}

void CodeGen::visit_BinOp(const Node *n) {
    kinds::BinOp binary = n->as<kinds::BinOp>();
    const Node *op = binary.op();
    if (op->kind == Kind::Mod && interpolation(n)) return;
    std::string_view value = op_value(kArithmeticOps, op->kind);
    if (value.empty()) refuse(n, operator_words(op->kind));
    const Node *left = binary.left();
    const Node *right = binary.right();
    Types a = types_of(translate(left));
    Types b = types_of(translate(right));
    // An addition with a text is a joining of texts: Blockly's arithmetic
    // takes numbers only.
    if (op->kind == Kind::Add && (a == kString || b == kString)) {
        Types other = a == kString ? b : a;
        if (other != kAny && (other & Types(~kString)))
            refuse(n, std::string(type_word(other & Types(~kString))) + " added to text");
        Handle block = add_block(n, "text_join");
        add_mutation(block, {{"items", "2"}});
        add_value(block, "ADD0", left);
        add_value(block, "ADD1", right);
        return;
    }
    Handle block = add_block(n, "math_arithmetic");
    add_field(block, "OP", std::string(value));
    add_value(block, "A", left, operator_words(op->kind));
    add_value(block, "B", right, operator_words(op->kind));
}

// An interpolated string: the front end's `Str % Tuple` of calls of "str",
// whose format text holds "%s" for each call and "%%" for a "%". It becomes
// a joining of the text between the interpolations and the interpolated
// expressions. False when `n` is not of that form.
bool CodeGen::interpolation(const Node *n) {
    kinds::BinOp binary = n->as<kinds::BinOp>();
    kinds::Str format = ast::as<kinds::Str>(binary.left());
    kinds::Tuple tuple = ast::as<kinds::Tuple>(binary.right());
    if (!format || !tuple) return false;
    std::span<const Value> calls = items(tuple.elts());
    for (const Value &c : calls) {
        kinds::Call call = ast::as<kinds::Call>(c);
        kinds::Name callee = call ? ast::as<kinds::Name>(call.func()) : kinds::Name();
        if (!callee || text(callee.id()) != "str") return false;
    }
    // The pieces, in order: literal texts and the interpolated expressions.
    std::vector<const Node *> pieces;
    const std::string &format_text = text(format.s());
    std::string literal;
    size_t next_call = 0;
    for (size_t i = 0; i < format_text.size(); ++i) {
        if (format_text[i] != '%') {
            literal += format_text[i];
            continue;
        }
        char c = i + 1 < format_text.size() ? format_text[i + 1] : '\0';
        ++i;
        if (c == '%') {
            literal += '%';
        } else if (c == 's' && next_call < calls.size()) {
            if (!literal.empty()) pieces.push_back(made_.make<kinds::Str>({.s = std::exchange(literal, {})}));
            const Node *call = ast::as_node(calls[next_call++]);
            std::span<const Value> args = items(call->as<kinds::Call>().args());
            if (args.size() != 1) refuse(n, construct(call) + " with " + count_of(args.size(), "argument"));
            pieces.push_back(ast::as_node(args[0]));
        } else {
            return false;
        }
    }
    if (next_call != calls.size()) return false;
    if (!literal.empty()) pieces.push_back(made_.make<kinds::Str>({.s = literal}));

    Handle block = add_block(n, "text_join");
    add_mutation(block, {{"items", std::to_string(pieces.size())}});
    ++interpolated_;
    for (size_t i = 0; i < pieces.size(); ++i) add_value(block, "ADD" + std::to_string(i), pieces[i]);
    --interpolated_;
    return true;
}

void CodeGen::visit_Compare(const Node *n) {
    kinds::Compare comparison = n->as<kinds::Compare>();
    std::span<const Value> ops = items(comparison.ops());
    std::span<const Value> comparators = items(comparison.comparators());
    if (ops.size() != 1 || comparators.size() != 1) refuse(n, "chained comparison");
    const Node *op = ast::as_node(ops[0]);
    std::string_view value = op_value(kCompareOps, op->kind);
    if (value.empty()) refuse(n, operator_words(op->kind));
    const Node *left = comparison.left();
    const Node *right = ast::as_node(comparators[0]);
    // Blockly unplugs one side of a comparison of two different types.
    Types a = types_of(translate(left));
    Types b = types_of(translate(right));
    if (a != kAny && b != kAny && !(a & b))
        refuse(n, "comparison of " + std::string(type_word(a)) + " and " + std::string(type_word(b)));
    Handle block = add_block(n, "logic_compare");
    add_field(block, "OP", std::string(value));
    add_value(block, "A", left);
    add_value(block, "B", right);
}

void CodeGen::visit_BoolOp(const Node *n) {
    kinds::BoolOp boolean = n->as<kinds::BoolOp>();
    std::span<const Value> values = items(boolean.values());
    const Node *op = boolean.op();
    if (values.size() != 2) refuse(n, operator_words(op->kind) + " of " + count_of(values.size(), "operand"));
    Handle block = add_block(n, "logic_operation");
    add_field(block, "OP", std::string(op_value(kBooleanOps, op->kind)));
    add_value(block, "A", ast::as_node(values[0]), operator_words(op->kind));
    add_value(block, "B", ast::as_node(values[1]), operator_words(op->kind));
}

void CodeGen::visit_UnaryOp(const Node *n) {
    kinds::UnaryOp unary = n->as<kinds::UnaryOp>();
    const Node *op = unary.op();
    std::string_view value = op_value(kUnaryOps, op->kind);
    if (value.empty()) refuse(n, operator_words(op->kind));
    if (op->kind == Kind::Not) {
        Handle block = add_block(n, "logic_negate");
        add_value(block, "BOOL", unary.operand(), operator_words(op->kind));
        return;
    }
    Handle block = add_block(n, "math_single");
    add_field(block, "OP", std::string(value));
    add_value(block, "NUM", unary.operand(), operator_words(op->kind));
}

void CodeGen::visit_IfExp(const Node *n) {
    kinds::IfExp choice = n->as<kinds::IfExp>();
    Handle block = add_block(n, "logic_ternary");
    add_value(block, "IF", choice.test(), construct(n));
    add_value(block, "THEN", choice.body());
    add_value(block, "ELSE", choice.orelse());
}

void CodeGen::list_block(const Node *n, const ast::List *elements) {
    std::span<const Value> elts = items(elements);
    Handle block = add_block(n, "lists_create_with");
    add_mutation(block, {{"items", std::to_string(elts.size())}});
    for (size_t i = 0; i < elts.size(); ++i) add_value(block, "ADD" + std::to_string(i), ast::as_node(elts[i]));
}

// Blockly counts the items of a list from 1.
void CodeGen::visit_Subscript(const Node *n) {
    kinds::Subscript subscript = n->as<kinds::Subscript>();
    const Node *slice = subscript.slice();
    kinds::Index index = ast::as<kinds::Index>(slice);
    if (!index) refuse(n, construct(slice ? slice : n));
    Handle block = add_block(n, "lists_getIndex");
    add_mutation(block, {{"statement", "false"}, {"at", "true"}});
    add_field(block, "MODE", "GET");
    add_field(block, "WHERE", "FROM_START");
    add_value(block, "VALUE", subscript.value(), construct(n));
    add_value(block, "AT", one_more(index.value(), construct(n)), construct(n));
}

// A number literal with `delta` added to its value. A literal beyond
// Blockly's integers stays as it is, to be refused when it is translated.
const Node *CodeGen::offset(const Node *num, int delta) {
    const Value &v = num->as<kinds::Num>().n();
    if (auto *i = std::get_if<ast::Int>(&v); i && std::llabs(i->v) <= kExactIntegers)
        return made_.make<kinds::Num>({.n = ast::Int{i->v + delta}});
    if (auto *f = std::get_if<ast::Float>(&v)) return made_.make<kinds::Num>({.n = ast::Float{f->v + delta}});
    return num;
}

// `index` plus 1: a number literal's value plus 1, or else an addition
// (of a number: the addition would join a text).
const Node *CodeGen::one_more(const Node *index, std::string_view construct) {
    if (index->kind == Kind::Num) return offset(index, 1);
    if (Types t = types_of(translate(index)) & Types(~kNumber); t != kAny)
        refuse(index, std::string(type_word(t)) + " as index of " + std::string(construct));
    return made_.make<kinds::BinOp>({.left = const_cast<Node *>(index),
                                     .op = made_.make(Kind::Add),
                                     .right = made_.make<kinds::Num>({.n = ast::Int{1}})});
}

void CodeGen::visit_Index(const Node *n) { ast2xml_[n] = translate(n->as<kinds::Index>().value()); }

}  // namespace orvel::codegen::blockly
