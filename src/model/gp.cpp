/*
 * Fits a Gaussian process to values at real genomes and predicts from it. The builder checks its
 * input, maps genomes to the unit cube and then either takes given hyperparameters or searches for
 * the likeliest ones from several starts. Both ways standardise the values, factor the kernel
 * matrix into a Workspace, solve for the weights and hand the result to take_fit. Data::solve
 * reads the factor that Data::factor left in the same Workspace, so factor has to succeed first.
 * Predictions use the stored factor and weights, and convert back to genes and raw values at the
 * end.
 */
#include "model/gp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "linalg/cholesky.hpp"
#include "linalg/triangular.hpp"
#include "math.hpp"
#include "parallel.hpp"
#include "rng.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::model::gp {

namespace {

// Comes from the chain rule: the Matérn 5/2 correlation has the derivative −(s/3)(1 + s)e⁻ˢ in s,
// and s = √(5r²) has 5/(2s) in r². The s cancels, leaving −5/6·(1 + s)e⁻ˢ.
constexpr double FIVE_SIXTHS = 0.8333333333333334;
constexpr double TWO_PI = 6.283185307179586;
// Stands for the length scale of a gene that can't vary, which has no influence on the prediction.
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The correlation at r² and its derivative with respect to r².
std::pair<double, double> correlation(Kernel k, double r2) {
    // At r² = 0 this gives a correlation of 1 and a derivative of −0.5.
    if (k == Kernel::SquaredExponential) {
        const double c = math::exp(-r2 / 2.0);
        return {c, -c / 2.0};
    }
    const double s = std::sqrt(5.0 * r2);
    const double e = math::exp(-s);
    // Far enough for exp(−s) to underflow, the polynomial may overflow: the
    // limits there are the values a finite s gives, +0 and −0.
    if (e == 0.0) return {0.0, -0.0};
    // Differentiating by r² instead of by r avoids a division by the distance, so coinciding
    // points need no special case: r² = 0 gives 1 and −5/6.
    return {(1.0 + s + s * s / 3.0) * e, -FIVE_SIXTHS * (1.0 + s) * e};
}

// Each coordinate difference is measured in its own length scale, and the number of scales sets
// how many coordinates are read. For example, (0.5, 0.2) and (0.1, 0.2) with scales (0.2, 1) give
// 2² + 0² = 4. With no scales the result is 0, so all points are fully correlated.
double squared_distance(const double* a, const double* b, std::span<const double> scales) {
    double r2 = 0.0;
    for (std::size_t k = 0; k < scales.size(); ++k) {
        const double t = (a[k] - b[k]) / scales[k];
        r2 = r2 + t * t;
    }
    return r2;
}

std::string reals_debug(std::span<const double> v) { return Reals(std::vector<double>(v.begin(), v.end())).debug(); }

std::string list_debug(std::span<const double> v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i > 0) out += ", ";
        out += text::round_trip(v[i]);
    }
    return out + "]";
}

