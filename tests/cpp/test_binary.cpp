/*
 * Checks the packed bit string and the binary search space built on it. The tests compare
 * word-level operations with slow oracles: genomes unpacked to `std::vector<bool>`, and a copy of
 * the generator that replays the draws. The rule behind most expectations is that bit i sits in
 * word i / 64 at position i % 64, lowest first, and that bits past the length stay zero. Since
 * equality and the saved form work on whole words, a stray bit there would make equal genomes
 * differ.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "genome/binary.hpp"
#include "genome_support.hpp"
#include "rng.hpp"
#include "serial/core.hpp"
#include "serial/genome.hpp"
#include "serial_check.hpp"

namespace test_binary {

using namespace brenvald;
using namespace brenvald::genome;
using namespace brenvald::genome::binary;
using genome_test::failure;
using rng::StreamRng;

namespace {

Bits ones(std::size_t len) { return Bits::from_bools(std::vector<bool>(len, true)); }

// Makes a throwaway space of this length and draws through it, so it advances the caller's
// generator by a word for every 64 bits begun. A length of 0 can't be used, as `Binary::make`
// refuses it.
Bits random_bits(std::size_t len, StreamRng& rng) {
    return proven(Binary::make(len), "len").random_genome(rng);
}

// Unpacks bit by bit, which gives the tests a plain model to change without touching the word code
// under test.
std::vector<bool> to_bools(const Bits& b) {
    std::vector<bool> out;
    for (bool x : b.iter()) out.push_back(x);
    return out;
}

}  // namespace

TEST(Binary, Construction) {
    EXPECT_EQ(failure(Binary::make(0)),
              "invalid setting `len`: a binary genome needs at least 1 bit");
    genome_test::expect_length_cap<Binary>();
}

TEST(Binary, RandomGenomeTakesOneDrawPerWord) {
    auto rng = StreamRng::seed_from_u64(21);
    for (int i = 0; i < 10; ++i) {
        // The copy is taken before the draw and stepped by hand, so the final comparison of the
        // generators proves that exactly two words were taken, no more.
        auto copy = rng;
        Bits g = random_bits(70, rng);
        ASSERT_EQ(g.words().size(), 2u);
        EXPECT_EQ(g.words()[0], copy.next_u64());
        // 70 bits leave 70 - 64 = 6 in the second word, hence the mask 0x3F. The draw is still a
        // whole word; its upper 58 bits are dropped.
        EXPECT_EQ(g.words()[1], copy.next_u64() & 0x3F);
        EXPECT_EQ(rng, copy);
        EXPECT_EQ(g.len(), 70u);
    }
    auto copy = rng;
    Bits g = random_bits(64, rng);
    ASSERT_EQ(g.words().size(), 1u);
    EXPECT_EQ(g.words()[0], copy.next_u64());
    EXPECT_EQ(rng, copy);
    // Every bit can be set: 64 full words over several draws show each bit.
    std::uint64_t seen = 0;
    for (int i = 0; i < 64; ++i) seen |= random_bits(64, rng).words()[0];
    EXPECT_EQ(seen, ~0ull);
}

TEST(Binary, Validate) {
    auto b = proven(Binary::make(64), "len");
    EXPECT_EQ(failure(b.validate(Bits::zeros(65))), "invalid genome: expected 64 bits, got 65");
    EXPECT_EQ(failure(b.validate(Bits::zeros(0))), "invalid genome: expected 64 bits, got 0");
    EXPECT_TRUE(b.validate(ones(64)).has_value());
}

TEST(Bits, Packing) {
    // The first bool is the lowest bit: true, false, true gives 1 + 4 = 5.
    Bits a = Bits::from_bools(std::vector<bool>{true, false, true});
    EXPECT_EQ(a.len(), 3u);
    EXPECT_EQ(std::vector<std::uint64_t>(a.words().begin(), a.words().end()),
              std::vector<std::uint64_t>{5});
    EXPECT_EQ(a.debug(), "Bits { words: [5], len: 3 }");
    EXPECT_EQ(ones(64).words().size(), 1u);
    EXPECT_EQ(ones(64).words()[0], ~0ull);
    EXPECT_EQ(ones(65).words().size(), 2u);
    EXPECT_EQ(ones(65).words()[1], 1u);
    Bits none = Bits::from_bools(std::vector<bool>{});
    EXPECT_EQ(none.len(), 0u);
    EXPECT_TRUE(none.words().empty());
    EXPECT_EQ(none, Bits::zeros(0));
    EXPECT_EQ(Bits::zeros(130).words().size(), 3u);
    EXPECT_EQ(Bits::zeros(130), Bits::from_bools(std::vector<bool>(130, false)));

    // A packer that stops part-way just gets dropped; one that finishes
    // gives the bits pushed.
    Bits::Packer p;
    for (int i = 0; i < 67; ++i) p.push(i % 3 == 0);
    // `finish` takes the packer as an rvalue, so it is spent here. 67 bits force it over a word
    // boundary with 3 bits left in the last word.
    Bits q = std::move(p).finish();
    ASSERT_EQ(q.len(), 67u);
    for (std::size_t i = 0; i < 67; ++i) EXPECT_EQ(q.get(i), i % 3 == 0) << i;
    EXPECT_EQ(Bits::from_bools(to_bools(q)), q);
}

TEST(Bits, SingleBits) {
    Bits b = Bits::zeros(70);
    b.set(69);
    b.flip(0);
    // Bit 64 is bit 0 of the second word, and bit 69 is its bit 5, which gives (1 << 5) | 1 below.
    b.flip(64);
    EXPECT_EQ(b.words()[0], 1u);
    EXPECT_EQ(b.words()[1], (1u << 5) | 1u);
    b.flip(64);
    EXPECT_FALSE(b.get(64));
    EXPECT_TRUE(b.get(69));
    // Index 70 would still fall inside the second word's storage. The bound is the length and not
    // the words held, and the refused calls leave the words as they were.
    EXPECT_EQ(bug_text([&] { b.flip(70); }), "bit index 70 out of bounds for length 70");
    EXPECT_EQ(bug_text([&] { b.set(1000); }), "bit index 1000 out of bounds for length 70");
    EXPECT_EQ(b.words()[1], 1u << 5);
}

TEST(Bits, FromWords) {
    struct Case {
        std::vector<std::uint64_t> words;
        std::size_t len;
        bool ok;
    };
    // The number of words must be exactly the length over 64, rounded up, and no bit may be set
    // past the length. For 129 bits the third word may hold 1 but not 2, and for 3 bits 0x7 passes
    // while 0x8 fails. An empty string takes no words, so even a single zero word is refused.
    const Case cases[] = {
        {{~0ull, ~0ull}, 128, true},
        {{0, 0, 1}, 129, true},
        {{0, 0, 2}, 129, false},
        {{0, 0}, 129, false},
        {{}, 0, true},
        {{0}, 0, false},
        {{0x7}, 3, true},
        {{0x8}, 3, false},
        {{~0ull}, 64, true},
    };
    for (const auto& c : cases) {
        auto b = Bits::from_words(c.words, c.len);
        EXPECT_EQ(b.has_value(), c.ok) << c.len;
        if (b) {
            EXPECT_EQ(b->len(), c.len);
        }
    }
}

TEST(Bits, EqualityAndHash) {
    EXPECT_EQ(ones(70), ones(70));
    EXPECT_EQ(ones(70).hash(), ones(70).hash());
    EXPECT_NE(ones(70), ones(71));
    EXPECT_NE(Bits::zeros(3), Bits::zeros(4));  // same words, other lengths
}

TEST(Bits, SwapRangeMasks) {
    struct Case {
        std::size_t len, start, end;
        std::vector<std::uint64_t> words;  // of the zero genome afterwards
    };
    // Each row is the mask of the range. 3..5 is bits 3 and 4, 0x18; 60..70 is the top four bits
    // of word 0 and the low six of word 1. 10..190 covers part of word 0, all of word 1 and 190 -
    // 128 = 62 bits of word 2, and leaves word 3 alone.
    const Case cases[] = {
        {70, 3, 5, {0x18, 0}},
        {70, 60, 70, {0xF000000000000000ull, 0x3F}},
        {128, 64, 128, {0, ~0ull}},
        {128, 0, 128, {~0ull, ~0ull}},
        {200, 10, 190, {~0ull << 10, ~0ull, (1ull << 62) - 1, 0}},
        {70, 5, 5, {0, 0}},
        {70, 0, 1, {1, 0}},
        {70, 69, 70, {0, 0x20}},
    };
    for (const auto& c : cases) {
        Bits a = Bits::zeros(c.len), b = ones(c.len);
        a.swap_range(b, c.start, c.end);
        EXPECT_EQ(std::vector<std::uint64_t>(a.words().begin(), a.words().end()), c.words)
            << c.start << ".." << c.end;
        // The two strings start as complements, and a swap within positions keeps them so, inside
        // and outside the range.
        for (std::size_t i = 0; i < c.len; ++i) ASSERT_NE(a.get(i), b.get(i));
    }
}

TEST(Bits, SwapRangeAgreesWithBitByBit) {
    auto rng = StreamRng::seed_from_u64(4);
    for (int round = 0; round < 300; ++round) {
        std::size_t len = 1 + rng.below(300);
        // Drawing below len + 1 lets an end equal the length, and equal draws give the empty
        // range.
        std::size_t x = rng.below(len + 1), y = rng.below(len + 1);
        std::size_t start = std::min(x, y), end = std::max(x, y);
        Bits a = random_bits(len, rng), b = random_bits(len, rng);
        auto wa = to_bools(a), wb = to_bools(b);
        // Elements of `std::vector<bool>` are proxies, not `bool&`, so the swap goes through the
        // static member made for them.
        for (std::size_t i = start; i < end; ++i) std::vector<bool>::swap(wa[i], wb[i]);
        a.swap_range(b, start, end);
        EXPECT_EQ(a, Bits::from_bools(wa));
        EXPECT_EQ(b, Bits::from_bools(wb));
    }
}

TEST(Bits, SwapPreconditions) {
    Bits a = Bits::zeros(70), b = ones(71), c = ones(70);
    auto rng = StreamRng::seed_from_u64(2);
    auto copy = rng;
    // The range is empty and nothing would move, yet the lengths are still compared first.
    EXPECT_EQ(bug_text([&] { a.swap_range(b, 0, 0); }), "genomes of different lengths");
    // Bit strings check the lengths on entry, also when nothing would be exchanged.
    EXPECT_EQ(bug_text([&] { a.swap_uniform(b, rng, 0.0); }), "genomes of different lengths");
    EXPECT_EQ(bug_text([&] { a.swap_uniform(b, rng, 0.5); }), "genomes of different lengths");
    EXPECT_EQ(bug_text([&] { a.swap_range(c, 10, 71); }),
              "range 10..71 out of bounds for length 70");
    EXPECT_EQ(bug_text([&] { a.swap_range(c, 11, 10); }),
              "range 11..10 out of bounds for length 70");
    EXPECT_EQ(a, Bits::zeros(70));
    EXPECT_EQ(c, ones(70));
    // The refusals came before any draw, so the generator still equals its copy.
    EXPECT_EQ(rng, copy);
}

TEST(Bits, SwapUniform) {
    // The word-wise path at 0.5 and the sampler path at other rates both
    // give what selecting positions through `chosen` gives, with the same draws.
    for (std::size_t len : {1u, 63u, 64u, 70u, 200u}) {
        for (double p : {0.5, 0.25, 0.45, 0.05, 0.9, 0.0, -1.0, 1.0,
                         std::numeric_limits<double>::quiet_NaN()}) {
            auto rng = StreamRng::seed_from_u64(len);
            Bits a = random_bits(len, rng), b = random_bits(len, rng);
            auto copy = rng;
            auto wa = to_bools(a), wb = to_bools(b);
            // At 0.5 the oracle has to use `Chance::half()`, because the word-wise path takes its
            // draws differently from the sampler. With the wrong kind the genes might still be
            // plausible, but the generators would end apart.
            rng::Chance chance = p == 0.5 ? rng::Chance::half() : rng::Chance(p);
            copy.chosen(chance, len, [&](StreamRng&, std::size_t i) {
                bool t = wa[i];
                wa[i] = wb[i];
                wb[i] = t;
            });
            a.swap_uniform(b, rng, p);
            EXPECT_EQ(a, Bits::from_bools(wa)) << len << " " << p;
            EXPECT_EQ(b, Bits::from_bools(wb)) << len << " " << p;
            EXPECT_EQ(rng, copy) << len << " " << p;
            // Nothing is set past the length.
            EXPECT_TRUE(Bits::from_words({a.words().begin(), a.words().end()}, len).has_value());
        }
    }
}

// Saved forms: the space and drawn genomes round-trip; a stream read back
// beside the space draws the same genomes.
TEST(Binary, SavedForms) {
    for (std::size_t len : {1u, 64u, 70u, 129u}) {
        auto space = proven(Binary::make(len), "len");
        auto back = serial_check::round_trip(space);
        EXPECT_EQ(back, space);
        auto rng = StreamRng::seed_from_u64(len);
        serial_check::same_draws(space, back, rng, 1);
    }
    EXPECT_EQ(serial_check::error_of<Binary>({0x00}), serial::DecodeError::Refused);
    // Three words with length 129: the last may hold bit 0 only.
    serial_check::Bytes ok{0x03, 0x00, 0x00, 0x01, 0x81, 0x01};
    // The same words and length as in the `FromWords` rows for 129 bits: reading saved bytes
    // applies the same rule as building from words.
    serial_check::Bytes past{0x03, 0x00, 0x00, 0x02, 0x81, 0x01};
    EXPECT_TRUE(serial_check::decode<Bits>(ok).has_value());
    EXPECT_EQ(serial_check::error_of<Bits>(past), serial::DecodeError::Refused);
}

}  // namespace test_binary
