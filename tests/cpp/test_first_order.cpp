// First-order descent: the step rules and their checks, the builder and
// its texts, the gradient sources, the iteration (back-off, projected norm,
// best versus iterate, restarts), determinism and the saved state.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "methods/first_order/algorithm.hpp"
#include "continuous_support.hpp"
#include "engine/engine.hpp"
#include "serial_check.hpp"

namespace test_first_order {

namespace {

using namespace brenvald;
using algorithm::first_order::BestAt;
using algorithm::first_order::Convergence;
using algorithm::first_order::FirstOrder;
using algorithm::first_order::FirstOrderBuilder;
using algorithm::first_order::Step;
namespace step_ = algorithm::first_order::step;
namespace source = gradient::source;
namespace restarts = algorithm::local::restarts;
using continuous_support::error_text;
using continuous_support::of;
using continuous_support::space;
using fitness::Fitness;
using fitness::Objective;
using genome::real::Real;
using genome::real::Reals;

// f = sum x_i^2 (or x_0 alone), with its gradient.
struct Quadratic final : engine::FitnessFunction<Reals> {
    // Switches both the value and the gradient to x_0 alone, so the slope is 1 in the first gene
    // and 0 in the others, with no minimum inside the bounds.
    bool linear = false;
    // What provides() reports to the engine. Clearing it withdraws the promise of a gradient, but
    // evaluate_with still fills the slot when one is passed.
    bool gradient = true;
    engine::Value evaluate(const Reals& g) const override {
        return engine::Value::of_score(value(g));
    }
    double value(const Reals& g) const {
        if (linear) return g[0];
        double s = 0.0;
        for (double x : g.genes) s += x * x;
        return s;
    }
    engine::Provided provides() const override { return {0, gradient, false}; }
    // Writes the gradient only when the caller passed a slot for it, then returns the same value
    // as evaluate(). The slot must hold one number per gene.
    engine::Value evaluate_with(const Reals& g,
                                const engine::extras::Extras& slots) const override {
        if (slots.gradient) {
            for (std::size_t i = 0; i < g.len(); ++i)
                (*slots.gradient)[i] = linear ? (i == 0 ? 1.0 : 0.0) : 2.0 * g[i];
        }
        return evaluate(g);
    }
};

// The defaults give one gene in [-2, 2], a rate of 0.25 and seed 5. A test that sets no initial
// genome therefore starts from the same point in every run.
FirstOrderBuilder builder(Step s = step_::Gradient{0.25}, Real r = space(1, -2, 2)) {
    return FirstOrderBuilder(std::move(r), Objective::Minimize, s).seed(5);
}

FirstOrder build(FirstOrderBuilder&& b) { return proven(std::move(b).build(), "first order"); }

// The generation count is a cap, not a target: a run may end earlier by convergence. The method is
// moved into the engine, so a test that wants its final state reads it back through e.algorithm().
engine::Engine<Reals> quadratic_engine(FirstOrder a, std::uint64_t generations,
                                       bool linear = false) {
    auto f = std::make_unique<Quadratic>();
    f->linear = linear;
    engine::Engine<Reals> e(std::make_unique<FirstOrder>(std::move(a)), std::move(f));
    return std::move(e).stop_when(engine::stop::Stop::generations(generations));
}

TEST(FirstOrderStep, ValidatesInOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Step s;
        std::string expected;
    };
    // The momentum and beta ranges are half open: 0 passes and 1 fails. A decay of -0.0 passes
    // because it compares equal to 0, while -1e-300 is refused and printed in full, 299 zeros
    // after the point and then the 1.
    const std::vector<Case> cases{
        {step_::Gradient{0},
         "invalid setting `step`: the learning rate must be greater than 0 and finite, got 0"},
        {step_::Gradient{-1},
         "invalid setting `step`: the learning rate must be greater than 0 and finite, got -1"},
        {step_::Gradient{nan},
         "invalid setting `step`: the learning rate must be greater than 0 and finite, got NaN"},
        {step_::Gradient{inf},
         "invalid setting `step`: the learning rate must be greater than 0 and finite, got inf"},
        {step_::Momentum{0.1, 1}, "invalid setting `step`: momentum must be in 0..1, got 1"},
        {step_::Momentum{0.1, 0}, "ok"},
        {step_::Nesterov{0.1, -0.5}, "invalid setting `step`: momentum must be in 0..1, got -0.5"},
        {step_::Adam{0.1, 1, 0.999, 1e-8}, "invalid setting `step`: beta1 must be in 0..1, got 1"},
        {step_::Adam{0.1, 0.9, nan, 1e-8},
         "invalid setting `step`: beta2 must be in 0..1, got NaN"},
        {step_::Adam{0.1, 0.9, 0.999, 0},
         "invalid setting `step`: epsilon must be greater than 0 and finite, got 0"},
        {step_::Adamw{0.1, 0.9, 0.999, 1e-8, -0.0}, "ok"},
        {step_::Adamw{0.1, 0.9, 0.999, 1e-8, -1e-300},
         "invalid setting `step`: the weight decay must be 0 or more and finite, got -0." +
             std::string(299, '0') + "1"},
    };
    for (const auto& c : cases) {
        auto v = c.s.validate();
        // A rule that passes yields "ok", so accepted and refused rows share one comparison.
        EXPECT_EQ(v ? std::string("ok") : v.error().text(), c.expected);
    }
}

TEST(FirstOrderBuilder, ChecksInOrderWithTheirTexts) {
    struct Case {
        const char* name;
        std::function<FirstOrderBuilder()> make;
        std::string expected;
    };
    // A row with two bad settings pins which check comes first: the step before the tolerances,
    // the difference step before the restarts, the restarts before the gradient tolerance, and
    // that before the step tolerance. A reordering of the checks shows up as the other text.
    const std::vector<Case> cases{
        {"rate", [] { return builder(step_::Gradient{0}).gradient_tolerance(-1); },
         "invalid setting `step`: the learning rate must be greater than 0 and finite, got 0"},
        {"difference step",
         [] { return builder().gradients(source::Forward{0.0}).restarts(restarts::Times{0}); },
         "invalid setting `gradients`: a finite-difference step must be finite and above 0, got 0"},
        {"restarts", [] { return builder().restarts(restarts::Times{0}).gradient_tolerance(-1); },
         "invalid setting `restarts`: times must be at least 1 (`Restarts::Never` for none)"},
        {"gradient tolerance", [] { return builder().gradient_tolerance(-1).step_tolerance(-1); },
         "invalid setting `gradient_tolerance`: must be 0 or more and finite, got -1"},
        {"step tolerance", [] { return builder().step_tolerance(std::nan("")); },
         "invalid setting `step_tolerance`: must be 0 or more and finite, got NaN"},
        {"zero tolerances", [] { return builder().gradient_tolerance(0).step_tolerance(-0.0); },
         "built"},
        {"genome", [] { return builder().initial_genome(Reals({1.0, 2.0})); },
         "invalid genome: expected 1 genes, got 2"},
        {"central 12000",
         [] {
             // Central differences ask two points per gene and the center: 2 * 12000 + 1 = 24001
             // genomes, times 12000 genes is 288012000 values, above the limit of 268435456.
             return builder(step_::Gradient{0.1}, space(12000, -1, 1)).gradients(source::Central{});
         },
         "invalid setting `gradients`: finite differences in 12000 genes would ask 24001 genomes "
         "of 12000 genes each round, 288012000 values, above the 268435456 allowed: supply the "
         "gradient (`Differentiable`, or `FitnessFunction::provides` and `evaluate_with`)"},
        {"central 10000",
         [] {
             // Here 20001 genomes of 10000 genes make 200010000 values, which fits under the same
             // limit.
             return builder(step_::Gradient{0.1}, space(10000, -1, 1)).gradients(source::Central{});
         },
         "built"},
    };
    // Each builder is made inside the loop, just before its build is tried, so no row can affect
    // another.
    for (const auto& c : cases) EXPECT_EQ(error_text(c.make()), c.expected) << c.name;
}

TEST(FirstOrderBuilder, AutoBeyondTheLimitStartsSupplied) {
    // Forward differences in 10001 genes would need 10002 * 10001 = 100030002 values, well under
    // the limit quoted by the builder's error text. The change to a supplied gradient therefore
    // comes from a separate, lower limit of the automatic choice.
    FirstOrder a = build(builder(step_::Gradient{0.1}, space(10001, -1, 1)));
    EXPECT_EQ(a.source().name(), "supplied");
    EXPECT_FALSE(a.stencil().has_value());
    EXPECT_EQ(a.pending().size(), 1u);
    FirstOrder b = build(builder(step_::Gradient{0.1}, space(3, -1, 1)));
    EXPECT_EQ(b.source().name(), "forward");
    // The center and one shifted point for each of the 3 genes.
    EXPECT_EQ(b.pending().size(), 4u);
    // Knowing the gradient is supplied drops the stencil; the same
    // resolution again changes nothing.
    ASSERT_TRUE(b.prepare({0, true, false}).has_value());
    EXPECT_FALSE(b.stencil().has_value());
    // With the gradient supplied only the center is left to evaluate, so the pending list shrinks
    // from 4 to 1.
    EXPECT_EQ(b.pending().size(), 1u);
    ASSERT_TRUE(b.prepare({0, true, false}).has_value());
    EXPECT_EQ(b.pending().size(), 1u);
    // Asking for supplied gradients builds without complaint, since the builder doesn't know the
    // fitness function. The refusal comes from prepare(), which is told here that nothing is
    // provided.
    FirstOrder c = build(builder().gradients(source::Supplied{}));
    EXPECT_EQ(c.prepare({}).error().text(),
              "invalid setting `gradients`: `Gradients::Supplied`, but the fitness function "
              "provides no gradient: supply it (`Differentiable`, or `FitnessFunction::provides` "
              "and `evaluate_with`), or use `Gradients::Auto` or finite differences");
}

TEST(FirstOrder, QuadraticWorkedExample) {
    // With f = x^2 and a rate of 0.25 each step is x - 0.25 * 2x = x / 2. Halving is exact in
    // binary, so the end point can be compared with == and not within a tolerance.
    auto e = quadratic_engine(
        build(builder().gradients(source::Supplied{}).initial_genome(Reals({1.0}))), 1000);
    auto out = e.run();
    ASSERT_TRUE(out.has_value()) << out.error().text();
    EXPECT_EQ(out->reason, engine::StopReason::Converged);
    // After 21 halvings x = 2^-21 and the gradient is 2^-20, about 9.5e-7. One step earlier it was
    // 1.9e-6, still too steep for the default tolerance.
    EXPECT_EQ(out->generations, 21u);
    // The start and 21 steps, one genome each, because a supplied gradient needs no extra points.
    EXPECT_EQ(out->evaluations, 22u);
    EXPECT_EQ(out->best.genome, Reals({4.76837158203125e-07}));
    EXPECT_EQ(out->best.fitness->value(), 2.2737367544323206e-13);
    const auto& a = dynamic_cast<const FirstOrder&>(e.algorithm());
    EXPECT_EQ(a.converged(), Convergence::Gradient);
    EXPECT_EQ(a.iterations(), 21u);
}

TEST(FirstOrder, ForwardPointsOfTheWorkedExample) {
    // The bounds are wide enough that neither shifted point meets one, so the steps show
    // unclipped.
    FirstOrder a = build(builder(step_::Gradient{0.1}, space(2, -1e4, 1e4))
                             .gradients(source::Forward{})
                             .initial_genome(Reals({0.0, 1000.0})));
    auto c = a.ask();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c.genome(0), Reals({0.0, 1000.0}));
    // The default step grows with the gene: 2^-26, about 1.49e-8, at 0, and 1000 times that, about
    // 1.49e-5, at 1000. Each point moves one gene and leaves the others at the center.
    EXPECT_EQ(c.genome(1), Reals({1.4901161193847656e-08, 1000.0}));
    EXPECT_EQ(c.genome(2), Reals({0.0, 1000.0000149011612}));
    Real with_fixed =
        proven(Real::make(std::vector<genome::real::Range>{{-1, 1}, {2, 2}, {-1, 1}}), "r");
    // The middle gene has the range [2, 2] and can't move, so it gets no point of its own: the
    // center and two shifted genes make 3 genomes, not 4.
    FirstOrder b = build(builder(step_::Gradient{0.1}, with_fixed).gradients(source::Forward{}));
    EXPECT_EQ(b.ask().size(), 3u);
}

