// Nelder-Mead: builder checks and their texts, the coefficients, the first
// simplex at the bounds, folding, the step machine with and without
// speculative asks, restarts, re-evaluation, determinism and saved state.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "methods/nelder_mead/algorithm.hpp"
#include "continuous_support.hpp"
#include "serial_check.hpp"

namespace test_nelder_mead {

namespace {

using namespace brenvald;
using algorithm::nelder_mead::NelderMead;
using algorithm::nelder_mead::NelderMeadBuilder;
using algorithm::nelder_mead::Step;
namespace nm = algorithm::nelder_mead;
namespace restarts = algorithm::local::restarts;
using continuous_support::error_text;
using continuous_support::of;
using continuous_support::rosenbrock;
using continuous_support::space;
using continuous_support::step;
using fitness::Objective;
using genome::real::Real;
using genome::real::Reals;

// The defaults that the tests below lean on: two genes, minimizing, seed 3. The range text in the
// "genome outside" case shows that the genes of space() run from -5 to 5, so a start such as (0,
// 0) or (-1.2, 1) is allowed.
NelderMeadBuilder builder(std::size_t genes = 2) {
    return NelderMeadBuilder(space(genes), Objective::Minimize).seed(3);
}

// Takes the builder as an rvalue because build() consumes it. The checks on refused settings skip
// this helper and pass the builder to error_text instead.
NelderMead build(NelderMeadBuilder&& b) { return proven(std::move(b).build(), "nelder-mead"); }

// Some cases carry two faults to pin the order of the checks. A tolerance of 2 loses to the faults
// in `real`, `coefficients`, `restarts` and the absolute step, while a tolerance of 1 wins over a
// start genome of 9.0 that lies outside the range.
TEST(NelderMeadBuilder, ChecksInOrderWithTheirTexts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        // Printed when a case fails, since several cases share nearly the same expected text.
        const char* name;
        // A function rather than a stored builder, so that a fresh one is made for the loop to
        // hand over.
        std::function<NelderMeadBuilder()> make;
        std::string expected;
    };
    // The order is reflection, expansion, contraction, shrink, the same as in the "got" part of
    // the message.
    auto custom = [](double r, double e, double c, double s) {
        return nm::Coefficients(nm::coefficients::Custom{r, e, c, s});
    };
    // The cases sit on the edges of the rules. An infinite expansion is above 1 and above the
    // reflection, so it is the word "finite" that rejects it. A fraction of 1 is allowed and gives
    // "built", while 0 and 1.5 are not. The last case needs 16386 * 16385 = 268484610 values, just
    // over the limit of 268435456.
    const std::vector<Case> cases{
        {"all fixed",
         [&] {
             // Equal bounds leave both genes with a single value, so there is no direction in
             // which a simplex could extend.
             return NelderMeadBuilder(proven(Real::uniform(2, {1.0, 1.0}), "r"),
                                      Objective::Minimize)
                 .tolerance(2);
         },
         "invalid setting `real`: Nelder-Mead needs a gene with more than one value"},
        {"expansion 1", [&] { return builder().coefficients(custom(1, 1, 0.5, 0.5)).tolerance(2); },
         "invalid setting `coefficients`: need reflection > 0, finite expansion > 1 and > "
         "reflection, and contraction and shrink between 0 and 1 (exclusive); got 1, 1, 0.5 and "
         "0.5"},
        {"contraction 1", [&] { return builder().coefficients(custom(1, 2, 1, 0.5)); },
         "invalid setting `coefficients`: need reflection > 0, finite expansion > 1 and > "
         "reflection, and contraction and shrink between 0 and 1 (exclusive); got 1, 2, 1 and 0.5"},
        {"shrink 0", [&] { return builder().coefficients(custom(1, 2, 0.5, 0)); },
         "invalid setting `coefficients`: need reflection > 0, finite expansion > 1 and > "
         "reflection, and contraction and shrink between 0 and 1 (exclusive); got 1, 2, 0.5 and 0"},
        {"expansion inf", [&] { return builder().coefficients(custom(1, inf, 0.5, 0.5)); },
         "invalid setting `coefficients`: need reflection > 0, finite expansion > 1 and > "
         "reflection, and contraction and shrink between 0 and 1 (exclusive); got 1, inf, 0.5 and "
         "0.5"},
        {"restarts 0", [&] { return builder().restarts(restarts::Times{0}).tolerance(2); },
         "invalid setting `restarts`: times must be at least 1 (`Restarts::Never` for none)"},
        {"absolute 0",
         [&] { return builder().initial_step(nm::initial_step::Absolute{0}).tolerance(2); },
         "invalid setting `initial_step_absolute`: must be positive and finite, got 0"},
        {"absolute nan", [&] { return builder().initial_step(nm::initial_step::Absolute{nan}); },
         "invalid setting `initial_step_absolute`: must be positive and finite, got NaN"},
        {"fraction 1.5", [&] { return builder().initial_step(nm::initial_step::Fraction{1.5}); },
         "invalid setting `initial_step`: must be greater than 0 and at most 1, got 1.5"},
        {"fraction 0", [&] { return builder().initial_step(nm::initial_step::Fraction{0}); },
         "invalid setting `initial_step`: must be greater than 0 and at most 1, got 0"},
        {"fraction 1", [&] { return builder().initial_step(nm::initial_step::Fraction{1}); },
         "built"},
        {"tolerance 1", [&] { return builder().tolerance(1).initial_genome(Reals({9.0, 0.0})); },
         "invalid setting `tolerance`: must be greater than 0 and smaller than 1, got 1"},
        {"genome outside", [&] { return builder().initial_genome(Reals({100.0, 0.0})); },
         "invalid genome: gene 0 is 100, outside -5.0..=5.0"},
        {"huge simplex",
         [&] { return NelderMeadBuilder(space(16385, -1, 1), Objective::Minimize); },
         "invalid setting `real`: a simplex of 16386 vertices of 16385 genes would hold more "
         "than the 268435456 values allowed"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_text(c.make()), c.expected) << c.name;
}

// The default coefficients depend on the gene count n: expansion 1 + 2/n, contraction 0.75 -
// 1/(2n), shrink 1 - 1/n. The exact comparisons repeat the arithmetic in one fixed order, as
// another order may round differently; the literals 1.2, 0.7 and 0.9 are therefore compared with a
// tolerance.
TEST(NelderMeadBuilder, Coefficients) {
    NelderMead a = build(builder(10));
    EXPECT_EQ(a.reflection(), 1.0);
    EXPECT_EQ(a.expansion(), 2.0 / 10.0 + 1.0);
    EXPECT_EQ(a.contraction(), -1.0 / 20.0 + 0.75);
    EXPECT_EQ(a.shrink(), -1.0 / 10.0 + 1.0);
    EXPECT_NEAR(a.expansion(), 1.2, 1e-15);
    EXPECT_NEAR(a.contraction(), 0.7, 1e-15);
    EXPECT_NEAR(a.shrink(), 0.9, 1e-15);
    // With n = 1 the formulas would give a shrink of 0, which collapses the simplex onto its best
    // vertex. One gene gets the values for n = 2 instead: 2, 0.5 and 0.5.
    NelderMead one = build(builder(1));
    EXPECT_EQ(one.population().size(), 2u);
    EXPECT_EQ(one.expansion(), 2.0);
    EXPECT_EQ(one.contraction(), 0.5);
    EXPECT_EQ(one.shrink(), 0.5);
}

TEST(NelderMead, FirstSimplexAtTheBounds) {
    // Steps of 1 in [0, 1.5]: 1.5 steps down; 0.75 can go neither way and
    // takes the farther bound, the upper on a tie.
    Real r = proven(Real::uniform(3, {0.0, 1.5}), "r");
    // Vertex 0 is the start itself, and vertex i + 1 differs from it in gene i alone. The third
    // gene has room above, so 0.2 becomes 1.2.
    auto v = nm::simplex_around(r, r.free_genes(), std::vector<double>{1.0, 1.0, 1.0},
                                Reals({1.5, 0.75, 0.2}));
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].genome, Reals({1.5, 0.75, 0.2}));
    EXPECT_EQ(v[1].genome, Reals({0.5, 0.75, 0.2}));
    EXPECT_EQ(v[2].genome, Reals({1.5, 1.5, 0.2}));
    EXPECT_EQ(v[3].genome, Reals({1.5, 0.75, 1.2}));
    // Without a tie the distance decides. From 0.3 a step of 0.9 leads to 1.2 or -0.6, both
    // outside, and the upper bound is farther (0.7 against 0.3). From 0.8 the lower bound is
    // farther, so the vertex lands on 0.0.
    Real tilted = proven(Real::uniform(1, {0.0, 1.0}), "t");
    auto w =
        nm::simplex_around(tilted, tilted.free_genes(), std::vector<double>{0.9}, Reals({0.3}));
    EXPECT_EQ(w[1].genome, Reals({1.0}));
    auto u =
        nm::simplex_around(tilted, tilted.free_genes(), std::vector<double>{0.9}, Reals({0.8}));
    EXPECT_EQ(u[1].genome, Reals({0.0}));
}

