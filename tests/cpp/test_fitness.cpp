/*
 * Pins how a fitness value is made, printed and ranked. Values go in through constrained(), which
 * refuses a negative violation and NaN and stores -0.0 as +0.0, or through invalid() and
 * unchecked(), which skip those refusals. The ranking tests then mix all three kinds with absent
 * values and check compare() in both directions. Many checks look at bit patterns, because == can
 * neither tell the two zeros apart nor match a NaN with itself.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "fitness.hpp"

namespace test_fitness {

using namespace brenvald;
using namespace brenvald::fitness;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// For pairs that constrained() accepts: the result is read even when the expectation has failed,
// since EXPECT doesn't stop the test.
Fitness ok(double value, double violation = 0.0) {
    auto f = Fitness::constrained(value, violation);
    EXPECT_TRUE(f.has_value());
    return *f;
}

}  // namespace

TEST(Fitness, ConstrainedChecksInOrder) {
    struct Case {
        double value, violation;
        const char* error;  // nullptr when accepted
    };
    // The first row has both faults and reports the violation, so the sign is checked before NaN.
    // A NaN violation isn't negative and falls through to the NaN error. Infinity is accepted in
    // either place.
    const Case cases[] = {
        {NaN, -1.0, "invalid fitness: a constraint violation can't be negative, got -1"},
        {1.0, -0.5, "invalid fitness: a constraint violation can't be negative, got -0.5"},
        {1.0, -1e-7, "invalid fitness: a constraint violation can't be negative, got -0.0000001"},
        {1.0, -INF, "invalid fitness: a constraint violation can't be negative, got -inf"},
        {NaN, NaN, "fitness value is NaN"},
        {NaN, 0.0, "fitness value is NaN"},
        {1.0, NaN, "fitness value is NaN"},
        {-0.0, -0.0, nullptr},
        {INF, 0.0, nullptr},
        {-INF, INF, nullptr},
        {2.5, 0.125, nullptr},
    };
    for (const auto& c : cases) {
        auto f = Fitness::constrained(c.value, c.violation);
        if (c.error) {
            ASSERT_FALSE(f.has_value()) << c.error;
            EXPECT_EQ(f.error().text(), c.error);
        } else {
            ASSERT_TRUE(f.has_value());
            // Adding 0.0 turns -0.0 into +0.0 and leaves the other accepted values as they are,
            // which is the stored form expected here.
            EXPECT_EQ(bits(f->value()), bits(c.value + 0.0));
            EXPECT_EQ(bits(f->violation()), bits(c.violation + 0.0));
        }
    }
    auto nan = Fitness::constrained(NaN, 0.0);
    EXPECT_TRUE(nan.error().is<error::NanFitness>());
    // The same order seen through the error types: the sign of the violation decides even though
    // the value is NaN.
    auto neg = Fitness::constrained(NaN, -1.0);
    EXPECT_TRUE(neg.error().is<error::InvalidFitness>());
}

TEST(Fitness, NegativeZeroIsStoredPositive) {
    auto f = ok(-0.0, -0.0);
    EXPECT_EQ(bits(f.value()), 0u);
    EXPECT_EQ(bits(f.violation()), 0u);
    EXPECT_EQ(*Fitness::of(-0.0), ok(0.0));
}

TEST(Fitness, Invalid) {
    auto f = Fitness::invalid();
    EXPECT_FALSE(f.is_valid());
    EXPECT_FALSE(f.is_feasible());
    // One fixed pattern, a quiet NaN with the sign bit clear, so invalid values are equal bit for
    // bit.
    EXPECT_EQ(bits(f.value()), 0x7FF8000000000000ull);
    EXPECT_EQ(bits(f.violation()), 0u);
    EXPECT_TRUE(ok(INF).is_valid());
    EXPECT_TRUE(ok(1.0).is_feasible());
    // A violation above 0 makes a value infeasible; an infinite value with no violation remains
    // valid.
    EXPECT_FALSE(ok(1.0, 0.5).is_feasible());
}

TEST(Fitness, TextForms) {
    EXPECT_EQ(ok(1.0).debug(), "Fitness(1.0)");
    EXPECT_EQ(ok(2.5, 0.125).debug(), "Fitness(2.5, violation 0.125)");
    EXPECT_EQ(ok(0.00001).debug(), "Fitness(1e-5)");
    EXPECT_EQ(ok(-2.5e-7, 1e20).debug(), "Fitness(-2.5e-7, violation 1e20)");
    EXPECT_EQ(ok(250.0).debug(), "Fitness(250.0)");
    EXPECT_EQ(ok(-INF).debug(), "Fitness(-inf)");
    EXPECT_EQ(Fitness::invalid().debug(), "Fitness(invalid)");
    // Any NaN value prints as invalid, whatever its sign, and the violation of 3 is left out.
    EXPECT_EQ(Fitness::unchecked(-NaN, 3.0).debug(), "Fitness(invalid)");
}

TEST(Fitness, ObjectiveNames) {
    static_assert(sizeof(Objective) == 1);
    // The numbers are pinned as well as the names, since swapping the enumerators would compile
    // without a word.
    EXPECT_EQ(static_cast<int>(Objective::Maximize), 0);
    EXPECT_EQ(static_cast<int>(Objective::Minimize), 1);
    EXPECT_EQ(objective_name(Objective::Maximize), "maximize");
    EXPECT_EQ(objective_name(Objective::Minimize), "minimize");
    EXPECT_EQ(objective_named("minimize"), Objective::Minimize);
    EXPECT_EQ(objective_named("maximize"), Objective::Maximize);
    // The lookup is exact, capitals included, and an unknown name gives an empty result, not a
    // default.
    EXPECT_EQ(objective_named("Minimize"), std::nullopt);
}

TEST(Compare, Ranking) {
    using O = std::optional<Fitness>;
    const auto less = std::weak_ordering::less;
    const auto greater = std::weak_ordering::greater;
    const auto equal = std::weak_ordering::equivalent;
    struct Case {
        O a, b;
        Objective o;
        std::weak_ordering want;
    };
    // Less means that the first argument ranks better. Feasible values come first, ordered by the
    // objective, then infeasible ones by the smaller violation, then invalid ones, which all tie,
    // and last the absent. So a feasible -inf beats a violation of 1e-300 even when maximizing.
    const Case cases[] = {
        {O{}, O{}, Objective::Minimize, equal},
        {O{}, Fitness::invalid(), Objective::Minimize, greater},
        {Fitness::invalid(), O{}, Objective::Maximize, less},
        {Fitness::unchecked(NaN, 1.0), Fitness::unchecked(NaN, 5.0), Objective::Minimize, equal},
        {ok(1.0, 1e300), Fitness::invalid(), Objective::Minimize, less},
        {ok(-INF), ok(-1e300, 1e-300), Objective::Maximize, less},
        {ok(INF), ok(-INF, 1e-300), Objective::Minimize, less},
        {ok(5.0, 1.0), ok(-5.0, 2.0), Objective::Minimize, less},
        {ok(1.0), ok(2.0), Objective::Minimize, less},
        {ok(1.0), ok(2.0), Objective::Maximize, greater},
        {ok(2.0, 0.5), ok(2.0, 0.5), Objective::Maximize, equal},
        {ok(INF), ok(1e308), Objective::Minimize, greater},
        {ok(INF), ok(1e308), Objective::Maximize, less},
        // Values made outside the constructors still rank by the total order.
        {Fitness::unchecked(-0.0, 0.0), ok(0.0), Objective::Minimize, less},
        {Fitness::unchecked(-0.0, 0.0), ok(0.0), Objective::Maximize, greater},
        {ok(1.0, 0.0), Fitness::unchecked(1.0, -0.0), Objective::Minimize, equal},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(compare(c.a, c.b, c.o), c.want) << "case " << i;
        // Exchanging the arguments reverses the answer.
        auto back = compare(c.b, c.a, c.o);
        // Comparing 0 with an ordering flips it: less becomes greater, and equivalent stays as it
        // is.
        EXPECT_EQ(back, 0 <=> c.want) << "case " << i << " reversed";
    }
}

TEST(Compare, InfinityAgainstFinite) {
    // Under Minimize any feasible finite value beats +inf; under Maximize none does.
    for (double v : {-1e308, -1.0, 0.0, 3.0, 1e308}) {
        EXPECT_TRUE(better(ok(v), ok(INF), Objective::Minimize));
        EXPECT_FALSE(better(ok(v), ok(INF), Objective::Maximize));
    }
}

}  // namespace test_fitness
