// NSGA-II: the builder and its messages, the crowded tournament, survival
// and the generation step, the settings branch, runs through the
// multi-objective engine, and the saved state with its checks on reading.
#include "multi/nsga2.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "config/multi_objective.hpp"
#include "genome/adaptive.hpp"
#include "genome/binary.hpp"
#include "genome/integer.hpp"
#include "genome/permutation.hpp"
#include "genome/real.hpp"
#include "multi/engine.hpp"
#include "multi/fitness_function.hpp"
#include "multi/pareto.hpp"
#include "parallel.hpp"
#include "serial/core.hpp"
#include "multi_check.hpp"
#include "serial_check.hpp"

namespace {

using namespace brenvald;
using namespace brenvald::multi::nsga2;
using brenvald::engine::stop::Stop;
using fitness::Objective;
using genome::real::Real;
using genome::real::Reals;
using multi::engine::MultiEngine;
using multi::engine::MultiFitnessFunction;
using multi::engine::MultiValue;
using rng::StreamRng;
using serial_check::Bytes;
using serial_check::hex;

using Algo = Nsga2<Real, op::RealCrossover, op::RealMutation>;
using Builder = Nsga2Builder<Real, op::RealCrossover, op::RealMutation>;
using State = Algo::State;
using Member = Algo::Member;

using multi_check::inf;
using multi_check::Max;
using multi_check::Min;
using multi_check::nan;
using multi_check::pm;
using multi_check::problem;
using multi_check::RunResult;
using multi_check::sbx;
using multi_check::sc;
using multi_check::step;
using multi_check::unit;

Builder builder(std::size_t genes = 5, std::vector<Objective> senses = {Min, Min},
                op::RealCrossover x = sbx()) {
    return Builder(unit(genes), std::move(x), pm(1.0 / double(genes)), senses);
}

Algo built(std::size_t n, std::uint64_t seed, std::size_t genes = 5,
           std::vector<Objective> senses = {Min, Min}) {
    return *builder(genes, senses).population_size(n).seed(seed).build();
}

class Problem : public MultiFitnessFunction<Reals> {
  public:
    explicit Problem(std::size_t m) : m_(m) {}
    MultiValue evaluate(const Reals& g) const override {
        return MultiValue::evaluated(problem(g.genes, m_));
    }