bool stopped(const std::atomic<bool>* cancel) {
    // A null flag means the work can't be cancelled. Relaxed order is enough because the flag
    // guards no other data.
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// The lower triangle of (L·Lᵀ)⁻¹ into `out` (n·n, upper triangle left 0):
// the columns of the identity solved independently, each entry computed as
// the full solve computes it. A raised cancel flag skips the blocks not yet
// begun (`out` is then no inverse).
void lower_inverse(std::span<const double> l, std::size_t n, std::vector<double>& out,
                   const std::atomic<bool>* cancel) {
    // The identity is written first and then solved in place, so each column c starts as the unit
    // vector that its solve needs.
    out.assign(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) out[i * n + i] = 1.0;
    constexpr std::size_t BLOCK = 32;
    // Rounded up so that a last, narrower block is kept: n = 70 gives 3 blocks, the last with
    // columns 64 to 69.
    const std::size_t blocks = (n + BLOCK - 1) / BLOCK;
    double* x = out.data();
    // A block reads and writes only its own columns of `out`, so the blocks can run at the same
    // time without locks.
    parallel::for_each_position(blocks, [&](std::size_t b) {
        if (stopped(cancel)) return;
        const std::size_t c0 = b * BLOCK;
        const std::size_t c1 = std::min(n, c0 + BLOCK);
        // Forward substitution with L. Rows above c0 are 0 in all of this block's columns, so both
        // the rows and the inner sum start at c0.
        for (std::size_t i = c0; i < n; ++i) {
            double* xi = x + i * n;
            const double* li = l.data() + i * n;
            for (std::size_t j = c0; j < i; ++j) {
                const double* xj = x + j * n;
                const double lij = li[j];
                // Row j holds nonzero entries only up to column j at this stage; stopping there
                // skips work that would subtract zeros.
                const std::size_t end = std::min(c1, j + 1);
                for (std::size_t c = c0; c < end; ++c) xi[c] = xi[c] - xj[c] * lij;
            }
            const double d = li[i];
            const std::size_t end = std::min(c1, i + 1);
            for (std::size_t c = c0; c < end; ++c) xi[c] = xi[c] / d;
        }
        // Back substitution with Lᵀ, from the last row up. Once row i is final, its share is taken
        // out of the rows above it, so Lᵀ is read along the rows of L. The test before the
        // decrement lets the unsigned index stop after c0 without wrapping.
        for (std::size_t i = n; i-- > c0;) {
            double* xi = x + i * n;
            const double* li = l.data() + i * n;
            const double d = li[i];
            const std::size_t iend = std::min(c1, i + 1);
            for (std::size_t c = c0; c < iend; ++c) xi[c] = xi[c] / d;
            for (std::size_t j = c0; j < i; ++j) {
                double* xj = x + j * n;
                const double lij = li[j];
                // Keeps to the lower triangle. Nothing is lost, because an entry in row j and
                // column c ≤ j depends only on rows below j, which are in the lower triangle of
                // that column too.
                const std::size_t end = std::min(c1, j + 1);
                for (std::size_t c = c0; c < end; ++c) xj[c] = xj[c] - lij * xi[c];
            }
        }
    });
}

struct Standardised {
    std::vector<double> values;
    double mean = 0.0;
    double scale = 1.0;
};

// (y − ȳ)/s with the population deviation s (1 when it is 0 or not finite).
// Values so large that the sums overflow are taken in units of the largest.
Standardised standardise(std::span<const double> y) {
    const std::size_t n = y.size();
    const double count = static_cast<double>(n);
    Standardised out;
    out.values.resize(n);
    double sum = 0.0;
    for (double v : y) sum = sum + v;
    double mean = sum / count;
    double var = 0.0;
    for (double v : y) var = var + (v - mean) * (v - mean);
    var = var / count;
    // The usual case. The values 1 and 3 give mean 2 and variance 1, so they become −1 and 1.
    if (std::isfinite(mean) && std::isfinite(var)) {
        const double root = std::sqrt(var);
        out.mean = mean;
        // Equal values have a variance of 0; dividing by 1 instead turns them all into 0 and
        // avoids 0/0.
        out.scale = var > 0.0 && std::isfinite(root) ? root : 1.0;
        for (std::size_t i = 0; i < n; ++i) out.values[i] = (y[i] - mean) / out.scale;
        return out;
    }
    double largest = 0.0;
    for (double v : y) largest = std::max(largest, std::fabs(v));
    std::vector<double> u(n);
    double usum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // After this division every value lies within −1 to 1, so the sums can't overflow. For
        // example, 1e200 and −1e200 overflow the squares above, but here become 1 and −1 with
        // deviation 1, and the scale is 1e200.
        u[i] = y[i] / largest;
        usum = usum + u[i];
    }
    const double umean = usum / count;
    double uvar = 0.0;
    for (double v : u) uvar = uvar + (v - umean) * (v - umean);
    uvar = uvar / count;
    const double uroot = uvar > 0.0 ? std::sqrt(uvar) : 1.0;
    out.mean = umean * largest;
    out.scale = uvar > 0.0 ? uroot * largest : 1.0;
    for (std::size_t i = 0; i < n; ++i) {
        out.values[i] = uvar > 0.0 ? (u[i] - umean) / uroot : (y[i] - out.mean);
    }
    return out;
}

// A point with a NaN coordinate has no meaningful variance: a 0 would claim
// certainty.
bool unknown_at(std::span<const double> u) {
    return std::any_of(u.begin(), u.end(), [](double v) { return std::isnan(v); });
}

}  // namespace

std::string_view kernel_name(Kernel k) {
    return k == Kernel::Matern52 ? "matern52" : "squared_exponential";
}

// A gene varies only if its upper bound is above its lower one. Other genes keep their lower bound
// in `base` and get no unit coordinate. For example, [0, 1], [2, 2] and [−1, 3] give base (0, 2,
// −1), active (0, 2) and widths (1, 4). The vectors lows, highs and widths are indexed by position
// in `active`, not by gene.
Scaling Scaling::from_bounds(std::span<const Range> bounds) {
    Scaling s;
    s.base.reserve(bounds.size());
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        s.base.push_back(bounds[i].lo);
        if (bounds[i].hi > bounds[i].lo) {
            s.active.push_back(i);
            s.lows.push_back(bounds[i].lo);
            s.highs.push_back(bounds[i].hi);
            s.widths.push_back(bounds[i].hi - bounds[i].lo);
        }
    }
    return s;
}

