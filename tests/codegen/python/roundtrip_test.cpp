// The round trip that proves the printer's parentheses and literals: for a
// broad set of orvel programs (the front-end test fixtures, examples/*.ov and
// cases of our own), the text of `-p` after the prelude is read by the host's
// own parser, and the tree it gives equals the orvel program's tree once the
// changes the printer makes on purpose are applied to it:
//   - FUNC_MAP callee renames ("println" -> print, "ceil" -> math.ceil, ...);
//     a call of "tuple" without keyword arguments becomes a tuple of its
//     arguments;
//   - a call of print gets the keyword argument end='' unless it has an end;
//     a call of assert standing as a statement is the host's assert
//     statement (no program here binds these names itself);
//   - "PI" -> "pi" wherever it names something (not as an attribute or a
//     part of a module path; an imported PI is bound as pi);
//   - names that are host keywords (the host's own list) get a trailing "_"
//     (no program here writes such a name with "_"; attributes, keyword
//     arguments and module names keep their spelling, and none of them is a
//     host keyword here);
//   - parameter annotations are dropped;
//   - a negative number is a negation of its magnitude (host source has no
//     negative literals), NaN a subtraction of infinities;
//   - an ExtSlice of plain indices is an index by a tuple (the 3.7 shape the
//     host's parser gives for `a[1, 2]`);
//   - a handler without a class that binds a name catches BaseException;
//   - an empty block is `pass`; the null argument of `super()` is dropped;
//     absent optional fields are null, absent lists empty.
// Positions are not compared. When the text calls a `math.*` name, it must
// begin with "import math", and only then.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "frontend_fixtures.h"
#include "python_util.h"

