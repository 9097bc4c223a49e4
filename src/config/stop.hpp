#pragma once
// A run's objective directions and stop settings, apart from the settings
// union, so that what only builds a stop doesn't recompile with a new method.
#include <cstdint>
#include <optional>

namespace brenvald::config {

// The direction of one objective, in the order of fitness::Objective.
enum class Objective { maximize, minimize };

// Stop settings; every key may be absent or null.
struct Stop {
    std::optional<std::uint64_t> generations;
    std::optional<std::uint64_t> evaluations;
    std::optional<double> target;
    std::optional<double> seconds;
    std::optional<std::uint64_t> stagnation;
};

}  // namespace brenvald::config
