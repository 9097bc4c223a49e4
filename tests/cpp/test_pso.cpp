// Particle swarm: builder checks and their order, the movement and its
// limits, neighbourhoods and ties, personal bests, re-evaluation, the
// control setters, determinism, and the saved state with its read-back
// checks.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "methods/pso/algorithm.hpp"
#include "engine/engine.hpp"
#include "continuous_support.hpp"
#include "crafted_check.hpp"
#include "serial_check.hpp"

namespace test_pso {

namespace {

using namespace brenvald;
using algorithm::pso::Pso;
using algorithm::pso::PsoBuilder;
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

// Ten particles over three genes by default, each gene bounded by -5..5. The seed of 2 is fixed
// because DefaultsAndStartingVelocities replays the same stream by hand, so changing it here means
// changing it there.
PsoBuilder builder(std::uint64_t n = 10, std::size_t genes = 3) {
    return PsoBuilder(space(genes), Objective::Minimize).population_size(n).seed(2);
}

Pso build(PsoBuilder&& b) { return proven(std::move(b).build(), "pso"); }

// A case often carries a second, later mistake, so the expected text also shows which check runs
// first. "no size" sets topology 0 as well but must report the missing size, and "inertia
// negative" also has a negative acceleration that must stay unreported. Moving a check in the
// builder changes these texts.
TEST(PsoBuilder, ChecksInOrderWithTheirTexts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        // A recipe rather than a ready builder: build() consumes the builder as an rvalue, so each
        // case makes its own when it is run.
        std::function<PsoBuilder()> make;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"no size", [] { return PsoBuilder(space(), Objective::Minimize).topology(0); },
         "missing setting `population_size`"},
        {"one particle", [] { return builder(1).topology(0); },
         "invalid setting `population_size`: a swarm needs at least 2 particles, got 1"},
        {"above 2^24", [] { return builder(16777217); },
         "invalid setting `population_size`: must be at most 16777216 (2^24), got 16777217"},
        {"ring 0", [] { return builder().topology(0).inertia(-1); },
         "invalid setting `topology`: a ring needs at least 1 neighbor"},
        {"inertia negative", [] { return builder().inertia(-0.1).acceleration(-1, 0); },
         "invalid setting `inertia`: must be 0 or more and finite, got -0.1"},
        {"inertia inf", [inf] { return builder().inertia(inf); },
         "invalid setting `inertia`: must be 0 or more and finite, got inf"},
        {"acceleration", [] { return builder().acceleration(1.5, -1).max_velocity(0); },
         "invalid setting `acceleration`: must be 0 or more and finite, got 1.5 and -1"},
        {"acceleration NaN", [nan] { return builder().acceleration(nan, 1); },
         "invalid setting `acceleration`: must be 0 or more and finite, got NaN and 1"},
        {"velocity 0", [] { return builder().max_velocity(0); },
         "invalid setting `max_velocity`: must be greater than 0 and finite, got 0"},
        {"too many genomes",
         [] { return builder(2).initial_genomes({Reals({0, 0, 0}), Reals({0, 0, 0}), Reals({0, 0, 0})}); },
         "invalid setting `initial_genomes`: at most the population size 2, got 3"},
        {"a genome outside",
         [] { return builder().initial_genomes({Reals({0, 9, 0})}); },
         "invalid genome: gene 1 is 9, outside -5.0..=5.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_text(c.make()), c.expected) << c.name;
    // Zero is the lowest value allowed for inertia and both accelerations, and -0.0 passes because
    // it is not less than 0. The velocity limit differs: there 0 is refused.
    EXPECT_EQ(error_text(builder().inertia(-0.0).acceleration(0, 0)), "built");
}

// Fixes the order of the starting draws: first a genome for each particle that was not given one,
// then one more genome per particle to derive its velocity. Swapping the two, or interleaving
// them, would give another swarm for the same seed.
TEST(PsoBuilder, DefaultsAndStartingVelocities) {
    Pso p = build(builder().initial_genomes({Reals({1, 2, 3})}));
    EXPECT_EQ(p.inertia(), 0.7298);
    EXPECT_EQ(p.cognitive(), 1.49618);
    EXPECT_EQ(p.social(), 1.49618);
    EXPECT_EQ(p.max_velocity(), 1.0);
    EXPECT_FALSE(p.ring().has_value());
    EXPECT_EQ(p.population()[0].genome, Reals({1, 2, 3}));
    // A second generator with the builder's seed. It has to be consumed in exactly the order the
    // builder used, so the two loops below cannot be merged.
    auto rng = rng::StreamRng::seed_from_u64(2);
    // Starts at 1 because particle 0 came from initial_genomes and used no draw.
    for (std::size_t i = 1; i < 10; ++i) EXPECT_EQ(p.population()[i].genome, space().random_genome(rng));
    for (std::size_t i = 0; i < 10; ++i) {
        // Particle 0 gets a velocity draw too, although its position was given.
        const Reals y = space().random_genome(rng);
        for (std::size_t j = 0; j < 3; ++j) {
            // The velocity is half the way from the particle to the drawn genome: a draw of 3 for
            // a particle at 1 gives 1.5 - 0.5 = 1. Each term is halved before subtracting, which
            // keeps the difference of two very large genes finite, and the test compares exactly,
            // so the form of the expression matters.
            EXPECT_EQ(p.velocities()[i][j], y[j] * 0.5 - p.population()[i].genome[j] * 0.5);
        }
    }
}

// Walks through the ask and tell protocol: an ask may be repeated, a tell needs a pending ask and
// one value per candidate, and a refused tell leaves the batch usable.
TEST(Pso, FirstCyclesAndPersonalBests) {
    Pso p = build(builder());
    auto first = p.ask();
    EXPECT_EQ(first.size(), 10u);
    // The same data pointer shows that a second ask hands back the pending batch instead of moving
    // the swarm again.
    EXPECT_EQ(p.ask().indices().data(), first.indices().data());
    // Three values for ten candidates are refused, and the step after it still completes the
    // starting batch.
    EXPECT_TRUE(p.tell(std::vector<Fitness>(3, of(0))).error().is<error::FitnessCount>());
    step(p);
    // Scoring the starting swarm does not count as a generation. The counter reaches 1 only with
    // the second completed cycle, when the particles have moved once.
    EXPECT_EQ(p.generation(), 0u);
    ASSERT_EQ(p.personal_bests().size(), 10u);
    // After one evaluation a particle has seen only its own start, so that is its personal best.
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(p.personal_bests()[i], p.population()[i]);
    EXPECT_TRUE(p.tell(std::vector<Fitness>(10, of(0))).error().is<error::TellWithoutAsk>());
    step(p);
    EXPECT_EQ(p.generation(), 1u);
}

// Two different comparisons are at work. A personal best is replaced by an equal value, so it
// follows the particle across a plateau, while the overall best needs a strictly better one and
// keeps both its genome and its generation.
TEST(Pso, TiesMoveThePersonalBestButNotTheBest) {
    Pso p = build(builder());
    step(p, [](const Reals&) { return of(1.0); });
    // A copy, so the second step cannot change what is compared below.
    const Reals best = p.best()->genome;
    step(p, [](const Reals&) { return of(1.0); });
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(p.personal_bests()[i].genome, p.population()[i].genome);
    }
    EXPECT_EQ(p.best()->genome, best);
    EXPECT_EQ(p.last_improvement(), 0u);
}

// The ring size counts neighbours on each side, wrapping round the ends. With ten particles, 5 a
// side reaches all of them and must agree with the swarm without a ring, while 4 a side covers
// nine particles and leaves one out.
TEST(Pso, RingNeighbourhoods) {
    Pso wide = build(builder(10).topology(5));
    Pso ring = build(builder(10).topology(4));
    Pso global = build(builder(10));
    // Values 9, 8, ..., 0 by particle: particle 9 is the global best.
    auto values = [](Pso& p) {
        std::vector<Fitness> v;
        for (int i = 0; i < 10; ++i) v.push_back(of(9.0 - i));
        p.ask();
        // ASSERT_TRUE returns from this lambda only, so after a refused tell the test is marked
        // failed but the checks below still run.
        ASSERT_TRUE(p.tell(v).has_value());
    };
    values(wide);
    values(ring);
    values(global);
    // The second argument is the index of the swarm's best particle, 9 with these values.
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(wide.neighborhood_best(i, 9), 9u);
        EXPECT_EQ(global.neighborhood_best(i, 9), 9u);
    }
    // Particle 4 sees 0..8: its best is 8.
    EXPECT_EQ(ring.neighborhood_best(4, 9), 8u);
    // Particle 5 sees 1..9, so one step along the ring brings the global best into view.
    EXPECT_EQ(ring.neighborhood_best(5, 9), 9u);
    // With equal values the lowest particle index wins, not the first one met along the ring.
    // Particle 5 sees 3..7 and picks 3. Particle 9 sees 7, 8, 9, 0 and 1 and picks 0, although 7
    // comes first in ring order.
    Pso tied = build(builder(10).topology(2));
    tied.ask();
    ASSERT_TRUE(tied.tell(std::vector<Fitness>(10, of(1.0))).has_value());
    EXPECT_EQ(tied.neighborhood_best(5, 0), 3u);
    EXPECT_EQ(tied.neighborhood_best(0, 0), 0u);
    EXPECT_EQ(tied.neighborhood_best(9, 0), 0u);
}