namespace {

using namespace py_test;

// Our own cases: every place where precedence, associativity or a literal's
// form could go wrong.
const Fixture kOwnCases[] = {
    {"precedence", "x = a - (b - c)\ny = a - b - c\nz = (a + b) * c\nw = a + b * c"},
    {"precedence", "x = (-a) ^ 2\ny = -a ^ 2\nz = 2 ^ -1\nw = -(-a)"},
    {"precedence", "x = a ^ b ^ c\ny = (a ^ b) ^ c\nz = (a * b) ^ (c + d)"},
    {"precedence", "x = !a == b\ny = !(a == b)\nz = a == !b\nw = !!a"},
    {"precedence", "x = (a or b) and c\ny = a or b and c\nz = !(a and b)\nw = !a and !b"},
    {"precedence", "x = a and b and c\ny = a and (b and c)\nz = a or b or c"},
    {"precedence", "x = a < b < c\ny = a < (b < c)\nz = (a < b) == (c < d)\nw = a === nil or b !== nil"},
    {"precedence", "x = a << b + c\ny = (a << b) + c\nz = a & b | c\nw = a & (b | c)\nv = ~a + ~(b * c)"},
    {"precedence", "x = a | b & c << d\ny = ((a | b) & c) << d"},
    {"precedence", "x = #(a + b)\ny = #a + #b\nz = -#a\nw = #-a"},
    {"precedence", "x = (a ? b : c) * 2\ny = a ? (b ? c : d) : e\nz = (a ? b : c) ? d : e"},
    {"precedence", "x = a ? b : c ? d : e\ny = -(a ? b : c)\nz = !(a ? b : c)"},
    {"precedence", "x = [v -> v][0](1)\ny = (v -> v) == f\nz = c ? (v -> v) : (w -> w)\nw = (v -> v) ? 1 : 2"},
    {"precedence", "k = x -> y -> x + y\nj = x -> x ? 1 : 2\nh = (a, b = 1) -> (a ? b : 0)"},
    {"precedence", "func g() { x = f(yield x)\ny = 1 + (yield)\nz = yield a\nyield\nyield (yield b) }"},
    {"precedence", "func g() { x = [yield, (yield 1) * 2, -(yield)] }"},
    {"precedence", "x = f(a)(b)[c].d\nw = a[b][c:d][:e]\nv = [a, b][0].c"},
    {"precedence", "x = 3(a + b)\ny = 2x\nz = 2 f(x)\nw = 2(a, b)\nv = 0.5(a ? b : c)"},
    {"precedence", "x = (a .. b)\ny = a + 1 .. b * 2 by c - 1\nz = a ..< b by -2"},
    {"precedence", "x = 1 .. 10 by s\nfor i in 10 .. 1 by -1 { }\nfor i in 1 .. n by f(n) { }"},
    {"precedence", "x = a[1, 2]\ny = a[f(x), b + c, -d]\nz = a[1:2]\nw = a[b ? c : d:]\nv = a[:x -> x]"},
    {"tuples", "x = \"\\(a\\)\"\ny = \"`a` `b`\"\nt = tuple(a)\nu = tuple(a, b)\nv = tuple()"},
    {"tuples", "a, b = b, a\na, b = f()\nfunc g() { return a, b }"},
    {"tuples", "func f(...) { t = tuple(...)\nu = tuple(a, ...)\nv = tuple(k = 1)\nw = tuple(tuple(a) * 2) }"},
    {"tuples", "func f(...) { return a, ...\nx = [...]\ng(1, ...)\nfor i in ... { } }"},
    {"tuples", "t = (a, b)\nfor x in (a, b) { }\nu = 2(a, b)"},
    {"literals", "x = 0\ny = 7\nz = 0x1F\nw = 123456789012345678901234567890\nv = 007"},
    {"literals", "x = 1.5\ny = 0.1\nz = 10000000000000000.0\nw = 0.00001\nv = 123456789.123456789"},
    {"literals",
     "x = 1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000.0\ny = -x"},
    {"literals", "x = \"it's\"\ny = 'say \"hi\"'\nz = \"both ' and \\\"\"\nw = ''"},
    {"literals", "x = \"a\\tb\\nc\"\ny = \"back\\\\slash\"\nz = \"a\\rb\"\nw = \"\\\\\"\nv = \"caf\xc3\xa9 \xe2\x98\x83\""},
    {"literals", "x = \"tab\there\"\ny = \"50%\"\nz = \"100% of `x`\""},
    {"literals", "x = nil\ny = true\nz = false\nw = $\nv = [nil, true, false]"},
    {"literals", "x = [1, [2, 3], {:}, {\"k\": [a, b]}]\ny = []\nz = {1: 2, a: b}"},
    {"calls", "x = f(a, k = b, c)\ny = a.b.c(d = 1, e)\nz = f()\nw = f(x -> x, y)"},
    {"calls", "println(sin(PI / 2), ceil(a) + floor(b), sqrt(2))\nx = log(exp(1)) + log10(100) + pow(2, 3)"},
    {"calls", "x = fabs(-1) + cos(0) + tan(0) + asin(0) + acos(1) + atan(1)\ny = char(97)\nz = isa(x, int)"},
    {"calls", "PI = 3\nx = PI\nfunc f(PI) { return PI + m.PI }\ny = f(PI)"},
    {"calls", "x = dict(PI = PI, class_ = 1)"},
    {"calls", "using PI in m\nusing PI, e in m.n\nusing P.PI\nfunc PI() { extern PI }"},
    {"names", "class = 1\ndef = class + 1\nfrom = [1]\nx = from[0]\ny.imports = 2\nz = y.imports"},
    {"names", "func pass(is, lambda = 1) { extern with; return is + lambda }\nx = pass(1, lambda_x = 2)"},
    {"names", "try { a() } catch as : E { raise(as) }\nnot = x.none"},
    {"statements", "x : int = 1\ny : List[int] = [1]\nfunc f(a: int, b: str): int { c : int = a\nreturn c }"},
    {"statements", "try f = open(p) { a() } catch e : IOError { b() } finally { c() }\ntry r { }"},
    {"statements", "try a, b = e { }\ntry x.y = f() { }\ntry { } catch { }"},
    {"statements", "if a { } elif b { x = 1 } elif c { } else { y = 2 }\nif a { if b { } } else { if c { }; x = 1 }"},
    {"statements", "{ a() } if x\na() if b if c\nprint(i) if a for i in b\n{ { } }"},
    {"statements", "while a < b { a += 1; continue } \nloop { break }\nfor a, b in c { }"},
    {"statements", "x ^= 2; x <<= 1; x >>= 1; x &= 1; x |= 1; x *= 1; x -= 1; x += 1; x %= 3; a[i] /= 2"},
    {"statements", "using a, b.c\nusing x in m.n\nusing x, y in .\nusing * in ..\nusing * in a.b"},
    {"statements", "throw e\nthrow E(\"m\")\nextern a, b\nfunc f() { return\nyield }"},
    {"types",
     "type P : Base { func $P(x, y = 0) { super(x); $x = x; $y = y }\n"
     "attr $norm { return sqrt($x ^ 2 + $y ^ 2) }\n"
     "attr $norm = (v) { $x = v }\n"
     "operator + (other) { return P($x + other.x) }\n"
     "operator - { return P(-$x) }\n"
     "operator [] (k, v) { }\n"
     "{ count = 0 }\n"
     "func make(a) { return P(a) }\n"
     "func area(self) { return super.area() } }"},
    {"types", "type A : m.B, f(x) { ; }\ntype C { type D { func $D() { } } }"},
    {"anonymous", "f(func { a() })\nx = func (a, b = 1) { return a }(3)\ny = x -> { return x }"},
    {"anonymous", "if c { g(func { }) } elif h(func { }) { }\nwhile f(func { }) { }"},
    {"anonymous", "func outer() { f(func { g(func { }) }) }\nf(func (a = g(func { })) { })"},
};

// The host's own test for its keywords.
bool is_host_keyword(std::string_view id) {
    orvel::host::ensure_started();
    static const pybind11::object iskeyword = pybind11::module_::import("keyword").attr("iskeyword");
    return iskeyword(pybind11::str(id.data(), id.size())).cast<bool>();
}

// The tree the host's parser must give for the printed program.
class Expected {
public:
    explicit Expected(Arena &arena) : arena_(arena) {}

