#include "operator/crossover.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "math.hpp"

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

inline double power_of(double x, double y) {
    if (y == 1.0) return x;
    if (x == 0.0) {
        if (y > 0.0) return 0.0;
        if (y == 0.0) return 1.0;
        return std::numeric_limits<double>::infinity();
    }
    return math::exp(y * math::ln(x));
}

double spread_q(double alpha, double u) {
    return u <= 1.0 / alpha ? u * alpha : 1.0 / (2.0 - u * alpha);
}

// The spread factors of both sides of simulated binary crossover. The sides
// are independent; computed step by step side by side, their elementary
// functions overlap in the processor.
std::pair<double, double> spreads(double beta_low, double beta_high, double u, double down,
                                  double up) {
    const bool finite_low = std::isfinite(beta_low);
    const bool finite_high = std::isfinite(beta_high);
    const double p_low = finite_low ? power_of(beta_low, down) : 0.0;
    const double p_high = finite_high ? power_of(beta_high, down) : 0.0;
    const double q_low = spread_q(finite_low ? 2.0 - p_low : 2.0, u);
    const double q_high = spread_q(finite_high ? 2.0 - p_high : 2.0, u);
    return {power_of(q_low, up), power_of(q_high, up)};
}

}  // namespace

double power(double x, double y) { return power_of(x, y); }

void SimulatedBinaryCrossover::crossover(const genome::real::Real& rep, genome::real::Reals& a,
                                         genome::real::Reals& b, rng::StreamRng& rng) const {
    const auto& bounds = rep.bounds();
    expect_lengths(bounds.size(), a, b);
    const double down = -(eta + 1.0);
    const double up = 1.0 / (eta + 1.0);
    const std::size_t n = a.genes.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (rng.coin()) continue;
        const double x1 = a.genes[i];
        const double x2 = b.genes[i];
        if (std::fabs(x1 - x2) <= 1e-14) continue;
        const Range r = bounds[i];
        const double y1 = smaller(x1, x2);
        const double y2 = larger(x1, x2);
        const double d = y2 - y1;
        const double u = rng.u53();
        const auto [low, high] =
            spreads((2.0 * (y1 - r.lo)) / d + 1.0, (2.0 * (r.hi - y2)) / d + 1.0, u, down, up);
        const double s = y1 + y2;
        double c1;
        double c2;
        if (std::isfinite(s) && std::isfinite(d)) {
            c1 = 0.5 * (s - low * d);
            c2 = 0.5 * (s + high * d);
        } else {
            // Bounds so wide that the sum overflows: work on halves.
            const double h1 = 0.5 * y1;
            const double h2 = 0.5 * y2;
            c1 = (h1 + h2) - low * (h2 - h1);
            c2 = (h1 + h2) + (h2 - h1) * high;
        }
        c1 = clamp_into(r, c1);
        c2 = clamp_into(r, c2);
        if (rng.coin()) {
            a.genes[i] = c1;
            b.genes[i] = c2;
        } else {
            a.genes[i] = c2;
            b.genes[i] = c1;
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