double Scaling::gene_at(std::size_t i, double u) const {
    if (std::isnan(u)) return u;
    // Both ends return the stored bound itself, because adding the width to the lower bound can
    // round to a slightly different number.
    if (u >= 1.0) return highs[i];
    if (u <= 0.0) return lows[i];
    // The product and sum may round just past a bound, so the result is clamped to keep the gene
    // in its box.
    return std::clamp(u * widths[i] + lows[i], lows[i], highs[i]);
}

// Reads only the genes that vary, and doesn't clamp: a genome outside the bounds gets coordinates
// below 0 or above 1. `out` needs room for dimensions() values.
void Scaling::to_unit(std::span<const double> genome, std::span<double> out) const {
    for (std::size_t i = 0; i < active.size(); ++i) out[i] = (genome[active[i]] - lows[i]) / widths[i];
}

Reals Scaling::to_genome(std::span<const double> unit) const {
    // Starting from `base` gives the genes without a unit coordinate their fixed value.
    Reals g(base);
    for (std::size_t i = 0; i < active.size(); ++i) g.genes[active[i]] = gene_at(i, unit[i]);
    return g;
}

Status Noise::validate() const {
    bool ok = false;
    if (const auto* l = std::get_if<noise::Learned>(this)) {
        // Both ends are excluded because fit_unit searches the logarithm from ln(min) to 0: a min
        // of 0 has no finite logarithm, and a min of 1 would leave an interval without width.
        ok = l->min > 0.0 && l->min < 1.0;
    } else {
        const double v = std::get<noise::Fixed>(*this).variance;
        // A fixed noise of 0 is allowed, as it is used directly and no logarithm of it is taken.
        // The finiteness test also refuses NaN.
        ok = std::isfinite(v) && v >= 0.0;
    }
    if (ok) return {};
    return fail(error::invalid_setting(
        "noise", text::fill("a learned noise's least variance must be between 0 and 1 (exclusive), "
                            "and a fixed one finite and at least 0; got {}",
                            debug())));
}

std::string Noise::debug() const {
    if (const auto* l = std::get_if<noise::Learned>(this)) {
        return text::fill("Learned { min: {} }", text::round_trip(l->min));
    }
    return text::fill("Fixed({})", text::round_trip(std::get<noise::Fixed>(*this).variance));
}

std::string Hyperparameters::debug() const {
    return text::fill(
        "Hyperparameters { mean: {}, length_scales: {}, signal_variance: {}, noise_variance: {} }",
        text::round_trip(mean), list_debug(length_scales), text::round_trip(signal_variance),
        text::round_trip(noise_variance));
}

// `inverse` and `distances` stay empty, since only a likelihood with a gradient uses them and
// sizes them itself. A plain factorisation so holds two n×n matrices instead of three.
Workspace Workspace::make(std::size_t n) {
    Workspace w;
    w.kernel_matrix.assign(n * n, 0.0);
    w.factor.assign(n * n, 0.0);
    w.mean_weights.assign(n, 0.0);
    w.alpha.assign(n, 0.0);
    return w;
}

std::optional<double> Data::factor(std::span<const double> length_scales, Workspace& w,
                                   double signal, double noise_variance) const {
    const std::size_t n = count;
    const std::size_t d = dimensions;
    double* k = w.kernel_matrix.data();
    // Every entry is computed on its own, so rows may be filled in parallel.
    parallel::for_each_range(n, 16, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const double* xi = points.data() + i * d;
            // Only entries below the diagonal are computed; those above it keep the 0 from
            // Workspace::make.
            for (std::size_t j = 0; j < i; ++j) {
                const double r2 = squared_distance(xi, points.data() + j * d, length_scales);
                k[i * n + j] = correlation(kernel, r2).first * signal;
            }
        }
    });
    // A point correlates fully with itself, so its diagonal entry is the signal variance plus the
    // noise.
    const double b = noise_variance + signal;
    for (std::size_t i = 0; i < n; ++i) k[i * n + i] = b;
    // Written as a negation so that a NaN sum is refused too. This catches variances that
    // overflowed in unpack before a factorisation is tried.
    if (!(b > 0.0) || !std::isfinite(b)) return std::nullopt;
    // The jitter arguments scale with the diagonal b, so they suit small and large variances
    // alike.
    auto jitter =
        linalg::cholesky::cholesky_with_jitter(w.kernel_matrix, n, w.factor, b * 1e-10, b, cancel);
    if (!jitter) return std::nullopt;
    return *jitter;
}

