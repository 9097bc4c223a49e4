/*
 * Builds checked fitness values and prints them, so that those built here keep the rules ranking
 * and bitwise equality rely on.
 */
#include "fitness.hpp"

#include <cmath>

#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::fitness {

Result<Fitness> Fitness::constrained(double value, double violation) {
    if (std::isnan(violation)) return fail(error::NanFitness{});
    // -0.0 < 0 is false, so a violation of -0.0 is accepted and stored as +0.0.
    if (violation < 0) {
        return fail(error::invalid_fitness(text::fill(
            "a constraint violation can't be negative, got {}", text::plain(violation))));
    }
    if (std::isnan(value)) return fail(error::NanFitness{});
    // Adding +0.0 changes only -0.0. Equality compares bits, so the two zeros would otherwise
    // count as different. Infinite values pass unchanged.
    return Fitness(value + 0.0, violation + 0.0);
}

std::string Fitness::debug() const {
    if (!is_valid()) return "Fitness(invalid)";
    if (violation_ > 0) {
        return text::fill("Fitness({}, violation {})", text::round_trip(value_),
                          text::round_trip(violation_));
    }
    return text::fill("Fitness({})", text::round_trip(value_));
}

}  // namespace brenvald::fitness
