// The global namespace: its entries, rendering, printing, division and
// remainder, and the small builtins of orvel's own.
#include <string>
#include <utility>
#include <vector>

#include "frontend/builtins.h"
#include "host/site.h"
#include "host_fixture.h"

namespace orvel_test {
namespace {

// Tests run snippets of host source inside a namespace that create_globals() made, and compare
// what comes back as repr text, printed text or a failure line. Captured swaps sys.stdout just
// while the namespace is created, so its print functions keep writing to that StringIO after the
// swap is undone. Captured::text() empties the stream as it reads it, so successive checks in one
// test see just the output since the last check. Namespaces are made afresh in the tests, but
// sys.path and the host itself are shared by the whole process.
class Globals : public HostTest {};

// Host dicts iterate in insertion order, so comparing the key vectors catches an entry that is
// missing, added or moved.
TEST_F(Globals, EntriesInTheirOrder) {
    Captured c;
    std::vector<std::string> names;
    for (auto item : c.g) names.push_back(py::str(item.first).cast<std::string>());
    // These are 67 names, counting "__builtins__" at the end. modules_test.cpp uses the same count
    // to find "__file__" behind them at index 5 + 67, so a new builtin changes that test as well
    // as this list.
    std::vector<std::string> expected = {
        "print", "println", "assert", "len", "enumerate", "all", "any", "range", "round", "input", "reverse",
        "super", "locals", "bool", "float", "int", "str", "list", "dict", "set", "tuple", "char", "ord", "bytes",
        "typeof", "isa", "max", "min", "map", "filter", "zip", "staticmethod", "property", "ceil", "floor", "fabs",
        "sqrt", "log", "log10", "exp", "pow", "sin", "cos", "tan", "asin", "acos", "atan", "spawn", "kill", "self",
        "quit", "open", "install", "time", "year", "month", "day", "hour", "minute", "second", "microsecond",
        "sleep", "delay", "delayMicroseconds", "PI", "ARGV", "__builtins__"};
    EXPECT_EQ(names, expected);

    py::dict b = c.g["__builtins__"];
    std::vector<std::string> first;
    // The first eight keys are gathered for an ordered comparison, while the later ones are
    // checked by kind. PyType_Check comes first because PyObject_IsSubclass raises a host error
    // when it is given something that is not a class.
    for (auto item : b) {
        std::string name = py::str(item.first).cast<std::string>();
        if (first.size() < 8) {
            first.push_back(name);
            continue;
        }
        // Everything after the eight entries is a host exception class.
        EXPECT_TRUE(PyType_Check(item.second.ptr()) &&
                    PyObject_IsSubclass(item.second.ptr(), PyExc_BaseException))
            << name;
    }
    EXPECT_EQ(first, (std::vector<std::string>{"__import__", "__build_class__", "__name__", "__file__", "__print__",
                                               "___", "__div__", "__rem__"}));
    // A sample across the exception tree. IOError is the host's alias of OSError, so an alias
    // needs its own key, and ExceptionGroup exists from Python 3.11 on.
    for (const char *name : {"BaseException", "ValueError", "SystemExit", "KeyboardInterrupt", "StopIteration",
                             "OSError", "IOError", "ExceptionGroup", "EncodingWarning"})
        EXPECT_TRUE(b.contains(name)) << name;
    EXPECT_EQ(b["__name__"].cast<std::string>(), "__main__");
    EXPECT_EQ(b["__file__"].cast<std::string>(), "<test>");
    EXPECT_TRUE(b["___"].is_none());
    // A class statement looks up __build_class__ in the namespace's builtins, so without this
    // entry no snippet or program could define a class.
    EXPECT_TRUE(same(b["__build_class__"], py::module_::import("builtins").attr("__build_class__")));
}

// The one declaration of the builtins (frontend/builtins.def), which editors
// and printers read, lists the namespace's entries in their order, each with
// a signature and a description.
TEST_F(Globals, TheBuiltinsTableListsTheNamespace) {
    Captured c;
    std::vector<std::string> names;
    for (auto item : c.g) {
        std::string name = py::str(item.first).cast<std::string>();
        // "__builtins__" is part of the namespace but has no row in the table, so it is left out
        // before the two lists are compared.
        if (name != "__builtins__") names.push_back(name);
    }
    std::vector<std::string> table;
    for (const orvel::BuiltinInfo &b : orvel::builtins()) {
        table.push_back(std::string(b.name));
        EXPECT_FALSE(b.description.empty()) << b.name;
        // The signature repeats the entry's name at its start, as "reverse(sequence)" does for
        // "reverse".
        EXPECT_TRUE(b.signature.starts_with(b.name)) << b.name;
    }
    EXPECT_EQ(names, table);
    EXPECT_EQ(orvel::builtin_info("reverse")->signature, "reverse(sequence)");
    // An unlisted name gives a null pointer, so a caller has to test the result before reading a
    // field through it.
    EXPECT_EQ(orvel::builtin_info("sorted"), nullptr);
}

// The host looks for a name in the globals and then in the namespace's own "__builtins__" dict.
// That dict replaces the host's full set, so a name in neither place is a NameError even though
// the host has such a function.
TEST_F(Globals, HostBuiltinsThatAreNotListedDoNotExist) {
    Captured c;
    EXPECT_EQ(failure_of([&] { c.run("sorted([2, 1])"); }), "NameError: name 'sorted' is not defined");
    EXPECT_EQ(failure_of([&] { c.run("x = type(1)"); }), "NameError: name 'type' is not defined");
    // reverse() hands back the host's lazy iterator over the list and not a new list.
    EXPECT_EQ(c.eval("reverse([1, 2])").attr("__class__").attr("__name__").cast<std::string>(), "list_reverseiterator");
}

TEST_F(Globals, ArgvIsTheListItself) {
    py::list argv;
    argv.append("a");
    Captured c(argv, "prog.ov");
    EXPECT_TRUE(same(c.g["ARGV"], argv));
    // Appending after the namespace exists shows that ARGV is shared and not copied: the program
    // sees two items, "a" and "b".
    argv.append("b");
    EXPECT_EQ(c.eval("len(ARGV)").cast<int>(), 2);
}

TEST_F(Globals, NamespacesAreIndependent) {
    Captured one, two;
    // The function objects and the "__builtins__" dict are built anew for each namespace. Sharing
    // them would let one program's output stream or changed builtins leak into another.
    EXPECT_FALSE(same(one.g["print"], two.g["print"]));
    EXPECT_FALSE(same(one.g["__builtins__"], two.g["__builtins__"]));
    EXPECT_FALSE(same(one.g["__builtins__"]["__div__"], two.g["__builtins__"]["__div__"]));
    one.run("x = 1");
    EXPECT_FALSE(two.g.contains("x"));
    // Each print writes to the standard output of its own creation.
    one.run("print('one')");
    two.run("print('two')");
    EXPECT_EQ(one.text(), "one");
    EXPECT_EQ(two.text(), "two");
}

TEST_F(Globals, WorkingDirectoryIsAddedToTheSearchPathOnce) {
    orvel::host::complete_site();  // sys.path as a program that imports sees it
    py::module_ sys = py::module_::import("sys");
    py::object cwd = py::module_::import("os").attr("getcwd")();
    // Namespaces made earlier in this process may already have added the directory, so every copy
    // is removed to give the count a known start.
    py::list path = sys.attr("path");
    while (path.contains(cwd)) path.attr("remove")(cwd);
    orvel::env::create_globals();
    orvel::env::create_globals(py::list(), "x.ov");
    // Two creations with different arguments leave one entry, and it stands last, so the host's
    // own directories are searched before the working directory.
    EXPECT_EQ(path.attr("count")(cwd).cast<int>(), 1);
    EXPECT_TRUE(py::object(path[py::len(path) - 1]).equal(cwd));
}

TEST_F(Globals, Rendering) {
    // Values are made by the host with its full builtins; the rendering is orvel's.
    py::dict host;
    // rec is a list that contains itself, for the recursion check at the end.
    py::exec("class L(list): pass\nclass D(dict): pass\nrec = [1]\nrec.append(rec)\n", host);
    // Lists, tuples and sets are rendered item by item with orvel's spellings, so None becomes
    // nil. A dict's contents keep the host's spellings at any depth shown here, as in "{1: None,
    // a: [None, True]}". Tuples lose their brackets even when nested: ((1, None),) gives "1, nil".
    // Subclasses of list and dict follow their base, while a frozenset is left to the host.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"None", "nil"},
        {"True", "true"},
        {"False", "false"},
        {"[1, None, 'x']", "[1, nil, x]"},
        {"[]", "[]"},
        {"(1, 2)", "1, 2"},
        {"()", ""},
        {"((1, None),)", "1, nil"},
        {"{}", "{}"},
        {"{1: None, 'a': [None, True]}", "{1: None, a: [None, True]}"},
        {"{1}", "{1}"},
        {"set()", "{}"},
        {"{None}", "{nil}"},
        {"[(1, True), {2}, [[]]]", "[1, true, {2}, [[]]]"},
        {"L([None])", "[nil]"},
        {"D(a=None)", "{a: None}"},
        {"frozenset()", "frozenset()"},
        {"'text'", "text"},
        {"1.5", "1.5"},
        {"b'x'", "b'x'"},
    };
    for (auto &[expr, text] : cases)
        EXPECT_EQ(orvel::env::local_str(py::eval(expr, host)).cast<std::string>(), text) << expr;
    // A list inside itself ends in a catchable RecursionError, not in the "[...]" that the host's
    // repr would give. The rest of the message is not fixed, so just the start is compared.
    EXPECT_EQ(failure_of([&] { orvel::env::local_str(host["rec"]); }).rfind("RecursionError: ", 0), 0u);
}

TEST_F(Globals, PrintAndPrintln) {
    // print ends with nothing by default and println with a newline. Passing None for sep or end
    // selects the default, so print('a', 'b', sep=None, end=None) still gives "a b".
    std::vector<std::pair<std::string, std::string>> cases = {
        {"print(1, 2, 1)", "1 2 1"},
        {"print()", ""},
        {"println()", "\n"},
        {"println('a', 'b')", "a b\n"},
        {"print(1, 2, sep = ', ', end = '!')", "1, 2!"},
        {"println(None, True, [1, None, 'x'])", "nil true [1, nil, x]\n"},
        {"println(tuple(1, 2))", "1, 2\n"},
        {"println({})", "{}\n"},
        {"println({1: None})", "{1: None}\n"},
        {"print('a', 'b', sep=None, end=None)", "a b"},
        {"print('é', [1.0])", "é [1.0]"},
    };
    for (auto &[src, out] : cases) {
        Captured c;
        c.run(src);
        EXPECT_EQ(c.text(), out) << src;
    }
}

// println's newline is fixed, so it has no "end" setting to override.
TEST_F(Globals, PrintSettingsErrors) {
    Captured c;
    EXPECT_EQ(failure_of([&] { c.run("println('a', end='')"); }),
              "TypeError: println() got an unexpected keyword argument 'end'");
    EXPECT_EQ(failure_of([&] { c.run("print(1, x=2)"); }),
              "TypeError: print() got an unexpected keyword argument 'x'");
    EXPECT_EQ(failure_of([&] { c.run("print(1, sep=5)"); }), "TypeError: sep must be None or a string, not int");
    // The stream is still empty although print(1, sep=5) had a value to write, so the settings are
    // checked before any output is made.
    EXPECT_EQ(c.text(), "");
}

TEST_F(Globals, PrintToAFileAndFlush) {
    Captured c;
    c.run(R"(
class F:
    def __init__(self):
        self.parts = []
        self.flushes = 0
    def write(self, s):
        self.parts.append(s)
    def flush(self):
        self.flushes += 1
f = F()
print(1, 2, file=f, flush=True)
println(3) 
print(4, file=f)
)");
    // The first print writes "1 2" and the last "4", with no newline between them. The parts are
    // joined so that the test does not depend on how many write() calls one print makes.
    EXPECT_EQ(c.eval("''.join(f.parts)").cast<std::string>(), "1 24");
    // Of the two prints to f, one asked for a flush, so a flush on every print would give 2 here.
    EXPECT_EQ(c.eval("f.flushes").cast<int>(), 1);
    EXPECT_EQ(c.text(), "3\n");
}

// Two ints divide with rounding down, and a float on either side gives true division. The
// remainder takes the divisor's sign: 7 by -2 gives quotient -4 and remainder -1, since -4 * -2 -
// 1 is 7. Large cases rule out shortcuts: 2**53 + 1 has no exact double, and -2**63 divided by -1
// does not fit in a signed 64-bit integer.
TEST_F(Globals, DivisionAndRemainder) {
    Captured c;
    // expression, repr of the result
    std::vector<std::pair<std::string, std::string>> cases = {
        {"__div__(7, 2)", "3"},
        {"__div__(-7, 2)", "-4"},
        {"__div__(7, -2)", "-4"},
        {"__div__(7.0, 2)", "3.5"},
        {"__div__(7, 2.0)", "3.5"},
        {"__div__(True, True)", "1"},
        {"__div__(0, 5)", "0"},
        {"__div__(2**53 + 1, 1)", "9007199254740993"},  // exact, however large
        {"__div__(10**20, 3)", "33333333333333333333"},
        {"__div__(2**53 - 1, 2**53)", "0"},
        {"__div__(-2**63, -1)", "9223372036854775808"},
        {"__div__(10**400 + 1, 10**399)", "10"},
        {"__rem__(7, -2)", "-1"},
        {"__rem__(-7, 2)", "1"},
        {"__rem__(7, 2)", "1"},
        {"__rem__(-2**63, -1)", "0"},
        {"__rem__(2**70 + 5, 2**35)", "5"},
        {"__rem__(True, 2)", "1"},
        {"__rem__(7.5, 2)", "1.5"},
        {"__rem__(-7.5, 2)", "0.5"},
        {"__rem__('%d items', 3)", "'3 items'"},
        {"__rem__('%s-%s', (1, 2))", "'1-2'"},
    };
    for (auto &[expr, repr] : cases) {
        py::object v = c.eval(expr);
        EXPECT_EQ(py::repr(v).cast<std::string>(), repr) << expr;
        // A result with neither a quote nor a point must be an int. The exact type check rejects
        // bool, so __div__(True, True) has to be the int 1.
        if (repr[0] != '\'' && repr.find('.') == std::string::npos) {
            EXPECT_TRUE(PyLong_CheckExact(v.ptr())) << expr << " gives an int, not a bool";
        }
    }
    std::vector<std::pair<std::string, std::string>> errors = {
        {"__div__(1, 0)", "ZeroDivisionError: division by zero"},
        {"__div__(1.0, 0)", "ZeroDivisionError: float division by zero"},
        {"__rem__(1, 0)", "ZeroDivisionError: integer modulo by zero"},
        {"__div__('a', 2)", "TypeError: unsupported operand type(s) for /: 'str' and 'int'"},
        {"__div__(1)", "TypeError: __div__() missing 1 required positional argument: 'b'"},
    };
    // A wrong call names the missing parameter, just as a function written in host source would.
    for (auto &[expr, line] : errors) EXPECT_EQ(failure_of([&] { c.eval(expr); }), line) << expr;
}

TEST_F(Globals, IntegerDivisionAgreesWithTheHost) {
    Captured c;
    // The first list tries every pair from -70 to 70, and "if b" drops zero divisors before either
    // function is called. The second uses sizes around 2**30, 2**53 and 2**63, where a change of
    // integer representation or a double's rounding would show. The right side of += is evaluated
    // before the list grows, so the negated values are made from the first ten.
    c.run(R"(
bad = [(a, b) for a in range(-70, 71) for b in range(-70, 71)
       if b and (__div__(a, b) != a // b or __rem__(a, b) != a % b)]
edges = [0, 1, 2**30 - 1, 2**30, 2**53 - 1, 2**53, 2**53 + 1, 2**62, 2**63 - 1, 10**30]
edges += [-e for e in edges] + [-2**63]
wrong = [(a, b) for a in edges for b in edges + [3, 7, -10]
         if b and (__div__(a, b) != a // b or __rem__(a, b) != a % b)]
)");
    // Failing pairs are collected and printed, so a failure names the operands and not just a
    // count.
    EXPECT_EQ(py::len(c.g["bad"]), 0u) << py::repr(c.g["bad"]).cast<std::string>();
    EXPECT_EQ(py::len(c.g["wrong"]), 0u) << py::repr(c.g["wrong"]).cast<std::string>();
}

TEST_F(Globals, Locals) {
    Captured c;
    c.run("def f():\n    x = 1\n    return locals()\nr = f()\nt = locals()\n");
    // locals() gives an empty dict even inside f, where x is set.
    EXPECT_EQ(py::repr(c.g["r"]).cast<std::string>(), "{}");
    EXPECT_EQ(py::repr(c.g["t"]).cast<std::string>(), "{}");
    // Each call makes a new dict, so writing to one result cannot show up in another.
    EXPECT_FALSE(same(c.g["r"], c.g["t"]));
}

TEST_F(Globals, EvalPrint) {
    Captured c;
    c.run(R"(
calls = []
def noargs():
    calls.append(1)
    return 42
def needs(x):
    return x
def interrupt():
    raise KeyboardInterrupt
)");
    c.run("__print__(5)");
    EXPECT_EQ(c.text(), "5\n");
    // None prints nothing at all, not even the newline, so a statement without a value leaves the
    // loop quiet.
    c.run("__print__(None)");
    EXPECT_EQ(c.text(), "");
    c.run("__print__([1, None, 'x'])");
    EXPECT_EQ(c.text(), "[1, nil, x]\n");
    // A function that needs no arguments is called, and its result is dropped: calls grows to 1
    // but 42 is not printed.
    c.run("__print__(noargs)");
    EXPECT_EQ(c.text(), "");
    EXPECT_EQ(py::len(c.g["calls"]), 1u);
    // A function that cannot be called without arguments is rendered like other values, and its
    // TypeError does not reach the user.
    c.run("__print__(needs)");
    EXPECT_EQ(c.text().rfind("<function needs at ", 0), 0u);
    // SystemExit and KeyboardInterrupt from such a call must pass through. This is what lets a
    // bare "quit" end the loop.
    EXPECT_EQ(failure_of([&] { c.run("__print__(quit)"); }), "SystemExit: ");
    EXPECT_EQ(failure_of([&] { c.run("__print__(interrupt)"); }), "KeyboardInterrupt: ");
    // The interactive loop's wrapper.
    c.run("___=(1 + 2);__print__(___)");
    EXPECT_EQ(c.text(), "3\n");
    // The wrapper stores the value before printing it, so "___" holds the last result for the next
    // input.
    EXPECT_EQ(c.g["___"].cast<int>(), 3);
}

TEST_F(Globals, SmallBuiltins) {
    Captured c;
    // tuple() collects its arguments and does not unpack one, so tuple([1, 2]) has a single item.
    // pow() works in floats and gives 8.0, while ceil() and floor() give ints. bytes() encodes as
    // ASCII unless an encoding is named.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"typeof(1)", "'int'"},
        {"typeof('s')", "'str'"},
        {"typeof(print)", "'function'"},
        {"typeof(len)", "'builtin_function_or_method'"},
        // The host calls builtin functions of its own kind straight from the
        // call site: every `/` and `%` of a program calls one of these.
        {"typeof(__builtins__['__div__'])", "'builtin_function_or_method'"},
        {"__builtins__['__rem__'].__name__", "'__rem__'"},
        {"isa(1, int)", "True"},
        {"isa(1, (str, float))", "False"},
        {"tuple()", "()"},
        {"tuple([1, 2])", "([1, 2],)"},
        {"tuple(1, 'a')", "(1, 'a')"},
        {"bytes('ab')", "b'ab'"},
        {"bytes('\\xe9', 'utf-8')", "b'\\xc3\\xa9'"},
        {"ceil(1.2)", "2"},
        {"floor(-1.5)", "-2"},
        {"ceil(3)", "3"},
        {"char(65)", "'A'"},
        {"ord('A')", "65"},
        {"PI", "3.141592653589793"},
        {"pow(2, 3)", "8.0"},
        {"log(8, 2)", "3.0"},
        {"delay(1)", "None"},
        {"delayMicroseconds(10)", "None"},
        {"round(2.567, 2)", "2.57"},
        {"list(enumerate('ab'))", "[(0, 'a'), (1, 'b')]"},
        {"int('12') + float('0.5')", "12.5"},
        {"str(None)", "'None'"},
    };
    for (auto &[expr, repr] : cases) EXPECT_EQ(py::repr(c.eval(expr)).cast<std::string>(), repr) << expr;
    // The repr ends in an address that differs between runs, so just its start is compared.
    EXPECT_EQ(py::repr(c.eval("print")).cast<std::string>().rfind("<function print at ", 0), 0u);
    EXPECT_EQ(c.eval("print.__name__").cast<std::string>(), "print");

    std::vector<std::pair<std::string, std::string>> errors = {
        {"typeof(1, 2)", "TypeError: typeof() takes 1 positional argument but 2 were given"},
        {"bytes('\\xe9')", "UnicodeEncodeError: 'ascii' codec can't encode character '\\xe9' in position 0: "
                           "ordinal not in range(128)"},
        {"locals(1)", "TypeError: locals() takes 0 positional arguments but 1 was given"},
        {"tuple(x=1)", "TypeError: tuple() got an unexpected keyword argument 'x'"},
        {"quit()", "SystemExit: "},
        {"quit(3)", "SystemExit: 3"},
        {"ceil(float('inf'))", "OverflowError: cannot convert float infinity to integer"},
        {"year(1)", "TypeError: year() takes 0 positional arguments but 1 was given"},
    };
    for (auto &[expr, line] : errors) EXPECT_EQ(failure_of([&] { c.eval(expr); }), line) << expr;

    // "assert" is a keyword of the host's source; call it directly.
    py::object check = c.g["assert"];
    // The check uses host truthiness, so 0, false and an empty list all fail. The message is
    // optional and shows as "None" when it is left out.
    EXPECT_TRUE(check(1).is_none());
    EXPECT_EQ(failure_of([&] { check(0, "m"); }), "AssertionError: m");
    EXPECT_EQ(failure_of([&] { check(false); }), "AssertionError: None");
    EXPECT_EQ(failure_of([&] { check(); }), "TypeError: assert() missing 1 required positional argument: 'value'");
    EXPECT_EQ(failure_of([&] { check(py::list()); }), "AssertionError: None");

    try {
        c.eval("quit(3)");
    } catch (const py::error_already_set &e) {
        // The status is read from the exception instance: the 3 given to quit() becomes the exit
        // code.
        EXPECT_EQ(orvel::host::system_exit_status(e.value()), 3);
    }
}

TEST_F(Globals, ClockReadings) {
    Captured c;
    // Importing the host's module as host_time keeps the builtin time() from being overwritten.
    // The namespace has no abs, so the larger of the two differences serves as the absolute drift.
    c.run(R"(
import time as host_time, datetime
now = datetime.datetime.now()
t = time()
h = host_time.time()
drift = max(t - h, h - t)
fields = [year(), month(), day(), hour(), minute(), second(), microsecond()]
)");
    EXPECT_LT(c.g["drift"].cast<double>(), 5.0);
    std::vector<long> f;
    for (auto v : py::list(c.g["fields"])) f.push_back(v.cast<long>());
    // A wrong count has to stop the test here, because the lines below index up to f[6].
    ASSERT_EQ(f.size(), 7u);
    // now was taken before year() was called, so the year may have moved on but cannot be earlier.
    // The other fields are separate clock readings and get range checks alone.
    EXPECT_GE(f[0], c.eval("now.year").cast<long>());
    EXPECT_TRUE(f[1] >= 1 && f[1] <= 12 && f[2] >= 1 && f[2] <= 31 && f[3] >= 0 && f[3] <= 23 && f[4] >= 0 &&
                f[4] <= 59 && f[5] >= 0 && f[5] <= 59 && f[6] >= 0 && f[6] <= 999999);
    EXPECT_TRUE(PyFloat_CheckExact(c.g["t"].ptr()));
}

// cmd picks pip's command and the first argument follows it, so the first call amounts to "pip
// help install".
TEST_F(Globals, InstallRunsThePackageInstaller) {
    Captured c;
    // pip's "help" command needs no network; its status comes back.
    EXPECT_EQ(py::repr(c.eval("install('install', cmd='help')")).cast<std::string>(), "0");
    EXPECT_EQ(py::repr(c.eval("install('no-such-command', cmd='help')")).cast<std::string>(), "1");
    EXPECT_EQ(failure_of([&] { c.eval("install('x', other=1)"); }),
              "TypeError: install() got an unexpected keyword argument 'other'");
}

// fix_builtins adds the host's exception classes to the dict it is given and returns that same
// dict. Entries already there stay, and ordinary functions such as len are not added.
TEST_F(Globals, FixBuiltins) {
    py::dict m;
    m["keep"] = 1;
    py::dict r = orvel::env::fix_builtins(m);
    EXPECT_TRUE(same(r, m));
    EXPECT_TRUE(m.contains("keep"));
    EXPECT_TRUE(same(m["ZeroDivisionError"], py::handle(PyExc_ZeroDivisionError)));
    EXPECT_FALSE(m.contains("len"));
}

}  // namespace
}  // namespace orvel_test
