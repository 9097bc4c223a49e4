#pragma once
// What the engine needs of each genome kind beyond its type: the values fed
// to the genome digest (`feed`) and the number of genes (`length_of`, for an
// ask that wants extras). Every value fed is an unsigned integer widened to
// 64 bits; a double is fed as its bit pattern.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/info.hpp"
#include "genome/real.hpp"

namespace brenvald::engine {

// Genome kinds that know their length.
template <class G>
    requires requires(const G& g) { g.len(); }
std::size_t length_of(const G& g) {
    return g.len();
}

}  // namespace brenvald::engine

// Found by argument-dependent lookup through GenomeHasher.
namespace brenvald::engine::info {

// The number of genes, then each gene's pattern.
inline void feed(GenomeHasher& h, const genome::real::Reals& g) {
    h.write(g.genes.size());
    for (double x : g.genes) h.write(std::bit_cast<std::uint64_t>(x));
}

}  // namespace brenvald::engine::info
