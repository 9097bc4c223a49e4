/*
 * Checks the DC-DTLZ problems, which add constraints to DTLZ1 and DTLZ3 while keeping their
 * objectives. Core objects come from make(), and worked genomes pin the constraint values and the
 * violation summed from them. The feasible intervals of a position gene then explain the expected
 * ideal and nadir points and the rows of front(n). To prove a row feasible, positions() turns it
 * back into genes, the distance genes are set to 0.5, and the result is evaluated again. The last
 * test covers spread_by_length(), which picks points by distance along a polyline.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "multi/problems/dcdtlz.hpp"
#include "multi/problems/dtlz.hpp"
#include "multi/problems/spread_by_length.hpp"

namespace test_dcdtlz {

namespace {

using namespace brenvald::multi::problems;
using namespace brenvald::multi::problems::dcdtlz;
using brenvald::Bug;

// The index runs over the three constraint kinds in pairs, DTLZ1 before DTLZ3: 0 and 1 are DC1, 2
// and 3 DC2, 4 and 5 DC3. The three empty optionals leave the gene count, a and b at their
// defaults.
Core variant(std::size_t i, std::size_t m) { return make(i, m, std::nullopt, std::nullopt, std::nullopt); }

TEST(Dcdtlz, Defaults) {
    const std::vector<std::size_t> n{7, 12, 7, 12, 7, 12};
    const std::vector<double> b{0.5, 0.5, 0.9, 0.5, 0.5, 0.5};
    const std::vector<std::string_view> names{"DC1-DTLZ1", "DC1-DTLZ3", "DC2-DTLZ1",
                                              "DC2-DTLZ3", "DC3-DTLZ1", "DC3-DTLZ3"};
    for (std::size_t i = 0; i < 6; ++i) {
        const Core c = variant(i, 3);
        EXPECT_EQ(c.genes(), n[i]);
        EXPECT_EQ(c.a(), 3.0);
        EXPECT_EQ(c.b(), b[i]);
        EXPECT_EQ(c.name(), names[i]);
    }
    for (std::size_t m = 2; m <= 6; ++m) {
        EXPECT_EQ(variant(0, m).constraint_count(), 1u);
        EXPECT_EQ(variant(2, m).constraint_count(), 2u);
        EXPECT_EQ(variant(4, m).constraint_count(), m);
    }
    // Two genes for three objectives are both position genes, which leaves no distance gene.
    EXPECT_THROW(make(4, 3, 2, std::nullopt, std::nullopt), Bug);
    EXPECT_THROW(make(0, 3, std::nullopt, 0.0, std::nullopt), Bug);
    EXPECT_THROW(make(0, 3, std::nullopt, std::nullopt, 1.0), Bug);
    // 5e-324 is the smallest positive double: a needs only to be above 0.
    EXPECT_NO_THROW(make(0, 3, std::nullopt, 5e-324, -0.99));
}

TEST(Dcdtlz, WorkedValues) {
    std::vector<double> x(6, 0.5);
    x[0] = 0.3;
    // The value is b - cos(a · π · x0) = 0.5 - cos(0.9π) = 0.5 + 0.95106.
    EXPECT_NEAR(variant(0, 2).values(x)[0], 1.4510565162951536, 1e-15);
    EXPECT_NEAR(variant(0, 2).evaluate(x).violation, 1.4510565162951536, 1e-15);
    // Distance genes at 0.5: g = 0, so the DC2 values are both b - 1.
    EXPECT_EQ(variant(2, 2).values(x), (std::vector<double>{0.9 - 1.0, 0.9 - 1.0}));
    EXPECT_EQ(variant(2, 2).evaluate(x).violation, 0.0);
    // Five distance genes at 0.6 give g = 100 · 5 · 0.01 = 5. The two values are then 0.5 -
    // cos(15π) = 1.5 and 0.5 - exp(-5) = 0.49326, and the violation is their sum.
    std::vector<double> y(7, 0.6);
    y[0] = y[1] = 0.5;
    const Core dc2 = make(2, 3, 7, 3.0, 0.5);
    const auto c = dc2.values(y);
    EXPECT_NEAR(c[0], 1.5, 1e-9);
    EXPECT_NEAR(c[1], 0.49326, 1e-5);
    EXPECT_NEAR(dc2.evaluate(y).violation, 1.99326, 1e-5);
    // The objectives are those of the base problem.
    const Values v = variant(1, 3).evaluate(std::vector<double>(12, 0.3));
    const Values w = dtlz::Dtlz3(3, 12).evaluate(std::vector<double>(12, 0.3));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v.f[i], w.f[i]);
}

TEST(Dcdtlz, Intervals) {
    // The intervals hold the x in [0, 1] with cos(3πx) >= b. For b = 0.5 that means 3πx up to π/3,
    // so x <= 1/9, and again from 5π/3 to 7π/3, so 5/9 to 7/9.
    const auto iv = intervals(3.0, 0.5);
    ASSERT_EQ(iv.size(), 2u);
    EXPECT_EQ(iv[0][0], 0.0);
    EXPECT_NEAR(iv[0][1], 1.0 / 9.0, 1e-15);
    EXPECT_NEAR(iv[1][0], 5.0 / 9.0, 1e-15);
    EXPECT_NEAR(iv[1][1], 7.0 / 9.0, 1e-15);
    const auto loose = intervals(3.0, -0.5);
    ASSERT_EQ(loose.size(), 2u);
    EXPECT_NEAR(loose[0][1], 2.0 / 9.0, 1e-15);
    EXPECT_NEAR(loose[1][0], 4.0 / 9.0, 1e-15);
    EXPECT_NEAR(loose[1][1], 8.0 / 9.0, 1e-15);
}

TEST(Dcdtlz, IdealAndNadir) {
    const auto near = [](const Point& got, const Point& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12);
    };
    // The last feasible position is 7/9, so the first objective ends at 0.5 · 7/9 = 7/18 and the
    // second never falls below 0.5 · 2/9 = 1/9.
    near(*variant(0, 2).ideal_point(), {0, 1.0 / 9});
    near(*variant(0, 2).nadir_point(), {7.0 / 18, 0.5});
    near(*variant(4, 2).nadir_point(), {7.0 / 18, 0.5});
    near(*variant(1, 2).ideal_point(), {0.3420201433256688, 0});
    near(*variant(1, 2).nadir_point(), {1, 0.9396926207859083});
    near(*variant(0, 3).nadir_point(), {7.0 / 18, 7.0 / 18, 0.5});
    near(*variant(4, 3).ideal_point(), {0, 0, 1.0 / 9});
    // Here both position genes are limited to 7/9, so the first objective reaches only 0.5 · 49/81
    // = 49/162, where variant 0 limits the first gene alone.
    near(*variant(4, 3).nadir_point(), {49.0 / 162, 7.0 / 18, 0.5});
    // These constraints depend on g alone, so the base problem's front stays feasible as a whole.
    EXPECT_EQ(*variant(2, 4).nadir_point(), Point(4, 0.5));
    EXPECT_EQ(*variant(3, 4).nadir_point(), Point(4, 1.0));
    EXPECT_EQ(*variant(3, 4).ideal_point(), Point(4, 0.0));
}

TEST(Dcdtlz, Fronts) {
    EXPECT_EQ(variant(2, 2).front(1).values, (std::vector<double>{0, 0.5, 0.5, 0}));
    EXPECT_EQ(variant(2, 2).front(5).values,
              (std::vector<double>{0, 0.5, 0.125, 0.375, 0.25, 0.25, 0.375, 0.125, 0.5, 0}));
    EXPECT_EQ(variant(3, 3).front(4).values, dtlz::spherical_front(4, 3).values);
    for (std::size_t i = 0; i < 6; ++i) {
        for (std::size_t m = 2; m <= 4; ++m) EXPECT_EQ(variant(i, m).front(0).rows(), 0u);
    }
    const Front one = variant(0, 3).front(1);
    ASSERT_EQ(one.rows(), 3u);
    EXPECT_EQ(std::vector<double>(one.row(0).begin(), one.row(0).end()),
              (std::vector<double>{0, 0, 0.5}));
    // The corner (0, 0.5, 0) would need a first position of 1, which is infeasible; it is pulled
    // back to 7/9, giving 7/18.
    EXPECT_NEAR(one.row(1)[1], 7.0 / 18, 1e-12);
    EXPECT_NEAR(one.row(2)[0], 7.0 / 18, 1e-12);
    const Front ten = variant(0, 3).front(10);
    ASSERT_EQ(ten.rows(), 14u);
    // Row 3 is (0, 4/14, 3/14). Its first position is (4/14) / 0.5 = 4/7, which lies inside [5/9,
    // 7/9].
    EXPECT_NEAR(ten.row(3)[1], 2.0 / 7, 1e-12);
    EXPECT_NEAR(ten.row(3)[2], 3.0 / 14, 1e-12);
    EXPECT_NEAR(ten.row(5)[0], 1.0 / 14, 1e-12);
    // Two objectives: exactly n rows, each of a feasible position.
    for (std::size_t i : {0u, 1u, 4u, 5u}) {
        const Core c = variant(i, 2);
        const Front f = c.front(30);
        ASSERT_EQ(f.rows(), 30u);
        for (std::size_t r = 0; r < f.rows(); ++r) {
            const auto x = c.positions(f.row(r));
            std::vector<double> genome(x.begin(), x.end());
            // Distance genes at 0.5 make g zero, so the rebuilt genome lies on the front again.
            genome.resize(c.genes(), 0.5);
            EXPECT_LE(c.evaluate(genome).violation, 1e-9) << i << " " << r;
        }
    }
}

TEST(Dcdtlz, FrontPointsAreFeasible) {
    for (std::size_t i : {0u, 1u, 4u, 5u}) {
        const Core c = variant(i, 3);
        const Front f = c.front(20);
        for (std::size_t r = 0; r < f.rows(); ++r) {
            std::vector<double> genome = c.positions(f.row(r));
            genome.resize(c.genes(), 0.5);
            EXPECT_LE(c.evaluate(genome).violation, 1e-9) << i << " " << r;
        }
    }
}

TEST(Dcdtlz, Distinct) {
    const std::vector<double> pts{1, 1, 0, 0, 1 + 1e-13, 1, 0, 1e-13, 2, 2};
    // Rows closer than the tolerance count as one. The first of them is kept, and the order of the
    // remaining rows does not change.
    EXPECT_EQ(distinct(pts, 2), (std::vector<double>{1, 1, 0, 0, 2, 2}));
}

TEST(SpreadByLength, WorkedValues) {
    using mw::spread_by_length;
    const std::vector<Point2> three{{0, 1}, {0.5, 0.5}, {1, 0}};
    EXPECT_TRUE(spread_by_length(three, 0).empty());
    EXPECT_TRUE(spread_by_length({}, 3).empty());
    EXPECT_EQ(spread_by_length(three, 1), (std::vector<Point2>{{0, 1}}));
    EXPECT_EQ(spread_by_length(three, 2), (std::vector<Point2>{{0, 1}, {1, 0}}));
    EXPECT_EQ(spread_by_length(three, 3), three);
    // The targets lie at 0, 1/3, 2/3 and 1 of the length, and the point nearest to both inner ones
    // is the middle point.
    EXPECT_EQ(spread_by_length(three, 4), (std::vector<Point2>{{0, 1}, {0.5, 0.5}, {0.5, 0.5}, {1, 0}}));
    // At a quarter and three quarters of the length two points are equally near, and the earlier
    // one is taken.
    EXPECT_EQ(spread_by_length(three, 5),
              (std::vector<Point2>{{0, 1}, {0, 1}, {0.5, 0.5}, {0.5, 0.5}, {1, 0}}));
    const std::vector<Point2> single{{2, 3}};
    EXPECT_EQ(spread_by_length(single, 3), (std::vector<Point2>(3, Point2{2, 3})));
    std::vector<Point2> line;
    for (int i = 0; i <= 1000; ++i) line.push_back({i / 1000.0, 1 - i / 1000.0});
    const auto two = spread_by_length(line, 2);
    EXPECT_EQ(two, (std::vector<Point2>{line.front(), line.back()}));
}

}  // namespace

}  // namespace test_dcdtlz
