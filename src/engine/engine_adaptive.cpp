// The engine over self-adaptive real vectors.
#include <bit>

#include "engine/engine_impl.hpp"
#include "genome/adaptive.hpp"

namespace brenvald::engine::info {

// The step goes in after the genes, so two vectors with equal genes but different steps feed
// different values; 0.0 and -0.0 differ too.
void feed(GenomeHasher& h, const genome::adaptive::AdaptiveReals& g) {
    h.write(g.genes.size());
    for (double x : g.genes) h.write(std::bit_cast<std::uint64_t>(x));
    h.write(std::bit_cast<std::uint64_t>(g.step));
}

}  // namespace brenvald::engine::info

BRENVALD_INSTANTIATE_ENGINE(brenvald::genome::adaptive::AdaptiveReals)
