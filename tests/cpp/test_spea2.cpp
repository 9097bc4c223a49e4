// SPEA2: strength fitness and density, the truncation, the tournament, the
// builder and its messages, the generation step, the settings branch, runs
// through the multi-objective engine, and the saved state with its checks.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "genome/adaptive.hpp"
#include "genome/binary.hpp"
#include "genome/integer.hpp"
#include "genome/permutation.hpp"
#include "genome/real.hpp"
#include "methods/spea2/algorithm.hpp"
#include "methods/spea2/record.hpp"
#include "multi/engine.hpp"
#include "multi/fitness_function.hpp"
#include "multi/pareto.hpp"
#include "multi_check.hpp"
#include "multi_subjects.hpp"
#include "serial/core.hpp"
#include "serial_check.hpp"
#include "total_order.hpp"

namespace test_spea2 {

namespace {

using namespace brenvald;
using namespace brenvald::multi::spea2;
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

using multi_subjects::spea2::Algo;
using multi_subjects::spea2::Builder;
using State = Algo::State;
using Member = Algo::Member;

using multi_check::inf;
using multi_check::Max;
using multi_check::Min;
using multi_check::nan;
using multi_check::pm;
using multi_check::Problem;
using multi_check::problem;
using multi_check::sbx;
using multi_check::sc;
using multi_check::step;
using multi_check::unit;
using multi_subjects::spea2::builder;
using multi_subjects::spea2::built;

Scores failed() { return Scores::failed(2); }

Bytes encode(const Algo& a) { return serial::encode(a); }

std::string text_of(const Error& e) { return e.text(); }

// Scores a set in a scratch made for this one call, so nothing from an earlier set can reach the
// result. The default senses fit two objectives only; a caller with another count has to pass its
// own.
Scratch fitness_of(std::vector<Scores> s, std::vector<Objective> senses = {Min, Min}) {
    Scratch x;
    strength_fitness(s, senses, x);
    return x;
}

// ---- strength fitness and density ------------------------------------------------------------

TEST(Spea2Fitness, NeighbourRank) {
    // The rank is the square root of the count rounded down, and never below 1: 8 gives 2, 9 gives
    // 3, 15 still gives 3. The floor of 1 for counts 0 to 3 keeps an index of k - 1 valid in the
    // tests that look up the k-th distance.
    const std::vector<std::pair<std::size_t, std::size_t>> cases = {
        {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {8, 2}, {9, 3}, {15, 3}, {16, 4}, {400, 20}};
    for (auto [n, k] : cases) EXPECT_EQ(neighbour_rank(n), k) << n;
}

TEST(Spea2Fitness, EmptyAndSingle) {
    Scratch e = fitness_of({});
    EXPECT_TRUE(e.strength.empty() && e.raw.empty() && e.fitness.empty() && e.distances.empty());
    // A lone member has just its own diagonal entry, +inf, as its nearest distance. The density is
    // then 1 / (inf + 2) = 0, so the fitness is exactly 0.
    Scratch one = fitness_of({sc({1, 2})});
    EXPECT_EQ(one.strength, std::vector<std::uint64_t>{0});
    EXPECT_EQ(one.raw, std::vector<std::uint64_t>{0});
    EXPECT_EQ(one.distances, std::vector<double>{inf});
    EXPECT_EQ(one.fitness, std::vector<double>{0.0});
}

TEST(Spea2Fitness, WorkedExamples) {
    // Both objectives differ by their range: distance sqrt(2).
    const double diagonal = 1.0 / (std::sqrt(2.0) + 2.0);
    struct Case {
        const char* name;
        std::vector<Scores> scores;
        std::vector<Objective> senses;
        std::vector<double> fitness;
    };
    // With two members the neighbour rank is 1, so the density is 1 / (d + 2) for their one
    // distance d. In the first case a has strength 1 and raw fitness 0, while b has raw fitness 1,
    // which gives 1/3 and 1 + 1/3. Identical points have d = 0 and density 1/2, the largest there
    // is. A failed member is at +inf, so its density is 0 and only the raw part is left.
    const std::vector<Case> cases = {
        // One objective differs, the first better: distance 1, density 1/3.
        {"one better", {sc({0, 0}), sc({1, 0})}, {Min, Min}, {1.0 / 3.0, 1.0 + 1.0 / 3.0}},
        {"maximized, the second better",
         {sc({0, 0}), sc({1, 0})},
         {Max, Min},
         {1.0 + 1.0 / 3.0, 1.0 / 3.0}},
        {"identical feasible", {sc({2, 3}), sc({2, 3})}, {Min, Min}, {0.5, 0.5}},
        {"equal violations ignore objectives",
         {sc({0, 0}, 2), sc({1, 1}, 2)},
         {Min, Min},
         {diagonal, diagonal}},
        {"feasible beats infeasible",
         {sc({9, 9}), sc({0, 0}, 0.5)},
         {Min, Min},
         {diagonal, 1.0 + diagonal}},
        {"the smaller violation",
         {sc({0, 0}, 3), sc({9, 9}, 1)},
         {Min, Min},
         {1.0 + diagonal, diagonal}},
        {"a failed beside one", {failed(), sc({1, 1})}, {Min, Min}, {1.0, 0.0}},
        {"all failed", {failed(), failed(), failed()}, {Min, Min}, {0.0, 0.0, 0.0}},
    };
    for (const auto& c : cases) {
        Scratch x = fitness_of(c.scores, c.senses);
        EXPECT_EQ(x.fitness, c.fitness) << c.name;
    }
    // The dominated filter takes a fitness of exactly 1.
    Scratch f = fitness_of({failed(), sc({1, 1})});
    // The split at 1 is exact because the density never exceeds 1/2: a raw fitness of 0 stays at
    // or below 0.5, and a raw fitness of 1 or more starts at 1. Here the fitness is {1.0, 0.0}, so
    // a comparison that let 1.0 through would put the failed member among the non-dominated.
    EXPECT_EQ(non_dominated(0, 2, f.fitness), std::vector<std::size_t>{1});
    EXPECT_EQ(dominated(0, 2, f.fitness), std::vector<std::size_t>{0});
    // The first two arguments are a half-open range of members, so equal bounds select nothing.
    EXPECT_TRUE(non_dominated(1, 1, f.fitness).empty());
    EXPECT_TRUE(dominated(1, 1, f.fitness).empty());
}

TEST(Spea2Fitness, TilesOnThePoolGiveThePairPassBits) {
    // From 512 members on two threads or more the pass goes by tiles of 128
    // members a side, shared over the pool; below, and on one thread, it goes
    // pair by pair. Sizes off the tiles' edges leave a last tile short.
    // Values on a coarse grid give ties, equal points and zero differences.
    // At 2,500 the sums of the raw fitness go to the pool as well.
    for (std::size_t m : {2u, 3u, 5u}) {
        // One size lies below 512 and takes the pair pass whatever the thread count. The others
        // leave a short last tile: 600 is 4 * 128 + 88, 1,100 is 8 * 128 + 76 and 2,500 is 19 *
        // 128 + 68.
        for (std::size_t n : {300u, 600u, 1100u, 2500u}) {
            // The distance matrix holds n * n doubles, 6.25 million or 50 MB at 2,500, and two of
            // them are alive at once. That size runs for two objectives only.
            if (n > 2000 && m != 2) continue;
            // The seed comes from both loop values, so a failure reported for one m and n can be
            // repeated by itself.
            std::mt19937_64 gen(n * 10 + m);
            std::vector<Scores> scores;
            for (std::size_t i = 0; i < n; ++i) {
                std::vector<double> v(m);
                // Only 50 values can occur, from -3.0 up to 49 * 0.37 - 3.0 = 15.13, so in
                // hundreds of members many share a coordinate.
                for (double& x : v) x = static_cast<double>(gen() % 50) * 0.37 - 3.0;
                scores.push_back(sc(v));
            }
            std::vector<Objective> senses(m, Min);
            senses[0] = Max;
            Scratch one;
            {
                // The limit holds only while this object lives. The inner block ends it before the
                // runs with more threads, since the lowest limit alive at a time is the one that
                // counts.
                tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
                one = fitness_of(scores, senses);
            }
            // Here 0 means that no limit is set, so the pool keeps its default width.
            for (std::size_t threads : {2u, 0u}) {
                Scratch many;
                if (threads > 0) {
                    tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                                              threads);
                    many = fitness_of(scores, senses);
                } else {
                    many = fitness_of(scores, senses);
                }
                EXPECT_EQ(one.strength, many.strength) << m << " " << n << " " << threads;
                EXPECT_EQ(one.raw, many.raw) << m << " " << n << " " << threads;
                EXPECT_EQ(one.dominations, many.dominations) << m << " " << n << " " << threads;
                // The sizes are asserted first because memcmp reads as many bytes as the first
                // vector has and would run past a shorter second one.
                ASSERT_EQ(one.distances.size(), many.distances.size());
                // Bytes are compared, not values: == would accept -0.0 for 0.0 and would refuse a
                // NaN that both sides share. The order in which a sum is taken can change its last
                // bit, so this also pins the order of the additions.
                EXPECT_EQ(0, std::memcmp(one.distances.data(), many.distances.data(),
                                         one.distances.size() * sizeof(double)))
                    << m << " " << n << " " << threads;
                ASSERT_EQ(one.fitness.size(), many.fitness.size());
                EXPECT_EQ(0, std::memcmp(one.fitness.data(), many.fitness.data(),
                                         one.fitness.size() * sizeof(double)))
                    << m << " " << n << " " << threads;
            }
        }
    }
}

TEST(Spea2Fitness, StrengthRawAndDistances) {
    // a dominates b and c; b dominates c; d is failed.
    Scratch x = fitness_of({sc({0, 0}), sc({1, 1}), sc({2, 2}), failed()});
    // Each valid member also dominates the failed one, so a counts b, c and d for 3, b counts c
    // and d for 2, and c counts d for 1.
    EXPECT_EQ(x.strength, (std::vector<std::uint64_t>{3, 2, 1, 0}));
    // Raw fitness adds the strengths of the dominators: b gets 3 from a, c gets 3 + 2 = 5, and d
    // gets 3 + 2 + 1 = 6.
    EXPECT_EQ(x.raw, (std::vector<std::uint64_t>{0, 3, 5, 6}));
    // The failed one's fitness is at least the number of others; no density.
    EXPECT_EQ(x.fitness[3], 6.0);
    // The diagonal is +inf rather than 0, so a member is never its own nearest neighbour. The
    // matrix is indexed as row * 4 + column, and row 3 and column 3 belong to the failed member.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(x.distances[i * 4 + i], inf);
        EXPECT_EQ(x.distances[i * 4 + 3], inf);
        EXPECT_EQ(x.distances[3 * 4 + i], inf);
        for (std::size_t j = 0; j < 4; ++j) {
            EXPECT_EQ(x.distances[i * 4 + j], x.distances[j * 4 + i]);
        }
    }
    // Ranges 2 and 2: the distance of neighbours is sqrt(0.5).
    EXPECT_EQ(x.distances[0 * 4 + 1], std::sqrt(0.5));
    // Each objective differs by 2 over a range of 2, so the squares add up to 1 + 1 = 2.
    EXPECT_EQ(x.distances[0 * 4 + 2], std::sqrt(2.0));
    // Senses change dominance, never distances.
    Scratch y = fitness_of({sc({0, 0}), sc({1, 1}), sc({2, 2}), failed()}, {Max, Min});
    EXPECT_EQ(y.distances, x.distances);
}

TEST(Spea2Fitness, Ranges) {
    // A constant objective divides by 1 and adds 0.
    Scratch c = fitness_of({sc({0, 5}), sc({4, 5})});
    // The first objective gives 4 / 4 = 1. The second has a range of 0, and dividing by that would
    // give 0 / 0, a NaN.
    EXPECT_EQ(c.distances[1], 1.0);
    // A subnormal range is used as it is.
    const double tiny = 4.9406564584124654e-324;
    Scratch s = fitness_of({sc({0, 0}), sc({tiny, 0})});
    // Both the difference and the range are the smallest positive double, so their ratio is
    // exactly 1. Any lower bound put on the range would make the distance vanish.
    EXPECT_EQ(s.distances[1], 1.0);
    // Infinite values stay out of the range; equal infinities add 0.
    Scratch i = fitness_of({sc({0, inf}), sc({2, inf}), sc({1, 7})});
    // The first objective runs from 0 to 2 and gives 1. The second is infinite in both members,
    // and a plain subtraction would give inf - inf, a NaN, in place of 0.
    EXPECT_EQ(i.distances[0 * 3 + 1], 1.0);
    EXPECT_EQ(i.distances[0 * 3 + 2], inf);
    EXPECT_EQ(i.distances[1 * 3 + 2], inf);
    // A range that overflows is taken in halves: distances stay finite.
    Scratch o = fitness_of({sc({1e308, 0}), sc({-1e308, 1}), sc({0, 0.5})});
    // The range of the first objective is 2e308, beyond the largest double. Taken in halves the
    // ratio is still 1, and with 1 from the second objective the distance is sqrt(2).
    EXPECT_EQ(o.distances[0 * 3 + 1], std::sqrt(2.0));
    EXPECT_EQ(o.distances[0 * 3 + 2], std::sqrt(0.5));
    for (double d : o.fitness) EXPECT_TRUE(std::isfinite(d));
}

// The larger set goes first, since leftovers can only show when the buffers have to shrink: from
// 25 distances to 4. Comparing whole vectors with a fresh scratch checks their lengths as well as
// their values.
TEST(Spea2Fitness, ScratchCarriesNothingOver) {
    Scratch x;
    std::vector<Objective> senses = {Min, Min};
    std::vector<Scores> big = {sc({0, 3}), sc({1, 2}), sc({2, 1}), sc({3, 0}), sc({4, 4})};
    std::vector<Scores> small = {sc({0, 0}), sc({1, 0})};
    strength_fitness(big, senses, x);
    strength_fitness(small, senses, x);
    Scratch fresh = fitness_of(small);
    EXPECT_EQ(x.fitness, fresh.fitness);
    EXPECT_EQ(x.raw, fresh.raw);
    EXPECT_EQ(x.distances, fresh.distances);
}

// ---- the truncation --------------------------------------------------------------------------

std::vector<std::size_t> cut(const std::vector<Scores>& s, std::vector<std::size_t> chosen,
                             std::size_t target) {
    Scratch x = fitness_of(s);
    // The matrix covers all of s, while chosen holds row numbers into it, so s.size() is the
    // stride even when few members are chosen. The chosen list is cut in place; lists and slots
    // are work space.
    truncate(chosen, x.distances, s.size(), target, x.lists, x.slots);
    return chosen;
}

// The truncation written out plainly: full sorted lists of doubles in the
// total order, rebuilt after every removal.
std::vector<std::size_t> plain_truncate(std::vector<std::size_t> chosen,
                                        const std::vector<double>& distances, std::size_t n,
                                        std::size_t target) {
    // Comparing keys gives every double a place, NaN included. A plain < on NaN breaks the strict
    // weak ordering that std::sort depends on.
    auto before = [](double a, double b) { return total_key(a) < total_key(b); };
    // One member goes in each pass. Its distance leaves every other member's list as well, so the
    // next choice can differ from what the old lists would give.
    while (chosen.size() > target) {
        std::vector<std::vector<double>> lists;
        for (std::size_t e : chosen) {
            std::vector<double> l;
            for (std::size_t t : chosen) {
                if (t != e) l.push_back(distances[e * n + t]);
            }
            std::sort(l.begin(), l.end(), before);
            lists.push_back(l);
        }
        std::size_t p = 0;
        // The member with the smallest sorted list is the most crowded: the nearest distance
        // decides, then the second nearest, and so on. Only a strictly smaller list moves p, so of
        // equal lists the one earliest in chosen goes.
        for (std::size_t i = 1; i < lists.size(); ++i) {
            if (std::lexicographical_compare(lists[i].begin(), lists[i].end(), lists[p].begin(),
                                             lists[p].end(), before)) {
                p = i;
            }
        }
        chosen.erase(chosen.begin() + static_cast<std::ptrdiff_t>(p));
    }
    return chosen;
}

// Random scores with ties, duplicates, violations and failed members.
std::vector<Scores> random_scores(std::mt19937_64& rng, std::size_t n, std::size_t m) {
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<Scores> out;
    for (std::size_t i = 0; i < n; ++i) {
        // Of ten draws, 0 makes a failed member, 1 repeats an earlier member and 2 adds a
        // violation of 0, 1 or 2. The first member has nothing to repeat, so a draw of 1 makes it
        // an ordinary one.
        const auto pick = rng() % 10;
        if (pick == 0) {
            out.push_back(Scores::failed(m));
        } else if (pick == 1 && i > 0) {
            out.push_back(out[rng() % i]);
        } else {
            std::vector<double> v(m);
            // About half the coordinates are whole numbers from 0 to 3, which brings ties and
            // dominance with equality in one objective; the rest are effectively distinct.
            for (double& x : v) x = rng() % 2 ? std::floor(u(rng) * 4) : u(rng);
            out.push_back(sc(v, pick == 2 ? std::floor(u(rng) * 3) : 0.0));
        }
    }
    return out;
}

TEST(Spea2Truncate, EqualsThePlainSteps) {
    std::mt19937_64 rng(17);
    for (int round = 0; round < 40; ++round) {
        const std::size_t m = 2 + rng() % 2, n = 2 + rng() % 60;
        const auto s = random_scores(rng, n, m);
        Scratch x;
        strength_fitness(s, std::vector<Objective>(m, Min), x);
        std::vector<std::size_t> chosen;
        for (std::size_t i = 0; i < n; ++i) {
            // Leaving out about a quarter makes the chosen rows a true subset of the matrix, so a
            // mix-up of position and row number shows.
            if (rng() % 4 != 0) chosen.push_back(i);
        }
        // Ties are broken by the place in chosen, not by the member number. In ascending order the
        // two agree, and only a shuffle can tell them apart.
        std::shuffle(chosen.begin(), chosen.end(), rng);
        // The target is between 1 and the full size, where nothing is removed. The empty case is
        // split off because a remainder by 0 is undefined.
        const std::size_t target = chosen.empty() ? 0 : 1 + rng() % chosen.size();
        const auto want = plain_truncate(chosen, x.distances, n, target);
        truncate(chosen, x.distances, n, target, x.lists, x.slots);
        EXPECT_EQ(chosen, want) << "round " << round;
    }
}

// Strength, raw fitness and density against pareto::dominates and a full
// sort of each row of distances.
TEST(Spea2Fitness, EqualsThePlainSteps) {
    std::mt19937_64 rng(23);
    for (int round = 0; round < 40; ++round) {
        // The size may be 0, and then the loops below do nothing and only the empty results are
        // checked.
        const std::size_t m = 2 + rng() % 3, n = rng() % 50;
        const auto s = random_scores(rng, n, m);
        std::vector<Objective> senses(m, Min);
        for (auto& o : senses) o = rng() % 3 == 0 ? Max : Min;
        Scratch x;
        strength_fitness(s, senses, x);
        std::vector<std::uint64_t> strength(n, 0), raw(n, 0);
        for (std::size_t a = 0; a < n; ++a) {
            for (std::size_t b = 0; b < n; ++b) {
                if (a != b && multi::pareto::dominates(s[a], s[b], senses)) ++strength[a];
            }
        }
        // The raw sums need a second pass: they add the strengths of the dominators, which are
        // final only after the first pass has seen all pairs.
        for (std::size_t a = 0; a < n; ++a) {
            for (std::size_t b = 0; b < n; ++b) {
                if (a != b && multi::pareto::dominates(s[b], s[a], senses)) raw[a] += strength[b];
            }
        }
        EXPECT_EQ(x.strength, strength) << "round " << round;
        EXPECT_EQ(x.raw, raw) << "round " << round;
        const std::size_t k = neighbour_rank(n);
        ASSERT_EQ(x.fitness.size(), n);
        for (std::size_t i = 0; i < n; ++i) {
            std::vector<double> row(x.distances.begin() + static_cast<std::ptrdiff_t>(i * n),
                                    x.distances.begin() + static_cast<std::ptrdiff_t>((i + 1) * n));
            std::sort(row.begin(), row.end(),
                      [](double a, double b) { return total_key(a) < total_key(b); });
            // The row still holds the member's own +inf, which sorts behind the finite distances
            // and so does not shift the k-th of them. The index stays in the row since k is at
            // least 1 and never above n when n is 1 or more.
            const double sigma = row[k - 1];
            // A k-th distance of +inf gives density 0 through the division itself, but a NaN would
            // pass into the fitness and has to be turned into 0 here.
            const double density = std::isnan(sigma) ? 0.0 : 1.0 / (sigma + 2.0);
            // The bits must agree, so the plain steps use the same operations in the same order:
            // the whole raw sum becomes a double first and the density is added once.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(x.fitness[i]),
                      std::bit_cast<std::uint64_t>(static_cast<double>(raw[i]) + density))
                << "round " << round << " member " << i;
        }
    }
}