// Needs the factor of K in `w` and overwrites both weight vectors. It leaves α = K⁻¹(y − μ) in
// `alpha`, the vector that predictions and gradients work with.
std::pair<double, double> Data::solve(Workspace& w, std::optional<double> mean) const {
    const std::size_t n = count;
    std::copy(values.begin(), values.end(), w.alpha.begin());
    linalg::triangular::cholesky_solve(w.factor, n, w.alpha);
    double mu = 0.0;
    if (mean) {
        std::fill(w.mean_weights.begin(), w.mean_weights.end(), *mean);
        linalg::triangular::cholesky_solve(w.factor, n, w.mean_weights);
        mu = *mean;
    } else {
        // Without a given mean, μ is the one with the greatest likelihood for this K, the
        // generalised least-squares estimate (1ᵀK⁻¹y)/(1ᵀK⁻¹1). Both sums come from the two
        // solves, so no further solve is needed.
        std::fill(w.mean_weights.begin(), w.mean_weights.end(), 1.0);
        linalg::triangular::cholesky_solve(w.factor, n, w.mean_weights);
        double sa = 0.0;
        double sw = 0.0;
        for (std::size_t i = 0; i < n; ++i) sa = sa + w.alpha[i];
        for (std::size_t i = 0; i < n; ++i) sw = sw + w.mean_weights[i];
        mu = sa / sw;
        // Scaling K⁻¹·1 by μ gives K⁻¹·μ, the same content that the branch with a given mean
        // leaves here.
        for (double& v : w.mean_weights) v = mu * v;
    }
    double q = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        w.alpha[i] = w.alpha[i] - w.mean_weights[i];
        q = q + (values[i] - mu) * w.alpha[i];
    }
    double ld = 0.0;
    // The logarithms of L's diagonal add up to half the log determinant of K, so `ld` is
    // subtracted below without a factor of ½. With one value of 0, mean 0 and L = 2, the
    // likelihood is −ln 2 − ½·ln 2π, about −1.612.
    for (std::size_t i = 0; i < n; ++i) ld = ld + math::ln(w.factor[i * n + i]);
    const double ll = -q / 2.0 - ld - (static_cast<double>(n) / 2.0) * math::ln(TWO_PI);
    return {mu, ll};
}

// `theta` holds d log length scales, then the log signal variance and, only for learned noise, the
// log noise variance. With fixed noise entry d + 1 is never read and may be absent. The logarithms
// keep the search free of sign constraints.
Unpacked unpack(std::span<const double> theta, std::size_t d, const Noise& noise) {
    Unpacked u;
    u.length_scales.resize(d);
    for (std::size_t k = 0; k < d; ++k) u.length_scales[k] = math::exp(theta[k]);
    u.signal = math::exp(theta[d]);
    if (const auto* f = std::get_if<noise::Fixed>(&noise)) {
        u.noise = f->variance;
    } else {
        u.noise = math::exp(theta[d + 1]);
    }
    return u;
}

// The mean is estimated anew for each `theta`. The gradient needs no term for that, because the
// likelihood is flat in the mean at its best value.
double Data::log_likelihood(std::span<const double> theta, Workspace& w,
                            std::optional<std::span<double>> gradient) const {
    const std::size_t n = count;
    const std::size_t d = dimensions;
    const Unpacked u = unpack(theta, d, noise);
    if (!factor(u.length_scales, w, u.signal, u.noise)) return NaN;
    const double value = solve(w, std::nullopt).second;
    if (!gradient) return value;
    lower_inverse(w.factor, n, w.inverse, cancel);
    // A cancelled inverse is incomplete, so it must not reach the sums below.
    if (stopped(cancel)) return NaN;
    std::span<double> g = *gradient;
    std::fill(g.begin(), g.end(), 0.0);
    w.distances.assign(d, 0.0);
    double* p = w.distances.data();
    for (std::size_t i = 1; i < n; ++i) {
        if (stopped(cancel)) return NaN;
        const double* xi = points.data() + i * d;
        for (std::size_t j = 0; j < i; ++j) {
            const double* xj = points.data() + j * d;
            double r2 = 0.0;
            for (std::size_t k = 0; k < d; ++k) {
                const double t = (xi[k] - xj[k]) / u.length_scales[k];
                // Each dimension's share of r² is kept, because the derivative of r² by the log of
                // length scale k is −2 times that share.
                p[k] = t * t;
                r2 = r2 + p[k];
            }
            const auto [c, dc] = correlation(kernel, r2);
            // The likelihood's derivative by any parameter is ½·Σ Wᵢⱼ·∂Kᵢⱼ with W = ααᵀ − K⁻¹. K
            // is symmetric, so visiting each pair once cancels the ½ off the diagonal.
            const double wij = w.alpha[i] * w.alpha[j] - w.inverse[i * n + j];
            const double h = wij * u.signal;
            for (std::size_t k = 0; k < d; ++k) g[k] = g[k] - p[k] * (2.0 * dc * h);
            g[d] = g[d] + h * c;
        }
    }
    double s = 0.0;
    // Diagonal entries occur once in that sum, so they keep the ½. Their distance is 0, so they
    // add nothing to the length scales' part.
    for (std::size_t i = 0; i < n; ++i) s = s + (w.alpha[i] * w.alpha[i] - w.inverse[i * n + i]);
    g[d] = g[d] + u.signal * 0.5 * s;
    // Noise appears only on the diagonal, so this one term is its whole derivative. With fixed
    // noise the gradient has no such entry.
    if (std::holds_alternative<noise::Learned>(noise)) g[d + 1] = u.noise * 0.5 * s;
    return value;
}

