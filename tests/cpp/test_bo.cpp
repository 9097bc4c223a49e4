// Bayesian optimisation: the builder's checks and their texts, the design,
// the acquisition functions and their tails, the output transform, telling
// and the best point, batches with fantasies, determinism over thread
// counts, and the saved state with its read-back checks.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "methods/bo/algorithm.hpp"
#include "continuous_support.hpp"
#include "engine/engine.hpp"
#include "math.hpp"
#include "crafted_check.hpp"
#include "serial_check.hpp"

namespace test_bo {

namespace {

using namespace brenvald;
using algorithm::bo::Bo;
using algorithm::bo::BoBuilder;
using algorithm::bo::RealBo;
using continuous_support::error_text;
using continuous_support::of;
using continuous_support::space;
using continuous_support::sphere;
using continuous_support::step;
using fitness::Fitness;
using fitness::Objective;
using genome::real::Real;
using genome::real::Reals;
namespace bo = algorithm::bo;

constexpr double INF = std::numeric_limits<double>::infinity();

// The base settings of most tests; later setter calls override these. The starts (3) must not
// exceed the raw samples (64), so a test that lowers `raw_samples` has to watch both. Without
// `initial_points` the design has 6 points for 2 genes and 8 for 3.
BoBuilder<Real> builder(std::size_t genes = 2) {
    return BoBuilder<Real>(space(genes, 0.0, 1.0), Objective::Minimize)
        .seed(7)
        .raw_samples(64)
        .acquisition_starts(3)
        .hyperparameter_starts(2);
}

// Takes the builder as an rvalue because building spends it, and unwraps the result through
// `proven`, so it suits only settings expected to be accepted. Refusals are read with `error_text`
// instead.
RealBo build(BoBuilder<Real>&& b) { return proven(std::move(b).build(), "bo"); }

// Gives every gene its own bounds, where `space` repeats one pair.
Real box(std::vector<genome::real::Range> r) { return proven(Real::make(std::move(r)), "box"); }

TEST(BoBuilder, ChecksInOrderWithTheirTexts) {
    const std::string big = "must be at most 16777216 (2^24), got 16777217";
    struct Case {
        std::string name;
        BoBuilder<Real> b;
        std::string text;
    };
    std::vector<Case> cases;
    cases.push_back({"fixed genes only",
                     BoBuilder<Real>(box({{1, 1}, {2, 2}}), Objective::Minimize)
                         .initial_genomes({Reals({1, 2})}),
                     "invalid setting `representation`: Bayesian optimization needs a gene with "
                     "more than one value"});
    cases.push_back({"no points", builder().initial_points(0),
                     "invalid setting `initial_points`: must be at least 1, got 0"});
    // Two caps apply. 16777217 is over the general cap of 2^24 and gets that text; 16777216 passes
    // it and is then stopped by the design's own cap of 65536, which is itself still accepted.
    cases.push_back({"many points", builder().initial_points(16777217),
                     "invalid setting `initial_points`: " + big});
    // A design no model could be fitted to.
    cases.push_back({"absurd points", builder().initial_points(16777216),
                     "invalid setting `initial_points`: must be at most 65536 (2^16), as every "
                     "model is fitted to every point, got 16777216"});
    cases.push_back({"points at the cap", builder().initial_points(65536), "built"});
    cases.push_back({"genomes over points",
                     builder().initial_points(2).initial_genomes(
                         {Reals({0, 0}), Reals({1, 1}), Reals({0.5, 0.5})}),
                     "invalid setting `initial_points`: at most the initial points, 2, got 3"});
    cases.push_back({"genome outside", builder().initial_genomes({Reals({5.0, 0.0})}), ""});
    // The index in the text is that of the later copy, counted from 0.
    cases.push_back(
        {"repeat",
         builder().initial_genomes({Reals({0.1, 0.2}), Reals({0.3, 0.2}), Reals({0.1, 0.2})}),
         "invalid setting `initial_genomes`: genome 2 is given twice: Reals { genes: "
         "[0.1, 0.2] }"});
    cases.push_back({"xi", builder().acquisition(bo::ProbabilityOfImprovement{-1.0}),
                     "invalid setting `acquisition`: xi must be finite and at least 0, got -1"});
    cases.push_back({"beta", builder().acquisition(bo::UpperConfidenceBound{INF}),
                     "invalid setting `acquisition`: beta must be finite and at least 0, got inf"});
    // The upper end is exclusive for a learned noise, which 2.0 exceeds. The text prints the whole
    // setting, so a change to its debug form changes this message too.
    cases.push_back({"noise", builder().noise(model::gp::noise::Learned{2.0}),
                     "invalid setting `noise`: a learned noise's least variance must be between 0 "
                     "and 1 (exclusive), and a fixed one finite and at least 0; got Learned { min: "
                     "2.0 }"});
    // The starts are still 3 here, more than 0 raw samples. That the text names `raw_samples`
    // shows it is checked before the bound that depends on it.
    cases.push_back({"raw 0", builder().raw_samples(0),
                     "invalid setting `raw_samples`: must be at least 1, got 0"});
    cases.push_back(
        {"raw big", builder().raw_samples(16777217), "invalid setting `raw_samples`: " + big});
    // The upper bound in the text is the raw samples set, not a constant: 1000 here and 5 in the
    // next case. Equality is allowed, as the case with 7 of both shows.
    cases.push_back({"starts 0", builder().raw_samples(1000).acquisition_starts(0),
                     "invalid setting `acquisition_starts`: must be at least 1 and at most the raw "
                     "samples, 1000, got 0"});
    cases.push_back({"starts over", builder().raw_samples(5).acquisition_starts(10),
                     "invalid setting `acquisition_starts`: must be at least 1 and at most the raw "
                     "samples, 5, got 10"});
    cases.push_back({"fits 0", builder().hyperparameter_starts(0),
                     "invalid setting `hyperparameter_starts`: must be at least 1, got 0"});
    cases.push_back({"fits big", builder().hyperparameter_starts(16777217),
                     "invalid setting `hyperparameter_starts`: " + big});
    cases.push_back(
        {"batch 0", builder().batch(0), "invalid setting `batch`: must be at least 1, got 0"});
    cases.push_back({"batch big", builder().batch(16777217), "invalid setting `batch`: " + big});
    // 1 and 1 + 2^-52 are neighbouring doubles, so the box holds two points. One gene asks for a
    // default design of 4 distinct points, which can't be found.
    cases.push_back({"narrow box",
                     BoBuilder<Real>(box({{1.0, 1.0 + 0x1p-52}}), Objective::Minimize).seed(1),
                     "invalid setting `initial_points`: the search space has fewer than 4 "
                     "distinct points"});
    // Negative zero compares equal to zero, so it meets "at least 0" despite its sign bit.
    cases.push_back(
        {"accepted", builder().acquisition(bo::ProbabilityOfImprovement{-0.0}), "built"});
    cases.push_back({"starts equal raw", builder().raw_samples(7).acquisition_starts(7), "built"});
    cases.push_back({"batch at limit", builder().batch(16777216), "built"});
    // Two cases are picked out by name and judged by the expectations here instead of their
    // `text`. Renaming either would send it to the plain comparison below. The genome outside the
    // bounds is matched on the start of its message only.
    for (auto& c : cases) {
        const std::string got = error_text(std::move(c.b));
        if (c.name == "genome outside") {
            EXPECT_TRUE(got.starts_with("invalid genome")) << got;
        } else if (c.name == "genomes over points") {
            EXPECT_EQ(got,
                      "invalid setting `initial_genomes`: at most the initial points, 2, got 3");
        } else {
            EXPECT_EQ(got, c.text) << c.name;
        }
    }
}

TEST(BoBuilder, DesignSizeAndOrder) {
    RealBo three = build(BoBuilder<Real>(space(3, 0, 1), Objective::Minimize).seed(1));
    // 3 genes give 2 * (3 + 1) = 8 points. The next optimiser has 5 genes, but two have equal
    // bounds and don't count, so its design has 8 as well.
    EXPECT_EQ(three.design().size(), 8u);
    RealBo fixed =
        build(BoBuilder<Real>(box({{0, 1}, {0, 1}, {0, 1}, {2, 2}, {3, 3}}), Objective::Minimize)
                  .seed(1));
    EXPECT_EQ(fixed.design().size(), 8u);
    // The last two genomes differ only in the sign of zero. They are taken as different points;
    // otherwise the check for repeats would refuse the list.
    std::vector<Reals> given{Reals({0.1, 0.2}), Reals({0.0, 0.2}), Reals({-0.0, 0.2})};
    RealBo exact = build(builder().initial_points(3).initial_genomes(given));
    EXPECT_EQ(exact.design(), given);
    // Given genomes come first and in their order, and the remaining two points are filled in. The
    // ask then hands out the design in that same order, so a caller can match results by index.
    RealBo more = build(builder().initial_points(5).initial_genomes(given));
    ASSERT_EQ(more.design().size(), 5u);
    EXPECT_EQ(more.design()[2], given[2]);
    auto c = more.ask();
    EXPECT_EQ(c.size(), 5u);
    EXPECT_EQ(c.genome(1), given[1]);
}

TEST(BoBuilder, ARaisedCancelEndsTheDesign) {
    const std::atomic<bool> raised{true};
    // With the flag already raised the build ends without an optimiser instead of returning a
    // shortened design. The integer builder further down follows the same rule through its own
    // design code.
    EXPECT_FALSE(builder().initial_points(4096).build(&raised).has_value());
    const std::vector<genome::integer::Range> wide{{0, 1000}, {0, 1000}};
    EXPECT_FALSE(BoBuilder<genome::integer::Integer>(*genome::integer::Integer::make(wide),
                                                     Objective::Minimize)
                     .initial_points(4096)
                     .build(&raised)
                     .has_value());
    const std::atomic<bool> lowered{false};
    // Watching a flag that stays down must not alter the draws: the design equals that of a build
    // given no flag.
    EXPECT_EQ(builder().initial_points(64).build(&lowered)->design(),
              builder().initial_points(64).build()->design());
}

TEST(BoBuilder, CheckBatch) {
    EXPECT_TRUE(bo::check_batch(1).has_value());
    EXPECT_TRUE(bo::check_batch(16777216).has_value());
    EXPECT_FALSE(bo::check_batch(0).has_value());
    EXPECT_FALSE(bo::check_batch(16777217).has_value());
}

// ---- acquisition ------------------------------------------------------------------------

// A noise-free model through (0.5, 0) on [0, 1] with unit hyperparameters;
// the incumbent and constraint models as given.
bo::Surrogate surrogate(std::optional<double> incumbent, bool constraint = false) {
    // The training inputs are 0 and 1 with the values 0 and 1. The hyperparameters are fixed and
    // not fitted, so the expectations don't depend on an optimiser's path.
    model::gp::Hyperparameters h{0.0, {1.0}, 1.0, 0.0};
    auto scaling = model::gp::Scaling::from_bounds(std::vector<genome::real::Range>{{0, 1}});
    const std::vector<double> y{0.0, 1.0};
    auto m = proven(model::gp::GaussianProcessBuilder::with_hyperparameters(
                        h, model::gp::Kernel::SquaredExponential, scaling, {0.0, 1.0}, y),
                    "model");
    // Constraint models and thresholds start empty and are filled in pairs: entry i of one belongs
    // to entry i of the other.
    bo::Surrogate s{incumbent, m, {}, {}};
    if (constraint) {
        // Its mean at u = 0 is its threshold.
        s.constraints.push_back(m);
        // Putting the threshold at the model's own mean at u = 0 makes meeting the constraint
        // there exactly as likely as not, a probability of 0.5.
        s.thresholds.push_back(m.predict_unit(std::vector<double>{0.0}, std::nullopt).first);
    }
    return s;
}

// The standardised mean at u = 0, a training point.
double mean_at_zero() {
    const bo::Surrogate s = surrogate(0.0);
    return s.objective.predict_unit(std::vector<double>{0.0}, std::nullopt).first;
}

TEST(BoAcquisition, WorkedValues) {
    const bo::Surrogate s = surrogate(mean_at_zero());
    const std::vector<double> at{0.0};  // μ = incumbent, v ≈ 0
    // The search is given the surrogate's address, so `s` must outlive it.
    bo::Search pi{bo::ProbabilityOfImprovement{0.0}, &s, 1.0};
    const std::vector<double> mid{0.5};
    const auto [m2, v2] = s.objective.predict_unit(mid, std::nullopt);
    // PI at z = (b − μ)/s with ξ = 0.
    const double z = (*s.incumbent - m2) / std::sqrt(std::max(v2, 1e-12));
    EXPECT_EQ(pi.value(mid, std::nullopt), bo::log_phi(z).first);
    bo::Search ucb{bo::UpperConfidenceBound{0.0}, &s, 1.0};
    // With beta = 0 no uncertainty is added, and what remains is the negated mean: acquisition
    // values are maximised while the modelled objective is minimised.
    EXPECT_EQ(ucb.value(mid, std::nullopt), -m2);
    // `log_phi` gives the logarithm of the normal distribution function, and half of the
    // distribution lies below 0.
    EXPECT_EQ(bo::log_phi(0.0).first, math::ln(0.5));
    // Expected improvement at a training point: the floor, about max(b − μ, 0).
    bo::Search ei{bo::ExpectedImprovement{}, &s, 1.0};
    EXPECT_NEAR(ei.value(at, std::nullopt), 0.0, 1e-6);
}

TEST(BoAcquisition, LogExpectedImprovementTails) {
    double last = INF;
    // The values run downwards and straddle -64, where the formula changes. The results must stay
    // finite and strictly fall; a plain logarithm of the improvement would reach minus infinity
    // once the improvement underflows to 0.
    for (double z : {-1.0, -63.9, -64.0, -65.0, -1e8}) {
        const double lh = bo::log_h(z).first;
        EXPECT_TRUE(std::isfinite(lh)) << z;
        EXPECT_LT(lh, last) << z;
        last = lh;
    }
    // From -2^26 on the closed form is expected to the last bit, so this expression has to keep
    // the terms and the order the library uses.
    for (double z : {-67108864.0, -1e9}) {
        EXPECT_EQ(bo::log_h(z).first, -0.5 * z * z - 0.9189385332046728 - 2.0 * math::ln(-z));
    }
    // Both sides of every branch agree to a few ulps of the value.
    for (double z : {-1.0, -64.0}) {
        const double a = bo::log_h(z).first;
        // `nextafter` towards 0 gives the neighbouring double just above z, so the pair lies on
        // the two sides of a change of formula. A jump there would mislead a gradient search.
        const double b = bo::log_h(std::nextafter(z, 0.0)).first;
        EXPECT_NEAR(a, b, 1e-9 * std::abs(a)) << z;
    }
}

TEST(BoAcquisition, GradientsMatchDifferences) {
    bo::Surrogate plain = surrogate(0.2);
    bo::Surrogate constrained = surrogate(0.2, true);
    // Without an incumbent there is no known feasible point to improve on, and the search has the
    // constraint to go by.
    bo::Surrogate infeasible = surrogate(std::nullopt, true);
    const std::vector<bo::Acquisition> kinds{
        bo::ExpectedImprovement{}, bo::LogExpectedImprovement{}, bo::ProbabilityOfImprovement{0.1},
        bo::UpperConfidenceBound{2.0}};
    for (const bo::Surrogate* s : {&plain, &constrained, &infeasible}) {
        for (const auto& a : kinds) {
            // The confidence bound doesn't combine with constraints, so it is checked on the plain
            // surrogate only. `prepare` refuses that combination in a real run.
            if (s != &plain && std::holds_alternative<bo::UpperConfidenceBound>(a)) continue;
            bo::Search search{a, s, 1.0};
            // 1.3 lies outside the unit interval, which shows the gradient formulas holding beyond
            // the modelled box as well.
            for (double x : {0.25, 0.7, 1.3}) {
                std::vector<double> g(1);
                const std::vector<double> u{x};
                // Passing a span makes `value` write the gradient into `g`; the difference
                // quotient below passes `nullopt` and needs only the values.
                search.value(u, std::span<double>(g));
                const double h = 1e-6;
                const std::vector<double> up{x + h};
                const std::vector<double> down{x - h};
                // A central difference cancels the first error term, so what remains is of order
                // h^2 plus rounding divided by h. The tolerance is relative for large slopes and
                // absolute, 1e-5, for slopes under 1.
                const double fd =
                    (search.value(up, std::nullopt) - search.value(down, std::nullopt)) / (2 * h);
                EXPECT_NEAR(g[0], fd, 1e-5 * std::max(1.0, std::abs(fd)))
                    << a.index() << " at " << x;
            }
        }
    }
}

TEST(BoAcquisition, ConstraintAtItsThresholdHalves) {
    // The constraint model's mean at 0 is 0, its threshold 0.
    const bo::Surrogate plain = surrogate(mean_at_zero() + 0.5);
    // The incumbent sits 0.5 above the mean, so the plain improvement at u = 0 is about 0.5. With
    // the incumbent at the mean it would be near 0, and halving it would prove nothing.
    bo::Surrogate half = surrogate(mean_at_zero() + 0.5, true);
    const std::vector<double> at{0.0};
    bo::Search ei{bo::ExpectedImprovement{}, &plain, 1.0};
    bo::Search ei_half{bo::ExpectedImprovement{}, &half, 1.0};
    EXPECT_NEAR(ei_half.value(at, std::nullopt), 0.5 * ei.value(at, std::nullopt), 1e-12);
    bo::Search log{bo::LogExpectedImprovement{}, &plain, 1.0};
    bo::Search log_half{bo::LogExpectedImprovement{}, &half, 1.0};
    // The feasibility factor multiplies the improvement, so in logarithms it becomes a term: ln
    // 0.5 is added.
    EXPECT_NEAR(log_half.value(at, std::nullopt), log.value(at, std::nullopt) + math::ln(0.5),
                1e-9);
}

// ---- transform --------------------------------------------------------------------------

TEST(BoTransform, WorkedExamples) {
    using O = std::optional<double>;
    const std::vector<O> a{3.0, 5.0, 5.0, 9.0};
    // The transform shifts before taking logarithms. The least value, 3, lands on 2, and the rest
    // keep their distances from it: 5 becomes 4 and 9 becomes 8. The order of the values is kept,
    // while the large ones are pulled in.
    auto la = bo::transform(a, true);
    ASSERT_TRUE(la);
    EXPECT_EQ(*la,
              (std::vector<double>{math::ln(2.0), math::ln(4.0), math::ln(4.0), math::ln(8.0)}));
    // Equal values have no spread to scale by; they all become 0 instead of dividing by zero or
    // taking the logarithm of it.
    auto lb = bo::transform(std::vector<O>{4.0, 4.0}, true);
    EXPECT_EQ(*lb, (std::vector<double>{0.0, 0.0}));
    // A missing value takes the worst known one, here 7, so the model learns to stay away from
    // that point. The known values pass unchanged when the flag is false.
    auto p = bo::transform(std::vector<O>{1.0, 7.0, std::nullopt}, false);
    EXPECT_EQ(*p, (std::vector<double>{1.0, 7.0, 7.0}));
    // There is no finite value to stand in for the missing one or for infinity, so there is no
    // result at all, and the caller must do without a model.
    EXPECT_FALSE(bo::transform(std::vector<O>{std::nullopt, INF}, false));
}

// ---- tell and best ----------------------------------------------------------------------

TEST(Bo, DesignTellAndBest) {
    RealBo b = build(builder(3).initial_points(8));
    auto c = b.ask();
    ASSERT_EQ(c.size(), 8u);
    std::vector<Fitness> values(8, of(5.0));
    // Three candidates compete for the best. -9 is the lowest value but carries a violation of 1,
    // so any feasible point beats it. Of the two zeros, -0.0 ranks below +0.0 and wins at index 5,
    // which is evaluation 6 counted from 1.
    values[3] = of(+0.0);
    values[5] = Fitness::unchecked(-0.0, 0.0);
    values[6] = Fitness::unchecked(-9.0, 1.0);
    ASSERT_TRUE(b.tell(values).has_value());
    EXPECT_EQ(b.generation(), 0u);
    EXPECT_EQ(b.evaluations(), 8u);
    EXPECT_EQ(b.best_evaluation(), 6u);
    EXPECT_TRUE(std::signbit(b.best()->fitness->value()));
    EXPECT_FALSE(b.tell(values).has_value());  // no ask outstanding
    // A re-evaluation rewrites every record and keeps the generation.
    ASSERT_TRUE(b.reevaluate().has_value());
    auto again = b.ask();
    ASSERT_EQ(again.size(), 8u);
    std::vector<Fitness> second(8, of(1.0));
    second[0] = of(0.5);
    ASSERT_TRUE(b.tell(second).has_value());
    EXPECT_EQ(b.evaluations(), 16u);
    EXPECT_EQ(b.generation(), 0u);
    EXPECT_EQ(b.best()->fitness->value(), 0.5);
    // So far every ask came from the design or repeated it, so no model has been fitted.
    EXPECT_FALSE(b.surrogate());
}

TEST(Bo, PrepareAndConstraintRows) {
    RealBo ucb = build(builder().acquisition(bo::UpperConfidenceBound{1.0}));
    // The first number is how many constraints the fitness function provides. Refusing here stops
    // the run before any evaluation is spent.
    auto refused = ucb.prepare(engine::Provided{2, false, false});
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().text().starts_with(
        "invalid setting `acquisition`: the fitness function gives 2 constraints"));
    RealBo b = build(builder());
    ASSERT_TRUE(b.prepare(engine::Provided{1, false, false}).has_value());
    EXPECT_TRUE(b.wants().constraint_values);
    b.ask();
    std::vector<Fitness> values(b.candidates().size(), of(1.0));
    // A plain `tell` carries no constraint values, so it is refused after `prepare` announced one
    // constraint. The refusal leaves the ask outstanding, as `asked()` shows, and the same
    // candidates can be told again properly.
    auto missing = b.tell(values);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text(),
              "invalid setting `fitness`: Bayesian optimization with 1 constraints needs their "
              "values with each fitness: tell them with `tell_evaluations` (as the engines do), "
              "from a fitness function that provides them");
    EXPECT_TRUE(b.asked());
    RealBo plain = build(builder());
    plain.ask();
    step(plain);
    // The records already told have no constraint rows, and a constraint model would need one per
    // record. The number of constraints therefore can't change once there are evaluations.
    auto late = plain.prepare(engine::Provided{1, false, false});
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().text(),
              "invalid setting `fitness`: the fitness function gives 1 constraints, and the "
              "evaluations so far have 0");
    // A refused change leaves the acquisition as it was, here the default, log expected
    // improvement.
    EXPECT_FALSE(plain.set_acquisition(bo::ProbabilityOfImprovement{-1.0}).has_value());
    EXPECT_TRUE(std::holds_alternative<bo::LogExpectedImprovement>(plain.acquisition()));
}

