// NSGA-III: the builder and its messages, the geometry (normalisation,
// hyperplane, nadir, association), the niching, survivor selection, the
// violation tournament, the generation step, runs through the engine, and the
// saved state with its checks on reading.
#include "methods/nsga3/algorithm.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bug_text.hpp"
#include "methods/nsga3/record.hpp"
#include "genome/adaptive.hpp"
#include "genome/binary.hpp"
#include "genome/integer.hpp"
#include "genome/permutation.hpp"
#include "genome/real.hpp"
#include "multi/engine.hpp"
#include "multi/fitness_function.hpp"
#include "multi/pareto.hpp"
#include "multi_check.hpp"
#include "multi_subjects.hpp"
#include "parallel.hpp"
#include "serial/core.hpp"
#include "serial_check.hpp"

namespace test_nsga3 {

namespace {

using namespace brenvald;
using namespace brenvald::multi::nsga3;
using fitness::Objective;
using genome::real::Real;
using genome::real::Reals;
using multi::engine::MultiFitnessFunction;
using multi::engine::MultiValue;
using rng::StreamRng;
using serial_check::Bytes;
using serial_check::hex;

using multi_subjects::nsga3::Algo;
using multi_subjects::nsga3::Builder;
using State = Algo::State;

using multi_check::inf;
using multi_check::Max;
using multi_check::Min;
using multi_check::nan;
using multi_check::pm;
using multi_check::Problem;
using multi_check::problem;
using multi_check::RunResult;
using multi_check::sbx;
using multi_check::sc;
using multi_check::step;
using multi_check::unit;
using multi_subjects::nsga3::builder;
using multi_subjects::nsga3::built;
using multi_subjects::lattice;

Bytes encode(const Algo& a) { return serial::encode(a); }

// Puts a normalisation into a chosen state without calling normalize, so that nadir and single
// updates can be tested from known bounds. The extremes are a flat square matrix, one row per
// axis; left out, they stand for a state in which no extreme points have been kept yet.
Normalisation frame(std::vector<double> ideal, std::vector<double> worst,
                    std::optional<std::vector<double>> extremes = std::nullopt) {
    Normalisation z;
    z.ideal = serial::ArrayOwned<double>(ideal);
    z.worst = serial::ArrayOwned<double>(worst);
    z.extremes = std::move(extremes);
    return z;
}

// Copies the owned array into a plain vector, so that a whole bound can be compared in one
// expectation.
std::vector<double> values(const serial::ArrayOwned<double>& a) {
    return {a.items().begin(), a.items().end()};
}

// ---- the builder -----------------------------------------------------------------------------

TEST(Nsga3Builder, FreshRecordAndSizes) {
    Algo a = *builder(4, {Min, Max, Min}).seed(3).build();
    const State& s = a.state();
    EXPECT_EQ(s.population_size, 15u);  // N = the number of directions
    EXPECT_EQ(s.population.size(), 15u);
    EXPECT_EQ(s.crossover_rate, 1.0);
    EXPECT_EQ(s.mutation_rate, 1.0);
    EXPECT_TRUE(s.variation.eliminate_duplicates);
    // The bounds start at the neutral values of a running minimum and maximum: the first finite
    // point lowers every +inf and raises every -inf, so the first update needs no special case.
    EXPECT_EQ(values(s.z.ideal), std::vector<double>(3, inf));
    EXPECT_EQ(values(s.z.worst), std::vector<double>(3, -inf));
    EXPECT_FALSE(s.z.extremes);
    EXPECT_TRUE(s.children.empty() && s.pending.empty() && s.front.empty() &&
                s.discarded.empty());
    EXPECT_FALSE(s.initialized || s.asked);
    // The three counters are unsigned, so they cannot cancel out; a sum of 0 means that each one
    // is 0, short of wraparound.
    EXPECT_EQ(s.generation + s.evaluations + s.last_improvement, 0u);
    EXPECT_TRUE(a.niching().direction_candidates.empty());
    // N is not tied to the number of directions.
    EXPECT_EQ(builder().population_size(50).build()->state().population_size, 50u);
    EXPECT_EQ(builder().population_size(200).build()->state().population_size, 200u);
    // The same seed, the same population and stream; exactly N initial genomes leave
    // the stream as keyed.
    EXPECT_EQ(hex(encode(built(6, 9))), hex(encode(built(6, 9))));
    // Four given genomes fill a population of four, so nothing has to be sampled. They are
    // identical on purpose: being duplicates does not cause any of them to be replaced by a random
    // one.
    std::vector<Reals> given(4, Reals({0.5, 0.5, 0.5, 0.5, 0.5}));
    Algo g = *builder().population_size(4).seed(11).initial_genomes(given).build();
    // Equality with a generator just made from the same seed shows that building drew nothing. A
    // single extra draw during the build would shift every later random choice of a seeded run.
    EXPECT_TRUE(g.state().rng == StreamRng::seed_from_u64(11));
    // Without a seed, one is drawn and kept.
    EXPECT_NE(builder().build()->state().seed, builder().build()->state().seed);
}

TEST(Nsga3Settings, RowsDefaultsAndOverrides) {
    config::algorithm::Nsga3 cfg;
    const std::vector<Objective> senses{Min, Min, Min};
    // The first row is right and the second one short, so the 2 in the message has to come from
    // the offending row. Each row is checked by itself, as a total count of values could hide one
    // short row beside one long row.
    cfg.reference_directions = {{1, 0, 0}, {0, 1}};
    auto bad = from_settings(cfg, unit(3), sbx(), pm(0.3), senses);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "each row of `reference_directions` has a value per objective, 3, not 2");
    // A row that is too long is refused just like a short one, here as the third row after two
    // good ones.
    cfg.reference_directions = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1, 0}};
    EXPECT_EQ(from_settings(cfg, unit(3), sbx(), pm(0.3), senses).error(),
              "each row of `reference_directions` has a value per objective, 3, not 4");
    // With no population size set, N comes from the number of rows, so three directions give three
    // members.
    cfg.reference_directions = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    cfg.seed = 5;
    Algo a = *(*from_settings(cfg, unit(3), sbx(), pm(0.3), senses)).build();
    EXPECT_EQ(a.state().population_size, 3u);
    EXPECT_EQ(a.state().crossover_rate, 1.0);
    EXPECT_EQ(a.state().mutation_rate, 1.0);
    EXPECT_TRUE(a.state().variation.eliminate_duplicates);
    EXPECT_EQ(a.state().seed, 5u);
    // The nested rows are stored flat, row after row: direction d has its value for objective k at
    // index d * 3 + k.
    EXPECT_EQ(a.state().reference_directions, (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    // Each of these values differs from the default checked above, so a setting that was dropped
    // on the way to the state would show.
    cfg.population_size = 10;
    cfg.variation.crossover_rate = 0.5;
    cfg.variation.mutation_rate = 0.25;
    cfg.variation.eliminate_duplicates = false;
    Algo b = *(*from_settings(cfg, unit(3), sbx(), pm(0.3), senses)).build();
    EXPECT_EQ(b.state().population_size, 10u);
    EXPECT_EQ(b.state().crossover_rate, 0.5);
    EXPECT_EQ(b.state().mutation_rate, 0.25);
    EXPECT_FALSE(b.state().variation.eliminate_duplicates);
}

// ---- normalisation, hyperplane and nadir -------------------------------------------------------

TEST(Nsga3Geometry, NormalizeExamples) {
    // A one-point first front: every row is that point.
    Normalisation z = Normalisation::fresh(3);
    // The bounds are taken over all the points, but the extremes only over the first front. Of (1,
    // 2, 3) and (4, 0.5, 6), the second lowers the ideal to 0.5 on the middle axis although it is
    // not in the front.
    z.normalize(std::vector<double>{1, 2, 3, 4, 0.5, 6}, std::vector<std::size_t>{0});
    EXPECT_EQ(values(z.ideal), (std::vector<double>{1, 0.5, 3}));
    EXPECT_EQ(values(z.worst), (std::vector<double>{4, 2, 6}));
    EXPECT_EQ(*z.extremes, (std::vector<double>{1, 2, 3, 1, 2, 3, 1, 2, 3}));

    struct Case {
        const char* name;
        std::optional<std::vector<double>> former;
        std::vector<double> points;
        std::vector<double> rows;
    };
    // Each row keeps the point with the smallest score for its axis: the largest of its on-axis
    // value and its off-axis values times 1e6, where an off-axis value below 0.001 counts as 0. In
    // the last case, on the first axis, (999.5, 0) scores 999.5 and (1, 0.001) scores 1000, so the
    // first is kept. In the tie case (2, 0.0009) scores 2, the same as the former extreme (2, 0),
    // which stays.
    const std::vector<Case> cases = {
        {"the axes", std::nullopt, {1, 0, 0, 1, 0.5, 0.5}, {1, 0, 0, 1}},
        {"dead zone", std::nullopt, {5, 0.0005, 1, 0.002}, {5, 0.0005, 1, 0.002}},
        {"former extreme stays on a tie", std::vector<double>{2, 0, 0, 5}, {2, 0.0009},
         {2, 0, 0, 5}},
        {"an off-axis 0.001 counts 1000", std::nullopt, {999.5, 0, 1, 0.001},
         {999.5, 0, 1, 0.001}},
    };
    for (const auto& c : cases) {
        // The ideal is fixed at the origin, so each point equals its offset from the ideal and the
        // scores can be worked out by hand. The former extremes compete with the new points for
        // each row.
        Normalisation y = frame({0, 0}, {-inf, -inf}, c.former);
        std::vector<std::size_t> first;
        // Two values make one point, and every point is put in the first front so that all of them
        // are candidates.
        for (std::size_t p = 0; p < c.points.size() / 2; ++p) first.push_back(p);
        y.normalize(c.points, first);
        EXPECT_EQ(*y.extremes, c.rows) << c.name;
        EXPECT_EQ(values(y.ideal), (std::vector<double>{0, 0})) << c.name;
    }
    // NaN moves neither bound; the worst point never falls.
    Normalisation w = frame({0, 0}, {5, 5});
    // The front holds only (2, 2), so the point with the NaN can reach the bounds but not the
    // extremes. The worst point stays at 5 because the maximum runs over the whole history, not
    // just over this call.
    w.normalize(std::vector<double>{nan, 1, 2, 2}, std::vector<std::size_t>{1});
    EXPECT_EQ(values(w.ideal), (std::vector<double>{0, 0}));
    EXPECT_EQ(values(w.worst), (std::vector<double>{5, 5}));
    // No candidate at all is a breached precondition.
    Normalisation none = Normalisation::fresh(2);
    // With an empty front and no former extremes there is nothing to fill a row with, so the call
    // has to stop instead of storing made-up extremes.
    EXPECT_THROW(none.normalize(std::vector<double>{1, 1}, {}), Bug);
}

// The solver finds x with rows * x = (1, ..., 1), the plane through the extreme points. Each x is
// the reciprocal of an intercept: rows (2, 0) and (0, 4) give 0.5 and 0.25, which are intercepts 2
// and 4.
TEST(Nsga3Geometry, SolveCases) {
    struct Case {
        const char* name;
        std::vector<double> rows;
        std::optional<std::vector<double>> x;
    };
    // A negative solution is still a solution here, and it is nadir that turns it down. Only a
    // singular system or one that is not finite gives no value.
    const std::vector<Case> cases = {
        {"axes", {2, 0, 0, 4}, std::vector<double>{0.5, 0.25}},
        {"negative intercept", {1, 0, 2, 1}, std::vector<double>{1, -1}},
        {"equal rows", {1, 0, 1, 0}, std::nullopt},
        {"zero column", {0, 1, 0, 2}, std::nullopt},
        {"NaN", {nan, 0, 0, 1}, std::nullopt},
        {"infinity off the pivot", {1, inf, 0, 1}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto x = solve(c.rows, 2);
        // This has to be an ASSERT: if only one side had a value, the comparison below would read
        // an empty optional.
        ASSERT_EQ(x.has_value(), c.x.has_value()) << c.name;
        if (x) {
            EXPECT_EQ(*x, *c.x) << c.name;
        }
    }
    // The later row pivots on a tie: (1, 0), (1, 1) gives (1, -0.0).
    auto tie = solve(std::vector<double>{1, 0, 1, 1}, 2);
    ASSERT_TRUE(tie);
    EXPECT_EQ((*tie)[0], 1.0);
    // Zero and negative zero compare equal, so the sign bit is what tells which row was the pivot.
    // Taking (1, 1) from (1, 0) leaves (0, -1) with right side 0, and 0 / -1 is -0.0; with the
    // earlier row as pivot the result would be +0.0.
    EXPECT_TRUE((*tie)[1] == 0.0 && std::signbit((*tie)[1]));
    // A system of size zero has the empty solution, which is not the same as having no solution.
    EXPECT_EQ(solve({}, 0), std::vector<double>{});
    EXPECT_EQ(solve(std::vector<double>{4}, 1), std::vector<double>{0.25});
    // The pivot is not zero, but 1 / 5e-324 overflows to infinity, so the result is refused as not
    // finite.
    EXPECT_FALSE(solve(std::vector<double>{5e-324}, 1));
}

// The nadir comes from the intercepts of the plane, capped by the worst point. If the plane cannot
// be used, the worst of the first front takes over, and on any axis where that lies too close to
// the ideal, the worst of all the given points does.
TEST(Nsga3Geometry, NadirExamples) {
    struct Case {
        const char* name;
        Normalisation z;
        std::vector<double> points;
        std::vector<std::size_t> first;
        std::vector<double> nadir;
    };
    // For "capped by worst" the plane through (1, 0.5) and (0.5, 1) has both intercepts at 1.5,
    // and the first is cut to the worst value 1.2. For "intercepts 2 and 4" the ideal (1, 1) is
    // subtracted before solving and added back after, which gives (3, 5). For the -0 case the
    // reciprocal is minus infinity, so the plane is dropped as a whole and not on one axis only.
    const std::vector<Case> cases = {
        {"identity", frame({0, 0}, {2, 2}, std::vector<double>{1, 0, 0, 1}), {0, 1, 1, 0, 2, 2},
         {0, 1}, {1, 1}},
        {"capped by worst", frame({0, 0}, {1.2, 2}, std::vector<double>{1, 0.5, 0.5, 1}),
         {1, 0.5, 0.5, 1, 1.2, 1.2}, {0, 1}, {1.2, 1.5}},
        {"equal extremes: front worst", frame({0, 0}, {2, 2}, std::vector<double>{1, 0, 1, 0}),
         {1, 0, 0, 1, 2, 2}, {0, 1}, {1, 1}},
        {"collapsed: feasible worst", frame({0, 0}, {2, 3}, std::vector<double>{0, 0, 0, 0}),
         {0, 0, 1, 0, 2, 3}, {0}, {2, 3}},
        {"intercepts 2 and 4", frame({1, 1}, {10, 10}, std::vector<double>{3, 1, 1, 5}),
         {3, 1, 1, 5}, {0, 1}, {3, 5}},
        {"beyond the worst point", frame({1, 1}, {2.5, 10}, std::vector<double>{3, 1, 1, 5}),
         {3, 1, 1, 5}, {0, 1}, {2.5, 5}},
        {"a negative intercept", frame({0, 0}, {9, 9}, std::vector<double>{1, 0, 2, 1}),
         {1, 0, 2, 1}, {0, 1}, {2, 1}},
        {"-0 intercept: front worst", frame({0, 0}, {9, 9}, std::vector<double>{1, 0, 1, 1}),
         {1, 0, 1, 1, 3, 3}, {0, 1}, {1, 1}},
        // An intercept of exactly 1e-6 is refused; the front worst collapses
        // on both axes, so the feasible worst is taken.
        {"intercept 1e-6", frame({0, 0}, {9, 9}, std::vector<double>{1e-6, 0, 0, 1e-6}),
         {1e-6, 0, 0, 1e-6, 4, 5}, {0, 1}, {4, 5}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.z.nadir(c.points, c.first), c.nadir) << c.name;
    }
    // A difference of exactly 1e-6 takes the feasible worst; just above it stays.
    Normalisation z = frame({0, 0}, {9, 9}, std::vector<double>{1, 0, 1, 0});
    // Both extremes are the same point, so there is no plane and the front worst (1e-6, 1) is
    // used. The last fallback works per axis: the first value is replaced by 7, while the second
    // stays at 1 instead of becoming 8.
    EXPECT_EQ(z.nadir(std::vector<double>{1e-6, 1, 7, 8}, std::vector<std::size_t>{0}),
              (std::vector<double>{7, 1}));
    EXPECT_EQ(z.nadir(std::vector<double>{2e-6, 1, 7, 8}, std::vector<std::size_t>{0}),
              (std::vector<double>{2e-6, 1}));
    // Unnormalised state is a breached precondition.
    EXPECT_EQ(bug_text([] { (void)Normalisation::fresh(2).nadir(std::vector<double>{1, 1}, {}); }),
              "normalized before");
}

// ---- lengths and association -------------------------------------------------------------------

TEST(Nsga3Geometry, LengthsAndMargins) {
    // The table holds the squared length of each direction and its reciprocal, so association does
    // not recompute them for every point: (0.5, 0.5) has squared length 0.5 and inverse 2.
    const std::vector<Length> t = lengths(std::vector<double>{1, 0, 0.5, 0.5, 0, 1}, 2);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].squared, 1);
    EXPECT_EQ(t[0].inverse, 1);
    EXPECT_EQ(t[1].squared, 0.5);
    EXPECT_EQ(t[1].inverse, 2);
    // The squared lengths are about 1e-122, 1e122 and 1e-118. The first two have finite
    // reciprocals, yet the table stores infinity to mark a length outside the range it works with;
    // the third is inside and keeps its true reciprocal.
    const std::vector<Length> far = lengths(std::vector<double>{1e-61, 0, 1e61, 0, 1e-59, 0}, 2);
    EXPECT_EQ(far[0].inverse, inf);
    EXPECT_EQ(far[1].inverse, inf);
    EXPECT_EQ(far[2].inverse, 1.0 / far[2].squared);
    // The margin is 4 * (m + 2) machine epsilons: 16 of them for two objectives, 20 for three and
    // 32 for six. It is compared exactly, so changing the formula means changing these values.
    EXPECT_EQ(margin(2), 3.552713678800501e-15);
    EXPECT_EQ(margin(3), 4.440892098500626e-15);
    EXPECT_EQ(margin(4), 5.329070518200751e-15);
    EXPECT_EQ(margin(5), 6.217248937900877e-15);
    EXPECT_EQ(margin(6), 7.105427357601002e-15);
}

