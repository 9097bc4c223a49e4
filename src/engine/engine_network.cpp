// The engine over NEAT networks.
#include <bit>

#include "engine/engine_impl.hpp"
#include "neat/network.hpp"

namespace brenvald::engine::info {

void feed(GenomeHasher& h, const neat::network::Network& g) {
    h.write(g.inputs);
    h.write(g.outputs);
    // Each list is preceded by its size, so node words cannot be mistaken for connection words
    // when the split between them shifts.
    h.write(g.nodes.size());
    for (const auto& n : g.nodes) {
        h.write(n.id);
        h.write(static_cast<std::uint64_t>(n.kind));
        h.write(static_cast<std::uint64_t>(n.activation));
    }
    h.write(g.connections.size());
    for (const auto& c : g.connections) {
        h.write(c.innovation);
        h.write(c.from);
        h.write(c.to);
        // The weight's bits are fed, so 0.0 and -0.0 give different words.
        h.write(std::bit_cast<std::uint64_t>(c.weight));
        h.write(c.enabled ? 1 : 0);
    }
}

}  // namespace brenvald::engine::info

namespace brenvald::engine {

// Disabled connections count towards the length too; nodes do not.
std::size_t length_of(const neat::network::Network& g) { return g.connections.size(); }

}  // namespace brenvald::engine

BRENVALD_INSTANTIATE_ENGINE(brenvald::neat::network::Network)
