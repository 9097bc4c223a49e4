/*
 * Holds the settings as given, before defaults are applied: one macro lists the fields, and the
 * struct and its passed settings are both expanded from it. Each field is optional, so the builder
 * can tell a setting left out from one given.
 */
#pragma once
// Nelder-Mead settings ("nelder_mead") and the union of its coefficients.
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "config/io.hpp"
#include "json/read.hpp"

namespace brenvald::config {

enum class NelderMeadCoefficientsName { adaptive, standard };

struct CustomCoefficients {
    double reflection = 0;
    double expansion = 0;
    double contraction = 0;
    double shrink = 0;
};

// A type of its own rather than an alias, so that argument-dependent lookup finds its describe
// overload in this namespace. Default-constructed, it holds the first alternative at value zero,
// which is adaptive.
struct NelderMeadCoefficients : std::variant<NelderMeadCoefficientsName, CustomCoefficients> {
    using variant::variant;
};

BRENVALD_SETTINGS_IO(NelderMeadCoefficients);

namespace algorithm {

// clang-format off
#define BRENVALD_NELDER_MEAD_FIELDS(field, passed)             \
    field(std::optional<NelderMeadCoefficients>, coefficients) \
    field(std::optional<double>, initial_step)                 \
    field(std::optional<double>, initial_step_absolute)        \
    field(std::optional<double>, tolerance)                    \
    field(std::optional<std::uint64_t>, restarts)              \
    field(std::optional<bool>, speculative)                    \
    field(std::optional<std::vector<double>>, initial_genome)  \
    passed(std::optional<std::uint64_t>, seed)
// clang-format on

struct NelderMead {
    BRENVALD_RECORD_MEMBERS(BRENVALD_NELDER_MEAD_FIELDS)
};
BRENVALD_PASSED_SETTINGS(NelderMead, BRENVALD_NELDER_MEAD_FIELDS);

BRENVALD_SETTINGS_IO(NelderMead);

}  // namespace algorithm

}  // namespace brenvald::config
