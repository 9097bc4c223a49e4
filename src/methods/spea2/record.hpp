/*
 * Lists the settings once, as a macro that gives each field's type and name, so that the struct's
 * members and the field table built from the same list can't drift apart. A new setting is added
 * to that list.
 */
#pragma once
// Settings of SPEA2 ("spea2").
#include <cstdint>
#include <optional>
#include <vector>

#include "config/initial.hpp"
#include "config/io.hpp"
#include "config/operators.hpp"
#include "json/read.hpp"

namespace brenvald::config::algorithm {

// clang-format off
#define BRENVALD_SPEA2_FIELDS(field, passed)                          \
    field(std::uint64_t, population_size, json::Usize)                \
    field(std::optional<std::uint64_t>, seed)                         \
    field(Variation, variation)                                       \
    field(std::optional<std::vector<InitialGenome>>, initial_genomes)
// clang-format on

struct Spea2 {
    BRENVALD_RECORD_MEMBERS(BRENVALD_SPEA2_FIELDS)
};

BRENVALD_SETTINGS_IO(Spea2);

}  // namespace brenvald::config::algorithm
