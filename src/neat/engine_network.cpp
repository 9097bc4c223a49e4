// The engine over NEAT networks.

#include "engine/engine_impl.hpp"
#include "neat/network.hpp"

namespace brenvald::engine::info {

// The hash follows the order in which for_each_value visits the values.
void feed(GenomeHasher& h, const neat::network::Network& g) {
    neat::network::for_each_value(g, [&h](auto v) { h.write(v); });
}

}  // namespace brenvald::engine::info

namespace brenvald::engine {

// Length counts connection genes, disabled ones included, and no nodes.
std::size_t length_of(const neat::network::Network& g) { return g.connections.size(); }

}  // namespace brenvald::engine

BRENVALD_INSTANTIATE_ENGINE(brenvald::neat::network::Network)