  private:
    std::size_t m_;
};

Bytes encode(const Algo& a) { return serial::encode(a); }
Bytes encode_state(const State& s) { return serial::encode(s); }

serial::Decoded<Algo> decode(const Bytes& b, std::size_t m = 2) {
    return multi_check::decode<Algo>(b, m);
}

std::string text_of(const Error& e) { return e.text(); }

// ---- the builder -------------------------------------------------------------------------------

TEST(Nsga2Builder, MessagesInTheirOrder) {
    struct Case {
        const char* name;
        std::function<Builder()> make;
        const char* text;
    };
    auto genomes = [](std::vector<std::size_t> lengths) {
        std::vector<Reals> out;
        for (std::size_t n : lengths) out.emplace_back(std::vector<double>(n, 0.5));
        return out;
    };
    const std::vector<Case> cases = {
        {"no size, bad rates", [] { return builder().crossover_rate(2).mutation_rate(-1); },
         "missing setting `population_size`"},
        {"size 0", [] { return builder().population_size(0); },
         "invalid setting `population_size`: NSGA-II needs at least 2 individuals, got 0"},
        {"size 1 before a bad rate", [] { return builder().population_size(1).crossover_rate(1.5); },
         "invalid setting `population_size`: NSGA-II needs at least 2 individuals, got 1"},
        {"size 2^24 + 1", [] { return builder().population_size(16777217); },
         "invalid setting `population_size`: must be at most 16777216 (2^24), got 16777217"},
        {"crossover rate 1.5", [] { return builder().population_size(4).crossover_rate(1.5); },
         "invalid setting `crossover_rate`: must be between 0 and 1, got 1.5"},
        {"crossover rate NaN", [] { return builder().population_size(4).crossover_rate(nan); },
         "invalid setting `crossover_rate`: must be between 0 and 1, got NaN"},
        {"mutation rate -0.5", [] { return builder().population_size(4).mutation_rate(-0.5); },
         "invalid setting `mutation_rate`: must be between 0 and 1, got -0.5"},
        {"both rates 0",
         [] { return builder().population_size(4).crossover_rate(0).mutation_rate(0); },
         "invalid setting `mutation_rate`: crossover_rate and mutation_rate are both 0, so every "
         "child would be a copy of a parent"},
        {"no crossover, mutation rate 0",
         [] {
             return builder(5, {Min, Min}, op::NoCrossover{}).population_size(4).mutation_rate(0);
         },
         "invalid setting `mutation_rate`: mutation_rate is 0 and the crossover doesn't recombine "
         "(NoCrossover), so every child would be a copy of a parent"},
        {"one genome too many, none validated",
         [&] { return builder().population_size(2).initial_genomes(genomes({1, 1, 1})); },
         "invalid setting `initial_genomes`: at most the population size 2, got 3"},
        {"the second genome short, the third not validated",
         [&] { return builder().population_size(4).initial_genomes(genomes({5, 4, 9})); },
         "invalid genome: expected 5 genes, got 4"},
        {"a gene outside its range",
         [&] {
             return builder().population_size(4).initial_genomes(
                 {Reals({0.5, 0.5, 1.5, 0.5, 0.5})});
         },
         "invalid genome: gene 2 is 1.5, outside 0.0..=1.0"},
    };
    for (const auto& c : cases) {
        auto r = c.make().build();
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(text_of(r.error()), c.text) << c.name;
    }
    EXPECT_TRUE(builder().population_size(4).crossover_rate(0.9).mutation_rate(0).build());
    EXPECT_TRUE(builder(5, {Min, Min}, op::NoCrossover{})
                    .population_size(4)
                    .crossover_rate(0)
                    .mutation_rate(0.1)
                    .build());
    EXPECT_TRUE(builder().population_size(2).build());
    // The largest size passes the checks (building it is left out: 2^24 genomes).
    EXPECT_TRUE(check_settings(16777216, 0.9, 1.0, true));
}

TEST(Nsga2Builder, FreshRecord) {
    std::vector<Reals> given = {Reals({0.1, 0.2, 0.3, 0.4, 0.5}), Reals({0, 0, 0, 0, 0})};
    auto a = *builder().population_size(6).seed(3).initial_genomes(given).build();
    const State& s = a.state();
    ASSERT_EQ(s.population.size(), 6u);
    EXPECT_EQ(s.population[0].genome, given[0]);
    EXPECT_EQ(s.population[1].genome, given[1]);
    for (const auto& m : s.population) {
        EXPECT_FALSE(m.fitness);
        EXPECT_EQ(m.age, 0u);
    }
    EXPECT_TRUE(s.ranks.empty() && s.crowding.empty() && s.children.empty() &&
                s.pending.empty() && s.front.empty() && s.discarded.empty());
    EXPECT_TRUE(a.spares().empty());
    EXPECT_FALSE(s.initialized || s.asked);
    EXPECT_EQ(s.generation + s.evaluations + s.last_improvement, 0u);
    EXPECT_EQ(s.seed, 3u);
    EXPECT_EQ(s.crossover_rate, 0.9);
    EXPECT_EQ(s.mutation_rate, 1.0);
    EXPECT_TRUE(s.variation.eliminate_duplicates);
    EXPECT_EQ(s.variation.crossover_chance, rng::Chance(0.9));
    EXPECT_EQ(s.variation.mutation_chance, rng::Chance(1.0));
    // The random genomes come from the seeded stream after the given ones.
    StreamRng r = StreamRng::seed_from_u64(3);
    for (std::size_t i = 2; i < 6; ++i) EXPECT_EQ(s.population[i].genome, unit(5).random_genome(r));
    EXPECT_EQ(s.rng, r);

    // As many genomes as members: nothing drawn.
    std::vector<Reals> four(4, Reals({0.5, 0.5, 0.5, 0.5, 0.5}));
    auto full = *builder().population_size(4).seed(9).initial_genomes(four).build();
    EXPECT_EQ(full.state().rng, StreamRng::seed_from_u64(9));

    // The same seed, the same record; seed 0 is a seed like any other.
    EXPECT_EQ(encode(built(8, 0)), encode(built(8, 0)));
    EXPECT_NE(encode(built(8, 0)), encode(built(8, 1)));
    // Without a seed, the one drawn is recorded and rebuilds the same record.
    auto drawn = *builder().population_size(8).build();
    EXPECT_EQ(encode(drawn), encode(built(8, drawn.state().seed)));
}

TEST(Nsga2Builder, EveryGenomeKindBuildsAndSteps) {
    auto run = [](auto b, auto score) {
        auto a = *std::move(b).population_size(6).seed(5).build();
        for (int g = 0; g < 3; ++g) {
            auto c = a.ask();
            std::vector<Scores> s;
            for (std::size_t p = 0; p < c.size(); ++p) s.push_back(score(c.genome(p)));
            ASSERT_TRUE(a.tell(s));
        }
        EXPECT_EQ(a.generation(), 2u);
        EXPECT_EQ(a.population().size(), 6u);
        EXPECT_FALSE(a.front().empty());
        multi_check::expect_reads_back(a);
    };
    using namespace genome;
    const std::vector<Objective> senses = {Min, Max, Min};
    const std::vector<Objective> mm = {Min, Min};
    run(Nsga2Builder<integer::Integer, op::ListCrossover, op::mutate::UniformMutation>(
            *integer::Integer::uniform(4, {-3, 3}), op::ListCrossover(op::crossover::PointCrossover{1}),
            op::mutate::UniformMutation{*op::mutate::Mode::per_gene("rate", 0.3)}, senses),
        [](const integer::Integers& g) {
            return sc({double(g.genes[0]), double(g.genes[1]), double(g.genes[2] - g.genes[3])});
        });
    run(Nsga2Builder<binary::Binary, op::ListCrossover, op::mutate::BitFlip>(
            *binary::Binary::make(9), op::ListCrossover(op::NoCrossover{}),
            op::mutate::BitFlip{*op::mutate::Mode::per_gene("rate", 0.2)}, mm),
        [](const binary::Bits& g) {
            double ones = 0;
            for (std::size_t i = 0; i < g.len(); ++i) ones += g.get(i) ? 1 : 0;
            return sc({ones, 9 - ones});
        });
    run(Nsga2Builder<permutation::Permutation, op::OrderCrossovers, op::OrderMutation>(
            *permutation::Permutation::make(6), op::OrderCrossovers(op::permutation::OrderCrossover{}),
            op::OrderMutation(op::permutation::InversionMutation{}), mm),
        [](const permutation::Order& g) {
            return sc({double(g[0]), double(g[5])});
        });
}

// ---- the crowded tournament ------------------------------------------------------------------

TEST(Nsga2Tournament, Cases) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> ranks;
        std::vector<double> crowding;
    };
    const std::vector<Case> cases = {
        {"rank 0 beats rank 3", {0, 3}, {0.0, inf}},
        {"feasible beats infeasible", {1, 2}, {0.0, inf}},
        {"equal ranks: 0.5 beats 0.25", {2, 2}, {0.5, 0.25}},
        {"two ends of a front", {0, 0}, {inf, inf}},
        {"two failed members", {4, 4}, {0.0, 0.0}},
        {"unordered distances", {1, 1}, {nan, 0.5}},
        {"five members", {0, 1, 0, 2, 1}, {1.0, inf, 2.0, 0.0, inf}},
    };
    for (const auto& c : cases) {
        for (std::uint64_t seed = 0; seed < 40; ++seed) {
            StreamRng r = StreamRng::seed_from_u64(seed);
            StreamRng mirror = r;
            const std::size_t n = c.ranks.size();
            const std::size_t i = mirror.below(n);
            std::size_t j = mirror.below(n - 1);
            if (j >= i) ++j;
            std::size_t want;
            if (c.ranks[i] != c.ranks[j]) {
                want = c.ranks[i] < c.ranks[j] ? i : j;
            } else if (c.crowding[i] > c.crowding[j]) {
                want = i;
            } else if (c.crowding[j] > c.crowding[i]) {
                want = j;
            } else {
                want = (mirror.next_u64() >> 63) ? j : i;
            }
            EXPECT_EQ(crowded_tournament(c.ranks, c.crowding, r), want) << c.name;
            EXPECT_EQ(r, mirror) << c.name << ": draws";
        }
    }
    // n = 2 draws twice when the ranks decide, three times on a tie.
    StreamRng r = StreamRng::seed_from_u64(1);
    const auto start = r.word_position();
    std::vector<std::uint64_t> ranks = {0, 3};
    std::vector<double> ends = {inf, inf};
    EXPECT_EQ(crowded_tournament(ranks, ends, r), 0u);
    EXPECT_EQ(r.word_position() - start, 4u);
    ranks = {0, 0};
    crowded_tournament(ranks, ends, r);
    EXPECT_EQ(r.word_position() - start, 10u);
    // A set top bit in the third draw gives the second member drawn.
    int second = 0;
    for (std::uint64_t seed = 0; seed < 64; ++seed) {
        StreamRng t = StreamRng::seed_from_u64(seed);
        StreamRng m = t;
        const std::size_t i = m.below(2);
        m.below(1);
        const bool top = (m.next_u64() >> 63) != 0;
        const std::size_t w = crowded_tournament(ranks, ends, t);
        EXPECT_EQ(w, top ? 1 - i : i);
        second += top;
    }
    EXPECT_GT(second, 0);
    EXPECT_LT(second, 64);
    EXPECT_THROW(crowded_tournament(std::vector<std::uint64_t>{0}, std::vector<double>{0.0}, r),
                 Bug);
}

