// CMA-ES: strategy parameters, builder checks and their order, sampling into
// genomes, the update and its criteria, IPOP/BIPOP budgets, re-evaluation,
// determinism through the engine, and the saved state with its read-back
// checks.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "methods/cmaes/algorithm.hpp"
#include "math.hpp"
#include "rng.hpp"
#include "engine/engine.hpp"
#include "continuous_support.hpp"
#include "crafted_check.hpp"
#include "serial_check.hpp"

namespace test_cmaes {

namespace {

using namespace brenvald;
using algorithm::cmaes::Cmaes;
using algorithm::cmaes::CmaesBuilder;
using algorithm::cmaes::Criterion;
using algorithm::cmaes::Parameters;
using algorithm::cmaes::RestartPolicy;
using fitness::Fitness;
using fitness::Objective;
using genome::real::Real;
using genome::real::Reals;
using serial_check::Bytes;
using continuous_support::error_text;
using continuous_support::of;
using continuous_support::space;
using continuous_support::Sphere;
using continuous_support::sphere;
using continuous_support::step;

// Three genes unless told otherwise, each apparently spanning [-5, 5], since the starting-mean
// test maps -5, 0 and 2.5 to 0, 0.5 and 0.75. The fixed seed makes two calls give equal runs.
CmaesBuilder builder(std::size_t n = 3) {
    return CmaesBuilder(space(n), Objective::Minimize).seed(5);
}

// build() is called on an rvalue and uses up the builder, so a test that compares two runs makes
// the builder again for each of them.
Cmaes build(CmaesBuilder&& b) { return proven(std::move(b).build(), "cmaes"); }

// Every genome scores 1.0, so the best and the worst value of a generation are equal. That is the
// quickest way to raise EqualFunVals and, with a restart policy, to force a restart at a known
// evaluation count.
void constant_step(Cmaes& c) {
    step(c, [](const Reals&) { return of(1.0); });
}

// ---- parameters ------------------------------------------------------------------------

TEST(CmaesParameters, TheTableForTenGenes) {
    // The arguments are gene count, lambda and the diagonal flag. With lambda 10 the better half,
    // 5 samples, gets weights proportional to ln(5.5) - ln(i): the first is 1.704748 / 3.73625 =
    // 0.456273.
    const Parameters full = Parameters::make(10, 10, false);
    const std::vector<double> weights{0.456273, 0.270753, 0.162231, 0.085234, 0.025510};
    ASSERT_EQ(full.weights.size(), weights.size());
    for (std::size_t i = 0; i < weights.size(); ++i) {
        EXPECT_NEAR(full.weights[i], weights[i], 5e-7) << i;
    }
    // mu_eff is 1 over the sum of the squared weights, 1 / 0.315727 here. The rates below derive
    // from it, for example c_sigma = (3.1673 + 2) / (10 + 3.1673 + 5) = 0.284429, so a wrong
    // weight shows up in several of these lines.
    EXPECT_NEAR(full.mu_eff, 3.16730, 5e-6);
    // 2 / ((10 + 1.3)^2 + 3.1673) = 2 / 130.8573. The tolerances in this table are half a unit of
    // the last digit written.
    EXPECT_NEAR(full.c_1, 0.0152838, 5e-8);
    EXPECT_NEAR(full.c_mu, 0.0201543, 5e-8);
    EXPECT_NEAR(full.c_c, 0.294990, 5e-7);
    EXPECT_NEAR(full.c_sigma, 0.284429, 5e-7);
    EXPECT_NEAR(full.d_sigma, 1.284429, 5e-7);
    EXPECT_NEAR(full.chi_n, 3.08473, 5e-6);
    EXPECT_EQ(full.eigen_interval, 2u);
    // 10 + 30 * n / lambda = 10 + 30 * 10 / 10. With one gene and two samples the same rule gives
    // the 25 that the saved form below ends with.
    EXPECT_EQ(full.history, 40u);
    EXPECT_EQ(full.lambda, 10u);

    // The diagonal form learns faster because it has fewer entries to estimate: both covariance
    // rates are multiplied by (n + 2) / 3, which is 4 for ten genes, so 0.0152838 becomes
    // 0.0611353. The step-size rate does not depend on the form and must stay bit-equal.
    const Parameters diagonal = Parameters::make(10, 10, true);
    EXPECT_NEAR(diagonal.c_1, 0.0611353, 5e-8);
    EXPECT_NEAR(diagonal.c_mu, 0.0806171, 5e-8);
    EXPECT_EQ(diagonal.eigen_interval, 1u);
    EXPECT_EQ(diagonal.c_sigma, full.c_sigma);

    double sum = 0.0;
    for (double w : full.weights) sum += w;
    EXPECT_NEAR(sum, 1.0, 1e-15);
}

TEST(CmaesParameters, TwoSamplesGiveOneWeightAndNoRankMu) {
    // Half of 2 and half of 3 both round down to one parent. Its weight is exactly 1, so mu_eff is
    // 1 and the factor mu_eff - 2 + 1 / mu_eff in c_mu is exactly 0, which is why the checks use
    // equality and no tolerance.
    for (std::uint64_t lambda : {2u, 3u}) {
        const Parameters p = Parameters::make(4, lambda, false);
        ASSERT_EQ(p.weights.size(), 1u);
        EXPECT_EQ(p.weights[0], 1.0);
        EXPECT_EQ(p.mu_eff, 1.0);
        EXPECT_EQ(p.c_mu, 0.0);
    }
}

TEST(CmaesBuilder, DefaultPopulationFollowsTheFreeGenes) {
    struct Case {
        std::size_t n;
        std::uint64_t lambda;
    };
    // The default is 4 + floor(3 ln n): 4 + 0 for one gene, 4 + 2 for two (2.08 rounded down) and
    // 4 + 6 for ten (6.91 rounded down).
    for (const Case c : {Case{1, 4}, Case{2, 6}, Case{10, 10}}) {
        Cmaes cm = build(builder(c.n));
        EXPECT_EQ(cm.population_size(), c.lambda) << c.n;
        EXPECT_EQ(cm.ask().size(), c.lambda) << c.n;
        EXPECT_EQ(cm.sigma(), 0.3);
        EXPECT_EQ(cm.min_step(), 0.0);
        EXPECT_FALSE(cm.diagonal());
        EXPECT_EQ(cm.restarts(), RestartPolicy::Never);
    }
}

// ---- builder checks ----------------------------------------------------------------------

TEST(CmaesBuilder, ChecksInOrderWithTheirTexts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each case keeps a function and not a builder, because building uses the builder up and the
    // table has to stay constant.
    struct Case {
        const char* name;
        std::function<CmaesBuilder()> make;
        std::string expected;
    };
    // Both ranges have equal ends, so no gene is left to search. The case using it also sets a bad
    // population size, to show that the free-gene check comes first.
    auto fixed = [] {
        return CmaesBuilder(proven(Real::make(std::vector<genome::real::Range>{{1, 1}, {2, 2}}),
                                   "fixed"),
                            Objective::Minimize);
    };
    // Cases with two bad settings pin the order of the checks by expecting the text of the earlier
    // one: population size before initial step, initial step before minimum step, covariance
    // memory before the length of the mean. The limit case of 2^24 adds a bad step for the same
    // reason: it passes the size check and is then refused before a population of that size is
    // needed. In the covariance case, 8193 * 8193 * 32 bytes = 2148007968, while 8192 genes come
    // to exactly 2 GiB.
    const std::vector<Case> cases{
        {"no free gene before a bad size", [&] { return fixed().population_size(1); },
         "invalid setting `real`: CMA-ES needs a gene with more than one value"},
        {"one sample", [] { return builder().population_size(1).initial_step(2.0); },
         "invalid setting `population_size`: CMA-ES needs at least 2 samples, got 1"},
        {"no sample", [] { return builder().population_size(0); },
         "invalid setting `population_size`: CMA-ES needs at least 2 samples, got 0"},
        {"2^24 passes the size check",
         [] { return builder().population_size(16777216).initial_step(2.0); },
         "invalid setting `initial_step`: must be greater than 0 and at most 1, got 2"},
        {"above 2^24", [] { return builder().population_size(16777217); },
         "invalid setting `population_size`: must be at most 16777216 (2^24), got 16777217"},
        {"step 0", [] { return builder().initial_step(0.0).min_step(-1.0); },
         "invalid setting `initial_step`: must be greater than 0 and at most 1, got 0"},
        {"step 1.5", [] { return builder().initial_step(1.5); },
         "invalid setting `initial_step`: must be greater than 0 and at most 1, got 1.5"},
        {"step NaN", [nan] { return builder().initial_step(nan); },
         "invalid setting `initial_step`: must be greater than 0 and at most 1, got NaN"},
        {"min above step", [] { return builder().initial_step(0.25).min_step(0.5); },
         "invalid setting `min_step`: must be at least 0 and at most the initial step size "
         "0.25, got 0.5"},
        {"min negative", [] { return builder().min_step(-0.1); },
         "invalid setting `min_step`: must be at least 0 and at most the initial step size "
         "0.3, got -0.1"},
        {"min NaN", [nan] { return builder().min_step(nan); },
         "invalid setting `min_step`: must be at least 0 and at most the initial step size "
         "0.3, got NaN"},
        {"full covariance too large",
         [] { return CmaesBuilder(space(8193), Objective::Minimize).initial_mean(Reals{}); },
         "invalid setting `covariance`: a full covariance over 8193 genes needs 2148007968 "
         "bytes of dense matrices, more than 2 GiB (2147483648); use \"diagonal\""},
        {"a first population too large for restarts",
         [] {
             // 1000 samples * 100000 genes * 24 bytes = 2400000000, that is three doubles per gene
             // of each sample. The diagonal form is chosen so that the covariance check does not
             // refuse the case first.
             return CmaesBuilder(space(100000), Objective::Minimize)
                 .diagonal(true)
                 .population_size(1000)
                 .restarts(RestartPolicy::Ipop);
         },
         "invalid setting `population_size`: 1000 samples of 100000 genes need 2400000000 "
         "bytes, more than 2 GiB (2147483648)"},
        {"mean of the wrong length", [] { return builder().initial_mean(Reals({0.5})); },
         "invalid genome: expected 3 genes, got 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_text(c.make()), c.expected) << c.name;

    // Many genes sampled far from the bounds, so no sample is redrawn.
    auto centered = [](std::size_t n) {
        // A mean of 0 is the middle of the unit cube, 0.5, and with a step of 0.001 the bounds lie
        // 500 steps away. Without this, drawing 100000 genes that all have to fall inside the box
        // would practically never succeed.
        return CmaesBuilder(space(n), Objective::Minimize)
            .initial_mean(Reals(std::vector<double>(n, 0.0)))
            .initial_step(1e-3);
    };
    // The counterparts of the refusals above: both limits for the steps are inclusive, and 8193
    // genes are accepted once the covariance is diagonal.
    const std::vector<Case> accepted{
        {"step 1", [] { return builder().initial_step(1.0); }, "built"},
        {"min equal to step", [] { return builder().initial_step(0.1).min_step(0.1); }, "built"},
        {"diagonal at the size full refuses",
         [centered] { return centered(8193).diagonal(true); }, "built"},
        {"the same population without restarts",
         [centered] { return centered(100000).diagonal(true); }, "built"},
        // Restarts grow the population only as far as the memory limit holds.
        {"restarts of many genes",
         [centered] { return centered(100000).diagonal(true).restarts(RestartPolicy::Ipop); },
         "built"},
    };
    for (const Case& c : accepted) EXPECT_EQ(error_text(c.make()), c.expected) << c.name;
}

TEST(CmaesBuilder, SeedingAndTheStartingMean) {
    Cmaes a = build(builder());
    Cmaes b = build(builder());
    // The whole state is compared, so seed, stream position and first population all have to
    // agree.
    EXPECT_EQ(serial::encode(a), serial::encode(b));
    Cmaes other = build(builder().seed(6));
    // Only the populations are compared here: the saved state also contains the seed, so whole
    // states would differ even if the seed had no effect on the samples.
    EXPECT_NE(serial::encode(a.population()), serial::encode(other.population()));

    // Without seed() the builder picks a seed and reports it through seed(), so that the run can
    // be repeated. The starting mean is the first thing drawn from that stream, one u53 per gene
    // in order; drawing anything before it would change every seeded run.
    Cmaes drawn = build(CmaesBuilder(space(), Objective::Minimize));
    auto again = rng::StreamRng::seed_from_u64(drawn.seed());
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(drawn.mean()[k], again.u53()) << k;

    // (value - lo) / (hi - lo), clamped.
    Cmaes given = build(builder().initial_mean(Reals({-5.0, 0.0, 2.5})));
    // The mean is held in unit-cube coordinates: (-5 + 5) / 10 = 0, (0 + 5) / 10 = 0.5 and (2.5 +
    // 5) / 10 = 0.75.
    EXPECT_EQ(given.mean()[0], 0.0);
    EXPECT_EQ(given.mean()[1], 0.5);
    EXPECT_EQ(given.mean()[2], 0.75);
}

// ---- sampling ---------------------------------------------------------------------------

TEST(Cmaes, FixedGenesKeepTheirValue) {
    Real mixed = proven(Real::make(std::vector<genome::real::Range>{{2, 2}, {0, 10}, {-1, -1}}),
                        "mixed");
    Cmaes c = build(CmaesBuilder(mixed, Objective::Minimize).seed(3));
    // Genes 0 and 2 have equal bounds, so only gene 1 is searched. The default population follows
    // this count, not the genome length: one free gene gives 4 samples, where three would give 7.
    EXPECT_EQ(c.free().size(), 1u);
    EXPECT_EQ(c.ask().size(), 4u);
    for (int g = 0; g < 5; ++g) {
        // Checked before each step, so the population made by the builder is covered as well as
        // those sampled later.
        for (const auto& ind : c.population().individuals) {
            EXPECT_EQ(ind.genome[0], 2.0);
            EXPECT_EQ(ind.genome[2], -1.0);
            EXPECT_GE(ind.genome[1], 0.0);
            EXPECT_LE(ind.genome[1], 10.0);
        }
        step(c);
    }
}

TEST(Cmaes, GenomesAreThePointsScaledIntoTheBounds) {
    Real r = proven(Real::make(std::vector<genome::real::Range>{{-2, 2}, {10, 20}}), "r");
    Reals g(std::vector<double>(2, 0.0));
    const std::vector<std::size_t> free{0, 1};
    // Gene 0: -2 + 0.25 * 4 = -1. Gene 1: 1.5 lies past the cube and is clamped to 1, which gives
    // the upper bound 20.
    algorithm::cmaes::write_genome(r, free, std::vector<double>{0.25, 1.5}, g);
    EXPECT_EQ(g[0], -1.0);
    EXPECT_EQ(g[1], 20.0);
    // A clamp must let NaN through and not turn it into a bound, which would hide a broken point
    // behind a legal genome. The -0.5 is clamped to 0 and gives the lower bound 10.
    algorithm::cmaes::write_genome(r, free, std::vector<double>{std::nan(""), -0.5}, g);
    EXPECT_TRUE(std::isnan(g[0]));
    EXPECT_EQ(g[1], 10.0);
}

TEST(Cmaes, SamplesStayInTheUnitCubeAndMatchTheirSteps) {
    // The optimum on the boundary sends samples outside; they are redrawn or
    // projected, never handed out.
    Cmaes c = build(builder(4).initial_step(1.0));
    for (int g = 0; g < 30; ++g) {
        for (std::size_t k = 0; k < c.points().size(); ++k) {
            for (std::size_t i = 0; i < 4; ++i) {
                const double x = c.points()[k][i];
                EXPECT_GE(x, 0.0);
                EXPECT_LE(x, 1.0);
            }
        }
        // 5.0 is the upper bound of each gene, so the best point is the corner of the cube at 1.
        step(c, [](const Reals& g) {
            double s = 0.0;
            for (double x : g.genes) s += (x - 5.0) * (x - 5.0);
            return of(s);
        });
    }
    // Keeping samples inside must not hold the mean back from the boundary: after 30 generations
    // it is expected close to 1 in each coordinate.
    for (double m : c.mean()) EXPECT_GT(m, 0.9);
}

// Near the bounds most draws leave the box and are redrawn: a draw is given
// up at its first gene outside, and long runs of draws are read ahead on the
// pool with the stream set back after the one kept. The points and the
// stream are those of the plain sampler (pinned), on one thread and many:
// odd gene counts leave a spare between draws, a smaller step keeps some
// draws early in a run, and the diagonal form and a short genome take the
// plain path; a longer run checks its draws gene by gene while B is the
// identity and by whole products after its decompositions.
TEST(Cmaes, DrawsNearTheBoundsKeepTheirBits) {
    struct Case {
        std::size_t n;
        double step;
        bool diagonal;
        std::uint64_t seed;
        int generations;
        std::uint64_t digest;
    };
    const Case cases[] = {
        {96, 0.3, false, 3, 8, 0x55c7697486186bcfULL},  {97, 0.3, false, 4, 8, 0x06f1336e0e00d47fULL},
        {97, 0.12, false, 5, 12, 0xbe401698c4f0e28bULL}, {101, 0.3, true, 6, 8, 0x39a4099b0ec581d3ULL},
        {7, 0.3, false, 7, 40, 0xd95b0011897611e7ULL},
        {130, 0.3, false, 8, 30, 0x3d3b0d678e970b13ULL},
    };
    // Folds the bits of every gene of every evaluated genome into one number, in the order of
    // evaluation. The mix multiplies after each xor, so a swapped pair of genes changes the result
    // as much as a changed last bit does.
    auto digest = [](const Case& c) {
        Cmaes a = build(CmaesBuilder(space(c.n), Objective::Minimize)
                            .seed(c.seed)
                            .initial_step(c.step)
                            .diagonal(c.diagonal));
        std::uint64_t h = 1469598103934665603ULL;
        auto mix = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ULL; };
        for (int g = 0; g < c.generations; ++g) {
            // The target 4.0 is 0.9 in the cube, close to the upper bounds, which keeps redraws
            // frequent through the whole run.
            step(a, [&](const Reals& x) {
                double s = 0.0;
                for (double v : x.genes) {
                    s += (v - 4.0) * (v - 4.0);
                    mix(std::bit_cast<std::uint64_t>(v));
                }
                return of(s);
            });
        }
        // The stream's end is part of the digest because reading ahead has to leave it where the
        // plain sampler would. After the last generation no further genome would reveal a wrong
        // position or a wrong spare.
        mix(static_cast<std::uint64_t>(a.rng().word_position()));
        // The spare is the second deviate of a pair, kept for the next call. A missing spare is
        // mixed in as a fixed number so that it counts as a state of its own.
        mix(a.rng().spare() ? std::bit_cast<std::uint64_t>(*a.rng().spare()) : 7);
        return h;
    };
    for (const Case& c : cases) {
        EXPECT_EQ(digest(c), c.digest) << c.n << " " << c.step;
        // The limit lasts until the end of this loop pass, so the first digest of the next case
        // runs with all threads again.
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
        EXPECT_EQ(digest(c), c.digest) << c.n << " " << c.step << ", one thread";
    }
    // Draws of many genes are read ahead one or two at a time (as past 2^22
    // deviates), in the same bits.
    const std::size_t held = algorithm::cmaes::testing::ahead_deviates;
    // With 1, each run of draws is cut to a single one; with 250, two draws of 97 genes fit but
    // only one of 130. The cases have to give the digests pinned for the normal length.
    for (std::size_t most : {std::size_t{1}, std::size_t{250}}) {
        algorithm::cmaes::testing::ahead_deviates = most;
        // EXPECT and not ASSERT: a fatal failure would return from the test before the setting is
        // restored.
        for (const Case& c : cases) EXPECT_EQ(digest(c), c.digest) << c.n << " " << most;
    }
    algorithm::cmaes::testing::ahead_deviates = held;
}

// The sampler's vector kernels, portable and AVX2 (where the CPU has it),
// against the plain forms: the kept tries' u, v and s from their words and
// the pairs' deviates as rng.normal() makes them, and every product sum over j
// in order from 0.0.
TEST(Cmaes, VectorKernelsGiveThePlainBits) {
    namespace cm = algorithm::cmaes;
    auto rng = rng::StreamRng::seed_from_u64(5);
    constexpr std::size_t tries = 4096;
    // One try of the polar method takes two u53 draws of two words each, hence four words per try.
    std::vector<std::uint32_t> words(4 * tries);
    for (auto& w : words) w = rng.next_u32();
    // Words that give 0 and the largest u53 draw.
    for (std::size_t k = 0; k < 4; ++k) words[k] = 0;
    // Both planted tries must be rejected: zeros give u = v = -1 and all ones give u = v = 1 -
    // 2^-52, so the squared radius is 2 or just below it.
    for (std::size_t k = 4; k < 8; ++k) words[k] = 0xFFFFFFFFu;
    // Comparing bit patterns is stricter than ==: it tells 0.0 from -0.0 and also works for NaN.
    auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    const std::size_t ms[] = {4, 8, 24};
    // The words are the same in both passes, but the matrices further down are drawn from the
    // stream as it goes on, so each pass is compared with plain sums of its own and not with the
    // other pass.
    for (bool wide : {false, true}) {
        if (wide && !math::cpu_has_avx2()) continue;
        std::vector<double> u(tries), v(tries), s(tries);
        std::vector<std::size_t> end(tries);
        // The 40 is the stream position of the first word. For each kept try, end receives the
        // position just past it, so the third try, if kept, reports 40 + 4 * 3 = 52. That is what
        // lets the sampler set the stream back after the draw it keeps.
        const std::size_t kept =
            cm::polar_kept(words.data(), tries, 40, u.data(), v.data(), s.data(), end.data(), wide);
        std::size_t c = 0;
        for (std::size_t t = 0; t < tries; ++t) {
            auto unit = [&](std::size_t k) {
                // The low word comes first. Dropping 11 bits leaves 53, which fit a double
                // exactly, so the scaling gives a value in [0, 1) and the last step moves it to
                // [-1, 1).
                const std::uint64_t w = words[k] | (std::uint64_t{words[k + 1]} << 32);
                return 2.0 * (static_cast<double>(w >> 11) * 0x1p-53) - 1.0;
            };
            const double a = unit(4 * t), b = unit(4 * t + 2), q = a * a + b * b;
            // A radius of 0 has no logarithm and a point on or outside the unit circle would spoil
            // the distribution. Written with a negation, so that a NaN would be rejected too.
            if (!(q > 0.0 && q < 1.0)) continue;
            // Entries from kept onwards are not results, so the index is checked before they are
            // read. Together with the equality after the loop this shows that the kernel keeps
            // exactly the tries that the plain form keeps.
            ASSERT_LT(c, kept);
            ASSERT_EQ(bits(u[c]), bits(a)) << wide << " " << t;
            ASSERT_EQ(bits(v[c]), bits(b)) << wide << " " << t;
            ASSERT_EQ(bits(s[c]), bits(q)) << wide << " " << t;
            ASSERT_EQ(end[c], 40 + 4 * (t + 1)) << wide << " " << t;
            ++c;
        }
        EXPECT_EQ(c, kept);
        // The pairs of the kept tries (an odd count leaves a tail).
        std::vector<double> lns(kept);
        for (std::size_t j = 0; j < kept; ++j) lns[j] = math::ln(s[j]);
        const std::vector<double>& ss = s;
        const std::vector<double>& us = u;
        const std::vector<double>& vs = v;
        // Makes the count odd whatever was kept, 3216 becoming 3215 for example, so that the code
        // for the leftover pair runs in each pass.
        const std::size_t m = kept - (kept % 2 == 0 ? 1 : 0);
        std::vector<double> z(2 * m);
        cm::polar_pairs(lns.data(), ss.data(), us.data(), vs.data(), m, z.data(), wide);
        for (std::size_t j = 0; j < m; ++j) {
            // The order of operations matters for the last bit: the logarithm is doubled first and
            // divided afterwards. Each pair is stored side by side, the u deviate at 2j and the v
            // deviate at 2j + 1.
            const double f = std::sqrt((lns[j] * -2.0) / ss[j]);
            ASSERT_EQ(bits(z[2 * j]), bits(us[j] * f)) << wide << " " << j;
            ASSERT_EQ(bits(z[2 * j + 1]), bits(vs[j] * f)) << wide << " " << j;
        }
        // 97 is not a multiple of the four doubles in an AVX2 register, so a kernel that steps
        // through j in blocks meets a remainder.
        constexpr std::size_t n = 97;
        std::vector<double> rows(4 * n);
        for (auto& x : rows) x = 2.0 * rng.u53() - 1.0;
        for (std::size_t m : ms) {
            std::vector<double> cols(n * m);
            for (auto& x : cols) x = rng.normal();
            for (std::size_t count = 1; count <= 4; ++count) {
                // All four row pointers are set even when fewer are used; count tells the kernel
                // how many to read.
                const double* row[4] = {rows.data(), rows.data() + n, rows.data() + 2 * n,
                                        rows.data() + 3 * n};
                std::vector<double> out(count * m);
                cm::rows_times_columns(row, count, cols.data(), n, m, out.data(), wide);
                for (std::size_t r = 0; r < count; ++r) {
                    for (std::size_t c = 0; c < m; ++c) {
                        double sum = 0.0;
                        // Entry (j, c) of the columns lies at j * m + c. The kernel has to add in
                        // this order with a separate multiplication and addition, since a fused
                        // operation or partial sums added at the end can round differently.
                        for (std::size_t j = 0; j < n; ++j) sum += row[r][j] * cols[j * m + c];
                        ASSERT_EQ(bits(out[r * m + c]), bits(sum)) << wide << " " << m << " " << r;
                    }
                }
            }
        }
        // The rank-mu sums of one row: every entry over k in order from 0.0.
        for (std::size_t mu : {1, 3, 11}) {
            std::vector<double> a(mu), steps(mu * n);
            for (auto& x : a) x = rng.normal();
            for (auto& x : steps) x = rng.normal();
            std::vector<const double*> ys(mu);
            for (std::size_t k = 0; k < mu; ++k) ys[k] = steps.data() + k * n;
            // Row lengths below, at and between multiples of four, and the full 97. A count
            // shorter than the steps must read just the leading entries of each.
            for (std::size_t count : {std::size_t{1}, std::size_t{4}, std::size_t{7}, n}) {
                std::vector<double> out(count);
                cm::rank_mu_row(a.data(), ys.data(), mu, count, out.data(), wide);
                for (std::size_t j = 0; j < count; ++j) {
                    double sum = 0.0;
                    for (std::size_t k = 0; k < mu; ++k) sum += a[k] * ys[k][j];
                    ASSERT_EQ(bits(out[j]), bits(sum)) << wide << " " << mu << " " << j;
                }
            }
        }
    }
}

// ---- the first cycles --------------------------------------------------------------------

TEST(Cmaes, FirstAskDrawsNothingAndRepeats) {
    Cmaes c = build(builder());
    // The first population is sampled while building, so the first ask has nothing to draw.
    // Drawing here would shift the stream and make a state saved before the ask continue
    // differently from one saved after it.
    const Bytes before = serial::encode(c.rng());
    auto first = c.ask();
    EXPECT_EQ(serial::encode(c.rng()), before);
    EXPECT_EQ(first.size(), c.population_size());
    auto again = c.ask();
    // Asking again while a batch is open returns the same batch, down to the same index storage.
    EXPECT_EQ(again.indices().data(), first.indices().data());
    // Two values for a batch of seven are refused without closing it, so the step that follows can
    // still finish the same generation.
    EXPECT_TRUE(c.tell(std::vector<Fitness>(2, of(0.0))).error().is<error::FitnessCount>());
    step(c);
    // The first tell scores generation 0. The counter moves on with the next population, so two
    // finished steps leave it at 1 while the evaluations already stand at 14.
    EXPECT_EQ(c.generation(), 0u);
    // Seven is the right number of values for three genes, so what is refused here is the missing
    // ask and not the count.
    EXPECT_TRUE(c.tell(std::vector<Fitness>(7, of(0.0))).error().is<error::TellWithoutAsk>());
    step(c);
    EXPECT_EQ(c.generation(), 1u);
    EXPECT_EQ(c.evaluations(), 2 * c.population_size());
}

TEST(Cmaes, ConvergesOnTheSphere) {
    // Both covariance forms have to solve the problem: the sphere has no correlation between
    // genes, so the diagonal form loses nothing on it.
    for (bool diagonal : {false, true}) {
        Cmaes c = build(builder(5).diagonal(diagonal));
        for (int g = 0; g < 400; ++g) step(c);
        ASSERT_NE(c.best(), nullptr);
        EXPECT_LT(c.best()->fitness->value(), 1e-12) << diagonal;
    }
}

TEST(Cmaes, BestKeepsTheEarliestOfEquals) {
    Cmaes c = build(builder());
    constant_step(c);
    // The population stays in place after a tell and the next one is sampled later, so its first
    // member can still be compared with the best.
    EXPECT_EQ(c.best()->genome, c.population()[0].genome);
    EXPECT_EQ(c.last_improvement(), 0u);
    constant_step(c);
    // A new best needs a strictly better value. An equal one from a later generation replaces
    // neither the genome nor the generation of the last improvement.
    EXPECT_NE(c.best()->genome, c.population()[0].genome);
    EXPECT_EQ(c.last_improvement(), 0u);
}

// ---- criteria and restarts ---------------------------------------------------------------

TEST(Cmaes, ConstantFitnessStopsAtTheFirstEqualValues) {
    struct Case {
        std::size_t n;
        std::uint64_t generation;
        std::uint64_t evaluations;
    };
    // One gene needs a single flat generation: 4 samples, stopped in generation 0. Two genes need
    // two: 6 + 6 = 12 evaluations, stopped in generation 1.
    for (const Case c : {Case{1, 0, 4}, Case{2, 1, 12}}) {
        Cmaes cm = build(builder(c.n).restarts(RestartPolicy::Stop).seed(7));
        int tells = 0;
        // The limit on the tells turns a criterion that does not fire into a failed check and not
        // an endless loop.
        while (!cm.is_finished() && tells < 100) {
            constant_step(cm);
            ++tells;
        }
        EXPECT_EQ(cm.criterion(), Criterion::EqualFunVals) << c.n;
        EXPECT_EQ(cm.generation(), c.generation) << c.n;
        EXPECT_EQ(cm.evaluations(), c.evaluations) << c.n;
    }
}

TEST(Cmaes, IpopDoublesThePopulation) {
    Cmaes c = build(CmaesBuilder(space(1), Objective::Minimize)
                        .seed(1)
                        .population_size(10)
                        .restarts(RestartPolicy::Ipop));
    std::vector<std::uint64_t> evaluations;
    for (int g = 0; g < 5; ++g) {
        constant_step(c);
        evaluations.push_back(c.evaluations());
    }
    // With one gene each generation of equal values ends its run, so the totals grow by 10, 20,
    // 40, 80 and 160.
    EXPECT_EQ(evaluations, (std::vector<std::uint64_t>{10, 30, 70, 150, 310}));
    // Five criteria have fired but only four restarts are counted: a restart happens when the next
    // population is needed, not in the tell that raises the criterion. The last population is
    // therefore still the one of 160.
    EXPECT_EQ(c.restart_count(), 4u);
    EXPECT_EQ(c.large_population(), 160u);
    EXPECT_FALSE(c.is_finished());
}

TEST(Cmaes, IpopStopsGrowingAtAThousandTimesTheFirstPopulation) {
    Cmaes c = build(CmaesBuilder(space(1), Objective::Minimize)
                        .seed(1)
                        .population_size(2)
                        .restarts(RestartPolicy::Ipop));
    // Twelve restarts could take 2 up to 8192. Growth ends once the size has reached a thousand
    // times the first, 2000: 1024 is still below and is doubled, 2048 is not.
    for (int g = 0; g < 13; ++g) constant_step(c);
    EXPECT_EQ(c.large_population(), 2048u);
    EXPECT_EQ(c.parameters().lambda, 2048u);
}

TEST(Cmaes, BipopAlternatesByTheSpentBudgets) {
    Cmaes c = build(CmaesBuilder(space(1), Objective::Minimize)
                        .seed(4)
                        .population_size(10)
                        .initial_step(0.5)
                        .restarts(RestartPolicy::Bipop));
    constant_step(c);
    constant_step(c);
    // The first restart is large.
    EXPECT_EQ(c.evaluations(), 30u);
    EXPECT_EQ(c.large_population(), 20u);
    EXPECT_FALSE(c.small_run());
    // The first run is charged to the small budget although it is neither kind of restart. The
    // large run now in progress has not been charged yet.
    EXPECT_EQ(c.small_budget(), 10u);
    // Small budget 10 < large budget 20: a small run within [10, 10].
    constant_step(c);
    EXPECT_TRUE(c.small_run());
    EXPECT_EQ(c.large_budget(), 20u);
    // A small run takes between the first population and half the large one, here from 10 to 20 /
    // 2 = 10.
    EXPECT_EQ(c.parameters().lambda, 10u);
    // A small run draws its own starting step between a hundredth of the configured one and all of
    // it, 0.005 to 0.5.
    EXPECT_GE(c.initial_sigma(), 0.005);
    EXPECT_LE(c.initial_sigma(), 0.5);
    EXPECT_EQ(c.large_population(), 20u);
    // 20 = 20: large again, 40.
    constant_step(c);
    EXPECT_FALSE(c.small_run());
    EXPECT_EQ(c.parameters().lambda, 40u);
    // A large run goes back to the configured step; the reduced step of the small run before it
    // must not carry over.
    EXPECT_EQ(c.initial_sigma(), 0.5);
    // Small runs until they have spent as much as the large ones.
    std::uint64_t small_runs = 0;
    // At the next restart the large runs have spent 20 + 40 = 60 and the small ones 20. At 10 to
    // 20 samples each, at least two small runs are needed to catch up, and now half of the large
    // population, 20, is their upper limit.
    for (int g = 0; g < 6; ++g) {
        constant_step(c);
        if (c.small_run()) {
            ++small_runs;
            EXPECT_GE(c.parameters().lambda, 10u);
            EXPECT_LE(c.parameters().lambda, 20u);
        }
    }
    EXPECT_GT(small_runs, 0u);
}

TEST(Cmaes, NeverKeepsSamplingAfterACriterion) {
    Cmaes c = build(builder(1).restarts(RestartPolicy::Never));
    constant_step(c);
    EXPECT_EQ(c.criterion(), Criterion::EqualFunVals);
    for (int g = 0; g < 5; ++g) constant_step(c);
    EXPECT_EQ(c.criterion(), Criterion::EqualFunVals);
    EXPECT_EQ(c.restart_count(), 0u);
    EXPECT_FALSE(c.is_finished());
    // Six generations of 4 samples. Under this policy the criterion is only reported: it neither
    // ends the run nor changes the population size.
    EXPECT_EQ(c.evaluations(), 24u);
}

TEST(Cmaes, NanValuesRankLastAndNeverStopTheRun) {
    Cmaes c = build(builder(2).restarts(RestartPolicy::Stop));
    const Fitness nan = Fitness::invalid();
    for (int g = 0; g < 20; ++g) {
        int k = 0;
        // The count starts anew in each generation, so the first, third and fifth of the six
        // samples are invalid. Three valid ones remain, just as many as there are parents, so an
        // invalid sample ranked anywhere but last would be selected in place of a valid one.
        step(c, [&](const Reals& x) { return k++ % 2 == 0 ? nan : of(sphere(x)); });
    }
    ASSERT_NE(c.best(), nullptr);
    EXPECT_FALSE(std::isnan(c.best()->fitness->value()));
    EXPECT_FALSE(std::isnan(c.sigma()));
    Cmaes all_nan = build(builder(2).restarts(RestartPolicy::Stop));
    for (int g = 0; g < 3; ++g) step(all_nan, [&](const Reals&) { return nan; });
    // Two NaN values count as identical.
    EXPECT_EQ(all_nan.criterion(), Criterion::EqualFunVals);
    // Even with no usable ranking the update must leave a finite step, or sampling could not go
    // on.
    EXPECT_FALSE(std::isnan(all_nan.sigma()));
}

TEST(Cmaes, DiagonalRenewsEveryGenerationWithoutVectors) {
    Cmaes c = build(builder(4).diagonal(true));
    for (int g = 0; g < 6; ++g) {
        step(c);
        // The diagonal form has an interval of 1: there is no costly decomposition to put off, so
        // the scales are never older than the covariance.
        EXPECT_EQ(c.eigen_generation(), c.run_generation());
        EXPECT_TRUE(c.eigenvectors().empty());
        for (std::size_t j = 0; j < 4; ++j) {
            // Here the covariance is a plain list with one variance per gene, and a scale is the
            // square root of its entry. No rotation exists, hence the empty eigenvectors.
            EXPECT_EQ(c.scales()[j], std::sqrt(c.covariance()[j]));
        }
    }
}

TEST(Cmaes, MinStepBoundsSigma) {
    // Convergence on the sphere shrinks sigma, so the run is pushed against the lower limit and
    // does not just start above it.
    Cmaes c = build(builder(2).initial_step(0.2).min_step(0.1));
    for (int g = 0; g < 50; ++g) {
        step(c);
        EXPECT_GE(c.sigma(), 0.1);
    }
}

// ---- re-evaluation -----------------------------------------------------------------------

TEST(Cmaes, ReevaluationHandsOutTheSamePopulationAndRescores) {
    Cmaes c = build(builder());
    // Before the first tell there are no values to renew, so the call succeeds and changes
    // nothing.
    EXPECT_TRUE(c.reevaluate().has_value());
    EXPECT_FALSE(c.reevaluating());
    step(c);
    step(c);
    c.ask();
    // Between ask and tell a re-evaluation would leave it unclear which values the next tell
    // brings, so it is refused and the open batch stays valid.
    EXPECT_TRUE(c.reevaluate().error().is<error::ReevaluationOutOfTurn>());
    ASSERT_TRUE(c.tell(std::vector<Fitness>(c.population_size(), of(5.0))).has_value());
    ASSERT_TRUE(c.reevaluate().has_value());
    // A copy and not a reference, since it is compared after the object has moved on.
    const auto population = c.population();
    const Bytes rng = serial::encode(c.rng());
    const double sigma = c.sigma();
    auto again = c.ask();
    EXPECT_EQ(serial::encode(c.rng()), rng);
    EXPECT_EQ(serial::encode(c.population()), serial::encode(population));
    std::vector<Fitness> values;
    // Descending values make the last member the best: with seven samples they run from 100 down
    // to 94. All are far worse than the 5.0 told before.
    for (std::size_t k = 0; k < again.size(); ++k) values.push_back(of(100.0 - k));
    ASSERT_TRUE(c.tell(values).has_value());
    EXPECT_EQ(c.generation(), 2u);
    // Rescoring is not a new generation: the counter and the step stay as they were, or the same
    // samples would drive the update twice.
    EXPECT_EQ(c.sigma(), sigma);
    // The best is the population's best, though the old one was better.
    EXPECT_EQ(c.best()->fitness->value(), 100.0 - (again.size() - 1));
    EXPECT_EQ(c.last_improvement(), 2u);
    EXPECT_TRUE(c.best_history().empty());
    EXPECT_FALSE(c.reevaluating());
    step(c);
    EXPECT_EQ(c.generation(), 3u);
}

TEST(Cmaes, ReevaluationClearsOnlyTheValueCriteria) {
    Cmaes c = build(builder(1).restarts(RestartPolicy::Stop));
    constant_step(c);
    EXPECT_TRUE(c.is_finished());
    ASSERT_TRUE(c.reevaluate().has_value());
    // The criterion rested on fitness values that are about to be replaced, so it is withdrawn as
    // soon as the re-evaluation is requested.
    EXPECT_FALSE(c.is_finished());
    constant_step(c);
    // The new values are all equal again, yet rescoring does not raise the criterion: it is judged
    // on generations, not on a second look at one.
    EXPECT_FALSE(c.criterion().has_value());
    EXPECT_FALSE(c.is_finished());
}

// ---- through the engine ------------------------------------------------------------------

struct Constant final : engine::FitnessFunction<Reals> {
    engine::Value evaluate(const Reals&) const override { return engine::Value::of_score(1.0); }
};

TEST(CmaesEngine, StopEndsTheRunAsConverged) {
    engine::Engine<Reals> e(
        std::make_unique<Cmaes>(build(builder(2).restarts(RestartPolicy::Stop).seed(7))),
        std::make_unique<Constant>());
    // The generation limit is a fallback well past the expected end, so that the reason reported
    // can be told apart from it. The counts match those of the direct run with two genes above.
    e = std::move(e).stop_when(engine::stop::Stop::generations(50));
    auto out = e.run();
    ASSERT_TRUE(out.has_value()) << out.error().text();
    EXPECT_EQ(out->reason, engine::StopReason::Converged);
    EXPECT_EQ(out->generations, 1u);
    EXPECT_EQ(out->evaluations, 12u);
}

Bytes engine_bytes(CmaesBuilder&& b) {
    return continuous_support::engine_bytes(build(std::move(b)), 60);
}

TEST(CmaesEngine, SameSeedSameBitsWithAnyThreadCount) {
    // Bipop is included because its restarts draw population sizes and steps from the same stream
    // as the samples, so a draw that depended on the threads would spread through everything after
    // it.
    for (RestartPolicy r : {RestartPolicy::Never, RestartPolicy::Bipop}) {
        // Makes the builder afresh for each run, since building uses it up.
        auto make = [&] { return builder(6).population_size(40).restarts(r).seed(9); };
        Bytes many = engine_bytes(make());
        Bytes one;
        {
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
            one = engine_bytes(make());
        }
        EXPECT_EQ(serial_check::hex(one), serial_check::hex(many));
        EXPECT_EQ(engine_bytes(make()), many);
    }
}

// ---- saved state -----------------------------------------------------------------------

TEST(CmaesSaved, Forms) {
    // Saved states carry these enums as numbers, so reordering the enumerators would change the
    // meaning of existing files. These two lines fail if that happens.
    EXPECT_EQ(serial_check::hex(serial::encode(Criterion::ConditionCov)), "06");
    EXPECT_EQ(serial_check::hex(serial::encode(RestartPolicy::Stop)), "03");
    const Parameters p = Parameters::make(1, 2, false);
    Bytes b = serial::encode(p);
    // lambda 2, one weight 1.0, ..., eigen_interval, history 10 + 15.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 11),
              (Bytes{2, 1, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0}));
    EXPECT_EQ(b.back(), 25);
    Cmaes c = build(builder());
    // Saved before the first ask, when the flags are unset and the lists empty, so each of the
    // last six fields is a single zero byte.
    Bytes s = serial::encode(c);
    // ..., asked 0, candidates [], generation 0, evaluations 0, best none,
    // last_improvement 0.
    EXPECT_EQ(Bytes(s.end() - 6, s.end()), (Bytes{0, 0, 0, 0, 0, 0}));
    serial_check::round_trip(c);
}

TEST(CmaesSaved, ResumesWithTheSameDraws) {
    for (RestartPolicy r : {RestartPolicy::Never, RestartPolicy::Ipop, RestartPolicy::Bipop}) {
        for (bool diagonal : {false, true}) {
            auto make = [&] {
                return build(builder(3).population_size(6).restarts(r).diagonal(diagonal));
            };
            Cmaes whole = make();
            Cmaes part = make();
            // A coarse objective makes criteria fire and restarts happen.
            auto coarse = [](const Reals& g) { return of(std::round(sphere(g) * 4.0)); };
            for (int i = 0; i < 15; ++i) {
                step(whole, coarse);
                step(part, coarse);
            }
            ASSERT_TRUE(whole.reevaluate().has_value());
            // Saved with the re-evaluation requested but not yet asked for, so the pending flag
            // itself has to survive the round trip.
            ASSERT_TRUE(part.reevaluate().has_value());
            Cmaes back = serial_check::round_trip(part, false);
            EXPECT_TRUE(back.reevaluating());
            for (int i = 0; i < 40; ++i) {
                step(whole, coarse);
                step(back, coarse);
            }
            // The second save happens with a batch open. Both runs ask, so they stay in the same
            // state, and the step that follows finishes that batch without drawing a new one.
            back.ask();
            whole.ask();
            Cmaes asked = serial_check::round_trip(back, false);
            step(whole, coarse);
            step(asked, coarse);
            EXPECT_EQ(serial_check::hex(serial::encode(asked)),
                      serial_check::hex(serial::encode(whole)))
                << static_cast<int>(r) << diagonal;
            if (r != RestartPolicy::Never) {
                // Makes sure that restarts really took place, as the comparison would otherwise
                // pass without covering them.
                EXPECT_GT(whole.restart_count(), 0u);
            }
        }
    }
}

// Writes the fields of `c` with `edit` applied to a copy of the state's
// bytes: the reader is given a structurally valid payload whose fields no
// longer hold together.
struct Fields {
    // The members stand in the order in which encode() writes them, and fields_of() fills them by
    // position. A new field has to go into the same place in all three; two neighbours of the same
    // type that are swapped would still compile.
    Real bounds;
    std::vector<std::size_t> free;
    RestartPolicy restarts;
    bool diagonal;
    double initial_step, min_step;
    std::uint64_t population_size;
    Objective objective;
    std::uint64_t seed;
    rng::StreamRng rng;
    Parameters parameters;
    std::vector<double> mean;
    double sigma, initial_sigma;
    // For n free genes the covariance and the eigenvectors have n * n entries in the full form; in
    // the diagonal form the covariance has n and the eigenvectors are empty.
    std::vector<double> covariance, eigenvectors, scales, path_sigma, path_c;
    double decay;
    std::uint64_t run_generation, eigen_generation;
    // One entry per sample, each with one value per free gene, so both have to agree with the
    // population in length.
    std::vector<std::vector<double>> points, steps;
    std::deque<std::optional<double>> best_history;
    std::deque<bool> flat_history;
    std::optional<Criterion> criterion;
    std::uint64_t restart_count, large_population, large_budget, small_budget;
    bool small_run;
    std::uint64_t run_evaluations;
    population::Population<Reals> population;
    bool reevaluating, told, asked;
    // Indices of the samples that take part in the update, without the scored start, which has an
    // index past the samples.
    std::vector<std::size_t> candidates;
    std::uint64_t generation, evaluations;
    std::optional<individual::Individual<Reals>> best;
    std::uint64_t last_improvement;

