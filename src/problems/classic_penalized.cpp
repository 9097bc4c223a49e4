// The penalized, quartic and CEC-style classic functions. Every formula is
// written in the order its rounding depends on: sums from -0.0 left to right
// unless noted, products left to right with the coefficient first, x^2 as x*x.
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

// ---------------------------------------------------------------- penalized, quartic, CEC-style

namespace {
// u(x, a) = 100 (|x| - a)^4 when |x| > a, else 0.
double penalty(double x, double a) {
    const double v = std::fabs(x);
    // Written as a negation so that a NaN gives 0 as well; the callers' other terms carry the NaN
    // on. For x = 12 and a = 10 the penalty is 2^4 * 100 = 1600.
    if (!(v > a)) return 0.0;
    const double d = v - a;
    return ((d * d) * (d * d)) * 100.0;
}
double penalty_slope(double x, double a) {
    const double v = std::fabs(x);
    if (!(v > a)) return 0.0;
    // Derivative of the penalty: the sign of x comes from |x|. For x = -12 and a = 10 this is -(8
    // * 400) = -3200.
    return std::copysign(1.0, x) * (cube(v - a) * 400.0);
}
}  // namespace

SCALABLE_COMMON(Penalized1, 1)
Range Penalized1::gene_bounds(std::size_t) const { return {-50.0, 50.0}; }
// Works on y = 1 + (x + 1)/4, which maps x = -1 to 1, where the squared terms vanish. The chain
// couples gene i with the sine of gene i + 1. x must hold at least one gene, since y(0) and y(m -
// 1) are read unchecked.
double Penalized1::value(std::span<const double> x) const {
    const std::size_t m = x.size();
    auto y = [&](std::size_t i) { return (x[i] + 1.0) * 0.25 + 1.0; };
    const double s = math::sin(PI * y(0));
    double b = -0.0;
    for (std::size_t i = 0; i + 1 < m; ++i) {
        const double t = math::sin(PI * y(i + 1));
        const double yi = y(i);
        b += ((t * t) * 10.0 + 1.0) * ((yi - 1.0) * (yi - 1.0));
    }
    double u = -0.0;
    for (double v : x) u += penalty(v, 10.0);
    const double yn = y(m - 1);
    // pi/m scales the coupled terms alone; the penalty is added at full weight.
    return (PI / static_cast<double>(m)) * (sq(yn - 1.0) + (b + (s * s) * 10.0)) + u;
}
bool Penalized1::has_gradient() const { return true; }
void Penalized1::gradient(std::span<const double> x, std::span<double> g) const {
    const std::size_t m = x.size();
    if (m == 0) return;
    auto y = [&](std::size_t i) { return (x[i] + 1.0) * 0.25 + 1.0; };
    // 31.41592653589793 is 10 pi: the slope of 10 sin^2(pi y) is 10 pi sin(2 pi y). This is an
    // assignment, while later genes are built with +=, which relies on the slot arriving cleared.
    g[0] = math::sin(TWO_PI * y(0)) * 31.41592653589793;
    // Pass i handles the pair (i - 1, i) and adds to both slots: the squared factor's slope goes
    // to the left gene, the sine's slope to the right one.
    for (std::size_t i = 1; i < m; ++i) {
        const double yp = y(i - 1), yi = y(i);
        const double t = math::sin(PI * yi);
        g[i - 1] += ((t * t) * 10.0 + 1.0) * (2.0 * (yp - 1.0));
        g[i] += ((sq(yp - 1.0) * 10.0) * PI) * math::sin(TWO_PI * yi);
    }
    g[m - 1] += 2.0 * (y(m - 1) - 1.0);
    // pi/m from the value times dy/dx = 1/4. The scaling comes after the sums, and the penalty
    // slope is added unscaled because it is already taken with respect to x.
    const double c = PI / (static_cast<double>(m) * 4.0);
    for (std::size_t i = 0; i < m; ++i) g[i] = g[i] * c + penalty_slope(x[i], 10.0);
}
std::optional<Optimum> Penalized1::optimum() const { return filled(n, -1.0, 0.0); }

