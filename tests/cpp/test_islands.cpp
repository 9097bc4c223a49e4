// The island model: builder checks and their order, the batch ask and the
// split tell, migration along every topology (who receives whom, how many,
// what is recorded as replaced), the overall best, the lazy views,
// re-evaluation, thread-count independence and the saved state.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "methods/islands/algorithm.hpp"
#include "parallel.hpp"
#include "crafted_check.hpp"
#include "serial_check.hpp"

namespace test_islands {

namespace {

using namespace brenvald;
using algorithm::ga::RealGa;
using algorithm::islands::Islands;
using algorithm::islands::IslandsBuilder;
using algorithm::islands::Topology;
using fitness::Fitness;
using fitness::Objective;
using genome::real::Real;
using genome::real::Reals;
using Ind = individual::Individual<Reals>;
using Model = Islands<RealGa>;
using Builder = IslandsBuilder<RealGa>;
using serial_check::Bytes;
namespace scheme = algorithm::ga::scheme;

// The upper bound stays at 5.0, so `lo` and the gene count are what a test changes to make one
// island's representation differ from another's. The defaults, five genes from -5 to 5, are the
// space that `island_of` fills.
Real space(std::size_t genes = 5, double lo = -5.0) {
    return proven(Real::uniform(genes, {lo, 5.0}), "space");
}

using GaBuilder = algorithm::ga::GaBuilder<Real, op::RealCrossover, op::RealMutation>;

// The builder is returned unfinished so that a caller can still add a setting or replace one: the
// builder checks call `objective` a second time to get a maximising island, and others add a
// scheme, starting genomes or parallel breeding before `build`.
GaBuilder ga_builder(std::uint64_t n, std::uint64_t seed, Real rep = space()) {
    return GaBuilder(std::move(rep))
        .population_size(n)
        .seed(seed)
        .select(op::select::Tournament{2})
        .crossover(op::crossover::SimulatedBinaryCrossover{15.0})
        .mutate(proven(op::mutate::PolynomialMutation::per_gene(1.0, 20.0), "mutation"))
        .objective(Objective::Minimize);
}

// For tests where the starting members don't matter; the seed fixes them, so the same call gives
// the same island again.
RealGa island(std::uint64_t n, std::uint64_t seed) {
    return proven(ga_builder(n, seed).build(), "island");
}

// An island whose members are the given genomes, one gene each repeated.
RealGa island_of(std::vector<double> genes, std::uint64_t seed = 1) {
    // Five copies of the value match the five genes of the default `space()`, and the population
    // size is the length of the list, so the given genomes make up the whole first population.
    // Values must lie between -5 and 5 to fit the bounds.
    std::vector<Reals> genomes;
    for (double g : genes) genomes.push_back(Reals{{g, g, g, g, g}});
    return proven(ga_builder(genes.size(), seed).initial_genomes(genomes).build(), "island");
}

// Island i gets seed 11 + i, so neighbours start with different members while a second call with
// the same sizes rebuilds the same vector. islands({4, 3}) has seeds 11 and 12.
std::vector<RealGa> islands(std::vector<std::uint64_t> sizes) {
    std::vector<RealGa> out;
    for (std::size_t i = 0; i < sizes.size(); ++i) out.push_back(island(sizes[i], 11 + i));
    return out;
}

// For builders that are expected to succeed; those that should be refused go through `error_text`,
// which keeps the message.
Model build(Builder&& b) { return proven(std::move(b).build(), "model"); }

// The model read back from its saved form.
Model reread(const Model& m) {
    // Throws when decoding fails, because a function returning a Model can't use a fatal gtest
    // assertion, and going on with an empty result would dereference nothing.
    auto d = serial_check::decode<Model>(serial::encode(m));
    if (!d) throw std::runtime_error("the saved model reads back");
    return std::move(*d);
}

// Success gives the word "built" instead of an empty string, so one string comparison covers both
// outcomes and a wrong one prints readably.
std::string error_text(Builder&& b) {
    auto r = std::move(b).build();
    return r ? std::string("built") : r.error().text();
}

// The minimum is 0 at the origin. A genome from `island_of` with 0.5 gives 5 * 0.25 = 1.25.
double sphere(const Reals& g) {
    double s = 0.0;
    for (double x : g.genes) s += x * x;
    return s;
}

// One cycle: every candidate told its sphere value.
void step(Model& m) {
    // The first call on a fresh model evaluates the starting populations and leaves the generation
    // at 0, so n calls end at generation n - 1. If the model has already been asked, `ask` hands
    // out the same batch again, and this call then finishes that open cycle.
    auto c = m.ask();
    std::vector<Fitness> values;
    for (const auto& g : c) values.push_back(proven(Fitness::of(sphere(g)), "fitness"));
    // A fatal assertion inside a helper leaves the helper only; the calling test goes on with the
    // model as it is.
    ASSERT_TRUE(m.tell(values).has_value());
}

// The first cycle with the first gene as the value (so members with equal
// genes are equal).
void first_gene_step(Model& m) {
    // With `island_of` members, the fitness equals the number the member was built from, so the
    // ranking can be read off the literals: 0.1 is better than 0.5 when minimising.
    auto c = m.ask();
    std::vector<Fitness> values;
    for (const auto& g : c) values.push_back(proven(Fitness::of(g.genes[0]), "fitness"));
    ASSERT_TRUE(m.tell(values).has_value());
}

// The first gene serves as a member's name, which is enough because `island_of` repeats one value
// through the genome.
std::vector<double> firsts(std::span<const Ind> v) {
    std::vector<double> out;
    for (const Ind& i : v) out.push_back(i.genome.genes[0]);
    return out;
}

// Gives the members in the order the population stores them, not ranked, so the migration tests
// can also check where arrivals are placed.
std::vector<double> members(const Model& m, std::size_t i) {
    return firsts(m.islands()[i].population().individuals);
}

// ---- builder ---------------------------------------------------------------------------

TEST(IslandsBuilder, ChecksInOrderWithTheirTexts) {
    // Island 1 differs in two ways, its objective and its six genes, yet the expected text speaks
    // of the objective: that check has to come before the one on the representation.
    auto other_objective = [] {
        auto v = islands({4, 4});
        v[1] = proven(ga_builder(4, 2, space(6)).objective(Objective::Maximize).build(), "i");
        return v;
    };
    // Islands 1 and 2 both differ from island 0, one by its lower bound and the other by its gene
    // count. The expected text names island 1, the first mismatch.
    auto other_bounds = [] {
        auto v = islands({4, 4, 4});
        v[1] = proven(ga_builder(4, 2, space(5, -4.0)).build(), "i");
        v[2] = proven(ga_builder(4, 3, space(6)).build(), "i");
        return v;
    };
    // Island 1 alone goes through an ask and a tell. The case built from it also sets interval 0,
    // so the error about the run shows that the islands are checked before the interval.
    auto has_run = [] {
        auto v = islands({4, 4});
        auto c = v[1].ask();
        std::vector<Fitness> values(c.size(), proven(Fitness::of(1.0), "f"));
        EXPECT_TRUE(v[1].tell(values).has_value());
        return v;
    };
    // The table holds functions and not builders, since `build` consumes its builder. Several rows
    // break two rules at once, and the expected text is that of the rule checked first: with
    // interval 0 and migrants 0 it is the interval's.
    const std::vector<std::pair<std::function<Builder()>, std::string>> cases{
        {[] { return Builder(std::vector<RealGa>{}); }, "invalid setting `islands`: at least 2 islands, got 0"},
        {[] { return Builder(islands({4})); },
         "invalid setting `islands`: at least 2 islands, got 1"},
        {[&] { return Builder(other_objective()); },
         "invalid setting `islands`: the islands must share an objective"},
        {[&] { return Builder(other_bounds()); },
         "invalid setting `islands`: the islands must share a representation, so migrants fit: "
         "island 1 has another one than island 0"},
        {[&] { return Builder(has_run()).interval(0); },
         "invalid setting `islands`: the islands must not have run yet"},
        {[] { return Builder(islands({4, 4})).interval(0).migrants(0); },
         "invalid setting `interval`: at least 1 generation"},
        {[] { return Builder(islands({4, 4})).topology(Topology::Random).migrants(0); },
         "invalid setting `migrants`: at least 1"},
    };
    for (const auto& [make, text] : cases) EXPECT_EQ(error_text(make()), text);
}

// Without a seed given, the model still reports the one it used, and building again with that
// number restores the same generator. This is what makes an unseeded run repeatable.
TEST(IslandsBuilder, DefaultsSeedsAndIsolatedZeros) {
    Model m = build(Builder(islands({4, 4})));
    EXPECT_EQ(m.topology(), Topology::Ring);
    EXPECT_EQ(m.interval(), 10u);
    EXPECT_EQ(m.migrants(), 2u);
    Model again = build(Builder(islands({4, 4})).seed(m.seed()));
    EXPECT_EQ(serial::encode(again.rng()), serial::encode(m.rng()));
    // The generator comes straight from the reported seed with nothing drawn during the build; a
    // single draw there would move its position and change the bytes.
    EXPECT_EQ(serial::encode(m.rng()), serial::encode(rng::StreamRng::seed_from_u64(m.seed())));

    // The same zeros are refused for the ring and the random topology. Isolated islands exchange
    // nothing, so neither number is used, and both are kept as given.
    Model iso =
        build(Builder(islands({4, 4})).topology(Topology::Isolated).interval(0).migrants(0));
    EXPECT_EQ(iso.interval(), 0u);
    EXPECT_EQ(iso.migrants(), 0u);
    EXPECT_EQ(iso.generation(), 0u);
    // There is no best until a first tell, so callers have to test the pointer before using it.
    EXPECT_EQ(iso.best(), nullptr);

    // Bounds that differ only in the sign of a zero are the same.
    std::vector<RealGa> v;
    // 0.0 and -0.0 compare equal but have different bits, so a comparison of bounds by their bytes
    // would refuse this pair.
    v.push_back(proven(ga_builder(3, 1, space(2, 0.0)).build(), "a"));
    v.push_back(proven(ga_builder(3, 2, space(2, -0.0)).build(), "b"));
    EXPECT_EQ(error_text(Builder(std::move(v))), "built");
}

TEST(IslandsBuilder, IslandsMoveInUnchanged) {
    auto v = islands({4, 3});
    // The saved bytes are taken before the move, since `v` no longer holds the islands afterwards.
    // Equal bytes mean the build draws nothing from the islands' own generators and changes no
    // member or setting.
    const Bytes before0 = serial::encode(v[0]);
    const Bytes before1 = serial::encode(v[1]);
    Model m = build(Builder(std::move(v)).seed(3));
    EXPECT_EQ(serial::encode(m.islands()[0]), before0);
    EXPECT_EQ(serial::encode(m.islands()[1]), before1);
}

// ---- generation step -------------------------------------------------------------------

TEST(Islands, AskBatchesAndTellSplitsByIsland) {
    // Unequal sizes, 3 and 5, make a wrong split visible: position 3 of the batch has to be the
    // first member of island 1.
    Model m = build(Builder(islands({3, 5})).seed(1));
    auto c = m.ask();
    ASSERT_EQ(c.size(), 8u);
    EXPECT_EQ(std::vector<std::size_t>(m.counts().begin(), m.counts().end()),
              (std::vector<std::size_t>{3, 5}));
    // In the first cycle the whole batch is still to be evaluated, so the pending positions are
    // simply 0 to 7.
    for (std::size_t p = 0; p < 8; ++p) EXPECT_EQ(m.pending()[p], p);
    // The copies are island 0's members, then island 1's.
    for (std::size_t p = 0; p < 3; ++p) {
        EXPECT_EQ(c.genome(p), m.islands()[0].population()[p].genome);
    }
    for (std::size_t p = 0; p < 5; ++p) {
        EXPECT_EQ(c.genome(3 + p), m.islands()[1].population()[p].genome);
    }
    // A second ask asks no island again.
    auto again = m.ask();
    // The same address means that the same batch is handed out, not a new one with equal contents.
    EXPECT_EQ(again.individuals().data(), c.individuals().data());

    std::vector<Fitness> values;
    // Seven values for eight candidates. The refusal has to leave the model asked, with nothing
    // passed to an island, so that the complete list can be told right after.
    for (int i = 0; i < 7; ++i) values.push_back(proven(Fitness::of(i), "f"));
    EXPECT_EQ(m.tell(values).error().text(), "expected 8 fitness values, got 7");
    EXPECT_TRUE(m.asked());
    values.push_back(proven(Fitness::of(7.0), "f"));
    ASSERT_TRUE(m.tell(values).has_value());
    // The starting populations count as 3 + 5 = 8 evaluations but as no generation.
    EXPECT_EQ(m.evaluations(), 8u);
    EXPECT_EQ(m.generation(), 0u);
    for (std::size_t p = 0; p < 3; ++p) {
        // The told values are 0 to 7 by position, so island 0 holds 0, 1, 2 and island 1 holds 3
        // to 7. An error in the offset shows as a shifted number.
        EXPECT_EQ(m.islands()[0].population()[p].fitness->value(), double(p));
    }
    for (std::size_t p = 0; p < 5; ++p) {
        EXPECT_EQ(m.islands()[1].population()[p].fitness->value(), double(3 + p));
    }
    // Minimising: the overall best is island 0's first member.
    EXPECT_EQ(m.best()->fitness->value(), 0.0);
    EXPECT_EQ(m.last_improvement(), 0u);
    // The accepted tell closed the cycle, so the same values are refused a second time, now for
    // the missing ask and not for their number.
    EXPECT_EQ(m.tell(values).error().text(), "`tell` was called without a preceding `ask`");
}

TEST(Islands, EvaluationCountsOfWholeRuns) {
    // Populations 10 and 10, elitism 1: 9 children each per generation.
    Model m = build(Builder(islands({10, 10})).seed(1));
    // The first cycle evaluates both whole populations, 10 + 10 = 20. The elite member isn't
    // evaluated again later, so three generations add 3 * 18 = 54, which makes 74.
    step(m);
    EXPECT_EQ(m.evaluations(), 20u);
    for (int g = 0; g < 3; ++g) step(m);
    EXPECT_EQ(m.generation(), 3u);
    EXPECT_EQ(m.evaluations(), 74u);
}

TEST(Islands, MigratesEveryIntervalGenerationsOnly) {
    // Two random-topology islands draw one word each per migration.
    Model m = build(Builder(islands({6, 6})).topology(Topology::Random).interval(3).seed(5));
    // Migration isn't observed directly here: with the random topology it has to draw, so a moved
    // position of the model's generator marks a migration.
    std::vector<std::uint64_t> migrated;
    // Eleven cycles reach generations 0 to 10. Generation 0 is a multiple of 3 as well, but the
    // starting evaluation must not migrate, so the list begins with 3.
    for (int g = 0; g <= 10; ++g) {
        const auto before = m.rng().word_position();
        step(m);
        const auto after = m.rng().word_position();
        if (after != before) {
            // The position counts 32-bit words: two islands with one 64-bit draw each use 2 * 2 =
            // 4.
            EXPECT_EQ(after - before, 4u) << "two 64-bit draws";
            migrated.push_back(m.generation());
        }
    }
    EXPECT_EQ(migrated, (std::vector<std::uint64_t>{3, 6, 9}));

    Model iso = build(Builder(islands({6, 6})).topology(Topology::Isolated).interval(1).seed(5));
    // With interval 1 each generation would be due for a migration, so unchanged generator bytes
    // show that isolated islands skip the draw altogether.
    const Bytes rng = serial::encode(iso.rng());
    for (int g = 0; g < 5; ++g) step(iso);
    EXPECT_EQ(serial::encode(iso.rng()), rng);
    EXPECT_EQ(iso.generation(), 4u);
    EXPECT_TRUE(iso.replaced().empty());
}

// Three islands with distinct known members; no migration from tell.
Model three(Topology t, std::uint64_t migrants) {
    // The whole part of a value names the home island and the decimal its rank there: 1.2 is the
    // second best of island 1. The members are given unsorted, so an order by rank can't be
    // mistaken for the stored one.
    std::vector<RealGa> v;
    v.push_back(island_of({0.5, 0.1, 0.3, 0.2}, 1));
    v.push_back(island_of({1.4, 1.1, 1.2, 1.3}, 2));
    v.push_back(island_of({2.2, 2.4, 2.1, 2.3}, 3));
    // An interval of 1000 is far beyond the single cycle run here, which leaves the migration to
    // the test's own call of `migrate`.
    Model m = build(Builder(std::move(v)).topology(t).interval(1000).migrants(migrants).seed(9));
    first_gene_step(m);
    return m;
}

// Island 2 receives 1.1 and 1.2, not the 0.1 that island 1 gets in the same migration, so the
// emigrants of all islands are chosen before an arrival is placed. Arrivals also needn't be better
// than what they replace: 2.1 takes the place of 0.5 on island 0.
TEST(IslandsMigration, RingSendsTheBestToTheNextIsland) {
    Model m = three(Topology::Ring, 2);
    ASSERT_TRUE(m.migrate().has_value());
    // The kept members best first, then the arrivals in their order.
    EXPECT_EQ(members(m, 0), (std::vector<double>{0.1, 0.2, 2.1, 2.2}));
    EXPECT_EQ(members(m, 1), (std::vector<double>{1.1, 1.2, 0.1, 0.2}));
    EXPECT_EQ(members(m, 2), (std::vector<double>{2.1, 2.2, 1.1, 1.2}));
    // The list runs island by island, two members from each.
    EXPECT_EQ(firsts(m.replaced()), (std::vector<double>{0.5, 0.3, 1.4, 1.3, 2.4, 2.3}));
    // Migrants keep their fitness.
    EXPECT_EQ(m.islands()[1].population()[2].fitness->value(), 0.1);
}

// With one migrant per link each island gets 3 - 1 = 2 arrivals, ordered by the island they come
// from, and keeps its best two members. Over three islands that makes 3 * 2 = 6 replaced.
TEST(IslandsMigration, FullyConnectedSendsToEveryOtherInAscendingOrder) {
    Model m = three(Topology::FullyConnected, 1);
    ASSERT_TRUE(m.migrate().has_value());
    EXPECT_EQ(members(m, 0), (std::vector<double>{0.1, 0.2, 1.1, 2.1}));
    EXPECT_EQ(members(m, 1), (std::vector<double>{1.1, 1.2, 0.1, 2.1}));
    EXPECT_EQ(members(m, 2), (std::vector<double>{2.1, 2.2, 0.1, 1.1}));
    EXPECT_EQ(m.replaced().size(), 6u);

    // More arrivals than members: the first L of them take every place.
    Model all = three(Topology::FullyConnected, 3);
    ASSERT_TRUE(all.migrate().has_value());
    EXPECT_EQ(members(all, 0), (std::vector<double>{1.1, 1.2, 1.3, 2.1}));
    EXPECT_EQ(members(all, 2), (std::vector<double>{0.1, 0.2, 0.3, 1.1}));
    EXPECT_EQ(all.replaced().size(), 12u);
}

TEST(IslandsMigration, RandomDrawsOneTargetPerIslandNeverItself) {
    Model m = three(Topology::Random, 1);
    // A copy of the model's generator, taken before the migration, lets the test draw the same
    // targets in advance without moving the model's own.
    rng::StreamRng r = m.rng();
    std::vector<std::size_t> target(3);
    for (std::size_t i = 0; i < 3; ++i) {
        // One draw over the two other islands, then a shift past the sender: for island 1, d = 0
        // gives island 0 and d = 1 gives island 2. No draw has to be repeated to avoid the sender
        // itself.
        const auto d = static_cast<std::size_t>(r.below(2));
        target[i] = d < i ? d : d + 1;
    }
    std::vector<std::vector<double>> expected{members(m, 0), members(m, 1), members(m, 2)};
    const std::vector<double> best{0.1, 1.1, 2.1};
    std::vector<std::vector<double>> arrivals(3);
    // Filled by ascending sender, the order in which arrivals are placed. An island may receive
    // nothing, one migrant or two.
    for (std::size_t i = 0; i < 3; ++i) arrivals[target[i]].push_back(best[i]);
    ASSERT_TRUE(m.migrate().has_value());
    // Equal generator states after the migration show that it drew just these three numbers in
    // this order.
    EXPECT_EQ(serial::encode(m.rng()), serial::encode(r));
    for (std::size_t j = 0; j < 3; ++j) {
        const auto got = members(m, j);
        ASSERT_EQ(got.size(), 4u);
        if (arrivals[j].empty()) {
            // An island without arrivals keeps its stored order too; sorting its members best
            // first would already fail here.
            EXPECT_EQ(got, expected[j]) << "untouched " << j;
        } else {
            // Arrivals stand at the end, behind the kept members, so the last places are compared
            // with the predicted ones.
            EXPECT_EQ(std::vector<double>(got.end() - arrivals[j].size(), got.end()), arrivals[j]);
        }
    }

    // Two islands: the same as the ring, one 64-bit draw per island.
    std::vector<RealGa> two;
    // With two islands there is a single possible target, yet each island still makes its draw:
    // the position moves by 4 words, and the result is the plain exchange of the two best.
    two.push_back(island_of({0.5, 0.1}, 1));
    two.push_back(island_of({1.5, 1.1}, 2));
    Model pair = build(Builder(std::move(two)).topology(Topology::Random).interval(99).migrants(1));
    first_gene_step(pair);
    const auto before = pair.rng().word_position();
    ASSERT_TRUE(pair.migrate().has_value());
    EXPECT_EQ(pair.rng().word_position() - before, 4u);
    EXPECT_EQ(members(pair, 0), (std::vector<double>{0.1, 1.1}));
    EXPECT_EQ(members(pair, 1), (std::vector<double>{1.1, 0.1}));
}

TEST(IslandsMigration, IsolatedChangesNothing) {
    Model m = three(Topology::Isolated, 2);
    // The comparison covers the whole saved state, so it would also catch a draw from the
    // generator or a change to the record of replaced members, not merely moved members.
    const Bytes before = serial::encode(m);
    ASSERT_TRUE(m.migrate().has_value());
    EXPECT_EQ(serial::encode(m), before);
}

TEST(IslandsMigration, ReplacedCountsGenomesThatRemain) {
    // Three members of one genome, one kept: the second and third recorded.
    std::vector<RealGa> v;
    v.push_back(island_of({0.7, 0.7, 0.7, 0.0}, 1));
    v.push_back(island_of({0.3, 0.4, 0.9, 0.8}, 2));
    // The default ring joins two islands both ways. Two migrants arrive on island 0, which keeps
    // 0.0 and one of the 0.7s; the two other copies have to be counted although an equal genome
    // stays.
    Model m = build(Builder(std::move(v)).interval(1000).migrants(2).seed(1));
    first_gene_step(m);
    ASSERT_TRUE(m.migrate().has_value());
    // Island 0 lost two 0.7s; island 1 lost 0.9 and 0.8.
    ASSERT_EQ(firsts(m.replaced()), (std::vector<double>{0.7, 0.7, 0.9, 0.8}));

    // An arrival equal to a member it pushes out: that member is not recorded.
    std::vector<RealGa> w;
    w.push_back(island_of({0.1, 0.9}, 1));
    w.push_back(island_of({0.2, 0.1}, 2));
    Model n = build(Builder(std::move(w)).interval(1000).migrants(1).seed(1));
    first_gene_step(n);
    ASSERT_TRUE(n.migrate().has_value());
    // Island 0 lost 0.9 to island 1's 0.1; island 1 lost 0.2 to island 0's
    // 0.1, but its own 0.1 stays.
    EXPECT_EQ(firsts(n.replaced()), (std::vector<double>{0.9, 0.2}));
}

TEST(IslandsMigration, EmigrantsRankValidThenNanAndNegativeZeroFirst) {
    std::vector<RealGa> v;
    v.push_back(island_of({0.1, 0.2, 0.3, 0.4}, 1));
    v.push_back(island_of({1.1, 1.2, 1.3, 1.4}, 2));
    Model m = build(Builder(std::move(v)).interval(1000).migrants(3).seed(1));
    auto c = m.ask();
    // Island 0: NaN, +0.0, -0.0, NaN; island 1: 5, 6, 7, 8.
    std::vector<Fitness> values{Fitness::invalid(), proven(Fitness::of(0.0), "f"),
                                Fitness::unchecked(-0.0, 0.0), Fitness::invalid()};
    for (double x : {5.0, 6.0, 7.0, 8.0}) values.push_back(proven(Fitness::of(x), "f"));
    ASSERT_EQ(c.size(), values.size());
    ASSERT_TRUE(m.tell(values).has_value());
    ASSERT_TRUE(m.migrate().has_value());
    // -0.0 (0.3) before +0.0 (0.2), then the first NaN (0.1).
    const auto got = members(m, 1);
    // Island 1 keeps one member of its own, and the last three places show the emigrants in the
    // order they were ranked.
    EXPECT_EQ(std::vector<double>(got.end() - 3, got.end()), (std::vector<double>{0.3, 0.2, 0.1}));
}

// After an ask the candidates have been handed out and wait for their values; replacing members in
// between is refused, and the caller gets the error as a value.
TEST(IslandsMigration, AnAskedIslandRefusesMigrants) {
    Model m = three(Topology::Ring, 1);
    m.ask();
    EXPECT_EQ(m.migrate().error().text(),
              "migrants can only arrive after a `tell` and before the next `ask`");
}

// ---- best, views, spares ---------------------------------------------------------------

TEST(Islands, BestTiesGoToTheFirstIslandAndNegativeZeroWins) {
    std::vector<RealGa> v;
    v.push_back(island_of({0.5, 0.6}, 1));
    v.push_back(island_of({1.5, 1.6}, 2));
    Model m = build(Builder(std::move(v)).seed(1));
    m.ask();
    // Four equal values leave the choice to the tie rule: the first member of the first island,
    // 0.5, has to win.
    std::vector<Fitness> equal(4, proven(Fitness::of(1.0), "f"));
    ASSERT_TRUE(m.tell(equal).has_value());
    EXPECT_EQ(m.best()->genome.genes[0], 0.5);

    std::vector<RealGa> w;
    w.push_back(island_of({0.5, 0.6}, 1));
    w.push_back(island_of({1.5, 1.6}, 2));
    Model z = build(Builder(std::move(w)).seed(1));
    z.ask();
    // Here the order of the islands would favour 0.5 with +0.0, but -0.0 ranks ahead of it, so the
    // best comes from island 1. The two zeros count as a tie for `==`, which is why the ranking
    // needs its own rule for them.
    std::vector<Fitness> zeros{proven(Fitness::of(0.0), "f"), proven(Fitness::of(1.0), "f"),
                               Fitness::unchecked(-0.0, 0.0), proven(Fitness::of(1.0), "f")};
    ASSERT_TRUE(z.tell(zeros).has_value());
    EXPECT_EQ(z.best()->genome.genes[0], 1.5);
}

TEST(Islands, ViewsAreBuiltOnDemandAndRecycled) {
    Model m = build(Builder(islands({3, 2})).topology(Topology::Ring).interval(1).seed(4));
    step(m);
    // Telling builds no combined population; the copying is put off until `population` is called.
    EXPECT_FALSE(m.population_built());
    const auto& pop = m.population();
    ASSERT_EQ(pop.size(), 5u);
    EXPECT_TRUE(m.population_built());
    EXPECT_EQ(pop[0], m.islands()[0].population()[0]);
    EXPECT_EQ(pop[3], m.islands()[1].population()[0]);
    // A second call gives the same object, so reading the view repeatedly copies nothing more. The
    // reference `pop` is of use only until the next step, which drops the view.
    EXPECT_EQ(&m.population(), &pop);
    EXPECT_TRUE(m.discarded().empty());
    step(m);  // migrates
    EXPECT_FALSE(m.population_built());
    // The five individuals of the dropped view aren't freed but go to the pool, from which the
    // next view takes its copies.
    EXPECT_EQ(m.pool_count(), 5u);
    const auto d = m.discarded();
    // The view of discarded members uses up spares first and can't take more than the five there
    // are, hence the min.
    EXPECT_EQ(m.pool_count(), 5u - std::min<std::size_t>(5, d.size()));
    std::size_t own = 0;
    // The combined view lists what the islands discarded themselves, in island order, and then
    // what the migration replaced; `own` is the offset at which the second part begins.
    for (const auto& isl : m.islands()) own += isl.discarded().size();
    ASSERT_EQ(d.size(), own + m.replaced().size());
    for (std::size_t i = 0; i < m.replaced().size(); ++i) {
        EXPECT_EQ(d[own + i], m.replaced()[i]);
    }
    // Dropping the views twice in a row has to be harmless: the second call finds nothing built.
    m.forget_combined();
    m.forget_combined();
    EXPECT_FALSE(m.discarded_built());
}

TEST(Islands, CopyReusesASpareWhateverItHeld) {
    std::vector<Ind> pool;
    // The source has no fitness while one spare has 4.0, and its two genes differ from the four
    // and the one of the spares. Old genes, an old fitness or an old last field left behind would
    // break the equality.
    const Ind source(Reals{{1.0, 2.0}}, std::nullopt, 3);
    Ind fresh = algorithm::islands::copy(pool, source);
    EXPECT_EQ(fresh, source);
    EXPECT_TRUE(pool.empty());
    pool.push_back(Ind(Reals{{9.0, 9.0, 9.0, 9.0}}, proven(Fitness::of(4.0), "f"), 7));
    pool.push_back(Ind(Reals{{8.0}}, std::nullopt, 0));
    Ind reused = algorithm::islands::copy(pool, source);
    EXPECT_EQ(reused, source);
    // One spare is used up per copy; with an empty pool the copy is made from new.
    ASSERT_EQ(pool.size(), 1u);
    EXPECT_EQ(algorithm::islands::copy(pool, source), source);
    EXPECT_TRUE(pool.empty());
}

TEST(Islands, SparesFallByTheCandidatesOfAGeneration) {
    std::vector<RealGa> v;
    for (std::uint64_t i = 0; i < 4; ++i) {
        // Two children per generation on each of 4 islands make 8 candidates a cycle, against the
        // 400 of the starting evaluation.
        v.push_back(
            proven(ga_builder(100, i + 1).scheme(scheme::SteadyState{2}).build(), "island"));
    }
    Model m = build(Builder(std::move(v)).seed(2));
    step(m);
    // The first cycle leaves 400 spares. Later ones lower the number by their 8 candidates, to 392
    // and 384, so the large first batch is given up bit by bit and not held for the whole run.
    EXPECT_EQ(m.spare_count(), 400u);
    step(m);
    EXPECT_EQ(m.spare_count(), 392u);
    step(m);
    EXPECT_EQ(m.spare_count(), 384u);
}

TEST(Islands, ReevaluationCountsNoGenerationAndDoesNotMigrate) {
    Model m = build(Builder(islands({4, 3})).topology(Topology::Random).interval(1).seed(4));
    // Two cycles reach generation 1; the cycle that closes the open ask below reaches 2, the
    // number that the re-evaluation must leave alone.
    step(m);
    step(m);
    m.ask();
    EXPECT_EQ(m.reevaluate().error().text(),
              "a re-evaluation can only start after a `tell` and before the next `ask`");
    // The refused re-evaluation left the open batch in place, so this step can still finish it.
    step(m);
    ASSERT_TRUE(m.reevaluate().has_value());
    EXPECT_TRUE(m.reevaluating());
    const auto words = m.rng().word_position();
    auto c = m.ask();
    // A re-evaluation asks for the whole populations, 4 + 3 = 7, and not just for the new
    // children.
    EXPECT_EQ(c.size(), 7u);
    std::vector<Fitness> values;
    for (const auto& g : c) values.push_back(proven(Fitness::of(sphere(g)), "f"));
    ASSERT_TRUE(m.tell(values).has_value());
    EXPECT_EQ(m.generation(), 2u);
    EXPECT_EQ(m.last_improvement(), 2u);
    // Interval 1 with the random topology would draw on any counted generation; the unchanged
    // position shows that this cycle didn't migrate.
    EXPECT_EQ(m.rng().word_position(), words);
    EXPECT_FALSE(m.reevaluating());
    step(m);
    EXPECT_EQ(m.generation(), 3u);
}

// ---- determinism and saved state -------------------------------------------------------

Model parallel_model(Topology t) {
    std::vector<RealGa> v;
    for (std::uint64_t i = 0; i < 4; ++i) {
        // Islands 1 and 3 breed in parallel and the other two don't, so both ways run side by side
        // in one model.
        v.push_back(proven(ga_builder(12, i + 1).parallel_breeding(i % 2 == 1).build(), "i"));
    }
    return build(Builder(std::move(v)).topology(t).interval(2).migrants(2).seed(8));
}

TEST(IslandsDeterminism, SameSeedSameBitsWithAnyThreadCount) {
    for (Topology t : {Topology::Ring, Topology::FullyConnected, Topology::Random}) {
        Bytes one;
        {
            // The limit holds for this block and ends with it, so the second model below runs with
            // the usual number of threads.
            parallel::ThreadLimit limit(1);
            Model m = parallel_model(t);
            // Nine cycles reach generation 8, which at interval 2 includes the migrations of
            // generations 2, 4, 6 and 8.
            for (int g = 0; g < 9; ++g) step(m);
            one = serial::encode(m);
        }
        Model m = parallel_model(t);
        for (int g = 0; g < 9; ++g) step(m);
        // Hex text instead of raw bytes makes a mismatch readable in the test output.
        EXPECT_EQ(serial_check::hex(serial::encode(m)), serial_check::hex(one));
    }
}

TEST(IslandsSaved, RoundTripsRightAfterBuildAndMidRun) {
    Model m = build(Builder(islands({3, 2})).topology(Topology::Random).interval(1).seed(4));
    // Saving has to work before the first ask as well, when there is no best and no batch yet.
    serial_check::round_trip(m, false);
    step(m);
    step(m);
    serial_check::round_trip(m, false);
    m.ask();
    Model back = serial_check::round_trip(m, false);
    EXPECT_TRUE(back.asked());
    // Spares are kept for speed alone and aren't part of the saved state; a model read back starts
    // without them.
    EXPECT_EQ(back.spare_count(), 0u);
}

TEST(IslandsSaved, ResumedRunEqualsTheUnbrokenOne) {
    for (Topology t : {Topology::Ring, Topology::Random, Topology::FullyConnected}) {
        Model whole = parallel_model(t);
        Model part = parallel_model(t);
        for (int g = 0; g < 5; ++g) {
            step(whole);
            step(part);
        }
        // Both runs start the re-evaluation, but `part` is saved while it is pending, so the saved
        // state has to carry that flag.
        ASSERT_TRUE(part.reevaluate().has_value());
        ASSERT_TRUE(whole.reevaluate().has_value());
        Model back = reread(part);
        for (int g = 0; g < 3; ++g) {
            // The first of these three cycles is the re-evaluation and counts no generation.
            // Starting from generation 4, the runs end at 6.
            step(whole);
            step(back);
        }
        // Saved again between an ask and its tell.
        part = std::move(back);
        part.ask();
        Model again = reread(part);
        for (int g = 0; g < 4; ++g) {
            // The first step on `again` asks a model that is already asked and gets the saved
            // batch, so both runs go through the same number of cycles.
            step(whole);
            step(again);
        }
        EXPECT_EQ(serial_check::hex(serial::encode(again)), serial_check::hex(serial::encode(whole)));
        EXPECT_EQ(again.population(), whole.population());
    }
}

// The model's fields after the islands, written from the accessors so that
// a test can break one of them.
struct Fields {
    // Enumerations and flags are held as plain integers, so a test can store values that the
    // model's own types can't hold, such as topology 4 or a flag of 2.
    std::uint64_t island_count;
    std::uint32_t topology;
    std::uint64_t interval, migrants, seed;
    rng::StreamRng rng;
    std::vector<Ind> candidates, replaced;
    std::vector<std::size_t> counts, pending;
    std::uint8_t asked, initialized, reevaluating;
    std::uint64_t generation, evaluations, last_improvement;
    std::optional<Ind> best;
    // The islands aren't copied but written from this model, which therefore has to outlive the
    // Fields object.
    const Model& m;