TEST(NelderMead, ReflectionIsFoldedIntoTheRange) {
    // 1 gene in [0, 1], vertices 0.65 (best) and 0.0: the reflection 1.3
    // folds to 0.7.
    NelderMead m =
        build(NelderMeadBuilder(proven(Real::uniform(1, {0.0, 1.0}), "r"), Objective::Minimize)
                  .initial_genome(Reals({0.0}))
                  .initial_step(nm::initial_step::Absolute{0.65}));
    // Minimizing -g makes the larger gene the better one, so 0.0 is the worst vertex and is
    // reflected through 0.65: 0.65 + (0.65 - 0.0) = 1.3. The 0.3 beyond the bound is turned back
    // to 0.7; clamping would give 1.0.
    step(m, [](const Reals& g) { return of(-g[0]); });
    auto c = m.ask();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_NEAR(c.genome(0)[0], 0.7, 1e-15);
}

TEST(NelderMead, ExpansionTakesTwoGenerationsOrOneSpeculative) {
    // A linear slope, so the reflection beats the best vertex and calls for an expansion. With
    // upward steps of s the values are 0, 2s and s; the worst vertex (s, 0) reflects to (-s, s),
    // which is worth -s.
    auto f = [](const Reals& g) { return of(2.0 * g[0] + g[1]); };
    for (bool speculative : {false, true}) {
        NelderMead m = build(builder().speculative(speculative).initial_genome(Reals({0.0, 0.0})));
        auto c0 = m.ask();
        EXPECT_EQ(c0.size(), 3u);
        step(m, f);
        auto c1 = m.ask();
        // The speculative ask hands out four candidates together, so the value of the expansion
        // arrives in the same tell as that of the reflection.
        EXPECT_EQ(c1.size(), speculative ? 4u : 1u);
        step(m, f);
        // Without speculation the expansion is asked for after the reflection has been told, which
        // costs one more generation.
        if (!speculative) {
            EXPECT_EQ(m.step(), Step::Expand);
            EXPECT_EQ(m.ask().size(), 1u);
            step(m, f);
        }
        EXPECT_EQ(m.step(), Step::Reflect);
        // Evaluating the first simplex is not counted, and reflection plus expansion make one
        // iteration in both modes, however many generations they took.
        EXPECT_EQ(m.iterations(), 1u);
    }
}

