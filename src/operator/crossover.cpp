#include "operator/crossover.hpp"

#include <cmath>
#include <limits>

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

// The spread factor of one side of simulated binary crossover.
double spread(double beta, double u, double down, double up) {
    double alpha = 2.0;
    if (std::isfinite(beta)) alpha = 2.0 - power(beta, down);
    const double q = u <= 1.0 / alpha ? u * alpha : 1.0 / (2.0 - u * alpha);
    return power(q, up);
}

}  // namespace

double power(double x, double y) {
    if (y == 1.0) return x;
    if (x == 0.0) {
        if (y > 0.0) return 0.0;
        if (y == 0.0) return 1.0;
        return std::numeric_limits<double>::infinity();
    }
    return math::exp(y * math::ln(x));
}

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
        const double low = spread((2.0 * (y1 - r.lo)) / d + 1.0, u, down, up);
        const double high = spread((2.0 * (r.hi - y2)) / d + 1.0, u, down, up);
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
