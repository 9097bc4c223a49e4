#pragma once
// Stop conditions and the stall guard.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "engine/progress.hpp"
#include "error.hpp"

namespace brenvald::engine::stop {

class Stop;

namespace condition {
struct Target {
    double value;
};
struct Generations {
    std::uint64_t limit;
};
struct Evaluations {
    std::uint64_t limit;
};
struct Time {
    Duration limit;
};
struct Stagnation {
    std::uint64_t limit;
};
// Shared, callable from any thread.
struct Custom {
    std::shared_ptr<const std::function<bool(const Progress&)>> predicate;
};
struct AnyOf {
    std::vector<Stop> members;
};
struct AllOf {
    std::vector<Stop> members;
};
}  // namespace condition

using Condition =
    std::variant<condition::Target, condition::Generations, condition::Evaluations, condition::Time,
                 condition::Stagnation, condition::Custom, condition::AnyOf, condition::AllOf>;
static_assert(std::variant_size_v<Condition> == 8);

class Stop {
  public:
    Stop(Condition c) : condition_(std::move(c)) {}

    static Stop target(double value) { return Stop(condition::Target{value}); }
    static Stop generations(std::uint64_t limit) { return Stop(condition::Generations{limit}); }
    static Stop evaluations(std::uint64_t limit) { return Stop(condition::Evaluations{limit}); }
    static Stop time(Duration limit) { return Stop(condition::Time{limit}); }
    static Stop stagnation(std::uint64_t limit) { return Stop(condition::Stagnation{limit}); }
    static Stop custom(std::function<bool(const Progress&)> predicate);
    static Stop any_of(std::vector<Stop> members) {
        return Stop(condition::AnyOf{std::move(members)});
    }
    static Stop all_of(std::vector<Stop> members) {
        return Stop(condition::AllOf{std::move(members)});
    }

    const Condition& condition() const { return condition_; }

    // The reason when the condition holds for this progress, else none.
    std::optional<StopReason> check(const Progress& progress) const;
    // InvalidSetting "stop_when" for a NaN target or a stagnation of 0.
    Status validate() const;
    // `or`: appends `other` to this any-of list, else makes the list [this, other].
    Stop or_(Stop other) &&;
    bool has_target() const;
    // Whether only evaluating can ever make the condition fire.
    bool needs_evaluations() const;

  private:
    Condition condition_;
};

}  // namespace brenvald::engine::stop

namespace brenvald::engine {

// Consecutive generations without any evaluation after which a run whose
// condition needs evaluations is given up as stalled.
inline constexpr std::uint64_t STALL_LIMIT = 10000;

std::optional<StopReason> stalled(const stop::Stop* condition, std::uint64_t idle);

// An engine's `stop_when`: the first condition is stored as it is, a later
// one joined as old.or_(next).
void extend(std::optional<stop::Stop>& slot, stop::Stop next);

}  // namespace brenvald::engine
