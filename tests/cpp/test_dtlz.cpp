/*
 * Pins the numeric behaviour of the DTLZ benchmark problems: point lattices, front samplers, shape
 * functions, then the problems with their variants and constrained members. Tests build a problem
 * from an objective count and a gene count, evaluate a hand-chosen genome and compare the
 * objectives with worked values. Most comparisons are exact, so reordering floating-point
 * operations in the library can fail a test even when the mathematics is unchanged. The tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bug_text.hpp"
#include "math.hpp"
#include "multi/problems/dtlz.hpp"
#include "multi/problems/dtlz_constrained.hpp"
#include "multi/problems/dtlz_variants.hpp"

namespace test_dtlz {

namespace {

using namespace brenvald::multi::problems;
using namespace brenvald::multi::problems::dtlz;
using namespace brenvald::multi::problems::dtlz_variants;
using namespace brenvald::multi::problems::dtlz_constrained;
using brenvald::Bug;
namespace math = brenvald::math;

template <class P>
std::vector<double> objectives_of(const P& p, const std::vector<double>& x) {
    // Copies just the first p.objectives() entries, so further slots in v.f never enter a
    // comparison.
    const Values v = p.evaluate(x);
    return std::vector<double>(v.f.begin(), v.f.begin() + p.objectives());
}

// Position genes followed by `k` distance genes of `d`.
std::vector<double> genome(std::vector<double> position, std::size_t k, double d) {
    // The position vector is taken by value, so appending here leaves the caller's genes
    // untouched.
    position.insert(position.end(), k, d);
    return position;
}

TEST(DtlzLattice, Sizes) {
    // The size is the binomial C(h + m - 1, m - 1): 4 divisions in 6 objectives give C(9, 5) =
    // 126.
    EXPECT_EQ(lattice_size(1, 3), 3u);
    EXPECT_EQ(lattice_size(4, 6), 126u);
    // C(2^40 + 5, 5) is near 2^200 / 120, far beyond 64 bits, so the result saturates instead of
    // wrapping.
    EXPECT_EQ(lattice_size(std::uint64_t{1} << 40, 6), UINT64_MAX);
    // The smallest division count whose lattice holds the requested points: for 3 objectives, 2
    // divisions give 6 points and 3 give 10, so a request for 7 needs 3. The result for one point
    // is 1, not 0.
    EXPECT_EQ(divisions_for(7, 3), 3u);
    EXPECT_EQ(divisions_for(11, 4), 3u);
    EXPECT_EQ(divisions_for(1, 5), 1u);
    EXPECT_EQ(lattice(0, 3).rows(), 0u);
    // With two objectives the requested count is met exactly, even for one point. From three
    // objectives on, the whole lattice is returned, so 7 becomes 10 rows below.
    EXPECT_EQ(lattice(1, 2).values, (std::vector<double>{0, 1}));
    EXPECT_EQ(lattice(2, 2).values, (std::vector<double>{0, 1, 1, 0}));
    EXPECT_EQ(lattice(7, 3).rows(), 10u);
    EXPECT_EQ(lattice(11, 4).rows(), 20u);
}

TEST(DtlzFronts, Samplers) {
    // Rows are stored flat, one after another, and each sums to 0.5.
    EXPECT_EQ(linear_front(5, 2).values,
              (std::vector<double>{0, 0.5, 0.125, 0.375, 0.25, 0.25, 0.375, 0.125, 0.5, 0}));
    EXPECT_EQ(linear_front(1, 3).values, (std::vector<double>{0, 0, 0.5, 0, 0.5, 0, 0.5, 0, 0}));
    const auto s = spherical_front(5, 2).values;
    EXPECT_EQ(s.size(), 10u);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 1);
    // The middle lattice point (0.5, 0.5) divided by its length lands on the unit circle.
    EXPECT_EQ(s[4], 0.7071067811865475);
    EXPECT_EQ(s[5], 0.7071067811865475);
    EXPECT_EQ(s[8], 1);
    EXPECT_EQ(s[9], 0);
    EXPECT_EQ(spherical_front(1, 3).values, (std::vector<double>{0, 0, 1, 0, 1, 0, 1, 0, 0}));
    EXPECT_EQ(spherical_front(0, 4).rows(), 0u);
    EXPECT_EQ(curve_front(1, 2).values, (std::vector<double>{1, 0}));
    // The second of two points sits at angle pi/2, whose rounded cosine is a tiny positive number,
    // hence the comparison with math::cos rather than 0.
    EXPECT_EQ(curve_front(2, 2).values[2], math::cos(1.5707963267948966));
    EXPECT_EQ(curve_front(2, 2).values[3], 1);
    EXPECT_EQ(curve_front(1, 3).values,
              (std::vector<double>{math::cos(0.7853981633974483), math::sin(0.7853981633974483),
                                   0}));
    EXPECT_EQ(*curve_nadir(2), (Point{1, 1}));
    EXPECT_EQ(*curve_nadir(3), (Point{0.7071067811865476, 0.7071067811865475, 1}));
    // Beyond three objectives the curve has no nadir to report, and the optional is empty.
    EXPECT_FALSE(curve_nadir(4));
}

TEST(DtlzFronts, Dtlz7Values) {
    // The values cover two intervals, [0, l1] and the one of length l2 ending at u. The first
    // takes the larger half of the count and includes both ends once it has two points; the second
    // leaves out its lower end u - l2. Five points split 3 and 2: 0, l1 / 2, l1, then u - l2 / 2,
    // u.
    constexpr double l1 = 0.2514118360889171, u = 0.8594008566447239, l2 = 0.22777432594466263;
    EXPECT_EQ(dtlz7_values(1), (std::vector<double>{0}));
    EXPECT_EQ(dtlz7_values(2), (std::vector<double>{0, u}));
    EXPECT_EQ(dtlz7_values(3), (std::vector<double>{0, l1, u}));
    EXPECT_EQ(dtlz7_values(4), (std::vector<double>{0, l1, u - l2 / 2, u}));
    EXPECT_EQ(dtlz7_values(5), (std::vector<double>{0, l1 / 2, l1, u - l2 / 2, u}));
}

TEST(DtlzShapes, Spherical) {
    std::vector<double> f(3);
    spherical(std::vector<double>{0.5, 0.5}, 1.0, 1.0, f);
    EXPECT_EQ(f[2], math::sin(3.141592653589793 * 0.5 * 0.5));
    // Exactly 1.0 uses the genes; any other exponent, NaN included, the power.
    std::vector<double> g(2);
    spherical(std::vector<double>{0.5}, 1.0, NAN, g);
    EXPECT_TRUE(std::isnan(g[0]));
    std::vector<double> c(3);
    // With the distance term 0, every angle after the first is pi/4 whatever its gene, so 0.9 has
    // no effect.
    curve(std::vector<double>{0, 0.9}, 0.0, c);
    EXPECT_EQ(c[0], math::cos(0.7853981633974483));
}

TEST(Dtlz, WorkedValues) {
    // Distance genes at 0.5 make the distance term 0, leaving 0.5 * 0.5 * 0.5, the same again, and
    // 0.5 * (1 - 0.5) = 0.25.
    EXPECT_EQ(objectives_of(Dtlz1(3, 7), std::vector<double>(7, 0.5)),
              (std::vector<double>{0.125, 0.125, 0.25}));
    EXPECT_EQ(objectives_of(Dtlz2(2, 11), genome({0}, 10, 0.5)), (std::vector<double>{1, 0}));
    EXPECT_EQ(objectives_of(Dtlz2(2, 11), genome({1}, 10, 0.5)),
              (std::vector<double>{6.123233995736766e-17, 1}));
    const auto d3 = objectives_of(Dtlz3(2, 2), std::vector<double>{0, 0});
    // One distance gene at 0 gives 100 * (1 + 0.25 - cos(-10 pi)) = 25, so the radius is 26, up to
    // rounding in the cosine.
    EXPECT_NEAR(std::hypot(d3[0], d3[1]), 26.0, 1e-9);
    const auto d4 = objectives_of(Dtlz4(2, 11), genome({0.5}, 10, 0.5));
    EXPECT_EQ(d4[0], 1.0);
    // The exponent 100 shrinks the gene to 0.5^100, about 7.9e-31, so the angle is almost 0.
    EXPECT_LT(d4[1], 1e-29);
    EXPECT_EQ(objectives_of(Dtlz5(3, 12), genome({0, 0.3}, 10, 0.5)),
              (std::vector<double>{0.7071067811865476, 0.7071067811865475, 0}));
    EXPECT_EQ(objectives_of(Dtlz6(3, 12), genome({0, 0.3}, 10, 0.0)),
              (std::vector<double>{0.7071067811865476, 0.7071067811865475, 0}));
    // No distance genes: radius 1, and DTLZ7's last objective is NaN.
    EXPECT_EQ(objectives_of(Dtlz2(3, 3), std::vector<double>{0, 0}),
              (std::vector<double>{1, 0, 0}));
    EXPECT_TRUE(std::isnan(Dtlz7(3, 3).evaluate(std::vector<double>{0.1, 0.2}).f[2]));
    // DTLZ7 with zero distance genes matches its front formula at R = 2.
    const auto d7 = objectives_of(Dtlz7(2, 21), genome({0}, 20, 0.0));
    EXPECT_EQ(d7, (std::vector<double>{0, 4}));
}

TEST(Dtlz, FrontsAndPoints) {
    // Dereferencing relies on a front existing; DTLZ5 with four objectives, below, yields an empty
    // optional instead.
    EXPECT_EQ(Dtlz1(2, 6).optimal_front(1)->values, (std::vector<double>{0, 0.5}));
    EXPECT_EQ(Dtlz2(4, 13).optimal_front(11)->rows(), 20u);
    EXPECT_EQ(Dtlz5(2, 11).optimal_front(3)->values,
              (std::vector<double>{1, 0, math::cos(0.7853981633974483),
                                   math::sin(0.7853981633974483), 6.123233995736766e-17, 1}));
    EXPECT_FALSE(Dtlz5(4, 13).optimal_front(3));
    EXPECT_FALSE(Dtlz6(4, 13).nadir_point());
    EXPECT_EQ(*Dtlz6(4, 13).ideal_point(), (Point{0, 0, 0, 0}));
    const auto d7 = Dtlz7(2, 21).optimal_front(4)->values;
    EXPECT_EQ(d7, (std::vector<double>{0, 4, 0.2514118360889171, 3.5731943350767637,
                                       0.7455136936723925, 2.7500825526031534,
                                       0.8594008566447239, 2.3070043655015775}));
    const auto f9 = Dtlz7(3, 22).optimal_front(5).value();
    // Three objectives use a square grid over the first two: 5 points need 3 x 3 = 9 rows and 10
    // need 4 x 4 = 16. The second coordinate varies fastest.
    EXPECT_EQ(f9.rows(), 9u);
    EXPECT_EQ(f9.row(0)[2], 6.0);
    EXPECT_EQ(f9.row(1)[1], 0.2514118360889171);
    EXPECT_EQ(f9.row(3)[0], 0.2514118360889171);
    EXPECT_EQ(Dtlz7(3, 22).optimal_front(10)->rows(), 16u);
    EXPECT_EQ(Dtlz7(3, 22).optimal_front(1)->values, (std::vector<double>{0, 0, 6}));
    EXPECT_EQ(*Dtlz7(2, 21).ideal_point(), (Point{0, 2.3070043655015775}));
    // Each of the five free coordinates lowers the last objective from 2 * 6 = 12 by about 1.693,
    // leaving about 3.535.
    EXPECT_EQ((*Dtlz7(6, 25).ideal_point())[5], 3.5350218275078866);
    EXPECT_EQ(*Dtlz7(2, 21).nadir_point(), (Point{0.8594008566447239, 4}));
    EXPECT_EQ(*Dtlz1(3, 7).nadir_point(), (Point{0.5, 0.5, 0.5}));
    EXPECT_EQ(*Dtlz4(3, 12).nadir_point(), (Point{1, 1, 1}));
}

TEST(Dtlz, Panics) {
    EXPECT_THROW(Dtlz1(3, 2), Bug);
    EXPECT_THROW(Dtlz2(7, 20), Bug);
    // Three objectives need at least two position genes, so one gene panics.
    EXPECT_THROW(Dtlz2(3, 12).evaluate(std::vector<double>{0.5}), Bug);
    EXPECT_THROW(Dtlz8(2, 20), Bug);
    EXPECT_THROW(Dtlz9(3, 2), Bug);
    EXPECT_THROW(ConvexDtlz2(3, 2), Bug);
    EXPECT_THROW(ScaledDtlz1(3, 7).with_factor(0.0), Bug);
    EXPECT_THROW(ScaledDtlz1(3, 7).with_factor(-1.0), Bug);
    EXPECT_THROW(ScaledDtlz1(3, 7).with_factor(HUGE_VAL), Bug);
    EXPECT_THROW(ScaledDtlz1(3, 7).with_factor(NAN), Bug);
    // The smallest positive subnormal is still accepted: the rule is finite and above zero, with
    // no lower threshold.
    EXPECT_EQ(ScaledDtlz1(3, 7).with_factor(5e-324).factor(), 5e-324);
    EXPECT_EQ(bug_text([] { ScaledDtlz2(3, 12).with_factor(-1.0); }),
              "Scaled DTLZ2's scaling factor is finite and positive, not -1");
    EXPECT_EQ(bug_text([] { Dtlz8(2, 20); }), "DTLZ8 needs at least 3 objectives");
}

TEST(DtlzVariants, WorkedValues) {
    EXPECT_EQ(objectives_of(ConvexDtlz2(3, 12), genome({0, 0}, 10, 0.5)),
              (std::vector<double>{1, 0, 0}));
    // The leading objective is raised to the fourth power and the last is squared, so the middle
    // point becomes about (0.25, 0.5).
    EXPECT_EQ(ConvexDtlz2(2, 11).optimal_front(3)->values,
              (std::vector<double>{0, 1, 0.2499999999999999, 0.4999999999999999, 1, 0}));
    EXPECT_EQ(ConvexDtlz2(2, 11).optimal_front(1)->values, (std::vector<double>{0, 1}));
    // Each DTLZ1 objective is subtracted from 0.5 here, turning (0, 0, 0.5) into (0.5, 0.5, 0).
    EXPECT_EQ(objectives_of(InvertedDtlz1(3, 7), genome({0, 0}, 5, 0.5)),
              (std::vector<double>{0.5, 0.5, 0}));
    EXPECT_EQ(InvertedDtlz1(2, 6).optimal_front(3)->values,
              (std::vector<double>{0.5, 0, 0.25, 0.25, 0, 0.5}));
    EXPECT_EQ(InvertedDtlz1(2, 6).optimal_front(1)->values, (std::vector<double>{0.5, 0}));
    EXPECT_EQ(InvertedDtlz1(3, 7).optimal_front(1)->values,
              (std::vector<double>{0.5, 0.5, 0, 0.5, 0, 0.5, 0, 0.5, 0.5}));
    const auto s2 = objectives_of(ScaledDtlz2(3, 12), genome({1, 0}, 10, 0.5));
    EXPECT_EQ(s2[1], 0);
    EXPECT_EQ(s2[2], 100);
    EXPECT_LT(s2[0], 1e-16);
    // Objective i is multiplied by factor^i, counting from 0: the plain values 0.125 and 0.375
    // become 0.125 and 3.75.
    EXPECT_EQ(objectives_of(ScaledDtlz1(2, 6), genome({0.25}, 5, 0.5)),
              (std::vector<double>{0.125, 3.75}));
    EXPECT_EQ(ScaledDtlz1(3, 7).factor(), 10.0);
    // The default factor depends on the objective count; at six objectives it is 3, so the largest
    // scale is 3^5 = 243.
    EXPECT_EQ(ScaledDtlz1(6, 10).factor(), 3.0);
    EXPECT_EQ(*ScaledDtlz2(6, 15).nadir_point(), (Point{1, 3, 9, 27, 81, 243}));
    EXPECT_EQ(*ScaledDtlz1(6, 10).nadir_point(), (Point{0.5, 1.5, 4.5, 13.5, 40.5, 121.5}));
    EXPECT_EQ(ScaledDtlz1(2, 6).optimal_front(3)->values,
              (std::vector<double>{0, 5, 0.25, 2.5, 0.5, 0}));
    // Factor 1: the base problem.
    const auto one = ScaledDtlz2(3, 12).with_factor(1.0);
    EXPECT_EQ(one.optimal_front(7)->values, Dtlz2(3, 12).optimal_front(7)->values);
    EXPECT_EQ(objectives_of(one, genome({0.3, 0.6}, 10, 0.2)),
              objectives_of(Dtlz2(3, 12), genome({0.3, 0.6}, 10, 0.2)));
}

TEST(DtlzConstrained, Dtlz8) {
    const Dtlz8 p(3, 30);
    const Values zero = p.evaluate(std::vector<double>(30, 0.0));
    // A constraint value above zero is a breach, and the violation adds up the breaches: 1 + 1 + 1
    // = 3.
    EXPECT_EQ(zero.violation, 3.0);
    EXPECT_EQ(p.constraints(std::vector<double>(30, 0.0)), (std::vector<double>{1, 1, 1}));
    std::vector<double> x(30, 0.125);
    for (std::size_t i = 20; i < 30; ++i) x[i] = 0.5;
    const Values v = p.evaluate(x);
    EXPECT_EQ(objectives_of(p, x), (std::vector<double>{0.125, 0.125, 0.5}));
    EXPECT_EQ(v.violation, 0.0);
    // The first two are 1 - 0.5 - 4 * 0.125 = 0, exactly on the boundary; the last is 1 - 2 * 0.5
    // - 0.25 = -0.25. Slack does not offset a breach elsewhere.
    EXPECT_EQ(p.constraints(x), (std::vector<double>{0, 0, -0.25}));
    const double b = 0.16666666666666669;
    // Even a request for one point returns the corner points. At (b, b, 1/3) all three constraints
    // are met with equality, since 4/6 + 1/3 = 1 and 2/3 + 2/6 = 1.
    EXPECT_EQ(p.optimal_front(1)->values,
              (std::vector<double>{0, 0, 1, 0.25, 0.75, 0, 0.5, 0.5, 0, b, b, 0.3333333333333333,
                                   0.75, 0.25, 0}));
    EXPECT_EQ(Dtlz8(4, 40).optimal_front(1)->values,
              (std::vector<double>{0, 0, 0, 1, 0.25, 0.75, 0.75, 0, 0.5, 0.5, 0.5, 0, b, b, b,
                                   0.3333333333333333, 0.75, 0.25, 0.75, 0, 0.75, 0.75, 0.25, 0}));
    EXPECT_EQ(p.optimal_front(100)->rows(), 109u);
    EXPECT_EQ(Dtlz8(6, 60).optimal_front(20)->rows(), 20u);
    EXPECT_EQ(Dtlz8(4, 40).optimal_front(20)->rows(), 25u);
    EXPECT_EQ(p.optimal_front(0)->rows(), 0u);
    EXPECT_EQ(*p.nadir_point(), (Point{0.75, 0.75, 1}));
    EXPECT_EQ(p.constraint_count(), 3u);
    // L = 10, M = 3: the last block of four genes is divided by 3.
    std::vector<double> ten(10, 0.0);
    for (std::size_t i = 6; i < 10; ++i) ten[i] = 0.75;
    // The block sums to 3.0, giving 1.0 where a mean over four genes would give 0.75.
    EXPECT_EQ(Dtlz8(3, 10).evaluate(ten).f[2], 1.0);
}

TEST(DtlzConstrained, Dtlz9) {
    const Dtlz9 p(3, 30);
    // Each constraint is 1 minus the squares of the last objective and one other, so all-zero
    // genes breach both by 1.
    EXPECT_EQ(p.evaluate(std::vector<double>(30, 0.0)).violation, 2.0);
    const Values ones = p.evaluate(std::vector<double>(30, 1.0));
    // Objectives here are sums of powered genes, not means as in DTLZ8, so ten ones give 10.
    EXPECT_EQ(objectives_of(p, std::vector<double>(30, 1.0)), (std::vector<double>{10, 10, 10}));
    EXPECT_EQ(ones.violation, 0.0);
    EXPECT_EQ(p.constraint_count(), 2u);
    EXPECT_EQ(p.constraints(std::vector<double>(30, 0.0)), (std::vector<double>{1, 1}));
    EXPECT_EQ(p.optimal_front(1)->values, (std::vector<double>{1, 1, 0}));
    const auto two = p.optimal_front(2)->values;
    // At the far end of the arc the leading objectives share one cosine of pi/2, tiny but not 0.
    EXPECT_EQ(two[3], 6.123233995736766e-17);
    EXPECT_EQ(two[4], 6.123233995736766e-17);
    EXPECT_EQ(two[5], 1);
    // A negative gene: NaN objective, NaN constraint values, the failed score.
    std::vector<double> bad(30, 0.5);
    // Gene 0 feeds the first objective, so the NaN from its fractional power reaches constraint 0.
    bad[0] = -1;
    EXPECT_TRUE(Boxed<Dtlz9>(p).evaluate_genes(bad).is_failed());
    EXPECT_TRUE(std::isnan(p.constraints(bad)[0]));
}

}  // namespace

}  // namespace test_dtlz