TEST(FirstOrder, StencilPointBetterThanTheCenterIsBestNotIterate) {
    // A step of 0.5 from x = 1 puts the only shifted point at 1.5.
    FirstOrder a = build(builder(step_::Gradient{0.1}, space(1, -2, 2))
                             .gradients(source::Forward{0.5})
                             .initial_genome(Reals({1.0})));
    auto c = a.ask();
    ASSERT_EQ(c.size(), 2u);
    // The values follow the order of the ask: 1.0 for the center, 0.25 for the shifted point.
    ASSERT_TRUE(a.tell(std::vector<Fitness>{of(1.0), of(0.25)}).has_value());
    // The best and the iterate part here. The shifted point 1.5 is remembered as the best, but the
    // descent goes on from the center, where the gradient was measured.
    EXPECT_EQ(a.best_at(), BestAt::Kept);
    EXPECT_EQ(a.best()->genome, Reals({1.5}));
    EXPECT_EQ(a.population().individuals.front().genome, Reals({1.0}));
    EXPECT_EQ(a.evaluations(), 2u);
    // The forward quotient is (0.25 - 1.0) / 0.5 = -1.5.
    EXPECT_EQ(a.gradient()[0], (0.25 - 1.0) / 0.5);
}

TEST(FirstOrder, SuppliedWithoutAGradientFailsTheTell) {
    FirstOrder a =
        build(builder(step_::Gradient{0.1}, space(3, -1, 1)).gradients(source::Supplied{}));
    a.ask();
    EXPECT_EQ(a.tell(std::vector<Fitness>{of(1.0)}).error().text(),
              "invalid fitness: the method uses supplied gradients and needs one of 3 values with "
              "the fitness: tell it with `tell_evaluations`, or use finite differences "
              "(`Gradients::Forward`)");
    // This tell lacks the gradient as well, yet the error is about the count, so the number of
    // values is checked first.
    EXPECT_TRUE(a.tell(std::vector<Fitness>{}).error().is<error::FitnessCount>());
}

