/*
 * Checks constrained variants of the DTLZ problems against numbers worked out by hand. Each test
 * builds a problem from its objective and gene counts, feeds it a genome of position genes
 * followed by equal distance genes, and compares objectives, constraint values and the summed
 * violation. A positive constraint value means violated. Further tests call value or values
 * directly on objective vectors, which lets them confirm that the generated front points satisfy
 * the constraints the evaluation uses.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "multi/problems/cancel.hpp"
#include "multi/problems/cdtlz.hpp"
#include "multi/problems/dtlz.hpp"
#include "multi/problems/dtlz_variants.hpp"

namespace test_cdtlz {

namespace {

using namespace brenvald::multi::problems;
using namespace brenvald::multi::problems::cdtlz;
using brenvald::Bug;

// Copies only the first p.objectives() entries of v.f, so the result compares equal to a plain
// vector of that length.
template <class P>
std::vector<double> objectives_of(const P& p, const std::vector<double>& x) {
    const Values v = p.evaluate(x);
    return std::vector<double>(v.f.begin(), v.f.begin() + p.objectives());
}

// Appends k copies of d to the position genes: genome({0.5, 0.5}, 5, 0.5) has 7 genes, as
// C1Dtlz1(3, 7) needs.
std::vector<double> genome(std::vector<double> position, std::size_t k, double d) {
    position.insert(position.end(), k, d);
    return position;
}

TEST(Cdtlz, C1Dtlz1WorkedValues) {
    const C1Dtlz1 p(3, 7);
    const auto x = genome({0.5, 0.5}, 5, 0.5);
    EXPECT_EQ(objectives_of(p, x), (std::vector<double>{0.125, 0.125, 0.25}));
    // The last objective is divided by 0.6 and the others by 0.5: 0.25 / 0.6 + 0.25 / 0.5 - 1 =
    // -0.0833. A negative value is feasible, so the violation below is 0.
    EXPECT_NEAR(p.constraints(x)[0], -0.0833333333333333, 1e-15);
    EXPECT_EQ(p.evaluate(x).violation, 0.0);
    const auto far = genome({0.5, 0.5}, 5, 0.0);
    EXPECT_EQ(objectives_of(p, far), (std::vector<double>{15.75, 15.75, 31.5}));
    // Same formula far from the front: 31.5 / 0.6 + 31.5 / 0.5 - 1 = 52.5 + 63 - 1 = 114.5, which
    // is the whole violation as there is one constraint.
    EXPECT_DOUBLE_EQ(p.constraints(far)[0], 114.5);
    EXPECT_DOUBLE_EQ(p.evaluate(far).violation, 114.5);
    EXPECT_EQ(p.constraint_count(), 1u);
    EXPECT_EQ(*p.nadir_point(), Point(3, 0.5));
    EXPECT_EQ(p.optimal_front(4)->values, dtlz::linear_front(4, 3).values);
    // The front is feasible: there c = -f_M / 3.
    const Front f = *p.optimal_front(20);
    for (std::size_t r = 0; r < f.rows(); ++r) EXPECT_LE(p.value(f.row(r)), 0.0);
}

TEST(Cdtlz, C1Dtlz3Radius) {
    EXPECT_EQ(C1Dtlz3(3, 12).radius(), 9.0);
    EXPECT_EQ(C1Dtlz3(5, 14).radius(), 12.5);
    EXPECT_EQ(C1Dtlz3::with_radius(4, 13, 5e-324).radius(), 5e-324);
    // Four objectives have no default radius, so the constructor throws; with_radius takes a
    // radius for them, but it must be positive and finite.
    EXPECT_THROW(C1Dtlz3(4, 13), Bug);
    EXPECT_THROW(C1Dtlz3::with_radius(3, 12, 0.0), Bug);
    EXPECT_THROW(C1Dtlz3::with_radius(3, 12, HUGE_VAL), Bug);
    EXPECT_THROW(C1Dtlz3::with_radius(3, 12, NAN), Bug);
    EXPECT_THROW(C1Dtlz3::with_radius(3, 2, 1.0), Bug);
    const C1Dtlz3 p(3, 12);
    const auto x = genome({0.5, 0.5}, 10, 0.5);
    EXPECT_LT(p.constraints(x)[0], 0.0);
    EXPECT_EQ(p.evaluate(x).violation, 0.0);
    // Inside the band 16 < S < r^2 the constraint is violated; beyond it holds.
    EXPECT_DOUBLE_EQ(p.value(std::vector<double>{5, 0, 0}), 504.0);
    // With S the sum of squares, the value is -(S - 16)(S - 81). S = 25 gave 9 * 56 = 504 above; S
    // = 100 gives -84 * 19, which is feasible.
    EXPECT_LT(p.value(std::vector<double>{10, 0, 0}), 0.0);
    EXPECT_EQ(*p.nadir_point(), Point(3, 1.0));
    EXPECT_EQ(p.optimal_front(4)->values, dtlz::spherical_front(4, 3).values);
}

TEST(Cdtlz, C1Dtlz3SmallRadiusFrontIsFeasible) {
    // Below radius 1 the unit sphere is infeasible: the front is the sphere of radius 4.
    const auto p = C1Dtlz3::with_radius(3, 12, 0.5);
    // On the unit sphere S = 1, so the value is -(1 - 16)(1 - 0.25) = 11.25, violated. At exactly
    // radius 1 it is 0, which is why the last check here gets the unit sphere back.
    const Front f = *p.optimal_front(10);
    // On the boundary S = 16, up to rounding.
    for (std::size_t r = 0; r < f.rows(); ++r) EXPECT_LE(p.value(f.row(r)), 1e-12);
    EXPECT_EQ(f.row(0)[2], 4.0);
    EXPECT_EQ(*p.nadir_point(), Point(3, 4.0));
    EXPECT_EQ(C1Dtlz3::with_radius(3, 12, 1.0).optimal_front(3)->values,
              dtlz::spherical_front(3, 3).values);
}

TEST(Cdtlz, C2Dtlz2WorkedValues) {
    const C2Dtlz2 p(3, 12);
    EXPECT_EQ(p.radius(), 0.4);
    EXPECT_EQ(C2Dtlz2(2, 11).radius(), 0.5);
    EXPECT_EQ(C2Dtlz2(4, 13).radius(), 0.5);
    const auto x = genome({0.5, 0.5}, 10, 0.5);
    // The objectives are (0.5, 0.5, 0.7071). Their squared distance to the centre (0.577, 0.577,
    // 0.577) is 0.0288, and less the squared radius 0.16 that leaves -0.1312.
    EXPECT_NEAR(p.constraints(x)[0], -0.13120, 1e-5);
    EXPECT_EQ(p.evaluate(x).violation, 0.0);
    const auto far = genome({0.5, 0.5}, 10, 1.0);
    EXPECT_NEAR(p.constraints(far)[0], 6.19081, 1e-5);
    EXPECT_DOUBLE_EQ(p.evaluate(far).violation, p.constraints(far)[0]);
    const auto corner = genome({1.0, 0.5}, 10, 0.5);
    // This genome maps to the corner (0, 0, 1), at distance 0 from it, so only minus the squared
    // radius remains.
    EXPECT_NEAR(p.constraints(corner)[0], -0.16, 1e-15);
    // NaN terms never win the running minimum.
    EXPECT_EQ(p.value(std::vector<double>{NAN, NAN, NAN}), HUGE_VAL);
    EXPECT_THROW(C2Dtlz2::with_radius(3, 12, -1.0), Bug);
}

TEST(Cdtlz, ConvexC2Dtlz2WorkedValues) {
    const ConvexC2Dtlz2 p(3, 12);
    EXPECT_EQ(p.radius(), 0.225);
    const auto x = genome({0.5, 0.5}, 10, 0.5);
    EXPECT_NEAR(p.constraints(x)[0], -0.076979, 1e-6);
    // Equal objectives have no spread around their mean, so the full squared radius is left as
    // violation: this constraint cuts out the middle of the front.
    EXPECT_DOUBLE_EQ(p.value(std::vector<double>{0.3, 0.3, 0.3}), 0.225 * 0.225);
    EXPECT_THROW(ConvexC2Dtlz2(2, 11), Bug);
    EXPECT_THROW(ConvexC2Dtlz2(4, 13), Bug);
    EXPECT_NO_THROW(ConvexC2Dtlz2::with_radius(4, 13, 0.1));
}

TEST(Cdtlz, FilteredFronts) {
    const double s = 1.0 / std::sqrt(3.0);
    // One point is asked for and three come back: a front holds at least n points here, not
    // exactly n.
    EXPECT_EQ(C2Dtlz2(3, 12).front(1).values, (std::vector<double>{0, 0, 1, 0, 1, 0, 1, 0, 0}));
    const auto four = C2Dtlz2(3, 12).front(4).values;
    ASSERT_EQ(four.size(), 12u);
    EXPECT_EQ(std::vector<double>(four.begin(), four.begin() + 6),
              (std::vector<double>{0, 0, 1, 0, 1, 0}));
    for (int i = 6; i < 9; ++i) EXPECT_NEAR(four[i], s, 1e-15);
    EXPECT_EQ(std::vector<double>(four.begin() + 9, four.end()), (std::vector<double>{1, 0, 0}));
    // The edge point (0.25, 0.25, 0) is missing: its spread around the mean is 0.0417, below 0.225
    // squared = 0.0506, so it is infeasible.
    EXPECT_EQ(ConvexC2Dtlz2(3, 12).front(4).values,
              (std::vector<double>{0, 0, 1, 0, 0.25, 0.5, 0, 1, 0, 0.25, 0, 0.5, 1, 0, 0}));
    EXPECT_EQ(C2Dtlz2(2, 11).front(2).values, (std::vector<double>{0, 1, 1, 0}));
    for (std::size_t m = 2; m <= 6; ++m) {
        EXPECT_EQ(C2Dtlz2(m, m + 9).front(0).rows(), 0u);
        EXPECT_EQ(C3Dtlz1(m, m + 4).front(0).rows(), 0u);
    }
    // Every point kept is feasible; M = 2 gives exactly n points.
    const C2Dtlz2 two = C2Dtlz2::with_radius(2, 11, 0.2);
    const Front f = two.front(50);
    EXPECT_EQ(f.rows(), 50u);
    for (std::size_t r = 0; r < f.rows(); ++r) EXPECT_LE(two.value(f.row(r)), 0.0);
}

TEST(Cdtlz, FilteredFrontSearchIsBounded) {
    // No lattice point is feasible: the search ends at its bound, empty.
    const auto p = ConvexC2Dtlz2::with_radius(3, 12, 1.0);
    // Even a corner such as (1, 0, 0) has a spread of only 2/3, below the squared radius 1.
    EXPECT_EQ(p.front(1).rows(), 0u);
    // A stop request ends it at once.
    std::atomic<bool> stop{true};
    const CancelScope scope(stop);
    EXPECT_EQ(ConvexC2Dtlz2::with_radius(4, 13, 1.0).front(1).rows(), 0u);
}

TEST(Cdtlz, C3WorkedValues) {
    const C3Dtlz1 p(3, 7);
    const std::vector<double> x{0, 0, 0.5, 0.5, 0.5, 0.5, 0.5};
    EXPECT_EQ(objectives_of(p, x), (std::vector<double>{0, 0, 0.5}));
    // Each value is 1 - 2 f_i minus the other objectives: 1 - 0 - 0.5 = 0.5 twice, then 1 - 1 = 0.
    // They add up to the violation 1.
    EXPECT_EQ(p.constraints(x), (std::vector<double>{0.5, 0.5, 0}));
    EXPECT_EQ(p.evaluate(x).violation, 1.0);
    const C3Dtlz1 two(2, 6);
    const auto y = genome({0.5}, 5, 0.5);
    EXPECT_EQ(two.constraints(y), (std::vector<double>{0.25, 0.25}));
    EXPECT_EQ(two.evaluate(y).violation, 0.5);
    const C3Dtlz4 four(2, 6);
    const auto z = genome({0.0}, 5, 0.5);
    EXPECT_EQ(objectives_of(four, z), (std::vector<double>{1, 0}));
    // Here f_i squared counts a quarter and the others fully: 1 - 1/4 = 0.75 and 1 - 1 = 0.
    EXPECT_EQ(four.constraints(z), (std::vector<double>{0.75, 0}));
    for (std::size_t m = 2; m <= 6; ++m) {
        const C3Dtlz4 q(m, m + 4);
        EXPECT_EQ(q.constraint_count(), m);
        EXPECT_EQ(q.constraints(std::vector<double>(m + 4, 0.5)).size(), m);
        EXPECT_EQ(*q.nadir_point(), Point(m, 2.0));
        EXPECT_EQ(*C3Dtlz1(m, m + 4).nadir_point(), Point(m, 1.0));
    }
}

TEST(Cdtlz, C3Fronts) {
    EXPECT_EQ(C3Dtlz1(2, 6).front(1).values, (std::vector<double>{1, 0}));
    EXPECT_EQ(C3Dtlz1(2, 6).front(2).values, (std::vector<double>{0, 1, 1, 0}));
    EXPECT_EQ(C3Dtlz4(2, 6).front(1).values, (std::vector<double>{2, 0}));
    EXPECT_EQ(C3Dtlz4(2, 6).front(2).values, (std::vector<double>{0, 2, 2, 0}));
    const auto three = C3Dtlz1(2, 6).front(3).values;
    // With equal objectives the boundary is 1 - 2f - f = 0, so f = 1/3.
    EXPECT_NEAR(three[2], 1.0 / 3.0, 1e-5);
    EXPECT_NEAR(three[3], 1.0 / 3.0, 1e-5);
    EXPECT_EQ(C3Dtlz1(3, 7).front(1).values, (std::vector<double>{0, 0, 1, 0, 1, 0, 1, 0, 0}));
    EXPECT_EQ(C3Dtlz4(3, 7).front(1).values, (std::vector<double>{0, 0, 2, 0, 2, 0, 2, 0, 0}));
    const Front f = C3Dtlz4(3, 7).front(4);
    ASSERT_EQ(f.rows(), 6u);
    // For (f, f, 0) the binding constraint is 1 - f²/4 - f² = 0, so f is the root of 0.8.
    EXPECT_NEAR(f.row(4)[0], 0.8944271909999159, 1e-15);
    EXPECT_NEAR(f.row(4)[1], 0.8944271909999159, 1e-15);
    EXPECT_EQ(C3Dtlz1(3, 7).front(4).row(4)[0], 0.5);
    // Front points lie on the constraint boundary.
    const C3Dtlz4 q(3, 7);
    for (std::size_t r = 0; r < f.rows(); ++r) {
        const auto g = q.values(f.row(r));
        // The largest constraint value decides: 0 means that one constraint is active and none is
        // violated.
        double worst = -HUGE_VAL;
        for (double v : g) worst = std::max(worst, v);
        EXPECT_NEAR(worst, 0.0, 1e-12);
    }
}

TEST(Cdtlz, SharedCitation) {
    const auto inverted = dtlz_variants::InvertedDtlz1(3, 7).cite();
    EXPECT_EQ(C3Dtlz4(3, 7).cite().text, inverted.text);
    EXPECT_EQ(C1Dtlz1(3, 7).cite().url, inverted.url);
    EXPECT_NE(C2Dtlz2(3, 12).cite().text, dtlz_variants::ConvexDtlz2(3, 12).cite().text);
}

}  // namespace

}  // namespace test_cdtlz
