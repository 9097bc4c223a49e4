// What every genome kind shares: size limit, bounds collection, gene exchange.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <ranges>
#include <tuple>
#include <utility>
#include <vector>

#include "bug_text.hpp"
#include "genome/genome.hpp"
#include "genome/real.hpp"
#include "rng.hpp"

namespace test_genome {

using namespace brenvald;
using namespace brenvald::genome;
using rng::StreamRng;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::string text_of(const Error& e) { return e.text(); }

}  // namespace

TEST(SizeLimit, Messages) {
    // The messages below spell the limit out as 16777216 (2^24), so a changed constant stops the
    // build here first.
    static_assert(SIZE_LIMIT == (std::uint64_t{1} << 24));
    // The limit is inclusive: 2^24 passes and one more is refused.
    EXPECT_TRUE(check_size("len", 16777216).has_value());
    auto e = check_size("len", 16777217);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(text_of(e.error()),
              "invalid setting `len`: must be at most 16777216 (2^24), got 16777217");
}

TEST(CollectBounds, ItemForms) {
    std::vector<std::pair<double, double>> pairs{{0, 1}, {2, 3}};
    // Pairs, tuples and two-element arrays all serve as items, the first element becoming the
    // lower bound and the second the upper.
    auto a = collect_bounds<double>(pairs);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(*a, (std::vector<Bound<double>>{{0, 1}, {2, 3}}));
    std::array<std::tuple<double, double>, 1> tuples{{{-1.0, 1.0}}};
    EXPECT_EQ(collect_bounds<double>(tuples)->at(0), (Bound<double>{-1, 1}));
    std::vector<std::array<std::int64_t, 2>> arrays{{5, 3}};
    EXPECT_EQ(collect_bounds<std::int64_t>(arrays)->at(0), (Bound<std::int64_t>{5, 3}));
    // Ranges are not checked here.
    std::vector<Bound<double>> bad{{NaN, 1}, {3, 2}};
    EXPECT_EQ(collect_bounds<double>(bad)->size(), 2u);
    EXPECT_TRUE(collect_bounds<double>(std::vector<Bound<double>>{})->empty());
}

TEST(CollectBounds, SizeLimit) {
    // The upper bound carries the index, so the last bound shows that nothing was dropped: its hi
    // is 16777215.
    auto gene = [](std::uint64_t i) { return Bound<double>{0.0, double(i)}; };
    // Exactly the limit is collected.
    auto full = collect_bounds<double>(std::views::iota(std::uint64_t{0}, SIZE_LIMIT) |
                                       std::views::transform(gene));
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->size(), SIZE_LIMIT);
    EXPECT_EQ(full->back().hi, double(SIZE_LIMIT - 1));
    // Lets go of the large result before the next cases; at two doubles a bound it takes 256 MiB.
    full = {};
    // A sequence that knows its length is refused with it, before any copy.
    auto sized = collect_bounds<double>(std::views::iota(std::uint64_t{0}, SIZE_LIMIT + 1) |
                                        std::views::transform(gene));
    ASSERT_FALSE(sized.has_value());
    EXPECT_EQ(text_of(sized.error()),
              "invalid setting `bounds`: at most 16777216 (2^24) genes, got 16777217");
    // One that doesn't is refused with "more".
    auto unsized = std::views::iota(std::uint64_t{0}) |
                   std::views::take_while([](std::uint64_t i) { return i <= SIZE_LIMIT; }) |
                   std::views::transform(gene);
    // If this view knew its length, the case would merely repeat the sized one above.
    static_assert(!std::ranges::sized_range<decltype(unsized)>);
    auto more = collect_bounds<double>(unsized);
    ASSERT_FALSE(more.has_value());
    EXPECT_EQ(text_of(more.error()),
              "invalid setting `bounds`: at most 16777216 (2^24) genes, got more");
}

