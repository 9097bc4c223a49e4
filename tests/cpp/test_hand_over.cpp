/*
 * Feeds a hand_over::Policy made-up timings and checks where it runs the next step, how long its
 * waits spin and when they are held. A test builds a Backoff gate, gives it to a Policy, reports
 * steps through after_hand_over or note_step, or yields through yield_shows_shared, and then asks
 * for a decision. The counters behind hand_over::decisions() do not belong to one Policy, so the
 * tests compare a snapshot taken before a call with the counts after it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "backoff.hpp"
#include "engine/hand_over.hpp"

namespace test_hand_over {

namespace {

using namespace std::chrono_literals;
using brenvald::Backoff;
namespace hand_over = brenvald::engine::hand_over;
using hand_over::Decision;
using hand_over::Policy;
using hand_over::Span;

// The enum value is the index into the counters. The snapshot has to be a copy taken before the
// calls under test, since only the difference says what those calls decided.
std::uint64_t counted(const hand_over::Decisions& before, Decision d) {
    const auto i = static_cast<std::size_t>(d);
    return hand_over::decisions()[i] - before[i];
}

// A quiet hand-over: the step's time and a few microseconds beside it.
void quiet(Policy& p, Span step) { p.after_hand_over(step + 20us, step); }

TEST(HandOver, ShortStepsRunHereOnlyWhileTheCoresAreShared) {
    struct Case {
        const char* name;
        bool spin;
        int short_steps;
        bool slow_hand_over;
        bool here;
    };
    const std::vector<Case> cases = {
        {"quiet cores hand every step over", true, 6, false, false},
        {"shared cores and short steps run here", true, 6, true, true},
        {"too few short steps yet", true, 2, true, false},
        {"one core never runs here", false, 6, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Backoff gate{4, 4096};
        Policy p(c.spin, gate);
        for (int i = 0; i < c.short_steps; ++i) quiet(p, 100us);
        // 5ms for a 100us step leaves 4.9ms of overhead, which starts the gate's hold. The quiet
        // hand-overs above cost only 20us over the step and leave the gate idle.
        if (c.slow_hand_over) p.after_hand_over(5ms, 100us);
        const auto before = hand_over::decisions();
        EXPECT_EQ(p.run_here(), c.here);
        EXPECT_EQ(counted(before, Decision::here), c.here ? 1u : 0u);
        EXPECT_EQ(counted(before, Decision::handed_over), c.here ? 0u : 1u);
    }
}

TEST(HandOver, ALongStepAndTheHeldWhileSendStepsOverAgain) {
    Backoff gate{4, 4096};
    Policy p(true, gate);
    for (int i = 0; i < 5; ++i) quiet(p, 100us);
    p.after_hand_over(5ms, 100us);  // shared: held for 8 takes
    EXPECT_TRUE(p.run_here());
    p.note_step(20ms);  // a step that ran long here
    // The long step makes the policy refuse, and refusing spends no take: the loop below still
    // finds 8 - 1 = 7.
    EXPECT_FALSE(p.run_here());
    // Four short steps after the long one are enough for run_here to agree again.
    for (int i = 0; i < 4; ++i) p.note_step(100us);
    // The gate held 8 takes, 1 spent: the rest run here, then one goes over.
    int here = 0;
    while (p.run_here()) {
        p.note_step(100us);
        ++here;
    }
    EXPECT_EQ(here, 7);
}

TEST(HandOver, EachWaitSpinsForAStepLikeTheLastShortOne) {
    // The caller of a step handed over, and a side of two taking turns (the
    // last answer's wait noted as the step), by one rule counted apart.
    struct Case {
        const char* name;
        bool spin;
        Span last;
        Span expected;
    };
    // 1.5 times 100us is 150us, which the least spin replaces. 1333us gives 1999.5us and still
    // spins, while 2ms sleeps. The half is taken in Span's unit, because 1333us / 2 in whole
    // microseconds would drop to 666us.
    const std::vector<Case> cases = {
        {"no step yet: the least spin", true, Span::zero(), hand_over::spin},
        {"a tiny step: the least spin", true, 100us, hand_over::spin},
        {"1.5 times a short step", true, 1ms, 1500us},
        {"up to the limit", true, 1333us, Span(1333us) + Span(1333us) / 2},
        {"a long step: sleeps at once", true, 2ms, Span::zero()},
        {"one core: sleeps at once", false, 100us, Span::zero()},
        {"one core, no step yet: sleeps at once", false, Span::zero(), Span::zero()},
    };
    struct Wait {
        const char* name;
        Span (Policy::*spin)() const;
        Decision spun;
        Decision slept;
    };
    const std::vector<Wait> waits = {
        {"a step's caller", &Policy::caller_spin, Decision::caller_spun, Decision::caller_slept},
        {"a side of turns", &Policy::relay_spin, Decision::relay_spun, Decision::relay_slept},
    };
    for (const Wait& w : waits) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(w.name) + ": " + c.name);
            Backoff gate{4, 4096};
            Policy p(c.spin, gate);
            // With a zero step nothing is reported, so the policy answers as it does before its
            // first step.
            if (c.last > Span::zero()) quiet(p, c.last);
            const auto before = hand_over::decisions();
            EXPECT_EQ((p.*w.spin)(), c.expected);
            const bool spun = c.expected > Span::zero();
            EXPECT_EQ(counted(before, w.spun), spun ? 1u : 0u);
            EXPECT_EQ(counted(before, w.slept), spun ? 0u : 1u);
            // The two kinds of wait share one rule but not their counters, so asking for one must
            // leave the other's two counts alone.
            const Decision other_spun =
                w.spun == Decision::caller_spun ? Decision::relay_spun : Decision::caller_spun;
            const Decision other_slept =
                w.slept == Decision::caller_slept ? Decision::relay_slept : Decision::caller_slept;
            EXPECT_EQ(counted(before, other_spun) + counted(before, other_slept), 0u);
        }
    }
}

TEST(HandOver, TimingsThatShowSharedCoresHoldTheWaitsForAWhileThatDoubles) {
    Backoff gate{4, 4096};
    Policy p(true, gate);
    auto before = hand_over::decisions();
    EXPECT_FALSE(p.yield_shows_shared(2us));
    EXPECT_FALSE(p.held());
    // The limit itself already counts as shared.
    EXPECT_TRUE(p.yield_shows_shared(hand_over::shared_core_yield));
    EXPECT_EQ(counted(before, Decision::yield_shared), 1u);
    // The first hit holds 8 waits.
    int held = 0;
    while (p.held()) ++held;
    EXPECT_EQ(held, 8);
    EXPECT_EQ(counted(before, Decision::held), 8u);
    // A slow hand-over doubles it; a calm one halves the next while.
    before = hand_over::decisions();
    // An overhead of exactly slow_hand_over is slow; 1us less, as below, is calm. The calm one
    // halves 16 to 8 and the next hit doubles it to 16 again.
    p.after_hand_over(100us + hand_over::slow_hand_over, 100us);
    held = 0;
    while (p.held()) ++held;
    EXPECT_EQ(held, 16);
    p.after_hand_over(100us + hand_over::slow_hand_over - 1us, 100us);
    p.yield_shows_shared(1ms);
    held = 0;
    while (p.held()) ++held;
    EXPECT_EQ(held, 16);
    EXPECT_EQ(counted(before, Decision::slow_hand_over), 1u);
    EXPECT_EQ(counted(before, Decision::calm_hand_over), 1u);
}

TEST(HandOver, AnAnswerSeenAwakeHalvesTheNextHold) {
    Backoff gate{4, 4096};
    Policy p(true, gate);
    // A true answer from held() spends one wait, so counting them both empties the gate and
    // measures the hold.
    auto drained = [&] {
        int held = 0;
        while (p.held()) ++held;
        return held;
    };
    // The holds go 8, 16, 32, and a new one replaces the old: 32 waits remain, not their sum.
    for (int i = 0; i < 3; ++i) p.yield_shows_shared(1ms);
    EXPECT_EQ(drained(), 32);
    // Seen while the wait was held: says nothing of the cores.
    p.yield_shows_shared(1ms);
    auto before = hand_over::decisions();
    p.answered_awake();
    EXPECT_EQ(counted(before, Decision::calm_hand_over), 0u);
    EXPECT_EQ(drained(), 64);
    before = hand_over::decisions();
    // Now the gate is empty, so both answers count: 64 halves to 32, then to 16, and the next hit
    // doubles it to 32.
    p.answered_awake();
    p.answered_awake();
    EXPECT_EQ(counted(before, Decision::calm_hand_over), 2u);
    p.yield_shows_shared(1ms);
    EXPECT_EQ(drained(), 32);
    // One core never spins, so never judges.
    Backoff alone{4, 4096};
    Policy q(false, alone);
    before = hand_over::decisions();
    q.answered_awake();
    EXPECT_EQ(counted(before, Decision::calm_hand_over), 0u);
}

TEST(HandOver, OneCoreNeverJudgesTheHandOvers) {
    Backoff gate{4, 4096};
    Policy p(false, gate);
    const auto before = hand_over::decisions();
    // 49.9ms of overhead would be slow on several cores; with spinning off it neither starts a
    // hold nor counts as slow or calm.
    p.after_hand_over(50ms, 100us);
    EXPECT_FALSE(gate.holding());
    EXPECT_EQ(counted(before, Decision::slow_hand_over), 0u);
    EXPECT_EQ(counted(before, Decision::calm_hand_over), 0u);
}

}  // namespace

}  // namespace test_hand_over
