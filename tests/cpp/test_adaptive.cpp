/*
 * Tests a real-valued genome that carries its own step size, and the space that makes, checks and
 * saves such genomes. Valid spaces come from the `space` helper, while refusals call the maker
 * directly and compare the whole error text. Tests that use randomness copy the stream first and
 * compare both streams afterwards, which shows how much was drawn as well as what came out. Saved
 * forms go through the shared checks of `serial_check`, and equality of genomes has to be bitwise
 * for those checks to work with NaN.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "genome/adaptive.hpp"
#include "genome/real.hpp"
#include "genome_support.hpp"
#include "rng.hpp"
#include "serial/core.hpp"
#include "serial/genome.hpp"
#include "serial_check.hpp"

namespace test_adaptive {

using namespace brenvald;
using namespace brenvald::genome;
using namespace brenvald::genome::adaptive;
using genome_test::failure;
using rng::StreamRng;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// For settings expected to be valid only, because an error here counts as a test failure.
AdaptiveReal space(std::vector<Range> bounds, double step) {
    return genome_test::made(AdaptiveReal::make(std::move(bounds), step));
}

}  // namespace

TEST(AdaptiveReal, InitialStep) {
    struct Case {
        double step;
        const char* text;
    };
    // -0.0 compares equal to 0.0, so a plain "greater than zero" rule refuses both, but the text
    // must still show the sign. NaN has its own case because each ordered comparison with it is
    // false.
    const Case cases[] = {
        {0.0, "invalid setting `initial_step`: must be positive and finite, got 0"},
        {-0.0, "invalid setting `initial_step`: must be positive and finite, got -0"},
        {-1.0, "invalid setting `initial_step`: must be positive and finite, got -1"},
        {NaN, "invalid setting `initial_step`: must be positive and finite, got NaN"},
        {INF, "invalid setting `initial_step`: must be positive and finite, got inf"},
        {-INF, "invalid setting `initial_step`: must be positive and finite, got -inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure(AdaptiveReal::make(std::vector<Range>{{0, 1}}, c.step)), c.text);
    }
    // The smallest positive double is accepted and kept as given, so there is no lower limit above
    // zero.
    const double tiny = std::numeric_limits<double>::denorm_min();
    auto a = AdaptiveReal::make(std::vector<Range>{{0, 1}}, tiny);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->initial_step(), tiny);
    // The bounds may also come as pairs. The range {2, 2} leaves gene 1 a single value: it counts
    // towards the length but not among the free genes.
    auto b = AdaptiveReal::make(std::vector<std::pair<double, double>>{{0, 1}, {2, 2}}, 0.5);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->real().free_genes(), std::vector<std::size_t>{0});
    EXPECT_EQ(b->len(), 2u);
}

TEST(AdaptiveReal, BoundsFailFirst) {
    // Both arguments are wrong in each call, so the text shows which check runs first: the bounds
    // are reported, not the step.
    EXPECT_EQ(failure(AdaptiveReal::make(std::vector<Range>{{1, 0}}, 0.0)),
              "invalid setting `bounds`: the range of gene 0 is empty: 1.0..=0.0");
    EXPECT_EQ(failure(AdaptiveReal::make(std::vector<Range>{}, NaN)),
              "invalid setting `bounds`: a real-valued genome needs at least 1 gene");
}

TEST(AdaptiveReal, RandomGenomeIsTheRealGenomeWithTheInitialStep) {
    auto a = space({{0, 1}, {-5, 5}, {2, 2}}, 0.3);
    auto rng = StreamRng::seed_from_u64(17);
    // The copy replays the same draws through the inner real space. Equal streams at the end show
    // that attaching the step uses no random number.
    auto copy = rng;
    auto g = a.random_genome(rng);
    auto r = a.real().random_genome(copy);
    EXPECT_EQ(g.genes, r.genes);
    EXPECT_EQ(g.step, 0.3);
    EXPECT_EQ(rng, copy);
    EXPECT_TRUE(a.validate(g).has_value());
}

TEST(AdaptiveReal, Validate) {
    auto a = space({{0, 1}, {0, 1}, {0, 1}}, 0.1);
    struct Case {
        std::vector<double> genes;
        double step;
        const char* text;  // nullptr: valid
    };
    // Some rows have two errors, to fix the order of the checks: a gene out of range or a wrong
    // length is reported even when the step is 0.0 too.
    const Case cases[] = {
        {{0, 0.5, 1}, 0.1, nullptr},
        {{0, 0.5, 1}, std::numeric_limits<double>::denorm_min(), nullptr},
        {{0, 0.5, 2}, 0.0, "invalid genome: gene 2 is 2, outside 0.0..=1.0"},
        {{0, 0.5}, 0.0, "invalid genome: expected 3 genes, got 2"},
        {{0, 0.5, 1}, -0.5, "invalid genome: the step size must be positive and finite, got -0.5"},
        {{0, 0.5, 1}, NaN, "invalid genome: the step size must be positive and finite, got NaN"},
        {{0, 0.5, 1}, INF, "invalid genome: the step size must be positive and finite, got inf"},
        {{0, NaN, 1}, 0.1, "invalid genome: gene 1 is NaN, outside 0.0..=1.0"},
    };
    for (const auto& c : cases) {
        auto s = a.validate(AdaptiveReals(c.genes, c.step));
        if (c.text) {
            EXPECT_EQ(failure(s), c.text);
        } else {
            EXPECT_TRUE(s.has_value());
        }
    }
}

TEST(AdaptiveReals, SwapsKeepTheSteps) {
    AdaptiveReals a({1, 2, 3}, 0.1), b({4, 5, 6}, 0.2);
    a.swap_range(b, 0, 3);
    EXPECT_EQ(a, AdaptiveReals({4, 5, 6}, 0.1));
    EXPECT_EQ(b, AdaptiveReals({1, 2, 3}, 0.2));
    // The range 1..1 is empty, so nothing may change.
    a.swap_range(b, 1, 1);
    EXPECT_EQ(a, AdaptiveReals({4, 5, 6}, 0.1));
    auto rng = StreamRng::seed_from_u64(3);
    auto copy = rng;
    // A chance of 1.0 swaps every gene and draws nothing, as the stream still equals its copy. The
    // part below depends on that, because it goes on with both streams in step.
    a.swap_uniform(b, rng, 1.0);
    EXPECT_EQ(a, AdaptiveReals({1, 2, 3}, 0.1));
    EXPECT_EQ(b, AdaptiveReals({4, 5, 6}, 0.2));
    EXPECT_EQ(rng, copy);

    // x is all zeros and y all ones, so a 1 in x marks a swapped gene. The expected positions come
    // from `chosen` on the copied stream with the same chance and length, which ties the swap to
    // that exact way of drawing.
    AdaptiveReals x(std::vector<double>(100, 0.0), 1.0), y(std::vector<double>(100, 1.0), 2.0);
    x.swap_uniform(y, rng, 0.5);
    std::vector<double> want(100, 0.0);
    copy.chosen(rng::Chance(0.5), 100, [&](StreamRng&, std::size_t i) { want[i] = 1.0; });
    EXPECT_EQ(x.genes, want);
    EXPECT_EQ(x.step, 1.0);
    EXPECT_EQ(y.step, 2.0);
    EXPECT_EQ(rng, copy);

    AdaptiveReals shorter({1, 2}, 0.1);
    // The range 0..1 fits both genomes, so only the difference in length can raise this Bug.
    EXPECT_EQ(bug_text([&] { a.swap_range(shorter, 0, 1); }), "genomes of different lengths");
    // Swapping a genome with itself makes the lengths agree, so the range check is the one
    // reached: 4 is past the length of 3.
    EXPECT_EQ(bug_text([&] { a.swap_range(a, 2, 4); }), "range 2..4 out of bounds for length 3");
}

TEST(AdaptiveReals, IdentityIsBitwise) {
    AdaptiveReals a({0.5, 1.0}, 0.1), b({0.5, 1.0}, 0.1), c({0.5, 1.0}, 0.2);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_NE(a, c);
    // Ordinary comparison of doubles would call 0.0 and -0.0 equal and NaN unequal to itself.
    // Comparing bits turns both around, for genes and step alike.
    EXPECT_NE(AdaptiveReals({0.0}, 1.0), AdaptiveReals({-0.0}, 1.0));
    EXPECT_NE(AdaptiveReals({1.0}, 0.0), AdaptiveReals({1.0}, -0.0));
    EXPECT_EQ(AdaptiveReals({NaN}, NaN), AdaptiveReals({NaN}, NaN));
    EXPECT_NE(AdaptiveReals({1.0}, 1.0), AdaptiveReals({1.0, 1.0}, 1.0));
    // a and b fall together while c differs in its step alone, which leaves 2 entries.
    std::unordered_set<AdaptiveReals> set{a, b, c};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(a.debug(), "AdaptiveReals { genes: [0.5, 1.0], step: 0.1 }");
    EXPECT_EQ(AdaptiveReals({-2.5e-7}, 1e-5).debug(),
              "AdaptiveReals { genes: [-2.5e-7], step: 1e-5 }");
}

// Saved forms: the space (Real and initial step) and drawn genomes round-trip
// bit for bit; the reader refuses a step the maker refuses.
TEST(AdaptiveReal, SavedForms) {
    auto sp = space({{0, 1}, {2, 2}, {-1e300, 1e300}}, 0.25);
    auto back = serial_check::round_trip(sp);
    EXPECT_EQ(back, sp);
    // Gene 1 has the single value 2, so the space read back must again list only genes 0 and 2 as
    // free.
    EXPECT_EQ(back.real().free_genes(), (std::vector<std::size_t>{0, 2}));
    auto rng = StreamRng::seed_from_u64(5);
    serial_check::same_draws(sp, back, rng, 5);
    // Genes and step are taken as stored, -0.0 and NaN included.
    AdaptiveReals odd({-0.0, NaN}, -1.0);
    // A genome is read without its space, so a step of -1 that `validate` would refuse passes
    // here.
    EXPECT_EQ(serial_check::round_trip(odd), odd);
    for (double step : {0.0, -1.0, INF, NaN}) {
        auto bytes = serial_check::encode(sp);
        // The step is the last 8 bytes of the saved space. Replacing just those keeps the bounds
        // valid, so the refusal can come only from the step.
        bytes.resize(bytes.size() - 8);
        auto s = serial_check::encode(step);
        bytes.insert(bytes.end(), s.begin(), s.end());
        EXPECT_EQ(serial_check::error_of<AdaptiveReal>(bytes), serial::DecodeError::Refused)
            << step;
    }
}

}  // namespace test_adaptive
