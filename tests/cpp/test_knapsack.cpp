/*
 * Checks knapsack instances and their random generator against exact expected values.
 * `table_optimum` solves an instance again with a plain table, and `optimum()` has to match it
 * item for item, so the choice among equal packings is tested too. The generator tests either
 * redraw the same random stream or check how profit follows weight in a class. The refusal tests
 * compare error texts, so a changed wording fails them.
 */
#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "problems/knapsack.hpp"
#include "rng.hpp"

namespace test_knapsack {

namespace {

using namespace brenvald::problems::binary;
using namespace brenvald::problems::binary::knapsack;
using u64 = std::uint64_t;

// The check is not fatal and the value is taken out straight after it, so callers must pass
// settings the factory accepts. Refused settings go through the `text` lambdas instead.
Knapsack make(std::vector<u64> w, std::vector<u64> p, u64 c) {
    auto k = Knapsack::make(std::move(w), std::move(p), c);
    EXPECT_TRUE(k.has_value());
    return std::move(*k);
}

Bits of(std::initializer_list<int> bits) {
    std::vector<bool> b;
    for (int x : bits) b.push_back(x != 0);
    return Bits::from_bools(b);
}

// The programme over a table of counters, as plainly as it can be written.
Bits table_optimum(const Knapsack& k) {
    const std::size_t n = k.bits();
    u64 total = 0;
    for (u64 w : k.weights()) total += w;
    // No packing weighs more than all items together, so a larger capacity only adds unused
    // columns: weights 3, 4, 5 with capacity 100 need a table up to 12.
    const u64 c = std::min(total, k.capacity());
    // `best[j]` is the highest profit at weight at most j, not exactly j, because every entry
    // starts at 0.
    std::vector<u64> best(c + 1, 0);
    std::vector<std::vector<bool>> take(n, std::vector<bool>(c + 1));
    for (std::size_t i = 0; i < n; ++i) {
        const u64 w = k.weights()[i], p = k.profits()[i];
        if (w > c) continue;
        // Downwards, so that `best[j - w]` still excludes item i; upwards could pack it twice. The
        // test comes before the decrement, so j runs from c to w inclusive and an unsigned j is
        // fine even for w = 0.
        for (u64 j = c + 1; j-- > w;) {
            // Strictly less, so a tie leaves the later item out: for weights 5, 5, profits 7, 7
            // and capacity 5, the second item compares 7 < 0 + 7 and stays out. An item of profit
            // 0 is never taken.
            if (best[j] < best[j - w] + p) {
                best[j] = best[j - w] + p;
                take[i][j] = true;
            }
        }
    }
    Bits x = Bits::zeros(n);
    u64 j = c;
    // Row i of `take` covers items 0 to i, so the walk starts at the last item. For weights 2, 3,
    // 4, profits 3, 4, 5 and c = 5, item 2 is not taken at 5, item 1 is and leaves 2, and item 0
    // uses that up: 1, 1, 0.
    for (std::size_t i = n; i-- > 0;) {
        if (take[i][j]) {
            x.set(i);
            j -= k.weights()[i];
        }
    }
    return x;
}

TEST(Knapsack, Example) {
    const auto k = make({2, 3, 4}, {3, 4, 5}, 5);
    const auto o = k.optimum();
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->points[0], of({1, 1, 0}));
    EXPECT_EQ(o->value, 7.0);
    EXPECT_TRUE(o->proven);
    // All three items weigh 9, which is 4 over the capacity; the profit of 12 is reported without
    // a penalty.
    EXPECT_EQ(k.evaluate(of({1, 1, 1})), std::make_pair(12.0, 4.0));
    EXPECT_EQ(k.evaluate(of({0, 0, 0})), std::make_pair(0.0, 0.0));
    EXPECT_EQ(k.evaluate(of({1, 1, 0})), std::make_pair(7.0, 0.0));
    // The constraint is signed, 0 - 5 = -5 for the empty packing, where the second value of
    // `evaluate` stops at 0.
    EXPECT_EQ(k.constraint(of({0, 0, 0})), -5.0);
    EXPECT_EQ(k.constraint(of({1, 1, 0})), 0.0);
    EXPECT_EQ(k.totals(of({1, 0, 1})), std::make_pair(u64{6}, u64{8}));
}

TEST(Knapsack, TiesAndEdges) {
    // Everything fits: every item of positive profit is packed.
    const auto all = make({3, 4, 5}, {1, 0, 2}, 100);
    EXPECT_EQ(all.optimum()->points[0], of({1, 0, 1}));
    // Only one of two equal items fits: the earlier one.
    const auto tie = make({5, 5}, {7, 7}, 5);
    EXPECT_EQ(tie.optimum()->points[0], of({1, 0}));
    // Nothing fits.
    const auto none = make({5, 6}, {7, 7}, 4);
    EXPECT_EQ(none.optimum()->points[0], of({0, 0}));
    EXPECT_EQ(none.optimum()->value, 0.0);
}

TEST(Knapsack, StepFormGivesTheTablePacking) {
    std::mt19937_64 gen(5);
    for (int round = 0; round < 300; ++round) {
        const std::size_t n = 1 + gen() % 14;
        // Every third round draws from at most 5 values, which makes equal weights and profits
        // frequent and so exercises the tie rule.
        const u64 range = 1 + gen() % (round % 3 == 0 ? 5 : 60);
        std::vector<u64> w(n), p(n);
        for (auto& x : w) x = 1 + gen() % range;
        for (auto& x : p) x = gen() % range;
        // Reaches from 0, where nothing fits, to one above the largest possible total weight,
        // where everything does.
        const u64 cap = gen() % (range * n + 2);
        const auto k = make(w, p, cap);
        const auto o = k.optimum();
        ASSERT_TRUE(o.has_value());
        EXPECT_EQ(o->points[0], table_optimum(k)) << round;
        EXPECT_EQ(o->value, static_cast<double>(k.totals(o->points[0]).second));
    }
}

TEST(Knapsack, LargeCapacityInLittleMemory) {
    // n (C + 1) = 2^28 exactly: allowed, and no table of 2^28 counters is needed.
    const auto one = make({268435455}, {1}, 268435455);
    const auto o = one.optimum();
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->points[0], of({1}));
    // Two items halve the capacity allowed: 2 * (134217727 + 1) is again 2^28. The first item
    // fills it alone.
    const auto two = make({134217727, 3}, {5, 1}, 134217727);
    EXPECT_EQ(two.optimum()->points[0], of({1, 0}));
    // One past: no optimum.
    EXPECT_FALSE(make({268435456}, {1}, 268435456).optimum().has_value());
}

