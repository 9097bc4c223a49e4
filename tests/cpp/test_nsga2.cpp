// NSGA-II: the builder and its messages, the crowded tournament, survival
// and the generation step, the settings branch, runs through the
// multi-objective engine, and the saved state with its checks on reading.
#include "methods/nsga2/algorithm.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "methods/nsga2/record.hpp"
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
#include "multi_subjects.hpp"
#include "serial_check.hpp"

namespace test_nsga2 {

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

using multi_subjects::nsga2::Algo;
using multi_subjects::nsga2::Builder;
using State = Algo::State;
using Member = Algo::Member;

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
using multi_subjects::nsga2::builder;
using multi_subjects::nsga2::built;

Bytes encode(const Algo& a) { return serial::encode(a); }
std::string text_of(const Error& e) { return e.text(); }

// ---- the builder -------------------------------------------------------------------------------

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

TEST(Nsga2Survive, ALargeFrontIsCutAsByAStableSortOfItsDistances) {
    // Fronts of thousands of members cut: distances on a coarse grid tie
    // often (+inf at the ends, all 0 in the front of failed members), so the
    // tie keys decide many places. The cut takes the members that a stable
    // sort of the front by distance, largest first, then by tie key puts
    // first, whole fronts before it.
    struct Case {
        const char* name;
        std::size_t n;
        std::size_t step;  // the grid of objective 0, in 64ths; 0 spread, 1000 evenly spaced
        std::size_t count;
    };
    const std::vector<Objective> mm = {Min, Min};
    auto members = [](const std::vector<Survivor>& v) {
        std::vector<std::size_t> out;
        for (const auto& e : v) out.push_back(e.member);
        return out;
    };
    for (const Case& c : {Case{"fine", 2000, 1, 1000}, Case{"coarse", 3000, 16, 1500},
                          Case{"into the failed", 1500, 4, 1400}, Case{"spread", 2000, 0, 1000},
                          Case{"spread, a short front", 700, 0, 100},
                          Case{"spread, below the whole sort", 500, 0, 250},
                          Case{"evenly spaced", 2000, 1000, 900}}) {
        std::mt19937_64 gen(c.n);
        std::vector<Scores> s;
        const auto objective_0 = [&](std::size_t i) {
            if (c.step == 0) return static_cast<double>(gen() >> 11) * 0x1p-53;
            // Nearly equal gaps: distances that share their top bits.
            if (c.step == 1000) {
                return static_cast<double>(i) / static_cast<double>(c.n) +
                       static_cast<double>(gen() % 16) * 0x1p-40;
            }
            return static_cast<double>(gen() % 64 / c.step * c.step) / 64.0;
        };
        for (std::size_t i = 0; i < c.n; ++i) {
            const double x = objective_0(i);
            // On a line, a few members above it, every third failed in the last case.
            const double lift = i % 5 == 0 ? 0.5 : 0.0;
            if (c.count == 1400 && i % 3 == 0) {
                s.push_back(Scores::failed(2));
            } else {
                s.push_back(sc({x, 1.0 - x + lift}));
            }
        }
        StreamRng r = StreamRng::seed_from_u64(c.n);
        StreamRng mirror = r;
        const auto v = survive(s, mm, c.count, r);
        std::vector<std::size_t> expected;
        const auto fronts = multi::pareto::non_dominated_sort(s, mm);
        for (const auto& front : fronts) {
            const std::size_t room = c.count - expected.size();
            if (front.size() <= room) {
                expected.insert(expected.end(), front.begin(), front.end());
                continue;
            }
            const auto d = multi::pareto::crowding_distance(s, front);
            const auto keys = tie_keys(front.size(), mirror);
            std::vector<std::size_t> order(front.size());
            for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                const std::uint64_t da = std::bit_cast<std::uint64_t>(d[a]);
                const std::uint64_t db = std::bit_cast<std::uint64_t>(d[b]);
                // Distances are never negative: their bits order them.
                if (da != db) return da > db;
                return keys[a] < keys[b];
            });
            for (std::size_t j = 0; j < room; ++j) expected.push_back(front[order[j]]);
            break;
        }
        EXPECT_EQ(members(v), expected) << c.name;
        EXPECT_EQ(r, mirror) << c.name;
    }
}

