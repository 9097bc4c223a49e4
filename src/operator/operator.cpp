/*
 * Validates operator settings for the breeding algorithms. A Rule pairs a test with a reason:
 * check runs the test, and refused joins the reason and the offending value into an InvalidSetting
 * error. The named checks on doubles forward to these two, while counts and sizes are compared
 * directly. check_rates adds a condition that spans several settings, once both rates have passed
 * on their own.
 */
#include "operator/operator.hpp"

#include <cmath>

#include "genome/genome.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::op {

namespace {

// Both comparisons are false for NaN, so NaN is refused; unlike unit_rate, this accepts 0.
bool unit_interval(double x) { return 0.0 <= x && x <= 1.0; }
constexpr Rule RATE{unit_interval, "must be between 0 and 1"};

}  // namespace

Result<std::pair<double, double>> check_rates(double crossover_rate, double mutation_rate,
                                              bool recombines) {
    if (auto s = check(RATE, "crossover_rate", crossover_rate); !s) return fail(s.error());
    if (auto s = check(RATE, "mutation_rate", mutation_rate); !s) return fail(s.error());
    // -0.0 passes RATE and equals 0.0, so it is caught here too. Rates of 0.9 and 0 pass only with
    // a recombining crossover; 0 and 0.1 pass with either kind.
    if (mutation_rate == 0.0) {
        // Tested before crossover_rate, so when both causes hold, the crossover's kind is the
        // reason reported.
        if (!recombines) {
            return fail(error::invalid_setting(
                "mutation_rate",
                "mutation_rate is 0 and the crossover doesn't recombine (NoCrossover), so every "
                "child would be a copy of a parent"));
        }
        if (crossover_rate == 0.0) {
            return fail(error::invalid_setting(
                "mutation_rate",
                "crossover_rate and mutation_rate are both 0, so every child would be a copy of "
                "a parent"));
        }
    }
    return std::pair{crossover_rate, mutation_rate};
}

Error refused(const Rule& rule, std::string_view setting, double x) {
    return error::invalid_setting(setting, text::fill("{}, got {}", rule.reason, text::plain(x)));
}

Status check(const Rule& rule, std::string_view setting, double x) {
    if (rule.ok(x)) return {};
    return fail(refused(rule, setting, x));
}

Error not_positive_finite(std::string_view setting, double x) {
    return refused(POSITIVE_FINITE, setting, x);
}
Status check_positive_finite(std::string_view setting, double x) {
    return check(POSITIVE_FINITE, setting, x);
}
Error not_non_negative_finite(std::string_view setting, double x) {
    return refused(NON_NEGATIVE_FINITE, setting, x);
}
Error not_unit_rate(std::string_view setting, double x) { return refused(UNIT_RATE, setting, x); }
Status check_unit_rate(std::string_view setting, double x) { return check(UNIT_RATE, setting, x); }

Error not_at_least_one(std::string_view setting) {
    return error::invalid_setting(setting, "must be at least 1");
}

Status check_at_least_one(std::string_view setting, std::uint64_t n) {
    if (n >= 1) return {};
    return fail(not_at_least_one(setting));
}

Result<std::uint64_t> check_size(std::string_view setting, std::uint64_t n) {
    if (n > SIZE_LIMIT) return fail(size_over_limit(setting, n));
    return n;
}

}  // namespace brenvald::op