TEST(Knapsack, Refusals) {
    auto text = [](std::vector<u64> w, std::vector<u64> p, u64 c) {
        auto k = Knapsack::make(std::move(w), std::move(p), c);
        return k ? std::string("built") : k.error().text();
    };
    // Up to 2^53 a double holds every integer exactly. The bound is inclusive: 2^53 builds, and
    // 2^53 + 1 is refused.
    const u64 big = u64{1} << 53;
    EXPECT_EQ(text({}, {}, 1), "invalid setting `weights`: must have 1 to 2^24 items, got 0");
    EXPECT_EQ(text({1, 2}, {1}, 1), "invalid setting `profits`: must have a profit per item, 2, got 1");
    EXPECT_EQ(text({big, 1}, {1, 1}, 1),
              "invalid setting `weights`: must add up to at most 2^53, got 9007199254740993");
    EXPECT_EQ(text({1}, {big + 1}, 1),
              "invalid setting `profits`: must add up to at most 2^53, got 9007199254740993");
    EXPECT_EQ(text({1}, {1}, big), "built");
    EXPECT_EQ(text({1}, {1}, big + 1),
              "invalid setting `capacity`: must add up to at most 2^53, got 9007199254740993");
}

// Gives instance 1 of 1. Parameters that belong to a single class, such as `d` or `k1`, are left
// to the caller.
KnapsackGenerator generator(std::uint8_t klass, u64 items, u64 range, u64 seed = 1) {
    KnapsackGenerator g;
    g.klass.index = klass;
    g.items = items;
    g.range = range;
    g.instance = 1;
    g.instances = 1;
    g.seed = seed;
    return g;
}

