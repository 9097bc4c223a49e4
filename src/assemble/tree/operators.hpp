#pragma once
// The crossover and mutation of a run of trees from the algorithm's
// settings, with the Python-facing names in every refusal.
#include <expected>
#include <string>

#include "config/operators.hpp"
#include "gp/operators.hpp"

namespace brenvald::assemble::trees {

std::expected<brenvald::gp::TreeCrossover, std::string> tree_crossover(
    const brenvald::config::Crossover& settings);
// One mutation kind; a mix is refused here.
std::expected<brenvald::gp::mutations::TreeMutation, std::string> tree_mutation(
    brenvald::config::Mutate settings);
std::expected<brenvald::gp::TreeMutate, std::string> tree_mutate(brenvald::config::Mutate settings);

}  // namespace brenvald::assemble::trees