TEST(SwapGenes, Range) {
    real::Reals a({1, 2, 3, 4}), b({5, 6, 7, 8});
    // The end is exclusive: 2..2 swaps nothing, and 1..3 swaps positions 1 and 2.
    a.swap_range(b, 2, 2);
    EXPECT_EQ(a, real::Reals({1, 2, 3, 4}));
    a.swap_range(b, 1, 3);
    EXPECT_EQ(a, real::Reals({1, 6, 7, 4}));
    EXPECT_EQ(b, real::Reals({5, 2, 3, 8}));
    a.swap_range(b, 0, 4);
    EXPECT_EQ(a, real::Reals({5, 2, 3, 8}));
    EXPECT_EQ(b, real::Reals({1, 6, 7, 4}));
}

TEST(SwapGenes, BreachedPreconditionsChangeNothing) {
    real::Reals a({1, 2, 3}), b({4, 5, 6}), c({7, 8});
    EXPECT_EQ(bug_text([&] { a.swap_range(b, 2, 4); }), "range 2..4 out of bounds for length 3");
    EXPECT_THROW(a.swap_range(b, 2, 1), Bug);
    // Unequal lengths are refused even for an empty range, whereas swap_uniform below accepts the
    // same pair when nothing is selected.
    EXPECT_EQ(bug_text([&] { a.swap_range(c, 0, 0); }), "genomes of different lengths");
    auto rng = StreamRng::seed_from_u64(1);
    EXPECT_THROW(a.swap_uniform(c, rng, 1.0), Bug);
    // Nothing selected: returns quietly.
    a.swap_uniform(c, rng, 0.0);
    // Checked after the whole series of calls, so a swap that moved some genes before throwing
    // would be caught.
    EXPECT_EQ(a, real::Reals({1, 2, 3}));
    EXPECT_EQ(b, real::Reals({4, 5, 6}));
    EXPECT_EQ(c, real::Reals({7, 8}));
}

TEST(SwapGenes, UniformWithoutDraws) {
    const auto fresh = StreamRng::seed_from_u64(9);
    // Negative values, NaN and minus infinity act like 0, and 2.0 further down like 1. In these
    // cases the generator must still equal its starting state, since a wasted draw would shift
    // whatever is drawn from it later.
    for (double p : {0.0, -1.0, NaN, -std::numeric_limits<double>::infinity()}) {
        real::Reals a({1, 2, 3}), b({4, 5, 6});
        auto rng = fresh;
        a.swap_uniform(b, rng, p);
        EXPECT_EQ(a, real::Reals({1, 2, 3}));
        EXPECT_EQ(rng, fresh);
    }
    for (double p : {1.0, 2.0}) {
        real::Reals a({1, 2, 3}), b({4, 5, 6});
        auto rng = fresh;
        a.swap_uniform(b, rng, p);
        EXPECT_EQ(a, real::Reals({4, 5, 6}));
        EXPECT_EQ(b, real::Reals({1, 2, 3}));
        EXPECT_EQ(rng, fresh);
    }
}

TEST(SwapGenes, UniformFollowsTheSampler) {
    for (double p : {0.5, 0.7, 0.1}) {
        std::vector<double> ga(130), gb(130);
        // The two parents share no value: 0 to 129 against -1 to -130, so each gene shows where it
        // came from.
        for (std::size_t i = 0; i < 130; ++i) {
            ga[i] = double(i);
            gb[i] = -double(i) - 1;
        }
        real::Reals a(ga), b(gb);
        auto rng = StreamRng::seed_from_u64(42);
        // The copy must be taken before the swap, so that both generators start from the same
        // state. Running chosen on it yields the expected positions.
        auto check = rng;
        a.swap_uniform(b, rng, p);
        std::vector<bool> picked(130, false);
        check.chosen(rng::Chance(p), 130, [&](StreamRng&, std::size_t i) { picked[i] = true; });
        // Equal states afterwards mean that the swap used up the same draws as the sampler.
        EXPECT_EQ(rng, check);
        std::size_t swapped = 0;
        for (std::size_t i = 0; i < 130; ++i) {
            EXPECT_EQ(a[i], picked[i] ? gb[i] : ga[i]);
            EXPECT_EQ(b[i], picked[i] ? ga[i] : gb[i]);
            swapped += picked[i];
        }
        // Guards against an empty proof: at each chance some genes must swap and some must stay.
        EXPECT_GT(swapped, 0u);
        EXPECT_LT(swapped, 130u);
    }
}

}  // namespace test_genome