    Node *of(const Node *orvel_root) { return as_node(fix(arena_.deep_copy(orvel_root), false)); }
    bool calls_math() const { return calls_math_; }

private:
    static std::string renamed(const std::string &id, bool rename_pi = true) {
        if (rename_pi && id == "PI") return "pi";
        return is_host_keyword(id) ? id + "_" : id;
    }

    Node *name(std::string id) { return arena_.make<kinds::Name>({.id = std::move(id), .ctx = arena_.make(Kind::Load)}); }
    Node *tuple(List *elts) { return arena_.make<kinds::Tuple>({.elts = elts, .ctx = arena_.make(Kind::Load)}); }

    // Fixes `n` below, then itself; returns what stands in its place.
    Value fix(Node *n, bool as_value) {
        const KindInfo &ki = n->kind_info();
        for (size_t i = 0; i < ki.fields.size(); ++i) {
            Value &f = n->fields[i];
            FieldType t = ki.fields[i].type;
            if (is_absent(f)) {
                if (t == FieldType::NodeList || t == FieldType::StmtList || t == FieldType::IdentifierList)
                    f = arena_.list();
                else if (t == FieldType::OptNode || t == FieldType::OptIdentifier || t == FieldType::OptInt)
                    f = Null{};
                continue;
            }
            // Parameter lists stay where they are parameters.
            bool params = ki.fields[i].name == "args" &&
                          (n->kind == Kind::FunctionDef || n->kind == Kind::Lambda || n->kind == Kind::AsyncFunctionDef);
            if (Node *c = as_node(f)) {
                f = fix(c, !params);
            } else if (List *l = as_list(f)) {
                std::vector<Value> items;
                for (Value &e : l->items) {
                    if (Node *c = as_node(e)) {
                        items.push_back(fix(c, true));
                    } else if (auto s = as_string(e)) {
                        items.push_back(renamed(*s));
                    } else if (is_null(e) && n->kind == Kind::Call) {
                        continue;  // the mark of `super()`
                    } else {
                        items.push_back(e);
                    }
                }
                l->items = std::move(items);
                if (t == FieldType::StmtList && ki.fields[i].name == "body" && l->empty() && n->kind != Kind::Module)
                    l->push_back(arena_.make(Kind::Pass));
            }
        }
        return fix_self(n, as_value);
    }