// The Branin function, usually taken on [-5, 10] by [0, 15], has three global minima of about
// 0.398. A best value under 1 therefore means the search has settled in one of its valleys.
double branin(const Reals& g) {
    const double x = g[0];
    const double y = g[1];
    const double pi = 3.141592653589793;
    const double b = 5.1 / (4 * pi * pi);
    const double c = 5 / pi;
    const double t = 1 / (8 * pi);
    const double q = y - b * x * x + c * x - 6;
    return q * q + 10 * (1 - t) * std::cos(x) + 10;
}

TEST(Bo, ModelBasedAsksAndBatches) {
    RealBo b = build(BoBuilder<Real>(box({{-5, 10}, {0, 15}}), Objective::Minimize)
                         .seed(3)
                         .raw_samples(256)
                         .acquisition_starts(4)
                         .batch(3)
                         .fantasy(bo::Liar::Max));
    auto f = [](const Reals& g) { return of(branin(g)); };
    step(b, f);
    EXPECT_FALSE(b.surrogate());
    // Until a model exists there is nothing to ask about a point, and the query gives an empty
    // result instead of a number.
    EXPECT_FALSE(b.acquisition_at(std::vector<double>{0.0, 0.0}));
    for (int i = 0; i < 6; ++i) {
        auto c = b.ask();
        EXPECT_EQ(c.size(), 3u);
        for (std::size_t j = 0; j < c.size(); ++j) {
            // The points of a batch are chosen before any of them has a value, so without care the
            // same maximum could be picked three times. Every pair is compared to rule that out.
            for (std::size_t k = 0; k < j; ++k) EXPECT_FALSE(c.genome(j) == c.genome(k));
        }
        step(b, f);
    }
    ASSERT_TRUE(b.surrogate());
    // The design of 6 and five told batches of 3 make 21. The surrogate dates from the last ask,
    // which came before the sixth batch was told, so it doesn't hold all 24 records.
    EXPECT_EQ(b.surrogate()->objective.count(), 6u + 5 * 3);
    // With no constraints every point is feasible, and the probability is exactly 1.
    EXPECT_EQ(*b.probability_of_feasibility_at(std::vector<double>{1.0, 1.0}), 1.0);
    EXPECT_EQ(b.fallbacks(), 0u);
    EXPECT_LT(b.best()->fitness->value(), 1.0);
}