// Tells the point with a gradient.
void tell_with(FirstOrder& a, double value, std::vector<double> gradient) {
    // The ask belongs to the helper, so each call is one whole round. A caller that has already
    // asked only gets the same pending point again.
    a.ask();
    // NaN in the argument stands for an invalid evaluation and is turned into the invalid fitness.
    const std::vector<Fitness> values{std::isnan(value) ? Fitness::invalid() : of(value)};
    engine::extras::Evaluations e;
    e.values = values;
    // A view, not a copy: the by-value parameter lives until the helper returns, which is after
    // the tell has read it.
    e.gradients = std::span<const double>(gradient);
    e.genes = gradient.size();
    // A failed ASSERT leaves only this helper. The calling test runs on and is marked as failed.
    ASSERT_TRUE(a.tell_evaluations(e).has_value());
}

TEST(FirstOrder, NanBacksOffToTheMidpointAndHalvesTheVelocity) {
    FirstOrder a = build(builder(step_::Momentum{0.25, 0.5}, space(1, -10, 10))
                             .gradients(source::Supplied{})
                             .initial_genome(Reals({1.0})));
    tell_with(a, 1.0, {2.0});   // x = 1
    tell_with(a, 0.25, {1.0});  // x = 0.5
    // Read after the second tell, so this is 0.5, the last point with a valid value and the one to
    // back off toward.
    const double second = a.population().individuals.front().genome[0];
    a.ask();
    // The point the momentum step proposes next: a velocity of 0.5 * -0.5 - 0.25 * 1 = -0.5 takes
    // x from 0.5 to 0.
    const double third = a.batch()[0].genome[0];
    const double v = a.memory().moments.first[0];
    engine::extras::Evaluations e;
    const std::vector<Fitness> nan{Fitness::invalid()};
    const std::vector<double> g{0.0};
    e.values = nan;
    e.gradients = std::span<const double>(g);
    e.genes = 1;
    // The proposed point is reported invalid. Its gradient of 0 is only there because the call
    // needs one number per gene.
    ASSERT_TRUE(a.tell_evaluations(e).has_value());
    a.ask();
    // Half way back from 0 to 0.5 is 0.25. The expected value is written as lo + half the
    // difference in the same order of operations, since the comparison is exact.
    EXPECT_EQ(a.batch()[0].genome[0], ((third - second) * 0.5) + second);
    // The velocity is halved along with the move; at full size the next step would shoot past the
    // midpoint again.
    EXPECT_EQ(a.memory().moments.first[0], v * 0.5);
}

