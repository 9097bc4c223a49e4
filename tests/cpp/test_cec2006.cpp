/*
 * Tests the 24 problems named G01 to G24 and their place in the full catalogue. The tests take the
 * problems either from all(), through suite(), or as concrete types under cec, boxed where the
 * common evaluate interface is wanted. Stored optima are the main fixture: they are evaluated,
 * perturbed with NaN and passed through evaluate_with. Many comparisons are exact to the bit, so
 * reordering the arithmetic of a problem can fail them. The two-lane power and logarithm helpers
 * are held to their scalar counterparts in the same way.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <limits>
#include <string>
#include <vector>

#include "math.hpp"
#include "problems/lanes.hpp"
#include "problems/cec2006.hpp"
#include "problems/registry.hpp"

namespace test_cec2006 {

namespace {

using namespace brenvald::problems;
using brenvald::genome::real::Reals;
namespace cec = brenvald::problems::cec2006;
namespace extras = brenvald::engine::extras;

// Fed in as a gene to check that it reaches the value.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The 24 problems with the default tolerance, in order.
std::vector<Owned> suite() {
    // Moves the matching problems out of a fresh list and lets the rest be destroyed. The test on
    // length and first letter relies on no other problem having a three-character name in G; the
    // Members test would notice through its count of 24.
    std::vector<Owned> out;
    for (auto& p : all()) {
        if (p->name().size() == 3 && p->name()[0] == 'G') out.push_back(std::move(p));
    }
    return out;
}

// The expected shape of one problem; proven says whether its optimum is claimed as proven.
struct Member {
    const char* name;
    std::size_t genes;
    std::size_t inequalities;
    std::size_t equalities;
    bool proven;
};

// Compared with suite() by index, so the rows must stay in catalogue order.
constexpr Member MEMBERS[] = {
    {"G01", 13, 9, 0, true},   {"G02", 20, 2, 0, false},  {"G03", 10, 0, 1, true},
    {"G04", 5, 6, 0, true},    {"G05", 4, 2, 3, false},   {"G06", 2, 2, 0, true},
    {"G07", 10, 8, 0, true},   {"G08", 2, 2, 0, true},    {"G09", 7, 4, 0, true},
    {"G10", 8, 6, 0, true},    {"G11", 2, 0, 1, true},    {"G12", 3, 1, 0, true},
    {"G13", 5, 0, 3, false},   {"G14", 10, 0, 3, false},  {"G15", 3, 0, 2, false},
    {"G16", 5, 38, 0, false},  {"G17", 6, 0, 4, false},   {"G18", 9, 13, 0, false},
    {"G19", 15, 5, 0, false},  {"G20", 24, 6, 14, false}, {"G21", 7, 1, 5, false},
    {"G22", 22, 1, 19, false}, {"G23", 9, 2, 4, false},   {"G24", 2, 2, 0, true},
};

TEST(Cec2006, Members) {
    const auto problems = suite();
    ASSERT_EQ(problems.size(), 24u);
    for (std::size_t i = 0; i < 24; ++i) {
        const Member& m = MEMBERS[i];
        const DynProblem& p = *problems[i];
        SCOPED_TRACE(m.name);
        EXPECT_EQ(p.name(), m.name);
        EXPECT_EQ(p.genes(), m.genes);
        EXPECT_EQ(p.real().len(), m.genes);
        EXPECT_EQ(p.objective(), brenvald::fitness::Objective::Minimize);
        // Only the number of constraint values matters here, so one constant gene vector serves
        // every problem.
        const auto c = p.constraints(Reals(std::vector<double>(m.genes, 0.5)));
        EXPECT_EQ(c.inequalities.size(), m.inequalities);
        EXPECT_EQ(c.equalities.size(), m.equalities);
        // Only the problems without equalities hand their values on.
        const std::size_t provided = m.equalities == 0 ? m.inequalities : 0;
        EXPECT_EQ(p.provides(), (brenvald::engine::Provided{provided, false, false}));
        EXPECT_EQ(p.reference(), problems[0]->reference());
        EXPECT_EQ(p.reference_url(), problems[0]->reference_url());
        ASSERT_TRUE(p.reference_url().has_value());
        const auto o = p.optimum();
        ASSERT_TRUE(o.has_value());
        EXPECT_EQ(o->proven, m.proven);
    }
}

// Every stored optimum evaluates to its value within a few units in the last
// place and is feasible, but for G20, whose stored point is not.
TEST(Cec2006, StoredOptimaEvaluate) {
    for (const auto& p : suite()) {
        SCOPED_TRACE(std::string(p->name()));
        const auto o = p->optimum();
        ASSERT_TRUE(o.has_value());
        for (const Reals& x : o->points) {
            // The point must lie inside the problem's own bounds before its value means anything.
            ASSERT_TRUE(p->real().validate(x).has_value());
            const Evaluation e = p->evaluate(x);
            if (p->name() == "G20") {
                // Exact comparisons, then on to the next point: the closeness and feasibility
                // checks below don't apply to this one.
                EXPECT_EQ(e.value, 0.204979400285636);
                EXPECT_EQ(e.violation, 0.14375363724895993);
                continue;
            }
            // The allowance is relative for large optima and absolute below 1: about 5.1e-9 for
            // G05 at 5126.5, but 1e-12 for an optimum of 0.1.
            const double scale = std::max(std::fabs(o->value), 1.0);
            EXPECT_LE(std::fabs(e.value - o->value), 1e-12 * scale) << e.value;
            EXPECT_LT(e.violation, 1e-11);
        }
    }
}

TEST(Cec2006, G19AtItsStoredPoint) {
    const auto o = cec::G19{}.optimum();
    const auto& x = o->points[0].genes;
    // The evaluated value and the stored one differ in their last digits, so each is pinned by
    // itself.
    EXPECT_EQ(cec::G19{}.value(x), 32.65559295024633);
    EXPECT_EQ(o->value, 32.6555929502463);
    const auto c = cec::G19{}.constraint_values(x).record();
    ASSERT_EQ(c.inequalities.size(), 5u);
    // Bounding the magnitude, not just the sign, shows that all five constraints are active at
    // this point.
    for (double g : c.inequalities) EXPECT_LE(std::fabs(g), 1e-13) << g;
}

TEST(Cec2006, G20AtItsStoredPoint) {
    const auto o = cec::G20{}.optimum();
    EXPECT_EQ(o->value, 0.2049794002);
    const auto& x = o->points[0].genes;
    const auto c = cec::G20{}.constraint_values(x).record();
    // The same number is the point's whole violation in StoredOptimaEvaluate, so no other
    // constraint adds to it.
    EXPECT_EQ(c.inequalities[0], 0.14375363724895993);
    // The two half sums are added once, at the end.
    EXPECT_EQ(cec::G20{}.value(x), 0.204979400285636);
    // With no genes in one half the ratios are 0/0.
    const auto zero = box(cec::G20{})->evaluate(Reals(std::vector<double>(24, 0.0)));
    EXPECT_TRUE(std::isnan(zero.value));
}

TEST(Cec2006, G16Chain) {
    const auto x = cec::G16{}.optimum()->points[0].genes;
    const auto g = cec::G16{}.constraint_values(x).record().inequalities;
    ASSERT_EQ(g.size(), 38u);
    for (std::size_t i = 0; i < 38; ++i) {
        // These five constraints are active at the optimum; the others keep a clear margin. A
        // swapped index or a changed sign in the long constraint list would break this split.
        if (i == 1 || i == 2 || i == 3 || i == 4 || i == 35) {
            EXPECT_LE(std::fabs(g[i]), 1e-13) << i;
        } else {
            EXPECT_LT(g[i], -1e-6) << i;
        }
    }
    // The chain holds the intermediate results that the constraints are made of. Rebuilding g[0]
    // from two of its entries ties the constraint code to it.
    const auto chain = cec::g16_chain(x);
    EXPECT_EQ(chain.c[9], 0.016349860428020738);
    EXPECT_EQ(g[0], 0.38888888888888895 * chain.y[4] - chain.y[3]);
}

TEST(Cec2006, OptimaOfTheTolerance) {
    // G03: computed from the tolerance, always proven.
    for (double t : {0.0, 1e-4, 0.1}) {
        const auto o = cec::G03{t}.optimum();
        // Ten equal genes of sqrt(s / 10) have squares that sum to s = 1 + t, so the equality is
        // off by exactly the tolerance. The value is then -s^5, for example -1.61051 for t = 0.1.
        const double s = t + 1.0;
        EXPECT_EQ(o->value, -brenvald::math::powf(s, 5.0));
        EXPECT_EQ(o->points[0].genes, std::vector<double>(10, std::sqrt(s / 10.0)));
        EXPECT_TRUE(o->proven);
    }
    EXPECT_EQ(cec::G03{0.0}.optimum()->value, -1.0);
    // G11: one point from a tolerance of 0.5 on, else two.
    {
        const auto o = cec::G11{}.optimum();
        // The genes use the whole tolerance: 0.5 minus 0.4999 is 0.0001. The value is 0.4999 +
        // (0.5 - 1)² = 0.7499, the same for both signs of the first gene.
        EXPECT_EQ(o->value, 0.7499);
        ASSERT_EQ(o->points.size(), 2u);
        EXPECT_EQ(o->points[0].genes, (std::vector<double>{-0.7070360669725414, 0.5}));
        EXPECT_EQ(o->points[1].genes, (std::vector<double>{0.7070360669725414, 0.5}));
    }
    {
        const auto o = cec::G11{0.5}.optimum();
        ASSERT_EQ(o->points.size(), 1u);
        EXPECT_EQ(o->points[0].genes, (std::vector<double>{0.0, 0.5}));
        // With the first gene at 0 the second may reach the tolerance, 0.5, giving (0.5 - 1)² =
        // 0.25. A tolerance of 2 lets it reach 1, where the value is 0, and it goes no further.
        EXPECT_EQ(o->value, 0.25);
        const auto two = cec::G11{2.0}.optimum();
        EXPECT_EQ(two->points[0].genes, (std::vector<double>{0.0, 1.0}));
        EXPECT_EQ(two->value, 0.0);
    }
    // The stored ones hold only for the default tolerance.
    auto offered = [](auto p, double t) {
        // p is a copy, so the change stays inside this call.
        p.tolerance = t;
        return p.optimum().has_value();
    };
    // One tighter and two looser tolerances: either way the stored optimum must be withheld.
    for (double t : {0.0, 0.001, -0.0 + 2e-4}) {
        EXPECT_FALSE(offered(cec::G05{}, t));
        EXPECT_FALSE(offered(cec::G13{}, t));
        EXPECT_FALSE(offered(cec::G14{}, t));
        EXPECT_FALSE(offered(cec::G15{}, t));
        EXPECT_FALSE(offered(cec::G17{}, t));
        EXPECT_FALSE(offered(cec::G20{}, t));
        EXPECT_FALSE(offered(cec::G21{}, t));
        EXPECT_FALSE(offered(cec::G22{}, t));
        EXPECT_FALSE(offered(cec::G23{}, t));
    }
    // The default tolerance given explicitly must still offer it, which shows that the refusals
    // above come from the tolerance.
    EXPECT_TRUE(offered(cec::G05{}, 0.0001));
    EXPECT_EQ(cec::G05{}.optimum()->value, 5126.4967140071);
}

TEST(Cec2006, WorkedValues) {
    auto eval = [](Owned p, std::vector<double> x) { return p->evaluate(Reals(std::move(x))); };
    // G12: the nearest centre, clamped to 1..9.
    EXPECT_EQ(eval(box(cec::G12{}), {5.5, 5, 5}).violation, 0.1875);
    // The nearest centre is (1, 1, 1), at squared distance 3; 0.0625 is the squared radius. The
    // point just above gave 0.25 - 0.0625 = 0.1875, and the next one is inside, as 0.04 is less
    // than 0.0625.
    EXPECT_EQ(eval(box(cec::G12{}), {0, 0, 0}).violation, 3 - 0.0625);
    EXPECT_EQ(eval(box(cec::G12{}), {5.2, 5, 5}).violation, 0.0);
    EXPECT_TRUE(std::isnan(eval(box(cec::G12{}), {NaN, 5, 5}).value));
    // G17: strict tests without an upper limit.
    const std::vector<std::pair<std::vector<double>, double>> g17 = {
        {{299.5, 0, 340, 340, 0, 0}, 8985.0}, {{300, 0, 340, 340, 0, 0}, 9300.0},
        {{0, 99.5, 340, 340, 0, 0}, 2786.0},  {{0, 100, 340, 340, 0, 0}, 2900.0},
        {{0, 199.5, 340, 340, 0, 0}, 29 * 199.5}, {{0, 200, 340, 340, 0, 0}, 6000.0},
        {{500, 0, 340, 340, 0, 0}, 15500.0},
    };
    // The pairs sit on both sides of each step. The first gene costs 30 below 300 and 31 from
    // there: 299.5 * 30 = 8985, 300 * 31 = 9300. The second costs 28, 29 and 30, changing at 100
    // and 200.
    for (const auto& [x, f] : g17) EXPECT_EQ(cec::G17{}.value(x), f);
    // G08 at x1 = 0 is 0/0.
    const Evaluation g08 = eval(box(cec::G08{}), {0, 4});
    EXPECT_TRUE(std::isnan(g08.value));
    // A NaN value comes with violation 0, as NaNGeneIsInvalid checks for all the problems.
    EXPECT_EQ(g08.violation, 0.0);
    // G11: an equality counts by its excess over the tolerance.
    EXPECT_EQ(eval(box(cec::G11{}), {0, 0.00005}).violation, 0.0);
    EXPECT_EQ(eval(box(cec::G11{}), {0, 0.0003}).violation, 0.0003 - 0.0001);
    EXPECT_EQ(eval(box(cec::G11{0.0}), {0, 0.0003}).violation, 0.0003);
    // G02 at its lower bounds is finite; its value is never positive.
    const Evaluation g02 = eval(box(cec::G02{}), std::vector<double>(20, 1.5e-154));
    // The square of 1.5e-154 is 2.25e-308, just above the smallest normal double, so squares of
    // these genes don't underflow to 0.
    EXPECT_TRUE(std::isfinite(g02.value));
    EXPECT_LE(g02.value, 0.0);
    // G14 at its lower bounds is finite; a zero gene is 0 * -inf.
    EXPECT_TRUE(std::isfinite(
        eval(box(cec::G14{}), std::vector<double>(10, 2.2250738585072014e-308)).value));
    std::vector<double> g14(10, 1.0);
    g14[3] = 0.0;
    EXPECT_TRUE(std::isnan(eval(box(cec::G14{}), g14).value));
    // G03's factor is seven units in the last place beyond -100000.
    EXPECT_EQ(cec::G03{}.value(std::vector<double>(10, 1.0)), -100000.0000000001);
    // Shows that the two literals are different doubles; if they rounded to the same one, the
    // check above would prove nothing about the factor.
    EXPECT_NE(-100000.0000000001, -100000.0);
}

TEST(Cec2006, NaNGeneIsInvalid) {
    for (const auto& p : suite()) {
        std::vector<double> x = p->optimum()->points[0].genes;
        // One NaN gene must be enough to make the value NaN, whatever terms the problem puts it
        // in.
        x[0] = NaN;
        const Evaluation e = p->evaluate(Reals(x));
        EXPECT_TRUE(std::isnan(e.value)) << p->name();
        EXPECT_EQ(e.violation, 0.0) << p->name();
    }
}

TEST(Cec2006, EvaluateWithHandsOnInequalities) {
    for (const auto& p : suite()) {
        SCOPED_TRACE(std::string(p->name()));
        const Reals x = p->optimum()->points[0];
        const auto c = p->constraints(x);
        const std::size_t m = p->provides().constraints;
        // -7 marks entries nobody wrote. The slot has the length that provides() announces, which
        // is 0 for problems with equalities.
        std::vector<double> slot(m, -7.0);
        std::vector<double> gradient(p->genes(), -7.0);
        extras::Extras e;
        // The extras only view these two vectors, so both must outlive the evaluate_with call.
        e.constraint_values = std::span<double>(slot);
        e.gradient = std::span<double>(gradient);
        const Evaluation with = p->evaluate_with(x, e);
        const Evaluation plain = p->evaluate(x);
        EXPECT_EQ(with.value, plain.value);
        EXPECT_EQ(with.violation, plain.violation);
        if (c.equalities.empty()) {
            EXPECT_EQ(slot, c.inequalities);
        } else {
            EXPECT_TRUE(slot.empty());
        }
        // The gradient slot is never written.
        EXPECT_EQ(gradient, std::vector<double>(p->genes(), -7.0));
    }
}

// The two-lane powers and logarithms give the bits of the one-lane ones.
TEST(Cec2006, TwoLanePowersGiveTheBitsOfOne) {
    // The fixed seed gives the same inputs on each run. The 2^21 values split evenly over four
    // kinds: raw bit patterns, two positive ranges and a narrow one around zero that includes
    // negative bases.
    std::mt19937_64 g(13);
    constexpr std::size_t N = 1 << 21;
    std::vector<double> x(N);
    for (std::size_t i = 0; i < N; ++i) {
        switch (i % 4) {
            case 0:
                x[i] = std::bit_cast<double>(g());  // any bit pattern, NaN and inf included
                break;
            case 1:
                x[i] = std::uniform_real_distribution<double>(0.0, 40.0)(g);
                break;
            case 2:
                x[i] = std::uniform_real_distribution<double>(0.0, 4e7)(g);
                break;
            default:
                x[i] = std::uniform_real_distribution<double>(-1e-3, 1e-3)(g);
                break;
        }
    }
    std::vector<double> out(N);
    for (double y : {0.6, 0.25, 1.3333333333333333, 5.0, -1.5}) {
        brenvald::problems::lanes::pow_each(x, y, out);
        std::size_t differ = 0;
        for (std::size_t i = 0; i < N; ++i) {
            // Bits are compared because NaN is unequal to itself and 0.0 equals -0.0, so == would
            // both report false differences and miss real ones.
            differ += std::bit_cast<std::uint64_t>(out[i]) !=
                      std::bit_cast<std::uint64_t>(brenvald::math::powf(x[i], y));
        }
        // Differences are counted and checked once per exponent, so a broken lane gives one
        // message instead of up to two million.
        EXPECT_EQ(differ, 0u) << y;
    }
    brenvald::problems::lanes::ln_each(x, out);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < N; ++i) {
        differ += std::bit_cast<std::uint64_t>(out[i]) !=
                  std::bit_cast<std::uint64_t>(brenvald::math::ln(x[i]));
    }
    EXPECT_EQ(differ, 0u);
}

TEST(Cec2006, Catalogue) {
    const auto problems = all();
    // The G problems take indices 56 to 79, between the 56 earlier entries and the 8 that follow.
    ASSERT_EQ(problems.size(), 88u);
    const std::vector<std::pair<std::size_t, std::pair<const char*, std::size_t>>> entries = {
        {0, {"Sphere", 30}},    {11, {"Michalewicz", 10}}, {27, {"Trid", 10}},
        {28, {"Powell", 24}},   {41, {"Quartic", 30}},     {55, {"RotatedHyperEllipsoid", 30}},
        {56, {"G01", 13}},      {79, {"G24", 2}},          {80, {"WeldedBeam", 4}},
        {87, {"CarSideImpact", 7}},
    };
    for (const auto& [i, entry] : entries) {
        EXPECT_EQ(problems[i]->name(), entry.first);
        EXPECT_EQ(problems[i]->genes(), entry.second);
    }
    // Names are unique; the quartic has its noise off and so a gradient.
    for (std::size_t i = 0; i < 88; ++i) {
        // Starting at i + 1 compares each pair once, 3828 in all.
        for (std::size_t j = i + 1; j < 88; ++j) {
            EXPECT_NE(problems[i]->name(), problems[j]->name());
        }
    }
    EXPECT_TRUE(problems[41]->provides().gradient);
    // The problems with equalities report an optimum and hand nothing on.
    for (std::size_t i : {58, 60, 66, 68, 69, 70, 72, 75, 76, 77, 78}) {
        // An index is 55 plus the problem's number: 58 is G03 and 78 is G23. A new entry ahead of
        // them shifts this list.
        EXPECT_TRUE(problems[i]->optimum().has_value()) << i;
        EXPECT_EQ(problems[i]->provides().constraints, 0u) << i;
    }
    // Two calls are independent.
    auto other = all();
    // Destroys the second list's problems; the first list must still be usable, so the two can't
    // share ownership.
    other.clear();
    EXPECT_EQ(problems[0]->name(), "Sphere");
}

}  // namespace

}  // namespace test_cec2006