// Gene 0 a choice of three, gene 1 under its first option, gene 2 under its second.
TEST(Bo, ConditionsFixTheGenesThatDoNotCount) {
    // The conditions are given with gene 2 before gene 1, and the last check on them finds gene 1
    // in front: the builder keeps them sorted by gene.
    auto make = [] {
        return BoBuilder<Real>(box({{-0.5, 2.5}, {0, 1}, {0, 4}}), Objective::Minimize)
            .seed(4)
            .raw_samples(64)
            .acquisition_starts(3)
            .hyperparameter_starts(2)
            .conditions({{2, 0, 1, 1}, {1, 0, 0, 0}});
    };
    RealBo b = build(make());
    using V = std::vector<double>;
    // Gene 0 rounds to an option, and a gene that doesn't count moves to the middle of its bounds.
    // 0.3 is option 0, so gene 1 keeps 0.8 and gene 2 becomes 2, the middle of [0, 4]. The next
    // line's 2.5 lies on the upper bound and must give option 2, not 3; neither other gene counts
    // there.
    EXPECT_EQ(b.canonical(Reals(V{0.3, 0.8, 3.0})).genes, (V{0.0, 0.8, 2.0}));
    EXPECT_EQ(b.canonical(Reals(V{2.5, 0.1, 0.1})).genes, (V{2.0, 0.5, 2.0}));
    EXPECT_EQ(b.canonical(Reals(V{1.49, 0.9, 3.3})).genes, (V{1.0, 0.5, 3.3}));
    // Both points are option 1 and differ only in gene 0's fraction and in gene 1, which doesn't
    // count. The model must see them as one point.
    EXPECT_EQ(b.unit_of(V{1.49, 0.9, 3.3}), b.unit_of(V{0.6, 0.2, 3.3}));
    // Option 0 can reach 0.5, option 1 can reach 0.2 and option 2 is flat at 0.4. With its other
    // genes fixed, option 2 holds a single distinct point, so asking it twice would show as a
    // repeat in the set below.
    auto f = [](const Reals& g) {
        const double k = g.genes[0];
        return of(k == 0.0   ? (g.genes[1] - 0.7) * (g.genes[1] - 0.7) + 0.5
                  : k == 1.0 ? (g.genes[2] - 3.1) * (g.genes[2] - 3.1) / 4 + 0.2
                             : 0.4);
    };
    std::unordered_set<Reals> seen;
    for (int i = 0; i < 12; ++i) {
        auto c = b.ask();
        for (std::size_t j = 0; j < c.size(); ++j) {
            const Reals& g = c.genome(j);
            EXPECT_EQ(b.canonical(g), g);
            // The set outlives the loop, so a candidate is compared with those of every earlier
            // ask and not just with its own batch.
            EXPECT_TRUE(seen.insert(g).second) << g.debug();
        }
        step(b, f);
    }
    EXPECT_EQ(b.fallbacks(), 0u);
    // The conditions are the settings': a saved state takes them from the run resumed.
    EXPECT_EQ(b.conditions().front().gene, 1u);
    const std::vector<genome::integer::Range> lattice{{0, 2}, {0, 3}};
    const std::string integer =
        error_text(BoBuilder<genome::integer::Integer>(*genome::integer::Integer::make(lattice),
                                                       Objective::Minimize)
                       .conditions({{1, 0, 0, 0}}));
    EXPECT_EQ(integer, "invalid setting `conditions`: apply to a Real genome only");
}