// With no inertia and no pulls the new velocity is 0 whatever the starting velocity was. The first
// step only scores the start, so the second is the one that replaces the velocities.
TEST(Pso, StandsStillWithoutInertiaAndPulls) {
    Pso p = build(builder().inertia(0).acceleration(0, 0));
    step(p);
    step(p);
    // auto makes a copy here, so the later step cannot alter the positions compared against.
    const auto positions = p.population();
    for (const auto& v : p.velocities()) EXPECT_EQ(v, std::vector<double>(3, 0.0));
    step(p);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(p.population()[i].genome, positions[i].genome);
}

// The whole swarm starts in the upper corner with inertia 1 and no pulls, so nothing but the
// bounds changes a particle's direction. A starting velocity points inward or is 0: a draw of -3
// gives (-3 - 5) / 2 = -4, which carries the particle towards the lower bound.
TEST(Pso, ParticlesStopOnTheBounds) {
    Pso p = build(builder(4, 2).initial_genomes({Reals({5, 5}), Reals({5, 5}), Reals({5, 5}), Reals({5, 5})})
                      .acceleration(0, 0)
                      .inertia(1.0));
    step(p);
    for (int g = 0; g < 5; ++g) {
        step(p);
        for (std::size_t i = 0; i < 4; ++i) {
            for (std::size_t j = 0; j < 2; ++j) {
                const double x = p.population()[i].genome[j];
                EXPECT_GE(x, -5.0);
                EXPECT_LE(x, 5.0);
                // A component that ends on a bound must have lost its velocity. Otherwise inertia
                // would keep pushing the particle outward and hold it there.
                if (x == 5.0 || x == -5.0) {
                    EXPECT_EQ(p.velocities()[i][j], 0.0);
                }
            }
        }
    }
}