    explicit Fields(const Model& model)
        : island_count(model.islands().size()),
          topology(static_cast<std::uint32_t>(model.topology())),
          interval(model.interval()),
          migrants(model.migrants()),
          seed(model.seed()),
          rng(model.rng()),
          candidates(model.candidates().begin(), model.candidates().end()),
          replaced(model.replaced().begin(), model.replaced().end()),
          counts(model.counts().begin(), model.counts().end()),
          pending(model.pending().begin(), model.pending().end()),
          asked(model.asked()),
          initialized(model.initialized()),
          reevaluating(model.reevaluating()),
          generation(model.generation()),
          evaluations(model.evaluations()),
          last_improvement(model.last_improvement()),
          m(model) {
        // Before the first tell the model has no best, and the optional then stays empty.
        if (model.best()) best = *model.best();
    }
    // The order of the writes is the saved format itself: islands, settings, batch, flags,
    // counters. It has to follow the model's own writing step by step, or the edited states would
    // be refused for the wrong reason.
    Bytes encode() const {
        Bytes out;
        serial::Writer w(out);
        w.index(island_count);
        // The second bound lets `island_count` be edited freely: a count of 1 writes one island,
        // and one above the real number doesn't read past the end.
        for (std::size_t i = 0; i < island_count && i < m.islands().size(); ++i) {
            serial::write(w, m.islands()[i]);
        }
        w.variant(topology);
        serial::write_all(w, interval, migrants, seed, rng, candidates, counts, pending, replaced);
        // The flags go in as raw bytes because a writer for bool couldn't produce a 2. The second
        // writer then goes on appending to the same buffer.
        out.push_back(asked);
        out.push_back(initialized);
        out.push_back(reevaluating);
        serial::Writer tail(out);
        serial::write_all(tail, generation, evaluations, best, last_improvement);
        return out;
    }
};

// Ties the model to the shared suite for edited saved states, which takes a sample model, its
// fields and a list of edits that decoding has to refuse.
struct IslandsCrafted {
    using Algo = Model;
    using Fields = test_islands::Fields;
    // Ends in the asked state after two cycles, so that the best exists and the candidates, counts
    // and pending positions are filled; the edits below index into these without checking.
    static Model subject() {
        Model m = build(Builder(islands({3, 2})).topology(Topology::Ring).interval(2).seed(4));
        step(m);
        step(m);
        m.ask();
        return m;
    }
    static Fields fields(const Model& m) { return Fields(m); }
    static Bytes encode(const Model&, const Fields& f) { return f.encode(); }
    // The edits aim at rules that hold between fields, such as the counts adding up to the
    // candidates, and at the limits the builder sets, since decoding doesn't pass through the
    // builder.
    static std::vector<FieldEdit<Fields>> refused() {
        return {
            {"no island", [](Fields& f) { f.island_count = 0; }},
            {"one island", [](Fields& f) { f.island_count = 1; }},
            {"one island drawing its target", [](Fields& f) {
                 // The random topology draws among the other islands, and with a single one there
                 // are none to draw from.
                 f.island_count = 1;
                 f.topology = 2;
             }},
            {"interval 0 drawing targets", [](Fields& f) {
                 f.topology = 2;
                 f.interval = 0;
             }},
            {"topology 4", [](Fields& f) { f.topology = 4; }},
            {"interval 0 on a ring", [](Fields& f) { f.interval = 0; }},
            {"migrants 0 on a ring", [](Fields& f) { f.migrants = 0; }},
            {"counts past the candidates", [](Fields& f) { f.counts[1] += 1; }},
            {"counts short of the candidates", [](Fields& f) { f.counts.pop_back(); }},
            {"pending out of order", [](Fields& f) { std::swap(f.pending[0], f.pending[1]); }},
            {"a candidate short", [](Fields& f) {
                 // The last pending position is removed as well, so those two lists still agree
                 // and the counts are what no longer fits.
                 f.candidates.pop_back();
                 f.pending.pop_back();
             }},
            {"a candidate of another length",
             [](Fields& f) { f.candidates[0].genome.genes.push_back(1.0); }},
            {"a best outside the bounds", [](Fields& f) { f.best->genome.genes[0] = 50.0; }},
        };
    }
    // Holds the cases that don't fit the table: errors of another kind, and an unusual state that
    // has to be accepted.
    static void more(const Model& m) {
        for (auto flag : {&Fields::asked, &Fields::initialized, &Fields::reevaluating}) {
            Fields f(m);
            // A byte other than 0 or 1 is an error of the encoding, reported as BadBool before the
            // meaning of the flag matters.
            f.*flag = 2;
            EXPECT_EQ(serial_check::error_of<Model>(f.encode()),
                      std::optional(serial::DecodeError::BadBool));
        }
        // Isolated with interval and migrants 0 reads back.
        Fields iso(m);
        // The zeros that are refused on a ring are accepted together with Isolated, as in the
        // builder.
        iso.topology = 3;
        iso.interval = 0;
        iso.migrants = 0;
        auto back = serial_check::decode<Model>(iso.encode());
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->topology(), Topology::Isolated);
        EXPECT_EQ(back->interval(), 0u);
        // An asked model whose islands are not asked.
        Model told = build(Builder(islands({3, 2})).interval(2).seed(4));
        step(told);
        Fields f(told);
        // The model's flag and those of its islands must agree. Here every byte is well formed,
        // and the contradiction alone leads to the refusal.
        f.asked = 1;
        EXPECT_EQ(serial_check::error_of<Model>(f.encode()), serial_check::Refused);
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Islands, CraftedState, IslandsCrafted);

TEST(IslandsSaved, FuzzedStatesGiveErrorsOnly) {
    Model m = build(Builder(islands({3, 2})).topology(Topology::Random).interval(1).seed(4));
    step(m);
    step(m);
    serial_check::fuzz<Model>(serial::encode(m), 21, 1500);
    // The second round starts from the asked state, whose saved form also holds an open batch and
    // so gives the damage more fields to hit.
    m.ask();
    serial_check::fuzz<Model>(serial::encode(m), 22, 1500);
}

}  // namespace

}  // namespace test_islands
