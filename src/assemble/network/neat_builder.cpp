/*
 * Lays the settings that were given over the defaults of `NeatSettings` and hands the result to
 * the library's builder. A refusal by the objective check or by the builder comes back as a
 * message in place of the algorithm.
 */
#include "assemble/network/neat_builder.hpp"

#include "assemble/errors.hpp"

namespace brenvald::assemble::builders {

namespace neat = brenvald::neat;
namespace config = brenvald::config;

Built<neat::Neat> build_neat(const config::genome::Network& genome, const config::Neat& s,
                             std::size_t objectives, Objective direction) {
    // Comes before any copying, so a wrong objective count is reported ahead of a setting the
    // builder would refuse.
    if (auto m = one_objective(objectives)) return std::unexpected(std::move(*m));
    neat::NeatSettings n;
    n.inputs = genome.inputs;
    n.outputs = genome.outputs;
    n.objective = direction;
    // An absent setting keeps the value `NeatSettings` starts with, here and in the tests below.
    if (s.population_size) n.population_size = *s.population_size;
    if (s.compatibility) n.compatibility = *s.compatibility;
    if (s.weight_mutation) n.weight_mutation = *s.weight_mutation;
    if (s.weight_deviations) n.weight_deviations = *s.weight_deviations;
    if (s.structural_mutation) n.structural_mutation = *s.structural_mutation;
    if (s.reproduction) n.reproduction = *s.reproduction;
    if (s.selection) n.selection = *s.selection;
    if (s.stagnation) n.stagnation = *s.stagnation;
    // The settings name the activations in the library's order.
    if (s.activation) n.activation = static_cast<brenvald::nn::Activation>(*s.activation);
    if (s.feed_forward) n.feed_forward = *s.feed_forward;
    if (s.initial) {
        // Whatever is not `fully_connected` becomes Unconnected, so a further enumerator needs its
        // own branch; `sharing` below works alike.
        n.initial = *s.initial == config::NeatInitial::fully_connected ? neat::Initial::FullyConnected
                                                                       : neat::Initial::Unconnected;
    }
    if (s.sharing) {
        n.sharing = *s.sharing == config::NeatSharing::raw ? neat::Sharing::Raw
                                                           : neat::Sharing::Normalized;
    }
    // Copied without a test, unlike the optional settings above.
    n.seed = s.seed;
    auto r = neat::NeatBuilder(std::move(n)).build();
    if (!r) return std::unexpected(errors::message(std::move(r.error())));
    return std::move(*r);
}

}  // namespace brenvald::assemble::builders
