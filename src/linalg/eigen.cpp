/*
 * Computes the eigenvalues and eigenvectors of a symmetric matrix in two stages that work in place
 * on one copy of it. Householder reflections first reduce the copy to tridiagonal form and are
 * then multiplied out, leaving the diagonal in d, the off-diagonal in e and the transformation in
 * w. Implicit QL steps then drive e to zero while the same plane rotations are applied to w.
 * Because w is kept transposed, a rotation combines two contiguous rows, and row k ends as the
 * eigenvector for value k. The stages must run in this order, since the second reads what the
 * first leaves in d, e and w.
 */
#include "linalg/eigen.hpp"

#include <algorithm>
#include <cmath>

#include "error.hpp"
#include "linalg/wide.hpp"
#include "math.hpp"
#include "parallel.hpp"

namespace brenvald::linalg::eigen {

namespace {

// row[k] -= f e[k] + g d[k] for k in [from, to): the two-sided update of
// one row.
[[gnu::always_inline]] inline void rank_two_body(double* row, const double* e, const double* d,
                                                 double f, double g, std::size_t from,
                                                 std::size_t to) {
    // The two products are added before the one subtraction; subtracting them one after the other
    // would round differently.
    for (std::size_t k = from; k < to; ++k) row[k] = row[k] - (f * e[k] + g * d[k]);
}

// One rotation of rows a and b over columns [from, to).
[[gnu::always_inline]] inline void rotation_body(double* a, double* b, double c, double s,
                                                 std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
        // Both old values are read first, since each new value needs the pair.
        const double x = a[k], y = b[k];
        b[k] = s * x + c * y;
        a[k] = c * x - s * y;
    }
}

}  // namespace

void rank_two(double* row, const double* e, const double* d, double f, double g,
              std::size_t from, std::size_t to, bool wide) {
    either_form<rank_two_body>(wide, row, e, d, f, g, from, to);
}

void rotation(double* a, double* b, double c, double s, std::size_t from, std::size_t to,
              bool wide) {
    either_form<rotation_body>(wide, a, b, c, s, from, to);
}

