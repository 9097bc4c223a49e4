#pragma once
// The native fitness of trees that a run (or WithSize) uses without calling
// Python: a regression or a Boolean truth table, its set of binding
// operations, and whether the tree's size is a second objective.
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "assemble/tree/trees.hpp"
#include "gp/boolean.hpp"
#include "gp/regression_fit.hpp"

namespace brenvald::assemble::trees {

struct TreeFitness {
    std::variant<brenvald::gp::regression::Regression, brenvald::gp::boolean::Table> problem;
    std::shared_ptr<const Set> primitives;
    std::string name;
    bool sized = false;

    // The fitness (an error: smaller is better), then the node count when
    // sized; None when the fitness has no value.
    std::optional<std::vector<double>> values(const Tree& t) const;
};

}  // namespace brenvald::assemble::trees
