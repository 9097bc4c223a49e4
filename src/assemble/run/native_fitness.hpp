#pragma once
// The fitness of trees that a run evaluates without its host: a native
// fitness of trees, the error alone or the error and the size.
#include <memory>

#include "assemble/tree/tree_fitness.hpp"
#include "engine/fitness_function.hpp"
#include "gp/tree.hpp"
#include "multi/fitness_function.hpp"

namespace brenvald::assemble {

// The error, smaller being better.
std::unique_ptr<engine::FitnessFunction<gp::tree::Tree>> native_fitness(
    const brenvald::assemble::trees::TreeFitness& fitness);
// The error and the size, for a sized fitness.
std::unique_ptr<multi::engine::MultiFitnessFunction<gp::tree::Tree>> native_multi_fitness(
    const brenvald::assemble::trees::TreeFitness& fitness);

}  // namespace brenvald::assemble
