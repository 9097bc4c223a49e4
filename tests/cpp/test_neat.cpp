// NEAT: the builder's checks and the first population, the compatibility
// distance and speciation, shared values, the offspring apportionment,
// crossover, structural and weight mutation, and whole seeded runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "methods/neat/algorithm.hpp"
#include "serial_check.hpp"

namespace test_neat {

namespace {

using namespace brenvald;
using namespace brenvald::neat;
using fitness::Fitness;
using fitness::Objective;
using network::ConnectionGene;
using network::NodeGene;
using network::NodeKind;

// Drives the ask and tell loop of a NEAT run and compares it with exact texts, numbers and random
// draws. An ask hands out the members that still need a score, and a tell takes the scores in that
// same order, after which species are formed and the next ask can breed. Many tests work because
// the run is deterministic: they copy or reseed its generator and replay the draws, so the order
// of the draws is part of what is checked. The registry gives equal structural changes equal
// numbers, and the save tests check that it stays consistent with the networks.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Two inputs and one output; apart from the seed, the other settings keep their defaults. Expected
// values such as the 150 members or the survivor counts therefore rest on those defaults.
NeatSettings xor_settings(std::uint64_t seed = 7) {
    NeatSettings s;
    s.inputs = 2;
    s.outputs = 1;
    s.seed = seed;
    return s;
}

// Turns a refused build into an exception, so a test with wrong settings stops at once with the
// reason.
Neat built(NeatSettings s) {
    auto r = NeatBuilder(std::move(s)).build();
    if (!r) throw std::runtime_error(r.error().text());
    return std::move(*r);
}

std::string build_text(NeatSettings s) {
    auto r = NeatBuilder(std::move(s)).build();
    return r ? "built" : r.error().text();
}

// Makes a score with violation 0 and no validation, which lets the tests pass NaN and infinities
// as well.
Fitness of(double v) { return Fitness::unchecked(v, 0.0); }

TEST(NeatBuilder, ChecksInOrder) {
    struct Case {
        std::function<void(NeatSettings&)> change;
        std::string expected;
    };
    // Some entries break two settings at once to pin which one is reported: bad deviations
    // together with a bad reproduction rate name the reproduction rate. The entries ending in
    // "built" mark values on the edge of a range that must be accepted, such as -0.0.
    const std::vector<Case> cases = {
        {[](auto& s) { s.inputs = 0, s.outputs = 3; },
         "invalid setting `neat`: inputs and outputs must be 1 to 2^24, got 0 and 3"},
        {[](auto& s) { s.outputs = 16777217; },
         "invalid setting `neat`: inputs and outputs must be 1 to 2^24, got 2 and 16777217"},
        {[](auto& s) { s.inputs = 4294967299u; },
         "invalid setting `neat`: inputs and outputs must be 1 to 2^24, got 4294967299 and 1"},
        {[](auto& s) { s.population_size = 0; },
         "invalid setting `population_size`: must be 1 to 2^24, got 0"},
        {[](auto& s) { s.compatibility = {1, 1, 0.4, 0}; },
         "invalid setting `compatibility`: the coefficients must be at least 0 and the threshold "
         "positive, all finite, got 1, 1, 0.4 and 0"},
        {[](auto& s) { s.compatibility = {1, inf, 0.4, 3}; },
         "invalid setting `compatibility`: the coefficients must be at least 0 and the threshold "
         "positive, all finite, got 1, inf, 0.4 and 3"},
        {[](auto& s) { s.compatibility = {-0.0, 1, 0.4, 3}; }, "built"},
        {[](auto& s) { s.weight_mutation = {0.8, 1.5}; },
         "invalid setting `weight_mutation`: a probability must be in [0, 1], got 1.5"},
        {[](auto& s) { s.structural_mutation = {-0.5, 0}; },
         "invalid setting `structural_mutation`: a probability must be in [0, 1], got -0.5"},
        {[](auto& s) { s.reproduction = {0.25, 0.001, NaN}; },
         "invalid setting `reproduction`: a probability must be in [0, 1], got NaN"},
        {[](auto& s) { s.weight_deviations = {0, 0}, s.reproduction = {0.25, 0.001, 2}; },
         "invalid setting `reproduction`: a probability must be in [0, 1], got 2"},
        {[](auto& s) { s.weight_deviations = {1, inf}; },
         "invalid setting `weight_deviations`: must be positive and finite, got inf"},
        {[](auto& s) { s.selection = {5, 0}; },
         "invalid setting `selection`: the survival fraction must be in (0, 1], got 0"},
        {[](auto& s) { s.selection = {0, 1}; }, "built"},
        {[](auto& s) { s.stagnation = 0; }, "invalid setting `stagnation`: must be at least 1"},
        {[](auto& s) { s.sharing = Sharing::Raw, s.objective = Objective::Minimize; },
         "invalid setting `sharing`: raw fitness sharing needs maximization"},
        {[](auto& s) { s.sharing = Sharing::Raw; }, "built"},
        {[](auto& s) { s.inputs = 16777216, s.outputs = 16777216, s.population_size = 16777216; },
         "invalid setting `neat`: a first population of 16777216 networks of 281475027042305 genes "
         "each is too large"},
        {[](auto& s) { s.inputs = 1000, s.outputs = 1000, s.population_size = 1000; },
         "invalid setting `neat`: a first population of 1000 networks of 1003001 genes each is too "
         "large"},
        {[](auto& s) {
             // Even without connections a network counts its nodes as genes: 16777216 inputs, one
             // bias and 16777216 outputs make 33554433. A fully connected one adds (inputs + 1) *
             // outputs, so 1000 and 1000 give 2001 + 1001000 = 1003001.
             s.inputs = 16777216, s.outputs = 16777216, s.initial = Initial::Unconnected;
             s.population_size = 16777216;
         },
         "invalid setting `neat`: a first population of 16777216 networks of 33554433 genes each is "
         "too large"},
    };
    for (const auto& c : cases) {
        // Each case starts from valid settings, so the reported error comes from its own change.
        NeatSettings s = xor_settings();
        c.change(s);
        EXPECT_EQ(build_text(s), c.expected);
    }
}

TEST(NeatBuilder, FirstPopulation) {
    Neat n = built(xor_settings());
    ASSERT_EQ(n.population().individuals.size(), 150u);
    // Nodes 0 to 3 are the two inputs, the bias and the output. The three sources each connect to
    // the output, so innovations 0 to 2 are taken and both counters stand one past the last number
    // used.
    EXPECT_EQ(n.registry().next_innovation, 3u);
    EXPECT_EQ(n.registry().next_node, 4u);
    for (const auto& m : n.population().individuals) {
        ASSERT_EQ(m.genome.connections.size(), 3u);
        for (std::uint32_t j = 0; j < 3; ++j) {
            EXPECT_EQ(m.genome.connections[j].innovation, j);
            EXPECT_EQ(m.genome.connections[j].from, j);
            EXPECT_EQ(m.genome.connections[j].to, 3u);
        }
        EXPECT_EQ(m.genome.nodes[3].activation, nn::Activation::SteepSigmoid);
        EXPECT_FALSE(m.fitness);
    }
    // The weights are the stream's normal deviates, member by member.
    auto rng = rng::StreamRng::seed_from_u64(7);
    for (const auto& m : n.population().individuals) {
        // Holds only if the builder draws nothing before the weights and exactly one deviate per
        // connection; an extra draw would shift every later weight.
        for (const auto& c : m.genome.connections) EXPECT_EQ(c.weight, rng.normal());
    }
    // Species are formed from scored members, so there are none before the first tell.
    EXPECT_TRUE(n.species().empty());

    NeatSettings u = xor_settings();
    u.initial = Initial::Unconnected;
    Neat un = built(u);
    EXPECT_EQ(un.registry().next_innovation, 0u);
    for (const auto& m : un.population().individuals) {
        EXPECT_EQ(m.genome, Network::minimal(2, 1, nn::Activation::SteepSigmoid));
    }

    NeatSettings drawn = xor_settings();
    // Without a seed the builder picks one and keeps it readable, so that even such a run can be
    // repeated from its reported seed.
    drawn.seed.reset();
    Neat d = built(drawn);
    NeatSettings again = xor_settings(d.seed());
    EXPECT_EQ(built(again).population(), d.population());
}

// A network grown elsewhere: a hidden node 9 splitting 0 -> 3, its two
// connections numbered `a` and `b`.
Network grown(std::uint32_t a, std::uint32_t b) {
    Network n = Network::fully_connected(2, 1, std::vector<double>{0.5, -0.5, 0.25});
    // A split connection stays in the genome but disabled, and the two new connections carry the
    // signal instead.
    n.connections[0].enabled = false;
    n.nodes.push_back({9, NodeKind::Hidden, nn::Activation::Tanh});
    // The fields are innovation, source, target, weight and enabled. With `a` above `b` the list
    // is out of order, and the caller must sort it.
    n.connections.push_back({a, 0, 9, 1.0, true});
    n.connections.push_back({b, 9, 3, 0.5, true});
    return n;
}

Result<Neat> built_with(NeatSettings s, std::vector<Network> given) {
    return NeatBuilder(std::move(s)).initial_genomes(std::move(given)).build();
}

TEST(NeatBuilder, GivenNetworksOpenTheFirstPopulation) {
    NeatSettings s = xor_settings();
    s.population_size = 5;
    // The second repeats the first's numbers for other connections.
    const Network first = grown(3, 4);
    // In this network 4 stands for 0 -> 9 and 3 for 9 -> 3, the reverse of the first. It is sorted
    // by innovation because genomes must be in that order to be valid.
    Network second = grown(4, 3);
    std::ranges::sort(second.connections, {}, &ConnectionGene::innovation);
    ASSERT_FALSE(network::invariant_fault(second));
    Network third = first;
    third.connections.push_back({6, 1, 9, -1.0, true});
    auto n = built_with(s, {first, second, third});
    ASSERT_TRUE(n) << n.error().text();
    const auto& pop = n->population().individuals;
    ASSERT_EQ(pop.size(), 5u);
    EXPECT_EQ(pop[0].genome, first);
    // The same connections, under the run's numbers for them.
    EXPECT_EQ(pop[1].genome, first);
    // Numbers nobody holds stay the network's own; new ones come above them all.
    EXPECT_EQ(pop[2].genome, third);
    // The highest numbers in use are innovation 6, from the third network, and node 9, so the
    // counters open at 7 and 10.
    EXPECT_EQ(n->registry().next_innovation, 7u);
    EXPECT_EQ(n->registry().next_node, 10u);
    // The drawn members are a run's first ones.
    Neat cold = built(xor_settings());
    EXPECT_EQ(pop[3].genome, cold.population().individuals[0].genome);
    EXPECT_EQ(pop[4].genome, cold.population().individuals[1].genome);
    Neat back = serial_check::round_trip(*n, false);
    EXPECT_EQ(back.population(), n->population());

    struct Case {
        std::function<void(Network&)> change;
        std::string expected;
    };
    // Each case damages a copy that is passed second, hence "row 1" in the messages, which count
    // from 0. The added 3 -> 9 closes a cycle with 9 -> 3 even though it is disabled.
    const std::vector<Case> refused = {
        {[](Network& g) { g.inputs = 3; },
         "invalid setting `initial_genomes`: row 1: a network of 3 inputs and 1 outputs, but "
         "the genome has 2 and 1"},
        {[](Network& g) { g.connections[4].to = 7; },
         "invalid setting `initial_genomes`: row 1: the connection gene 4 names the missing node "
         "7"},
        {[](Network& g) { g.connections.push_back({8, 3, 9, 1.0, false}); },
         "invalid setting `initial_genomes`: row 1: its connections form a cycle, but the run's "
         "networks are feed-forward"},
        {[](Network& g) { g.connections.back().innovation = 4294967295u; },
         "invalid setting `initial_genomes`: row 1: the innovation number 4294967295 is out of "
         "range (at most 4294967294)"},
    };
    for (const auto& c : refused) {
        Network bad = first;
        c.change(bad);
        auto r = built_with(s, {first, bad});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), c.expected);
    }
    // A recurrent run takes the cycle.
    NeatSettings recurrent = s;
    recurrent.feed_forward = false;
    Network loop = first;
    loop.connections.push_back({8, 3, 9, 1.0, false});
    EXPECT_TRUE(built_with(recurrent, {loop}));
    // More networks than members are refused, not cut down to fit.
    s.population_size = 1;
    EXPECT_EQ(built_with(s, {first, first}).error().text(),
              "invalid setting `initial_genomes`: at most the population size 1, got 2");
}

