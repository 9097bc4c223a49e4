#pragma once
// The genetic algorithm's settings, the record of the "ga" algorithm. The
// same record describes each genetic-algorithm island and the genetic
// algorithm over the trees of a "gp" genome.
#include <cstdint>
#include <optional>
#include <vector>

#include "config/io.hpp"
#include "config/operators.hpp"
#include "config/initial.hpp"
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
    // The genomes that open the first population: trees of a "gp" genome, rows
    // for the other kinds, checked against the genome when the run is built.
    std::optional<std::vector<InitialGenome>> initial_genomes;
    std::optional<bool> eliminate_duplicates;
    std::optional<bool> shuffled_tournaments;
};

BRENVALD_SETTINGS_IO(Ga);

}  // namespace brenvald::config