SCALABLE_COMMON(Penalized2, 1)
Range Penalized2::gene_bounds(std::size_t) const { return {-50.0, 50.0}; }
// Same structure as Penalized1, but directly in x with its minimum at 1. 9.42477796076938 is 3 pi;
// the last gene uses 2 pi instead. The factor 0.1 leaves the penalty out.
double Penalized2::value(std::span<const double> x) const {
    const std::size_t m = x.size();
    double e = -0.0;
    for (std::size_t i = 0; i + 1 < m; ++i) {
        const double t = math::sin(9.42477796076938 * x[i + 1]);
        e += sq(x[i] - 1.0) * (t * t + 1.0);
    }
    double u = -0.0;
    for (double v : x) u += penalty(v, 5.0);
    const double xn = x[m - 1];
    const double t2 = math::sin(TWO_PI * xn);
    const double t3 = math::sin(9.42477796076938 * x[0]);
    return (sq(xn - 1.0) * (t2 * t2 + 1.0) + (e + t3 * t3)) * 0.1 + u;
}
bool Penalized2::has_gradient() const { return true; }
void Penalized2::gradient(std::span<const double> x, std::span<double> g) const {
    const std::size_t m = x.size();
    if (m == 0) return;
    // Slope of sin^2(3 pi x), which is 3 pi sin(6 pi x); 18.84955592153876 is 6 pi.
    g[0] = math::sin(18.84955592153876 * x[0]) * 9.42477796076938;
    for (std::size_t i = 1; i < m; ++i) {
        const double t = math::sin(9.42477796076938 * x[i]);
        g[i - 1] += (t * t + 1.0) * (2.0 * (x[i - 1] - 1.0));
        g[i] += (sq(x[i - 1] - 1.0) * 9.42477796076938) * math::sin(18.84955592153876 * x[i]);
    }
    const double e = x[m - 1] - 1.0;
    const math::SinCos sc = math::sincos(TWO_PI * x[m - 1]);
    // Product rule on e^2 (sin^2(2 pi x) + 1). It uses += because the loop has already stored the
    // pair term of the last gene; with one gene it adds to the leading sine's slope.
    g[m - 1] += ((((e * e) * 4.0) * PI) * sc.sin) * sc.cos + (sc.sin * sc.sin + 1.0) * (e + e);
    for (std::size_t i = 0; i < m; ++i) g[i] = g[i] * 0.1 + penalty_slope(x[i], 5.0);
}
std::optional<Optimum> Penalized2::optimum() const { return ones(n); }

SCALABLE_COMMON(Discus, 2)
Range Discus::gene_bounds(std::size_t) const { return {-100.0, 100.0}; }
// Only gene 0 carries the weight 1e6, so (1, 1) gives 1000001. x[0] is read unchecked, so x must
// not be empty.
double Discus::value(std::span<const double> x) const {
    double s = -0.0;
    for (std::size_t i = 1; i < x.size(); ++i) s += x[i] * x[i];
    return (1e6 * x[0]) * x[0] + s;
}
bool Discus::has_gradient() const { return true; }
void Discus::gradient(std::span<const double> x, std::span<double> g) const {
    if (x.empty()) return;
    g[0] = x[0] * 2000000.0;
    for (std::size_t i = 1; i < x.size(); ++i) g[i] = x[i] + x[i];
}
std::optional<Optimum> Discus::optimum() const { return zeros(n); }

SCALABLE_COMMON(BentCigar, 2)
Range BentCigar::gene_bounds(std::size_t) const { return {-100.0, 100.0}; }
// The mirror image of Discus: gene 0 has weight 1 and the rest share 1e6, applied once to their
// sum.
double BentCigar::value(std::span<const double> x) const {
    double s = -0.0;
    for (std::size_t i = 1; i < x.size(); ++i) s += x[i] * x[i];
    return x[0] * x[0] + s * 1000000.0;
}
bool BentCigar::has_gradient() const { return true; }
void BentCigar::gradient(std::span<const double> x, std::span<double> g) const {
    if (x.empty()) return;
    g[0] = 2.0 * x[0];
    for (std::size_t i = 1; i < x.size(); ++i) g[i] = x[i] * 2000000.0;
}
std::optional<Optimum> BentCigar::optimum() const { return zeros(n); }

