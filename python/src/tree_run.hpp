#pragma once
// Runs of trees: trees handed to Python as `Tree` objects sharing the run's
// set, and the population a snapshot keeps.
#include <nanobind/nanobind.h>

#include <memory>
#include <span>

#include "call_state.hpp"
#include "gp/tree.hpp"
#include "individual.hpp"
#include "snapshot.hpp"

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