// Gene 0 a choice of two, gene 1 a whole number from 1 to 4 under its first
// option, gene 2 a real number under its second, gene 3 a whole number from 0
// to 2: the first option holds only 12 distinct points.
BoBuilder<Real> whole_builder(std::vector<std::size_t> whole, bool conditioned = true) {
    // Choices and whole numbers are real genes with half-unit margins, such as [0.5, 4.5] for 1 to
    // 4, so that every number gets an interval of the same width when rounded. The 12 points of
    // the first option are 4 values of gene 1 times 3 of gene 3.
    auto b = BoBuilder<Real>(box({{-0.5, 1.5}, {0.5, 4.5}, {0, 1}, {-0.5, 2.5}}),
                             Objective::Minimize)
                 .seed(6)
                 .raw_samples(64)
                 .acquisition_starts(3)
                 .hyperparameter_starts(2)
                 .whole_genes(std::move(whole));
    // Gene 0 acts as a choice because the conditions refer to it, even when it isn't listed in
    // `whole`.
    if (conditioned) return std::move(b).conditions({{1, 0, 0, 0}, {2, 0, 1, 1}});
    return b;
}

Fitness whole_bowl(const Reals& g) {
    auto at = [](double x, double c) { return (std::round(x) - c) * (std::round(x) - c); };
    // The first option reaches 0 with gene 1 at 3 and gene 3 at 1, while the second can't go below
    // 0.6. Rounding happens inside, so the function is flat around every whole number: under
    // option 0, genes 1 and 3 at 2.2 and 0.9 give (2 - 3)^2 / 4 + 0 = 0.25.
    const double option = std::round(g.genes[0]) == 0.0
                              ? at(g.genes[1], 3.0) / 4
                              : 0.6 + (g.genes[2] - 0.3) * (g.genes[2] - 0.3);
    return of(option + at(g.genes[3], 1.0) / 8);
}

