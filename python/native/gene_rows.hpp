#pragma once
// Gene matrices: the rows of a float64 matrix checked against a problem and
// turned into genomes, the single-genome length check, and the reverse step
// that lays genomes out as rows. The matrix is read in place through its
// strides, element by element and bytewise (it may be unaligned).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assemble/built.hpp"
#include "genome/binary.hpp"
#include "genome/integer.hpp"
#include "genome/real.hpp"

namespace brenvald::assemble::problems {

// A read-only 2-D float64 matrix: element (r, c) is the 8 bytes at
// data + 8 * (r * row_stride + c * column_stride).
struct MatrixView {
    const unsigned char* data = nullptr;
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::int64_t row_stride = 0;     // in bytes
    std::int64_t column_stride = 0;  // in bytes

    double at(std::size_t r, std::size_t c) const;
};

template <class T>
using Checked = Built<T>;

// The rows as real genomes, one after another in one buffer (row r at
// r * genes); "{} takes genomes of {} genes, not {}" on another column count.
Checked<std::vector<double>> rows(std::string_view name, std::size_t genes, const MatrixView& m);
// The rows as bit strings; each cell 0 or 1 (-0.0 is 0).
Checked<std::vector<brenvald::genome::binary::Bits>> bit_rows(std::string_view name,
                                                              std::size_t bits,
                                                              const MatrixView& m);
// One genome's values as a bit string of `bits` bits: the values checked
// first (as `bit_rows` checks a cell), then the length.
Checked<brenvald::genome::binary::Bits> bit_string(std::string_view name, std::size_t bits,
                                                   std::span<const double> genome);
// The rows as integer genomes; each cell a whole number (see `whole`).
Checked<std::vector<brenvald::genome::integer::Integers>> integer_rows(std::string_view name,
                                                                       std::size_t genes,
                                                                       const MatrixView& m);
// x as a signed 64-bit integer when it is whole and -2^63 <= x < 2^63.
Checked<std::int64_t> whole(std::string_view name, double x);
// Equal lengths pass.
Checked<void> check_length(std::string_view name, std::size_t expected, std::size_t got);
// The all-zero real genome of n genes.
std::vector<double> zeros(std::size_t n);

// The genomes' values in order, for an array of (genomes, length).
std::vector<double> flatten(std::span<const brenvald::genome::real::Reals> genomes);
std::vector<std::int64_t> flatten(std::span<const brenvald::genome::integer::Integers> genomes);

}  // namespace brenvald::assemble::problems
