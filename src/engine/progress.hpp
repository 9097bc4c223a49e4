#pragma once
// What stop conditions, observers and controls see after a generation.
#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>

#include "fitness.hpp"

namespace brenvald::engine {

// Whole seconds and nanoseconds (below 1e9): the duration form of the run's
// time limit and of its elapsed time.
struct Duration {
    std::uint64_t secs = 0;
    std::uint32_t nanos = 0;

    static Duration from_nanos(std::uint64_t ns) {
        return Duration{ns / 1'000'000'000u, static_cast<std::uint32_t>(ns % 1'000'000'000u)};
    }
    // Elapsed time on a monotonic clock; zero when the clock went backwards.
    static Duration between(std::chrono::steady_clock::time_point start,
                            std::chrono::steady_clock::time_point now) {
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
        return ns <= 0 ? Duration{} : from_nanos(static_cast<std::uint64_t>(ns));
    }
    double seconds() const { return static_cast<double>(secs) + static_cast<double>(nanos) / 1e9; }

    friend auto operator<=>(const Duration&, const Duration&) = default;
    friend bool operator==(const Duration&, const Duration&) = default;
};

struct Progress {
    std::optional<fitness::Fitness> best;
    Duration elapsed;
    std::uint64_t generations = 0;
    std::uint64_t evaluations = 0;
    std::uint64_t last_improvement = 0;
    fitness::Objective objective = fitness::Objective::Minimize;
    // Seen by the controls only: the run stops after this generation.
    bool stopping = false;
};

// Why a run ended; one byte, the codes are part of the saved and reported forms.
enum class StopReason : std::uint8_t {
    Target = 0,
    Generations = 1,
    Evaluations = 2,
    Time = 3,
    Stagnation = 4,
    Other = 5,
    Aborted = 6,
    Stalled = 7,
    Converged = 8,
};

// "target", "generations", ..., "converged".
const char* stop_reason_name(StopReason r);

}  // namespace brenvald::engine