// A re-evaluation scores the swarm again without moving it, plus those personal bests that no
// longer equal their particle's position. The batch therefore holds between n and 2n candidates.
TEST(Pso, ReevaluationAsksForMovedPersonalBests) {
    Pso p = build(builder());
    step(p);
    ASSERT_TRUE(p.reevaluate().has_value());
    // After one step each personal best is still the particle's own position, so nothing is added
    // to the ten.
    EXPECT_EQ(p.ask().size(), 10u);
    ASSERT_TRUE(p.tell(std::vector<Fitness>(10, of(3.0))).has_value());
    // The new values replace the old ones, even where they are worse, and the generation does not
    // advance.
    EXPECT_EQ(p.generation(), 0u);
    EXPECT_EQ(p.best()->fitness->value(), 3.0);
    // Worse values everywhere: personal bests stay behind.
    step(p, [](const Reals&) { return of(4.0); });
    std::size_t moved = 0;
    for (std::size_t i = 0; i < 10; ++i) {
        if (!(p.personal_bests()[i].genome == p.population()[i].genome)) ++moved;
    }
    EXPECT_EQ(moved, 10u);
    ASSERT_TRUE(p.reevaluate().has_value());
    auto c = p.ask();
    // Ten particles plus ten bests left behind.
    EXPECT_EQ(c.size(), 20u);
    // While a batch is waiting for its values, another re-evaluation cannot start.
    EXPECT_TRUE(p.reevaluate().error().is<error::ReevaluationOutOfTurn>());
    // Particles score 1, their old bests 2: every personal best moves back.
    std::vector<Fitness> values(10, of(1.0));
    // resize only appends, so the first ten stay 1.0. The values follow the batch order: the swarm
    // first, then the moved personal bests.
    values.resize(20, of(2.0));
    ASSERT_TRUE(p.tell(values).has_value());
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(p.personal_bests()[i].genome, p.population()[i].genome);
    }
    EXPECT_EQ(p.best()->fitness->value(), 1.0);
    // The improvement is recorded under the current generation, 1, because a re-evaluation does
    // not open a new one.
    EXPECT_EQ(p.last_improvement(), 1u);
    EXPECT_FALSE(p.reevaluating());
    // The extra candidates belong to that one batch; the next ask is an ordinary one again.
    EXPECT_EQ(p.ask().size(), 10u);
}