namespace {
// Weights rise geometrically from 1 to 1e6; for m = 3 they are 1, 1000 and 1e6. m must be at least
// 2, because m = 1 would give 0/0. The constructor's minimum of 2 matches this.
double elliptic_weight(std::size_t i, std::size_t m) {
    return math::powf(1e6, static_cast<double>(i) / static_cast<double>(m - 1));
}
}  // namespace

SCALABLE_COMMON(HighConditionedElliptic, 2)
Range HighConditionedElliptic::gene_bounds(std::size_t) const { return {-100.0, 100.0}; }
double HighConditionedElliptic::value(std::span<const double> x) const {
    double s = -0.0;
    for (std::size_t i = 0; i < x.size(); ++i) s += (elliptic_weight(i, x.size()) * x[i]) * x[i];
    return s;
}
bool HighConditionedElliptic::has_gradient() const { return true; }
void HighConditionedElliptic::gradient(std::span<const double> x, std::span<double> g) const {
    for (std::size_t i = 0; i < x.size(); ++i) g[i] = (elliptic_weight(i, x.size()) * 2.0) * x[i];
}
std::optional<Optimum> HighConditionedElliptic::optimum() const { return zeros(n); }

namespace {
// Exponents run linearly from 2 for the first gene to 6 for the last: m = 3 gives 2, 4 and 6. With
// a single gene the divisor falls back to 1 and the exponent is 2.
double power_exponent(std::size_t i, std::size_t m) {
    const double d = static_cast<double>(m > 1 ? m - 1 : 1);
    return (static_cast<double>(i) * 4.0) / d + 2.0;
}
}  // namespace

SCALABLE_COMMON(DifferentPowers, 2)
Range DifferentPowers::gene_bounds(std::size_t) const { return {-5.0, 5.0}; }
double DifferentPowers::value(std::span<const double> x) const {
    double s = -0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The absolute value is needed because the exponent is generally fractional (10/3 for gene
        // 1 of 4), and a negative base would then yield NaN.
        s += math::powf(std::fabs(x[i]), power_exponent(i, x.size()));
    }
    return std::sqrt(s);
}
bool DifferentPowers::has_gradient() const { return true; }
void DifferentPowers::gradient(std::span<const double> x, std::span<double> g) const {
    double s = -0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        s += math::powf(std::fabs(x[i]), power_exponent(i, x.size()));
    }
    // At the origin the square root has no finite slope and `half` would divide by zero, so the
    // cleared slot is left as the zero gradient. A NaN sum is let through on purpose of the s != s
    // test, so that it shows in the result.
    if (!(s > 0.0 || s != s)) return;
    const double half = 0.5 / std::sqrt(s);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double e = power_exponent(i, x.size());
        // Slope e |x|^(e - 1) with the sign of x, times 1/(2 sqrt(s)) from the outer root.
        g[i] = signum(x[i]) * (math::powf(std::fabs(x[i]), e - 1.0) * (half * e));
    }
}
std::optional<Optimum> DifferentPowers::optimum() const { return zeros(n); }

