#pragma once
// Settings of CMA-ES ("cmaes"), with the name enumerations it uses.
#include <cstdint>
#include <optional>
#include <vector>

#include "config/io.hpp"
#include "json/read.hpp"

namespace brenvald::config {

enum class Covariance { full, diagonal };

enum class Restarts { never, ipop, bipop, stop };

namespace algorithm {

// No key is required: {"type": "cmaes"} is complete.
struct Cmaes {
    std::optional<std::uint64_t> population_size;
    std::optional<std::uint64_t> seed;
    std::optional<Restarts> restarts;
    std::optional<double> initial_step;
    std::optional<Covariance> covariance;
    std::optional<double> min_step;
    std::optional<std::vector<double>> initial_mean;
    // The initial mean is evaluated with the first generation.
    std::optional<bool> score_initial_mean;
};

BRENVALD_SETTINGS_IO(Cmaes);

}  // namespace algorithm

}  // namespace brenvald::config