// A refused setter must leave the state as it was. In set_acceleration(1.5, -1) the first value is
// valid on its own, yet cognitive keeps 1.49618, so both are checked before either is stored.
TEST(Pso, ControlSettersCheckLikeTheBuilder) {
    Pso p = build(builder());
    EXPECT_EQ(p.set_inertia(-0.1).error().text(),
              "invalid setting `inertia`: must be 0 or more and finite, got -0.1");
    EXPECT_EQ(p.set_acceleration(1.5, -1).error().text(),
              "invalid setting `acceleration`: must be 0 or more and finite, got 1.5 and -1");
    EXPECT_EQ(p.inertia(), 0.7298);
    EXPECT_EQ(p.cognitive(), 1.49618);
    ASSERT_TRUE(p.set_acceleration(2, 0).has_value());
    ASSERT_TRUE(p.set_inertia(0.5).has_value());
    EXPECT_EQ(p.cognitive(), 2.0);
    EXPECT_EQ(p.social(), 0.0);
    EXPECT_EQ(p.inertia(), 0.5);
}

// ---- through the engine ------------------------------------------------------------------

TEST(PsoEngine, EvaluationsPerGeneration) {
    auto e = continuous_support::sphere_engine(build(builder(30)), 3);
    auto out = e.run();
    ASSERT_TRUE(out.has_value()) << out.error().text();
    // 30 for the starting swarm and 30 for each of the 3 generations: 30 * 4 = 120.
    EXPECT_EQ(out->evaluations, 120u);
}

// One place for the run's settings, so that the two runs compared below differ only in their
// thread limit.
Bytes engine_bytes(PsoBuilder&& b) {
    return continuous_support::engine_bytes(build(std::move(b)), 40);
}

// The first run uses TBB's usual parallelism, the second a single thread. Equal bytes mean that no
// draw or tie depends on the order in which threads finish.
TEST(PsoEngine, SameSeedSameBitsWithAnyThreadCount) {
    Bytes many = engine_bytes(builder(50, 6).topology(2));
    Bytes one;
    {
        // The limit holds only while this object lives, hence the inner block; after it, later
        // tests get their threads back.
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
        one = engine_bytes(builder(50, 6).topology(2));
    }
    EXPECT_EQ(serial_check::hex(one), serial_check::hex(many));
}

TEST(Pso, ConvergesOnTheSphere) {
    // Of the 300 steps below the first only scores the start, which leaves 299 moves to get under
    // the limit.
    Pso p = build(builder(30, 3));
    for (int g = 0; g < 300; ++g) step(p);
    EXPECT_LT(p.best()->fitness->value(), 1e-8);
}

// ---- saved state -----------------------------------------------------------------------

TEST(PsoSaved, ResumesWithTheSameDraws) {
    for (bool ring : {false, true}) {
        auto make = [&] { return ring ? build(builder().topology(2)) : build(builder()); };
        Pso whole = make();
        Pso part = make();
        Pso fresh = serial_check::round_trip(part);
        (void)fresh;
        for (int i = 0; i < 4; ++i) {
            step(whole);
            step(part);
        }
        ASSERT_TRUE(whole.reevaluate().has_value());
        ASSERT_TRUE(part.reevaluate().has_value());
        Pso back = serial_check::round_trip(part, false);
        // The uninterrupted swarm asks as well, so both stand at the same point when the last
        // round trip is made.
        whole.ask();
        back.ask();
        Pso asked = serial_check::round_trip(back, false);
        for (int i = 0; i < 6; ++i) {
            step(whole);
            step(asked);
        }
        // Comparing the whole encoded state also covers the generator, so one draw too many after
        // restoring would show even if the particles agreed.
        EXPECT_EQ(serial_check::hex(serial::encode(asked)), serial_check::hex(serial::encode(whole)));
    }
}

