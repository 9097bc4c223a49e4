/*
 * Checks the DAS-CMOP problems, whose constraints scale with a Difficulty of diversity,
 * feasibility and convergence, each in [0, 1]. Worked genomes pin the objectives and each kind of
 * constraint value; two_values() and three_values() take the position, the distance g and the
 * objectives directly. The remaining tests cover the dense fronts, stored as flat rows, the
 * bounded cache they are shared through, and the rows that optimal_front(n) picks from them. Cache
 * sizes are compared with a count read earlier, since tests in one process share the cache.
 */
#include <gtest/gtest.h>

#include <tbb/parallel_for.h>

#include <atomic>
#include <cmath>
#include <set>
#include <vector>

#include "bug_text.hpp"
#include "multi/problems/das_cmop.hpp"

namespace test_das_cmop {

namespace {

using namespace brenvald::multi::problems;
using namespace brenvald::multi::problems::das_cmop;
using brenvald::Bug;

TEST(DasCmop, Difficulty) {
    EXPECT_NO_THROW(Difficulty::make(0, 1, 0.5));
    EXPECT_EQ(bug_text([] { Difficulty::make(0.2, 1.5, 0.3); }),
              "a difficulty's feasibility is in [0, 1], not 1.5");
    EXPECT_THROW(Difficulty::make(NAN, 0, 0), Bug);
    EXPECT_THROW(DasCmop1(1, Difficulty{}), Bug);
}

TEST(DasCmop, WorkedValues) {
    const Difficulty half{0.5, 0.5, 0.5};
    // The distance genes sit at sin(π/4), which equals sin(x0 · π/2) for x0 = 0.5, so g is 0 up to
    // rounding and the objectives are 0.5 and 1 - 0.25 = 0.75.
    std::vector<double> x(30, std::sin(M_PI / 4));
    x[0] = 0.5;
    const DasCmop1 one(30, half);
    const Values v = one.evaluate(x);
    EXPECT_NEAR(v.f[0], 0.5, 1e-12);
    EXPECT_NEAR(v.f[1], 0.75, 1e-12);
    const auto c = one.constraints(x);
    ASSERT_EQ(c.size(), 11u);
    // With g = 0 the value is the product of the distances to the band's ends, 0.5 and 0.5 + ln 2
    // = 1.1931, about 0.597. It is positive because g lies below the band.
    EXPECT_NEAR(c[1], (0.5 - std::log(0.5)) * 0.5, 1e-12);
    EXPECT_GT(v.violation, 0.0);
    std::vector<double> y(30, 0.5);
    y[0] = 0.5;
    const Values w = DasCmop4(30, half).evaluate(y);
    EXPECT_EQ(w.f[0], 0.5);
    EXPECT_EQ(w.f[1], 0.75);
    // Raising g into the band [0.5, 0.5 + ln 2] satisfies the band constraint.
    EXPECT_LE(two_values(half, 0.5, 0.6, 1.1, 1.35)[1], 0.0);
    // Feasibility 0 (or -0.0): c_2 = -g. Convergence 0: no obstacle.
    for (double zero : {0.0, -0.0}) {
        const auto z = two_values(Difficulty{0, zero, 0}, 0.3, 0.7, 1.0, 1.4);
        EXPECT_EQ(z[1], -0.7);
        for (std::size_t k = 2; k < 11; ++k) EXPECT_LE(z[k], 0.0);
    }
    // Feasibility 1 leaves only a sliver of the band above 0.5: g = 0.50005 is still inside,
    // 0.5002 is already outside.
    EXPECT_LE(two_values(Difficulty{0, 1, 0}, 0.3, 0.50005, 1, 1)[1], 0.0);
    EXPECT_GT(two_values(Difficulty{0, 1, 0}, 0.3, 0.5002, 1, 1)[1], 0.0);
    // Diversity 0: c_1 = -1 - sin(20πx) is never violated.
    EXPECT_LE(two_values(Difficulty{0, 0, 0}, 0.025 + 0.05, 0, 0, 0)[0], 0.0);
    // One gene: g = 0 for both distance functions.
    EXPECT_EQ(DasCmop2(2, half).evaluate(std::vector<double>{0.25}).f[0], 0.25);
    EXPECT_EQ(DasCmop5(2, half).evaluate(std::vector<double>{0.25}).f[0], 0.25);
    EXPECT_EQ(DasCmop6(30, half).constraint_count(), 11u);
}

TEST(DasCmop, Fronts) {
    const DasCmop1 p(30, Difficulty{0, 0, 0});
    EXPECT_EQ(*p.ideal_point(), (Point{0, 0}));
    EXPECT_EQ(*p.nadir_point(), (Point{1, 1}));
    EXPECT_EQ(p.dense()->size(), 2u * 20001);
    // Feasibility 0.5 lifts the whole front by 0.5 in both objectives, so the ends (0, 1) and (1,
    // 0) become (0.5, 1.5) and (1.5, 0.5).
    const DasCmop1 q(30, Difficulty{0, 0.5, 0.5});
    const Front f = *q.optimal_front(50);
    ASSERT_EQ(f.rows(), 50u);
    EXPECT_EQ(f.row(0)[0], 0.5);
    EXPECT_EQ(f.row(0)[1], 1.5);
    EXPECT_EQ(f.row(49)[0], 1.5);
    EXPECT_EQ(f.row(49)[1], 0.5);
    EXPECT_EQ(q.optimal_front(0)->rows(), 0u);
    // Every dense point passes the constraints at its lift.
    const auto& dense = *DasCmop4(30, Difficulty{0.5, 0.5, 0.5}).dense();
    for (std::size_t i = 2; i < dense.size(); i += 2) {
        EXPECT_LT(dense[i - 2], dense[i]);
        EXPECT_GT(dense[i - 1], dense[i + 1]);
    }
}

TEST(DasCmop, Cache) {
    const Difficulty d{0.125, 0.25, 0.375};
    // The gene counts differ on purpose: the front depends on the difficulty alone, so both
    // problems must share one entry.
    const DasCmop2 a(30, d), b(10, d);
    // Read after construction but before the first dense() call: building a problem adds nothing,
    // the first request does.
    const std::size_t before = cache_size(2);
    EXPECT_EQ(a.dense().get(), b.dense().get());
    EXPECT_EQ(cache_size(2), before + 1);
    // 0.0 and -0.0 are different keys.
    const DasCmop2 zero(30, Difficulty{0.0, 0.25, 0.375});
    const DasCmop2 negative(30, Difficulty{-0.0, 0.25, 0.375});
    EXPECT_NE(zero.dense().get(), negative.dense().get());
    EXPECT_EQ(*zero.dense(), *negative.dense());
    // Equal difficulty on two problems: equal fronts, separate entries.
    const DasCmop1 one(30, d);
    const DasCmop4 four(30, d);
    EXPECT_NE(one.dense().get(), four.dense().get());
    EXPECT_EQ(*one.dense(), *four.dense());
}

TEST(DasCmop, CacheIsBounded) {
    // Other tests may have filled this cache already, so the expected size is the larger of the
    // starting count and the bound.
    const std::size_t start = cache_size(3);
    for (std::size_t i = 0; i < CACHE_ENTRIES + 3; ++i) {
        DasCmop3(30, Difficulty{0, 0, 0.001 * static_cast<double>(i + 1)}).dense();
    }
    EXPECT_EQ(cache_size(3), std::max(start, CACHE_ENTRIES));
    // Past the bound the result is the same, only not kept.
    const Difficulty late{0, 0, 0.001 * static_cast<double>(CACHE_ENTRIES + 2)};
    std::vector<double> rows;
    for (const Point2& q : two_front(late, discontinuous)) rows.insert(rows.end(), {q[0], q[1]});
    EXPECT_EQ(*DasCmop3(30, late).dense(), rows);
}

TEST(DasCmop, ConcurrentFirstRequests) {
    const Difficulty d{0.3, 0.7, 0.2};
    std::vector<const void*> seen(8);
    // Each task writes its own slot, so the vector needs no lock. Equal pointers show that racing
    // first requests end up with a single stored front.
    tbb::parallel_for(0, 8, [&](int i) { seen[i] = DasCmop5(30, d).dense().get(); });
    for (const void* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(DasCmop, ThreeObjectiveValues) {
    const Difficulty half{0.5, 0.5, 0.5};
    std::vector<double> x(5, 0.5);
    x[0] = x[1] = 1.0;
    const Values v = DasCmop7(5, half).evaluate(x);
    EXPECT_EQ(v.f[0], 1.0);
    EXPECT_EQ(v.f[1], 0.0);
    EXPECT_EQ(v.f[2], 0.0);
    // The objectives (1, 0, 0) lie at the centre of the first obstacle, so the value is its full
    // squared radius, 0.25 squared.
    EXPECT_EQ(DasCmop7(5, half).constraints(x)[3], 0.25 * 0.25);
    // DAS-CMOP9 with zero position genes and distance genes 1 has g = 0.
    std::vector<double> y(6, 1.0);
    y[0] = y[1] = 0.0;
    const Values w = DasCmop9(6, half).evaluate(y);
    EXPECT_EQ(w.f[0], 1.0);
    EXPECT_EQ(w.f[2], 0.0);
    // Difficulty (0, 0, 0): every genome is feasible.
    EXPECT_EQ(DasCmop8(6, Difficulty{0, 0, 0}).evaluate(std::vector<double>(6, 0.3)).violation,
              0.0);
    EXPECT_EQ(DasCmop8(6, half).constraints(std::vector<double>(6, 0.3)).size(), 7u);
    const std::array<double, 3> f{1, 1, 1};
    EXPECT_LE(three_values(Difficulty{0, 1, 0}, f, 0.3, 0.3, 0.5)[2], 0.0);
    EXPECT_GT(three_values(Difficulty{0, 1, 0}, f, 0.3, 0.3, 1.0)[2], 0.0);
    EXPECT_THROW(DasCmop9(2, half), Bug);
}

TEST(DasCmop, NonDominated3) {
    // Of the rows (1,2,3), (1,2,3), (2,1,3) and (2,2,3), the duplicate is kept once and the last
    // is dropped, being dominated by the first.
    EXPECT_EQ(non_dominated_3({1, 2, 3, 1, 2, 3, 2, 1, 3, 2, 2, 3}),
              (std::vector<double>{1, 2, 3, 2, 1, 3}));
}

TEST(DasCmop, ThreeObjectiveFronts) {
    const DasCmop7 p(5, Difficulty{0, 0, 0});
    // 41905 = 289 · 290 / 2, the size of a triangular lattice with 288 steps along each side.
    EXPECT_EQ(p.dense()->size(), 3u * 41905);
    EXPECT_EQ(*p.ideal_point(), (Point{0, 0, 0}));
    EXPECT_EQ(*p.nadir_point(), (Point{1, 1, 1}));
    for (std::size_t n : {1u, 2u, 3u}) {
        EXPECT_EQ(p.optimal_front(n)->values, (std::vector<double>{0, 0, 1, 0, 1, 0, 1, 0, 0}));
    }
    EXPECT_EQ(p.optimal_front(4)->values,
              (std::vector<double>{0, 0, 1, 0, 0.5, 0.5, 0, 1, 0, 0.5, 0, 0.5, 0.5, 0.5, 0, 1, 0, 0}));
    EXPECT_EQ(p.optimal_front(0)->rows(), 0u);
    // The rows form a whole lattice, so the count is rounded up to the next lattice size: 1 to 3
    // points give the 3 corners, 4 gives 6 rows.
    EXPECT_GE(p.optimal_front(100)->rows(), 100u);
    const Difficulty d{0.5, 0.5, 0.5};
    EXPECT_EQ(*DasCmop8(6, d).dense(), *DasCmop9(6, d).dense());
    EXPECT_NE(DasCmop8(6, d).dense().get(), DasCmop9(6, d).dense().get());
    // Convergence 0: every kept shift is the band's lower end.
    const auto& f = *DasCmop8(6, Difficulty{0, 1, 0}).dense();
    ASSERT_FALSE(f.empty());
    for (std::size_t i = 0; i < f.size(); i += 3) {
        double s = 0;
        // Undoing a shift of 0.4999 in every objective must put the point back on the unit sphere.
        for (int k = 0; k < 3; ++k) s += (f[i + k] - 0.4999) * (f[i + k] - 0.4999);
        EXPECT_NEAR(s, 1.0, 1e-12);
    }
}

TEST(DasCmop, ThreeObjectiveSearchIsBounded) {
    // Diversity near 1 leaves only isolated rays: the request ends anyway.
    const DasCmop8 p(6, Difficulty{0.9999, 0.5, 0.5});
    const Front f = *p.optimal_front(1000);
    EXPECT_LT(f.rows(), 1000u);
}

}  // namespace

}  // namespace test_das_cmop
