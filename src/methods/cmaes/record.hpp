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
// clang-format off
#define BRENVALD_CMAES_FIELDS(field, passed)                           \
    passed(std::optional<std::uint64_t>, population_size, json::Usize) \
    passed(std::optional<std::uint64_t>, seed)                         \
    field(std::optional<Restarts>, restarts)                           \
    field(std::optional<double>, initial_step)                         \
    field(std::optional<Covariance>, covariance)                       \
    field(std::optional<double>, min_step)                             \
    field(std::optional<std::vector<double>>, initial_mean)            \
    /* The initial mean is evaluated with the first generation. */     \
    field(std::optional<bool>, score_initial_mean)
// clang-format on

struct Cmaes {
    BRENVALD_RECORD_MEMBERS(BRENVALD_CMAES_FIELDS)
};
BRENVALD_PASSED_SETTINGS(Cmaes, BRENVALD_CMAES_FIELDS);

BRENVALD_SETTINGS_IO(Cmaes);

}  // namespace algorithm

}  // namespace brenvald::config