TEST(FirstOrder, MomentumAtABoundKeepsTheClampedDisplacement) {
    // With a rate of 1 and a slope of -5 the free step would go from 0.5 to 5.5, and the bound
    // stops it at 1.
    FirstOrder a = build(builder(step_::Momentum{1.0, 0.9}, space(1, 0, 1))
                             .gradients(source::Supplied{})
                             .initial_genome(Reals({0.5})));
    tell_with(a, 0.0, {-5.0});
    a.ask();
    EXPECT_EQ(a.point()[0], 1.0);
    // The velocity holds the 0.5 really travelled, not the 5 that was wanted. Otherwise the
    // momentum would keep pressing into the bound long after the slope had turned.
    EXPECT_EQ(a.memory().moments.first[0], 0.5);
}

TEST(FirstOrder, AdamFirstStepMovesAboutTheRate) {
    // After bias correction the first moments are g and g^2, so the step is rate * g / (|g| +
    // epsilon), whatever the size of g. At g = 1e-3 the epsilon of 1e-8 shortens the step by about
    // 1e-7, inside the 1e-6 allowed.
    for (double g : {1e-3, 1.0, 1e3}) {
        FirstOrder a = build(builder(step_::Adam{0.01, 0.9, 0.999, 1e-8}, space(1, -10, 10))
                                 .gradients(source::Supplied{})
                                 .initial_genome(Reals({1.0})));
        tell_with(a, 1.0, {g});
        a.ask();
        EXPECT_NEAR(1.0 - a.point()[0], 0.01, 1e-6) << g;
    }
    // AdamW without decay steps as Adam.
    FirstOrder adam =
        build(builder(step_::Adam{0.01, 0.9, 0.999, 1e-8}).gradients(source::Supplied{}));
    FirstOrder adamw =
        build(builder(step_::Adamw{0.01, 0.9, 0.999, 1e-8, 0.0}).gradients(source::Supplied{}));
    for (int i = 0; i < 5; ++i) {
        tell_with(adam, 1.0, {0.3 * i});
        tell_with(adamw, 1.0, {0.3 * i});
    }
    // Both were built with the same seed and so share their random start. The points must then
    // agree exactly, not just nearly.
    EXPECT_EQ(adam.point(), adamw.point());
}

