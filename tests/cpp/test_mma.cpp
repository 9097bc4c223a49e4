// The method of moving asymptotes: the builder and its texts, the worked
// first trial, the dual with and without constraints, parallel sums with
// the same bits, gcmma rejections, invalid trial points, KKT convergence on
// a bound, restoration, every message of the protocol, the engine on a
// constrained cantilever, the saved state and a resumed run.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "methods/continuation/algorithm.hpp"
#include "methods/mma/algorithm.hpp"
#include "continuous_support.hpp"
#include "engine/engine.hpp"
#include "parallel.hpp"
#include "serial_check.hpp"

namespace test_mma {

namespace {

using namespace brenvald;
using algorithm::mma::Convergence;
using algorithm::mma::Method;
using algorithm::mma::Mma;
using algorithm::mma::MmaBuilder;
namespace phase = algorithm::mma::phase;
using continuous_support::error_text;
using continuous_support::of;
using continuous_support::space;
using fitness::Fitness;
using fitness::Objective;
using genome::real::Real;
using genome::real::Reals;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// The defaults give one gene on [0, 1], minimisation and the fixed seed 3, so a test that sets no
// start still gets the same start on each run. Tests pass their own space, or chain further
// settings on the returned builder.
MmaBuilder builder(Real r = space(1, 0, 1)) {
    return MmaBuilder(std::move(r), Objective::Minimize).seed(3);
}

// Takes an rvalue because `build()` consumes the builder. A chain of setters can be passed
// directly, but a named builder would have to be moved in.
Mma build(MmaBuilder&& b) { return proven(std::move(b).build(), "mma"); }

// One told point: its value, gradient, constraint values and Jacobian
// (absent vectors are not told).
struct Told {
    // A `Told` whose fitness is never set counts as an invalid evaluation, so tests with a valid
    // point must assign it.
    Fitness fitness = Fitness::invalid();
    std::vector<double> gradient;
    std::vector<double> constraints;
    std::vector<double> jacobian;
    // The flags separate "not told" from "told but empty". With a flag set and an empty vector,
    // `tell` passes an empty span, which is what a problem without constraints sends; with the
    // flag cleared the field stays absent.
    bool with_gradient = true;
    bool with_constraints = true;
    bool with_jacobian = true;
};

// The spans in `e` point into `t` and own nothing, so `t` must stay alive until `tell_evaluations`
// returns.
Status tell(Mma& a, const Told& t, std::size_t genes) {
    engine::extras::Evaluations e;
    e.values = std::span<const Fitness>(&t.fitness, 1);
    e.genes = genes;
    // The count comes from the vector and not from the flag. With `with_constraints` cleared the
    // solver still hears how many constraints there are but gets no values, which is the case
    // `EveryProtocolMessage` builds with `no_values`.
    e.constraints = t.constraints.size();
    if (t.with_gradient) e.gradients = std::span<const double>(t.gradient);
    if (t.with_constraints) e.constraint_values = std::span<const double>(t.constraints);
    if (t.with_jacobian) e.jacobian = std::span<const double>(t.jacobian);
    return a.tell_evaluations(e);
}

// A problem given as a callback over the genome, with sum of max(g, 0) as
// the violation.
using Problem = std::function<void(const std::vector<double>& x, double& f, std::vector<double>& g,
                                   std::vector<double>& c, std::vector<double>& j)>;

Told evaluate(const Problem& p, const std::vector<double>& x) {
    Told t;
    double f = 0;
    p(x, f, t.gradient, t.constraints, t.jacobian);
    double v = 0;
    // Satisfied rows add nothing and cannot offset a violated one: constraints of 0.3 and -0.1
    // give a violation of 0.3, not 0.2.
    for (double c : t.constraints) v += std::fmax(c, 0.0);
    t.fitness = Fitness::unchecked(f, v);
    return t;
}

// Asks and tells until finished or `limit` tells; the number of tells.
int drive(Mma& a, const Problem& p, int limit) {
    int tells = 0;
    // The limit counts tells and not accepted steps, so rejected trials and restoration steps use
    // it up too.
    while (!a.is_finished() && tells < limit) {
        auto c = a.ask();
        Told t = evaluate(p, c.genome(0).genes);
        // Asked for after `ask`, because the wants change with the phase: a restoring solver wants
        // constraint values but no derivatives. Passing on just what is wanted proves that the
        // solver gets by with what it asked for. Constraint values are told in any case.
        const auto w = a.wants();
        t.with_gradient = w.gradient;
        t.with_jacobian = w.jacobian;
        // EXPECT and not ASSERT, since a fatal assertion can only stand in a function that returns
        // void and this one returns the number of tells.
        EXPECT_TRUE(tell(a, t, c.genome(0).len()).has_value());
        ++tells;
    }
    return tells;
}

// The slope is 1 everywhere, so the minimum on [0, 1] is the lower bound 0, where the gradient
// does not vanish. The cleared vectors make it a problem without constraints.
void linear_x(const std::vector<double>& x, double& f, std::vector<double>& g,
              std::vector<double>& c, std::vector<double>& j) {
    f = x[0];
    g = {1.0};
    c.clear();
    j.clear();
}

// Svanberg's cantilever: five segments, one compliance constraint.
void cantilever(const std::vector<double>& x, double& f, std::vector<double>& g,
                std::vector<double>& c, std::vector<double>& j) {
    static constexpr double C[5] = {61, 37, 19, 7, 1};
    f = 0;
    // The constraint is the sum of C[i] / x[i]^3, minus 1. With all five genes at 5, the start the
    // tests use, the coefficients add up to 125 and 5^3 is 125, so the constraint is about 0: the
    // start lies on the edge of the feasible region with f = 0.0624 * 25 = 1.56.
    double s = -1.0;
    g.assign(5, 0.0624);
    j.assign(5, 0.0);
    for (int i = 0; i < 5; ++i) {
        f += 0.0624 * x[i];
        s += C[i] / (x[i] * x[i] * x[i]);
        // The derivative of C / x^3. It is negative for positive genes, so a thicker segment
        // lowers the constraint while it raises the weight; the two pull against each other and
        // the optimum lies on the constraint.
        j[i] = -3.0 * C[i] / (x[i] * x[i] * x[i] * x[i]);
    }
    c = {s};
}

TEST(MmaBuilder, ChecksInOrderWithTheirTexts) {
    struct Case {
        std::function<MmaBuilder(MmaBuilder)> change;
        std::string text;
    };
    // Gives the lambdas, which each have a type of their own, the one function type that `Case`
    // stores.
    auto with = [](auto f) { return std::function<MmaBuilder(MmaBuilder)>(f); };
    const std::string pos = "must be positive and finite, got ";
    // Allowed limits are tried beside refused values: 1 passes for both asymptote factors, and 0
    // and -0.0 pass for the tolerances. The text for -1e-300 is written out in full decimals, 299
    // zeros after the point and then the 1, hence three zeros in the literal and 296 appended.
    const std::vector<Case> cases{
        {with([](MmaBuilder b) { return b; }), "built"},
        {with([](MmaBuilder b) { return std::move(b).asymptote_initial(0); }),
         "invalid setting `asymptote_initial`: " + pos + "0"},
        {with([](MmaBuilder b) { return std::move(b).asymptote_initial(INF); }),
         "invalid setting `asymptote_initial`: " + pos + "inf"},
        {with([](MmaBuilder b) { return std::move(b).asymptote_initial(2); }), "built"},
        {with([](MmaBuilder b) { return std::move(b).asymptote_decrease(0); }),
         "invalid setting `asymptote_decrease`: must be above 0 and at most 1, got 0"},
        {with([](MmaBuilder b) { return std::move(b).asymptote_decrease(1.5); }),
         "invalid setting `asymptote_decrease`: must be above 0 and at most 1, got 1.5"},
        {with([](MmaBuilder b) { return std::move(b).asymptote_decrease(NaN); }),
         "invalid setting `asymptote_decrease`: must be above 0 and at most 1, got NaN"},
        {with(
             [](MmaBuilder b) { return std::move(b).asymptote_decrease(1).asymptote_increase(1); }),
         "built"},
        {with([](MmaBuilder b) { return std::move(b).asymptote_increase(0.99); }),
         "invalid setting `asymptote_increase`: must be finite and at least 1, got 0.99"},
        {with([](MmaBuilder b) { return std::move(b).asymptote_increase(INF); }),
         "invalid setting `asymptote_increase`: must be finite and at least 1, got inf"},
        {with([](MmaBuilder b) { return std::move(b).move_limit(0); }),
         "invalid setting `move_limit`: " + pos + "0"},
        {with([](MmaBuilder b) { return std::move(b).constraint_cost(0); }),
         "invalid setting `constraint_cost`: " + pos + "0"},
        {with([](MmaBuilder b) { return std::move(b).kkt_tolerance(-1e-300); }),
         "invalid setting `kkt_tolerance`: must be finite and at least 0, got -0.000" +
             std::string(296, '0') + "1"},
        {with([](MmaBuilder b) { return std::move(b).kkt_tolerance(NaN); }),
         "invalid setting `kkt_tolerance`: must be finite and at least 0, got NaN"},
        {with([](MmaBuilder b) { return std::move(b).kkt_tolerance(-0.0).step_tolerance(0); }),
         "built"},
        {with([](MmaBuilder b) { return std::move(b).step_tolerance(INF); }),
         "invalid setting `step_tolerance`: must be finite and at least 0, got inf"},
        // Only the first failure in the order is reported.
        {with([](MmaBuilder b) { return std::move(b).step_tolerance(-1).asymptote_increase(0); }),
         "invalid setting `asymptote_increase`: must be finite and at least 1, got 0"},
        {with([](MmaBuilder b) { return std::move(b).initial_genome(Reals({2.0})); }),
         error_text(builder().initial_genome(Reals({2.0})))},
    };
    // A fresh builder for each case, so that no setting carries over from one case to the next.
    for (const auto& c : cases) EXPECT_EQ(error_text(c.change(builder())), c.text);
    // The last case compares a text with the result of the same call, which would also hold if
    // both had built. This line makes sure the start outside [0, 1] is refused.
    EXPECT_NE(error_text(builder().initial_genome(Reals({2.0}))), "built");
    // No free gene is refused before any number.
    const Real fixed = proven(Real::uniform(3, {1.0, 1.0}), "fixed");
    // The move limit of 0 is invalid as well, so the text about the genes shows which check comes
    // first.
    EXPECT_EQ(error_text(builder(fixed).move_limit(0)),
              "invalid setting `real`: MMA needs a gene with more than one value");
    // The first gene is fixed at 1 and the second is free on [0, 2]; one free gene is enough.
    const Real one_free =
        proven(Real::make(std::vector<genome::real::Range>{{1, 1}, {0, 2}}), "one free");
    EXPECT_EQ(error_text(builder(one_free)), "built");
}

TEST(MmaBuilder, SeedGivesTheStartAndTheFreshState) {
    // Without an initial genome the start comes from the seed, so two builders with equal settings
    // must give equal starts.
    const Mma a = build(builder(space(4)));
    const Mma b = build(builder(space(4)));
    EXPECT_EQ(a.population().individuals.front().genome, b.population().individuals.front().genome);
    const Mma c = build(builder(space(4)).initial_genome(Reals({1, 2, 3, 4})));
    EXPECT_EQ(c.population().individuals.front().genome, Reals({1, 2, 3, 4}));
    EXPECT_EQ(c.seed(), 3u);
    EXPECT_EQ(c.trial().genome, Reals({1, 2, 3, 4}));
    EXPECT_TRUE(std::holds_alternative<phase::Initial>(c.phase()));
    // Nothing has been told yet, so there is no constraint count, no best and no convergence. The
    // residual is NaN rather than 0, since 0 would read as an optimum already reached.
    EXPECT_FALSE(c.constraint_count() || c.best() || c.converged());
    EXPECT_TRUE(std::isnan(c.kkt_residual()));
    EXPECT_EQ(c.move_scale(), 1.0);
    EXPECT_EQ(c.asymptotes().count, 0u);
}

TEST(Mma, FirstTrialWithoutConstraints) {
    Mma a = build(builder().initial_genome(Reals({0.5})));
    // The three fields are the number of constraints, whether the gradient is provided and whether
    // the Jacobian is. `prepare` must come before the first `ask`, because it fixes the number of
    // constraints and so what the solver wants.
    ASSERT_TRUE(a.prepare({0, true, false}).has_value());
    EXPECT_EQ(a.wants(), (engine::Wants{.gradient = true}));
    EXPECT_EQ(a.multipliers().size(), 0u);
    EXPECT_EQ(drive(a, linear_x, 1), 1);
    auto c = a.ask();
    // The asymptotes start half a range away, at 0 and 1. The sub-problem's minimiser lies about
    // 0.47 below 0.5, past the limit of nine tenths of the way to the asymptote, so the step is
    // cut to 0.45. The literal is the double that 0.5 - 0.45 rounds to, compared exactly.
    EXPECT_EQ(c.genome(0).genes, std::vector<double>{0.04999999999999999});
    // Asking again returns the same point.
    EXPECT_EQ(a.ask().genome(0).genes, std::vector<double>{0.04999999999999999});
}

// Each gene moves to its own minimiser, clamped into its step limits.
TEST(Mma, WithoutConstraintsEveryGeneMovesToItsMinimiser) {
    // Ranges of different widths show that steps scale with the range. The last gene has no width
    // and covers the case in which dividing by the range would fail.
    const Real r =
        proven(Real::make(std::vector<genome::real::Range>{{0, 1}, {-2, 2}, {0, 10}, {3, 3}}), "r");
    Mma a = build(builder(r).initial_genome(Reals({0.5, 1.0, 5.0, 3.0})).move_limit(0.05));
    ASSERT_TRUE(a.prepare({0, true, false}).has_value());
    // A clear slope, a very weak negative one and a steep one; the 7 belongs to the fixed gene,
    // which must not move however steep its slope is.
    const std::vector<double> grad{0.3, -0.001, 2.0, 7.0};
    Problem p = [&](const std::vector<double>& x, double& f, std::vector<double>& g,
                    std::vector<double>& c, std::vector<double>& j) {
        f = 0;
        for (std::size_t i = 0; i < 4; ++i) f += grad[i] * x[i];
        g = grad;
        c.clear();
        j.clear();
    };
    drive(a, p, 1);
    const auto y = a.ask().genome(0).genes;
    const std::vector<double> x{0.5, 1.0, 5.0, 3.0}, lo{0, -2, 0, 3}, hi{1, 2, 10, 3};
    for (std::size_t j = 0; j < 4; ++j) {
        const double w = hi[j] - lo[j];
        // A fixed gene gets width 1 in the formulas, which avoids a division by zero. Its true
        // width 0 still goes into the limits below and holds its step at 0.
        const double wp = w > 0 ? w : 1.0;
        const double v = w > 0 ? 1.0 / w : 1.0;
        const double a_ = 0.5 * wp, b_ = 0.5 * wp;
        const double d = grad[j];
        // Both coefficients stay above zero for any finite slope: the small share of the opposite
        // sign and the term 1e-5 / width keep the approximation strictly convex. Without them a
        // zero slope would make the denominator of `e` zero.
        const double P = 1.001 * std::fmax(d, 0.0) + 0.001 * std::fmax(-d, 0.0) + 1e-5 * v;
        const double Q = 0.001 * std::fmax(d, 0.0) + 1.001 * std::fmax(-d, 0.0) + 1e-5 * v;
        // The step s at which the derivative of a^2 P / (a - s) + b^2 Q / (b + s) is zero, with a
        // and b the distances to the upper and lower asymptotes. A positive slope makes P larger
        // than Q, and the step goes down.
        const double e =
            (std::sqrt(Q) - std::sqrt(P)) * a_ * b_ / (std::sqrt(P) * a_ + std::sqrt(Q) * b_);
        // The step may not leave the bounds, go past nine tenths of the way to an asymptote, or
        // exceed the move limit times the range; the tightest of the three holds.
        const double smin = std::fmax(std::fmax(lo[j] - x[j], -0.9 * b_), -w * 0.05);
        const double smax = std::fmin(std::fmin(hi[j] - x[j], 0.9 * a_), w * 0.05);
        // Here the move limit of 0.05 decides for the three free genes: 0.5 goes to about 0.45, 1
        // to 1.2 and 5 to 4.5. The final clamp to the bounds catches what rounding in x + step
        // could push past them.
        const double want =
            std::fmin(std::fmax(x[j] + std::fmin(std::fmax(e, smin), smax), lo[j]), hi[j]);
        // Compared for exact equality, so this copy of the formula must keep the order of
        // operations: regrouping a product or a sum here or in the solver can change the last bit.
        EXPECT_EQ(y[j], want) << j;
    }
    EXPECT_EQ(y[3], 3.0);
}

TEST(Mma, MinimumOnTheBoundConvergesByKkt) {
    Mma a = build(builder().initial_genome(Reals({0.5})));
    ASSERT_TRUE(a.prepare({0, true, false}).has_value());
    drive(a, linear_x, 200);
    ASSERT_TRUE(a.is_finished());
    EXPECT_EQ(a.converged(), Convergence::Kkt);
    EXPECT_EQ(a.population().individuals.front().genome.genes, std::vector<double>{0.0});
    // At x = 0 the slope of 1 points out of the range, so the bound balances it and the residual
    // is exactly 0 although the gradient is not.
    EXPECT_EQ(a.kkt_residual(), 0.0);
    EXPECT_EQ(a.inner_iterations(), 0u);
    // Asked again after finishing, it iterates on with the convergence cleared.
    a.ask();
    EXPECT_TRUE(std::holds_alternative<phase::Iterating>(a.phase()));
    EXPECT_FALSE(a.converged());
}

engine::Engine<Reals> cantilever_engine(Mma a, std::uint64_t generations);

// The cantilever as the engine calls it. Both methods compute the same value and violation from
// the genome; `evaluate_with` also writes the derivatives into slots that the caller owns.
struct Cantilever final : engine::FitnessFunction<Reals> {
    engine::Value evaluate(const Reals& g) const override {
        double f = 0;
        std::vector<double> gr, c, j;
        cantilever(g.genes, f, gr, c, j);
        // The violation is the positive part of the constraint, so a beam with slack to spare
        // reports exactly 0 and counts as feasible.
        return engine::Value::of_constrained(f, std::fmax(c[0], 0.0));
    }
    // One constraint, with the gradient and the Jacobian provided. MMA refuses a fitness function
    // that lacks the gradient, or that has constraints without their Jacobian.
    engine::Provided provides() const override { return {1, true, true}; }
    engine::Value evaluate_with(const Reals& g,
                                const engine::extras::Extras& slots) const override {
        double f = 0;
        std::vector<double> gr, c, j;
        cantilever(g.genes, f, gr, c, j);
        // A slot is absent when its value was not asked for, so each is tested before it is
        // written.
        if (slots.gradient) std::copy(gr.begin(), gr.end(), slots.gradient->begin());
        // The signed value goes out here, not the clipped violation: the solver needs to know how
        // much slack a satisfied constraint has left.
        if (slots.constraint_values) (*slots.constraint_values)[0] = c[0];
        if (slots.jacobian) std::copy(j.begin(), j.end(), slots.jacobian->begin());
        return engine::Value::of_constrained(f, std::fmax(c[0], 0.0));
    }
};

// The engine takes ownership of the algorithm, so the caller has to look at it afterwards through
// `algorithm()`. The limit on generations ends a run that fails to converge.
engine::Engine<Reals> cantilever_engine(Mma a, std::uint64_t generations) {
    engine::Engine<Reals> e(std::make_unique<Mma>(std::move(a)), std::make_unique<Cantilever>());
    return std::move(e).stop_when(engine::stop::Stop::generations(generations));
}

TEST(MmaEngine, CantileverReachesTheKnownOptimum) {
    for (Method m : {Method::Mma, Method::Gcmma}) {
        const Real r = proven(Real::uniform(5, {1.0, 10.0}), "box");
        auto e = cantilever_engine(
            build(builder(r).method(m).initial_genome(Reals(std::vector<double>(5, 5.0)))), 500);
        auto out = e.run();
        ASSERT_TRUE(out.has_value());
        // The engine hands out its algorithm by the base type. A cast to a reference throws if the
        // type is another one, so a mismatch cannot pass unnoticed.
        const auto& a = dynamic_cast<const Mma&>(e.algorithm());
        // The algorithm itself must have ended the run, not just the limit of 500 generations.
        ASSERT_TRUE(a.is_finished());
        const auto& best = *a.best()->fitness;
        EXPECT_NEAR(best.value(), 1.339956, 1e-5);
        EXPECT_EQ(best.violation(), 0.0);
        if (m == Method::Mma) {
            // An upper limit on the cost of the plain method. It does not reject steps for being
            // too optimistic, so its count of inner iterations stays 0, while gcmma must have
            // rejected at least once here.
            EXPECT_LE(a.evaluations(), 34u);
            EXPECT_EQ(a.inner_iterations(), 0u);
        } else {
            EXPECT_GT(a.inner_iterations(), 0u);
        }
        EXPECT_EQ(a.multipliers().size(), 1u);
        // A positive multiplier shows that the compliance constraint is active at the optimum,
        // where more weight could be saved only by breaking it.
        EXPECT_GT(a.multipliers()[0], 0.0);
    }
}

// Two constraints over 4097 genes: more than one chunk.
void wide(const std::vector<double>& x, double& f, std::vector<double>& g, std::vector<double>& c,
          std::vector<double>& j) {
    const std::size_t n = x.size();
    f = 0;
    g.resize(n);
    c.assign(2, 0.0);
    j.assign(2 * n, 0.0);
    // The first constraint asks for a mean gene of at most 1/4. The second asks for a mean square
    // of at most 1, which points in [0, 1] meet anyway.
    c[0] = -static_cast<double>(n) / 4;
    c[1] = -1.0;
    for (std::size_t i = 0; i < n; ++i) {
        // The targets run in a cycle of seven from 0.3 to about 0.64. They all lie above 1/4, so
        // the free minimum breaks the first constraint and its multiplier has real work to do.
        const double a = 0.3 + 0.4 * static_cast<double>(i % 7) / 7.0;
        f += (x[i] - a) * (x[i] - a);
        g[i] = 2 * (x[i] - a);
        c[0] += x[i];
        j[i] = 1.0;
        c[1] += x[i] * x[i] / static_cast<double>(n);
        // The Jacobian is stored row by row: entries 0 to n - 1 belong to the first constraint, n
        // to 2n - 1 to the second.
        j[n + i] = 2 * x[i] / static_cast<double>(n);
    }
}

// Runs the wide problem for at most eight tells and returns the current point, the last trial, the
// multipliers and the residual as raw bits. Comparing bits is stricter than comparing doubles: it
// tells 0.0 from -0.0 and lets equal NaNs match.
std::vector<std::uint64_t> wide_bits(bool parallel) {
    const std::size_t n = 4097;
    Mma a = build(builder(space(n, 0, 1)).parallel_sums(parallel));
    EXPECT_TRUE(a.prepare({2, true, true}).has_value());
    drive(a, wide, 8);
    std::vector<std::uint64_t> bits;
    for (double x : a.population().individuals.front().genome.genes)
        bits.push_back(std::bit_cast<std::uint64_t>(x));
    for (double x : a.trial().genome.genes) bits.push_back(std::bit_cast<std::uint64_t>(x));
    for (double x : a.multipliers()) bits.push_back(std::bit_cast<std::uint64_t>(x));
    bits.push_back(std::bit_cast<std::uint64_t>(a.kkt_residual()));
    return bits;
}

TEST(Mma, ParallelSumsGiveTheSequentialBits) {
    const auto sequential = wide_bits(false);
    const auto parallel = wide_bits(true);
    EXPECT_EQ(parallel, sequential);
    std::vector<std::uint64_t> one;
    {
        // Runs the parallel path again with a single thread. The result must not depend on how
        // many threads share the sums, since floating-point addition gives other bits when it is
        // grouped differently.
        parallel::ThreadLimit limit(1);
        one = wide_bits(true);
    }
    EXPECT_EQ(one, sequential);
    // The multipliers were really solved for.
    const Mma probe = build(builder(space(3, 0, 1)));
    EXPECT_EQ(probe.multipliers().size(), 0u);
}

// f = x0 + x1 on [0,1]^2 with g = 0.3 - x0 (told as the test pleases).
struct Scripted {
    // The solver under test, fed with made-up evaluations: the value and the constraint are
    // whatever the test passes, not computed from the genome, while the derivatives stay fixed.
    // This lets a test force a rejection or an infeasible point at will.
    Mma a;
    explicit Scripted(MmaBuilder b) : a(build(std::move(b))) {}
    Told point(double f, double g, bool derivatives = true) {
        Told t;
        // The violation follows from the constraint, so the two always agree: g = 0.1 is told as a
        // violation of 0.1 and g = -0.2 as 0.
        t.fitness = Fitness::unchecked(f, std::fmax(g, 0.0));
        t.constraints = {g};
        if (derivatives) {
            t.gradient = {1.0, 1.0};
            t.jacobian = {-1.0, 0.0};
        }
        // Points told during restoration leave both out, since the solver then wants constraint
        // values alone.
        t.with_gradient = t.with_jacobian = derivatives;
        return t;
    }
};

TEST(Mma, RestorationSequenceFromTheSameCurrentPoint) {
    // The step tolerance makes the first accepted step converge.
    Scripted s(builder(space(2, 0, 1)).initial_genome(Reals({0.5, 0.5})).step_tolerance(0.9));
    Mma& a = s.a;
    ASSERT_TRUE(a.prepare({1, true, true}).has_value());
    a.ask();
    ASSERT_TRUE(tell(a, s.point(1.0, -0.2), 2).has_value());
    // The trial asked for here becomes the current point once it is told. It is kept as the base
    // from which the restoration points below are worked out.
    const auto y = a.ask().genome(0).genes;
    // Told infeasible: restoration starts from the new point.
    ASSERT_TRUE(tell(a, s.point(y[0] + y[1], 0.1), 2).has_value());
    // The step rule has fired, but the point is infeasible, so the solver does not finish and goes
    // on to restore feasibility.
    ASSERT_EQ(a.converged(), Convergence::Step);
    ASSERT_TRUE(std::holds_alternative<phase::Restoring>(a.phase()));
    EXPECT_EQ(a.wants(), (engine::Wants{.constraint_values = true}));
    // One active constraint, J = (-1, 0): y' = x + (g + |g| 2^k) on gene 0.
    for (std::uint32_t k = 0; k < 8; ++k) {
        ASSERT_EQ(std::get<phase::Restoring>(a.phase()).steps, k);
        const auto r = a.ask().genome(0).genes;
        // The step grows with k but always starts from y and uses the violation 0.1 measured
        // there: gene 0 moves by 0.2, 0.3, 0.5, 0.9 and so on until the upper bound 1 cuts it. The
        // 0.05 told for the restoration points does not enter.
        EXPECT_EQ(r[0], std::fmin(y[0] + (0.1 + 0.1 * std::ldexp(1.0, static_cast<int>(k))), 1.0));
        // The constraint does not depend on gene 1, its Jacobian entry being 0, so the correction
        // leaves that gene alone.
        EXPECT_EQ(r[1], y[1]);
        const std::uint64_t generation = a.generation();
        ASSERT_TRUE(tell(a, s.point(r[0] + r[1], 0.05, false), 2).has_value());
        EXPECT_EQ(a.generation(), generation + 1);
        EXPECT_TRUE(a.rejected());
        // A restoration point that is still infeasible counts as a generation but is rejected, so
        // the current point stays at y.
        EXPECT_EQ(a.population().individuals.front().genome.genes, y);
    }
    // Eight failed attempts are the limit. The run then ends although no feasible point was found
    // in restoration.
    EXPECT_TRUE(a.is_finished());
}

TEST(Mma, RestorationEndsAtTheFirstFeasiblePointOrWithoutIt) {
    for (bool restoration : {true, false}) {
        Scripted s(builder(space(2, 0, 1))
                       .initial_genome(Reals({0.5, 0.5}))
                       .step_tolerance(0.9)
                       .restoration(restoration));
        Mma& a = s.a;
        ASSERT_TRUE(a.prepare({1, true, true}).has_value());
        a.ask();
        ASSERT_TRUE(tell(a, s.point(1.0, -0.2), 2).has_value());
        a.ask();
        ASSERT_TRUE(tell(a, s.point(0.5, 0.1), 2).has_value());
        // With restoration off, the same step convergence ends the run at once, at an infeasible
        // point.
        if (!restoration) {
            EXPECT_TRUE(a.is_finished());
            continue;
        }
        a.ask();
        // A constraint of exactly 0 is already feasible, so this first restoration point ends the
        // run.
        ASSERT_TRUE(tell(a, s.point(0.6, 0.0, false), 2).has_value());
        EXPECT_TRUE(a.is_finished());
        // The feasible restoration point beats the infeasible current one.
        EXPECT_EQ(a.best()->fitness->violation(), 0.0);
        EXPECT_EQ(a.best()->genome, a.trial().genome);
    }
}

TEST(Mma, GcmmaRejectionsGrowRho) {
    Scripted s(builder(space(2, 0, 1)).initial_genome(Reals({0.5, 0.5})).method(Method::Gcmma));
    Mma& a = s.a;
    ASSERT_TRUE(a.prepare({1, true, true}).has_value());
    a.ask();
    ASSERT_TRUE(tell(a, s.point(1.0, -0.2), 2).has_value());
    const double rho0 = a.rho()[0];
    // The first rho is a tenth of the mean over the genes of |slope| times range, and at least
    // 1e-6: 0.1 * (1 + 1) / 2 = 0.1.
    EXPECT_EQ(rho0, std::fmax(0.1 * 1.0 * 2.0 / 2.0, 1e-6));
    const auto first = a.ask().genome(0).genes;
    ASSERT_GT(a.trial_distance(), 0.0);
    // The objective came out far above its prediction.
    ASSERT_TRUE(tell(a, s.point(a.predicted()[0] + 1.0, -0.2), 2).has_value());
    EXPECT_TRUE(a.rejected());
    EXPECT_EQ(a.inner_iterations(), 1u);
    // The objective missed its prediction by a full 1.0, and rho rises tenfold, from 0.1 to 1.0,
    // which makes the next approximation more cautious.
    EXPECT_EQ(a.rho()[0], 10.0 * rho0);
    // After a rejection the current point is kept, and the next trial is worked out again from the
    // same place with the larger rho.
    EXPECT_EQ(a.population().individuals.front().genome, Reals({0.5, 0.5}));
    const auto second = a.ask().genome(0).genes;
    EXPECT_NE(second, first);
    // 30 rejections in one outer iteration, then the next is taken unchecked.
    for (int i = 1; i < 30; ++i) {
        ASSERT_GT(a.trial_distance(), 0.0);
        // Even a miss of 1e-6 above the prediction is a rejection. The prediction is read anew
        // each time, since each new trial brings its own.
        ASSERT_TRUE(tell(a, s.point(a.predicted()[0] + 1e-6, -0.2), 2).has_value());
        // The loop starts at 1 because the rejection above was the first, so after pass i the
        // count stands at i + 1 and the loop ends at 30.
        EXPECT_EQ(a.inner_count(), static_cast<std::uint64_t>(i + 1));
        a.ask();
    }
    EXPECT_EQ(a.inner_count(), 30u);
    // The same miss as before is now accepted: the limit on rejections keeps one outer iteration
    // from going on without end. Accepting counts as the first iteration and sets the inner count
    // back to 0.
    ASSERT_TRUE(tell(a, s.point(a.predicted()[0] + 1e-6, -0.2), 2).has_value());
    EXPECT_FALSE(a.rejected());
    EXPECT_EQ(a.iterations(), 1u);
    EXPECT_EQ(a.inner_count(), 0u);
}

TEST(Mma, InvalidTrialPullsTheAsymptotesThenHalvesTheMoveLimit) {
    Mma a = build(builder().initial_genome(Reals({0.5})).step_tolerance(0.1));
    ASSERT_TRUE(a.prepare({0, true, false}).has_value());
    drive(a, linear_x, 1);
    double L = a.asymptotes().lower[0], U = a.asymptotes().upper[0];
    EXPECT_EQ(L, 0.0);
    EXPECT_EQ(U, 1.0);
    Told bad;
    bad.fitness = Fitness::invalid();
    // The gradient is there and finite, so the invalid fitness alone has to cause the rejection.
    bad.gradient = {1.0};
    int halvings = 0;
    // The bound of 40 only guards against a loop without end; the expected run takes 14 tells, 11
    // that pull the asymptotes and 3 that halve the move limit.
    for (int i = 0; i < 40 && !a.is_finished(); ++i) {
        a.ask();
        ASSERT_TRUE(tell(a, bad, 1).has_value());
        EXPECT_TRUE(a.rejected());
        // Each invalid trial brings an asymptote to 0.7 of its distance, but no closer than a
        // hundredth of the range. The distance goes 0.5, 0.35, 0.245 and so on; the eleventh pull
        // would give about 0.0099 and is held at 0.01.
        const double l = std::fmin(0.5 - 0.7 * (0.5 - L), 0.5 - 0.01);
        const double u = std::fmax(0.5 + 0.7 * (U - 0.5), 0.5 + 0.01);
        // The asymptotes are already at their closest, so pulling them again changes nothing and
        // the solver halves the move limit instead.
        if (l == L && u == U) {
            ++halvings;
        } else {
            EXPECT_EQ(a.asymptotes().lower[0], l);
            EXPECT_EQ(a.asymptotes().upper[0], u);
            EXPECT_EQ(a.move_scale(), 1.0);
        }
        L = a.asymptotes().lower[0];
        U = a.asymptotes().upper[0];
    }
    // 0.5 -> 0.25 -> 0.125 -> 0.0625 of the range: the third halving ends it.
    EXPECT_EQ(halvings, 3);
    EXPECT_TRUE(a.is_finished());
    EXPECT_EQ(a.converged(), Convergence::Step);
    // Three halvings give 1/8. The move limit is then 0.0625 of the range, below the step
    // tolerance of 0.1, while 0.125 after two halvings was still above it.
    EXPECT_EQ(a.move_scale(), 0.125);
    // None of the invalid trials may become the best, so the start is still the best point known.
    EXPECT_EQ(a.best()->genome, Reals({0.5}));
}

TEST(Mma, EveryProtocolMessage) {
    const std::string fit = "invalid setting `fitness`: ";
    const std::string needs =
        "MMA needs the {} of each evaluated point: tell it with "
        "`tell_evaluations`, from a fitness function that provides it "
        "(e.g. `Constrained::differentiable`)";
    // Fills the placeholder in a copy of the shared text, so the template can serve each missing
    // item in turn.
    auto missing = [&](std::string what) {
        std::string s = needs;
        s.replace(s.find("{}"), 2, what);
        return fit + s;
    };
    auto text = [](const Status& s) { return s ? std::string("ok") : s.error().text(); };
    {
        Mma a = build(builder());
        EXPECT_EQ(text(a.prepare({0, false, false})),
                  fit +
                      "MMA needs the gradient of the score: supply it with `Differentiable`, or "
                      "with `Constrained::differentiable` for a problem with constraints");
        EXPECT_EQ(text(a.prepare({2, true, false})),
                  fit +
                      "the fitness function provides 2 constraint values but not their "
                      "Jacobian, which MMA needs: supply it with `Constrained::differentiable`");
        EXPECT_EQ(text(a.prepare({2, true, true})), "ok");
        // The first accepted `prepare` fixes the number of constraints. Later calls with another
        // number are refused and leave the two multipliers as they were.
        EXPECT_EQ(text(a.prepare({3, true, true})),
                  fit + "the fitness function provides 3 constraints, and the run so far has 2");
        EXPECT_EQ(a.multipliers(), (std::vector<double>{0.0, 0.0}));
        EXPECT_EQ(text(a.prepare({0, true, false})),
                  fit + "the fitness function provides 0 constraints, and the run so far has 2");
    }
    {
        Mma a = build(builder());
        ASSERT_TRUE(a.prepare({0, true, false}).has_value());
        Told t;
        t.fitness = of(1.0);
        t.gradient = {1.0};
        // No `ask` has come before this, so there is no point the evaluation could belong to.
        EXPECT_EQ(text(tell(a, t, 1)), Error(error::TellWithoutAsk{}).text());
        a.ask();
        const Fitness two[2] = {of(1.0), of(2.0)};
        EXPECT_EQ(text(a.tell(two)), Error(error::FitnessCount{1, 2}).text());
        // The plain `tell` has no way to pass derivatives, so it fails on the gradient even with
        // the right number of fitness values.
        EXPECT_EQ(text(a.tell(std::span<const Fitness>(two, 1))), missing("gradient"));
        Told none = t;
        none.with_gradient = false;
        // The refused tells leave the question open: further ones follow without a new `ask`, and
        // each gets the text of its own failure.
        EXPECT_EQ(text(tell(a, none, 1)), missing("gradient"));
        Told violated = t;
        // A violation with no constraints behind it: the solver could not know which way leads
        // back to feasibility, so it refuses rather than ignore it.
        violated.fitness = Fitness::unchecked(1.0, 0.5);
        EXPECT_EQ(text(tell(a, violated, 1)),
                  fit +
                      "the fitness function returns a constraint violation, but provides no "
                      "constraint values: MMA needs each constraint's value and gradient, e.g. "
                      "from `Constrained::differentiable`");
        Told nan = t;
        // At the first point an invalid fitness is an error, because there is no earlier point to
        // fall back on. For a later trial it is only a rejection, as
        // `InvalidTrialPullsTheAsymptotesThenHalvesTheMoveLimit` shows.
        nan.fitness = Fitness::invalid();
        EXPECT_EQ(text(tell(a, nan, 1)),
                  "invalid setting `initial_genome`: the fitness at the initial point is "
                  "Fitness(invalid): MMA needs a valid score and finite derivatives there");
        Told inf_gradient = t;
        inf_gradient.gradient = {INF};
        EXPECT_NE(text(tell(a, inf_gradient, 1)), "ok");
        // A re-evaluation is refused while an asked point still waits for its evaluation. It is
        // accepted two lines below, once that point has been told.
        EXPECT_EQ(text(a.reevaluate()), Error(error::ReevaluationOutOfTurn{}).text());
        EXPECT_EQ(text(tell(a, t, 1)), "ok");
        EXPECT_EQ(text(a.reevaluate()), "ok");
        a.ask();
        EXPECT_EQ(text(tell(a, nan, 1)),
                  "invalid setting `initial_genome`: the fitness at the re-evaluated point is "
                  "Fitness(invalid): MMA needs a valid score and finite derivatives there");
    }
    {
        Mma a = build(builder());
        ASSERT_TRUE(a.prepare({1, true, true}).has_value());
        a.ask();
        Told t;
        t.fitness = of(1.0);
        t.gradient = {1.0};
        t.constraints = {0.0};
        t.jacobian = {1.0};
        Told no_values = t;
        no_values.with_constraints = false;
        EXPECT_EQ(text(tell(a, no_values, 1)), missing("values of the constraints"));
        // A failed check in the initial phase forgets the count.
        EXPECT_FALSE(a.constraint_count());
        // Needed again because the failed tell dropped the constraint count; the same holds after
        // the missing Jacobian below.
        ASSERT_TRUE(a.prepare({1, true, true}).has_value());
        Told no_jacobian = t;
        no_jacobian.with_jacobian = false;
        EXPECT_EQ(text(tell(a, no_jacobian, 1)), missing("constraint Jacobian"));
        ASSERT_TRUE(a.prepare({1, true, true}).has_value());
        EXPECT_EQ(text(tell(a, t, 1)), "ok");
    }
    // Before the first evaluation a re-evaluation is accepted and does nothing.
    Mma a = build(builder());
    EXPECT_EQ(text(a.reevaluate()), "ok");
    // In the initial phase the start has yet to be evaluated anyway, so there is nothing to repeat
    // and no flag is set.
    EXPECT_FALSE(a.reevaluating());
}

TEST(Mma, BuffersPastTheLimitAreRefused) {
    EXPECT_TRUE(algorithm::mma::check_size(1000000, 100).has_value());
    EXPECT_EQ(algorithm::mma::check_size(1000000, 10000).error().text(),
              "invalid setting `constraints`: MMA with 10000 constraints over 1000000 genes "
              "needs a work buffer of 196039201960 bytes, above the 2147483648 (2 GiB) allowed");
    // With 2^40 constraints the size itself does not fit in 64 bits. The text then gives no byte
    // count, since a wrapped product could look small enough to pass.
    EXPECT_EQ(algorithm::mma::check_size(1, 1ull << 40).error().text(),
              "invalid setting `constraints`: MMA with 1099511627776 constraints over 1 genes "
              "needs a work buffer of more than 2^64 bytes, above the 2147483648 (2 GiB) allowed");
    Mma m = build(builder(space(10, 0, 1)));
    // Ten genes do not help: the buffer also grows with the number of constraints. The refused
    // `prepare` must leave no count behind.
    EXPECT_FALSE(m.prepare({20000, true, true}).has_value());
    EXPECT_FALSE(m.constraint_count());
}

TEST(Mma, BestFollowsTheViolationFirst) {
    Scripted s(builder(space(2, 0, 1)).initial_genome(Reals({0.5, 0.5})));
    Mma& a = s.a;
    ASSERT_TRUE(a.prepare({1, true, true}).has_value());
    a.ask();
    ASSERT_TRUE(tell(a, s.point(1.0, 0.3), 2).has_value());
    a.ask();
    // Worse value, but feasible.
    ASSERT_TRUE(tell(a, s.point(5.0, -0.1), 2).has_value());
    EXPECT_EQ(a.best()->fitness->value(), 5.0);
    // The improvement belongs to the second of the two tells: the feasible 5.0 replaces the 1.0
    // that came with a violation of 0.3.
    EXPECT_EQ(a.last_improvement(), 1u);
}

TEST(Mma, StageRestartFreshensTheAsymptotes) {
    Mma b = build(builder().initial_genome(Reals({0.5})));
    ASSERT_TRUE(b.prepare({0, true, false}).has_value());
    drive(b, linear_x, 4);
    // A new stage may change the objective, so what was learnt about the old one is dropped: the
    // asymptotes start over and the current point has to be evaluated again.
    b.begin_stage(true);
    EXPECT_TRUE(b.reevaluating());
    EXPECT_EQ(b.asymptotes().count, 1u);
    EXPECT_EQ(b.move_scale(), 1.0);
    const double x = b.population().individuals.front().genome[0];
    // The asymptotes are back at half a range from the point, and they may lie outside the bounds:
    // with x = 0 the lower one is at -0.5.
    EXPECT_EQ(b.asymptotes().lower[0], x - 0.5);
    EXPECT_EQ(b.wants(), (engine::Wants{.gradient = true}));
    // The next question is the current point itself and not a new trial, because its value and
    // gradient are needed before a step can be worked out.
    EXPECT_EQ(b.ask().genome(0).genes, std::vector<double>{x});
}

TEST(MmaSaved, RoundTripAndResumedRunEqualsTheUnbroken) {
    const Real r = proven(Real::uniform(5, {1.0, 10.0}), "box");
    for (Method m : {Method::Mma, Method::Gcmma}) {
        Mma whole = build(builder(r).method(m).initial_genome(Reals(std::vector<double>(5, 5.0))));
        ASSERT_TRUE(whole.prepare({1, true, true}).has_value());
        // Saved after `prepare` but before the first evaluation, when many values are still unset
        // or NaN; they must survive the round trip too.
        Mma fresh = serial_check::round_trip(whole);
        EXPECT_TRUE(fresh.same_state(whole));
        drive(whole, cantilever, 6);
        Mma part = whole;
        // The copy is saved with a question still open, so the trial that was handed out must be
        // part of the saved state.
        part.ask();
        Mma back = serial_check::round_trip(part, false);
        EXPECT_TRUE(back.same_state(part));
        // The unbroken run asks at the same place, so both runs go through the same calls. Asking
        // again inside `drive` returns the same point and does no harm.
        whole.ask();
        drive(whole, cantilever, 100);
        drive(back, cantilever, 100);
        // Comparing the encoded bytes covers the whole saved state, not just the current point, so
        // a field that drifted by one bit shows up.
        EXPECT_EQ(serial_check::hex(serial::encode(back)),
                  serial_check::hex(serial::encode(whole)));
    }
}

TEST(MmaSaved, BrokenInvariantsAreRefused) {
    Mma a = build(builder(space(2, 0, 1)));
    ASSERT_TRUE(a.prepare({1, true, true}).has_value());
    auto bytes = serial::encode(a);
    EXPECT_TRUE(serial_check::decode<Mma>(bytes).has_value());
    // A continuation over it reads back too.
    auto c = proven(algorithm::continuation::ContinuationBuilder<Mma>(a)
                        .stages(2)
                        .on_stage([](std::uint64_t, Mma&) { return Status{}; })
                        .build(),
                    "continuation");
    serial_check::round_trip(c, false);
}

TEST(MmaSaved, DamagedBytesNeverCrash) {
    Mma a = build(builder(space(3, 0, 1)).method(Method::Gcmma));
    ASSERT_TRUE(a.prepare({1, true, true}).has_value());
    Problem p = [](const std::vector<double>& x, double& f, std::vector<double>& g,
                   std::vector<double>& c, std::vector<double>& j) {
        // The constraint asks for x0 + x1 of at least 0.5. With it and gcmma the five tells fill
        // the parts of the state that a fresh solver leaves empty, which gives the damaged bytes
        // more to hit.
        f = x[0] * x[0] + x[1] * x[1] + x[2];
        g = {2 * x[0], 2 * x[1], 1.0};
        c = {0.5 - x[0] - x[1]};
        j = {-1.0, -1.0, 0.0};
    };
    drive(a, p, 5);
    serial_check::fuzz<Mma>(serial::encode(a), 13, 300);
}

}  // namespace

namespace {

// Five constraints take the general path of the dual sums.
TEST(Mma, FiveConstraintsReachTheKnownOptimum) {
    Problem p = [](const std::vector<double>& x, double& f, std::vector<double>& g,
                   std::vector<double>& c, std::vector<double>& j) {
        f = 0;
        g.assign(3, 0.0);
        for (std::size_t i = 0; i < 3; ++i) {
            f += (x[i] - 1) * (x[i] - 1);
            g[i] = 2 * (x[i] - 1);
        }
        // At the optimum the third row holds x2 at 0.5. The fourth holds x0 + x1 at 0.8, which by
        // symmetry gives 0.4 each and leaves the first two rows slack.
        c = {x[0] - 0.5, x[1] - 0.5, x[2] - 0.5, x[0] + x[1] - 0.8, x[2] - 10};
        // Five rows of three entries, one row for each constraint in the order of `c`.
        j = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1};
    };
    for (Method m : {Method::Mma, Method::Gcmma}) {
        Mma a = build(builder(space(3, 0, 2)).method(m).seed(11));
        ASSERT_TRUE(a.prepare({5, true, true}).has_value());
        drive(a, p, 500);
        ASSERT_TRUE(a.is_finished());
        const auto& x = a.best()->genome.genes;
        EXPECT_NEAR(x[0], 0.4, 1e-6);
        EXPECT_NEAR(x[1], 0.4, 1e-6);
        EXPECT_NEAR(x[2], 0.5, 1e-6);
        EXPECT_EQ(a.multipliers().size(), 5u);
        // The last row asks for x2 of at most 10, which the range [0, 2] never comes near. Its
        // multiplier must be exactly 0, not merely small.
        EXPECT_EQ(a.multipliers()[4], 0.0);
    }
}

}  // namespace