TEST(Nsga2Survive, OneThreadAndManyGiveTheSameChoice) {
    // Enough fronts that their distances go to the pool; values on a coarse
    // grid give equal points, ties and zero ranges, and a few members are
    // infeasible or failed.
    for (std::size_t m : {2u, 3u}) {
        std::mt19937_64 gen(m);
        std::vector<Scores> s;
        for (std::size_t i = 0; i < 20000; ++i) {
            std::vector<double> v(m);
            for (double& x : v) x = static_cast<double>(gen() % 400) * 0.25;
            if (i % 97 == 0) {
                s.push_back(Scores::failed(m));
            } else {
                s.push_back(sc(v, i % 89 == 0 ? static_cast<double>(i % 3 + 1) : 0.0));
            }
        }
        const std::vector<Objective> senses(m, Min);
        for (std::size_t count : {1u, 9000u, 19990u}) {
            auto choose = [&] {
                StreamRng r = StreamRng::seed_from_u64(count);
                auto v = survive(s, senses, count, r);
                std::vector<std::uint64_t> ranks;
                std::vector<double> crowding;
                rank_all(s, senses, ranks, crowding);
                return std::tuple(std::move(v), r, std::move(ranks), std::move(crowding));
            };
            const auto one = [&] {
                brenvald::parallel::ThreadLimit single(1);
                return choose();
            }();
            const auto many = choose();
            const auto& [v1, r1, ranks1, crowding1] = one;
            const auto& [v8, r8, ranks8, crowding8] = many;
            ASSERT_EQ(v1.size(), v8.size()) << m << " " << count;
            for (std::size_t i = 0; i < v1.size(); ++i) {
                EXPECT_EQ(v1[i].member, v8[i].member);
                EXPECT_EQ(v1[i].front, v8[i].front);
                EXPECT_EQ(std::bit_cast<std::uint64_t>(v1[i].distance),
                          std::bit_cast<std::uint64_t>(v8[i].distance));
            }
            EXPECT_EQ(r1, r8);
            EXPECT_EQ(ranks1, ranks8);
            ASSERT_EQ(crowding1.size(), crowding8.size());
            for (std::size_t i = 0; i < crowding1.size(); ++i) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(crowding1[i]),
                          std::bit_cast<std::uint64_t>(crowding8[i]));
            }
        }
    }
}

// A merged list as survival sees it: `n` scores of `m` objectives where
// children often keep a parent's objective 0 or its whole point, values on
// a grid of `steps` (ties, zero ranges) or spread, with -0.0, infinities,
// and a few infeasible and failed members.
std::vector<Scores> merged_list(std::size_t n, std::size_t m, std::uint64_t steps,
                                std::mt19937_64& gen) {
    std::vector<Scores> s;
    std::vector<std::vector<double>> points;
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<double> v(m);
        for (double& x : v) {
            x = steps > 0 ? static_cast<double>(gen() % steps) * 0.25
                          : std::ldexp(static_cast<double>(gen() >> 11), -53);
        }
        if (!points.empty() && i % 5 == 0) v = points[gen() % points.size()];
        if (!points.empty() && i % 7 == 0) v[0] = points[gen() % points.size()][0];
        if (i % 211 == 0) v[0] = -0.0;
        if (i % 307 == 0) v[m - 1] = gen() % 2 ? inf : -inf;
        points.push_back(v);
        if (i % 97 == 0) {
            s.push_back(Scores::failed(m));
        } else {
            s.push_back(sc(v, i % 89 == 0 ? static_cast<double>(i % 3 + 1) : 0.0));
        }
    }
    return s;
}

