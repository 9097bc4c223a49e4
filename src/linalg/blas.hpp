#pragma once
// Dense kernels shared by the factorisations: a matrix-vector product and the
// chunked parallel loop over rows.
#include <cstddef>
#include <functional>
#include <span>

namespace brenvald::linalg {

using ChunkFn = std::function<void(std::size_t, std::span<double>)>;

// Calls f(index, chunk) for the consecutive chunks of `data` of `chunk_len` values (the last one
// may be shorter) as a parallel for-each on the thread pool. Chunks are disjoint, so the callback
// may write its own chunk freely.
void for_each_chunk(std::span<double> data, std::size_t chunk_len, const ChunkFn& f);

namespace blas {

// y = A·x for the row-major matrix A with c columns and A.size() / c rows. Every y[i] is summed
// from the first column to the last, starting at +0. With c = 0 every element of y becomes 0.
void gemv(std::size_t c, std::span<const double> a, std::span<const double> x, std::span<double> y);

}  // namespace blas

}  // namespace brenvald::linalg