namespace {

constexpr int MAX_ITERATIONS = 100;

// sqrt(a² + b²) scaled by the larger magnitude, so squares neither overflow nor underflow.
double scaled_hypot(double a, double b) {
    // For 3 and 4, q is 0.75 and the result is 4 * 1.25 = 5. Two zeros return early, as q would be
    // 0 / 0.
    const double x = std::abs(a), y = std::abs(b);
    const double big = x > y ? x : y;
    const double small = x > y ? y : x;
    if (big == 0.0) return 0.0;
    const double q = small / big;
    return big * std::sqrt(q * q + 1.0);
}

// Householder reduction to tridiagonal form, accumulating the transformations in w (transposed:
// the columns of the classic formulation are rows here).
void tridiagonalise(std::vector<double>& w, std::vector<double>& d, std::vector<double>& e,
                    std::size_t n) {
    auto W = [&](std::size_t r, std::size_t c) -> double& { return w[r * n + c]; };
    // d holds the column being reduced. Only the diagonal and the entries with column above row
    // are read from the input; the cells on the other side are overwritten with reflection vectors
    // before they are used.
    for (std::size_t j = 0; j < n; ++j) d[j] = W(j, n - 1);
    for (std::size_t i = n - 1; i > 0; --i) {
        double scale = -0.0;
        for (std::size_t k = 0; k < i; ++k) scale = scale + std::abs(d[k]);
        double h = 0.0;
        // Nothing is left to eliminate in this column, so no reflection is built. h stays 0, and
        // the accumulation below takes that as its sign to skip the step.
        if (scale == 0.0) {
            e[i] = d[i - 1];
            for (std::size_t j = 0; j < i; ++j) {
                d[j] = W(j, i - 1);
                W(j, i) = 0.0;
                W(i, j) = 0.0;
            }
        } else {
            // Dividing by the sum of magnitudes keeps the squares in range. For d = (3, 4), scale
            // is 7 and h is 25/49; g becomes -5/7, so e[i] is -5. The vector is then (3/7, 9/7),
            // and h ends as 45/49, half its squared length.
            for (std::size_t k = 0; k < i; ++k) {
                d[k] = d[k] / scale;
                h = h + d[k] * d[k];
            }
            double f = d[i - 1];
            double g = std::sqrt(h);
            // g takes the sign opposite to f, so f - g adds magnitudes and loses no digits to
            // cancellation.
            if (f > 0.0) g = -g;
            e[i] = scale * g;
            h = h - f * g;
            d[i - 1] = f - g;
            for (std::size_t j = 0; j < i; ++j) e[j] = 0.0;
            // Row j's sum g runs over k in order, and e[k] takes the rows'
            // terms in row order. Four rows go together, each started once
            // the rows before it have passed its column: only independent
            // sums interleave.
            std::size_t j = 0;
            for (; j + 4 <= i; j += 4) {
                double fs[4], gs[4];
                const double* rows[4];
                for (std::size_t r = 0; r < 4; ++r) {
                    const std::size_t jr = j + r;
                    rows[r] = w.data() + jr * n;
                    fs[r] = d[jr];
                    // Row i keeps the reflection vector for the accumulation, because d is
                    // overwritten before this step ends.
                    W(i, jr) = fs[r];
                    // e[jr] is complete only once the earlier rows of the group have added their
                    // terms to it, which the inner loop did in the passes before this one.
                    gs[r] = e[jr] + rows[r][jr] * fs[r];
                    if (r == 3) break;
                    const std::size_t k = jr + 1;
                    for (std::size_t q = 0; q <= r; ++q) {
                        gs[q] = gs[q] + rows[q][k] * d[k];
                        e[k] = e[k] + rows[q][k] * fs[q];
                    }
                }
                double g0 = gs[0], g1 = gs[1], g2 = gs[2], g3 = gs[3];
                const double f0 = fs[0], f1 = fs[1], f2 = fs[2], f3 = fs[3];
                const double *w0 = rows[0], *w1 = rows[1], *w2 = rows[2], *w3 = rows[3];
                for (std::size_t k = j + 4; k < i; ++k) {
                    const double dk = d[k];
                    double ek = e[k];
                    g0 = g0 + w0[k] * dk;
                    ek = ek + w0[k] * f0;
                    g1 = g1 + w1[k] * dk;
                    ek = ek + w1[k] * f1;
                    g2 = g2 + w2[k] * dk;
                    ek = ek + w2[k] * f2;
                    g3 = g3 + w3[k] * dk;
                    ek = ek + w3[k] * f3;
                    e[k] = ek;
                }
                e[j] = g0;
                e[j + 1] = g1;
                e[j + 2] = g2;
                e[j + 3] = g3;
            }
            // Takes the rows left over from the groups of four: with i = 6, rows 0 to 3 go
            // together and rows 4 and 5 singly.
            for (; j < i; ++j) {
                f = d[j];
                W(i, j) = f;
                g = e[j] + W(j, j) * f;
                for (std::size_t k = j + 1; k < i; ++k) {
                    g = g + W(j, k) * d[k];
                    e[k] = e[k] + W(j, k) * f;
                }
                e[j] = g;
            }
            f = 0.0;
            for (std::size_t j = 0; j < i; ++j) {
                e[j] = e[j] / h;
                f = f + e[j] * d[j];
            }
            // With u the vector in d and p = A·u / h in e, this is p·u / 2h. Taking that multiple
            // of u off e turns the two-sided reflection into the single update A - u·eᵀ - e·uᵀ.
            const double hh = f / (h + h);
            for (std::size_t j = 0; j < i; ++j) e[j] = e[j] - hh * d[j];
            const bool wide = math::cpu_has_avx2();
            // Rows must go in ascending order. Row j reads d from index j on, and d[j] is then
            // replaced by the updated entry of column i - 1, the start of the next column to
            // reduce.
            for (std::size_t j = 0; j < i; ++j) {
                f = d[j];
                g = e[j];
                rank_two(w.data() + j * n, e.data(), d.data(), f, g, j, i, wide);
                d[j] = W(j, i - 1);
                W(j, i) = 0.0;
            }
        }
        d[i] = h;
    }
    // Multiplies the reflections out, growing the finished leading block by one row and column a
    // step. The tridiagonal diagonal entry is parked in the last column, which these updates do
    // not reach, because its own cell must become 1.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        W(i, n - 1) = W(i, i);
        W(i, i) = 1.0;
        const double h = d[i + 1];
        if (h != 0.0) {
            // d becomes the vector divided by h, so each row loses its product with the vector
            // times d. Overwriting d up to i is harmless: the later steps take their h from higher
            // indices.
            for (std::size_t k = 0; k <= i; ++k) d[k] = W(i + 1, k) / h;
            // Each row j reads row i + 1 and d, which no row changes: the
            // rows are independent, and long runs of them go to the pool.
            // Four rows at a time only interleave their independent sums.
            auto rows = [&](std::size_t from, std::size_t to) {
                const double* v = w.data() + (i + 1) * n;
                std::size_t j = from;
                for (; j + 4 <= to; j += 4) {
                    double* w0 = w.data() + j * n;
                    double* w1 = w0 + n;
                    double* w2 = w1 + n;
                    double* w3 = w2 + n;
                    // Negative zero is the exact identity of addition, so a sum made up of
                    // negative zeros keeps its sign.
                    double g0 = -0.0, g1 = -0.0, g2 = -0.0, g3 = -0.0;
                    for (std::size_t k = 0; k <= i; ++k) {
                        g0 = g0 + v[k] * w0[k];
                        g1 = g1 + v[k] * w1[k];
                        g2 = g2 + v[k] * w2[k];
                        g3 = g3 + v[k] * w3[k];
                    }
                    for (std::size_t k = 0; k <= i; ++k) {
                        w0[k] = w0[k] - g0 * d[k];
                        w1[k] = w1[k] - g1 * d[k];
                        w2[k] = w2[k] - g2 * d[k];
                        w3[k] = w3[k] - g3 * d[k];
                    }
                }
                for (; j < to; ++j) {
                    double* wj = w.data() + j * n;
                    double g = -0.0;
                    for (std::size_t k = 0; k <= i; ++k) g = g + v[k] * wj[k];
                    for (std::size_t k = 0; k <= i; ++k) wj[k] = wj[k] - g * d[k];
                }
            };
            // The pool is used from i + 1 = 256 upwards, where the block reaches 65536 values.
            if ((i + 1) * (i + 1) >= (std::size_t{1} << 16)) {
                parallel::for_each_range(i + 1, 16, rows);
            } else {
                rows(0, i + 1);
            }
        }
        // The vector has been used; clearing it leaves the row ready to join the block as a row of
        // the identity.
        for (std::size_t k = 0; k <= i; ++k) W(i + 1, k) = 0.0;
    }
    // Collects the parked diagonal into d and turns the last column into that of the identity,
    // apart from the corner set just below.
    for (std::size_t j = 0; j < n; ++j) {
        d[j] = W(j, n - 1);
        W(j, n - 1) = 0.0;
    }
    W(n - 1, n - 1) = 1.0;
    e[0] = 0.0;
}