TEST(Nsga3Geometry, AssociateExamples) {
    struct Case {
        const char* name;
        std::vector<double> directions;
        std::vector<double> ideal, nadir, point;
        std::size_t direction;
        double distance;
    };
    const std::vector<double> three{1, 0, 0.5, 0.5, 0, 1};
    const std::vector<double> corners{1, 0, 0, 1, 1, 1};
    // The point is scaled by the span from ideal to nadir, then measured at right angles to each
    // direction. (0.2, 0.3) projects onto the diagonal at (0.25, 0.25), at distance 0.0707. Equal
    // distances go to the lowest index, as the origin and the parallel directions show. With a NaN
    // no comparison succeeds, so the result stays at direction 0 and infinite distance.
    const std::vector<Case> cases = {
        {"(0.2, 0.3)", three, {0, 0}, {1, 1}, {0.2, 0.3}, 1, 0.07071067811865474},
        {"origin", three, {0, 0}, {1, 1}, {0, 0}, 0, 0},
        {"parallel directions", {1, 1, 0.5, 0.5}, {0, 0}, {1, 1}, {0.5, 0.5}, 0, 0},
        {"zero span", three, {0, 0}, {0, 1}, {0.3, 0.2}, 0, 0.2},
        {"NaN", three, {0, 0}, {1, 1}, {nan, 0.2}, 0, inf},
        {"skipped by the bound", corners, {0, 0}, {1, 1}, {0.25, 0.75}, 1, 0.25},
        {"on the diagonal", corners, {0, 0}, {1, 1}, {0.5, 0.5}, 2, 0},
        {"the ideal point", corners, {0, 0}, {1, 1}, {0, 0}, 0, 0},
        {"multiples", {1, 1, 2, 2}, {0, 0}, {1, 1}, {0.5, 0.5}, 0, 0},
        {"second span zero", corners, {0, 1}, {1, 1}, {0.25, 1}, 0, 0},
        {"no directions", {}, {0, 0}, {1, 1}, {0.3, 0.3}, 0, inf},
        {"three objectives", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5, 0.5, 0}, {0, 0, 0}, {1, 1, 1},
         {0.4, 0.5, 0.1}, 3, 0.1224744871391589},
    };
    // Distances are compared exactly, not within a tolerance, so any shortcut in the search must
    // return the very same double as the full calculation.
    for (const auto& c : cases) {
        const std::size_t m = c.point.size();
        const std::vector<Length> t = lengths(c.directions, m);
        const Association a = associate(c.point, c.ideal, c.nadir, c.directions, t);
        EXPECT_EQ(a.direction, c.direction) << c.name;
        EXPECT_EQ(a.distance, c.distance) << c.name;
    }
    // A short table: only the first directions count.
    const std::vector<Length> t = lengths(corners, 2);
    // The third direction, (1, 1), runs through the point and would win at distance 0. With only
    // two lengths in the table it is not looked at, and the two axes tie at 0.5, which goes to
    // index 0.
    const Association a = associate(std::vector<double>{0.5, 0.5}, std::vector<double>{0, 0},
                                    std::vector<double>{1, 1}, corners,
                                    std::span<const Length>(t).first(2));
    EXPECT_EQ(a.direction, 0u);
    EXPECT_EQ(a.distance, std::sqrt(0.25));
    // An empty table leaves the index at 0 although no direction was looked at; only the infinite
    // distance shows that nothing was found.
    EXPECT_EQ(associate(std::vector<double>{0.5, 0.5}, std::vector<double>{0, 0},
                        std::vector<double>{1, 1}, corners, {})
                  .distance,
              inf);
}

