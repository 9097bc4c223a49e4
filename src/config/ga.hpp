#pragma once
// The genetic algorithm's settings, the record of the "ga" algorithm. The
// same record describes each genetic-algorithm island and the genetic
// algorithm over the trees of a "gp" genome.
#include <cstdint>
#include <optional>
#include <vector>

#include "config/io.hpp"
#include "config/operators.hpp"
#include "gp/tree.hpp"
#include "json/read.hpp"

namespace brenvald::config {

struct Ga {
    std::uint64_t population_size = 0;
    std::optional<std::uint64_t> seed;
    Select select;
    Crossover crossover;
    Mutate mutate;
    std::optional<double> crossover_rate;
    std::optional<double> mutation_rate;
    std::optional<Scheme> scheme;
    std::optional<bool> parallel_breeding;
    // Trees of a "gp" genome run, read as trees (checked against the set when
    // the run is built); a set list (even an empty one) is refused for other genomes.
    std::optional<std::vector<gp::tree::Tree>> initial_genomes;
};

BRENVALD_SETTINGS_IO(Ga);

}  // namespace brenvald::config
