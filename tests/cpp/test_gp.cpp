/*
 * Tests of a Gaussian process regression: what a fit refuses and in which order, its likelihood
 * and prediction gradients, degenerate inputs, adding points without a new fit, repeatability over
 * thread counts, and cancelling. Most tests take the same path: deterministic points, smooth
 * values computed from them, a preset builder adjusted for the case, then a fit whose predictions
 * or parameters are checked. Points and values are formulas and the seed is fixed, so a failure
 * repeats exactly. Gradients are judged against central differences rather than stored numbers.
 * Some tests work in gene units and others in unit coordinates, and the two must not be mixed.
 */
#include "model/gp.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "methods/lbfgsb/algorithm.hpp"
#include "parallel.hpp"
#include "text/number.hpp"

namespace test_gp {

namespace {

using namespace brenvald::model::gp;
using Vec = std::vector<double>;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Gene k of point i is the fractional part of 0.37·(i+1)·(k+2), stretched onto [-2, 2), the range
// the builder below sets. For i = 0 the genes are 0.74·4 − 2 = 0.96 and 0.11·4 − 2 = −1.56. No
// random source is involved, so a shorter list is a prefix of a longer one.
std::vector<Reals> grid_points(std::size_t n, std::size_t genes) {
    std::vector<Reals> out;
    for (std::size_t i = 0; i < n; ++i) {
        Vec g(genes);
        for (std::size_t k = 0; k < genes; ++k) {
            g[k] = std::fmod(0.37 * static_cast<double>(i + 1) * static_cast<double>(k + 2), 1.0) * 4.0 - 2.0;
        }
        out.emplace_back(g);
    }
    return out;
}

// Adds sin(x) + 0.1·x² over the genes: smooth and not linear, so there is something to learn, and
// free of noise.
Vec values_of(const std::vector<Reals>& points) {
    Vec v;
    for (const auto& p : points) {
        double s = 0.0;
        for (double x : p.genes) s += std::sin(x) + 0.1 * x * x;
        v.push_back(s);
    }
    return v;
}

// Every gene gets the range −2 to 2 that the points above lie in. The tests change single fields
// of the returned builder before they call fit.
GaussianProcessBuilder builder(std::size_t genes, Noise noise = noise::Learned{1e-4},
                               std::uint64_t starts = 3) {
    GaussianProcessBuilder b;
    b.bounds.assign(genes, Range{-2.0, 2.0});
    b.noise = noise;
    b.starts = starts;
    b.seed = 7;
    b.minimize = &brenvald::algorithm::lbfgsb::Lbfgsb::minimize_with;
    return b;
}

// Several cases break more than one rule at once, and the expected text shows which check comes
// first: number of points, number of values, finite genes, finite values, starts, then noise.
// Moving a check in fit changes which message a caller sees and fails here.
TEST(GaussianProcess, FitRefusesInOrder) {
    const auto pts = grid_points(3, 2);
    const Vec vals = values_of(pts);
    struct Case {
        std::function<brenvald::Result<GaussianProcess>()> fit;
        std::string text;
    };
    const std::vector<Case> cases = {
        {[&] { return builder(2).fit({}, {}); },
         "invalid setting `points`: a Gaussian process needs at least 1 point"},
        {[&] { return builder(2).fit(pts, Vec{1.0}); },
         "invalid setting `values`: expected a value per point, 3, got 1"},
        {[&] {
             // Two faults: a NaN gene, and 2 values for 3 points. The count must be reported.
             auto bad = pts;
             bad[1].genes[1] = NaN;
             return builder(2).fit(bad, Vec{1.0, 2.0});
         },
         "invalid setting `values`: expected a value per point, 3, got 2"},
        {[&] {
             // With the right number of values the same NaN gene is now the first fault. The
             // expected text formats the other gene from the data, because 0.48·4 − 2 needn't be
             // exactly −0.08 in floating point.
             auto bad = pts;
             bad[1].genes[1] = NaN;
             return builder(2).fit(bad, vals);
         },
         "invalid setting `points`: point 1 must have 2 finite genes, got Reals { genes: [" +
             brenvald::text::round_trip(pts[1].genes[0]) + ", NaN] }"},
        {[&] {
             // Three faults: an infinite value, a least noise of 2.0 and no starts. The value is
             // named first; the next case drops it and starts is named before the noise.
             Vec bad = vals;
             bad[2] = INF;
             return builder(2, noise::Learned{2.0}, 0).fit(pts, bad);
         },
         "invalid setting `values`: value 2 isn't finite: inf"},
        {[&] { return builder(2, noise::Learned{2.0}, 0).fit(pts, vals); },
         "invalid setting `starts`: must be at least 1, got 0"},
        {[&] { return builder(2, noise::Learned{0.0}).fit(pts, vals); },
         "invalid setting `noise`: a learned noise's least variance must be between 0 and 1 "
         "(exclusive), and a fixed one finite and at least 0; got Learned { min: 0.0 }"},
        {[&] { return builder(2, noise::Fixed{-0.5}).fit(pts, vals); },
         "invalid setting `noise`: a learned noise's least variance must be between 0 and 1 "
         "(exclusive), and a fixed one finite and at least 0; got Fixed(-0.5)"},
        {[&] {
             auto b = builder(2);
             b.hyperparameters = Hyperparameters{0.0, {1.0}, 1.0, 0.0};
             return b.fit(pts, vals);
         },
         "invalid setting `hyperparameters`: expected a length scale per gene, 2, got 1"},
        {[&] {
             // The number of length scales is right here, so the zero signal variance is what gets
             // refused. The noise variance beside it is also 0.0, which is allowed.
             auto b = builder(2);
             b.hyperparameters = Hyperparameters{0.0, {1.0, 2.5}, 0.0, 0.0};
             return b.fit(pts, vals);
         },
         "invalid setting `hyperparameters`: length scales and the signal variance must be "
         "positive and finite, the noise variance finite and at least 0, and the mean finite; "
         "got Hyperparameters { mean: 0.0, length_scales: [1.0, 2.5], signal_variance: 0.0, "
         "noise_variance: 0.0 }"},
    };
    for (const Case& c : cases) {
        auto r = c.fit();
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error().text(), c.text);
    }
}

// The analytic gradient of the log likelihood against central differences.
TEST(GaussianProcess, LikelihoodGradientMatchesDifferences) {
    const auto pts = grid_points(12, 3);
    const Vec vals = values_of(pts);
    for (Kernel k : {Kernel::Matern52, Kernel::SquaredExponential}) {
        for (const Noise& nz : {Noise(noise::Learned{1e-3}), Noise(noise::Fixed{0.01})}) {
            Scaling s = Scaling::from_bounds(std::vector<Range>(3, Range{-2.0, 2.0}));
            // Points are stored one after another, three coordinates each, so point 2 begins at
            // index 6.
            Vec unit(pts.size() * 3);
            for (std::size_t i = 0; i < pts.size(); ++i) {
                s.to_unit(pts[i].genes, std::span<double>(unit).subspan(i * 3, 3));
            }
            Vec z = vals;
            const Data data{nz, unit, z, pts.size(), 3, k};
            Vec theta = {std::log(0.4), std::log(0.7), std::log(1.3), 0.2};
            // A learned noise is a parameter of its own, given as a logarithm: theta has five
            // entries then and four with fixed noise. The gradient is sized from theta, so it must
            // be made after this line.
            if (std::holds_alternative<noise::Learned>(nz)) theta.push_back(std::log(0.05));
            Workspace w = Workspace::make(pts.size());
            Vec g(theta.size());
            const double f = data.log_likelihood(theta, w, std::span<double>(g));
            ASSERT_TRUE(std::isfinite(f));
            for (std::size_t i = 0; i < theta.size(); ++i) {
                Vec up = theta, down = theta;
                up[i] += 1e-6;
                down[i] -= 1e-6;
                // The two evaluations lie 2e-6 apart, hence the divisor. Passing nullopt asks for
                // the value alone.
                const double fd = (data.log_likelihood(up, w, std::nullopt) -
                                   data.log_likelihood(down, w, std::nullopt)) /
                                  2e-6;
                // The tolerance is relative for large slopes and absolute for small ones: a slope
                // of 50 may be off by 5e-4, one of 0.01 by 1e-5.
                EXPECT_NEAR(g[i], fd, 1e-5 * std::max(1.0, std::fabs(fd))) << i;
            }
        }
    }
}

TEST(GaussianProcess, OnePointAndEqualValues) {
    auto b = builder(2, noise::Fixed{0.0}, 1);
    auto one = b.fit(std::vector<Reals>{Reals(Vec{0.5, -0.5})}, Vec{3.0});
    ASSERT_TRUE(one.has_value()) << one.error().text();
    EXPECT_EQ(one->mean(), 0.0);
    EXPECT_EQ(one->predict(Vec{0.5, -0.5}).first, 3.0);
    auto flat = b.fit(grid_points(4, 2), Vec(4, 2.5));
    ASSERT_TRUE(flat.has_value());
    // Equal values have no spread, and a scale of 0 would make standardising them divide by zero;
    // the scale falls back to 1.
    EXPECT_EQ(flat->value_scale(), 1.0);
    EXPECT_NEAR(flat->predict(Vec{0.1, 0.2}).first, 2.5, 1e-12);
}

// A gene whose bounds coincide has width 0 and can't be mapped onto a unit interval. It is left
// out of the scaled dimensions (2 of 3 remain), reports an infinite length scale, and has a
// gradient of exactly 0.
TEST(GaussianProcess, GenesWithOneValueTakeNoPart) {
    GaussianProcessBuilder b = builder(3, noise::Fixed{1e-6}, 2);
    b.bounds[1] = Range{0.25, 0.25};
    auto pts = grid_points(6, 3);
    for (auto& p : pts) p.genes[1] = 0.25;
    auto gp = b.fit(pts, values_of(pts));
    ASSERT_TRUE(gp.has_value()) << gp.error().text();
    EXPECT_EQ(gp->scaling().dimensions(), 2u);
    EXPECT_EQ(gp->hyperparameters().length_scales[1], INF);
    Vec gm(3), gv(3);
    gp->predict_with_gradient(Vec{0.3, 0.25, -0.1}, gm, gv);
    EXPECT_EQ(gm[1], 0.0);
    EXPECT_EQ(gv[1], 0.0);
    // Two unit coordinates give three genes: 2.0 clamps to the upper bound 2.0, −1.0 to the lower
    // bound −2.0, and the fixed gene is put back between them as 0.25.
    EXPECT_EQ(gp->scaling().to_genome(Vec{2.0, -1.0}).genes, (Vec{2.0, 0.25, -2.0}));
    // No gene varies: the prediction is the same everywhere.
    GaussianProcessBuilder none = builder(1, noise::Fixed{0.1}, 1);
    none.bounds = {Range{1.0, 1.0}};
    auto flat = none.fit(std::vector<Reals>{Reals(Vec{1.0}), Reals(Vec{1.0})}, Vec{1.0, 3.0});
    ASSERT_TRUE(flat.has_value());
    EXPECT_EQ(flat->predict(Vec{1.0}), flat->predict(Vec{5.0}));
}

// Two identical points without noise make two equal rows in the covariance matrix, which is then
// singular and has no Cholesky factor. A positive jitter shows that the diagonal was raised to get
// through. The variance at a known point must stay tiny and must not round below 0.
TEST(GaussianProcess, DuplicatesWithoutNoiseFactorThroughTheJitter) {
    auto b = builder(2, noise::Fixed{0.0}, 1);
    b.hyperparameters = Hyperparameters{0.0, {1.0, 1.0}, 1.0, 0.0};
    const std::vector<Reals> pts = {Reals(Vec{0.0, 0.0}), Reals(Vec{0.0, 0.0}), Reals(Vec{1.0, 1.0})};
    auto gp = b.fit(pts, Vec{1.0, 1.0, 2.0});
    ASSERT_TRUE(gp.has_value()) << gp.error().text();
    EXPECT_GT(gp->jitter(), 0.0);
    const auto [m, v] = gp->predict(Vec{1.0, 1.0});
    EXPECT_NEAR(m, 2.0, 1e-6);
    EXPECT_GE(v, 0.0);
    EXPECT_LT(v, 1e-6);
}

TEST(GaussianProcess, PredictionGradientsMatchDifferences) {
    const auto pts = grid_points(15, 2);
    auto gp = builder(2).fit(pts, values_of(pts));
    ASSERT_TRUE(gp.has_value());
    const Vec x = {0.3, -0.7};
    Vec gm(2), gv(2);
    gp->predict_with_gradient(x, gm, gv);
    for (std::size_t i = 0; i < 2; ++i) {
        Vec up = x, down = x;
        up[i] += 1e-6;
        down[i] -= 1e-6;
        const auto a = gp->predict(up);
        const auto b = gp->predict(down);
        EXPECT_NEAR(gm[i], (a.first - b.first) / 2e-6, 1e-5);
        EXPECT_NEAR(gv[i], (a.second - b.second) / 2e-6, 1e-5);
    }
}

// Added points come in unit coordinates, flattened, so two numbers are one point of two genes and
// the count goes from 8 to 9. The length scales stay as fitted, and the variance at the added
// place must drop. An empty addition succeeds and keeps the parameters.
TEST(GaussianProcess, WithPointsConditionsWithoutRefitting) {
    const auto pts = grid_points(8, 2);
    auto gp = builder(2).fit(pts, values_of(pts));
    ASSERT_TRUE(gp.has_value());
    auto same = gp->with_points({}, {});
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->count(), gp->count());
    EXPECT_EQ(same->parameters(), gp->parameters());
    const Vec unit = {0.9, 0.1};
    auto more = gp->with_points(unit, Vec{1.5});
    ASSERT_TRUE(more.has_value());
    EXPECT_EQ(more->count(), 9u);
    EXPECT_EQ(more->length_scales(), gp->length_scales());
    EXPECT_LT(more->predict_unit(unit, std::nullopt).second,
              gp->predict_unit(unit, std::nullopt).second);
}