// ---- niching -----------------------------------------------------------------------------------

TEST(Nsga3Niche, WorkedExampleDraws) {
    // Each record holds a member, its direction and its distance. Direction 1 has members 10 and
    // 12, direction 2 has 11 and 14, and direction 0 has only 13.
    const std::vector<Record> records = {
        {10, 1, 0.5}, {11, 2, 0.1}, {12, 1, 0.2}, {13, 0, 0.3}, {14, 2, 0.4}};
    std::vector<std::uint64_t> counts{1, 0, 0};
    std::vector<std::size_t> taken;
    Niching work;
    StreamRng rng = StreamRng::seed_from_u64(4);
    StreamRng expected = rng;
    niche(records, counts, 3, taken, rng, work);
    ASSERT_EQ(taken.size(), 3u);
    // Five bounded draws: the pass shuffle, two takes, then the second pass shuffle.
    for (std::uint64_t b : {2u, 2u, 2u, 3u, 2u}) expected.below(b);
    EXPECT_TRUE(rng == expected);
    // Directions 1 and 2 had count 0: their nearest candidates are taken.
    EXPECT_NE(std::find(taken.begin(), taken.end(), 12u), taken.end());
    EXPECT_NE(std::find(taken.begin(), taken.end(), 11u), taken.end());
    // The counts rise by one for each member taken: 1 at the start plus 3 taken makes 4.
    std::uint64_t total = 0;
    for (auto c : counts) total += c;
    EXPECT_EQ(total, 4u);
    // The same generator state gives the same picks.
    std::vector<std::uint64_t> again_counts{1, 0, 0};
    std::vector<std::size_t> again;
    StreamRng same = StreamRng::seed_from_u64(4);
    // The work buffers still hold what the first call left in them, so equal picks also show that
    // niche does not depend on their former content.
    niche(records, again_counts, 3, again, same, work);
    EXPECT_EQ(again, taken);
}

