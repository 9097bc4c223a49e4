/*
 * Checks the stop conditions of a run, along with the stall guard and time helper beside them.
 * Most tests build a condition, hand it a `Progress` snapshot made by `at`, and compare the
 * `StopReason` that comes back, if there is one. Nothing here runs an optimizer, so each limit can
 * be probed exactly at its edge and one step short of it. Conditions nest through `any_of`,
 * `all_of` and `or_`, so several tests also pin how member order, nesting and empty lists behave.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/stop.hpp"

namespace test_stop {

using namespace brenvald;
using namespace brenvald::engine;
using brenvald::engine::stop::Stop;
using fitness::Fitness;
using fitness::Objective;

namespace {

// Sets just these four fields; a test that needs `last_improvement` or `elapsed` assigns it on the
// returned snapshot.
Progress at(std::uint64_t generations, std::uint64_t evaluations = 0,
            std::optional<Fitness> best = std::nullopt, Objective o = Objective::Minimize) {
    Progress p;
    p.best = best;
    p.generations = generations;
    p.evaluations = evaluations;
    p.objective = o;
    return p;
}

Fitness feasible(double v) { return *Fitness::constrained(v, 0.0); }

// Folds "did not fire" and "fired with this reason" into one string, so a single comparison covers
// both and a failure prints readable names.
std::string reason(const std::optional<StopReason>& r) { return r ? stop_reason_name(*r) : "none"; }

}  // namespace

TEST(Stop, TargetByDirection) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double target;
        std::optional<Fitness> best;
        Objective o;
        bool fires;
    };
    // Reaching the target exactly is enough, but a value with violation 0.5 does not count even
    // when its score matches. The signed-zero rows matter because a total order puts -0.0 below
    // +0.0: maximizing towards 0.0 is not met by a raw -0.0, while a target given as -0.0 is still
    // met by 0.0 when minimizing. A missing or invalid best and a NaN target do not fire.
    Case cases[] = {
        {0.0, feasible(0.0), Objective::Minimize, true},
        {0.0, *Fitness::constrained(0.0, 0.5), Objective::Minimize, false},
        {10.0, feasible(10.0), Objective::Maximize, true},
        {10.0, feasible(9.999), Objective::Maximize, false},
        {-0.0, feasible(0.0), Objective::Minimize, true},
        // A built-in problem's ready value may hold -0.0, below +0.0 in the total order.
        {0.0, Fitness::unchecked(-0.0, 0.0), Objective::Maximize, false},
        {0.0, Fitness::unchecked(-0.0, -0.0), Objective::Minimize, true},
        {5.0, Fitness::invalid(), Objective::Minimize, false},
        {5.0, std::nullopt, Objective::Minimize, false},
        {nan, feasible(1.0), Objective::Minimize, false},
        {-std::numeric_limits<double>::infinity(), feasible(-1e308), Objective::Minimize, false},
    };
    for (const auto& c : cases) {
        auto r = Stop::target(c.target).check(at(1, 1, c.best, c.o));
        EXPECT_EQ(r.has_value(), c.fires) << c.target;
        // Reading an empty optional is undefined, so the reason is compared only when the
        // condition fired.
        if (r) {
            EXPECT_EQ(*r, StopReason::Target);
        }
    }
}

TEST(Stop, LimitsAndReasons) {
    // Limits are inclusive, so a limit of 0 generations stops before the first one has run.
    EXPECT_EQ(reason(Stop::generations(0).check(at(0))), "generations");
    EXPECT_EQ(reason(Stop::generations(5).check(at(4))), "none");
    EXPECT_EQ(reason(Stop::evaluations(100).check(at(1, 100))), "evaluations");
    EXPECT_EQ(reason(Stop::evaluations(100).check(at(1, 99))), "none");

    // The distance from the last improvement is what counts: with a limit of 3, 10 - 7 = 3 fires
    // and 10 - 8 = 2 does not.
    auto stag = [](std::uint64_t g, std::uint64_t last) {
        Progress p = at(g);
        p.last_improvement = last;
        return reason(Stop::stagnation(3).check(p));
    };
    EXPECT_EQ(stag(10, 7), "stagnation");
    EXPECT_EQ(stag(10, 8), "none");
    // An improvement recorded ahead of the current generation must not fire. Plain unsigned
    // subtraction of 10 - 12 would wrap to a huge distance and stop the run.
    EXPECT_EQ(stag(10, 12), "none");

    Progress p = at(1);
    p.elapsed = Duration{2, 0};
    EXPECT_EQ(reason(Stop::time(Duration{2, 0}).check(p)), "time");
    // One nanosecond short of the limit.
    p.elapsed = Duration{1, 999'999'999};
    EXPECT_EQ(reason(Stop::time(Duration{2, 0}).check(p)), "none");
    // Seconds decide before nanoseconds: 3 s 0 ns is past 2 s 5 ns, though 0 < 5 if the second
    // fields were compared alone.
    p.elapsed = Duration{3, 0};
    EXPECT_EQ(reason(Stop::time(Duration{2, 5}).check(p)), "time");
}

TEST(Stop, ListsCheckInOrder) {
    int calls = 0;
    // The counter is captured by reference, so calls made through the copy held in the list below
    // still show up in `calls`.
    auto custom = Stop::custom([&](const Progress&) {
        ++calls;
        return true;
    });
    // Members are tried in list order and the first hit ends the search, so the callback stays
    // uncalled while the generation limit is met.
    auto any = Stop::any_of({Stop::generations(5), custom});
    EXPECT_EQ(reason(any.check(at(5))), "generations");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(reason(any.check(at(4))), "other");
    EXPECT_EQ(calls, 1);

    // With both members met, the reported reason is that of the last one in the list.
    auto all = Stop::all_of({Stop::evaluations(100), Stop::generations(10)});
    EXPECT_EQ(reason(all.check(at(10, 100))), "generations");
    EXPECT_EQ(reason(all.check(at(9, 100))), "none");

    // Neither empty list fires. For `all_of` this needs its own handling, since "all of nothing"
    // is logically true and would stop a run at once.
    EXPECT_EQ(reason(Stop::any_of({}).check(at(100, 100))), "none");
    EXPECT_EQ(reason(Stop::all_of({}).check(at(100, 100))), "none");
}

TEST(Stop, Validate) {
    auto text = [](const Stop& s) {
        auto r = s.validate();
        return r ? std::string("ok") : r.error().text();
    };
    // Validation descends through both lists to reach the bad member two levels down.
    EXPECT_EQ(text(Stop::any_of({Stop::generations(10), Stop::all_of({Stop::stagnation(0)})})),
              "invalid setting `stop_when`: stagnation must be at least 1 generation");
    EXPECT_EQ(text(Stop::target(std::numeric_limits<double>::quiet_NaN())),
              "invalid setting `stop_when`: the target is NaN");
    // The first member's error wins.
    EXPECT_EQ(text(Stop::all_of({Stop::target(std::nan("")), Stop::stagnation(0)})),
              "invalid setting `stop_when`: the target is NaN");
    // Zero is a legal limit for generations and time, unlike stagnation, and an infinite target is
    // accepted where NaN is not.
    EXPECT_EQ(text(Stop::generations(0)), "ok");
    EXPECT_EQ(text(Stop::time(Duration{})), "ok");
    EXPECT_EQ(text(Stop::target(-std::numeric_limits<double>::infinity())), "ok");
    EXPECT_EQ(text(Stop::any_of({})), "ok");
}

namespace {
// The shape of a condition, e.g. any[gen,any[eval,target]].
std::string shape(const Stop& s) {
    using namespace brenvald::engine::stop::condition;
    const auto& c = s.condition();
    // Calls back into `shape` for each member, so nested lists print with their own brackets.
    auto list = [](const char* name, const std::vector<Stop>& ms) {
        std::string out = std::string(name) + "[";
        for (std::size_t i = 0; i < ms.size(); ++i) {
            if (i > 0) out += ",";
            out += shape(ms[i]);
        }
        return out + "]";
    };
    if (std::holds_alternative<Generations>(c)) return "gen";
    if (std::holds_alternative<Evaluations>(c)) return "eval";
    if (std::holds_alternative<Target>(c)) return "target";
    if (auto* a = std::get_if<AnyOf>(&c)) return list("any", a->members);
    if (auto* a = std::get_if<AllOf>(&c)) return list("all", a->members);
    // Time, stagnation and custom conditions all land here.
    return "other";
}
}  // namespace

TEST(Stop, OrBuildsOneFlatListFromTheLeft) {
    // `or_` appends to a list already on its left but keeps a list on its right as one nested
    // member, so evaluation order stays the written order.
    EXPECT_EQ(shape(Stop::generations(1).or_(Stop::evaluations(2)).or_(Stop::target(0))),
              "any[gen,eval,target]");
    EXPECT_EQ(
        shape(Stop::generations(1).or_(Stop::any_of({Stop::evaluations(2), Stop::target(0)}))),
        "any[gen,any[eval,target]]");
    EXPECT_EQ(shape(Stop::any_of({Stop::generations(1)}).or_(Stop::any_of({Stop::target(0)}))),
              "any[gen,any[target]]");
}

TEST(Stop, HasTargetAndNeedsEvaluations) {
    EXPECT_TRUE(
        Stop::all_of({Stop::generations(10), Stop::any_of({Stop::target(1)})}).has_target());
    EXPECT_FALSE(Stop::any_of({}).has_target());
    EXPECT_FALSE(Stop::generations(1).has_target());

    struct Case {
        Stop s;
        bool needs;
    };
    // An `any_of` needs evaluations only if all its members do, since one generation limit can end
    // it without them; an `all_of` needs them as soon as one member does. The empty lists follow
    // from the same rule: true for `any_of`, false for `all_of`.
    Case cases[] = {
        {Stop::target(0), true},
        {Stop::evaluations(1), true},
        {Stop::generations(1), false},
        {Stop::time(Duration{1, 0}), false},
        {Stop::stagnation(1), false},
        {Stop::custom([](const Progress&) { return false; }), false},
        {Stop::any_of({}), true},
        {Stop::all_of({}), false},
        {Stop::any_of({Stop::evaluations(100), Stop::generations(50000)}), false},
        {Stop::any_of({Stop::target(0), Stop::evaluations(100)}), true},
        {Stop::all_of({Stop::generations(10), Stop::target(0)}), true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].s.needs_evaluations(), cases[i].needs) << i;
    }
}

TEST(Stop, StallGuard) {
    auto ev = Stop::evaluations(100);
    // The guard trips at a count of exactly 10000, and only for a condition that needs
    // evaluations; a null condition does not trip it even at a million.
    EXPECT_FALSE(stalled(&ev, 9999));
    EXPECT_EQ(stalled(&ev, 10000), StopReason::Stalled);
    EXPECT_FALSE(stalled(nullptr, 1'000'000));
    auto mixed = Stop::any_of({Stop::evaluations(100), Stop::generations(50000)});
    EXPECT_FALSE(stalled(&mixed, 10000));
    auto targets = Stop::any_of({Stop::target(0), Stop::evaluations(100)});
    EXPECT_EQ(stalled(&targets, 10000), StopReason::Stalled);
    auto all = Stop::all_of({Stop::generations(10), Stop::target(0)});
    EXPECT_EQ(stalled(&all, 10000), StopReason::Stalled);
    auto empty_any = Stop::any_of({});
    auto empty_all = Stop::all_of({});
    EXPECT_EQ(stalled(&empty_any, 10000), StopReason::Stalled);
    EXPECT_FALSE(stalled(&empty_all, 10000));
}

TEST(Stop, ReasonNamesAndCodes) {
    const char* names[] = {"target", "generations", "evaluations", "time",     "stagnation",
                           "other",  "aborted",     "stalled",     "converged"};
    // Pins the numeric codes 0 to 8 as well as the names, so reordering the enum fails here.
    for (std::uint8_t i = 0; i < 9; ++i) {
        EXPECT_STREQ(stop_reason_name(static_cast<StopReason>(i)), names[i]);
    }
}

TEST(Stop, DurationBetweenNeverNegative) {
    auto t = std::chrono::steady_clock::now();
    EXPECT_EQ(Duration::between(t, t - std::chrono::seconds(1)), Duration{});
    // 2,500,000,001 ns splits into 2 s and 500,000,001 ns. The outer parentheses keep the macro
    // from splitting the braced value at its comma.
    EXPECT_EQ(Duration::between(t, t + std::chrono::nanoseconds(2'500'000'001)),
              (Duration{2, 500'000'001}));
}

}  // namespace test_stop
