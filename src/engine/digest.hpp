#pragma once
// What the engine needs of each genome kind beyond its type: the values fed
// to the genome digest (`feed`) and the number of genes (`length_of`, for an
// ask that wants extras). Every value fed is an unsigned integer widened to
// 64 bits; a double is fed as its bit pattern.
#include <cstddef>

#include "engine/info.hpp"
#include "genome/kinds.hpp"

namespace brenvald::engine {

// Genome kinds that know their length.
template <class G>
requires requires(const G& g) { g.len(); }
std::size_t length_of(const G& g) { return g.len(); }
// A network's connection count; NEAT never asks for extras.
std::size_t length_of(const neat::network::Network& g);

}  // namespace brenvald::engine

// Found by argument-dependent lookup through GenomeHasher. Each is defined in
// the source file that instantiates the engine for its kind
// (engine/engine_<kind>.cpp).
namespace brenvald::engine::info {

// The number of genes, then each gene's bit pattern.
void feed(GenomeHasher& h, const genome::real::Reals& g);
// The number of genes, then each gene as 64-bit two's complement.
void feed(GenomeHasher& h, const genome::integer::Integers& g);
// The number of words, then each word, then the number of bits.
void feed(GenomeHasher& h, const genome::binary::Bits& g);
// The length, then each position value.
void feed(GenomeHasher& h, const genome::permutation::Order& g);
// The number of genes, then each gene's bit pattern, then the step's pattern.
void feed(GenomeHasher& h, const genome::adaptive::AdaptiveReals& g);
// The counts, each node's id, kind and activation, then each connection's
// innovation, ends, weight pattern and enabled flag.
void feed(GenomeHasher& h, const neat::network::Network& g);
// The node count, then per node 0 and its index, or 1, its type and its value's pattern.
void feed(GenomeHasher& h, const gp::tree::Tree& t);

}  // namespace brenvald::engine::info
