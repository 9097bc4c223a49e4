// MOEA/D: neighbourhoods, decomposition values and the ideal point, the
// builder and its messages, the differential-evolution child, the replacement
// walk, the generation step, runs through the multi-objective engine, and the
// saved state with its checks.
#include "multi/moead.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "config/multi_objective.hpp"
#include "genome/binary.hpp"
#include "genome/integer.hpp"
#include "genome/permutation.hpp"
#include "genome/real.hpp"
#include "multi/engine.hpp"
#include "multi/fitness_function.hpp"
#include "multi_check.hpp"
#include "parallel.hpp"
#include "serial/core.hpp"
#include "serial_check.hpp"

namespace {

using namespace brenvald;
using namespace brenvald::multi::moead;
using fitness::Objective;
using genome::real::Real;
using genome::real::Reals;
using multi::engine::MultiEngine;
using multi::engine::MultiFitnessFunction;
using multi::engine::MultiValue;
using rng::StreamRng;
using serial_check::Bytes;
using serial_check::hex;

using Algo = Moead<Real, op::RealCrossover, op::RealMutation>;
using Builder = MoeadBuilder<Real, op::RealCrossover, op::RealMutation>;
using DeAlgo = Moead<Real, DifferentialEvolutionCrossover, op::RealMutation>;
using DeBuilder = MoeadBuilder<Real, DifferentialEvolutionCrossover, op::RealMutation>;
using State = Algo::State;
using Member = Algo::Member;

using multi_check::inf;
using multi_check::Max;
using multi_check::Min;
using multi_check::nan;
using multi_check::pm;
using multi_check::sbx;
using multi_check::sc;
using multi_check::unit;

Weights rows(std::vector<std::vector<double>> r) {
    return weights_of(r, r.empty() ? 2 : r[0].size());
}

// n evenly spread weight vectors of 2 objectives, or a simplex lattice of 3.
Weights spread(std::size_t n, std::size_t m = 2) {
    std::vector<std::vector<double>> r;
    if (m == 2) {
        for (std::size_t i = 0; i < n; ++i) {
            const double a = double(i) / double(n - 1);
            r.push_back({a, 1 - a});
        }
        return rows(r);
    }
    for (std::size_t i = 0; i <= n; ++i) {
        for (std::size_t j = 0; i + j <= n; ++j) {
            r.push_back({double(i) / double(n), double(j) / double(n),
                         double(n - i - j) / double(n)});
        }
    }
    return rows(r);
}

Builder builder(Weights w, std::size_t genes = 5, op::RealCrossover x = sbx(20)) {
    std::vector<Objective> senses(w.m, Min);
    return Builder(std::move(w), unit(genes), std::move(x), pm(1.0 / double(genes)), senses);
}

DeBuilder de_builder(Weights w, double f = 0.5, double cr = 1.0, std::size_t genes = 5) {
    std::vector<Objective> senses(w.m, Min);
    return DeBuilder(std::move(w), unit(genes), *DifferentialEvolutionCrossover::make(f, cr),
                     pm(1.0 / double(genes)), senses);
}

Algo built(std::size_t n, std::uint64_t seed, std::size_t genes = 5) {
    return *builder(spread(n), genes).seed(seed).build();
}

class Problem : public MultiFitnessFunction<Reals> {
  public:
    explicit Problem(std::size_t m) : m_(m) {}
    MultiValue evaluate(const Reals& g) const override {
        return MultiValue::evaluated(multi_check::problem(g.genes, m_));
    }

