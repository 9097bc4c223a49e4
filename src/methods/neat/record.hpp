#pragma once
// NEAT settings, the record of the "neat" algorithm; every key is optional.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "config/io.hpp"
#include "json/read.hpp"
#include "neat/network.hpp"

namespace brenvald::config {

// The activation of the networks' computing nodes.
enum class ActivationName { identity, tanh, sigmoid, relu, steep_sigmoid };
// Also the activation names of the fixed-topology network descriptions.
json::Status read(const json::Cursor& c, ActivationName& out);

// The networks of the first generation.
enum class NeatInitial { fully_connected, unconnected };

// Fitness sharing within a species.
enum class NeatSharing { normalized, raw };

// The pair [species size above which the best passes unchanged, surviving fraction].
struct NeatSelection {
    static json::Status read(const json::Cursor& c, std::pair<std::uint64_t, double>& out);
};

// clang-format off
#define BRENVALD_NEAT_FIELDS(field, passed)                                                  \
    field(std::optional<std::uint64_t>, population_size, json::Usize)                        \
    field((std::optional<std::array<double, 4>>), compatibility) /* c1, c2, c3, threshold */ \
    field((std::optional<std::array<double, 2>>), weight_mutation) /* mutate, replace */     \
    /* perturbation, new weight */                                                           \
    field((std::optional<std::array<double, 2>>), weight_deviations)                         \
    /* add node, add connection */                                                           \
    field((std::optional<std::array<double, 2>>), structural_mutation)                       \
    /* no crossover, other species, disable */                                               \
    field((std::optional<std::array<double, 3>>), reproduction)                              \
    field((std::optional<std::pair<std::uint64_t, double>>), selection, NeatSelection)       \
    field(std::optional<std::uint64_t>, stagnation)                                          \
    field(std::optional<ActivationName>, activation)                                         \
    field(std::optional<bool>, feed_forward)                                                 \
    field(std::optional<NeatInitial>, initial)                                               \
    field(std::optional<NeatSharing>, sharing)                                               \
    field(std::optional<std::uint64_t>, seed)                                                \
    /* Networks in their JSON form that open the first population, checked */                \
    /* against the genome when the run is built. */                                          \
    passed(std::optional<std::vector<neat::network::Network>>, initial_genomes)
// clang-format on

struct Neat {
    BRENVALD_RECORD_MEMBERS(BRENVALD_NEAT_FIELDS)
};
BRENVALD_PASSED_SETTINGS(Neat, BRENVALD_NEAT_FIELDS);

BRENVALD_SETTINGS_IO(Neat);

}  // namespace brenvald::config
