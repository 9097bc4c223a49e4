/*
 * Builds, compares and stores score records so that each one is either fully failed, with NaN in
 * every objective, or holds no NaN and a violation of at least zero. Raw numbers pass one shared
 * check before they are normalized into a record; callers choose whether a refusal becomes an
 * error or the failed score. Decoding goes through the same check, so saved data can't bring in a
 * half-NaN record.
 */
#include "multi/scores.hpp"

#include <bit>
#include <cstring>
#include <limits>

#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::multi::scores {

namespace {

void expect_count(std::size_t m) {
    expect(m >= min_objectives && m <= max_objectives, "a score holds 2 to 6 objective values");
}

// NaN is the one value unequal to itself; compiler options that assume no NaN would break this
// test.
bool is_nan(double x) { return x != x; }

}  // namespace

Scores Scores::failed(std::size_t m) {
    expect_count(m);
    Scores s;
    s.m_ = static_cast<std::uint8_t>(m);
    // A fixed bit pattern gives failed scores the same bytes wherever they are written.
    const double nan = std::bit_cast<double>(std::uint64_t{0x7ff8000000000000});
    for (std::size_t j = 0; j < m; ++j) s.values_[j] = nan;
    s.violation_ = 0.0;
    return s;
}

namespace {

enum class Check { Good, NanViolation, NegativeViolation, NanValue };

// Reports the first problem found, violation before objectives. Infinite values pass, and so does
// a violation of -0.0, which is not below zero.
Check check(std::span<const double> values, double violation) {
    if (is_nan(violation)) return Check::NanViolation;
    if (violation < 0.0) return Check::NegativeViolation;
    for (double v : values) {
        if (is_nan(v)) return Check::NanValue;
    }
    return Check::Good;
}

}  // namespace

// Expects values that have passed check and a count within the array's size; it tests neither.
Scores Scores::normalized(std::span<const double> values, double violation) {
    Scores s;
    s.m_ = static_cast<std::uint8_t>(values.size());
    // Adding +0.0 turns -0.0 into +0.0 and leaves everything else alone.
    for (std::size_t j = 0; j < values.size(); ++j) s.values_[j] = values[j] + 0.0;
    s.violation_ = violation + 0.0;
    return s;
}

Result<Scores> Scores::try_constrained(std::span<const double> values, double violation) {
    expect_count(values.size());
    switch (check(values, violation)) {
        case Check::Good:
            return normalized(values, violation);
        case Check::NegativeViolation:
            return fail(error::invalid_fitness(text::fill(
                "a constraint violation can't be negative, got {}", text::plain(violation))));
        // Covers a NaN in the violation and in an objective alike.
        default:
            return fail(Error(error::NanFitness{}));
    }
}

Scores Scores::constrained(std::span<const double> values, double violation) {
    expect_count(values.size());
    // The reason of a refusal would be dropped, so it is never formed.
    if (check(values, violation) != Check::Good) return failed(values.size());
    return normalized(values, violation);
}

Result<Scores> Scores::from_values(std::span<const double> values) {
    return try_constrained(values, 0.0);
}

bool operator==(const Scores& a, const Scores& b) {
    // Must come first, since NaN values never compare equal below. Objective counts are ignored
    // here: failed scores of 2 and 3 objectives are equal.
    if (a.is_failed() || b.is_failed()) return a.is_failed() && b.is_failed();
    if (a.m_ != b.m_) return false;
    for (std::size_t j = 0; j < a.m_; ++j) {
        if (a.values_[j] != b.values_[j]) return false;
    }
    return a.violation_ == b.violation_;
}

std::optional<Scores> Scores::from_saved(std::span<const double> values, double violation) {
    expect_count(values.size());
    // An empty list would count as all NaN, but the count check above has ruled it out. A mix such
    // as (NaN, 1.0) goes on to try_constrained and is refused.
    bool all_nan = true;
    for (double v : values) all_nan = all_nan && is_nan(v);
    if (all_nan) return failed(values.size());
    auto r = try_constrained(values, violation);
    if (!r) return std::nullopt;
    return *r;
}

}  // namespace brenvald::multi::scores

namespace brenvald::serial {

using multi::scores::Scores;

void Codec<Scores>::write(Writer& w, const Scores& s) {
    // A failed score goes out as NaNs and a zero violation, which from_saved turns back into the
    // failed score.
    for (double v : s.values()) w.f64(v);
    w.f64(s.violation());
}

Decoded<Scores> Codec<Scores>::read(Reader& r) {
    const std::size_t m = r.objectives();
    std::array<double, multi::scores::max_objectives> values{};
    for (std::size_t j = 0; j < m; ++j) {
        auto v = r.f64();
        if (!v) return fail(v.error());
        values[j] = *v;
    }
    auto violation = r.f64();
    if (!violation) return fail(violation.error());
    auto s = Scores::from_saved(std::span<const double>(values.data(), m), *violation);
    if (!s) return fail(DecodeError::Refused);
    return *s;
}

}  // namespace brenvald::serial