// ---- survival --------------------------------------------------------------------------------

TEST(Nsga2Survive, FrontsAndTheCut) {
    const std::vector<Objective> mm = {Min, Min};
    auto members = [](const std::vector<Survivor>& v) {
        std::vector<std::size_t> out;
        for (const auto& s : v) out.push_back(s.member);
        return out;
    };
    {
        // Fronts {0,1,2} and {3,4}: N = 5 takes both whole and draws nothing.
        std::vector<Scores> s = {sc({0, 2}), sc({1, 1}), sc({2, 0}), sc({1, 3}), sc({3, 1})};
        StreamRng r = StreamRng::seed_from_u64(4);
        const StreamRng before = r;
        auto v = survive(s, mm, 5, r);
        EXPECT_EQ(members(v), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
        EXPECT_EQ(v[3].front, 1u);
        EXPECT_EQ(r, before);
        // N = 3: the first front alone, no draw either.
        v = survive(s, mm, 3, r);
        EXPECT_EQ(members(v), (std::vector<std::size_t>{0, 1, 2}));
        EXPECT_EQ(r, before);
    }
    {
        // A first front larger than N: by distance, then the +inf ends by tie key.
        std::vector<Scores> s = {sc({0, 4}), sc({1, 3}), sc({2, 2.5}), sc({4, 0}), sc({3, 1})};
        StreamRng r = StreamRng::seed_from_u64(8);
        StreamRng mirror = r;
        auto keys = tie_keys(5, mirror);
        auto v = survive(s, mm, 3, r);
        EXPECT_EQ(r, mirror);
        ASSERT_EQ(v.size(), 3u);
        for (const auto& e : v) EXPECT_EQ(e.front, 0u);
        const std::size_t first_end = keys[0] < keys[3] ? 0 : 3;
        EXPECT_EQ(v[0].member, first_end);
        EXPECT_EQ(v[1].member, 3 - first_end);
        EXPECT_EQ(v[0].distance, inf);
        // Inner members: gap sums 0.875 (member 1), 1.0 (2) and 1.125 (4).
        EXPECT_EQ(v[2].member, 4u);
        EXPECT_EQ(v[2].distance, 1.125);
    }
    {
        // A front with a failed member: every distance 0, cut by tie key alone.
        std::vector<Scores> s = {sc({0, 0}), Scores::failed(2), Scores::failed(2),
                                 Scores::failed(2), Scores::failed(2)};
        StreamRng r = StreamRng::seed_from_u64(2);
        StreamRng mirror = r;
        auto keys = tie_keys(4, mirror);
        auto v = survive(s, mm, 3, r);
        ASSERT_EQ(v.size(), 3u);
        EXPECT_EQ(v[0].member, 0u);
        std::vector<std::size_t> order = {0, 1, 2, 3};
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        EXPECT_EQ(v[1].member, order[0] + 1);
        EXPECT_EQ(v[2].member, order[1] + 1);
        EXPECT_EQ(v[1].distance, 0.0);
        EXPECT_EQ(v[1].front, 1u);
    }
    {
        // No feasible member: the least violation is front 0.
        std::vector<Scores> s = {sc({0, 0}, 2.0), sc({5, 5}, 0.5), sc({1, 1}, 0.5), sc({0, 1}, 3)};
        StreamRng r = StreamRng::seed_from_u64(2);
        auto v = survive(s, mm, 2, r);
        EXPECT_EQ(members(v), (std::vector<std::size_t>{1, 2}));
        std::vector<std::uint64_t> ranks;
        std::vector<double> crowding;
        rank_all(s, mm, ranks, crowding);
        EXPECT_EQ(ranks, (std::vector<std::uint64_t>{1, 0, 0, 2}));
        EXPECT_EQ(crowding, (std::vector<double>{inf, inf, inf, inf}));
    }
    {
        // Senses apply: (max, min) makes (5, 1) dominate (4, 1).
        std::vector<Scores> s = {sc({4, 1}), sc({5, 1})};
        StreamRng r = StreamRng::seed_from_u64(2);
        auto v = survive(s, std::vector<Objective>{Max, Min}, 1, r);
        EXPECT_EQ(members(v), (std::vector<std::size_t>{1}));
    }
}

// ---- the generation step ---------------------------------------------------------------------

TEST(Nsga2Step, Protocol) {
    Algo a = built(6, 11);
    auto t = a.tell({});
    ASSERT_FALSE(t);
    EXPECT_EQ(text_of(t.error()), "`tell` was called without a preceding `ask`");

    const StreamRng start = a.state().rng;
    auto c = a.ask();
    EXPECT_EQ(std::vector<std::size_t>(c.indices().begin(), c.indices().end()),
              (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(c.individuals().data(), a.population().individuals.data());
    EXPECT_EQ(a.state().rng, start);

    // One score too many: refused, nothing changed, the same candidates again.
    std::vector<Scores> s;
    for (std::size_t p = 0; p < 7; ++p) s.push_back(sc({double(p), 6.0 - double(p)}));
    t = a.tell(s);
    ASSERT_FALSE(t);
    EXPECT_EQ(text_of(t.error()), "expected 6 fitness values, got 7");
    EXPECT_TRUE(a.state().asked);
    auto again = a.ask();
    EXPECT_EQ(again.indices().data(), c.indices().data());
    EXPECT_EQ(a.state().rng, start);

    s.pop_back();
    const std::vector<Reals> order = [&] {
        std::vector<Reals> g;
        for (const auto& m : a.population()) g.push_back(m.genome);
        return g;
    }();
    ASSERT_TRUE(a.tell(s));
    EXPECT_FALSE(a.tell(s));  // a second tell
    const State& st = a.state();
    EXPECT_TRUE(st.initialized);
    EXPECT_EQ(st.generation, 0u);
    EXPECT_EQ(st.evaluations, 6u);
    EXPECT_EQ(st.last_improvement, 0u);
    EXPECT_EQ(st.rng, start);
    EXPECT_EQ(st.ranks, std::vector<std::uint64_t>(6, 0));
    EXPECT_EQ(st.crowding.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(st.population[i].genome, order[i]);
        EXPECT_EQ(st.population[i].age, 0u);
    }
    EXPECT_EQ(st.front.size(), 6u);

    // Later generations.
    for (int g = 1; g <= 4; ++g) {
        auto k = a.ask();
        EXPECT_EQ(k.individuals().size(), 6u);
        const auto pending = a.state().pending;
        step(a);  // ask repeats the candidates, then tell
        EXPECT_EQ(a.state().pending, pending);
        EXPECT_TRUE(a.state().children.empty());
        EXPECT_EQ(a.population().size(), 6u);
        EXPECT_EQ(a.state().ranks.size(), 6u);
        EXPECT_EQ(a.generation(), std::uint64_t(g));
        EXPECT_LE(a.discarded().size(), 6u);
        for (const auto& m : a.population()) EXPECT_TRUE(m.fitness);
        for (const auto& m : a.discarded()) EXPECT_EQ(m.age, 0u);
    }
}

TEST(Nsga2Step, AgesDiscardedAndSpares) {
    Algo a = built(8, 21);
    step(a);
    step(a);
    // Survivors: the parents aged by one, the children at 0; the others discarded.
    const State& s = a.state();
    std::size_t parents = 0;
    for (const auto& m : s.population) parents += m.age == 1;
    for (const auto& m : s.population) EXPECT_LE(m.age, 1u);
    EXPECT_EQ(s.discarded.size(), parents);
    // The next generation recycles the discarded and the dead parents' buffers.
    step(a);
    EXPECT_GT(a.spares().size() + a.state().discarded.size(), 0u);
}

TEST(Nsga2Step, EveryChildInheritingLeavesNothingPending) {
    auto a = *builder()
                  .population_size(6)
                  .seed(2)
                  .crossover_rate(0)
                  .mutation_rate(1e-300)
                  .eliminate_duplicates(false)
                  .build();
    step(a);
    const auto before = a.evaluations();
    auto c = a.ask();
    EXPECT_TRUE(c.indices().empty());
    ASSERT_TRUE(a.tell({}));
    EXPECT_EQ(a.evaluations(), before);
    EXPECT_EQ(a.generation(), 1u);
    EXPECT_EQ(a.population().size(), 6u);
}

TEST(Nsga2Step, FrontKeepsTheFirstOfEqualGenomesAndGainsSetImprovement) {
    const Reals same({0.5, 0.5, 0.5, 0.5, 0.5});
    std::vector<Reals> given = {Reals({0.9, 0, 0, 0, 0}), same, same, Reals({0.1, 0, 0, 0, 0})};
    auto a = *builder().population_size(4).seed(1).initial_genomes(given).build();
    a.ask();
    // Members 1 and 2 share a genome and a point; the first is kept, with its age.
    ASSERT_TRUE(a.tell(std::vector<Scores>{sc({3, 0}), sc({1, 1}), sc({1, 1}), sc({0, 3})}));
    ASSERT_EQ(a.front().size(), 3u);
    EXPECT_EQ(a.front()[1].genome, same);
    EXPECT_EQ(a.front()[0].genome, given[0]);
    EXPECT_EQ(a.last_improvement(), 0u);

    // Every child scored far worse: the front stays, last_improvement with it.
    a.ask();
    std::vector<Scores> bad(a.state().pending.size(), sc({9, 9}));
    ASSERT_TRUE(a.tell(bad));
    EXPECT_EQ(a.generation(), 1u);
    EXPECT_EQ(a.last_improvement(), 0u);
    // A child that dominates: the front gains.
    a.ask();
    std::vector<Scores> good(a.state().pending.size(), sc({9, 9}));
    ASSERT_FALSE(good.empty());
    good[0] = sc({0, 0});
    ASSERT_TRUE(a.tell(good));
    EXPECT_EQ(a.last_improvement(), 2u);
    EXPECT_EQ(a.front().size(), 1u);
}

TEST(Nsga2Step, AFirstFrontLargerThanThePopulation) {
    Algo a = built(4, 6);
    a.ask();
    ASSERT_TRUE(a.tell(std::vector<Scores>{sc({0, 10}), sc({1, 9}), sc({2, 8}), sc({3, 7})}));
    auto c = a.ask();
    ASSERT_EQ(c.size(), 4u);
    // Parents and children all on one line: one front of 8, cut to 4.
    const StreamRng before = a.state().rng;
    ASSERT_TRUE(a.tell(std::vector<Scores>{sc({4, 6}), sc({5, 5}), sc({6, 4}), sc({7, 3})}));
    EXPECT_EQ(a.state().ranks, std::vector<std::uint64_t>(4, 0));
    EXPECT_EQ(a.front().size(), 4u);
    EXPECT_NE(a.state().rng, before);  // tie keys were drawn for the cut
    // The two ends (+inf) always survive.
    bool low = false, high = false;
    for (const auto& m : a.population()) {
        low = low || (*m.fitness)[0] == 0;
        high = high || (*m.fitness)[0] == 7;
    }
    EXPECT_TRUE(low && high);
    EXPECT_EQ(a.state().crowding[0], inf);
    // As many children are discarded as parents survive.
    std::size_t parents = 0;
    for (const auto& m : a.population()) parents += m.age == 1;
    EXPECT_EQ(a.discarded().size(), parents);
}

TEST(Nsga2Step, AllFailedAndAgeSaturation) {
    Algo a = built(4, 3);
    auto c = a.ask();
    ASSERT_TRUE(a.tell(std::vector<Scores>(c.size(), Scores::failed(2))));
    // Every member failed: they form front 0, distances 0, the front holds them all.
    EXPECT_EQ(a.state().ranks, std::vector<std::uint64_t>(4, 0));
    EXPECT_EQ(a.state().crowding, std::vector<double>(4, 0.0));
    EXPECT_EQ(a.front().size(), 4u);

    // A parent of the largest age keeps it when it survives.
    State s = a.state();
    for (auto& m : s.population.individuals) {
        m.age = 4294967295u;
        m.fitness = sc({0, 0});
    }
    s.front.clear();
    auto b = *Algo::restore(s);
    auto k = b.ask();
    ASSERT_TRUE(b.tell(std::vector<Scores>(k.size(), sc({1, 1}))));
    for (const auto& m : b.population()) EXPECT_EQ(m.age, 4294967295u);
}

// ---- the settings branch ---------------------------------------------------------------------

TEST(Nsga2Settings, DefaultsOverridesAndInitialGenomes) {
    config::algorithm::Nsga2 cfg;
    cfg.population_size = 0;
    cfg.initial_genomes.emplace();  // an empty list
    const std::vector<Objective> senses = {Min, Min};
    auto refused = from_settings(cfg, unit(3), sbx(), pm(0.3), senses);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "initial_genomes are the trees of a bv.gp.Gp genome");

    cfg.initial_genomes.reset();
    cfg.population_size = 10;
    cfg.seed = 42;
    auto a = *(*from_settings(cfg, unit(3), sbx(), pm(0.3), senses)).build();
    EXPECT_EQ(a.state().crossover_rate, 0.9);
    EXPECT_EQ(a.state().mutation_rate, 1.0);
    EXPECT_TRUE(a.state().variation.eliminate_duplicates);
    EXPECT_EQ(a.state().seed, 42u);
    // The rates and the switch as given, unchanged; 0.9 given equals 0.9 left out.
    cfg.variation.crossover_rate = 0.9;
    EXPECT_EQ(encode(*(*from_settings(cfg, unit(3), sbx(), pm(0.3), senses)).build()), encode(a));
    cfg.variation.crossover_rate = 0.25;
    cfg.variation.mutation_rate = 0.5;
    cfg.variation.eliminate_duplicates = false;
    auto b = *(*from_settings(cfg, unit(3), sbx(), pm(0.3), senses)).build();
    EXPECT_EQ(b.state().crossover_rate, 0.25);
    EXPECT_EQ(b.state().mutation_rate, 0.5);
    EXPECT_FALSE(b.state().variation.eliminate_duplicates);
    // A refusal of the builder is its own error.
    cfg.population_size = 1;
    auto e = (*from_settings(cfg, unit(3), sbx(), pm(0.3), senses)).build();
    ASSERT_FALSE(e);
    EXPECT_EQ(text_of(e.error()),
              "invalid setting `population_size`: NSGA-II needs at least 2 individuals, got 1");
    // Without a seed every build draws its own.
    cfg.population_size = 4;
    cfg.seed.reset();
    auto d1 = *(*from_settings(cfg, unit(3), sbx(), pm(0.3), senses)).build();
    auto d2 = *(*from_settings(cfg, unit(3), sbx(), pm(0.3), senses)).build();
    EXPECT_NE(d1.state().seed, d2.state().seed);
}

// ---- runs through the engine -----------------------------------------------------------------

RunResult run_engine(std::unique_ptr<Algo> a, std::size_t m, std::uint64_t generations) {
    return multi_check::run_engine(std::move(a), std::make_unique<Problem>(m), generations);
}

TEST(Nsga2Run, SameFrontWithOneThreadAndMany) {
    for (std::size_t m : {2u, 3u}) {
        std::vector<Objective> senses(m, Min);
        auto make = [&] {
            return std::make_unique<Algo>(
                *builder(12, senses).population_size(40).seed(7).build());
        };
        RunResult many = run_engine(make(), m, 30);
        RunResult one;
        {
            brenvald::parallel::ThreadLimit single(1);
            one = run_engine(make(), m, 30);
        }
        EXPECT_EQ(hex(one.state), hex(many.state)) << m;
        EXPECT_EQ(one.front, many.front);
        EXPECT_EQ(many.evaluations, 40u * 31u);  // duplicates are never scored twice
        EXPECT_GE(many.front.size(), 5u);
        // The front is mutually non-dominated and free of equal genomes.
        for (std::size_t i = 0; i < many.front.size(); ++i) {
            for (std::size_t j = 0; j < many.front.size(); ++j) {
                if (i == j) continue;
                EXPECT_FALSE(many.front[i] == many.front[j]);
                EXPECT_FALSE(multi::pareto::dominates(problem(many.front[i].genes, m),
                                                      problem(many.front[j].genes, m), senses));
            }
        }
    }
}

TEST(Nsga2Run, ZdtFrontApproachesTheTrueOne) {
    RunResult r = run_engine(std::make_unique<Algo>(*builder(30).population_size(60).seed(1).build()),
                             2, 200);
    // On the true front every gene but the first is 0: g close to 1.
    double worst = 0.0;
    for (const auto& f : r.front) {
        double g = 0.0;
        for (std::size_t i = 1; i < f.genes.size(); ++i) g += f.genes[i];
        worst = std::max(worst, 9.0 * g / 29.0);
    }
    EXPECT_LT(worst, 0.2);
}

// ---- the saved state -------------------------------------------------------------------------

TEST(Nsga2Saved, ExactBytes) {
    Algo fresh = built(100, 42, 3);
    const Bytes b = encode(fresh);
    // Eleven zero bytes after the population: six empty lists, two flags, three counters.
    ASSERT_GE(b.size(), 11u);
    EXPECT_EQ(hex(Bytes(b.end() - 11, b.end())), hex(Bytes(11, 0)));
    // Between the variation and the stream: senses, N, the rates, the seed.
    const std::size_t v = serial::encode(fresh.state().variation).size();
    EXPECT_EQ(hex(Bytes(b.begin() + v, b.begin() + v + 20)),
              "01 01 64 CD CC CC CC CC CC EC 3F 00 00 00 00 00 00 F0 3F 2A");
    // 128 as two bytes; six senses with M = 6.
    Algo big = built(128, 1, 3, std::vector<Objective>(6, Max));
    const Bytes bb = encode(big);
    EXPECT_EQ(hex(Bytes(bb.begin() + v, bb.begin() + v + 8)), "00 00 00 00 00 00 80 01");
    // The largest counter takes ten bytes; +inf is its bit pattern.
    State s = fresh.state();
    s.generation = s.evaluations = s.last_improvement = ~std::uint64_t{0};
    const Bytes cb = encode_state(s);
    EXPECT_EQ(hex(Bytes(cb.end() - 10, cb.end())), "FF FF FF FF FF FF FF FF FF 01");
    EXPECT_EQ(cb.size(), b.size() + 27);
    Algo stepped = built(4, 3);
    step(stepped);
    State t = stepped.state();
    t.crowding.assign(4, inf);
    const Bytes tb = encode_state(t);
    const Bytes inf_bits = {0, 0, 0, 0, 0, 0, 0xF0, 0x7F};
    EXPECT_NE(std::search(tb.begin(), tb.end(), inf_bits.begin(), inf_bits.end()), tb.end());
}

TEST(Nsga2Saved, RoundTripAndResume) {
    // Saved between generations at several points, every field comes back.
    Algo a = built(10, 17, 4);
    for (int g = 0; g < 6; ++g) {
        Bytes b = encode(a);
        auto back = decode(b);
        ASSERT_TRUE(back) << g;
        EXPECT_EQ(hex(encode(*back)), hex(b));
        EXPECT_TRUE(back->spares().empty());
        EXPECT_TRUE(back->same_settings(a));
        step(a);
    }
    // The pending list of the first generation is 0..N-1 and comes back so.
    Algo first = built(6, 2);
    step(first);
    EXPECT_EQ(decode(encode(first))->state().pending,
              (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));

    // Resumed at every generation, the run goes on as the unbroken one.
    Algo unbroken = built(12, 5, 6);
    Algo copy = *decode(encode(unbroken));
    for (int g = 0; g < 8; ++g) {
        step(unbroken);
        step(copy);
        copy = *decode(encode(copy));
        ASSERT_EQ(hex(encode(copy)), hex(encode(unbroken))) << g;
    }
    // An asked state resumes with the same candidates.
    Algo asked = built(8, 9);
    step(asked);
    asked.ask();
    Algo restored = *decode(encode(asked));
    EXPECT_EQ(restored.state().children, asked.state().children);
    step(asked);
    step(restored);
    EXPECT_EQ(hex(encode(restored)), hex(encode(asked)));

    // Through the engine: 5 generations, saved, restored, 5 more, against 10.
    auto make = [] { return std::make_unique<Algo>(*builder(8).population_size(20).seed(3).build()); };
    RunResult whole = run_engine(make(), 2, 10);
    RunResult half = run_engine(make(), 2, 5);
    auto resumed = std::make_unique<Algo>(*decode(half.state));
    RunResult rest = run_engine(std::move(resumed), 2, 10);
    EXPECT_EQ(hex(rest.state), hex(whole.state));
    EXPECT_EQ(rest.front, whole.front);
    EXPECT_EQ(rest.evaluations, whole.evaluations);
    // Six objectives read back too.
    Algo six = built(6, 4, 3, std::vector<Objective>(6, Max));
    auto six_back = decode(encode(six), 6);
    ASSERT_TRUE(six_back);
    EXPECT_EQ(six_back->objectives(), 6u);
    // A restored record differs from a fresh one in its settings when they differ.
    EXPECT_FALSE(decode(half.state)->same_settings(*builder(8).population_size(21).seed(3).build()));
}

TEST(Nsga2Saved, EncodingErrors) {
    Algo a = built(5, 8, 3);
    step(a);
    step(a);
    const Bytes b = encode(a);
    // Every cut ends inside a field.
    for (std::size_t n = 0; n < b.size(); ++n) {
        auto r = decode(Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), serial::DecodeError::EndOfData) << n;
    }
    const std::size_t v = serial::encode(a.state().variation).size();
    Bytes bad = b;
    bad[v] = 2;  // a sense
    ASSERT_FALSE(decode(bad));
    EXPECT_EQ(decode(bad).error(), serial::DecodeError::Refused);
    // The counters (generation 1, at most 10 evaluations, last improvement
    // at most 1) take a byte each; the two flags stand before them.
    for (std::size_t back : {5u, 4u}) {
        bad = b;
        bad[b.size() - back] = 2;
        auto r = decode(bad);
        ASSERT_FALSE(r) << back;
        EXPECT_EQ(r.error(), serial::DecodeError::BadBool) << back;
    }
    // Damaged copies never crash; what reads back steps without fault.
    serial_check::WithObjectives two(2);
    serial_check::fuzz<Algo>(b, 77, 3000);
    multi_check::damaged_copies_step(
        b, 5, [](const Bytes& d) { return decode(d); },
        [](auto& a) { step(a); }, [](const Algo& a) { return a.state().population_size; });
}

// Crafted records that decode but could not come from the builder and the
// step are refused at load: each would read or write outside a list, loop
// without bound, or score the wrong members.
TEST(Nsga2Saved, CraftedStatesAreRefused) {
    Algo fresh = built(4, 1, 3);
    Algo stepped = built(4, 1, 3);
    step(stepped);
    step(stepped);
    Algo asked = built(4, 1, 3);
    step(asked);
    asked.ask();
    Algo first_asked = built(4, 1, 3);
    first_asked.ask();

    struct Case {
        const char* name;
        const Algo* from;
        std::function<void(State&)> change;
    };
    const std::vector<Case> cases = {
        {"population size 0", &fresh, [](State& s) { s.population_size = 0; }},
        {"population size 1", &stepped, [](State& s) {
             s.population_size = 1;
             s.population.individuals.erase(s.population.individuals.begin() + 1,
                                            s.population.individuals.end());
             s.ranks.erase(s.ranks.begin() + 1, s.ranks.end());
             s.crowding.erase(s.crowding.begin() + 1, s.crowding.end());
         }},
        {"population size 2^24 + 1", &fresh, [](State& s) { s.population_size = 16777217; }},
        {"population size beyond the members", &stepped, [](State& s) { s.population_size = 1u << 30; }},
        {"a member short", &stepped, [](State& s) { s.population.individuals.pop_back(); }},
        {"crossover rate 2", &fresh, [](State& s) { s.crossover_rate = 2; }},
        {"mutation rate NaN", &fresh, [](State& s) { s.mutation_rate = nan; }},
        {"both rates 0", &fresh, [](State& s) { s.crossover_rate = s.mutation_rate = 0; }},
        {"ranks short", &stepped, [](State& s) { s.ranks.pop_back(); }},
        {"distances long", &stepped, [](State& s) { s.crowding.push_back(1); }},
        {"ranks before the first tell", &fresh, [](State& s) { s.ranks.assign(4, 0); }},
        {"a negative distance", &stepped, [](State& s) { s.crowding[1] = -1; }},
        {"a NaN distance", &stepped, [](State& s) { s.crowding[1] = nan; }},
        {"pending beyond the children", &asked, [](State& s) { s.pending.push_back(4); }},
        {"pending not rising", &asked, [](State& s) {
             s.pending = {1, 1};
         }},
        {"pending beyond N between generations", &stepped, [](State& s) { s.pending = {9}; }},
        {"first tell pending not every member", &first_asked, [](State& s) { s.pending = {0, 2}; }},
        {"first tell pending reordered", &first_asked, [](State& s) { s.pending = {1, 0, 2, 3}; }},
        {"children while not asked", &stepped,
         [](State& s) { s.children = s.population.individuals; }},
        {"children short while asked", &asked, [](State& s) {
             s.children.pop_back();
             s.pending.clear();
         }},
        {"an unscored member", &stepped, [](State& s) { s.population[2].fitness.reset(); }},
        {"last improvement ahead", &stepped, [](State& s) { s.last_improvement = 3; }},
        {"a short genome", &stepped, [](State& s) { s.population[0].genome.genes.pop_back(); }},
        {"a gene out of range", &stepped, [](State& s) { s.population[0].genome.genes[0] = 7; }},
        {"a child's short genome", &asked, [](State& s) { s.children[0].genome.genes.clear(); }},
        {"a front duplicate", &stepped, [](State& s) { s.front.push_back(s.front[0]); }},
        {"an unscored front member", &stepped, [](State& s) { s.front[0].fitness.reset(); }},
        {"a front longer than the population", &stepped,
         [](State& s) {
             s.front = s.population.individuals;
             for (std::size_t i = 0; i < 2; ++i) {
                 s.front.push_back(s.population[i]);
                 s.front.back().genome.genes[1] = 0.001 * double(i + 1);
             }
         }},
        {"a discarded genome out of range", &stepped,
         [](State& s) {
             s.discarded.push_back(s.population[0]);
             s.discarded.back().genome.genes[2] = -1;
         }},
    };
    for (const auto& c : cases) {
        State s = c.from->state();
        ASSERT_TRUE(decode(encode_state(s))) << c.name << ": the unchanged state";
        c.change(s);
        auto r = decode(encode_state(s));
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), serial::DecodeError::Refused) << c.name;
        EXPECT_EQ(serial::payload_error(r.error()).text(),
                  serial::payload_error(serial::DecodeError::Refused).text());
    }
}

}  // namespace
