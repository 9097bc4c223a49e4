/*
 * Pins down how orders of 0..n-1 are built, drawn at random, validated, compared and saved. Orders
 * come from Order::make, which checks the values, from Order::identity, or from random_genome of a
 * space made for one length. The tests of random genomes copy the stream before the call, work out
 * the expected draws on the copy, and compare the streams as well as the genes. A change in the
 * number or order of draws therefore fails even where the genes still form a permutation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "genome/permutation.hpp"
#include "genome_support.hpp"
#include "rng.hpp"
#include "serial/core.hpp"
#include "serial/genome.hpp"
#include "serial_check.hpp"

namespace test_permutation {

using namespace brenvald;
using namespace brenvald::genome;
using namespace brenvald::genome::permutation;
using genome_test::failure;
using rng::StreamRng;

namespace {

std::vector<std::size_t> entries(const Order& o) {
    return {o.entries().begin(), o.entries().end()};
}

}  // namespace

TEST(Permutation, Construction) {
    EXPECT_EQ(failure(Permutation::make(0)),
              "invalid setting `len`: a permutation needs at least 1 gene");
    genome_test::expect_length_cap<Permutation>();
}

TEST(Order, Make) {
    struct Case {
        std::vector<std::size_t> v;
        const char* text;  // nullptr: accepted
    };
    // The range comes from the length of the input, so {1} is refused while the empty vector
    // passes. A refusal names the first bad value met from the left: {5, 1, 1} reports 5, not the
    // repeated 1, and {0, 2, 2} fails only at its second 2.
    const Case cases[] = {
        {{2, 0, 1}, nullptr},
        {{}, nullptr},
        {{0}, nullptr},
        {{0, 2, 2}, "invalid genome: not a permutation of 0..3: 2 is out of range or repeated"},
        {{0, 3, 1}, "invalid genome: not a permutation of 0..3: 3 is out of range or repeated"},
        {{0, 0}, "invalid genome: not a permutation of 0..2: 0 is out of range or repeated"},
        {{1}, "invalid genome: not a permutation of 0..1: 1 is out of range or repeated"},
        {{5, 1, 1}, "invalid genome: not a permutation of 0..3: 5 is out of range or repeated"},
    };
    for (const auto& c : cases) {
        auto o = Order::make(c.v);
        if (c.text) {
            EXPECT_EQ(failure(o), c.text);
        } else {
            // The assertion has to stop the test here, because the next line dereferences the
            // result.
            ASSERT_TRUE(o.has_value()) << o.error().text();
            EXPECT_EQ(entries(*o), c.v);
        }
    }
    EXPECT_EQ(proven(Order::make({2, 0, 1}), "order").debug(), "Order([2, 0, 1])");
    EXPECT_EQ(Order().debug(), "Order([])");
    EXPECT_EQ(entries(Order::identity(3)), (std::vector<std::size_t>{0, 1, 2}));
}

TEST(Permutation, RandomGenomeOfOneTakesNoDraw) {
    auto p = proven(Permutation::make(1), "len");
    auto rng = StreamRng::seed_from_u64(1);
    auto copy = rng;
    EXPECT_EQ(entries(p.random_genome(rng)), std::vector<std::size_t>{0});
    EXPECT_EQ(rng, copy);
}

TEST(Permutation, RandomGenomeOfTwo) {
    auto p = proven(Permutation::make(2), "len");
    for (std::uint64_t seed = 0; seed < 40; ++seed) {
        auto rng = StreamRng::seed_from_u64(seed);
        auto copy = rng;
        std::uint64_t x = copy.next_u64();
        auto o = p.random_genome(rng);
        EXPECT_EQ(rng, copy);  // one draw
        // The one draw picks the partner of position 1. The lower half of the 64-bit range picks
        // position 0 and swaps the genes to {1, 0}; the upper half picks position 1 itself and
        // leaves {0, 1}.
        EXPECT_EQ(entries(o), x < (1ull << 63) ? (std::vector<std::size_t>{1, 0})
                                               : (std::vector<std::size_t>{0, 1}));
    }
}

TEST(Permutation, RandomGenomeShufflesFromTheLastPosition) {
    for (std::size_t n : {3u, 10u, 257u}) {
        auto p = proven(Permutation::make(n), "len");
        auto rng = StreamRng::seed_from_u64(n);
        auto copy = rng;
        auto o = p.random_genome(rng);
        std::vector<std::size_t> want(n);
        std::iota(want.begin(), want.end(), std::size_t{0});
        // Position i trades with one of 0..i, itself included, so n genes take n - 1 draws: for n
        // = 3, below(3) and then below(2). Stopping at 1 skips a pointless draw for position 0 and
        // keeps the unsigned index from wrapping.
        for (std::size_t i = n - 1; i >= 1; --i) std::swap(want[i], want[copy.below(i + 1)]);
        EXPECT_EQ(entries(o), want);
        EXPECT_EQ(rng, copy);
        EXPECT_TRUE(Order::make(entries(o)).has_value());
        EXPECT_TRUE(p.validate(o).has_value());
    }
}

TEST(Permutation, ValidateLooksAtTheLengthOnly) {
    auto p = proven(Permutation::make(3), "len");
    Order o = Order::identity(3);
    // Writing through entries() bypasses the check in Order::make, which gives {1, 1, 1}. The
    // space still accepts it, so code that edits genes in place must keep them a permutation
    // itself.
    for (auto& x : o.entries()) x = 1;
    EXPECT_TRUE(p.validate(o).has_value());
    EXPECT_EQ(failure(p.validate(Order::identity(2))), "invalid genome: expected 3 genes, got 2");
}

TEST(Order, EqualityAndHash) {
    auto a = proven(Order::make({2, 0, 1}), "a");
    auto b = proven(Order::make({2, 0, 1}), "b");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_NE(a, Order::identity(3));
    std::swap(a[0], a[1]);
    EXPECT_EQ(entries(a), (std::vector<std::size_t>{0, 2, 1}));
}

// Saved forms: the space and drawn orders round-trip; a stream read back
// beside the space draws the same orders; non-permutations are refused.
TEST(Permutation, SavedForms) {
    auto space = proven(Permutation::make(12), "len");
    auto back = serial_check::round_trip(space);
    EXPECT_EQ(back, space);
    auto rng = StreamRng::seed_from_u64(12);
    serial_check::same_draws(space, back, rng, 5);
    EXPECT_EQ(serial_check::error_of<Permutation>({0x00}), serial::DecodeError::Refused);
    EXPECT_EQ(serial_check::error_of<Order>({0x02, 0x00, 0x00}), serial::DecodeError::Refused);
    EXPECT_EQ(serial_check::error_of<Order>({0x02, 0x00, 0x02}), serial::DecodeError::Refused);
    // An empty order is valid by itself, although no space of length 0 can be made, so it has to
    // survive saving too.
    EXPECT_EQ(serial_check::round_trip(Order()), Order());
}

}  // namespace test_permutation