  private:
    std::size_t m_;
};

template <class A>
multi_check::RunResult run(std::unique_ptr<A> a, std::uint64_t generations) {
    const std::size_t m = a->objectives();
    return multi_check::run_engine(std::move(a), std::make_unique<Problem>(m), generations);
}

template <class A>
Bytes encode(const A& a) {
    return serial::encode(a);
}
Bytes encode_state(const State& s) { return serial::encode(s); }

template <class A = Algo>
serial::Decoded<A> decode(const Bytes& b, std::size_t m = 2) {
    return multi_check::decode<A>(b, m);
}

std::vector<std::vector<std::uint32_t>> lists_of(const Neighborhoods& nb) {
    std::vector<std::vector<std::uint32_t>> out;
    for (std::size_t i = 0; i < nb.count(); ++i) out.emplace_back(nb[i].begin(), nb[i].end());
    return out;
}

Scores failed() { return Scores::failed(2); }

// ---- neighbourhoods --------------------------------------------------------------------------

TEST(MoeadNeighborhoods, WorkedExamples) {
    using L = std::vector<std::vector<std::uint32_t>>;
    struct Case {
        const char* name;
        std::vector<std::vector<double>> weights;
        std::size_t t;
        L lists;
    };
    const std::vector<Case> cases = {
        {"two", {{1, 0}, {0, 1}}, 2, {{0, 1}, {1, 0}}},
        {"five on a line",
         {{1, 0}, {0.75, 0.25}, {0.5, 0.5}, {0.25, 0.75}, {0, 1}},
         3,
         {{0, 1, 2}, {1, 0, 2}, {2, 1, 3}, {3, 2, 4}, {4, 3, 2}}},
        {"duplicates", {{0.5, 0.5}, {1, 0}, {0, 1}, {0.5, 0.5}}, 2, {{0, 3}, {1, 0}, {2, 0}, {3, 0}}},
        {"overflowing distances", {{1e300, 0}, {0, 1e300}, {1, 1}}, 2, {{0, 1}, {1, 0}, {2, 0}}},
        {"everyone", {{1, 0}, {0.75, 0.25}, {0.5, 0.5}, {0, 1}}, 4,
         {{0, 1, 2, 3}, {1, 0, 2, 3}, {2, 1, 0, 3}, {3, 2, 1, 0}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lists_of(neighborhoods(rows(c.weights), c.t)), c.lists) << c.name;
    }
}

TEST(MoeadNeighborhoods, OneThreadAndManyAgreeWithTheFullSort) {
    const Weights w = spread(20, 3);  // 231 vectors, many equal distances
    const std::size_t n = w.count();
    Neighborhoods one;
    {
        parallel::ThreadLimit single(1);
        one = neighborhoods(w, 7);
    }
    const Neighborhoods many = neighborhoods(w, 7);
    EXPECT_EQ(one, many);
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<std::uint32_t> all(n);
        for (std::size_t j = 0; j < n; ++j) all[j] = static_cast<std::uint32_t>(j);
        auto d = [&](std::uint32_t j) {
            double s = 0;
            for (std::size_t k = 0; k < 3; ++k) s += (w[i][k] - w[j][k]) * (w[i][k] - w[j][k]);
            return s;
        };
        std::stable_sort(all.begin(), all.end(), [&](std::uint32_t a, std::uint32_t b) {
            if (d(a) != d(b)) return d(a) < d(b);
            return a == i && b != i;
        });
        EXPECT_EQ(std::vector<std::uint32_t>(many[i].begin(), many[i].end()),
                  std::vector<std::uint32_t>(all.begin(), all.begin() + 7))
            << i;
    }
}

TEST(MoeadNeighborhoods, ACancelledBuildStopsAndGivesNoRecord) {
    std::atomic<bool> cancel{true};
    auto r = builder(spread(50)).seed(1).build(&cancel);
    ASSERT_FALSE(r);
    cancel = false;
    EXPECT_TRUE(builder(spread(50)).seed(1).build(&cancel));
}

// ---- decomposition value and ideal point -----------------------------------------------------

TEST(MoeadValue, WorkedExamplesAndEdges) {
    const std::vector<Objective> mm = {Min, Min};
    const Decomposition tch{}, pbi{5.0}, pbi0{0.0};
    const std::vector<double> half = {0.5, 0.5}, zero = {0, 0};
    struct Case {
        const char* name;
        Scores s;
        std::vector<double> w, z;
        Decomposition d;
        std::vector<Objective> senses;
        double want;
    };
    const std::vector<Case> cases = {
        {"Tchebycheff", sc({1, 3}), half, zero, tch, mm, 1.5},
        {"PBI theta 5", sc({1, 3}), half, zero, pbi, mm, 9.899494936611665},
        {"Tchebycheff at the ideal", sc({2, -1}), half, {2, -1}, tch, mm, 0.0},
        {"PBI at the ideal", sc({2, -1}), half, {2, -1}, pbi, mm, 0.0},
        {"a maximised objective", sc({5, 0}), {1, 0}, {-7, 0}, tch, {Max, Min}, 2.0},
        {"Tchebycheff all NaN", failed(), half, zero, tch, mm, -inf},
        {"a zero weight skips an infinite distance", sc({inf, 1}), {0, 1}, zero, tch, mm, 1.0},
        {"Tchebycheff with the ideal at +inf", sc({1, 1}), half, {inf, inf}, tch, mm, inf},
        {"PBI theta 0 is d1", sc({1, 3}), half, zero, pbi0, mm, 2.0 / std::sqrt(0.5)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(value(c.s, c.w, c.z, c.d, c.senses), c.want) << c.name;
    }
    // The intermediate values of the worked example, bit for bit.
    const double norm = std::sqrt(0.5 * 0.5 + 0.5 * 0.5);
    const double d1 = (0.5 * 1 + 0.5 * 3) / norm;
    EXPECT_EQ(d1, 2.82842712474619);
    EXPECT_EQ(1 - (d1 * 0.5) / norm, -0.9999999999999998);
    EXPECT_TRUE(std::isnan(value(failed(), half, zero, pbi, mm)));
    const std::vector<double> far = {inf, inf}, up = {0, 1};
    EXPECT_TRUE(std::isnan(value(sc({1, 1}), half, far, pbi, mm)));
    // theta 0 with an infinite distance from the direction: 0 * inf.
    EXPECT_TRUE(std::isnan(value(sc({inf, 0}), up, zero, pbi0, mm)));
}

TEST(MoeadValue, IdealPoint) {
    std::vector<double> z = {inf, inf};
    const std::vector<Objective> mx = {Min, Max};
    update_ideal(z, std::vector<Scores>{failed(), sc({-5, -5}, 0.5), sc({3, 4}), sc({1, 2})}, mx);
    EXPECT_EQ(z, (std::vector<double>{1, -4}));
    update_ideal(z, std::vector<Scores>{sc({2, inf})}, mx);
    EXPECT_EQ(z, (std::vector<double>{1, -inf}));
    update_ideal(z, std::vector<Scores>{sc({-0.0, 0})}, mx);
    EXPECT_EQ(z[0], 0.0);
}

// ---- the builder -----------------------------------------------------------------------------

TEST(MoeadBuilder, MessagesInTheirOrder) {
    struct Case {
        const char* name;
        std::function<Result<Algo>()> build;
        std::string text;
    };
    auto genomes = [](std::vector<std::size_t> lengths) {
        std::vector<Reals> out;
        for (std::size_t n : lengths) out.emplace_back(std::vector<double>(n, 0.5));
        return out;
    };
    auto make = [](Builder b) { return std::move(b).build(); };
    const std::vector<Case> cases = {
        {"no weights", [&] { return make(builder(rows({})).neighbors(0)); },
         "invalid setting `weights`: MOEA/D needs at least 2 weight vectors, got 0"},
        {"one weight vector", [&] { return make(builder(rows({{1, 0}})).max_replacements(0)); },
         "invalid setting `weights`: MOEA/D needs at least 2 weight vectors, got 1"},
        {"all zero", [&] { return make(builder(rows({{0, 0}, {1, 0}})).neighbors(1)); },
         "invalid setting `weights`: must be non-negative, finite and not all 0, got [0.0, 0.0]"},
        {"negative zero only", [&] { return make(builder(rows({{1, 0}, {-0.0, 0.0}}))); },
         "invalid setting `weights`: must be non-negative, finite and not all 0, got [-0.0, 0.0]"},
        {"a negative component, three objectives",
         [&] { return make(builder(rows({{0, -1, 0.5}, {1, 0, 0}}))); },
         "invalid setting `weights`: must be non-negative, finite and not all 0, got [0.0, -1.0, "
         "0.5]"},
        {"NaN beside a positive one", [&] { return make(builder(rows({{1, 0}, {nan, 1}}))); },
         "invalid setting `weights`: must be non-negative, finite and not all 0, got [NaN, 1.0]"},
        {"infinity, before a subnormal vector",
         [&] { return make(builder(rows({{5e-324, 0}, {1, inf}}))); },
         "invalid setting `weights`: must be non-negative, finite and not all 0, got [1.0, inf]"},
        {"subnormal only",
         [&] { return make(builder(rows({{1e-5, 1}, {5e-324, 0}}))); },
         "invalid setting `weights`: must give a direction: the sum of the squared components "
         "underflows or overflows, got [5e-324, 0.0]"},
        {"squares that underflow", [&] { return make(builder(rows({{1e-170, 1e-170}, {1, 0}}))); },
         "invalid setting `weights`: must give a direction: the sum of the squared components "
         "underflows or overflows, got [1e-170, 1e-170]"},
        {"squares that overflow", [&] { return make(builder(rows({{1, 0}, {1e200, 1e200}}))); },
         "invalid setting `weights`: must give a direction: the sum of the squared components "
         "underflows or overflows, got [1e200, 1e200]"},
        {"neighbors 1", [&] { return make(builder(spread(4)).neighbors(1).neighbor_mating(2)); },
         "invalid setting `neighbors`: at least 2, got 1"},
        {"neighbors 0", [&] { return make(builder(spread(4)).neighbors(0)); },
         "invalid setting `neighbors`: at least 2, got 0"},
        {"neighbor_mating 1.5", [&] { return make(builder(spread(4)).neighbor_mating(1.5)); },
         "invalid setting `neighbor_mating`: must be between 0 and 1, got 1.5"},
        {"neighbor_mating just above 1",
         [&] { return make(builder(spread(4)).neighbor_mating(1.0000001)); },
         "invalid setting `neighbor_mating`: must be between 0 and 1, got 1.0000001"},
        {"neighbor_mating NaN", [&] { return make(builder(spread(4)).neighbor_mating(nan)); },
         "invalid setting `neighbor_mating`: must be between 0 and 1, got NaN"},
        {"max_replacements 0", [&] { return make(builder(spread(4)).max_replacements(0).theta(-1)); },
         "invalid setting `max_replacements`: must be at least 1"},
        {"theta -1", [&] { return make(builder(spread(4)).theta(-1).crossover_rate(5)); },
         "invalid setting `theta`: must be 0 or more and finite, got -1"},
        {"theta -0.5", [&] { return make(builder(spread(4)).theta(-0.5)); },
         "invalid setting `theta`: must be 0 or more and finite, got -0.5"},
        {"theta inf", [&] { return make(builder(spread(4)).theta(inf)); },
         "invalid setting `theta`: must be 0 or more and finite, got inf"},
        {"crossover rate 1.5 before too many genomes",
         [&] {
             return make(builder(spread(2)).crossover_rate(1.5).initial_genomes(genomes({5, 5, 5})));
         },
         "invalid setting `crossover_rate`: must be between 0 and 1, got 1.5"},
        {"both rates 0", [&] { return make(builder(spread(4)).crossover_rate(0).mutation_rate(0)); },
         "invalid setting `mutation_rate`: crossover_rate and mutation_rate are both 0, so every "
         "child would be a copy of a parent"},
        {"no crossover, mutation rate 0",
         [&] { return make(builder(spread(4), 5, op::NoCrossover{}).mutation_rate(0)); },
         "invalid setting `mutation_rate`: mutation_rate is 0 and the crossover doesn't recombine "
         "(NoCrossover), so every child would be a copy of a parent"},
        {"one genome too many, none validated",
         [&] { return make(builder(spread(2)).initial_genomes(genomes({1, 1, 1}))); },
         "invalid setting `initial_genomes`: at most the 2 weight vectors, got 3"},
        {"the second genome short",
         [&] { return make(builder(spread(4)).initial_genomes(genomes({5, 4, 9}))); },
         "invalid genome: expected 5 genes, got 4"},
    };
    for (const auto& c : cases) {
        auto r = c.build();
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().text(), c.text) << c.name;
    }
    // Accepted edges.
    EXPECT_TRUE(builder(rows({{1, -0.0}, {0, 1}})).build());
    EXPECT_TRUE(builder(rows({{1e-5, 0}, {0, 1}})).build());
    EXPECT_TRUE(builder(spread(10)).neighbors(50).build());
    for (double p : {0.0, 1.0}) EXPECT_TRUE(builder(spread(4)).neighbor_mating(p).build());
    for (double t : {0.0, -0.0}) EXPECT_TRUE(builder(spread(4)).theta(t).build());
    EXPECT_TRUE(builder(spread(4)).crossover_rate(0.5).mutation_rate(0).build());
    EXPECT_TRUE(de_builder(spread(4)).mutation_rate(0).build());
    EXPECT_FALSE(de_builder(spread(4)).crossover_rate(0).mutation_rate(0).build());
}

TEST(MoeadBuilder, FreshRecord) {
    std::vector<Reals> given = {Reals({0.1, 0.2, 0.3, 0.4, 0.5})};
    auto a = *builder(spread(6)).seed(3).initial_genomes(given).neighbors(4).build();
    const State& s = a.state();
    EXPECT_EQ(s.population.size(), 6u);
    EXPECT_EQ(s.population[0].genome, given[0]);
    EXPECT_EQ(s.neighborhoods.width, 4u);
    EXPECT_EQ(s.seed, 3u);
    EXPECT_EQ(s.neighbor_mating, 0.9);
    EXPECT_EQ(s.max_replacements, 2u);
    EXPECT_FALSE(s.decomposition.theta);
    EXPECT_FALSE(s.variation.eliminate_duplicates);
    EXPECT_EQ(s.variation.crossover_chance, rng::Chance(1.0));
    EXPECT_EQ(s.ideal[0], inf);
    // The stream has made the draws of the five random genomes only.
    StreamRng r = StreamRng::seed_from_u64(3);
    for (int i = 0; i < 5; ++i) (void)unit(5).random_genome(r);
    EXPECT_EQ(s.rng, r);
    // N given genomes: no draw at all.
    std::vector<Reals> two = {Reals({0, 0, 0, 0, 0}), Reals({1, 1, 1, 1, 1})};
    auto b = *builder(spread(2)).seed(3).initial_genomes(two).build();
    EXPECT_EQ(b.state().rng, StreamRng::seed_from_u64(3));
    EXPECT_EQ(lists_of(b.state().neighborhoods), (std::vector<std::vector<std::uint32_t>>{{0, 1}, {1, 0}}));
    // Without a seed the drawn one is kept.
    auto c = *builder(spread(3)).build();
    auto d = *builder(spread(3)).seed(c.state().seed).build();
    EXPECT_EQ(encode(c), encode(d));
}

TEST(MoeadBuilder, FromSettings) {
    config::algorithm::Moead s;
    s.neighbors = 3;
    s.neighbor_mating = 0.5;
    s.max_replacements = 4;
    s.decomposition = config::Decomposition(config::decomposition::Pbi{5.0});
    s.seed = 9;
    s.variation.crossover_rate = 0.75;
    s.variation.mutation_rate = 0.25;
    std::vector<Objective> mm = {Min, Min};
    auto a = *from_settings(s, spread(5), unit(3), sbx(), pm(0.3), mm).build();
    EXPECT_EQ(a.state().neighborhoods.width, 3u);
    EXPECT_EQ(a.state().neighbor_mating, 0.5);
    EXPECT_EQ(a.state().max_replacements, 4u);
    EXPECT_EQ(a.state().decomposition.theta, 5.0);
    EXPECT_EQ(a.state().seed, 9u);
    EXPECT_EQ(a.state().variation.crossover_chance, rng::Chance(0.75));
    EXPECT_EQ(a.state().variation.mutation_chance, rng::Chance(0.25));
    config::algorithm::Moead plain;
    plain.decomposition = config::Decomposition(config::decomposition::Tchebycheff{});
    auto b = *from_settings(plain, spread(30), unit(3), sbx(), pm(0.3), mm).build();
    EXPECT_EQ(b.state().neighborhoods.width, 20u);
    EXPECT_FALSE(b.state().decomposition.theta);
    EXPECT_EQ(b.state().variation.crossover_chance, rng::Chance(1.0));
}

TEST(MoeadBuilder, EveryGenomeKindBuildsAndSteps) {
    auto go = [](auto b, auto score) {
        auto a = *std::move(b).seed(5).build();
        for (int g = 0; g < 4; ++g) {
            auto c = a.ask();
            std::vector<Scores> s;
            for (std::size_t p = 0; p < c.size(); ++p) s.push_back(score(c.genome(p)));
            ASSERT_TRUE(a.tell(s));
        }
        EXPECT_EQ(a.generation(), 3u);
        EXPECT_EQ(a.population().size(), 6u);
        EXPECT_FALSE(a.front().empty());
        const auto bytes = serial::encode(a);
        auto back = multi_check::decode<std::remove_cvref_t<decltype(a)>>(bytes, a.objectives());
        ASSERT_TRUE(back);
        EXPECT_EQ(serial::encode(*back), bytes);
    };
    using namespace genome;
    const std::vector<Objective> senses = {Min, Max, Min};
    const std::vector<Objective> mm = {Min, Min};
    go(MoeadBuilder<integer::Integer, op::ListCrossover, op::mutate::UniformMutation>(
           spread(2, 3), *integer::Integer::uniform(4, {-3, 3}),
           op::ListCrossover(op::crossover::PointCrossover{1}),
           op::mutate::UniformMutation{*op::mutate::Mode::per_gene("rate", 0.3)}, senses),
       [](const integer::Integers& g) {
           return sc({double(g.genes[0]), double(g.genes[1]), double(g.genes[2] - g.genes[3])});
       });
    go(MoeadBuilder<binary::Binary, op::ListCrossover, op::mutate::BitFlip>(
           spread(6), *binary::Binary::make(9), op::ListCrossover(op::NoCrossover{}),
           op::mutate::BitFlip{*op::mutate::Mode::per_gene("rate", 0.2)}, mm),
       [](const binary::Bits& g) {
           double ones = 0;
           for (std::size_t i = 0; i < g.len(); ++i) ones += g.get(i) ? 1 : 0;
           return sc({ones, 9 - ones});
       });
    go(MoeadBuilder<permutation::Permutation, op::OrderCrossovers, op::OrderMutation>(
           spread(6), *permutation::Permutation::make(6),
           op::OrderCrossovers(op::permutation::OrderCrossover{}),
           op::OrderMutation(op::permutation::InversionMutation{}), mm),
       [](const permutation::Order& g) { return sc({double(g[0]), double(g[5])}); });
    go(de_builder(spread(6)).theta(5.0), [](const Reals& g) {
        return multi_check::problem(g.genes, 2);
    });
}

// ---- the differential-evolution child --------------------------------------------------------

TEST(MoeadDe, SettingsAndMessages) {
    struct Case {
        double f, cr;
        const char* text;
    };
    const std::vector<Case> refused = {
        {0, 0.5, "invalid setting `f`: must be greater than 0 and at most 2, got 0"},
        {2.5, 0.5, "invalid setting `f`: must be greater than 0 and at most 2, got 2.5"},
        {2.0000001, 0.5, "invalid setting `f`: must be greater than 0 and at most 2, got 2.0000001"},
        {-1, 0.5, "invalid setting `f`: must be greater than 0 and at most 2, got -1"},
        {nan, 0.5, "invalid setting `f`: must be greater than 0 and at most 2, got NaN"},
        {0, 5, "invalid setting `f`: must be greater than 0 and at most 2, got 0"},
        {1, 1.2, "invalid setting `cr`: must be between 0 and 1, got 1.2"},
        {1, nan, "invalid setting `cr`: must be between 0 and 1, got NaN"},
        {1, -0.1, "invalid setting `cr`: must be between 0 and 1, got -0.1"},
    };
    for (const auto& c : refused) {
        auto r = DifferentialEvolutionCrossover::make(c.f, c.cr);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().text(), c.text);
    }
    for (double cr : {0.0, 1.0, 0.5, 0.3, 0.7}) {
        auto x = DifferentialEvolutionCrossover::make(2, cr);
        ASSERT_TRUE(x) << cr;
        EXPECT_EQ(x->cr_chance(), rng::Chance(cr));
        EXPECT_EQ(x->repair(), Repair::bounce);
        EXPECT_TRUE(x->recombines());
    }
    EXPECT_EQ(DifferentialEvolutionCrossover::make(0.5, 0.5)->cr_chance().kind(),
              rng::Chance::Kind::half);
    EXPECT_EQ(DifferentialEvolutionCrossover::make(0.5, 0.3)->cr_chance().kind(),
              rng::Chance::Kind::geometric);
    EXPECT_EQ(DifferentialEvolutionCrossover::make(0.5, 0.7)->cr_chance().kind(),
              rng::Chance::Kind::threshold);
}

