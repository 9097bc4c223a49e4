/*
 * Checks classic multi-objective problems against values that can mostly be worked out by hand:
 * scores at chosen genes, constraint values, ideal and nadir points, and sampled optimal fronts.
 * Many score checks go through a helper that flattens objectives and violation into one vector;
 * others call the problem directly. Fronts are compared as flat, row-by-row lists, so three points
 * with two objectives give six numbers. Equality is exact unless a tolerance is written out.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "math.hpp"
#include "multi/problems/classic.hpp"

namespace test_mo_classic {

namespace {

using namespace brenvald::multi::problems;
using namespace brenvald::multi::problems::classic;
using brenvald::Bug;

// The violation goes after the objectives, so its index equals the objective count: [2] for two
// objectives, [3] for three. A feasible result ends in 0.
template <class P>
std::vector<double> scores(const P& p, const std::vector<double>& x) {
    const auto s = Boxed<P>(p).evaluate_genes(x);
    std::vector<double> out(s.values().begin(), s.values().end());
    out.push_back(s.violation());
    return out;
}

TEST(MoClassic, Unconstrained) {
    EXPECT_EQ(scores(Schaffer1{}, {1}), (std::vector<double>{1, 1, 0}));
    EXPECT_EQ(scores(Schaffer2{}, {1}), (std::vector<double>{-1, 16, 0}));
    EXPECT_EQ(scores(Schaffer2{}, {3}), (std::vector<double>{1, 4, 0}));
    EXPECT_EQ(scores(Schaffer2{}, {4}), (std::vector<double>{0, 1, 0}));
    // The objective is the negated gene on this branch, so a gene of 0 could come out as -0.0.
    // EXPECT_EQ treats -0.0 and 0.0 as equal, hence the separate sign-bit check.
    const auto zero = scores(Schaffer2{}, {0});
    EXPECT_EQ(zero, (std::vector<double>{0, 25, 0}));
    EXPECT_FALSE(std::signbit(zero[0]));
    EXPECT_TRUE(Boxed<Schaffer2>(Schaffer2{}).evaluate_genes(std::vector<double>{NAN}).is_failed());
    // With all genes at 1/√3 the second exponent is 3·(2/√3)² = 4, giving 1 - e^-4 ≈ 0.98168,
    // while the first exponent is 0.
    const double c = 1.0 / std::sqrt(3.0);
    EXPECT_EQ(scores(FonsecaFleming(3), {c, c, c}), (std::vector<double>{0, 0.9816843611112658, 0}));
    // An empty gene list is accepted even though the object was built for 3 variables: the sum is
    // empty, so the result is 1 - e^0 = 0.
    EXPECT_EQ(scores(FonsecaFleming(3), {}), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(scores(Kursawe(3), {0, 0, 0}), (std::vector<double>{-20, 0, 0}));
    EXPECT_EQ(scores(Kursawe(3), {}), (std::vector<double>{0, 0, 0}));
    // The first objective sums over neighbouring genes; a single gene forms no pair, so the sum
    // stays 0.
    EXPECT_EQ(scores(Kursawe(3), {0.5})[0], 0);
    EXPECT_EQ(scores(Poloni{}, {1, 2}), (std::vector<double>{1, 25, 0}));
    EXPECT_EQ(*Kursawe(3).ideal_point(), (Point{-20, -11.627286837138845}));
    EXPECT_EQ(*Kursawe(3).nadir_point(), (Point{-14.435463549038639, 0}));
    const double fon = 1.0 - brenvald::math::exp(-4.0);
    EXPECT_EQ(*FonsecaFleming(5).nadir_point(), (Point{fon, fon}));
    EXPECT_EQ(*Viennet2{}.ideal_point(), (Point{3, -17, -13}));
    EXPECT_EQ(scores(Viennet1{}, {0, 1}), (std::vector<double>{0, 5, 4, 0}));
}

TEST(MoClassic, UnconstrainedFronts) {
    EXPECT_EQ(Schaffer1{}.optimal_front(1)->values, (std::vector<double>{0, 4}));
    EXPECT_EQ(Schaffer1{}.optimal_front(3)->values, (std::vector<double>{0, 4, 1, 1, 4, 0}));
    const double e4 = 1.0 - brenvald::math::exp(-4.0);
    EXPECT_EQ(FonsecaFleming(3).optimal_front(2)->values, (std::vector<double>{0, e4, e4, 0}));
    EXPECT_EQ(FonsecaFleming(3).optimal_front(0)->rows(), 0u);
    EXPECT_EQ(Schaffer2{}.optimal_front(1)->values, (std::vector<double>{-1, 16}));
    // The front has two pieces. Both points fall on the first, which is sampled without its far
    // end: (0, 9) there would be dominated by (0, 1), where the second piece starts.
    EXPECT_EQ(Schaffer2{}.optimal_front(2)->values, (std::vector<double>{-1, 16, -0.5, 12.25}));
    EXPECT_EQ(Schaffer2{}.optimal_front(3)->values,
              (std::vector<double>{-1, 16, -0.5, 12.25, 0, 1}));
    const auto ten = Schaffer2{}.optimal_front(10).value();
    EXPECT_EQ(ten.rows(), 10u);
    EXPECT_EQ(ten.row(9)[0], 1.0);
    EXPECT_EQ(ten.row(9)[1], 0.0);
    EXPECT_LT(ten.row(7)[0], 0.0 + 1e-12);
    EXPECT_EQ(ten.row(8)[0], 0.0);
    // Viennet1 is sampled as a triangular grid: requests up to 3 return the three corners, and a
    // request for 4 jumps to the next triangular number, 6.
    for (std::size_t n : {0u, 1u, 2u, 3u}) {
        EXPECT_EQ(Viennet1{}.optimal_front(n)->values,
                  (std::vector<double>{2, 3, 2, 4, 1, 4, 0, 5, 4}));
    }
    EXPECT_EQ(Viennet1{}.optimal_front(4)->rows(), 6u);
    // These return an empty optional, which differs from the present front with zero rows that a
    // request for 0 points gives.
    EXPECT_FALSE(Kursawe(3).optimal_front(5));
    EXPECT_FALSE(Poloni{}.optimal_front(5));
    EXPECT_FALSE(Viennet2{}.optimal_front(5));
    EXPECT_FALSE(Viennet3{}.optimal_front(5));
}

TEST(MoClassic, Constrained) {
    EXPECT_EQ(scores(Bnh{}, {0, 0}), (std::vector<double>{0, 50, 0}));
    EXPECT_EQ(scores(Bnh{}, {5, 5}), (std::vector<double>{200, 0, 0}));
    EXPECT_EQ(Bnh{}.constraints(std::vector<double>{10, 0})[0], 0);
    EXPECT_EQ(scores(Bnh{}, {30, 30})[2], 1500);
    EXPECT_EQ(scores(Srn{}, {-2.5, 2.5}), (std::vector<double>{24.5, -24.75, 0}));
    EXPECT_EQ(scores(Tnk{}, {1, 1})[2], 0);
    // At (0.5, 0.5) the first constraint is 1 + 0.1·cos(4π) - 0.5 = 0.6 and the second is -0.5. A
    // satisfied constraint does not offset a broken one, so the violation stays 0.6.
    EXPECT_NEAR(scores(Tnk{}, {0.5, 0.5})[2], 0.6, 1e-12);
    EXPECT_EQ(Tnk{}.constraints(std::vector<double>{0.5, 0.5})[1], -0.5);
    EXPECT_EQ(scores(Osy{}, {5, 1, 5, 0, 5, 0}), (std::vector<double>{-274, 76, 0}));
    EXPECT_EQ(Osy{}.constraints(std::vector<double>{5, 1, 5, 0, 5, 0}),
              (std::vector<double>{-4, 0, -6, 0, 0, 0}));
    const auto c = scores(Constr{}, {0.1, 0});
    EXPECT_EQ(c[0], 0.1);
    EXPECT_EQ(c[1], 10);
    EXPECT_NEAR(c[2], 5.2, 1e-12);
    EXPECT_EQ(scores(Constr{}, {1, 0}), (std::vector<double>{1, 1, 0}));
    // CONSTR at x1 = 0: an infinite objective passes, 0/0 fails.
    EXPECT_EQ(scores(Constr{}, {0, 0})[1], HUGE_VAL);
    EXPECT_TRUE(Boxed<Constr>(Constr{}).evaluate_genes(std::vector<double>{0, -1}).is_failed());
    // A NaN constraint value is the failed score.
    EXPECT_TRUE(Boxed<Bnh>(Bnh{}).evaluate_genes(std::vector<double>{0, NAN}).is_failed());
    EXPECT_EQ(Osy{}.constraint_count(), 6u);
    // A direct call with the wrong number of genes throws Bug; it does not return a failed score.
    EXPECT_THROW(Osy{}.evaluate(std::vector<double>{1, 2, 3}), Bug);
    EXPECT_THROW(Schaffer1{}.evaluate(std::vector<double>{}), Bug);
}

TEST(MoClassic, ConstrainedFronts) {
    EXPECT_EQ(Bnh{}.optimal_front(3)->values, (std::vector<double>{0, 50, 50, 12.5, 200, 0}));
    EXPECT_EQ(Constr{}.optimal_front(1)->values, (std::vector<double>{0.3888888888888889, 9}));
    const auto c10 = Constr{}.optimal_front(10).value();
    EXPECT_EQ(c10.rows(), 10u);
    EXPECT_EQ(c10.row(9)[0], 0.6666666666666666);
    EXPECT_EQ(c10.row(9)[1], 1.5);
    const auto osy = Osy{}.optimal_front(50).value();
    EXPECT_EQ(osy.row(0)[0], -274);
    EXPECT_EQ(osy.row(0)[1], 76);
    EXPECT_EQ(osy.row(49)[0], -42);
    EXPECT_EQ(osy.row(49)[1], 4);
    const auto srn = Srn{}.optimal_front(20).value();
    EXPECT_EQ(srn.rows(), 20u);
    const auto tnk = Tnk{}.optimal_front(5).value();
    EXPECT_EQ(tnk.rows(), 5u);
    EXPECT_NEAR(tnk.row(0)[0], 0.0417, 1e-4);
    EXPECT_NEAR(tnk.row(4)[1], 0.0417, 1e-4);
    for (std::size_t i = 0; i < tnk.rows(); ++i) {
        const auto g = Tnk{}.constraints(tnk.row(i));
        // Sampled points must lie on the boundary of the first constraint and still satisfy the
        // second.
        EXPECT_NEAR(g[0], 0.0, 1e-12);
        EXPECT_LE(g[1], 1e-12);
    }
    EXPECT_EQ(Tnk{}.optimal_front(0)->rows(), 0u);
    // This is the angle at which the front ends: tan(0.0401) ≈ 0.041664 / 1.038450, the ideal and
    // nadir coordinates checked next.
    EXPECT_NEAR(tnk_angle(), 0.0400999556711, 1e-12);
    EXPECT_NEAR((*Tnk{}.ideal_point())[0], 0.041664126903727, 1e-15);
    EXPECT_NEAR((*Tnk{}.nadir_point())[1], 1.038449837434349, 1e-15);
}

TEST(MoClassic, Panics) {
    EXPECT_THROW(FonsecaFleming(0), Bug);
    EXPECT_THROW(Kursawe(1), Bug);
    EXPECT_NO_THROW(Kursawe(2));
    EXPECT_EQ(Schaffer1{}.representation().bounds().size(), 1u);
    EXPECT_EQ(Osy{}.representation().bounds()[2], (Range{1, 5}));
    EXPECT_EQ(Constr{}.gene_bounds(0), (Range{0.1, 1}));
}

}  // namespace

}  // namespace test_mo_classic
