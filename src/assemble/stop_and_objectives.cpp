/*
 * Turns parsed settings into the engine's stop condition and directions, or into a refusal's text.
 * stop_condition gathers one Stop for each setting that is present, passing seconds through
 * duration_of, and folds the list into a single condition. Nothing is kept between calls, and the
 * first setting found wrong decides the message.
 */
#include "assemble/stop_and_objectives.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "assemble/errors.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::assemble::builders {

namespace stop = brenvald::engine::stop;
using brenvald::engine::Duration;

Checked<Duration> duration_of(double seconds) {
    // 2^64 seconds: the first value whose whole seconds don't fit.
    constexpr double limit = 18446744073709551616.0;
    // -0.0 and NaN both get past this comparison: -0.0 goes on to become zero, NaN is caught by
    // the next check.
    if (seconds < 0) {
        return std::unexpected(
            std::string("cannot convert float seconds to Duration: value is negative"));
    }
    // Negated rather than `seconds >= limit`, because a comparison with NaN is false; without this
    // check the cast to uint64_t below could be undefined.
    if (!(seconds < limit)) {
        return std::unexpected(
            std::string("cannot convert float seconds to Duration: value is either too big or NaN"));
    }
    // Split before scaling: seconds * 1e9 as an integer would overflow.
    const double whole = std::floor(seconds);
    // 1.5 gives whole 1 and nanos 5e8; 0.9999999999 gives whole 0 and nanos 1e9, which is carried
    // into the seconds as {1, 0}.
    const double nanos = std::nearbyint((seconds - whole) * 1e9);
    Duration d{static_cast<std::uint64_t>(whole), 0};
    if (nanos >= 1e9) {
        // Only fractions just below one second round up to a full second;
        // such a `whole` is far below 2^64 - 1.
        d.secs += 1;
    } else {
        d.nanos = static_cast<std::uint32_t>(nanos);
    }
    return d;
}

Checked<stop::Stop> stop_condition(const brenvald::config::Stop& s, bool single) {
    std::vector<stop::Stop> made;
    if (s.generations) made.push_back(stop::Stop::generations(*s.generations));
    if (s.evaluations) made.push_back(stop::Stop::evaluations(*s.evaluations));
    if (s.target) {
        if (!single) return std::unexpected(std::string("`target` needs a single objective"));
        made.push_back(stop::Stop::target(*s.target));
    }
    if (s.seconds) {
        auto d = duration_of(*s.seconds);
        if (!d) {
            return std::unexpected(brenvald::text::fill(
                "`time` of {} seconds: {}", brenvald::text::plain(*s.seconds), d.error()));
        }
        made.push_back(stop::Stop::time(*d));
    }
    if (s.stagnation) {
        if (*s.stagnation == 0) {
            return std::unexpected(std::string("`stagnation` must be at least 1 generation"));
        }
        made.push_back(stop::Stop::stagnation(*s.stagnation));
    }
    // Also keeps front() below from reading an empty vector.
    if (made.empty()) {
        return std::unexpected(std::string(
            "a run needs a stop condition: generations, evaluations, target, time or stagnation"));
    }
    stop::Stop condition = std::move(made.front());
    // Starts at 1 because the first stop was already moved into `condition`.
    for (std::size_t i = 1; i < made.size(); ++i) {
        condition = std::move(condition).or_(std::move(made[i]));
    }
    return condition;
}

std::vector<Objective> directions(std::span<const brenvald::config::Objective> objectives) {
    std::vector<Objective> out;
    out.reserve(objectives.size());
    for (auto o : objectives) {
        out.push_back(o == brenvald::config::Objective::maximize ? Objective::Maximize
                                                                 : Objective::Minimize);
    }
    return out;
}

Checked<Objective> single_objective(std::span<const Objective> objectives) {
    // A message means refusal, so front() is read only when none came back.
    if (auto m = errors::one_objective(objectives.size())) return std::unexpected(std::move(*m));
    return objectives.front();
}

}  // namespace brenvald::assemble::builders
