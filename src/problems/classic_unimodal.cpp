// The unimodal classic functions. Every formula is written in the order its
// rounding depends on: sums from -0.0 left to right unless noted, products left
// to right with the coefficient first, x^2 as x*x.
#include "problems/classic.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "error.hpp"
#include "math.hpp"
#include "parallel.hpp"
#include "problems/classic_parts.hpp"
#include "problems/lanes.hpp"
#include "text/fill.hpp"

namespace brenvald::problems::classic {

// ---------------------------------------------------------------- unimodal

SCALABLE_COMMON(Sphere, 1)
Range Sphere::gene_bounds(std::size_t) const { return {-100.0, 100.0}; }
// An empty span returns -0.0. Starting from -0.0 rather than 0.0 hands the first term on bit for
// bit, since -0.0 + y equals y even when y is a negative zero.
double Sphere::value(std::span<const double> x) const {
    double s = -0.0;
    for (double v : x) s += v * v;
    return s;
}
bool Sphere::has_gradient() const { return true; }
void Sphere::gradient(std::span<const double> x, std::span<double> g) const {
    for (std::size_t i = 0; i < x.size(); ++i) g[i] = 2.0 * x[i];
}
std::optional<Optimum> Sphere::optimum() const { return zeros(n); }

SCALABLE_COMMON(AxisParallelEllipsoid, 1)
Range AxisParallelEllipsoid::gene_bounds(std::size_t) const { return {-5.12, 5.12}; }
double AxisParallelEllipsoid::value(std::span<const double> x) const {
    double s = -0.0;
    // The weight is the one-based position, so (1, 2) gives 1 * 1 + (2 * 2) * 2 = 9.
    for (std::size_t i = 0; i < x.size(); ++i) s += (static_cast<double>(i + 1) * x[i]) * x[i];
    return s;
}
bool AxisParallelEllipsoid::has_gradient() const { return true; }
void AxisParallelEllipsoid::gradient(std::span<const double> x, std::span<double> g) const {
    // The factor 2 * (i + 1) is formed in integers and converted once, so the multiplication by
    // x[i] is the one rounding step for ordinary sizes.
    for (std::size_t i = 0; i < x.size(); ++i) g[i] = static_cast<double>(2 * (i + 1)) * x[i];
}
std::optional<Optimum> AxisParallelEllipsoid::optimum() const { return zeros(n); }

SCALABLE_COMMON(RotatedHyperEllipsoid, 1)
Range RotatedHyperEllipsoid::gene_bounds(std::size_t) const { return {-65.536, 65.536}; }
// One pass replaces a double sum: t is the sum of squares so far and s adds up these prefixes. For
// (1, 2), t runs 1, 5 and s ends at 6.
double RotatedHyperEllipsoid::value(std::span<const double> x) const {
    double t = 0.0, s = 0.0;
    for (double v : x) {
        t += v * v;
        s += t;
    }
    return s;
}
bool RotatedHyperEllipsoid::has_gradient() const { return true; }
void RotatedHyperEllipsoid::gradient(std::span<const double> x, std::span<double> g) const {
    const std::size_t m = x.size();
    // Gene i is part of m - i prefixes of `value`, hence the falling weight. For (1, 2) the result
    // is (4, 4).
    for (std::size_t i = 0; i < m; ++i) g[i] = static_cast<double>(2 * (m - i)) * x[i];
}
std::optional<Optimum> RotatedHyperEllipsoid::optimum() const { return zeros(n); }

SCALABLE_COMMON(Schwefel1_2, 1)
Range Schwefel1_2::gene_bounds(std::size_t) const { return {-100.0, 100.0}; }
// Sums the squares of the prefix sums in one pass. For (1, 2), p runs 1, 3 and s ends at 1 + 9 =
// 10.
double Schwefel1_2::value(std::span<const double> x) const {
    double p = 0.0, s = 0.0;
    for (double v : x) {
        p += v;
        s += p * p;
    }
    return s;
}
bool Schwefel1_2::has_gradient() const { return true; }
void Schwefel1_2::gradient(std::span<const double> x, std::span<double> g) const {
    // Running sums first, then twice their suffix sums, in place.
    double p = 0.0;
    // g doubles as scratch space here: after this loop g[i] holds x[0] + ... + x[i], which the
    // backward pass consumes.
    for (std::size_t i = 0; i < x.size(); ++i) {
        p += x[i];
        g[i] = p;
    }
    double acc = -0.0;
    // Testing before the decrement lets an unsigned index run down to 0 and makes an empty span a
    // no-op. Gene i influences prefix i and those after it, so its derivative is twice their sum.
    // For (1, 2) the prefixes 1, 3 become (8, 6). Each g[i] must be read into acc before it is
    // overwritten.
    for (std::size_t i = x.size(); i-- > 0;) {
        acc += g[i];
        g[i] = 2.0 * acc;
    }
}
std::optional<Optimum> Schwefel1_2::optimum() const { return zeros(n); }

SCALABLE_COMMON(Schwefel2_21, 1)
Range Schwefel2_21::gene_bounds(std::size_t) const { return {-100.0, 100.0}; }
double Schwefel2_21::value(std::span<const double> x) const {
    // A NaN gene is skipped by the maximum.
    double m = 0.0;
    for (double v : x) {
        const double a = std::fabs(v);
        if (a > m) m = a;
    }
    return m;
}
// The largest magnitude has a kink at zero and wherever two genes tie for it, so no gradient is
// offered.
bool Schwefel2_21::has_gradient() const { return false; }
// Leaves g untouched, so a caller has to ask `has_gradient` before reading it.
void Schwefel2_21::gradient(std::span<const double>, std::span<double>) const {}
std::optional<Optimum> Schwefel2_21::optimum() const { return zeros(n); }

SCALABLE_COMMON(Schwefel2_22, 1)
Range Schwefel2_22::gene_bounds(std::size_t) const { return {-10.0, 10.0}; }
// Adds the sum of the magnitudes to their product: (1, -2) gives 3 + 2 = 5. The product starts at
// 1, so an empty span returns 1, and a single zero gene cancels the product but not the sum.
double Schwefel2_22::value(std::span<const double> x) const {
    double s = -0.0, p = 1.0;
    for (double v : x) {
        const double a = std::fabs(v);
        s += a;
        p *= a;
    }
    return s + p;
}
bool Schwefel2_22::has_gradient() const { return false; }
void Schwefel2_22::gradient(std::span<const double>, std::span<double>) const {}
std::optional<Optimum> Schwefel2_22::optimum() const { return zeros(n); }

SCALABLE_COMMON(SumOfDifferentPowers, 1)
Range SumOfDifferentPowers::gene_bounds(std::size_t) const { return {-1.0, 1.0}; }
double SumOfDifferentPowers::value(std::span<const double> x) const {
    double s = -0.0;
    // Exponents start at 2 and grow by one per gene. The absolute value keeps odd powers from
    // going negative: (0.5, -0.5) gives 0.25 + 0.125 = 0.375.
    for (std::size_t i = 0; i < x.size(); ++i) s += power(std::fabs(x[i]), i + 2);
    return s;
}
bool SumOfDifferentPowers::has_gradient() const { return true; }
void SumOfDifferentPowers::gradient(std::span<const double> x, std::span<double> g) const {
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double k = static_cast<double>(i + 2);
        // The exponent drops by one to i + 1, and the sign restores the direction that the
        // absolute value removed. For i = 1 and x = -0.5, this is -(3 * 0.25) = -0.75.
        g[i] = signum(x[i]) * (k * power(std::fabs(x[i]), i + 1));
    }
}
std::optional<Optimum> SumOfDifferentPowers::optimum() const { return zeros(n); }

