#pragma once
// Runs of trees: trees handed to Python as `Tree` objects sharing the run's
// set, the population a snapshot keeps, the native fitness of a built-in
// problem, and the run itself for genome settings of type "gp".
#include <nanobind/nanobind.h>

#include <memory>
#include <span>

#include "engine/fitness_function.hpp"
#include "multi/fitness_function.hpp"
#include "gp/tree.hpp"
#include "individual.hpp"
#include "shared.hpp"
#include "snapshot.hpp"

namespace binding::trees {
struct TreeFitness;
}

namespace binding::genes {

namespace nb = nanobind;
using brenvald::gp::tree::Tree;

// A new `Tree` object with a copy of `t` and the run's set; RuntimeError
// "a tree without its primitive set" when the run has none.
nb::object tree_object(const fitness::Shared& shared, const Tree& t);
// A tuple of them, in order.
nb::object tree_batch(const fitness::Shared& shared, std::span<const Tree* const> trees);
// Copies of the individuals' trees for a snapshot.
std::unique_ptr<snapshot::Kept> keep_trees(
    const fitness::Shared& shared, std::span<const brenvald::individual::Individual<Tree>> inds);
std::unique_ptr<snapshot::Kept> keep_trees(const fitness::Shared& shared, std::vector<Tree> trees);

}  // namespace binding::genes

namespace binding::trees {

// Evaluates trees without Python: the error, smaller being better.
std::unique_ptr<brenvald::engine::FitnessFunction<genes::Tree>> native_fitness(
    const TreeFitness& fitness);
// The error and the size, for a sized fitness.
std::unique_ptr<brenvald::multi::engine::MultiFitnessFunction<genes::Tree>> native_multi_fitness(
    const TreeFitness& fitness);

}  // namespace binding::trees
