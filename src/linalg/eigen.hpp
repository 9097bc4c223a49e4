#pragma once
// Eigen-decomposition of a real symmetric matrix (Householder tridiagonalisation, then QL with
// implicit shifts), on transposed storage so the eigenvectors come out as rows.
#include <cstddef>
#include <expected>
#include <span>
#include <vector>

namespace brenvald::linalg::eigen {

struct Decomposition {
    std::vector<double> values;   // n eigenvalues, unsorted
    std::vector<double> vectors;  // n·n, row i is the unit eigenvector of values[i]
};

// The QL iteration did not settle eigenvalue `index` within its iteration limit.
struct NoConvergence {
    std::size_t index;
    bool operator==(const NoConvergence&) const = default;
};

// Reads only the upper triangle (i <= j) of the row-major n × n matrix.
std::expected<Decomposition, NoConvergence> eigen_transposed(std::span<const double> matrix,
                                                             std::size_t n);

// The decomposition's vector steps, elementwise: row[k] -= f e[k] + g d[k],
// and the rotation (a[k], b[k]) <- (c a[k] - s b[k], s a[k] + c b[k]), for k
// in [from, to); `wide` (only where math::cpu_has_avx2()) gives the same bits.
void rank_two(double* row, const double* e, const double* d, double f, double g,
              std::size_t from, std::size_t to, bool wide);
void rotation(double* a, double* b, double c, double s, std::size_t from, std::size_t to,
              bool wide);

// Clears `out`, then appends the columns of the row-major matrix with c columns one after another
// (for a square matrix: its transpose). The capacity of `out` is reused.
void transpose_into(std::span<const double> matrix, std::size_t c, std::vector<double>& out);

}  // namespace brenvald::linalg::eigen
