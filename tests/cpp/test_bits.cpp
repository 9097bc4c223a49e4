/*
 * Checks the bit-string benchmark problems against values worked out by hand: counts of ones,
 * leading ones, deceptive trap blocks and royal roads. Genomes are built from a literal list or as
 * a run of leading ones, then evaluated and compared exactly. Many lengths are chosen so that
 * blocks or prefixes cross or end on a 64-bit word boundary. Bad trap settings come back as errors
 * with a text, while misuse of the other problems is caught through `bug_text`.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bug_text.hpp"
#include "problems/bits.hpp"

namespace test_bits {

namespace {

using namespace brenvald::problems::binary;

Bits from(std::initializer_list<int> bits) {
    std::vector<bool> b;
    for (int x : bits) b.push_back(x != 0);
    return Bits::from_bools(b);
}

// Sets bits 0 to ones - 1 of n, so `ones` may not exceed n.
Bits prefix(std::size_t n, std::size_t ones) {
    Bits x = Bits::zeros(n);
    for (std::size_t i = 0; i < ones; ++i) x.set(i);
    return x;
}

auto bug(auto&& f) { return bug_text(f); }

TEST(Bits, OneMaxAndLeadingOnes) {
    EXPECT_EQ(OneMax(100).evaluate(ones(100)), 100.0);
    EXPECT_EQ(OneMax(3).evaluate(from({1, 0, 1})), 2.0);
    EXPECT_EQ(LeadingOnes(64).evaluate(ones(64)), 64.0);
    // The ones stop exactly at the end of the first word, so the count must go on into the second
    // and find a zero at once. In the 130-bit case below it passes two full words and one more
    // bit.
    EXPECT_EQ(LeadingOnes(70).evaluate(prefix(70, 64)), 64.0);
    EXPECT_EQ(LeadingOnes(70).evaluate(ones(70)), 70.0);
    EXPECT_EQ(LeadingOnes(130).evaluate(prefix(130, 129)), 129.0);
    EXPECT_EQ(LeadingOnes(3).evaluate(from({0, 1, 1})), 0.0);
    const auto o = OneMax(5).optimum();
    ASSERT_EQ(o.points.size(), 1u);
    EXPECT_EQ(o.points[0], ones(5));
    EXPECT_EQ(o.value, 5.0);
    EXPECT_TRUE(o.proven);
    EXPECT_EQ(LeadingOnes(70).optimum().value, 70.0);
}

TEST(Bits, Trap) {
    // One block of 4 bits with a = 0.5, b = 1 and z = 3. Below z ones the value falls as a * (z -
    // ones) / z: 0.5 for none, 2 * 0.5 / 3 for one, 0 for three. The full block gives b.
    const Trap t = *Trap::with_values(1, 4, 0.5, 1.0, 3);
    EXPECT_EQ(t.evaluate(from({0, 0, 0, 0})), 0.5);
    EXPECT_EQ(t.evaluate(from({1, 1, 1, 0})), 0.0);
    EXPECT_EQ(t.evaluate(from({1, 1, 1, 1})), 1.0);
    EXPECT_EQ(t.evaluate(from({1, 0, 0, 0})), (2.0 * 0.5) / 3.0);
    // Blocks that span words.
    const Trap wide = *Trap::with_values(3, 50, 49.0, 50.0, 49);
    EXPECT_EQ(wide.evaluate(ones(150)), 150.0);
    // Two full blocks give 50 each, and the third, with no ones, gives a = 49. The second block
    // covers bits 50 to 99 and so straddles bit 64.
    EXPECT_EQ(wide.evaluate(prefix(150, 100)), 100.0 + 49.0);
    const auto o = wide.optimum();
    EXPECT_EQ(o.value, wide.evaluate(ones(150)));
    EXPECT_TRUE(o.proven);
}

TEST(Bits, TrapRefusals) {
    auto text = [](auto r) { return r ? std::string("built") : r.error().text(); };
    EXPECT_EQ(text(Trap::with_values(2, 4, 0.5, 1.0, 4)),
              "invalid setting `z`: must be between 1 and k \u2212 1 = 3, got 4");
    EXPECT_EQ(text(Trap::with_values(2, 4, 1.0, 1.0, 2)),
              "invalid setting `a`: a and b must be finite with 0 \u2264 a < b, got a = 1 and b = 1");
    // This call breaks several rules at once; the text shows that the number of blocks is checked
    // first.
    EXPECT_EQ(text(Trap::with_values(0, 1, 1.0, 1.0, 0)),
              "invalid setting `blocks`: a trap needs at least 1 block");
    EXPECT_EQ(text(Trap::with_values(1, 4, 0.5, 1.0 / 0.0, 3)),
              "invalid setting `a`: a and b must be finite with 0 \u2264 a < b, got a = 0.5 and b = inf");
    // 2^23 blocks of 3 bits are 25165824 bits, over the cap of 16777216, though each argument is
    // acceptable by itself.
    EXPECT_EQ(text(Trap::with_values(1 << 23, 3, 0.5, 1.0, 2)),
              "invalid setting `k`: 8388608 blocks of 3 bits are more than 2^24 bits");
}

TEST(Bits, RoyalRoads) {
    const RoyalRoad r2 = RoyalRoad::hierarchical(4, 2);
    EXPECT_EQ(r2.name(), "RoyalRoadR2");
    // Four blocks of 2 bits score 8, the two pairs of blocks 2 * 4 = 8, and the whole string 8
    // more: 24. With the first 4 bits set, two blocks and one pair give 2 + 2 + 4 = 8.
    EXPECT_EQ(r2.evaluate(ones(8)), 24.0);
    EXPECT_EQ(r2.evaluate(prefix(8, 2)), 2.0);
    EXPECT_EQ(r2.evaluate(prefix(8, 4)), 8.0);
    EXPECT_EQ(r2.optimum().value, 24.0);
    const RoyalRoad r1 = RoyalRoad::make(4, 2);
    EXPECT_EQ(r1.name(), "RoyalRoadR1");
    EXPECT_EQ(r1.evaluate(ones(8)), 8.0);
    // The blocks read 11, 01, 11, 10. Two are complete and count 2 each; the half-filled ones give
    // nothing.
    EXPECT_EQ(r1.evaluate(from({1, 1, 0, 1, 1, 1, 1, 0})), 4.0);
    EXPECT_EQ(RoyalRoad::make(3, 70).evaluate(ones(210)), 210.0);
}

TEST(Bits, ProgrammingErrors) {
    EXPECT_EQ(bug([] { OneMax(0); }), "OneMax takes 1 to 2^24 bits, not 0");
    EXPECT_EQ(bug([] { LeadingOnes(16777217); }), "LeadingOnes takes 1 to 2^24 bits, not 16777217");
    EXPECT_EQ(bug([] { RoyalRoad::hierarchical(3, 2); }),
              "a hierarchical royal road needs a power of 2 blocks, not 3");
    EXPECT_EQ(bug([] { RoyalRoad::hierarchical(0, 2); }),
              "a hierarchical royal road needs a power of 2 blocks, not 0");
    EXPECT_EQ(bug([] { RoyalRoad::make(0, 2); }), "a royal road needs at least 1 block");
    EXPECT_EQ(bug([] { RoyalRoad::make(2, 0); }), "a royal road's blocks have at least 1 bit");
    // The true product is 2^80, which would wrap to 0 in 64 bits. The length saturates at the
    // largest 64-bit value instead, as the message shows.
    EXPECT_EQ(bug([] { RoyalRoad::make(std::uint64_t{1} << 40, std::uint64_t{1} << 40); }),
              "RoyalRoad takes 1 to 2^24 bits, not 18446744073709551615");
    EXPECT_EQ(bug([] { OneMax(3).evaluate(ones(4)); }), "OneMax takes genomes of 3 bits");
    EXPECT_EQ(bug([] { RoyalRoad::make(2, 2).evaluate(ones(3)); }),
              "RoyalRoadR1 takes genomes of 4 bits");
}

TEST(Bits, CountOnesOverRanges) {
    const Bits x = ones(200);
    for (std::size_t lo : {0, 1, 63, 64, 65, 127, 128}) {
        // With every bit set, the count over lo..hi is just its width. The pairs cover empty
        // ranges, single bits and ends on or beside word boundaries; pairs that run backwards are
        // skipped.
        for (std::size_t hi : {lo, lo + 1, std::size_t{64}, std::size_t{129}, std::size_t{200}}) {
            if (hi < lo) continue;
            EXPECT_EQ(count_ones(x, lo, hi), hi - lo) << lo << " " << hi;
        }
    }
}

}  // namespace

}  // namespace test_bits