// Large sets of feasible finite scores, on a coarse grid (ties), with
// duplicates and clusters: the density against a full sort of each row, the
// truncation against the plain steps, and the same distances and dominance
// once a failed and an infeasible member join the set.
TEST(Spea2Fitness, LargeSetsWithTiesEqualThePlainSteps) {
    std::mt19937_64 rng(41);
    std::uniform_real_distribution<double> u(0, 1);
    auto before = [](double a, double b) { return total_key(a) < total_key(b); };
    for (int round = 0; round < 12; ++round) {
        // Over the twelve rounds the number of objectives runs through 2 to 6, and the size is
        // between 60 and 259.
        const std::size_t m = 2 + round % 5, n = 60 + rng() % 200;
        std::vector<Scores> s;
        for (std::size_t i = 0; i < n; ++i) {
            std::vector<double> v(m);
            if (i > 0 && rng() % 6 == 0) {
                s.push_back(s[rng() % i]);
                continue;
            }
            // A front with some points pulled onto a grid or into a cluster.
            double rest = 1.0;
            // Each coordinate takes a random share of what is left of 1, and the last takes the
            // remainder plus at most 0.01. The sums stay between about 1 and 1.01, so when all are
            // minimized few points dominate others and the front is large.
            for (std::size_t j = 0; j + 1 < m; ++j) {
                v[j] = rest * u(rng);
                rest -= v[j];
            }
            v[m - 1] = rest + 0.01 * u(rng);
            // A quarter of the points snap to eighths, which gives exact ties, and a quarter
            // shrink to within about 1e-9 of 0.5 in each coordinate, which gives tiny distances.
            // The other half stay as drawn.
            const auto kind = rng() % 4;
            for (double& x : v) {
                if (kind == 0) x = std::round(x * 8) / 8;
                if (kind == 1) x = 0.5 + x * 1e-9;
            }
            s.push_back(sc(v));
        }
        std::vector<Objective> senses(m, Min);
        if (round % 3 == 2) senses[0] = Max;
        Scratch x;
        strength_fitness(s, senses, x);
        const std::size_t k = neighbour_rank(n);
        for (std::size_t i = 0; i < n; ++i) {
            std::vector<double> row(x.distances.begin() + static_cast<std::ptrdiff_t>(i * n),
                                    x.distances.begin() + static_cast<std::ptrdiff_t>((i + 1) * n));
            std::sort(row.begin(), row.end(), before);
            // The NaN branch is not needed here: all scores are finite, so the k-th distance is
            // finite too.
            const double want = static_cast<double>(x.raw[i]) + 1.0 / (row[k - 1] + 2.0);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(x.fitness[i]),
                      std::bit_cast<std::uint64_t>(want))
                << "round " << round << " member " << i;
        }

        // A failed member and one with a violation: the general pass.
        std::vector<Scores> more = s;
        more.push_back(Scores::failed(m));
        // Its values add no new minimum or maximum, so each objective is divided by the same
        // number as before and the old distances can be compared bit for bit.
        more.push_back(sc({s[0].values().begin(), s[0].values().end()}, 1.0));
        Scratch y;
        strength_fitness(more, senses, y);
        const std::size_t n2 = n + 2;
        for (std::size_t a = 0; a < n; ++a) {
            // Every feasible member dominates both newcomers.
            EXPECT_EQ(y.strength[a], x.strength[a] + 2) << "round " << round;
            for (std::size_t b = 0; b < n; ++b) {
                // The infeasible member repeats member 0: the ranges stay.
                ASSERT_EQ(std::bit_cast<std::uint64_t>(y.distances[a * n2 + b]),
                          std::bit_cast<std::uint64_t>(x.distances[a * n + b]))
                    << "round " << round << " pair " << a << " " << b;
            }
        }

        // The front comes first and some dominated members follow, so chosen is in general not
        // ascending. Some member is always non-dominated, so the list is never empty.
        std::vector<std::size_t> chosen = non_dominated(0, n, x.fitness);
        for (std::size_t i = 0; i < n; ++i) {
            if (x.fitness[i] >= 1.0 && rng() % 2 == 0) chosen.push_back(i);
        }
        // This keeps a half, a third or a quarter, plus one: from 100 chosen members 51, 34 or 26
        // stay. The added one keeps the target at 1 or more, and it never exceeds the size.
        const std::size_t target = chosen.size() / (2 + rng() % 3) + 1;
        const auto want = plain_truncate(chosen, x.distances, n, target);
        truncate(chosen, x.distances, n, target, x.lists, x.slots);
        EXPECT_EQ(chosen, want) << "round " << round;
    }
}

