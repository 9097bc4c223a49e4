// Tree evaluation: the value stack, the column pool and its reuse, and the
// blocked evaluation of trees whose pending columns would be too large.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gp/evaluate.hpp"
#include "gp/regression_fit.hpp"
#include "gp/text.hpp"

namespace test_gp_evaluate {

using namespace brenvald;
using namespace brenvald::gp;
using regression::Math;

namespace {

// Tests below build nodes by number and rely on this order: add 0, sub 1, mul 2, then x as 3 and y
// as 4. Changing the list changes those trees.
regression::MathSet set_xy() {
    return *regression::primitives({Math{Math::Kind::Add}, Math{Math::Kind::Sub},
                                    Math{Math::Kind::Mul}},
                                   {"x", "y"}, *primitives::Constants::uniform(-10, 10));
}

tree::Tree parse(const regression::MathSet& s, std::string_view text) {
    auto t = primitives::Parser(s, text).parse();
    EXPECT_TRUE(t.has_value()) << text;
    return *t;
}

const std::vector<std::vector<double>> XY{{1.0, 2.0, 3.0}, {10.0, 20.0, 30.0}};

// The evaluation returns a view into the pool's buffers, so the values are copied out before the
// pool can be used again or destroyed.
std::vector<double> columns(const regression::MathSet& s, const tree::Tree& t,
                            evaluate::Columns& pool) {
    auto apply = [&](const Math& op, std::span<const std::span<const double>> args,
                     std::span<double> out) { regression::apply_columns(op, args, XY, out); };
    auto v = evaluate::evaluate_columns(s, t, pool, apply);
    return {v.begin(), v.end()};
}

}  // namespace

TEST(GpEvaluate, ColumnsOfWorkedTrees) {
    const auto s = set_xy();
    struct Case {
        std::string text;
        std::vector<double> want;
    } cases[] = {
        {"x", {1.0, 2.0, 3.0}},
        {"0.5", {0.5, 0.5, 0.5}},
        {"sub(x, y)", {-9.0, -18.0, -27.0}},
        {"sub(y, x)", {9.0, 18.0, 27.0}},
        {"add(mul(x, x), x)", {2.0, 6.0, 12.0}},
        {"sub(mul(y, 2.0), add(x, sub(y, x)))", {10.0, 20.0, 30.0}},
    };
    // The last case nests on both sides; in its first row x = 1 and y = 10 give 20 − (1 + 9) = 10.
    for (const auto& c : cases) {
        evaluate::Columns pool(3);
        EXPECT_EQ(columns(s, parse(s, c.text), pool), c.want) << c.text;
    }
}

TEST(GpEvaluate, PoolGrowsToTheLargestNeedAndReturnsTheThirdBuffer) {
    const auto s = set_xy();
    evaluate::Columns pool(3);
    auto apply = [&](const Math& op, std::span<const std::span<const double>> args,
                     std::span<double> out) { regression::apply_columns(op, args, XY, out); };
    auto v = evaluate::evaluate_columns(s, parse(s, "add(mul(x, x), x)"), pool, apply);
    EXPECT_EQ(pool.buffers.size(), 4u);
    EXPECT_EQ(v.data(), pool.buffers[2].data());
    EXPECT_EQ(evaluate::column_need(s, parse(s, "add(mul(x, x), x)")), 4u);
    // A single variable needs less than the four buffers already there; the pool keeps them
    // instead of shrinking.
    evaluate::evaluate_columns(s, parse(s, "x"), pool, apply);
    EXPECT_EQ(pool.buffers.size(), 4u);
    // The buffers hold three rows each, so a new row count has to drop them.
    pool.set_rows(5);
    EXPECT_TRUE(pool.buffers.empty());
}

// Values are strings here, so the result spells out the order of the arguments. A variable has
// none and becomes "(x)", and the constant 1.5 becomes 3. First arguments must come first, which a
// sum of numbers wouldn't reveal. The empty stack at the end lets a caller use it again.
TEST(GpEvaluate, ValueStackGivesArgumentsInOrderAndEndsEmpty) {
    const auto s = set_xy();
    std::vector<std::string> stack;
    auto text = evaluate::evaluate<std::string>(
        s, parse(s, "sub(add(x, y), 1.5)"), stack,
        [](double v) { return std::to_string(static_cast<int>(v * 2)); },
        [&](const Math& op, std::span<const std::string> args) {
            std::string out;
            if (op.kind == Math::Kind::Variable) {
                out = op.column == 0 ? "x" : "y";
            } else {
                out = regression::function_name(op.kind) == "add" ? "A" : "S";
            }
            for (const auto& a : args) out += "," + a;
            return "(" + out + ")";
        });
    EXPECT_EQ(text, "(S,(A,(x),(y)),3)");
    EXPECT_TRUE(stack.empty());
}

// Three broken trees: an add with one of its two operands, a primitive number beyond the set, and
// no nodes at all. Both evaluators must throw for each. The callbacks compute nothing of interest,
// since no value is checked.
TEST(GpEvaluate, MalformedTreesAreBugs) {
    const auto s = set_xy();
    std::vector<double> stack;
    auto k = [](double v) { return v; };
    auto f = [](const Math&, std::span<const double>) { return 0.0; };
    tree::Tree missing{{tree::Node::primitive(0), tree::Node::primitive(3)}};
    tree::Tree beyond{{tree::Node::primitive(99)}};
    tree::Tree empty{};
    for (const auto& t : {missing, beyond, empty}) {
        EXPECT_THROW(evaluate::evaluate<double>(s, t, stack, k, f), Bug);
        evaluate::Columns pool(1);
        EXPECT_THROW(evaluate::evaluate_columns(s, t, pool, [](auto&&...) {}), Bug);
    }
}

TEST(GpEvaluate, BlockedEvaluationGivesTheSameValues) {
    // A left-deep chain keeps every right operand pending.
    const auto s = set_xy();
    const std::size_t depth = 3000;
    tree::Tree t;
    // Alternates add and mul, each with two operands, so 3000 functions need the 3001 leaves that
    // follow: x, then the constants.
    for (std::size_t i = 0; i < depth; ++i) t.nodes.push_back(tree::Node::primitive(i % 2 == 0 ? 0 : 2));
    t.nodes.push_back(tree::Node::primitive(3));
    // The constants fall from 2 towards 1, so the long chain of products stays finite.
    for (std::size_t i = 0; i < depth; ++i) t.nodes.push_back(tree::Node::make_constant(0, 1.0 + 1.0 / static_cast<double>(i + 1)));
    // Right-deep: the prefix list above is a chain of firsts; make it
    // leave its operands pending by evaluating the mirrored form too.
    tree::Tree mirrored;
    // Here the constant comes first and the rest of the chain second: add(c0, mul(c1, ...)),
    // ending in x.
    for (std::size_t i = 0; i < depth; ++i) {
        mirrored.nodes.push_back(tree::Node::primitive(i % 2 == 0 ? 0 : 2));
        mirrored.nodes.push_back(tree::Node::make_constant(0, 1.0 + 1.0 / static_cast<double>(i + 1)));
    }
    mirrored.nodes.push_back(tree::Node::primitive(3));
    const std::size_t rows = 4000;  // 3000 columns x 4000 rows x 8 bytes > the budget
    std::vector<double> x(rows), y(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        x[i] = static_cast<double>(i) / 1000.0;
        y[i] = 0.0;
    }
    // The set has two variables and so the sample needs two columns, though the trees use only the
    // first. The zero targets play no part in the values.
    auto sample = *regression::Sample::make({x, x}, y);
    auto reg = *regression::Regression::make(s, regression::Dataset(sample));
    for (const auto& tr : {t, mirrored}) {
        const std::size_t need = evaluate::column_need(s, tr);
        auto got = reg.values(tr, sample);
        // One row at a time is the reference.
        std::vector<double> want(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            auto one = *regression::Sample::make({{x[r]}, {x[r]}}, {0.0});
            want[r] = reg.values(tr, one)[0];
        }
        // Compared exactly: splitting the rows into blocks may not change a single operation on
        // any row.
        EXPECT_EQ(got, want) << need;
    }
    // Keeps the test meaningful. The right side is how many full columns fit in the budget; if the
    // first tree needed no more than that, blocking would never be required. Raising the budget
    // means raising depth or rows too.
    EXPECT_GT(evaluate::column_need(s, t), regression::COLUMN_BUDGET / (rows * sizeof(double)));
}

// While the outer lease holds its pool, an inner one must get another, or nested evaluations would
// overwrite each other's columns. The pool outlives its lease with the borrowed mark cleared, and
// the next lease gets the same one, so its buffers can be used again.
TEST(GpEvaluate, NestedLeaseGetsItsOwnPool) {
    evaluate::Columns* kept = nullptr;
    {
        evaluate::PoolLease outer;
        kept = &outer.pool();
        EXPECT_TRUE(kept->borrowed);
        {
            evaluate::PoolLease inner;
            EXPECT_NE(&inner.pool(), kept);
            EXPECT_TRUE(inner.pool().borrowed);
            EXPECT_TRUE(kept->borrowed);
        }
        EXPECT_TRUE(kept->borrowed);
    }
    EXPECT_FALSE(kept->borrowed);
    evaluate::PoolLease again;
    EXPECT_EQ(&again.pool(), kept);
}

}  // namespace test_gp_evaluate
