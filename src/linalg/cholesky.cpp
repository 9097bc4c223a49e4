#include "linalg/cholesky.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "error.hpp"
#include "linalg/blas.hpp"

namespace brenvald::linalg::cholesky {

namespace {

constexpr std::size_t BLOCK = 128;          // unblocked up to this order, block width above it
constexpr std::size_t MAX_DIAGONAL = 256;   // widest block factor_diagonal takes
constexpr std::size_t PARALLEL_ROWS = 256;  // rows below a block that make the pool worth it
constexpr std::size_t SOLVE_ROWS = 8;       // rows per panel-solve chunk
constexpr std::size_t UPDATE_ROWS = 32;     // rows per trailing-update chunk (a multiple of 4)

bool stopped(const Cancel* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// Positive normal or subnormal; zero, negatives, infinities and NaN fail.
bool usable_pivot(double p) { return p > 0.0 && p <= std::numeric_limits<double>::max(); }

void check_matrix(std::size_t size, std::size_t n) {
    expect(n == 0 || size / n >= n, "cholesky: matrix slice is shorter than n*n");
}

void zero_upper(double* a, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) std::fill(a + i * n + i + 1, a + (i + 1) * n, 0.0);
}

std::size_t ceil4(std::size_t v) { return (v + 3) / 4 * 4; }

Factored factor_block(double* a, std::size_t n, std::size_t start, std::size_t end) {
    double col[MAX_DIAGONAL];
    for (std::size_t k = start; k < end; ++k) {
        const double p = a[k * n + k];
        if (!usable_pivot(p)) return std::unexpected(NotPositiveDefinite{k});
        const double lkk = std::sqrt(p);
        a[k * n + k] = lkk;
        for (std::size_t r = k + 1; r < end; ++r) {
            const double v = a[r * n + k] / lkk;
            a[r * n + k] = v;
            col[r - start] = v;
        }
        for (std::size_t r = k + 1; r < end; ++r) {
            double* row = a + r * n;
            const double lr = col[r - start];
            for (std::size_t c = k + 1; c <= r; ++c) row[c] = row[c] - col[c - start] * lr;
        }
    }
    return {};
}

// Chunks in order on this thread when few rows remain, else on the pool; each chunk's arithmetic
// is the same either way.
void run_chunks(std::span<double> rows, std::size_t chunk_len, bool parallel, const ChunkFn& f) {
    if (parallel) {
        for_each_chunk(rows, chunk_len, f);
        return;
    }
    for (std::size_t i = 0, first = 0; first < rows.size(); ++i, first += chunk_len)
        f(i, rows.subspan(first, std::min(chunk_len, rows.size() - first)));
}

Factored blocked(std::span<double> matrix, std::size_t n, const Cancel* cancel) {
    double* a = matrix.data();
    // work[i][j] = L[s + j][s + i] for i <= j: the diagonal factor transposed, row stride BLOCK.
    std::vector<double> work(BLOCK * BLOCK, 0.0);
    // Panel rows below the block in groups of 4, the group's four values of each column adjacent.
    std::vector<double> panel(ceil4(n) * BLOCK);
    for (std::size_t s = 0;;) {
        // A block's updates take long on a large matrix: a cancel is seen
        // between blocks and between the chunks of each.
        if (stopped(cancel)) return std::unexpected(NotPositiveDefinite{s});
        const std::size_t h = std::min(s + BLOCK, n);
        const std::size_t w = h - s;
        if (auto f = factor_block(a, n, s, h); !f) return f;
        if (h == n) {
            zero_upper(a, n);
            return {};
        }
        for (std::size_t i = 0; i < w; ++i)
            for (std::size_t j = i; j < w; ++j) work[i * BLOCK + j] = a[(s + j) * n + s + i];

        const std::size_t below = n - h;
        const bool parallel = below >= PARALLEL_ROWS;
        const std::span<double> rows = matrix.subspan(h * n, below * n);

        run_chunks(rows, SOLVE_ROWS * n, parallel, [&](std::size_t, std::span<double> chunk) {
            if (stopped(cancel)) return;
            for (std::size_t q = 0; q < chunk.size() / n; ++q) {
                double* x = chunk.data() + q * n + s;
                for (std::size_t e = 0; e < w; ++e) {
                    const double* we = work.data() + e * BLOCK;
                    const double v = x[e] / we[e];
                    x[e] = v;
                    for (std::size_t j = e + 1; j < w; ++j) x[j] = x[j] - we[j] * v;
                }
            }
        });

        const std::size_t groups = ceil4(below) / 4;
        for (std::size_t g = 0; g < groups; ++g) {
            double* dst = panel.data() + g * w * 4;
            for (std::size_t t = 0; t < 4; ++t) {
                const std::size_t r = h + 4 * g + t;
                for (std::size_t e = 0; e < w; ++e) dst[e * 4 + t] = r < n ? a[r * n + s + e] : 0.0;
            }
        }

        // The packed panel already holds each chunk's own rows in tile order, so the chunks read
        // both operands of every tile from it.
        run_chunks(rows, UPDATE_ROWS * n, parallel, [&](std::size_t ci, std::span<double> chunk) {
            if (stopped(cancel)) return;
            const std::size_t r0 = h + ci * UPDATE_ROWS;
            const std::size_t nrows = chunk.size() / n;
            for (std::size_t lg = 0; lg * 4 < nrows; ++lg) {
                const std::size_t first_row = r0 + 4 * lg;
                const std::size_t last_row = std::min(first_row + 3, n - 1);
                const double* pr = panel.data() + (first_row - h) / 4 * w * 4;
                for (std::size_t c0 = h; c0 <= last_row; c0 += 4) {
                    const double* pc = panel.data() + (c0 - h) / 4 * w * 4;
                    double acc[4][4];
                    for (std::size_t t = 0; t < 4; ++t)
                        for (std::size_t u = 0; u < 4; ++u) {
                            const std::size_t r = first_row + t, c = c0 + u;
                            acc[t][u] = r < n && c < n ? chunk[(r - r0) * n + c] : 0.0;
                        }
                    for (std::size_t e = 0; e < w; ++e) {
                        const double* lr = pr + e * 4;
                        const double* lc = pc + e * 4;
                        for (std::size_t t = 0; t < 4; ++t)
                            for (std::size_t u = 0; u < 4; ++u)
                                acc[t][u] = acc[t][u] - lr[t] * lc[u];
                    }
                    for (std::size_t t = 0; t < 4; ++t)
                        for (std::size_t u = 0; u < 4; ++u) {
                            const std::size_t r = first_row + t, c = c0 + u;
                            if (r < n && c < n) chunk[(r - r0) * n + c] = acc[t][u];
                        }
                }
            }
        });
        s = h;
    }
}

}  // namespace

Factored factor_diagonal(std::span<double> matrix, std::size_t n, std::size_t start,
                         std::size_t end) {
    check_matrix(matrix.size(), n);
    expect(start <= end && end <= n, "factor_diagonal: block lies outside the matrix");
    expect(end - start <= MAX_DIAGONAL, "factor_diagonal: block is wider than 256");
    return factor_block(matrix.data(), n, start, end);
}

Factored cholesky(std::span<double> matrix, std::size_t n, const Cancel* cancel) {
    check_matrix(matrix.size(), n);
    if (n > BLOCK) return blocked(matrix, n, cancel);
    if (auto f = factor_block(matrix.data(), n, 0, n); !f) return f;
    zero_upper(matrix.data(), n);
    return {};
}

std::expected<double, NotPositiveDefinite> cholesky_with_jitter(std::span<const double> source,
                                                                std::size_t n,
                                                                std::span<double> target,
                                                                double initial, double maximum,
                                                                const Cancel* cancel) {
    expect(target.size() == source.size(),
           "cholesky_with_jitter: target and source differ in length");
    if (n == 0) {
        std::copy(source.begin(), source.end(), target.begin());
        return 0.0;
    }
    check_matrix(source.size(), n);
    double jitter = 0.0;
    for (;;) {
        std::copy(source.begin(), source.end(), target.begin());
        for (std::size_t i = 0; i < n; ++i) target[i * (n + 1)] = target[i * (n + 1)] + jitter;
        auto f = cholesky(target, n, cancel);
        if (f) return jitter;
        if (stopped(cancel)) return std::unexpected(f.error());
        const double next = jitter == 0.0 ? initial : jitter * 10.0;
        // An infinite jitter ends the retries too: with an infinite maximum the products would
        // otherwise saturate at +inf and never pass it.
        if (!(next > 0.0) || !(next <= maximum) || !std::isfinite(next))
            return std::unexpected(f.error());
        jitter = next;
    }
}

}  // namespace brenvald::linalg::cholesky
