#pragma once
// The awake waits of the binding's hand-overs between threads: a side that
// hands work over stays awake for a while before it sleeps, so that a short
// answer comes without a wake of a sleeping thread.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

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

// Two sides that take turns (an AskTell's caller and its run), each waiting
// awake a while for the other's answer. While the two last ran on different
// cores a side spins in place, not yielding: beside other work on every core
// a yield hands the core to that work for a whole slice, and a sleep costs a
// wake of that length too, where a thread that stays runnable keeps its share
// of its core. On the same core as the other side it yields instead, which
// runs the other side at once unless other work shares the core; a yield that
// shows so ends the spin, and the policy then holds such yields back a while
// (an answer seen awake calms it again).
class Turns {
  public:
    // Side `side` (0 or 1) runs here now.
    void here(std::size_t side) { cores_[side].store(core(), std::memory_order_relaxed); }

    // The shortest of side `side`'s last few waits for the other's answer,
    // `wait` the latest: the guess of its next. Beside other work a wait now
    // and then takes a slice of that work, which says nothing of the steps,
    // so one long wait among short ones is not taken for a long step. A wait
    // whose end the side never saw (`seen` false) counts for all of them.
    // Called by that side alone.
    std::chrono::steady_clock::duration shortest(std::size_t side,
                                                 std::chrono::steady_clock::duration wait,
                                                 bool seen) {
        auto& waits = waits_[side];
        if (!seen) waits.fill(wait);
        waits[next_[side]++ % waits.size()] = wait;
        return *std::min_element(waits.begin(), waits.end());
    }

    // Spins until `ready()` holds (true) or `spin` is over (false).
    template <class F>
    bool spin(std::size_t side, const F& ready, brenvald::engine::hand_over::Policy& policy,
              std::chrono::steady_clock::duration spin) {
        using Clock = std::chrono::steady_clock;
        const auto until = Clock::now() + spin;
        bool yielded = false;
        for (;;) {
            const int mine = core();
            cores_[side].store(mine, std::memory_order_relaxed);
            if (ready()) return true;
            const auto before = Clock::now();
            if (before >= until) return false;
            if (mine < 0 || mine != cores_[1 - side].load(std::memory_order_relaxed)) {
                relax();
                continue;
            }
            // Held back (counted once a wait) after a yield lately showed the core shared.
            if (!yielded && policy.held()) return false;
            yielded = true;
            std::this_thread::yield();
            if (policy.yield_shows_shared(Clock::now() - before)) return ready();
        }
    }

  private:
    // The core this thread runs on, or -1 where that can't be told.
    static int core() {
#ifdef __linux__
        return ::sched_getcpu();
#else
        return -1;
#endif
    }
    static void relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    std::array<std::atomic<int>, 2> cores_{-1, -1};
    std::array<std::array<std::chrono::steady_clock::duration, 3>, 2> waits_{};
    std::array<std::size_t, 2> next_{};
};

}  // namespace binding
