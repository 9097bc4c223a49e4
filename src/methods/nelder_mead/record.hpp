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

struct NelderMeadCoefficients : std::variant<NelderMeadCoefficientsName, CustomCoefficients> {
    using variant::variant;
};

BRENVALD_SETTINGS_IO(NelderMeadCoefficients);

namespace algorithm {

struct NelderMead {
    std::optional<NelderMeadCoefficients> coefficients;
    std::optional<double> initial_step;
    std::optional<double> initial_step_absolute;
    std::optional<double> tolerance;
    std::optional<std::uint64_t> restarts;
    std::optional<bool> speculative;
    std::optional<std::vector<double>> initial_genome;
    std::optional<std::uint64_t> seed;
};

BRENVALD_SETTINGS_IO(NelderMead);

}  // namespace algorithm

}  // namespace brenvald::config