SCALABLE_COMMON(Zakharov, 1)
Range Zakharov::gene_bounds(std::size_t) const { return {-5.0, 10.0}; }
double Zakharov::value(std::span<const double> x) const {
    double a = -0.0, s = -0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        a += x[i] * x[i];
        s += (0.5 * static_cast<double>(i + 1)) * x[i];
    }
    const double q = s * s;
    // With q = s^2, this is the sum of squares plus s^2 plus s^4. For (2, 1), a = 5, s = 1 + 1 = 2
    // and q = 4, so the result is 16 + 9 = 25.
    return q * q + (a + q);
}
bool Zakharov::has_gradient() const { return true; }
void Zakharov::gradient(std::span<const double> x, std::span<double> g) const {
    double s = -0.0;
    for (std::size_t i = 0; i < x.size(); ++i) s += (0.5 * static_cast<double>(i + 1)) * x[i];
    // c is (4s^3 + 2s) / 2; the half comes from the weight 0.5 * (i + 1) of each gene in s, and
    // the loop below supplies the i + 1. For (2, 1), c = 18 and the gradient is (22, 38).
    const double c = (((4.0 * s) * s) * s + (s + s)) * 0.5;
    for (std::size_t i = 0; i < x.size(); ++i) {
        g[i] = static_cast<double>(i + 1) * c + 2.0 * x[i];
    }
}
std::optional<Optimum> Zakharov::optimum() const { return zeros(n); }

