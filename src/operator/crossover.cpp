#include "operator/crossover.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "math.hpp"
#include "operator/operator.hpp"

namespace brenvald::op::crossover {

using genome::real::Range;

namespace {

double clamp_into(Range r, double x) {
    if (x < r.lo) x = r.lo;
    if (x > r.hi) x = r.hi;
    return x;
}

// Both children must have one gene per range.
void expect_lengths(std::size_t n, const genome::real::Reals& a, const genome::real::Reals& b) {
    if (a.genes.size() != n || b.genes.size() != n) genome::different_lengths();
}

double smaller(double a, double b) { return b < a ? b : a; }
double larger(double a, double b) { return b > a ? b : a; }

// x^y by the rule of `power`, in steps so that the logarithms and the
// exponentials of many powers can each be taken together: power_ln(x, y)
// (unused when power_from gives x, 0, 1 or inf), then e = exp(y * ln_x), then
// power_from(x, y, ln_x, e).
double power_ln(double x, double y) { return y == 1.0 || x == 0.0 ? 0.0 : math::ln(x); }

double power_from(double x, double y, double ln_x, double e) {
    if (y == 1.0) return x;
    if (x == 0.0) {
        if (y > 0.0) return 0.0;
        if (y == 0.0) return 1.0;
        return std::numeric_limits<double>::infinity();
    }
    // A NaN logarithm is the result, whatever NaN y is.
    if (ln_x != ln_x) return ln_x;
    return e;
}

// x[j]^y for the n values of x, in place; ln_x and e are scratch.
void powers(double* x, double y, std::size_t n, double* ln_x, double* e) {
    math::lanes::ln(x, 1, n, ln_x);
    for (std::size_t j = 0; j < n; ++j) {
        if (y == 1.0 || x[j] == 0.0) ln_x[j] = 0.0;
        e[j] = y * ln_x[j];
    }
    math::lanes::exp(e, 1, n, e);
    for (std::size_t j = 0; j < n; ++j) x[j] = power_from(x[j], y, ln_x[j], e[j]);
}

// q of the spread alpha[j] and the draw u[j], in place of alpha: u alpha
// when u <= 1 / alpha, else 1 / (2 - u alpha). Both are computed and one
// chosen, for a branch on a random draw would be mispredicted half the time,
// and so the loop goes two values at a time.
void spread(double* alpha, const double* u, std::size_t n) {
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d two = _mm_set1_pd(2.0);
    std::size_t j = 0;
    for (; j + 1 < n; j += 2) {
        const __m128d a = _mm_loadu_pd(alpha + j);
        const __m128d w = _mm_loadu_pd(u + j);
        const __m128d inside = _mm_mul_pd(w, a);
        const __m128d outside = _mm_div_pd(one, _mm_sub_pd(two, inside));
        const __m128d take = _mm_cmple_pd(w, _mm_div_pd(one, a));
        _mm_storeu_pd(alpha + j,
                      _mm_or_pd(_mm_and_pd(take, inside), _mm_andnot_pd(take, outside)));
    }
    for (; j < n; ++j) {
        alpha[j] = u[j] <= 1.0 / alpha[j] ? u[j] * alpha[j] : 1.0 / (2.0 - u[j] * alpha[j]);
    }
}

}  // namespace

double power(double x, double y) {
    const double ln_x = power_ln(x, y);
    return power_from(x, y, ln_x, math::exp(y * ln_x));
}

Result<PointCrossover> PointCrossover::make(std::uint64_t points) {
    return checked(check_at_least_one("crossover_points", points), PointCrossover{points});
}

Result<SimulatedBinaryCrossover> SimulatedBinaryCrossover::make(double eta) {
    return checked(check(NON_NEGATIVE_FINITE, "sbx_eta", eta), SimulatedBinaryCrossover{eta});
}

Result<BlendCrossover> BlendCrossover::make(double alpha) {
    return checked(check(NON_NEGATIVE_FINITE, "blend_alpha", alpha), BlendCrossover{alpha});
}

void SimulatedBinaryCrossover::crossover(const genome::real::Real& rep, genome::real::Reals& a,
                                         genome::real::Reals& b, rng::StreamRng& rng) const {
    const auto& bounds = rep.bounds();
    expect_lengths(bounds.size(), a, b);
    const double down = -(eta + 1.0);
    const double up = 1.0 / (eta + 1.0);
    const std::size_t n = a.genes.size();
    // The draws of a gene depend only on the coins and on the parents' genes,
    // never on a child computed before, so a block's draws are made first (in
    // the gene order) and its genes computed after, each step for all of them
    // together, two values at a time.
    constexpr std::size_t BLOCK = 32;
    std::size_t at[BLOCK];
    bool keep[BLOCK];
    double u[BLOCK], y1[BLOCK], y2[BLOCK], d[BLOCK];
    // Per gene k, the low side at 2k and the high side at 2k + 1: beta, then
    // alpha's power, then q, then betaq.
    double v[2 * BLOCK], ln_v[2 * BLOCK], e[2 * BLOCK];
    bool finite[2 * BLOCK];
    std::size_t i = 0;
    while (i < n) {
        std::size_t count = 0;
        for (; i < n && count < BLOCK; ++i) {
            if (rng.coin()) continue;
            if (std::fabs(a.genes[i] - b.genes[i]) <= 1e-14) continue;
            at[count] = i;
            u[count] = rng.u53();
            keep[count] = rng.coin();
            ++count;
        }
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t g = at[k];
            const double x1 = a.genes[g];
            const double x2 = b.genes[g];
            y1[k] = smaller(x1, x2);
            y2[k] = larger(x1, x2);
            d[k] = y2[k] - y1[k];
            v[2 * k] = (2.0 * (y1[k] - bounds[g].lo)) / d[k] + 1.0;
            v[2 * k + 1] = (2.0 * (bounds[g].hi - y2[k])) / d[k] + 1.0;
        }
        const std::size_t sides = 2 * count;
        // alpha = 2 - beta^-(eta + 1), or 2 for an infinite or NaN beta; then q.
        for (std::size_t j = 0; j < sides; ++j) {
            finite[j] = std::isfinite(v[j]);
            if (!finite[j]) v[j] = 0.0;  // its power is not used
        }
        powers(v, down, sides, ln_v, e);
        for (std::size_t j = 0; j < sides; ++j) {
            v[j] = finite[j] ? 2.0 - v[j] : 2.0;
            e[j] = u[j / 2];
        }
        spread(v, e, sides);
        // betaq = q^(1 / (eta + 1)).
        powers(v, up, sides, ln_v, e);
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t g = at[k];
            const Range r = bounds[g];
            const double low = v[2 * k];
            const double high = v[2 * k + 1];
            const double s = y1[k] + y2[k];
            double c1;
            double c2;
            if (std::isfinite(s) && std::isfinite(d[k])) {
                c1 = 0.5 * (s - low * d[k]);
                c2 = 0.5 * (s + high * d[k]);
            } else {
                // Bounds so wide that the sum overflows: work on halves.
                const double h1 = 0.5 * y1[k];
                const double h2 = 0.5 * y2[k];
                c1 = (h1 + h2) - low * (h2 - h1);
                c2 = (h1 + h2) + (h2 - h1) * high;
            }
            c1 = clamp_into(r, c1);
            c2 = clamp_into(r, c2);
            a.genes[g] = keep[k] ? c1 : c2;
            b.genes[g] = keep[k] ? c2 : c1;
        }
    }
}