TEST(Nsga2Survive, FrontsRanksAndDistancesAlikeOnEveryThreadCount) {
    // Populations of 30 and 1,000 and more (merged lists of 60, 2,000 and
    // 10,001, where the sort, the crowding and the sums go to the pool), of
    // 2, 3 and 5 objectives under mixed senses: the fronts, the orders along
    // objective 0, the ranks, every distance's bits, the survivors and the
    // stream after are those of one thread.
    struct Case {
        std::size_t m, n, count;
        std::uint64_t steps;
    };
    const Case cases[] = {
        {2, 60, 30, 6},        {2, 2000, 1000, 0},    {2, 2000, 1000, 40},
        {2, 10001, 5000, 400}, {3, 60, 30, 4},        {3, 2000, 1000, 0},
        {3, 10001, 5000, 60},  {5, 60, 30, 3},        {5, 2000, 1000, 8},
        {5, 10001, 5000, 0},
    };
    for (const Case& c : cases) {
        std::mt19937_64 gen(c.m * 100'003 + c.n + c.steps);
        const std::vector<Scores> s = merged_list(c.n, c.m, c.steps, gen);
        std::vector<Objective> senses(c.m, Min);
        for (std::size_t j = 1; j < c.m; j += 2) senses[j] = Max;
        auto outcome = [&](std::size_t threads) {
            brenvald::parallel::ThreadLimit limit(threads);
            multi::pareto::Fronts orders;
            multi::pareto::Fronts fronts = multi::pareto::non_dominated_sort(s, senses, orders);
            StreamRng r = StreamRng::seed_from_u64(c.n);
            std::vector<std::tuple<std::size_t, std::size_t, std::uint64_t>> chosen;
            for (const Survivor& e : survive(s, senses, c.count, r)) {
                chosen.emplace_back(e.member, e.front, std::bit_cast<std::uint64_t>(e.distance));
            }
            std::vector<std::uint64_t> ranks;
            std::vector<double> crowding;
            rank_all(s, senses, ranks, crowding);
            std::vector<std::uint64_t> bits;
            for (double d : crowding) bits.push_back(std::bit_cast<std::uint64_t>(d));
            return std::tuple(std::move(fronts), std::move(orders), std::move(chosen), r,
                              std::move(ranks), std::move(bits));
        };
        const auto one = outcome(1);
        EXPECT_GE(std::get<0>(one).size(), 2u) << c.m << " " << c.n;
        EXPECT_EQ(std::get<2>(one).size(), c.count);
        for (std::size_t threads : {2u, 4u, 8u}) {
            const auto many = outcome(threads);
            EXPECT_EQ(std::get<0>(many), std::get<0>(one)) << c.m << " " << c.n << " " << threads;
            EXPECT_EQ(std::get<1>(many), std::get<1>(one)) << c.m << " " << c.n << " " << threads;
            EXPECT_EQ(std::get<2>(many), std::get<2>(one)) << c.m << " " << c.n << " " << threads;
            EXPECT_EQ(std::get<3>(many), std::get<3>(one)) << c.m << " " << c.n << " " << threads;
            EXPECT_EQ(std::get<4>(many), std::get<4>(one)) << c.m << " " << c.n << " " << threads;
            EXPECT_EQ(std::get<5>(many), std::get<5>(one)) << c.m << " " << c.n << " " << threads;
        }
    }
}

TEST(Nsga2Survive, DistancesByObjectiveEqualEachFrontsOwn) {
    // The distances are computed by front and objective on the pool and
    // summed in objective order: the same bits as each front's own crowding
    // distance, for fronts of every size (a large one on a line, few-member
    // ones, equal values, infinite ranges, infeasible and failed members).
    for (std::size_t m = 2; m <= 6; ++m) {
        std::mt19937_64 gen(m + 40);
        std::vector<Scores> s;
        for (std::size_t i = 0; i < 12000; ++i) {
            std::vector<double> v(m);
            for (double& x : v) x = static_cast<double>(gen() % 50) * 0.125;
            if (i % 3 == 0) {
                v[0] = static_cast<double>(i) * 1e-3 - 1e3;
                v[1] = -v[0];
                for (std::size_t j = 2; j < m; ++j) v[j] = -1e3;
            }
            if (i % 301 == 0) v[m - 1] = gen() % 2 ? inf : -inf;
            if (i % 97 == 0) {
                s.push_back(Scores::failed(m));
            } else {
                s.push_back(sc(v, i % 89 == 0 ? static_cast<double>(i % 3 + 1) : 0.0));
            }
        }
        const std::vector<Objective> senses(m, Min);
        std::vector<std::uint64_t> ranks;
        std::vector<double> crowding;
        rank_all(s, senses, ranks, crowding);
        const auto fronts = multi::pareto::non_dominated_sort(s, senses);
        for (std::size_t k = 0; k < fronts.size(); ++k) {
            const auto own = multi::pareto::crowding_distance(s, fronts[k]);
            for (std::size_t j = 0; j < fronts[k].size(); ++j) {
                ASSERT_EQ(ranks[fronts[k][j]], k);
                ASSERT_EQ(std::bit_cast<std::uint64_t>(crowding[fronts[k][j]]),
                          std::bit_cast<std::uint64_t>(own[j]))
                    << m << " " << k << " " << j;
            }
        }
    }
}

// ---- the generation step ---------------------------------------------------------------------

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
    // Population 1,000 shares its breeding and evaluations over the pool;
    // three threads split them elsewhere than all of them do.
    struct Case {
        std::size_t m, population, generations;
    };
    for (const Case c : {Case{2, 40, 30}, Case{3, 40, 30}, Case{2, 1000, 6}}) {
        const std::size_t m = c.m;
        std::vector<Objective> senses(m, Min);
        auto make = [&] {
            return std::make_unique<Algo>(
                *builder(12, senses).population_size(c.population).seed(7).build());
        };
        RunResult many = run_engine(make(), m, c.generations);
        RunResult one, three;
        {
            brenvald::parallel::ThreadLimit single(1);
            one = run_engine(make(), m, c.generations);
        }
        {
            brenvald::parallel::ThreadLimit limit(3);
            three = run_engine(make(), m, c.generations);
        }
        EXPECT_EQ(hex(one.state), hex(many.state)) << m << " " << c.population;
        EXPECT_EQ(hex(one.state), hex(three.state)) << m << " " << c.population;
        EXPECT_EQ(one.front, many.front);
        // Duplicates are never scored twice.
        EXPECT_EQ(many.evaluations, c.population * (c.generations + 1));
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

TEST(Nsga2Run, ChildrenScoredWhereBredGiveTheSameBitsOnEveryThreadCount) {
    // At population 1,000 the breeding, and the scoring with it, goes to the
    // pool; without the pool the children are scored after the ask.
    const std::vector<Objective> senses(2, Min);
    auto run = [&](std::size_t threads, bool parallel) {
        brenvald::parallel::ThreadLimit limit(threads);
        return multi_check::run_engine(
            std::make_unique<Algo>(*builder(12, senses).population_size(1000).seed(7).build()),
            std::make_unique<multi_check::NativeProblem>(2), 6, parallel);
    };
    const RunResult after = run(1, false);
    EXPECT_EQ(after.evaluations, 1000u * 7u);
    for (std::size_t threads : {1u, 2u, 4u, 8u}) {
        const RunResult bred = run(threads, true);
        EXPECT_EQ(hex(bred.state), hex(after.state)) << threads;
        EXPECT_EQ(bred.front, after.front) << threads;
        EXPECT_EQ(bred.evaluations, after.evaluations) << threads;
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

}  // namespace

}  // namespace test_nsga2
