#pragma once
// Settings of SPEA2 ("spea2").
#include <cstdint>
#include <optional>
#include <vector>

#include "config/initial.hpp"
#include "config/io.hpp"
#include "config/operators.hpp"
#include "json/read.hpp"

namespace brenvald::config::algorithm {

struct Spea2 {
    std::uint64_t population_size = 0;
    std::optional<std::uint64_t> seed;
    Variation variation;
    std::optional<std::vector<InitialGenome>> initial_genomes;
};

BRENVALD_SETTINGS_IO(Spea2);

}  // namespace brenvald::config::algorithm