// The variance is that of the latent function: the noise isn't added. A variance that comes out
// negative or NaN is returned as 0, so the public methods check for NaN coordinates themselves.
std::pair<double, double> GaussianProcess::predict_unit(
    std::span<const double> u,
    std::optional<std::pair<std::span<double>, std::span<double>>> gradients) const {
    const std::size_t n = count_;
    const std::size_t d = scaling_.dimensions();
    std::vector<double> k(n);
    std::vector<double> dk(gradients ? n : 0);
    double mean = mean_;
    for (std::size_t i = 0; i < n; ++i) {
        const double r2 = squared_distance(u.data(), points_.data() + i * d, length_scales_);
        const auto [c, dc] = correlation(kernel_, r2);
        k[i] = c * signal_variance_;
        if (gradients) dk[i] = dc * signal_variance_;
        // The prior mean plus the weighted covariances: far from all training points every k[i]
        // tends to 0 and the prediction returns to the mean.
        mean = mean + alpha_[i] * k[i];
    }
    // v = L⁻¹·k in place.
    for (std::size_t i = 0; i < n; ++i) {
        const double* row = factor_.data() + i * n;
        double x = k[i];
        // k[j] for j < i already holds the solved entry, so the rows have to go in rising order.
        for (std::size_t j = 0; j < i; ++j) x = x - row[j] * k[j];
        k[i] = x / row[i];
    }
    double vv = 0.0;
    for (double v : k) vv = vv + v * v;
    // The signal variance less the part that the training points explain, kᵀK⁻¹k, which equals the
    // squared length of v.
    const double variance = signal_variance_ - vv;
    if (gradients) {
        auto [gm, gv] = *gradients;
        // A second solve, with Lᵀ, turns v into K⁻¹·k, which the variance gradient needs. `vv` has
        // to be summed before, as this overwrites v.
        linalg::triangular::solve_lower_transposed(factor_, n, k);
        std::fill(gm.begin(), gm.end(), 0.0);
        std::fill(gv.begin(), gv.end(), 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            const double* xi = points_.data() + i * d;
            for (std::size_t j = 0; j < d; ++j) {
                const double l = length_scales_[j];
                // The derivative of covariance i by coordinate j, by the chain rule through r²,
                // whose own derivative is 2(uⱼ − xⱼ)/l².
                const double g = (u[j] - xi[j]) * (2.0 * dk[i]) / (l * l);
                gm[j] = gm[j] + alpha_[i] * g;
                gv[j] = gv[j] - g * (2.0 * k[i]);
            }
        }
        // Where the variance is cut off at 0 it is treated as flat, so its gradient is 0 as well.
        if (!(variance > 0.0)) std::fill(gv.begin(), gv.end(), 0.0);
    }
    // NaN is tested apart because std::max with NaN as its first argument would return NaN.
    return {mean, std::isnan(variance) ? 0.0 : std::max(variance, 0.0)};
}

std::pair<double, double> GaussianProcess::predict(std::span<const double> genome) const {
    expect(genome.size() == genes(), "a Gaussian process of matching genes");
    std::vector<double> u(scaling_.dimensions());
    scaling_.to_unit(genome, u);
    const auto [m, v] = predict_unit(u, std::nullopt);
    const double s = value_scale_;
    // The mean scales with s and the variance with s². With a value mean of 10 and s = 2, a unit
    // mean of 0.5 becomes 11 and a variance of 0.25 becomes 1.
    return {value_mean_ + m * s, unknown_at(u) ? NaN : v * (s * s)};
}

