#pragma once
// Settings of the method of moving asymptotes ("mma").
#include <cstdint>
#include <optional>
#include <vector>

#include "config/io.hpp"
#include "json/read.hpp"

namespace brenvald::config {

enum class MmaMethod { mma, gcmma };

namespace algorithm {

// clang-format off
#define BRENVALD_MMA_FIELDS(field, passed)                                 \
    field(std::optional<MmaMethod>, method)                                \
    field(std::optional<double>, asymptote_initial)                        \
    field(std::optional<double>, asymptote_decrease)                       \
    field(std::optional<double>, asymptote_increase)                       \
    field(std::optional<double>, move_limit)                               \
    field(std::optional<double>, constraint_cost)                          \
    field(std::optional<double>, kkt_tolerance)                            \
    field(std::optional<double>, step_tolerance)                           \
    field(std::optional<bool>, restoration)                                \
    field(std::optional<bool>, parallel_sums)                              \
    field(std::optional<std::vector<double>>, initial_genome)              \
    passed(std::optional<std::uint64_t>, seed)                             \
    passed(std::optional<std::vector<std::uint64_t>>, relaxed_constraints)
// clang-format on

struct Mma {
    BRENVALD_RECORD_MEMBERS(BRENVALD_MMA_FIELDS)
};
BRENVALD_PASSED_SETTINGS(Mma, BRENVALD_MMA_FIELDS);

BRENVALD_SETTINGS_IO(Mma);

}  // namespace algorithm

}  // namespace brenvald::config
