// Populations: best index, best-first order and keeping the best.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "individual.hpp"
#include "population.hpp"

namespace test_population {

using namespace brenvald;
using fitness::Fitness;
using fitness::Objective;
using individual::Individual;
using population::Population;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Genomes that only carry the individual's original position.
using Ind = Individual<int>;

// value NaN: invalid; unevaluated: std::nullopt.
std::optional<Fitness> fit(double value, double violation = 0.0) {
    if (value != value) return Fitness::invalid();
    return *Fitness::constrained(value, violation);
}

Population<int> make(const std::vector<std::optional<Fitness>>& fits) {
    Population<int> p;
    for (std::size_t i = 0; i < fits.size(); ++i) {
        p.individuals.emplace_back(static_cast<int>(i), fits[i], 0);
    }
    return p;
}

std::vector<int> ids(const std::vector<Ind>& v) {
    std::vector<int> out;
    for (const auto& x : v) out.push_back(x.genome);
    return out;
}

// The reference: positions in stable best-first order.
std::vector<int> stable_sorted_ids(const Population<int>& p, Objective o) {
    auto v = p.individuals;
    std::stable_sort(v.begin(), v.end(), [&](const Ind& a, const Ind& b) {
        return fitness::better(a.fitness, b.fitness, o);
    });
    return ids(v);
}

}  // namespace

TEST(Population, BestIndex) {
    EXPECT_TRUE(make({fit(1), std::nullopt}) == make({fit(1), std::nullopt}));
    EXPECT_FALSE(make({fit(1)}) == make({fit(2)}));
    EXPECT_EQ(make({}).best_index(Objective::Minimize), std::nullopt);
    EXPECT_EQ(make({std::nullopt, std::nullopt}).best_index(Objective::Minimize), std::nullopt);
    // An invalid fitness at index 0, valid ones later.
    EXPECT_EQ(make({fit(NaN), fit(3.0), fit(1.0), fit(2.0)}).best_index(Objective::Minimize), 2u);
    EXPECT_EQ(make({fit(NaN), fit(3.0), fit(1.0), fit(2.0)}).best_index(Objective::Maximize), 1u);
    // Only invalid ones: the first evaluated one.
    EXPECT_EQ(make({std::nullopt, fit(NaN), fit(NaN)}).best_index(Objective::Minimize), 1u);
    // Equal best at 2 and 5.
    EXPECT_EQ(make({fit(4), fit(3), fit(1), fit(2), std::nullopt, fit(1), fit(9)})
                  .best_index(Objective::Minimize),
              2u);
    // The smaller violation wins whatever the values.
    EXPECT_EQ(make({fit(-100, 2.0), fit(100, 1.0)}).best_index(Objective::Minimize), 1u);
}

TEST(Population, SortBestFirst) {
    auto p = make({std::nullopt, fit(NaN), fit(2.0), fit(1.0, 0.5), fit(1.0), std::nullopt,
                   fit(NaN), fit(2.0)});
    p.sort_best_first(Objective::Minimize);
    EXPECT_EQ(ids(p.individuals), (std::vector<int>{4, 2, 7, 3, 1, 6, 0, 5}));
}

TEST(Population, KeepNone) {
    auto p = make({fit(3), fit(1), fit(2)});
    auto removed = p.keep_best(0, Objective::Minimize);
    EXPECT_TRUE(p.empty());
    EXPECT_EQ(ids(removed), (std::vector<int>{0, 1, 2}));
}

TEST(Population, KeepAll) {
    for (std::size_t n : {3u, 4u, 100u}) {
        auto p = make({fit(3), fit(1), fit(2)});
        auto removed = p.keep_best(n, Objective::Minimize);
        EXPECT_TRUE(removed.empty());
        EXPECT_EQ(ids(p.individuals), (std::vector<int>{1, 2, 0}));
    }
}

TEST(Population, KeepOne) {
    // Five individuals whose best is at index 3.
    auto p = make({fit(5), fit(4), fit(3), fit(1), fit(2)});
    auto removed = p.keep_best(1, Objective::Minimize);
    EXPECT_EQ(ids(p.individuals), (std::vector<int>{3}));
    EXPECT_EQ(ids(removed), (std::vector<int>{1, 2, 0, 4}));
    // An evaluated individual replaces an unevaluated index 0.
    auto q = make({std::nullopt, fit(NaN), std::nullopt});
    q.keep_best(1, Objective::Minimize);
    EXPECT_EQ(q[0].genome, 1);
    auto r = make({std::nullopt, std::nullopt});
    r.keep_best(1, Objective::Minimize);
    EXPECT_EQ(r[0].genome, 0);
}

