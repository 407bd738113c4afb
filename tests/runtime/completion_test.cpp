// Completion in the interactive loop: which names are offered for the word
// before the cursor, and that finding them runs none of the program's code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_fixture.h"
#include "runtime/completion.h"

namespace {

using orvel_test::Captured;
using orvel_test::HostTest;
using Names = std::vector<std::string>;

class Completion : public HostTest {};

TEST_F(Completion, OffersWhatIsStoredAndRunsNothing) {
    Captured c;
    // Every way an attribute lookup could run code records that it ran.
    c.run(R"(
import builtins as _host
ran = []
class Meta(_host.type):
    def __getattr__(cls, n): ran.append(n); return 1
class T(metaclass=Meta):
    shared = 1
    @property
    def prop(self): ran.append('prop'); return 1
    def __getattr__(self, n): ran.append(n); return 1
    def __getattribute__(self, n): ran.append(n); return _host.object.__getattribute__(self, n)
    def __dir__(self): ran.append('dir'); return []
    def method(self): pass
t = T()
_host.object.__setattr__(t, 'own', 5)
_host.object.__setattr__(t, 'type', 2)
_host.object.__setattr__(t, '\u00e9t\u00e9', 3)
_host.object.__setattr__(t, 'prop_copy', 4)
counter_value = 1
)");
    struct Case {
        std::string line, typed;
        Names names;
    };
    const Case cases[] = {
        // Keywords, builtins and the namespace's names.
        {"whi", "whi", {"while"}},
        {"x = printl", "printl", {"println"}},
        {"f(counter_", "counter_", {"counter_value"}},
        // Attributes: the instance's own, then its class's; no "_" names
        // unless "_" is typed; none that orvel cannot write (a keyword, a
        // name that is not ASCII).
        {"t.", "", {"method", "own", "prop", "prop_copy", "shared"}},
        {"t.pr", "pr", {"prop", "prop_copy"}},
        {"t.__di", "__di", {"__dict__", "__dir__"}},
        // A class's attributes, and its metaclass's own (mro), but nothing
        // that only the metaclass's __getattr__ could make.
        {"T.s", "s", {"shared"}},
        {"T.mr", "mr", {"mro"}},
        {"T.zz", "zz", {}},
        // Through dotted names: the property object itself, not its value.
        {"t.prop.fg", "fg", {"fget"}},
        {"t.own.re", "re", {"real"}},
        // Nothing for what cannot be looked up as stored.
        {"missing.x", "x", {}},
        {"t.zz.x", "x", {}},
        {"1.re", "re", {}},
        {"f().x", "x", {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.line);
        orvel::repl::Completions found = orvel::repl::complete(c.g, k.line);
        EXPECT_EQ(found.typed, k.typed);
        EXPECT_EQ(found.names, k.names);
    }
    EXPECT_EQ(c.eval("len(ran)").cast<int>(), 0);
    EXPECT_FALSE(PyErr_Occurred());
}

TEST_F(Completion, CommonPrefix) {
    EXPECT_EQ(orvel::repl::common_prefix({}), "");
    EXPECT_EQ(orvel::repl::common_prefix({"println"}), "println");
    EXPECT_EQ(orvel::repl::common_prefix({"print", "println"}), "print");
    EXPECT_EQ(orvel::repl::common_prefix({"map", "math", "max"}), "ma");
}

}  // namespace