// Supplies the shared CraftedState suite with what it needs for Pso: a valid subject(), its
// fields() as plain data, the edits in refused(), and encode() to turn an edited copy back into
// bytes.
struct PsoCrafted {
    using Algo = Pso;
    // Holds the parts that are written from a copy and so can be edited. The rest, such as the
    // bounds, seed, generator and counters, encode() takes unchanged from the Pso.
    struct F {
        std::optional<std::uint64_t> ring;
        double inertia, cognitive, social, max_velocity;
        std::vector<individual::Individual<Reals>> population;
        std::vector<std::vector<double>> velocities;
        std::vector<individual::Individual<Reals>> personal_bests;
        bool reevaluating;
        std::vector<individual::Individual<Reals>> batch;
        bool told, asked;
        std::vector<std::size_t> candidates;
        std::optional<individual::Individual<Reals>> best;
    };
    using Fields = F;
    // Leaves a re-evaluation batch pending that is larger than the swarm. The second step scores
    // 9.0 everywhere, so a particle that began with a lower value keeps its old personal best,
    // which then joins the batch.
    static Pso subject() {
        Pso p = build(builder(4, 2));
        step(p);
        step(p, [](const Reals&) { return of(9.0); });
        EXPECT_TRUE(p.reevaluate().has_value());
        p.ask();
        return p;
    }
    static F fields(const Pso& p) {
        // Aggregate initialisation goes by position, so these entries must stay in the order in
        // which F declares its members.
        return F{p.ring(),
                 p.inertia(),
                 p.cognitive(),
                 p.social(),
                 p.max_velocity(),
                 p.population().individuals,
                 p.velocities(),
                 {p.personal_bests().begin(), p.personal_bests().end()},
                 p.reevaluating(),
                 {p.batch().begin(), p.batch().end()},
                 p.told(),
                 p.asked(),
                 {p.candidates().begin(), p.candidates().end()},
                 *p.best()};
    }
    static Bytes encode(const Pso& p, const F& f) {
        Bytes out;
        serial::Writer w(out);
        // The order is the saved format itself and must match what Pso writes. If it drifted, the
        // edits would be refused for the wrong reason.
        serial::write_all(w, p.bounds(), f.ring, f.inertia, f.cognitive, f.social, f.max_velocity,
                          p.objective(), p.seed(), p.rng(),
                          population::Population<Reals>(f.population), f.velocities,
                          f.personal_bests, f.reevaluating, f.batch, f.told, f.asked,
                          f.candidates, p.generation(), p.evaluations(), f.best,
                          p.last_improvement());
        return out;
    }
    // Each edit breaks one rule and keeps the others intact as far as it can, so that a missing
    // check is not hidden by another one.
    static std::vector<FieldEdit<F>> refused() {
        return {
            {"ring 0", [](F& f) { f.ring = 0; }},
            {"a position outside the bounds", [](F& f) { f.population[1].genome.genes[0] = 1e9; }},
            {"a personal best outside", [](F& f) { f.personal_bests[0].genome.genes[1] = -1e9; }},
            {"the best outside", [](F& f) { f.best->genome.genes[0] = 1e9; }},
            {"negative inertia", [](F& f) { f.inertia = -1; }},
            {"NaN social", [](F& f) { f.social = std::nan(""); }},
            {"velocity limit 0", [](F& f) { f.max_velocity = 0; }},
            {"one particle", [](F& f) {
                 // All three lists shrink together; with unequal lengths the state would be
                 // refused for that rather than for its size.
                 f.population.erase(f.population.begin() + 1, f.population.end());
                 f.velocities.resize(1);
                 f.personal_bests.erase(f.personal_bests.begin() + 1, f.personal_bests.end());
             }},
            {"a velocity short", [](F& f) { f.velocities[1].pop_back(); }},
            {"velocities short", [](F& f) { f.velocities.pop_back(); }},
            {"personal bests short", [](F& f) { f.personal_bests.pop_back(); }},
            {"a short genome", [](F& f) { f.population[2].genome.genes.pop_back(); }},
            {"batch short of the moved bests", [](F& f) {
                 // The candidates lose their last entry too, so both lists still agree with each
                 // other and only the number of moved bests is wrong.
                 f.batch.pop_back();
                 f.candidates.pop_back();
             }},
            {"candidates beyond the batch", [](F& f) { f.candidates.push_back(f.candidates.size()); }},
            {"told without a best", [](F& f) { f.best.reset(); }},
        };
    }
    // A batch that re-evaluates more than the swarm.
    static void more(const Pso& p) { EXPECT_GT(fields(p).batch.size(), 4u); }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Pso, CraftedState, PsoCrafted);

// Two kinds of state are damaged: one between generations, and one with a re-evaluation asked but
// not told, where the batch and its candidates have to be read back as well.
TEST(PsoSaved, FuzzedStatesGiveErrorsOnly) {
    Pso p = build(builder(4, 2).topology(1));
    for (int i = 0; i < 3; ++i) step(p);
    serial_check::fuzz<Pso>(serial::encode(p), 51, 2000);
    ASSERT_TRUE(p.reevaluate().has_value());
    p.ask();
    serial_check::fuzz<Pso>(serial::encode(p), 52, 2000);
}

}  // namespace

}  // namespace test_pso