TEST(MoeadDe, OneGene) {
    const genome::real::Range r{0.0, 1.0};
    struct Case {
        const char* name;
        double x, p1, p2, f;
        genome::real::Range range;
        Repair repair;
        int draws;
        std::function<double(double)> want;  // from U
    };
    const std::vector<Case> cases = {
        {"inside", 0.5, 0.6, 0.4, 1.0, r, Repair::bounce, 0, [](double) { return 0.7; }},
        {"exactly hi", 0.5, 1.0, 0.5, 1.0, r, Repair::bounce, 0, [](double) { return 1.0; }},
        {"exactly lo", 0.5, 0.0, 0.5, 1.0, r, Repair::bounce, 0, [](double) { return 0.0; }},
        {"above, bounce", 0.75, 1.0, 0.0, 2.0, r, Repair::bounce, 1,
         [](double u) { return 1.0 - (1.0 - 0.75) * u; }},
        {"below, bounce", 0.25, 0.0, 1.0, 2.0, r, Repair::bounce, 1,
         [](double u) { return (0.25 - 0.0) * u + 0.0; }},
        {"above, random", 0.75, 1.0, 0.0, 2.0, r, Repair::random, 1,
         [](double u) { return (1.0 - 0.0) * u + 0.0; }},
        {"a single point", 0.5, 0.5, 0.25, 1.0, {0.5, 0.5}, Repair::bounce, 1,
         [](double) { return 0.5; }},
        {"a single point, random", 0.5, 0.5, 0.25, 1.0, {0.5, 0.5}, Repair::random, 1,
         [](double) { return 0.5; }},
        {"an overflowing step", 0.5, 1e308, -1e308, 2.0, {-1e308, 1e308}, Repair::bounce, 1,
         [](double u) { return 1e308 - (1e308 - 0.5) * u; }},
    };
    for (const auto& c : cases) {
        StreamRng a = StreamRng::seed_from_u64(4), b = StreamRng::seed_from_u64(4);
        const double got = de_gene(c.x, c.p1, c.p2, c.f, c.range, c.repair, a);
        double u = 0;
        for (int i = 0; i < c.draws; ++i) u = b.u53();
        EXPECT_EQ(got, c.want(u)) << c.name;
        EXPECT_EQ(a, b) << c.name;
    }
    // Equal parents turn -0.0 into +0.0.
    StreamRng a = StreamRng::seed_from_u64(1);
    EXPECT_FALSE(std::signbit(de_gene(-0.0, 0.3, 0.3, 1.0, {-1, 1}, Repair::bounce, a)));
}

