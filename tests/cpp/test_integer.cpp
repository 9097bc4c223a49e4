/*
 * Checks the integer genome: building a space from inclusive ranges, drawing genes, validating and
 * swapping genomes, and their saved forms. Draw tests copy the generator, compute the expected
 * value from the copy and then require both generators to be equal, which pins the number of draws
 * as well as the result. Bounds at the ends of int64 appear often, because sizes and offsets there
 * come out right only in wrapping unsigned arithmetic. Failure texts are compared in full, so a
 * change of wording breaks these tests.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "genome/integer.hpp"
#include "genome_support.hpp"
#include "rng.hpp"
#include "serial/core.hpp"
#include "serial/genome.hpp"
#include "serial_check.hpp"

namespace test_integer {

using namespace brenvald;
using namespace brenvald::genome;
using namespace brenvald::genome::integer;
using genome_test::failure;
using rng::StreamRng;

namespace {

// From MIN to MAX there are 2^64 values, a count that wraps to 0 in 64 bits, so the whole range is
// a case of its own.
constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();

Integer space(std::vector<Range> bounds) {
    return genome_test::made(Integer::make(std::move(bounds)));
}

}  // namespace

TEST(Integer, FreeGenes) {
    auto r = space({{0, 0}, {1, 5}, {-3, -3}});
    EXPECT_EQ(r.len(), 3u);
    // A gene is free when its range holds more than one value, so {0, 0} and {-3, -3} leave just
    // gene 1.
    EXPECT_EQ(r.free_genes(), (std::vector<std::size_t>{1}));
    auto rng = StreamRng::seed_from_u64(1);
    for (int i = 0; i < 20; ++i) {
        auto g = r.random_genome(rng);
        EXPECT_EQ(g[0], 0);
        EXPECT_EQ(g[2], -3);
        EXPECT_TRUE(r.validate(g).has_value());
    }
}

TEST(Integer, ConstructionFailures) {
    struct Case {
        std::vector<Range> bounds;
        const char* text;
    };
    // The first empty range is the one reported: with 5..=3 at gene 2 and 9..=1 at gene 3, the
    // text names gene 2.
    const Case cases[] = {
        {{}, "invalid setting `bounds`: an integer genome needs at least 1 gene"},
        {{{0, 9}, {4, 2}}, "invalid setting `bounds`: the range of gene 1 is empty: 4..=2"},
        {{{0, 1}, {0, 1}, {5, 3}, {9, 1}},
         "invalid setting `bounds`: the range of gene 2 is empty: 5..=3"},
        {{{-1, -5}}, "invalid setting `bounds`: the range of gene 0 is empty: -1..=-5"},
        {{{MAX, MIN}},
         "invalid setting `bounds`: the range of gene 0 is empty: "
         "9223372036854775807..=-9223372036854775808"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(Integer::make(c.bounds)), c.text);
}

TEST(Integer, Uniform) {
    EXPECT_EQ(failure(Integer::uniform(0, {0, 1})),
              "invalid setting `bounds`: an integer genome needs at least 1 gene");
    // Both the length and the range are bad here; the text shows that the length is checked first.
    EXPECT_EQ(failure(Integer::uniform(SIZE_LIMIT + 1, {1, 0})),
              "invalid setting `bounds`: at most 16777216 (2^24) genes, got 16777217");
    EXPECT_EQ(failure(Integer::uniform(3, {1, 0})),
              "invalid setting `bounds`: the range of gene 0 is empty: 1..=0");
    auto r = Integer::uniform(4, {-2, 2});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bounds(), std::vector<Range>(4, Range{-2, 2}));
    EXPECT_EQ(r->free_genes(), (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST(Integer, FromSequences) {
    // (lo, hi) pairs as the settings give them, and a sequence of unknown length.
    std::vector<std::pair<std::int64_t, std::int64_t>> pairs{{0, 3}, {MIN, MAX}};
    auto a = Integer::make(pairs);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->bounds(), (std::vector<Range>{{0, 3}, {MIN, MAX}}));
    // A std::list has no random access and its arrays have no lo or hi members, so make must take
    // pair-like elements and walk them in order.
    std::list<std::array<std::int64_t, 2>> listed{{0, 3}, {MIN, MAX}};
    auto b = Integer::make(listed);
    ASSERT_TRUE(b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(failure(Integer::make(std::vector<std::pair<int, int>>{{2, 1}})),
              "invalid setting `bounds`: the range of gene 0 is empty: 2..=1");
}

// Adding MIN to x modulo 2^64 equals flipping the top bit: x = 0 gives MIN and x = 2^63 gives 0.
TEST(Integer, WholeRangeTakesOneDrawAndFlipsTheTopBit) {
    auto rng = StreamRng::seed_from_u64(7);
    for (int i = 0; i < 50; ++i) {
        auto copy = rng;
        std::uint64_t x = copy.next_u64();
        EXPECT_EQ(random_in({MIN, MAX}, rng), static_cast<std::int64_t>(x ^ (1ull << 63)));
        EXPECT_EQ(rng, copy);
    }
}

TEST(Integer, RandomInMatchesTheBoundedDraw) {
    const Range ranges[] = {{7, 7},         {-3, 10},       {0, 1},   {0, (1ll << 32) - 1},
                            {MIN, MAX - 1}, {MIN + 1, MAX}, {MIN, 0}, {-1, MAX},
                            {MAX - 2, MAX}, {MIN, MIN + 4}};
    auto rng = StreamRng::seed_from_u64(11);
    for (const Range& r : ranges) {
        for (int i = 0; i < 40; ++i) {
            auto copy = rng;
            // Counts the values in unsigned arithmetic, since hi - lo can overflow int64: {-3, 10}
            // gives 14 and {MIN, MAX - 1} gives 2^64 - 1. The whole range is left out of the list
            // because its count would wrap to 0.
            std::uint64_t s =
                static_cast<std::uint64_t>(r.hi) - static_cast<std::uint64_t>(r.lo) + 1;
            std::int64_t want =
                static_cast<std::int64_t>(static_cast<std::uint64_t>(r.lo) + copy.below(s));
            std::int64_t got = random_in(r, rng);
            EXPECT_EQ(got, want);
            EXPECT_GE(got, r.lo);
            EXPECT_LE(got, r.hi);
            // Covers redraws too: random_in must use as many draws as below does.
            EXPECT_EQ(rng, copy);
        }
    }
}

// A count of 2^k values is never rejected: one draw x, and the result is lo
// plus the high k bits of x (the high half of x * 2^k).
TEST(Integer, PowerOfTwoCountTakesTheHighBitsOfOneDraw) {
    // The second member is k for a range of 2^k values, such as 4 for the 16 values of {-8, 7} and
    // 10 for the 1024 ending at MAX.
    const std::pair<Range, int> cases[] = {
        {{0, 1}, 1},    {{-8, 7}, 4}, {{0, (1ll << 32) - 1}, 32}, {{MIN, -1}, 63},
        {{0, MAX}, 63}, {{5, 6}, 1},  {{MAX - 1023, MAX}, 10},
    };
    auto rng = StreamRng::seed_from_u64(19);
    for (auto [r, k] : cases) {
        for (int i = 0; i < 20; ++i) {
            auto copy = rng;
            const std::uint64_t x = copy.next_u64();
            // k must be at least 1: with k = 0 the shift would be by 64, which is undefined, so no
            // single-value range is listed.
            const std::uint64_t want = static_cast<std::uint64_t>(r.lo) + (x >> (64 - k));
            EXPECT_EQ(random_in(r, rng), static_cast<std::int64_t>(want)) << r.lo << " " << k;
            EXPECT_EQ(rng, copy);
        }
    }
}

// k = the high half of y * (hi - lo) from one draw y; values from x upward
// move one step up, so x itself is never returned.
TEST(Integer, RandomOtherInSkipsXFromOneDraw) {
    const std::pair<Range, std::int64_t> cases[] = {
        {{0, 1}, 0}, {{0, 1}, 1},     {{-5, 5}, -5},     {{-5, 5}, 0},      {{-5, 5}, 5},
        {{3, 4}, 3}, {{MIN, MAX}, 0}, {{MIN, MAX}, MIN}, {{MIN, MAX}, MAX}, {{MIN, 0}, -1},
    };
    using u128 = unsigned __int128;
    auto rng = StreamRng::seed_from_u64(23);
    for (auto [r, x] : cases) {
        const std::uint64_t lo = static_cast<std::uint64_t>(r.lo);
        // This is the number of values other than x, so it fits 64 bits even for the whole range,
        // where it is 2^64 - 1.
        const std::uint64_t h = static_cast<std::uint64_t>(r.hi) - lo;
        for (int i = 0; i < 50; ++i) {
            auto copy = rng;
            const std::uint64_t k = static_cast<std::uint64_t>((u128{copy.next_u64()} * h) >> 64);
            // Compares unsigned offsets from lo, so the sign of x does not matter. For {-5, 5} and
            // x = 0 the offset is 5: k = 4 gives -1 and k = 5 gives 1, leaving 0 out.
            const std::uint64_t want =
                k >= static_cast<std::uint64_t>(x) - lo ? lo + k + 1 : lo + k;
            EXPECT_EQ(random_other_in(r, rng, x), static_cast<std::int64_t>(want))
                << r.lo << ".." << r.hi << " x " << x;
            EXPECT_EQ(rng, copy);
        }
    }
}

// A range of one value still uses one draw, so fixed genes advance the stream as well.
TEST(Integer, SinglePointRangeStillDraws) {
    auto rng = StreamRng::seed_from_u64(3);
    auto copy = rng;
    EXPECT_EQ(random_in({7, 7}, rng), 7);
    copy.next_u64();
    EXPECT_EQ(rng, copy);
}

TEST(Integer, RandomOtherIn) {
    auto rng = StreamRng::seed_from_u64(5);
    for (int i = 0; i < 20; ++i) {
        auto copy = rng;
        EXPECT_EQ(random_other_in({0, 1}, rng, 0), 1);
        EXPECT_EQ(random_other_in({0, 1}, rng, 1), 0);
        copy.next_u64();
        copy.next_u64();
        EXPECT_EQ(rng, copy);  // h = 1: one draw each, never rejected
    }
    // Never x, within the range, also over the whole of i64.
    const std::pair<Range, std::int64_t> cases[] = {
        {{MIN, MAX}, MAX}, {{MIN, MAX}, MIN}, {{MIN, MAX}, 0}, {{-5, 5}, -5}, {{-5, 5}, 5}};
    for (auto [r, x] : cases) {
        for (int i = 0; i < 200; ++i) {
            std::int64_t v = random_other_in(r, rng, x);
            EXPECT_NE(v, x);
            EXPECT_GE(v, r.lo);
            EXPECT_LE(v, r.hi);
        }
    }
    // The values other than x, each about equally often.
    int counts[4] = {};
    // The value indexes counts directly, so the range must stay within 0 to 3. Three possible
    // values in 3000 draws means about 1000 each, and the limits allow 150 either way; the fixed
    // seed makes the counts repeatable.
    for (int i = 0; i < 3000; ++i) ++counts[random_other_in({0, 3}, rng, 1)];
    EXPECT_EQ(counts[1], 0);
    for (int v : {0, 2, 3}) {
        EXPECT_GT(counts[v], 850);
        EXPECT_LT(counts[v], 1150);
    }
    // With one value in the range there is no other to return, so the call breaks a precondition.
    EXPECT_EQ(bug_text([&] {
                  random_other_in({4, 4}, rng, 4);
              }),
              "random_other_in needs a range of at least two values");
}

TEST(Integer, RandomGenomeDrawsGeneByGene) {
    auto r = space({{0, 9}, {MIN, MAX}, {-1, -1}, {100, 1000}});
    auto rng = StreamRng::seed_from_u64(42);
    auto copy = rng;
    auto g = r.random_genome(rng);
    ASSERT_EQ(g.len(), 4u);
    // Genes are drawn from first to last, and the fixed gene {-1, -1} takes its draw too; another
    // order would change the genomes a seed gives.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(g[i], random_in(r.bounds()[i], copy));
    EXPECT_EQ(rng, copy);
    auto again = StreamRng::seed_from_u64(42);
    EXPECT_EQ(r.random_genome(again), g);
}

TEST(Integer, Validate) {
    auto r = space({{0, 9}, {0, 9}});
    struct Case {
        std::vector<std::int64_t> genes;
        const char* text;  // nullptr: valid
    };
    // Length comes before values: {0, 100, 5} is reported for its 3 genes, not for the 100. Among
    // bad values the lowest gene is named, so {-1, 10} reports gene 0.
    const Case cases[] = {
        {{0, 9}, nullptr},
        {{9, 0}, nullptr},
        {{0, 10}, "invalid genome: gene 1 is 10, outside 0..=9"},
        {{-1, 10}, "invalid genome: gene 0 is -1, outside 0..=9"},
        {{0, 100, 5}, "invalid genome: expected 2 genes, got 3"},
        {{}, "invalid genome: expected 2 genes, got 0"},
    };
    for (const auto& c : cases) {
        auto s = r.validate(Integers(c.genes));
        if (c.text) {
            EXPECT_EQ(failure(s), c.text);
        } else {
            EXPECT_TRUE(s.has_value());
        }
    }
    // Both ends are inclusive, so the extremes of int64 are valid genes.
    auto whole = space({{MIN, MAX}});
    EXPECT_TRUE(whole.validate(Integers({MIN})).has_value());
    EXPECT_TRUE(whole.validate(Integers({MAX})).has_value());
}

TEST(Integers, EqualityAndText) {
    EXPECT_EQ(Integers({1, 2}), Integers({1, 2}));
    EXPECT_NE(Integers({1, 2}), Integers({1, 2, 0}));
    EXPECT_EQ(Integers({1, 2}).hash(), Integers({1, 2}).hash());
    EXPECT_EQ(Integers({3, -1, 7}).debug(), "Integers { genes: [3, -1, 7] }");
    EXPECT_EQ(Integers().debug(), "Integers { genes: [] }");
    EXPECT_EQ(Integers({MIN}).debug(), "Integers { genes: [-9223372036854775808] }");
}

TEST(Integers, SwapRange) {
    Integers a({0, 1, 2, 3, 4});
    Integers b({10, 11, 12, 13, 14});
    // The range is half-open: 1 to 3 exchanges positions 1 and 2.
    a.swap_range(b, 1, 3);
    EXPECT_EQ(a, Integers({0, 11, 12, 3, 4}));
    EXPECT_EQ(b, Integers({10, 1, 2, 13, 14}));
    a.swap_range(b, 2, 2);
    EXPECT_EQ(a, Integers({0, 11, 12, 3, 4}));
    a.swap_range(b, 0, 5);
    EXPECT_EQ(a, Integers({10, 1, 2, 13, 14}));

    Integers shorter({1, 2, 3, 4});
    // Lengths are compared even when the range is empty.
    EXPECT_EQ(bug_text([&] { a.swap_range(shorter, 0, 0); }), "genomes of different lengths");
    Integers c({0, 0, 0, 0});
    EXPECT_EQ(bug_text([&] { c.swap_range(shorter, 2, 5); }),
              "range 2..5 out of bounds for length 4");
    EXPECT_EQ(bug_text([&] { c.swap_range(shorter, 3, 2); }),
              "range 3..2 out of bounds for length 4");
    // The refused calls must not have swapped a part before stopping.
    EXPECT_EQ(c, Integers({0, 0, 0, 0}));
    EXPECT_EQ(shorter, Integers({1, 2, 3, 4}));
}

TEST(Integers, SwapUniform) {
    const std::vector<std::int64_t> zeros(100, 0), ones(100, 1);
    // p <= 0, NaN and p >= 1 draw nothing.
    for (double p : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 1.0, 2.0}) {
        auto rng = StreamRng::seed_from_u64(9);
        auto copy = rng;
        Integers a(zeros), b(ones);
        a.swap_uniform(b, rng, p);
        EXPECT_EQ(rng, copy);
        // NaN >= 1.0 is false, so NaN falls on the side that expects no exchange.
        EXPECT_EQ(a.genes, p >= 1.0 ? ones : zeros) << p;
        EXPECT_EQ(b.genes, p >= 1.0 ? zeros : ones) << p;
    }
    // Other rates exchange the positions the sampler selects, in the sampler's draws.
    for (double p : {0.5, 0.1, 0.45, 0.9}) {
        auto rng = StreamRng::seed_from_u64(13);
        auto copy = rng;
        Integers a(zeros), b(ones);
        a.swap_uniform(b, rng, p);
        std::vector<std::int64_t> want = zeros;
        // b is all ones, so each selected position turns a into 1. The copy needs the same rate
        // and length to stay in step with rng.
        copy.chosen(rng::Chance(p), 100, [&](StreamRng&, std::size_t i) { want[i] = 1; });
        EXPECT_EQ(a.genes, want) << p;
        EXPECT_EQ(rng, copy) << p;
        // A sum of 1 at each position shows that genes were exchanged, not copied over.
        for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(a[i] + b[i], 1);
    }
    // A length mismatch is found at the first exchange, not before.
    auto rng = StreamRng::seed_from_u64(1);
    Integers a({1, 2, 3}), b({1, 2});
    // A rate of 0 selects nothing, so the different lengths go unnoticed here.
    a.swap_uniform(b, rng, 0.0);
    EXPECT_EQ(bug_text([&] { a.swap_uniform(b, rng, 1.0); }), "genomes of different lengths");
    EXPECT_EQ(a, Integers({1, 2, 3}));
}

// Saved forms: a space read back rebuilds its free genes and, with a stream
// read back beside it, draws the same genomes; every drawn genome round-trips.
TEST(Integer, SavedForms) {
    auto space =
        proven(Integer::make(std::vector<Range>{{0, 0}, {MIN, MAX}, {-3, 4}, {9, 9}}), "s");
    auto rng = StreamRng::seed_from_u64(31);
    // The genome is discarded; the draw moves the stream off its seeded state, so same_draws
    // starts from a stream in mid-use.
    space.random_genome(rng);
    auto back = serial_check::round_trip(space);
    EXPECT_EQ(back, space);
    EXPECT_EQ(back.free_genes(), (std::vector<std::size_t>{1, 2}));
    serial_check::same_draws(space, back, rng, 5);
    // Refused where Integer::make refuses: an empty range, no range.
    EXPECT_EQ(serial_check::error_of<Integer>({0x01, 0x06, 0x02}), serial::DecodeError::Refused);
    EXPECT_EQ(serial_check::error_of<Integer>({0x00}), serial::DecodeError::Refused);
    // Genes are zigzag varints: 0, -1, 1, -2 become 0, 1, 2, 3.
    EXPECT_EQ(serial_check::hex(serial_check::encode(Integers({0, -1, 1, -2}))), "04 00 01 02 03");
}

}  // namespace test_integer
