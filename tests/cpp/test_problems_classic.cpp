/*
 * Tests the classic benchmark functions from their text descriptions through to values, stored
 * optima and gradients. One helper lists a description per type, and the broad tests walk that
 * list, while tables of worked numbers pin single functions and edge cases. Further tests cover
 * the rules that turn a raw value and violation into an evaluation, and the paired-lane and pooled
 * code paths, which must reproduce the scalar, single-threaded results. Many comparisons are made
 * on bit patterns, so a change in the order of floating-point operations can fail them.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "assemble/problem/config.hpp"
#include "bug_text.hpp"
#include "error.hpp"
#include "math.hpp"
#include "parallel.hpp"
#include "problems/classic.hpp"
#include "problems/lanes.hpp"

namespace test_problems_classic {

namespace {

using namespace brenvald::problems;
using brenvald::genome::real::Reals;
namespace classic = brenvald::problems::classic;
namespace engine = brenvald::engine;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Lets EXPECT_EQ compare doubles by representation: a NaN matches a NaN of the same pattern, and
// 0.0 does not match -0.0.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Throws on text that does not parse, with the parser's message, so a bad description ends the
// test instead of reaching std::get. Tests that expect some sizes to be refused call parse
// themselves.
Owned built(const std::string& description) {
    auto p = brenvald::assemble::problems::parse(description);
    if (!p) throw std::runtime_error(p.error());
    return std::move(std::get<Owned>(p->kind));
}

double value(const std::string& description, std::vector<double> x) {
    return built(description)->evaluate(Reals(std::move(x))).value;
}

// Every classic type with a size that its rules accept.
std::vector<std::string> every_classic(std::uint64_t n) {
    std::vector<std::string> out;
    // Relies on the classic types holding the first 56 indices of the type table.
    for (std::size_t i = 0; i < 56; ++i) {
        const std::string name(brenvald::assemble::problems::type_name(i));
        // A type that parses from its name alone has a fixed size and is listed without n. The
        // others fail here and get a size below, which may still be too small: with n = 1 the list
        // contains a Rosenbrock description that does not parse.
        if (auto p = brenvald::assemble::problems::parse("[\"" + name + "\"]")) {
            out.push_back("[\"" + name + "\"]");
        } else if (name == "quartic") {
            // The false turns the noise off. The noisy form has no stored optimum and provides no
            // gradient, so the tests that walk this list could not use it for either.
            out.push_back("[\"quartic\"," + std::to_string(n) + ",false]");
        } else if (name == "powell") {
            // Powell works on blocks of four genes, so n counts blocks: n = 3 gives 12 genes.
            out.push_back("[\"powell\"," + std::to_string(4 * n) + "]");
        } else {
            out.push_back("[\"" + name + "\"," + std::to_string(n) + "]");
        }
    }
    return out;
}

TEST(ProblemsClassic, FiftySixFunctionsReadAndBuild) {
    const auto all = every_classic(3);
    ASSERT_EQ(all.size(), 56u);
    for (const auto& d : all) {
        const Owned p = built(d);
        EXPECT_EQ(p->objective(), brenvald::fitness::Objective::Minimize) << d;
        EXPECT_EQ(p->real().len(), p->genes()) << d;
        EXPECT_EQ(p->provides().constraints, 0u) << d;
        // The zero genome is only a probe: the problems are unconstrained, so both lists must be
        // empty at whatever point is asked.
        const auto c = p->constraints(Reals(std::vector<double>(p->genes(), 0.0)));
        EXPECT_TRUE(c.inequalities.empty() && c.equalities.empty()) << d;
        EXPECT_FALSE(p->reference().empty()) << d;
    }
}

// At every stored optimal point the function gives the stored value: exactly
// for most, within rounding where the point or value is a rounded constant.
TEST(ProblemsClassic, KnownOptimaOfEveryFunction) {
    for (std::uint64_t n : {1u, 2u, 3u, 7u, 10u}) {
        for (const auto& d : every_classic(n)) {
            auto parsed = brenvald::assemble::problems::parse(d);
            if (!parsed) continue;  // below a type's minimum size
            const Owned p = std::move(std::get<Owned>(parsed->kind));
            const auto o = p->optimum();
            // Stops the test here, because the loop below dereferences the optimum.
            ASSERT_TRUE(o.has_value()) << d;
            ASSERT_FALSE(o->points.empty()) << d;
            for (const Reals& x : o->points) {
                ASSERT_EQ(x.len(), p->genes()) << d;
                for (std::size_t i = 0; i < x.len(); ++i) {
                    const auto r = p->gene_bounds(i);
                    // Both ends are inclusive, so an optimum on the edge of the range passes,
                    // while a NaN gene fails both comparisons.
                    EXPECT_TRUE(r.lo <= x[i] && x[i] <= r.hi) << d << " gene " << i;
                }
                const double v = p->evaluate(x).value;
                // Relative above magnitude 1 and absolute below it: a stored value of -9.66 allows
                // 9.66e-12, a stored 0 allows 1e-12.
                const double tolerance = 1e-12 * std::max(1.0, std::fabs(o->value));
                EXPECT_NEAR(v, o->value, tolerance) << d;
            }
        }
    }
}

TEST(ProblemsClassic, OptimaThatAreExactAtTheirPoints) {
    for (const char* d :
         {"[\"sphere\",5]", "[\"rastrigin\",9]", "[\"griewank\",4]",
          "[\"rosenbrock\",6]", "[\"zakharov\",4]", "[\"powell\",8]", "[\"step\",3]",
          "[\"trid\",10]", "[\"discus\",3]", "[\"bent_cigar\",3]", "[\"happy_cat\",3]",
          "[\"hg_bat\",3]", "[\"katsuura\",3]", "[\"schaffer_f7\",3]", "[\"different_powers\",3]",
          "[\"buche_rastrigin\",3]", "[\"non_continuous_rastrigin\",3]", "[\"michalewicz\",4]",
          "[\"beale\"]", "[\"booth\"]", "[\"goldstein_price\"]", "[\"easom\"]", "[\"shekel5\"]"}) {
        const Owned p = built(d);
        const auto o = p->optimum();
        // Only the first stored point is held to exact bits, and the sign of a zero counts: a
        // stored 0.0 fails against a computed -0.0.
        EXPECT_EQ(bits(p->evaluate(o->points[0]).value), bits(o->value)) << d;
    }
}

TEST(ProblemsClassic, WorkedValues) {
    struct Case {
        std::string description;
        std::vector<double> x;
        double expected;
    };
    // Some rows by hand. Beale at the origin is 1.5^2 + 2.25^2 + 2.625^2 = 14.203125. Powell at
    // (1, 2, 3, 4) is 21^2 + 5 * 1 + 4^4 + 10 * 3^4 = 441 + 5 + 256 + 810 = 1512. Step squares
    // floor(x + 0.5): 0.49999999999999994 + 0.5 rounds up to 1.0, hence 1, not 0. The quartic
    // noise is a repeatable function of the genome's bits, so 0.0 and -0.0 give different values.
    // For Schwefel 2.21, NaN genes never become the maximum, which stays 0.
    const std::vector<Case> cases = {
        {"{\"type\":\"beale\"}", {0, 0}, 14.203125},
        {"{\"type\":\"beale\"}", {3, 0.5}, 0.0},
        {"{\"type\":\"booth\"}", {0, 0}, 74.0},
        {"[\"goldstein_price\"]", {0, -1}, 3.0},
        {"[\"goldstein_price\"]", {0, 0}, 600.0},
        {"{\"type\":\"matyas\"}", {1, 1}, 0.040000000000000036},
        {"{\"type\":\"three_hump_camel\"}", {1, 1}, 3.1166666666666667},
        {"{\"type\":\"himmelblau\"}", {3, 2}, 0.0},
        {"{\"type\":\"eggholder\"}", {0, -47}, 0.0},
        {"{\"type\":\"schaffer_f6\"}", {0, 0}, 0.0},
        {"{\"type\":\"easom\"}", {3.141592653589793, 3.141592653589793}, -1.0},
        {"{\"type\":\"bohachevsky1\"}", {0, 0}, 0.0},
        {"{\"type\":\"bohachevsky2\"}", {0, 0}, 0.0},
        {"{\"type\":\"bohachevsky3\"}", {0, 0}, 0.0},
        {"{\"type\":\"shekel5\"}", {4, 4, 4, 4}, -10.153195850979039},
        {"{\"type\":\"shekel5\"}",
         {4.000037152819676, 4.00013327659156, 4.000037152819676, 4.00013327659156},
         -10.153199679058227},
        {"{\"type\":\"shekel10\"}",
         {4.000746531592046, 4.000592934138532, 3.9996633980403224, 3.9995098005868077},
         -10.536409816692041},
        {"{\"type\":\"shekel_foxholes\"}", {0, 0}, 12.670505812885983},
        {"{\"type\":\"shekel_foxholes\"}", {-32, -32}, 0.9980038388186492},
        {"{\"type\":\"kowalik\"}", {0, 0, 0, 0}, 0.14841318},
        {"{\"type\":\"kowalik\"}", {1, 1, 1, 1}, 1.3768626462061766},
        {"{\"type\":\"kowalik\"}",
         {0.1928334529825086, 0.19083623878262915, 0.12311729627785713, 0.13576598998153702},
         0.00030748598780560714},
        {"{\"type\":\"rosenbrock\",\"dimensions\":2}", {0, 0}, 1.0},
        {"[\"rastrigin\",7]", {0, 0, 0, 0, 0, 0, 0}, 0.0},
        {"[\"griewank\",5]", {0, 0, 0, 0, 0}, 0.0},
        {"[\"step\",1]", {0.49999999999999994}, 1.0},
        {"[\"step\",1]", {-0.5}, 0.0},
        {"[\"step\",1]", {-1.5}, 1.0},
        {"[\"quartic\",1,true]", {0.0}, 0.6524484863740322},
        {"[\"quartic\",1,true]", {-0.0}, 0.5267879311465462},
        {"[\"quartic\",1,true]", {1.0}, 1.4132267538729741},
        {"[\"schwefel_2_21\",3]", {NaN, NaN, NaN}, 0.0},
        {"[\"powell\",4]", {1, 2, 3, 4}, 1512.0},
        {"[\"non_continuous_rastrigin\",1]", {0.75},
         value("[\"non_continuous_rastrigin\",1]", {1.0})},
    };
    for (const auto& c : cases) {
        const double v = value(c.description, c.x);
        // Bit equality makes these rows sensitive to the last digit, so rewriting a formula in an
        // algebraically equal form may break them.
        EXPECT_EQ(bits(v), bits(c.expected)) << c.description << " " << v;
    }
}

TEST(ProblemsClassic, EdgeBehaviour) {
    // Powell on 6 genes reads the first block only.
    EXPECT_EQ(classic::Powell(4).value(std::vector<double>{1, 2, 3, 4, 9, 9}),
              classic::Powell(4).value(std::vector<double>{1, 2, 3, 4}));
    // Fewer than four genes give 0.
    EXPECT_EQ(classic::Powell(4).value(std::vector<double>{1, 2}), 0.0);
    // A three-gene genome of a two-variable function reads two.
    EXPECT_EQ(classic::Himmelblau{}.value(std::vector<double>{1, 1, 5}),
              classic::Himmelblau{}.value(std::vector<double>{1, 1}));
    // The noise alone for an empty genome.
    EXPECT_EQ(bits(classic::Quartic::noisy(1).value(std::span<const double>())),
              bits(0.8833108082136426));
    // One gene: 0/0 in the exponent, reported as invalid.
    const Owned e = box(classic::HighConditionedElliptic(2));
    // The constructor was told 2, but the calculation follows the genome's length: with one gene,
    // i / (n - 1) is 0 / 0.
    EXPECT_TRUE(std::isnan(e->evaluate(Reals(std::vector<double>{1.0})).value));
    // Levy at its points evaluates to sin^2(pi), not 0.
    const double levy = value("[\"levy\",3]", {1, 1, 1});
    // In doubles sin(pi) is about 1.2e-16, so its square is about 1.5e-32: above zero, yet far
    // below the limit on the next line.
    EXPECT_GT(levy, 0.0);
    EXPECT_LT(levy, 1e-30);
    // The stored Eggholder optimum is best known only.
    EXPECT_FALSE(built("[\"eggholder\"]")->optimum()->proven);
    EXPECT_FALSE(built("[\"kowalik\"]")->optimum()->proven);
    // With noise in the value no optimum is stored, so callers must test the optional before
    // reading it.
    EXPECT_FALSE(built("[\"quartic\",3,true]")->optimum().has_value());
    // Branin's genes have their own ranges.
    const auto b = built("[\"branin\"]")->real();
    EXPECT_EQ(b.bounds()[0], (Range{-5.0, 10.0}));
    EXPECT_EQ(b.bounds()[1], (Range{0.0, 15.0}));
    // Trid's range follows n.
    EXPECT_EQ(built("[\"trid\",10]")->gene_bounds(3), (Range{-100.0, 100.0}));
}

TEST(ProblemsClassic, Constructors) {
    // The messages are compared whole, so rewording one means changing it here too. Powell has two
    // ways to fail: 6 is not a multiple of 4, and 0 is a multiple but not positive.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[] { classic::Sphere(0); }, "Sphere needs at least 1 dimensions, got 0"},
        {[] { classic::Rosenbrock(1); }, "Rosenbrock needs at least 2 dimensions, got 1"},
        {[] { classic::Discus(1); }, "Discus needs at least 2 dimensions, got 1"},
        {[] { classic::Quartic::noisy(0); }, "Quartic needs at least 1 dimensions, got 0"},
        {[] { classic::Powell(6); }, "Powell needs a positive multiple of 4 dimensions, got 6"},
        {[] { classic::Powell(0); }, "Powell needs a positive multiple of 4 dimensions, got 0"},
    };
    for (const auto& [f, message] : cases) EXPECT_EQ(bug_text(f), message);
}

TEST(ProblemsClassic, Michalewicz) {
    // Each gene of Michalewicz has its own term, so its best coordinate depends on its index alone
    // and not on the number of genes. The index counts from 0. At indices 1, 5 and 9 the answer is
    // pi/2, where both sines reach magnitude 1: for index 1, 2 * (pi/2)^2 / pi = pi/2.
    const double expected[] = {2.2029055, 1.5707963, 1.2849916, 1.9230585, 1.7204698,
                               1.5707963, 1.4544140, 1.7560865, 1.6557174, 1.5707963};
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_NEAR(classic::michalewicz_minimizer(i), expected[i], 1e-6) << i;
    }
    EXPECT_NEAR(built("[\"michalewicz\",1]")->optimum()->value, -0.8013034, 1e-6);
    // One more gene lowers the optimum by exactly its own term, here 1: from -0.8013034 to
    // -1.8013034.
    EXPECT_NEAR(built("[\"michalewicz\",2]")->optimum()->value, -1.8013034, 1e-6);
    EXPECT_NEAR(built("[\"michalewicz\",10]")->optimum()->value, -9.6601517, 1e-6);
}

TEST(ProblemsClassic, MichalewiczCoordinatesKeepTheirBits) {
    // As the search from the first lobe found them; the start lobe is now
    // found near c/4, in a few steps, which made the optimum linear in n.
    const std::pair<std::size_t, double> cases[] = {
        {0, 0x1.19f8ced639127p+1},     {1, 0x1.921fb52f7a12fp+0},
        {2, 0x1.48f5351dfca4fp+0},     {3, 0x1.ec4d8f555cf57p+0},
        {9, 0x1.921fb53f863f3p+0},     {99, 0x1.96200b357847p+0},
        {100, 0x1.941c129bba105p+0},   {101, 0x1.921fb543da963p+0},
        {102, 0x1.902ac3ce34de1p+0},   {103, 0x1.95f8d55326b84p+0},
        {999, 0x1.928699b0e1a25p+0},   {4097, 0x1.921fb5444026ap+0},
        {12345, 0x1.921fb54441dedp+0}, {99999, 0x1.9220bccd1c9f5p+0},
        {250000, 0x1.921fe9f93b278p+0}, {999999, 0x1.921f9ae9bd1dcp+0},
    };
    for (const auto& [index, x] : cases) {
        // Hexadecimal literals state the doubles exactly, and == allows no tolerance, so a
        // different stopping rule in the search would show up here.
        EXPECT_EQ(classic::michalewicz_minimizer(index), x) << index;
    }
    const auto large = built("[\"michalewicz\",4098]")->optimum();
    ASSERT_TRUE(large.has_value());
    // The last gene of 4098 has index 4097 and must equal that row of the table, which ties the
    // stored optimum to michalewicz_minimizer.
    EXPECT_EQ(large->points.front().genes[4097], 0x1.921fb5444026ap+0);
}

TEST(ProblemsClassic, AcceptanceRule) {
    struct Case {
        // v and w are the raw value and violation passed in, ev and ew the value and violation
        // expected back.
        double v, w, ev, ew;
    };
    // A NaN on either side, or a violation below zero however slight (-1e-300), turns the value
    // into NaN and the violation into 0. Negative zeros come out as 0.0, and -0.0 does not count
    // as a negative violation. Infinite values pass through unchanged, as does a violation of plus
    // infinity.
    const Case cases[] = {
        {3.0, -0.0, 3.0, 0.0},   {-0.0, 0.0, 0.0, 0.0},  {5.0, -1e-300, NaN, 0.0},
        {NaN, 0.0, NaN, 0.0},    {1.0, NaN, NaN, 0.0},   {INF, 0.0, INF, 0.0},
        {1.0, INF, 1.0, INF},    {-INF, 0.0, -INF, 0.0},
    };
    for (const auto& c : cases) {
        const Evaluation e = accept(c.v, c.w);
        // Comparing bits also fixes which NaN comes back: the one quiet_NaN() gives.
        EXPECT_EQ(bits(e.value), bits(c.ev)) << c.v << " " << c.w;
        EXPECT_EQ(bits(e.violation), bits(c.ew)) << c.v << " " << c.w;
    }
}

TEST(ProblemsClassic, Violation) {
    auto violation = [](std::vector<double> g, std::vector<double> h, double t) {
        return Constraints{std::move(g), std::move(h)}.violation(t);
    };
    // With nothing to add the sum is -0.0, not 0.0; accept turns a violation of -0.0 into 0.0.
    EXPECT_EQ(bits(violation({}, {}, 1e-4)), bits(-0.0));
    EXPECT_EQ(violation({}, {1e-4, -1e-4}, 1e-4), 0.0);
    EXPECT_EQ(violation({}, {2e-4}, 1e-4), 2e-4 - 1e-4);
    EXPECT_EQ(violation({0.0, -3.0, 2.0}, {}, 1e-4), 2.0);
    // Inequalities count by their positive part and equalities by how far their magnitude exceeds
    // the tolerance: 1 + (|-3| - 1) = 3.
    EXPECT_EQ(violation({1.0}, {-3.0}, 1.0), 3.0);
    // A NaN must survive the sum. Taking a maximum with 0 in the wrong argument order would drop
    // it and make an undefined point look feasible.
    EXPECT_TRUE(std::isnan(violation({}, {NaN}, 1e-4)));
    EXPECT_TRUE(std::isnan(violation({NaN}, {}, 1e-4)));
}

// The analytic gradient agrees with central differences at interior points.
TEST(ProblemsClassic, GradientsAgreeWithDifferences) {
    std::mt19937_64 g(7);
    for (const auto& d : every_classic(3)) {
        const Owned p = built(d);
        if (!p->provides().gradient) continue;
        const std::size_t n = p->genes();
        for (int round = 0; round < 5; ++round) {
            std::vector<double> x(n);
            for (std::size_t i = 0; i < n; ++i) {
                const auto r = p->gene_bounds(i);
                // Staying in the middle of the range keeps the shifted points of the difference
                // inside the bounds: for -10 to 10, x lies between -4 and 4.
                const double u = std::uniform_real_distribution<double>(0.3, 0.7)(g);
                x[i] = r.lo + u * (r.hi - r.lo);
            }
            // An entry the problem forgot to write would keep 99 and, as a rule, miss the numeric
            // slope.
            std::vector<double> grad(n, 99.0);
            engine::extras::Extras slots;
            slots.gradient = std::span<double>(grad);
            const double v = p->evaluate_with(Reals(x), slots).value;
            // Asking for the gradient must not alter the value, not even in its last bit.
            EXPECT_EQ(bits(v), bits(p->evaluate(Reals(x)).value)) << d;
            for (std::size_t i = 0; i < n; ++i) {
                // Weierstrass oscillates with frequencies up to 2 pi 3^20.
                const bool fast = p->name() == "Weierstrass";
                // The step grows with |x| so that it does not vanish in rounding. Weierstrass
                // needs a far smaller one: its fastest wave has a period of 1 / 3^20, about
                // 2.9e-10, and a step of 1e-6 would span thousands of periods.
                const double h = fast ? 1e-13 : 1e-6 * std::max(1.0, std::fabs(x[i]));
                auto y = x;
                y[i] = x[i] + h;
                const double up = p->evaluate(Reals(y)).value;
                y[i] = x[i] - h;
                const double down = p->evaluate(Reals(y)).value;
                const double numeric = (up - down) / (2 * h);
                // Rounding errors in up and down grow with |v| and are then divided by 2h, so the
                // value enters the scale as well as the slope. With v = 5000 and a slope of 200
                // the tolerance is 0.5.
                const double scale = std::max({1.0, std::fabs(numeric), std::fabs(v)});
                const double tolerance = fast ? 20.0 + 1e-3 * scale : 1e-4 * scale;
                EXPECT_NEAR(grad[i], numeric, tolerance) << d << " gene " << i;
            }
        }
    }
}

TEST(ProblemsClassic, GradientEdges) {
    // Returns the slot as the evaluation left it. It starts at 7.0, which tells a written 0 from
    // an untouched entry, and len is separate from x so that a slot of the wrong length can be
    // tried.
    auto gradient = [](const std::string& d, std::vector<double> x, std::size_t len) {
        std::vector<double> g(len, 7.0);
        engine::extras::Extras slots;
        slots.gradient = std::span<double>(g);
        built(d)->evaluate_with(Reals(std::move(x)), slots);
        return g;
    };
    auto sodp = gradient("[\"sum_of_different_powers\",3]", {-0.0, 0.0, 0.0}, 3);
    EXPECT_EQ(bits(sodp[0]), bits(-0.0));
    EXPECT_EQ(bits(sodp[1]), bits(0.0));
    EXPECT_EQ(gradient("[\"sum_of_different_powers\",1]", {-0.5}, 1)[0], -1.0);
    EXPECT_EQ(gradient("[\"rosenbrock\",2]", {0, 0}, 2), (std::vector<double>{-2.0, 0.0}));
    // Ackley has a cusp at the origin, where the formula divides by a norm of 0; the gradient is
    // defined as zeros there instead of NaN.
    EXPECT_EQ(gradient("[\"ackley\",3]", {0, 0, 0}, 3), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(gradient("[\"styblinski_tang\",1]", {0}, 1)[0], 2.5);
    EXPECT_EQ(gradient("[\"schaffer_f6\"]", {0, 0}, 2), (std::vector<double>{0, 0}));
    // Squaring 1e-200 underflows to 0, yet the slope must not be lost. Near the origin the
    // function is about 1.001(x^2 + y^2), so its slope is 2.002x.
    EXPECT_NEAR(gradient("[\"schaffer_f6\"]", {1e-200, 0}, 2)[0], 2.002e-200, 1e-203);
    EXPECT_EQ(gradient("[\"schwefel_2_26\",1]", {0}, 1)[0], 0.0);
    EXPECT_EQ(gradient("[\"different_powers\",2]", {0, 0}, 2), (std::vector<double>{0, 0}));
    EXPECT_EQ(gradient("[\"schaffer_f7\",3]", {0, 0, 0}, 3), (std::vector<double>{0, 0, 0}));
    // Later entries of a fixed-size problem's slot are cleared and stay 0.
    auto shekel = gradient("[\"shekel7\"]", {5, 5, 5, 5}, 4);
    const Owned s7 = box(classic::Shekel7{});
    // Five entries because a slot must match the genome's length, though Shekel reads four genes.
    // The 3.0 makes the clearing of the fifth visible.
    std::vector<double> five(5, 3.0);
    engine::extras::Extras slots;
    slots.gradient = std::span<double>(five);
    s7->evaluate_with(Reals(std::vector<double>{5, 5, 5, 5, 9}), slots);
    EXPECT_EQ(five[4], 0.0);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(five[j], shekel[j]);
    // Without a gradient the slot is left as it was, whatever its length.
    EXPECT_EQ(gradient("[\"eggholder\"]", {1, 2}, 5), std::vector<double>(5, 7.0));
    EXPECT_EQ(gradient("[\"quartic\",2,true]", {1, 2}, 2), std::vector<double>(2, 7.0));
    EXPECT_FALSE(built("[\"quartic\",2,true]")->provides().gradient);
    EXPECT_TRUE(built("[\"quartic\",2,false]")->provides().gradient);
    // A slot of another length is a programming error.
    EXPECT_EQ(bug_text([&] { gradient("[\"sphere\",3]", {1, 2, 3}, 2); }),
              "a gradient has a value per gene");
}

TEST(ProblemsClassic, TwoLanesGiveTheBitsOfOne) {
    std::mt19937_64 g(11);
    constexpr std::size_t N = 1 << 21;
    std::vector<double> x(N);
    for (std::size_t i = 0; i < N; ++i) {
        // Cycles through four kinds of input, so neighbouring elements differ widely in magnitude
        // and a pair handled together may need different treatment in its two halves.
        switch (i % 4) {
            case 0:
                x[i] = std::bit_cast<double>(g());  // any bit pattern, NaN and inf included
                break;
            case 1:
                x[i] = std::uniform_real_distribution<double>(-40.0, 40.0)(g);
                break;
            case 2:
                x[i] = std::uniform_real_distribution<double>(-1e6, 1e6)(g);
                break;
            default:
                x[i] = std::uniform_real_distribution<double>(-1e-3, 1e-3)(g);
                break;
        }
    }
    std::vector<double> c(N), s(N);
    lanes::cos_each(x, c);
    lanes::sin_each(x, s);
    // Mismatches are counted and checked once, which keeps a failure readable with 2^21 inputs.
    std::size_t differ = 0;
    for (std::size_t i = 0; i < N; ++i) {
        differ += bits(c[i]) != bits(brenvald::math::cos(x[i]));
        differ += bits(s[i]) != bits(brenvald::math::sin(x[i]));
    }
    EXPECT_EQ(differ, 0u);
}

TEST(ProblemsClassic, RowsOnThePoolGiveTheBitsOfOneThread) {
    for (const char* d : {"[\"rastrigin\",30]", "[\"weierstrass\",7]", "[\"michalewicz\",12]"}) {
        const Owned p = built(d);
        const std::size_t n = p->genes(), rows = 3000;
        std::mt19937_64 g(5);
        std::vector<double> data(rows * n);
        for (double& v : data) v = std::uniform_real_distribution<double>(-3.0, 3.0)(g);
        std::vector<Evaluation> many(rows), one(rows);
        p->evaluate_rows(data, n, many);
        {
            // The limit holds while this object lives, so the braces confine it to the second
            // evaluation.
            brenvald::parallel::ThreadLimit single(1);
            p->evaluate_rows(data, n, one);
        }
        for (std::size_t r = 0; r < rows; ++r) {
            // Row r starts at r * n: with 30 genes, row 2 covers elements 60 to 89.
            const auto row = std::span(data).subspan(r * n, n);
            const Reals genome(std::vector<double>(row.begin(), row.end()));
            const double alone = p->evaluate(genome).value;
            ASSERT_EQ(bits(many[r].value), bits(one[r].value)) << d;
            ASSERT_EQ(bits(many[r].value), bits(alone)) << d;
        }
    }
}

}  // namespace

}  // namespace test_problems_classic