TEST(MoeadDe, TheChildAndItsDraws) {
    const Real rep = unit(4);
    const Reals x({0.5, 0.5, 0.5, 0.5}), p1({0.6, 1.0, 0.6, 0.6}), p2({0.5, 0.0, 0.5, 0.5});
    multi::breed::Spares<Reals> spares;
    // Not crossing: a copy, no draw.
    auto de = *DifferentialEvolutionCrossover::make(1.0, 1.0);
    StreamRng r = StreamRng::seed_from_u64(2);
    const StreamRng start = r;
    EXPECT_EQ(de.child(rep, x, p1, p2, false, spares, r), x);
    EXPECT_EQ(r, start);
    // cr 1: every gene, one draw for the repaired gene 1 only.
    Reals c = de.child(rep, x, p1, p2, true, spares, r);
    StreamRng want = start;
    const double u = want.u53();
    EXPECT_EQ(c, Reals({0.5 + 1.0 * (0.6 - 0.5), 1.0 - (1.0 - 0.5) * u, 0.5 + 1.0 * (0.6 - 0.5),
                        0.5 + 1.0 * (0.6 - 0.5)}));
    EXPECT_EQ(r, want);
    // cr 0: crossing changes nothing and draws nothing.
    auto none = *DifferentialEvolutionCrossover::make(1.0, 0.0);
    r = start;
    EXPECT_EQ(none.child(rep, x, p1, p2, true, spares, r), x);
    EXPECT_EQ(r, start);
}

