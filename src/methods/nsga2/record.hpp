#pragma once
// Settings of NSGA-II ("nsga2").
#include <cstdint>
#include <optional>
#include <vector>

#include "config/initial.hpp"
#include "config/io.hpp"
#include "config/operators.hpp"
#include "json/read.hpp"

namespace brenvald::config::algorithm {

// clang-format off
#define BRENVALD_NSGA2_FIELDS(field, passed)                                   \
    field(std::uint64_t, population_size, json::Usize)                         \
    field(std::optional<std::uint64_t>, seed)                                  \
    field(Variation, variation)                                                \
    /* The genomes that open the first population (trees of a "gp" genome). */ \
    field(std::optional<std::vector<InitialGenome>>, initial_genomes)
// clang-format on

struct Nsga2 {
    BRENVALD_RECORD_MEMBERS(BRENVALD_NSGA2_FIELDS)
};

BRENVALD_SETTINGS_IO(Nsga2);

}  // namespace brenvald::config::algorithm
