/*
 * Keeps recent step and gradient-change pairs and uses them as a compact quadratic model, B = θI −
 * W·M·Wᵀ with W = [Y, θS], to find the next point inside the box. Memory stores the pairs in a
 * ring of slots, while the products SᵀY, SᵀS and YᵀY are indexed by age, oldest first. The
 * Workspace steps run in order, factor_middle, cauchy_point, subspace_step, because each reads
 * buffers left by the ones before: factor_, then c_ and at_bound_. Changing the pairs makes all of
 * these out of date.
 */
#include "methods/lbfgsb/model.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

#include "error.hpp"
#include "linalg/blas.hpp"
#include "linalg/cholesky.hpp"
#include "linalg/triangular.hpp"

namespace brenvald::algorithm::lbfgsb::model {

namespace {

// Relative floor for the curvature along the Cauchy path, the spacing of doubles at 1.
constexpr double EPS = 2.220446049250313e-16;

double dot(std::span<const double> a, std::span<const double> b, std::size_t len) {
    double s = 0.0;
    for (std::size_t i = 0; i < len; ++i) s = s + a[i] * b[i];
    return s;
}

// NaN passes through, so non-finite values reach the driver's descent test.
double clamp(double v, double lo, double hi) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

// Gives the larger value, or the other one when one is NaN; the result is NaN only when both are.
double max_skip_nan(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b > a ? b : a;
}

// Forward substitution with a lower factor of order k, then the transposed
// solve: b becomes (L·Lᵀ)⁻¹·b.
void solve_factored(std::span<const double> l, std::size_t k, std::span<double> b) {
    for (std::size_t i = 0; i < k; ++i) {
        double e = b[i];
        for (std::size_t j = 0; j < i; ++j) e = e - l[i * k + j] * b[j];
        b[i] = e / l[i * k + i];
    }
    linalg::triangular::solve_lower_transposed(l, k, b);
}

// Earlier breakpoints first; equal times by gene index.
bool later(const std::pair<double, std::size_t>& a, const std::pair<double, std::size_t>& b) {
    // The standard heap keeps its greatest element in front, so ranking later breakpoints lower
    // brings the earliest there. Of (2.0, 4) and (2.0, 1), gene 1 comes out first, which keeps the
    // walk deterministic on ties.
    return a.first > b.first || (a.first == b.first && a.second > b.second);
}

}  // namespace

Memory Memory::make(std::size_t n, std::size_t m) {
    // Slots are taken modulo the capacity, so zero cannot be allowed; zero genes can.
    expect(m >= 1, "Memory: capacity must be at least 1");
    Memory out;
    out.n_ = n;
    out.m_ = m;
    out.s_.assign(n * m, 0.0);
    out.y_.assign(n * m, 0.0);
    out.sty_.assign(m * m, 0.0);
    out.sts_.assign(m * m, 0.0);
    out.yty_.assign(m * m, 0.0);
    out.s_genes_.assign(n * m, 0.0);
    out.y_genes_.assign(n * m, 0.0);
    return out;
}

// Rebuilds the gene-major copies from the slot-major rings. Gene i of slot b sits at b·n + i in s_
// and at i·m + b in s_genes_: with n = 3 and m = 2, gene 1 of slot 1 goes from index 4 to 3. Code
// that fills s_ or y_ directly must call this, or the products are taken from old values.
void Memory::transpose() {
    s_genes_.assign(n_ * m_, 0.0);
    y_genes_.assign(n_ * m_, 0.0);
    for (std::size_t b = 0; b < m_; ++b) {
        for (std::size_t i = 0; i < n_; ++i) {
            s_genes_[i * m_ + b] = s_[b * n_ + i];
            y_genes_[i * m_ + b] = y_[b * n_ + i];
        }
    }
}

namespace {

// acc[v][b] = ring b · x_v over the genes in order, for every slot b of a
// ring of M slots held gene-major; M fixed so the sums stay in registers.
template <std::size_t M, std::size_t V>
void slot_sums(std::size_t n, const std::array<const double*, V>& rings,
               const std::array<const double*, V>& xs, double (&acc)[V][M]) {
    for (std::size_t v = 0; v < V; ++v) {
        for (std::size_t b = 0; b < M; ++b) acc[v][b] = 0.0;
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t v = 0; v < V; ++v) {
            const double x = xs[v][i];
            const double* r = rings[v] + i * M;
            for (std::size_t b = 0; b < M; ++b) acc[v][b] = acc[v][b] + r[b] * x;
        }
    }
}

}  // namespace