    // Writes the fields in the order of the saved form and checks nothing, so an edited copy
    // reaches the reader just as it stands.
    Bytes encode() const {
        Bytes out;
        serial::Writer w(out);
        serial::write_all(w, bounds, free, restarts, diagonal, initial_step, min_step,
                          population_size, objective, seed, rng, parameters, mean, sigma,
                          initial_sigma, covariance, eigenvectors, scales, path_sigma, path_c,
                          decay, run_generation, eigen_generation, points, steps, best_history,
                          flat_history, criterion, restart_count, large_population, large_budget,
                          small_budget, small_run, run_evaluations, population, reevaluating,
                          told, asked, candidates, generation, evaluations, best,
                          last_improvement);
        return out;
    }
};

// Copies what the accessors show. The decay and the candidates have none and are left at 0.0 and
// empty, so the caller has to fill them in before encode() gives a state that this run could have
// saved.
Fields fields_of(const Cmaes& c) {
    std::optional<individual::Individual<Reals>> best;
    // There is no best before the first tell, and the pointer is then null.
    if (c.best()) best = *c.best();
    return Fields{c.bounds(),
                  {c.free().begin(), c.free().end()},
                  c.restarts(),
                  c.diagonal(),
                  c.initial_step(),
                  c.min_step(),
                  c.population_size(),
                  c.objective(),
                  c.seed(),
                  c.rng(),
                  c.parameters(),
                  {c.mean().begin(), c.mean().end()},
                  c.sigma(),
                  c.initial_sigma(),
                  {c.covariance().begin(), c.covariance().end()},
                  {c.eigenvectors().begin(), c.eigenvectors().end()},
                  {c.scales().begin(), c.scales().end()},
                  {c.path_sigma().begin(), c.path_sigma().end()},
                  {c.path_c().begin(), c.path_c().end()},
                  0.0,
                  c.run_generation(),
                  c.eigen_generation(),
                  c.points(),
                  c.steps(),
                  c.best_history(),
                  c.flat_history(),
                  c.criterion(),
                  c.restart_count(),
                  c.large_population(),
                  c.large_budget(),
                  c.small_budget(),
                  c.small_run(),
                  c.run_evaluations(),
                  c.population(),
                  c.reevaluating(),
                  c.told(),
                  c.asked(),
                  {},
                  c.generation(),
                  c.evaluations(),
                  best,
                  c.last_improvement()};
}

// A scored start rides along in the first generation only: saved right after
// it, a run goes on as the unbroken one, from a file of this build and from one
// that still names the start among the candidates.
TEST(CmaesSaved, AScoredStartResumesAfterTheFirstGeneration) {
    for (RestartPolicy r : {RestartPolicy::Never, RestartPolicy::Bipop}) {
        auto make = [&] {
            return build(builder(3).population_size(6).restarts(r)
                             .initial_mean(Reals({1.0, -2.0, 0.5})).score_initial_mean(true));
        };
        Cmaes whole = make();
        Cmaes part = make();
        // Six samples and the start itself, which is scored as a seventh. The step below asks
        // again and gets the same open batch.
        ASSERT_EQ(whole.ask().size(), 7u);
        step(whole);
        step(part);
        Fields named = fields_of(part);
        // The decay starts at 1 and is multiplied by (1 - c_sigma)^2 in each update; one update
        // has happened here.
        const double k = 1.0 - part.parameters().c_sigma;
        named.decay = k * k;
        named.candidates = {0, 1, 2, 3, 4, 5};
        // The fields built by hand must give the very bytes of the real state first. Only then is
        // the extra candidate added next the one difference between the two files.
        EXPECT_EQ(serial_check::hex(named.encode()), serial_check::hex(serial::encode(part)));
        // Index 6 is the start. It is accepted here because this state is the first generation
        // with a scored start; the crafted states below have none, and there the same index is
        // refused.
        named.candidates.push_back(6);
        auto old = serial_check::decode<Cmaes>(named.encode());
        ASSERT_TRUE(old.has_value()) << serial::text(old.error());
        Cmaes back = serial_check::round_trip(part, false);
        for (int i = 0; i < 30; ++i) {
            step(whole);
            step(back);
            // The extra candidate must have no effect on the update: this run has to end with the
            // same bytes as the unbroken one.
            step(*old);
        }
        EXPECT_EQ(serial_check::hex(serial::encode(back)),
                  serial_check::hex(serial::encode(whole)))
            << static_cast<int>(r);
        EXPECT_EQ(serial_check::hex(serial::encode(*old)),
                  serial_check::hex(serial::encode(whole)))
            << static_cast<int>(r);
    }
}

// Connects Cmaes to the shared suite for crafted states. The fields must describe the subject
// exactly, including the two values without an accessor, or an edit could be refused for a reason
// other than the one it names.
struct CmaesCrafted {
    using Algo = Cmaes;
    using Fields = test_cmaes::Fields;
    // Two updates and an open batch, so the paths, the covariance and the best are filled and the
    // asked flag is set.
    static Cmaes subject() {
        Cmaes c = build(builder(3).population_size(6));
        step(c);
        step(c);
        c.ask();
        return c;
    }
    // decay and candidates have no accessor: they are what this run gives.
    static Fields fields(const Cmaes& c) {
        Fields f = fields_of(c);
        f.candidates = {0, 1, 2, 3, 4, 5};
        // The decay after two updates of this run.
        const double k = 1.0 - c.parameters().c_sigma;
        // Grouped as two successive updates would multiply, from 1.0 outwards, because another
        // grouping could round to a different last bit.
        f.decay = k * k * (k * k * 1.0);
        return f;
    }
    static Bytes encode(const Cmaes&, const Fields& f) { return f.encode(); }
    static std::vector<FieldEdit<Fields>> refused() {
        // Each edit breaks one rule between fields while the bytes stay readable. Some limits come
        // from the subject: with three genes four flat generations are too many, with six samples
        // index 6 is out of range, and a minimum step of 0.5 is above the initial 0.3. The
        // parameters are not free either: they must be those that follow from gene count, lambda
        // and form, so valid sets for 8 samples or for a diagonal are refused too.
        return {
            {"free list not the space's", [](Fields& f) { f.free = {0, 1}; }},
            {"free list reordered", [](Fields& f) { f.free = {0, 2, 1}; }},
            {"step 0", [](Fields& f) { f.initial_step = 0.0; }},
            {"a member outside the bounds",
             [](Fields& f) { f.population.individuals[1].genome.genes[0] = 1e9; }},
            {"the best outside", [](Fields& f) { f.best->genome.genes[2] = -1e9; }},
            {"min step above step", [](Fields& f) { f.min_step = 0.5; }},
            {"population size 1", [](Fields& f) { f.population_size = 1; }},
            {"parameters of another lambda",
             [](Fields& f) { f.parameters = Parameters::make(3, 8, false); }},
            {"parameters for a diagonal", [](Fields& f) { f.parameters = Parameters::make(3, 6, true); }},
            {"a weight changed", [](Fields& f) { f.parameters.weights[0] = 2.0; }},
            {"short mean", [](Fields& f) { f.mean.pop_back(); }},
            {"short covariance", [](Fields& f) { f.covariance.pop_back(); }},
            {"no eigenvectors", [](Fields& f) { f.eigenvectors.clear(); }},
            {"short scales", [](Fields& f) { f.scales.pop_back(); }},
            {"long path", [](Fields& f) { f.path_c.push_back(0.0); }},
            {"NaN sigma", [](Fields& f) { f.sigma = std::nan(""); }},
            {"negative sigma", [](Fields& f) { f.sigma = -1.0; }},
            {"decomposed in the future", [](Fields& f) { f.eigen_generation = f.run_generation + 1; }},
            {"one point short", [](Fields& f) { f.points.pop_back(); }},
            {"a short step", [](Fields& f) { f.steps[2].pop_back(); }},
            {"a short genome", [](Fields& f) { f.population[1].genome.genes.pop_back(); }},
            {"one individual short", [](Fields& f) { f.population.individuals.pop_back(); }},
            {"flat history too long", [](Fields& f) { f.flat_history.assign(4, true); }},
            {"candidate out of range", [](Fields& f) { f.candidates[5] = 6; }},
            {"candidates short", [](Fields& f) { f.candidates.pop_back(); }},
            {"a candidate past the samples", [](Fields& f) { f.candidates.push_back(6); }},
            {"told without a best", [](Fields& f) { f.best.reset(); }},
            {"re-evaluating before a tell",
             [](Fields& f) {
                 // The best is removed along with the told flag, so that the state is otherwise
                 // that of a run before its first tell and the re-evaluation is the part that does
                 // not fit.
                 f.told = false;
                 f.best.reset();
                 f.reevaluating = true;
             }},
            {"large population below the first", [](Fields& f) { f.large_population = 5; }},
        };
    }
    static void more(const Cmaes&) {}
};

INSTANTIATE_TYPED_TEST_SUITE_P(Cmaes, CraftedState, CmaesCrafted);

TEST(CmaesSaved, FuzzedStatesGiveErrorsOnly) {
    // Three shapes of state are used: between batches with restart budgets in play, with a batch
    // open, and the diagonal form with its empty eigenvectors.
    Cmaes c = build(builder(2).restarts(RestartPolicy::Bipop));
    for (int i = 0; i < 4; ++i) step(c);
    serial_check::fuzz<Cmaes>(serial::encode(c), 31, 2000);
    c.ask();
    serial_check::fuzz<Cmaes>(serial::encode(c), 32, 2000);
    Cmaes d = build(builder(2).diagonal(true));
    step(d);
    serial_check::fuzz<Cmaes>(serial::encode(d), 33, 2000);
}

}  // namespace

}  // namespace test_cmaes