// Runs of equal members: all equal, groups of equal members (of one size,
// which gives different members equal lists, and of several), equal members
// among distinct ones, failed ones, and a pair at distance 0 whose other
// distances differ (a square that underflows), each against the plain steps
// in a shuffled chosen order too.
TEST(Spea2Truncate, RunsOfEqualMembersEqualThePlainSteps) {
    auto copies = [](std::vector<Scores> s, std::size_t k) {
        std::vector<Scores> out;
        for (const auto& x : s) out.insert(out.end(), k, x);
        return out;
    };
    // The points with finite scores all have coordinates that sum to 4, so none dominates another,
    // and the runs of equal members sit among distinct neighbours.
    std::vector<Scores> mixed = copies({sc({0, 4}), sc({2, 2})}, 6);
    for (double x : {0.5, 1.0, 3.0, 3.5}) mixed.push_back(sc({x, 4 - x}));
    // This puts a seventh (2,2) inside the run of (0,4), so equal members are not all next to each
    // other and a search of neighbours alone would miss one.
    mixed.insert(mixed.begin() + 3, sc({2, 2}));
    mixed.push_back(failed());
    mixed.insert(mixed.begin(), failed());
    const struct {
        const char* name;
        std::vector<Scores> scores;
    } cases[] = {
        {"all equal", copies({sc({1, 1})}, 12)},
        {"two groups of one size", copies({sc({0, 1}), sc({1, 0})}, 7)},
        {"groups of several sizes",
         [&] {
             auto s = copies({sc({0, 3})}, 5);
             for (const auto& x : copies({sc({1, 2})}, 3)) s.push_back(x);
             for (const auto& x : copies({sc({3, 0})}, 8)) s.push_back(x);
             return s;
         }()},
        {"equal among distinct", mixed},
        {"all failed", std::vector<Scores>(9, failed())},
        {"zero without equal rows", {sc({0, 0}), sc({1e-162, 0}), sc({1e-161, 0}), sc({1, 0}),
                                     sc({1e-162, 0})}},
    };
    std::mt19937_64 rng(5);
    for (const auto& c : cases) {
        const std::size_t n = c.scores.size();
        Scratch x = fitness_of(c.scores);
        // Only the underflow case has five members, so the size picks it out. The square of 1e-162
        // is 1e-324, less than half the smallest positive double, and rounds to 0. Members 0 and 1
        // are therefore at distance 0 without being equal, while the square of 1e-161 survives and
        // their distances to member 2 differ.
        if (c.scores.size() == 5) {
            // The pair really is at 0 with rows that differ.
            ASSERT_EQ(x.distances[1], 0.0);
            ASSERT_NE(x.distances[2], x.distances[n + 2]);
        }
        for (int order = 0; order < 2; ++order) {
            std::vector<std::size_t> all(n);
            for (std::size_t i = 0; i < n; ++i) all[i] = i;
            if (order == 1) std::shuffle(all.begin(), all.end(), rng);
            // Each target starts again from the full list, so a wrong removal at any depth shows
            // up at the first target that needs it.
            for (std::size_t target = 1; target < n; ++target) {
                // A fresh copy is needed because the truncation changes the list it is given.
                std::vector<std::size_t> chosen = all;
                const auto want = plain_truncate(chosen, x.distances, n, target);
                truncate(chosen, x.distances, n, target, x.lists, x.slots);
                EXPECT_EQ(chosen, want) << c.name << ", order " << order << ", target " << target;
            }
        }
    }
}