// Multiplies V rings by V vectors in one walk over the genes and writes each result by age, oldest
// pair first. The fixed-width kernels sum every slot of the ring, filled or not, and only the
// count_ filled ones are copied out.
template <std::size_t V>
void Memory::rows_times(const std::array<const double*, V>& rings,
                        const std::array<const double*, V>& xs,
                        const std::array<double*, V>& out) const {
    auto spread = [&](auto width) {
        constexpr std::size_t M = decltype(width)::value;
        double acc[V][M];
        slot_sums<M, V>(n_, rings, xs, acc);
        for (std::size_t v = 0; v < V; ++v) {
            for (std::size_t j = 0; j < count_; ++j) out[v][j] = acc[v][slot(j)];
        }
    };
    switch (m_) {
        case 1: return spread(std::integral_constant<std::size_t, 1>{});
        case 2: return spread(std::integral_constant<std::size_t, 2>{});
        case 3: return spread(std::integral_constant<std::size_t, 3>{});
        case 4: return spread(std::integral_constant<std::size_t, 4>{});
        case 5: return spread(std::integral_constant<std::size_t, 5>{});
        case 6: return spread(std::integral_constant<std::size_t, 6>{});
        case 7: return spread(std::integral_constant<std::size_t, 7>{});
        case 8: return spread(std::integral_constant<std::size_t, 8>{});
        case 9: return spread(std::integral_constant<std::size_t, 9>{});
        case 10: return spread(std::integral_constant<std::size_t, 10>{});
        case 11: return spread(std::integral_constant<std::size_t, 11>{});
        case 12: return spread(std::integral_constant<std::size_t, 12>{});
        default: break;
    }
    // Longer memories: row by row, each in one pass.
    for (std::size_t v = 0; v < V; ++v) {
        // Here the gene-major pointer only tells which ring is meant; the sums read the slot-major
        // one.
        const bool of_s = rings[v] == s_genes_.data();
        const std::vector<double>& ring = of_s ? s_ : y_;
        // The filled slots may wrap round the end of the ring. With m = 20, start 15 and 20 pairs,
        // the first block covers slots 15 to 19 and the second slots 0 to 14, which keeps the
        // output in age order.
        const std::size_t first = std::min(count_, m_ - start_);
        linalg::blas::gemv(n_, std::span<const double>(ring.data() + start_ * n_, first * n_),
                           std::span<const double>(xs[v], n_), std::span<double>(out[v], first));
        if (count_ > first) {
            const std::size_t rest = count_ - first;
            linalg::blas::gemv(n_, std::span<const double>(ring.data(), rest * n_),
                               std::span<const double>(xs[v], n_),
                               std::span<double>(out[v] + first, rest));
        }
    }
}

// Accepts a restored memory only if its indices and sizes fit together, then rebuilds the
// gene-major copies, whose sizes are not checked because transpose replaces them.
bool Memory::saved_check(Memory& m) {
    if (m.m_ < 1 || m.start_ >= m.m_ || m.count_ > m.m_ || !std::isfinite(m.theta_)) return false;
    // Divides before multiplying, so a huge n or m cannot wrap round and match a small buffer.
    if (m.n_ != 0 && m.m_ > SIZE_MAX / m.n_) return false;
    if (m.m_ > SIZE_MAX / m.m_) return false;
    const std::size_t nm = m.n_ * m.m_;
    const std::size_t mm = m.m_ * m.m_;
    if (!(m.s_.size() == nm && m.y_.size() == nm && m.sty_.size() == mm &&
          m.sts_.size() == mm && m.yty_.size() == mm)) {
        return false;
    }
    m.transpose();
    return true;
}

