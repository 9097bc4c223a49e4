// The engine over permutations.
#include "engine/engine_impl.hpp"
#include "genome/permutation.hpp"

namespace brenvald::engine::info {

void feed(GenomeHasher& h, const genome::permutation::Order& g) {
    // Entries follow the length in their stored order, so 0 1 2 and 0 2 1 feed different
    // sequences.
    h.write(g.len());
    for (std::size_t x : g.entries()) h.write(x);
}

}  // namespace brenvald::engine::info

BRENVALD_INSTANTIATE_ENGINE(brenvald::genome::permutation::Order)
