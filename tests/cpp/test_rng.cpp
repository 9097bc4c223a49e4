/*
 * Pins the random number generator to exact bits: its ChaCha keystream, seeding, child generators,
 * save and restore, and the samplers built on top of its draws. Most tests copy a generator, run
 * the library on one copy and a hand-written replay on the other, then compare both the results
 * and the generators, so the number of draws is checked along with the values. Positions count
 * 32-bit words, so one 64-bit draw moves a generator by 2. Since the expected numbers are exact, a
 * change in draw order, rejection rule or floating-point arithmetic fails here even if the results
 * remain just as random.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "error.hpp"
#include "math.hpp"
#include "parallel.hpp"
#include "rng.hpp"

namespace test_rng {

using namespace brenvald;
using namespace brenvald::rng;

namespace {

// Compares doubles by representation: unlike ==, it tells 0.0 from -0.0 and lets two NaNs with the
// same bits match.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

}  // namespace

// The published 20-round block test vector pins the core shared with the 8-round generator.
TEST(ChaCha, PublishedBlockVector) {
    // The key is the bytes 0 to 31 packed four to a word with the lowest byte first, so key[0] is
    // 0x03020100 and key[1] is 0x07060504.
    StreamRng::Key key;
    for (int i = 0; i < 8; ++i)
        key[i] = static_cast<std::uint32_t>(4 * i) | static_cast<std::uint32_t>(4 * i + 1) << 8 |
                 static_cast<std::uint32_t>(4 * i + 2) << 16 |
                 static_cast<std::uint32_t>(4 * i + 3) << 24;
    std::array<std::uint32_t, 16> want = {0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3,
                                          0xc7f4d1c7, 0x0368c033, 0x9aaa2204, 0x4e6cd4c3,
                                          0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9,
                                          0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2};
    // The vector's counter and nonce words are passed through the 64-bit counter and stream
    // arguments: the counter's low half is 1 and its high half 0x09000000, and the stream's low
    // half is 0x4a000000 with a zero high half. The last argument is the number of rounds.
    EXPECT_EQ(detail::chacha_block(key, 1 | (std::uint64_t{0x09000000} << 32), 0x4a000000, 20),
              want);
}

// Fixes how a 64-bit seed spreads into the eight key words, on which every seeded result below
// rests. A newly seeded generator must also start at stream 0, word 0, with no normal deviate kept
// back.
TEST(StreamRng, SeedKeyWords) {
    StreamRng::Key k0 = {0xF973F2EC, 0x45CDB581, 0x7346F087, 0xAD6CAD06,
                         0xE3A3D0D0, 0x67E71733, 0x72EA9BF2, 0xFE7D8AD7};
    StreamRng::Key k1 = {0x721DD8EA, 0x4E10265D, 0xF83B9C89, 0x2E78CE42,
                         0xDA03D3BA, 0xC2D29799, 0xAC560212, 0x1BFB6673};
    auto r0 = StreamRng::seed_from_u64(0);
    EXPECT_EQ(r0.key(), k0);
    EXPECT_EQ(StreamRng::seed_from_u64(1).key(), k1);
    EXPECT_EQ(r0.stream(), 0u);
    EXPECT_EQ(r0.word_position(), 0u);
    EXPECT_FALSE(r0.spare());
}

TEST(StreamRng, FirstDraws) {
    struct Case {
        std::uint64_t seed;
        std::uint64_t draws[3];
    };
    Case cases[] = {
        {0, {0xB585F767A79A3B6C, 0x7746A55FBAD8C037, 0xB2FB0D3281E2A6E6}},
        {42, {0xAE90BFB5395D5BA1, 0xF3453FC625799188, 0x6D71B708C5B6538C}},
    };
    for (const auto& c : cases) {
        auto a = StreamRng::seed_from_u64(c.seed);
        auto b = StreamRng::seed_from_u64(c.seed);
        for (auto want : c.draws) {
            // Drawing from two equally seeded generators in turn shows that they share no state: a
            // draw from one must not advance the other.
            EXPECT_EQ(a.next_u64(), want) << c.seed;
            EXPECT_EQ(b.next_u64(), want) << c.seed;
        }
        EXPECT_EQ(a.word_position(), 6u);
        // The keystream is the blocks 0, 1, 2, ... of (key, stream 0).
        auto block0 = detail::chacha_block(a.key(), 0, 0, 8);
        // A 64-bit draw takes the earlier word as its low half. For seed 42 the first word is
        // 0x395D5BA1 and the second 0xAE90BFB5, giving 0xAE90BFB5395D5BA1.
        EXPECT_EQ(c.draws[0], block0[0] | std::uint64_t{block0[1]} << 32);
    }
    auto r = StreamRng::seed_from_u64(42);
    // These follow from the draws above: 0xAE90... is about 0.6819 of 2^64 and 0xF345... about
    // 0.9503.
    EXPECT_EQ(r.u53(), 0.6818961923066714);
    EXPECT_EQ(r.u53(), 0.950275407672484);
}

TEST(StreamRng, KeystreamOrderAcrossBlocksAndRefills) {
    auto r = StreamRng::seed_from_u64(9);
    // Nine blocks are 144 words, so with four blocks buffered at a time the loop crosses two
    // refills, after words 64 and 128.
    for (std::uint64_t b = 0; b < 9; ++b) {
        auto block = detail::chacha_block(r.key(), b, 0, 8);
        for (auto w : block) ASSERT_EQ(r.next_u32(), w) << b;
    }
    // A stream id of its own gives another keystream.
    auto s = StreamRng::from_key(r.key(), 5);
    EXPECT_EQ(s.next_u32(), detail::chacha_block(r.key(), 0, 5, 8)[0]);
}

// Runs of words straight from whole blocks, eight at a time where the CPU
// allows, are the words and the stream of one word at a time: from any word
// of a block, across the counter's wrap, with and without the wide path.
TEST(StreamRng, RunsOfWordsAreTheWordsOneAtATime) {
    const auto key = StreamRng::seed_from_u64(11).key();
    // The last start is 2^68 - 301: word 3 of the block 19 places before the counter wraps. Runs
    // of 1000 and 4101 words from there pass the wrap, the shorter ones stop before it. The others
    // lie at the beginning, inside a block, and on or just past block and buffer edges.
    const u128 starts[] = {0, 5, 16, 64, 77, (u128{1} << 68) - 16 * 19 + 3};
    // Zero, sizes just around one block of 16, the four-block buffer of 64, and long runs; 4101 is
    // 256 blocks and 5 words, so it leaves a partial block at the end.
    const std::size_t counts[] = {0, 1, 15, 16, 17, 64, 130, 1000, 4101};
    for (u128 start : starts) {
        for (std::size_t count : counts) {
            // The spare of 0.25 is there for the comparison of whole generators below: a bulk read
            // must carry it through untouched. All the starts lie below the position limit, so the
            // result can be dereferenced directly.
            auto one = *StreamRng::restore(key, 3, start, 0.25);
            auto run = one;
            std::vector<std::uint32_t> words(count);
            run.words(words.data(), count);
            for (std::size_t i = 0; i < count; ++i) {
                // The start is a 128-bit number that the stream cannot print, so the message shows
                // its low 64 bits.
                ASSERT_EQ(words[i], one.next_u32())
                    << static_cast<std::uint64_t>(start) << " " << i;
            }
            EXPECT_TRUE(run == one) << static_cast<std::uint64_t>(start) << " " << count;
        }
    }
    for (bool wide : {false, true}) {
        // The wide path may run only where the CPU supports it, so it is skipped elsewhere and the
        // narrow path is still checked.
        if (wide && !detail::wide_keystream()) continue;
        // The last counter is 2^64 - 11, so 11 blocks remain before the wrap and block 11 of the
        // run has counter 0. With 21 blocks, two groups of eight are followed by five left over.
        for (std::uint64_t counter : {std::uint64_t{0}, std::uint64_t{9}, ~std::uint64_t{0} - 10}) {
            std::vector<std::uint32_t> out(16 * 21);
            detail::keystream(key, counter, 7, 21, out.data(), wide);
            for (std::uint64_t b = 0; b < 21; ++b) {
                // Unsigned addition wraps modulo 2^64, just as the block counter must.
                const auto block = detail::chacha_block(key, counter + b, 7, 8);
                for (std::size_t w = 0; w < 16; ++w) {
                    ASSERT_EQ(out[16 * b + w], block[w]) << wide << " " << b;
                }
            }
        }
    }
}

// A 64-bit draw at word 63 needs one word from the old buffer and one from the next. The restored
// generator reaches the same place without having drawn the earlier words, so it must give the
// same value from a buffer filled another way.
TEST(StreamRng, DrawStraddlingARefill) {
    auto r = StreamRng::seed_from_u64(7);
    for (int i = 0; i < 63; ++i) r.next_u32();
    EXPECT_EQ(r.word_position(), 63u);
    // Last word of the four blocks is the low half, first word of the next four the high half.
    EXPECT_EQ(r.next_u64(), 0xF8C643AE6D7DB0F2u);
    EXPECT_EQ(r.word_position(), 65u);
    auto again = StreamRng::restore(r.key(), 0, 63, std::nullopt);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->next_u64(), 0xF8C643AE6D7DB0F2u);
}

TEST(StreamRng, BoundedDraw) {
    auto r = StreamRng::seed_from_u64(42);
    // The result is the high half of draw times bound: about 0.6819 * 10 gives 6, and 0.9503 *
    // 1000 gives 950 on the next line.
    EXPECT_EQ(r.below(10), 6u);
    EXPECT_EQ(r.below(1000), 950u);
    // Here the first draw is rejected: two draws.
    EXPECT_EQ(r.below((std::uint64_t{1} << 63) + 1), 5786379488238187433u);
    EXPECT_EQ(r.word_position(), 8u);
    // s = 1 takes exactly one draw and gives 0; s = 2^64 - 1 is accepted.
    EXPECT_EQ(r.below(1), 0u);
    EXPECT_EQ(r.word_position(), 10u);
    EXPECT_LT(r.below(~std::uint64_t{0}), ~std::uint64_t{0});
    // A bound of 0 is a breached precondition: it throws before drawing.
    auto before = r;
    EXPECT_THROW(r.below(0), Bug);
    // Equality covers the position too, so this shows that the throw came before any word was
    // consumed.
    EXPECT_EQ(r, before);
}

TEST(StreamRng, BoundedDrawIsMultiplyHigh) {
    auto r = StreamRng::seed_from_u64(3);
    // The limit differs in kind between these bounds. For 2 and 2^40 it is 0 and nothing is
    // rejected, for 3 it is 1, for 1000 it is 616, and for 2^63 + 12345 it is 2^63 - 12345, so
    // that retries are common.
    for (std::uint64_t s : {2ull, 3ull, 6ull, 1000ull, 1ull << 40, (1ull << 63) + 12345}) {
        for (int i = 0; i < 200; ++i) {
            auto copy = r;
            std::uint64_t got = r.below(s);
            // Replay: reject while the low half is below (2^64 - s) mod s.
            std::uint64_t t = (0 - s) % s;
            unsigned __int128 m;
            do m = static_cast<unsigned __int128>(copy.next_u64()) * s;
            while (static_cast<std::uint64_t>(m) < t);
            ASSERT_EQ(got, static_cast<std::uint64_t>(m >> 64));
            // Equal values alone would not catch a wrong count of retries; equal generators do.
            ASSERT_EQ(r, copy);
        }
    }
}

// The coin is the top bit of a whole 64-bit draw, and a set bit means true. Chance::half reads the
// same bit the other way round, so the two must not be swapped.
TEST(StreamRng, Coin) {
    auto r = StreamRng::seed_from_u64(42);
    EXPECT_TRUE(r.coin());   // 0xAE90...
    EXPECT_TRUE(r.coin());   // 0xF345...
    EXPECT_FALSE(r.coin());  // 0x6D71...
    EXPECT_EQ(r.word_position(), 6u);
}

// A child's key depends on the parent's key and the index alone. That is what lets work items be
// numbered and given their own generators without regard to what the parent has drawn before.
TEST(StreamRng, Derive) {
    auto parent = StreamRng::seed_from_u64(42);
    StreamRng::Key k0 = {0x8114A34F, 0x4F2B9C8A, 0xCD26AD4F, 0xEB72B710,
                         0x2F1DBFEA, 0x464D99A3, 0x230B30B6, 0x929CCD4B};
    StreamRng::Key k1 = {0xA105A11C, 0xE4E75AA0, 0x7DED3E3F, 0x2D2F582E,
                         0xDD81ED8C, 0x4745FDE8, 0x5FF10637, 0x45003939};
    auto c0 = parent.derive(0);
    EXPECT_EQ(c0.key(), k0);
    EXPECT_EQ(parent.derive(1).key(), k1);
    EXPECT_EQ(c0.stream(), 0u);
    EXPECT_EQ(c0.word_position(), 0u);
    EXPECT_EQ(c0.next_u64(), 0x96B154E3CBCC2135u);

    // Derive leaves the parent alone, and ignores its position, stream id and spare.
    auto untouched = StreamRng::seed_from_u64(42);
    EXPECT_EQ(parent, untouched);
    EXPECT_EQ(parent.next_u64(), untouched.next_u64());
    // Leaves the parent with a spare deviate and a later position, so the next derive would differ
    // if either one entered the child's key.
    parent.normal();
    for (int i = 0; i < 40; ++i) parent.next_u32();
    EXPECT_EQ(parent.derive(0).key(), k0);
    auto other_stream = StreamRng::restore(parent.key(), 77, 1234, 0.5);
    ASSERT_TRUE(other_stream);
    EXPECT_EQ(other_stream->derive(1).key(), k1);
}

// Results must not depend on the number of threads. Many threads call derive on one shared parent,
// which works because derive leaves it unchanged, and each writes its own slot of a vector sized
// beforehand.
TEST(StreamRng, DeriveInParallelMatchesSequential) {
    auto parent = StreamRng::seed_from_u64(5);
    constexpr std::size_t n = 512;
    auto run = [&] {
        std::vector<std::uint64_t> out(n);
        parallel::for_each_position(n, [&](std::size_t i) {
            auto child = parent.derive(i);
            out[i] = child.next_u64() ^ child.below(1000);
        });
        return out;
    };
    std::vector<std::uint64_t> one;
    {
        // The limit is scoped: it ends with this block, so the second run below is free to use
        // more threads.
        parallel::ThreadLimit single(1);
        one = run();
    }
    EXPECT_EQ(run(), one);
    // All 512 values differ, so no two children gave the same output here, as would happen if the
    // index were ignored.
    EXPECT_EQ(std::set<std::uint64_t>(one.begin(), one.end()).size(), n);
}

TEST(StreamRng, RestoreAtEveryWordPosition) {
    auto key = StreamRng::seed_from_u64(11).key();
    // Up to 200 words, which passes the buffer edges at 64, 128 and 192 as well as every offset
    // within a block.
    for (std::uint32_t used = 0; used <= 200; ++used) {
        auto r = StreamRng::from_key(key, 3);
        for (std::uint32_t i = 0; i < used; ++i) r.next_u32();
        ASSERT_EQ(r.word_position(), used);
        auto back = StreamRng::restore(r.key(), r.stream(), r.word_position(), r.spare());
        ASSERT_TRUE(back);
        // Generators must compare equal by where they stand in the stream, however they came
        // there: one has drawn its way to this word, the other was placed on it.
        EXPECT_EQ(*back, r);
        // Seventy words are more than one buffer of 64, so each start is followed across at least
        // one refill.
        for (int i = 0; i < 70; ++i) ASSERT_EQ(back->next_u32(), r.next_u32()) << used;
        EXPECT_EQ(back->word_position(), r.word_position());
    }
    // The positions of whole 64-bit draws, as the saved form lists them.
    for (int draws : {0, 1, 7, 8, 31, 32, 33}) {
        auto r = StreamRng::seed_from_u64(1);
        for (int i = 0; i < draws; ++i) r.next_u64();
        EXPECT_EQ(r.word_position(), 2u * draws);
        auto back = *StreamRng::restore(r.key(), r.stream(), r.word_position(), r.spare());
        for (int i = 0; i < 40; ++i) ASSERT_EQ(back.next_u64(), r.next_u64());
    }
}

TEST(StreamRng, RestoreLimits) {
    auto key = StreamRng::seed_from_u64(2).key();
    // The limit is 2^64 blocks of 16 words, that is 2^68. The limit itself is already refused,
    // with an empty result and not a throw.
    EXPECT_FALSE(StreamRng::restore(key, 0, StreamRng::word_position_limit, std::nullopt));
    EXPECT_FALSE(StreamRng::restore(key, 0, ~u128{0}, std::nullopt));
    // The last position: word 15 of block 2^64 - 1, then the counter wraps to block 0.
    auto last = StreamRng::restore(key, 4, StreamRng::word_position_limit - 1, std::nullopt);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->word_position(), StreamRng::word_position_limit - 1);
    EXPECT_EQ(last->next_u32(), detail::chacha_block(key, ~std::uint64_t{0}, 4, 8)[15]);
    EXPECT_EQ(last->next_u32(), detail::chacha_block(key, 0, 4, 8)[0]);
    // After the wrap the position counts from the start again: one word past block 0's beginning,
    // not past the limit.
    EXPECT_EQ(last->word_position(), 1u);
    // A whole block boundary near the top computes nothing until the next draw.
    u128 top = u128{~std::uint64_t{0}} * 16;
    auto edge = StreamRng::restore(key, 4, top, std::nullopt);
    EXPECT_EQ(edge->word_position(), top);
    EXPECT_EQ(edge->next_u32(), detail::chacha_block(key, ~std::uint64_t{0}, 4, 8)[0]);
}

TEST(StreamRng, Normal) {
    auto r = StreamRng::seed_from_u64(42);
    double first = r.normal();
    // The polar method reproduces this by hand: the draws 0.6819 and 0.9503 map to 0.3638 and
    // 0.9006, whose squares sum to 0.9433, below 1 and so accepted. The factor sqrt(-2 ln(0.9433)
    // / 0.9433) is about 0.3517, giving 0.1279 and, as the spare, 0.3167.
    EXPECT_EQ(first, 0.12793483831474636);
    // One accepted pair: two 64-bit draws, and the second deviate kept.
    EXPECT_EQ(r.word_position(), 4u);
    ASSERT_TRUE(r.spare());
    EXPECT_EQ(*r.spare(), 0.31669663200296094);

    // The spare survives other draws and a save and read back, and costs no draw.
    r.next_u64();
    auto back = *StreamRng::restore(r.key(), r.stream(), r.word_position(), r.spare());
    std::vector<std::uint64_t> next;
    // Both generators first hand out the spare with the position still at 6, then draw a fresh
    // pair. Comparing that next value shows that the restored one goes on identically, not just
    // that it kept the spare.
    for (auto* s : {&r, &back}) {
        EXPECT_EQ(bits(s->normal()), bits(0.31669663200296094));
        EXPECT_EQ(s->word_position(), 6u);
        EXPECT_FALSE(s->spare());
        next.push_back(bits(s->normal()));
    }
    EXPECT_EQ(next[0], next[1]);
    EXPECT_EQ(r, back);
    // Without the draw in between, the second pair starts at word 4.
    auto plain = StreamRng::seed_from_u64(42);
    plain.normal();
    plain.normal();
    // The third deviate: the second call used up the spare and drew nothing.
    EXPECT_EQ(plain.normal(), -1.095928063849364);
}

TEST(StreamRng, NormalMoments) {
    auto r = StreamRng::seed_from_u64(8);
    constexpr int n = 100000;
    double sum = 0, sq = 0;
    for (int i = 0; i < n; ++i) {
        double x = r.normal();
        ASSERT_TRUE(std::isfinite(x));
        sum += x;
        sq += x * x;
    }
    // The standard error of the mean is about 0.0032 and that of the mean square about 0.0045, so
    // both bounds leave roughly six of them. The seed is fixed, so the outcome does not vary
    // between runs.
    EXPECT_NEAR(sum / n, 0.0, 0.02);
    EXPECT_NEAR(sq / n, 1.0, 0.03);
}

TEST(StreamRng, SamplePair) {
    auto r = StreamRng::seed_from_u64(1);
    // With two items there is one possible pair, yet two bounded draws are still made, hence
    // position 4.
    EXPECT_EQ(r.sample_pair(2), (std::pair<std::size_t, std::size_t>{0, 1}));
    EXPECT_EQ(r.word_position(), 4u);
    std::set<std::pair<std::size_t, std::size_t>> seen;
    for (int i = 0; i < 3000; ++i) {
        auto [a, b] = r.sample_pair(5);
        ASSERT_LT(a, b);
        ASSERT_LT(b, 5u);
        seen.insert({a, b});
    }
    // There are 5 * 4 / 2 = 10 ordered pairs out of five items, and 3000 samples must meet them
    // all.
    EXPECT_EQ(seen.size(), 10u);
    // a = bound below n - 1, b = bound below n; equal ones give (a, n - 1).
    int equal = 0;
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        auto s = StreamRng::seed_from_u64(seed);
        auto copy = s;
        std::uint64_t a = copy.below(3), b = copy.below(4);
        auto got = s.sample_pair(4);
        // For n = 4 there are 3 * 4 = 12 equally likely (a, b), and each of the 6 pairs comes from
        // two of them: {0, 1} from (0, 1) and (1, 0), {0, 3} from (0, 3) and (0, 0). Mapping equal
        // draws to n - 1 thus keeps pairs uniform without a retry.
        std::pair<std::size_t, std::size_t> want =
            a == b ? std::pair<std::size_t, std::size_t>{a, 3}
                   : std::pair<std::size_t, std::size_t>{std::min(a, b), std::max(a, b)};
        ASSERT_EQ(got, want) << seed;
        equal += a == b;
    }
    // Makes sure that the rule for equal draws was really exercised by these seeds.
    EXPECT_GT(equal, 0);
    EXPECT_THROW(r.sample_pair(1), Bug);
    EXPECT_THROW(r.sample_pair(0), Bug);
}

// The kind decides how many draws chosen makes, so the borders matter as much as the
// probabilities: 0.4 itself is a threshold and the next double below it geometric, exactly 0.5 is
// half and its upper neighbour a threshold. NaN counts as never, and values outside 0 to 1 are
// clamped to never or always.
TEST(Chance, FromProbability) {
    using K = Chance::Kind;
    double above_half = std::nextafter(0.5, 1.0);
    double below_04 = std::nextafter(0.4, 0.0);
    double below_1e8 = std::nextafter(1e-8, 0.0);
    double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double p;
        K kind;
    };
    Case cases[] = {
        {0.0, K::never},
        {-0.0, K::never},
        {-1.0, K::never},
        {std::nan(""), K::never},
        {-inf, K::never},
        {1.0, K::always},
        {2.0, K::always},
        {inf, K::always},
        {0.5, K::half},
        {above_half, K::threshold},
        {0.4, K::threshold},
        {0.75, K::threshold},
        {std::nextafter(1.0, 0.0), K::threshold},
        {below_04, K::geometric},
        {1e-8, K::geometric},
        {below_1e8, K::geometric},
        {5e-324, K::geometric},
    };
    for (const auto& c : cases) EXPECT_EQ(Chance(c.p).kind(), c.kind) << c.p;

    EXPECT_EQ(Chance(above_half).threshold_value(),
              static_cast<std::uint64_t>(above_half * 0x1p64));
    // The threshold is p * 2^64, here 3 * 2^62. In the next line p is 1 - 2^-53, so the product is
    // 2^64 - 2048, the largest a double below 1 can give.
    EXPECT_EQ(Chance(0.75).threshold_value(), 3ull << 62);
    EXPECT_EQ(Chance(std::nextafter(1.0, 0.0)).threshold_value(), ~std::uint64_t{0} - 2047);
    EXPECT_EQ(Chance(0.5), Chance::half());
    EXPECT_EQ(Chance(-1.0), Chance::never());
    EXPECT_EQ(Chance(2.0), Chance::always());
    // l: the logarithm from 1e-8 up, the two-term series below.
    EXPECT_EQ(bits(Chance(1e-8).log_q()), bits(math::ln(1.0 - 1e-8)));
    // For a tiny p, 1.0 - p rounds away much of p, and far enough down it is exactly 1 with
    // logarithm 0. The series -p - p^2 / 2 keeps the digits. The order of operations is part of
    // the check, as the bits are compared.
    EXPECT_EQ(bits(Chance(below_1e8).log_q()), bits((below_1e8 * below_1e8) * -0.5 - below_1e8));
    EXPECT_EQ(bits(Chance(0.1).log_q()), bits(math::ln(0.9)));
    // A geometric chance also carries a threshold, which its single tests use. For the smallest
    // double it truncates to 0, as the last line of this test shows.
    EXPECT_EQ(Chance(0.1).threshold_value(), static_cast<std::uint64_t>(0.1 * 0x1p64));
    EXPECT_LT(Chance(below_04).log_q(), 0.0);
    EXPECT_EQ(Chance(5e-324).threshold_value(), 0u);
}

TEST(Chance, SingleTests) {
    auto r = StreamRng::seed_from_u64(4);
    EXPECT_FALSE(Chance(0.0).test(r));
    EXPECT_TRUE(Chance(1.0).test(r));
    EXPECT_EQ(r.word_position(), 0u);
    Chance three_quarters(0.75), half(0.5), geo(0.1);
    // The threshold 2^63 accepts exactly the draws whose top bit is clear, so it must decide as
    // half does, though its kind is different.
    Chance half_as_threshold = Chance::threshold(std::uint64_t{1} << 63);
    for (int i = 0; i < 500; ++i) {
        auto copy = r;
        std::uint64_t x = copy.next_u64();
        // Copies taken before the first test let each kind judge the same draw x, while r itself
        // moves on by one draw per round.
        auto h = r, t = r, g = r;
        EXPECT_EQ(three_quarters.test(r), x < (3ull << 62));
        EXPECT_EQ(half.test(h), (x >> 63) == 0);
        EXPECT_EQ(half_as_threshold.test(t), (x >> 63) == 0);
        EXPECT_EQ(geo.test(g), x < geo.threshold_value());
        ASSERT_EQ(r, copy);
        ASSERT_EQ(h, copy);
        ASSERT_EQ(g, copy);
    }
}

namespace {

// Collects the chosen indices in the order in which the callback receives them. The callback is
// also handed the generator, which is ignored here but used by the geometric test below.
std::vector<std::size_t> select(StreamRng& r, const Chance& c, std::size_t n) {
    std::vector<std::size_t> out;
    r.chosen(c, n, [&](StreamRng&, std::size_t i) { out.push_back(i); });
    return out;
}

}  // namespace

TEST(Chosen, NeverAlwaysAndEmpty) {
    auto r = StreamRng::seed_from_u64(6);
    EXPECT_TRUE(select(r, Chance(0.0), 100).empty());
    auto all = select(r, Chance(1.0), 5);
    EXPECT_EQ(all, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    // With no positions nothing may be drawn, whatever the kind: these five rates cover never,
    // always, half, threshold and geometric.
    for (double p : {0.0, 1.0, 0.5, 0.7, 0.01}) EXPECT_TRUE(select(r, Chance(p), 0).empty());
    EXPECT_EQ(r.word_position(), 0u);
}

TEST(Chosen, HalfUsesOneBitPerPosition) {
    auto r = StreamRng::seed_from_u64(12);
    auto copy = r;
    std::uint64_t w[3] = {copy.next_u64(), copy.next_u64(), copy.next_u64()};
    std::vector<std::size_t> want;
    // Position i reads bit i mod 64 of word i / 64, lowest bit first, and is chosen if the bit is
    // set. 130 positions need two full words and 2 bits of a third.
    for (std::size_t i = 0; i < 130; ++i)
        if (w[i / 64] >> (i % 64) & 1) want.push_back(i);
    EXPECT_EQ(select(r, Chance(0.5), 130), want);
    // Three draws; bits 2 to 63 of the third are ignored.
    EXPECT_EQ(r, copy);
}

TEST(Chosen, ThresholdDrawsOncePerPosition) {
    auto r = StreamRng::seed_from_u64(13);
    auto copy = r;
    Chance c(0.7);
    std::vector<std::size_t> want;
    // The same comparison as a single test, made in index order, so a run of positions agrees with
    // testing them one by one.
    for (std::size_t i = 0; i < 50; ++i)
        if (copy.next_u64() < c.threshold_value()) want.push_back(i);
    EXPECT_EQ(select(r, c, 50), want);
    EXPECT_EQ(r, copy);
}

TEST(Chosen, GeometricSkips) {
    // p = 1e-9 over 100 positions: nothing selected, one draw.
    auto r = StreamRng::seed_from_u64(14);
    EXPECT_TRUE(select(r, Chance(1e-9), 100).empty());
    EXPECT_EQ(r.word_position(), 2u);

    // Each selected position costs one draw, plus one that ends the loop; callback draws
    // fall in between.
    Chance c(0.2);
    auto s = StreamRng::seed_from_u64(15);
    auto replay = s;
    std::vector<std::pair<std::size_t, std::uint64_t>> seen;
    s.chosen(c, 300, [&](StreamRng& rr, std::size_t i) { seen.push_back({i, rr.next_u64()}); });
    ASSERT_FALSE(seen.empty());
    std::size_t e = 0, k = 0;
    while (e < 300) {
        // u lies in (0, 1] and is never 0, which keeps the logarithm finite. The skip is ln(u) /
        // ln(1 - p): with p = 0.2 and u = 0.5 it is 0.693 / 0.223, about 3.1, so three positions
        // are passed over.
        double u = 1.0 - static_cast<double>(replay.next_u64() >> 11) * 0x1p-53;
        double g = math::ln(u) / c.log_q();
        // Compared as a double before the conversion, since a skip may be far too large for an
        // integer type.
        if (g >= static_cast<double>(300 - e)) break;
        std::size_t pos = e + static_cast<std::size_t>(g);
        ASSERT_LT(k, seen.size());
        EXPECT_EQ(seen[k].first, pos);
        // The callback's own draw comes right after the skip that chose the position, so it has to
        // be replayed here, before the next skip.
        EXPECT_EQ(seen[k].second, replay.next_u64());
        ++k;
        e = pos + 1;
    }
    EXPECT_EQ(k, seen.size());
    EXPECT_EQ(s, replay);
}

TEST(Chosen, GeometricWithUnusableLogarithmEnds) {
    // Read-back samplers keep t and l unchecked: a NaN, zero or positive l gives NaN or
    // non-positive skips, taken as 0, so every position is selected once, in order.
    double inf = std::numeric_limits<double>::infinity();
    for (double l : {std::nan(""), 0.0, 1.0, inf, -inf}) {
        auto r = StreamRng::seed_from_u64(16);
        auto got = select(r, Chance::geometric(1, l), 5);
        EXPECT_EQ(got, (std::vector<std::size_t>{0, 1, 2, 3, 4})) << l;
        // Five positions at one draw each make 10 words; choosing the last position ends the loop
        // without a further draw.
        EXPECT_EQ(r.word_position(), 10u) << l;
    }
    // -0 or a tiny negative l gives skips past the end: nothing, one draw.
    for (double l : {-0.0, -1e-300}) {
        auto t = StreamRng::seed_from_u64(16);
        EXPECT_TRUE(select(t, Chance::geometric(1, l), 1000).empty()) << l;
        EXPECT_EQ(t.word_position(), 2u) << l;
    }
}

// A plain cast of NaN, of -1.5 or of 2^64 and above is undefined in C++, so the conversion must
// settle them: NaN and negatives give 0, too large values the maximum. The last double below 2^64
// is 2^64 - 2048 and still converts exactly.
TEST(Detail, SaturatingConversion) {
    double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        std::uint64_t want;
    };
    Case cases[] = {
        {std::nan(""), 0},    {-inf, 0},  {-1.5, 0},   {-0.0, 0},           {0.99, 0},
        {2.7, 2},             {0x1p63, 1ull << 63},    {0x1p64, ~0ull},     {inf, ~0ull},
        {std::nextafter(0x1p64, 0.0), ~0ull - 2047},
    };
    for (const auto& c : cases) EXPECT_EQ(math::saturating_u64(c.x), c.want) << c.x;
}

TEST(Chosen, RatesLightly) {
    auto r = StreamRng::seed_from_u64(17);
    constexpr std::size_t n = 100000;
    for (double p : {0.5, 0.7, 0.1, 0.001}) {
        std::size_t count = 0, last = 0;
        bool ascending = true;
        r.chosen(Chance(p), n, [&](StreamRng&, std::size_t i) {
            ascending = ascending && (count == 0 || i > last);
            last = i;
            ++count;
        });
        // The standard deviation of a binomial count. For p = 0.1 it is about 95, so the count may
        // stray some 474 from 10000.
        double sd = std::sqrt(n * p * (1 - p));
        EXPECT_TRUE(ascending) << p;
        EXPECT_NEAR(static_cast<double>(count), n * p, 5 * sd) << p;
    }
}

TEST(SampleDistinct, Floyd) {
    // k = n gives every index, after n bounded draws.
    auto r = StreamRng::seed_from_u64(18);
    auto copy = r;
    auto all = r.sample_distinct(10, 10);
    // The replay runs j from n - k = 0, so the bounds go from 1 to 10. The draw with bound 1 can
    // only give 0 but still uses up words, and skipping it would shift all later results.
    for (std::uint64_t j = 0; j < 10; ++j) copy.below(j + 1);
    EXPECT_EQ(all, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(r, copy);

    // Sorted vector (k = 64) and ordered set (k = 65) follow the same rule.
    for (std::size_t k : {1, 2, 8, 9, 63, 64, 65, 100, 200}) {
        auto s = StreamRng::seed_from_u64(19 + k);
        auto replay = s;
        auto got = s.sample_distinct(k, 200);
        std::set<std::size_t> want;
        for (std::size_t j = 200 - k; j < 200; ++j) {
            std::size_t t = replay.below(j + 1);
            // When t is already taken, j goes in instead. It cannot be present yet, because
            // earlier rounds inserted values below j, so each round adds exactly one index and the
            // set ends with k.
            want.insert(want.contains(t) ? j : t);
        }
        EXPECT_EQ(got, std::vector<std::size_t>(want.begin(), want.end())) << k;
        EXPECT_EQ(s, replay) << k;
    }

    auto e = StreamRng::seed_from_u64(20);
    EXPECT_TRUE(e.sample_distinct(0, 5).empty());
    // Asking for more indices than exist gives an empty result and draws nothing, whereas
    // sample_pair throws when there are too few items.
    EXPECT_TRUE(e.sample_distinct(6, 5).empty());
    EXPECT_TRUE(e.sample_distinct(0, 0).empty());
    EXPECT_EQ(e.word_position(), 0u);
}

// Both forms must make the same draws and return the same indices, so that callers can switch
// between them without changing seeded results. The n = k case takes every index, n = k + 1 all
// but one.
TEST(SampleDistinct, SmallMatchesVector) {
    for (std::size_t k = 0; k <= 12; ++k) {
        for (std::size_t n : {k, k + 1, std::size_t{30}, std::size_t{1000}}) {
            auto a = StreamRng::seed_from_u64(k * 31 + n);
            auto b = a;
            auto small = a.sample_distinct_small(k, n);
            auto vec = b.sample_distinct(k, n);
            EXPECT_EQ(small.to_vector(), vec) << k << " " << n;
            // Storage moves to the heap only above the inline capacity; at exactly that size the
            // indices still fit inside.
            EXPECT_EQ(small.on_heap(), k > SmallIndices::inline_capacity);
            EXPECT_EQ(a, b);
        }
    }
    auto r = StreamRng::seed_from_u64(1);
    EXPECT_TRUE(r.sample_distinct_small(4, 3).empty());
}

TEST(StreamRng, FromEntropy) {
    auto a = StreamRng::from_entropy();
    auto b = StreamRng::from_entropy();
    // Keys have 256 bits, so two equal ones point to a repeated source and not to chance.
    EXPECT_NE(a.key(), b.key());
    EXPECT_EQ(a.stream(), 0u);
    EXPECT_EQ(a.word_position(), 0u);
    EXPECT_FALSE(a.spare());
}

// A forked child inherits the thread's entropy source: the child's next key must not be the
// parent's next one.
TEST(StreamRng, FromEntropyInAForkedChild) {
    (void)StreamRng::from_entropy();  // the source is made before the fork
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit: returning would run the remaining tests a second time,
    // and exit would run inherited handlers and flush copied buffers. It reports a complete write
    // through its exit status.
    if (child == 0) {
        const StreamRng::Key key = StreamRng::from_entropy().key();
        const auto written = ::write(pipe_ends[1], key.data(), sizeof key);
        ::_exit(written == static_cast<ssize_t>(sizeof key) ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    // The parent closes its write end before reading. While that end stayed open, a child that
    // died early would leave the read waiting forever instead of meeting the end of the data.
    StreamRng::Key theirs{};
    std::size_t got = 0;
    auto* into = reinterpret_cast<unsigned char*>(theirs.data());
    // A pipe read may return fewer bytes than asked for, so the loop collects until the key is
    // full. End of data or an error stops it, and the size check further down then fails.
    while (got < sizeof theirs) {
        const auto n = ::read(pipe_ends[0], into + got, sizeof theirs - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(pipe_ends[0]);
    int status = 0;
    // Waits for the child so that it does not linger as a zombie, and gives the status that tells
    // a failed write from a received key.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(got, sizeof theirs);
    // The parent's first key since the fork, matching the child's first. If both went on from the
    // same inherited state, these would be equal.
    const StreamRng::Key mine = StreamRng::from_entropy().key();
    EXPECT_NE(mine, theirs);
}

}  // namespace test_rng
