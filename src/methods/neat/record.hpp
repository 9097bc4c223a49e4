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

struct Neat {
    std::optional<std::uint64_t> population_size;
    std::optional<std::array<double, 4>> compatibility;        // c1, c2, c3, threshold
    std::optional<std::array<double, 2>> weight_mutation;      // mutate, replace
    std::optional<std::array<double, 2>> weight_deviations;    // perturbation, new weight
    std::optional<std::array<double, 2>> structural_mutation;  // add node, add connection
    std::optional<std::array<double, 3>> reproduction;  // no crossover, other species, disable
    std::optional<std::pair<std::uint64_t, double>> selection;
    std::optional<std::uint64_t> stagnation;
    std::optional<ActivationName> activation;
    std::optional<bool> feed_forward;
    std::optional<NeatInitial> initial;
    std::optional<NeatSharing> sharing;
    std::optional<std::uint64_t> seed;
    // Networks in their JSON form that open the first population, checked
    // against the genome when the run is built.
    std::optional<std::vector<neat::network::Network>> initial_genomes;
};

BRENVALD_SETTINGS_IO(Neat);

}  // namespace brenvald::config