namespace {

// min x0 + x1 on the unit circle, the equality as the two rows h - tol and
// -h - tol, and x0 <= 0.9 as a third row (never active at the optimum).
constexpr double TOL = 1e-6;
void circle(const std::vector<double>& x, double& f, std::vector<double>& g, std::vector<double>& c,
            std::vector<double>& j) {
    f = x[0] + x[1];
    g = {1.0, 1.0};
    const double h = x[0] * x[0] + x[1] * x[1] - 1.0;
    // Both equality rows hold when h lies within TOL of 0 on either side. The feasible set is a
    // ring about 2e-6 wide in h, which leaves an unrelaxed method room for tiny steps only.
    c = {h - TOL, -h - TOL, x[0] - 0.9};
    j = {2 * x[0], 2 * x[1], -2 * x[0], -2 * x[1], 1.0, 0.0};
}

// The start lies on the circle, since 0.36 + 0.64 = 1, but far from the optimum, where both genes
// are about -0.707. The run has to travel along the curve.
MmaBuilder on_circle(Method m) {
    return builder(space(2, -2, 2)).method(m).initial_genome(Reals({0.6, -0.8}));
}

// Where the rows of an equality are relaxed, both methods converge on the
// equality's own tolerance in few iterations; gcmma without it crawls.
TEST(MmaRelaxed, AnEqualityConvergesWithinItsTolerance) {
    struct Case {
        Method method;
        bool relaxed;
        bool finished;  // within 400 tells
    };
    const Case cases[] = {
        {Method::Gcmma, true, true}, {Method::Mma, true, true}, {Method::Gcmma, false, false}};
    for (const Case& c : cases) {
        // Names the method and the setting in a failure message, since the three cases share the
        // same checks.
        SCOPED_TRACE(testing::Message() << int(c.method) << c.relaxed);
        // No rows: nothing relaxed.
        Mma a = build(on_circle(c.method).relaxed_constraints(
            c.relaxed ? std::vector<std::uint64_t>{0, 1} : std::vector<std::uint64_t>{}));
        // An empty list counts as no relaxation at all, so the state then holds no band.
        EXPECT_EQ(a.relaxation().has_value(), c.relaxed);
        ASSERT_TRUE(a.prepare({3, true, true}).has_value());
        drive(a, circle, 400);
        EXPECT_EQ(a.is_finished(), c.finished);
        if (!c.finished) continue;
        ASSERT_TRUE(a.converged().has_value());
        // The band must be fully closed at convergence. A point accepted with it still open could
        // miss the equality by more than its tolerance.
        EXPECT_EQ(a.relaxation()->share, 0.0);
        const auto& x = a.population().individuals.front().genome.genes;
        // The slight extra factor allows for rounding, because h is computed here in another order
        // than in `circle`.
        EXPECT_LE(std::fabs(x[0] * x[0] + x[1] * x[1] - 1.0), TOL * (1 + 1e-9));
        EXPECT_NEAR(x[0] + x[1], -std::sqrt(2.0), 1e-5);
        EXPECT_EQ(a.best()->fitness->violation(), 0.0);
    }
}

// The band: a hundredth of each relaxed row's change across the bounds at the
// first point, taken off that row alone; it narrows tenfold once a step is as
// short as its share, and the sub-problem's values are the told ones less it.
TEST(MmaRelaxed, TheBandStartsWideAndNarrowsWithTheSteps) {
    Mma a = build(on_circle(Method::Mma).relaxed_constraints({0, 1}));
    ASSERT_TRUE(a.prepare({3, true, true}).has_value());
    // The widths depend on the Jacobian at the first point, so there are none until that point has
    // been told.
    EXPECT_TRUE(a.relaxation()->widths.empty());
    drive(a, circle, 1);
    // |dh/dx| times the widths: (1.2 + 1.6) * 4.
    const std::vector<double> widths{11.2, 11.2};
    EXPECT_EQ(a.relaxation()->widths, widths);
    // At (0.6, -0.8) the row has slopes 1.2 and -1.6 and the ranges are 4 wide, giving a width of
    // 11.2 and a band of 0.112. The second row is the negative of the first and gets the same.
    EXPECT_EQ(a.relaxation_of(0), 0.01 * 11.2);
    EXPECT_EQ(a.relaxation_of(1), 0.01 * 11.2);
    EXPECT_EQ(a.relaxation_of(2), 0.0);
    double share = a.relaxation()->share;
    int narrowed = 0;
    for (int k = 0; k < 200 && !a.is_finished(); ++k) {
        // A copy and not a reference, since the tell below replaces the current point.
        const std::vector<double> before = a.population().individuals.front().genome.genes;
        const double was = a.relaxation()->share;
        const std::uint64_t since = a.relaxation()->since;
        drive(a, circle, 1);
        const auto& x = a.population().individuals.front().genome.genes;
        // The longest move of a gene as a fraction of its range of 4, the same scale as the share
        // it is compared with.
        const double step = std::fmax(std::fabs(x[0] - before[0]), std::fabs(x[1] - before[1])) / 4;
        share = a.relaxation()->share;
        if (share != was && share != 0.0) {
            // Short steps, or the patience run out.
            ++narrowed;
            EXPECT_EQ(share, was * 0.1);
            // The second condition keeps the band from staying wide while long steps go on: once
            // enough accepted steps have passed at one share, it narrows anyway.
            EXPECT_TRUE(step <= was || since + 1 == algorithm::mma::RELAXATION_PATIENCE);
            EXPECT_EQ(a.relaxation()->since, 0u);
        } else if (share == was && was > 0.0 && x != before) {
            // The point moved but the share stayed, so the step must have been longer than the
            // share; the step is counted towards the patience. Tells that leave the point in place
            // are not checked here.
            EXPECT_GT(step, was);
            EXPECT_EQ(a.relaxation()->since, since + 1);
        }
    }
    EXPECT_TRUE(a.is_finished());
    EXPECT_GE(narrowed, 2);
    EXPECT_EQ(share, 0.0);
}

TEST(MmaRelaxed, RowsRefusedWithTheirTexts) {
    // A repeated row and a falling order are both found when building, as neither needs the number
    // of constraints.
    EXPECT_EQ(error_text(builder().relaxed_constraints({1, 1})),
              "invalid setting `relaxed_constraints`: lists each constraint row once, in "
              "increasing order, got 1 after 1");
    EXPECT_EQ(error_text(builder().relaxed_constraints({2, 0})),
              "invalid setting `relaxed_constraints`: lists each constraint row once, in "
              "increasing order, got 0 after 2");
    // Rows count from 0, so with two constraint values the last valid row is 1. The builder cannot
    // know this; the check has to wait for `prepare`, where the count arrives.
    Mma a = build(builder().relaxed_constraints({0, 2}));
    auto s = a.prepare({2, true, true});
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().text(),
              "invalid setting `relaxed_constraints`: row 2 is past the 2 constraint values of "
              "the fitness function");
}

