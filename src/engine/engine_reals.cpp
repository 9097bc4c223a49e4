// The engine over real vectors.
#include <bit>

#include "engine/engine_impl.hpp"
#include "genome/real.hpp"

namespace brenvald::engine::info {

void feed(GenomeHasher& h, const genome::real::Reals& g) {
    h.write(g.genes.size());
    // Bits are fed, not rounded values, so genes differing only in the last place still feed
    // different words.
    for (double x : g.genes) h.write(std::bit_cast<std::uint64_t>(x));
}

}  // namespace brenvald::engine::info

BRENVALD_INSTANTIATE_ENGINE(brenvald::genome::real::Reals)