// Copies the newest pairs that fit into a fresh ring starting at slot 0. Going from 10 stored
// pairs to capacity 4 gives skip = 6, so ages 6 to 9 become 0 to 3. The products are copied with
// the stride changed from m_ to m, not computed again.
Memory Memory::with_capacity(std::size_t m) const {
    Memory out = make(n_, m);
    const std::size_t kept = std::min(m, count_);
    const std::size_t skip = count_ - kept;
    for (std::size_t b = 0; b < kept; ++b) {
        const std::size_t from = slot(skip + b) * n_;
        std::copy_n(s_.begin() + from, n_, out.s_.begin() + b * n_);
        std::copy_n(y_.begin() + from, n_, out.y_.begin() + b * n_);
        for (std::size_t o = 0; o < kept; ++o) {
            const std::size_t src = (skip + b) * m_ + (skip + o);
            out.sty_[b * m + o] = sty_[src];
            out.sts_[b * m + o] = sts_[src];
            out.yty_[b * m + o] = yty_[src];
        }
    }
    out.count_ = kept;
    // Without pairs the model is the identity, so the old scale goes too.
    out.theta_ = kept > 0 ? theta_ : 1.0;
    out.transpose();
    return out;
}

// Adds the pair s = x_new − x_old, y = g_new − g_old, dropping the oldest when the ring is full.
// Returns false, with nothing changed, when the pair is refused.
bool Memory::update(std::span<const double> x_new, std::span<const double> x_old,
                    std::span<const double> g_new, std::span<const double> g_old, double eps) {
    expect(x_new.size() == n_ && x_old.size() == n_ && g_new.size() == n_ && g_old.size() == n_,
           "Memory::update: vectors must have one value per gene");
    double sy = 0.0;
    double yy = 0.0;
    for (std::size_t i = 0; i < n_; ++i) {
        const double s = x_new[i] - x_old[i];
        const double y = g_new[i] - g_old[i];
        sy = sy + s * y;
        yy = yy + y * y;
    }
    // The curvature s·y must be positive and not tiny against y·y, since the model divides by it.
    // Written as a negation, the test also refuses NaN, and it refuses y = 0, where both sides are
    // zero.
    if (!std::isfinite(yy) || !std::isfinite(sy) || !(sy > eps * yy)) return false;

    if (count_ == m_) {
        // The oldest slot becomes the next one written. With capacity 3 and start 0, start moves
        // to 1, count to 2, and slot(2) is slot 0 again.
        start_ = (start_ + 1) % m_;
        count_ = m_ - 1;
        // The products are indexed by age, so dropping the oldest pair moves each entry up and
        // left by one. Going forward is right in place, because every source lies after its target
        // and has not been overwritten yet.
        for (std::size_t a = 0; a + 1 < m_; ++a) {
            for (std::size_t b = 0; b + 1 < m_; ++b) {
                sty_[a * m_ + b] = sty_[(a + 1) * m_ + b + 1];
                sts_[a * m_ + b] = sts_[(a + 1) * m_ + b + 1];
                yty_[a * m_ + b] = yty_[(a + 1) * m_ + b + 1];
            }
        }
    }
    const std::size_t at = slot(count_) * n_;
    const std::size_t b = slot(count_);
    for (std::size_t i = 0; i < n_; ++i) {
        s_[at + i] = x_new[i] - x_old[i];
        y_[at + i] = g_new[i] - g_old[i];
        // Both layouts must hold the new pair before rows_times runs below, as the new row and
        // column include its products with itself.
        s_genes_[i * m_ + b] = s_[at + i];
        y_genes_[i * m_ + b] = y_[at + i];
    }
    count_ += 1;
    const std::size_t p = count_ - 1;
    const std::span<const double> s(s_.data() + at, n_);
    const std::span<const double> y(y_.data() + at, n_);

    // Up to 64 pairs the four result rows fit on the stack, so an update needs no allocation here.
    std::array<double, 4 * 64> fixed{};
    std::vector<double> grown;
    std::span<double> u;
    if (count_ <= 64) {
        u = std::span<double>(fixed.data(), 4 * count_);
    } else {
        grown.assign(4 * count_, 0.0);
        u = grown;
    }
    const auto u1 = u.subspan(0, count_);
    const auto u2 = u.subspan(count_, count_);
    const auto u3 = u.subspan(2 * count_, count_);
    const auto u4 = u.subspan(3 * count_, count_);
    // One pass gives S·y, Y·s, S·s and Y·y for the newest pair against all stored ones.
    rows_times<4>({s_genes_.data(), y_genes_.data(), s_genes_.data(), y_genes_.data()},
                  {y.data(), s.data(), s.data(), y.data()},
                  {u1.data(), u2.data(), u3.data(), u4.data()});
    for (std::size_t i = 0; i <= p; ++i) {
        // SᵀY is not symmetric: its new column holds s_i·y_p and its new row s_p·y_i, hence two
        // separate results. The other two products are symmetric and mirror one.
        sty_[i * m_ + p] = u1[i];
        sty_[p * m_ + i] = u2[i];
        sts_[i * m_ + p] = u3[i];
        sts_[p * m_ + i] = u3[i];
        yty_[i * m_ + p] = u4[i];
        yty_[p * m_ + i] = u4[i];
    }
    // Scale of the identity part, positive because the curvature test passed. With y·y = 8 and s·y
    // = 4, θ is 2.
    theta_ = yy / sy;
    return true;
}

