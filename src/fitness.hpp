#pragma once
// Single-objective evaluations, the direction of optimisation, and the one
// ranking of evaluations that every single-objective algorithm uses.
#include <bit>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "total_order.hpp"

namespace brenvald::fitness {

// Stored as one byte; the same 0/1 flag is the direction populations and
// selection operators take.
enum class Objective : std::uint8_t { Maximize = 0, Minimize = 1 };

// The words of the directions, by their value: the one mapping between
// directions and the text of settings and arguments.
inline constexpr std::string_view OBJECTIVE_NAMES[] = {"maximize", "minimize"};

// "maximize" or "minimize", as the settings write it.
constexpr std::string_view objective_name(Objective o) {
    return OBJECTIVE_NAMES[static_cast<std::uint8_t>(o)];
}
// The direction named by its settings text, or none.
constexpr std::optional<Objective> objective_named(std::string_view name) {
    for (std::uint8_t i = 0; i < 2; ++i) {
        if (OBJECTIVE_NAMES[i] == name) return static_cast<Objective>(i);
    }
    return std::nullopt;
}

// The evaluation of one genome. A NaN value marks the invalid fitness; the
// violation is never NaN nor negative, and neither field holds -0.0, so
// other code may build integer sort keys from the bit patterns.
class Fitness {
  public:
    // Checks in this order: NaN violation, negative violation, NaN value.
    static Result<Fitness> constrained(double value, double violation);
    // A plain value: constrained(value, 0).
    static Result<Fitness> of(double value) { return constrained(value, 0.0); }
    // Value the default quiet NaN, violation +0.0.
    static Fitness invalid() { return Fitness(std::bit_cast<double>(0x7FF8000000000000ull), 0.0); }
    // Keeps both fields as given, for values checked elsewhere.
    static constexpr Fitness unchecked(double value, double violation) {
        return Fitness(value, violation);
    }

    double value() const { return value_; }
    double violation() const { return violation_; }
    bool is_valid() const { return value_ == value_; }
    // Valid with no violation.
    bool is_feasible() const { return is_valid() && violation_ == 0.0; }

    // Fitness(1.0), Fitness(2.5, violation 0.125), Fitness(invalid).
    std::string debug() const;

    // Field-wise bit equality (a NaN value equals the same NaN).
    friend bool operator==(const Fitness& a, const Fitness& b) {
        return std::bit_cast<std::uint64_t>(a.value_) == std::bit_cast<std::uint64_t>(b.value_) &&
               std::bit_cast<std::uint64_t>(a.violation_) ==
                   std::bit_cast<std::uint64_t>(b.violation_);
    }

  private:
    constexpr Fitness(double value, double violation) : value_(value), violation_(violation) {}

    double value_;
    double violation_;
};

// Whether `a` ranks strictly before `b` under direction `o`: evaluated beats
// unevaluated, valid beats invalid, the smaller violation wins, then the
// better value. Values and violations compare in the IEEE total order.
inline bool better(const std::optional<Fitness>& a, const std::optional<Fitness>& b, Objective o) {
    if (!a) return false;
    if (!b) return true;
    if (!a->is_valid()) return false;
    if (!b->is_valid()) return true;
    if (a->violation() != b->violation()) {
        return total_key(a->violation()) < total_key(b->violation());
    }
    auto ka = total_key(a->value());
    auto kb = total_key(b->value());
    return o == Objective::Minimize ? ka < kb : ka > kb;
}

// less when `a` is better, greater when `b` is, equivalent otherwise. A strict
// weak order; ties are never broken here, callers keep the earlier element.
inline std::weak_ordering compare(const std::optional<Fitness>& a, const std::optional<Fitness>& b,
                                  Objective o) {
    if (better(a, b, o)) return std::weak_ordering::less;
    if (better(b, a, o)) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

}  // namespace brenvald::fitness