// The points a run asks, as the fitness sees them (whole genes rounded),
// and how many of them repeat one asked before.
std::pair<std::vector<Reals>, int> asked_points(RealBo& b, int cycles) {
    std::vector<Reals> asked;
    std::unordered_set<Reals> seen;
    int repeats = 0;
    for (int i = 0; i < cycles; ++i) {
        auto c = b.ask();
        for (std::size_t j = 0; j < c.size(); ++j) {
            Reals g = c.genome(j);
            // The point is stored as asked, before the rounding below changes the copy, so the
            // caller can still check whether the candidate itself was whole.
            asked.push_back(g);
            // Gene 0 has to be rounded first, because the next two lines read it to decide which
            // of genes 1 and 2 counts. The other is set to 0 so that two points the fitness can't
            // tell apart compare equal.
            g.genes[0] = std::round(g.genes[0]);
            g.genes[1] = g.genes[0] == 0.0 ? std::round(g.genes[1]) : 0.0;
            if (g.genes[0] == 0.0) g.genes[2] = 0.0;
            g.genes[3] = std::round(g.genes[3]);
            if (!seen.insert(g).second) ++repeats;
        }
        step(b, whole_bowl);
    }
    return {asked, repeats};
}

TEST(Bo, WholeGenesAreSeenAndAskedAtTheirNumbers) {
    RealBo b = build(whole_builder({3, 1}));
    using V = std::vector<double>;
    // The genes were given as 3, 1 and come back sorted.
    EXPECT_EQ(b.whole_genes(), (std::vector<std::size_t>{1, 3}));
    // 0.2 is option 0, 2.6 rounds to 3 and 1.49 to 1. Gene 2 doesn't count under option 0 and goes
    // to 0.5, the middle of its bounds.
    EXPECT_EQ(b.canonical(Reals(V{0.2, 2.6, 0.3, 1.49})).genes, (V{0.0, 3.0, 0.5, 1.0}));
    // A whole gene that does not count sits at its middle, as any such gene.
    EXPECT_EQ(b.canonical(Reals(V{1.2, 2.6, 0.3, 2.5})).genes, (V{1.0, 2.5, 0.3, 2.0}));
    // Both are option 0 with genes 1 and 3 at 2 and 0 after rounding, and gene 2 doesn't count.
    // Equal unit coordinates keep the model from treating them as two observations.
    EXPECT_EQ(b.unit_of(V{0.0, 1.6, 0.3, -0.2}), b.unit_of(V{0.3, 2.4, 0.9, 0.4}));
    // Without conditions, whole genes alone make the points canonical.
    RealBo alone = build(whole_builder({1}, false));
    // Only gene 1 is listed and no condition makes gene 0 a choice, so 1.2 and 1.49 stay as they
    // are.
    EXPECT_EQ(alone.canonical(Reals(V{1.2, 2.6, 0.3, 1.49})).genes, (V{1.2, 3.0, 0.3, 1.49}));

    // Where the whole genes are left to the model as real numbers it asks
    // the same evaluation again; seen at their numbers it never does.
    RealBo real = build(whole_builder({}));
    // The same settings without whole genes serve as the control. If this run didn't repeat a
    // point, finding no repeats in the other would prove little.
    const auto [before, repeated] = asked_points(real, 14);
    EXPECT_GT(repeated, 0);
    const auto [points, repeats] = asked_points(b, 14);
    EXPECT_EQ(repeats, 0);
    for (const Reals& g : points) {
        EXPECT_EQ(b.canonical(g), g);
        EXPECT_EQ(g.genes[3], std::round(g.genes[3])) << g.debug();
    }
    EXPECT_EQ(b.fallbacks(), 0u);
    // The minimum is exactly 0, reached only at gene 1 = 3 and gene 3 = 1 under the first option.
    // Whole numbers make every term exact, so no tolerance is needed.
    EXPECT_EQ(b.best()->fitness->value(), 0.0);
}

TEST(BoBuilder, WholeGenesChecksWithTheirTexts) {
    // Genes count from 0, so 4 is one past the end of a genome of 4. Gene 2 has the bounds 0 and
    // 1, which aren't half-unit margins. Gene 0 passes with [-0.5, 1.5], that is k = 0 and m = 1,
    // and the order of the list is free.
    const std::vector<std::tuple<std::vector<std::size_t>, std::string>> cases{
        {{4}, "invalid setting `whole_genes`: names gene 4, and the genome has 4 genes"},
        {{1, 3, 1}, "invalid setting `whole_genes`: gene 1 is given twice"},
        {{2},
         "invalid setting `whole_genes`: gene 2 must have bounds k - 0.5 and m + 0.5 for whole "
         "numbers k <= m, got 0 and 1"},
        {{3, 0, 1}, "built"},
    };
    for (const auto& [whole, text] : cases) {
        EXPECT_EQ(error_text(whole_builder(whole)), text);
    }
    // Option genes must be a subset of the whole genes, here 0, 1 and 3, without repeats. Gene 2
    // exists in the genome and is still refused.
    const std::vector<std::tuple<std::vector<std::size_t>, std::string>> options{
        {{3, 3}, "invalid setting `option_genes`: gene 3 is given twice"},
        {{0, 2}, "invalid setting `option_genes`: gene 2 is not among the whole genes"},
        {{3, 0}, "built"},
    };
    for (const auto& [chosen, text] : options) {
        EXPECT_EQ(error_text(whole_builder({0, 1, 3}).whole_steps(true).option_genes(chosen)),
                  text);
    }
    const std::vector<genome::integer::Range> lattice{{0, 2}, {0, 3}};
    // Genes of an integer genome are whole already, so the setting is refused there instead of
    // being ignored.
    EXPECT_EQ(error_text(BoBuilder<genome::integer::Integer>(
                             *genome::integer::Integer::make(lattice), Objective::Minimize)
                             .whole_genes({1})),
              "invalid setting `whole_genes`: apply to a Real genome only");
}

