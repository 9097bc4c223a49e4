// Crossovers and mutations of trees: the edge cases where nothing may change
// or draw, exchanges that keep the limits, the mix's validation and choice.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gp/op.hpp"
#include "gp/operators.hpp"
#include "gp/text.hpp"
#include "rng.hpp"

namespace test_gp_operators {

using namespace brenvald;
using namespace brenvald::gp;
using primitives::Constants;
using primitives::Primitive;
using primitives::Type;
using tree::Tree;

namespace {

using P = Primitive<Op>;

// Gives a function as many arguments as its arity, all of type 0 like its result: two entries for
// add, one for neg. The column 0 is only a filler, as functions read no column.
P op_math(std::string name, regression::Math::Kind k) {
    return P{std::move(name), Op(regression::Math{k, 0}), std::vector<Type>(regression::arity(k), 0),
             0};
}

// A small set of one type: two functions of two arguments, one of one argument, and two variables.
// With constants on, leaves may also be numbers from 0 to 1. Without them each node of add, mul, x
// or y has exactly one alternative of the same arity, which a test below depends on.
OpGp arithmetic(std::uint64_t max_depth = 8, std::uint64_t max_size = 100, bool constants = true) {
    std::vector<std::pair<Type, Constants>> k;
    if (constants) k.emplace_back(0, *Constants::uniform(0, 1));
    auto set = *OpSet::from_parts({"real"},
                                  {op_math("add", regression::Math::Kind::Add),
                                   op_math("mul", regression::Math::Kind::Mul),
                                   op_math("neg", regression::Math::Kind::Neg),
                                   P{"x", Op(regression::Math::variable(0)), {}, 0},
                                   P{"y", Op(regression::Math::variable(1)), {}, 0}},
                                  std::move(k), 0);
    return *representation::GpBuilder<Op>{std::move(set), max_depth, max_size,
                                          {representation::Init::Method::grow, {1, 3}}}
                .build();
}

Tree parse(const OpGp& g, std::string_view text) {
    return *primitives::Parser(g.primitives(), text).parse();
}

std::string show(const OpGp& g, const Tree& t) { return tree::display(t, g.primitives()); }

// Applies `f` with a fresh stream; whether it drew.
template <class F>
bool draws(F&& f) {
    // Compares the whole generator state before and after, so even a number drawn and then thrown
    // away counts. Operators that do nothing must not draw, or they would shift every later choice
    // of a seeded run.
    auto rng = rng::StreamRng::seed_from_u64(9);
    const auto before = rng;
    f(rng);
    return !(rng == before);
}

const mutations::TreeMutation ALL_KINDS[] = {
    operators::SubtreeMutation{4},
    mutations::PointMutation{op::mutate::Mode::of_count(2)},
    mutations::Hoist{},
    mutations::Shrink{},
    mutations::ConstantMutation{0.1},
};

}  // namespace

TEST(GpOperators, ShapesMeasureDepthHeightSizeAndKind) {
    const OpGp g = arithmetic();
    std::vector<operators::Shape> s;
    operators::shapes(g.primitives(), parse(g, "add(neg(x), 0.5)").nodes, s);
    ASSERT_EQ(s.size(), 4u);
    // Depth, height and size for add, neg, x and 0.5 in prefix order. The root add has depth 0,
    // height 2 and 4 nodes; neg has depth 1, height 1 and 2 nodes.
    const std::uint32_t expect[4][3] = {{0, 2, 4}, {1, 1, 2}, {2, 0, 1}, {1, 0, 1}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s[i].depth, expect[i][0]) << i;
        EXPECT_EQ(s[i].height, expect[i][1]) << i;
        EXPECT_EQ(s[i].size, expect[i][2]) << i;
    }
    EXPECT_TRUE(s[0].internal);
    EXPECT_FALSE(s[3].internal);
}

TEST(GpOperators, EmptyTreesChangeNothingAndDrawNothing) {
    const OpGp g = arithmetic();
    const auto l = operators::Limits::of(g);
    // One parent is empty and the other is not: there is nothing to exchange, so the non-empty one
    // must stay as it is too.
    Tree a, b = parse(g, "x");
    for (const TreeCrossover& c : {TreeCrossover(operators::SubtreeCrossover{0.9}),
                                   TreeCrossover(operators::OnePointCrossover{})}) {
        Tree x = a, y = b;
        EXPECT_FALSE(draws([&](rng::StreamRng& r) { c.apply(l, x, y, r); }));
        EXPECT_EQ(x, a);
        EXPECT_EQ(y, b);
    }
    for (const auto& m : ALL_KINDS) {
        Tree t;
        EXPECT_FALSE(draws([&](rng::StreamRng& r) { EXPECT_FALSE(m.apply(l, t, r)); }));
    }
}

