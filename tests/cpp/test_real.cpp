/*
 * Checks how a space of bounded real genes is built, how genomes are drawn from it, and how they
 * are validated, compared and printed. Tests of the random functions mostly copy a seeded
 * generator, repeat the expected draws on the copy and then compare both generators, which fixes
 * the number and order of draws as well as the values. Failures are compared by their exact text,
 * so the order of the checks is fixed too. No generator is shared between tests, so they can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <ranges>
#include <unordered_set>
#include <vector>

#include "genome/real.hpp"
#include "genome_support.hpp"
#include "rng.hpp"

namespace test_real {

using namespace brenvald;
using namespace brenvald::genome;
using namespace brenvald::genome::real;
using genome_test::failure;
using rng::StreamRng;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

Real space(std::vector<Range> bounds) { return genome_test::made(Real::make(std::move(bounds))); }

// Compares doubles by their bit pattern, where -0.0 and 0.0 differ and a NaN equals itself; ==
// does neither.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

}  // namespace

// A gene is free when its range has some width. Gene 1 is fixed at 2..2, so it is left out of
// free_genes() and each genome has exactly 2.0 there.
TEST(Real, FreeGenes) {
    auto r = space({{0, 1}, {2, 2}, {-1, 3}});
    EXPECT_EQ(r.len(), 3u);
    EXPECT_EQ(r.free_genes(), (std::vector<std::size_t>{0, 2}));
    auto rng = StreamRng::seed_from_u64(3);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(r.random_genome(rng)[1], 2.0);
}

// Each range is tested for emptiness first, then for a finite width. NaN counts as empty because
// lo <= hi is false with it. inf..=inf is not empty, but its width is inf - inf, a NaN.
// -1e308..=1e308 has finite ends, yet its width of 2e308 overflows a double.
TEST(Real, ConstructionFailures) {
    struct Case {
        std::vector<Range> bounds;
        const char* text;
    };
    const Case cases[] = {
        {{}, "invalid setting `bounds`: a real-valued genome needs at least 1 gene"},
        {{{0, 1}, {3, 2}}, "invalid setting `bounds`: the range of gene 1 is empty: 3.0..=2.0"},
        {{{NaN, 1}}, "invalid setting `bounds`: the range of gene 0 is empty: NaN..=1.0"},
        {{{0, NaN}}, "invalid setting `bounds`: the range of gene 0 is empty: 0.0..=NaN"},
        {{{-INF, 0}}, "invalid setting `bounds`: the range of gene 0 is not finite: -inf..=0.0"},
        {{{INF, INF}}, "invalid setting `bounds`: the range of gene 0 is not finite: inf..=inf"},
        {{{INF, 0}}, "invalid setting `bounds`: the range of gene 0 is empty: inf..=0.0"},
        {{{-1e308, 1e308}},
         "invalid setting `bounds`: the range of gene 0 is not finite: -1e308..=1e308"},
        // Only the first bad gene; emptiness before width.
        {{{0, 1}, {-INF, INF}, {2, 1}},
         "invalid setting `bounds`: the range of gene 1 is not finite: -inf..=inf"},
        {{{5, -INF}}, "invalid setting `bounds`: the range of gene 0 is empty: 5.0..=-inf"},
        {{{1e-5, 1e16}, {0.5, 0.25}},
         "invalid setting `bounds`: the range of gene 1 is empty: 0.5..=0.25"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(Real::make(c.bounds)), c.text);
    auto err = Real::make(std::vector<Range>{{3, 2}}).error();
    ASSERT_TRUE(err.is<error::InvalidSetting>());
    // The setting name is kept as data beside the text, so callers can read it without parsing the
    // message.
    EXPECT_EQ(err.get_if<error::InvalidSetting>()->setting, "bounds");
}

TEST(Real, AnySequence) {
    std::vector<std::pair<double, double>> pairs{{-5.12, 5.12}, {0, 1}};
    // Pairs are accepted in place of Range, and so are lazy views and braced lists, as below.
    auto a = Real::make(pairs);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->bounds(), (std::vector<Range>{{-5.12, 5.12}, {0, 1}}));
    // One range per gene index, by a rule.
    auto wfg = Real::make(std::views::iota(0, 4) |
                          std::views::transform([](int j) { return Range{0.0, 2.0 * (j + 1)}; }));
    ASSERT_TRUE(wfg.has_value());
    // Gene 3 gets 2 * (3 + 1) = 8 as its upper end.
    EXPECT_EQ(wfg->bounds()[3].hi, 8.0);
    EXPECT_EQ(Real::make({{0, 1}, {2, 3}})->len(), 2u);
}

// Gene 0 is deliberately empty, 1.0..=0.0, but the count must be reported instead. The count has
// to be checked before the ranges.
TEST(Real, SizeLimitComesFirst) {
    auto gene = [](std::uint64_t i) { return Range{i == 0 ? 1.0 : 0.0, 0.0}; };
    auto over = Real::make(std::views::iota(std::uint64_t{0}, SIZE_LIMIT + 1) |
                           std::views::transform(gene));
    EXPECT_EQ(failure(over),
              "invalid setting `bounds`: at most 16777216 (2^24) genes, got 16777217");
    EXPECT_EQ(failure(Real::uniform(SIZE_LIMIT + 1, {1, 0})),
              "invalid setting `bounds`: at most 16777216 (2^24) genes, got 16777217");
    // The count must be refused before anything is allocated: 2^62 ranges of two doubles would
    // take 2^66 bytes.
    EXPECT_EQ(failure(Real::uniform(std::size_t{1} << 62, {0, 1})),
              "invalid setting `bounds`: at most 16777216 (2^24) genes, got 4611686018427387904");
}

TEST(Real, Uniform) {
    EXPECT_EQ(failure(Real::uniform(0, {0, 1})),
              "invalid setting `bounds`: a real-valued genome needs at least 1 gene");
    // The same empty range holds for all three genes, and the first one is reported.
    EXPECT_EQ(failure(Real::uniform(3, {1, 0})),
              "invalid setting `bounds`: the range of gene 0 is empty: 1.0..=0.0");
    auto r = Real::uniform(3, {-1, 1});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, space({{-1, 1}, {-1, 1}, {-1, 1}}));
}

// One range shared bit for bit: a bound of -0 and one of +0 differ.
TEST(Real, CommonRange) {
    // common_range() gives a null pointer unless the ranges agree in their bits. The last two
    // cases would pass a comparison with ==, since -0.0 == 0.0, and they cover the sign of the
    // lower and the upper end in turn.
    const struct {
        std::vector<Range> bounds;
        bool common;
    } cases[] = {
        {{{-1, 1}}, true},
        {{{-1, 1}, {-1, 1}, {-1, 1}}, true},
        {{{-1, 1}, {-1, 1}, {-1, 2}}, false},
        {{{-2, 1}, {-1, 1}}, false},
        {{{-0.0, 1}, {0.0, 1}}, false},
        {{{0.0, -0.0}, {0.0, 0.0}}, false},
    };
    for (const auto& c : cases) {
        const Real r = space(c.bounds);
        EXPECT_EQ(r.common_range() != nullptr, c.common) << c.bounds.size();
        if (r.common_range() != nullptr) {
            EXPECT_EQ(bits(r.common_range()->lo), bits(c.bounds[0].lo));
            EXPECT_EQ(bits(r.common_range()->hi), bits(c.bounds[0].hi));
        }
    }
}

TEST(Real, RandomIn) {
    auto rng = StreamRng::seed_from_u64(11);
    // With no width the result is the bound itself, whatever is drawn.
    EXPECT_EQ(random_in({5, 5}, rng), 5.0);
    for (int i = 0; i < 2000; ++i) {
        double v = random_in({0, 1}, rng);
        EXPECT_GE(v, 0.0);
        EXPECT_LT(v, 1.0);
    }
    // One U53 draw, (hi - lo) * u + lo.
    auto a = StreamRng::seed_from_u64(5);
    auto b = a;
    double u = b.u53();
    // The width of -3..7 is 10, so u = 0.5 gives 2. Bits are compared because another arrangement
    // of the formula could round differently.
    EXPECT_EQ(bits(random_in({-3, 7}, a)), bits(10.0 * u + -3.0));
    EXPECT_EQ(a, b);
    // Where rounding would carry the value above hi, hi is returned.
    const double lo = 1.0, hi = std::nextafter(1.0, 2.0);
    for (int i = 0; i < 200; ++i) EXPECT_LE(random_in({lo, hi}, rng), hi);
    double big = random_in({-1e308, 0.0}, rng);
    EXPECT_LE(big, 0.0);
    // The smaller of v and hi: a NaN v gives hi, a NaN hi gives v.
    struct Case {
        Range r;
        double want;  // NaN: v itself
    };
    // An infinite lower end makes v a NaN, since inf * u - inf has no value, and so the upper end
    // comes back. Only the last case has a NaN upper end and returns v.
    const Case cases[] = {
        {{-INF, 0.0}, 0.0}, {{-INF, INF}, INF}, {{INF, INF}, INF},
        {{NaN, 2.0}, 2.0},  {{1.0, NaN}, NaN},
    };
    for (const auto& c : cases) {
        auto a = StreamRng::seed_from_u64(21);
        auto b = a;
        double got = random_in(c.r, a);
        double v = (c.r.hi - c.r.lo) * b.u53() + c.r.lo;
        // want == want is false only for NaN, the mark for "v itself".
        EXPECT_EQ(bits(got), bits(c.want == c.want ? c.want : v)) << c.r.lo << " " << c.r.hi;
        EXPECT_EQ(a, b);
    }
}

// Wide, lopsided and inexact ranges, where rounding in width * u + lo could step past an end.
TEST(Real, RandomInNeverAboveHi) {
    const Range ranges[] = {
        {0.1, 0.30000000000000004}, {-1e308, 1e308 / 2}, {-3.0, 1e-300}, {1e15, 1e16}, {-0.7, 0.6}};
    auto rng = StreamRng::seed_from_u64(0);
    for (const Range& r : ranges) {
        for (int i = 0; i < 1000; ++i) {
            double v = random_in(r, rng);
            EXPECT_LE(v, r.hi);
            EXPECT_GE(v, r.lo);
        }
    }
}

// Draws again while the value equals x, up to 64 times.
TEST(Real, RandomOtherIn) {
    auto rng = StreamRng::seed_from_u64(2);
    auto before = rng.word_position();
    EXPECT_EQ(random_other_in({2, 2}, rng, 2.0), 2.0);
    // The position counts 32-bit words and a draw takes two, so 64 draws move it by 128. In the
    // range 2..2 each draw equals x, which uses up all of them.
    EXPECT_EQ(rng.word_position() - before, 128u);  // 64 draws
    // x outside the range, or NaN: the first draw.
    for (double x : {5.0, NaN}) {
        // No draw from 0..1 equals 5, and nothing equals NaN, so one draw is enough and both
        // generators end at the same place.
        auto a = StreamRng::seed_from_u64(8);
        auto b = a;
        EXPECT_EQ(random_other_in({0, 1}, a, x), random_in({0, 1}, b));
        EXPECT_EQ(a, b);
    }
    // All 64 draws equal x: the other end.
    auto c = StreamRng::seed_from_u64(8);
    EXPECT_EQ(random_other_in({3, 3}, c, 3.0), 3.0);
    for (int i = 0; i < 100; ++i) EXPECT_NE(random_other_in({0, 1}, rng, 0.25), 0.25);
}

// Genes are drawn in order, one draw each. The fixed gene 1 uses a draw as well, so 4 genes
// advance the position by 8 words; latin_hypercube() differs and skips fixed genes.
TEST(Real, RandomGenome) {
    auto r = space({{0, 1}, {2, 2}, {-1e6, 1e6}, {-0.5, 0.5}});
    auto a = StreamRng::seed_from_u64(77);
    auto b = a;
    auto g = r.random_genome(a);
    ASSERT_EQ(g.len(), 4u);
    EXPECT_EQ(a.word_position(), b.word_position() + 8);  // one 64-bit draw per gene
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(bits(g[i]), bits(random_in(r.bounds()[i], b)));
    // The vector is sized once for the genome, with no room left over.
    EXPECT_EQ(g.genes.capacity(), 4u);
    EXPECT_TRUE(r.validate(g).has_value());
    auto again = StreamRng::seed_from_u64(77);
    EXPECT_EQ(r.random_genome(again), g);
}

TEST(Real, Validate) {
    auto r = space({{0, 1}, {-5, 5}});
    struct Case {
        std::vector<double> genes;
        const char* text;  // nullptr when valid
    };
    const Case cases[] = {
        {{0, 1, 2}, "invalid genome: expected 2 genes, got 3"},
        {{NaN, 1, 2}, "invalid genome: expected 2 genes, got 3"},
        {{}, "invalid genome: expected 2 genes, got 0"},
        {{0, -5}, nullptr},
        {{1, 5}, nullptr},
        {{-0.0, 0}, nullptr},
        {{NaN, 0}, "invalid genome: gene 0 is NaN, outside 0.0..=1.0"},
        {{0.5, 1e20}, "invalid genome: gene 1 is 100000000000000000000, outside -5.0..=5.0"},
        {{0.5, -INF}, "invalid genome: gene 1 is -inf, outside -5.0..=5.0"},
        {{1.5, 1e20}, "invalid genome: gene 0 is 1.5, outside 0.0..=1.0"},
        {{-1e-7, 0}, "invalid genome: gene 0 is -0.0000001, outside 0.0..=1.0"},
    };
    for (const auto& c : cases) {
        auto s = r.validate(Reals(c.genes));
        if (c.text) {
            EXPECT_EQ(failure(s), c.text);
            EXPECT_TRUE(s.error().is<error::InvalidGenome>());
        } else {
            EXPECT_TRUE(s.has_value());
        }
    }
}

// Both limits on n are checked before the generator is touched, so a failed call leaves the
// caller's stream as it was.
TEST(Real, LatinHypercubeFailsBeforeDrawing) {
    auto r = space({{0, 1}});
    auto rng = StreamRng::seed_from_u64(4);
    const auto fresh = rng;
    auto zero = r.latin_hypercube(0, rng);
    ASSERT_FALSE(zero.has_value());
    EXPECT_EQ(zero.error().text(),
              "invalid setting `n`: a Latin hypercube needs at least 1 genome");
    auto over = r.latin_hypercube(SIZE_LIMIT + 1, rng);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().text(),
              "invalid setting `n`: must be at most 16777216 (2^24), got 16777217");
    EXPECT_EQ(rng, fresh);
}

// A single genome has one stratum, number 0, and a shuffle of one item needs no draw. For gene 0,
// u = 0.25 gives 0.25 * 8 - 2 = 0.
TEST(Real, LatinHypercubeOfOne) {
    auto r = space({{-2, 6}, {3, 3}, {0, 1}});
    auto a = StreamRng::seed_from_u64(10);
    auto b = a;
    auto g = r.latin_hypercube(1, a);
    ASSERT_TRUE(g.has_value());
    ASSERT_EQ(g->size(), 1u);
    // No bounded draw: one U53 per free gene, fixed genes at lo.
    double u0 = b.u53(), u2 = b.u53();
    EXPECT_EQ((*g)[0], Reals({((u0 + 0.0) / 1.0) * 8.0 + -2.0, 3.0, ((u2 + 0.0) / 1.0) * 1.0}));
    EXPECT_EQ(a, b);
}

// Four genomes split each free range into four equal strata, and each stratum must be hit exactly
// once per gene.
TEST(Real, LatinHypercubeStrata) {
    auto r = space({{0, 4}, {7, 7}, {-1, 1}});
    auto rng = StreamRng::seed_from_u64(123);
    auto g = r.latin_hypercube(4, rng);
    ASSERT_TRUE(g.has_value());
    ASSERT_EQ(g->size(), 4u);
    // Gene 1 is left out: its width is 0, and the division below would have no meaning.
    for (std::size_t gene : {0u, 2u}) {
        const Range b = r.bounds()[gene];
        std::vector<int> hits(4, 0);
        for (const auto& x : *g) {
            // Maps a gene back to its stratum: in 0..4 the value 2.5 gives q = 2.5, stratum 2.
            double q = (x[gene] - b.lo) / (b.hi - b.lo) * 4.0;
            ASSERT_GE(q, 0.0);
            // ASSERT rather than EXPECT, because q becomes an index into the four counters on the
            // next line.
            ASSERT_LT(q, 4.0);
            hits[static_cast<int>(q)]++;
        }
        EXPECT_EQ(hits, (std::vector<int>{1, 1, 1, 1}));
    }
    for (const auto& x : *g) {
        EXPECT_EQ(x[1], 7.0);
        EXPECT_TRUE(r.validate(x).has_value());
    }
    // Same seed, same design.
    auto again = StreamRng::seed_from_u64(123);
    EXPECT_EQ(*r.latin_hypercube(4, again), *g);
    EXPECT_EQ(again, rng);
}

TEST(Real, LatinHypercubeDraws) {
    // Per free gene: the shuffle's bounded draws, then n U53 draws.
    auto r = space({{0, 1}, {5, 5}, {10, 20}});
    const std::size_t n = 5;
    auto a = StreamRng::seed_from_u64(31);
    auto b = a;
    auto got = *r.latin_hypercube(n, a);
    std::vector<Reals> want(n);
    for (const Range& range : r.bounds()) {
        // A fixed gene is copied without a shuffle or a draw, so adding one to a space leaves the
        // draws of the others as they were.
        if (range.lo == range.hi) {
            for (auto& w : want) w.genes.push_back(range.lo);
            continue;
        }
        std::vector<std::size_t> p{0, 1, 2, 3, 4};
        // Shuffles the strata from the end down, choosing among the first k places each time. It
        // stops at 2 because a single place leaves no choice, so five genomes take four bounded
        // draws.
        for (std::size_t k = n; k >= 2; --k) std::swap(p[k - 1], p[b.below(k)]);
        for (std::size_t k = 0; k < n; ++k) {
            double u = b.u53();
            // The draw picks a place inside stratum p[k]: with u = 0.5, stratum 3, n = 5 and the
            // range 10..20 this is 3.5 / 5 * 10 + 10 = 17.
            want[k].genes.push_back(((u + double(p[k])) / double(n)) * (range.hi - range.lo) +
                                    range.lo);
        }
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(a, b);
}

// Genomes are equal when their lengths and bits are, so NaN equals NaN but not -NaN, whose sign
// bit differs. The hash has to follow the same rule, or a set would lose genomes it already holds.
TEST(Reals, BitwiseEqualityAndHash) {
    EXPECT_NE(Reals({0.0}), Reals({-0.0}));
    EXPECT_EQ(Reals({NaN}), Reals({NaN}));
    EXPECT_NE(Reals({NaN}), Reals({-NaN}));
    EXPECT_NE(Reals({1.0, 2.0}), Reals({1.0, 2.0, 0.0}));
    EXPECT_EQ(Reals(), Reals());
    std::hash<Reals> h;
    EXPECT_EQ(h(Reals({NaN, 1.0})), h(Reals({NaN, 1.0})));
    std::unordered_set<Reals> seen{Reals({0.0}), Reals({-0.0}), Reals({NaN}), Reals({NaN})};
    // Four go in and three remain: the two NaN genomes are one, while 0.0 and -0.0 stay apart.
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen.contains(Reals({-0.0})));
    EXPECT_FALSE(seen.contains(Reals({0.0, 0.0})));
}

// Whole numbers keep their ".0" and the sign of -0.0 is shown. Very large and very small values
// take an exponent here, unlike the gene values in the texts of validate().
TEST(Reals, TextForm) {
    EXPECT_EQ(Reals({0.5, 1.0}).debug(), "Reals { genes: [0.5, 1.0] }");
    EXPECT_EQ(Reals({0.5, 1.0, -2.5e-7}).debug(), "Reals { genes: [0.5, 1.0, -2.5e-7] }");
    EXPECT_EQ(Reals({0.0}).debug(), "Reals { genes: [0.0] }");
    EXPECT_EQ(Reals({-0.0}).debug(), "Reals { genes: [-0.0] }");
    EXPECT_EQ(Reals({NaN, INF, -INF, 1e16, 100.0}).debug(),
              "Reals { genes: [NaN, inf, -inf, 1e16, 100.0] }");
    EXPECT_EQ(Reals().debug(), "Reals { genes: [] }");
}

}  // namespace test_real