// ---- the replacement walk --------------------------------------------------------------------

struct WalkCase {
    Weights weights = rows({{1, 0}, {0, 1}});
    Neighborhoods nb;
    Decomposition d;
    std::vector<double> ideal = {0, 0};
    std::vector<bool> from_population;
    std::uint64_t max_replacements = 2;
    std::vector<Objective> senses = {Min, Min};

    std::vector<std::size_t> walk(std::span<const Scores> children, std::span<const Scores> slots,
                                  StreamRng& rng) {
        if (nb.count() == 0) nb = neighborhoods(weights, std::min<std::size_t>(weights.count(), 3));
        const Walk w{weights, nb, d, senses, ideal, from_population, max_replacements};
        std::vector<std::size_t> index;
        Scratch x;
        replace(w, children, slots, rng, index, x);
        return x.last;
    }
};

TEST(MoeadWalk, Rules) {
    constexpr std::size_t no = none;
    struct Case {
        const char* name;
        std::vector<Scores> children, slots;
        std::vector<std::size_t> last;
    };
    // Two subproblems (1, 0) and (0, 1); each child may take both slots.
    const std::vector<Case> cases = {
        {"a failed child takes nothing", {failed(), failed()}, {sc({1, 1}), sc({1, 1})}, {no, no}},
        {"a failed slot goes to any valid child", {sc({9, 9}, 3), failed()}, {failed(), failed()},
         {0, 0}},
        {"smaller violation wins", {sc({9, 9}, 1), failed()}, {sc({0, 0}, 2), sc({0, 0}, 1)},
         {0, no}},
        {"equal values keep the member", {sc({1, 1}), sc({1, 1})}, {sc({1, 1}), sc({1, 1})},
         {no, no}},
        {"better on the slot's own subproblem", {sc({0.5, 3}), failed()}, {sc({1, 1}), sc({1, 1})},
         {0, no}},
        {"equal positive violations compare values", {sc({0.5, 0.5}, 2), failed()},
         {sc({1, 1}, 2), sc({0.7, 0.4}, 2)}, {0, no}},
    };
    for (const auto& c : cases) {
        WalkCase w;
        StreamRng r = StreamRng::seed_from_u64(1);
        EXPECT_EQ(w.walk(c.children, c.slots, r), c.last) << c.name;
        // One draw for the offer order and one per neighbourhood shuffle.
        StreamRng want = StreamRng::seed_from_u64(1);
        for (int i = 0; i < 3; ++i) (void)want.below(2);
        EXPECT_EQ(r, want) << c.name;
    }
}

TEST(MoeadWalk, LimitsAndOvertaking) {
    // Three identical subproblems: the better child of the later offer wins all.
    WalkCase w;
    w.weights = rows({{0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}});
    w.max_replacements = 3;
    const std::vector<Scores> slots(3, sc({1, 1}));
    StreamRng r = StreamRng::seed_from_u64(3);
    std::vector<std::size_t> last = w.walk(std::vector<Scores>{sc({0.5, 0.5}), sc({0.2, 0.2}),
                                                               failed()},
                                           slots, r);
    EXPECT_EQ(last, (std::vector<std::size_t>{1, 1, 1}));
    // One replacement each: at most one slot per child.
    w.max_replacements = 1;
    r = StreamRng::seed_from_u64(3);
    last = w.walk(std::vector<Scores>{sc({0.5, 0.5}), failed(), failed()}, slots, r);
    EXPECT_EQ(std::count(last.begin(), last.end(), 0u), 1);
}

TEST(MoeadWalk, WholePopulationDrawsLazily) {
    // Child 0 wins its first slot and stops (max 1): one draw; failed
    // children walk every slot: bounds 3, 2, 1.
    WalkCase w;
    w.weights = spread(3);
    w.max_replacements = 1;
    w.from_population = {true, true, true};
    const std::vector<Scores> slots(3, sc({1, 1}, 1));
    const std::vector<Scores> children = {sc({1, 1}), failed(), failed()};
    StreamRng r = StreamRng::seed_from_u64(8);
    const auto last = w.walk(children, slots, r);
    EXPECT_EQ(std::count(last.begin(), last.end(), 0u), 1);
    StreamRng want = StreamRng::seed_from_u64(8);
    std::vector<std::size_t> order = {0, 1, 2};
    want.shuffle(std::span<std::size_t>(order));
    for (std::size_t c : order) {
        if (c == 0) {
            (void)want.below(3);
        } else {
            for (std::size_t b : {3, 2, 1}) (void)want.below(b);
        }
    }
    EXPECT_EQ(r, want);
}

// ---- the generation step ---------------------------------------------------------------------

TEST(MoeadStep, Protocol) {
    Algo a = built(6, 11);
    auto t = a.tell({});
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().text(), "`tell` was called without a preceding `ask`");
    const StreamRng before = a.state().rng;
    auto c = a.ask();
    EXPECT_EQ(c.indices().size(), 6u);
    auto again = a.ask();
    EXPECT_EQ(again.indices().size(), 6u);
    EXPECT_EQ(a.state().rng, before);
    std::vector<Scores> five(5, sc({1, 1}));
    auto wrong = a.tell(five);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().text(), "expected 6 fitness values, got 5");
    std::vector<Scores> s;
    for (std::size_t i = 0; i < 6; ++i) s.push_back(sc({double(i), 5.0 - double(i)}));
    ASSERT_TRUE(a.tell(s));
    EXPECT_EQ(a.state().rng, before);
    EXPECT_EQ(a.generation(), 0u);
    EXPECT_EQ(a.evaluations(), 6u);
    EXPECT_EQ(a.last_improvement(), 0u);
    EXPECT_EQ(a.state().ideal[0], 0.0);
    EXPECT_EQ(a.state().ideal[1], 0.0);
    EXPECT_EQ(a.front().size(), 6u);
    EXPECT_FALSE(a.tell(s));
    // A later ask: N children, pending those without scores.
    auto k = a.ask();
    EXPECT_EQ(k.size(), 6u);
    EXPECT_TRUE(a.state().from_population.empty());
    for (std::size_t p : k.indices()) EXPECT_FALSE(a.state().children[p].fitness);
}