// Tells with a supplied gradient, every bit of the point, the
// projected norm, the step test and the convergence after each fed to h:
// genes on and pushed past their bounds (gene i in [-1 - i/4, 2 + i/8], or
// all in [-1, 2]), signed zeros, huge, tiny and infinite slopes (the last
// backs off).
void feed_moves(std::uint64_t& h, const Step& rule, std::size_t tells, std::size_t n, Objective o,
                double tol, bool common) {
    const double slopes[] = {1.0, -0.0, 0.0, -3.0, 1e-300, 250.0, -1e6, 0.5, 7e-4};
    const double inside[] = {0.0, 0.5, -0.25, 1e-9, 1.5};
    // Mixes the raw 64 bits of each number, so -0.0 and 0.0 count as different and the order of
    // the calls matters.
    auto feed = [&h](double x) { h = (h ^ std::bit_cast<std::uint64_t>(x)) * 0x100000001B3ull; };
    std::vector<genome::real::Range> bounds;
    std::vector<double> genes;
    for (std::size_t i = 0; i < n; ++i) {
        // With common bounds k stays 0 and every gene gets [-1, 2]. Otherwise each gene has its
        // own, for example [-1.5, 2.25] for gene 2.
        const double k = common ? 0.0 : static_cast<double>(i);
        bounds.push_back({-1.0 - 0.25 * k, 2.0 + 0.125 * k});
        // Genes cycle through lower bound, upper bound and a point inside, so moves both into and
        // away from a bound occur in the same vector.
        genes.push_back(i % 3 == 0 ? bounds[i].lo : i % 3 == 1 ? bounds[i].hi : inside[i % 5]);
    }
    // A gradient tolerance of 0 leaves only a projected norm of exactly 0 to converge by gradient,
    // so the runs go on for more moves.
    FirstOrder a = build(FirstOrderBuilder(proven(Real::make(bounds), "bounds"), o, rule)
                             .gradients(source::Supplied{})
                             .gradient_tolerance(0)
                             .step_tolerance(tol)
                             .initial_genome(Reals(genes))
                             .seed(5));
    for (std::size_t t = 0; t < tells; ++t) {
        std::vector<double> g(n);
        // The slopes shift by three places and change sign with every tell, so one gene is pushed
        // in both directions over a run.
        for (std::size_t i = 0; i < n; ++i)
            g[i] = slopes[(i + 3 * t) % 9] * (t % 2 == 0 ? 1.0 : -1.0);
        // Once per run, at the sixth tell, and in the last gene, which is the one left over when
        // the length is odd.
        if (t == 5) g[n - 1] = std::numeric_limits<double>::infinity();
        tell_with(a, static_cast<double>((t * 7) % 5), g);
        for (double x : a.point()) feed(x);
        feed(a.gradient_norm());
        feed(a.small_step() ? 1.0 : 0.0);
        // The absent convergence gets -1, a code apart from the enumerators, so ending a run one
        // tell earlier or later changes the digest.
        feed(a.converged() ? static_cast<double>(*a.converged()) : -1.0);
    }
}

