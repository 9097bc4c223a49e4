/*
 * Lays batches of genomes out as the rows of one flat buffer and decides beforehand whether that
 * can be done. Flat supplies the length and copy for a genome kind and Row hides whether an entry
 * is a genome or a pointer, so each batch function is written once. The writer checks nothing, so
 * the shape check or the refill check has to pass first, and the column count given to the writer
 * has to be the first genome's length. No function here allocates a buffer.
 */
#include "native/genes_flat.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace brenvald::assemble::genes {

namespace {

using brenvald::genome::adaptive::AdaptiveReals;
using brenvald::genome::binary::Bits;
using brenvald::genome::integer::Integers;
using brenvald::genome::permutation::Order;
using brenvald::genome::real::Reals;

// Entry v holds, in byte t, bit t of v.
consteval std::array<std::uint64_t, 256> byte_table() {
    std::array<std::uint64_t, 256> t{};
    for (std::uint64_t v = 0; v < 256; ++v) {
        std::uint64_t e = 0;
        // Bit b moves to the lowest bit of byte b: v = 5 has bits 0 and 2 set and gives 0x10001.
        for (int b = 0; b < 8; ++b) e |= ((v >> b) & 1) << (8 * b);
        t[v] = e;
    }
    return t;
}
constexpr std::array<std::uint64_t, 256> BYTE_TABLE = byte_table();

}  // namespace

void unpack(std::span<const std::uint64_t> words, std::span<std::uint8_t> out) {
    const std::size_t n = out.size();
    // Bounded by both sides: 130 output bytes from three words make two full words, and the last
    // two bytes come from the tail below.
    const std::size_t full = std::min(words.size(), n / 64);
    for (std::size_t k = 0; k < full; ++k) {
        std::uint64_t w = words[k];
        std::uint8_t* at = out.data() + 64 * k;
        for (std::size_t j = 0; j < 8; ++j) {
            std::uint64_t e = BYTE_TABLE[(w >> (8 * j)) & 0xFF];
            // On a little-endian machine byte t of the entry lands at output t, which puts the
            // bits in order. The copy needs no alignment of the output.
            std::memcpy(at + 8 * j, &e, 8);
        }
    }
    // Skipped when the words run out first. The tail is written byte by byte because storing eight
    // at once could run past the end of the output.
    if (n / 64 < words.size() && n % 64 != 0) {
        const std::size_t k = n / 64;
        for (std::size_t t = 0; t < n % 64; ++t) {
            out[64 * k + t] = static_cast<std::uint8_t>((words[k] >> t) & 1);
        }
    }
}

void Flat<Reals>::write(const Reals& g, Element* row) {
    // An empty vector may return a null pointer, which memcpy doesn't accept even for zero bytes.
    if (!g.genes.empty()) std::memcpy(row, g.genes.data(), g.genes.size() * sizeof(double));
}

void Flat<AdaptiveReals>::write(const AdaptiveReals& g, Element* row) {
    if (!g.genes.empty()) std::memcpy(row, g.genes.data(), g.genes.size() * sizeof(double));
}

void Flat<Integers>::write(const Integers& g, Element* row) {
    if (!g.genes.empty()) std::memcpy(row, g.genes.data(), g.genes.size() * sizeof(std::int64_t));
}

void Flat<Order>::write(const Order& g, Element* row) {
    for (std::size_t i = 0; i < g.len(); ++i) row[i] = static_cast<std::int64_t>(g[i]);
}

void Flat<Bits>::write(const Bits& g, Element* row) {
    unpack(g.words(), std::span<std::uint8_t>(row, g.len()));
}

template <class E>
Shape shape_of(std::span<const E> genomes) {
    using G = GenomeOf<E>;
    // Has to come before the first genome is read for the column count.
    if (genomes.empty()) return Shape::Ok;
    const std::size_t cols = Flat<G>::len(Row<E>::of(genomes[0]));
    bool same = true;
    std::size_t total = 0;
    for (const E& e : genomes) {
        const std::size_t n = Flat<G>::len(Row<E>::of(e));
        same = same && n == cols;
        // The sum stops at SIZE_MAX instead of wrapping round to a small total, which would look
        // like too few genes.
        total = n > SIZE_MAX - total ? SIZE_MAX : total + n;
    }
    if (same) return Shape::Ok;
    // rows * cols cannot overflow when it exceeds total: compare by division.
    const std::size_t rows = genomes.size();
    // Lengths 3, 2, 3 total 8, and 8 / 3 = 2 is below 3 rows: OutOfBounds. Lengths 3, 4, 3 total
    // 10, and 10 / 3 = 3 is not: Incompatible. A first genome of length 0 skips the division and
    // is Incompatible too.
    const bool short_of = cols != 0 && total / cols < rows;
    return short_of ? Shape::OutOfBounds : Shape::Incompatible;
}

std::string_view shape_text(Shape s) {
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

// The buffer must hold genomes.size() * cols elements. A longer genome would spill into the next
// row and a shorter one would leave old values at the end of its own.
template <class E>
void write_rows(std::span<const E> genomes, typename Flat<GenomeOf<E>>::Element* data,
                std::size_t cols) {
    for (std::size_t i = 0; i < genomes.size(); ++i) {
        Flat<GenomeOf<E>>::write(Row<E>::of(genomes[i]), data + i * cols);
    }
}

template <class E>
bool refillable(const ArrayFacts& a, std::span<const E> genomes) {
    using G = GenomeOf<E>;
    // Tested first, since rows and cols describe a matrix only when the array has two dimensions.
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

// Each kind as a span of genomes and as the engine's span of pointers to them.
template <class G>
using Ref = const G*;
// The templates are defined in this source file, so other files can link only to the
// instantiations listed here. A new genome kind needs a Flat specialization and a line below.
#define BRENVALD_FLAT_ENTRY(E)                                                                 \
    template Shape shape_of<E>(std::span<const E>);                                            \
    template void write_rows<E>(std::span<const E>, Flat<GenomeOf<E>>::Element*, std::size_t); \
    template bool refillable<E>(const ArrayFacts&, std::span<const E>);
#define BRENVALD_FLAT_KIND(G) BRENVALD_FLAT_ENTRY(G) BRENVALD_FLAT_ENTRY(Ref<G>)
BRENVALD_FLAT_KIND(Reals)
BRENVALD_FLAT_KIND(AdaptiveReals)
BRENVALD_FLAT_KIND(Integers)
BRENVALD_FLAT_KIND(Order)
BRENVALD_FLAT_KIND(Bits)
#undef BRENVALD_FLAT_KIND
#undef BRENVALD_FLAT_ENTRY

}  // namespace brenvald::assemble::genes