// The children of one later ask, made again by hand from a copy of the
// stream: the mating pool, the pair, the order coin, the crossover chance,
// the child operation, the mutation chance and the mutation, subproblem by
// subproblem.
template <class A>
void expect_replayed_ask(A& a) {
    const auto s = a.state();
    StreamRng r = s.rng;
    const std::size_t n = s.population.size();
    const auto& v = s.variation;
    multi::breed::Spares<Reals> spares;
    std::vector<Reals> want;
    std::vector<bool> whole;
    for (std::size_t i = 0; i < n; ++i) {
        const auto list = s.neighborhoods[i];
        const bool near = list.size() > 1 && s.neighbor_chance.test(r);
        auto [first, second] = r.sample_pair(near ? list.size() : n);
        if (near) first = list[first], second = list[second];
        if (r.coin()) std::swap(first, second);
        const bool crosses = v.crossover_chance.test(r);
        Reals g = v.crossover.child(v.representation, s.population[i].genome,
                                    s.population[first].genome, s.population[second].genome,
                                    crosses, spares, r);
        if (v.mutation_chance.test(r)) v.mutation.mutate(v.representation, g, r);
        want.push_back(std::move(g));
        whole.push_back(!near);
    }
    a.ask();
    ASSERT_EQ(a.state().children.size(), n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(a.state().children[i].genome, want[i]) << i;
    EXPECT_EQ(a.state().rng, r);
    if constexpr (A::de) {
        EXPECT_EQ(a.state().from_population, whole);
    } else {
        EXPECT_TRUE(a.state().from_population.empty());
    }
}

TEST(MoeadStep, TheDrawsOfAnAsk) {
    for (double p : {0.0, 0.9, 1.0}) {
        for (double rate : {0.0, 0.5, 1.0}) {
            Algo a = *builder(spread(7)).neighbors(3).neighbor_mating(p).crossover_rate(rate)
                          .seed(6).build();
            multi_check::step(a);
            expect_replayed_ask(a);
            DeAlgo d = *de_builder(spread(7), 0.9, 0.3).neighbors(3).neighbor_mating(p)
                            .crossover_rate(rate).mutation_rate(0.5).seed(6).build();
            multi_check::step(d);
            expect_replayed_ask(d);
        }
    }
    // Two subproblems: the mates are the own member and the other.
    Algo two = *builder(spread(2)).seed(1).build();
    multi_check::step(two);
    expect_replayed_ask(two);
}

TEST(MoeadStep, AllChildrenFailed) {
    Algo a = built(5, 2);
    multi_check::step(a);
    const auto before = a.state().population.individuals;
    const auto front = a.state().front;
    auto c = a.ask();
    ASSERT_TRUE(a.tell(std::vector<Scores>(c.indices().size(), failed())));
    EXPECT_EQ(a.generation(), 1u);
    EXPECT_EQ(a.last_improvement(), 0u);
    ASSERT_EQ(a.state().front.size(), front.size());
    for (std::size_t i = 0; i < front.size(); ++i) {
        EXPECT_EQ(a.state().front[i].genome, front[i].genome);
    }
    EXPECT_EQ(a.state().discarded.size(), 5u);
    EXPECT_TRUE(a.state().children.empty());
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(a.state().population[i].genome, before[i].genome);
        EXPECT_EQ(a.state().population[i].age, before[i].age + 1);
    }
    // The discarded go to the spares at the next tell.
    multi_check::step(a);
    EXPECT_GE(a.spares().size(), 5u);
}

TEST(MoeadStep, NeighbourMatingAndDeRecordsItsPool) {
    for (double p : {0.0, 1.0}) {
        auto a = *de_builder(spread(8)).neighbor_mating(p).seed(4).build();
        multi_check::step(a);
        a.ask();
        EXPECT_EQ(a.state().from_population, std::vector<bool>(8, p == 0.0)) << p;
    }
    // A DE child with cr 0 and no mutation is its own member and inherits its scores.
    auto a = *de_builder(spread(4), 0.5, 0.0).mutation_rate(0).seed(1).build();
    multi_check::step(a);
    auto c = a.ask();
    EXPECT_TRUE(c.indices().empty());
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(a.state().children[i].genome, a.state().population[i].genome);
        EXPECT_EQ(a.state().children[i].fitness, a.state().population[i].fitness);
    }
    ASSERT_TRUE(a.tell({}));
    EXPECT_EQ(a.generation(), 1u);
}

TEST(MoeadStep, AgeSaturates) {
    Algo a = built(3, 5);
    multi_check::step(a);
    State s = a.state();
    for (auto& m : s.population.individuals) m.age = 4294967295u;
    Algo b = *decode(encode_state(s));
    auto c = b.ask();
    ASSERT_TRUE(b.tell(std::vector<Scores>(c.indices().size(), failed())));
    for (const auto& m : b.population()) EXPECT_EQ(m.age, 4294967295u);
}

// ---- runs ------------------------------------------------------------------------------------

TEST(MoeadRun, SameResultWithOneThreadAndMany) {
    for (std::size_t m : {2u, 3u}) {
        auto make = [&] {
            return std::make_unique<Algo>(
                *builder(m == 2 ? spread(30) : spread(6, 3), 12).seed(7).theta(m == 3 ? std::optional<double>(5.0) : std::nullopt).build());
        };
        multi_check::RunResult many = run(make(), 30);
        multi_check::RunResult one;
        {
            parallel::ThreadLimit single(1);
            one = run(make(), 30);
        }
        EXPECT_EQ(hex(one.state), hex(many.state)) << m;
        EXPECT_EQ(one.front, many.front);
        EXPECT_GE(many.front.size(), 5u);
    }
    auto de = [] { return std::make_unique<DeAlgo>(*de_builder(spread(20)).seed(3).build()); };
    multi_check::RunResult many = run(de(), 20);
    parallel::ThreadLimit single(1);
    EXPECT_EQ(hex(run(de(), 20).state), hex(many.state));
}

TEST(MoeadRun, ZdtFrontApproachesTheTrueOne) {
    for (int kind = 0; kind < 2; ++kind) {
        multi_check::RunResult r =
            kind == 0 ? run(std::make_unique<Algo>(*builder(spread(50), 30).seed(1).build()), 200)
                      : run(std::make_unique<DeAlgo>(*de_builder(spread(50), 0.5, 1.0, 30)
                                                          .seed(1)
                                                          .build()),
                            200);
        std::vector<double> gs;
        for (const auto& f : r.front) {
            double g = 0.0;
            for (std::size_t i = 1; i < f.genes.size(); ++i) g += f.genes[i];
            gs.push_back(9.0 * g / 29.0);
        }
        std::sort(gs.begin(), gs.end());
        // The extreme subproblems care for one objective only; the rest
        // converge, the differential-evolution step more slowly.
        EXPECT_LT(gs[gs.size() * 9 / 10], kind == 0 ? 0.1 : 0.5) << kind;
        EXPECT_GE(r.front.size(), 25u) << kind;
    }
}

// ---- the saved state -------------------------------------------------------------------------

