/*
 * Checks the CTP test problems against worked numbers: constraint values, the violation they add
 * up to, gene bounds and sampled fronts. The value tests feed two-gene vectors to constraints()
 * and evaluate(); a positive constraint value counts as violated, a negative or zero one as met.
 * The front tests compare the rows of optimal_front(n) with the dense front that the class hands
 * out as one shared object. The last test drives spread() directly on short point lists.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "multi/problems/ctp.hpp"

namespace test_ctp {

namespace {

using namespace brenvald::multi::problems;
using namespace brenvald::multi::problems::ctp;

TEST(Ctp, IntegerPower) {
    EXPECT_EQ(integer_power(3.0, 0), 1.0);
    EXPECT_EQ(integer_power(3.0, 1), 3.0);
    EXPECT_EQ(integer_power(3.0, 6), 729.0);
    EXPECT_EQ(integer_power(2.0, -2), 0.25);
    const double x = 0.7;
    // The comparison is exact, so it pins the order of the multiplications: the square first, then
    // its own square, then the product of both. Six factors multiplied left to right may round to
    // a different last bit.
    EXPECT_EQ(integer_power(x, 6), (x * x) * ((x * x) * (x * x)));
}

TEST(Ctp, Ctp1WorkedValues) {
    const Ctp1 p;
    const Values a = p.evaluate(std::vector<double>{0, 0});
    EXPECT_EQ(a.f[0], 0.0);
    EXPECT_EQ(a.f[1], 1.0);
    EXPECT_EQ(a.violation, 0.0);
    const auto ca = p.constraints(std::vector<double>{0, 0});
    EXPECT_NEAR(ca[0], -0.142, 1e-15);
    EXPECT_NEAR(ca[1], -0.272, 1e-15);
    const Values b = p.evaluate(std::vector<double>{1, 0});
    EXPECT_NEAR(b.f[1], 0.36787944117144233, 1e-16);
    // The violation is the sum of the positive constraint values: 0.13162 + 0.17414 = 0.30576.
    EXPECT_NEAR(b.violation, 0.30576, 1e-5);
    const auto cb = p.constraints(std::vector<double>{1, 0});
    EXPECT_NEAR(cb[0], 0.13162, 1e-5);
    EXPECT_NEAR(cb[1], 0.17414, 1e-5);
}

TEST(Ctp, WaveWorkedValues) {
    EXPECT_EQ(Ctp2{}.constraints(std::vector<double>{0, 0}), (std::vector<double>{0.0}));
    EXPECT_NEAR(Ctp2{}.constraints(std::vector<double>{1, 0})[0], 0.22123, 1e-5);
    EXPECT_NEAR(Ctp2{}.evaluate(std::vector<double>{1, 0}).violation, 0.22123, 1e-5);
    EXPECT_NEAR(Ctp6{}.constraints(std::vector<double>{0, 0})[0], 36.624, 1e-3);
    EXPECT_NEAR(Ctp7{}.constraints(std::vector<double>{1, 0})[0], -0.15442, 1e-5);
    EXPECT_EQ(Ctp7{}.evaluate(std::vector<double>{1, 0}).violation, 0.0);
    const auto c8 = Ctp8{}.constraints(std::vector<double>{1, 0});
    ASSERT_EQ(c8.size(), 2u);
    EXPECT_NEAR(c8[0], 14.0998, 1e-4);
    EXPECT_NEAR(c8[1], -0.15643, 1e-5);
    // The second constraint, at -0.15643, does not offset the first: only positive values enter
    // the sum.
    EXPECT_NEAR(Ctp8{}.evaluate(std::vector<double>{1, 0}).violation, 14.0998, 1e-4);
}

TEST(Ctp, CountsBoundsAndCitations) {
    EXPECT_EQ(Ctp1{}.constraint_count(), 2u);
    EXPECT_EQ(Ctp2{}.constraint_count(), 1u);
    EXPECT_EQ(Ctp7{}.constraint_count(), 1u);
    EXPECT_EQ(Ctp8{}.constraint_count(), 2u);
    EXPECT_EQ(Ctp5{}.gene_bounds(1).hi, 1.0);
    EXPECT_EQ(Ctp6{}.gene_bounds(1).hi, 10.0);
    EXPECT_EQ(Ctp8{}.gene_bounds(1).hi, 10.0);
    EXPECT_EQ(Ctp8{}.gene_bounds(0).hi, 1.0);
    EXPECT_FALSE(Ctp8{}.cite().url.has_value());
    EXPECT_EQ(Ctp1{}.cite().url, Ctp7{}.cite().url);
    EXPECT_TRUE(Ctp1{}.cite().url.has_value());
}

TEST(Ctp, Ctp1Front) {
    EXPECT_EQ(Ctp1{}.optimal_front(1)->values, (std::vector<double>{0, 1}));
    const Front f = *Ctp1{}.optimal_front(10);
    ASSERT_EQ(f.rows(), 10u);
    EXPECT_EQ(f.row(0)[0], 0.0);
    EXPECT_EQ(f.row(9)[0], 1.0);
    EXPECT_NEAR(f.row(9)[1], 0.5420189956751821, 1e-15);
    EXPECT_NEAR(Ctp1{}.ideal_point()->at(1), 0.5420189956751821, 1e-15);
    // Asking for no points still gives a front, one with zero rows, and not an empty optional.
    EXPECT_EQ(Ctp1{}.optimal_front(0)->rows(), 0u);
}

TEST(Ctp, TipFronts) {
    // CTP3's dense front is its 13 tips, each a segment of its own.
    const auto& tips = Ctp3::front();
    ASSERT_EQ(tips.size(), 13u);
    const Front ten = *Ctp3{}.optimal_front(10);
    // The picks are evenly spaced indices over the 13 tips, rounded: i * 12 / 9 gives 0, 1.33,
    // 2.67, 4 and so on, hence 0, 1, 3, 4. Both end tips are included.
    const std::vector<std::size_t> picked{0, 1, 3, 4, 5, 7, 8, 9, 11, 12};
    ASSERT_EQ(ten.rows(), picked.size());
    for (std::size_t i = 0; i < picked.size(); ++i) {
        EXPECT_EQ(ten.row(i)[0], tips[picked[i]][0]);
        EXPECT_EQ(ten.row(i)[1], tips[picked[i]][1]);
    }
    const Front twenty = *Ctp4{}.optimal_front(20);
    const auto& tips4 = Ctp4::front();
    ASSERT_EQ(twenty.rows(), 20u);
    std::size_t at = 0;
    for (std::size_t t = 0; t < 13; ++t) {
        // Twenty rows over 13 tips: the seven even-numbered tips come twice and the six odd ones
        // once, 14 + 6 = 20, with repeats next to each other.
        const std::size_t times = t % 2 == 0 ? 2 : 1;
        for (std::size_t k = 0; k < times; ++k, ++at) EXPECT_EQ(twenty.row(at)[0], tips4[t][0]);
    }
}

TEST(Ctp, DenseFrontsAndPoints) {
    const std::vector<std::optional<Front>> fronts = {
        Ctp2{}.optimal_front(30), Ctp5{}.optimal_front(30), Ctp6{}.optimal_front(30),
        Ctp7{}.optimal_front(30), Ctp8{}.optimal_front(30)};
    for (const auto& f : fronts) {
        ASSERT_EQ(f->rows(), 30u);
        for (std::size_t r = 1; r < f->rows(); ++r) {
            // Rows run from low to high first objective. Equality is allowed because a short
            // segment can be repeated to fill the requested count.
            EXPECT_LE(f->row(r - 1)[0], f->row(r)[0]);
            EXPECT_GE(f->row(r - 1)[1], f->row(r)[1]);
        }
    }
    const auto& dense = Ctp2::front();
    // Since the dense front is sorted, its first point has the least first objective and its last
    // point the least second one; the nadir takes the opposite ends.
    EXPECT_EQ(*Ctp2{}.ideal_point(), (Point{dense.front()[0], dense.back()[1]}));
    EXPECT_EQ(*Ctp2{}.nadir_point(), (Point{dense.back()[0], dense.front()[1]}));
    // Every dense point is feasible within the sampler's tolerance.
    for (const Point2& p : dense) {
        for (const Wave& w : Ctp2::waves()) EXPECT_LE(w.value(p[0], p[1]), 1e-10);
    }
    // The same object on every call.
    EXPECT_EQ(&Ctp2::front(), &Ctp2::front());
}

TEST(Ctp, Spread) {
    EXPECT_TRUE(spread({}, 5, 0.01).empty());
    const std::vector<Point2> line{{0, 1}, {0.005, 0.995}, {0.01, 0.99}, {0.015, 0.985}};
    EXPECT_TRUE(spread(line, 0, 0.01).empty());
    // Neighbours are about 0.007 apart, below the 0.01 gap, so all four points form one segment,
    // and a single pick from one segment is its last point.
    EXPECT_EQ(spread(line, 1, 0.01), (std::vector<Point2>{line.back()}));
    const auto two = spread(line, 2, 0.01);
    EXPECT_EQ(two, (std::vector<Point2>{line.front(), line.back()}));
    // Two segments and one point: the first segment's first point.
    const std::vector<Point2> split{{0, 1}, {0.001, 0.999}, {0.5, 0.5}, {0.501, 0.499}};
    EXPECT_EQ(spread(split, 1, 0.01), (std::vector<Point2>{split.front()}));
    const auto four = spread(split, 4, 0.01);
    EXPECT_EQ(four, split);
    // More points than exist are still delivered in full, by repeating some.
    EXPECT_EQ(spread(split, 7, 0.01).size(), 7u);
}

}  // namespace

}  // namespace test_ctp