namespace {
struct Oscillated {
    double z = 0.0;      // the transformed, scaled gene
    double scale = 0.0;  // s_i
    double l = 0.0;      // ln |x|
    double ca = 0.0, cb = 0.0;
};
// Bends the gene by a small oscillation in its logarithm, with other frequencies for negative
// genes, then scales it by position. The logarithm and frequencies are kept in the result because
// the gradient needs them again. A zero gene has no logarithm and stays 0; a NaN takes the
// negative branch and comes out as NaN through signum.
Oscillated oscillate(double x, std::size_t i, std::size_t m) {
    Oscillated o;
    const double d = static_cast<double>(m > 1 ? m - 1 : 1);
    double t = 0.0;
    if (x != 0.0) {
        o.l = math::ln(std::fabs(x));
        if (x > 0.0) {
            o.ca = 10.0;
            o.cb = 7.9;
        } else {
            o.ca = 5.5;
            o.cb = 3.1;
        }
        t = signum(x) * math::exp(0.049 * (math::sin(o.cb * o.l) + math::sin(o.ca * o.l)) + o.l);
    }
    // The scale grows from 1 at the first gene to sqrt(10) at the last. Positive genes at even
    // indices get ten times that: at i = 0, x = 1 gives z = 10 while x = -1 gives z = -1.
    double s = math::powf(10.0, (static_cast<double>(i) * 0.5) / d);
    if (i % 2 == 0 && t > 0.0) s = s * 10.0;
    o.scale = s;
    o.z = t * s;
    return o;
}
// Distance by which |x| exceeds 5, and 0 inside the range. A NaN also gives 0, so the gradient
// handles NaN itself.
double outside(double x) {
    const double v = std::fabs(x) - 5.0;
    return v > 0.0 ? v : 0.0;
}
}  // namespace

SCALABLE_COMMON(BucheRastrigin, 2)
Range BucheRastrigin::gene_bounds(std::size_t) const { return {-5.0, 5.0}; }
// Rastrigin on the transformed genes z, plus 100 times the squared distance outside the bounds.
// That distance is measured on the original x, not on z.
double BucheRastrigin::value(std::span<const double> x) const {
    double c = -0.0, zz = -0.0, p = -0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double z = oscillate(x[i], i, x.size()).z;
        c += math::cos(z * TWO_PI);
        zz += z * z;
        p += sq(outside(x[i]));
    }
    return ((static_cast<double>(x.size()) - c) * 10.0 + zz) + p * 100.0;
}
bool BucheRastrigin::has_gradient() const { return true; }
void BucheRastrigin::gradient(std::span<const double> x, std::span<double> g) const {
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double v = x[i];
        const double p = v != v ? NAN_ : std::copysign(1.0, v) * (outside(v) * 200.0);
        // The logarithm in the chain rule does not exist at 0, so the gene gets just the penalty
        // slope, which is zero there.
        if (v == 0.0) {
            g[i] = p;
            continue;
        }
        const Oscillated o = oscillate(v, i, x.size());
        // Slope of the bent gene before scaling. The |x| from exp(ln|x|) cancels against the 1/x
        // of the logarithm's slope, so o.l is absent from the exponent here, unlike in oscillate.
        const double inner =
            (1.0 + 0.049 * (o.cb * math::cos(o.cb * o.l) + o.ca * math::cos(o.ca * o.l))) *
            math::exp(0.049 * (math::sin(o.cb * o.l) + math::sin(o.ca * o.l)));
        // 2z + 20 pi sin(2 pi z) is the Rastrigin slope in z; scale and inner carry it back to x.
        g[i] = p + ((2.0 * o.z + math::sin(TWO_PI * o.z) * 62.83185307179586) * o.scale) * inner;
    }
}
std::optional<Optimum> BucheRastrigin::optimum() const { return zeros(n); }

namespace {
// Sum of squares and plain sum, shared by HappyCat and HgBat. Both start from 0.0, not from the
// -0.0 used by the other sums here.
void square_and_sum(std::span<const double> x, double& S, double& T) {
    S = 0.0;
    T = 0.0;
    for (double v : x) {
        S += v * v;
        T += v;
    }
}
}  // namespace

