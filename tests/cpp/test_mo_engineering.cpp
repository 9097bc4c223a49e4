/*
 * Checks engineering design problems with two or three objectives: scores, constraints, reference
 * points, bounds and sampled fronts. One helper flattens a score into a vector; another recomputes
 * the violation from the constraint values and compares it with the evaluated one. Where a
 * single-objective form of the same design exists, its values serve as the reference, so the two
 * forms must stay in step. Designs with a whole-number gene are also checked for rounding alike in
 * objectives and constraints.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "multi/problems/engineering.hpp"
#include "problems/engineering.hpp"

namespace test_mo_engineering {

namespace {

using namespace brenvald::multi::problems;
using namespace brenvald::multi::problems::engineering;

template <class P>
std::vector<double> scores(const P& p, const std::vector<double>& x) {
    const auto s = Boxed<P>(p).evaluate_genes(x);
    std::vector<double> out(s.values().begin(), s.values().end());
    out.push_back(s.violation());
    return out;
}

// For every constrained problem the violation is the sum of the positive
// constraint values.
template <class P>
void expect_violation_matches(const P& p, const std::vector<double>& x) {
    // -0.0 is the neutral start for a floating-point sum: adding any value to it gives that value
    // back, sign of zero included. With no constraints v stays -0.0, which still compares equal to
    // 0.0.
    double v = -0.0;
    // Values are added in constraint order because the comparison below is exact, and
    // floating-point sums can change with the order.
    for (double g : p.constraints(x)) v += g > 0 ? g : 0.0;
    EXPECT_EQ(p.evaluate(x).violation, v) << P::name();
}

TEST(MoEngineering, TwoBarTruss) {
    // Zero member areas give no volume but infinite stress. The infinity must reach both the
    // second objective and the violation without turning into NaN.
    const auto a = scores(TwoBarTruss{}, {0, 0, 1});
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], HUGE_VAL);
    EXPECT_EQ(a[2], HUGE_VAL);
    // The second objective is the larger of two member stresses: 80·√5 / (2·0.01) ≈ 8944.27
    // against 20·√20 / (2·0.01) ≈ 4472.14. It is below the limit of 100000, so the violation is 0.
    const auto b = scores(TwoBarTruss{}, {0.01, 0.01, 2});
    EXPECT_EQ(b[1], 8944.27190999916);
    EXPECT_EQ(b[2], 0);
    EXPECT_EQ(TwoBarTruss{}.optimal_front(1)->values, (std::vector<double>{0.004, 100000}));
    EXPECT_EQ(TwoBarTruss{}.optimal_front(0)->rows(), 0u);
    const auto f = TwoBarTruss{}.optimal_front(50).value();
    EXPECT_EQ(f.rows(), 50u);
    EXPECT_EQ(f.row(0)[0], 0.004);
    EXPECT_EQ(f.row(0)[1], 100000);
    // The loop starts at 1 because rows are compared with their predecessor; the strict comparison
    // also rules out duplicate rows where pieces of the front meet.
    for (std::size_t i = 1; i < f.rows(); ++i) EXPECT_LT(f.row(i)[1], f.row(i - 1)[1]);
}

TEST(MoEngineering, FourBarTruss) {
    EXPECT_EQ(*FourBarTruss{}.ideal_point(), (Point{1400, 0.0027614237491539674}));
    EXPECT_EQ(*FourBarTruss{}.nadir_point(), (Point{3048.528137423857, 0.04}));
    // The first piece gets no point below 6 points: its share is the smallest.
    for (std::size_t n = 1; n <= 5; ++n) {
        const auto f = FourBarTruss{}.optimal_front(n).value();
        EXPECT_EQ(f.row(0)[0], 1482.842712474619) << n;
        EXPECT_EQ(f.row(0)[1], 0.03414213562373095) << n;
    }
    // From 6 points on, the front starts at its true end, which pairs the ideal first objective,
    // 1400, with the nadir second objective, 0.04.
    for (std::size_t n : {6u, 7u, 100u}) {
        const auto f = FourBarTruss{}.optimal_front(n).value();
        EXPECT_EQ(f.row(0)[0], 1400) << n;
        EXPECT_EQ(f.row(0)[1], 0.04) << n;
        EXPECT_EQ(f.rows(), n);
    }
    EXPECT_TRUE(FourBarTruss{}.constraints(std::vector<double>{1, 2, 2, 1}).empty());
}

TEST(MoEngineering, ArcLengthCurve) {
    // The returned function takes a share of the curve's length, from 0 to 1, not the curve's own
    // parameter. Both ends must be exact; the middle is found numerically and is checked with a
    // tolerance.
    const auto c = arc_length_curve(0.0, 1.0, [](double a) { return Point2{a, 1.0 - a}; },
                                    Point2{0, 0}, Point2{1, 1});
    EXPECT_EQ(c(0.0), (Point2{0, 1}));
    EXPECT_EQ(c(1.0), (Point2{1, 0}));
    const auto h = c(0.5);
    EXPECT_NEAR(h[0], 0.5, 1e-12);
    std::vector<Point2> p = {{0, 1}, {0.5, 0.5}};
    // Scaling works in place and maps the unit square onto the box between the two points: (0.5,
    // 0.5) becomes (1 + 0.5·2, 2 + 0.5·4) = (2, 4).
    scaled_front(p, Point2{1, 2}, Point2{3, 6});
    EXPECT_EQ(p, (std::vector<Point2>{{1, 6}, {2, 4}}));
}

TEST(MoEngineering, WaterResourcePlanning) {
    const WaterResourcePlanning w;
    // The requested count is a minimum here, not the exact size. Small requests round up to 4, 9
    // or 16 rows, and 100 gives 118, so callers must use rows() and not the number they asked for.
    for (std::size_t n : {0u, 1u, 4u}) EXPECT_EQ(w.optimal_front(n)->rows(), 4u);
    for (std::size_t n = 5; n <= 9; ++n) EXPECT_EQ(w.optimal_front(n)->rows(), 9u);
    EXPECT_EQ(w.optimal_front(10)->rows(), 16u);
    EXPECT_EQ(w.optimal_front(100)->rows(), 118u);
    EXPECT_EQ((*w.nadir_point())[1], 1350);
    const auto front = w.optimal_front(4).value();
    // The first row reaches the nadir value of the second objective: 3000·0.45 = 1350.
    EXPECT_EQ(front.row(0)[1], 3000 * 0.45);
    expect_violation_matches(w, {0.1, 0.05, 0.02});
    expect_violation_matches(w, {0.01, 0.01, 0.1});
}

TEST(MoEngineering, Rounding) {
    const SpeedReducer r;
    // The third gene is a whole number held in a double, and 17.5 rounds up to 18. The objectives
    // and constraints below must use the rounded design too, or a score and its violation would
    // describe different designs.
    EXPECT_EQ(SpeedReducer::design(std::vector<double>{3.5, 0.7, 17.5, 7.3, 7.3, 3.35, 5.29}),
              (std::array<double, 7>{3.5, 0.7, 18, 7.3, 7.3, 3.35, 5.29}));
    EXPECT_EQ(r.evaluate(std::vector<double>{3.5, 0.7, 17.5, 7.3, 7.3, 3.35, 5.29}).f,
              r.evaluate(std::vector<double>{3.5, 0.7, 18, 7.3, 7.3, 3.35, 5.29}).f);
    EXPECT_EQ(r.constraints(std::vector<double>{3.5, 0.7, 17.49, 7.3, 7.3, 3.35, 5.29}),
              r.constraints(std::vector<double>{3.5, 0.7, 17, 7.3, 7.3, 3.35, 5.29}));
    EXPECT_NEAR((*r.nadir_point())[1], 1300, 1e-9);
    const DiscBrake d;
    EXPECT_EQ(d.evaluate(std::vector<double>{60, 90, 2000, 2.5}).f,
              d.evaluate(std::vector<double>{60, 90, 2000, 3}).f);
    EXPECT_EQ(d.constraints(std::vector<double>{60, 90, 2000, 2.49}),
              d.constraints(std::vector<double>{60, 90, 2000, 2}));
    expect_violation_matches(d, {55, 75, 3000, 20});
    expect_violation_matches(r, {2.6, 0.8, 28, 8.3, 7.3, 2.9, 5.5});
}

TEST(MoEngineering, WeldedBeam) {
    namespace single = brenvald::problems::engineering;
    const WeldedBeam w;
    const std::vector<double> x = {0.3, 5.0, 8.0, 0.4};
    const auto g = single::WeldedBeamRagsdell::values(x);
    // The single-objective form's first four values; its deflection bound is
    // no constraint, the deflection being the second objective.
    EXPECT_EQ(w.constraints(x), (std::vector<double>{g[0], g[1], g[2], g[3]}));
    const auto f = w.evaluate(x).f;
    // The expression keeps this exact order of operations because the comparison is bit for bit.
    // By hand: 2.925088 + 0.4971195 = 3.4222075.
    EXPECT_EQ(f[0], 0.04811 * 8.0 * 0.4 * 19.0 + 1.10471 * 0.3 * 0.3 * 5.0);
    EXPECT_EQ(f[1], 2.1952 / (8.0 * 8.0 * 8.0 * 0.4));
    // g[4] is the deflection minus its bound of 0.25. Adding the bound back can round, so this
    // check allows a few units in the last place.
    EXPECT_DOUBLE_EQ(f[1], g[4] + 0.25);
    expect_violation_matches(w, x);
    expect_violation_matches(w, {0.125, 0.1, 0.1, 0.125});
    // The ideal second objective is the deflection at the largest height and width: 2.1952 /
    // (10³·5) = 0.00043904.
    EXPECT_EQ(*w.ideal_point(), (Point{2.3811341168918188, 0.00043903999999999997}));
    EXPECT_EQ(*w.nadir_point(), (Point{36.42124539246574, 0.01575916439153145}));
    EXPECT_FALSE(w.optimal_front(10));
    const auto r = w.representation().bounds();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].lo, 0.125);
    EXPECT_EQ(r[3].hi, 5);
    EXPECT_EQ(WeldedBeam::name(), "WeldedBeam");
    EXPECT_EQ(w.objectives(), 2u);
}

TEST(MoEngineering, CarSideImpact) {
    namespace single = brenvald::problems::engineering;
    const CarSideImpact c;
    const std::vector<double> x = {1.0, 0.9, 1.0, 1.0, 1.75, 0.8, 0.8};
    const auto r = single::CarSideImpact::responses(x);
    const auto f = c.evaluate(x).f;
    // The first objective is the single-objective value itself, and the other two come from the
    // raw responses: entry 7, and the mean of entries 8 and 9. Reordering the responses would
    // break this mapping.
    EXPECT_EQ(f[0], single::CarSideImpact{}.value(x));
    EXPECT_EQ(f[1], r[7]);
    EXPECT_EQ(f[2], (r[8] + r[9]) * 0.5);
    const auto g = single::CarSideImpact::values(x);
    // The values are copied into a vector so that both sides have the same type for the
    // comparison.
    EXPECT_EQ(c.constraints(x), std::vector<double>(g.begin(), g.end()));
    expect_violation_matches(c, x);
    expect_violation_matches(c, {0.5, 0.45, 0.5, 0.5, 0.875, 0.4, 0.4});
    // f1 of the ideal point is the single-objective optimum.
    EXPECT_EQ((*c.ideal_point())[0], 23.585657980780084);
    EXPECT_EQ((*c.ideal_point())[2],
              c.evaluate(std::vector<double>{1.5, 1.35, 1.5, 0.8534320020669085, 2.625, 1.2, 1.2})
                  .f[2]);
    // With no nadir point and no front, callers must test both optionals before using them.
    EXPECT_FALSE(c.nadir_point());
    EXPECT_FALSE(c.optimal_front(10));
    const auto b = c.representation().bounds();
    ASSERT_EQ(b.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(b[i].lo, single::CarSideImpact{}.gene_bounds(i).lo);
        EXPECT_EQ(b[i].hi, single::CarSideImpact{}.gene_bounds(i).hi);
    }
    EXPECT_EQ(c.objectives(), 3u);
    EXPECT_THROW(c.evaluate(std::vector<double>{1, 1, 1}), brenvald::Bug);
}

TEST(MoEngineering, DiscBrakeDesign) {
    EXPECT_EQ(DiscBrake::design(std::vector<double>{60, 90, 2000, 2.5}),
              (std::array<double, 4>{60, 90, 2000, 3}));
    // Halves round away from zero: 2.5 gives 3, where rounding to even would give 2, and -2.5
    // gives -3, where rounding upwards would give -2.
    EXPECT_EQ(DiscBrake::design(std::vector<double>{60, 90, 2000, -2.5})[3], -3);
    EXPECT_EQ(DiscBrake::design(std::vector<double>{60, 90, 2000, 2.49})[3], 2);
}

TEST(MoEngineering, Others) {
    const MarineDesign m;
    expect_violation_matches(m, {200, 25, 15, 10, 0.7, 16});
    // Objectives may be negative; this one is below zero at an ordinary design.
    EXPECT_LT(m.evaluate(std::vector<double>{200, 25, 15, 10, 0.7, 16}).f[2], 0.0);
    EXPECT_FALSE(m.nadir_point());
    EXPECT_FALSE(m.optimal_front(5));
    EXPECT_EQ(*VehicleCrashworthiness{}.ideal_point(),
              (Point{1661.7078224999998, 6.1428, 0.03939999999999995}));
    const auto crash = scores(VehicleCrashworthiness{}, {1, 1, 1, 1, 1});
    // Three objectives come first, so index 3 is the violation.
    EXPECT_EQ(crash[3], 0);
    EXPECT_TRUE(RocketInjector{}.constraints(std::vector<double>{0, 0, 0, 0}).empty());
    EXPECT_FALSE(RocketInjector{}.nadir_point());
    EXPECT_THROW(RocketInjector{}.evaluate(std::vector<double>{0, 0}), brenvald::Bug);
    for (const auto& r : {TwoBarTruss{}.representation(), DiscBrake{}.representation()}) {
        EXPECT_GE(r.bounds().size(), 3u);
    }
}

}  // namespace

}  // namespace test_mo_engineering
