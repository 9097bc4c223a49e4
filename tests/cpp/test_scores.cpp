/*
 * Checks Scores, which holds the objective values of one solution together with a constraint
 * violation. The tests cover which inputs are accepted, how a failed evaluation is represented and
 * compared, and the byte form used for saving. A saved record is the values followed by the
 * violation, eight bytes each with the lowest byte first. It doesn't hold the number of
 * objectives, so a reader must be told that before it reads.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "multi/scores.hpp"

namespace test_scores {

using namespace brenvald;
using brenvald::multi::scores::Scores;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double qnan = std::numeric_limits<double>::quiet_NaN();

// For input that must be accepted; tests of refusals call try_constrained directly.
Scores score(std::vector<double> v, double violation = 0.0) {
    return Scores::try_constrained(v, violation).value();
}

// Comparing bits tells -0.0 from 0.0 and lets NaN be compared, neither of which == can do.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

}  // namespace

TEST(Scores, ChecksViolationBeforeValues) {
    auto s = Scores::try_constrained(std::vector{1.0, 2.0}, -0.0);
    ASSERT_TRUE(s);
    // A violation of -0.0 is accepted and stored as plain zero, with the sign bit cleared.
    EXPECT_EQ(bits(s->violation()), 0u);

    // The values hold a NaN too, but the negative violation is reported first.
    auto negative = Scores::try_constrained(std::vector{qnan, 1.0}, -1.0);
    ASSERT_FALSE(negative);
    EXPECT_EQ(negative.error().text(),
              "invalid fitness: a constraint violation can't be negative, got -1");
    auto quarter = Scores::try_constrained(std::vector{1.0, 1.0}, -0.25);
    EXPECT_EQ(quarter.error().text(),
              "invalid fitness: a constraint violation can't be negative, got -0.25");
    auto minus_inf = Scores::try_constrained(std::vector{1.0, 1.0}, -inf);
    EXPECT_EQ(minus_inf.error().text(),
              "invalid fitness: a constraint violation can't be negative, got -inf");

    auto all_nan = Scores::try_constrained(std::vector{qnan, qnan}, 0.0);
    ASSERT_FALSE(all_nan);
    EXPECT_TRUE(all_nan.error().is<brenvald::error::NanFitness>());
    // The same input that try_constrained refuses becomes a failed score through constrained.
    EXPECT_TRUE(Scores::constrained(std::vector{qnan, qnan}, 0.0).is_failed());

    // A NaN with its sign bit set must be reported as NaN, not as a negative violation.
    const double negative_nan = std::bit_cast<double>(std::uint64_t{0xfff8000000000000});
    auto nan_violation = Scores::try_constrained(std::vector{1.0, 2.0}, negative_nan);
    EXPECT_TRUE(nan_violation.error().is<brenvald::error::NanFitness>());

    // Infinities are valid, both as values and as a violation.
    auto infinite = Scores::try_constrained(std::vector{inf, -inf}, inf);
    ASSERT_TRUE(infinite);
    EXPECT_EQ((*infinite)[0], inf);
    EXPECT_EQ((*infinite)[1], -inf);
    EXPECT_EQ(infinite->violation(), inf);

    EXPECT_TRUE(
        Scores::from_values(std::vector{1.0, qnan, 3.0}).error().is<brenvald::error::NanFitness>());
    EXPECT_EQ(Scores::from_values(std::vector{1.0, 2.0, 3.0})->size(), 3u);
}

// A failed score has NaN in each value and a violation of 0, so feasibility can't be judged from
// the violation alone. Two failed scores of one size are equal although NaN differs from itself.
TEST(Scores, FailedScoreAndEquality) {
    for (std::size_t m = 2; m <= 6; ++m) {
        Scores f = Scores::failed(m);
        EXPECT_TRUE(f.is_failed());
        EXPECT_FALSE(f.is_feasible());
        EXPECT_EQ(f.size(), m);
        for (double v : f.values()) EXPECT_EQ(bits(v), 0x7ff8000000000000u);
        EXPECT_EQ(bits(f.violation()), 0u);
    }
    // The sizes just outside the range of 2 to 6.
    EXPECT_THROW(Scores::failed(1), Bug);
    EXPECT_THROW(Scores::failed(7), Bug);

    EXPECT_EQ(Scores::failed(2), Scores::failed(2));
    EXPECT_NE(Scores::failed(2), score({1, 2}));
    EXPECT_NE(score({1, 2}), Scores::failed(2));
    EXPECT_NE(score({1, 2}, 1), score({1, 2}, 2));
    EXPECT_EQ(score({-0.0, 1}), score({0.0, 1}));
    EXPECT_TRUE(score({1, 2}).is_feasible());
    EXPECT_FALSE(score({1, 2}, 0.5).is_feasible());
}

namespace {

std::vector<std::uint8_t> saved(const Scores& s) {
    std::vector<std::uint8_t> out;
    serial::Writer w(out);
    serial::write(w, s);
    return out;
}

// set_objectives must come before the read, because the count decides how many bytes belong to the
// record.
serial::Decoded<Scores> read_back(const std::vector<std::uint8_t>& bytes, std::size_t m) {
    serial::Reader r(bytes);
    r.set_objectives(m);
    return serial::read<Scores>(r);
}

// Builds records by hand, including ones that Scores would refuse to hold. Shifting fixes the byte
// order whatever the machine: 1.5 is 0x3ff8000000000000, so its last two bytes are f8 and 3f.
std::vector<std::uint8_t> bytes_of(std::vector<double> v) {
    std::vector<std::uint8_t> out;
    for (double x : v) {
        for (int k = 0; k < 8; ++k) out.push_back(static_cast<std::uint8_t>(bits(x) >> (8 * k)));
    }
    return out;
}

}  // namespace

TEST(Scores, SavedForm) {
    // Scores that compare equal must also save to the same bytes.
    EXPECT_EQ(saved(score({-0.0, 1})), saved(score({0.0, 1})));

    // Two values and a violation make 24 bytes. Only 1.5 leaves nonzero bytes, as -0.0 is written
    // as plain zero.
    std::vector<std::uint8_t> expected(24, 0);
    expected[6] = 0xf8;
    expected[7] = 0x3f;
    EXPECT_EQ(saved(score({1.5, -0.0})), expected);

    const auto failed = saved(Scores::failed(2));
    ASSERT_EQ(failed.size(), 24u);
    const std::uint8_t nan_bytes[8] = {0, 0, 0, 0, 0, 0, 0xf8, 0x7f};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(failed[k], nan_bytes[k % 8]);
    for (int k = 16; k < 24; ++k) EXPECT_EQ(failed[k], 0);

    // If each value is NaN, of either sign, the record reads as failed: the violation of -5 is
    // dropped and the NaN bits are made uniform.
    auto back = read_back(bytes_of({qnan, -qnan, -5}), 2);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->is_failed());
    EXPECT_EQ(bits(back->violation()), 0u);
    EXPECT_EQ(bits((*back)[1]), 0x7ff8000000000000u);

    // A NaN in only some values, a NaN violation and a negative violation are each refused.
    for (auto refused :
         {std::vector{qnan, 1.0, 0.0}, std::vector{1.0, 2.0, qnan}, std::vector{1.0, 2.0, -1.0}}) {
        EXPECT_EQ(read_back(bytes_of(refused), 2).error(), serial::DecodeError::Refused);
    }
    // One byte short, 23 instead of 24, is reported as missing data, not as a bad value.
    auto short_record = bytes_of({1, 2, 0});
    short_record.pop_back();
    EXPECT_EQ(read_back(short_record, 2).error(), serial::DecodeError::EndOfData);

    // Writes two records back to back for each size. A record takes 8 * (m + 1) bytes, so two
    // objectives give 48 for the pair, and the reader must end exactly there.
    for (std::size_t m = 2; m <= 6; ++m) {
        std::vector<double> v;
        for (std::size_t j = 0; j < m; ++j) v.push_back(0.5 * static_cast<double>(j) - 1);
        const Scores s = score(v, 0.75);
        std::vector<std::uint8_t> both;
        serial::Writer w(both);
        serial::write(w, s);
        serial::write(w, Scores::failed(m));
        ASSERT_EQ(both.size(), 16 * (m + 1));
        serial::Reader r(both);
        r.set_objectives(m);
        EXPECT_EQ(serial::read<Scores>(r).value(), s);
        EXPECT_TRUE(serial::read<Scores>(r).value().is_failed());
        EXPECT_TRUE(r.at_end());
    }
}

}  // namespace test_scores