TEST(GpOperators, SingleNodesSwapAndHoistNeedsTwo) {
    const OpGp g = arithmetic();
    const auto l = operators::Limits::of(g);
    // With one node on each side there is only one possible exchange, so the rate can't matter,
    // not even as NaN.
    for (double rate : {0.0, 0.9, 1.0, double(NAN)}) {
        Tree a = parse(g, "x"), b = parse(g, "y");
        auto r = rng::StreamRng::seed_from_u64(1);
        operators::SubtreeCrossover{rate}.apply(l, a, b, r);
        EXPECT_EQ(show(g, a), "y");
        EXPECT_EQ(show(g, b), "x");
    }
    Tree one = parse(g, "x");
    auto r = rng::StreamRng::seed_from_u64(1);
    // Hoisting puts a subtree in place of the whole tree, so it needs a node below the root.
    EXPECT_FALSE(mutations::TreeMutation(mutations::Hoist{}).apply(l, one, r));
}

// One-point crossover cuts both parents at the same place, and equal parents have equal subtrees
// there. The twenty seeds try different places.
TEST(GpOperators, OnePointOfIdenticalTreesChangesNothing) {
    const OpGp g = arithmetic();
    const auto l = operators::Limits::of(g);
    for (std::uint64_t seed = 0; seed < 20; ++seed) {
        Tree a = parse(g, "add(mul(x, y), neg(x))"), b = a;
        auto r = rng::StreamRng::seed_from_u64(seed);
        operators::OnePointCrossover{}.apply(l, a, b, r);
        EXPECT_EQ(a, b);
        EXPECT_EQ(show(g, a), "add(mul(x, y), neg(x))");
    }
}

TEST(GpOperators, OperatorsKeepTheLimitsAndTheNodeCount) {
    const OpGp g = arithmetic(4, 15);
    const auto l = operators::Limits::of(g);
    auto r = rng::StreamRng::seed_from_u64(3);
    for (int i = 0; i < 300; ++i) {
        Tree a = g.random_genome(r), b = g.random_genome(r);
        // An exchange only moves nodes from one tree to the other, so the sum is fixed: sizes 5
        // and 3 may become 2 and 6, but still add up to 8.
        const std::size_t total = a.size() + b.size();
        const TreeCrossover c = i % 2 ? TreeCrossover(operators::SubtreeCrossover{0.9})
                                      : TreeCrossover(operators::OnePointCrossover{});
        c.apply(l, a, b, r);
        // Has to come before the mutations, which may change the size of the first tree.
        EXPECT_EQ(a.size() + b.size(), total);
        // The results are ignored on purpose: a kind that doesn't apply, such as constant mutation
        // on a tree without constants, returns false and changes nothing. What counts is that the
        // tree is still within depth 4 and 15 nodes afterwards.
        for (const auto& m : ALL_KINDS) m.apply(l, a, r);
        EXPECT_TRUE(g.validate(a)) << show(g, a);
        EXPECT_TRUE(g.validate(b)) << show(g, b);
    }
}

// The root is the only function in neg(x), so shrinking must replace the whole tree with a single
// leaf.
TEST(GpOperators, ShrinkAtTheRootLeavesOneNode) {
    const OpGp g = arithmetic();
    const auto l = operators::Limits::of(g);
    Tree t = parse(g, "neg(x)");
    auto r = rng::StreamRng::seed_from_u64(5);
    EXPECT_TRUE(mutations::TreeMutation(mutations::Shrink{}).apply(l, t, r));
    EXPECT_EQ(t.size(), 1u);
}

// neg is the only function of one argument and x the only leaf, so no node can become anything
// else. Asking for 5 changes makes no difference.
TEST(GpOperators, PointMutationWithoutAlternativesReturnsFalseUndrawn) {
    auto set = *OpSet::from_parts({"real"},
                                  {op_math("neg", regression::Math::Kind::Neg),
                                   P{"x", Op(regression::Math::variable(0)), {}, 0}},
                                  {}, 0);
    const OpGp g = *representation::GpBuilder<Op>{std::move(set), 8, 100,
                                                  {representation::Init::Method::grow, {1, 2}}}
                        .build();
    Tree t = parse(g, "neg(x)");
    const mutations::PointMutation m{op::mutate::Mode::of_count(5)};
    EXPECT_FALSE(draws([&](rng::StreamRng& r) {
        EXPECT_FALSE(m.apply(operators::Limits::of(g), t, r));
    }));
}

