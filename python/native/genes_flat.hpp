#pragma once
// What the genome arrays for Python compute without Python: the element type
// and row of every vector genome kind, the unpacking of bit strings into 0/1
// bytes, the shape check of a batch and the decision whether an existing
// array may be refilled in place. genes.cpp wraps these into NumPy arrays.
// Compiled once, for the five vector genome kinds and spans of pointers to them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "genome/adaptive.hpp"
#include "genome/binary.hpp"
#include "genome/integer.hpp"
#include "genome/permutation.hpp"
#include "genome/real.hpp"

namespace brenvald::assemble::genes {

// One 0/1 byte per bit: output byte i is bit i % 64 of word i / 64. Whole
// words go eight bits per table lookup; the tail of a partial word bit by
// bit; output bytes past 64 * words.size() are not written.
void unpack(std::span<const std::uint64_t> words, std::span<std::uint8_t> out);

// How each vector genome kind becomes a row: its element type (float64,
// int64, or bool held as 0/1 bytes), its length and the copy of its values.
template <class G>
struct Flat;

template <>
struct Flat<brenvald::genome::real::Reals> {
    using Element = double;
    static std::size_t len(const brenvald::genome::real::Reals& g) { return g.genes.size(); }
    static void write(const brenvald::genome::real::Reals& g, Element* row);
};

// The genes only: the step size stays out of Python.
template <>
struct Flat<brenvald::genome::adaptive::AdaptiveReals> {
    using Element = double;
    static std::size_t len(const brenvald::genome::adaptive::AdaptiveReals& g) {
        return g.genes.size();
    }
    static void write(const brenvald::genome::adaptive::AdaptiveReals& g, Element* row);
};

template <>
struct Flat<brenvald::genome::integer::Integers> {
    using Element = std::int64_t;
    static std::size_t len(const brenvald::genome::integer::Integers& g) { return g.genes.size(); }
    static void write(const brenvald::genome::integer::Integers& g, Element* row);
};

// Each index widened to a signed 64-bit integer.
template <>
struct Flat<brenvald::genome::permutation::Order> {
    using Element = std::int64_t;
    static std::size_t len(const brenvald::genome::permutation::Order& g) { return g.len(); }
    static void write(const brenvald::genome::permutation::Order& g, Element* row);
};

// One byte per bit, 0 or 1 (NumPy's bool).
template <>
struct Flat<brenvald::genome::binary::Bits> {
    using Element = std::uint8_t;
    static std::size_t len(const brenvald::genome::binary::Bits& g) { return g.len(); }
    static void write(const brenvald::genome::binary::Bits& g, Element* row);
};

// A batch is a span of genomes, or of pointers to them as the engine hands
// them over; Row gives the genome of either entry without a copy.
template <class E>
struct Row {
    using Genome = E;
    static const E& of(const E& e) { return e; }
};
template <class G>
struct Row<const G*> {
    using Genome = G;
    static const G& of(const G* e) { return *e; }
};
template <class E>
using GenomeOf = typename Row<E>::Genome;

// Why the genomes of a batch make no matrix.
enum class Shape {
    Ok,
    // Fewer values than rows x columns: a later genome is shorter.
    OutOfBounds,
    // As many or more values, but not one length: a later genome is longer.
    Incompatible,
};

// Rows are the genomes, columns the first genome's length. Counted before any
// buffer is made, so a batch of mismatched lengths allocates nothing.
template <class E>
Shape shape_of(std::span<const E> genomes);

// The slot of "genomes of different lengths: {}".
std::string_view shape_text(Shape s);

// Writes genome i into row i of a row-major buffer of `cols` columns.
template <class E>
void write_rows(std::span<const E> genomes, typename Flat<GenomeOf<E>>::Element* data,
                std::size_t cols);

// What refill learns of an existing array before it may overwrite it.
struct ArrayFacts {
    bool is_array = false;  // a NumPy array (or subtype)
    int ndim = 0;
    bool element_matches = false;  // the kind's element type, or equivalent
    std::size_t rows = 0;
    std::size_t cols = 0;
    bool only_reference = false;  // the binding holds the only reference
    bool data_unshared = false;   // owns its data, or its buffer is ours
    bool c_contiguous = false;
    bool aligned = false;
    bool writeable = false;
    bool has_data = false;
};

// Whether the genomes may be written row by row into the array, checks in
// order. Rows are written one after another, so only a C-contiguous array
// takes them in the right places; and writing in place is only sound when no
// one else can see the data.
template <class E>
bool refillable(const ArrayFacts& a, std::span<const E> genomes);

}  // namespace brenvald::assemble::genes
