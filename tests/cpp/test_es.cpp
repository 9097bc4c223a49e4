// The evolution strategy: builder checks and their order, breeding and
// selection, offspring draws, re-evaluation, parallel breeding with any
// thread count, and the saved state with its read-back checks.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "methods/es/algorithm.hpp"
#include "engine/engine.hpp"
#include "continuous_support.hpp"
#include "crafted_check.hpp"
#include "serial_check.hpp"

namespace test_es {

namespace {

using namespace brenvald;
using algorithm::es::Es;
using algorithm::es::EsBuilder;
using algorithm::es::Recombination;
using algorithm::es::Selection;
using algorithm::es::StepSizes;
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

// The common starting point: 5 parents, 35 children, 3 genes. `DefaultsAndInitialGenomes` draws an
// expected genome again from the same seed, so changing the 3 passed to `seed` breaks it.
EsBuilder builder(std::uint64_t mu = 5, std::uint64_t lambda = 35, std::size_t n = 3) {
    return EsBuilder(space(n), Objective::Minimize).parents(mu).offspring(lambda).seed(3);
}

// Consumes the builder. A refused setting comes out as a thrown `Bug`, so tests of refusals go
// through `error_text` instead.
Es build(EsBuilder&& b) { return proven(std::move(b).build(), "es"); }

// Many rows set two things wrong at once, and the expected text names the one that must be
// reported first. With parents and offspring both 0 it is the parents; with `rho` 0 and a step of
// 0 it is `rho`. Reordering the builder's checks therefore fails rows.
TEST(EsBuilder, ChecksInOrderWithTheirTexts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<EsBuilder()> make;
        std::string expected;
    };
    // Leaves parents and offspring unset. The rows then give the other one as 0, which shows that
    // a missing setting is reported before a bad value.
    auto bare = [] { return EsBuilder(space(), Objective::Minimize); };
    // The range 1 to 1 leaves nothing to mutate. Its row also gives two genomes for one parent, so
    // the free-gene check must come before the genome count.
    auto fixed = [](std::uint64_t mu, std::uint64_t lambda) {
        return EsBuilder(proven(Real::make(std::vector<genome::real::Range>{{1, 1}}), "fixed"),
                         Objective::Minimize)
            .parents(mu)
            .offspring(lambda);
    };
    const std::vector<Case> cases{
        {"no parents", [&] { return bare().offspring(0); }, "missing setting `parents`"},
        {"no offspring", [&] { return bare().parents(0); }, "missing setting `offspring`"},
        {"mu 0", [] { return builder(0, 0); }, "invalid setting `parents`: must be at least 1"},
        {"mu above 2^24", [] { return builder(16777217, 0); },
         "invalid setting `parents`: must be at most 16777216 (2^24), got 16777217"},
        {"lambda 0", [] { return builder(5, 0).selection(Selection::Plus); },
         "invalid setting `offspring`: must be at least 1, and at least the 5 parents with "
         "comma selection, got 0"},
        {"comma with fewer children", [] { return builder(5, 3); },
         "invalid setting `offspring`: must be at least 1, and at least the 5 parents with "
         "comma selection, got 3"},
        {"lambda above 2^24", [] { return builder(5, 16777217).recombination(Recombination::Dominant, 9); },
         "invalid setting `offspring`: must be at most 16777216 (2^24), got 16777217"},
        {"rho 6", [] { return builder().recombination(Recombination::Intermediate, 6); },
         "invalid setting `rho`: must be between 1 and the 5 parents, got 6"},
        {"rho 0", [] { return builder().recombination(Recombination::Dominant, 0).initial_step(0); },
         "invalid setting `rho`: must be between 1 and the 5 parents, got 0"},
        {"step 10.5", [] { return builder().initial_step(10.5); },
         "invalid setting `initial_step`: must be greater than 0 and at most 10, got 10.5"},
        {"step 0", [] { return builder().initial_step(0.0); },
         "invalid setting `initial_step`: must be greater than 0 and at most 10, got 0"},
        {"step NaN", [nan] { return builder().initial_step(nan); },
         "invalid setting `initial_step`: must be greater than 0 and at most 10, got NaN"},
        {"no free gene", [&] { return fixed(1, 1).initial_genomes({Reals({1.0}), Reals({1.0})}); },
         "invalid setting `real`: an evolution strategy needs a gene with more than one value"},
        {"too many genomes",
         [] { return builder(1, 1).initial_genomes({Reals({0, 0, 0}), Reals({0, 0, 0})}); },
         "invalid setting `initial_genomes`: at most the 1 parents, got 2"},
        {"a genome of the wrong length",
         [] { return builder().initial_genomes({Reals({0, 0, 0}), Reals({0})}); },
         "invalid genome: expected 3 genes, got 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_text(c.make()), c.expected) << c.name;
    // Three children for five parents are refused under comma selection, where survivors come from
    // the children alone. Plus selection can also keep parents, so the same numbers build.
    EXPECT_EQ(error_text(builder(5, 3).selection(Selection::Plus)), "built");
    EXPECT_EQ(error_text(builder().initial_step(10.0)), "built");
}

TEST(EsBuilder, DefaultsAndInitialGenomes) {
    Es es = build(builder());
    EXPECT_EQ(es.recombine().kind, Recombination::Intermediate);
    EXPECT_EQ(es.recombine().rho, 5u);
    EXPECT_EQ(es.selection(), Selection::Comma);
    EXPECT_EQ(es.step_sizes(), StepSizes::PerGene);
    ASSERT_EQ(es.steps().size(), 5u);
    for (const auto& s : es.steps()) EXPECT_EQ(s, std::vector<double>(3, 0.3));
    Es given = build(builder().initial_genomes({Reals({1, 2, 3}), Reals({0, 0, 0})}));
    EXPECT_EQ(given.population()[0].genome, Reals({1, 2, 3}));
    EXPECT_EQ(given.population()[1].genome, Reals({0, 0, 0}));
    // A fresh stream with the builder's seed gives the third genome on its first draw, so the
    // genomes handed in must take no draws; the places after them are filled at random.
    auto rng = rng::StreamRng::seed_from_u64(3);
    EXPECT_EQ(given.population()[2].genome, space().random_genome(rng));
    Es one = build(builder().step_sizes(StepSizes::One));
    EXPECT_EQ(one.steps()[0], std::vector<double>(1, 0.3));
}

// The first batch is the 5 parents themselves, and telling their fitness leaves the generation at
// 0. The second cycle breeds: 35 children bring the count to 5 + 35 = 40 evaluations and the
// generation to 1.
TEST(Es, FirstCyclesAndTellChecks) {
    Es es = build(builder());
    const Bytes rng = serial::encode(es.rng());
    auto first = es.ask();
    EXPECT_EQ(first.size(), 5u);
    // Asking again before a tell must hand back the same stored batch: same address, no random
    // draws.
    EXPECT_EQ(es.ask().indices().data(), first.indices().data());
    EXPECT_EQ(serial::encode(es.rng()), rng);
    // A tell with the wrong count is refused without closing the batch, which the next `step`
    // completes.
    EXPECT_TRUE(es.tell(std::vector<Fitness>(4, of(0))).error().is<error::FitnessCount>());
    step(es);
    EXPECT_EQ(es.generation(), 0u);
    EXPECT_TRUE(es.tell(std::vector<Fitness>(5, of(0))).error().is<error::TellWithoutAsk>());
    EXPECT_EQ(es.ask().size(), 35u);
    step(es);
    EXPECT_EQ(es.generation(), 1u);
    EXPECT_EQ(es.evaluations(), 40u);
    // Comma selection takes 5 of the 35 children and discards the other 30; the replaced parents
    // are not counted.
    EXPECT_EQ(es.discarded().size(), 30u);
    EXPECT_TRUE(es.children().empty());
}

// With one parent and one child at equal fitness the child must win, so the search can drift
// across flat stretches.
TEST(Es, OnePlusOneKeepsAnEqualChild) {
    Es es = build(builder(1, 1).selection(Selection::Plus));
    step(es, [](const Reals&) { return of(1.0); });
    const Reals parent = es.population()[0].genome;
    step(es, [](const Reals&) { return of(1.0); });
    EXPECT_NE(es.population()[0].genome, parent);
    EXPECT_EQ(es.population()[0].age, 0u);
    // A worse child loses, and the parent ages.
    const Reals kept = es.population()[0].genome;
    step(es, [&](const Reals& g) { return of(g == kept ? 1.0 : 2.0); });
    EXPECT_EQ(es.population()[0].genome, kept);
    EXPECT_EQ(es.population()[0].age, 1u);
}

// Four children for four places: none is dropped, and the old parents go regardless of fitness.
// Selection decides just the order, best first, so fitness 3, 1, 4, 2 places children 1, 3, 0, 2.
TEST(Es, CommaWithAsManyChildrenKeepsThemAll) {
    Es es = build(builder(4, 4));
    step(es);
    auto c = es.ask();
    // Copied before the tell, which empties the batch that `c` looks into.
    std::vector<Reals> children(c.begin(), c.end());
    ASSERT_TRUE(es.tell(std::vector<Fitness>{of(3), of(1), of(4), of(2)}).has_value());
    EXPECT_EQ(es.population()[0].genome, children[1]);
    EXPECT_EQ(es.population()[1].genome, children[3]);
    EXPECT_EQ(es.population()[2].genome, children[0]);
    EXPECT_EQ(es.population()[3].genome, children[2]);
}

// The first gene is fixed at 2, so it must pass through recombination and mutation untouched and
// has no step of its own: `PerGene` keeps 2 steps for these 3 genes. The starting step is the
// largest allowed, which puts the bounds under strain.
TEST(Es, ChildrenStayInTheBoundsAndFixedGenesKeepTheirValue) {
    Real mixed = proven(Real::make(std::vector<genome::real::Range>{{2, 2}, {0, 1}, {-1, 3}}), "m");
    for (StepSizes s : {StepSizes::One, StepSizes::PerGene}) {
        for (Recombination r : {Recombination::Intermediate, Recombination::Dominant}) {
            Es es = build(EsBuilder(mixed, Objective::Minimize)
                              .parents(4)
                              .offspring(20)
                              .recombination(r, 3)
                              .step_sizes(s)
                              .initial_step(10.0)
                              .seed(8));
            for (int g = 0; g < 10; ++g) {
                auto c = es.ask();
                for (const Reals& x : c) {
                    EXPECT_EQ(x[0], 2.0);
                    EXPECT_GE(x[1], 0.0);
                    EXPECT_LE(x[1], 1.0);
                    EXPECT_GE(x[2], -1.0);
                    EXPECT_LE(x[2], 3.0);
                }
                step(es);
                for (const auto& st : es.steps()) {
                    EXPECT_EQ(st.size(), s == StepSizes::PerGene ? 2u : 1u);
                    for (double v : st) {
                        EXPECT_GT(v, 0.0);
                        EXPECT_LE(v, 10.0);
                    }
                }
            }
        }
    }
}

TEST(Es, IntermediateChildOfAllParentsStartsAtTheirCentroid) {
    // rho = mu = 2 and steps near the smallest double: the mutation cannot
    // move the genes, so the child is the centroid.
    Real r = space(2);
    std::vector<individual::Individual<Reals>> parents{
        individual::Individual<Reals>(Reals({1.0, 2.0})),
        individual::Individual<Reals>(Reals({3.0, -1.0}))};
    std::vector<std::vector<double>> steps{{1e-300, 1e-300}, {1e-300, 1e-300}};
    std::vector<double> logs;
    // Each log is scaled by 0.5, one over the two parents, so adding a gene's entries across both
    // gives the log of the steps' geometric mean: -345.4 - 345.4 = -690.8, which is ln(1e-300).
    // Entries lie parent after parent, genes in order.
    for (const auto& s : steps) {
        for (double x : s) logs.push_back(math::ln(x) * 0.5);
    }
    algorithm::es::Parents p{{Recombination::Intermediate, 2}, &r, parents, steps, logs,
                             StepSizes::PerGene};
    auto rng = rng::StreamRng::seed_from_u64(1);
    std::vector<double> genes;
    std::vector<double> child_steps;
    p.offspring(rng, genes, child_steps);
    // (1 + 3)/2 = 2 and (2 - 1)/2 = 0.5; a move near 1e-300 vanishes in rounding at this size.
    EXPECT_EQ(genes, (std::vector<double>{2.0, 0.5}));
    EXPECT_EQ(child_steps.size(), 2u);
}

// Re-evaluation measures the parents anew and can start only between a tell and the next ask. Its
// batch is the 5 parents, it leaves the generation at 2, and the ask after it breeds 35 children
// again.
TEST(Es, ReevaluationHandsOutTheParents) {
    Es es = build(builder());
    step(es);
    step(es);
    es.ask();
    EXPECT_TRUE(es.reevaluate().error().is<error::ReevaluationOutOfTurn>());
    step(es);
    ASSERT_TRUE(es.reevaluate().has_value());
    auto c = es.ask();
    EXPECT_EQ(c.size(), 5u);
    std::vector<Fitness> values{of(9), of(8), of(7), of(8), of(9)};
    ASSERT_TRUE(es.tell(values).has_value());
    EXPECT_EQ(es.generation(), 2u);
    // The best is now the lowest of the new values, 7, and the improvement is dated to the current
    // generation.
    EXPECT_EQ(es.best()->fitness->value(), 7.0);
    EXPECT_EQ(es.last_improvement(), 2u);
    EXPECT_EQ(es.ask().size(), 35u);
}

// ---- through the engine ------------------------------------------------------------------

TEST(EsEngine, EvaluationsPerGeneration) {
    auto e = continuous_support::sphere_engine(build(builder()), 2);
    auto out = e.run();
    ASSERT_TRUE(out.has_value()) << out.error().text();
    // 5 parents plus 2 generations of 35 children make 75.
    EXPECT_EQ(out->evaluations, 75u);
}

Bytes engine_bytes(EsBuilder&& b) {
    return continuous_support::engine_bytes(build(std::move(b)), 30);
}

// Runs the same seed first with the default thread count, then with one thread; equal bytes show
// that the result does not depend on scheduling.
TEST(EsEngine, SameSeedSameBitsWithAnyThreadCount) {
    for (bool parallel : {false, true}) {
        auto make = [&] { return builder(6, 60, 8).parallel_breeding(parallel); };
        Bytes many = engine_bytes(make());
        Bytes one;
        {
            // The limit holds while this object lives, so the inner block ends it before the next
            // pass runs with many threads.
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
            one = engine_bytes(make());
        }
        EXPECT_EQ(serial_check::hex(one), serial_check::hex(many)) << parallel;
    }
    // The two modes must differ for one seed, so a run can be repeated only in the mode it was
    // made with.
    EXPECT_NE(engine_bytes(builder(6, 60, 8).parallel_breeding(true)),
              engine_bytes(builder(6, 60, 8)));
}

// The `ask` below breeds the first children, yet the strategy's own stream must not move.
TEST(Es, ParallelBreedingLeavesTheStreamAlone) {
    Es es = build(builder().parallel_breeding(true));
    step(es);
    const Bytes before = serial::encode(es.rng());
    es.ask();
    EXPECT_EQ(serial::encode(es.rng()), before);
}

// ---- saved state -----------------------------------------------------------------------

TEST(EsSaved, ResumesWithTheSameDraws) {
    // `whole` runs without a break, while its twin is saved and read back at three moments:
    // between cycles, with a batch of 12 children open, and right after a re-evaluation is
    // requested. State lost at one of these would show in the final bytes.
    for (Selection s : {Selection::Comma, Selection::Plus}) {
        for (Recombination r : {Recombination::Intermediate, Recombination::Dominant}) {
            auto make = [&] { return build(builder(4, 12).selection(s).recombination(r, 2)); };
            Es whole = make();
            Es part = make();
            for (int i = 0; i < 5; ++i) {
                step(whole);
                step(part);
            }
            Es back = serial_check::round_trip(part, false);
            for (int i = 0; i < 5; ++i) {
                step(whole);
                step(back);
            }
            back.ask();
            whole.ask();
            Es asked = serial_check::round_trip(back, false);
            ASSERT_TRUE(asked.tell(std::vector<Fitness>(12, of(1))).has_value());
            ASSERT_TRUE(whole.tell(std::vector<Fitness>(12, of(1))).has_value());
            ASSERT_TRUE(asked.reevaluate().has_value());
            ASSERT_TRUE(whole.reevaluate().has_value());
            Es again = serial_check::round_trip(asked, false);
            for (int i = 0; i < 3; ++i) {
                step(whole);
                step(again);
            }
            EXPECT_EQ(serial_check::hex(serial::encode(again)),
                      serial_check::hex(serial::encode(whole)));
        }
    }
}

// Feeds the shared crafted-state suite: `fields` copies the parts of a real strategy that an edit
// may change, an edit spoils them, and `encode` writes the whole state again for reading back.
struct EsCrafted {
    using Algo = Es;
    struct F {
        std::uint64_t parents, offspring;
        algorithm::es::Recombine recombine;
        Selection selection;
        std::vector<std::vector<double>> steps, child_steps;
        std::vector<individual::Individual<Reals>> population, children;
        bool initialized, asked;
        std::vector<std::size_t> pending;
        std::optional<individual::Individual<Reals>> best;
    };
    using Fields = F;
    // Two cycles and an open ask fill what the edits work on: 3 parents with steps, 6 children
    // with theirs, pending entries and a best. Edits index into these without checks, so a fresh
    // strategy would not do.
    static Es subject() {
        Es es = build(builder(3, 6));
        step(es);
        step(es);
        es.ask();
        return es;
    }
    static F fields(const Es& es) {
        return F{es.parents(),
                 es.offspring(),
                 es.recombine(),
                 es.selection(),
                 es.steps(),
                 es.child_steps(),
                 es.population().individuals,
                 {es.children().begin(), es.children().end()},
                 es.initialized(),
                 es.asked(),
                 {es.pending().begin(), es.pending().end()},
                 *es.best()};
    }
    // Values that can be edited come from `f`, the rest from `es`. The order must be the
    // strategy's own saved order; otherwise reading fails for that reason and a refusal proves
    // nothing about the edit.
    static Bytes encode(const Es& es, const F& f) {
        Bytes out;
        serial::Writer w(out);
        serial::write_all(w, es.real(), f.parents, f.offspring, f.recombine, f.selection,
                          es.step_sizes(), es.objective(), es.seed(), es.rng(),
                          es.parallel_breeding(), population::Population<Reals>(f.population),
                          f.steps, f.children, f.child_steps,
                          std::vector<individual::Individual<Reals>>(es.discarded().begin(),
                                                                     es.discarded().end()),
                          f.initialized, f.asked, f.pending, es.generation(), es.evaluations(),
                          f.best, es.last_improvement());
        return out;
    }
    // States that reading back must refuse. With 3 parents, `rho` 4 is one too many and 2
    // offspring are too few for comma selection; a step of 11 passes the limit of 10. The
    // shortened vectors show that the sizes must agree with one another.
    static std::vector<FieldEdit<F>> refused() {
        return {
            {"no parents", [](F& f) { f.parents = 0; }},
            {"a parent outside the bounds", [](F& f) { f.population[1].genome.genes[0] = 1e9; }},
            {"a child outside", [](F& f) { f.children[0].genome.genes[1] = -1e9; }},
            {"the best outside", [](F& f) { f.best->genome.genes[0] = 1e9; }},
            {"comma with fewer children", [](F& f) { f.offspring = 2; }},
            {"rho 0", [](F& f) { f.recombine.rho = 0; }},
            {"rho above mu", [](F& f) { f.recombine.rho = 4; }},
            {"a step of 0", [](F& f) { f.steps[1][0] = 0.0; }},
            {"a step above 10", [](F& f) { f.steps[1][0] = 11.0; }},
            {"a NaN step", [](F& f) { f.steps[1][0] = std::nan(""); }},
            {"a short step vector", [](F& f) { f.steps[2].pop_back(); }},
            {"a parent short", [](F& f) { f.population.pop_back(); }},
            {"a short genome", [](F& f) { f.population[0].genome.genes.pop_back(); }},
            {"a child short", [](F& f) { f.children.pop_back(); }},
            {"a child step short", [](F& f) { f.child_steps.pop_back(); }},
            {"pending out of order", [](F& f) { std::swap(f.pending[0], f.pending[1]); }},
            {"pending short", [](F& f) { f.pending.pop_back(); }},
            {"initialized without a best", [](F& f) { f.best.reset(); }},
            {"children while not asked", [](F& f) { f.asked = false; }},
        };
    }
    static void more(const Es&) {}
};

INSTANTIATE_TYPED_TEST_SUITE_P(Es, CraftedState, EsCrafted);

// Fuzzes two shapes of state: between cycles, where there are no children, and after an ask, where
// children, their steps and pending entries are filled in.
TEST(EsSaved, FuzzedStatesGiveErrorsOnly) {
    Es es = build(builder(3, 6).recombination(Recombination::Dominant, 2));
    for (int i = 0; i < 3; ++i) step(es);
    serial_check::fuzz<Es>(serial::encode(es), 41, 2000);
    es.ask();
    serial_check::fuzz<Es>(serial::encode(es), 42, 2000);
}

}  // namespace

}  // namespace test_es