TEST(Spea2Truncate, Cases) {
    // Two identical points: the earlier goes.
    EXPECT_EQ(cut({sc({0, 4}), sc({2, 2}), sc({1, 3}), sc({2, 2}), sc({4, 0})}, {0, 1, 2, 3, 4}, 4),
              (std::vector<std::size_t>{0, 2, 3, 4}));
    // The crowded middle goes first, then the next nearest.
    EXPECT_EQ(cut({sc({0, 10}), sc({4, 6}), sc({5, 5}), sc({10, 0})}, {0, 1, 2, 3}, 3),
              (std::vector<std::size_t>{0, 2, 3}));
    // In units of sqrt(2) / 10, member 1 has the list 1, 4, 6 and member 2 has 1, 5, 5, so member
    // 1 goes first, on the second entry. After that, member 2 has 5, 5 against 5, 10 for each end,
    // and goes next.
    EXPECT_EQ(cut({sc({0, 10}), sc({4, 6}), sc({5, 5}), sc({10, 0})}, {0, 1, 2, 3}, 2),
              (std::vector<std::size_t>{0, 3}));
    // All failed: every list +inf, the earliest go.
    std::vector<Scores> f(5, failed());
    EXPECT_EQ(cut(f, {0, 1, 2, 3, 4}, 2), (std::vector<std::size_t>{3, 4}));
    // A chosen subset of the matrix, order kept; nothing to do at the target.
    EXPECT_EQ(cut({sc({0, 4}), sc({9, 9}), sc({1, 3}), sc({1, 3}), sc({4, 0})}, {4, 0, 2, 3}, 3),
              (std::vector<std::size_t>{4, 0, 3}));
    // The list is already at its target and comes back as it was, not sorted.
    EXPECT_EQ(cut({sc({0, 4}), sc({4, 0})}, {1, 0}, 2), (std::vector<std::size_t>{1, 0}));
}

