#pragma once
// Settings of NSGA-II ("nsga2").
#include <cstdint>
#include <optional>
#include <vector>

#include "config/initial.hpp"
#include "config/io.hpp"
#include "config/operators.hpp"
#include "json/read.hpp"

namespace brenvald::config::algorithm {

struct Nsga2 {
    std::uint64_t population_size = 0;
    std::optional<std::uint64_t> seed;
    Variation variation;
    // The genomes that open the first population (trees of a "gp" genome).
    std::optional<std::vector<InitialGenome>> initial_genomes;
};

BRENVALD_SETTINGS_IO(Nsga2);

}  // namespace brenvald::config::algorithm