// The rotations of one QL step, i = m - 1 down to l, each of rows i and i + 1
// of w. Every column goes through the same products in the same order
// whichever column comes first, so long steps share the columns out over
// the pool.
void rotate(std::vector<double>& w, std::size_t n, std::size_t l, std::size_t m,
            const std::vector<double>& cs, const std::vector<double>& sn) {
    const bool wide = math::cpu_has_avx2();
    auto columns = [&](std::size_t from, std::size_t to) {
        // The decrement sits in the condition so that the unsigned index can stop at l = 0. The
        // order matters: the rotation at i changes row i, which the one at i - 1 then reads.
        for (std::size_t i = m; i-- > l;) {
            double* wi = w.data() + i * n;
            rotation(wi, wi + n, cs[i], sn[i], from, to, wide);
        }
    };
    constexpr std::size_t block = 64;
    if ((m - l) * n >= (std::size_t{1} << 17) && n >= 4 * block) {
        // Blocks of 64 columns do not overlap, so no two tasks write the same value. For n = 1000
        // there are 16 blocks, and the last is cut to columns 960 to 999.
        parallel::for_each_range((n + block - 1) / block, 1, [&](std::size_t b0, std::size_t b1) {
            columns(b0 * block, std::min(n, b1 * block));
        });
    } else {
        columns(0, n);
    }
}