// ---- the tournament --------------------------------------------------------------------------

TEST(Spea2Tournament, Cases) {
    struct Case {
        const char* name;
        std::vector<double> violations;
        std::vector<double> fitness;
        // The winner's violation and fitness, or nothing for a coin.
        bool coin;
    };
    const std::vector<Case> cases = {
        {"lower fitness", {0, 0}, {0.25, 1.5}, false},
        {"equal fitness", {0, 0}, {0.5, 0.5}, true},
        {"feasible against the smallest violation", {0, 4.9406564584124654e-324}, {3, 0.1}, false},
        {"smaller violation whatever fitness", {1, 2}, {5, 0.1}, false},
        {"equal violations", {2, 2}, {0.1, 5}, true},
        {"no score against a violation", {inf, 3}, {0, 0}, false},
        {"two without scores", {inf, inf}, {0, 0}, true},
    };
    for (const auto& c : cases) {
        for (std::uint64_t seed = 0; seed < 20; ++seed) {
            StreamRng r = StreamRng::seed_from_u64(seed);
            // The copy replays the draws the tournament is expected to make, so both the winner
            // and the final generator state can be checked.
            StreamRng expect_r = r;
            const std::size_t first = expect_r.below(2);
            const std::size_t second = 1 - first;
            // A draw below 1 can only give 0, but it stays in the replay because the second member
            // is drawn from the one that is left, and the two generators have to make the same
            // calls.
            EXPECT_EQ(expect_r.below(1), 0u);
            std::size_t want;
            if (c.coin) {
                // A true coin hands the win to the second member drawn, not to the one with the
                // higher index.
                want = expect_r.coin() ? second : first;
            } else {
                // Index 0 always wins where there is no coin: feasibility, then fitness.
                const bool zero_wins = c.violations[0] != c.violations[1]
                                           ? c.violations[0] < c.violations[1]
                                           : c.fitness[0] < c.fitness[1];
                want = zero_wins ? 0 : 1;
            }
            EXPECT_EQ(tournament(c.violations, c.fitness, r), want) << c.name << seed;
            // Equal generators show that the number of draws is right too: a coin drawn where
            // there is no tie would change every later draw of a seeded run.
            EXPECT_EQ(r, expect_r) << c.name << seed;
        }
    }
    // Two distinct members always, uniform over the others.
    StreamRng r = StreamRng::seed_from_u64(3);
    std::vector<double> v(5, 0.0), f = {0, 1, 2, 3, 4};
    std::vector<int> wins(5, 0);
    // If a member could meet itself, member 4 would win now and then. Of the ten possible pairs
    // member 0 wins all four of its own and member 1 three, so about 800 and 600 wins are expected
    // in 2,000.
    for (int i = 0; i < 2000; ++i) ++wins[tournament(v, f, r)];
    EXPECT_EQ(wins[4], 0);  // the worst never beats anyone
    EXPECT_GT(wins[0], wins[1]);
    std::vector<double> one = {0};
    // One member cannot make a pair, and in the next call five violations stand beside one
    // fitness; both are errors of the caller and throw.
    EXPECT_THROW(tournament(one, one, r), Bug);
    EXPECT_THROW(tournament(v, one, r), Bug);
}

