// The engine over integer vectors.
#include "engine/engine_impl.hpp"
#include "genome/integer.hpp"

namespace brenvald::engine::info {

void feed(GenomeHasher& h, const genome::integer::Integers& g) {
    // The length goes in first, so a vector and a longer one that begins with it feed different
    // sequences.
    h.write(g.genes.size());
    for (std::int64_t x : g.genes) h.write(static_cast<std::uint64_t>(x));
}

}  // namespace brenvald::engine::info

BRENVALD_INSTANTIATE_ENGINE(brenvald::genome::integer::Integers)