SCALABLE_COMMON(Trid, 2)
Range Trid::gene_bounds(std::size_t) const {
    // The box grows with the square of the dimension, as the optimum moves outward with n. For n =
    // 6 it is [-36, 36]. Widening before the multiplication keeps the product in 64 bits.
    const double w = static_cast<double>(static_cast<std::uint64_t>(n) * n);
    return {-w, w};
}
double Trid::value(std::span<const double> x) const {
    double a = -0.0, b = -0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        a += sq(x[i] - 1.0);
        // The neighbour products start at the second gene, because x[i - 1] would wrap the index
        // at i = 0.
        if (i > 0) b += x[i - 1] * x[i];
    }
    return a - b;
}
bool Trid::has_gradient() const { return true; }
void Trid::gradient(std::span<const double> x, std::span<double> g) const {
    const std::size_t m = x.size();
    for (std::size_t i = 0; i < m; ++i) {
        double v = 2.0 * (x[i] - 1.0);
        // Each existing neighbour contributes one product to b, so it is subtracted once; the end
        // genes have one neighbour each.
        if (i > 0) v = v - x[i - 1];
        if (i + 1 < m) v = v - x[i + 1];
        g[i] = v;
    }
}
std::optional<Optimum> Trid::optimum() const {
    std::vector<double> p(n);
    for (std::size_t i = 1; i <= n; ++i) {
        // Here 2 * (x[i] - 1) equals the sum of the neighbours, so the gradient vanishes. For n =
        // 6 the point is 6, 10, 12, 12, 10, 6.
        p[i - 1] = static_cast<double>(static_cast<std::uint64_t>(i) * (n + 1 - i));
    }
    const double nd = static_cast<double>(n);
    // The closed form is -n(n + 4)(n - 1) / 6: n = 6 gives 5 * 60 / -6 = -50.
    return single(std::move(p), ((nd - 1.0) * ((nd + 4.0) * nd)) / -6.0);
}

SCALABLE_COMMON(DixonPrice, 2)
Range DixonPrice::gene_bounds(std::size_t) const { return {-10.0, 10.0}; }
double DixonPrice::value(std::span<const double> x) const {
    double s = -0.0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        const double t = (x[i] * 2.0) * x[i] - x[i - 1];
        s += (static_cast<double>(i + 1) * t) * t;
    }
    // Needs at least one gene, because x[0] is read unconditionally.
    return sq(x[0] - 1.0) + s;
}
bool DixonPrice::has_gradient() const { return true; }
void DixonPrice::gradient(std::span<const double> x, std::span<double> g) const {
    if (x.empty()) return;
    g[0] = 2.0 * (x[0] - 1.0);
    for (std::size_t i = 1; i < x.size(); ++i) {
        const double k = static_cast<double>(i + 1);
        const double t = (x[i] * 2.0) * x[i] - x[i - 1];
        // Term i depends on two genes. The subtraction relies on g[i - 1] having been assigned
        // already, by the previous pass or by the line before the loop, so g needs no clearing by
        // the caller but the order must stay.
        g[i - 1] -= (2.0 * k) * t;
        g[i] = ((8.0 * k) * t) * x[i];
    }
}
std::optional<Optimum> DixonPrice::optimum() const {
    std::vector<double> p(n);
    p[0] = 1.0;
    // Each gene solves 2 * p[i]^2 = p[i - 1], which makes every t zero: 1, 0.7071, 0.5946 and so
    // on.
    for (std::size_t i = 1; i < n; ++i) p[i] = std::sqrt(p[i - 1] * 0.5);
    Optimum o = single(p, 0.0);
    // The last gene enters the value only through its square, so its mirror image is a second
    // optimum. The first point has to be built before this sign change.
    p[n - 1] = -p[n - 1];
    o.points.emplace_back(std::move(p));
    return o;
}