void Memory::products(bool of_s, std::span<const double> v, std::span<double> out) const {
    expect(v.size() >= n_ && out.size() >= count_, "Memory::products: short vectors");
    rows_times<1>({of_s ? s_genes_.data() : y_genes_.data()}, {v.data()}, {out.data()});
}

// Computes Wᵀv: the first k entries are Y·v, the next k are S·v, scaled by θ afterwards.
void Memory::w_transpose(std::span<const double> v, std::span<double> out) const {
    const std::size_t k = count_;
    expect(out.size() >= 2 * k, "Memory::w_transpose: output shorter than 2k");
    expect(v.size() >= n_, "Memory::products: short vectors");
    rows_times<2>({y_genes_.data(), s_genes_.data()}, {v.data(), v.data()},
                  {out.data(), out.data() + k});
    for (std::size_t j = k; j < 2 * k; ++j) out[j] = out[j] * theta_;
}

// Adds sigma·W·a to out. With rows given, out[r] belongs to gene rows[r], not gene r; without them
// out runs over all genes. Does nothing when there are no pairs, so a is not read then.
void Memory::w_times_add(std::optional<std::span<const std::size_t>> rows,
                         std::span<const double> a, std::span<double> out, double sigma) const {
    const std::size_t k = count_;
    if (k == 0) return;
    expect(a.size() >= 2 * k, "Memory::w_times_add: coefficients shorter than 2k");
    const std::size_t len = std::min(rows ? rows->size() : n_, out.size());
    for (std::size_t j = 0; j < k; ++j) {
        const double* sj = s_.data() + slot(j) * n_;
        const double* yj = y_.data() + slot(j) * n_;
        const double cy = sigma * a[j];
        const double cs = theta_ * sigma * a[k + j];
        if (rows) {
            for (std::size_t r = 0; r < len; ++r) {
                const std::size_t g = (*rows)[r];
                out[r] = cs * sj[g] + (cy * yj[g] + out[r]);
            }
        } else {
            double* o = out.data();
            for (std::size_t r = 0; r < len; ++r) o[r] = cs * sj[r] + (cy * yj[r] + o[r]);
        }
    }
}

// Sets aside room for n genes and m pairs, so the assign and resize calls of the steps need not
// allocate while the sizes stay within these. A larger problem still works, but allocates.
void Workspace::reserve(std::size_t n, std::size_t m) {
    const std::size_t mm = m * m;
    for (auto* v : {&factor_, &yfyf_, &sfyf_, &sasa_, &a11_, &a21_, &schur_, &g_}) v->reserve(mm);
    for (auto* v : {&p_, &c_, &mv_, &row_, &rhs_, &rhs_work_}) v->reserve(2 * m);
    breakpoints_.reserve(n);
    d_.reserve(n);
    at_bound_.reserve(n);
    free_.reserve(n);
    active_.reserve(n);
    reduced_.reserve(n);
    direction_.reserve(n);
}

// Builds the lower half of θ·SᵀS + L·D⁻¹·Lᵀ and factors it in place, where D is the diagonal of
// SᵀY and L its part strictly below. Returns false when the matrix has no Cholesky factor; factor_
// must then not be used by the later steps.
bool Workspace::factor_middle(const Memory& memory) {
    const std::size_t k = memory.count();
    const double theta = memory.theta();
    factor_.assign(k * k, 0.0);
    for (std::size_t g = 0; g < k; ++g) {
        for (std::size_t i = 0; i <= g; ++i) {
            double t = theta * memory.sts(g, i);
            for (std::size_t j = 0; j < i; ++j) {
                t = t + memory.sty(g, j) * memory.sty(i, j) / memory.sty(j, j);
            }
            factor_[g * k + i] = t;
        }
    }
    return linalg::cholesky::cholesky(factor_, k).has_value();
}