std::pair<double, double> GaussianProcess::predict_with_gradient(
    std::span<const double> genome, std::span<double> mean_gradient,
    std::span<double> variance_gradient) const {
    expect(genome.size() == genes() && mean_gradient.size() == genes() &&
               variance_gradient.size() == genes(),
           "a Gaussian process of matching genes");
    const std::size_t d = scaling_.dimensions();
    std::vector<double> u(d), gm(d), gv(d);
    scaling_.to_unit(genome, u);
    const auto [m, v] = predict_unit(u, std::pair<std::span<double>, std::span<double>>(gm, gv));
    const double s = value_scale_;
    // Genes that can't vary have no unit coordinate, so their gradient entries stay at this 0.
    std::fill(mean_gradient.begin(), mean_gradient.end(), 0.0);
    std::fill(variance_gradient.begin(), variance_gradient.end(), 0.0);
    for (std::size_t i = 0; i < d; ++i) {
        // Dividing by the width turns a slope per unit coordinate into one per gene: 0.6 with s =
        // 2 and width 4 gives 0.3.
        mean_gradient[scaling_.active[i]] = gm[i] * s / scaling_.widths[i];
        variance_gradient[scaling_.active[i]] = gv[i] * (s * s) / scaling_.widths[i];
    }
    return {value_mean_ + m * s, unknown_at(u) ? NaN : v * (s * s)};
}

// Undoes the conversion in with_hyperparameters: a unit length scale of 0.5 on a gene of width 4
// is reported as 2. The infinite scales of fixed genes are accepted there, since only active genes
// are checked.
Hyperparameters GaussianProcess::hyperparameters() const {
    const double s = value_scale_;
    Hyperparameters h;
    h.length_scales.assign(genes(), INF);
    for (std::size_t i = 0; i < scaling_.dimensions(); ++i) {
        h.length_scales[scaling_.active[i]] = length_scales_[i] * scaling_.widths[i];
    }
    h.mean = s * mean_ + value_mean_;
    h.signal_variance = s * s * signal_variance_;
    h.noise_variance = s * s * noise_variance_;
    return h;
}

std::optional<GaussianProcess> GaussianProcess::with_points(
    std::span<const double> points, std::span<const double> values,
    const std::atomic<bool>* cancel) const {
    // Works on a copy, so this model stays as it was. Length scales, variances and the value
    // scaling are kept; only the mean, likelihood, jitter, factor and weights are computed again.
    GaussianProcess out = *this;
    out.points_.insert(out.points_.end(), points.begin(), points.end());
    out.values_.insert(out.values_.end(), values.begin(), values.end());
    out.count_ = out.values_.size();
    // The spans point into the copy's vectors, so they are made only after the insertions, which
    // may move the storage.
    const Data data{noise::Fixed{noise_variance_}, out.points_, out.values_, out.count_,
                    scaling_.dimensions(), kernel_, cancel};
    Workspace w = Workspace::make(out.count_);
    auto jitter = data.factor(length_scales_, w, signal_variance_, noise_variance_);
    if (!jitter || stopped(cancel)) return std::nullopt;
    const auto [mu, ll] = data.solve(w, std::nullopt);
    out.mean_ = mu;
    out.log_likelihood_ = ll;
    out.jitter_ = *jitter;
    out.factor_ = std::move(w.factor);
    out.alpha_ = std::move(w.alpha);
    return out;
}

Result<GaussianProcess> GaussianProcessBuilder::with_hyperparameters(
    const Hyperparameters& h, Kernel kernel, Scaling scaling, std::vector<double> unit_points,
    std::span<const double> values) {
    // Length scales are given per gene, fixed ones included, unlike the stored ones, which cover
    // only the active genes.
    const std::size_t genes = scaling.base.size();
    if (h.length_scales.size() != genes) {
        return fail(error::invalid_setting(
            "hyperparameters", text::fill("expected a length scale per gene, {}, got {}", genes,
                                          h.length_scales.size())));
    }
    bool ok = h.signal_variance > 0.0 && std::isfinite(h.signal_variance) &&
              std::isfinite(h.noise_variance) && h.noise_variance >= 0.0 && std::isfinite(h.mean);
    for (std::size_t i : scaling.active) {
        ok = ok && h.length_scales[i] > 0.0 && std::isfinite(h.length_scales[i]);
    }
    if (!ok) {
        return fail(error::invalid_setting(
            "hyperparameters",
            text::fill("length scales and the signal variance must be positive and finite, the "
                       "noise variance finite and at least 0, and the mean finite; got {}",
                       h.debug())));
    }
    Standardised st = standardise(values);
    // Variances are in squared value units, so they are divided by the squared scale: a signal
    // variance of 8 with a scale of 2 becomes 2.
    const double s2 = st.scale * st.scale;
    const std::size_t d = scaling.dimensions();
    GaussianProcess m;
    m.length_scales_.resize(d);
    for (std::size_t i = 0; i < d; ++i) {
        m.length_scales_[i] = h.length_scales[scaling.active[i]] / scaling.widths[i];
    }
    const double signal = h.signal_variance / s2;
    const double noise_variance = h.noise_variance / s2;
    const std::size_t n = values.size();
    const Data data{noise::Fixed{noise_variance}, unit_points, st.values, n, d, kernel};
    Workspace w = Workspace::make(n);
    auto jitter = data.factor(m.length_scales_, w, signal, noise_variance);
    if (!jitter) {
        return fail(error::invalid_setting(
            "hyperparameters",
            text::fill("the kernel matrix doesn't factor with these hyperparameters: {}",
                       h.debug())));
    }
    // The given mean is standardised like the values and passed on, so that it is kept and not
    // estimated.
    const auto [mu, ll] = data.solve(w, (h.mean - st.mean) / st.scale);
    // The same order of logarithms that unpack reads for fixed noise, without a noise entry.
    m.parameters_.resize(d + 1);
    for (std::size_t i = 0; i < d; ++i) m.parameters_[i] = math::ln(m.length_scales_[i]);
    m.parameters_[d] = math::ln(signal);
    m.take_fit(std::move(scaling), std::move(unit_points), std::move(st.values), st.mean, st.scale,
               w, mu, *jitter, ll, kernel);
    m.signal_variance_ = signal;
    m.noise_variance_ = noise_variance;
    return m;
}

