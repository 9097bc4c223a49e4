/*
 * Decides when a run ends and under which reason. A condition is a variant that may nest lists of
 * further conditions, so checking, validating and the two queries visit the held alternative and
 * recurse through any-of and all-of. The built-in conditions keep no counters: they compare a
 * limit with the Progress handed in. The stall guard works apart from that check and covers runs
 * whose condition can't fire without evaluations that have ceased.
 */
#include "engine/stop.hpp"

#include <algorithm>
#include <cmath>

#include "overloaded.hpp"
#include "total_order.hpp"

namespace brenvald::engine {

const char* stop_reason_name(StopReason r) {
    switch (r) {
        case StopReason::Target:
            return "target";
        case StopReason::Generations:
            return "generations";
        case StopReason::Evaluations:
            return "evaluations";
        case StopReason::Time:
            return "time";
        case StopReason::Stagnation:
            return "stagnation";
        case StopReason::Other:
            return "other";
        case StopReason::Aborted:
            return "aborted";
        case StopReason::Stalled:
            return "stalled";
        case StopReason::Converged:
            return "converged";
    }
    // Reached only by a value outside the named codes, as a cast from a raw byte could yield.
    throw Bug("unknown stop reason");
}

std::optional<StopReason> stalled(const stop::Stop* condition, std::uint64_t idle) {
    // The limit is inclusive: an idle count of 9999 gives none, 10000 can stall. A null condition
    // never does.
    if (condition == nullptr || idle < STALL_LIMIT) return std::nullopt;
    if (condition->needs_evaluations()) return StopReason::Stalled;
    return std::nullopt;
}

// Repeated calls grow one any-of list: A, then [A, B], then [A, B, C]. When several hold at once,
// the condition added first names the reason.
void extend(std::optional<stop::Stop>& slot, stop::Stop next) {
    if (!slot) {
        slot.emplace(std::move(next));
        return;
    }
    stop::Stop old = std::move(*slot);
    slot.reset();
    slot.emplace(std::move(old).or_(std::move(next)));
}

}  // namespace brenvald::engine

namespace brenvald::engine::stop {

namespace {

bool reaches_target(double target, const Progress& p) {
    if (!p.best) return false;
    // Adding +0.0 turns a target of -0.0 into +0.0. The total order puts -0.0 below +0.0, so when
    // minimizing, a best of +0.0 would otherwise miss a target of -0.0.
    double t = target + 0.0;
    if (std::isnan(t)) return false;
    const auto& best = *p.best;
    if (std::isnan(best.value())) return false;
    // An infeasible best never reaches the target, however good its value.
    if (best.violation() != 0.0) return false;
    auto b = total_key(best.value());
    auto k = total_key(t);
    return p.objective == fitness::Objective::Minimize ? b <= k : b >= k;
}

}  // namespace

Stop Stop::custom(std::function<bool(const Progress&)> predicate) {
    return Stop(condition::Custom{
        std::make_shared<const std::function<bool(const Progress&)>>(std::move(predicate))});
}

std::optional<StopReason> Stop::check(const Progress& p) const {
    using R = std::optional<StopReason>;
    return std::visit(
        overloaded{
            [&](const condition::Target& c) -> R {
                return reaches_target(c.value, p) ? R(StopReason::Target) : std::nullopt;
            },
            [&](const condition::Generations& c) -> R {
                return p.generations >= c.limit ? R(StopReason::Generations) : std::nullopt;
            },
            [&](const condition::Evaluations& c) -> R {
                return p.evaluations >= c.limit ? R(StopReason::Evaluations) : std::nullopt;
            },
            [&](const condition::Time& c) -> R {
                return p.elapsed >= c.limit ? R(StopReason::Time) : std::nullopt;
            },
            [&](const condition::Stagnation& c) -> R {
                // Clamped to 0 because the unsigned difference would wrap to a huge number. With
                // the last improvement at 40 and a limit of 10, this fires from generation 50 on.
                std::uint64_t d =
                    p.last_improvement > p.generations ? 0 : p.generations - p.last_improvement;
                return d >= c.limit ? R(StopReason::Stagnation) : std::nullopt;
            },
            [&](const condition::Custom& c) -> R {
                return c.predicate && (*c.predicate)(p) ? R(StopReason::Other) : std::nullopt;
            },
            [&](const condition::AnyOf& c) -> R {
                // List order picks the reason, and members after the first hit aren't checked, so
                // a custom predicate there isn't called. An empty list never fires.
                for (const auto& m : c.members) {
                    if (auto r = m.check(p)) return r;
                }
                return std::nullopt;
            },
            [&](const condition::AllOf& c) -> R {
                // The last member names the reason: generations followed by time reports Time once
                // both hold. An empty list leaves `last` unset and never fires.
                R last;
                for (const auto& m : c.members) {
                    last = m.check(p);
                    if (!last) return std::nullopt;
                }
                return last;
            },
        },
        condition_);
}

Status Stop::validate() const {
    return std::visit(
        overloaded{
            [](const condition::Target& c) -> Status {
                if (std::isnan(c.value))
                    return fail(error::invalid_setting("stop_when", "the target is NaN"));
                return {};
            },
            [](const condition::Stagnation& c) -> Status {
                // A limit of 0 would hold at every check, even in a generation that has just
                // improved.
                if (c.limit == 0) {
                    return fail(error::invalid_setting("stop_when",
                                                       "stagnation must be at least 1 generation"));
                }
                return {};
            },
            [](const condition::AnyOf& c) -> Status {
                for (const auto& m : c.members) {
                    if (auto s = m.validate(); !s) return s;
                }
                return {};
            },
            [](const condition::AllOf& c) -> Status {
                for (const auto& m : c.members) {
                    if (auto s = m.validate(); !s) return s;
                }
                return {};
            },
            [](const auto&) -> Status { return {}; },
        },
        condition_);
}

// Only the left side is flattened: if `other` is itself an any-of, it stays nested as one member.
Stop Stop::or_(Stop other) && {
    if (auto* any = std::get_if<condition::AnyOf>(&condition_)) {
        any->members.push_back(std::move(other));
        return std::move(*this);
    }
    std::vector<Stop> members;
    members.reserve(2);
    members.push_back(std::move(*this));
    members.push_back(std::move(other));
    return Stop(condition::AnyOf{std::move(members)});
}

bool Stop::has_target() const {
    auto has = &Stop::has_target;
    return std::visit(
        overloaded{
            [](const condition::Target&) { return true; },
            [&](const condition::AnyOf& c) { return std::ranges::any_of(c.members, has); },
            [&](const condition::AllOf& c) { return std::ranges::any_of(c.members, has); },
            [](const auto&) { return false; },
        },
        condition_);
}

// An any-of needs evaluations only if all its members do, since one free member can end the run:
// target or time gives false. An all-of is blocked by a single such member, so target and time
// gives true. Custom predicates count as not needing them, which keeps the stall guard off.
bool Stop::needs_evaluations() const {
    auto needs = &Stop::needs_evaluations;
    return std::visit(
        overloaded{
            [](const condition::Target&) { return true; },
            [](const condition::Evaluations&) { return true; },
            [&](const condition::AnyOf& c) { return std::ranges::all_of(c.members, needs); },
            [&](const condition::AllOf& c) { return std::ranges::any_of(c.members, needs); },
            [](const auto&) { return false; },
        },
        condition_);
}

}  // namespace brenvald::engine::stop