// The bits of every rule pinned, in both directions, at lengths with an odd
// gene left over, with steps judged small and large; Adam also past the
// steps where its bias corrections reach 1.
TEST(FirstOrder, MovesKeepTheirBits) {
    struct Case {
        Step rule;
        std::size_t tells;
        std::uint64_t digest;
    };
    // The last two rows use small betas for 100 tells: 0.6^100 is about 6.5e-23, far below what a
    // double can resolve next to 1, so 1 minus it is exactly 1. After 12 tells with 0.9 and 0.999
    // the corrections still matter.
    const Case cases[] = {
        {step_::Gradient{0.01}, 12, 10281211166532380205ull},
        {step_::Momentum{0.01, 0.5}, 12, 9096095290087098049ull},
        {step_::Nesterov{0.01, 0.5}, 12, 5392997813564256817ull},
        {step_::Adam{0.01, 0.9, 0.999, 1e-8}, 12, 9339623414698553577ull},
        {step_::Adamw{0.01, 0.9, 0.999, 1e-8, 0.1}, 12, 7182310726031894129ull},
        {step_::Adam{0.01, 0.5, 0.6, 1e-8}, 100, 15058647515336314565ull},
        {step_::Adamw{0.01, 0.5, 0.6, 1e-8, 0.1}, 100, 7513174391710362061ull},
    };
    for (const Case& c : cases) {
        // One digest runs through all 5 * 2 * 2 * 2 = 40 settings of a rule. A changed loop order
        // or list here changes the expected numbers just as a changed step rule would.
        std::uint64_t h = 0xCBF29CE484222325ull;
        for (std::size_t n : {1, 2, 3, 8, 9}) {
            for (Objective o : {Objective::Minimize, Objective::Maximize}) {
                for (double tol : {0.0, 0.05}) {
                    for (bool common : {false, true})
                        feed_moves(h, c.rule, c.tells, n, o, tol, common);
                }
            }
        }
        // The printed index tells the kind of rule only; both Adam rows share one, and so do both
        // AdamW rows.
        EXPECT_EQ(h, c.digest) << c.rule.index();
    }
}

