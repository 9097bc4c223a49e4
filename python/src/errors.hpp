#pragma once
// Library errors as the Python user reads them: internal setting names are
// replaced by the names the Python API spells. The text logic needs no Python
// and lives here inline; raising is in errors.cpp.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "error.hpp"
#include "text/fill.hpp"

namespace binding::errors {

namespace detail {

struct Row {
    std::string_view internal;
    std::string_view python;
};

// Names that read the same whatever the owner.
inline constexpr Row NAMES[] = {
    {"c", "control.c"},
    {"f", "control.f"},
    {"cr", "control.cr"},
    {"memory", "control.memory"},
    {"p", "strategy.p"},
    {"max_p", "strategy.max_p"},
    {"archive", "strategy.archive"},
    {"linear_reduction", "l_shade"},
    {"real", "Real.bounds"},
    {"theta", "Pbi.theta"},
    {"tenure", "Tabu.tenure"},
    {"cooling", "Annealing.cooling"},
    {"initial_temperature", "Annealing.initial_temperature"},
    {"min_step", "SelfAdaptiveMutation.min_step"},
    {"learning_rate", "SelfAdaptiveMutation.learning_rate"},
    {"topology", "ring"},
    {"sbx_eta", "SimulatedBinaryCrossover.eta"},
    {"blend_alpha", "BlendCrossover.alpha"},
    {"crossover_points", "PointCrossover.points"},
    {"swap_count", "SwapMutation.count"},
    {"bit_flip_rate", "BitFlip.rate"},
    {"bit_flip_count", "BitFlip.count"},
    {"gaussian_sigma", "GaussianMutation.sigma"},
    {"gaussian_mutation_rate", "GaussianMutation.rate"},
    {"gaussian_mutation_count", "GaussianMutation.count"},
    {"uniform_mutation_rate", "UniformMutation.rate"},
    {"uniform_mutation_count", "UniformMutation.count"},
    {"polynomial_eta", "PolynomialMutation.eta"},
    {"polynomial_mutation_rate", "PolynomialMutation.rate"},
    {"polynomial_mutation_count", "PolynomialMutation.count"},
    {"rank_pressure", "Rank.pressure"},
    {"tournament_size", "Tournament.size"},
    {"truncation_fraction", "Truncation.fraction"},
};

// Names that become a field of the owner's class when an owner is given.
inline constexpr Row OWNED[] = {
    {"len", "{}.length"},
    {"bounds", "{}.bounds"},
    {"initial_step", "{}.initial_step"},
};

inline std::string invalid_setting(std::string_view name, std::string_view reason) {
    return brenvald::text::fill("invalid setting `{}`: {}", name, reason);
}

// Every non-overlapping "lambda", left to right, becomes "offspring".
inline std::string lambda_as_offspring(std::string_view reason) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = reason.find("lambda", from)) != std::string_view::npos;) {
        out.append(reason.substr(from, at - from));
        out.append("offspring");
        from = at + 6;
    }
    out.append(reason.substr(from));
    return out;
}

}  // namespace detail

// The Python-facing name of an internal setting name; unknown names, and the
// owned names without an owner, are returned unchanged.
inline std::string python(std::string_view setting,
                          std::optional<std::string_view> owner = std::nullopt) {
    for (const auto& row : detail::NAMES) {
        if (row.internal == setting) return std::string(row.python);
    }
    if (owner) {
        for (const auto& row : detail::OWNED) {
            if (row.internal == setting) return brenvald::text::fill(row.python, *owner);
        }
    }
    return std::string(setting);
}

// The message the binding raises (as ValueError) for a library error.
inline std::string message(brenvald::Error e,
                           std::optional<std::string_view> owner = std::nullopt) {
    using namespace brenvald::error;
    if (const auto* m = e.get_if<MissingSetting>()) {
        return brenvald::text::fill("`{}` is needed", python(m->setting, owner));
    }
    if (const auto* s = e.get_if<InvalidSetting>()) {
        if (s->setting == "scheme") {
            return detail::invalid_setting("scheme", detail::lambda_as_offspring(s->reason));
        }
        return detail::invalid_setting(python(s->setting, owner), s->reason);
    }
    return e.text();
}

struct SettingName {
    std::string_view internal;
    std::string_view python;
};

// Renders the errors of one operator type whose settings the table above
// would name for another operator: the two given settings first, then
// everything else as `message` without an owner.
class SettingNamed {
  public:
    constexpr SettingNamed(SettingName first, SettingName second)
        : first_(first), second_(second) {}

    std::string operator()(brenvald::Error e) const {
        if (const auto* s = e.get_if<brenvald::error::InvalidSetting>()) {
            if (s->setting == first_.internal) {
                return detail::invalid_setting(first_.python, s->reason);
            }
            if (s->setting == second_.internal) {
                return detail::invalid_setting(second_.python, s->reason);
            }
        }
        return message(std::move(e));
    }

  private:
    SettingName first_;
    SettingName second_;
};

constexpr SettingNamed setting_named(SettingName first, SettingName second) {
    return SettingNamed(first, second);
}

// The two operator types whose setting names need their own rendering.
inline constexpr SettingNamed POINT_MUTATION = setting_named(
    {"point_mutation_rate", "PointMutation.rate"}, {"point_mutation_count", "PointMutation.count"});
inline constexpr SettingNamed LEXICOGRAPHIC_TOURNAMENT =
    setting_named({"tournament_size", "LexicographicTournament.size"},
                  {"bucket_ratio", "LexicographicTournament.bucket_ratio"});

// Raising, for code of the binding (errors.cpp).

// Throws the message as a Python ValueError (nanobind functions).
[[noreturn]] void raise(brenvald::Error e, std::optional<std::string_view> owner = std::nullopt);
// Sets the message as the pending ValueError and returns nullptr (raw C API
// functions).
std::nullptr_t set_value_error(brenvald::Error e,
                               std::optional<std::string_view> owner = std::nullopt);

}  // namespace binding::errors