TEST(MoeadSaved, ExactBytes) {
    Algo fresh = *builder(rows({{1, 0}, {0.75, 0.25}, {0.5, 0.5}, {0.25, 0.75}, {0, 1}}), 3)
                      .neighbors(3)
                      .seed(42)
                      .build();
    const Bytes b = encode(fresh);
    EXPECT_EQ(hex(Bytes(b.end() - 26, b.end())),
              "00 00 00 00 00 00 00 00 00 00 00 F0 7F 00 00 00 00 00 00 F0 7F 00 00 00 00 00");
    const std::size_t v = serial::encode(fresh.state().variation).size();
    // senses, then five weight vectors of 16 bytes.
    EXPECT_EQ(hex(Bytes(b.begin() + v, b.begin() + v + 3)), "01 01 05");
    const std::size_t after_weights = v + 3 + 80;
    // The five lists, 0.9, then the chance's index (threshold, 3).
    EXPECT_EQ(hex(Bytes(b.begin() + after_weights, b.begin() + after_weights + 30)),
              "05 03 00 01 02 03 01 00 02 03 02 01 03 03 03 02 04 03 04 03 02 CD CC CC CC CC CC EC "
              "3F 03");
    const Bytes tail = serial::encode(fresh.state().max_replacements);
    EXPECT_EQ(hex(tail), "02");
    Decomposition tch{}, pbi{5.0};
    EXPECT_EQ(hex(serial::encode(tch)), "00");
    EXPECT_EQ(hex(serial::encode(pbi)), "01 00 00 00 00 00 00 14 40");
    Algo mixed = *Builder(spread(3), unit(2), sbx(), pm(0.5), std::vector<Objective>{Min, Max})
                      .seed(1)
                      .build();
    const Bytes mb = encode(mixed);
    const std::size_t mv = serial::encode(mixed.state().variation).size();
    EXPECT_EQ(hex(Bytes(mb.begin() + mv, mb.begin() + mv + 2)), "01 00");
    // After the first tell: flags 01 00, generation 0, evaluations 5, last improvement 0.
    multi_check::step(fresh);
    const Bytes t = encode(fresh);
    EXPECT_EQ(hex(Bytes(t.end() - 5, t.end())), "01 00 00 05 00");
}

TEST(MoeadSaved, RoundTripAndResume) {
    for (int kind = 0; kind < 2; ++kind) {
        Algo a = *builder(spread(10), 4).seed(17).theta(kind == 1 ? std::optional<double>(5) : std::nullopt).build();
        for (int g = 0; g < 6; ++g) {
            Bytes b = encode(a);
            auto back = decode(b);
            ASSERT_TRUE(back) << g;
            EXPECT_EQ(hex(encode(*back)), hex(b));
            EXPECT_TRUE(back->spares().empty());
            EXPECT_TRUE(back->index_scratch().empty());
            EXPECT_TRUE(back->same_settings(a));
            multi_check::step(a);
        }
    }
    Algo unbroken = built(12, 5, 6);
    Algo copy = *decode(encode(unbroken));
    for (int g = 0; g < 8; ++g) {
        multi_check::step(unbroken);
        multi_check::step(copy);
        copy = *decode(encode(copy));
        ASSERT_EQ(hex(encode(copy)), hex(encode(unbroken))) << g;
    }
    // Saved while asked, before and after the first tell.
    for (int steps : {0, 2}) {
        DeAlgo asked = *de_builder(spread(8)).seed(9).build();
        for (int i = 0; i < steps; ++i) multi_check::step(asked);
        asked.ask();
        DeAlgo restored = *decode<DeAlgo>(encode(asked));
        EXPECT_EQ(restored.state().children, asked.state().children);
        EXPECT_EQ(restored.state().pending, asked.state().pending);
        EXPECT_EQ(restored.state().from_population, asked.state().from_population);
        const StreamRng before = restored.state().rng;
        restored.ask();
        EXPECT_EQ(restored.state().rng, before);
        multi_check::step(asked);
        multi_check::step(restored);
        EXPECT_EQ(hex(encode(restored)), hex(encode(asked)));
    }
    // Through the engine: a run resumed half way ends as the unbroken one.
    auto make = [] { return std::make_unique<DeAlgo>(*de_builder(spread(20), 0.5, 1.0, 8).seed(3).build()); };
    multi_check::RunResult whole = run(make(), 10);
    multi_check::RunResult half = run(make(), 5);
    multi_check::RunResult rest = run(std::make_unique<DeAlgo>(*decode<DeAlgo>(half.state)), 10);
    EXPECT_EQ(hex(rest.state), hex(whole.state));
    EXPECT_EQ(rest.front, whole.front);
    EXPECT_EQ(rest.evaluations, whole.evaluations);
    std::vector<std::vector<double>> r6;
    for (int i = 0; i < 6; ++i) {
        std::vector<double> w(6, 0.1);
        w[i] = 1;
        r6.push_back(w);
    }
    Algo a6 = *Builder(rows(r6), unit(6), sbx(), pm(0.3), std::vector<Objective>(6, Max)).seed(2).build();
    multi_check::step(a6);
    multi_check::step(a6);
    auto back6 = decode(encode(a6), 6);
    ASSERT_TRUE(back6);
    EXPECT_EQ(back6->objectives(), 6u);
    EXPECT_FALSE(decode(encode(built(6, 1)))->same_settings(*builder(spread(6)).neighbors(3).build()));
    EXPECT_TRUE(decode(encode(built(6, 1)))->same_settings(*builder(spread(6)).seed(8).build()));
}