// QL with implicit shifts on the tridiagonal (d, e), rotating the rows of w.
std::expected<void, NoConvergence> diagonalise(std::vector<double>& w, std::vector<double>& d,
                                               std::vector<double>& e, std::size_t n) {
    std::vector<double> cs(n), sn(n);
    // Moves the off-diagonal down one place, so that e[i] couples i and i + 1; the last entry has
    // no partner and is zero.
    for (std::size_t i = 1; i < n; ++i) e[i - 1] = e[i];
    e[n - 1] = 0.0;
    // f totals the shifts taken off the entries of d not yet finished. It carries over from one l
    // to the next and is added back as each value settles.
    double f = 0.0;
    double tst1 = 0.0;
    const double ulp = 0x1p-52;
    for (std::size_t l = 0; l < n; ++l) {
        const double size = std::abs(e[l]) + std::abs(d[l]);
        // The tolerance follows the largest magnitude met so far and never shrinks, so a small
        // entry late in the matrix is judged against the scale of the whole.
        if (size > tst1) tst1 = size;
        const double eps = tst1 * ulp;
        // Looks for the first negligible off-diagonal entry from l on; m == l means d[l] is
        // already separate. The negated test treats NaN as not negligible, and NaN also fails the
        // settled test below, so it ends in NoConvergence.
        std::size_t m = l;
        while (m < n - 1 && !(std::abs(e[m]) <= eps)) ++m;
        if (m > l) {
            bool settled = false;
            for (int iter = 0; iter < MAX_ITERATIONS && !settled; ++iter) {
                double g = d[l];
                // Takes the shift from the leading 2 by 2 block. For d = (2, 2) and e = 1, p is 0
                // and r is 1, so both entries become 1 and f rises by 1. The sweep then gives d =
                // (0, 2), and adding f back yields the eigenvalues 1 and 3.
                double p = (d[l + 1] - g) / (e[l] + e[l]);
                const double t = std::abs(p);
                double r;
                // Squaring a large t could overflow, so its reciprocal is squared instead: for t =
                // 1e200 the square vanishes and r is t.
                if (t > 1.0) {
                    const double q = 1.0 / t;
                    r = t * std::sqrt(q * q + 1.0);
                } else {
                    r = std::sqrt(t * t + 1.0);
                }
                // r takes the sign of p, so p + r cannot cancel to zero before the division.
                if (p < 0.0) r = -r;
                d[l] = e[l] / (p + r);
                d[l + 1] = e[l] * (p + r);
                const double dl1 = d[l + 1];
                double h = g - d[l];
                // Starts at l + 2 because the two entries set above already include the shift.
                for (std::size_t i = l + 2; i < n; ++i) d[i] = d[i] - h;
                f = f + h;

                p = d[m];
                double c = 1.0, c2 = 1.0, c3 = 1.0;
                // Saved before the sweep, whose last pass overwrites e[l + 1]; dl1 is kept above
                // for the same reason.
                const double el1 = e[l + 1];
                double s = 0.0, s2 = 0.0;
                for (std::size_t i = m; i-- > l;) {
                    c3 = c2;
                    c2 = c;
                    s2 = s;
                    g = c * e[i];
                    h = c * p;
                    r = scaled_hypot(p, e[i]);
                    // Uses s from the previous pass, so it must precede the new s. In the first
                    // pass s is 0, which clears e[m].
                    e[i + 1] = s * r;
                    s = e[i] / r;
                    c = p / r;
                    p = c * d[i] - s * g;
                    d[i + 1] = h + s * (c * g + s * d[i]);
                    // The rotations are only recorded here and applied to w together after the
                    // sweep, which lets rotate divide the work by columns.
                    cs[i] = c;
                    sn[i] = s;
                }
                rotate(w, n, l, m, cs, sn);
                p = -s * s2 * c3 * el1 * e[l] / dl1;
                e[l] = s * p;
                d[l] = c * p;
                settled = std::abs(e[l]) <= eps;
            }
            // Values held after a stalled iteration are no eigenvalues: say so.
            if (!settled) return std::unexpected(NoConvergence{l});
        }
        d[l] = d[l] + f;
        e[l] = 0.0;
    }
    return {};
}

}  // namespace

std::expected<Decomposition, NoConvergence> eigen_transposed(std::span<const double> matrix,
                                                             std::size_t n) {
    // An empty matrix returns here, before the size check divides by n and the reduction starts
    // from n - 1.
    if (n == 0) return Decomposition{};
    expect(matrix.size() / n >= n, "eigen_transposed: matrix slice is shorter than n*n");
    Decomposition out;
    out.vectors.assign(matrix.begin(), matrix.end());
    // The values stay in the order in which the iteration leaves them; nothing sorts them.
    out.values.assign(n, 0.0);
    std::vector<double> e(n, 0.0);
    tridiagonalise(out.vectors, out.values, e, n);
    if (auto r = diagonalise(out.vectors, out.values, e, n); !r) return std::unexpected(r.error());
    return out;
}

// Reads column by column: 1 2 3 4 5 6 with c = 3 becomes 1 4 2 5 3 6. The output is cleared first,
// so matrix must not view the storage of out.
void transpose_into(std::span<const double> matrix, std::size_t c, std::vector<double>& out) {
    out.clear();
    for (std::size_t j = 0; j < c; ++j)
        for (std::size_t i = j; i < matrix.size(); i += c) out.push_back(matrix[i]);
}

}  // namespace brenvald::linalg::eigen