    Value fix_self(Node *n, bool as_value) {
        auto str = [](Value &field) -> std::string & { return std::get<std::string>(field); };
        switch (n->kind) {
            case Kind::Name: {
                std::string &id = str(n->as<kinds::Name>().id_field());
                if (id != "None" && id != "True" && id != "False") id = renamed(id);
                return n;
            }
            case Kind::arg: {
                auto param = n->as<kinds::arg>();
                str(param.arg_field()) = renamed(*param.arg());
                param.set_annotation(Null{});
                return n;
            }
            case Kind::FunctionDef: str(n->as<kinds::FunctionDef>().name_field()) = renamed(*n->as<kinds::FunctionDef>().name()); return n;
            case Kind::ClassDef: str(n->as<kinds::ClassDef>().name_field()) = renamed(*n->as<kinds::ClassDef>().name()); return n;
            case Kind::alias: {
                // Module paths keep their names; what the import binds is renamed.
                auto alias = n->as<kinds::alias>();
                Value &as = alias.asname_field();
                if (auto s = as_string(as))
                    as = renamed(*s);
                else if (*alias.name() == "PI")
                    as = std::string("pi");
                return n;
            }
            case Kind::ExceptHandler: {
                auto handler = n->as<kinds::ExceptHandler>();
                if (auto s = handler.name()) {
                    handler.set_name(renamed(*s));
                    // `catch e` catches everything and binds it: written with
                    // the class of every exception.
                    if (is_null(handler.type_field())) handler.set_type(name("BaseException"));
                }
                return n;
            }
            case Kind::Num: {
                Value &v = n->as<kinds::Num>().n_field();
                bool negative = false;
                if (auto i = std::get_if<Int>(&v)) {
                    negative = i->v < 0;
                    if (negative) v = Int{-i->v};
                } else if (auto f = std::get_if<Float>(&v)) {
                    if (std::isnan(f->v)) {
                        Node *inf = arena_.make<kinds::Num>({.n = Float{HUGE_VAL}});
                        return arena_.make<kinds::BinOp>({.left = inf, .op = arena_.make(Kind::Sub), .right = arena_.deep_copy(inf)});
                    }
                    negative = std::signbit(f->v);
                    if (negative) v = Float{-f->v};
                } else if (auto big = std::get_if<orvel::ast::BigInt>(&v); big && big->digits.starts_with("0x")) {
                    // A hexadecimal literal reads back as its value, in decimal.
                    pybind11::object value = pybind11::reinterpret_steal<pybind11::object>(
                        PyLong_FromString(big->digits.c_str(), nullptr, 0));
                    big->digits = pybind11::str(value);
                }
                if (!negative) return n;
                return arena_.make<kinds::UnaryOp>({.op = arena_.make(Kind::USub), .operand = n});
            }
            case Kind::ExtSlice: {
                List *elts = arena_.list();
                for (const Value &d : n->as<kinds::ExtSlice>().dims()->items) {
                    auto dim = as<kinds::Index>(d);
                    if (!dim) return n;
                    elts->push_back(dim.value_field());
                }
                return arena_.make<kinds::Index>({.value = tuple(elts)});
            }
            case Kind::arguments: {
                if (!as_value) return n;
                List *elts = arena_.list();
                for (const Value &a : n->as<kinds::arguments>().args()->items) elts->push_back(name(*as<kinds::arg>(a).arg()));
                return tuple(elts);
            }
            case Kind::Call: return fix_call(n);
            case Kind::Expr: {
                // The callee is renamed already: "assert" is a host keyword.
                auto call = as<kinds::Call>(n->as<kinds::Expr>().value());
                auto func = call ? as<kinds::Name>(call.func()) : kinds::Name();
                if (!func || *func.id() != renamed("assert")) return n;
                List *args = call.args();
                return arena_.make<kinds::Assert>({.test = (*args)[0], .msg = args->size() > 1 ? (*args)[1] : Value(Null{})});
            }
            default: return n;
        }
    }

