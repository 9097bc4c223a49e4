// The MW suite: distance functions, worked values of the problems, the
// sampled fronts of MW4, MW8 and MW14, and the once-computed dense fronts of
// the two-objective problems.
#include "multi/problems/mw.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bug_text.hpp"
#include "multi_check.hpp"

namespace test_mw {

namespace {

using namespace brenvald::multi::problems;
using namespace brenvald::multi::problems::mw;
using brenvald::Bug;

// Tests a suite of constrained multi-objective problems from the bottom up: first the distance
// functions, then whole evaluations worked by hand, then the optimal fronts, and finally shared
// use by several threads. The list built here boxes the problems whose constructors take just a
// variable count, so one loop can check them through a common interface. MW4, MW8 and MW14 take an
// objective count too, so they have front tests of their own and join the list for the row test.
// The dense fronts are shared by all instances of a problem type, whatever their variable count.
std::vector<OwnedMulti> two_objective(std::size_t n) {
    std::vector<OwnedMulti> out;
    out.push_back(try_boxed(Mw1(n), 2));
    out.push_back(try_boxed(Mw2(n), 2));
    out.push_back(try_boxed(Mw3(n), 2));
    out.push_back(try_boxed(Mw5(n), 2));
    out.push_back(try_boxed(Mw6(n), 2));
    out.push_back(try_boxed(Mw7(n), 2));
    out.push_back(try_boxed(Mw9(n), 2));
    out.push_back(try_boxed(Mw10(n), 2));
    out.push_back(try_boxed(Mw11(n), 2));
    out.push_back(try_boxed(Mw12(n), 2));
    out.push_back(try_boxed(Mw13(n), 2));
    return out;
}

TEST(Mw, DistanceFunctions) {
    // With one gene there are no distance genes, so the sum is empty and g is exactly 1. The same
    // holds below for two genes and three objectives.
    const std::vector<double> one = {0.3};
    EXPECT_EQ(g1(one, 2), 1.0);
    EXPECT_EQ(g2(one), 1.0);
    EXPECT_EQ(g3(one), 1.0);
    EXPECT_EQ(g1(std::vector<double>{0.2, 0.4}, 3), 1.0);
    // Every gene after the first sits at its target i/n. The first is a position gene, so its 0.9
    // has no effect on g.
    EXPECT_EQ(g2(std::vector<double>{0.9, 1.0 / 4, 2.0 / 4, 3.0 / 4}), 1.0);
    std::vector<double> x = {0.1, 0, 0, 0};
    // The target of each gene depends on the one before it, so the optimum has to be built in
    // order: 0.1 gives 1 - 0.16 = 0.84, which gives 1 - 0.1156 = 0.8844, and so on.
    for (std::size_t i = 1; i < x.size(); ++i) x[i] = 1 - (x[i - 1] - 0.5) * (x[i - 1] - 0.5);
    EXPECT_NEAR(g3(x), 1.0, 1e-15);
    // n = m: exponent 0, so the one term takes y = 1 whatever the gene.
    const double d = 0.5 - 1.0 / 4;
    // Here d = 0.25, so g = 2 - exp(-0.625), about 1.465.
    EXPECT_EQ(g1(std::vector<double>{0.7, 0.0}, 2), 2.0 - std::exp(-10 * d * d));
}

TEST(Mw, Construction) {
    struct Case {
        // The construction is wrapped in a function so that it fails inside bug_text and not while
        // the table is being filled.
        std::function<void()> make;
        const char* text;
    };
    const std::vector<Case> cases = {
        {[] { Mw1(2); }, "MW1 needs more variables than objectives"},
        {[] { Mw13(1); }, "MW13 needs more variables than objectives"},
        {[] { Mw4(3, 3); }, "MW4 needs more variables than objectives"},
        {[] { Mw8(2, 2); }, "MW8 needs more variables than objectives"},
        {[] { Mw14(6, 5); }, "MW14 needs more variables than objectives"},
    };
    for (const Case& c : cases) EXPECT_EQ(bug_text(c.make), c.text);
    // One variable more than the objectives is the smallest size accepted; equal counts are
    // refused above.
    EXPECT_NO_THROW(Mw4(3, 4));
    EXPECT_EQ(Mw6(3).representation().bounds()[2].hi, 1.1);
    EXPECT_EQ(Mw11(3).representation().bounds()[0].hi, 1.4142135623730951);
    EXPECT_EQ(Mw13(3).representation().bounds()[1].hi, 1.5);
    EXPECT_EQ(Mw14(3, 4).representation().bounds()[3].hi, 1.5);
    EXPECT_EQ(Mw9(3).representation().bounds()[0].hi, 1.0);
    // The declared constraint count must match the number of values returned, for each boxed
    // problem.
    for (const auto& p : two_objective(5)) {
        EXPECT_EQ(p->constraint_values(std::vector<double>(5, 0.3)).size(), p->constraint_count())
            << p->name();
    }
}

TEST(Mw, WorkedValues) {
    // MW14, M = 2, n = 3.
    const Mw14 fourteen(2, 3);
    // The gene 0 asks the next one to be 1 - 0.25 = 0.75, but it is 1, a miss of 0.25 that adds 2
    // * 0.0625 to g. The last gene is on target, so g = 1.125 and f2 = 1.125 * 5 = 5.625. The
    // limit at f1 = 0 is 5.1, which leaves the violation 0.525.
    const Values v = fourteen.evaluate(std::vector<double>{0, 1, 0.75});
    EXPECT_EQ(v.f[0], 0.0);
    EXPECT_EQ(v.f[1], 5.625);
    EXPECT_NEAR(v.violation, 0.525, 1e-15);
    EXPECT_NEAR(fourteen.constraints(std::vector<double>{0, 1, 0.75})[0], 0.525, 1e-15);
    EXPECT_EQ(*Mw14(3, 4).nadir_point(), (Point{1.5, 1.5, 5}));
    const Point ideal = *Mw14(3, 4).ideal_point();
    EXPECT_NEAR(ideal[2], 0.0229349, 1e-7);
    // MW1 at x0 = 0 with g = 1 is (0, 1) and feasible.
    const Values m1 = Mw1(3).evaluate(std::vector<double>{0, 0.5 + 1.0 / 6, 0.5 + 2.0 / 6});
    EXPECT_EQ(m1.f[0], 0.0);
    EXPECT_NEAR(m1.f[1], 1.0, 1e-12);
    EXPECT_EQ(m1.violation, 0.0);
    // MW10 with n = 3 and x0 = 0.5: y = 0.125 exactly, g = 1 at x_i = i/3.
    const Values m10 = Mw10(3).evaluate(std::vector<double>{0.5, 1.0 / 3, 2.0 / 3});
    EXPECT_EQ(m10.f[0], 0.125);
    EXPECT_EQ(m10.f[1], 1 - 0.125 * 0.125);
    // MW6 at its upper bound: f2 = 0 exactly.
    EXPECT_EQ(Mw6(3).evaluate(std::vector<double>{1.1, 1.0 / 3, 2.0 / 3}).f[1], 0.0);
    // MW4, M = 2, x1 = 0.5 and g = 1 (up to rounding): f = (0.5, 0.5), c = 0.
    const Values m4 = Mw4(2, 3).evaluate(std::vector<double>{0.5, 0.5 + 1.0 / 6, 0.5 + 2.0 / 6});
    EXPECT_NEAR(m4.f[0], 0.5, 1e-12);
    EXPECT_NEAR(m4.f[1], 0.5, 1e-12);
    EXPECT_NEAR(m4.violation, 0.0, 1e-12);
    // MW8, M = 2, g = 1: x1 = 1/6 is infeasible (0.4375), x1 = 0 feasible (-0.5625).
    EXPECT_NEAR(Mw8(2, 3).constraints(std::vector<double>{1.0 / 6, 1.0 / 3, 2.0 / 3})[0], 0.4375,
                1e-12);
    EXPECT_EQ(Mw8(2, 3).constraints(std::vector<double>{0, 1.0 / 3, 2.0 / 3})[0], -0.5625);
    // NaN genes give a NaN violation or NaN objectives.
    const Values bad = Mw3(3).evaluate(std::vector<double>{NAN, 0, 0});
    EXPECT_TRUE(std::isnan(bad.violation) || std::isnan(bad.f[0]));
    EXPECT_TRUE(std::isnan(Mw4(3, 4).constraints(std::vector<double>{0, NAN, 0, 0})[0]));
}

TEST(Mw, Values) {
    EXPECT_EQ(mw14_values(1, 1), (std::vector<double>{0, 1.5}));
    // The first three values step evenly from 0 to the end of the first piece, the last two step
    // through the second piece and end at 1.5.
    EXPECT_EQ(mw14_values(3, 2), (std::vector<double>{0, 0.36567614874486626, 0.7313522974897325,
                                                      1.4148169543701128, 1.5}));
    const auto t = touching();
    for (double v : t) {
        EXPECT_GT(v, 0.0);
        EXPECT_LT(v, 1.0);
    }
}

// Flattens a front to its values, point after point. The front must be present: asking for 0
// points gives a front with no values, not an absent one.
std::vector<double> rows(const std::optional<Front>& f) { return f->values; }

TEST(Mw, ScalableFronts) {
    for (std::size_t m = 2; m <= 6; ++m) {
        EXPECT_TRUE(rows(Mw4(m, m + 1).optimal_front(0)).empty());
        EXPECT_TRUE(rows(Mw8(m, m + 1).optimal_front(0)).empty());
        EXPECT_TRUE(rows(Mw14(m, m + 1).optimal_front(0)).empty());
    }
    // A request for one point still returns both corners, since the smallest lattice for two
    // objectives has two points.
    EXPECT_EQ(rows(Mw4(2, 5).optimal_front(1)), (std::vector<double>{0, 1, 1, 0}));
    EXPECT_EQ(rows(Mw4(2, 5).optimal_front(2)), (std::vector<double>{0, 1, 1, 0}));
    EXPECT_EQ(rows(Mw4(2, 5).optimal_front(5)),
              (std::vector<double>{0, 1, 0.25, 0.75, 0.5, 0.5, 0.75, 0.25, 1, 0}));
    EXPECT_EQ(rows(Mw4(3, 5).optimal_front(1)), (std::vector<double>{0, 0, 1, 0, 1, 0, 1, 0, 0}));
    // The count is rounded up to a full lattice: three objectives give 3 points at step 1 and 6 at
    // step 1/2, so a request for 4 returns 6 points of 3 values.
    EXPECT_EQ(rows(Mw4(3, 5).optimal_front(4)).size(), 18u);
    const auto eight = rows(Mw8(2, 5).optimal_front(6));
    ASSERT_EQ(eight.size(), 12u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(std::hypot(eight[2 * i], eight[2 * i + 1]), 1.0, 1e-15);
    }
    EXPECT_EQ(rows(Mw8(2, 5).optimal_front(1)).size(), 2u);
    for (std::size_t n = 1; n <= 3; ++n) {
        EXPECT_EQ(rows(Mw8(3, 5).optimal_front(n)), (std::vector<double>{0, 0, 1, 0, 1, 0, 1, 0, 0}));
    }
    const double r = 0.7071067811865475;
    // The step 1/2 lattice has six directions, but (0, r, r) and (r, 0, r) fall in the infeasible
    // band, where the limit is 0.5625, and are left out. Four points remain, enough for a request
    // of 4.
    EXPECT_EQ(rows(Mw8(3, 5).optimal_front(4)),
              (std::vector<double>{0, 0, 1, 0, 1, 0, r, r, 0, 1, 0, 0}));
    // Four points no longer suffice, so the next lattice, step 1/3, is used; its 10 points are all
    // kept.
    EXPECT_EQ(rows(Mw8(3, 5).optimal_front(5)).size(), 30u);
    EXPECT_EQ(rows(Mw14(2, 3).optimal_front(1)), (std::vector<double>{0, 5}));
    const auto two = rows(Mw14(2, 3).optimal_front(2));
    EXPECT_EQ(two[2], 1.5);
    EXPECT_EQ(two[3], (*Mw14(2, 3).ideal_point())[1]);
    const auto three = rows(Mw14(2, 3).optimal_front(3));
    EXPECT_EQ(three[2], 0.7313522974897325);
    // Ten points split into eight on the first piece and two on the second, so point 7 (value 14)
    // ends the first piece and point 8 is halfway along the second.
    const auto ten = rows(Mw14(2, 3).optimal_front(10));
    EXPECT_EQ(ten[14], 0.7313522974897325);
    EXPECT_EQ(ten[16], 1.5 - 0.1703660912597742 / 2);
    EXPECT_EQ(ten[18], 1.5);
    // The positions form a grid over two axes. Two values per axis give 4 points, fewer than 5, so
    // three are used and 9 points come back.
    const auto nine = rows(Mw14(3, 4).optimal_front(5));
    ASSERT_EQ(nine.size(), 27u);
    EXPECT_EQ(nine[0], 0.0);
    EXPECT_EQ(nine[1], 0.0);
    EXPECT_EQ(nine[2], 5.0);
    EXPECT_EQ(nine[4], 0.7313522974897325);
}

TEST(Mw, DenseFronts) {
    // MW2's dense front is exactly the 20000 points (u_i, 1 - u_i).
    const auto& two = Mw2::dense_front();
    ASSERT_EQ(two.size(), 20000u);
    EXPECT_EQ(two[1], (Point2{1.0 / 19999.0, 1.0 - 1.0 / 19999.0}));
    EXPECT_EQ(rows(Mw2(15).optimal_front(2)), (std::vector<double>{0, 1, 1, 0}));
    EXPECT_EQ(*Mw2(15).ideal_point(), (Point{0, 0}));
    EXPECT_EQ(*Mw2(15).nadir_point(), (Point{1, 1}));
    // The front depends on the problem and not on the variable count, so 15 and 30 variables must
    // give equal rows.
    EXPECT_EQ(rows(Mw1(15).optimal_front(50)), rows(Mw1(30).optimal_front(50)));
    // Comparing addresses, not contents, shows that the second call returns the stored front and
    // does not build another.
    EXPECT_EQ(&Mw1::dense_front(), &Mw1::dense_front());
    // MW12 keeps its extra point, MW11 its position 1.0.
    const auto& twelve = Mw12::dense_front();
    EXPECT_EQ(twelve.front(), (Point2{0.0, 1.0}));
    const auto& eleven = Mw11::dense_front();
    EXPECT_NE(std::find(eleven.begin(), eleven.end(), Point2{1.0, 1.0}), eleven.end());
    for (const auto& p : two_objective(15)) {
        const Point ideal = *p->ideal_point();
        const Point nadir = *p->nadir_point();
        const auto front = rows(p->optimal_front(40));
        ASSERT_EQ(front.size(), 80u) << p->name();
        for (std::size_t i = 0; i < 40; ++i) {
            for (std::size_t j = 0; j < 2; ++j) {
                EXPECT_LE(ideal[j], front[2 * i + j]) << p->name();
                EXPECT_GE(nadir[j], front[2 * i + j]) << p->name();
            }
            // Points come in order of the first objective; equal neighbours are allowed.
            if (i > 0) {
                EXPECT_LE(front[2 * i - 2], front[2 * i]) << p->name();
            }
        }
        EXPECT_TRUE(rows(p->optimal_front(0)).empty());
        EXPECT_EQ(rows(p->optimal_front(1)).size(), 2u);
    }
}

TEST(Mw, DenseFrontFromManyThreadsAtOnce) {
    // The vector gets its full size before the threads start, and each thread writes just its own
    // element, so no lock is needed and no element moves.
    std::vector<Point> seen(6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = *Mw3(5 + i).ideal_point(); });
    }
    for (auto& t : threads) t.join();
    // The instances differ in variable count (5 to 10) but share one dense front, so their ideal
    // points must be identical.
    for (const Point& p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(Mw, RowsOnOneThreadAndMany) {
    auto problems = two_objective(15);
    problems.push_back(try_boxed(Mw4(2, 15), 2));
    problems.push_back(try_boxed(Mw8(2, 15), 2));
    problems.push_back(try_boxed(Mw14(2, 15), 2));
    const std::size_t n = 3000, genes = 15;
    std::vector<double> data(n * genes);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Gives repeatable genes from 0 to 1 with both ends included. As 7919 and 1000 share no
        // factor, any 1000 consecutive indices meet each step of 1/999 once.
        data[i] = static_cast<double>((i * 7919) % 1000) / 999.0;
    }
    for (const auto& p : problems) multi_check::expect_rows_agree(*p, data, genes);
}

}  // namespace

}  // namespace test_mw