SCALABLE_COMMON(HappyCat, 1)
Range HappyCat::gene_bounds(std::size_t) const { return {-5.0, 5.0}; }
double HappyCat::value(std::span<const double> x) const {
    double S, T;
    square_and_sum(x, S, T);
    const double nd = static_cast<double>(x.size());
    // With all genes at -1, S is n and T is -n: the root term is 0 and (n/2 - n)/n + 0.5 is 0.
    return (math::powf(std::fabs(S - nd), 0.25) + (S * 0.5 + T) / nd) + 0.5;
}
bool HappyCat::has_gradient() const { return true; }
void HappyCat::gradient(std::span<const double> x, std::span<double> g) const {
    double S, T;
    square_and_sum(x, S, T);
    const double nd = static_cast<double>(x.size());
    const double D = S - nd;
    // Slope factor of |D|^(1/4); dividing by D restores its sign. On the sphere S = n the slope is
    // unbounded, so k is set to 0, which makes the gradient at the optimum exactly zero. The D !=
    // D test keeps a NaN visible.
    const double k = (D != 0.0 || D != D) ? (math::powf(std::fabs(D), 0.25) * 0.5) / D : 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) g[i] = (x[i] + 1.0) / nd + k * x[i];
}
std::optional<Optimum> HappyCat::optimum() const { return filled(n, -1.0, 0.0); }

SCALABLE_COMMON(HgBat, 1)
Range HgBat::gene_bounds(std::size_t) const { return {-5.0, 5.0}; }
double HgBat::value(std::span<const double> x) const {
    double S, T;
    square_and_sum(x, S, T);
    const double nd = static_cast<double>(x.size());
    return ((S * 0.5 + T) / nd + std::sqrt(std::fabs(S * S - T * T))) + 0.5;
}
bool HgBat::has_gradient() const { return true; }
void HgBat::gradient(std::span<const double> x, std::span<double> g) const {
    double S, T;
    square_and_sum(x, S, T);
    const double nd = static_cast<double>(x.size());
    const double b = S * S - T * T;
    // Slope of sqrt|b| is sqrt|b| / (2b) times the slope of b, which is 4S x - 2T; the factor 2
    // cancels, leaving (2S x - T) k below. Where b is 0, as at the optimum, this term is dropped.
    const double k = (b != 0.0 || b != b) ? std::sqrt(std::fabs(b)) / b : 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        g[i] = (x[i] + 1.0) / nd + ((S + S) * x[i] - T) * k;
    }
}
std::optional<Optimum> HgBat::optimum() const { return filled(n, -1.0, 0.0); }

SCALABLE_COMMON(NonContinuousRastrigin, 1)
Range NonContinuousRastrigin::gene_bounds(std::size_t) const { return {-5.12, 5.12}; }
double NonContinuousRastrigin::value(std::span<const double> x) const {
    // Halves round away from zero; a NaN stays NaN.
    const auto y = [&](std::size_t i) {
        const double v = x[i];
        // Genes of size 0.5 or more snap to the nearest half: 0.6 becomes 0.5, and 0.75 becomes
        // 1.0 because 1.5 rounds up to 2.
        return std::fabs(v) < 0.5 ? v : std::round(v * 2.0) * 0.5;
    };
    double s = -0.0;
    in_blocks(
        x, lanes::cos_each, [&](std::size_t i) { return y(i) * TWO_PI; },
        [&](std::size_t i, double c) {
            // Computed a second time because in_blocks hands over just the index and the cosine.
            const double yi = y(i);
            s += (yi * yi - c * 10.0) + 10.0;
        });
    return s;
}
// False goes with the empty gradient below, which leaves its slot untouched.
bool NonContinuousRastrigin::has_gradient() const { return false; }
void NonContinuousRastrigin::gradient(std::span<const double>, std::span<double>) const {}
std::optional<Optimum> NonContinuousRastrigin::optimum() const { return zeros(n); }

namespace {
constexpr std::size_t TERMS = 21;
// Tables of 0.5^k and 3^k, built at compile time. The entries are exact: the largest, 3^20 =
// 3486784401, is far below 2^53.
struct Powers {
    std::array<double, TERMS> a{}, b{};
    constexpr Powers() {
        double pa = 1.0, pb = 1.0;
        for (std::size_t k = 0; k < TERMS; ++k) {
            a[k] = pa;
            b[k] = pb;
            pa *= 0.5;
            pb *= 3.0;
        }
    }
};
constexpr Powers WEIERSTRASS;

double weierstrass_sum(double shifted) {
    std::array<double, TERMS> arg, c;
    for (std::size_t k = 0; k < TERMS; ++k) arg[k] = (WEIERSTRASS.b[k] * TWO_PI) * shifted;
    lanes::cos_each(arg, c);
    double s = -0.0;
    for (std::size_t k = 0; k < TERMS; ++k) s += c[k] * WEIERSTRASS.a[k];
    return s;
}
}  // namespace