Result<GaussianProcess> GaussianProcess::fit_unit(const FitSettings& settings, Scaling scaling,
                                                  std::vector<double> unit_points,
                                                  std::span<const double> values,
                                                  std::optional<std::span<const double>> initial) {
    if (settings.minimize == nullptr) throw Bug("a Gaussian-process fit without a minimiser");
    Standardised st = standardise(values);
    const std::size_t n = values.size();
    const std::size_t d = scaling.dimensions();
    const Data data{settings.noise, unit_points, st.values, n, d, settings.kernel, settings.cancel};

    // Bounds are logarithms in unit-cube and standardised scale: length scales from 0.01 to 100
    // box widths, the signal variance from 0.001 to 1000.
    std::vector<Range> intervals(d, Range{math::ln(0.01), math::ln(100.0)});
    intervals.push_back(Range{math::ln(0.001), math::ln(1000.0)});
    std::vector<double> x0(d, math::ln(0.5));
    // A log of 0 starts the signal variance at 1, the variance of standardised values that aren't
    // all equal.
    x0.push_back(0.0);
    if (const auto* l = std::get_if<noise::Learned>(&settings.noise)) {
        intervals.push_back(Range{math::ln(l->min), 0.0});
        // The start can't fall below the least noise: a min of 0.01 starts at 0.01, one of
        // 0.000001 at 0.0001.
        x0.push_back(math::ln(std::max(l->min, 0.0001)));
    }
    // Initial parameters of another length, such as from a fit with another kind of noise, are
    // ignored and the default start is used.
    if (initial && initial->size() == x0.size()) {
        for (std::size_t i = 0; i < x0.size(); ++i) {
            const double v = (*initial)[i];
            x0[i] = std::isnan(v) ? v : std::clamp(v, intervals[i].lo, intervals[i].hi);
        }
    }

    // Remains the choice if no start gives a result.
    std::vector<double> chosen = x0;
    if (auto space = genome::real::Real::make(intervals)) {
        // Each random start depends on the seed and its index k, not on the thread that runs it.
        const rng::StreamRng parent = rng::StreamRng::seed_from_u64(settings.seed);
        const std::size_t m = static_cast<std::size_t>(std::max<std::uint64_t>(settings.starts, 1));
        // One slot per start, so parallel starts write without a lock.
        std::vector<std::optional<std::pair<Reals, double>>> results(m);
        parallel::for_each_position(m, [&](std::size_t k) {
            // Start 0 uses x0 unchanged; only later starts are drawn at random within the
            // intervals.
            Reals start(x0);
            if (k > 0) {
                rng::StreamRng r = parent.derive(k);
                for (std::size_t i = 0; i < intervals.size(); ++i) {
                    start.genes[i] = genome::real::random_in(intervals[i], r);
                }
            }
            // Every start owns its Workspace, because each evaluation overwrites the matrices.
            Workspace w = Workspace::make(n);
            auto objective = [&](std::span<const double> theta, std::span<double> grad) {
                const double ll = data.log_likelihood(theta, w, grad);
                // The optimiser minimises, so the likelihood and its gradient both change sign.
                for (double& g : grad) g = -g;
                return std::isfinite(ll) ? -ll : NaN;
            };
            results[k] =
                settings.minimize(*space, std::move(start), 200, objective, settings.cancel);
        });
        const std::pair<Reals, double>* best = nullptr;
        for (const auto& r : results) {
            // The strict comparison keeps the earliest start on a tie, so the choice doesn't
            // depend on which finished first.
            if (r && (best == nullptr || r->second < best->second)) best = &*r;
        }
        if (best != nullptr) chosen = best->first.genes;
    }

    // The caller drops a cancelled fit: the final factorisation is skipped.
    if (stopped(settings.cancel)) {
        return fail(error::invalid_setting("values", "the fit was cancelled"));
    }
    // The starts' workspaces are gone by now, so the chosen parameters are factored once more to
    // get the factor and weights to keep.
    const Unpacked u = unpack(chosen, d, settings.noise);
    Workspace w = Workspace::make(n);
    auto jitter = data.factor(u.length_scales, w, u.signal, u.noise);
    if (!jitter) {
        return fail(error::invalid_setting(
            "values",
            "the kernel matrix of the points doesn't factor, even with a jitter of its diagonal's "
            "scale"));
    }
    const auto [mu, ll] = data.solve(w, std::nullopt);
    GaussianProcess model;
    model.take_fit(std::move(scaling), std::move(unit_points), std::move(st.values), st.mean,
                   st.scale, w, mu, *jitter, ll, settings.kernel);
    model.length_scales_ = u.length_scales;
    model.parameters_ = std::move(chosen);
    model.signal_variance_ = u.signal;
    model.noise_variance_ = u.noise;
    return model;
}

