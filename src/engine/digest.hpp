#pragma once
// What the engine needs of each genome kind beyond its type: the values fed
// to the genome digest (`feed`) and the number of genes (`length_of`, for an
// ask that wants extras). Every value fed is an unsigned integer widened to
// 64 bits; a double is fed as its bit pattern.
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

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

// One gene as fed to the digest: a double's pattern, an integer's 64-bit
// two's complement, an unsigned value widened.
template <class T>
    requires std::is_arithmetic_v<T>
std::uint64_t gene_word(T x) {
    if constexpr (std::is_floating_point_v<T>) {
        static_assert(sizeof(T) == 8);
        return std::bit_cast<std::uint64_t>(x);
    } else {
        return static_cast<std::uint64_t>(x);
    }
}

// Flat vector genomes (real, integer, permutation): the number of genes,
// then each gene.
template <class G>
    requires requires(const G& g) {
        { g.genes.size() } -> std::convertible_to<std::size_t>;
        gene_word(g.genes[0]);
    }
void feed(GenomeHasher& h, const G& g) {
    h.write(g.genes.size());
    for (auto x : g.genes) h.write(gene_word(x));
}

}  // namespace brenvald::engine::info
