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

struct Nsga3 {
    std::vector<std::vector<double>> reference_directions;
    std::optional<std::uint64_t> population_size;
    std::optional<std::uint64_t> seed;
    Variation variation;
    std::optional<std::vector<InitialGenome>> initial_genomes;
};

BRENVALD_SETTINGS_IO(Nsga3);

}  // namespace brenvald::config::algorithm
