/*
 * Checks eight real-valued design problems and one integer gear problem against stored names,
 * sizes, best points and values worked by hand. `designs` boxes the eight in a fixed order, and
 * the loops walk that list through the common problem interface, while `eval` runs one boxed
 * problem at one chosen point. Rules that belong to a single problem are tested through its static
 * `values`, `design` or `responses`. Many comparisons are exact, so reordering floating-point
 * operations inside a problem can fail them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "math.hpp"
#include "problems/engineering.hpp"

namespace test_engineering {

namespace {

using namespace brenvald::problems;
using brenvald::genome::real::Reals;
namespace eng = brenvald::problems::engineering;
namespace extras = brenvald::engine::extras;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// The order matters: `Members` pairs this list with its table by index, so a problem added or
// moved here needs the same change there.
std::vector<Owned> designs() {
    std::vector<Owned> out;
    out.push_back(eng::box(eng::WeldedBeam{}));
    out.push_back(eng::box(eng::WeldedBeamRagsdell{}));
    out.push_back(eng::box(eng::PressureVessel{}));
    out.push_back(eng::box(eng::TensionCompressionSpring{}));
    out.push_back(eng::box(eng::SpeedReducer{}));
    out.push_back(eng::box(eng::ThreeBarTruss{}));
    out.push_back(eng::box(eng::CantileverBeam{}));
    out.push_back(eng::box(eng::CarSideImpact{}));
    return out;
}

Evaluation eval(Owned p, std::vector<double> x) { return p->evaluate(Reals(std::move(x))); }

struct Stored {
    const char* name;
    std::size_t genes;
    std::size_t constraints;
    bool link;
    std::vector<double> point;
    double value;
    bool proven;
};

TEST(Engineering, Members) {
    const std::vector<Stored> table = {
        {"WeldedBeam", 4, 7, false,
         {0.205729639786, 3.470488665628, 9.03662391037356, 0.205729639786}, 1.7248523085993899,
         false},
        {"WeldedBeamRagsdell", 4, 5, true,
         {0.24436895344980142, 6.21860691844998, 8.29147176970237, 0.24436895344980142},
         2.3811341169090015, false},
        {"PressureVessel", 4, 4, true,
         {0.8125, 0.4375, 42.0984455958549, 176.63659584243968}, 6059.714335048436, true},
        {"TensionCompressionSpring", 3, 4, false,
         {0.051689057348001326, 0.3567176499508918, 11.288971019155943}, 0.01266523278831971,
         false},
        {"SpeedReducer", 7, 11, true, {3.5, 0.7, 17, 7.3, 7.8, 3.350214, 5.286683}, 2996.348165,
         false},
        {"ThreeBarTruss", 2, 3, false, {0.788675134594813, 0.4082482904638632},
         263.8958433764684, true},
        {"CantileverBeam", 5, 1, true,
         {6.016015894150592, 5.3091738574132386, 4.4943295733231565, 3.501474970425321,
          2.152665329672866},
         1.339956360599074, true},
        {"CarSideImpact", 7, 10, true,
         {0.5, 1.2257323232323225, 0.5, 1.2071108585858576, 0.875, 0.8841891204880524, 0.4},
         23.585657980780084, false},
    };
    const auto problems = designs();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Stored& s = table[i];
        const DynProblem& p = *problems[i];
        SCOPED_TRACE(s.name);
        EXPECT_EQ(p.name(), s.name);
        EXPECT_EQ(p.genes(), s.genes);
        EXPECT_EQ(p.reference_url().has_value(), s.link);
        EXPECT_EQ(p.provides(), (brenvald::engine::Provided{s.constraints, false, false}));
        const auto c = p.constraints(Reals(std::vector<double>(s.genes, 1.0)));
        EXPECT_EQ(c.inequalities.size(), s.constraints);
        EXPECT_TRUE(c.equalities.empty());
        const auto o = p.optimum();
        ASSERT_TRUE(o.has_value());
        ASSERT_EQ(o->points.size(), 1u);
        EXPECT_EQ(o->points[0].genes, s.point);
        EXPECT_EQ(o->value, s.value);
        EXPECT_EQ(o->proven, s.proven);
        // Two calls give equal records.
        EXPECT_EQ(p.optimum()->points[0].genes, o->points[0].genes);
    }
}

// The two problems named first must reproduce their stored value to the last bit. The loop allows
// a relative error of 1e-9, and the cantilever shows why: it computes to 1.3399563605990747, while
// its stored value is 1.339956360599074.
TEST(Engineering, StoredPointsEvaluate) {
    EXPECT_EQ(eval(eng::box(eng::WeldedBeam{}),
                   {0.205729639786, 3.470488665628, 9.03662391037356, 0.205729639786})
                  .value,
              1.7248523085993899);
    const auto tcs = eng::TensionCompressionSpring{};
    EXPECT_EQ(tcs.value(tcs.optimum()->points[0].genes), 0.01266523278831971);
    for (const auto& p : designs()) {
        const Evaluation e = p->evaluate(p->optimum()->points[0]);
        SCOPED_TRACE(std::string(p->name()));
        // The computed value and the stored 2996.348165 differ by roughly 4e-4, far beyond the
        // 3e-6 that the general tolerance would allow, so this design has its own expected
        // figures.
        if (p->name() == "SpeedReducer") {
            // The stored figures are rounded: a little below, a little infeasible.
            EXPECT_NEAR(e.value, 2996.3478, 1e-4);
            EXPECT_NEAR(e.violation, 7.27e-7, 1e-9);
        } else {
            EXPECT_EQ(e.violation, 0.0);
            EXPECT_NEAR(e.value, p->optimum()->value, 1e-9 * p->optimum()->value);
        }
    }
    EXPECT_EQ(eval(eng::box(eng::CantileverBeam{}),
                   eng::CantileverBeam{}.optimum()->points[0].genes)
                  .value,
              1.3399563605990747);
}

// Growing multiplies the chosen genes by 1.0000000000000002, the double 1 + 2^-52, so a positive
// gene climbs by one or two representable values a step. The vessel's last gene goes from
// 176.6365958424394 to 176.63659584243968 in ten steps.
TEST(Engineering, GrowthToFeasibility) {
    // The starts are just infeasible; growth takes 10, 1 and 1 steps.
    const std::vector<double> vessel = {0.8125, 0.4375, 42.0984455958549, 176.6365958424394};
    EXPECT_GT(eng::PressureVessel::values(vessel)[2], 0.0);
    std::vector<double> grown = vessel;
    for (int i = 0; i < 10; ++i) grown[3] = grown[3] * 1.0000000000000002;
    EXPECT_EQ(eng::PressureVessel{}.optimum()->points[0].genes, grown);
    const std::vector<double> truss = {0.7886751345948128, 0.4082482904638631};
    EXPECT_GT(eng::ThreeBarTruss::values(truss)[0], 0.0);
    // The loop stops after 256 growth steps without a further test.
    static constexpr std::size_t first[] = {0};
    // A constraint of 1.0 stays above zero, so all 256 steps are used. From 1.0 each product
    // rounds to the next double, and gene 0 ends at 1 + 256·2^-52 = 1 + 2^-44. The unary plus
    // below turns the lambda into a function pointer, which requires that it captures nothing.
    const auto never = [](std::span<const double>) { return std::vector<double>{1.0}; };
    std::vector<double> expected = {1.0};
    for (int i = 0; i < 256; ++i) expected[0] = expected[0] * 1.0000000000000002;
    EXPECT_EQ(eng::feasible_by_growing({1.0}, first, +never), expected);
    // NaN counts as not feasible, so the growth goes on to the limit instead of stopping at an
    // undefined constraint.
    const auto nan = [](std::span<const double>) { return std::vector<double>{NaN}; };
    EXPECT_EQ(eng::feasible_by_growing({1.0}, first, +nan), expected);
    // Zero already counts as feasible, so the start comes back unchanged.
    const auto fine = [](std::span<const double>) { return std::vector<double>{0.0, -1.0}; };
    EXPECT_EQ(eng::feasible_by_growing({1.0}, first, +fine), std::vector<double>{1.0});
}

TEST(Engineering, WorkedValues) {
    // Halves away from zero: 6.5 sixteenths to 7, 5.5 to 6.
    const auto pv = eval(eng::box(eng::PressureVessel{}), {0.40625, 0.34375, 50, 100});
    EXPECT_EQ(pv.violation, 0.6295000000000001);
    const auto g = eng::PressureVessel::values(std::vector<double>{0.40625, 0.34375, 50, 100});
    EXPECT_EQ(g[3], -140.0);
    EXPECT_LT(g[2], 0.0);
    // 0.8 is 12.8 sixteenths and rounds to 13, which is 0.8125, so both points describe one design
    // and must give the same value.
    EXPECT_EQ(eng::PressureVessel{}.value(std::vector<double>{0.8, 0.5, 50, 100}),
              eng::PressureVessel{}.value(std::vector<double>{0.8125, 0.5, 50, 100}));
    EXPECT_EQ(eng::PressureVessel::design(std::vector<double>{0.78125, 0, 0, 0})[0], 0.8125);
    // The speed reducer's third gene to a whole number.
    for (const auto& [x3, z] : std::vector<std::pair<double, double>>{
             {17.5, 18.0}, {18.5, 19.0}, {17.49, 17.0}, {17.4999, 17.0}}) {
        // 18.5 is the telling row for halves, because half-to-even would give 18. 17.4999 would
        // reach 18 only if it were first rounded to 17.5.
        const std::vector<double> x = {3.5, 0.7, x3, 7.3, 7.8, 3.35, 5.29};
        EXPECT_EQ(eng::SpeedReducer::design(x)[2], z);
        std::vector<double> d = x;
        d[2] = z;
        EXPECT_EQ(eng::SpeedReducer{}.value(x), eng::SpeedReducer{}.value(d));
        EXPECT_EQ(eng::SpeedReducer::values(x), eng::SpeedReducer::values(d));
    }
    // The truss and the spring at their edges.
    const auto t0 = eval(eng::box(eng::ThreeBarTruss{}), {0, 0});
    EXPECT_TRUE(std::isnan(t0.value));
    EXPECT_EQ(t0.violation, 0.0);
    const auto t1 = eval(eng::box(eng::ThreeBarTruss{}), {0, 0.5});
    EXPECT_EQ(t1.value, 50.0);
    EXPECT_EQ(t1.violation, INF);
    const auto t2 = eval(eng::box(eng::ThreeBarTruss{}), {1, 1});
    EXPECT_NEAR(t2.value, 382.8427, 1e-4);
    EXPECT_EQ(t2.violation, 0.0);
    // Equal first and second genes push the violation to infinity, yet the value stays finite: (5
    // + 2)·0.5·0.5² = 0.875.
    const auto spring = eval(eng::box(eng::TensionCompressionSpring{}), {0.5, 0.5, 5});
    EXPECT_EQ(spring.value, 0.875);
    EXPECT_EQ(spring.violation, INF);
    // The car's constraints are its responses less the limits.
    const std::vector<double> car = {1, 1, 1, 1, 1, 1, 1};
    const auto r = eng::CarSideImpact::responses(car);
    const double limits[] = {1, 0.32, 0.32, 0.32, 32, 32, 32, 4, 9.9, 15.7};
    const auto gc = eng::CarSideImpact::values(car);
    // Adds the positive parts in index order; the exact comparison below depends on the problem
    // adding them in an order that rounds the same way.
    double violation = 0.0;
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(gc[i], r[i] - limits[i]);
        violation += gc[i] > 0.0 ? gc[i] : 0.0;
    }
    EXPECT_EQ(eval(eng::box(eng::CarSideImpact{}), car).violation, violation);
}

TEST(Engineering, EvaluateWithWritesTheConstraints) {
    for (const auto& p : designs()) {
        SCOPED_TRACE(std::string(p->name()));
        const Reals x = p->optimum()->points[0];
        // The -7.0 fill is a marker: a constraint place left unwritten would show it, and the
        // gradient buffer must still hold it afterwards, since these designs leave that buffer
        // alone. The spans own nothing, so both vectors must outlive the call.
        std::vector<double> slot(p->provides().constraints, -7.0);
        std::vector<double> gradient(p->genes(), -7.0);
        extras::Extras e;
        e.constraint_values = std::span<double>(slot);
        e.gradient = std::span<double>(gradient);
        const Evaluation with = p->evaluate_with(x, e);
        EXPECT_EQ(with.value, p->evaluate(x).value);
        EXPECT_EQ(slot, p->constraints(x).inequalities);
        EXPECT_EQ(gradient, std::vector<double>(p->genes(), -7.0));
        // A slot of another length is a caller's fault.
        std::vector<double> wrong(slot.size() + 1);
        extras::Extras bad;
        bad.constraint_values = std::span<double>(wrong);
        EXPECT_THROW(p->evaluate_with(x, bad), brenvald::Bug);
    }
}

TEST(Engineering, GearTrain) {
    using eng::GearTrain;
    const auto o = GearTrain::optimum();
    // Swapping the genes within the first or the last pair leaves the ratio of their products
    // unchanged, so the one best ratio, 304/2107, appears as 2·2 = 4 points.
    ASSERT_EQ(o.points.size(), 4u);
    EXPECT_EQ(o.points[1].genes, (std::vector<std::int64_t>{16, 19, 49, 43}));
    EXPECT_EQ(o.points[2].genes, (std::vector<std::int64_t>{19, 16, 43, 49}));
    EXPECT_TRUE(o.proven);
    for (const auto& p : o.points) EXPECT_EQ(GearTrain::value(p.genes), 2.7008571488865134e-12);
    // 12·12/(60·60) = 0.04, and the value is the squared distance of that ratio from
    // 0.14427932477276006.
    EXPECT_EQ(GearTrain::value(std::vector<std::int64_t>{12, 12, 60, 60}),
              (0.14427932477276006 - 0.04) * (0.14427932477276006 - 0.04));
    EXPECT_EQ(GearTrain::value(std::vector<std::int64_t>{12, 12, 12, 12}),
              (0.14427932477276006 - 1.0) * (0.14427932477276006 - 1.0));
    // Products wrap without undefined behaviour; a zero gene divides by zero.
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    // Modulo 2^64 the square of 2^63 - 1 is 1, so the wrapped ratio is 1/15 and the value is
    // finite.
    EXPECT_TRUE(std::isfinite(GearTrain::value(std::vector<std::int64_t>{big, big, 3, 5})));
    EXPECT_EQ(GearTrain::value(std::vector<std::int64_t>{1, 1, 0, 1}), INF);
    EXPECT_TRUE(std::isnan(GearTrain::value(std::vector<std::int64_t>{0, 1, 0, 1})));
    const auto integer = GearTrain::integer();
    ASSERT_EQ(integer.len(), 4u);
    for (const auto& r : integer.bounds()) {
        EXPECT_EQ(r.lo, 12);
        EXPECT_EQ(r.hi, 60);
    }
}

}  // namespace

}  // namespace test_engineering
