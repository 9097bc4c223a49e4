/*
 * Checks NK landscapes by working out their parts independently and comparing exactly. A landscape
 * holds two flat tables, neighbours and contributions, drawn from a seed when it is made; the
 * tests replay that random stream and index the tables by hand. For small sizes the result of the
 * optimum search is held against the best of all bit strings, and for a large one against its
 * single flips. Refusals are checked both when a landscape is made and when an optimum is asked
 * for.
 */
#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "problems/nk.hpp"
#include "rng.hpp"

namespace test_nk {

namespace {

using namespace brenvald::problems::binary;
using nk::NkLandscape;

NkLandscape make(std::uint64_t n, std::uint64_t k, bool random, std::uint64_t seed) {
    auto l = NkLandscape::make(n, k, random, seed);
    EXPECT_TRUE(l.has_value());
    return std::move(*l);
}

// Bit i of the mask becomes position i of the string. n must be at most 64, as a shift by 64 or
// more is undefined.
Bits of_mask(std::size_t n, std::uint64_t mask) {
    Bits x = Bits::zeros(n);
    for (std::size_t i = 0; i < n; ++i) {
        if ((mask >> i) & 1) x.set(i);
    }
    return x;
}

double brute_best(const NkLandscape& l) {
    // Zero works as the starting value because contributions are odd and so above 0, which makes
    // every mean positive. The loop costs 2^n evaluations, at most 2^14 for the cases below.
    double best = 0.0;
    for (std::uint64_t m = 0; m < (std::uint64_t{1} << l.bits()); ++m) {
        best = std::max(best, l.evaluate(of_mask(l.bits(), m)));
    }
    return best;
}

TEST(Nk, AdjacentNeighbours) {
    const auto l = make(10, 3, false, 1);
    const auto nb = l.neighbours();
    // Site j owns entries j * k to j * k + k - 1. Of k neighbours, k / 2 rounded down lie before
    // the site and the rest after it, wrapping around: for k = 3 site 0 of 10 gets 9, then 1 and
    // 2.
    EXPECT_EQ(std::vector<std::size_t>(nb.begin(), nb.begin() + 3), (std::vector<std::size_t>{9, 1, 2}));
    EXPECT_EQ(std::vector<std::size_t>(nb.begin() + 27, nb.end()), (std::vector<std::size_t>{8, 0, 1}));
    const auto small = make(3, 2, false, 1);
    EXPECT_EQ(std::vector<std::size_t>(small.neighbours().begin(), small.neighbours().end()),
              (std::vector<std::size_t>{2, 1, 0, 2, 1, 0}));
    const auto one = make(5, 1, false, 1);
    EXPECT_EQ(std::vector<std::size_t>(one.neighbours().begin(), one.neighbours().end()),
              (std::vector<std::size_t>{1, 2, 3, 4, 0}));
}

TEST(Nk, RandomNeighboursAreDistinctOtherSites) {
    const auto l = make(20, 5, true, 7);
    for (std::size_t j = 0; j < 20; ++j) {
        auto row = l.neighbours().subspan(j * 5, 5);
        EXPECT_TRUE(std::ranges::is_sorted(row));
        // adjacent_find sees only equal values side by side, so it proves distinctness only for
        // the sorted row checked above.
        EXPECT_EQ(std::ranges::adjacent_find(row), row.end());
        EXPECT_EQ(std::ranges::find(row, j), row.end());
    }
    const auto all = make(6, 5, true, 3);
    EXPECT_EQ(std::vector<std::size_t>(all.neighbours().begin(), all.neighbours().begin() + 5),
              (std::vector<std::size_t>{1, 2, 3, 4, 5}));
}

TEST(Nk, DrawOrder) {
    // Neighbours first (random kind), then one output per entry.
    const auto l = make(5, 2, true, 11);
    auto stream = brenvald::rng::StreamRng::seed_from_u64(11).derive(3);
    std::vector<std::size_t> neighbours;
    for (std::size_t i = 0; i < 5; ++i) {
        // The draw picks 2 of the 4 other sites, numbered 0 to 3, and values from i up move by one
        // to skip the site itself: for i = 2, the values 0, 1, 2, 3 become 0, 1, 3, 4.
        for (std::size_t s : stream.sample_distinct(2, 4)) neighbours.push_back(s >= i ? s + 1 : s);
    }
    EXPECT_TRUE(std::ranges::equal(neighbours, l.neighbours()));
    // The same stream goes on after the neighbours, so the order of the two loops matters. The
    // shift keeps the top 53 bits, and the 1 rules out zero.
    for (std::uint64_t c : l.contributions()) EXPECT_EQ(c, (stream.next_u64() >> 11) | 1);
    // Named: a range over a temporary's member would outlive the temporary.
    const auto large = make(100, 3, false, 1);
    for (std::uint64_t c : large.contributions()) {
        EXPECT_EQ(c % 2, 1u);
        EXPECT_LT(c, std::uint64_t{1} << 53);
    }
}

TEST(Nk, SameTablesOnEveryThread) {
    const auto reference = make(200, 4, true, 42);
    auto same = [&](const NkLandscape& l) {
        return std::ranges::equal(l.neighbours(), reference.neighbours()) &&
               std::ranges::equal(l.contributions(), reference.contributions());
    };
    {
        tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
        EXPECT_TRUE(same(make(200, 4, true, 42)));
    }
    // Elements of vector<int> are separate objects, so each thread may write its own. In
    // vector<bool> neighbouring elements can share a word and the writes would race.
    std::vector<int> ok(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { ok[t] = same(make(200, 4, true, 42)); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, std::vector<int>(4, 1));
    EXPECT_FALSE(std::ranges::equal(make(200, 4, true, 43).contributions(), reference.contributions()));
}

TEST(Nk, EvaluationIsTheExactMean) {
    const auto l = make(7, 2, false, 5);
    const Bits x = of_mask(7, 0b1011001);
    unsigned __int128 sum = 0;
    for (std::size_t j = 0; j < 7; ++j) {
        // The site's own bit is the highest of the index and its neighbours follow in order. Site
        // 0 has bit 1 here and neighbours 6 and 1 with bits 1 and 0, giving entry 4 + 2 + 0 = 6 of
        // its 8.
        std::uint64_t idx = x.get(j);
        for (std::size_t m = 0; m < 2; ++m) idx = idx * 2 + x.get(l.neighbours()[j * 2 + m]);
        sum += l.contributions()[j * 8 + idx];
    }
    // Scaling by a power of two is exact, so rounding can come only from the conversion of the sum
    // and the division.
    EXPECT_EQ(l.evaluate(x), static_cast<double>(sum) * 0x1p-53 / 7.0);
}

TEST(Nk, Refusals) {
    auto text = [](std::uint64_t n, std::uint64_t k) {
        auto l = NkLandscape::make(n, k, false, 1);
        return l ? std::string("built") : l.error().text();
    };
    EXPECT_EQ(text(10, 10), "invalid setting `k`: must be below n = 10, got 10");
    EXPECT_EQ(text(1 << 20, 4),
              "invalid setting `k`: the tables of N = 1048576 sites with K = 4 would have N "
              "2^(K+1) values, more than 2^24");
    // 2^20 sites with k = 3 need 2^20 * 2^4 = 2^24 values, exactly the limit; k = 4 above doubles
    // that.
    EXPECT_EQ(text(1 << 20, 3), "built");
    EXPECT_EQ(text(1000, 63),
              "invalid setting `k`: the tables of N = 1000 sites with K = 63 would have N "
              "2^(K+1) values, more than 2^24");
    EXPECT_EQ(text(0, 0), "invalid setting `n`: must be between 1 and 2^24, got 0");
    EXPECT_EQ(text(1, 0), "built");
}

TEST(Nk, OptimaOfBothMethodsAreTheBest) {
    // (n, k, random): the programme (adjacent, D < E) and enumeration (random, or E small).
    const struct {
        std::uint64_t n, k;
        bool random;
    } cases[] = {{12, 3, false}, {12, 2, false}, {10, 1, false}, {9, 0, false}, {5, 4, false},
                 {8, 7, false},  {12, 3, true},  {10, 0, true},  {13, 4, false}, {14, 5, false}};
    for (const auto& c : cases) {
        for (std::uint64_t seed : {1, 2, 3}) {
            const auto l = make(c.n, c.k, c.random, seed);
            const auto o = l.optimum();
            ASSERT_TRUE(o.has_value());
            ASSERT_EQ(o->points.size(), 1u);
            EXPECT_EQ(o->value, l.evaluate(o->points[0]));
            // Exact comparison works because both sides come from evaluate on a bit string.
            EXPECT_EQ(o->value, brute_best(l)) << c.n << " " << c.k << " " << c.random << " " << seed;
            EXPECT_TRUE(o->proven);
        }
    }
}

TEST(Nk, NoNeighboursSetTheLargerEntry) {
    const auto l = make(40, 0, false, 9);
    const auto o = l.optimum();
    ASSERT_TRUE(o.has_value());
    for (std::size_t j = 0; j < 40; ++j) {
        // With k = 0 each site stands alone and has two entries, for bit 0 and then bit 1. The
        // strict comparison leaves the bit at 0 on a tie.
        EXPECT_EQ(o->points[0].get(j), l.contributions()[2 * j + 1] > l.contributions()[2 * j]);
    }
}

TEST(Nk, LargeAdjacentLandscapeByTheProgramme) {
    const auto l = make(100, 4, false, 1);
    const auto o = l.optimum();
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->value, l.evaluate(o->points[0]));
    // No single flip improves on it.
    for (std::size_t i = 0; i < 100; ++i) {
        Bits y = o->points[0];
        y.flip(i);
        EXPECT_LE(l.evaluate(y), o->value);
    }
    const auto again = l.optimum();
    EXPECT_EQ(again->points[0], o->points[0]);
}

TEST(Nk, TooLargeForBothMethods) {
    // Each of these landscapes can be made; it is the search that gives up. Random neighbours rule
    // out the programme, and 29 sites are already too many to enumerate. The adjacent case below
    // fits the tables, 1000 * 2^13 being under 2^24, but not the search.
    EXPECT_FALSE(make(64, 2, true, 1).optimum().has_value());
    EXPECT_FALSE(make(29, 3, true, 1).optimum().has_value());
    // Adjacent with a large k: the programme's cost passes 2^30.
    EXPECT_FALSE(make(1000, 12, false, 1).optimum().has_value());
}

}  // namespace

}  // namespace test_nk