// Moves the factor and `alpha` out of `w`, which can't be used for a solve afterwards. The length
// scales, parameters and both variances aren't set here; each caller has to set them itself.
void GaussianProcess::take_fit(Scaling scaling, std::vector<double> points,
                               std::vector<double> values, double value_mean, double value_scale,
                               Workspace& w, double mean, double jitter, double log_likelihood,
                               Kernel kernel) {
    scaling_ = std::move(scaling);
    points_ = std::move(points);
    values_ = std::move(values);
    factor_ = std::move(w.factor);
    alpha_ = std::move(w.alpha);
    // Counts the member after the move, since the argument has been emptied.
    count_ = values_.size();
    value_mean_ = value_mean;
    value_scale_ = value_scale;
    mean_ = mean;
    jitter_ = jitter;
    log_likelihood_ = log_likelihood;
    kernel_ = kernel;
}

Result<GaussianProcess> GaussianProcessBuilder::fit(std::span<const Reals> points,
                                                    std::span<const double> values) const {
    if (points.empty()) {
        return fail(error::invalid_setting("points", "a Gaussian process needs at least 1 point"));
    }
    if (points.size() > MAX_POINTS) {
        return fail(error::invalid_setting(
            "points", text::fill("a Gaussian process takes at most {} points, got {}", MAX_POINTS,
                                 points.size())));
    }
    if (values.size() != points.size()) {
        return fail(error::invalid_setting(
            "values", text::fill("expected a value per point, {}, got {}", points.size(),
                                 values.size())));
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto& g = points[i].genes;
        // The size is checked before to_unit indexes the genome by gene, and finite genes keep NaN
        // out of the distances.
        const bool ok = g.size() == bounds.size() &&
                        std::all_of(g.begin(), g.end(), [](double v) { return std::isfinite(v); });
        if (!ok) {
            return fail(error::invalid_setting(
                "points", text::fill("point {} must have {} finite genes, got {}", i, bounds.size(),
                                     reals_debug(g))));
        }
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) {
            return fail(error::invalid_setting(
                "values", text::fill("value {} isn't finite: {}", i, text::plain(values[i]))));
        }
    }
    if (starts == 0) return fail(error::invalid_setting("starts", "must be at least 1, got 0"));
    if (starts > MAX_STARTS) {
        return fail(error::invalid_setting(
            "starts", text::fill("must be at most {}, got {}", MAX_STARTS, starts)));
    }
    if (auto s = noise.validate(); !s) return fail(std::move(s.error()));

    Scaling scaling = Scaling::from_bounds(bounds);
    const std::size_t d = scaling.dimensions();
    // Row-major, d coordinates per point. If no gene can vary, d is 0 and the rows are empty.
    std::vector<double> unit(points.size() * d);
    for (std::size_t i = 0; i < points.size(); ++i) {
        scaling.to_unit(points[i].genes, std::span<double>(unit).subspan(i * d, d));
    }
    // Given hyperparameters replace the search, so the starts, seed and noise setting have no
    // effect on the result, though they still have to pass the checks above.
    if (hyperparameters) {
        return with_hyperparameters(*hyperparameters, kernel, std::move(scaling), std::move(unit),
                                    values);
    }
    return GaussianProcess::fit_unit(FitSettings{noise, starts, seed, kernel, cancel, minimize}, std::move(scaling),
                                     std::move(unit), values, std::nullopt);
}

}  // namespace brenvald::model::gp