SCALABLE_COMMON(Weierstrass, 1)
Range Weierstrass::gene_bounds(std::size_t) const { return {-0.5, 0.5}; }
double Weierstrass::value(std::span<const double> x) const {
    // C is what a gene of 0 contributes, about -2, since the cosines there are near -1. Using the
    // same function for both lets the two cancel: for one gene at 0 the result is exactly 0.
    const double C = weierstrass_sum(0.5);
    double s = -0.0;
    for (double v : x) s += weierstrass_sum(v + 0.5);
    return s - C * static_cast<double>(x.size());
}
bool Weierstrass::has_gradient() const { return true; }
void Weierstrass::gradient(std::span<const double> x, std::span<double> g) const {
    for (std::size_t i = 0; i < x.size(); ++i) {
        double s = -0.0;
        for (std::size_t k = 0; k < TERMS; ++k) {
            const double a = WEIERSTRASS.a[k], b = WEIERSTRASS.b[k];
            // The 0.5 shift is gone here: it adds pi * 3^k to the angle, an odd multiple of pi,
            // which flips the sine's sign and cancels the minus from the cosine's slope.
            s += math::sin((b * TWO_PI) * x[i]) * (((a + a) * PI) * b);
        }
        g[i] = s;
    }
}
std::optional<Optimum> Weierstrass::optimum() const { return zeros(n); }

SCALABLE_COMMON(Katsuura, 1)
Range Katsuura::gene_bounds(std::size_t) const { return {-5.0, 5.0}; }
// For each gene, r sums the distance of 2^j x to the nearest integer, divided by 2^j, for j from 1
// to 32. Integer genes give r = 0, so the product stays 1 and the result is 0 there, not only at
// the origin. For the single gene 0.25, r is 0.25 and the value 10 * 1.25^10 - 10, about 83.1.
double Katsuura::value(std::span<const double> x) const {
    const double nd = static_cast<double>(x.size());
    const double p = math::powf(nd, 1.2);
    const double e = 10.0 / p;
    double prod = 1.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        double r = -0.0;
        double two = 1.0;
        for (int j = 1; j <= 31; ++j) {
            two *= 2.0;
            const double t = x[i] * two;
            r += std::fabs(t - std::round(t)) / two;
        }
        // The term j = 32, written out with 2^32 and 2^-32 as constants; the loop stops at 31.
        const double t = x[i] * 4294967296.0;
        r += std::fabs(t - std::round(t)) * 0x1p-32;
        prod *= math::powf(static_cast<double>(i + 1) * r + 1.0, e);
    }
    const double q = 10.0 / (nd * nd);
    return prod * q - q;
}
bool Katsuura::has_gradient() const { return false; }
void Katsuura::gradient(std::span<const double>, std::span<double>) const {}
std::optional<Optimum> Katsuura::optimum() const { return zeros(n); }

