/*
 * Exercises a bounded minimiser through its ask and tell cycle and through the one-call
 * `minimize_with`. `built` unwraps a builder, and `drive` then plays the engine: it evaluates
 * every point asked for and tells the values back, with gradients when the method expects them
 * supplied. Stopping `drive` after a few cycles leaves a run in mid-course, which the tests on
 * memory, re-evaluation and saved states depend on. Where exact repeatability matters, whole
 * encoded states are compared rather than only the best point.
 */
#include "methods/lbfgsb/algorithm.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "parallel.hpp"
#include "serial_check.hpp"

namespace test_lbfgsb {

namespace {

using namespace brenvald::algorithm::lbfgsb;
using brenvald::fitness::Fitness;
using brenvald::fitness::Objective;
using brenvald::genome::real::Range;
using Vec = std::vector<double>;
namespace source = brenvald::gradient::source;
namespace restarts = brenvald::algorithm::local::restarts;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The value, and the gradient into `grad` when it is given.
using Function = std::function<double(const Vec&, Vec*)>;

// Sums one term per pair of neighbours, with minimum 0 where all genes are 1. At (-1.2, 1), a =
// -0.44 and b = 2.2, so f = 19.36 + 4.84 = 24.2 and the gradient is (-215.6, -88).
double rosenbrock(const Vec& x, Vec* g) {
    double f = 0.0;
    // Cleared first because the loop adds: an inner gene belongs to two pairs and collects a share
    // from both.
    if (g) g->assign(x.size(), 0.0);
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
        const double a = x[i + 1] - x[i] * x[i];
        const double b = 1.0 - x[i];
        f += 100.0 * a * a + b * b;
        if (g) {
            (*g)[i] += -400.0 * x[i] * a - 2.0 * b;
            (*g)[i + 1] += 200.0 * a;
        }
    }
    return f;
}

Real box(std::size_t n, double lo, double hi) {
    // Dereferenced unchecked, so the bounds must be ones `Real::make` accepts. Equal bounds are
    // among them and fix the gene.
    return *Real::make(std::vector<Range>(n, Range{lo, hi}));
}

// Drives the method as the engine does: ask, evaluate every candidate, tell
// (with the gradients when they are supplied).
void drive(Lbfgsb& a, const Function& f, int cycles = 10000) {
    // Read once, so the gradient source must stay the same for the whole drive.
    const bool supplied = std::holds_alternative<source::Supplied>(a.resolved());
    const std::size_t n = a.representation().len();
    // The cap keeps a run that does not converge from hanging the test, and a small one stops it
    // on purpose with its state intact.
    for (int c = 0; c < cycles && !a.is_finished(); ++c) {
        const auto cand = a.ask();
        std::vector<Fitness> values;
        Vec grads;
        for (std::size_t p = 0; p < cand.size(); ++p) {
            Vec g;
            const double v = f(cand.genome(p).genes, supplied ? &g : nullptr);
            // NaN travels as an invalid fitness. Its gradient row is still appended below, so the
            // rows stay in step with the values.
            values.push_back(std::isnan(v) ? Fitness::invalid() : Fitness::unchecked(v, 0.0));
            // Rows follow candidate order, n values each, so the row of point p starts at p * n.
            // Without supplied gradients `g` is empty and adds nothing.
            grads.insert(grads.end(), g.begin(), g.end());
        }
        if (supplied) {
            brenvald::engine::extras::Evaluations ev;
            ev.values = values;
            // Only a view: `grads` has to stay alive and unchanged until the tell returns.
            ev.gradients = std::span<const double>(grads);
            ev.genes = n;
            // A fatal assertion needs a function returning void, and it leaves only `drive`; the
            // calling test goes on.
            ASSERT_TRUE(a.tell_evaluations(ev).has_value());
        } else {
            ASSERT_TRUE(a.tell(values).has_value());
        }
    }
}

Lbfgsb built(LbfgsbBuilder b) {
    auto a = std::move(b).build();
    // The message is evaluated only when the check fails, so `error()` is not called on a
    // successful build.
    EXPECT_TRUE(a.has_value()) << a.error().text();
    return std::move(*a);
}

TEST(Lbfgsb, BuilderRefusesInOrder) {
    struct Case {
        std::function<LbfgsbBuilder()> make;
        std::string text;
    };
    const Real r = box(2, -1.0, 1.0);
    auto b = [&] { return LbfgsbBuilder(r, Objective::Minimize); };
    // Several cases break two settings at once, and the text must name the one checked first:
    // `real` before `memory`, `memory` before `gradients`, `gradients` before
    // `gradient_tolerance`, `function_tolerance` before `max_line_search`, and that before
    // `restarts`.
    const std::vector<Case> cases = {
        {[&] { return LbfgsbBuilder(box(2, 1.0, 1.0), Objective::Minimize).memory(0); },
         "invalid setting `real`: L-BFGS-B needs a gene with more than one value"},
        {[&] { return b().memory(0).gradients(source::Forward{-1.0}); },
         "invalid setting `memory`: must be at least 1 correction pair, got 0"},
        {[&] { return b().memory(1u << 20); },
         "invalid setting `memory`: must keep the buffers within 2 GiB: 1048576 correction pairs "
         "of 2 genes need more"},
        {[&] { return b().gradients(source::Central{0.0}).gradient_tolerance(NaN); },
         "invalid setting `gradients`: a finite-difference step must be finite and above 0, got "
         "0"},
        // A lone value in the plain form, as every builder shows it.
        {[&] { return b().gradient_tolerance(-1.0); },
         "invalid setting `gradient_tolerance`: must be finite and at least 0, got -1"},
        {[&] { return b().gradient_tolerance(-1e-300); },
         "invalid setting `gradient_tolerance`: must be finite and at least 0, got -0." +
             std::string(299, '0') + "1"},
        {[&] { return b().gradient_tolerance(INFINITY); },
         "invalid setting `gradient_tolerance`: must be finite and at least 0, got inf"},
        {[&] { return b().function_tolerance(NaN).max_line_search(0); },
         "invalid setting `function_tolerance`: must be finite and at least 0, got NaN"},
        {[&] { return b().max_line_search(0).restarts(restarts::Times{0}); },
         "invalid setting `max_line_search`: must be at least 1 trial, got 0"},
        {[&] { return b().restarts(restarts::Times{0}); },
         "invalid setting `restarts`: times must be at least 1 (`Restarts::Never` for none)"},
    };
    for (const Case& c : cases) {
        auto a = c.make().build();
        ASSERT_FALSE(a.has_value()) << c.text;
        EXPECT_EQ(a.error().text(), c.text);
    }
    // Negative zero compares equal to 0 and so passes the rule of at least 0, although -1e-300
    // above does not.
    EXPECT_TRUE(b().gradient_tolerance(-0.0).restarts(restarts::Never{}).build().has_value());
    // The second gene, 2.0, lies outside [-1, 1]; such a start is refused.
    EXPECT_FALSE(b().initial_genome(Reals(Vec{0.0, 2.0})).build().has_value());
}

TEST(Lbfgsb, SameSeedSameStartAndFixedGenesMarked) {
    const Real r = *Real::make(std::vector<Range>{{-1.0, 1.0}, {2.0, 2.0}, {0.0, 5.0}});
    Lbfgsb a = built(LbfgsbBuilder(r, Objective::Minimize).seed(9));
    Lbfgsb b = built(LbfgsbBuilder(r, Objective::Minimize).seed(9));
    EXPECT_EQ(a.point(), b.point());
    // Only the middle gene has equal bounds, so it alone is marked, and a random start must give
    // it that one value.
    EXPECT_EQ(a.fixed(), (std::vector<std::uint8_t>{0, 1, 0}));
    EXPECT_EQ(a.point()[1], 2.0);
}

// Rosenbrock from the classic start, with supplied gradients and with
// forward and central differences.
TEST(Lbfgsb, MinimisesRosenbrockWithEverySource) {
    const std::vector<brenvald::gradient::Gradients> sources = {
        source::Supplied{}, source::Forward{}, source::Central{}};
    for (const auto& s : sources) {
        // The start is far from the optimum: its three pairs contribute 24.2, 484 and 24.2, so f =
        // 532.4 has to fall below 1e-8.
        Lbfgsb a = built(LbfgsbBuilder(box(4, -5.0, 5.0), Objective::Minimize)
                             .gradients(s)
                             .initial_genome(Reals(Vec{-1.2, 1.0, -1.2, 1.0}))
                             .seed(1));
        drive(a, rosenbrock);
        ASSERT_TRUE(a.is_finished()) << s.name();
        ASSERT_NE(a.best(), nullptr);
        EXPECT_LT(a.best()->fitness->value(), 1e-8) << s.name();
        for (double v : a.best()->genome.genes) EXPECT_NEAR(v, 1.0, 1e-3) << s.name();
        EXPECT_GT(a.iterations(), 10u);
        // Either convergence test may fire first, depending on the gradient source; any other
        // ending fails.
        EXPECT_TRUE(a.criterion() == Criterion::ProjectedGradient ||
                    a.criterion() == Criterion::RelativeDecrease)
            << s.name();
    }
}

TEST(Lbfgsb, MaximisingFollowsTheMaximum) {
    // −(x − 0.3)² − (y + 0.2)², at most 0 at (0.3, −0.2).
    const Function f = [](const Vec& x, Vec* g) {
        if (g) *g = {-2.0 * (x[0] - 0.3), -2.0 * (x[1] + 0.2)};
        return -(x[0] - 0.3) * (x[0] - 0.3) - (x[1] + 0.2) * (x[1] + 0.2);
    };
    // Value and gradient are told as they are, not negated by the caller. At the start the
    // gradient is (2.4, -2.2), pointing towards the maximum.
    Lbfgsb a = built(LbfgsbBuilder(box(2, -1.0, 1.0), Objective::Maximize)
                         .gradients(source::Supplied{})
                         .initial_genome(Reals(Vec{-0.9, 0.9})));
    drive(a, f);
    EXPECT_NEAR(a.best()->genome.genes[0], 0.3, 1e-6);
    EXPECT_NEAR(a.best()->genome.genes[1], -0.2, 1e-6);
    EXPECT_GT(a.best()->fitness->value(), -1e-10);
}

TEST(Lbfgsb, CornerMinimumEndsByTheProjectedGradient) {
    // The minimum of x + y on [0, 1]² is the corner (0, 0).
    const Function f = [](const Vec& x, Vec* g) {
        // The gradient is never zero, so a test on its plain size could not end this run. At the
        // corner, though, every step downhill leaves the box, and projecting it back gives no
        // movement.
        if (g) *g = {1.0, 1.0};
        return x[0] + x[1];
    };
    Lbfgsb at_corner = built(LbfgsbBuilder(box(2, 0.0, 1.0), Objective::Minimize)
                                 .gradients(source::Supplied{})
                                 .initial_genome(Reals(Vec{0.0, 0.0})));
    drive(at_corner, f);
    EXPECT_EQ(at_corner.criterion(), Criterion::ProjectedGradient);
    // The start already satisfies the test, so the run ends on its first evaluation without
    // completing an iteration.
    EXPECT_EQ(at_corner.evaluations(), 1u);
    EXPECT_EQ(at_corner.generation(), 0u);
    Lbfgsb inside = built(LbfgsbBuilder(box(2, 0.0, 1.0), Objective::Minimize)
                              .gradients(source::Supplied{})
                              .initial_genome(Reals(Vec{0.7, 0.4})));
    drive(inside, f);
    // Compared exactly: a gene stopped by a bound must sit on it, not merely near it.
    EXPECT_EQ(inside.point(), (Vec{0.0, 0.0}));
    EXPECT_EQ(inside.criterion(), Criterion::ProjectedGradient);
}

TEST(Lbfgsb, NotFiniteStartStopsOrRestarts) {
    const Function nan_at_start = [](const Vec& x, Vec* g) {
        if (g) *g = {1.0, 1.0};
        // Only the start has the first gene at exactly 0.5, so the very first evaluation is the
        // one that fails.
        return x[0] == 0.5 ? NaN : x[0] * x[0] + x[1] * x[1];
    };
    Lbfgsb a = built(LbfgsbBuilder(box(2, -1.0, 1.0), Objective::Minimize)
                         .gradients(source::Supplied{})
                         .initial_genome(Reals(Vec{0.5, 0.5})));
    drive(a, nan_at_start);
    EXPECT_EQ(a.criterion(), Criterion::NotFinite);
    EXPECT_EQ(a.evaluations(), 1u);

    // Two restarts from random points; the best is over all three starts.
    const Function sphere = [](const Vec& x, Vec* g) {
        if (g) *g = {2.0 * (x[0] - 0.25), 2.0 * x[1]};
        return (x[0] - 0.25) * (x[0] - 0.25) + x[1] * x[1];
    };
    Lbfgsb r = built(LbfgsbBuilder(box(2, -1.0, 1.0), Objective::Minimize)
                         .gradients(source::Supplied{})
                         .restarts(restarts::Times{2})
                         .seed(4));
    drive(r, sphere);
    EXPECT_TRUE(r.is_finished());
    EXPECT_EQ(r.restart_count(), 2u);
    EXPECT_LT(r.best()->fitness->value(), 1e-12);
}

TEST(Lbfgsb, SuppliedGradientsMustComeWithTheEvaluations) {
    const std::size_t n = 3;
    Lbfgsb a = built(
        LbfgsbBuilder(box(n, -1.0, 1.0), Objective::Minimize).gradients(source::Supplied{}));
    EXPECT_TRUE(a.wants().gradient);
    (void)a.ask();
    const std::vector<Fitness> one = {*Fitness::of(1.0)};
    // A plain tell carries values only, so it must be refused rather than leave the method without
    // a gradient.
    auto told = a.tell(one);
    ASSERT_FALSE(told.has_value());
    EXPECT_EQ(told.error().text(),
              "invalid setting `gradients`: the gradients are supplied: tell them with "
              "`tell_evaluations`");
    // The row agrees with the `genes` count sent along, 2, but the method works on 3 genes, and
    // that is what it must check.
    const Vec short_row(n - 1, 0.0);
    brenvald::engine::extras::Evaluations ev;
    ev.values = one;
    ev.gradients = std::span<const double>(short_row);
    ev.genes = n - 1;
    auto short_told = a.tell_evaluations(ev);
    ASSERT_FALSE(short_told.has_value());
    EXPECT_EQ(short_told.error().text(),
              "invalid setting `gradients`: the gradients are supplied, but the evaluations have "
              "no gradient of 3 values");
    // Refusals leave the ask standing.
    EXPECT_TRUE(a.asked());
}

TEST(Lbfgsb, TellWithoutAskAndWrongCount) {
    Lbfgsb a = built(LbfgsbBuilder(box(2, -1.0, 1.0), Objective::Minimize)
                         .gradients(source::Forward{}));
    const std::vector<Fitness> one = {*Fitness::of(1.0)};
    // Compared with the text of a freshly made error, so this test does not repeat the wording.
    EXPECT_EQ(a.tell(one).error().text(), brenvald::Error(brenvald::error::TellWithoutAsk{}).text());
    const auto c = a.ask();
    // The trial point plus one forward step for each of the two free genes, which is also why a
    // single value is refused below.
    EXPECT_EQ(c.size(), 3u);
    EXPECT_FALSE(a.tell(one).has_value());
}

TEST(Lbfgsb, FixedGenesKeepTheirValue) {
    const Real r = *Real::make(std::vector<Range>{{-5.0, 5.0}, {0.5, 0.5}, {-5.0, 5.0}});
    Lbfgsb a = built(LbfgsbBuilder(r, Objective::Minimize)
                         .gradients(source::Forward{})
                         .initial_genome(Reals(Vec{2.0, 0.5, -3.0})));
    // The fixed gene adds a constant 7 * 0.25 = 1.75, so the minimum is at (0, 0.5, 0). The
    // gradient pointer is ignored, since forward differences need values only.
    drive(a, [](const Vec& x, Vec*) { return x[0] * x[0] + x[1] * x[1] * 7.0 + x[2] * x[2]; });
    EXPECT_EQ(a.point()[1], 0.5);
    EXPECT_NEAR(a.point()[0], 0.0, 1e-5);
    // Forward differences ask one point per free gene beside the trial.
    EXPECT_EQ(a.stencil_evaluations(), 2 * a.gradient_evaluations());
}

TEST(Lbfgsb, MemorySettingKeepsTheNewestPairs) {
    Lbfgsb a = built(LbfgsbBuilder(box(4, -5.0, 5.0), Objective::Minimize)
                         .gradients(source::Supplied{})
                         .memory(5)
                         .initial_genome(Reals(Vec{-1.2, 1.0, -1.2, 1.0})));
    drive(a, rosenbrock, 30);
    const std::size_t pairs = a.memory().count();
    // Shrinking to 2 below only shows which pairs are dropped if there are more than 2 to begin
    // with.
    ASSERT_GE(pairs, 3u);
    // A copy, because the calls below change the memory it is compared with.
    const auto before = a.memory();
    ASSERT_TRUE(a.set_memory(5).has_value());
    EXPECT_EQ(a.memory(), before);
    ASSERT_TRUE(a.set_memory(2).has_value());
    EXPECT_EQ(a.memory().count(), 2u);
    // The oldest pairs go first: out of five, those at 3 and 4 move to 0 and 1, so the last
    // diagonal entry has to be the same number as before.
    EXPECT_EQ(a.memory().sty(1, 1), before.sty(pairs - 1, pairs - 1));
    EXPECT_EQ(a.set_memory(0).error().text(),
              "invalid setting `memory`: must be at least 1 correction pair, got 0");
}

TEST(Lbfgsb, ReevaluateRetellsThePointAndDropsPairs) {
    Lbfgsb a = built(LbfgsbBuilder(box(4, -5.0, 5.0), Objective::Minimize)
                         .gradients(source::Supplied{})
                         .initial_genome(Reals(Vec{-1.2, 1.0, -1.2, 1.0})));
    drive(a, rosenbrock, 20);
    ASSERT_GT(a.memory().count(), 0u);
    const Vec x = a.point();
    const auto resets = a.memory_resets();
    ASSERT_TRUE(a.reevaluate().has_value());
    // The pairs were built from earlier evaluations, so telling the point anew has to start the
    // memory from nothing and count as one reset.
    EXPECT_EQ(a.memory().count(), 0u);
    EXPECT_EQ(a.memory_resets(), resets + 1);
    const auto c = a.ask();
    EXPECT_EQ(c.genome(0).genes, x);
    // Refused while the ask just made is still waiting for its tell.
    EXPECT_FALSE(a.reevaluate().has_value());
}

// A run split by a saved state goes on exactly like the unbroken one, from
// every cut: in the middle of line searches and between ask and tell.
TEST(Lbfgsb, SavedRunResumesBitForBit) {
    for (const auto& s : std::vector<brenvald::gradient::Gradients>{source::Supplied{},
                                                                    source::Central{}}) {
        auto make = [&] {
            // No start is given and one restart is allowed, so a resumed run also depends on the
            // random state being saved.
            return built(LbfgsbBuilder(box(3, -2.0, 2.0), Objective::Minimize)
                             .gradients(s)
                             .restarts(restarts::Times{1})
                             .seed(11));
        };
        Lbfgsb whole = make();
        drive(whole, rosenbrock);
        for (int cut : {1, 2, 5, 13}) {
            Lbfgsb part = make();
            drive(part, rosenbrock, cut);
            (void)part.ask();  // saved with an ask outstanding
            Lbfgsb back = serial_check::round_trip(part, false);
            // `drive` begins with an ask although one is already outstanding, so asking again must
            // not advance the run, or the final states would differ.
            drive(back, rosenbrock);
            // Comparing the full state also catches drift in counters or memory that an equal best
            // point would hide.
            EXPECT_EQ(serial_check::encode(back), serial_check::encode(whole)) << cut;
        }
        serial_check::fuzz<Lbfgsb>(serial_check::encode(whole), 3, 200);
    }
}

TEST(Lbfgsb, FiniteDifferencesGiveTheSameBitsOnAnyThreadCount) {
    auto run = [](std::size_t threads) {
        // Lives until the lambda returns, so the two runs do not overlap in their limits.
        brenvald::parallel::ThreadLimit limit(threads);
        Lbfgsb a = built(LbfgsbBuilder(box(6, -2.0, 2.0), Objective::Minimize)
                             .gradients(source::Forward{})
                             .seed(5));
        drive(a, rosenbrock);
        return serial_check::encode(a);
    };
    // Floating-point sums depend on their order, so equal bytes require results that do not vary
    // with how the work is split.
    EXPECT_EQ(run(1), run(4));
}

TEST(LbfgsbMinimizeWith, EdgeCases) {
    const Real r = box(2, -3.0, 3.0);
    int calls = 0;
    // Returns the value and writes the gradient into `g`; the counter shows how many evaluations
    // were really made.
    auto sphere = [&](std::span<const double> x, std::span<double> g) {
        ++calls;
        g[0] = 2.0 * (x[0] - 1.0);
        g[1] = 2.0 * (x[1] + 0.5);
        return (x[0] - 1.0) * (x[0] - 1.0) + (x[1] + 0.5) * (x[1] + 0.5);
    };
    auto best = Lbfgsb::minimize_with(r, Reals(Vec{0.0, 0.0}), 200, sphere);
    ASSERT_TRUE(best.has_value());
    EXPECT_NEAR(best->first.genes[0], 1.0, 1e-8);
    EXPECT_NEAR(best->first.genes[1], -0.5, 1e-8);

    calls = 0;
    // The third argument limits the evaluations: with 0 the function is not called at all and
    // there is no result.
    EXPECT_FALSE(Lbfgsb::minimize_with(r, Reals(Vec{0.0, 0.0}), 0, sphere).has_value());
    EXPECT_EQ(calls, 0);
    auto one = Lbfgsb::minimize_with(r, Reals(Vec{0.0, 0.0}), 1, sphere);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->first.genes, (Vec{0.0, 0.0}));
    // A budget of 1 is spent on the start itself: (0 - 1)^2 + (0 + 0.5)^2 = 1.25.
    EXPECT_EQ(one->second, 1.25);

    calls = 0;
    // The callback never writes `g`, and the run has to end after the one evaluation of the start
    // and still return it.
    auto flat = Lbfgsb::minimize_with(r, Reals(Vec{0.5, 0.5}), 200,
                                      [&](std::span<const double>, std::span<double>) {
                                          ++calls;
                                          return 3.0;
                                      });
    ASSERT_TRUE(flat.has_value());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(flat->first.genes, (Vec{0.5, 0.5}));
    // No point ever gets a usable value, so there is nothing to return.
    EXPECT_FALSE(Lbfgsb::minimize_with(r, Reals(Vec{0.5, 0.5}), 200,
                                       [](std::span<const double>, std::span<double>) {
                                           return NaN;
                                       })
                     .has_value());
    // A start outside the bounds builds nothing.
    EXPECT_FALSE(Lbfgsb::minimize_with(r, Reals(Vec{9.0, 0.0}), 200, sphere).has_value());
}

}  // namespace

}  // namespace test_lbfgsb