TEST(GaussianProcess, FitRepeatsBitForBitOnAnyThreadCount) {
    const auto pts = grid_points(40, 3);
    const Vec vals = values_of(pts);
    auto fit = [&](std::size_t threads) {
        // The limit has to be a named local: it must live until the fit below it has finished.
        brenvald::parallel::ThreadLimit limit(threads);
        auto gp = builder(3, noise::Learned{1e-4}, 4).fit(pts, vals);
        EXPECT_TRUE(gp.has_value());
        return std::make_pair(gp->parameters(), gp->log_likelihood());
    };
    const auto one = fit(1);
    // Exact equality of parameters and likelihood, with no tolerance: results of the four starts
    // may not depend on which thread finishes first.
    EXPECT_EQ(one, fit(8));
    // The fit beats the default start it began from.
    auto single = builder(3, noise::Learned{1e-4}, 1).fit(pts, vals);
    EXPECT_GE(one.second, single->log_likelihood() - 1e-9);
}

TEST(GaussianProcess, ACancelFailsTheFitAndAConditioningAndALoweredOneChangesNothing) {
    // More points than one block of the factorisation.
    const auto pts = grid_points(200, 3);
    const Vec vals = values_of(pts);
    std::atomic<bool> cancel{false};
    auto b = builder(3, noise::Learned{1e-4}, 2);
    auto plain = b.fit(pts, vals);
    b.cancel = &cancel;
    auto lowered = b.fit(pts, vals);
    ASSERT_TRUE(plain.has_value() && lowered.has_value());
    EXPECT_EQ(lowered->parameters(), plain->parameters());
    // Comparing the bits is stricter than ==, which takes 0.0 and −0.0 as equal.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(lowered->log_likelihood()),
              std::bit_cast<std::uint64_t>(plain->log_likelihood()));
    const Vec unit = {0.9, 0.1, 0.5};
    ASSERT_TRUE(plain->with_points(unit, Vec{1.5}, &cancel).has_value());

    // The builder holds a pointer to the flag, so raising it reaches the next fit without setting
    // the builder up again.
    cancel = true;
    EXPECT_FALSE(b.fit(pts, vals).has_value());
    EXPECT_FALSE(plain->with_points(unit, Vec{1.5}, &cancel).has_value());
    // A fit too small for the factorisation to look at the flag still skips its last one.
    const auto few = grid_points(10, 3);
    EXPECT_FALSE(b.fit(few, values_of(few)).has_value());
}