// The count 100 is far above the five nodes. Since each node has a single alternative, a second
// change would restore the original; every node differing proves that each was changed exactly
// once, giving mul(y, add(x, y)).
TEST(GpOperators, PointMutationCountAboveTheNodesChangesEachOnce) {
    const OpGp g = arithmetic(8, 100, false);
    Tree t = parse(g, "add(x, mul(y, x))");
    auto r = rng::StreamRng::seed_from_u64(2);
    const mutations::PointMutation m{op::mutate::Mode::of_count(100)};
    ASSERT_TRUE(m.apply(operators::Limits::of(g), t, r));
    // Parsed again because the mutation worked in place.
    const Tree before = parse(g, "add(x, mul(y, x))");
    for (std::size_t i = 0; i < t.size(); ++i) EXPECT_FALSE(t.nodes[i] == before.nodes[i]) << i;
}

TEST(GpOperators, ConstantMutationStaysInRangeAndSkipsChoice) {
    const OpGp g = arithmetic();
    const auto l = operators::Limits::of(g);
    auto r = rng::StreamRng::seed_from_u64(4);
    for (int i = 0; i < 200; ++i) {
        Tree t = parse(g, "add(x, 0.9)");
        // A strength of 2.0 is wide against the range 0 to 1, so many steps from 0.9 would land
        // outside. The result must be inside all the same, and must differ from 0.9.
        ASSERT_TRUE(mutations::TreeMutation(mutations::ConstantMutation{2.0}).apply(l, t, r));
        // In prefix order the nodes are add, x and the constant, hence index 2.
        const double v = t.nodes[2].value;
        EXPECT_TRUE(v >= 0 && v <= 1 && v != 0.9) << v;
    }
}

TEST(GpOperators, MixBuilderMessages) {
    using mutations::MutationsBuilder;
    // Single weights are checked before the total: 1 and −1 add up to 0, yet the −1 is named. Two
    // weights of 1e308 are each finite but their total isn't. An empty list reports −0, the value
    // the sum starts from, while adding a plain 0 to it turns it into 0.
    struct Case {
        std::vector<double> weights;
        const char* message;
    } cases[] = {
        {{}, "invalid setting `mutations`: the weights must add up to a positive, finite total, got -0"},
        {{0, -0.0}, "invalid setting `mutations`: the weights must add up to a positive, finite total, got 0"},
        {{1, -1}, "invalid setting `mutations`: weights must be finite and at least 0, got -1"},
        {{1, NAN}, "invalid setting `mutations`: weights must be finite and at least 0, got NaN"},
        {{1e308, 1e308}, "invalid setting `mutations`: the weights must add up to a positive, finite total, got inf"},
    };
    for (const auto& c : cases) {
        // Makes as many mutations as weights, so a mismatch in length can't be what is refused.
        MutationsBuilder b{std::vector<mutations::TreeMutation>(c.weights.size(), mutations::Hoist{}),
                           c.weights};
        auto built = std::move(b).build();
        ASSERT_FALSE(built) << c.message;
        EXPECT_EQ(built.error().text(), c.message);
    }
    // A weight of −0.0 counts as 0 and is accepted as long as the total is positive.
    EXPECT_TRUE((MutationsBuilder{{mutations::Hoist{}, mutations::Shrink{}}, {-0.0, 1}}.build()));
}

TEST(GpOperators, MixNeverPicksAZeroWeightAndFallsBack) {
    const OpGp g = arithmetic();
    const auto l = operators::Limits::of(g);
    // Hoist can't apply to one node, shrink has no function to replace: false.
    auto only = *mutations::MutationsBuilder{{mutations::Hoist{}, mutations::Shrink{}}, {1, 1}}.build();
    Tree t = parse(g, "x");
    auto r = rng::StreamRng::seed_from_u64(1);
    EXPECT_FALSE(only.apply(l, t, r));
    // The zero-weight subtree mutation would apply, but is never picked.
    auto zero = *mutations::MutationsBuilder{{mutations::Hoist{}, operators::SubtreeMutation{2}},
                                             {1, 0}}.build();
    // The tree is still the single x, as the failed call before changed nothing. A weight of 0
    // shuts a kind out of the fallback as well as the first pick.
    EXPECT_FALSE(zero.apply(l, t, r));
    // Hoist fails on one node; the mix falls back on subtree mutation.
    auto fallback = *mutations::MutationsBuilder{{mutations::Hoist{}, operators::SubtreeMutation{2}},
                                                 {1, 1e-9}}.build();
    // A weight of 1e-9 against 1 is almost never picked first, so success here comes from trying
    // the next kind after hoist fails.
    EXPECT_TRUE(fallback.apply(l, t, r));
}

}  // namespace test_gp_operators