TEST(Population, KeepBySwapsInPreviousOrder) {
    // L = 5, the two best at 1 and 3: after the swaps A1, A3, A2, A0, A4.
    auto p = make({fit(5), fit(2), fit(4), fit(1), fit(3)});
    auto removed = p.keep_best(2, Objective::Minimize);
    EXPECT_EQ(ids(p.individuals), (std::vector<int>{3, 1}));
    EXPECT_EQ(ids(removed), (std::vector<int>{2, 0, 4}));
}

TEST(Population, KeepMoreThanHalfRemovesInSortedOrder) {
    auto p = make({fit(5), fit(2), fit(4), fit(1), fit(3)});
    auto removed = p.keep_best(3, Objective::Maximize);
    EXPECT_EQ(ids(p.individuals), (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(ids(removed), (std::vector<int>{1, 3}));
}

TEST(Population, KeptAreTheFirstOfAStableSort) {
    // Every strategy (insertion list, selection, full sort, single pass) on
    // populations full of ties, invalid and unevaluated individuals.
    std::mt19937_64 gen(12345);
    auto random_fit = [&]() -> std::optional<Fitness> {
        switch (gen() % 8) {
            case 0:
                return std::nullopt;
            case 1:
                return Fitness::invalid();
            case 2:
                return fit(double(gen() % 3), double(gen() % 3));
            default:
                return fit(double(gen() % 6));
        }
    };
    const std::pair<std::size_t, std::size_t> fixed[] = {{5, 10}, {17, 40}, {20, 30}, {16, 33},
                                                         {1, 2},  {2, 4},   {18, 36}};
    std::vector<std::pair<std::size_t, std::size_t>> cases(std::begin(fixed), std::end(fixed));
    for (std::size_t len = 0; len <= 40; ++len) {
        for (std::size_t n = 0; n <= len + 1; ++n) cases.emplace_back(n, len);
    }
    for (auto [n, len] : cases) {
        for (Objective o : {Objective::Minimize, Objective::Maximize}) {
            std::vector<std::optional<Fitness>> fits;
            for (std::size_t i = 0; i < len; ++i) fits.push_back(random_fit());
            auto p = make(fits);
            auto want = stable_sorted_ids(p, o);
            auto removed = p.keep_best(n, o);
            std::size_t kept = std::min(n, len);
            ASSERT_EQ(p.size(), kept);
            EXPECT_EQ(ids(p.individuals), std::vector<int>(want.begin(), want.begin() + kept))
                << "n=" << n << " len=" << len;
            // The order of the removed ones: the previous order when none is kept, the
            // sorted order when more than half is, else what is left after swapping the
            // chosen (ascending) into positions 0, 1, ...
            std::vector<int> rest;
            if (n == 0) {
                for (std::size_t i = 0; i < len; ++i) rest.push_back(static_cast<int>(i));
            } else if (n >= len) {
            } else if (n > len / 2) {
                rest.assign(want.begin() + n, want.end());
            } else {
                std::vector<int> chosen(want.begin(), want.begin() + n);
                std::sort(chosen.begin(), chosen.end());
                std::vector<int> at(len);
                for (std::size_t i = 0; i < len; ++i) at[i] = static_cast<int>(i);
                for (std::size_t i = 0; i < n; ++i) std::swap(at[i], at[chosen[i]]);
                rest.assign(at.begin() + n, at.end());
            }
            EXPECT_EQ(ids(removed), rest) << "n=" << n << " len=" << len;
        }
    }
}

TEST(Population, UnevaluatedKeptOnlyWhenShort) {
    auto p = make({std::nullopt, fit(2), std::nullopt, std::nullopt, fit(1), std::nullopt,
                   std::nullopt, std::nullopt});
    p.keep_best(3, Objective::Minimize);
    EXPECT_EQ(ids(p.individuals), (std::vector<int>{4, 1, 0}));
}

}  // namespace test_population