TEST(Nsga3Niche, Cases) {
    Niching work;
    // One candidate at count 0: no draw, it is taken.
    {
        // The mirror is copied before the call, so equality afterwards proves that no number was
        // drawn. Direction 1 has a perfect candidate at distance 0.0, but its count of 5 keeps it
        // behind direction 0.
        StreamRng rng = StreamRng::seed_from_u64(1), before = rng;
        std::vector<std::uint64_t> counts{0, 5};
        std::vector<std::size_t> taken;
        niche(std::vector<Record>{{7, 0, 3.0}, {8, 1, 0.0}}, counts, 1, taken, rng, work);
        EXPECT_EQ(taken, std::vector<std::size_t>{7});
        EXPECT_TRUE(rng == before);
        EXPECT_EQ(counts, (std::vector<std::uint64_t>{1, 5}));
    }
    // Two equally near at count 0: one draw below 2, the shuffled first is taken.
    {
        StreamRng rng = StreamRng::seed_from_u64(2), mirror = rng;
        std::vector<std::uint64_t> counts{0};
        std::vector<std::size_t> taken;
        niche(std::vector<Record>{{1, 0, 0.5}, {2, 0, 0.5}, {3, 0, 0.9}}, counts, 1, taken, rng,
              work);
        // All three candidates are shuffled, including the farther one, and the first in the new
        // order with the smallest distance wins. If index 2, at distance 0.9, comes first, the
        // next one is taken. Members are numbered from 1, hence the + 1 below.
        std::vector<std::uint64_t> order{0, 1, 2};
        shuffle(order, mirror);
        std::uint64_t first = order[0] == 2 ? order[1] : order[0];
        EXPECT_EQ(taken, std::vector<std::size_t>{first + 1});
        EXPECT_TRUE(rng == mirror);
    }
    // All at +inf: the shuffled first; a direction with a higher count gets
    // members once the others have none left; a direction without candidates none.
    {
        StreamRng rng = StreamRng::seed_from_u64(3);
        // Direction 2 has the lowest count but no candidates, so it must be passed over or the
        // loop would never fill the three places. Direction 0 gives its one member, and direction
        // 1 then goes from 9 to 11.
        std::vector<std::uint64_t> counts{0, 9, 0};
        std::vector<std::size_t> taken;
        niche(std::vector<Record>{{0, 0, inf}, {1, 1, 0.1}, {2, 1, 0.2}}, counts, 3, taken, rng,
              work);
        EXPECT_EQ(taken.size(), 3u);
        EXPECT_EQ(taken[0], 0u);
        EXPECT_EQ(counts, (std::vector<std::uint64_t>{1, 11, 0}));
    }
    // More places than candidates breaks the caller's promise.
    {
        StreamRng rng = StreamRng::seed_from_u64(4);
        std::vector<std::uint64_t> counts{0};
        std::vector<std::size_t> taken;
        EXPECT_EQ(bug_text([&] {
                      niche(std::vector<Record>{{0, 0, 1.0}}, counts, 2, taken, rng, work);
                  }),
                  "candidates left");
    }
    // Shuffle: nothing drawn below two entries; two entries take one draw below 2.
    {
        StreamRng rng = StreamRng::seed_from_u64(6), mirror = rng;
        std::vector<std::uint64_t> pair{1, 2};
        shuffle(pair, rng);
        // The shuffle works from the end: the last entry is swapped with position j, so j = 0
        // exchanges the pair and j = 1 leaves it alone.
        const std::uint64_t j = mirror.below(2);
        EXPECT_EQ(pair, j == 0 ? (std::vector<std::uint64_t>{2, 1})
                               : (std::vector<std::uint64_t>{1, 2}));
        EXPECT_TRUE(rng == mirror);
    }
    StreamRng rng = StreamRng::seed_from_u64(5), before = rng;
    std::vector<std::uint64_t> one{4};
    shuffle(one, rng);
    EXPECT_TRUE(rng == before);
}