    Value fix_call(Node *n) {
        auto call = n->as<kinds::Call>();
        auto func = as<kinds::Name>(call.func());
        if (!func) return n;
        if (*func.id() == "print") {
            List *keywords = call.keywords();
            for (const Value &k : keywords->items)
                if (auto arg = as<kinds::keyword>(k).arg(); arg && *arg == "end") return n;
            keywords->push_back(arena_.make<kinds::keyword>(
                {.arg = std::string("end"), .value = arena_.make<kinds::Str>({.s = std::string()})}));
            return n;
        }
        const python::FuncMapRow *row = python::func_map(*func.id());
        if (!row) return n;
        const std::string_view *mapped = &row->printed;
        if (mapped->empty()) {
            if (!call.keywords()->empty()) return n;
            return tuple(call.args());
        }
        if (mapped->starts_with("math.")) {
            calls_math_ = true;
            call.set_func(arena_.make<kinds::Attribute>(
                {.value = name("math"), .attr = std::string(mapped->substr(5)), .ctx = arena_.make(Kind::Load)}));
        } else {
            func.set_id(std::string(*mapped));
        }
        return n;
    }

    Arena &arena_;
    bool calls_math_ = false;
};

struct Program {
    std::string origin;
    std::string source;
};

std::vector<Program> all_programs() {
    std::vector<Program> out;
    for (const Fixture &f : kFrontEndFixtures) out.push_back({std::string("frontend/") + f.origin, f.source});
    namespace fs = std::filesystem;
    std::vector<fs::path> examples;
    for (const auto &e : fs::directory_iterator(fs::path(ORVEL_SOURCE_DIR) / "examples"))
        if (e.path().extension() == ".ov") examples.push_back(e.path());
    std::sort(examples.begin(), examples.end());
    for (const fs::path &p : examples) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        out.push_back({"examples/" + p.filename().string(), text.str()});
    }
    for (const Fixture &f : kOwnCases) out.push_back({std::string("own/") + f.origin, f.source});
    return out;
}

class RoundTrip : public ::testing::TestWithParam<Program> {
protected:
    static void SetUpTestSuite() { orvel::host::ensure_started(); }
};

// The programs that have no host form, with the printer's refusal.
struct Refused {
    const char *source;
    const char *error;
};
const Refused kRefused[] = {
    {"assert(c, m)", "line 1: assert with a computed message has no Python form"},
};

TEST_P(RoundTrip, HostReadsBackTheSameTree) {
    const Program &prog = GetParam();
    SCOPED_TRACE(prog.origin + ":\n" + prog.source);
    orvel::ast::Tree tree = parse_orvel(prog.source);
    for (const Refused &refused : kRefused) {
        if (prog.source != refused.source) continue;
        try {
            python::dump(tree.root);
            ADD_FAILURE() << "printed, not refused";
        } catch (const orvel::Error &e) {
            EXPECT_EQ(std::string(e.what()), refused.error);
        }
        return;
    }
    std::string text = python::dump(tree.root);
    ASSERT_EQ(text.substr(0, kPrelude.size()), kPrelude);
    text.erase(0, kPrelude.size());
    bool imports_math = text.starts_with("import math\n");
    if (imports_math) text.erase(0, std::string_view("import math\n").size());
    SCOPED_TRACE("printed:\n" + text);

    Arena arena;
    Expected expected(arena);
    Node *want = expected.of(tree.root);
    Node *got = nullptr;
    try {
        got = read_host(text, arena);
    } catch (const pybind11::error_already_set &e) {
        FAIL() << "the host cannot read the printed text: " << e.what();
    }
    EXPECT_EQ(dump(got), dump(want));
    EXPECT_EQ(imports_math, expected.calls_math());
}

INSTANTIATE_TEST_SUITE_P(Programs, RoundTrip, ::testing::ValuesIn(all_programs()),
                         [](const ::testing::TestParamInfo<Program> &info) {
                             std::string name;
                             for (char c : info.param.origin)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name + "_" + std::to_string(info.index);
                         });

}  // namespace