// Computes M·v without forming M, the inverse of [−D, Lᵀ; L, θ·SᵀS]. The lower half is solved
// first through the Cholesky factor, then the upper half follows from it. For one pair with s·y =
// 4, θ·s·s = 6 and v = (8, 12), the lower part is 12 / 6 = 2 and the upper (0 − 8) / 4 = −2.
void Workspace::apply_middle(const Memory& memory, std::span<const double> factor,
                             std::span<const double> v, std::span<double> out) {
    const std::size_t k = memory.count();
    if (k == 0) return;
    expect(v.size() >= 2 * k && out.size() >= 2 * k && factor.size() >= k * k,
           "Workspace::apply_middle: short vectors");
    for (std::size_t i = 0; i < k; ++i) {
        double e = v[k + i];
        for (std::size_t j = 0; j < i; ++j) e = e + (v[j] / memory.sty(j, j)) * memory.sty(i, j);
        out[k + i] = e;
    }
    for (std::size_t i = 0; i < k; ++i) {
        double e = out[k + i];
        for (std::size_t j = 0; j < i; ++j) e = e - factor[i * k + j] * out[k + j];
        out[k + i] = e / factor[i * k + i];
    }
    linalg::triangular::solve_lower_transposed(factor, k, out.subspan(k, k));
    for (std::size_t j = 0; j < k; ++j) {
        double t = 0.0;
        for (std::size_t i = j + 1; i < k; ++i) t = t + out[k + i] * memory.sty(i, j);
        out[j] = (t - v[j]) / memory.sty(j, j);
    }
}