// ---- survivor selection -------------------------------------------------------------------------

struct SelectFixture {
    std::vector<Objective> senses{Min, Min};
    std::vector<double> directions = lattice(2, 4);
    SelectFixture() = default;
    Normalisation z = Normalisation::fresh(2);
    StreamRng rng = StreamRng::seed_from_u64(9);
    Niching work;
    // The selector works on the fixture's own normalisation, generator and buffers, which is why
    // the tests read the effects of a call from f.z and f.rng. The fixture must outlive the
    // selector.
    Selector selector() { return Selector{senses, directions, z, rng, work}; }
};

TEST(Nsga3Survive, Cases) {
    // |feasible| = N: every feasible member survives, yet a key per infeasible one is drawn.
    {
        SelectFixture f;
        StreamRng mirror = f.rng;
        // Members 1 and 3 are infeasible. The first has the best objectives of all, (0, 0), so it
        // would show up in the survivors or in the ideal point if violation were ignored.
        const std::vector<Scores> merged = {sc({1, 2}), sc({0, 0}, 3), sc({2, 1}),
                                            sc({3, 3}, 1)};
        Survivors s = survive(merged, 2, f.selector());
        EXPECT_EQ(s.chosen, (std::vector<std::size_t>{0, 2}));
        // One draw for each of the two infeasible members. The draws happen even though no place
        // is left for them, so the stream does not depend on whether the keys were needed.
        mirror.next_u64();
        mirror.next_u64();
        EXPECT_TRUE(f.rng == mirror);
        ASSERT_TRUE(s.first_front);
        // The first front is given as positions in the chosen list, not as indices into the merged
        // one: positions 0 and 1 are merged members 0 and 2.
        EXPECT_EQ(*s.first_front, (std::vector<std::size_t>{0, 1}));
        EXPECT_EQ(values(f.z.ideal), (std::vector<double>{1, 1}));
    }
    // |feasible| = N + 1 with fronts that fit: no draw; an infeasible one never survives.
    {
        SelectFixture f;
        StreamRng before = f.rng;
        // A violation of 1e-300 is as infeasible as a large one, as there is no tolerance. The
        // three feasible points dominate one another in a chain, so each front has one member and
        // two fronts fill N = 2.
        const std::vector<Scores> merged = {sc({1, 1}), sc({2, 2}), sc({3, 3}), sc({0, 0}, 1e-300)};
        Survivors s = survive(merged, 2, f.selector());
        EXPECT_EQ(s.chosen, (std::vector<std::size_t>{0, 1}));
        EXPECT_TRUE(f.rng == before);
        EXPECT_EQ(*s.first_front, (std::vector<std::size_t>{0}));
    }
    // No feasible member: by violation, failed last, ties by key; no normalisation.
    {
        SelectFixture f;
        StreamRng mirror = f.rng;
        const std::vector<Scores> merged = {Scores::failed(2), sc({1, 1}, 2), sc({1, 1}, 0.5),
                                            sc({5, 5}, 2)};
        Survivors s = survive(merged, 3, f.selector());
        std::vector<std::uint64_t> k(4);
        // Keys are drawn in merged order for every member, the failed one included, so key k
        // belongs to member k. Only the keys of members 1 and 3, which share violation 2, affect
        // the result.
        for (auto& x : k) x = mirror.next_u64();
        EXPECT_TRUE(f.rng == mirror);
        const std::vector<std::size_t> ties = k[1] <= k[3] ? std::vector<std::size_t>{1, 3}
                                                           : std::vector<std::size_t>{3, 1};
        EXPECT_EQ(s.chosen, (std::vector<std::size_t>{2, ties[0], ties[1]}));
        EXPECT_FALSE(s.first_front);
        EXPECT_FALSE(f.z.extremes);
        // Objective values of infeasible members must not reach the bounds, so the ideal point is
        // still at its starting value.
        EXPECT_EQ(values(f.z.ideal), std::vector<double>(2, inf));
    }
    // Fronts of sizes 3 and 2 with N = 5: whole fronts, no draw, count 3.
    {
        SelectFixture f;
        StreamRng before = f.rng;
        const std::vector<Scores> merged = {sc({1, 3}), sc({2, 2}), sc({3, 1}), sc({2, 4}),
                                            sc({4, 2}), sc({9, 9}), sc({8, 8})};
        std::vector<std::size_t> feasible{0, 1, 2, 3, 4, 5, 6};
        std::vector<std::size_t> chosen;
        // The return value is the number of chosen members from the first front. They stand at the
        // head of the chosen list, so a count is enough to tell them apart.
        EXPECT_EQ(select_feasible(merged, feasible, 5, f.selector(), chosen), 3u);
        EXPECT_EQ(chosen, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
        EXPECT_TRUE(f.rng == before);
        // The worst point covers all the feasible members, including (9, 9), which was not chosen.
        EXPECT_EQ(values(f.z.worst), (std::vector<double>{9, 9}));
    }
    // A first front larger than N: all from it, the count is its size.
    {
        SelectFixture f;
        // The first five points lie on the line where the objectives sum to 4, so none dominates
        // another. With N = 3 that front has to be split by niching, and (5, 5) can never get in.
        const std::vector<Scores> merged = {sc({0, 4}), sc({1, 3}), sc({2, 2}), sc({3, 1}),
                                            sc({4, 0}), sc({5, 5})};
        Survivors s = survive(merged, 3, f.selector());
        EXPECT_EQ(s.chosen.size(), 3u);
        for (std::size_t i : s.chosen) EXPECT_LT(i, 5u);
        EXPECT_EQ(*s.first_front, (std::vector<std::size_t>{0, 1, 2}));
    }
    // Senses (max, min): (5, 1) dominates (4, 1).
    {
        SelectFixture f;
        // With the first objective maximised, (0, 9) is worst on both counts and (5, 1) is alone
        // in the first front; a selection that ignored the senses would not put member 1 first.
        f.senses = {Max, Min};
        const std::vector<Scores> merged = {sc({4, 1}), sc({5, 1}), sc({0, 9})};
        std::vector<std::size_t> chosen;
        std::vector<std::size_t> feasible{0, 1, 2};
        EXPECT_EQ(select_feasible(merged, feasible, 1, f.selector(), chosen), 1u);
        EXPECT_EQ(chosen, std::vector<std::size_t>{1});
    }
}

// ---- the violation tournament ------------------------------------------------------------------

TEST(Nsga3Tournament, Cases) {
    struct Case {
        const char* name;
        std::vector<double> keys;
        bool tie;
    };
    // The keys of a case are either all equal or all different, so the tie flag holds for
    // whichever pair is drawn.
    const std::vector<Case> cases = {
        {"two feasible", {0, 0, 0}, true},
        {"feasible beats infeasible", {0, 2}, false},
        {"smaller violation", {1, 2, 3}, false},
        {"two failed", {inf, inf}, true},
    };
    for (const auto& c : cases) {
        for (std::uint64_t seed = 0; seed < 20; ++seed) {
            StreamRng rng = StreamRng::seed_from_u64(seed), mirror = rng;
            const std::size_t n = c.keys.size();
            const std::size_t got = violation_tournament(c.keys, rng);
            const std::size_t i = mirror.below(n);
            std::size_t j = mirror.below(n - 1);
            // The second draw runs over n - 1 values and skips the first contestant, so both are
            // distinct and every other member is equally likely. With n = 3 and i = 1, a draw of 0
            // stays 0 and a draw of 1 becomes 2.
            if (j >= i) ++j;
            std::size_t want;
            // The coin is tossed only on a tie. A toss in the decided cases would leave the
            // generators apart and fail the check below.
            if (c.keys[i] < c.keys[j]) want = i;
            else if (c.keys[j] < c.keys[i]) want = j;
            else want = mirror.coin() ? j : i;
            EXPECT_EQ(got, want) << c.name;
            EXPECT_TRUE(rng == mirror) << c.name;
            EXPECT_EQ(c.keys[i] == c.keys[j], c.tie) << c.name;
        }
    }
    // A member without a fitness ranks with the failed ones, at infinity, so it loses to any
    // member with a finite violation.
    EXPECT_EQ(violation_key(std::nullopt), inf);
    EXPECT_EQ(violation_key(Scores::failed(2)), inf);
    EXPECT_EQ(violation_key(sc({1, 2}, 0.5)), 0.5);
    StreamRng rng = StreamRng::seed_from_u64(0);
    // One member cannot be paired with a different one, so the call is refused.
    EXPECT_THROW(violation_tournament(std::vector<double>{0}, rng), Bug);
}

// Contestants come in turn from shuffles: over one shuffle every member meets
// one other, so the best always wins a place, the worst never, and no member
// twice; an odd count of members carries the last one into the next shuffle.
TEST(Nsga3Tournament, ShuffledContestants) {
    struct Case {
        const char* name;
        std::size_t members;
        std::size_t count;
        std::size_t shuffles;
    };
    // Each tournament uses two contestants, so the number of shuffles is 2 * count / members
    // rounded up: 14 places among 7 members take two shuffles, and 6 places among 2 members take
    // three.
    const std::vector<Case> cases = {
        {"one shuffle", 10, 5, 1},
        {"two shuffles", 10, 10, 2},
        {"odd members", 7, 7, 2},
        {"two members", 2, 3, 3},
    };
    std::vector<std::size_t> order;
    std::vector<std::size_t> parents;
    for (const auto& c : cases) {
        std::vector<double> keys(c.members);
        // Each key equals its index, so the winner of a pair is simply the smaller index and there
        // are no ties between different members.
        for (std::size_t i = 0; i < c.members; ++i) keys[i] = double(i);
        for (std::uint64_t seed = 0; seed < 30; ++seed) {
            StreamRng rng = StreamRng::seed_from_u64(seed), mirror = rng;
            shuffled_tournaments(keys, c.count, rng, order, parents);
            ASSERT_EQ(parents.size(), c.count) << c.name;
            // The same draws: `shuffles` shuffles of 0 .. n - 1, the smaller key winning.
            std::vector<std::uint64_t> all;
            for (std::size_t k = 0; k < c.shuffles; ++k) {
                std::vector<std::uint64_t> one(c.members);
                for (std::size_t i = 0; i < c.members; ++i) one[i] = i;
                mirror.shuffle(std::span<std::uint64_t>(one));
                all.insert(all.end(), one.begin(), one.end());
            }
            // The shuffles are read as one long row, two entries per tournament. With 7 members,
            // tournament 3 uses the last entry of the first shuffle and the first entry of the
            // second.
            for (std::size_t t = 0; t < c.count; ++t) {
                EXPECT_EQ(parents[t], std::min(all[2 * t], all[2 * t + 1])) << c.name;
            }
            EXPECT_TRUE(rng == mirror) << c.name;
            // The promises of a single shuffle hold only when all contestants come from it, which
            // is true of the first case alone: 5 tournaments use each of the 10 members once.
            if (c.members % 2 == 0 && c.count * 2 <= c.members) {
                std::vector<std::size_t> sorted = parents;
                std::sort(sorted.begin(), sorted.end());
                EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
                EXPECT_EQ(sorted.front(), 0u) << c.name;
                EXPECT_NE(sorted.back(), c.members - 1) << c.name;
            }
        }
    }
    // Equal keys: one coin per tournament, as in violation_tournament.
    const std::vector<double> level(6, 0.0);
    StreamRng rng = StreamRng::seed_from_u64(4), mirror = rng;
    shuffled_tournaments(level, 3, rng, order, parents);
    std::vector<std::uint64_t> one{0, 1, 2, 3, 4, 5};
    mirror.shuffle(std::span<std::uint64_t>(one));
    // The whole shuffle is drawn before the first coin, and the coins follow in tournament order.
    // Heads takes the second contestant of the pair.
    for (std::size_t t = 0; t < 3; ++t) {
        EXPECT_EQ(parents[t], mirror.coin() ? one[2 * t + 1] : one[2 * t]);
    }
    EXPECT_TRUE(rng == mirror);
    EXPECT_THROW(shuffled_tournaments(std::vector<double>{0}, 1, rng, order, parents), Bug);
}

// ---- the generation step -------------------------------------------------------------------------

TEST(Nsga3Step, NeverFeasibleKeepsTheNormalisation) {
    Algo a = built(5, 4, 3, {Min, Min, Min});
    for (int g = 0; g < 4; ++g) {
        auto c = a.ask();
        std::vector<Scores> s;
        for (std::size_t p = 0; p < c.size(); ++p) {
            const auto& x = c.genome(p).genes;
            // Every member is infeasible by a different amount, while the objectives are ordinary
            // finite numbers that would move the bounds if they were used.
            s.push_back(sc({x[0], x[1], x[2]}, 1 + x[0]));
        }
        ASSERT_TRUE(a.tell(s));
    }
    EXPECT_EQ(values(a.state().z.ideal), std::vector<double>(3, inf));
    EXPECT_EQ(values(a.state().z.worst), std::vector<double>(3, -inf));
    EXPECT_FALSE(a.state().z.extremes);
    double least = inf;
    for (const auto& p : a.population().individuals) least = std::min(least, p.fitness->violation());
    // With no feasible member, the front consists of those that share the least violation in the
    // population.
    for (const auto& f : a.front()) EXPECT_EQ(f.fitness->violation(), least);
}

// ---- runs through the engine ---------------------------------------------------------------------

RunResult run_engine(std::unique_ptr<Algo> a, std::size_t m, std::uint64_t generations) {
    return multi_check::run_engine(std::move(a), std::make_unique<Problem>(m), generations);
}

TEST(Nsga3Run, SameRunWithOneThreadAndMany) {
    for (std::size_t m : {2u, 3u, 5u}) {
        std::vector<Objective> senses(m, Min);
        auto make = [&] {
            // A new algorithm is built for each run from the same seed, so the two runs share no
            // state and any difference must come from the threads.
            return std::make_unique<Algo>(*builder(12, senses).population_size(24).seed(7).build());
        };
        RunResult many = run_engine(make(), m, 25);
        RunResult one;
        {
            // The limit is tied to this scope, so only the second run is held to one thread.
            brenvald::parallel::ThreadLimit single(1);
            one = run_engine(make(), m, 25);
        }
        EXPECT_EQ(hex(one.state), hex(many.state)) << m;
        EXPECT_EQ(one.front, many.front);
        // The initial population is evaluated once and each of the 25 generations evaluates 24
        // children, which makes 26 rounds of 24.
        EXPECT_EQ(many.evaluations, 24u * 26u);
        for (std::size_t i = 0; i < many.front.size(); ++i) {
            for (std::size_t j = 0; j < many.front.size(); ++j) {
                if (i == j) continue;
                EXPECT_FALSE(many.front[i] == many.front[j]);
                // The objectives are computed again from the genes, so the check does not rely on
                // the fitness stored in the front. Members must be distinct and none may dominate
                // another, in either order of the pair.
                EXPECT_FALSE(multi::pareto::dominates(problem(many.front[i].genes, m),
                                                      problem(many.front[j].genes, m), senses));
            }
        }
    }
}

TEST(Nsga3Run, ApproachesTheFrontAndSpreads) {
    // The 3-objective test problem's front has every gene after the second at 0.5.
    auto a = std::make_unique<Algo>(*builder(10, {Min, Min, Min}).population_size(16).seed(1).build());
    RunResult r = run_engine(std::move(a), 3, 150);
    ASSERT_GE(r.front.size(), 10u);
    for (const auto& f : r.front) {
        double g = 0.0;
        // The sum of squared distances from 0.5 measures how far a member is from the true front.
        // The limit of 0.05 leaves room for one gene to be off by 0.2, which adds 0.04, but not by
        // 0.25, which adds 0.0625.
        for (std::size_t i = 2; i < f.genes.size(); ++i) g += (f.genes[i] - 0.5) * (f.genes[i] - 0.5);
        EXPECT_LT(g, 0.05);
    }
}

// ---- the saved state -----------------------------------------------------------------------------

}  // namespace

}  // namespace test_nsga3
