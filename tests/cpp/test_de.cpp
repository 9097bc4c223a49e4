// Differential evolution: builder checks and their order, breeding and its
// draws, selection with success weights, JADE and SHADE adaptation, the
// linear reduction, stagnation restarts, migration, re-evaluation, the
// setters, determinism over thread counts, and the saved state with its
// read-back checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "methods/de/algorithm.hpp"
#include "methods/de/integer.hpp"
#include "continuous_support.hpp"
#include "crafted_check.hpp"
#include "engine/engine.hpp"
#include "parallel.hpp"
#include "serial_check.hpp"

namespace test_de {

namespace {

using namespace brenvald;
using namespace brenvald::algorithm::de;
using fitness::Fitness;
using fitness::Objective;
using genome::real::Real;
using genome::real::Reals;
using serial_check::Bytes;
using continuous_support::error_text;
using continuous_support::of;
using continuous_support::space;
using continuous_support::step;
using Ind = individual::Individual<Reals>;

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// The base for nearly all tests: ten individuals, three genes in a box from -5 to 5, minimizing,
// seed 2. Tests chain further settings onto it, and a later call such as seed(3) replaces the
// value given here.
DeBuilder builder(std::uint64_t n = 10, std::size_t genes = 3) {
    return DeBuilder(space(genes), Objective::Minimize).population_size(n).seed(2);
}

// Unwraps the built algorithm, so it fits only settings that are expected to pass the checks.
// Tests of refused settings go through error_text() or look at build() directly.
De build(DeBuilder&& b) { return proven(std::move(b).build(), "de"); }

// The first number is the objective value, the second the constraint violation.
Fitness constrained(double v, double c) { return proven(Fitness::constrained(v, c), "fitness"); }

// Tells the given values to the candidates of one ask.
void tell(De& de, const std::vector<Fitness>& values) {
    // The ask has to come first, because a tell without an open ask is refused. The candidates are
    // ignored: the caller fixes the values by position.
    de.ask();
    ASSERT_TRUE(de.tell(values).has_value());
}

TEST(DeBuilder, ChecksInOrderWithTheirTexts) {
    struct Case {
        const char* name;
        std::function<DeBuilder()> make;
        std::string expected;
    };
    // Several cases break two settings at once to pin the order of the checks. The first has 3
    // individuals and also p = 0, and the population size has to be the one reported.
    const std::vector<Case> cases{
        {"3 individuals", [] { return builder(3).strategy(CurrentToPBest{0, 1}); },
         "invalid setting `population_size`: differential evolution needs at least 4 "
         "individuals, got 3"},
        {"4 individuals", [] { return builder(4); }, "built"},
        {"above 2^24", [] { return builder(16777217).strategy(CurrentToPBest{0, 1}); },
         "invalid setting `population_size`: must be at most 16777216 (2^24), got 16777217"},
        {"p 0", [] { return builder().strategy(CurrentToPBest{0, -1}).control(Fixed{0, 0}); },
         "invalid setting `p`: must be greater than 0 and at most 1, got 0"},
        {"p NaN", [] { return builder().strategy(CurrentToPBest{NaN, 1}); },
         "invalid setting `p`: must be greater than 0 and at most 1, got NaN"},
        {"p 1", [] { return builder().strategy(CurrentToPBest{1, 1}); }, "built"},
        {"max_p 1.5", [] { return builder().strategy(CurrentToPBestRandomP{1.5, 1}); },
         "invalid setting `max_p`: must be greater than 0 and at most 1, got 1.5"},
        {"archive -0", [] { return builder().strategy(CurrentToPBest{0.1, -0.0}); }, "built"},
        {"archive -1e-300",
         [] { return builder().strategy(CurrentToPBest{0.1, -1e-300}).control(Fixed{0, 0}); },
         "invalid setting `archive`: must be 0 or more and finite, got -0." +
             std::string(299, '0') + "1"},
        {"archive inf", [] { return builder().strategy(CurrentToPBestRandomP{0.2, Inf}); },
         "invalid setting `archive`: must be 0 or more and finite, got inf"},
        {"archive NaN", [] { return builder().strategy(CurrentToPBest{0.2, NaN}); },
         "invalid setting `archive`: must be 0 or more and finite, got NaN"},
        {"archive beyond 2^24 genomes", [] { return builder().strategy(CurrentToPBest{0.2, 2e6}); },
         "invalid setting `archive`: must keep the archive at most 16777216 (2^24) genomes, got "
         "2000000 for 10 individuals"},
        {"rand1", [] { return builder().strategy(Rand1{}); }, "built"},
        {"best1", [] { return builder().strategy(Best1{}); }, "built"},
        {"f 0", [] { return builder().control(Fixed{0, 2}); },
         "invalid setting `f`: must be greater than 0 and at most 2, got 0"},
        {"f 2.5", [] { return builder().control(Fixed{2.5, 0.5}); },
         "invalid setting `f`: must be greater than 0 and at most 2, got 2.5"},
        {"cr 1.5", [] { return builder().control(Fixed{0.5, 1.5}); },
         "invalid setting `cr`: must be between 0 and 1, got 1.5"},
        {"cr NaN", [] { return builder().control(Dither{0.5, 1, NaN}); },
         "invalid setting `cr`: must be between 0 and 1, got NaN"},
        {"dither 2 2", [] { return builder().control(Dither{2, 2, 0.5}); }, "built"},
        {"dither 0 1", [] { return builder().control(Dither{0, 1, 0.5}); },
         "invalid setting `f`: must be 0 < min_f <= max_f <= 2, got 0 and 1"},
        {"dither 0.9 0.5", [] { return builder().control(Dither{0.9, 0.5, 7}); },
         "invalid setting `f`: must be 0 < min_f <= max_f <= 2, got 0.9 and 0.5"},
        {"jade 0", [] { return builder().control(Jade{0}); },
         "invalid setting `c`: must be greater than 0 and at most 1, got 0"},
        {"jade 1", [] { return builder().control(Jade{1}); }, "built"},
        {"shade 0", [] { return builder().control(Shade{0}).linear_reduction(3, 0); },
         "invalid setting `memory`: must be at least 1"},
        {"shade 1", [] { return builder().control(Shade{1}); }, "built"},
        {"shade 2^24+1", [] { return builder().control(Shade{16777217}); },
         "invalid setting `memory`: must be at most 16777216 (2^24), got 16777217"},
        {"reduction 4 of 4", [] { return builder(4).linear_reduction(4, 1); }, "built"},
        {"reduction 5 of 4", [] { return builder(4).linear_reduction(5, 1).restarts(OnStagnation{-1, 0}); },
         "invalid setting `linear_reduction`: the minimum size must be between 4 and the "
         "population size 4, and the evaluations at least 1; got 5 and 1"},
        {"reduction over 0", [] { return builder(10).linear_reduction(4, 0); },
         "invalid setting `linear_reduction`: the minimum size must be between 4 and the "
         "population size 10, and the evaluations at least 1; got 4 and 0"},
        {"restarts 0 1", [] { return builder().restarts(OnStagnation{0, 1}); }, "built"},
        {"restarts inf",
         [] { return builder().restarts(OnStagnation{Inf, 1}).initial_genomes(std::vector<Reals>(11)); },
         "invalid setting `restarts`: the tolerance must be 0 or more and finite, and the "
         "patience at least 1; got inf and 1"},
        {"restarts patience 0", [] { return builder().restarts(OnStagnation{0, 0}); },
         "invalid setting `restarts`: the tolerance must be 0 or more and finite, and the "
         "patience at least 1; got 0 and 0"},
        {"collapse 0", [] { return builder().collapse_restart(0); }, "built"},
        {"collapse below 0", [] { return builder().collapse_restart(-1e-9); },
         "invalid setting `collapse_restart`: must be 0 or more and below 1, got -0.000000001"},
        {"collapse 1", [] { return builder().collapse_restart(1); },
         "invalid setting `collapse_restart`: must be 0 or more and below 1, got 1"},
        {"collapse nan", [] { return builder().collapse_restart(NaN); },
         "invalid setting `collapse_restart`: must be 0 or more and below 1, got NaN"},
        {"low cr 0", [] { return builder().low_cr_share(0); }, "built"},
        {"low cr 1", [] { return builder().low_cr_share(1); }, "built"},
        {"low cr above 1", [] { return builder().low_cr_share(1.5); },
         "invalid setting `low_cr_share`: must be between 0 and 1, got 1.5"},
        {"low cr nan", [] { return builder().low_cr_share(NaN); },
         "invalid setting `low_cr_share`: must be between 0 and 1, got NaN"},
        {"exponent 1", [] { return builder(10).linear_reduction(4, 100).reduction_exponent(1); },
         "built"},
        {"exponent 0.25",
         [] { return builder(10).linear_reduction(4, 100).reduction_exponent(0.25); }, "built"},
        {"exponent 0", [] { return builder(10).linear_reduction(4, 100).reduction_exponent(0); },
         "invalid setting `reduction_exponent`: must be above 0 and at most 1, got 0"},
        {"exponent above 1",
         [] { return builder(10).linear_reduction(4, 100).reduction_exponent(1.5); },
         "invalid setting `reduction_exponent`: must be above 0 and at most 1, got 1.5"},
        {"exponent nan",
         [] { return builder(10).linear_reduction(4, 100).reduction_exponent(NaN); },
         "invalid setting `reduction_exponent`: must be above 0 and at most 1, got NaN"},
        {"p_end 0", [] { return builder(10).linear_reduction(4, 100).p_end(0); },
         "invalid setting `p_end`: must be above 0 and at most 1, got 0"},
        {"p_end 1",
         [] {
             // The upper end 1 is allowed, and p_end may lie above the strategy's own p, here 0.5.
             // The strategy is set because p_end is refused for one that has no p.
             return builder(10).linear_reduction(4, 100).strategy(CurrentToPBest{0.5, 1}).p_end(1);
         },
         "built"},
        {"p_end NaN", [] { return builder(10).linear_reduction(4, 100).p_end(NaN); },
         "invalid setting `p_end`: must be above 0 and at most 1, got NaN"},
        {"p_end without a reduction", [] { return builder(10).p_end(0.1); },
         "invalid setting `p_end`: shapes p over the population's shrinking (l_shade), which "
         "is not set"},
        {"p_end with rand/1",
         [] { return builder(10).linear_reduction(4, 100).strategy(Rand1{}).p_end(0.1); },
         "invalid setting `p_end`: shapes the p of a current-to-pbest strategy, which is not "
         "the one set"},
        {"exponent without a reduction", [] { return builder(10).reduction_exponent(0.5); },
         "invalid setting `reduction_exponent`: shapes the population's shrinking (l_shade), "
         "which is not set"},
        {"too many genomes", [] { return builder(4).initial_genomes(std::vector<Reals>(5)); },
         "invalid setting `initial_genomes`: at most the population size 4, got 5"},
    };
    // For a builder that passes every check, error_text() gives the word "built", so accepted and
    // refused settings share one table.
    for (const Case& c : cases) EXPECT_EQ(error_text(c.make()), c.expected) << c.name;
}

TEST(DeBuilder, InitialGenomesAndState) {
    // Two genes for a space of three: the genome is refused with an error type of its own, not as
    // an invalid setting.
    auto bad = builder(4).initial_genomes({Reals({1.0, 2.0})}).build();
    ASSERT_FALSE(bad.has_value());
    EXPECT_NE(bad.error().get_if<error::InvalidGenome>(), nullptr);

    // A full set of initial genomes draws nothing.
    std::vector<Reals> genomes(4, Reals({1.0, 2.0, 3.0}));
    De full = build(builder(4).initial_genomes(genomes).control(Shade{6}));
    // The generator must still be in the state that seed 2 gives, byte for byte. One draw spent on
    // filling the population would show here.
    EXPECT_EQ(serial_check::hex(serial::encode(full.rng())),
              serial_check::hex(serial::encode(rng::StreamRng::seed_from_u64(2))));
    EXPECT_EQ(full.memory().size(), 6u);
    // The JADE means start at 0.5 even though the control is SHADE.
    EXPECT_EQ(full.means(), (Pair{0.5, 0.5}));
    EXPECT_FALSE(full.evaluated());
    // Before the first tell, ask() hands out the initial population itself, in the order the
    // genomes were given, and not bred trials.
    auto c = full.ask();
    EXPECT_EQ(c.size(), 4u);
    EXPECT_EQ(c.genome(3), genomes[3]);
}

TEST(De, AsksAgainWithoutDrawingAndRefusesBadTells) {
    De de = build(builder(10));
    EXPECT_EQ(de.tell(std::vector<Fitness>(10, of(1))).error().text(),
              Error(error::TellWithoutAsk{}).text());
    step(de);
    auto first = de.ask();
    // Taken after the first ask has bred its trials, so that any draw made by the second ask would
    // change these bytes.
    const Bytes rng = serial::encode(de.rng());
    auto again = de.ask();
    EXPECT_EQ(serial_check::hex(serial::encode(de.rng())), serial_check::hex(rng));
    // The same storage, not just equal values: the open ask is returned as it stands.
    EXPECT_EQ(first.individuals().data(), again.individuals().data());
    auto wrong = de.tell(std::vector<Fitness>(9, of(1)));
    ASSERT_FALSE(wrong.has_value());
    const auto* count = wrong.error().get_if<error::FitnessCount>();
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->expected, 10u);
    EXPECT_EQ(count->got, 9u);
    // The refused tell left the ask open, so the right number of values is still accepted for the
    // same candidates.
    EXPECT_TRUE(de.tell(std::vector<Fitness>(10, of(1))).has_value());
    // The tell of the first population ends generation 0, so this second tell gives 1.
    EXPECT_EQ(de.generation(), 1u);
}

TEST(De, TrialsStayInBoundsAndCrossOverAtLeastTheForcedGene) {
    for (const Strategy& s : std::vector<Strategy>{Rand1{}, Best1{}, CurrentToPBest{0.01, 1},
                                                   CurrentToPBestRandomP{0.01, 2}}) {
        // F = 2 throws mutants far out of the box, so the bounds are put to the test. CR = 0
        // leaves only the one gene that is forced to come from the mutant.
        De de = build(builder(50, 6).strategy(s).control(Fixed{2, 0}));
        for (int g = 0; g < 5; ++g) step(de);
        de.ask();
        const auto trials = de.trials();
        ASSERT_EQ(trials.size(), 50u);
        for (std::size_t i = 0; i < trials.size(); ++i) {
            int changed = 0;
            for (std::size_t j = 0; j < 6; ++j) {
                EXPECT_GE(trials[i].genome[j], -5.0);
                EXPECT_LE(trials[i].genome[j], 5.0);
                changed += trials[i].genome[j] != de.population()[i].genome[j];
            }
            // At most one and not exactly one: the mutant's forced gene may equal the gene it
            // replaces.
            EXPECT_LE(changed, 1);
        }
    }
    // No free gene: every trial is its target.
    De fixed = build(DeBuilder(space(3, 1.0, 1.0), Objective::Minimize).population_size(5).seed(1));
    step(fixed);
    fixed.ask();
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(fixed.trials()[i].genome, fixed.population()[i].genome);
}

TEST(De, PoolSizes) {
    struct Case {
        Strategy strategy;
        std::uint64_t n;
        std::size_t k;
    };
    // The pool holds the individuals a "best" is drawn from. rand/1 needs none and best/1 needs
    // one. For a given p it is round(p · n), at least 1: 0.01 · 50 = 0.5 rounds to 1. For a random
    // p it is round(max_p · n) + 1 with max_p raised to at least 2/n and the result cut at n: 0.2
    // of 100 gives 21, 0.01 of 100 gives 3, and 1 of 4 gives 4.
    const std::vector<Case> cases{
        {Rand1{}, 10, 0},
        {Best1{}, 10, 1},
        {CurrentToPBest{0.01, 1}, 50, 1},
        {CurrentToPBest{0.11, 1}, 100, 11},
        {CurrentToPBest{1, 1}, 7, 7},
        {CurrentToPBestRandomP{0.2, 1}, 100, 21},
        {CurrentToPBestRandomP{0.01, 1}, 100, 3},
        {CurrentToPBestRandomP{1, 1}, 4, 4},
    };
    for (const Case& c : cases) {
        De de = build(builder(c.n).strategy(c.strategy));
        EXPECT_EQ(de.pool_size(), c.k) << c.n;
    }
}

TEST(De, PEndNarrowsThePoolOverTheShrinking) {
    // p (or max_p) moves linearly from the strategy's to p_end over the shrinking's
    // evaluations, then stays; the pool of the p in force each generation.
    struct Case {
        Strategy strategy;
        bool random_p;
    };
    for (const Case& c : {Case{CurrentToPBest{0.5, 1}, false},
                          Case{CurrentToPBestRandomP{0.5, 1}, true}}) {
        De de = build(builder(40, 4).linear_reduction(4, 4000).strategy(c.strategy).p_end(0.1));
        // Nothing is evaluated yet, so p is still 0.5: 0.5 · 40 = 20, plus 1 for the random p.
        EXPECT_EQ(de.pool_size(), c.random_p ? 21u : 20u);
        std::size_t seen = 0;
        // The loop runs beyond the 4000 evaluations of the shrinking, to see that p then stays at
        // p_end.
        while (de.evaluations() < 5000) {
            step(de);
            const double share = std::min(1.0, static_cast<double>(de.evaluations()) / 4000);
            // Halfway, at 2000 evaluations, this gives 0.5 - 0.4 · 0.5 = 0.3.
            const double p = 0.5 + (0.1 - 0.5) * share;
            const std::size_t n = de.population().size();
            const double nn = static_cast<double>(n);
            std::size_t k = 0;
            if (c.random_p) {
                // A random p is drawn from 2/n upward, so max_p cannot fall below that. With the
                // last 4 members and p = 0.1 the floor is 0.5, which gives 2 and a pool of 3.
                const double low = 2.0 / nn;
                const auto m = std::min<std::size_t>(
                    static_cast<std::size_t>(std::round((std::max(p - low, 0.0) + low) * nn)), n);
                k = m == 0 ? std::min<std::size_t>(n, 2) : std::min<std::size_t>(n, m + 1);
            } else {
                k = std::clamp<std::size_t>(static_cast<std::size_t>(std::round(p * nn)), 1, n);
            }
            ASSERT_EQ(de.pool_size(), k) << de.evaluations();
            ++seen;
        }
        // Guards against a loop that ends after a few generations and so compares almost nothing.
        EXPECT_GT(seen, 50u);
        // At the end: p_end of the least population, rounded(0.4) = 0, so the best alone.
        if (!c.random_p) {
            EXPECT_EQ(de.pool_size(), 1u);
        }
        // The strategy set stays as given; only the draws follow the schedule.
        EXPECT_EQ(de.strategy(), c.strategy);
    }
}

TEST(De, SelfAdaptiveMembersCarryThePairsTheyWonWith) {
    // A trial takes its target's (F, CR), a half drawn anew within its range now and
    // then; the pair stays with whichever genome holds the slot after the tell, through
    // the shrinking's sort and cut too.
    De de = build(builder(12, 4)
                      .strategy(CurrentToPBest{0.5, 1})
                      .linear_reduction(4, 600)
                      .self_adaptive(true)
                      .parallel_breeding(true));
    // The pairs exist only in the self-adaptive mode; otherwise the optional is empty. Every
    // member starts with F 0.5 and CR 0.9.
    ASSERT_TRUE(de.own_parameters());
    for (const Pair& p : *de.own_parameters()) EXPECT_EQ(p, (Pair{0.5, 0.9}));
    step(de);
    std::size_t redrawn = 0;
    std::size_t won = 0;
    while (de.evaluations() < 700) {
        // Taken before the ask, because afterwards a trial's pair can only be judged against the
        // pair its target held. Trial k belongs to member k at this point.
        const std::vector<Pair> before = *de.own_parameters();
        std::vector<Reals> parents;
        for (const Ind& m : de.population().individuals) parents.push_back(m.genome);
        de.ask();
        // Pairs and trials are copied out before the tell, which selects, sorts and cuts the
        // population.
        const std::vector<Pair> used(de.trial_parameters().begin(), de.trial_parameters().end());
        std::vector<Reals> trials;
        for (const Ind& t : de.trials()) trials.push_back(t.genome);
        for (std::size_t k = 0; k < used.size(); ++k) {
            if (used[k].first != before[k].first) {
                ++redrawn;
                // A redrawn F lies in [0.1, 1) and a redrawn CR in [0, 1). Each half is checked by
                // itself, since one can be redrawn while the other is inherited.
                EXPECT_GE(used[k].first, 0.1);
                EXPECT_LT(used[k].first, 1.0);
            }
            if (used[k].second != before[k].second) {
                ++redrawn;
                EXPECT_GE(used[k].second, 0.0);
                EXPECT_LT(used[k].second, 1.0);
            }
        }
        std::vector<Fitness> values;
        for (const Reals& g : trials) values.push_back(of(continuous_support::sphere(g)));
        ASSERT_TRUE(de.tell(values).has_value());
        // After the tell, slot i no longer belongs to trial i. Each survivor is therefore traced
        // by its genome, to a trial or to a parent.
        const auto& members = de.population().individuals;
        ASSERT_EQ(de.own_parameters()->size(), members.size());
        for (std::size_t i = 0; i < members.size(); ++i) {
            const auto t = std::find(trials.begin(), trials.end(), members[i].genome);
            const auto p = std::find(parents.begin(), parents.end(), members[i].genome);
            if (t != trials.end()) {
                ++won;
                const auto k = static_cast<std::size_t>(t - trials.begin());
                EXPECT_EQ((*de.own_parameters())[i], used[k]);
            } else {
                ASSERT_NE(p, parents.end());
                const auto k = static_cast<std::size_t>(p - parents.begin());
                // A parent that survived keeps its old pair, even when the trial that lost to it
                // had redrawn one.
                EXPECT_EQ((*de.own_parameters())[i], before[k]);
            }
        }
    }
    EXPECT_GT(redrawn, 20u);
    EXPECT_GT(won, 20u);
    EXPECT_EQ(de.population().size(), 4u);
}

TEST(De, SelectionWeightsFeedTheShadeMemory) {
    De de = build(builder(4).control(Shade{3}).strategy(CurrentToPBest{0.5, 1}));
    // Members 1 and 2 are infeasible with a violation of 2; members 0 and 3 are feasible.
    tell(de, {of(10), constrained(5, 2), constrained(5, 2), of(1)});
    de.ask();
    const std::vector<Pair> p(de.trial_parameters().begin(), de.trial_parameters().end());
    std::vector<Reals> parents;
    for (const Ind& m : de.population().individuals) parents.push_back(m.genome);
    // Slot 0 improves from 10 to 5, a weight of 5. Slot 1 turns feasible, which counts 1 although
    // its value rises from 5 to 9. Slot 2 lowers its violation from 2 to 0.5, a weight of 1.5.
    ASSERT_TRUE(de.tell(std::vector<Fitness>{of(5), of(9), constrained(9, 0.5), Fitness::invalid()}).has_value());
    // Weights 5, 1 and 1.5; the NaN trial loses.
    const double w[3] = {5, 1, 1.5};
    // The sums are built term by term in a fixed order because the result is compared exactly;
    // another order or grouping could differ in the last bit.
    double sw = 0, swcr = 0, swf = 0, swf2 = 0;
    for (int k = 0; k < 3; ++k) sw += w[k];
    for (int k = 0; k < 3; ++k) swcr += w[k] * p[k].second;
    for (int k = 0; k < 3; ++k) {
        swf += w[k] * p[k].first;
        // F enters as the weighted Lehmer mean, the sum of w·F² over the sum of w·F, which leans
        // towards larger values. CR uses the plain weighted mean.
        swf2 += (w[k] * p[k].first) * p[k].first;
    }
    EXPECT_EQ(de.memory()[0], (Pair{swf2 / swf, swcr / sw}));
    // A generation writes one entry and moves the position on by one; the other entries keep their
    // starting value of 0.5.
    EXPECT_EQ(de.memory()[1], (Pair{0.5, 0.5}));
    EXPECT_EQ(de.memory_position(), 1u);
    // The member that beat its trial grows a generation older, while a slot taken by a trial
    // starts again at age 0.
    EXPECT_EQ(de.population()[3].age, 1u);
    EXPECT_EQ(de.discarded().size(), 1u);
    EXPECT_EQ(de.population()[0].age, 0u);
    // Three parents archived (capacity 4).
    ASSERT_EQ(de.archive().size(), 3u);
    // Replaced parents enter the archive in the order of their slots.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(de.archive()[k], parents[k]);
}

TEST(De, JadeMeansFollowTheSuccesses) {
    De de = build(builder(4).control(Jade{0.1}).strategy(Rand1{}));
    tell(de, {of(10), of(10), of(10), of(10)});
    de.ask();
    const std::vector<Pair> p(de.trial_parameters().begin(), de.trial_parameters().end());
    // All members stand at 10. The trial with 20 loses, and the one with 10 ties.
    ASSERT_TRUE(de.tell(std::vector<Fitness>{of(5), of(10), of(20), of(7)}).has_value());
    // Trials 0 and 3 improve; the tie (1) replaces without a record.
    const double sf = p[0].first + p[3].first;
    const double sf2 = p[0].first * p[0].first + p[3].first * p[3].first;
    const double scr = p[0].second + p[3].second;
    // The new mean takes a share c = 0.1 of the successes' Lehmer mean and keeps 0.9 of the old
    // 0.5. The grouping of the factors matters, since the comparison is exact.
    EXPECT_EQ(de.means().first, (sf2 / sf) * 0.1 + (1 - 0.1) * 0.5);
    EXPECT_EQ(de.means().second, (scr * 0.1) / 2 + (1 - 0.1) * 0.5);
    EXPECT_TRUE(de.archive().empty());  // rand1 keeps none
}

TEST(De, AdaptiveDraws) {
    rng::StreamRng r = rng::StreamRng::seed_from_u64(5);
    for (int i = 0; i < 2000; ++i) {
        // The mean switches between the two ends of the range, where normal draws often land
        // outside it. F must still come out above 0 and at most 1.
        const double f = adaptive_f(r, i % 2 ? 0.0 : 1.0);
        EXPECT_GT(f, 0.0);
        EXPECT_LE(f, 1.0);
        const double cr = adaptive_cr(r, 0.95);
        EXPECT_GE(cr, 0.0);
        EXPECT_LE(cr, 1.0);
    }
    // A NaN mean comes back as NaN and is not pulled to a bound. A NaN M_CR is a state the memory
    // can hold and save.
    EXPECT_TRUE(std::isnan(adaptive_cr(r, NaN)));
}

TEST(De, LinearReductionFollowsTheSchedule) {
    // An archive factor of 2.6 makes the archive larger than the population, so that its own
    // shrinking can be seen.
    De de = build(builder(100, 4).linear_reduction(4, 10000).strategy(CurrentToPBest{0.11, 2.6}));
    std::size_t n = 100;
    while (de.evaluations() < 12000) {
        step(de);
        if (de.generation() == 0) continue;  // the first tell reduces nothing
        // Capped at the budget, so the formula stays at 4 for the evaluations beyond 10000.
        const double e = static_cast<double>(std::min<std::uint64_t>(de.evaluations(), 10000));
        std::uint64_t target = static_cast<std::uint64_t>(std::round((e / 10000) * (4.0 - 100) + 100));
        // The upper limit is the previous size: a population never grows back.
        target = std::clamp<std::uint64_t>(target, 4, n);
        ASSERT_EQ(de.population().size(), target) << de.evaluations();
        n = target;
        // The capacity follows the current size: at 52 members, 2.6 · 52 = 135.2 allows 135
        // genomes.
        EXPECT_LE(de.archive().size(), static_cast<std::size_t>(std::round(2.6 * n)));
    }
    EXPECT_EQ(de.population().size(), 4u);
    // The worked case: (100, 4, 10000) at 5000 evaluations gives 52.
    EXPECT_EQ(std::round((5000.0 / 10000) * (4.0 - 100) + 100), 52.0);
}

TEST(De, StagnationRestartsKeepTheBest) {
    De de = build(builder(10).restarts(OnStagnation{0, 5}).seed(3));
    std::vector<std::uint64_t> evaluations;
    // A constant fitness brings no improvement, so the patience runs out on schedule.
    auto constant = [](const Reals&) { return of(1.0); };
    for (int g = 0; g <= 12; ++g) {
        step(de, constant);
        evaluations.push_back(de.evaluations());
    }
    // After the first population come five generations without improvement, reaching 60. The
    // restart then evaluates nine genomes, since the best is kept with its value: 69. Five more
    // generations lead to 119, and the second restart to 128.
    EXPECT_EQ(evaluations, (std::vector<std::uint64_t>{10, 20, 30, 40, 50, 60, 69, 79, 89, 99,
                                                       109, 119, 128}));
    EXPECT_EQ(de.restart_count(), 2u);
    EXPECT_EQ(de.generation(), 12u);
}

TEST(De, StagnationNeedsSpreadsWithinTheTolerance) {
    De never = build(builder(4));
    // Identical genomes leave no spread between the genes, so the values alone decide the outcome
    // of each case below.
    std::vector<Reals> same(4, Reals({1.0, 1.0, 1.0}));
    De flat = build(builder(4).initial_genomes(same).restarts(OnStagnation{0, 100}));
    De close = build(builder(4).initial_genomes(same).restarts(OnStagnation{1e-12, 100}));
    tell(never, {of(1), of(1), of(1), of(1)});
    tell(flat, {of(1), of(1), of(1), of(1)});
    EXPECT_FALSE(never.stagnated());
    // True at once although the patience is 100: a population without any spread does not wait for
    // it.
    EXPECT_TRUE(flat.stagnated());
    tell(close, {of(1), of(1 + 1e-9), of(1), of(1)});
    // The values are 1e-9 apart, more than the tolerance of 1e-12.
    EXPECT_FALSE(close.stagnated());
    De nan = build(builder(4).initial_genomes(same).restarts(OnStagnation{0, 100}));
    tell(nan, {of(1), Fitness::invalid(), of(1), of(1)});
    EXPECT_FALSE(nan.stagnated());
}

// The collapse: the members' values within the tolerance times the best's
// magnitude (violations likewise), every member valid, and room in the budget
// for the restart's evaluations.
TEST(De, CollapseNeedsValuesAgreeingRelativeToTheBest) {
    struct Case {
        const char* name;
        std::optional<double> tolerance;
        std::vector<Fitness> values;
        std::optional<std::uint64_t> budget;
        bool collapsed;
    };
    // The tolerance scales with the best value's magnitude. At -2 it allows 2e-6, so 1e-6 apart is
    // a collapse; at a best of 0 it allows nothing, so even 1e-12 apart is none. After the first
    // tell 4 evaluations are spent: a budget of 8 counts as enough room for a restart, 7 does not.
    const std::vector<Case> cases{
        {"unset", std::nullopt, {of(1), of(1), of(1), of(1)}, std::nullopt, false},
        {"within", 1e-6, {of(1), of(1 + 1e-7), of(1), of(1)}, std::nullopt, true},
        {"apart", 1e-6, {of(1), of(1 + 1e-5), of(1), of(1)}, std::nullopt, false},
        {"negative best", 1e-6, {of(-2), of(-2 + 1e-6), of(-2), of(-2)}, std::nullopt, true},
        {"near a zero optimum", 1e-6, {of(0), of(1e-12), of(1e-13), of(0)}, std::nullopt, false},
        {"all at zero", 0, {of(0), of(0), of(0), of(0)}, std::nullopt, true},
        {"one invalid", 1e-6, {of(1), Fitness::invalid(), of(1), of(1)}, std::nullopt, false},
        {"violations apart", 1e-6,
         {constrained(1, 2), constrained(1, 2.5), constrained(1, 2), constrained(1, 2)},
         std::nullopt, false},
        {"violations within", 1e-6,
         {constrained(1, 2), constrained(1, 2), constrained(1, 2), constrained(1, 2)},
         std::nullopt, true},
        {"budget fits", 1e-6, {of(1), of(1), of(1), of(1)}, 8, true},
        {"budget too short", 1e-6, {of(1), of(1), of(1), of(1)}, 7, false},
    };
    for (const Case& c : cases) {
        DeBuilder b = builder(4);
        // The result is dropped on purpose: the setter changes b itself, which is built further
        // down. A setting the case leaves empty is never called.
        if (c.tolerance) std::move(b).collapse_restart(*c.tolerance);
        if (c.budget) std::move(b).evaluation_budget(*c.budget);
        De de = build(std::move(b));
        tell(de, c.values);
        // stagnated() answers for the collapse too, and not only for the patience of restarts().
        EXPECT_EQ(de.stagnated(), c.collapsed) << c.name;
    }
}

TEST(De, CollapseRestartsKeepTheBestAndStayInTheBudget) {
    // A constant fitness collapses every generation: the restart draws all but
    // the best anew and evaluates them (9), and none follows that would pass
    // the budget.
    De de = build(builder(10).collapse_restart(1e-9).evaluation_budget(45).seed(3));
    auto constant = [](const Reals&) { return of(1.0); };
    std::vector<std::uint64_t> evaluations;
    for (int g = 0; g < 5; ++g) {
        step(de, constant);
        evaluations.push_back(de.evaluations());
    }
    // The steps are 10 for the first population, 10 bred, 9 for the restart and 10 bred. A second
    // restart would end at 48, beyond 45, so breeding goes on with the 6 evaluations that are
    // left.
    EXPECT_EQ(evaluations, (std::vector<std::uint64_t>{10, 20, 29, 39, 45}));
    EXPECT_EQ(de.restart_count(), 1u);
    EXPECT_FALSE(de.restart_pending());
}

// After a collapse the others restart from the best with genes drawn anew:
// the first of them few, the last every one; a stagnation restart draws over
// the whole box.
TEST(De, ACollapseRestartDrawsGenesAnewAroundTheBest) {
    auto restarted = [](DeBuilder&& b) {
        De de = build(std::move(b));
        auto constant = [](const Reals&) { return of(1.0); };
        // The first step evaluates the initial population and the second breeds once. The ask that
        // follows carries out the restart.
        step(de, constant);
        step(de, constant);
        // A copy taken before the ask, which redraws the genomes of the others in place.
        const Reals best = de.population()[de.best_index()].genome;
        de.ask();
        EXPECT_EQ(de.restart_count(), 1u);
        std::vector<std::size_t> kept;
        for (std::size_t i : de.reinitialized()) {
            // Counts the genes still equal to the best's. A gene drawn anew from a continuous
            // range practically never hits the same value.
            std::size_t same = 0;
            for (std::size_t j = 0; j < best.len(); ++j)
                same += de.population()[i].genome[j] == best[j];
            kept.push_back(same);
        }
        return kept;
    };
    const auto local = restarted(builder(10, 20).collapse_restart(1e-9).seed(5));
    ASSERT_EQ(local.size(), 9u);
    // The first of the nine keeps at least half of its 20 genes and the last keeps none. Every one
    // of them changes at least one gene.
    EXPECT_GE(local.front(), 10u);
    EXPECT_EQ(local.back(), 0u);
    for (std::size_t same : local) EXPECT_LT(same, 20u);
    // With a patience of 1 the same two steps lead to a stagnation restart, which keeps no gene of
    // the best.
    for (std::size_t same : restarted(builder(10, 20).restarts(OnStagnation{0, 1}).seed(5))) {
        EXPECT_EQ(same, 0u);
    }
}

TEST(De, MigrantsReplaceTheWorst) {
    De fresh = build(builder(10));
    // Migration needs an evaluated population with no ask open. The turn is checked even when
    // there are no migrants.
    EXPECT_EQ(fresh.immigrate({}).error().text(), Error(error::MigrationOutOfTurn{}).text());
    De de = build(builder(10));
    std::vector<Fitness> values;
    // The fitness equals the index, so when minimizing the worst members are 9, 8 and 7.
    for (int i = 0; i < 10; ++i) values.push_back(of(i));
    tell(de, values);
    std::vector<Ind> migrants(3, Ind(Reals({0.5, 0.5, 0.5}), of(100), 7));
    migrants[0].fitness = of(-1);
    ASSERT_TRUE(de.immigrate(migrants).has_value());
    // The first migrant takes the worst slot, the next the second worst, and so on. Migrants are
    // placed even when they are worse than the member they replace: 100 takes the slot of 8.
    EXPECT_EQ(de.population()[9].fitness, of(-1));
    EXPECT_EQ(de.population()[8].fitness, of(100));
    // A migrant brings its own age along.
    EXPECT_EQ(de.population()[7].age, 7u);
    EXPECT_EQ(de.best()->fitness, of(-1));
    EXPECT_EQ(std::vector<std::size_t>(de.immigrants().begin(), de.immigrants().end()),
              (std::vector<std::size_t>{9, 8, 7}));
    // Twelve migrants for ten slots: the whole population is replaced and the surplus is dropped.
    std::vector<Ind> many(12, Ind(Reals({0.5, 0.5, 0.5}), of(50), 0));
    ASSERT_TRUE(de.immigrate(many).has_value());
    for (const Ind& m : de.population().individuals) EXPECT_EQ(m.fitness, of(50));
    // A gene of 9.0 lies outside the box of -5 to 5.
    std::vector<Ind> bad(1, Ind(Reals({9.0, 0.5, 0.5}), of(1), 0));
    EXPECT_FALSE(de.immigrate(bad).has_value());
    de.ask();
    EXPECT_EQ(de.immigrate({}).error().text(), Error(error::MigrationOutOfTurn{}).text());
}

TEST(De, ReevaluationAsksTheWholePopulationAgain) {
    De de = build(builder(10));
    step(de);
    step(de);
    de.ask();
    // Refused while trials are out, because their values are still awaited.
    EXPECT_EQ(de.reevaluate().error().text(), Error(error::ReevaluationOutOfTurn{}).text());
    // This completes the open ask: asking again returns the same trials, and the tell closes it.
    step(de);
    ASSERT_TRUE(de.reevaluate().has_value());
    auto c = de.ask();
    // The candidates are the members themselves, in the population's own storage, and not new
    // trials.
    EXPECT_EQ(c.individuals().data(), de.population().individuals.data());
    EXPECT_EQ(c.size(), 10u);
    ASSERT_TRUE(de.tell(std::vector<Fitness>(10, of(3))).has_value());
    // A re-evaluation does not count as a generation. The best is then taken from the new values.
    EXPECT_EQ(de.generation(), 2u);
    EXPECT_EQ(de.best()->fitness, of(3));
}

TEST(De, SettersKeepOrResetTheLearning) {
    De de = build(builder(10).control(Shade{6}).strategy(CurrentToPBest{0.2, 2}));
    for (int g = 0; g < 6; ++g) step(de);
    const std::vector<Pair> learned(de.memory().begin(), de.memory().end());
    // Setting an equal control changes nothing, so what was learned is kept. Another memory size
    // starts over with 0.5 in every entry and position 0.
    ASSERT_TRUE(de.set_control(Shade{6}).has_value());
    EXPECT_EQ(std::vector<Pair>(de.memory().begin(), de.memory().end()), learned);
    ASSERT_TRUE(de.set_control(Shade{5}).has_value());
    EXPECT_EQ(std::vector<Pair>(de.memory().begin(), de.memory().end()),
              std::vector<Pair>(5, Pair{0.5, 0.5}));
    EXPECT_EQ(de.memory_position(), 0u);
    EXPECT_FALSE(de.set_control(Jade{0}).has_value());
    // The refused JADE control left the one in force untouched.
    EXPECT_TRUE(de.control() == Control(Shade{5}));

    De jade = build(builder(10).control(Jade{0.1}));
    for (int g = 0; g < 6; ++g) step(jade);
    const Pair means = jade.means();
    ASSERT_NE(means, (Pair{0.5, 0.5}));
    // A new learning rate within JADE keeps the means.
    ASSERT_TRUE(jade.set_control(Jade{0.2}).has_value());
    EXPECT_EQ(jade.means(), means);
    // Leaving JADE does not touch the means; coming back to it from another control resets them.
    ASSERT_TRUE(jade.set_control(Fixed{0.5, 0.5}).has_value());
    EXPECT_EQ(jade.means(), means);
    ASSERT_TRUE(jade.set_control(Jade{0.2}).has_value());
    EXPECT_EQ(jade.means(), (Pair{0.5, 0.5}));

    // The archive is cut at random, one draw per evicted genome.
    const std::size_t archived = de.archive().size();
    ASSERT_GT(archived, 3u);
    // A refused strategy must not have cut the archive before its check failed.
    EXPECT_FALSE(de.set_strategy(CurrentToPBest{0, 1}).has_value());
    EXPECT_EQ(de.archive().size(), archived);
    // A copy of the generator, advanced by hand below to mirror the draws that the cut should
    // make.
    rng::StreamRng r = de.rng();
    ASSERT_TRUE(de.set_strategy(CurrentToPBest{0.1, 0.3}).has_value());
    // The new capacity is 0.3 · 10 = 3. Each eviction draws an index below the current size, so
    // the bounds count down from the old size to 4.
    for (std::size_t a = archived; a > 3; --a) r.below(a);
    EXPECT_EQ(de.archive().size(), 3u);
    EXPECT_EQ(serial_check::hex(serial::encode(de.rng())), serial_check::hex(serial::encode(r)));
    ASSERT_TRUE(de.set_strategy(Rand1{}).has_value());
    EXPECT_TRUE(de.archive().empty());
}

TEST(De, ConvergesOnTheSphere) {
    De de = build(builder(40, 5).control(Shade{10}).strategy(CurrentToPBestRandomP{0.2, 1}));
    for (int g = 0; g < 400; ++g) step(de);
    EXPECT_LT(de.best()->fitness->value(), 1e-10);
}

// ---- determinism ----------------------------------------------------------------------------

Bytes engine_bytes(DeBuilder&& b) { return continuous_support::engine_bytes(build(std::move(b)), 30); }

TEST(DeEngine, SameSeedSameBitsWithAnyThreadCount) {
    auto make = [](bool parallel) {
        return builder(60, 8).parallel_breeding(parallel).restarts(OnStagnation{1e-3, 8});
    };
    // Runs with the default number of threads; the second run is held to one for the scope of the
    // limit.
    const Bytes many = engine_bytes(make(true));
    Bytes one;
    {
        parallel::ThreadLimit limit(1);
        one = engine_bytes(make(true));
    }
    EXPECT_EQ(serial_check::hex(one), serial_check::hex(many));
    // Parallel breeding draws its numbers differently from serial breeding, so the same seed gives
    // another run. Switching it on changes results, not only speed.
    EXPECT_NE(serial_check::hex(engine_bytes(make(false))), serial_check::hex(many));
    EXPECT_EQ(serial_check::hex(engine_bytes(make(false))), serial_check::hex(engine_bytes(make(false))));
}

// ---- saved state ----------------------------------------------------------------------------

TEST(DeSaved, ResumesWithTheSameDraws) {
    // Factories and not finished builders, because each setting is built twice: once for the
    // unbroken run and once for the run that is saved.
    const std::vector<std::function<DeBuilder()>> makes{
        [] { return builder(12).restarts(OnStagnation{1e-2, 3}).control(Jade{0.1}); },
        [] { return builder(30).linear_reduction(4, 600).strategy(CurrentToPBest{0.11, 2.6}); },
        [] { return builder(12).parallel_breeding(true).control(Dither{0.4, 0.9, 0.7}); },
        [] { return builder(12).linear_reduction(4, 400).collapse_restart(0.5); },
        [] {
            return builder(12).linear_reduction(4, 400).low_cr_share(0.5).parallel_breeding(true);
        },
        [] {
            return builder(30).linear_reduction(4, 600).reduction_exponent(0.5).strategy(
                CurrentToPBest{0.11, 2.6});
        },
        [] {
            return builder(30, 8).linear_reduction(4, 600).control(Shade{6}).crossover(
                Crossover::exponential).parallel_breeding(true);
        },
    };
    for (const auto& make : makes) {
        De whole = build(make());
        // Values near 1: the collapse case restarts on both sides of the save.
        const bool flat = whole.collapse_restart().has_value();
        // Three genes within ±5 give a sphere value of at most 75, so the flat values stay between
        // 1 and 1.075. That is well within the collapse tolerance of 0.5.
        auto f = [flat](const Reals& g) {
            return of(flat ? 1.0 + 1e-3 * continuous_support::sphere(g)
                           : continuous_support::sphere(g));
        };
        De part = build(make());
        // A trailing record may be cut off whole: no prefix check with one.
        (void)serial_check::round_trip(
            part, !part.collapse_restart() && !part.low_cr_share() && !part.reduction_exponent() &&
                      part.crossover() == Crossover::binomial);
        for (int i = 0; i < 7; ++i) {
            step(whole, f);
            step(part, f);
        }
        // Saved twice: here between a tell and the next ask, and below with an ask open, when bred
        // trials are waiting for values.
        De back = serial_check::round_trip(part, false);
        whole.ask();
        back.ask();
        De asked = serial_check::round_trip(back, false);
        for (int i = 0; i < 9; ++i) {
            // The unbroken run has an ask open as well, so step() asks again without drawing and
            // both runs stay level.
            step(whole, f);
            step(asked, f);
        }
        // Equal bytes compare the whole saved state, the generator included, and not only the best
        // found.
        EXPECT_EQ(serial_check::hex(serial::encode(asked)), serial_check::hex(serial::encode(whole)));
        if (flat) {
            EXPECT_GE(whole.restart_count(), 2u);
        }
    }
}

// Everything after the representation, in saved order.
struct Fields {
    Strategy strategy;
    Control control;
    Objective objective = Objective::Minimize;
    std::uint64_t seed = 0;
    rng::StreamRng rng = rng::StreamRng::seed_from_u64(0);
    bool parallel = false;
    population::Population<Reals> population;
    std::vector<Ind> trials;
    std::vector<Pair> trial_parameters;
    std::vector<Reals> archive;
    Pair means;
    std::vector<Pair> memory;
    std::uint64_t memory_position = 0;
    std::optional<LinearReduction> linear_reduction;
    Restarts restarts;
    std::vector<std::uint64_t> reinitialized;
    std::uint64_t restart_count = 0;
    std::optional<Fitness> reference;
    std::uint64_t reference_generation = 0;
    bool restart_pending = false;
    std::vector<std::uint64_t> immigrants;
    std::vector<Ind> discarded;
    bool evaluated = false;
    bool asked = false;
    std::vector<std::uint64_t> pending;
    std::uint64_t generation = 0;
    std::uint64_t evaluations = 0;
    std::optional<Ind> best;
    std::uint64_t last_improvement = 0;
    static constexpr auto saved_fields() {
        // This order is the byte layout. It has to match the order in which De saves its fields,
        // or the edits below would land in other fields.
        return serial::fields(
            &Fields::strategy, &Fields::control, &Fields::objective, &Fields::seed, &Fields::rng,
            &Fields::parallel, &Fields::population, &Fields::trials, &Fields::trial_parameters,
            &Fields::archive, &Fields::means, &Fields::memory, &Fields::memory_position,
            &Fields::linear_reduction, &Fields::restarts, &Fields::reinitialized,
            &Fields::restart_count, &Fields::reference, &Fields::reference_generation,
            &Fields::restart_pending, &Fields::immigrants, &Fields::discarded, &Fields::evaluated,
            &Fields::asked, &Fields::pending, &Fields::generation, &Fields::evaluations,
            &Fields::best, &Fields::last_improvement);
    }
};

// The fields after the representation, read and written as one record.
struct DeCrafted {
    using Algo = De;
    using Fields = test_de::Fields;
    static De subject() {
        // Six members of two genes, a memory of 3 entries and an archive of at most 6 genomes. The
        // edits in refused() are chosen against these sizes.
        De de = build(builder(6, 2).control(Shade{3}).strategy(CurrentToPBest{0.2, 1}));
        for (int i = 0; i < 3; ++i) step(de);
        return de;
    }
    static Fields fields(const De& de) {
        // The representation comes first in the saved bytes, so dropping as many bytes as its own
        // encoding has leaves just the fields.
        const Bytes bytes = serial::encode(de);
        const Bytes rep = serial::encode(de.representation());
        return serial_check::decode<Fields>(
                   Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(rep.size()), bytes.end()))
            .value();
    }
    static Bytes encode(const De& de, const Fields& f) {
        // The reverse of fields(): the untouched representation followed by the edited record.
        return serial_check::cat({serial::encode(de.representation()), serial::encode(f)});
    }
    // Each edit breaks one rule of the read-back check and leaves the remaining fields valid.
    // Indices are tried just beyond their end: position 3 in a memory of 3 and immigrant 6 among 6
    // members. So is the archive, with 7 genomes for a capacity of 6. The reductions break the
    // minimum of 4 and a starting size of 5 below the 6 members present.
    static std::vector<FieldEdit<Fields>> refused() {
        return {
            {"3 members", [](Fields& f) { f.population.individuals.resize(3, f.population.individuals[0]); }},
            {"a short genome", [](Fields& f) { f.population.individuals[1].genome.genes.pop_back(); }},
            {"a member outside the bounds",
             [](Fields& f) { f.population.individuals[1].genome.genes[0] = 1e9; }},
            {"the best outside", [](Fields& f) { f.best->genome.genes[0] = -1e9; }},
            {"muF NaN", [](Fields& f) { f.means.first = NaN; }},
            {"muF -1e300", [](Fields& f) { f.means.first = -1e300; }},
            {"muCR 2", [](Fields& f) { f.means.second = 2; }},
            {"M_F NaN", [](Fields& f) { f.memory[0].first = NaN; }},
            {"empty memory", [](Fields& f) { f.memory.clear(); }},
            {"memory position 3", [](Fields& f) { f.memory_position = 3; }},
            {"bad strategy", [](Fields& f) { f.strategy = CurrentToPBest{0, 1}; }},
            {"bad control", [](Fields& f) { f.control = Shade{0}; }},
            {"reduction minimum 3", [](Fields& f) { f.linear_reduction = LinearReduction{6, 3, 10}; }},
            {"reduction below N", [](Fields& f) { f.linear_reduction = LinearReduction{5, 4, 10}; }},
            {"bad restarts", [](Fields& f) { f.restarts = OnStagnation{NaN, 1}; }},
            {"immigrant 6", [](Fields& f) { f.immigrants = {6}; }},
            {"asked without trials", [](Fields& f) { f.asked = true; }},
            {"archive over capacity",
             [](Fields& f) { f.archive.assign(7, Reals({0.0, 0.0})); }},
        };
    }
    // A terminal NaN M_CR is a valid state.
    static void more(const De& de) {
        Fields f = fields(de);
        f.memory[1].second = NaN;
        auto back = serial_check::decode<De>(encode(de, f));
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(std::isnan(back->memory()[1].second));
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(De, CraftedState, DeCrafted);

// ---- the asynchronous mode ---------------------------------------------------------------

// The mode after its first population: `calls` generations, each breeding a
// trial or (every third, or when the population's count is out) returning the
// one `pick` names for its value.
void steady(De& de, int calls, std::uint64_t pick) {
    // The first population is evaluated as a whole, before trials can be bred one at a time.
    if (!de.evaluated()) step(de);
    for (int i = 0; i < calls; ++i) {
        // On every third call a trial is sent back. The index mixes pick with i and is wrapped to
        // the trials out, so that another pick gives another order of returns: with pick 1, i = 2
        // and 3 trials out, 9 % 3 = 0.
        if (i % 3 == 2 && !de.trials().empty()) {
            ASSERT_TRUE(
                de.set_returning((pick * 7 + static_cast<std::uint64_t>(i)) % de.trials().size()));
        }
        step(de);
    }
}

DeBuilder steady_builder() {
    return builder(8, 3).asynchronous(true).control(Shade{4}).strategy(
        CurrentToPBestRandomP{0.3, 1});
}

TEST(DeAsynchronous, BreedsOneTrialAtATimeAndSelectsItWhenTold) {
    De de = build(steady_builder());
    step(de);
    ASSERT_TRUE(de.one_at_a_time());
    // The ask bred one trial and kept it out. An empty tell is still needed to close the ask.
    EXPECT_EQ(de.ask().size(), 0u);  // a trial bred, none evaluated
    ASSERT_TRUE(de.tell({}));
    EXPECT_EQ(de.trials().size(), 1u);
    // Targets are taken in turn, starting with member 0.
    EXPECT_EQ(std::vector<std::size_t>(de.targets().begin(), de.targets().end()),
              std::vector<std::size_t>{0});
    step(de);
    ASSERT_EQ(de.trials().size(), 2u);
    // Copied, because the tell below removes this trial from the list.
    const Reals second = de.trials()[1].genome;
    const auto memory = std::vector<Pair>(de.memory().begin(), de.memory().end());
    ASSERT_TRUE(de.set_returning(1));
    auto asked = de.ask();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(*asked.begin(), second);
    // Refused because the ask is open: the trial that is returning has already been handed out.
    EXPECT_FALSE(de.set_returning(0));  // between a tell and the next ask only
    // A told value better than every member: the trial replaces its target and
    // its parameters feed the memory at once.
    ASSERT_TRUE(de.tell(std::vector<Fitness>{of(-1.0)}));
    EXPECT_EQ(de.population()[1].genome, second);
    EXPECT_NE(std::vector<Pair>(de.memory().begin(), de.memory().end()), memory);
    EXPECT_EQ(de.memory_position(), 1u);
    // The told trial is gone and the other stays out, which makes index 1 invalid below.
    EXPECT_EQ(de.trials().size(), 1u);
    EXPECT_EQ(de.set_returning(1).error().text(),
              "invalid setting `returning`: there are 1 trials out, and the index is 1");
    // The population's count out: the next ask returns the first for its value.
    while (de.trials().size() < 8) step(de);
    // With eight trials out, as many as there are members, nothing more is bred until one of them
    // has its value.
    EXPECT_EQ(de.ask().size(), 1u);
}

TEST(DeAsynchronous, RefusesRestartsAndTheReduction) {
    const std::string text =
        "invalid setting `asynchronous`: takes no restarts and no linear reduction, which "
        "change the population while trials are out";
    // A restart or a reduction would change the members that the trials out were bred for, so
    // either setting is refused together with this mode.
    EXPECT_EQ(error_text(builder().asynchronous(true).restarts(OnStagnation{1e-3, 4})), text);
    EXPECT_EQ(error_text(builder(10).asynchronous(true).linear_reduction(4, 100)), text);
}

TEST(DeAsynchronous, RefusesTheCollapseRestart) {
    EXPECT_EQ(error_text(builder().asynchronous(true).collapse_restart(1e-6)),
              "invalid setting `asynchronous`: takes no collapse restart, which changes the "
              "population while trials are out");
}

// The settings saved after every other field, and only when set: a state
// without one keeps its bytes, one with it reads back with it.
TEST(DeSaved, TheLaterSettingsAreSavedOnlyWhenSet) {
    using Read = const std::optional<double>& (De::*)() const;
    // Holds two algorithms that differ in one setting, and a pointer to the member function that
    // reads it, so that one loop can serve all four settings.
    struct Case {
        const char* name;
        De plain;
        De with;
        Read read;
        double value;
    };
    std::vector<Case> cases;
    cases.push_back({"collapse_restart", build(builder(10)),
                     build(builder(10).collapse_restart(1e-6)), &De::collapse_restart, 1e-6});
    cases.push_back({"low_cr_share", build(builder(10)), build(builder(10).low_cr_share(0.25)),
                     &De::low_cr_share, 0.25});
    // Both sides have the reduction, because the exponent is refused without it. The extra bytes
    // then come from the exponent alone.
    cases.push_back({"reduction_exponent", build(builder(10).linear_reduction(4, 200)),
                     build(builder(10).linear_reduction(4, 200).reduction_exponent(0.5)),
                     &De::reduction_exponent, 0.5});
    const auto pbest = [] {
        return builder(10).linear_reduction(4, 200).strategy(CurrentToPBest{0.5, 1});
    };
    cases.push_back({"p_end", build(pbest()), build(pbest().p_end(0.05)), &De::p_end, 0.05});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One step only evaluates the first population. The setting has not changed any draw yet,
        // so the shared fields must be equal byte for byte.
        step(c.plain);
        step(c.with);
        const Bytes a = serial::encode(c.plain);
        const Bytes b = serial::encode(c.with);
        ASSERT_GT(b.size(), a.size());
        const auto prefix = b.begin() + static_cast<std::ptrdiff_t>(a.size());
        // The longer state has to begin with the shorter one, so the later setting sits entirely
        // behind the older fields.
        EXPECT_EQ(serial_check::hex(Bytes(b.begin(), prefix)), serial_check::hex(a));
        EXPECT_EQ((serial_check::round_trip(c.plain, false).*c.read)(), std::nullopt);
        EXPECT_EQ((serial_check::round_trip(c.with, false).*c.read)(), std::optional(c.value));
    }
}

TEST(DeSaved, TheExponentialCrossoverIsSavedOnlyWhenSet) {
    De plain = build(builder(10));
    De with = build(builder(10).crossover(Crossover::exponential));
    De named = build(builder(10).crossover(Crossover::binomial));
    for (De* de : {&plain, &with, &named}) step(*de);
    const Bytes a = serial::encode(plain);
    const Bytes b = serial::encode(with);
    // Binomial given is binomial left out: the same bytes.
    EXPECT_EQ(serial_check::hex(serial::encode(named)), serial_check::hex(a));
    ASSERT_GT(b.size(), a.size());
    const auto head = static_cast<std::ptrdiff_t>(a.size());
    EXPECT_EQ(serial_check::hex(Bytes(b.begin(), b.begin() + head)), serial_check::hex(a));
    EXPECT_EQ(serial_check::round_trip(plain, false).crossover(), Crossover::binomial);
    EXPECT_EQ(serial_check::round_trip(with, false).crossover(), Crossover::exponential);
    // The record ends in its flag: binomial written out is never saved, and refused.
    ASSERT_EQ(b.back(), 1u);
    Bytes written_false = b;
    // Overwrites only that flag. Since binomial is saved by leaving the record out, each state has
    // exactly one valid encoding.
    written_false.back() = 0;
    EXPECT_FALSE(serial_check::decode<De>(written_false).has_value());
}

TEST(DeSaved, TheMembersOwnPairsAreSavedOnlyWhenSet) {
    const auto make = [] { return builder(10).strategy(CurrentToPBest{0.5, 1}); };
    De plain = build(make());
    // Giving false outright must save the same bytes as not calling the setter at all.
    De off = build(make().self_adaptive(false));
    De with = build(make().self_adaptive(true));
    for (De* de : {&plain, &off, &with}) step(*de);
    const Bytes a = serial::encode(plain);
    const Bytes b = serial::encode(with);
    EXPECT_EQ(serial_check::hex(serial::encode(off)), serial_check::hex(a));
    ASSERT_GT(b.size(), a.size());
    const auto prefix = b.begin() + static_cast<std::ptrdiff_t>(a.size());
    EXPECT_EQ(serial_check::hex(Bytes(b.begin(), prefix)), serial_check::hex(a));
    EXPECT_EQ(serial_check::round_trip(plain, false).own_parameters(), std::nullopt);
    // Not only the mode comes back but each member's pair as well.
    EXPECT_EQ(serial_check::round_trip(with, false).own_parameters(), with.own_parameters());
}

// The size after each generation, from 40 to 4 over 2,000 evaluations: the
// exponent 1 keeps the linear sizes (and every draw), 0.5 falls faster at
// first and reaches 4 at the same budget.
TEST(DeReduction, TheSizeFollowsTheShareToTheExponent) {
    const auto sizes = [](std::optional<double> exponent) {
        auto make = [] { return builder(40).linear_reduction(4, 2000); };
        De de = build(exponent ? make().reduction_exponent(*exponent) : make());
        std::vector<std::pair<std::uint64_t, std::size_t>> out;
        // Goes past the 2000 evaluations of the reduction, to see that the size then stays at 4.
        while (de.evaluations() < 2400) {
            step(de);
            out.emplace_back(de.evaluations(), de.population().size());
        }
        return out;
    };
    const auto linear = sizes(std::nullopt);
    // Sizes and evaluation counts have to agree in every generation, not only at the end.
    EXPECT_EQ(sizes(1.0), linear);
    const auto root = sizes(0.5);
    std::size_t n = 40;
    for (std::size_t g = 1; g < root.size(); ++g) {  // the first tell reduces nothing
        const auto [e, size] = root[g];
        const double s = std::sqrt(static_cast<double>(std::min<std::uint64_t>(e, 2000)) / 2000);
        // 36 is the drop from 40 to 4. The clamp against the previous n keeps the size from
        // growing.
        n = std::clamp<std::size_t>(static_cast<std::size_t>(std::round(40 - 36 * s)), 4, n);
        EXPECT_EQ(size, n) << e;
    }
    // At a quarter of the budget the size is halfway (22), where linear is at 31.
    EXPECT_EQ(std::round(40 - 36 * std::sqrt(0.25)), 22.0);
    EXPECT_EQ(root.back().second, 4u);
    // Smaller populations: more generations over the same evaluations.
    EXPECT_GT(root.size(), linear.size());
}

// ---- the exponential crossover ------------------------------------------------------------

// The genes each trial took from its mutant (those that differ from its target).
std::vector<std::vector<bool>> taken(De& de, std::size_t genes) {
    // One step gives the members their values, and the ask then breeds one trial per member, so
    // trial i belongs to target i.
    step(de);
    (void)de.ask();
    const auto trials = de.trials();
    const auto& members = de.population().individuals;
    std::vector<std::vector<bool>> out;
    for (std::size_t i = 0; i < trials.size(); ++i) {
        std::vector<bool> row(genes);
        for (std::size_t j = 0; j < genes; ++j) {
            // A gene is seen as taken only by its changed value; a mutant gene equal to the
            // target's would show as false.
            row[j] = trials[i].genome.genes[j] != members[i].genome.genes[j];
        }
        out.push_back(std::move(row));
    }
    return out;
}

// One run of adjacent genes, wrapping around: its length, and whether it
// passes from the last gene to the first; no run gives length 0.
std::pair<std::size_t, bool> run_of(const std::vector<bool>& row) {
    const std::size_t d = row.size();
    const auto count = static_cast<std::size_t>(std::count(row.begin(), row.end(), true));
    // An empty or a full row has no beginning or end to look for, so a full row is never reported
    // as wrapping.
    if (count == 0 || count == d) return {count, false};
    std::size_t starts = 0;
    // A run starts where a taken gene follows one that was not taken, with the last gene counted
    // as the one before the first. The row 1, 0, 0, 1 has a single start, at index 3.
    for (std::size_t j = 0; j < d; ++j) starts += row[j] && !row[(j + d - 1) % d];
    EXPECT_EQ(starts, 1u) << "one run only";
    // With one run that does not fill the row, the first and last gene can both be taken only if
    // the run passes over the end.
    return {count, row[0] && row[d - 1]};
}

TEST(DeExponential, TrialsTakeOneRunOfAdjacentGenes) {
    struct Case {
        double cr;
        std::size_t least;  // the shortest run over the trials
        std::size_t most;   // the longest
        bool wraps;         // some run passes from the last gene to the first
    };
    // CR 0 stops each run after its first gene, and CR 1 never stops it before all 12 are taken.
    // In between, every length from 1 to 12 is allowed.
    const Case cases[] = {
        {0.0, 1, 1, false},
        {1.0, 12, 12, false},
        {0.8, 1, 12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cr);
        De de = build(builder(60, 12).control(Fixed{0.5, c.cr}).crossover(Crossover::exponential));
        std::size_t least = 12;
        std::size_t most = 0;
        bool wraps = false;
        double total = 0;
        for (const auto& row : taken(de, 12)) {
            const auto [length, wrapped] = run_of(row);
            least = std::min(least, length);
            most = std::max(most, length);
            wraps = wraps || wrapped;
            total += static_cast<double>(length);
        }
        EXPECT_GE(least, c.least);
        EXPECT_LE(most, c.most);
        if (c.cr == 0.0 || c.cr == 1.0) {
            EXPECT_EQ(least, c.least);
            EXPECT_EQ(most, c.most);
        } else {
            // A run grows while draws stay below CR: about 1 / (1 - CR) = 5 genes
            // (less the cut at 12), where binomial would take 0.8 of them.
            EXPECT_GT(total / 60, 3.0);
            // With the cut at 12 the expected mean is (1 - 0.8^12) / 0.2, about 4.7 genes.
            // Binomial crossover would average more than 9.
            EXPECT_LT(total / 60, 6.0);
            EXPECT_GT(most, least);
        }
        EXPECT_EQ(wraps, c.wraps);
    }
}

// A fixed gene (lo == hi) is walked over by the run and left as it is.
TEST(DeExponential, AFixedGeneStaysWithinARun) {
    // Gene 1 has no room to move. CR 1 is used below, so that each run covers all four genes and
    // has to pass over it.
    auto box = proven(
        Real::make(std::vector<genome::real::Range>{{-1, 1}, {0.5, 0.5}, {-1, 1}, {-1, 1}}),
        "real");
    De de = build(DeBuilder(std::move(box), Objective::Minimize).population_size(20).seed(3)
                      .control(Fixed{0.5, 1.0}).crossover(Crossover::exponential));
    for (const auto& row : taken(de, 4)) {
        EXPECT_EQ(row, (std::vector<bool>{true, false, true, true}));
    }
}

TEST(DeExponential, SameBitsOnOneAndFourThreads) {
    auto make = [] {
        return builder(60, 8).parallel_breeding(true).control(Shade{6}).crossover(
            Crossover::exponential);
    };
    Bytes one;
    Bytes four;
    {
        // Each limit holds only for its block, so the two runs do not affect each other or the
        // comparison after them.
        parallel::ThreadLimit limit(1);
        one = engine_bytes(make());
    }
    {
        parallel::ThreadLimit limit(4);
        four = engine_bytes(make());
    }
    EXPECT_EQ(serial_check::hex(one), serial_check::hex(four));
    // And a run of its own: not the binomial one's bits.
    EXPECT_NE(serial_check::hex(engine_bytes(builder(60, 8).parallel_breeding(true).control(
                  Shade{6}))),
              serial_check::hex(one));
}

// The asynchronous mode breeds with it from the main stream: resumed, the
// unbroken run's bits.
TEST(DeExponential, ResumesInTheAsynchronousMode) {
    auto make = [] {
        return builder(8, 5).asynchronous(true).control(Shade{4}).crossover(
            Crossover::exponential);
    };
    De whole = build(make());
    De part = build(make());
    // Both runs return their trials in the same order. Another pick would make them differ even
    // without the save in between.
    steady(whole, 30, 3);
    steady(part, 30, 3);
    De back = serial_check::round_trip(part, false);
    EXPECT_EQ(back.crossover(), Crossover::exponential);
    // The second stretch uses a new pick on both sides, so the saved copy has to handle returns it
    // has not seen before.
    steady(whole, 40, 5);
    steady(back, 40, 5);
    EXPECT_EQ(serial_check::hex(serial::encode(back)), serial_check::hex(serial::encode(whole)));
}

// A share of 1: every trial takes the forced gene and each other with chance
// 1/D, so a trial moves two genes on average (the control's 0.9 would move
// 36), and the rate recorded is 1/D.
TEST(DeLowCr, TrialsCrossAtOneOverTheGenes) {
    // Counts, over all 20 trials, the genes that differ from the target after one breeding.
    const auto moved = [](double share) {
        const auto make = [] { return builder(20, 40).control(Fixed{0.5, 0.9}).seed(4); };
        De de = build(share > 0 ? make().low_cr_share(share) : make());
        step(de);
        (void)de.ask();
        const auto trials = de.trials();
        const auto& members = de.population().individuals;
        std::size_t genes = 0;
        for (std::size_t i = 0; i < trials.size(); ++i) {
            for (std::size_t j = 0; j < 40; ++j) {
                genes += trials[i].genome.genes[j] != members[i].genome.genes[j];
            }
            // What is recorded is the rate the trial was really crossed with, 1/40 = 0.025, and
            // not the control's 0.9.
            EXPECT_EQ(de.trial_parameters()[i].second, share > 0 ? 1.0 / 40 : 0.9);
        }
        return genes;
    };
    // About 1 + 39/40 genes per trial make some 40 in all, so 60 leaves room for chance. At CR 0.9
    // some 36 per trial make about 720, far above the floor of 600.
    EXPECT_LE(moved(1), 20u * 3);
    EXPECT_GE(moved(0), 20u * 30);
}

TEST(DeAsynchronous, SameSeedAndOrderSameBitsAndSavedStateRoundTrips) {
    auto run = [](std::uint64_t pick) {
        De de = build(steady_builder());
        steady(de, 60, pick);
        return serial::encode(de);
    };
    EXPECT_EQ(serial_check::hex(run(1)), serial_check::hex(run(1)));
    // The order in which trials come back is part of the result: the same seed with another order
    // gives another state.
    EXPECT_NE(serial_check::hex(run(1)), serial_check::hex(run(2)));
    De whole = build(steady_builder());
    De part = build(steady_builder());
    steady(whole, 30, 3);
    steady(part, 30, 3);
    // The save is only a real test of this mode while bred trials are still waiting for their
    // values.
    ASSERT_FALSE(part.trials().empty());
    // (Cut before its record, the state reads as one without the mode, refused
    // with trials out: no prefix check.)
    De back = serial_check::round_trip(part, false);
    EXPECT_TRUE(back.asynchronous());
    steady(whole, 40, 5);
    steady(back, 40, 5);
    EXPECT_EQ(serial_check::hex(serial::encode(back)), serial_check::hex(serial::encode(whole)));
    // Asked, with its trial returning.
    ASSERT_TRUE(whole.set_returning(0));
    whole.ask();
    De asked = serial_check::round_trip(whole, false);
    // The pending list names the trial that was handed out, so a state saved in the middle of an
    // ask still knows which value it awaits.
    ASSERT_EQ(asked.pending().size(), 1u);
    step(asked);
    step(whole);
    EXPECT_EQ(serial_check::hex(serial::encode(asked)), serial_check::hex(serial::encode(whole)));
}

TEST(DeAsynchronous, AReevaluationKeepsTheTrialsOut) {
    De de = build(steady_builder());
    steady(de, 10, 1);
    const std::size_t out = de.trials().size();
    ASSERT_GT(out, 0u);
    ASSERT_TRUE(de.reevaluate());
    // All eight members are asked again; the trials that are out are not among the candidates.
    EXPECT_EQ(de.ask().size(), 8u);
    De back = serial_check::round_trip(de, false);
    // Completes the re-evaluation on the copy that was read back, so the saved state must know
    // that members and not trials were asked.
    step(back);
    EXPECT_TRUE(back.one_at_a_time());
    EXPECT_EQ(back.trials().size(), out);
}

TEST(DeAsynchronous, AStateWithoutTheModeKeepsItsBytes) {
    // The fields as they were before the mode, written whole: the same bytes,
    // read back as a state without the mode.
    De de = DeCrafted::subject();
    const Bytes bytes = serial::encode(de);
    EXPECT_EQ(serial_check::hex(DeCrafted::encode(de, DeCrafted::fields(de))),
              serial_check::hex(bytes));
    auto back = serial_check::decode<De>(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_FALSE(back->asynchronous());
    // The mode's record behind them, damaged, is refused.
    De on = build(steady_builder());
    steady(on, 10, 1);
    // One byte short, the mode's record is incomplete. It has to be refused and not read as a
    // state without the mode.
    Bytes cut = serial::encode(on);
    cut.pop_back();
    EXPECT_FALSE(serial_check::decode<De>(cut).has_value());
    serial_check::fuzz<De>(serial::encode(on), 63, 1000);
}

TEST(DeSaved, FuzzedStatesGiveErrorsOnly) {
    De de = build(builder(5, 2).control(Shade{2}).strategy(CurrentToPBest{0.4, 1}).linear_reduction(4, 30));
    for (int i = 0; i < 3; ++i) step(de);
    serial_check::fuzz<De>(serial::encode(de), 61, 2000);
    // The second round starts from a state with an ask open, where trials and their parameters are
    // part of the bytes.
    de.ask();
    serial_check::fuzz<De>(serial::encode(de), 62, 2000);
}


// ---- on integer vectors ---------------------------------------------------------------------

using genome::integer::Integer;
using genome::integer::Integers;

// One fixed gene, one that spans negative and positive numbers, and one with two values: the three
// shapes that the rounding has to serve.
Integer integer_space() {
    return proven(Integer::make(std::vector<genome::integer::Range>{{0, 0}, {-3, 3}, {0, 1}}),
                  "space");
}

De integer_inner(bool whole, bool asynchronous = false) {
    // The real box is wider than the integer bounds by a half at each end, -3.5 to 3.5 for -3 to
    // 3, which gives the outer integers as much room as the inner ones.
    Real box = proven(whole_box(integer_space()), "box");
    return build(DeBuilder(std::move(box), Objective::Minimize)
                     .population_size(8)
                     .seed(4)
                     .whole_numbers(whole)
                     .asynchronous(asynchronous));
}

IntegerDe integer_de(bool asynchronous = false) {
    return IntegerDe(integer_space(), integer_inner(true, asynchronous));
}

double integer_score(const Integers& g) {
    double s = 0.0;
    // Each gene is best at 1. The first is fixed at 0, so the least score is 1, reached by (0, 1,
    // 1).
    for (const std::int64_t x : g.genes) s += static_cast<double>((x - 1) * (x - 1));
    return s;
}

TEST(IntegerDe, EveryTrialIsWholeWithinTheBoundsAndTheSavedStateResumes) {
    for (const bool asynchronous : {false, true}) {
        IntegerDe de = integer_de(asynchronous);
        IntegerDe part = integer_de(asynchronous);
        const auto& bounds = de.representation().bounds();
        // Starts beyond the bounds on the wrong side, so that the first genome seen replaces every
        // entry.
        std::vector<std::int64_t> lows(bounds.size(), 99), highs(bounds.size(), -99);
        for (int i = 0; i < 40; ++i) {
            const auto c = de.ask();
            std::vector<Fitness> values;
            for (std::size_t p = 0; p < c.size(); ++p) {
                const Integers& g = c.genome(p);
                for (std::size_t j = 0; j < g.genes.size(); ++j) {
                    ASSERT_GE(g.genes[j], bounds[j].lo);
                    ASSERT_LE(g.genes[j], bounds[j].hi);
                    lows[j] = std::min(lows[j], g.genes[j]);
                    highs[j] = std::max(highs[j], g.genes[j]);
                }
                values.push_back(of(integer_score(g)));
            }
            ASSERT_TRUE(de.tell(values).has_value());
            // The copy replaces part after the twelfth tell, so the loop below has to continue at
            // i = 12 to match the unbroken run.
            if (i == 11) part = serial_check::round_trip(de, false);
        }
        for (std::size_t j = 0; j < bounds.size(); ++j) {
            // Both ends of each range have to turn up in 40 rounds. Bad rounding at the box ends
            // would lose the outer integers.
            EXPECT_EQ(lows[j], bounds[j].lo) << j;
            EXPECT_EQ(highs[j], bounds[j].hi) << j;
        }
        // The copy saved at the 12th tell goes on as the run did.
        for (int i = 12; i < 40; ++i) {
            step(part, [](const Integers& g) { return of(integer_score(g)); });
        }
        EXPECT_EQ(serial_check::hex(serial::encode(part)), serial_check::hex(serial::encode(de)));
        ASSERT_NE(de.best(), nullptr);
        EXPECT_EQ(de.best()->genome, Integers(std::vector<std::int64_t>{0, 1, 1}));
    }
}

TEST(IntegerDe, AStateOfRealsIsRefused) {
    // The same box without the rounding: members between the whole numbers.
    EXPECT_EQ(serial_check::error_of<IntegerDe>(serial::encode(integer_inner(false))),
              serial_check::Refused);
    // A box whose ends are not halves.
    De plain = build(DeBuilder(space(3, 0.0, 2.0), Objective::Minimize).population_size(8));
    // The box from 0 to 2 ends on whole numbers, so it cannot have come from whole_box(), whose
    // ends lie on halves.
    EXPECT_EQ(serial_check::error_of<IntegerDe>(serial::encode(plain)), serial_check::Refused);
    // The same check accepts a proper state, so the two refusals above are not caused by the
    // reading itself.
    EXPECT_EQ(serial_check::error_of<IntegerDe>(serial::encode(integer_de())), serial_check::ok);
}

TEST(IntegerDe, TheBoxHoldsTheBoundsWithinTheLimit) {
    const auto box = proven(whole_box(integer_space()), "box");
    EXPECT_EQ(box.bounds()[1], (genome::real::Range{-3.5, 3.5}));
    // Only gene 1 goes beyond the limit, by one at its upper end, and the error has to name that
    // gene. Between 2^51 and 2^52 doubles are 0.5 apart, so up to the limit an end that is widened
    // by a half is still exact.
    const auto wide = proven(Integer::make(std::vector<genome::integer::Range>{
                                 {0, 1}, {-WHOLE_LIMIT, WHOLE_LIMIT + 1}}),
                             "space");
    const auto refused = whole_box(wide);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(),
              "invalid setting `Integer.bounds`: De searches the genes as reals, so they lie "
              "within -2251799813685248..=2251799813685248 (2^51); gene 1 is "
              "-2251799813685248..=2251799813685249");
}

}  // namespace

}  // namespace test_de