void SimulatedBinaryCrossover::child_genes(const genome::real::Real& rep,
                                           std::span<const double> a, std::span<const double> b,
                                           std::span<const Draw> draws, bool second,
                                           double* out) const {
    const auto& bounds = rep.bounds();
    const double down = -(eta + 1.0);
    const double up = 1.0 / (eta + 1.0);
    // As in `crossover`, side by side, but only the side of the child asked
    // for: the first child takes the low side where the coin keeps, the
    // second where it does not.
    constexpr std::size_t BLOCK = 32;
    double u[BLOCK], y1[BLOCK], y2[BLOCK], d[BLOCK];
    double v[BLOCK], ln_v[BLOCK], e[BLOCK];
    bool finite[BLOCK], low[BLOCK];
    for (std::size_t from = 0; from < draws.size(); from += BLOCK) {
        const std::size_t count = std::min(BLOCK, draws.size() - from);
        for (std::size_t k = 0; k < count; ++k) {
            const Draw& w = draws[from + k];
            const std::size_t g = w.gene;
            const double x1 = a[g];
            const double x2 = b[g];
            u[k] = w.u;
            low[k] = w.keep != second;
            y1[k] = smaller(x1, x2);
            y2[k] = larger(x1, x2);
            d[k] = y2[k] - y1[k];
            v[k] = low[k] ? (2.0 * (y1[k] - bounds[g].lo)) / d[k] + 1.0
                          : (2.0 * (bounds[g].hi - y2[k])) / d[k] + 1.0;
        }
        for (std::size_t k = 0; k < count; ++k) {
            finite[k] = std::isfinite(v[k]);
            if (!finite[k]) v[k] = 0.0;
        }
        powers(v, down, count, ln_v, e);
        for (std::size_t k = 0; k < count; ++k) v[k] = finite[k] ? 2.0 - v[k] : 2.0;
        spread(v, u, count);
        powers(v, up, count, ln_v, e);
        for (std::size_t k = 0; k < count; ++k) {
            const Range r = bounds[draws[from + k].gene];
            const double s = y1[k] + y2[k];
            double c;
            if (std::isfinite(s) && std::isfinite(d[k])) {
                c = low[k] ? 0.5 * (s - v[k] * d[k]) : 0.5 * (s + v[k] * d[k]);
            } else {
                const double h1 = 0.5 * y1[k];
                const double h2 = 0.5 * y2[k];
                c = low[k] ? (h1 + h2) - v[k] * (h2 - h1) : (h1 + h2) + (h2 - h1) * v[k];
            }
            out[from + k] = clamp_into(r, c);
        }
    }
}

