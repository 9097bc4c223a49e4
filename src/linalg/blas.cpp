/*
 * Splits row data into chunks for parallel work and multiplies a matrix by a vector; gemv tells
 * row_sums how to find a row, form a term and store a sum, without using for_each_chunk.
 */
#include "linalg/blas.hpp"

#include <algorithm>

#include "error.hpp"
#include "linalg/row_sums.hpp"
#include "parallel.hpp"

namespace brenvald::linalg {

void for_each_chunk(std::span<double> data, std::size_t chunk_len, const ChunkFn& f) {
    expect(chunk_len > 0, "for_each_chunk: chunk length is zero");
    // Rounds the division up: 10 values in chunks of 4 make 2 + 1 = 3 chunks, the last holding 2.
    // Empty data makes none.
    const std::size_t count = data.size() / chunk_len + (data.size() % chunk_len != 0);
    parallel::for_each_range(count, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t first = i * chunk_len;
            f(i, data.subspan(first, std::min(chunk_len, data.size() - first)));
        }
    });
}

namespace blas {

void gemv(std::size_t c, std::span<const double> a, std::span<const double> x,
          std::span<double> y) {
    // Must come first, because the row count below is a division by c.
    if (c == 0) {
        std::fill(y.begin(), y.end(), 0.0);
        return;
    }
    const std::size_t r = a.size() / c;
    expect(x.size() >= c, "gemv: x is shorter than the column count");
    expect(y.size() >= r, "gemv: y is shorter than the row count");
    const double* p = a.data();
    row_sums(
        r, c, [&](std::size_t i) { return p + i * c; },
        [&](const double* row, std::size_t j) { return row[j] * x[j]; },
        [&](std::size_t i, double s) { y[i] = s; });
}

}  // namespace blas

}  // namespace brenvald::linalg
