#pragma once
// The choices of a step runner that hands a run's steps to one worker thread
// (the binding's): whether a step runs on the caller instead, how long each
// side stays awake before it sleeps, and what a hand-over's timing says of
// the cores. Only guesses of the waits' cost: the steps' results are the same
// either way. The times come in as arguments, so tests script them, and each
// choice is counted by its reason.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "backoff.hpp"

namespace brenvald::engine::hand_over {

using Span = std::chrono::steady_clock::duration;

// How long each side of a hand-over keeps its core awake before it sleeps:
// waking a thread whose core went idle costs far more than a short step,
// which a generation pays on each side.
inline constexpr std::chrono::microseconds spin{500};
// The most the caller waits awake for a step that took about as long last
// time: steps of a run are alike, and a longer one repays a wake.
inline constexpr std::chrono::microseconds step_spin_limit{2000};
// A yield on a core no other thread wants returns within a microsecond or
// two; one that takes this long ran another thread meanwhile.
inline constexpr std::chrono::microseconds shared_core_yield{50};
// A step that may run on the caller's thread while the cores are shared, and
// how many such steps in a row show that the run's steps are short: a Ctrl-C
// waits for a step that runs here, which the steps before it bound.
inline constexpr std::chrono::milliseconds short_step{10};
inline constexpr std::size_t steps_before_here = 4;
// What a hand-over beyond its step costs at most on quiet cores, with a wake
// on each side.
inline constexpr std::chrono::microseconds slow_hand_over{500};

enum class Decision : std::size_t {
    here,            // a short step run on the caller, the cores lately shared
    handed_over,     // a step handed to the worker
    caller_spun,     // the caller stayed awake for a step like the last short ones
    caller_slept,    // the caller slept at once: the last step was long, or one core
    held,            // a wait that may spin slept at once: the cores lately shared
    yield_shared,    // a yield ran another thread: waits sleep at once for a while
    slow_hand_over,  // a hand-over took far longer than its step: the cores are shared
    calm_hand_over,  // a hand-over cost no more than quiet cores make it
    relay_spun,      // a side of a round of turns stayed awake for the other's answer
    relay_slept,     // ... slept at once: the last answer was long in coming, or one core
    relay_awake,     // ... saw the other's answer while awake
};
inline constexpr std::size_t decision_kinds = static_cast<std::size_t>(Decision::relay_awake) + 1;
using Decisions = std::array<std::uint64_t, decision_kinds>;
inline constexpr std::array<std::string_view, decision_kinds> decision_names{
    "here", "handed_over", "caller_spun", "caller_slept", "held",
    "yield_shared", "slow_hand_over", "calm_hand_over", "relay_spun", "relay_slept",
    "relay_awake"};

// The choices counted since the process began (for tests and benchmarks).
Decisions decisions();
void count(Decision d);

// The choices of one runner. `spin` is false on one core, where a spinning
// side would only hold up the other. `gate` is whether waits may spin: after
// a hit they sleep at once for a while that doubles as long as the cores stay
// shared, a spin now and then telling whether they still are.
class Policy {
  public:
    Policy(bool spin, Backoff& gate) : spin_(spin), gate_(gate) {}

    bool spins() const { return spin_; }

    // Whether the next step runs on the caller: on cores shared with other
    // work a hand-over costs up to a time slice of that work at each wake,
    // several times a short step, so while they are, steps like the last
    // ones, all short, run here; now and then one goes over to tell whether
    // the cores are still shared.
    bool run_here() {
        const bool here = spin_ && short_steps_ >= steps_before_here && gate_.holding() &&
                          gate_.take();
        count(here ? Decision::here : Decision::handed_over);
        return here;
    }

    // How long the caller stays awake for a step handed over (zero: it sleeps
    // at once). A little longer than the last step when that was short; after
    // a long one its spin would only take a core from the pool the step is
    // about to fill, and a wake is little beside such a step.
    Span caller_spin() const { return awake_for(Decision::caller_spun, Decision::caller_slept); }

    // The same for one side of two that take turns (an AskTell's caller and
    // its run): how long it stays awake for the other's answer after handing
    // its turn over, the last wait noted as the step.
    Span relay_spin() const { return awake_for(Decision::relay_spun, Decision::relay_slept); }

    // Whether a wait that may spin sleeps at once instead (counting it).
    bool held() {
        if (!gate_.take()) return false;
        count(Decision::held);
        return true;
    }

    // A yield of a spinning wait took `took`: true when it shows the core
    // shared, and then waits sleep at once for a while.
    bool yield_shows_shared(Span took) {
        if (took < shared_core_yield) return false;
        count(Decision::yield_shared);
        gate_.hit();
        return true;
    }

    // A step handed over took `took` from its posting to its end, of which
    // the step itself `worked`.
    void after_hand_over(Span took, Span worked) {
        if (spin_) {
            if (took - worked >= slow_hand_over) {
                count(Decision::slow_hand_over);
                gate_.hit();
            } else {
                count(Decision::calm_hand_over);
                gate_.calm();
            }
        }
        note_step(worked);
    }

    // A wait that stayed awake saw its answer: unless a yield meanwhile
    // showed the cores shared, they look quiet, as after a calm hand-over.
    void answered_awake() {
        if (!spin_ || gate_.holding()) return;
        count(Decision::calm_hand_over);
        gate_.calm();
    }

    // A step that ran on the caller took `took`.
    void note_step(Span took) {
        last_step_ = took;
        short_steps_ = took < short_step ? short_steps_ + 1 : 0;
    }

  private:
    Span awake_for(Decision awake, Decision asleep) const {
        const Span want = last_step_ + last_step_ / 2;
        const bool spins = spin_ && want <= step_spin_limit;
        count(spins ? awake : asleep);
        return spins ? (want > Span(spin) ? want : Span(spin)) : Span::zero();
    }

    const bool spin_;
    Backoff& gate_;
    Span last_step_{};
    // Steps in a row, up to now, that took less than short_step.
    std::size_t short_steps_ = 0;
};

}  // namespace brenvald::engine::hand_over