// Without relaxed rows the state keeps the bytes it had; with them the
// band is a record behind the rest, and a resumed run equals the unbroken.
TEST(MmaRelaxed, SavedBehindTheStateAndResumedBitForBit) {
    for (Method m : {Method::Mma, Method::Gcmma}) {
        Mma plain = build(on_circle(m));
        Mma whole = build(on_circle(m).relaxed_constraints({0, 1}));
        const auto before = serial::encode(plain);
        const auto with = serial::encode(whole);
        // Must hold before the next check, which reads as many bytes from `with` as `before` has.
        ASSERT_GT(with.size(), before.size());
        // The state without a band is an exact prefix of the state with one, so whatever is added
        // for relaxed rows has to stay at the end.
        EXPECT_TRUE(std::equal(before.begin(), before.end(), with.begin()));
        ASSERT_TRUE(whole.prepare({3, true, true}).has_value());
        drive(whole, circle, 5);
        Mma part = whole;
        part.ask();
        Mma back = serial_check::round_trip(part, false);
        EXPECT_TRUE(back.same_state(part));
        whole.ask();
        drive(whole, circle, 400);
        drive(back, circle, 400);
        EXPECT_TRUE(whole.is_finished());
        EXPECT_EQ(serial_check::hex(serial::encode(back)),
                  serial_check::hex(serial::encode(whole)));
        // The damaged bytes here come from a state with a band and an open question, so the extra
        // record at the end is exposed to the damage as well.
        serial_check::fuzz<Mma>(serial::encode(part), 17, 200);
    }
}

}  // namespace

}  // namespace test_mma
