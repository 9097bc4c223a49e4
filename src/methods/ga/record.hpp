#pragma once
// The genetic algorithm's settings, the record of the "ga" algorithm. The
// same record describes each genetic-algorithm island and the genetic
// algorithm over the trees of a "gp" genome.
#include <cstdint>
#include <optional>
#include <vector>

#include "config/initial.hpp"
#include "config/io.hpp"
#include "config/operators.hpp"
#include "json/read.hpp"

namespace brenvald::config {

// clang-format off
#define BRENVALD_GA_FIELDS(field, passed)                                          \
    field(std::uint64_t, population_size, json::Usize)                             \
    passed(std::optional<std::uint64_t>, seed)                                     \
    field(Select, select)                                                          \
    field(Crossover, crossover)                                                    \
    field(Mutate, mutate)                                                          \
    field(std::optional<double>, crossover_rate)                                   \
    field(std::optional<double>, mutation_rate)                                    \
    field(std::optional<Scheme>, scheme)                                           \
    field(std::optional<bool>, parallel_breeding)                                  \
    /* The genomes that open the first population: trees of a "gp" genome, rows */ \
    /* for the other kinds, checked against the genome when the run is built. */   \
    field(std::optional<std::vector<InitialGenome>>, initial_genomes)              \
    field(std::optional<bool>, eliminate_duplicates)                               \
    field(std::optional<bool>, shuffled_tournaments)
// clang-format on

struct Ga {
    BRENVALD_RECORD_MEMBERS(BRENVALD_GA_FIELDS)
};
BRENVALD_PASSED_SETTINGS(Ga, BRENVALD_GA_FIELDS);

BRENVALD_SETTINGS_IO(Ga);

}  // namespace brenvald::config
