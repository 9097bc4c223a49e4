#pragma once
// Cholesky factorisation A = L·Lᵀ of a symmetric positive-definite matrix of order n, stored
// row-major in a slice of at least n·n values. Only the lower triangle is read; on success the
// slice holds L with zeros above the diagonal. The bits do not depend on the block structure or
// on the number of threads.
#include <atomic>
#include <cstddef>
#include <expected>
#include <span>

namespace brenvald::linalg::cholesky {

// The first pivot that was not a positive finite number.
struct NotPositiveDefinite {
    std::size_t pivot;
    bool operator==(const NotPositiveDefinite&) const = default;
};

using Factored = std::expected<void, NotPositiveDefinite>;

// Raised from another thread, it ends a factorisation soon, as failed at the pivot it reached;
// the caller, who raised it, drops the result.
using Cancel = std::atomic<bool>;

// Factors in place. On failure the matrix is partly overwritten and is no factor.
Factored cholesky(std::span<double> matrix, std::size_t n, const Cancel* cancel = nullptr);

// Factors source + j·I into target (same length as source) for j = 0, initial, initial·10, ...
// while j stays positive, finite and at most `maximum`. Returns the jitter that succeeded, or the
// failing pivot of the last attempt (target then holds that attempt's partial work). A raised
// cancel flag ends the attempts.
std::expected<double, NotPositiveDefinite> cholesky_with_jitter(std::span<const double> source,
                                                                std::size_t n,
                                                                std::span<double> target,
                                                                double initial, double maximum,
                                                                const Cancel* cancel = nullptr);

// Factors the diagonal block of rows and columns start..end in place, assuming the updates of all
// earlier columns are applied. Needs end - start <= 256.
Factored factor_diagonal(std::span<double> matrix, std::size_t n, std::size_t start,
                         std::size_t end);

}  // namespace brenvald::linalg::cholesky
