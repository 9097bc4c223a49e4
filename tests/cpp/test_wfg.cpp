// The WFG toolkit: the toolkit's transformations, the nine evaluations with
// their worked values, the front geometry and the sampled fronts.
#include "multi/problems/wfg.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bug_text.hpp"
#include "methods/nsga2/algorithm.hpp"
#include "multi_check.hpp"
#include "parallel.hpp"

namespace test_wfg {

namespace {

using namespace brenvald::multi::problems;
using namespace brenvald::multi::problems::wfg;
using brenvald::Bug;

std::vector<double> zeros(std::size_t n) { return std::vector<double>(n, 0.0); }
// Gene i has the upper bound 2(i + 1), so the genes end at 2, 4, 6 and so on.
std::vector<double> upper(std::size_t n) {
    std::vector<double> z(n);
    for (std::size_t i = 0; i < n; ++i) z[i] = 2.0 * static_cast<double>(i + 1);
    return z;
}

// Copies only the first M entries of `f`, as many as the problem has objectives.
template <class P>
std::vector<double> eval(const P& p, const std::vector<double>& z) {
    const Values v = p.evaluate(z);
    return std::vector<double>(v.f.begin(), v.f.begin() + p.objectives());
}

TEST(Wfg, Check) {
    EXPECT_NO_THROW(check("WFG1", 2, 7, 1, false));
    struct Case {
        std::size_t m, k, l;
        bool even;
        const char* text;
    };
    // The messages contain the minus sign U+2212, not an ASCII hyphen. With M = 4 the number of
    // position parameters must be a multiple of 3, which 4 is not; 0 is a multiple but not
    // positive.
    const std::vector<Case> cases = {
        {4, 4, 2, false, "WFG4 needs a positive multiple of M \u2212 1 = 3 position parameters, not 4"},
        {2, 0, 0, false, "WFG4 needs a positive multiple of M \u2212 1 = 1 position parameters, not 0"},
        {2, 2, 0, false, "WFG4 needs at least 1 distance parameter"},
        {2, 2, 3, true, "WFG4 needs an even number of distance parameters, not 3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bug_text([&] { check("WFG4", c.m, c.k, c.l, c.even); }), c.text);
    }
    EXPECT_NO_THROW(check("WFG1", 2, 2, 3, false));
    // The same 2, 2, 3 that passes for WFG1 above is refused here, because WFG2 needs an even
    // number of distance parameters.
    EXPECT_THROW(Wfg2(2, 2, 3), Bug);
    // Three objectives need a multiple of 2 position parameters, and 3 is not one.
    EXPECT_THROW(Wfg1(3, 3, 2), Bug);
    // 4 + 4 parameters make 8 genes, so a point of 7 is refused.
    EXPECT_THROW(Wfg1(2, 4, 4).evaluate(zeros(7)), Bug);
}

TEST(Wfg, Toolkit) {
    // Each gene is divided by its own upper bound: 1/2, 2/4 and 3/6.
    EXPECT_EQ(normalized(std::vector<double>{1, 2, 3}), (std::vector<double>{0.5, 0.5, 0.5}));
    EXPECT_EQ(r_nonsep(std::vector<double>{0, 1}, 2), 1.0);
    EXPECT_DOUBLE_EQ(r_nonsep(std::vector<double>{0.5, 0.5}, 2), 1.0 / 3);
    // Each value is added together with its distances to the others: the values give 1 and the
    // distances 1 + 1 + 2, in all 5, divided by 6, the largest sum possible.
    EXPECT_DOUBLE_EQ(r_nonsep(std::vector<double>{0, 0, 1}, 3), 5.0 / 6);
    // With degree 1 no distances enter and the result is the mean, 1.5 / 3.
    EXPECT_DOUBLE_EQ(r_nonsep(std::vector<double>{0.2, 0.4, 0.9}, 1), 0.5);
    EXPECT_DOUBLE_EQ(r_nonsep(std::vector<double>{1, 1}, 2), 2.0 / 3);
    // A result above 1 is cut back to 1.
    EXPECT_EQ(r_nonsep(std::vector<double>{1.5}, 1), 1.0);
    EXPECT_TRUE(directions(0, 3).empty());
    const auto d = directions(2, 3);
    // 18 values are six directions of three components. The first one starts with 1e-30 in place
    // of a plain zero.
    ASSERT_EQ(d.size(), 18u);
    EXPECT_EQ(d[0], 1e-30);
    EXPECT_EQ(d[2], 1.0);
    EXPECT_EQ(d[4], 0.5);
    // t_M = 0 and t_1 = 0: every convex factor holds 1 - cos 0 = 0.
    std::vector<double> f(3);
    objectives(std::vector<double>{0, 0.3, 0}, Last::mixed, f);
    EXPECT_EQ(f[0], 0.0);
    EXPECT_EQ(f[1], 0.0);
    // Objective m is scaled by 2m, so the third reaches 6 when its shape value is 1.
    EXPECT_EQ(f[2], 6.0);
}

TEST(Wfg, WorkedValues) {
    struct Case {
        std::string what;
        // Wrapped in a function because each problem class is a type of its own and could not
        // share a column otherwise.
        std::function<std::vector<double>()> got;
        std::vector<double> expected;
    };
    // An objective is the distance value plus 2m times its shape. For WFG1 at zero the distance
    // value is 1, giving 1 + 2 * 0 = 1 and 1 + 4 * 1 = 5. WFG6 at (2, 1.4) has distance value 0,
    // since 1.4 / 4 = 0.35, and its 2.4e-16 is 4 times the cosine of the rounded π/2.
    const std::vector<Case> cases = {
        {"WFG1 zeros", [] { return eval(Wfg1(2, 4, 4), zeros(8)); }, {1, 5}},
        {"WFG1 zeros, M = 3", [] { return eval(Wfg1(3, 4, 4), zeros(8)); }, {1, 1, 7}},
        {"WFG1 upper", [] { return eval(Wfg1(2, 4, 4), upper(8)); }, {3, 1}},
        {"WFG2 zeros", [] { return eval(Wfg2(2, 4, 4), zeros(8)); },
         {0.6666666666666666, 4.666666666666667}},
        {"WFG2 zeros, M = 3", [] { return eval(Wfg2(3, 4, 4), zeros(8)); },
         {0.6666666666666666, 0.6666666666666666, 6.666666666666667}},
        {"WFG2 upper", [] { return eval(Wfg2(2, 4, 4), upper(8)); },
         {2.6666666666666665, 0.6666666666666666}},
        {"WFG6", [] { return eval(Wfg6(2, 1, 1), {2, 1.4}); }, {2, 2.4492935982947064e-16}},
        {"WFG7 zeros", [] { return eval(Wfg7(2, 4, 4), zeros(8)); }, {1, 5}},
        {"WFG7 zeros, M = 3", [] { return eval(Wfg7(3, 2, 3), zeros(5)); }, {1, 1, 7}},
        {"WFG7 upper", [] { return eval(Wfg7(2, 4, 4), upper(8)); }, {3, 1.0000000000000002}},
        {"WFG8 zeros", [] { return eval(Wfg8(2, 2, 5), zeros(7)); }, {1, 5}},
        {"WFG8 zeros, M = 3", [] { return eval(Wfg8(3, 4, 4), zeros(8)); }, {1, 1, 7}},
        {"WFG8 upper", [] { return eval(Wfg8(2, 4, 4), upper(8)); }, {3, 1.0000000000000002}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got(), c.expected) << c.what;
    // Through the cosine, which may differ in the last place between libraries.
    const auto nine = eval(Wfg9(2, 1, 1), {0, 0});
    EXPECT_EQ(nine[0], 1.1569181914557818);
    EXPECT_NEAR(nine[1], 4.987669334932498, 1e-15);
}

TEST(Wfg, OnTheFront) {
    // Distance genes that normalise to 0.35 put WFG4, WFG6 and WFG7 on the front.
    std::vector<double> z = {0.4, 1.0, 0.7 * 3, 0.7 * 4};
    for (const auto& f : {eval(Wfg4(2, 2, 2), z), eval(Wfg7(2, 2, 2), z)}) {
        // Divided by their scales 2 and 4, the points of this front lie on the unit circle.
        const double r = std::hypot(f[0] / 2, f[1] / 4);
        EXPECT_NEAR(r, 1.0, 1e-12);
    }
    const auto w3 = eval(Wfg3(2, 2, 2), std::vector<double>{1.0, 0.8, 0.7 * 3, 0.7 * 4});
    // t_1 is the mean of the normalised position values (0.5, 0.2).
    EXPECT_NEAR(w3[0], 2 * 0.35, 1e-12);
    // The front of WFG3 is a straight line: a mean of 0.35 gives 2 * 0.35 = 0.7 and 4 * (1 - 0.35)
    // = 2.6.
    EXPECT_NEAR(w3[1], 4 * 0.65, 1e-12);
    // NaN propagates.
    EXPECT_TRUE(std::isnan(eval(Wfg9(2, 1, 1), {NAN, 0})[0]));
}

TEST(Wfg, Intervals) {
    // The front of WFG2 is disconnected; these are the six stretches of the position parameter
    // that belong to it, from 0 to 1. The table has six decimals, hence the tolerance.
    const auto p = wfg2_intervals();
    const double expected[6][2] = {{0, 0.0415885},       {0.129692, 0.209595}, {0.354935, 0.404993},
                                   {0.564050, 0.603355}, {0.769098, 0.802524}, {0.972437, 1}};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(p[i].first, expected[i][0], 1e-6);
        EXPECT_NEAR(p[i].second, expected[i][1], 1e-6);
    }
}

// Dereferences without a check, so it may be called only for problems that have a front; WFG3 with
// three objectives has none.
std::vector<double> rows(const std::optional<Front>& f) { return f->values; }

TEST(Wfg, TwoObjectiveFronts) {
    // Asking for zero points gives a front that exists but is empty, which is not the same as no
    // front.
    EXPECT_TRUE(rows(Wfg1(2, 4, 4).optimal_front(0)).empty());
    EXPECT_EQ(rows(Wfg1(2, 4, 4).optimal_front(1)), (std::vector<double>{0, 4}));
    const auto one = rows(Wfg1(2, 4, 4).optimal_front(3));
    ASSERT_EQ(one.size(), 6u);
    EXPECT_EQ(one[0], 0.0);
    EXPECT_EQ(one[1], 4.0);
    EXPECT_NEAR(one[2], 0.6494636748967593, 1e-15);
    EXPECT_NEAR(one[3], 1.789529886825221, 1e-15);
    EXPECT_NEAR(one[4], 2.0, 1e-15);
    EXPECT_NEAR(one[5], 0.0, 1e-15);
    const auto two = rows(Wfg2(2, 4, 4).optimal_front(3));
    EXPECT_NEAR(two[2], 0.7655348563360949, 1e-15);
    EXPECT_NEAR(two[3], 1.9939957103182997, 1e-15);
    EXPECT_EQ(rows(Wfg2(2, 4, 4).optimal_front(40)).size(), 80u);
    // Points are stored one after another: (0, 4), (1, 2) and (2, 0), evenly spaced on the line.
    EXPECT_EQ(rows(Wfg3(2, 2, 2).optimal_front(3)), (std::vector<double>{0, 4, 1, 2, 2, 0}));
    EXPECT_EQ(rows(Wfg3(2, 2, 2).optimal_front(1)), (std::vector<double>{0, 4}));
    EXPECT_TRUE(rows(Wfg3(2, 2, 2).optimal_front(0)).empty());
    EXPECT_EQ(rows(Wfg4(2, 2, 2).optimal_front(2)), (std::vector<double>{0, 4, 2, 0}));
    // (√2, 2√2) up to the rounding of the normalised lattice point.
    const auto four = rows(Wfg4(2, 2, 2).optimal_front(3));
    const std::vector<double> sqrt2 = {0, 4, std::sqrt(2.0), 2 * std::sqrt(2.0), 2, 0};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(four[i], sqrt2[i], 1e-15);
    EXPECT_EQ(rows(Wfg8(2, 2, 2).optimal_front(5)).size(), 10u);
}

TEST(Wfg, ManyObjectiveFronts) {
    EXPECT_EQ(rows(Wfg1(3, 4, 4).optimal_front(1)).size(), 9u);
    EXPECT_EQ(rows(Wfg1(3, 4, 4).optimal_front(3)).size(), 9u);
    // With three objectives the requested number is a minimum. The points come from a triangular
    // lattice of 3, 6, 10 and so on, so 3 still gives 3 points but 4 gives 6, or 18 values.
    EXPECT_EQ(rows(Wfg1(3, 4, 4).optimal_front(4)).size(), 18u);
    const auto corners = rows(Wfg1(3, 4, 4).optimal_front(1));
    const double near[9] = {0, 0, 6, 0, 4, 0, 2, 0, 0};
    for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(corners[i], near[i], 1e-8);
    // 5, 8 and 12 points come back for 4, 6 and 10 requested, which are not lattice sizes: the
    // gaps in this front change the count.
    EXPECT_EQ(rows(Wfg2(3, 4, 4).optimal_front(4)).size(), 15u);
    EXPECT_EQ(rows(Wfg2(3, 4, 4).optimal_front(6)).size(), 24u);
    EXPECT_EQ(rows(Wfg2(3, 4, 4).optimal_front(10)).size(), 36u);
    // Beyond two objectives WFG3 reports no front, no ideal point and no nadir point; callers have
    // to test the optional.
    EXPECT_FALSE(Wfg3(3, 2, 2).optimal_front(3).has_value());
    EXPECT_FALSE(Wfg3(4, 3, 2).ideal_point().has_value());
    EXPECT_FALSE(Wfg3(5, 4, 2).nadir_point().has_value());
    EXPECT_EQ(*Wfg3(2, 2, 2).nadir_point(), (Point{2, 4}));
    EXPECT_EQ(*Wfg5(3, 2, 2).nadir_point(), (Point{2, 4, 6}));
    EXPECT_EQ(rows(Wfg4(3, 2, 2).optimal_front(1)), (std::vector<double>{0, 0, 6, 0, 4, 0, 2, 0, 0}));
    EXPECT_EQ(rows(Wfg9(3, 2, 2).optimal_front(4)).size(), 18u);
    // The shape values of a WFG1 front point are proportional to its direction.
    const std::vector<double> w = {1.0 / 3, 1.0 / 3, 1.0 / 3};
    // Goes the opposite way to `objectives`: it finds the position values that lead to a given
    // direction. With equal weights the three objectives, divided by 2, 4 and 6, have to come out
    // equal.
    const auto p = convex_position(w, Last::mixed, {});
    ASSERT_TRUE(p.has_value());
    EXPECT_NEAR((*p)[1], 0.5, 1e-12);
    std::vector<double> f(3);
    // The span limits the result to the three values that three objectives use.
    objectives(std::span(p->data(), 3), Last::mixed, f);
    EXPECT_NEAR(f[0] / 2, f[1] / 4, 1e-9);
    EXPECT_NEAR(f[1] / 4, f[2] / 6, 1e-9);
    // Every point of the fronts stays within its box.
    for (const auto& front : {rows(Wfg1(4, 3, 2).optimal_front(50)), rows(Wfg2(5, 4, 2).optimal_front(30))}) {
        ASSERT_FALSE(front.empty());
        // The number of objectives is inferred from the length: a size divisible by 4 with at
        // least 50 rows of 4 is read as the four-objective front, anything else as rows of 5.
        const std::size_t m = front.size() % 4 == 0 && front.size() / 4 >= 50 ? 4 : 5;
        for (std::size_t i = 0; i < front.size(); ++i) {
            EXPECT_GE(front[i], 0.0);
            // The column gives the bound: value 7 of a front with four objectives is objective 4
            // of row 1 and may reach 8.
            EXPECT_LE(front[i], 2.0 * static_cast<double>(i % m + 1) + 1e-12);
        }
    }
}

TEST(Wfg, RowsOnOneThreadAndMany) {
    std::vector<OwnedMulti> problems;
    problems.push_back(try_boxed(Wfg1(3, 4, 20), 3));
    problems.push_back(try_boxed(Wfg2(3, 4, 20), 3));
    problems.push_back(try_boxed(Wfg3(3, 4, 20), 3));
    problems.push_back(try_boxed(Wfg4(3, 4, 20), 3));
    problems.push_back(try_boxed(Wfg5(3, 4, 20), 3));
    problems.push_back(try_boxed(Wfg6(3, 4, 20), 3));
    problems.push_back(try_boxed(Wfg7(3, 4, 20), 3));
    problems.push_back(try_boxed(Wfg8(3, 4, 20), 3));
    problems.push_back(try_boxed(Wfg9(3, 4, 20), 3));
    // 4 position and 20 distance parameters make 24 genes, which must match the problems above; 20
    // is even, as WFG2 requires.
    const std::size_t n = 3000, genes = 24;
    std::vector<double> data(n * genes);
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::size_t g = i % genes;
        // 7919 and 1000 share no factor, so the remainders run through 0 to 999 and both ends of
        // the range occur. Dividing last makes remainder 999 land exactly on the upper bound.
        // Index 1 gives 4 * 919 / 999, about 3.68.
        data[i] = 2.0 * static_cast<double>(g + 1) * static_cast<double>((i * 7919) % 1000) / 999.0;
    }
    for (const auto& p : problems) multi_check::expect_rows_agree(*p, data, genes);
}

// A run of three objectives through the engine, on one thread and on many.
TEST(Wfg, RunThroughTheEngine) {
    using Algo = brenvald::multi::nsga2::Nsga2<Real, brenvald::op::RealCrossover,
                                              brenvald::op::RealMutation>;
    using Builder = brenvald::multi::nsga2::Nsga2Builder<Real, brenvald::op::RealCrossover,
                                                         brenvald::op::RealMutation>;
    // Shared, because both runs hold the problem through their fitness and it is used again after
    // them.
    const std::shared_ptr<const DynMultiProblem> p = try_boxed(Wfg4(3, 4, 4), 3);
    const std::vector<brenvald::fitness::Objective> senses(3, brenvald::fitness::Objective::Minimize);
    // Builds a new algorithm from the same seed on each call, so the two runs differ only in the
    // thread limit around them.
    const auto run = [&] {
        // 1.0 / 8 is one over the number of genes, 4 + 4.
        auto built = Builder(p->real(), multi_check::sbx(), multi_check::pm(1.0 / 8), senses)
                         .population_size(24)
                         .seed(5)
                         .build();
        // An ASSERT cannot be used here, since it returns without a value and this lambda has to
        // return a result.
        EXPECT_TRUE(built.has_value());
        return multi_check::run_engine(std::make_unique<Algo>(std::move(*built)),
                                       std::make_unique<ProblemFitness>(p), 20);
    };
    multi_check::RunResult one, many;
    {
        // Each limit lives in its own block, so the first one is gone before the second is set.
        brenvald::parallel::ThreadLimit c(1);
        one = run();
    }
    {
        brenvald::parallel::ThreadLimit c(8);
        many = run();
    }
    EXPECT_EQ(one.state, many.state);
    EXPECT_EQ(one.evaluations, many.evaluations);
    ASSERT_FALSE(one.front.empty());
    for (const auto& g : one.front) {
        const auto f = p->evaluate(g);
        for (std::size_t j = 0; j < 3; ++j) {
            EXPECT_GE(f[j], 0.0);
            // The 1.0 leaves room for the distance value, which adds up to 1 to points that have
            // not reached the front.
            EXPECT_LE(f[j], 2.0 * static_cast<double>(j + 1) + 1.0);
        }
    }
}

}  // namespace

}  // namespace test_wfg