TEST(GaussianProcess, HugeValuesStandardiseWithoutOverflow) {
    const auto pts = grid_points(5, 1);
    // A plain running sum reaches 5e307 + 1.7e308 = 2.2e308, above the largest double of about
    // 1.8e308, and the gap between the extremes is 2.9e308. Mean and scale must be found without
    // forming either.
    const Vec vals = {1e308, -1e308, 5e307, 1.7e308, -1.2e308};
    auto gp = builder(1, noise::Fixed{1e-6}, 1).fit(pts, vals);
    ASSERT_TRUE(gp.has_value()) << gp.error().text();
    EXPECT_TRUE(std::isfinite(gp->value_mean()));
    EXPECT_TRUE(std::isfinite(gp->value_scale()));
    EXPECT_TRUE(std::isfinite(gp->predict(pts[2].genes).first));
}

TEST(GaussianProcess, AFarPointHasThePriorWithEitherKernel) {
    const auto pts = grid_points(6, 2);
    const Vec vals = values_of(pts);
    for (const Kernel kernel : {Kernel::Matern52, Kernel::SquaredExponential}) {
        auto b = builder(2);
        b.kernel = kernel;
        auto gp = b.fit(pts, vals);
        ASSERT_TRUE(gp.has_value()) << gp.error().text();
        const Hyperparameters h = gp->hyperparameters();
        // Squaring distances this large overflows to infinity, and a polynomial times a vanishing
        // exponential then risks inf · 0 = NaN. The result must be exactly the prior mean and
        // signal variance.
        for (const Vec& far : {Vec{1e154, 0.0}, Vec{0.0, -1e160}, Vec{1e300, 1e300}, Vec{INF, 0.0}}) {
            const auto [m, v] = gp->predict(far);
            EXPECT_EQ(m, h.mean) << far[0] << " " << far[1];
            EXPECT_EQ(v, h.signal_variance) << far[0] << " " << far[1];
        }
        // Where exp(−s) underflows but nothing overflows, the values a
        // finite s gives: still the prior.
        const auto [m, v] = gp->predict(Vec{1e5, 0.0});
        EXPECT_EQ(m, h.mean);
        EXPECT_EQ(v, h.signal_variance);
    }
}

// Unit 1.5 in the range 0 to 2 would be 3.0 and is clamped to 2.0, but the gene 4.0 maps to unit
// 2.0 unclamped. NaN passes through instead of turning into a bound.
TEST(GaussianProcess, ScalingClampsOnlyTowardsGenomes) {
    const Scaling s = Scaling::from_bounds(std::vector<Range>{{0.0, 2.0}, {-1.0, 1.0}});
    EXPECT_EQ(s.gene_at(0, 1.5), 2.0);
    EXPECT_EQ(s.gene_at(1, -3.0), -1.0);
    EXPECT_TRUE(std::isnan(s.gene_at(0, NaN)));
    Vec u(2);
    s.to_unit(Vec{4.0, 0.0}, u);
    EXPECT_EQ(u, (Vec{2.0, 0.5}));
}

}  // namespace

}  // namespace test_gp