TEST(BoSaved, WholeGenesResumeBitForBitOnAnyThreadCount) {
    // Without and with the steps of the whole genes (gene 0's options each).
    for (const bool steps : {false, true}) {
        // A fresh optimiser is needed for every run, since stepping changes it. Going through one
        // lambda guarantees that all of them start from the same settings and seed.
        auto make = [steps] {
            auto b = whole_builder({0, 1, 3}).batch(2);
            if (steps) return build(std::move(b).whole_steps(true).option_genes({0}));
            return build(std::move(b));
        };
        auto run = [&](int cycles) {
            RealBo b = make();
            for (int i = 0; i < cycles; ++i) step(b, whole_bowl);
            return serial::encode(b);
        };
        serial_check::Bytes many;
        {
            // The limit holds while this object lives, so the braces decide which run it governs.
            // The run with one thread comes in a block of its own and not inside this one.
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 4);
            many = run(5);
        }
        {
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
            EXPECT_EQ(serial_check::hex(run(5)), serial_check::hex(many)) << steps;
        }
        RealBo fresh = make();
        RealBo part = make();
        for (int i = 0; i < 2; ++i) step(part, whole_bowl);
        // The whole genes are the settings': a saved state takes them from the run resumed.
        RealBo back = serial_check::round_trip(part, false);
        EXPECT_TRUE(back.whole_genes().empty());
        EXPECT_FALSE(back.whole_steps());
        // The encoded state holds neither the whole genes nor the steps, so they must be copied
        // from an optimiser with the same settings before the next ask. Without this the resumed
        // run would search genes 1 and 3 as real numbers and leave the reference. Two cycles
        // before saving and three after make the five of `run(5)`.
        back.adopt_unsaved(fresh);
        EXPECT_EQ(back.whole_steps(), steps);
        for (int i = 0; i < 3; ++i) step(back, whole_bowl);
        EXPECT_EQ(serial_check::hex(serial::encode(back)), serial_check::hex(many)) << steps;
    }
}

TEST(Bo, ACancelEndsAnAskWithoutAFallbackAndALoweredOneChangesNothing) {
    auto make = [] {
        return build(BoBuilder<Real>(box({{-5, 10}, {0, 15}}), Objective::Minimize)
                         .seed(3)
                         .raw_samples(64)
                         .acquisition_starts(2)
                         .batch(3));
    };
    auto f = [](const Reals& g) { return of(branin(g)); };
    std::atomic<bool> cancel{false};
    RealBo plain = make();
    RealBo watched = make();
    // The optimiser is given the flag's address, so the flag must outlive its use. `plain` has
    // none and is stepped alongside to show that a lowered flag changes no candidate.
    watched.set_cancel(&cancel);
    for (int i = 0; i < 3; ++i) {
        auto a = plain.ask();
        auto b = watched.ask();
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t j = 0; j < a.size(); ++j) EXPECT_EQ(a.genome(j), b.genome(j));
        step(plain, f);
        step(watched, f);
    }
    cancel = true;
    // A cancelled ask hands out nothing. It neither counts as a fallback nor marks the run as
    // finished, so an empty ask alone doesn't tell a caller that the search is over.
    EXPECT_EQ(watched.ask().size(), 0u);
    EXPECT_EQ(watched.fallbacks(), 0u);
    EXPECT_FALSE(watched.is_finished());
}

TEST(Bo, InvalidValuesFallBackToRandomPoints) {
    RealBo b = build(builder());
    // Every record is invalid, which leaves the model no value to be fitted to. The ask still has
    // to deliver, so it gives a random point and counts it in `fallbacks`.
    step(b, [](const Reals&) { return Fitness::invalid(); });
    auto c = b.ask();
    EXPECT_EQ(c.size(), 1u);
    EXPECT_FALSE(b.surrogate());
    EXPECT_EQ(b.fallbacks(), 1u);
}

TEST(Bo, MaximisingNegatesTheModel) {
    RealBo b = build(BoBuilder<Real>(space(1, 0, 1), Objective::Maximize)
                         .initial_genomes({Reals({0.2}), Reals({0.6})})
                         .initial_points(2)
                         .raw_samples(32)
                         .acquisition_starts(2)
                         .seed(1));
    step(b, [](const Reals& g) { return of(g[0] < 0.5 ? 5.0 : 1.0); });
    // The step told the two design points but fitted nothing; it is this ask that builds the
    // model.
    b.ask();
    ASSERT_TRUE(b.surrogate());
    // The models are built for minimising, so a maximised value enters with its sign turned: 5 at
    // 0.2 is predicted as -5. Code that reads the surrogate directly has to turn it back.
    EXPECT_NEAR(b.surrogate()->objective.predict(std::vector<double>{0.2}).first, -5.0, 1e-6);
}

// ---- determinism and saved state --------------------------------------------------------

serial_check::Bytes run_bytes(int cycles) {
    RealBo b = build(builder(3).batch(2));
    for (int i = 0; i < cycles; ++i) step(b);
    return serial::encode(b);
}

TEST(BoEngine, SameSeedSameBitsWithAnyThreadCount) {
    const auto many = run_bytes(4);
    serial_check::Bytes one;
    {
        // Work split over threads may finish in any order. Equal bytes on one thread and on many
        // mean that neither draws nor sums depend on that order.
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
        one = run_bytes(4);
    }
    EXPECT_EQ(serial_check::hex(one), serial_check::hex(many));
}

TEST(BoEngine, RunsUnderTheEngine) {
    auto e = continuous_support::sphere_engine(build(builder(2)), 3);
    auto out = e.run();
    ASSERT_TRUE(out.has_value()) << out.error().text();
    // The design of 6 is generation 0, and three generations of the default batch of one follow:
    // 9.
    EXPECT_EQ(out->evaluations, 6u + 3);
}

TEST(BoSaved, ResumesWithTheSameChoices) {
    RealBo whole = build(builder(2).batch(2));
    RealBo part = build(builder(2).batch(2));
    for (int i = 0; i < 3; ++i) {
        step(whole);
        step(part);
    }
    RealBo back = serial_check::round_trip(part, false);
    // The fitted model isn't saved. It is built again at the next ask from the records and the
    // saved parameters, and the final comparison requires that rebuild to be exact.
    EXPECT_FALSE(back.surrogate());
    for (int i = 0; i < 3; ++i) {
        step(whole);
        step(back);
    }
    EXPECT_EQ(serial_check::hex(serial::encode(back)), serial_check::hex(serial::encode(whole)));
    // A state saved with an ask outstanding hands out the same candidates.
    whole.ask();
    RealBo asked = serial_check::round_trip(whole, false);
    EXPECT_EQ(asked.candidates().size(), whole.candidates().size());
    // The reference still has its own ask outstanding, so both sides answer the same candidates
    // once before they are compared.
    step(whole);
    step(asked);
    EXPECT_EQ(serial_check::hex(serial::encode(asked)), serial_check::hex(serial::encode(whole)));
}

// The saved fields of a real optimiser, in saved order, to craft states from.
struct Saved {
    // A valid space is needed just to construct the struct; `read` overwrites it with the one from
    // the bytes.
    Real representation = space(2, 0, 1);
    std::uint64_t initial_points = 0;
    bo::Acquisition acquisition;
    model::gp::Kernel kernel{};
    model::gp::Noise noise;
    bo::Output output{};
    std::uint64_t raw_samples = 0, acquisition_starts = 0, hyperparameter_starts = 0, batch = 0;
    bo::Fantasy fantasy;
    Objective objective{};
    std::uint64_t seed = 0;
    std::vector<Reals> design;
    std::vector<individual::Individual<Reals>> evaluated;
    std::optional<std::uint64_t> constraint_count;
    std::vector<double> constraint_values;
    std::optional<std::vector<double>> objective_parameters;
    std::vector<std::optional<std::vector<double>>> constraint_parameters;
    std::vector<individual::Individual<Reals>> candidates;
    std::vector<std::size_t> candidate_indices;
    bool asked = false, reevaluation = false;
    std::uint64_t generation = 0, evaluations = 0;
    std::optional<individual::Individual<Reals>> best;
    std::uint64_t best_generation = 0, best_evaluation = 0;
    std::vector<Reals> pending_points, reserved_points;
    std::uint64_t reserved_1 = 0, reserved_2 = 0;

