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
// clang-format off
#define BRENVALD_PSO_FIELDS(field, passed)                                  \
    passed(std::optional<std::uint64_t>, population_size, json::Usize)      \
    passed(std::optional<std::uint64_t>, seed)                              \
    field(std::optional<std::uint64_t>, ring, json::Usize)                  \
    field(std::optional<std::vector<std::vector<double>>>, initial_genomes)
// clang-format on

struct Pso {
    BRENVALD_RECORD_MEMBERS(BRENVALD_PSO_FIELDS)
};
BRENVALD_PASSED_SETTINGS(Pso, BRENVALD_PSO_FIELDS);

BRENVALD_SETTINGS_IO(Pso);

}  // namespace brenvald::config::algorithm