Knapsack generated(const KnapsackGenerator& g) {
    auto k = g.generate();
    EXPECT_TRUE(k.has_value()) << (k ? "" : k.error().text());
    return std::move(*k);
}

TEST(Knapsack, GeneratorDrawOrder) {
    const auto k = generated(generator(0, 50, 1000, 77));
    // Pins the stream and the order of draws, weight before profit for each item. One extra or
    // swapped draw would shift all later items.
    auto stream = brenvald::rng::StreamRng::seed_from_u64(77).derive(4);
    for (std::size_t i = 0; i < 50; ++i) {
        EXPECT_EQ(k.weights()[i], stream.below(1000) + 1);
        EXPECT_EQ(k.profits()[i], stream.below(1000) + 1);
    }
    // Inverse strongly correlated: the profit is drawn, the weight follows.
    const auto inv = generated(generator(3, 20, 1000, 77));
    auto again = brenvald::rng::StreamRng::seed_from_u64(77).derive(4);
    for (std::size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(inv.profits()[i], again.below(1000) + 1);
        EXPECT_EQ(inv.weights()[i], inv.profits()[i] + 100);
    }
}

TEST(Knapsack, GeneratorClasses) {
    const auto weakly = generated(generator(1, 100, 9));
    EXPECT_TRUE(std::ranges::equal(weakly.weights(), weakly.profits()));
    const auto almost = generated(generator(4, 100, 499));
    // 499 / 10 rounded down is 49.
    for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(almost.profits()[i], almost.weights()[i] + 49);
    const auto subset = generated(generator(5, 100, 1000));
    EXPECT_TRUE(std::ranges::equal(subset.weights(), subset.profits()));
    const auto similar = generated(generator(6, 1000, 5));
    for (std::size_t i = 0; i < 1000; ++i) {
        EXPECT_GE(similar.weights()[i], 100000u);
        EXPECT_LE(similar.weights()[i], 100100u);
        EXPECT_GE(similar.profits()[i], 1u);
        EXPECT_LE(similar.profits()[i], 1000u);
    }
    auto ceiling = generator(9, 100, 1000);
    ceiling.klass.d = 7;
    const auto pc = generated(ceiling);
    for (std::size_t i = 0; i < 100; ++i) {
        EXPECT_EQ(pc.profits()[i] % 7, 0u);
        // The subtraction is unsigned, so a profit below its weight wraps to a huge number and
        // fails too. Weight 15 has to give 21, the next multiple of 7.
        EXPECT_LT(pc.profits()[i] - pc.weights()[i], 7u);
    }
    auto mstr = generator(8, 100, 1000);
    mstr.klass.k1 = 300;
    mstr.klass.k2 = 200;
    mstr.klass.d = 6;
    const auto ms = generated(mstr);
    for (std::size_t i = 0; i < 100; ++i) {
        // Weight 12 gives 312, weight 13 gives 213.
        EXPECT_EQ(ms.profits()[i], ms.weights()[i] + (ms.weights()[i] % 6 == 0 ? 300 : 200));
    }
    auto circle = generator(10, 10, 1);
    circle.klass.numerator = 1;
    circle.klass.denominator = 2;
    const auto ci = generated(circle);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(ci.weights()[i], 1u);
        EXPECT_EQ(ci.profits()[i], 0u);
    }
    auto spanner = generator(7, 50, 1000);
    spanner.klass.v = 3;
    spanner.klass.m = 1;
    spanner.klass.distribution = Distribution::strongly_correlated;
    const auto sp = generated(spanner);
    for (std::size_t i = 0; i < 50; ++i) {
        // The strongly correlated offset of 1000 / 10 = 100 appears doubled, as do the weights,
        // which are therefore even.
        EXPECT_EQ(sp.profits()[i], sp.weights()[i] + 200);
        EXPECT_EQ(sp.weights()[i] % 2, 0u);
    }
}