TEST(MoeadSaved, EncodingErrors) {
    DeAlgo a = *de_builder(spread(5), 0.5, 0.5, 3).seed(8).theta(5.0).build();
    multi_check::step(a);
    multi_check::step(a);
    const Bytes b = encode(a);
    for (std::size_t n = 0; n < b.size(); ++n) {
        auto r = decode<DeAlgo>(Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), serial::DecodeError::EndOfData) << n;
    }
    const std::size_t v = serial::encode(a.state().variation).size();
    Bytes bad = b;
    bad[v] = 2;  // a sense
    EXPECT_EQ(decode<DeAlgo>(bad).error(), serial::DecodeError::Refused);
    // The decomposition index stands after weights, lists, 0.9, chance, max_replacements.
    const Bytes head = serial::encode(a.state().variation);
    Bytes prefix = head;
    {
        serial::Writer w(prefix);
        serial::write_all(w, a.state().senses, a.state().weights, a.state().neighborhoods,
                          a.state().neighbor_mating, a.state().neighbor_chance,
                          a.state().max_replacements);
    }
    const std::size_t d = prefix.size();
    ASSERT_EQ(b[d], 1);
    bad = b;
    bad[d] = 2;
    EXPECT_EQ(decode<DeAlgo>(bad).error(), serial::DecodeError::Refused);
    bad = b;
    bad[d] = 0x81;
    bad.insert(bad.begin() + static_cast<std::ptrdiff_t>(d) + 1, 0x00);
    auto longer = decode<DeAlgo>(bad);
    ASSERT_TRUE(longer);
    EXPECT_EQ(longer->state().decomposition.theta, 5.0);
    // The flags stand before the three counters (generation 2, evaluations, 0 or 2).
    const std::size_t flags = b.size() - 3 - 2;
    for (std::size_t at : {flags, flags + 1}) {
        bad = b;
        bad[at] = 2;
        EXPECT_EQ(decode<DeAlgo>(bad).error(), serial::DecodeError::BadBool) << at;
    }
    // A counter past its width.
    bad = b;
    bad.pop_back();
    for (int i = 0; i < 9; ++i) bad.push_back(0xFF);
    bad.push_back(0x02);
    EXPECT_EQ(decode<DeAlgo>(bad).error(), serial::DecodeError::BadVarint);
    // The DE record: F, CR, chance, then the repair index.
    const auto& x = a.state().variation.crossover;
    Bytes xb = serial::encode(x);
    ASSERT_EQ(xb.back(), 0);
    xb.back() = 2;
    serial::Reader xr(xb);
    EXPECT_EQ(serial::read<DifferentialEvolutionCrossover>(xr).error(), serial::DecodeError::Refused);
    auto five = DifferentialEvolutionCrossover::saved(5, 0.5, rng::Chance(0.5), Repair::random);
    Bytes fb = serial::encode(five);
    serial::Reader fr(fb);
    auto fback = serial::read<DifferentialEvolutionCrossover>(fr);
    ASSERT_TRUE(fback);
    EXPECT_EQ(fback->f(), 5);
    EXPECT_EQ(fback->repair(), Repair::random);
    // Varints of the weight count.
    for (auto [n, text] : std::vector<std::pair<std::uint64_t, const char*>>{
             {127, "7F"}, {128, "80 01"}, {300, "AC 02"}, {16777216, "80 80 80 08"}}) {
        Bytes vb;
        serial::Writer w(vb);
        w.index(n);
        EXPECT_EQ(hex(vb), text);
    }

    serial_check::WithObjectives two(2);
    serial_check::fuzz<DeAlgo>(b, 77, 3000);
    multi_check::damaged_copies_step(
        b, 5, [](const Bytes& d) { return decode<DeAlgo>(d); },
        [](auto& a) { multi_check::step(a); },
        [](const DeAlgo& a) { return a.state().weights.count(); });
}

TEST(MoeadSaved, CraftedStatesAreRefused) {
    Algo fresh = built(4, 1, 3);
    Algo stepped = built(4, 1, 3);
    multi_check::step(stepped);
    multi_check::step(stepped);
    Algo asked = built(4, 1, 3);
    multi_check::step(asked);
    asked.ask();
    Algo first_asked = built(4, 1, 3);
    first_asked.ask();

    struct Case {
        const char* name;
        const Algo* from;
        std::function<void(State&)> change;
    };
    const std::vector<Case> cases = {
        {"one weight vector", &fresh,
         [](State& s) {
             s.weights.flat.resize(2);
             s.neighborhoods = neighborhoods(spread(2), 2);
             s.neighborhoods.flat.resize(2);
             s.population.individuals.pop_back();
             s.population.individuals.pop_back();
             s.population.individuals.pop_back();
         }},
        {"a negative weight", &stepped, [](State& s) { s.weights.flat[1] = -1; }},
        {"a subnormal weight vector", &stepped,
         [](State& s) { s.weights.flat[0] = 5e-324, s.weights.flat[1] = 0; }},
        {"a weight vector too many", &stepped,
         [](State& s) { s.weights.flat.insert(s.weights.flat.end(), {1.0, 1.0}); }},
        {"a neighbourhood too few", &stepped,
         [](State& s) { s.neighborhoods.flat.resize(s.neighborhoods.flat.size() - s.neighborhoods.width); }},
        {"a neighbour index out of range", &stepped, [](State& s) { s.neighborhoods.flat[1] = 4; }},
        {"a list not starting with its own index", &stepped,
         [](State& s) { std::swap(s.neighborhoods.flat[0], s.neighborhoods.flat[1]); }},
        {"a repeated neighbour", &stepped, [](State& s) { s.neighborhoods.flat[2] = s.neighborhoods.flat[1]; }},
        {"neighbor_mating 2", &stepped, [](State& s) { s.neighbor_mating = 2; }},
        {"a chance of another probability", &stepped,
         [](State& s) { s.neighbor_chance = rng::Chance(0.5); }},
        {"max_replacements 0", &stepped, [](State& s) { s.max_replacements = 0; }},
        {"theta NaN", &stepped, [](State& s) { s.decomposition.theta = nan; }},
        {"theta -1", &stepped, [](State& s) { s.decomposition.theta = -1; }},
        {"a NaN ideal point", &stepped, [](State& s) { s.ideal[0] = nan; }},
        {"a member short", &stepped, [](State& s) { s.population.individuals.pop_back(); }},
        {"duplicates eliminated", &stepped, [](State& s) { s.variation.eliminate_duplicates = true; }},
        {"pending beyond the children", &asked, [](State& s) { s.pending.push_back(4); }},
        {"pending not rising", &asked, [](State& s) { s.pending = {1, 1}; }},
        {"first tell pending not every member", &first_asked, [](State& s) { s.pending = {0, 2}; }},
        {"pending before any ask", &fresh, [](State& s) { s.pending = {0}; }},
        {"children while not asked", &stepped,
         [](State& s) { s.children = s.population.individuals; }},
        {"children short while asked", &asked, [](State& s) {
             s.children.pop_back();
             s.pending.clear();
         }},
        {"a pool flag without DE", &asked, [](State& s) { s.from_population.assign(4, true); }},
        {"an unscored member", &stepped, [](State& s) { s.population[2].fitness.reset(); }},
        {"last improvement ahead", &stepped, [](State& s) { s.last_improvement = 3; }},
        {"a generation before the first tell", &fresh, [](State& s) { s.generation = 1; }},
        {"a short genome", &stepped, [](State& s) { s.population[0].genome.genes.pop_back(); }},
        {"a gene out of range", &stepped, [](State& s) { s.population[0].genome.genes[0] = 7; }},
        {"a child's short genome", &asked, [](State& s) { s.children[0].genome.genes.clear(); }},
        {"a front duplicate", &stepped, [](State& s) { s.front.push_back(s.front[0]); }},
    };
    for (const auto& c : cases) {
        State s = c.from->state();
        ASSERT_TRUE(decode(encode_state(s))) << c.name << ": the unchanged state";
        c.change(s);
        auto r = decode(encode_state(s));
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), serial::DecodeError::Refused) << c.name;
    }
    // DE: the pool flags are one per child, and the cr chance is CR's.
    DeAlgo de = *de_builder(spread(4), 0.5, 0.3, 3).seed(2).build();
    multi_check::step(de);
    de.ask();
    auto de_state = [&](auto change) {
        auto s = de.state();
        change(s);
        return decode<DeAlgo>(serial::encode(s));
    };
    EXPECT_TRUE(de_state([](auto&) {}));
    EXPECT_FALSE(de_state([](auto& s) { s.from_population.pop_back(); }));
    EXPECT_FALSE(de_state([](auto& s) {
        s.variation.crossover = DifferentialEvolutionCrossover::saved(0.5, 0.3, rng::Chance(0.9),
                                                                      Repair::bounce);
    }));
}

}  // namespace
