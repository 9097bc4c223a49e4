/*
 * Solves systems in place by forward substitution through L, then back substitution through Lᵀ,
 * for one right-hand side or a row-major block of them. Both passes read L along its rows, and
 * nothing above its diagonal is read. The block solver repeats the single solver's operations per
 * column in the same order.
 */
#include "linalg/triangular.hpp"

#include "error.hpp"

namespace brenvald::linalg::triangular {

namespace {

void check_factor(std::size_t size, std::size_t n) {
    // Dividing avoids overflow in n*n: for n = 3, size 8 gives 2 and fails, 9 gives 3 and passes.
    expect(n == 0 || size / n >= n, "triangular solve: factor slice is shorter than n*n");
}

}  // namespace

void cholesky_solve(std::span<const double> l, std::size_t n, std::span<double> b) {
    check_factor(l.size(), n);
    expect(b.size() >= n, "cholesky_solve: right-hand side is shorter than n");
    for (std::size_t i = 0; i < n; ++i) {
        const double* row = l.data() + i * n;
        double x = b[i];
        for (std::size_t j = 0; j < i; ++j) x = x - row[j] * b[j];
        b[i] = x / row[i];
    }
    // b now holds y with L·y = b, the right-hand side of the second pass.
    solve_lower_transposed(l, n, b);
}

void cholesky_solve_multi(std::span<const double> l, std::size_t n, std::span<double> b,
                          std::size_t m) {
    // Must precede the size check, which divides by m.
    if (n == 0 || m == 0) return;
    check_factor(l.size(), n);
    expect(b.size() / m >= n, "cholesky_solve_multi: right-hand sides are shorter than n*m");
    double* base = b.data();
    for (std::size_t i = 0; i < n; ++i) {
        const double* lrow = l.data() + i * n;
        double* bi = base + i * m;
        for (std::size_t j = 0; j < i; ++j) {
            const double* bj = base + j * m;
            const double lij = lrow[j];
            for (std::size_t c = 0; c < m; ++c) bi[c] = bi[c] - bj[c] * lij;
        }
        const double d = lrow[i];
        for (std::size_t c = 0; c < m; ++c) bi[c] = bi[c] / d;
    }
    for (std::size_t i = n; i-- > 0;) {
        const double* lrow = l.data() + i * n;
        double* bi = base + i * m;
        const double d = lrow[i];
        for (std::size_t c = 0; c < m; ++c) bi[c] = bi[c] / d;
        for (std::size_t j = 0; j < i; ++j) {
            double* bj = base + j * m;
            const double lij = lrow[j];
            for (std::size_t c = 0; c < m; ++c) bj[c] = bj[c] - lij * bi[c];
        }
    }
}

void solve_lower_transposed(std::span<const double> l, std::size_t n, std::span<double> b) {
    if (n == 0) return;
    check_factor(l.size(), n);
    expect(b.size() >= n, "solve_lower_transposed: right-hand side is shorter than n");
    // Row i of L is column i of Lᵀ, so each solved x is subtracted from the earlier entries at
    // once. With rows (2, 0), (1, 3) and b = (4, 6): x1 = 2, b0 = 4 - 1·2 = 2, x0 = 1.
    for (std::size_t i = n; i-- > 0;) {
        const double* row = l.data() + i * n;
        const double x = b[i] / row[i];
        b[i] = x;
        for (std::size_t j = 0; j < i; ++j) b[j] = b[j] - row[j] * x;
    }
}

}  // namespace brenvald::linalg::triangular