TEST(FirstOrder, MinimumOnTheBoundConvergesByGradient) {
    FirstOrder a = build(builder(step_::Gradient{0.5}, space(1, 0, 1))
                             .gradients(source::Supplied{})
                             .initial_genome(Reals({0.0})));
    // At x = 0 the slope of 1 asks for a move to -0.5, which the lower bound forbids. The
    // projected norm counts only what can be moved, so it is 0 although the gradient isn't.
    tell_with(a, 0.0, {1.0});
    EXPECT_EQ(a.gradient_norm(), 0.0);
    EXPECT_EQ(a.converged(), Convergence::Gradient);
    EXPECT_TRUE(a.is_finished());
}

TEST(FirstOrder, InvalidStartEndsAtOnce) {
    FirstOrder a = build(builder().gradients(source::Supplied{}));
    // An invalid value normally backs off toward the last valid point. The first point has none
    // before it, so the run ends instead.
    tell_with(a, std::nan(""), {0.0});
    EXPECT_EQ(a.converged(), Convergence::Invalid);
    EXPECT_TRUE(a.is_finished());
}

TEST(FirstOrder, RestartsResetTheMemoryAndKeepTheBest) {
    // The tolerance of 10 makes a slope of 1 converge at the first tell of every start, so each
    // turn of the loop is one complete run.
    FirstOrder a = build(builder(step_::Adam{0.01, 0.9, 0.999, 1e-8}, space(1, -2, 2))
                             .gradients(source::Supplied{})
                             .restarts(restarts::Times{2})
                             .gradient_tolerance(10.0));
    for (int r = 0; r < 3; ++r) {
        tell_with(a, 1.0 + r, {1.0});
        EXPECT_EQ(a.converged(), Convergence::Gradient);
        // The first start and 2 restarts make three runs, and only the convergence of the third
        // finishes the method.
        EXPECT_EQ(a.is_finished(), r == 2);
    }
    EXPECT_EQ(a.restart_count(), 2u);
    // The runs report 1, 2 and 3, so the minimum comes from the first and has to survive both
    // restarts.
    EXPECT_EQ(a.best()->fitness->value(), 1.0);
}

TEST(FirstOrder, ControlSetters) {
    FirstOrder a = build(builder(step_::Adam{0.001, 0.9, 0.999, 1e-8}));
    EXPECT_EQ(a.set_multiplier(0).error().text(),
              "invalid setting `multiplier`: must be greater than 0 and finite, got 0");
    EXPECT_EQ(a.set_multiplier(-2.5).error().text(),
              "invalid setting `multiplier`: must be greater than 0 and finite, got -2.5");
    ASSERT_TRUE(a.set_multiplier(2).has_value());
    EXPECT_EQ(a.multiplier(), 2.0);
    EXPECT_EQ(a.set_learning_rate(0).error().text(),
              "invalid setting `step`: the learning rate must be greater than 0 and finite, got 0");
    ASSERT_TRUE(a.set_learning_rate(0.01).has_value());
    // Only the rate is replaced; the betas and epsilon stay. The multiplier of 2 is kept apart and
    // doesn't show in the rule.
    EXPECT_EQ(a.step(), Step(step_::Adam{0.01, 0.9, 0.999, 1e-8}));
    EXPECT_TRUE(a.reevaluate().has_value());
    a.ask();
    // Once a batch has been asked its values are owed, so a re-evaluation has to wait for the
    // tell.
    EXPECT_TRUE(a.reevaluate().error().is<error::ReevaluationOutOfTurn>());
}

