#pragma once
// Solves with a Cholesky factor L (lower triangular, row-major, order n).
#include <cstddef>
#include <span>

namespace brenvald::linalg::triangular {

// b becomes x with L·Lᵀ·x = b.
void cholesky_solve(std::span<const double> l, std::size_t n, std::span<double> b);

// Every column of the n × m row-major block B becomes the solution of its system, with the same
// bits as cholesky_solve on that column.
void cholesky_solve_multi(std::span<const double> l, std::size_t n, std::span<double> b,
                          std::size_t m);

// b becomes x with Lᵀ·x = b.
void solve_lower_transposed(std::span<const double> l, std::size_t n, std::span<double> b);

}  // namespace brenvald::linalg::triangular
