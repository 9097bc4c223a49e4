/*
 * Keeps one process-wide counter per Decision, raised by `count` and copied out by `decisions`.
 */
#include "engine/hand_over.hpp"

#include <atomic>

namespace brenvald::engine::hand_over {

namespace {
// Trivially destructible, so it outlives every runner.
std::array<std::atomic<std::uint64_t>, decision_kinds> counted{};
}  // namespace

void count(Decision d) {
    counted[static_cast<std::size_t>(d)].fetch_add(1, std::memory_order_relaxed);
}

Decisions decisions() {
    Decisions out{};
    for (std::size_t i = 0; i < decision_kinds; ++i) {
        // Each counter is loaded separately, so a copy taken during counting may mix moments.
        out[i] = counted[i].load(std::memory_order_relaxed);
    }
    return out;
}

}  // namespace brenvald::engine::hand_over