// ---- the builder -----------------------------------------------------------------------------

TEST(Spea2Builder, FreshRecord) {
    std::vector<Reals> given = {Reals({0.1, 0.2, 0.3, 0.4, 0.5}), Reals({0, 0, 0, 0, 0})};
    // Two given genomes for six places: they take the first places in their order and the other
    // four are drawn.
    auto a = *builder().population_size(6).seed(3).initial_genomes(given).build();
    const State& s = a.state();
    ASSERT_EQ(s.population.size(), 6u);
    EXPECT_EQ(s.population[0].genome, given[0]);
    EXPECT_EQ(s.population[1].genome, given[1]);
    for (const auto& m : s.population) {
        EXPECT_FALSE(m.fitness);
        EXPECT_EQ(m.age, 0u);
    }
    EXPECT_TRUE(s.fitness.empty() && s.children.empty() && s.pending.empty() && s.front.empty() &&
                s.discarded.empty());
    EXPECT_TRUE(a.spares().empty());
    EXPECT_FALSE(s.initialized || s.asked);
    EXPECT_EQ(s.generation + s.evaluations + s.last_improvement, 0u);
    EXPECT_EQ(s.seed, 3u);
    EXPECT_EQ(s.crossover_rate, 0.9);
    EXPECT_EQ(s.mutation_rate, 1.0);
    EXPECT_TRUE(s.variation.eliminate_duplicates);
    // Each rate is kept twice, as the plain number and as the chance made from it, and the two
    // have to agree.
    EXPECT_EQ(s.variation.crossover_chance, rng::Chance(0.9));
    EXPECT_EQ(s.variation.mutation_chance, rng::Chance(1.0));
    // The replay draws only the four missing genomes. The equal generator at the end shows that
    // the given genomes used no draws and that nothing was drawn after them.
    StreamRng r = StreamRng::seed_from_u64(3);
    for (std::size_t i = 2; i < 6; ++i) EXPECT_EQ(s.population[i].genome, unit(5).random_genome(r));
    EXPECT_EQ(s.rng, r);

    std::vector<Reals> four(4, Reals({0.5, 0.5, 0.5, 0.5, 0.5}));
    auto full = *builder().population_size(4).seed(9).initial_genomes(four).build();
    EXPECT_EQ(full.state().rng, StreamRng::seed_from_u64(9));

    EXPECT_EQ(encode(built(8, 0)), encode(built(8, 0)));
    EXPECT_NE(encode(built(8, 0)), encode(built(8, 1)));
    // Without a seed the builder picks one and records it in the state. Building again with the
    // recorded seed gives the same bytes, so an unseeded run can be repeated.
    auto drawn = *builder().population_size(8).build();
    EXPECT_EQ(encode(drawn), encode(built(8, drawn.state().seed)));
}

