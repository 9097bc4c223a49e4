#pragma once
// Settings of particle swarm optimisation ("pso").
#include <cstdint>
#include <optional>
#include <vector>

#include "config/io.hpp"
#include "json/read.hpp"

namespace brenvald::config::algorithm {

// No key is required. Inertia, accelerations and maximum velocity are the
// builder's, not settings of this record.
struct Pso {
    std::optional<std::uint64_t> population_size;
    std::optional<std::uint64_t> seed;
    std::optional<std::uint64_t> ring;
    std::optional<std::vector<std::vector<double>>> initial_genomes;
};

BRENVALD_SETTINGS_IO(Pso);

}  // namespace brenvald::config::algorithm