TEST(Knapsack, GeneratorCapacitiesAndThreads) {
    auto g = generator(0, 40, 1000, 3);
    g.instances = 10;
    g.instance = 5;
    const auto fifth = generated(g);
    g.instance = 1;
    const auto first = generated(g);
    EXPECT_TRUE(std::ranges::equal(first.weights(), fifth.weights()));
    u64 total = 0;
    for (u64 w : first.weights()) total += w;
    EXPECT_EQ(first.capacity(), total / 11);
    // Multiplied before dividing: a total of 20007 gives 9094, while five times the first
    // capacity, 1818, would be 9090.
    EXPECT_EQ(fifth.capacity(), 5 * total / 11);
    // Not `std::vector<bool>`: it packs its elements into shared words, so threads writing
    // neighbouring ones would race.
    std::vector<int> ok(4, 0);
    {
        tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
        EXPECT_TRUE(std::ranges::equal(generated(g).profits(), first.profits()));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] { ok[t] = std::ranges::equal(generated(g).profits(), first.profits()); });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, std::vector<int>(4, 1));
}

TEST(Knapsack, GeneratorRefusals) {
    auto text = [](KnapsackGenerator g) {
        auto k = g.generate();
        return k ? std::string("built") : k.error().text();
    };
    auto g = generator(0, 10, 100);
    g.instance = 0;
    EXPECT_EQ(text(g), "invalid setting `instance`: must be between 1 and the instances, 1, got 0");
    g.instance = 2;
    EXPECT_EQ(text(g), "invalid setting `instance`: must be between 1 and the instances, 1, got 2");
    EXPECT_EQ(text(generator(0, 0, 100)), "invalid setting `items`: must be between 1 and 2^24, got 0");
    EXPECT_EQ(text(generator(0, 1, (u64{1} << 32) + 1)),
              "invalid setting `range`: must be between 1 and 2^32, got 4294967297");
    auto pc = generator(9, 10, 100);
    EXPECT_EQ(text(pc), "invalid setting `class`: pceil(d) needs d from 1 to 2^32");
    // Generated weights past 2^53 are refused by the instance's own check.
    auto heavy = generator(3, 4u << 20, u64{1} << 32);
    const std::string t = text(heavy);
    // Searching at position 0 only makes this a prefix test; the total after it depends on the
    // draws.
    EXPECT_EQ(t.rfind("invalid setting `weights`: must add up to at most 2^53, got ", 0), 0u) << t;
}

TEST(Knapsack, IntegerSquareRoot) {
    using u128 = unsigned __int128;
    EXPECT_EQ(isqrt(0), 0u);
    EXPECT_EQ(isqrt(3), 1u);
    EXPECT_EQ(isqrt(4), 2u);
    // The square is close to 2^98, beyond the 53 bits a double keeps, so a root taken only in
    // floating point could round up just below a perfect square.
    const u128 r = (u128{1} << 49) - 1;
    EXPECT_EQ(isqrt(r * r), static_cast<u64>(r));
    EXPECT_EQ(isqrt(r * r - 1), static_cast<u64>(r - 1));
    EXPECT_EQ(isqrt((r + 1) * (r + 1) - 1), static_cast<u64>(r));
    EXPECT_EQ(decimal(u128{1} << 64), "18446744073709551616");
}

}  // namespace

}  // namespace test_knapsack