TEST(NelderMead, ShrinkCostsNEvaluationsAndOneIteration) {
    // Everything but the start vertex is invalid: the reflection is invalid,
    // the inside contraction too, so the simplex shrinks.
    NelderMead m = build(builder(3).initial_genome(Reals({0.0, 0.0, 0.0})));
    // The start is the one valid vertex, so it stays the best and is the point the others shrink
    // towards.
    auto f = [](const Reals& g) {
        return g == Reals({0.0, 0.0, 0.0}) ? of(0.0) : fitness::Fitness::invalid();
    };
    step(m, f);
    step(m, f);
    EXPECT_EQ(m.step(), Step::ContractInside);
    step(m, f);
    EXPECT_EQ(m.step(), Step::Shrink);
    // Three vertices for three genes: the best keeps its place and its fitness and is not asked
    // for again.
    EXPECT_EQ(m.ask().size(), 3u);
    // Read while the shrink is pending, to show that the iteration is counted when its values are
    // told. They are invalid too, yet the machine still returns to reflecting.
    const auto before = m.iterations();
    step(m, f);
    EXPECT_EQ(m.iterations(), before + 1);
    EXPECT_EQ(m.step(), Step::Reflect);
}

// The first ask hands out 3 vertices, so telling one value is refused with both numbers in the
// error. No tell has succeeded by the end, hence there are no fitnesses to re-evaluate either.
TEST(NelderMead, TellOutOfTurnAndWrongCount) {
    NelderMead m = build(builder());
    EXPECT_TRUE(m.tell(std::vector<fitness::Fitness>{}).error().is<error::TellWithoutAsk>());
    m.ask();
    auto e = m.tell(std::vector<fitness::Fitness>{of(1.0)});
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().text(), error::Error(error::FitnessCount{3, 1}).text());
    EXPECT_TRUE(m.reevaluate().error().is<error::ReevaluationOutOfTurn>());
}

TEST(NelderMead, ConvergesOnRosenbrock) {
    NelderMead m = build(builder(2).initial_genome(Reals({-1.2, 1.0})));
    // The cap keeps a run that fails to converge from looping forever; the check after the loop
    // then reports it.
    for (int i = 0; i < 2000 && !m.is_finished(); ++i)
        step(m, [](const Reals& g) { return of(rosenbrock(g)); });
    EXPECT_TRUE(m.is_finished());
    EXPECT_LT(m.best()->fitness->value(), 1e-8);
}

