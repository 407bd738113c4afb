// Deeply nested sources end in a tree or in one syntax error, never in a
// crash.
#include <gtest/gtest.h>

#include "frontend_util.h"

namespace {

// The buffer is reserved for all n copies before the loop. n = 0 gives an empty string; n must not
// be negative, because the cast to size_t would turn it into a huge size.
std::string repeat(std::string_view s, int n) {
    std::string out;
    out.reserve(s.size() * size_t(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The dump is the one "x = 1" would give, so the pairs leave no node behind. The "calls" case
// below has as many pairs and does fail, as each call nests a node.
TEST(Nesting, ParenthesesAddNoDepth) {
    EXPECT_EQ(fe::body("x = " + repeat("(", 10000) + "1" + repeat(")", 10000)),
              "[Assign(targets=[Name(id='x', ctx=Store())], value=Num(n=1))]");
}

TEST(Nesting, BlocksWithinTheLimitParse) {
    orvel::ast::Tree t = fe::parse(repeat("{", 1000) + "a()" + repeat("}", 1000));
    // A block is an If whose test is true.
    int depth = 0;
    // Each round steps into the first statement of the list. Anything that is neither Expr nor If
    // makes body null, so a wrong tree ends the walk with a wrong depth.
    for (orvel::ast::List *body = fe::statements(t); body;) {
        orvel::ast::Node *n = orvel::ast::as_node((*body)[0]);
        ++depth;
        if (n->kind == orvel::ast::Kind::Expr) break;
        auto block = orvel::ast::as<orvel::ast::kinds::If>(n);
        body = block ? block.body() : nullptr;
    }
    // 1,000 If nodes plus the innermost Expr, which is counted before the break.
    EXPECT_EQ(depth, 1001);
}

TEST(Nesting, TheLimitIsReachedOnTheDeepStack) {
    // The tests run on the stack that the command runs its job on:
    // anonymous functions nested 2,990 deep take about 3 MB of it.
    fe::parse(repeat("f(func {", 2990) + repeat("})", 2990));
    EXPECT_EQ(fe::message_of(repeat("{", 3100) + repeat("}", 3100)), "too deeply nested");
}

struct DeepCase {
    const char *name;
    std::string source;
};

class TooDeep : public ::testing::TestWithParam<DeepCase> {};

TEST_P(TooDeep, FailsWithOneSyntaxError) {
    orvel::SyntaxError e = fe::error_of(GetParam().source, "deep.ov");
    // The short name is streamed because the sources run to tens of thousands of characters.
    EXPECT_EQ(e.message(), "too deeply nested") << GetParam().name;
    EXPECT_GE(e.lineno(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, TooDeep,
    ::testing::Values(DeepCase{"blocks", repeat("{", 5000) + repeat("}", 5000)},
                      DeepCase{"block lines", repeat("if a {\n", 5000) + repeat("}\n", 5000)},
                      DeepCase{"calls", "x = " + repeat("f(", 10000) + "1" + repeat(")", 10000)},
                      DeepCase{"call statement", repeat("f(", 20000) + repeat(")", 20000)},
                      DeepCase{"left chain", "x = 1" + repeat(" + 1", 20000)},
                      DeepCase{"right chain", "x = 1" + repeat(" ^ 1", 20000)},
                      DeepCase{"unary", "x = " + repeat("-", 20000) + "1"},
                      DeepCase{"lists", "x = " + repeat("[", 10000) + repeat("]", 10000)},
                      DeepCase{"subscript target", repeat("a[", 20000) + "0" + repeat("]", 20000) + " /= 2"},
                      DeepCase{"anonymous functions", repeat("f(func {", 4000) + repeat("})", 4000)}),
    [](const ::testing::TestParamInfo<DeepCase> &info) {
        std::string n = info.param.name;
        // gtest takes no blanks in a test name, so "block lines" becomes "block_lines".
        for (char &c : n)
            if (c == ' ') c = '_';
        return n;
    });

}  // namespace
