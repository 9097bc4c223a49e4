/*
 * Names the settings once in a field list, which the struct expands into its members and
 * record.cpp into the field table.
 */
#pragma once
// Settings of NSGA-III ("nsga3").
#include <cstdint>
#include <optional>
#include <vector>

#include "config/initial.hpp"
#include "config/io.hpp"
#include "config/operators.hpp"
#include "json/read.hpp"

namespace brenvald::config::algorithm {

// clang-format off
#define BRENVALD_NSGA3_FIELDS(field, passed)                          \
    field(std::vector<std::vector<double>>, reference_directions)     \
    field(std::optional<std::uint64_t>, population_size, json::Usize) \
    field(std::optional<std::uint64_t>, seed)                         \
    field(Variation, variation)                                       \
    field(std::optional<std::vector<InitialGenome>>, initial_genomes) \
    field(std::optional<bool>, shuffled_tournaments)
// clang-format on

struct Nsga3 {
    // The optional members tell a setting left out from one given: without a population size the
    // builder takes the number of directions.
    BRENVALD_RECORD_MEMBERS(BRENVALD_NSGA3_FIELDS)
};

BRENVALD_SETTINGS_IO(Nsga3);

}  // namespace brenvald::config::algorithm