Quartic::Quartic(std::size_t n_) : n(n_) { at_least(n_, 1, name); }
// The constructor leaves noise off; this factory turns it on, which also withdraws the gradient
// and the known optimum.
Quartic Quartic::noisy(std::size_t n) {
    Quartic q(n);
    q.noise = true;
    return q;
}
BOX(Quartic)
Range Quartic::gene_bounds(std::size_t) const { return {-1.28, 1.28}; }
namespace {
// Scrambles 64 bits. The xor-shifts and the multiplications by odd constants are invertible, so
// different inputs give different outputs; unsigned overflow simply wraps.
std::uint64_t mix(std::uint64_t z) {
    z ^= z >> 30;
    z *= 0xbf58476d1ce4e5b9ull;
    z ^= z >> 27;
    z *= 0x94d049bb133111ebull;
    z ^= z >> 31;
    return z;
}
}  // namespace
double Quartic::value(std::span<const double> x) const {
    double s = -0.0;
    for (std::size_t i = 0; i < x.size(); ++i) s += static_cast<double>(i + 1) * fourth(x[i]);
    if (!noise) return s;
    std::uint64_t h = 0x9e3779b97f4a7c15ull;
    // Chains the genes' bit patterns in order, so the same genome repeats its noise exactly, while
    // 0.0 and -0.0 count as different genes.
    for (double v : x) h = mix(h ^ std::bit_cast<std::uint64_t>(v)) + 0x9e3779b97f4a7c15ull;
    // The top 53 bits fit a double exactly, and scaling by 2^-53 puts the noise in [0, 1).
    return s + static_cast<double>(mix(h) >> 11) * 0x1p-53;
}
bool Quartic::has_gradient() const { return !noise; }
void Quartic::gradient(std::span<const double> x, std::span<double> g) const {
    for (std::size_t i = 0; i < x.size(); ++i) {
        g[i] = cube(x[i]) * (4.0 * static_cast<double>(i + 1));
    }
}
std::optional<Optimum> Quartic::optimum() const {
    // With noise the value at zero is 0 plus an amount that depends on the bits, so the plain
    // optimum would not hold.
    if (noise) return std::nullopt;
    return zeros(n);
}

SCALABLE_COMMON(SchafferF7, 2)
Range SchafferF7::gene_bounds(std::size_t) const { return {-100.0, 100.0}; }
namespace {
// Sums over neighbouring pairs, n - 1 of them, with s the length of the pair. Fewer than two genes
// give an empty sum.
double schaffer_f7_sum(std::span<const double> x) {
    double a = -0.0;
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
        const double s = std::sqrt(x[i + 1] * x[i + 1] + x[i] * x[i]);
        const double t = math::sin(math::powf(s, 0.2) * 50.0);
        a += (t * t + 1.0) * std::sqrt(s);
    }
    return a;
}
}  // namespace
double SchafferF7::value(std::span<const double> x) const {
    const double d = static_cast<double>(x.size() > 1 ? x.size() - 1 : 1);
    const double a = schaffer_f7_sum(x);
    // Square of the mean over the pairs; the divisor falls back to 1 when there are none.
    return (a / d) * (a / d);
}
bool SchafferF7::has_gradient() const { return true; }
void SchafferF7::gradient(std::span<const double> x, std::span<double> g) const {
    const double d = static_cast<double>(x.size() > 1 ? x.size() - 1 : 1);
    const double a = schaffer_f7_sum(x);
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
        const double q = x[i + 1] * x[i + 1] + x[i] * x[i];
        // A pair of two zeros has length 0 and would divide by zero below. A NaN pair is skipped
        // too, but it still reaches the result through a, and so through f.
        if (!(q > 0.0)) continue;
        const double s = std::sqrt(q);
        const double r = std::sqrt(s);
        const double p = math::powf(s, 0.2);
        const math::SinCos sc = math::sincos(p * 50.0);
        const double c = sc.sin * sc.sin + 1.0;
        // Slope of (sin^2(50 s^0.2) + 1) sqrt(s) in s. The 20 is 2 * 50 * 0.2, and s^0.2 / s *
        // sqrt(s) reduces to p / r.
        const double k = c / (2.0 * r) + (p * (sc.cos * (sc.sin * 20.0))) / r;
        // x / s is the slope of the length s. Inner genes belong to two pairs, so both lines add
        // to the cleared slot.
        g[i] += (k * x[i]) / s;
        g[i + 1] += (k * x[i + 1]) / s;
    }
    // Outer slope of (a/d)^2, the same for all genes, so it is applied once after the pairs are
    // summed.
    const double f = (a + a) / (d * d);
    for (std::size_t j = 0; j < x.size(); ++j) g[j] *= f;
}
std::optional<Optimum> SchafferF7::optimum() const { return zeros(n); }

}  // namespace brenvald::problems::classic
