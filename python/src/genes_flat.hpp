#pragma once
// What the genome arrays for Python compute without Python: the element type
// and row of every vector genome kind, the unpacking of bit strings into 0/1
// bytes, the shape check of a batch and the decision whether an existing
// array may be refilled in place. genes.cpp wraps these into NumPy arrays.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "genome/adaptive.hpp"
#include "genome/binary.hpp"
#include "genome/integer.hpp"
#include "genome/permutation.hpp"
#include "genome/real.hpp"

namespace binding::genes {

namespace detail {

// Entry v holds, in byte t, bit t of v.
consteval std::array<std::uint64_t, 256> byte_table() {
    std::array<std::uint64_t, 256> t{};
    for (std::uint64_t v = 0; v < 256; ++v) {
        std::uint64_t e = 0;
        for (int b = 0; b < 8; ++b) e |= ((v >> b) & 1) << (8 * b);
        t[v] = e;
    }
    return t;
}
inline constexpr std::array<std::uint64_t, 256> BYTE_TABLE = byte_table();

}  // namespace detail

// One 0/1 byte per bit: output byte i is bit i % 64 of word i / 64. Whole
// words go eight bits per table lookup; the tail of a partial word bit by
// bit; output bytes past 64 * words.size() are not written.
inline void unpack(std::span<const std::uint64_t> words, std::span<std::uint8_t> out) {
    const std::size_t n = out.size();
    const std::size_t full = std::min(words.size(), n / 64);
    for (std::size_t k = 0; k < full; ++k) {
        std::uint64_t w = words[k];
        std::uint8_t* at = out.data() + 64 * k;
        for (std::size_t j = 0; j < 8; ++j) {
            std::uint64_t e = detail::BYTE_TABLE[(w >> (8 * j)) & 0xFF];
            std::memcpy(at + 8 * j, &e, 8);
        }
    }
    if (n / 64 < words.size() && n % 64 != 0) {
        const std::size_t k = n / 64;
        for (std::size_t t = 0; t < n % 64; ++t) {
            out[64 * k + t] = static_cast<std::uint8_t>((words[k] >> t) & 1);
        }
    }
}

// How each vector genome kind becomes a row: its element type (float64,
// int64, or bool held as 0/1 bytes), its length and the copy of its values.
template <class G>
struct Flat;

template <>
struct Flat<brenvald::genome::real::Reals> {
    using Element = double;
    static std::size_t len(const brenvald::genome::real::Reals& g) { return g.genes.size(); }
    static void write(const brenvald::genome::real::Reals& g, Element* row) {
        if (!g.genes.empty()) std::memcpy(row, g.genes.data(), g.genes.size() * sizeof(double));
    }
};

// The genes only: the step size stays out of Python.
template <>
struct Flat<brenvald::genome::adaptive::AdaptiveReals> {
    using Element = double;
    static std::size_t len(const brenvald::genome::adaptive::AdaptiveReals& g) {
        return g.genes.size();
    }
    static void write(const brenvald::genome::adaptive::AdaptiveReals& g, Element* row) {
        if (!g.genes.empty()) std::memcpy(row, g.genes.data(), g.genes.size() * sizeof(double));
    }
};

template <>
struct Flat<brenvald::genome::integer::Integers> {
    using Element = std::int64_t;
    static std::size_t len(const brenvald::genome::integer::Integers& g) { return g.genes.size(); }
    static void write(const brenvald::genome::integer::Integers& g, Element* row) {
        if (!g.genes.empty()) {
            std::memcpy(row, g.genes.data(), g.genes.size() * sizeof(std::int64_t));
        }
    }
};

// Each index widened to a signed 64-bit integer.
template <>
struct Flat<brenvald::genome::permutation::Order> {
    using Element = std::int64_t;
    static std::size_t len(const brenvald::genome::permutation::Order& g) { return g.len(); }
    static void write(const brenvald::genome::permutation::Order& g, Element* row) {
        for (std::size_t i = 0; i < g.len(); ++i) row[i] = static_cast<std::int64_t>(g[i]);
    }
};

// One byte per bit, 0 or 1 (NumPy's bool).
template <>
struct Flat<brenvald::genome::binary::Bits> {
    using Element = std::uint8_t;
    static std::size_t len(const brenvald::genome::binary::Bits& g) { return g.len(); }
    static void write(const brenvald::genome::binary::Bits& g, Element* row) {
        unpack(g.words(), std::span<std::uint8_t>(row, g.len()));
    }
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
Shape shape_of(std::span<const E> genomes) {
    using G = GenomeOf<E>;
    if (genomes.empty()) return Shape::Ok;
    const std::size_t cols = Flat<G>::len(Row<E>::of(genomes[0]));
    bool same = true;
    std::size_t total = 0;
    for (const E& e : genomes) {
        const std::size_t n = Flat<G>::len(Row<E>::of(e));
        same = same && n == cols;
        total = n > SIZE_MAX - total ? SIZE_MAX : total + n;
    }
    if (same) return Shape::Ok;
    // rows * cols cannot overflow when it exceeds total: compare by division.
    const std::size_t rows = genomes.size();
    const bool short_of = cols != 0 && total / cols < rows;
    return short_of ? Shape::OutOfBounds : Shape::Incompatible;
}

// The slot of "genomes of different lengths: {}".
inline std::string_view shape_text(Shape s) {
    switch (s) {
        case Shape::OutOfBounds:
            return "OutOfBounds: the genomes hold fewer genes than rows times columns";
        case Shape::Incompatible:
            return "IncompatibleShape: the genomes' lengths don't match the first genome's";
        case Shape::Ok:
            break;
    }
    return "";
}

// Writes genome i into row i of a row-major buffer of `cols` columns.
template <class E>
void write_rows(std::span<const E> genomes, typename Flat<GenomeOf<E>>::Element* data,
                std::size_t cols) {
    for (std::size_t i = 0; i < genomes.size(); ++i) {
        Flat<GenomeOf<E>>::write(Row<E>::of(genomes[i]), data + i * cols);
    }
}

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
bool refillable(const ArrayFacts& a, std::span<const E> genomes) {
    using G = GenomeOf<E>;
    if (!a.is_array || a.ndim != 2 || !a.element_matches) return false;
    if (genomes.empty()) return false;
    const std::size_t cols = Flat<G>::len(Row<E>::of(genomes[0]));
    if (cols == 0) return false;
    if (a.rows != genomes.size() || a.cols != cols) return false;
    if (!a.only_reference || !a.data_unshared) return false;
    if (!a.c_contiguous || !a.aligned || !a.writeable || !a.has_data) return false;
    // A genome of another length would overrun or underfill its row.
    for (const E& e : genomes) {
        if (Flat<G>::len(Row<E>::of(e)) != cols) return false;
    }
    return true;
}

}  // namespace binding::genes
