#pragma once
// The awake waits of the binding's hand-overs between threads: a side that
// hands work over yields for a while before it sleeps, so that a short answer
// comes without a wake of a sleeping thread.
#include <chrono>
#include <thread>

#include "backoff.hpp"
#include "engine/hand_over.hpp"

namespace binding {

// Whether the cores are shared, for every hand-over of the process: they stay
// shared or quiet from run to run.
inline brenvald::Backoff& hand_over_gate() {
    static brenvald::Backoff gate{4, 4096};
    return gate;
}

// Yields until `ready()` holds or `spin` is over; true when it holds.
// Yielding, not spinning in place: the other side may have been woken on
// this very core. Gives up at once when a yield shows the core shared.
template <class F>
bool spin_awake(const F& ready, brenvald::engine::hand_over::Policy& policy,
                std::chrono::steady_clock::duration spin) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + spin;
    while (!ready()) {
        const auto before = Clock::now();
        if (before >= until) return false;
        std::this_thread::yield();
        if (policy.yield_shows_shared(Clock::now() - before)) return ready();
    }
    return true;
}

// The same, unless the cores lately shared hold the wait (it then only looks).
template <class F>
bool spin_until(const F& ready, brenvald::engine::hand_over::Policy& policy,
                std::chrono::steady_clock::duration spin = brenvald::engine::hand_over::spin) {
    if (policy.held()) return ready();
    return spin_awake(ready, policy, spin);
}

}  // namespace binding