// Builds a genome for code that compares genes by innovation number. The genes all join 0 to 3, so
// this is not a valid network to evaluate, and the numbers must be given in ascending order.
Network with_innovations(std::vector<std::pair<std::uint32_t, double>> genes) {
    Network n = Network::minimal(2, 1, nn::Activation::SteepSigmoid);
    for (auto [i, w] : genes) n.connections.push_back({i, 0, 3, w, true});
    return n;
}

TEST(NeatSpeciation, Distance) {
    // Coefficients for excess genes, disjoint genes and weight differences, then the threshold,
    // which plays no part in the distance itself.
    const std::array<double, 4> c{1.0, 1.0, 0.4, 3.0};
    Network a = with_innovations({{0, 1.0}, {1, 0.0}, {2, 0.0}});
    Network b = with_innovations({{0, 1.5}, {3, 0.0}});
    // Innovation 3 lies past the end of `a` and is the one excess gene, 1 and 2 are disjoint, and
    // the shared gene 0 differs by 0.5. The counts are not divided by the genome size for genomes
    // this small, so the sum is 3.2.
    EXPECT_EQ(distance(a, b, c), 1.0 + 2.0 + 0.4 * 0.5);
    std::vector<std::pair<std::uint32_t, double>> genes;
    for (std::uint32_t i = 0; i < 25; ++i) genes.push_back({i, 0.25});
    Network x = with_innovations(genes);
    // One of 25 shared genes differs by 0.5. The weight term is the mean over the shared genes,
    // 0.5 / 25 = 0.02, so the distance is 0.008.
    genes[7].second = 0.75;
    Network y = with_innovations(genes);
    EXPECT_EQ(distance(x, y, c), 0.4 * (0.5 / 25.0));
    // With no shared genes there is no mean to take, and the result must be 0, not NaN.
    Network empty = with_innovations({});
    EXPECT_EQ(distance(empty, empty, c), 0.0);
}

