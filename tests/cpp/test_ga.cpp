// The genetic algorithm: builder checks and their order, ask and tell with
// the four schemes and the memetic step, sequential and parallel breeding,
// re-evaluation, and the saved state with its read-back checks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "methods/ga/algorithm.hpp"
#include "engine/engine.hpp"
#include "parallel.hpp"
#include "crafted_check.hpp"
#include "serial_check.hpp"

namespace test_ga {

namespace {

using namespace brenvald;
using algorithm::ga::Ga;
using algorithm::ga::GaBuilder;
using algorithm::ga::Phase;
using algorithm::ga::RealGa;
using algorithm::ga::Scheme;
using fitness::Fitness;
using fitness::Objective;
using genome::real::Real;
using genome::real::Reals;
namespace scheme = algorithm::ga::scheme;
using serial_check::Bytes;

// Every gene lies in [-5, 5], so the genomes written out in these tests must keep to that and to 3
// genes, unless a test wants them refused.
Real space(std::size_t n = 3) { return proven(Real::uniform(n, {-5.0, 5.0}), "space"); }

op::RealCrossover sbx() { return op::crossover::SimulatedBinaryCrossover{15.0}; }
// The default rate of 1/3 changes one gene of the three on average.
op::RealMutation poly(double rate = 1.0 / 3) {
    return proven(op::mutate::PolynomialMutation::per_gene(rate, 20.0), "mutation");
}

using Builder = GaBuilder<Real, op::RealCrossover, op::RealMutation>;

// A complete, valid setup, so that a test only names what it changes. The rates and the scheme are
// left at their defaults, and the fixed seed makes each run repeatable.
Builder builder(std::uint64_t n = 10) {
    return Builder(space())
        .population_size(n)
        .seed(7)
        .select(op::select::Tournament{3})
        .crossover(sbx())
        .mutate(poly())
        .objective(Objective::Minimize);
}

RealGa build(Builder&& b) { return proven(std::move(b).build(), "ga"); }

// Smallest at the origin, with value 0, which fits the Minimize set by the builder.
double sphere(const Reals& g) {
    double s = 0.0;
    for (double x : g.genes) s += x * x;
    return s;
}

// Tells the candidates of one ask their sphere values.
template <class A>
void step(A& ga) {
    // Only children without a fitness are candidates, so there may be fewer values than children,
    // or none at all.
    auto c = ga.ask();
    std::vector<Fitness> values;
    for (const auto& g : c) values.push_back(proven(Fitness::of(sphere(g)), "fitness"));
    // A failed ASSERT returns from this helper alone; the calling test goes on and is marked as
    // failed.
    ASSERT_TRUE(ga.tell(values).has_value());
}

// Turns a successful build into the text "built", so a case that unexpectedly passes fails on its
// text with a readable message.
std::string error_text(const Result<RealGa>& r) {
    if (r) return "built";
    return r.error().text();
}

// ---- builder ---------------------------------------------------------------------------

struct BuildCase {
    const char* name;
    // A function and not a finished builder, because build() consumes the builder it is called on.
    std::function<Builder()> make;
    std::string expected;
};

TEST(GaBuilder, ChecksInOrderWithTheirTexts) {
    const std::vector<Reals> short_genome{Reals({1.0, 2.0})};
    // Valid genomes, one more than a population of 3 can take, so that only their number is wrong.
    const std::vector<Reals> four(4, Reals({0.0, 0.0, 0.0}));
    // Most rows carry a second fault that is checked later, which pins the order as well as the
    // text. A row whose name speaks of a limit tests the value on one side of it.
    const std::vector<BuildCase> cases{
        {"population absent beats everything",
         [] {
             // Starts from a bare builder because the helper already sets a size. The rate of 2
             // and the tournament of 0 are wrong too, but the missing size is reported.
             return Builder(space()).crossover_rate(2.0).select(op::select::Tournament{0}).crossover(
                 sbx()).mutate(poly());
         },
         "missing setting `population_size`"},
        {"population 0", [] { return builder(0).crossover_rate(2.0); },
         "invalid setting `population_size`: must be at least 1"},
        {"population above 2^24", [] { return builder(16777217).crossover_rate(2.0); },
         "invalid setting `population_size`: must be at most 16777216 (2^24), got 16777217"},
        {"2^24 passes the size check",
         [] { return builder(16777216).crossover_rate(1.5); },
         "invalid setting `crossover_rate`: must be between 0 and 1, got 1.5"},
        {"rate before excess initial genomes",
         [&] { return builder(3).crossover_rate(1.5).initial_genomes(four); },
         "invalid setting `crossover_rate`: must be between 0 and 1, got 1.5"},
        {"both rates 0", [] { return builder(3).crossover_rate(0.0).mutation_rate(0.0); },
         "invalid setting `mutation_rate`: crossover_rate and mutation_rate are both 0, so every "
         "child would be a copy of a parent"},
        {"no recombination and no mutation",
         [] { return builder(3).crossover(op::NoCrossover{}).mutation_rate(0.0); },
         "invalid setting `mutation_rate`: mutation_rate is 0 and the crossover doesn't recombine "
         "(NoCrossover), so every child would be a copy of a parent"},
        {"excess initial genomes before an invalid one",
         [&] {
             // Three faults at once: four genomes for three places, a first genome with one gene,
             // and an elitism equal to the population. The count wins.
             std::vector<Reals> g = four;
             g[0] = Reals({1.0});
             return builder(3).initial_genomes(g).scheme(scheme::Generational{3});
         },
         "invalid setting `initial_genomes`: at most the population size 3, got 4"},
        {"elitism n", [] { return builder(5).scheme(scheme::Generational{5}); },
         "invalid setting `scheme`: elitism must be less than the population size 5, got 5"},
        {"replacements 0", [] { return builder(5).scheme(scheme::SteadyState{0}); },
         "invalid setting `scheme`: replacements must be between 1 and the population size 5, got 0"},
        {"replacements n + 1", [] { return builder(5).scheme(scheme::SteadyState{6}); },
         "invalid setting `scheme`: replacements must be between 1 and the population size 5, got 6"},
        {"mu+lambda 0", [] { return builder(5).scheme(scheme::MuPlusLambda{0}); },
         "invalid setting `scheme`: lambda must be at least 1"},
        {"mu+lambda above 2^24", [] { return builder(5).scheme(scheme::MuPlusLambda{16777217}); },
         "invalid setting `scheme`: lambda must be at most 16777216, got 16777217"},
        {"mu,lambda below n", [] { return builder(5).scheme(scheme::MuCommaLambda{4}); },
         "invalid setting `scheme`: lambda must be at least the population size 5, got 4"},
        {"mu,lambda above 2^24 tested first",
         [] { return builder(5).scheme(scheme::MuCommaLambda{16777217}); },
         "invalid setting `scheme`: lambda must be at most 16777216, got 16777217"},
        {"bad scheme before bad memetic",
         [] { return builder(5).scheme(scheme::Generational{9}).memetic(0, 0); },
         "invalid setting `scheme`: elitism must be less than the population size 5, got 9"},
        {"memetic with mu,lambda",
         [] { return builder(5).scheme(scheme::MuCommaLambda{5}).memetic(1, 1); },
         "invalid setting `memetic`: parents must be between 1 and the number of parents that "
         "survive a generation, 0 with MuCommaLambda { lambda: 5 } (the elitism of a generational "
         "scheme, the population size minus the replacements of a steady-state one, the "
         "population size with (\u03bc+\u03bb), none with (\u03bc,\u03bb)), neighbors at least 1, "
         "and parents * neighbors at most 16777216; got 1 and 1"},
        {"memetic reason slots",
         [] { return builder(10).scheme(scheme::Generational{2}).memetic(3, 5); },
         "invalid setting `memetic`: parents must be between 1 and the number of parents that "
         "survive a generation, 2 with Generational { elitism: 2 } (the elitism of a generational "
         "scheme, the population size minus the replacements of a steady-state one, the "
         "population size with (\u03bc+\u03bb), none with (\u03bc,\u03bb)), neighbors at least 1, "
         "and parents * neighbors at most 16777216; got 3 and 5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_text(c.make().build()), c.expected) << c.name;
    }
    // The short genome and the elitism of 3 in a population of 3 are both wrong, and the genome is
    // the one reported. Initial genomes are therefore checked before the scheme.
    auto invalid = builder(3).initial_genomes(short_genome).scheme(scheme::Generational{3}).build();
    ASSERT_FALSE(invalid.has_value());
    EXPECT_TRUE(invalid.error().is<error::InvalidGenome>()) << invalid.error().text();
}

TEST(GaBuilder, MemeticBoundsAndSchemeTexts) {
    // The arguments are the population size, the scheme, the number of parents and the neighbors
    // of each.
    auto fits = [](std::uint64_t n, Scheme s, std::uint64_t h, std::uint64_t l) {
        return algorithm::ga::check_memetic({h, l}, s, n).has_value();
    };
    // 4096 * 4096 = 16777216 is exactly the limit and passes, and 4096 elite members provide just
    // enough parents.
    EXPECT_TRUE(fits(4097, scheme::Generational{4096}, 4096, 4096));
    // One parent more gives 4097 * 4096 = 16781312 neighbors, over the limit, although enough
    // parents survive.
    EXPECT_FALSE(fits(4098, scheme::Generational{4097}, 4097, 4096));
    // With no elitism no parent survives, so there is none whose neighbors could replace it. The
    // next line reaches the same 0 by replacing all 5 members.
    EXPECT_FALSE(fits(5, scheme::Generational{0}, 1, 1));
    EXPECT_FALSE(fits(5, scheme::SteadyState{5}, 1, 1));
    EXPECT_FALSE(fits(5, scheme::MuPlusLambda{3}, 1, 0));
    // The product is 2^80, which wraps to 0 in 64 bits and must not pass for a small number. The
    // parents alone are already far more than the 5 that survive.
    EXPECT_FALSE(fits(5, scheme::MuPlusLambda{3}, 1ull << 40, 1ull << 40));
    // All 5 members survive under this scheme, so each of them may be a parent.
    EXPECT_TRUE(fits(5, scheme::MuPlusLambda{3}, 5, 2));
    EXPECT_EQ(Scheme(scheme::SteadyState{10}).text(), "SteadyState { replacements: 10 }");
    EXPECT_EQ(Scheme(scheme::MuCommaLambda{200}).text(), "MuCommaLambda { lambda: 200 }");
    EXPECT_EQ(Scheme(scheme::MuPlusLambda{3}).text(), "MuPlusLambda { lambda: 3 }");
    EXPECT_TRUE(Scheme(scheme::Generational{0}).validate(5, 1000).has_value());
}

TEST(GaBuilder, SeedsInitialGenomesAndDefaults) {
    const std::vector<Reals> all{Reals({1.0, 2.0, 3.0}), Reals({0.0, 0.0, 0.0}),
                                 Reals({-1.0, 4.0, 2.0})};
    // A second call replaces the first list instead of adding to it. Otherwise there would be four
    // genomes for three places and the build would fail.
    RealGa ga = build(builder(3).initial_genomes(std::vector<Reals>{Reals({9.0, 9.0, 9.0})})
                          .initial_genomes(all));
    ASSERT_EQ(ga.population().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(ga.population()[i].genome, all[i]);
    // With every place filled by a given genome nothing is left to draw, so the stream is still in
    // the state of a fresh seed.
    auto fresh = rng::StreamRng::seed_from_u64(7);
    EXPECT_EQ(serial_check::hex(serial::encode(ga.rng())), serial_check::hex(serial::encode(fresh)));
    EXPECT_EQ(ga.crossover_rate(), 0.9);
    EXPECT_EQ(ga.mutation_rate(), 1.0);
    EXPECT_EQ(ga.scheme(), Scheme(scheme::Generational{1}));
    EXPECT_EQ(ga.phase(), Phase::Initial);
    EXPECT_FALSE(ga.asked());

    RealGa a = build(builder(6));
    RealGa b = build(builder(6));
    EXPECT_EQ(a.population(), b.population());

    // Without a seed the build picks one and reports it through seed(). Setting that seed by hand
    // must give the same population.
    Builder unseeded = Builder(space()).population_size(6).select(op::select::Tournament{2})
                           .crossover(sbx()).mutate(poly());
    RealGa c = build(std::move(unseeded));
    Builder again = Builder(space()).population_size(6).seed(c.seed())
                        .select(op::select::Tournament{2}).crossover(sbx()).mutate(poly());
    EXPECT_EQ(build(std::move(again)).population(), c.population());
}

TEST(GaBuilder, RunTimeSettingsKeepTheOldOnError) {
    // A mutation rate of 0 is allowed as long as the crossover recombines, so the build passes and
    // the fault only comes with the setter.
    RealGa ga = build(builder(4).mutation_rate(0.0));
    auto s = ga.set_crossover(op::NoCrossover{});
    ASSERT_FALSE(s.has_value());
    // The refused crossover wasn't stored: the index is still that of the simulated binary one.
    EXPECT_EQ(ga.crossover().index(), 3u);
    EXPECT_EQ(s.error().text(),
              "invalid setting `mutation_rate`: mutation_rate is 0 and the crossover doesn't "
              "recombine (NoCrossover), so every child would be a copy of a parent");
    RealGa other = build(builder(4).crossover_rate(0.0));
    // The crossover rate is already 0 here, so this would leave only copies of parents. The check
    // looks at the resulting pair of rates, not at the new one alone.
    auto m = other.set_mutation_rate(0.0);
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().text(),
              "invalid setting `mutation_rate`: crossover_rate and mutation_rate are both 0, so "
              "every child would be a copy of a parent");
    EXPECT_EQ(other.mutation_rate(), 1.0);
    ASSERT_TRUE(other.set_crossover_rate(1.0).has_value());
    // The sampler is derived from the rate, and the setter has to update both together.
    EXPECT_EQ(other.crossover_chance(), rng::Chance(1.0));
    EXPECT_FALSE(other.set_crossover_rate(-0.5).has_value());
    // The refused -0.5 leaves the 1.0 set before it.
    EXPECT_EQ(other.crossover_rate(), 1.0);
}

// ---- ask and tell ----------------------------------------------------------------------

TEST(Ga, FirstAskListsThePopulationAndDrawsNothing) {
    RealGa ga = build(builder(10));
    // The encoded generator serves as a fingerprint: a single draw would change it.
    const Bytes rng_before = serial::encode(ga.rng());
    auto c = ga.ask();
    EXPECT_EQ(c.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(c.indices()[i], i);
    auto again = ga.ask();
    // A second ask before the tell returns the same candidates in the same storage; it doesn't
    // breed or copy again.
    EXPECT_EQ(again.individuals().data(), c.individuals().data());
    EXPECT_EQ(serial::encode(ga.rng()), rng_before);
    EXPECT_EQ(ga.phase(), Phase::Initial);
}

TEST(Ga, TellChecksLeaveTheStateAsItWas) {
    RealGa ga = build(builder(10));
    // Refused even though it passes no values, since no ask came before it.
    auto early = ga.tell({});
    ASSERT_FALSE(early.has_value());
    EXPECT_EQ(early.error().text(), "`tell` was called without a preceding `ask`");
    ga.ask();
    std::vector<Fitness> nine(9, proven(Fitness::of(1.0), "f"));
    auto count = ga.tell(nine);
    ASSERT_FALSE(count.has_value());
    const auto* fc = count.error().get_if<error::FitnessCount>();
    ASSERT_NE(fc, nullptr);
    EXPECT_EQ(fc->expected, 10u);
    EXPECT_EQ(fc->got, 9u);
    // A refused tell leaves the ask open, so the caller can tell again with the right count, as
    // happens below.
    EXPECT_TRUE(ga.asked());
    // The tenth value is the smallest, so the best must be the last member. That also shows values
    // are matched to members by position.
    nine.push_back(proven(Fitness::of(0.5), "f"));
    ASSERT_TRUE(ga.tell(nine).has_value());
    // The first tell only rates the initial population and doesn't count as a generation.
    EXPECT_EQ(ga.generation(), 0u);
    EXPECT_EQ(ga.last_improvement(), 0u);
    EXPECT_EQ(ga.evaluations(), 10u);
    ASSERT_NE(ga.best(), nullptr);
    EXPECT_EQ(ga.best()->genome, ga.population()[9].genome);
    // A successful tell uses up the ask, so the same values can't be told twice.
    EXPECT_FALSE(ga.tell(nine).has_value());
}

TEST(Ga, ChildrenPerScheme) {
    struct Case {
        Scheme scheme;
        std::uint64_t n;
        std::size_t children;
    };
    // The number of children is the population less the elitism, the replacements, or lambda. For
    // 10 members with elitism 1 that makes 9, and lambda may exceed the population, as 7 does 5.
    for (const Case& c : {Case{scheme::Generational{1}, 10, 9}, Case{scheme::SteadyState{1}, 10, 1},
                          Case{scheme::MuCommaLambda{7}, 5, 7}, Case{scheme::MuPlusLambda{3}, 5, 3},
                          Case{scheme::Generational{0}, 4, 4}}) {
        RealGa ga = build(builder(c.n).scheme(c.scheme));
        step(ga);
        auto cand = ga.ask();
        // Counts all children, not just the candidates, because a child equal to its parent has a
        // fitness already and isn't listed.
        EXPECT_EQ(cand.individuals().size(), c.children) << c.scheme.text();
        std::vector<Fitness> values;
        for (const auto& g : cand) values.push_back(proven(Fitness::of(sphere(g)), "f"));
        ASSERT_TRUE(ga.tell(values).has_value());
        EXPECT_EQ(ga.population().size(), c.n);
        EXPECT_EQ(ga.generation(), 1u);
        // Genomes of dropped members are kept for reuse. The store must stay within what one
        // generation needs, or it would grow over a long run.
        EXPECT_LE(ga.spare_count(),
                  algorithm::ga::spare_need(c.scheme, c.n, std::nullopt));
    }
}

TEST(Ga, SchemesPlaceSurvivorsAndDiscards) {
    // Generational elitism 0: the children, unaged, in breeding order.
    RealGa gen = build(builder(6).scheme(scheme::Generational{0}));
    // Rates the initial population, so the ask that follows is the first to breed.
    step(gen);
    auto c = gen.ask();
    std::vector<Reals> bred;
    // Copied before the tell, which moves the children into the population and makes the view
    // useless.
    for (const auto& ind : c.individuals()) bred.push_back(ind.genome);
    std::vector<Fitness> values;
    for (const auto& g : c) values.push_back(proven(Fitness::of(sphere(g)), "f"));
    ASSERT_TRUE(gen.tell(values).has_value());
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(gen.population()[i].genome, bred[i]);
        EXPECT_EQ(gen.population()[i].age, 0u);
    }
    // Elitism 1: the best old member first, aged.
    RealGa elite = build(builder(6));
    step(elite);
    // A copy, since the next step may replace the best and would change what a reference sees.
    const Reals best = elite.best()->genome;
    step(elite);
    EXPECT_EQ(elite.population()[0].genome, best);
    // The age counts the generations survived, so one step after the start the survivor is 1.
    EXPECT_EQ(elite.population()[0].age, 1u);
    // (mu,lambda): all new, the worst children discarded best first.
    RealGa comma = build(builder(4).scheme(scheme::MuCommaLambda{7}));
    step(comma);
    // Breeds 7 children for 4 places and so leaves 3 discarded.
    step(comma);
    for (const auto& m : comma.population()) EXPECT_EQ(m.age, 0u);
    ASSERT_EQ(comma.discarded().size(), 3u);
    const double worst_kept = sphere(comma.population()[3].genome);
    // The last member kept is no worse than the first one dropped, which shows the cut falls at
    // the right place in the ranking.
    EXPECT_LE(worst_kept, sphere(comma.discarded()[0].genome));
    EXPECT_LE(sphere(comma.discarded()[0].genome), sphere(comma.discarded()[1].genome));
}

TEST(Ga, MuPlusLambdaTieGoesToTheChild) {
    // No crossover, no mutation trial fires: children copy parents and
    // inherit their fitness, so every place is a tie between child and parent.
    RealGa ga = build(builder(4)
                          .scheme(scheme::MuPlusLambda{2})
                          .crossover(op::NoCrossover{})
                          .mutation_rate(1e-300));
    step(ga);
    auto c = ga.ask();
    // Every child copied its parent and took over the fitness, so nothing is left to evaluate.
    EXPECT_TRUE(c.empty());
    // An empty tell is still needed to finish the generation, and it is the correct count here.
    ASSERT_TRUE(ga.tell({}).has_value());
    // Inherited values don't count as evaluations, so it stays at the 4 of the initial population.
    EXPECT_EQ(ga.evaluations(), 4u);
    EXPECT_EQ(ga.generation(), 1u);
    std::size_t young = 0;
    for (const auto& m : ga.population()) young += m.age == 0 ? 1 : 0;
    // Survivors from the old population have age 1 by now. A member of age 0 can only be a child
    // that won a tie, since no child is better than its parent.
    EXPECT_GE(young, 1u);
}

TEST(Ga, MemeticNeighboursFollowTheChildren) {
    // Two elite members leave 11 - 2 = 9 children, and 2 parents with 3 neighbors each add 6,
    // together 15.
    RealGa ga = build(builder(11).scheme(scheme::Generational{2}).memetic(2, 3));
    step(ga);
    // The best two members by sphere, best first.
    std::vector<std::size_t> order(11);
    for (std::size_t i = 0; i < 11; ++i) order[i] = i;
    // Stable, so members with equal values keep their order in the population, which makes the
    // expected parents definite.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return sphere(ga.population()[a].genome) < sphere(ga.population()[b].genome);
    });
    auto c = ga.ask();
    ASSERT_EQ(c.individuals().size(), 15u);
    // Copied out because the list belongs to the method and changes with the next generation.
    const std::vector<std::size_t> parents(ga.neighbor_parents().begin(),
                                           ga.neighbor_parents().end());
    // The list has one entry per neighbor, grouped by parent and with the best parent first.
    EXPECT_EQ(parents, (std::vector<std::size_t>{order[0], order[0], order[0], order[1], order[1],
                                                 order[1]}));
    // The neighbors take places 9 to 14, after the children, and each must be among the
    // candidates. Unlike a child, a neighbor doesn't inherit a fitness.
    for (std::size_t i = 9; i < 15; ++i) {
        EXPECT_NE(std::find(c.indices().begin(), c.indices().end(), i), c.indices().end());
    }
    std::vector<Fitness> values;
    for (const auto& g : c) values.push_back(proven(Fitness::of(sphere(g)), "f"));
    ASSERT_TRUE(ga.tell(values).has_value());
    EXPECT_EQ(ga.population().size(), 11u);
    EXPECT_TRUE(ga.offspring().empty());
    // The 9 children, 1 more and the 6 neighbors bound the genomes kept for reuse.
    EXPECT_LE(ga.spare_count(), 9u + 1u + 6u);
}

TEST(Ga, NeighbourReplacementRule) {
    using algorithm::ga::detail::neighbor_replaces;
    // Makes an evaluated fitness as the optional that the rule takes, the parent's first and the
    // neighbor's second.
    const auto f = [](double v, double viol = 0.0) {
        return std::optional<Fitness>(proven(Fitness::constrained(v, viol), "f"));
    };
    const std::optional<Fitness> nan = Fitness::invalid();
    // A tie goes to the neighbor, and so does a tie between two invalid values. This lets the
    // search drift over flat regions.
    EXPECT_TRUE(neighbor_replaces(f(1.0), f(1.0), Objective::Minimize));
    EXPECT_TRUE(neighbor_replaces(nan, nan, Objective::Minimize));
    EXPECT_TRUE(neighbor_replaces(std::nullopt, nan, Objective::Minimize));
    EXPECT_FALSE(neighbor_replaces(f(1.0), nan, Objective::Minimize));
    // A better value doesn't help an infeasible neighbor against a feasible parent. Between two
    // infeasible ones the smaller violation wins, even with the worse value.
    EXPECT_FALSE(neighbor_replaces(f(1.0), f(0.5, 1.0), Objective::Minimize));
    EXPECT_TRUE(neighbor_replaces(f(5.0, 2.0), f(9.0, 1.0), Objective::Minimize));
    EXPECT_TRUE(neighbor_replaces(f(1.0), f(2.0), Objective::Maximize));
    EXPECT_FALSE(neighbor_replaces(f(1.0), f(2.0), Objective::Minimize));
}

TEST(Ga, UpdateBestKeepsTiesAndTakesTheFirstValid) {
    using Ind = individual::Individual<Reals>;
    // Starts empty, the state before the first tell.
    std::optional<Ind> best;
    std::vector<Ind> all{Ind(Reals({1.0}), Fitness::invalid(), 0),
                         Ind(Reals({2.0}), Fitness::invalid(), 0)};
    // Anything evaluated beats no best at all, even an invalid value, and the first of the two
    // equals is taken.
    EXPECT_TRUE(algorithm::ga::update_best<Reals>(best, all, Objective::Minimize));
    EXPECT_EQ(best->genome, Reals({1.0}));
    // The first of these was never evaluated and must be passed over. The other two tie at 2, so
    // the earlier one, genome 4, becomes the best.
    std::vector<Ind> later{Ind(Reals({3.0})), Ind(Reals({4.0}), proven(Fitness::of(2.0), "f"), 0),
                           Ind(Reals({5.0}), proven(Fitness::of(2.0), "f"), 0)};
    EXPECT_TRUE(algorithm::ga::update_best<Reals>(best, later, Objective::Minimize));
    EXPECT_EQ(best->genome, Reals({4.0}));
    std::vector<Ind> tie{Ind(Reals({6.0}), proven(Fitness::of(2.0), "f"), 0)};
    // An equal value neither replaces the best nor counts as an improvement; otherwise a flat
    // stretch would look like progress.
    EXPECT_FALSE(algorithm::ga::update_best<Reals>(best, tie, Objective::Minimize));
    // The age stops at its largest value. Adding 1 would wrap it to 0 and make the oldest member
    // look newborn.
    EXPECT_EQ(algorithm::ga::aged(Ind(Reals({1.0}), std::nullopt, UINT32_MAX)).age, UINT32_MAX);
}

TEST(Ga, InvalidStartThenTheFirstValidChildImproves) {
    RealGa ga = build(builder(4));
    auto c = ga.ask();
    // With all values invalid there is still a best, the first member, so later code finds one to
    // compare with.
    ASSERT_TRUE(ga.tell(std::vector<Fitness>(c.size(), Fitness::invalid())).has_value());
    EXPECT_EQ(ga.best()->genome, ga.population()[0].genome);
    EXPECT_FALSE(ga.best()->fitness->is_valid());
    auto next = ga.ask();
    std::vector<Fitness> values(next.size(), Fitness::invalid());
    ASSERT_FALSE(values.empty());
    values.back() = proven(Fitness::of(3.0), "f");
    // Only the last candidate gets a valid value. Its genome is copied now because the tell moves
    // the children away.
    const Reals valid = next.genome(next.size() - 1);
    ASSERT_TRUE(ga.tell(values).has_value());
    EXPECT_EQ(ga.best()->genome, valid);
    // The first valid child beats the invalid best, and the improvement is dated to generation 1.
    EXPECT_EQ(ga.last_improvement(), 1u);
    // A child as good as the best changes nothing.
    auto third = ga.ask();
    // Every child now ties with the best value of 3, so neither the best nor the date of the
    // improvement may move.
    std::vector<Fitness> same(third.size(), proven(Fitness::of(3.0), "f"));
    ASSERT_TRUE(ga.tell(same).has_value());
    EXPECT_EQ(ga.best()->genome, valid);
    EXPECT_EQ(ga.last_improvement(), 1u);
}

// ---- breeding pairs --------------------------------------------------------------------

TEST(GaBreeding, CountCutsThePairAndInheritance) {
    using Ind = individual::Individual<Reals>;
    const Real rep = space(2);
    // Both members have age 3, so a child that wrongly took over the age would show.
    std::vector<Ind> pop{Ind(Reals({1.0, 1.0}), proven(Fitness::of(1.0), "f"), 3),
                         Ind(Reals({2.0, 2.0}), proven(Fitness::of(2.0), "f"), 3)};
    const op::RealCrossover none = op::NoCrossover{};
    const op::RealMutation mut = poly(1.0);
    algorithm::ga::Breeding<Real, op::RealCrossover, op::RealMutation> b{
        rng::Chance(0.0), rng::Chance(0.0), rep, none, mut, pop};
    algorithm::ga::Spare<Reals> spares;
    // A genome of the wrong length in the store of spares: the child built in it must still come
    // out as an exact copy of its parent with 2 genes.
    spares.put(Reals({7.0, 7.0, 7.0}));
    std::vector<Ind> out;
    auto r = rng::StreamRng::seed_from_u64(1);
    const Bytes before = serial::encode(r);
    // Read as pairs: (0, 1), (1, 1) and (0, 0). The count of 5 cuts the second child of the last
    // pair.
    const std::vector<std::size_t> parents{0, 1, 1, 1, 0, 0};
    b.pairs(parents, 5, r, spares, out);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(serial::encode(r), before);  // never-samplers draw nothing
    EXPECT_TRUE(spares.empty());
    EXPECT_EQ(out[0].genome, pop[0].genome);
    // With no operator applied each child equals its parent and takes its fitness, so it needs no
    // evaluation.
    EXPECT_EQ(*out[0].fitness, *pop[0].fitness);
    EXPECT_EQ(*out[1].fitness, *pop[1].fitness);
    EXPECT_EQ(*out[2].fitness, *pop[1].fitness);
    EXPECT_EQ(out[4].genome, pop[0].genome);
    // Inheriting stops at the fitness; a child starts at age 0.
    for (const auto& c : out) EXPECT_EQ(c.age, 0u);

    // A sampler that never fires but draws: one draw per mutation trial, and
    // none for the child past the count.
    const rng::Chance drawing(1e-300);
    // The chance is tiny but not 0, so the sampler isn't reduced to the kind that skips the draw.
    ASSERT_NE(drawing.kind(), rng::Chance::Kind::never);
    algorithm::ga::Breeding<Real, op::RealCrossover, op::RealMutation> counted{
        rng::Chance(0.0), drawing, rep, none, mut, pop};
    std::vector<Ind> five;
    auto drawn = rng::StreamRng::seed_from_u64(9);
    auto expected = drawn;
    counted.pairs(parents, 5, drawn, spares, five);
    ASSERT_EQ(five.size(), 5u);
    // One draw for the mutation trial of each of the 5 children. The crossover sampler is the kind
    // that never draws, and the child that was cut must not use one either.
    for (int i = 0; i < 5; ++i) expected.next_u64();
    EXPECT_EQ(serial::encode(drawn), serial::encode(expected));

    // A child differing only in the sign of a zero does not inherit.
    std::vector<Ind> zeros{Ind(Reals({0.0, 1.0}), proven(Fitness::of(1.0), "f"), 0),
                           Ind(Reals({-0.0, 1.0}), proven(Fitness::of(2.0), "f"), 0)};
    // Genomes are compared by their bits, so 0.0 and -0.0 differ, although the numbers compare
    // equal.
    EXPECT_FALSE(zeros[0].genome == zeros[1].genome);
    std::vector<Ind> none_out;
    algorithm::ga::Breeding<Real, op::RealCrossover, op::RealMutation> z{
        rng::Chance(0.0), rng::Chance(0.0), rep, none, mut, zeros};
    // No parents means no children, even when 4 are asked for.
    b.pairs({}, 4, r, spares, none_out);
    EXPECT_TRUE(none_out.empty());
    const std::vector<std::size_t> same{1, 1};
    z.pairs(same, 2, r, spares, none_out);
    // Both parents are the member with -0.0, whose fitness is 2. A value of 1 would mean the child
    // had been matched with the other zero.
    EXPECT_EQ(*none_out[0].fitness, *zeros[1].fitness);
}

// ---- determinism -----------------------------------------------------------------------

Bytes run_bytes(Builder&& b, int generations) {
    // Returns the complete saved state, random stream included, so two runs count as equal only if
    // they would also continue alike.
    RealGa ga = build(std::move(b));
    for (int i = 0; i < generations; ++i) step(ga);
    return serial::encode(ga);
}

TEST(GaDeterminism, SameSeedSameBitsWithAnyThreadCount) {
    for (bool parallel : {false, true}) {
        auto make = [&] {
            // Two elite members, so that the single memetic parent is one that survives.
            return builder(30).scheme(scheme::Generational{2}).memetic(1, 2).parallel_breeding(
                parallel);
        };
        Bytes many = run_bytes(make(), 25);
        Bytes one;
        {
            // Holds for this block only; the many-thread run above and the repeat below are
            // outside it.
            parallel::ThreadLimit limit(1);
            one = run_bytes(make(), 25);
        }
        EXPECT_EQ(serial_check::hex(one), serial_check::hex(many)) << "parallel " << parallel;
        EXPECT_EQ(run_bytes(make(), 25), many);
    }
    // Breeding in parallel takes its random numbers another way than breeding in sequence, so the
    // two modes aren't expected to agree. The saved state holds the mode as well.
    EXPECT_NE(run_bytes(builder(30).parallel_breeding(true), 3),
              run_bytes(builder(30).parallel_breeding(false), 3));
}

TEST(GaDeterminism, ParallelBreedingLeavesTheStreamAlone) {
    RealGa ga = build(builder(8).parallel_breeding(true).select(op::select::Uniform{}));
    step(ga);
    const Bytes before = serial::encode(ga.rng());
    ga.ask();
    // Uniform selection draws from the stream; breeding itself must not.
    auto r = rng::StreamRng::seed_from_u64(0);
    (void)r;
    EXPECT_NE(serial::encode(ga.rng()), before);
    // A twin with the same seed and history. Its stream stands where the other one stood before
    // the ask.
    RealGa plain = build(builder(8).parallel_breeding(true).select(op::select::Uniform{}));
    step(plain);
    auto expected = plain.rng();
    // Repeats only the selection on a copy of the stream. With elitism 1 there are 7 children, and
    // parents come in pairs, hence 8. If the streams then agree, breeding drew nothing from it.
    op::AnySelect(op::select::Uniform{}).select(op::select::Pool(plain.population()),
                                                Objective::Minimize, 8, expected);
    EXPECT_EQ(serial::encode(ga.rng()), serial::encode(expected));
}

// ---- re-evaluation ---------------------------------------------------------------------

TEST(Ga, ReevaluationGoesBackToTheFirstTellsForm) {
    RealGa ga = build(builder(6));
    step(ga);
    step(ga);
    ga.ask();
    // The children bred by this ask still wait for their values, so the request is refused until
    // they are told.
    EXPECT_TRUE(ga.reevaluate().error().is<error::ReevaluationOutOfTurn>());
    std::vector<Fitness> values;
    // Asking again returns the same children, so the refusal hasn't disturbed the round.
    for (const auto& g : ga.ask()) values.push_back(proven(Fitness::of(sphere(g)), "f"));
    ASSERT_TRUE(ga.tell(values).has_value());
    const std::uint64_t generation = ga.generation();
    ASSERT_TRUE(ga.reevaluate().has_value());
    // The dropped children belong to the old values and are cleared.
    EXPECT_TRUE(ga.discarded().empty());
    auto c = ga.ask();
    EXPECT_EQ(c.size(), 6u);
    // The candidates are the members themselves, as at the very first ask, and not copies of them.
    EXPECT_EQ(c.individuals().data(), &ga.population()[0]);
    values.clear();
    // Adds 1 to every value, as if the problem had changed, so old and new fitness can be told
    // apart.
    for (const auto& g : c) values.push_back(proven(Fitness::of(sphere(g) + 1.0), "f"));
    ASSERT_TRUE(ga.tell(values).has_value());
    EXPECT_EQ(ga.generation(), generation);
    // Re-rating isn't a generation, but it restarts the count of generations without improvement,
    // because the old best value no longer applies.
    EXPECT_EQ(ga.last_improvement(), generation);
    EXPECT_EQ(ga.phase(), Phase::Evolving);
    for (const auto& m : ga.population()) {
        EXPECT_EQ(m.fitness->value(), sphere(m.genome) + 1.0);
    }
    step(ga);
    EXPECT_EQ(ga.generation(), generation + 1);
}

// ---- through the engine ------------------------------------------------------------------

struct SphereFitness final : engine::FitnessFunction<Reals> {
    engine::Value evaluate(const Reals& g) const override {
        return engine::Value::of_score(sphere(g));
    }
};

// Counts the bits that are set, for a run over binary genomes.
struct Ones final : engine::FitnessFunction<genome::binary::Bits> {
    engine::Value evaluate(const genome::binary::Bits& g) const override {
        double s = 0;
        for (std::size_t i = 0; i < g.len(); ++i) s += g.get(i) ? 1.0 : 0.0;
        return engine::Value::of_score(s);
    }
};

TEST(GaEngine, NoGenerationsEvaluatesThePopulationOnce) {
    engine::Engine<Reals> e(std::make_unique<RealGa>(build(builder(20))),
                            std::make_unique<SphereFitness>());
    // A limit of 0 generations still lets the initial population be evaluated, as that step
    // doesn't count as one.
    e = std::move(e).stop_when(engine::stop::Stop::generations(0));
    auto out = e.run();
    ASSERT_TRUE(out.has_value()) << out.error().text();
    EXPECT_EQ(out->evaluations, 20u);
    EXPECT_EQ(out->generations, 0u);
}

TEST(GaEngine, ChildrenThatAllInheritStallTheRun) {
    using genome::binary::Binary;
    auto ga = GaBuilder<Binary, op::ListCrossover, op::mutate::BitFlip>(
                  proven(Binary::make(10), "b"))
                  .population_size(10)
                  .seed(1)
                  .select(op::select::Tournament{2})
                  .crossover(op::NoCrossover{})
                  .mutate(op::mutate::BitFlip{op::mutate::Mode::of_count(1)})
                  .mutation_rate(1e-300)
                  .build();
    ASSERT_TRUE(ga.has_value()) << ga.error().text();
    engine::Engine<genome::binary::Bits> e(
        std::make_unique<algorithm::ga::BinaryGa>(std::move(*ga)), std::make_unique<Ones>());
    // This limit can't be reached: after the first 10 evaluations each child is a copy with an
    // inherited fitness, so the count stands still. Without another end the run would go on
    // forever.
    e = std::move(e).stop_when(engine::stop::Stop::evaluations(1000));
    auto out = e.run();
    ASSERT_TRUE(out.has_value()) << out.error().text();
    EXPECT_EQ(out->reason, engine::StopReason::Stalled);
    // The engine gives up after 10000 generations in a row that evaluated nothing.
    EXPECT_EQ(out->generations, 10000u);
    EXPECT_EQ(out->evaluations, 10u);
}

// ---- saved state -----------------------------------------------------------------------

TEST(GaSaved, RightAfterBuild) {
    RealGa ga = build(builder(2));
    Bytes b = serial::encode(ga);
    // ..., memetic 0, neighbor_parents 0, phase 0, asked 0, pending 0,
    // generation 0, evaluations 0, best 0, last_improvement 0.
    const Bytes tail{0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_GE(b.size(), tail.size() + 2);
    EXPECT_EQ(Bytes(b.end() - 9, b.end()), tail);
    // offspring 0, discarded 0 right before.
    EXPECT_EQ(Bytes(b.end() - 11, b.end() - 9), (Bytes{0, 0}));
    serial_check::round_trip(ga);
}

TEST(GaSaved, RoundTripsAndResumesWithTheSameDraws) {
    for (bool parallel : {false, true}) {
        for (Scheme s : {Scheme(scheme::Generational{2}), Scheme(scheme::SteadyState{3}),
                         Scheme(scheme::MuPlusLambda{5}), Scheme(scheme::MuCommaLambda{9})}) {
            // Index 3 is the scheme where no parent survives, which the builder refuses together
            // with a memetic step.
            const bool memetic = s.index() != 3;
            auto make = [&] {
                Builder b = builder(8).scheme(s).parallel_breeding(parallel);
                if (memetic) return std::move(b).memetic(1, 2);
                return b;
            };
            RealGa whole = build(make());
            RealGa part = build(make());
            for (int i = 0; i < 4; ++i) {
                step(whole);
                step(part);
            }
            // Saved between an ask and its tell.
            part.ask();
            // The loaded copy continues in place of the original, with the children already bred
            // and waiting.
            RealGa back = serial_check::round_trip(part);
            EXPECT_TRUE(back.asked());
            for (int i = 0; i < 6; ++i) {
                // The unbroken run breeds in this ask, while the loaded one gets its stored
                // children back. Equal bytes at the end show that both paths lead to the same
                // state.
                step(whole);
                step(back);
            }
            EXPECT_EQ(serial_check::hex(serial::encode(back)),
                      serial_check::hex(serial::encode(whole)))
                << s.text() << " parallel " << parallel;
        }
    }
}

// The 26 fields written from the accessors, so that a test can break one
// link between them.
struct Fields {
    // A reference, so the method must outlive this object. The fields that no test edits are read
    // from it when encoding.
    const RealGa& ga;
    std::uint64_t population_size;
    std::vector<individual::Individual<Reals>> population, offspring;
    std::vector<std::size_t> neighbor_parents, pending;
    Phase phase;
    bool asked;
    std::optional<individual::Individual<Reals>> best;

    explicit Fields(const RealGa& g)
        : ga(g),
          population_size(g.population_size()),
          population(g.population().individuals),
          offspring(g.offspring().begin(), g.offspring().end()),
          neighbor_parents(g.neighbor_parents().begin(), g.neighbor_parents().end()),
          pending(g.pending().begin(), g.pending().end()),
          phase(g.phase()),
          asked(g.asked()) {
        // Before the first tell there is no best and the pointer is null, which is saved as an
        // absent value.
        if (g.best()) best = *g.best();
    }
    Bytes encode() const {
        Bytes out;
        serial::Writer w(out);
        std::vector<individual::Individual<Reals>> discarded(ga.discarded().begin(),
                                                             ga.discarded().end());
        // The saved form has no field names, so this order must be the one the reader expects. A
        // field added to the method has to be added here at the same place.
        serial::write_all(w, ga.representation(), ga.select(), ga.crossover(), ga.mutate(),
                          ga.objective(), population_size, ga.crossover_rate(),
                          ga.mutation_rate(), ga.crossover_chance(), ga.mutation_chance(),
                          ga.scheme(), ga.seed(), ga.rng(), ga.parallel_breeding(),
                          population::Population<Reals>(population), offspring, discarded,
                          ga.memetic(), neighbor_parents, phase, asked, pending, ga.generation(),
                          ga.evaluations(), best, ga.last_improvement());
        return out;
    }
};

struct GaCrafted {
    using Algo = RealGa;
    using Fields = test_ga::Fields;
    static RealGa subject() {
        // Gives a state with every link filled: 6 - 2 = 4 children and 2 * 2 = 4 neighbors after
        // the ask. The neighbors always need a value, so at least 4 entries are pending and the
        // edits can index them.
        RealGa ga = build(builder(6).scheme(scheme::Generational{2}).memetic(2, 2));
        step(ga);
        ga.ask();
        return ga;
    }
    static Fields fields(const RealGa& ga) { return Fields(ga); }
    static Bytes encode(const RealGa&, const Fields& f) { return f.encode(); }
    // Each edit breaks one relation and leaves the rest as it was, so the refusal must come from
    // that relation. For example, 6 is the first index past the 6 members, and 99 lies outside
    // [-5, 5].
    static std::vector<FieldEdit<Fields>> refused() {
        return {
            {"pending past the offspring", [](Fields& f) { f.pending.back() = 1000; }},
            {"pending out of order", [](Fields& f) { std::swap(f.pending[0], f.pending[1]); }},
            {"pending one short", [](Fields& f) { f.pending.pop_back(); }},
            {"pending an evaluated child",
             [](Fields& f) { f.offspring[f.pending[0]].fitness = Fitness::invalid(); }},
            {"neighbour parent out of range", [](Fields& f) { f.neighbor_parents[0] = 6; }},
            {"neighbour parents missing", [](Fields& f) { f.neighbor_parents.pop_back(); }},
            {"an offspring short", [](Fields& f) { f.offspring.pop_back(); }},
            {"a member short", [](Fields& f) { f.population.pop_back(); }},
            {"population size 0", [](Fields& f) { f.population_size = 0; }},
            {"population size over 2^24", [](Fields& f) { f.population_size = 16777217; }},
            {"a genome of another length",
             [](Fields& f) { f.population[2].genome.genes.push_back(1.0); }},
            {"a gene outside its range", [](Fields& f) { f.offspring[0].genome.genes[0] = 99.0; }},
            {"evolving without a best", [](Fields& f) { f.best.reset(); }},
            {"an unevaluated member while evolving", [](Fields& f) { f.population[1].fitness.reset(); }},
            {"offspring while not asked", [](Fields& f) { f.asked = false; }},
        };
    }
    // Out-of-range values of single fields.
    static void more(const RealGa& ga) {
        // The unedited fields must load. If they didn't, every edit above would be refused for the
        // wrong reason.
        Fields f(ga);
        EXPECT_EQ(serial_check::error_of<RealGa>(f.encode()), serial_check::ok);
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Ga, CraftedState, GaCrafted);

// The neighbours' parents of a state between generations: only what
// breeding leaves, whether or not the next ask reads them.
TEST(GaSaved, NeighbourParentsAreWhatBreedingLeaves) {
    RealGa plain = build(builder(8));
    step(plain);
    step(plain);
    // Two parents with two neighbors each, so a bred state lists 4 parents in two runs.
    RealGa memetic = build(builder(8).scheme(scheme::Generational{2}).memetic(2, 2));
    step(memetic);
    step(memetic);
    // Set up for the same memetic step but never bred, so its list has to be empty.
    RealGa fresh = build(builder(8).scheme(scheme::Generational{2}).memetic(2, 2));
    ASSERT_EQ(memetic.neighbor_parents().size(), 4u);
    // The first entry of each run: the parent at 0 and the other at 2.
    const std::size_t a = memetic.neighbor_parents()[0], b = memetic.neighbor_parents()[2];
    using List = std::vector<std::size_t>;
    struct Case {
        const char* name;
        const RealGa& ga;
        List parents;
        std::optional<serial::DecodeError> expected;
    };
    // The accepted form is runs of equal length with a different parent in each, or nothing where
    // nothing has been bred. A list that would do no harm, such as one in range without a memetic
    // step, is refused as well.
    const Case cases[] = {
        {"no memetic step, none", plain, {}, serial_check::ok},
        {"no memetic step, one out of range", plain, {99, 0}, serial_check::Refused},
        {"no memetic step, in range", plain, {1, 1}, serial_check::Refused},
        {"as bred", memetic, {a, a, b, b}, serial_check::ok},
        {"runs broken", memetic, {a, b, a, b}, serial_check::Refused},
        {"one parent twice", memetic, {a, a, a, a}, serial_check::Refused},
        {"out of range", memetic, {a, a, 8, 8}, serial_check::Refused},
        {"one short", memetic, {a, a, b}, serial_check::Refused},
        {"before the first breeding", fresh, {0, 0, 1, 1}, serial_check::Refused},
    };
    for (const auto& c : cases) {
        // The other fields come from the real state, so only the list can cause a refusal.
        Fields f(c.ga);
        f.neighbor_parents = c.parents;
        EXPECT_EQ(serial_check::error_of<RealGa>(f.encode()), c.expected) << c.name;
    }
}

TEST(GaSaved, FuzzedStatesGiveErrorsOnly) {
    RealGa ga = build(builder(5).scheme(scheme::Generational{2}).memetic(1, 2));
    step(ga);
    step(ga);
    ga.ask();
    // Damages a state with children waiting; the call below does the same to one between
    // generations, where other fields are filled.
    serial_check::fuzz<RealGa>(serial::encode(ga), 13, 3000);
    step(ga);
    serial_check::fuzz<RealGa>(serial::encode(ga), 14, 3000);
}

TEST(GaSaved, EveryGenomeKindRoundTrips) {
    using algorithm::ga::BinaryGa;
    using algorithm::ga::PermutationGa;
    // The binary method breeds in sequence and the permutation one in parallel, so both modes are
    // saved along with the other genome kinds.
    auto bin = proven(GaBuilder<genome::binary::Binary, op::ListCrossover, op::mutate::BitFlip>(
                          proven(genome::binary::Binary::make(20), "b"))
                          .population_size(6)
                          .seed(3)
                          .select(op::select::Tournament{2})
                          .crossover(op::crossover::PointCrossover{1})
                          .mutate(op::mutate::BitFlip{
                              proven(op::mutate::Mode::per_gene("rate", 0.05), "m")})
                          .build(),
                      "binary ga");
    auto perm = proven(
        GaBuilder<genome::permutation::Permutation, op::OrderCrossovers, op::OrderMutation>(
            proven(genome::permutation::Permutation::make(7), "p"))
            .population_size(6)
            .seed(3)
            .select(op::select::Tournament{2})
            .crossover(op::permutation::OrderCrossover{})
            .mutate(op::mutate::SwapMutation{1})
            .parallel_breeding(true)
            .build(),
        "permutation ga");
    for (int i = 0; i < 3; ++i) {
        auto c = bin.ask();
        // All members tie, which leaves every ranking decision to the rule for ties.
        std::vector<Fitness> v(c.size(), proven(Fitness::of(1.0), "f"));
        ASSERT_TRUE(bin.tell(v).has_value());
        auto d = perm.ask();
        std::vector<Fitness> w;
        // The value is the first entry of the order, so the members do differ in rank.
        for (const auto& g : d) w.push_back(proven(Fitness::of(double(g[0])), "f"));
        ASSERT_TRUE(perm.tell(w).has_value());
    }
    serial_check::round_trip(bin);
    serial_check::round_trip(perm);
    serial_check::fuzz<PermutationGa>(serial::encode(perm), 5, 500);
    serial_check::fuzz<BinaryGa>(serial::encode(bin), 6, 500);
}

// ---- duplicate elimination -------------------------------------------------------------

using algorithm::ga::BinaryGa;
using algorithm::ga::IntegerGa;
using algorithm::ga::PermutationGa;
using BinaryBuilder = GaBuilder<genome::binary::Binary, op::ListCrossover, op::mutate::BitFlip>;
using IntegerBuilder =
    GaBuilder<genome::integer::Integer, op::ListCrossover, op::mutate::UniformMutation>;
using PermutationBuilder =
    GaBuilder<genome::permutation::Permutation, op::OrderCrossovers, op::OrderMutation>;

// Small spaces, where children often repeat a member: 6 bits, 3 genes of 0
// to 3, orders of 4.
template <class B>
B small(B&& b, bool eliminate, bool parallel = false) {
    // Common settings for the three kinds. The spaces hold 2^6 = 64, 4^3 = 64 and 4! = 24 genomes,
    // so a population of 8 covers a good part of each.
    return std::move(b)
        .population_size(8)
        .seed(11)
        .select(op::select::Tournament{2})
        .objective(Objective::Minimize)
        .eliminate_duplicates(eliminate)
        .parallel_breeding(parallel);
}
// At 0.1 per bit a child stays unmutated with a chance of 0.9^6, about 0.53, so repeats are
// frequent.
BinaryBuilder bits(bool eliminate, bool parallel = false) {
    return small(BinaryBuilder(proven(genome::binary::Binary::make(6), "b"))
                     .crossover(op::crossover::PointCrossover{1})
                     .mutate(op::mutate::BitFlip{
                         proven(op::mutate::Mode::per_gene("rate", 0.1), "m")}),
                 eliminate, parallel);
}
IntegerBuilder integers(bool eliminate, bool parallel = false) {
    return small(IntegerBuilder(proven(genome::integer::Integer::uniform(3, {0, 3}), "i"))
                     .crossover(op::UniformCrossover{0.5})
                     .mutate(op::mutate::UniformMutation{
                         proven(op::mutate::Mode::per_gene("rate", 0.34), "m")}),
                 eliminate, parallel);
}
PermutationBuilder orders(bool eliminate, bool parallel = false) {
    return small(PermutationBuilder(proven(genome::permutation::Permutation::make(4), "p"))
                     .crossover(op::permutation::OrderCrossover{})
                     .mutate(op::mutate::SwapMutation{1}),
                 eliminate, parallel);
}

// The value of any genome kind: its genes weighted by position (a count of ones for bits).
template <class G>
double total(const G& g) {
    double s = 0.0;
    for (std::size_t i = 0; i < g.len(); ++i) {
        // The accessor is chosen at compile time by what the genome offers: get() for bits, a
        // genes member, or else plain indexing. Branches that don't fit the type aren't compiled.
        if constexpr (requires { g.get(i); }) {
            s += g.get(i) ? 1.0 : 0.0;
        } else if constexpr (requires { g.genes; }) {
            // Weighting by position makes the order of the genes count. A plain sum would be the
            // same for every permutation.
            s += double(g.genes[i]) * double(i + 1);
        } else {
            s += double(g[i]) * double(i + 1);
        }
    }
    return s;
}

template <class A>
void step_any(A& ga) {
    // Works for every genome kind because it takes its values from total(). After an earlier ask
    // it gets the same candidates and tells those.
    auto c = ga.ask();
    std::vector<Fitness> values;
    for (const auto& g : c) values.push_back(proven(Fitness::of(total(g)), "fitness"));
    ASSERT_TRUE(ga.tell(values).has_value());
}

// How many of the children of the ask just made equal a member or an
// earlier child.
template <class A>
std::size_t repeats(const A& ga) {
    // Valid only between an ask and its tell, since the tell empties the offspring.
    std::size_t n = 0;
    const auto kids = ga.offspring();
    const auto& members = ga.population().individuals;
    for (std::size_t i = 0; i < kids.size(); ++i) {
        bool seen = false;
        for (const auto& m : members) seen = seen || m.genome == kids[i].genome;
        // Looks only at earlier siblings, so of two equal children just the later one counts as a
        // repeat.
        for (std::size_t j = 0; j < i; ++j) seen = seen || kids[j].genome == kids[i].genome;
        n += seen ? 1 : 0;
    }
    return n;
}

template <class B, class Make>
void expect_duplicates_bred_again(Make make, const char* kind) {
    std::size_t with = 0, without = 0;
    for (bool eliminate : {false, true}) {
        auto ga = proven(make(eliminate, false).build(), kind);
        for (int g = 0; g < 8; ++g) {
            step_any(ga);
            // Asks without telling so that the children can be counted; the step after it then
            // finishes this same generation.
            ga.ask();
            (eliminate ? with : without) += repeats(ga);
            step_any(ga);
        }
    }
    // Shows that these settings do produce repeats. Without it the next check could pass on a
    // search that never had any.
    EXPECT_GT(without, 0u) << kind;
    EXPECT_EQ(with, 0u) << kind;
    // The same seed, the same bits, on one thread as on many, bred on the
    // pool or not; saved and resumed, the run goes on as the unbroken one.
    for (bool parallel : {false, true}) {
        auto bytes_of = [&](int generations) {
            auto ga = proven(make(true, parallel).build(), kind);
            for (int g = 0; g < generations; ++g) step_any(ga);
            return serial::encode(ga);
        };
        const Bytes many = bytes_of(10);
        {
            // Lasts until the end of the braces, so only this one run is held to a single thread.
            parallel::ThreadLimit one(1);
            EXPECT_EQ(serial_check::hex(bytes_of(10)), serial_check::hex(many)) << kind;
        }
        auto whole = proven(make(true, parallel).build(), kind);
        auto part = proven(make(true, parallel).build(), kind);
        for (int g = 0; g < 4; ++g) {
            step_any(whole);
            step_any(part);
        }
        // Saved with children waiting. Those may have taken extra tries to breed, and the random
        // state after them has to be saved too.
        part.ask();
        auto back = serial_check::round_trip(part);
        EXPECT_TRUE(back.eliminate_duplicates());
        EXPECT_EQ(back.parallel_breeding(), parallel);
        for (int g = 0; g < 6; ++g) {
            step_any(whole);
            step_any(back);
        }
        // 4 generations and then 6 on each side, so equal bytes mean the break left no trace.
        EXPECT_EQ(serial_check::hex(serial::encode(back)), serial_check::hex(serial::encode(whole)))
            << kind << " parallel " << parallel;
    }
}

TEST(GaDuplicates, BredAgainForEveryKindRepeatablyAndResumably) {
    expect_duplicates_bred_again<BinaryBuilder>(bits, "binary");
    expect_duplicates_bred_again<IntegerBuilder>(integers, "integer");
    expect_duplicates_bred_again<PermutationBuilder>(orders, "permutation");
    // Reals: copies of a parent come where neither operator changes a gene.
    auto reals = [](bool eliminate, bool parallel) {
        return builder(8)
            .crossover_rate(0.5)
            .mutate(poly(0.1))
            .eliminate_duplicates(eliminate)
            .parallel_breeding(parallel);
    };
    expect_duplicates_bred_again<Builder>(reals, "real");
}

TEST(GaDuplicates, SavedInTheByteOfParallelBreeding) {
    // Off, the bytes are those of before: the byte holds 0 or 1. Duplicates
    // bred again add 2, shuffled tournaments 4; 8 and more are refused.
    struct Case {
        bool duplicates, shuffled;
        std::uint8_t added;
    };
    for (bool parallel : {false, true}) {
        // The reference with both options off. Everything else, seed included, is the same below,
        // so any difference in the bytes comes from the options.
        const Bytes off = serial::encode(build(builder(4).parallel_breeding(parallel)));
        for (const Case c : {Case{true, false, 2}, Case{false, true, 4}, Case{true, true, 6}}) {
            RealGa ga = build(builder(4)
                                  .parallel_breeding(parallel)
                                  .eliminate_duplicates(c.duplicates)
                                  .shuffled_tournaments(c.shuffled));
            const Bytes on = serial::encode(ga);
            ASSERT_EQ(off.size(), on.size());
            std::size_t differ = 0, at = 0;
            for (std::size_t i = 0; i < off.size(); ++i) {
                // Finds the place by comparing, so the test needs no fixed offset that would move
                // with the layout.
                if (off[i] != on[i]) {
                    ++differ;
                    at = i;
                }
            }
            ASSERT_EQ(differ, 1u);
            EXPECT_EQ(off[at], parallel ? 1 : 0);
            // The options add up as separate bits: parallel breeding with both others gives 1 + 2
            // + 4 = 7.
            EXPECT_EQ(on[at], (parallel ? 1 : 0) + c.added);
            auto back = serial_check::round_trip(ga);
            EXPECT_EQ(back.shuffled_tournaments(), c.shuffled);
            Bytes bad = on;
            // 8 is the first value with a bit that has no meaning, and it must be refused, not
            // ignored.
            bad[at] = 8;
            EXPECT_EQ(serial_check::error_of<RealGa>(bad), serial::DecodeError::BadBool);
        }
    }
}

TEST(GaShuffled, TakesATournamentOnly) {
    const auto refused =
        builder(4).select(op::select::Rank{1.5}).shuffled_tournaments(true).build();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "invalid setting `shuffled_tournaments`: takes a Tournament selection only");
    // A selection set while running draws as it does, and the state still
    // saves and loads.
    RealGa ga = build(builder(4).shuffled_tournaments(true));
    // The setter accepts what the builder refuses, a rank selection with the shuffle flag still
    // on.
    ga.set_select(op::select::Rank{1.5});
    RealGa plain = build(builder(4));
    plain.set_select(op::select::Rank{1.5});
    for (RealGa* g : {&ga, &plain}) {
        step(*g);
        g->ask();
    }
    // The same seed with and without the flag breeds the same first child, so the flag has no
    // effect on a rank selection.
    EXPECT_EQ(ga.offspring()[0].genome, plain.offspring()[0].genome);
    // The flag itself survives the save even while it has no effect.
    EXPECT_TRUE(serial_check::round_trip(ga).shuffled_tournaments());
}

TEST(GaDuplicates, TriesAreBounded) {
    // Two genomes only (one bit) and a population of 2: every child repeats
    // one, and each breeds again at most DUPLICATE_TRIES times.
    auto ga = proven(BinaryBuilder(proven(genome::binary::Binary::make(1), "b"))
                         .population_size(2)
                         .seed(1)
                         .select(op::select::Tournament{2})
                         .crossover(op::crossover::PointCrossover{1})
                         .mutate(op::mutate::BitFlip{
                             proven(op::mutate::Mode::per_gene("rate", 0.5), "m")})
                         .objective(Objective::Minimize)
                         .eliminate_duplicates(true)
                         .build(),
                     "one bit");
    // The first tell counts no generation.
    for (int g = 0; g < 21; ++g) step_any(ga);
    // 21 steps less the first, which only rates the initial population.
    EXPECT_EQ(ga.generation(), 20u);
}

}  // namespace

}  // namespace test_ga
