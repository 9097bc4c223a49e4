// The mirrored-sampling gradient strategy: builder and optimizer checks,
// sampling, rank weights and the step, re-evaluation, the control setters,
// parallel sampling with any thread count, and the saved state with its
// read-back checks.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "methods/open_es/algorithm.hpp"
#include "engine/engine.hpp"
#include "continuous_support.hpp"
#include "crafted_check.hpp"
#include "serial_check.hpp"

namespace test_open_es {

namespace {

using namespace brenvald;
using algorithm::open_es::OpenEs;
using algorithm::open_es::OpenEsBuilder;
using algorithm::open_es::Optimizer;
using fitness::Fitness;
using fitness::Objective;
using genome::real::Real;
using genome::real::Reals;
namespace optimizer = algorithm::open_es::optimizer;
using serial_check::Bytes;
using continuous_support::error_text;
using continuous_support::of;
using continuous_support::space;
using continuous_support::Sphere;
using continuous_support::sphere;
using continuous_support::step;

// A valid minimizing builder that the cases change by chaining setters. With the defaults it gives
// 10 samples, 3 genes and seed 4; an even lambda is needed, so a test that passes 51 or 0 does so
// to be refused.
OpenEsBuilder builder(std::uint64_t lambda = 10, std::size_t n = 3) {
    return OpenEsBuilder(space(n), Objective::Minimize).population_size(lambda).seed(4);
}

// Takes the builder as an rvalue because build() is called on it as one, so a test that needs two
// equal strategies makes two builders.
OpenEs build(OpenEsBuilder&& b) { return proven(std::move(b).build(), "open_es"); }

// Several cases break two settings at once, and the expected text names the one checked first.
// Read together they fix the order: population size, sigma, optimizer, weight decay, initial mean.
// Within Adam, beta1 comes before beta2: beta1 NaN with beta2 2.0 reports beta1.
TEST(OpenEsBuilder, ChecksInOrderWithTheirTexts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::function<OpenEsBuilder()> make;
        std::string expected;
    };
    // 51 is refused for being odd, while 16777218 is the first even number above 2^24, so it
    // passes the parity check and reaches the upper limit.
    const std::vector<Case> cases{
        {"no size", [] { return OpenEsBuilder(space(), Objective::Minimize).sigma(0); },
         "missing setting `population_size`"},
        {"odd", [] { return builder(51).sigma(0); },
         "invalid setting `population_size`: must be even and at least 2 (mirrored pairs), got 51"},
        {"zero", [] { return builder(0); },
         "invalid setting `population_size`: must be even and at least 2 (mirrored pairs), got 0"},
        {"above 2^24", [] { return builder(16777218); },
         "invalid setting `population_size`: must be at most 16777216 (2^24), got 16777218"},
        {"sigma 0", [] { return builder().sigma(0).weight_decay(-1); },
         "invalid setting `sigma`: must be greater than 0 and finite, got 0"},
        {"sigma inf", [inf] { return builder().sigma(inf); },
         "invalid setting `sigma`: must be greater than 0 and finite, got inf"},
        {"rate 0", [] { return builder().optimizer(optimizer::Sgd{0.0, 0.5}).weight_decay(-1); },
         "invalid setting `optimizer`: the learning rate must be greater than 0 and finite, got 0"},
        {"momentum 1", [] { return builder().optimizer(optimizer::Sgd{0.1, 1.0}); },
         "invalid setting `optimizer`: momentum must be in 0..1, got 1"},
        {"beta1 NaN", [nan] { return builder().optimizer(optimizer::Adam{0.1, nan, 2.0}); },
         "invalid setting `optimizer`: beta1 must be in 0..1, got NaN"},
        {"beta2 1", [] { return builder().optimizer(optimizer::Adam{0.1, 0.9, 1.0}); },
         "invalid setting `optimizer`: beta2 must be in 0..1, got 1"},
        {"weight decay", [] { return builder().weight_decay(-0.5).initial_mean(Reals({0.5})); },
         "invalid setting `weight_decay`: must be 0 or more and finite, got -0.5"},
        {"mean of the wrong length", [] { return builder().initial_mean(Reals({0.5})); },
         "invalid genome: expected 3 genes, got 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_text(c.make()), c.expected) << c.name;
    // Negative zero compares equal to 0, so "0 or more" must accept it; a check on the sign bit
    // would refuse it.
    EXPECT_EQ(error_text(builder().weight_decay(-0.0)), "built");
}

TEST(OpenEsBuilder, Defaults) {
    OpenEs es = build(builder());
    EXPECT_EQ(es.sigma(), 0.02);
    EXPECT_EQ(es.optimizer(), Optimizer(optimizer::Adam{0.01, 0.9, 0.999}));
    EXPECT_EQ(es.weight_decay(), 0.0);
    EXPECT_FALSE(es.evaluate_mean());
    // Adam keeps two values per gene, hence 3 and 3. Both vectors start at zero and both powers at
    // 1, as the bytes in the Forms test show for one gene.
    EXPECT_EQ(es.moments(), algorithm::first_order::Moments::with(3, 3));
    EXPECT_EQ(es.ask().size(), 10u);
    // Evaluating the mean adds one candidate to the 10 samples.
    EXPECT_EQ(build(builder().evaluate_mean(true)).ask().size(), 11u);
    // With no initial mean, the mean is the first thing drawn from the seed's generator. Drawing
    // the noises before it would change the mean for a given seed and fail this comparison.
    auto rng = rng::StreamRng::seed_from_u64(4);
    EXPECT_EQ(Reals(std::vector<double>(es.mean().begin(), es.mean().end())),
              space().random_genome(rng));
}

TEST(OpenEs, MirroredSamplesAroundTheMean) {
    // The third gene sits 0.01 below the upper bound of 5. One unit of noise moves a gene by 10 *
    // 0.02 = 0.2, so noise above 0.05 clamps the plus sample and noise below -0.05 clamps the
    // minus one.
    OpenEs es = build(builder(4).initial_mean(Reals({0, 1, 4.99})));
    const auto& pop = es.population();
    // One noise row serves two samples: row k makes members 2k (plus) and 2k + 1 (minus), so 4
    // samples need 2 rows.
    for (std::size_t k = 0; k < 2; ++k) {
        for (std::size_t i = 0; i < 3; ++i) {
            const double e = es.noises()[k][i];
            const double m = es.mean()[i];
            // The comparison is exact, so the grouping matters: width times sigma first, then the
            // noise, then the mean. Another grouping may round differently in the last bit.
            EXPECT_EQ(pop[2 * k].genome[i], std::min(5.0, std::max(-5.0, (10.0 * 0.02) * e + m)));
            EXPECT_EQ(pop[2 * k + 1].genome[i], std::min(5.0, std::max(-5.0, (10.0 * -0.02) * e + m)));
        }
    }
}

TEST(OpenEs, OnePairStepsAlongTheBetterNoise) {
    // sgd, momentum 0: the mean moves by rate * g * width with
    // g = +-eps / (2 sigma).
    Real unit = proven(Real::uniform(1, {0.0, 1.0}), "unit");
    OpenEs es = build(OpenEsBuilder(unit, Objective::Minimize)
                          .population_size(2)
                          .initial_mean(Reals({0.5}))
                          .optimizer(optimizer::Sgd{1e-4, 0.0})
                          .seed(9));
    // The noise and the plus sample are read before the step, because a later sampling replaces
    // both.
    const double eps = es.noises()[0][0];
    const double p0 = es.population()[0].genome[0];
    step(es, [](const Reals&) { return of(1.0); });
    // Ties rank the plus sample first.
    EXPECT_EQ(es.mean()[0], 1e-4 * ((1.0 * eps) * (1.0 / (2.0 * 0.02))) + 0.5);
    // The plus sample lies 0.02 * eps from the mean, and the step is 1e-4 * eps / 0.04 = 0.0025 *
    // eps. The mean therefore covers 0.0025 / 0.02 = 0.125 of that distance. The tolerance allows
    // for rounding in p0.
    EXPECT_NEAR(es.mean()[0], 0.5 + 0.125 * (p0 - 0.5), 1e-15);
    auto c = es.ask();
    // Mirrored samples cancel around their centre, so the average of the new pair gives back the
    // moved mean as long as neither is clamped.
    EXPECT_NEAR((c.genome(0)[0] + c.genome(1)[0]) / 2.0, es.mean()[0], 1e-15);
    // The minus sample better: the step goes the other way.
    OpenEs other = build(OpenEsBuilder(unit, Objective::Minimize)
                             .population_size(2)
                             .initial_mean(Reals({0.5}))
                             .optimizer(optimizer::Sgd{1e-4, 0.0})
                             .seed(9));
    // Counts evaluations and relies on the plus sample being scored first: it gets 2.0 and the
    // minus sample 1.0, so the minus one wins when minimizing. The seed is the same as before, so
    // eps still holds for this strategy.
    int k = 0;
    step(other, [&](const Reals&) { return of(k++ == 0 ? 2.0 : 1.0); });
    EXPECT_EQ(other.mean()[0], 1e-4 * ((-1.0 * eps) * (1.0 / (2.0 * 0.02))) + 0.5);
}

TEST(OpenEs, ConvergesOnTheSphereWithAdamAndSgd) {
    for (Optimizer o : {Optimizer(optimizer::Adam{0.05, 0.9, 0.999}), Optimizer(optimizer::Sgd{0.05, 0.9})}) {
        OpenEs es = build(builder(40).optimizer(o).sigma(0.05));
        for (int g = 0; g < 400; ++g) step(es);
        // Tests the best value found over the run, not the last population. The printed index
        // tells which optimizer failed.
        EXPECT_LT(es.best()->fitness->value(), 0.05) << o.index();
    }
}

// The third fitness belongs to the mean. It is the lowest, so the mean becomes the best, yet the
// step still comes from the pair: the two ties rank the plus sample first and the mean moves along
// its noise.
TEST(OpenEs, TheMeanCanBeBestButHasNoWeight) {
    OpenEs es = build(builder(2).evaluate_mean(true).optimizer(optimizer::Sgd{0.1, 0.0}));
    // Copied before tell, which moves the mean; the best genome must be the mean that was scored,
    // not the new one.
    const std::vector<double> before(es.mean().begin(), es.mean().end());
    es.ask();
    ASSERT_TRUE(es.tell(std::vector<Fitness>{of(1), of(1), of(0)}).has_value());
    EXPECT_EQ(es.best()->genome.genes, before);
    EXPECT_NE(std::vector<double>(es.mean().begin(), es.mean().end()), before);
}

TEST(OpenEs, ReevaluationAsksTheSamePopulationAndResetsTheBest) {
    OpenEs es = build(builder(4));
    // Before the first step there are no scores to renew, so the request succeeds but leaves
    // rescoring off.
    EXPECT_TRUE(es.reevaluate().has_value());
    EXPECT_FALSE(es.rescoring());
    step(es);
    step(es);
    ASSERT_TRUE(es.reevaluate().has_value());
    // The population is kept as bytes so that the check after ask shows it was handed out again
    // and not sampled anew.
    const Bytes population = serial::encode(es.population());
    const std::vector<double> mean(es.mean().begin(), es.mean().end());
    es.ask();
    // Between ask and tell a new request is refused, since the candidates are already out.
    EXPECT_TRUE(es.reevaluate().error().is<error::ReevaluationOutOfTurn>());
    EXPECT_EQ(serial::encode(es.population()), population);
    // The new scores replace the old best even if an earlier step found a value below 40. A
    // rescoring tell leaves the generation and the mean alone; the two steps before it account for
    // generation 1, because the first step stays at 0.
    ASSERT_TRUE(es.tell(std::vector<Fitness>{of(50), of(40), of(60), of(70)}).has_value());
    EXPECT_EQ(es.best()->fitness->value(), 40.0);
    EXPECT_EQ(es.generation(), 1u);
    EXPECT_EQ(es.last_improvement(), 1u);
    EXPECT_EQ(std::vector<double>(es.mean().begin(), es.mean().end()), mean);
    step(es);
    EXPECT_EQ(es.generation(), 2u);
}

TEST(OpenEs, ControlSetters) {
    OpenEs es = build(builder());
    EXPECT_EQ(es.set_sigma(0).error().text(),
              "invalid setting `sigma`: must be greater than 0 and finite, got 0");
    EXPECT_EQ(es.set_learning_rate(0).error().text(),
              "invalid setting `optimizer`: the learning rate must be greater than 0 and finite, got 0");
    // A refused setter must leave the old value in place, here both defaults.
    EXPECT_EQ(es.sigma(), 0.02);
    EXPECT_EQ(es.optimizer().learning_rate(), 0.01);
    ASSERT_TRUE(es.set_sigma(0.05).has_value());
    ASSERT_TRUE(es.set_learning_rate(0.2).has_value());
    EXPECT_EQ(es.sigma(), 0.05);
    EXPECT_EQ(es.optimizer().learning_rate(), 0.2);
}

TEST(OpenEs, FirstCyclesAndTellChecks) {
    OpenEs es = build(builder());
    const Bytes rng = serial::encode(es.rng());
    auto first = es.ask();
    // A second ask hands back the same index storage and draws nothing, so repeating an ask can't
    // shift the random sequence.
    EXPECT_EQ(es.ask().indices().data(), first.indices().data());
    EXPECT_EQ(serial::encode(es.rng()), rng);
    EXPECT_TRUE(es.tell(std::vector<Fitness>(3, of(0))).error().is<error::FitnessCount>());
    step(es);
    // The first tell leaves the generation at 0 and only sets stepped(); from the second on it
    // counts up.
    EXPECT_EQ(es.generation(), 0u);
    EXPECT_TRUE(es.stepped());
    // Ten is the right count here, so the missing ask is the one reason left to refuse.
    EXPECT_TRUE(es.tell(std::vector<Fitness>(10, of(0))).error().is<error::TellWithoutAsk>());
    step(es);
    EXPECT_EQ(es.generation(), 1u);
}

TEST(OpenEs, ParallelSamplingUsesTheGenerationStream) {
    OpenEs es = build(builder().parallel_breeding(true));
    // A copy, because the later asks refill the noises.
    const auto first = es.noises();
    const Bytes rng = serial::encode(es.rng());
    step(es);
    es.ask();
    // The builder's sampling and the one after the first step share
    // generation 0.
    EXPECT_EQ(es.noises(), first);
    // Parallel sampling takes its numbers from a stream tied to the generation and leaves the
    // strategy's own generator where it was.
    EXPECT_EQ(serial::encode(es.rng()), rng);
    // This step takes the generation from 0 to 1, so the next sampling uses another stream.
    step(es);
    es.ask();
    EXPECT_NE(es.noises(), first);
}

// ---- through the engine ------------------------------------------------------------------

Bytes engine_bytes(OpenEsBuilder&& b) {
    return continuous_support::engine_bytes(build(std::move(b)), 30);
}

TEST(OpenEsEngine, SameSeedSameBitsWithAnyThreadCount) {
    for (bool parallel : {false, true}) {
        // Makes a fresh builder for each run, since engine_bytes consumes the one it gets.
        auto make = [&] { return builder(64, 20).parallel_breeding(parallel).evaluate_mean(true); };
        Bytes many = engine_bytes(make());
        Bytes one;
        {
            // The limit holds only while this object lives, so the block ends it before the next
            // pass of the loop runs with many threads again. Each breeding mode is compared with
            // itself, not with the other.
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
            one = engine_bytes(make());
        }
        EXPECT_EQ(serial_check::hex(one), serial_check::hex(many)) << parallel;
    }
}

// ---- saved state -----------------------------------------------------------------------

TEST(OpenEsSaved, Forms) {
    // The variant index comes first, 00 for Sgd, then the learning rate 1.0 and the momentum 0.5
    // as little-endian doubles.
    EXPECT_EQ(serial_check::hex(serial::encode(Optimizer(optimizer::Sgd{1.0, 0.5}))),
              "00 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 E0 3F");
    // A length of 1 with one zero, a length of 0, then the two powers, which start at 1.
    EXPECT_EQ(serial_check::hex(serial::encode(algorithm::first_order::Moments::with(1, 0))),
              "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 F0 3F");
    serial_check::round_trip(build(builder()));
}

// One strategy runs straight through while its twin is saved and read back at two awkward points,
// first with a re-evaluation requested and then with an ask open. Equal bytes at the end show that
// no state was lost on the way.
TEST(OpenEsSaved, ResumesWithTheSameDraws) {
    for (bool adam : {false, true}) {
        auto make = [&] {
            return build(builder(6).weight_decay(0.01).optimizer(
                adam ? Optimizer(optimizer::Adam{}) : Optimizer(optimizer::Sgd{0.1, 0.5})));
        };
        OpenEs whole = make();
        OpenEs part = make();
        for (int i = 0; i < 5; ++i) {
            step(whole);
            step(part);
        }
        ASSERT_TRUE(whole.reevaluate().has_value());
        ASSERT_TRUE(part.reevaluate().has_value());
        OpenEs back = serial_check::round_trip(part, false);
        whole.ask();
        back.ask();
        // Saved between ask and tell, so the open ask and its pending candidates must survive for
        // the steps below to match.
        OpenEs asked = serial_check::round_trip(back, false);
        for (int i = 0; i < 6; ++i) {
            step(whole);
            step(asked);
        }
        EXPECT_EQ(serial_check::hex(serial::encode(asked)), serial_check::hex(serial::encode(whole)));
    }
}

// Gives the shared crafted-state tests a valid strategy, an editable copy of its fields, a writer
// for that copy and a list of edits that reading must refuse.
struct OpenEsCrafted {
    using Algo = OpenEs;
    struct F {
        std::uint64_t population_size;
        double sigma;
        Optimizer optimizer;
        double weight_decay;
        bool evaluate_mean;
        std::vector<double> mean;
        algorithm::first_order::Moments moments;
        std::vector<std::vector<double>> noises;
        std::vector<individual::Individual<Reals>> population;
        bool rescore, stepped, asked;
        std::vector<std::size_t> pending;
        std::optional<individual::Individual<Reals>> best;
    };
    using Fields = F;
    // Stepped once and then asked, so a best exists, the moments have been updated and pending
    // isn't empty; the edits below need all three.
    static OpenEs subject() {
        OpenEs es = build(builder(4, 2));
        step(es);
        es.ask();
        return es;
    }
    // Filled by position, so the values must follow the order of the members in F. The best is
    // dereferenced without a test, which holds because subject() has stepped.
    static F fields(const OpenEs& es) {
        return F{es.population_size(),
                 es.sigma(),
                 es.optimizer(),
                 es.weight_decay(),
                 es.evaluate_mean(),
                 {es.mean().begin(), es.mean().end()},
                 es.moments(),
                 es.noises(),
                 es.population().individuals,
                 es.rescoring(),
                 es.stepped(),
                 es.asked(),
                 {es.pending().begin(), es.pending().end()},
                 *es.best()};
    }
    // Must write the fields in the order of the saved form, which has no names or tags. Fields
    // missing from F come from the strategy unchanged, so an edit shows up alone in the bytes.
    static Bytes encode(const OpenEs& es, const F& f) {
        Bytes out;
        serial::Writer w(out);
        serial::write_all(w, es.real(), f.population_size, f.sigma, f.optimizer, f.weight_decay,
                          f.evaluate_mean, es.parallel_breeding(), es.objective(), es.seed(),
                          es.rng(), f.mean, f.moments, f.noises, f.population, f.rescore,
                          f.stepped, f.asked, f.pending, es.generation(), es.evaluations(), f.best,
                          es.last_improvement());
        return out;
    }
    // Each edit breaks one rule of a state with 4 samples, 2 genes and 2 noise rows. Turning
    // evaluate_mean on, for example, calls for a fifth candidate that the population lacks, and a
    // mean gene of 9 lies above the bound of 5.
    static std::vector<FieldEdit<F>> refused() {
        return {
            {"odd size", [](F& f) { f.population_size = 3; }},
            {"a member outside the bounds", [](F& f) { f.population[1].genome.genes[0] = 1e9; }},
            {"the best outside", [](F& f) { f.best->genome.genes[0] = -1e9; }},
            {"sigma 0", [](F& f) { f.sigma = 0; }},
            {"beta2 1", [](F& f) { f.optimizer = optimizer::Adam{0.01, 0.9, 1.0}; }},
            {"negative decay", [](F& f) { f.weight_decay = -1; }},
            {"mean outside", [](F& f) { f.mean[0] = 9; }},
            {"mean short", [](F& f) { f.mean.pop_back(); }},
            {"moments short", [](F& f) { f.moments.second.pop_back(); }},
            {"power above 1", [](F& f) { f.moments.beta1_power = 2; }},
            {"a noise short", [](F& f) { f.noises[1].pop_back(); }},
            {"noises short", [](F& f) { f.noises.pop_back(); }},
            {"mean candidate missing", [](F& f) { f.evaluate_mean = true; }},
            {"a genome short", [](F& f) { f.population[0].genome.genes.pop_back(); }},
            {"pending short", [](F& f) { f.pending.pop_back(); }},
            {"stepped without a best", [](F& f) { f.best.reset(); }},
        };
    }
    static void more(const OpenEs&) {}
};

INSTANTIATE_TYPED_TEST_SUITE_P(OpenEs, CraftedState, OpenEsCrafted);

TEST(OpenEsSaved, FuzzedStatesGiveErrorsOnly) {
    OpenEs es = build(builder(4, 2).evaluate_mean(true));
    for (int i = 0; i < 3; ++i) step(es);
    // Fuzzed twice, here with no ask open and below with one, because the pending candidates
    // differ between the two states.
    serial_check::fuzz<OpenEs>(serial::encode(es), 61, 2000);
    es.ask();
    serial_check::fuzz<OpenEs>(serial::encode(es), 62, 2000);
}

}  // namespace

}  // namespace test_open_es