// Runs one ask and tells `values` in pending order.
Status cycle(Neat& n, const std::function<double(const Network&, std::size_t)>& f) {
    auto cands = n.ask();
    std::vector<Fitness> values;
    // `p` is the position among the candidates, not the index in the population; the two differ
    // once some members already hold a score.
    for (std::size_t p = 0; p < cands.size(); ++p) values.push_back(of(f(cands.genome(p), p)));
    return n.tell(values);
}

TEST(NeatSpeciation, SharedValues) {
    struct Case {
        Objective objective;
        std::vector<double> values;
        std::vector<double> expected;
    };
    // Valid scores are scaled so that the worst gets 0 and the best 1: for 2, 4, 6 the middle
    // gives (4 - 2) / (6 - 2) = 0.5, and minimizing reverses the ends. NaN gets 0 and does not
    // widen the range. Equal scores get 1, since the range is zero. When an infinity is the best
    // score, it takes 1 and the rest 0.
    const std::vector<Case> cases = {
        {Objective::Maximize, {2, 4, 6, NaN}, {0, 0.5, 1, 0}},
        {Objective::Minimize, {2, 4, 6, NaN}, {1, 0.5, 0, 0}},
        {Objective::Maximize, {3, 3, 3, NaN}, {1, 1, 1, 0}},
        {Objective::Maximize, {1, inf, 2, -inf}, {0, 1, 0, 0}},
        {Objective::Minimize, {1, inf, 2, -inf}, {0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        NeatSettings s = xor_settings();
        s.population_size = 4;
        s.objective = c.objective;
        Neat n = built(s);
        ASSERT_TRUE(cycle(n, [&](const Network&, std::size_t p) { return c.values[p]; }));
        auto shared = n.shared_values();
        ASSERT_TRUE(shared);
        EXPECT_EQ(*shared, c.expected);
    }
    // A violation gives 0 under normalized sharing.
    NeatSettings s = xor_settings();
    s.population_size = 2;
    Neat n = built(s);
    n.ask();
    // The infeasible 9 would win on value alone. It gets 0, and the feasible 1, now the only score
    // in the range, gets 1.
    ASSERT_TRUE(n.tell(std::vector<Fitness>{Fitness::unchecked(9, 0.5), of(1)}));
    EXPECT_EQ(*n.shared_values(), (std::vector<double>{0, 1}));
}

TEST(NeatSpeciation, RawSharingRefusesAndRestores) {
    // The bad score stands between two good ones, so a refusal must also undo whatever was already
    // stored for the first member.
    for (double bad : {-1.0, NaN, inf}) {
        NeatSettings s = xor_settings();
        s.population_size = 3;
        s.sharing = Sharing::Raw;
        Neat n = built(s);
        n.ask();
        auto r = n.tell(std::vector<Fitness>{of(1), of(bad), of(2)});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(),
                  "invalid fitness: raw fitness sharing needs valid, feasible and non-negative scores");
        // The turn stays open after the refusal, with nothing counted and no member scored, so the
        // caller can tell again with corrected scores.
        EXPECT_TRUE(n.asked());
        EXPECT_EQ(n.evaluations(), 0u);
        for (const auto& m : n.population().individuals) EXPECT_FALSE(m.fitness);
    }
}

TEST(NeatSpeciation, TurnsAndCounts) {
    Neat n = built(xor_settings());
    EXPECT_EQ(n.tell(std::vector<Fitness>{}).error().text(), Error(error::TellWithoutAsk{}).text());
    EXPECT_TRUE(n.reevaluate());  // before the first tell: no effect
    EXPECT_FALSE(n.rescore());
    n.ask();
    // A re-evaluation is refused while an ask is waiting for its scores.
    EXPECT_TRUE(n.reevaluate().error().is<error::ReevaluationOutOfTurn>());
    // One score too many is refused without ending the turn, which is why the next tell succeeds
    // without a new ask.
    auto r = n.tell(std::vector<Fitness>(151, of(1)));
    EXPECT_EQ(r.error().text(), "expected 150 fitness values, got 151");
    ASSERT_TRUE(n.tell(std::vector<Fitness>(150, of(1))));
    // The first tell scores the opening population as generation 0; later ones count up from
    // there.
    EXPECT_EQ(n.generation(), 0u);
    EXPECT_EQ(n.last_improvement(), 0u);
    ASSERT_FALSE(n.species().empty());
    for (const auto& sp : n.species()) {
        EXPECT_EQ(sp.created, 0u);
        EXPECT_EQ(sp.improved, 0u);
    }
    // A repeated ask hands out the same members and draws nothing.
    auto first = n.ask();
    // The indices and the generator are copied after the first ask, which has already bred the
    // children. Any draw by the second ask would show up as a difference.
    std::vector<std::size_t> pending(first.indices().begin(), first.indices().end());
    auto rng = n.rng();
    auto again = n.ask();
    EXPECT_EQ(std::vector<std::size_t>(again.indices().begin(), again.indices().end()), pending);
    EXPECT_EQ(n.rng(), rng);
    ASSERT_TRUE(n.tell(std::vector<Fitness>(pending.size(), of(1))));
    EXPECT_EQ(n.generation(), 1u);
    // A re-evaluation hands out everyone and does not count as a generation.
    ASSERT_TRUE(n.reevaluate());
    EXPECT_EQ(n.ask().size(), n.population().individuals.size());
    ASSERT_TRUE(n.tell(std::vector<Fitness>(n.pending().size(), of(2))));
    EXPECT_EQ(n.generation(), 1u);
    // The new scores replace the old ones, so the best member now reads 2 and no longer the 1 it
    // had before.
    EXPECT_EQ(n.best()->fitness->value(), 2.0);
}

TEST(NeatSpeciation, ThresholdDoesNotJoin) {
    NeatSettings s = xor_settings();
    s.population_size = 2;
    s.initial = Initial::Unconnected;
    s.compatibility = {1.0, 1.0, 0.4, 1.0};
    Neat n = built(s);
    n.ask();
    // Unconnected networks are at distance 0: one species.
    ASSERT_TRUE(n.tell(std::vector<Fitness>{of(1), of(2)}));
    EXPECT_EQ(n.species().size(), 1u);
    // Members are stored as indices into the population, here both of them.
    EXPECT_EQ(n.species()[0].members, (std::vector<std::size_t>{0, 1}));
}

TEST(NeatReproduction, LargestRemainder) {
    std::vector<double> equal{1, 1, 1};
    // Each share is 10 / 3, so everyone gets 3 and one place is left over. The remainders tie, and
    // the first entry takes it.
    EXPECT_EQ(largest_remainder(equal, 10), (std::vector<std::uint64_t>{4, 3, 3}));
    std::vector<double> unequal{0.5, 0.3, 0.2};
    // The shares are 3.5, 2.1 and 1.4. Rounding down gives 3, 2 and 1, and the last place goes to
    // the largest remainder, 0.5.
    EXPECT_EQ(largest_remainder(unequal, 7), (std::vector<std::uint64_t>{4, 2, 1}));
    std::vector<double> one{0, 2};
    // A species with share 0 gets no offspring, and the total still comes to 5.
    EXPECT_EQ(largest_remainder(one, 5), (std::vector<std::uint64_t>{0, 5}));
}

TEST(NeatReproduction, Survivors) {
    Neat n = built(xor_settings());
    // Small species keep at least one parent: sizes 1 and 3 both give 1, while 10 gives 2 under
    // the default survival fraction.
    EXPECT_EQ(n.survivors(3), 1u);
    EXPECT_EQ(n.survivors(10), 2u);
    EXPECT_EQ(n.survivors(1), 1u);
}

TEST(NeatReproduction, ChampionAboveTheThreshold) {
    for (std::uint64_t size : {5u, 6u}) {
        NeatSettings s = xor_settings();
        s.population_size = size;
        // Unconnected networks are identical, so the whole population falls into one species whose
        // size is the population size.
        s.initial = Initial::Unconnected;
        Neat n = built(s);
        n.ask();
        std::vector<Fitness> values;
        for (std::uint64_t i = 0; i < size; ++i) values.push_back(of(static_cast<double>(i)));
        ASSERT_TRUE(n.tell(values));
        ASSERT_EQ(n.species().size(), 1u);
        n.ask();
        const auto& pop = n.population().individuals;
        ASSERT_EQ(pop.size(), size);
        // A species of 6 passes its champion on unchanged, with its score, in the first place. A
        // species of 5 does not, so there the first member is a new child without a score.
        EXPECT_EQ(pop[0].fitness.has_value(), size == 6) << size;
        if (size == 6) {
            EXPECT_EQ(pop[0].fitness->value(), 5.0);
        }
        // Both sizes leave 5 members to score: 6 less the carried champion, or the full 5.
        EXPECT_EQ(n.pending().size(), size == 6 ? 5u : 5u);
    }
}

TEST(NeatReproduction, CrossoverOfEqualParents) {
    Neat n = built(xor_settings());
    // Both parents score 1, and `a` has fewer genes, so it counts as the fitter one. Its unmatched
    // gene 2 is kept, while 3 and 9, found only in `b`, are dropped.
    Neat::Ind a(with_innovations({{0, 1}, {2, 1}, {5, 1}}), of(1), 0);
    Neat::Ind b(with_innovations({{0, 2}, {3, 2}, {5, 2}, {9, 2}}), of(1), 0);
    Network child = n.crossover(a, b);
    std::vector<std::uint32_t> innovations;
    for (const auto& c : child.connections) innovations.push_back(c.innovation);
    EXPECT_EQ(innovations, (std::vector<std::uint32_t>{0, 2, 5}));
    // The fitter parent gives the genes, whichever comes first.
    Neat::Ind fitter(b.genome, of(3), 0);
    // With a score of 3 against 1 the larger genome is the fitter, although it comes second, so
    // the child takes its four genes.
    EXPECT_EQ(n.crossover(a, fitter).connections.size(), 4u);
}

TEST(NeatMutation, SplitsThroughTheRegistry) {
    NeatSettings s = xor_settings();
    s.population_size = 1;
    s.initial = Initial::Unconnected;
    // The node rate is 1 and the connection rate 0, so each mutate call splits one connection and
    // does nothing else.
    s.structural_mutation = {1, 0};
    s.weight_mutation = {0, 0};
    Neat n = built(s);
    n.registry_mut().next_node = 4;
    // The registry has not met the gene numbered 4 that is added by hand below. Moving the counter
    // to 9 keeps new numbers clear of it and makes the expected 9 and 10 easy to tell apart.
    n.registry_mut().next_innovation = 9;
    Network g = Network::minimal(2, 1, nn::Activation::SteepSigmoid);
    g.connections.push_back({4, 1, 3, -0.5, true});
    // Copied before the mutation, so that the same split can be repeated on an untouched genome.
    Network h = g;
    n.mutate(g);
    ASSERT_EQ(g.nodes.size(), 5u);
    EXPECT_EQ(g.nodes[4].id, 4u);
    EXPECT_EQ(g.nodes[4].kind, NodeKind::Hidden);
    ASSERT_EQ(g.connections.size(), 3u);
    EXPECT_FALSE(g.connections[0].enabled);
    EXPECT_EQ(g.connections[1].innovation, 9u);
    EXPECT_EQ(g.connections[1].from, 1u);
    EXPECT_EQ(g.connections[1].to, 4u);
    // The incoming connection gets weight 1 and the outgoing one the old weight, so the path
    // through the new node carries the same weight as before.
    EXPECT_EQ(g.connections[1].weight, 1.0);
    EXPECT_EQ(g.connections[2].innovation, 10u);
    EXPECT_EQ(g.connections[2].from, 4u);
    EXPECT_EQ(g.connections[2].to, 3u);
    EXPECT_EQ(g.connections[2].weight, -0.5);
    EXPECT_EQ(n.registry().next_node, 5u);
    // Another genome making the same split gets the same ids.
    n.mutate(h);
    EXPECT_EQ(h, g);
    // Splitting it again (re-enabled) gives the id of the second split.
    g.connections[0].enabled = true;
    // With its two halves disabled, the original connection is the only one that can be split.
    g.connections[1].enabled = false;
    g.connections[2].enabled = false;
    n.mutate(g);
    EXPECT_EQ(g.nodes.back().id, 5u);
    // The key is the innovation that was split and how many times it had been split before in this
    // genome. The first split is {4, 0}, this one {4, 1}, so the genome does not receive node 4
    // twice.
    EXPECT_EQ(n.registry().nodes.at({4, 1}), 5u);
}

TEST(NeatMutation, NoFreePairInAFullyConnectedGenome) {
    NeatSettings s = xor_settings();
    s.population_size = 1;
    s.structural_mutation = {0, 1};
    s.weight_mutation = {0, 0};
    Neat n = built(s);
    // The three sources already reach the only output, so no pair is free. The mutation must then
    // change neither the genome nor the innovation counter.
    Network g = n.population().individuals[0].genome;
    Network before = g;
    n.mutate(g);
    EXPECT_EQ(g, before);
    EXPECT_EQ(n.registry().next_innovation, 3u);
}

TEST(NeatMutation, FeedForwardRefusesCycles) {
    // 2 -> 4 -> 3 with a hidden 4: any new connection into 4 from 3 closes a cycle.
    for (bool ff : {true, false}) {
        NeatSettings s = xor_settings();
        s.population_size = 1;
        s.structural_mutation = {0, 1};
        s.weight_mutation = {0, 0};
        s.feed_forward = ff;
        bool cycle = false;
        // Which pair is tried depends on the seed. A recurrent run stops at the first seed that
        // adds a cycle, while the feed-forward run has to pass all 60 without one.
        for (std::uint64_t seed = 0; seed < 60 && !cycle; ++seed) {
            s.seed = seed;
            Neat n = built(s);
            Network g = Network::minimal(2, 1, nn::Activation::SteepSigmoid);
            g.nodes.push_back({4, NodeKind::Hidden, nn::Activation::SteepSigmoid});
            // Nodes 0, 1 and 2 already connect to both 4 and 3, and 4 connects to 3. The pairs
            // left are 3 -> 4, 3 -> 3 and 4 -> 4, and each of them makes a cycle.
            g.connections = {{0, 0, 4, 1, true}, {1, 1, 4, 1, true}, {2, 2, 4, 1, true},
                             {3, 4, 3, 1, true}, {5, 0, 3, 1, true}, {6, 1, 3, 1, true},
                             {7, 2, 3, 1, true}};
            n.mutate(g);
            for (const auto& c : g.connections) cycle = cycle || (c.from == 3 || c.from == c.to);
        }
        EXPECT_EQ(cycle, !ff);
    }
}

TEST(NeatMutation, Weights) {
    struct Case {
        // The chance that a genome's weights mutate at all, then the chance that a single weight
        // is redrawn and not perturbed.
        std::array<double, 2> weight_mutation;
        int expected;  // 0 unchanged, 1 redrawn, 2 perturbed
    };
    for (const auto& c : std::vector<Case>{{{1, 1}, 1}, {{1, 0}, 2}, {{0, 1}, 0}}) {
        NeatSettings s = xor_settings();
        s.population_size = 1;
        s.structural_mutation = {0, 0};
        s.weight_mutation = c.weight_mutation;
        // 0.5 scales a perturbation and 2.0 a fresh weight, so the two outcomes cannot be
        // confused.
        s.weight_deviations = {0.5, 2.0};
        Neat n = built(s);
        Network g = n.population().individuals[0].genome;
        Network before = g;
        // This copy is taken before the mutation and replays its draws, so it has to follow the
        // same order step by step.
        auto rng = n.rng();
        n.mutate(g);
        // Two draws decide the structural mutations. They are made even when both rates are 0, so
        // they must be skipped here as well.
        rng.u53();
        rng.u53();
        // The third draw decides on weight mutation. At or above the rate nothing changes and no
        // draws per weight follow.
        if (rng.u53() >= c.weight_mutation[0]) {
            EXPECT_EQ(g, before);
            EXPECT_EQ(c.expected, 0);
            continue;
        }
        for (std::size_t i = 0; i < g.connections.size(); ++i) {
            // Each weight uses one draw to choose between redrawing and perturbing, then one
            // normal deviate for the change itself.
            rng.u53();
            double z = rng.normal();
            // A redrawn weight is the deviate times 2 and forgets the old value; a perturbed one
            // adds the deviate times 0.5 to it.
            double expected = c.expected == 1 ? z * 2.0 : before.connections[i].weight + z * 0.5;
            EXPECT_EQ(g.connections[i].weight, expected);
        }
    }
}

// Scores a network on the four XOR rows as 4 minus the summed squared error, so 4 is a perfect
// answer. A constant output of 0.5 misses each row by 0.25 and gets 3. A network that has no
// feed-forward form gets 0.
double xor_fitness(const Network& g) {
    auto ff = g.feed_forward();
    if (!ff) return 0.0;
    double err = 0.0;
    const double cases[4][3] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
    for (const auto& c : cases) {
        double in[2] = {c[0], c[1]};
        double out[1];
        ff->activate(in, out);
        err += (out[0] - c[2]) * (out[0] - c[2]);
    }
    return 4.0 - err;
}

// Plays whole ask and tell rounds from a seed and returns the run after its last tell, with no ask
// open.
Neat run_xor(std::uint64_t seed, int generations) {
    Neat n = built(xor_settings(seed));
    for (int g = 0; g < generations; ++g) {
        auto r = cycle(n, [](const Network& net, std::size_t) { return xor_fitness(net); });
        if (!r) throw std::runtime_error(r.error().text());
    }
    return n;
}

TEST(NeatRun, SeededRunsRepeatAndImprove) {
    Neat a = run_xor(3, 40);
    Neat b = run_xor(3, 40);
    EXPECT_EQ(a.population(), b.population());
    EXPECT_EQ(a.best()->genome, b.best()->genome);
    // Equal generators show that both runs made the same draws, so they would also go on alike.
    EXPECT_EQ(a.rng(), b.rng());
    // The first of the 40 rounds scores generation 0, so the last one is 39.
    EXPECT_EQ(a.generation(), 39u);
    // No constant output can score above 3, so the best network must really react to its inputs.
    EXPECT_GT(a.best()->fitness->value(), 3.0);
    // Every network keeps the invariants: sorted nodes and innovations, and
    // the counters above every id.
    for (const auto& m : a.population().individuals) {
        for (std::size_t i = 1; i < m.genome.nodes.size(); ++i) {
            EXPECT_LT(m.genome.nodes[i - 1].id, m.genome.nodes[i].id);
        }
        for (std::size_t i = 1; i < m.genome.connections.size(); ++i) {
            EXPECT_LT(m.genome.connections[i - 1].innovation, m.genome.connections[i].innovation);
        }
        // The nodes are in ascending order, as checked just above, so the last one has the highest
        // id.
        EXPECT_LT(m.genome.nodes.back().id, a.registry().next_node);
        EXPECT_TRUE(m.genome.feed_forward());
    }
}


using serial_check::Bytes;

TEST(NeatSaved, RegistryBytesAndFieldPlaces) {
    NeatSettings s = xor_settings();
    s.population_size = 4;
    Neat n = built(s);
    Bytes b = serial_check::encode(n);
    // inputs, outputs, N, objective, then the settings' reals.
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(b[1], 1);
    EXPECT_EQ(b[2], 4);
    EXPECT_EQ(b[3], 0);
    // This place depends on the size of every field written before it. A change to the saved
    // settings moves it, here and in the test of broken links below.
    EXPECT_EQ(b[119], 1);  // feed_forward
    // Three connections as source, target and innovation (0 -> 3 is 0, 1 -> 3 is 1, 2 -> 3 is 2),
    // then 0 split nodes, then the counters: next innovation 3 and next node 4.
    const Bytes registry{3, 0, 3, 0, 1, 3, 1, 2, 3, 2, 0, 3, 4};
    EXPECT_NE(std::search(b.begin(), b.end(), registry.begin(), registry.end()), b.end());
    // The objective and the feed-forward flag have two legal values each, so a 2 in either place
    // must be refused on reading.
    for (std::size_t at : {std::size_t{3}, std::size_t{119}}) {
        Bytes bad = b;
        bad[at] = 2;
        EXPECT_TRUE(serial_check::error_of<Neat>(bad)) << at;
    }
    // A state that is one byte short must be reported as ended early, not filled up or accepted.
    Bytes cut(b.begin(), b.end() - 1);
    EXPECT_EQ(serial_check::error_of<Neat>(cut), serial_check::End);
}

TEST(NeatSaved, RefusesBrokenLinks) {
    struct Case {
        const char* name;
        std::function<void(Neat&)> change;
    };
    // The built run uses innovations 0 to 2 and nodes 0 to 3. Each change makes the registry
    // contradict that, such as a counter of 2 while innovation 2 is in use, or a split node with
    // the id of an input.
    const std::vector<Case> cases = {
        {"innovation counter below the innovations in use",
         [](Neat& n) { n.registry_mut().next_innovation = 2; }},
        {"node counter below the fixed nodes", [](Neat& n) { n.registry_mut().next_node = 3; }},
        {"registry entry past its counter",
         [](Neat& n) { n.registry_mut().connections[{0, 9}] = 7; }},
        {"split node below the first hidden id", [](Neat& n) { n.registry_mut().nodes[{0, 0}] = 1; }},
    };
    for (const auto& c : cases) {
        Neat n = built(xor_settings());
        c.change(n);
        // Writing the state does not check the links, so the broken run can be encoded and the
        // refusal comes from the reader.
        EXPECT_EQ(serial_check::error_of<Neat>(serial_check::encode(n)), serial_check::Refused)
            << c.name;
    }
    // A recurrent run's state with a cycle, its feed_forward byte set: read as a
    // feed-forward run it would hand the fitness a network no evaluator builds.
    NeatSettings s = xor_settings();
    s.population_size = 4;
    s.feed_forward = false;
    Network loop = grown(3, 4);
    loop.connections.push_back({8, 3, 9, 1.0, false});
    auto recurrent = built_with(s, {loop});
    ASSERT_TRUE(recurrent) << recurrent.error().text();
    Bytes b = serial_check::encode(*recurrent);
    // Confirms that the byte changed below really is the feed-forward flag. The unchanged state
    // must read back first, so the later refusal is due to the flag alone.
    ASSERT_EQ(b[119], 0);
    EXPECT_FALSE(serial_check::error_of<Neat>(b));
    b[119] = 1;
    EXPECT_EQ(serial_check::error_of<Neat>(b), serial_check::Refused);
}

TEST(NeatSaved, ResumedRunEqualsUnbroken) {
    auto f = [](const Network& net, std::size_t) { return xor_fitness(net); };
    Neat fresh = built(xor_settings(11));
    // A run must also survive saving before its first ask, when it has neither scores nor species.
    Neat back = serial_check::round_trip(fresh, false);
    EXPECT_EQ(back.population(), fresh.population());
    EXPECT_EQ(back.rng(), fresh.rng());

    Neat unbroken = built(xor_settings(11));
    Neat part = built(xor_settings(11));
    for (int g = 0; g < 12; ++g) {
        // Both runs advance in step, so `part` stands exactly where `unbroken` does when it is
        // saved.
        ASSERT_TRUE(cycle(unbroken, f));
        ASSERT_TRUE(cycle(part, f));
    }
    Neat resumed = serial_check::round_trip(part, false);
    EXPECT_TRUE(resumed.same_settings(unbroken));
    EXPECT_EQ(resumed.species().size(), unbroken.species().size());
    for (int g = 0; g < 12; ++g) {
        ASSERT_TRUE(cycle(unbroken, f));
        ASSERT_TRUE(cycle(resumed, f));
    }
    // Comparing the encoded bytes covers the complete saved state at once, and in hex a failure
    // shows where the two differ.
    EXPECT_EQ(serial_check::hex(serial_check::encode(resumed)),
              serial_check::hex(serial_check::encode(unbroken)));
    // Saved between an ask and its tell, too.
    unbroken.ask();
    Neat asked = serial_check::round_trip(unbroken, false);
    // The members still waiting for scores must come back in the same order, because the next tell
    // matches its values to them by position.
    EXPECT_EQ(std::vector<std::size_t>(asked.pending().begin(), asked.pending().end()),
              std::vector<std::size_t>(unbroken.pending().begin(), unbroken.pending().end()));
}
}  // namespace

}  // namespace test_neat