// Runs 30 generations and returns the whole saved state, so a difference in any saved number
// shows, not only one in the best. With 12 genes a round holds 25 genomes for central and 13 for
// forward differences.
serial_check::Bytes parallel_bytes(bool central) {
    FirstOrder a = build(builder(step_::Nesterov{0.05, 0.5}, space(12, -3, 3))
                             .gradients(central ? gradient::Gradients(source::Central{})
                                                : gradient::Gradients(source::Forward{})));
    engine::Engine<Reals> e(std::make_unique<FirstOrder>(std::move(a)),
                            std::make_unique<continuous_support::Sphere>());
    e = std::move(e).stop_when(engine::stop::Stop::generations(30));
    e.set_parallel(true);
    auto out = e.run();
    EXPECT_TRUE(out.has_value());
    return serial::encode(dynamic_cast<const FirstOrder&>(e.algorithm()));
}

TEST(FirstOrderEngine, StencilsGiveTheSameBitsWithAnyThreadCount) {
    for (bool central : {false, true}) {
        auto many = parallel_bytes(central);
        serial_check::Bytes one;
        {
            // The limit holds while this object lives. The inner braces end it before the next
            // turn, whose first run must use many threads again.
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
            one = parallel_bytes(central);
        }
        EXPECT_EQ(serial_check::hex(one), serial_check::hex(many));
    }
}

TEST(FirstOrderSaved, ResumedRunEqualsTheUnbroken) {
    for (int rule = 0; rule < 5; ++rule) {
        const std::vector<Step> rules{
            step_::Gradient{0.05}, step_::Momentum{0.05, 0.5}, step_::Nesterov{0.05, 0.5},
            step_::Adam{0.05, 0.9, 0.999, 1e-8}, step_::Adamw{0.05, 0.9, 0.999, 1e-8, 0.01}};
        FirstOrder whole = build(builder(rules[rule], space(4, -3, 3))
                                     .restarts(restarts::Times{3})
                                     .gradient_tolerance(1e-3));
        // An independent copy from the same start, so the two runs can differ only by the save and
        // load.
        FirstOrder part = whole;
        auto run = [](FirstOrder& a, int n) {
            for (int i = 0; i < n; ++i) continuous_support::step(a);
        };
        run(whole, 6);
        run(part, 6);
        // Saved between an ask and its tell, the state that has to carry a pending batch as well.
        part.ask();
        FirstOrder back = serial_check::round_trip(part, false);
        // The unbroken run asks too, which puts both at the same stage. The first step of each
        // then asks again for the pending batch and tells it.
        whole.ask();
        run(whole, 30);
        run(back, 30);
        EXPECT_EQ(serial_check::hex(serial::encode(back)), serial_check::hex(serial::encode(whole)))
            << rule;
    }
}

TEST(FirstOrderSaved, DamagedBytesNeverCrash) {
    FirstOrder a = build(builder(step_::Adam{}, space(3, -1, 1)).gradients(source::Central{}));
    // A few rounds first, so the bytes being damaged come from a state with filled moments and a
    // best, not from a fresh one.
    for (int i = 0; i < 4; ++i) continuous_support::step(a);
    serial_check::fuzz<FirstOrder>(serial::encode(a), 11, 300);
}

}  // namespace

}  // namespace test_first_order
