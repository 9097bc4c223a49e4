#pragma once
// The Python objects of primitive sets and trees, shared by the tree
// classes and the tree problems.
#include <nanobind/nanobind.h>

#include <memory>

#include "assemble/tree/tree_fitness.hpp"
#include "assemble/tree/trees.hpp"

namespace binding {

using SharedSet = std::shared_ptr<const brenvald::assemble::trees::Set>;

struct PyPrimitiveSet {
    SharedSet set;
};

struct PyTree {
    SharedSet set;
    brenvald::assemble::trees::Tree tree;
};

struct Registry;

// Whether two primitive sets are one (the same object or equal).
bool same_set(const SharedSet& a, const SharedSet& b);
// The PrimitiveSet object of `set`.
nanobind::object set_object(SharedSet set);

// The native fitness of a Regression, RegressionProblem, BooleanProblem or
// WithSize object; none for anything else.
std::optional<brenvald::assemble::trees::TreeFitness> tree_fitness_of(nanobind::handle value);

// Tree.evaluate(x, functions=None).
nanobind::object tree_evaluate(const PyTree& t, nanobind::handle x, nanobind::handle functions);
// The regression and Boolean problem classes, in their order.
void register_tree_problem_classes(Registry& reg);

}  // namespace binding