    // This order is the saved format. `read` and `write` both go through it, so a field added,
    // moved or given another type here must match the library's encoding, or every later field is
    // read from the wrong place.
    auto fields() {
        return std::tie(representation, initial_points, acquisition, kernel, noise, output,
                        raw_samples, acquisition_starts, hyperparameter_starts, batch, fantasy,
                        objective, seed, design, evaluated, constraint_count, constraint_values,
                        objective_parameters, constraint_parameters, candidates, candidate_indices,
                        asked, reevaluation, generation, evaluations, best, best_generation,
                        best_evaluation, pending_points, reserved_points, reserved_1, reserved_2);
    }
    static Saved read(const serial_check::Bytes& b) {
        Saved s;
        serial::Reader r(b);
        auto ok = std::apply([&](auto&... f) { return serial::read_all(r, f...); }, s.fields());
        EXPECT_TRUE(ok.has_value());
        return s;
    }
    // Writes the fields with no check between them. That is what lets a test encode states the
    // optimiser itself would not reach.
    serial_check::Bytes write() {
        serial_check::Bytes out;
        serial::Writer w(out);
        std::apply([&](const auto&... f) { serial::write_all(w, f...); }, fields());
        return out;
    }
};

// Supplies what the shared suite for crafted states needs: a sound optimiser, a way into its
// fields and back to bytes, and edits that must each make the decoding fail.
struct BoCrafted {
    using Algo = RealBo;
    using Fields = Saved;
    // The first step tells the design and the second a point asked from a model, so the state has
    // records, a best and fitted parameters for the edits to damage.
    static RealBo subject() {
        RealBo b = build(builder(2));
        step(b);
        step(b);
        return b;
    }
    static Saved fields(const RealBo& b) { return Saved::read(serial::encode(b)); }
    static serial_check::Bytes encode(const RealBo&, Saved s) { return s.write(); }
    // Each edit starts from a sound state and aims at one rule, so a refusal can be traced to it.
    // `wide` has three genes for a space of two and is tried in every place that holds a genome.
    static std::vector<FieldEdit<Saved>> refused() {
        const Reals wide({0.5, 0.5, 0.5});
        return {
            {"no points", [](Saved& s) { s.initial_points = 0; }},
            {"the best outside the bounds", [](Saved& s) { s.best->genome.genes[0] = 1e9; }},
            {"a candidate outside",
             [](Saved& s) {
                 // The index list is filled in to match, which leaves the gene at 9, outside [0,
                 // 1], as the fault under test.
                 s.candidates.emplace_back(Reals({0.1, 9.0}));
                 s.candidate_indices = {0};
             }},
            {"design of another size", [](Saved& s) { s.design.pop_back(); }},
            {"repeated design point", [](Saved& s) { s.design[1] = s.design[0]; }},
            {"negative beta", [](Saved& s) { s.acquisition = bo::UpperConfidenceBound{-1.0}; }},
            {"learned noise of 2", [](Saved& s) { s.noise = model::gp::noise::Learned{2.0}; }},
            {"huge raw samples", [](Saved& s) { s.raw_samples = std::uint64_t{1} << 63; }},
            {"starts above samples", [](Saved& s) { s.acquisition_starts = s.raw_samples + 1; }},
            {"no starts", [](Saved& s) { s.acquisition_starts = 0; }},
            {"huge fits", [](Saved& s) { s.hyperparameter_starts = std::uint64_t{1} << 40; }},
            {"no batch", [](Saved& s) { s.batch = 0; }},
            {"wide design point", [wide](Saved& s) { s.design[0] = wide; }},
            {"design point outside",
             [](Saved& s) {
                 s.design[0] = Reals({4.0, 0.5});
             }},
            {"wide record", [wide](Saved& s) { s.evaluated[0].genome = wide; }},
            {"wide pending point", [wide](Saved& s) { s.pending_points.push_back(wide); }},
            {"constraint rows short", [](Saved& s) { s.constraint_count = 1; }},
            {"constraint rows long", [](Saved& s) { s.constraint_values.push_back(1.0); }},
            {"NaN warm start", [](Saved& s) { s.objective_parameters = std::vector<double>{NAN}; }},
            {"candidate index skipped",
             [wide](Saved& s) {
                 // This genome fits the space. What is wrong is the index: a lone candidate must
                 // have index 0, as in the edit above, and not 1.
                 s.candidates.emplace_back(Reals({0.1, 0.1}));
                 s.candidate_indices = {1};
             }},
            {"indices without candidates", [](Saved& s) { s.candidate_indices = {0}; }},
            {"records without a best", [](Saved& s) { s.best.reset(); }},
            {"wide best", [wide](Saved& s) { s.best->genome = wide; }},
        };
    }
    static void more(const RealBo& b) { serial_check::fuzz<RealBo>(serial::encode(b), 71, 1500); }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Bo, CraftedState, BoCrafted);

// ---- integer lattice --------------------------------------------------------------------

using genome::integer::Integer;
using genome::integer::Integers;
using IRange = genome::integer::Range;
// The extreme bounds matter because the width of such a gene, 2^64 - 1, fits no signed 64-bit
// integer.
constexpr std::int64_t LOW = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t HIGH = std::numeric_limits<std::int64_t>::max();

Integer lattice(std::vector<IRange> r) { return proven(Integer::make(std::move(r)), "lattice"); }

BoBuilder<Integer> int_builder(std::vector<IRange> r) {
    return BoBuilder<Integer>(lattice(std::move(r)), Objective::Minimize)
        .seed(5)
        .raw_samples(16)
        .acquisition_starts(3)
        .hyperparameter_starts(2);
}

// An overload for the integer builder, so both kinds of test read alike and the argument picks the
// optimiser.
bo::IntegerBo build(BoBuilder<Integer>&& b) { return proven(std::move(b).build(), "bo"); }

double int_bowl(const Integers& g) {
    double s = 0.0;
    // Every gene is best at 3. Converting before subtracting keeps the arithmetic in doubles,
    // where wide bounds can't overflow.
    for (auto x : g.genes) s += (static_cast<double>(x) - 3.0) * (static_cast<double>(x) - 3.0);
    return s;
}

void int_step(bo::IntegerBo& b) {
    auto c = b.ask();
    std::vector<Fitness> values;
    for (const auto& g : c) values.push_back(of(int_bowl(g)));
    // In a helper, `ASSERT_TRUE` leaves only the helper: a failed tell is reported, but the
    // calling test goes on with its next step.
    ASSERT_TRUE(b.tell(values).has_value());
}