void BlendCrossover::crossover(const genome::real::Real& rep, genome::real::Reals& a,
                               genome::real::Reals& b, rng::StreamRng& rng) const {
    const auto& bounds = rep.bounds();
    expect_lengths(bounds.size(), a, b);
    const std::size_t n = a.genes.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Range r = bounds[i];
        const double x1 = a.genes[i];
        const double x2 = b.genes[i];
        const double u1 = rng.u53();
        const double e = std::fabs(x1 - x2) * alpha;
        const double upper = smaller(larger(x1, x2) + e, r.hi);
        const double lower = larger(smaller(x1, x2) - e, r.lo);
        const double w = upper - lower;
        double v = lower + u1 * w;
        a.genes[i] = v > upper ? upper : v;
        const double u2 = rng.u53();
        v = lower + u2 * w;
        b.genes[i] = v > upper ? upper : v;
    }
}

void ArithmeticCrossover::crossover(const genome::real::Real& rep, genome::real::Reals& a,
                                    genome::real::Reals& b, rng::StreamRng& rng) const {
    const auto& bounds = rep.bounds();
    expect_lengths(bounds.size(), a, b);
    const double w = weight ? *weight : rng.u53();
    const std::size_t n = a.genes.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Range r = bounds[i];
        const double x1 = a.genes[i];
        const double x2 = b.genes[i];
        a.genes[i] = clamp_into(r, (1.0 - w) * x2 + w * x1);
        b.genes[i] = clamp_into(r, x2 * w + x1 * (1.0 - w));
    }
}

}  // namespace brenvald::op::crossover
