#pragma once
// The genetic algorithm on trees: its builder, where the settings' initial
// genomes are trees and so pass, and its control adapter with the tree
// operators. Only the run of trees includes it.
#include <expected>
#include <optional>
#include <span>
#include <utility>

#include "methods/ga/tree.hpp"
#include "methods/ga/builder.hpp"
#include "assemble/tree/operators.hpp"
#include "assemble/tree/trees.hpp"

namespace brenvald::assemble::control {

using TreeGaSettings = GaSettings<brenvald::gp::TreeCrossover, brenvald::gp::TreeMutate>;

inline constexpr TreeGaSettings TREE_GA_SETTINGS{trees::tree_crossover, trees::tree_mutate};

}  // namespace brenvald::assemble::control

namespace brenvald::assemble::builders {

inline Built<brenvald::algorithm::ga::TreeGa> build_tree_ga(const trees::Gp& rep,
                                                            brenvald::config::Ga settings,
                                                            std::span<const Objective> objectives) {
    namespace gp = brenvald::gp;
    auto builder = ga_builder<trees::Gp, gp::TreeCrossover, gp::TreeMutate>(
        rep, std::move(settings), objectives, trees::tree_crossover, trees::tree_mutate);
    if (!builder) return std::unexpected(std::move(builder.error()));
    auto built = std::move(*builder).build();
    if (!built) return std::unexpected(errors::built(std::move(built.error())));
    return std::move(*built);
}

}  // namespace brenvald::assemble::builders