TEST(NelderMead, RestartsKeepTheBest) {
    // The coarse tolerance brings the first convergence, and with it the single restart, after few
    // steps.
    NelderMead m = build(builder(2).restarts(restarts::Times{1}).tolerance(1e-3));
    auto f = [](const Reals& g) { return of(continuous_support::sphere(g)); };
    // One counter serves both loops, so the second limit of 10000 includes the steps used by the
    // first.
    int guard = 0;
    while (m.restart_count() == 0 && guard++ < 5000) step(m, f);
    ASSERT_EQ(m.restart_count(), 1u);
    EXPECT_FALSE(m.is_finished());
    // A restart replaces the simplex, but the best found so far must outlive it, so the final
    // value may equal this one and never exceed it.
    const double kept = m.best()->fitness->value();
    while (!m.is_finished() && guard++ < 10000) step(m, f);
    EXPECT_TRUE(m.is_finished());
    EXPECT_LE(m.best()->fitness->value(), kept);
}

// The step of 1.0 overshoots both bounds of a range 1e-12 wide, so the vertices end up on the
// bounds and the simplex is tiny from the start. One tell must be enough to notice this.
TEST(NelderMead, LargeAbsoluteStepConvergesAtTheFirstTell) {
    NelderMead m =
        build(NelderMeadBuilder(proven(Real::uniform(2, {0.0, 1e-12}), "r"), Objective::Minimize)
                  .seed(1)
                  .initial_step(nm::initial_step::Absolute{1.0}));
    EXPECT_LT(m.size(), 1e-9);
    step(m, [](const Reals&) { return of(1.0); });
    EXPECT_TRUE(m.converged());
    EXPECT_TRUE(m.is_finished());
}

TEST(NelderMead, ReevaluationMakesTheBestTheBestRetold) {
    NelderMead m = build(builder());
    step(m);
    step(m);
    const double before = m.best()->fitness->value();
    // Re-evaluation puts the whole simplex up for asking again, all 3 vertices.
    ASSERT_TRUE(m.reevaluate().has_value());
    EXPECT_EQ(m.ask().size(), 3u);
    step(m, [](const Reals&) { return of(1e9); });
    // The old, lower value must not survive: after re-evaluation the best comes from the retold
    // values, even though they are worse.
    EXPECT_EQ(m.best()->fitness->value(), 1e9);
    EXPECT_GT(1e9, before);
    EXPECT_EQ(m.step(), Step::Reflect);
}

// The start lies in the middle of the range, leaving room for the first steps. Convergence must
// not be reported before anything has been told.
TEST(NelderMead, InitialSizeIsOne) {
    NelderMead m = build(builder().initial_genome(Reals({0.0, 0.0})));
    EXPECT_EQ(m.size(), 1.0);
    EXPECT_FALSE(m.converged());
}

// Builds a new algorithm on each call, so two calls share no state and can agree only through the
// seed and the settings.
serial_check::Bytes engine_bytes(bool speculative) {
    return continuous_support::engine_bytes(build(builder(4).speculative(speculative)), 60);
}

TEST(NelderMeadEngine, SameSeedSameBits) {
    for (bool s : {false, true}) {
        auto a = engine_bytes(s);
        auto b = engine_bytes(s);
        EXPECT_EQ(serial_check::hex(a), serial_check::hex(b));
    }
}

TEST(NelderMeadSaved, ResumedRunEqualsTheUnbroken) {
    for (bool speculative : {false, true}) {
        NelderMead whole =
            build(builder(3).speculative(speculative).restarts(restarts::Times{2}).tolerance(1e-2));
        // An independent copy, stepped alongside the original so that both reach the same state.
        NelderMead part = whole;
        for (int i = 0; i < 7; ++i) {
            step(whole);
            step(part);
        }
        // Saves with a generation asked but not yet told, so the pending candidates have to
        // survive the round trip as well.
        part.ask();
        NelderMead back = serial_check::round_trip(part, false);
        // Brings the unbroken run to the same pending state before the two are continued.
        whole.ask();
        for (int i = 0; i < 40; ++i) {
            step(whole);
            step(back);
        }
        // Comparing the encoded bytes covers the whole saved state, not just the best genome, and
        // shows the difference in readable form.
        EXPECT_EQ(serial_check::hex(serial::encode(back)),
                  serial_check::hex(serial::encode(whole)));
    }
}

TEST(NelderMeadSaved, DamagedBytesNeverCrash) {
    NelderMead m = build(builder(2));
    // A few steps first, so that the bytes to be damaged come from a run under way, with an
    // evaluated simplex in them.
    for (int i = 0; i < 5; ++i) step(m);
    serial_check::fuzz<NelderMead>(serial::encode(m), 7, 300);
}

}  // namespace

}  // namespace test_nelder_mead