// Follows the steepest-descent path, bent at the bounds, to the first minimum of the model along
// it. Each breakpoint is the time a gene reaches its bound. Besides the point it leaves c_ =
// Wᵀ(cauchy − x) and at_bound_ for subspace_step. With no pairs, θ = 1, x = (0.5, 5), g = (1, 1)
// and lower bounds 0, gene 0 stops at time 0.5, the next segment ends after another 0.5, and the
// result is (0, 4).
void Workspace::cauchy_point(const Memory& memory, std::span<const double> x,
                             std::span<const double> g, std::span<const double> lower,
                             std::span<const double> upper, std::span<const std::uint8_t> fixed,
                             std::span<double> cauchy) {
    const std::size_t n = x.size();
    expect(g.size() == n && lower.size() == n && upper.size() == n && fixed.size() == n &&
               cauchy.size() == n,
           "Workspace::cauchy_point: vectors must have one value per gene");
    const std::size_t k = memory.count();
    const double theta = memory.theta();

    d_.assign(n, 0.0);
    at_bound_.assign(fixed.begin(), fixed.end());
    breakpoints_.clear();
    std::size_t moving = 0;
    std::optional<std::size_t> smallest;
    for (std::size_t i = 0; i < n; ++i) {
        // A gene with zero gradient stays put but is not marked at a bound, so subspace_step may
        // still move it.
        if (fixed[i] != 0 || g[i] == 0.0) continue;
        const double bound = g[i] < 0.0 ? upper[i] : lower[i];
        const double t = (x[i] - bound) / g[i];
        // The gene already sits on the bound it would move towards, so it takes no part in the
        // path.
        if (t <= 0.0) {
            at_bound_[i] = 1;
            continue;
        }
        d_[i] = -g[i];
        moving += 1;
        // An infinite bound gives an infinite time: the gene moves but has no breakpoint.
        if (std::isfinite(t)) {
            breakpoints_.emplace_back(t, i);
            if (!smallest || t < breakpoints_[*smallest].first) smallest = breakpoints_.size() - 1;
        }
    }
    std::copy(x.begin(), x.end(), cauchy.begin());
    c_.assign(2 * k, 0.0);
    if (moving == 0) return;

    p_.assign(2 * k, 0.0);
    memory.w_transpose(d_, p_);
    const double q = dot(d_, d_, n);
    // f1 and f2 are the slope and curvature of the model along the path, so −f1 / f2 is the time
    // to its minimum on the current segment.
    double f1 = -q;
    double f2 = theta * q;
    if (k > 0) {
        mv_.assign(2 * k, 0.0);
        apply_middle(memory, factor_, p_, mv_);
        f2 = f2 - dot(p_, mv_, 2 * k);
    }
    const double f2_org = f2;
    double dt_min = q / f2;
    double t_old = 0.0;

    if (smallest) {
        auto [t, i] = breakpoints_[*smallest];
        breakpoints_[*smallest] = breakpoints_.back();
        breakpoints_.pop_back();
        // Most steps end before the second breakpoint: the heap is made
        // only when one is wanted.
        bool heaped = false;
        if (k > 0) row_.assign(2 * k, 0.0);
        for (;;) {
            const double dt = t - t_old;
            // The minimum lies before the next breakpoint. A NaN dt_min fails this test, so the
            // walk goes on.
            if (dt_min < dt) break;
            // Takes the bound itself rather than x + t·d, so rounding cannot leave the gene just
            // beside it.
            cauchy[i] = d_[i] > 0.0 ? upper[i] : lower[i];
            const double z = cauchy[i] - x[i];
            for (std::size_t j = 0; j < 2 * k; ++j) c_[j] = c_[j] + dt * p_[j];
            const double gi = g[i];
            // Slope and curvature are updated for the gene that stops, without summing over all
            // genes again. In the example above f1 goes from −2 to −0.5 and f2 from 2 to 1. The
            // slope needs the old f2, so it comes first.
            f1 = f1 + (z * (theta * gi) + (dt * f2 + gi * gi));
            f2 = f2 - theta * gi * gi;
            if (k > 0) {
                for (std::size_t j = 0; j < k; ++j) {
                    row_[j] = memory.y(j, i);
                    row_[k + j] = theta * memory.s(j, i);
                }
                apply_middle(memory, factor_, row_, mv_);
                const double wmc = dot(mv_, c_, 2 * k);
                const double wmp = dot(mv_, p_, 2 * k);
                const double wmw = dot(mv_, row_, 2 * k);
                f1 = f1 - gi * wmc;
                f2 = f2 - (gi * gi * wmw + 2.0 * gi * wmp);
                // Stopping gene i takes its part out of p_ = Wᵀd. This must follow the products
                // above, which use p_ from before the stop.
                for (std::size_t j = 0; j < 2 * k; ++j) p_[j] = p_[j] + gi * row_[j];
            }
            t_old = t;
            d_[i] = 0.0;
            at_bound_[i] = 1;
            // That was the last moving gene, so there is nothing left to follow.
            if (moving == 1) {
                dt_min = 0.0;
                break;
            }
            // Subtractions can leave the curvature at zero, negative or NaN; the floor keeps the
            // division below usable.
            f2 = max_skip_nan(f2, EPS * f2_org);
            dt_min = -f1 / f2;
            if (breakpoints_.empty()) break;
            if (!heaped) {
                std::make_heap(breakpoints_.begin(), breakpoints_.end(), later);
                heaped = true;
            }
            std::pop_heap(breakpoints_.begin(), breakpoints_.end(), later);
            std::tie(t, i) = breakpoints_.back();
            breakpoints_.pop_back();
            moving -= 1;
        }
    }
    // A negative time means the minimum is at the last breakpoint, and NaN is treated the same
    // way.
    const double t_star = std::isnan(dt_min) ? 0.0 : std::max(dt_min, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        // Stopped genes have d_ = 0 and keep the bound written in the loop. The others move from x
        // over the whole elapsed time, not just the last segment.
        if (d_[j] != 0.0) cauchy[j] = clamp(x[j] + d_[j] * (t_old + t_star), lower[j], upper[j]);
    }
    for (std::size_t j = 0; j < 2 * k; ++j) c_[j] = c_[j] + t_star * p_[j];
}

