// `_Relay`: the turns of an AskTell's two threads, its caller's and its
// run's. Each hands its turn over through a condition of the package's (which
// alone says what is handed over) and then waits there; before that wait it
// stays awake a while, detached, for the other side's hand-over, since a wake
// of a sleeping thread costs several times a short generation (`Turns` says
// how). The spin only makes the wait cheaper: the condition's wait follows it
// either way.
#include <nanobind/nanobind.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "attach.hpp"
#include "engine/hand_over.hpp"
#include "module_items.hpp"
#include "parallel.hpp"
#include "spin.hpp"

namespace binding {

namespace {

namespace nb = nanobind;
namespace hand_over = brenvald::engine::hand_over;
using Clock = std::chrono::steady_clock;

// A wait whose end the side never saw (the other side answered by another
// route): taken as long, so that the next one sleeps at once.
constexpr std::chrono::seconds unseen_wait{1};

class Relay {
  public:
    Relay()
        : policies_{hand_over::Policy(spins(), hand_over_gate()),
                    hand_over::Policy(spins(), hand_over_gate())} {}

    // Side `side` (0 the caller, 1 the run) has just handed its turn over:
    // says so to the other side and stays awake, detached, for the other's
    // hand-over back as long as the policy allows. Called attached.
    void handed(std::size_t side) {
        if (side > 1) throw std::invalid_argument("_Relay.handed: side 0 or 1");
        hand_over::Policy& policy = policies_[side];
        // This side's last wait: from its hand-over to the other's answer.
        // Stamped while attached: the other side, woken by the condition
        // instead, needs the interpreter before it can hand back.
        const std::int64_t now = Clock::now().time_since_epoch().count();
        const std::int64_t mine = handed_at_[side].exchange(now, std::memory_order_relaxed);
        const std::int64_t theirs = handed_at_[1 - side].load(std::memory_order_relaxed);
        if (mine != 0) {
            const bool seen = theirs > mine;
            policy.note_step(sides_.shortest(
                side, seen ? Clock::duration(theirs - mine) : Clock::duration(unseen_wait), seen));
        }
        const Clock::duration spin = policy.relay_spin();
        sides_.here(side);
        // Not spinning, it stays attached: a detach and attach for no spin would pass
        // the interpreter to the other side woken by the condition, and take it back.
        if (spin <= Clock::duration::zero()) {
            turns_.fetch_add(1, std::memory_order_acq_rel);
            return;
        }
        // Detached before the hand-over, so that the other side, once it sees
        // it, takes the interpreter without waiting for it.
        Detached detached;
        const std::uint64_t turn = turns_.fetch_add(1, std::memory_order_acq_rel) + 1;
        if (sides_.spin(
                side, [&] { return turns_.load(std::memory_order_acquire) != turn; }, policy,
                spin)) {
            hand_over::count(hand_over::Decision::relay_awake);
            policy.answered_awake();
        }
    }

  private:
    static bool spins() { return brenvald::parallel::max_threads() > 1; }

    // One policy for each side: each is used by its side alone.
    std::array<hand_over::Policy, 2> policies_;
    std::array<std::atomic<std::int64_t>, 2> handed_at_{};
    std::atomic<std::uint64_t> turns_{0};
    Turns sides_;
};

}  // namespace

void register_relay(Registry& reg) {
    nb::class_<Relay>(reg.module, "_Relay")
        .def(nb::init<>())
        .def("handed", &Relay::handed, nb::arg("side"));
}

}  // namespace binding