SCALABLE_COMMON(Rosenbrock, 2)
Range Rosenbrock::gene_bounds(std::size_t) const { return {-30.0, 30.0}; }
double Rosenbrock::value(std::span<const double> x) const {
    double s = -0.0;
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
        const double u = x[i + 1] - x[i] * x[i];
        s += (u * u) * 100.0 + sq(x[i] - 1.0);
    }
    return s;
}
bool Rosenbrock::has_gradient() const { return true; }
void Rosenbrock::gradient(std::span<const double> x, std::span<double> g) const {
    const std::size_t m = x.size();
    // With fewer than two genes there is no pair: g is left as it was, and m - 1 below cannot
    // wrap.
    if (m < 2) return;
    double prev = 0.0;  // u of the previous pair
    for (std::size_t i = 0; i + 1 < m; ++i) {
        const double u = x[i + 1] - x[i] * x[i];
        // Gene i is the left member of pair i, handled here, and the right member of pair i - 1,
        // which adds 200 * prev. For (1, 2), u = 1 and the gradient is (-400, 200).
        const double own = 2.0 * (x[i] - 1.0) + (-400.0 * x[i]) * u;
        g[i] = i == 0 ? own : own + 200.0 * prev;
        prev = u;
    }
    g[m - 1] = 200.0 * prev;
}
std::optional<Optimum> Rosenbrock::optimum() const { return ones(n); }

Powell::Powell(std::size_t n_) : n(n_) {
    // `value` and `gradient` walk blocks of four and would silently ignore leftover genes. Zero
    // needs its own test because 0 % 4 is 0.
    if (n_ == 0 || n_ % 4 != 0) {
        throw Bug(text::fill("Powell needs a positive multiple of 4 dimensions, got {}", n_));
    }
}
BOX(Powell)
Range Powell::gene_bounds(std::size_t) const { return {-4.0, 5.0}; }
double Powell::value(std::span<const double> x) const {
    double s = -0.0;
    for (std::size_t k = 0; k + 4 <= x.size(); k += 4) {
        const double a = x[k], b = x[k + 1], c = x[k + 2], d = x[k + 3];
        const double bc = b - c * 2.0;
        // For the block (3, -1, 0, 1), this gives 10 * 16 + ((5 + 49) + 1) = 215.
        s += 10.0 * fourth(a - d) + ((5.0 * sq(c - d) + sq(10.0 * b + a)) + fourth(bc));
    }
    return s;
}
bool Powell::has_gradient() const { return true; }
void Powell::gradient(std::span<const double> x, std::span<double> g) const {
    for (std::size_t k = 0; k + 4 <= x.size(); k += 4) {
        const double a = x[k], b = x[k + 1], c = x[k + 2], d = x[k + 3];
        const double bc = b - c * 2.0;
        const double ba = 10.0 * b + a;
        const double ad3 = cube(a - d);
        const double bc3 = cube(bc);
        // The four terms share ba, ad3, bc3 and c - d, and the chain rule gives the signs and
        // factors: c enters bc with factor -2, hence -8 * bc3. The block (3, -1, 0, 1) gives (306,
        // -144, -2, -310).
        g[k] = 2.0 * ba + 40.0 * ad3;
        g[k + 1] = 20.0 * ba + 4.0 * bc3;
        g[k + 2] = 10.0 * (c - d) - 8.0 * bc3;
        g[k + 3] = -10.0 * (c - d) - 40.0 * ad3;
    }
}
std::optional<Optimum> Powell::optimum() const { return zeros(n); }

SCALABLE_COMMON(Step, 1)
Range Step::gene_bounds(std::size_t) const { return {-100.0, 100.0}; }
double Step::value(std::span<const double> x) const {
    double s = -0.0;
    // Rounds to the nearest integer with halves going up: 0.5 becomes 1 and -0.5 becomes 0.
    for (double v : x) s += sq(std::floor(v + 0.5));
    return s;
}
bool Step::has_gradient() const { return false; }
void Step::gradient(std::span<const double>, std::span<double>) const {}
// Lists just the origin, although the flat cell around it scores 0 as well.
std::optional<Optimum> Step::optimum() const { return zeros(n); }

}  // namespace brenvald::problems::classic