// ---- the generation step ---------------------------------------------------------------------

// A state after the first tell with the given parent scores, asked, whose
// children will get the given scores.
Algo later(std::vector<Scores> parents, std::uint64_t seed = 4) {
    // The population takes its size from the scores, since the first tell needs one score for each
    // member. The caller's next ask then makes the first children.
    Algo a = built(parents.size(), seed);
    a.ask();
    EXPECT_TRUE(a.tell(parents));
    return a;
}

TEST(Spea2Step, SelectionByHand) {
    // Parents (0,3),(3,0),(2,2),(3,3); children all (5,5) but one at (1,1).
    Algo a = later({sc({0, 3}), sc({3, 0}), sc({2, 2}), sc({3, 3})});
    auto c = a.ask();
    std::vector<Scores> s(c.indices().size(), sc({5, 5}));
    // A child that inherits its scores gets no index, so the count could be lower. The hand-worked
    // positions below hold only when all four children are scored.
    ASSERT_EQ(s.size(), 4u);
    // Parents take the merged places 0 to 3 and children 4 to 7, so this child is number 5.
    s[1] = sc({1, 1});
    // The genomes are copied before the tell, which replaces the population they come from.
    std::vector<Reals> merged;
    for (const auto& m : a.population()) merged.push_back(m.genome);
    for (const auto& m : c.individuals()) merged.push_back(m.genome);
    std::vector<Scores> all = {sc({0, 3}), sc({3, 0}), sc({2, 2}), sc({3, 3})};
    all.insert(all.end(), s.begin(), s.end());
    // The raw fitness of (2,2) is 5, the strength of its only dominator (1,1). That of (3,3) is 4
    // + 4 + 4 + 5 = 17, so (2,2) takes the one free place.
    const Scratch x = fitness_of(all);
    ASSERT_TRUE(a.tell(s));
    // Non-dominated: (0,3), (3,0), (1,1); the fill takes (2,2), the best of the rest.
    const std::vector<std::size_t> want = {0, 1, 5, 2};
    ASSERT_EQ(a.population().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(a.population()[i].genome, merged[want[i]]) << i;
        // The survivors keep the fitness they had among all eight; it is not worked out again for
        // the four that stay.
        EXPECT_EQ(a.state().fitness[i], x.fitness[want[i]]) << i;
        EXPECT_EQ(a.population()[i].age, want[i] < 4 ? 1u : 0u);
    }
    // The other children are discarded in merged order.
    ASSERT_EQ(a.discarded().size(), 3u);
    // Children 4, 6 and 7 are listed. The parent (3,3) was dropped as well, but it does not count
    // among the discarded.
    EXPECT_EQ(a.discarded()[0].genome, merged[4]);
    EXPECT_EQ(a.discarded()[2].genome, merged[7]);
    EXPECT_EQ(a.front().size(), 3u);
    EXPECT_EQ(a.last_improvement(), 1u);
    // The next tell recycles the discarded and the dead parent.
    step(a);
    EXPECT_GE(a.spares().size(), 1u);
}

TEST(Spea2Step, AllFailedKeepsTheChildrenAndEqualFitnessKeepsParents) {
    Algo a = later(std::vector<Scores>(4, failed()));
    auto c = a.ask();
    std::vector<Reals> kids;
    for (const auto& m : c.individuals()) kids.push_back(m.genome);
    ASSERT_TRUE(a.tell(std::vector<Scores>(c.indices().size(), failed())));
    // None of the eight dominates another and all distances are +inf, so each has fitness 0 and
    // counts as non-dominated. The truncation has to remove four, and with equal lists the
    // earliest go, which are the parents.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(a.population()[i].genome, kids[i]);
    EXPECT_EQ(a.state().fitness, std::vector<double>(4, 0.0));

    // Equal fitness in a fill: parents before children. Parents and
    // children all at (1,1) except one child at (0,0) that dominates them.
    Algo b = later(std::vector<Scores>(4, sc({1, 1})));
    std::vector<Reals> parents;
    for (const auto& m : b.population()) parents.push_back(m.genome);
    auto k = b.ask();
    std::vector<Scores> s(k.indices().size(), sc({1, 1}));
    ASSERT_EQ(s.size(), 4u);
    // The one at (0,0) dominates the other seven, so each of them has raw fitness 7. The neighbour
    // rank for eight is 2 and the second nearest is at distance 0, so all seven have fitness 7.5
    // and only the merged order decides the fill.
    s[3] = sc({0, 0});
    const Reals best = k.individuals()[3].genome;
    ASSERT_TRUE(b.tell(s));
    EXPECT_EQ(b.population()[0].genome, best);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(b.population()[i].genome, parents[i - 1]);
}

TEST(Spea2Step, EveryChildInheritingLeavesNothingPending) {
    // With no crossover and a mutation chance of practically 0, each child is a copy of a parent
    // and takes over its scores. The removal of duplicates must be off, as copies are what it is
    // there to prevent.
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
    // The tell is still needed with no scores to give: it completes the generation, and the count
    // goes to 1 while the evaluations stay the same. The first tell, inside step, only scores the
    // starting population.
    ASSERT_TRUE(a.tell({}));
    EXPECT_EQ(a.evaluations(), before);
    EXPECT_EQ(a.generation(), 1u);
    EXPECT_EQ(a.population().size(), 6u);
}

