/*
 * Defines the settings record from a single macro list, which is expanded for the members, for the
 * passed settings and for the field table in record.cpp. A field added to the list therefore
 * reaches all three.
 */
#pragma once
// Settings of the evolution strategy ("es"), with the name enumerations it
// uses.
#include <cstdint>
#include <optional>
#include <vector>

#include "config/io.hpp"
#include "json/read.hpp"

namespace brenvald::config {

// record.cpp lists the text names in this same order, so the two must change together. build_es
// translates the values to the algorithm's own enumeration.
enum class Recombination { intermediate, dominant };

enum class EsSelection { comma, plus };

enum class StepSizes { one, per_gene };

namespace algorithm {

// clang-format off
#define BRENVALD_ES_FIELDS(field, passed)                                   \
    field(std::uint64_t, parents, json::Usize)                              \
    field(std::uint64_t, offspring, json::Usize)                            \
    field(std::optional<Recombination>, recombination)                      \
    field(std::optional<std::uint64_t>, rho, json::Usize)                   \
    field(std::optional<EsSelection>, selection)                            \
    field(std::optional<StepSizes>, step_sizes)                             \
    field(std::optional<double>, initial_step)                              \
    field(std::optional<bool>, parallel_breeding)                           \
    passed(std::optional<std::uint64_t>, seed)                              \
    field(std::optional<std::vector<std::vector<double>>>, initial_genomes)
// clang-format on

struct Es {
    // An empty optional means the setting was not given, and build_es then chooses the default.
    BRENVALD_RECORD_MEMBERS(BRENVALD_ES_FIELDS)
};
BRENVALD_PASSED_SETTINGS(Es, BRENVALD_ES_FIELDS);

BRENVALD_SETTINGS_IO(Es);

}  // namespace algorithm

}  // namespace brenvald::config
