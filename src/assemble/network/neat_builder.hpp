#pragma once
// NEAT built from the "neat" settings and the network genome's counts.
#include <cstddef>

#include "config/genome.hpp"
#include "config/neat.hpp"
#include "assemble/continuous_builders.hpp"
#include "neat/neat.hpp"

namespace brenvald::assemble::builders {

// The single-objective check first, then the builder's.
Built<brenvald::neat::Neat> build_neat(const brenvald::config::genome::Network& genome,
                                       const brenvald::config::Neat& s, std::size_t objectives,
                                       Objective direction);

}  // namespace brenvald::assemble::builders