TEST(Spea2Step, AgeSaturates) {
    Algo a = later(std::vector<Scores>(4, sc({0, 0})));
    State s = a.state();
    // This is the largest 32-bit unsigned value, where one more increment would wrap to 0 and make
    // the oldest members look new.
    for (auto& m : s.population.individuals) m.age = 4294967295u;
    s.front.clear();
    auto b = *Algo::restore(s);
    auto k = b.ask();
    // The children at (1,1) are all dominated by the parents at (0,0). The four parents fill the
    // population exactly, with no truncation and no fill, so each age goes through one more
    // increment.
    ASSERT_TRUE(b.tell(std::vector<Scores>(k.indices().size(), sc({1, 1}))));
    for (const auto& m : b.population()) EXPECT_EQ(m.age, 4294967295u);
}

// ---- the settings branch ---------------------------------------------------------------------

TEST(Spea2Settings, DefaultsAndOverrides) {
    config::algorithm::Spea2 cfg;
    const std::vector<Objective> senses = {Min, Min};
    cfg.population_size = 10;
    cfg.seed = 42;
    auto a = *(*from_settings(cfg, unit(3), sbx(), pm(0.3), senses)).build();
    EXPECT_EQ(a.state().crossover_rate, 0.9);
    EXPECT_EQ(a.state().mutation_rate, 1.0);
    EXPECT_TRUE(a.state().variation.eliminate_duplicates);
    EXPECT_EQ(a.state().seed, 42u);
    EXPECT_TRUE(a.state().population.size() == 10u);
    // Writing out the default gives the same saved bytes as leaving it unset, so the state does
    // not record where the value came from.
    cfg.variation.crossover_rate = 0.9;
    EXPECT_EQ(encode(*(*from_settings(cfg, unit(3), sbx(), pm(0.3), senses)).build()), encode(a));
    cfg.variation.crossover_rate = 0.25;
    cfg.variation.mutation_rate = 0.5;
    cfg.variation.eliminate_duplicates = false;
    auto b = *(*from_settings(cfg, unit(3), sbx(), pm(0.3), senses)).build();
    EXPECT_EQ(b.state().crossover_rate, 0.25);
    EXPECT_EQ(b.state().mutation_rate, 0.5);
    EXPECT_FALSE(b.state().variation.eliminate_duplicates);
    // The settings are accepted as they are and the size is refused only by build, so the first
    // result can be dereferenced and the second must not be.
    cfg.population_size = 1;
    auto e = (*from_settings(cfg, unit(3), sbx(), pm(0.3), senses)).build();
    ASSERT_FALSE(e);
    EXPECT_EQ(text_of(e.error()),
              "invalid setting `population_size`: SPEA2 needs at least 2 individuals, got 1");
    cfg.population_size = 4;
    // With no seed in the settings each build draws its own, so two builds from the same settings
    // start differently.
    cfg.seed.reset();
    auto d1 = *(*from_settings(cfg, unit(3), sbx(), pm(0.3), senses)).build();
    auto d2 = *(*from_settings(cfg, unit(3), sbx(), pm(0.3), senses)).build();
    EXPECT_NE(d1.state().seed, d2.state().seed);
}

// ---- runs through the engine -----------------------------------------------------------------

struct RunResult {
    Bytes state;
    std::vector<Reals> front;
    std::uint64_t evaluations = 0;
};

RunResult run_engine(std::unique_ptr<Algo> a, std::size_t m, std::uint64_t generations) {
    auto engine = MultiEngine<Reals>(std::move(a), std::make_unique<Problem>(m))
                      .stop_when(Stop::generations(generations));
    engine.set_parallel(true);
    auto end = engine.run();
    // A fatal assertion cannot be used here, because it returns without a value and this function
    // returns one.
    EXPECT_TRUE(end);
    RunResult r;
    // The engine hands back the general algorithm type. The cast is valid because the engine was
    // given an Algo in this same function.
    r.state = encode(static_cast<const Algo&>(engine.algorithm()));
    for (const auto& f : end->front) r.front.push_back(f.genome);
    r.evaluations = end->evaluations;
    return r;
}

TEST(Spea2Run, SameArchiveWithOneThreadAndMany) {
    for (std::size_t m : {2u, 3u}) {
        std::vector<Objective> senses(m, Min);
        auto make = [&] {
            // Each run needs its own object, since the engine takes ownership and changes it. The
            // fixed seed makes both start from the same state.
            return std::make_unique<Algo>(*builder(12, senses).population_size(40).seed(7).build());
        };
        RunResult many = run_engine(make(), m, 30);
        RunResult one;
        {
            tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
            one = run_engine(make(), m, 30);
        }
        EXPECT_EQ(hex(one.state), hex(many.state)) << m;
        EXPECT_EQ(one.front, many.front);
        // The starting population costs 40 evaluations and each of the 30 generations another 40,
        // so 1,240 in all. The number is exact only as long as no child inherits its scores.
        EXPECT_EQ(many.evaluations, 40u * 31u);
        EXPECT_GE(many.front.size(), 5u);
        // Both orders of each pair are checked, since dominance goes one way. The scores are
        // computed again from the genes, so the check does not rest on what the run stored.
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

TEST(Spea2Run, ZdtFrontApproachesTheTrueOne) {
    RunResult r = run_engine(
        std::make_unique<Algo>(*builder(30).population_size(60).seed(1).build()), 2, 200);
    double worst = 0.0;
    for (const auto& f : r.front) {
        double g = 0.0;
        for (std::size_t i = 1; i < f.genes.size(); ++i) g += f.genes[i];
        // In the ZDT problems g is 1 plus this term, which is 0 on the true front. The sum runs
        // over the 29 genes after the first, and a limit of 0.2 allows them to add up to about
        // 0.64 in all.
        worst = std::max(worst, 9.0 * g / 29.0);
    }
    EXPECT_LT(worst, 0.2);
    // An empty front would leave worst at 0 and pass the check above, so the size is checked as
    // well: at least half of the 60 members.
    EXPECT_GE(r.front.size(), 30u);
}

// ---- the saved state -------------------------------------------------------------------------

}  // namespace

}  // namespace test_spea2