// Minimises the model over the genes the Cauchy point left free, holding the others there, then
// brings the result back into the box. Needs x, g, the pairs and the Cauchy point to be those of
// the cauchy_point call just before. Returns false when a factorisation fails, and out is then the
// Cauchy point.
bool Workspace::subspace_step(const Memory& memory, std::span<const double> x,
                              std::span<const double> g, std::span<const double> lower,
                              std::span<const double> upper, std::span<const std::uint8_t> fixed,
                              std::span<const double> cauchy, std::span<double> out) {
    const std::size_t n = x.size();
    expect(g.size() == n && lower.size() == n && upper.size() == n && fixed.size() == n &&
               cauchy.size() == n && out.size() == n && at_bound_.size() == n,
           "Workspace::subspace_step: vectors must have one value per gene");
    const std::size_t k = memory.count();
    const double theta = memory.theta();

    std::copy(cauchy.begin(), cauchy.end(), out.begin());
    free_.clear();
    active_.clear();
    for (std::size_t i = 0; i < n; ++i) {
        if (at_bound_[i] == 0) {
            free_.push_back(i);
        } else if (fixed[i] == 0) {
            active_.push_back(i);
        }
    }
    const std::size_t nf = free_.size();
    if (nf == 0) return true;
    const bool all_free = nf == n;
    const auto rows = all_free ? std::nullopt
                               : std::optional<std::span<const std::size_t>>(free_);

    if (k > 0) {
        mv_.assign(2 * k, 0.0);
        apply_middle(memory, factor_, c_, mv_);
    }
    reduced_.resize(nf);
    for (std::size_t q = 0; q < nf; ++q) {
        const std::size_t f = free_[q];
        // Gradient of the model at the Cauchy point on the free genes; the W·M·c_ part is
        // subtracted below. Without pairs that call returns at once and mv_ is not read.
        reduced_[q] = (cauchy[f] - x[f]) * theta + g[f];
    }
    memory.w_times_add(rows, mv_, reduced_, -1.0);

    direction_.resize(nf);
    if (k == 0) {
        for (std::size_t q = 0; q < nf; ++q) direction_[q] = -reduced_[q] / theta;
    } else {
        const std::size_t kk = k * k;
        yfyf_.assign(kk, 0.0);
        sfyf_.assign(kk, 0.0);
        sasa_.assign(kk, 0.0);
        // Sums run over the shorter list. With 100 genes, none fixed and 5 at a bound, each
        // product costs 5 terms instead of 95, and the free part comes from the stored total by
        // subtraction.
        const bool over_active = active_.size() < nf;
        const std::vector<std::size_t>& list = over_active ? active_ : free_;
        for (std::size_t a = 0; a < k; ++a) {
            const double* sa = memory.s_of(a);
            const double* ya = memory.y_of(a);
            for (std::size_t b = 0; b < k; ++b) {
                const double* sb = memory.s_of(b);
                const double* yb = memory.y_of(b);
                double psy = 0.0;
                for (std::size_t i : list) psy = psy + sa[i] * yb[i];
                sfyf_[a * k + b] = over_active ? memory.sty(a, b) - psy : psy;
                // S·Y needs every (a, b), while the two symmetric products are summed for b ≤ a
                // and mirrored.
                if (b > a) continue;
                double pss = 0.0;
                double pyy = 0.0;
                for (std::size_t i : list) {
                    pss = pss + sa[i] * sb[i];
                    pyy = pyy + ya[i] * yb[i];
                }
                const double yy = over_active ? memory.yty(a, b) - pyy : pyy;
                const double ss = over_active ? pss : memory.sts(a, b) - pss;
                yfyf_[a * k + b] = yfyf_[b * k + a] = yy;
                sasa_[a * k + b] = sasa_[b * k + a] = ss;
            }
        }
        // The inverse of the free block reduces to a 2k system [−A11, A21ᵀ; A21, θ·SᵀS over the
        // active genes], with A11 = D + YᵀY/θ over the free ones. It is indefinite, so it is
        // solved by two Cholesky factors, A11 and the Schur complement, instead of one.
        a11_.assign(kk, 0.0);
        for (std::size_t a = 0; a < k; ++a) {
            for (std::size_t b = 0; b < k; ++b) {
                double v = yfyf_[a * k + b] / theta;
                if (a == b) v = v + memory.sty(a, a);
                a11_[a * k + b] = v;
            }
        }
        if (!linalg::cholesky::cholesky(a11_, k)) return false;
        a21_.assign(kk, 0.0);
        for (std::size_t a = 0; a < k; ++a) {
            for (std::size_t b = 0; b < k; ++b) {
                const double l = b < a ? memory.sty(a, b) : 0.0;
                a21_[a * k + b] = l - sfyf_[a * k + b];
            }
        }
        // Row a of g_ becomes A11⁻¹ times row a of A21, which turns the Schur term into plain dot
        // products. a21_ itself is still needed below.
        g_.assign(a21_.begin(), a21_.end());
        for (std::size_t a = 0; a < k; ++a) {
            solve_factored(a11_, k, std::span<double>(g_.data() + a * k, k));
        }
        schur_.assign(kk, 0.0);
        for (std::size_t a = 0; a < k; ++a) {
            for (std::size_t b = 0; b <= a; ++b) {
                double sum = 0.0;
                for (std::size_t j = 0; j < k; ++j) sum = sum + a21_[a * k + j] * g_[b * k + j];
                schur_[a * k + b] = schur_[b * k + a] = theta * sasa_[a * k + b] + sum;
            }
        }
        if (!linalg::cholesky::cholesky(schur_, k)) return false;

        rhs_.assign(2 * k, 0.0);
        if (all_free) {
            // With every gene free, reduced_ is in gene order and full length, so the kernel can
            // be used; otherwise its entries must be matched through free_.
            memory.w_transpose(reduced_, rhs_);
        } else {
            for (std::size_t a = 0; a < k; ++a) {
                const double* sa = memory.s_of(a);
                const double* ya = memory.y_of(a);
                double wy = 0.0;
                double ws = 0.0;
                for (std::size_t q = 0; q < nf; ++q) {
                    wy = wy + ya[free_[q]] * reduced_[q];
                    ws = ws + reduced_[q] * sa[free_[q]];
                }
                rhs_[a] = wy;
                rhs_[k + a] = theta * ws;
            }
        }
        // rhs_work = [u; h], then the solution [v_Y; v_S] in row_.
        rhs_work_.assign(rhs_.begin(), rhs_.end());
        const std::span<double> u(rhs_work_.data(), k);
        solve_factored(a11_, k, u);
        row_.assign(2 * k, 0.0);
        const std::span<double> vy(row_.data(), k);
        const std::span<double> vs(row_.data() + k, k);
        for (std::size_t a = 0; a < k; ++a) {
            double sum = 0.0;
            for (std::size_t j = 0; j < k; ++j) sum = sum + a21_[a * k + j] * u[j];
            // Eliminating the upper half leaves the Schur system for the lower one, with the right
            // side rhs_S + A21·u. The upper half then follows as A11⁻¹·(A21ᵀ·v_S − rhs_Y).
            vs[a] = rhs_[k + a] + sum;
        }
        solve_factored(schur_, k, vs);
        for (std::size_t a = 0; a < k; ++a) {
            double e = -rhs_[a];
            for (std::size_t j = 0; j < k; ++j) e = e + a21_[j * k + a] * vs[j];
            vy[a] = e;
        }
        solve_factored(a11_, k, vy);

        // The Newton step −B⁻¹·r on the free genes is −r/θ − W·v/θ², with v the solution just
        // found.
        for (std::size_t q = 0; q < nf; ++q) direction_[q] = -reduced_[q] / theta;
        memory.w_times_add(rows, row_, direction_, -1.0 / (theta * theta));
    }

    bool clipped = false;
    for (std::size_t q = 0; q < nf; ++q) {
        const std::size_t f = free_[q];
        const double z = cauchy[f] + direction_[q];
        out[f] = clamp(z, lower[f], upper[f]);
        // A NaN step counts as clipped too, since NaN differs from itself; the slope is then NaN,
        // and the point is returned as it is.
        if (z != out[f]) clipped = true;
    }
    if (!clipped) return true;
    double dd = 0.0;
    // Slope of the whole move from x, over all genes, because the Cauchy part also counts. Only an
    // uphill clipped step is replaced.
    for (std::size_t i = 0; i < n; ++i) dd = dd + (out[i] - x[i]) * g[i];
    if (!(dd > 0.0)) return true;
    // The projection turned the step uphill: take the longest step along the
    // direction that stays inside the box, at most the full one.
    double alpha = 1.0;
    for (std::size_t q = 0; q < nf; ++q) {
        const std::size_t f = free_[q];
        const double d = direction_[q];
        double ratio = std::nan("");
        if (d > 0.0) {
            ratio = (upper[f] - cauchy[f]) / d;
        } else if (d < 0.0) {
            ratio = (lower[f] - cauchy[f]) / d;
        }
        // With the Cauchy value 1, direction 4 and upper bound 3, the ratio is 0.5 and every free
        // gene goes half way. A gene with zero direction keeps NaN and sets no limit.
        if (!std::isnan(ratio) && ratio < alpha) alpha = ratio;
    }
    const double step = std::max(alpha, 0.0);
    for (std::size_t q = 0; q < nf; ++q) {
        const std::size_t f = free_[q];
        // The clamp only absorbs rounding here. A step of 0 gives the Cauchy point back.
        out[f] = clamp(cauchy[f] + direction_[q] * step, lower[f], upper[f]);
    }
    return true;
}

}  // namespace brenvald::algorithm::lbfgsb::model