TEST(BoLattice, SizePointsAndDesign) {
    // 2 * 2 * 2 = 8. A single full-range gene has 2^64 values, one more than 64 bits can hold,
    // hence the 128-bit type. Two of them and a gene of 2 would make 2^129, so the size saturates
    // at the largest 128-bit value instead of wrapping.
    EXPECT_TRUE(bo::lattice_size(lattice({{0, 1}, {0, 1}, {0, 1}})) == 8);
    EXPECT_TRUE(bo::lattice_size(lattice({{LOW, HIGH}})) ==
                (static_cast<unsigned __int128>(1) << 64));
    EXPECT_TRUE(bo::lattice_size(lattice({{LOW, HIGH}, {LOW, HIGH}, {0, 1}})) ==
                ~static_cast<unsigned __int128>(0));
    const Integer one = lattice({{0, 1}});
    const auto scaling = model::gp::Scaling::from_bounds(std::vector<genome::real::Range>{{0, 1}});
    // A unit coordinate is scaled to the bounds and rounded: on 0 to 1 the half goes up and 0.49
    // goes down. Infinity is clamped to the upper bound, so it can't reach a conversion to
    // integer.
    EXPECT_EQ(bo::lattice_point(one, scaling, std::vector<double>{0.5}).genes[0], 1);
    EXPECT_EQ(bo::lattice_point(one, scaling, std::vector<double>{0.49}).genes[0], 0);
    EXPECT_EQ(bo::lattice_point(one, scaling, std::vector<double>{INF}).genes[0], 1);
    // A full-range gene spreads its design instead of collapsing on its low end.
    auto stream = rng::StreamRng::seed_from_u64(3);
    const auto design = bo::lattice_design(lattice({{LOW, HIGH}, {0, 3}}), 8, stream);
    std::size_t low = 0;
    for (const auto& g : design) low += g.genes[0] == LOW;
    // At most one of the 8 points may sit on the low end; a width computed with overflow would
    // send many of them there.
    EXPECT_LT(low, 2u);
    for (const auto& g : design) EXPECT_TRUE(g.genes[1] >= 0 && g.genes[1] <= 3);
    auto single = rng::StreamRng::seed_from_u64(4);
    const auto lone = bo::lattice_design(lattice({{-3, -1}, {7, 7}}), 1, single);
    ASSERT_EQ(lone.size(), 1u);
    EXPECT_EQ(lone[0].genes[1], 7);
}

TEST(BoLattice, BuilderAndDesignOnTheLattice) {
    // Points of a lattice can't be drawn without end: 9 distinct ones don't exist among 8.
    EXPECT_EQ(error_text(int_builder({{0, 1}, {0, 1}, {0, 1}}).initial_points(9)),
              "invalid setting `initial_points`: at most the 8 points of the lattice, got 9");
    // Genes of several values whose bounds are one double are not said to hold one.
    EXPECT_EQ(error_text(int_builder({{7, 7}, {HIGH - 3, HIGH}})),
              "invalid setting `representation`: Bayesian optimization models the genes as "
              "reals, and no gene has two values the reals tell apart: gene 1 is "
              "9223372036854775804..=9223372036854775807");
    EXPECT_EQ(error_text(int_builder({{7, 7}, {LOW + 2, LOW + 2}})),
              "invalid setting `representation`: Bayesian optimization needs a gene with more "
              "than one value");
    bo::IntegerBo whole = build(int_builder({{0, 1}, {0, 1}, {0, 1}}).initial_points(8));
    std::unordered_set<Integers> seen(whole.design().begin(), whole.design().end());
    // Asking for as many points as there are must give every one of them once, so the design can't
    // rely on luck to avoid repeats.
    EXPECT_EQ(seen.size(), 8u);
    bo::IntegerBo small = build(int_builder({{0, 1}, {0, 1}}));
    // The default for 2 genes would be 6 points. It is cut to the 4 that exist, whereas an
    // explicit number that is too large is refused.
    EXPECT_EQ(small.initial_points(), 4u);
    EXPECT_EQ(small.design().size(), 4u);
    // A query snaps to the nearest lattice point.
    bo::IntegerBo neg = build(int_builder({{-3, -1}}));
    // -1.5 lies halfway and goes to -2, away from zero. Below, 2.4 and 1.6 both round to 2, and 12
    // is clamped to the bound 10 before it is compared.
    EXPECT_EQ(neg.unit_of(std::vector<double>{-1.5}), neg.unit_of(std::vector<double>{-2.0}));
    bo::IntegerBo ten = build(int_builder({{0, 10}}));
    EXPECT_EQ(ten.unit_of(std::vector<double>{2.4}), ten.unit_of(std::vector<double>{1.6}));
    EXPECT_EQ(ten.unit_of(std::vector<double>{12.0}), ten.unit_of(std::vector<double>{10.0}));
}

TEST(BoLattice, EndsOnceTheLatticeIsEvaluated) {
    for (auto [bounds, size] : {std::pair{std::vector<IRange>{{0, 1}, {0, 1}}, 4u},
                                std::pair{std::vector<IRange>{{0, 1}, {0, 2}}, 6u}}) {
        bo::IntegerBo b = build(int_builder(bounds).initial_points(2));
        std::size_t cycles = 0;
        // The bound of 20 keeps a run that fails to finish from looping for ever. Starting from 2
        // points and adding one per ask, the lattices of 4 and 6 need 3 and 5 cycles.
        while (!b.is_finished() && cycles < 20) {
            int_step(b);
            ++cycles;
        }
        EXPECT_TRUE(b.is_finished());
        EXPECT_EQ(b.population().size(), size);
        std::unordered_set<Integers> seen;
        for (const auto& r : b.population().individuals) seen.insert(r.genome);
        EXPECT_EQ(seen.size(), size);
        // Finished means that no unseen point is left. A re-evaluation gives the optimiser work
        // again, so the state is lifted until those values are told.
        ASSERT_TRUE(b.reevaluate().has_value());
        EXPECT_FALSE(b.is_finished());
    }
}

TEST(BoLattice, SearchFindsTheBowl) {
    bo::IntegerBo b = build(int_builder({{-20, 20}, {-20, 20}}).batch(2));
    // The design of 6 and nine batches of 2 make 24 evaluations out of 41 * 41 = 1681 points.
    // Hitting (3, 3) exactly is therefore the model's doing and hardly that of chance.
    for (int i = 0; i < 10; ++i) int_step(b);
    EXPECT_EQ(b.best()->fitness->value(), 0.0);
    EXPECT_EQ(b.fallbacks(), 0u);
}

serial_check::Bytes int_run_bytes() {
    // The last gene has one value, so the comparison also covers a gene that is carried in every
    // genome but gives the search nothing to vary.
    bo::IntegerBo b = build(int_builder({{-20, 20}, {0, 9}, {4, 4}}).batch(2));
    for (int i = 0; i < 4; ++i) int_step(b);
    return serial::encode(b);
}

TEST(BoLattice, SameBitsOnOneThreadAndResumed) {
    const auto many = int_run_bytes();
    {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
        EXPECT_EQ(serial_check::hex(int_run_bytes()), serial_check::hex(many));
    }
    bo::IntegerBo whole = build(int_builder({{-20, 20}, {0, 9}}));
    bo::IntegerBo part = build(int_builder({{-20, 20}, {0, 9}}));
    for (int i = 0; i < 2; ++i) {
        int_step(whole);
        int_step(part);
    }
    // Saved after two cycles and resumed for three, against a run of five without a break. Equal
    // bytes show that the lattice search keeps nothing it needs outside the saved state.
    bo::IntegerBo back = serial_check::round_trip(part, false);
    for (int i = 0; i < 3; ++i) {
        int_step(whole);
        int_step(back);
    }
    EXPECT_EQ(serial_check::hex(serial::encode(back)), serial_check::hex(serial::encode(whole)));
    serial_check::fuzz<bo::IntegerBo>(serial::encode(back), 72, 800);
}

}  // namespace

}  // namespace test_bo
