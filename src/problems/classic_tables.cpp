// The classic functions defined by data tables. Every formula is written in the
// order its rounding depends on: sums from -0.0 left to right unless noted,
// products left to right with the coefficient first, x^2 as x*x.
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

// ---------------------------------------------------------------- data tables

namespace {
// Ten centres stored row by row, four genes each, so row i starts at 4 * i: row 4 is entries 16 to
// 19, the point (3, 7, 3, 7). A variant with m rows reads the first m, so reordering rows would
// change the smaller variants.
constexpr double SHEKEL_A[40] = {4, 4, 4, 4, 1, 1, 1, 1, 8, 8, 8, 8, 6, 6, 6, 6, 3, 7, 3, 7,
                                 2, 9, 2, 9, 5, 5, 3, 3, 8, 1, 8, 1, 6, 2, 6, 2, 7, 3.6, 7, 3.6};
// One offset per row of SHEKEL_A, all positive. It keeps the denominator at 0.1 or more even when
// x sits exactly on a centre, and so bounds the depth there: row 0 contributes 1 / 0.1 = 10 at (4,
// 4, 4, 4).
constexpr double SHEKEL_C[10] = {0.1, 0.2, 0.2, 0.4, 0.4, 0.6, 0.3, 0.7, 0.5, 0.5};

// Does no checking of its own: m must be at most 10 and x must hold at least four genes, or the
// reads run past the tables or the input.
double shekel_value(std::size_t m, std::span<const double> x) {
    double s = -0.0;
    for (std::size_t i = 0; i < m; ++i) {
        double d2 = -0.0;
        for (std::size_t j = 0; j < 4; ++j) {
            const double d = x[j] - SHEKEL_A[4 * i + j];
            d2 = j == 0 ? d * d : d2 + d * d;
        }
        s += 1.0 / (d2 + SHEKEL_C[i]);
    }
    return -s;
}
}  // namespace

}  // namespace brenvald::problems::classic

namespace brenvald::problems::gradients {

// Each row of the value is -1 / t with t = squared distance + offset, so its derivative is +2 * d
// / t^2; the two minus signs cancel. The rows are added onto whatever g already holds, so g must
// start at zero for the result to be the plain gradient.
void shekel(std::size_t m, std::span<const double> x, std::span<double> g) {
    // The upper limit on m is the number of rows in SHEKEL_A and SHEKEL_C.
    expect(x.size() >= 4 && g.size() >= 4 && m >= 1 && m <= 10, "a Shekel gradient of 4 genes");
    for (std::size_t i = 0; i < m; ++i) {
        double d[4];
        double s = 0.0;
        for (std::size_t j = 0; j < 4; ++j) {
            d[j] = x[j] - classic::SHEKEL_A[4 * i + j];
            s = j == 0 ? d[j] * d[j] : s + d[j] * d[j];
        }
        const double t = s + classic::SHEKEL_C[i];
        const double w = 1.0 / (t * t);
        for (std::size_t j = 0; j < 4; ++j) g[j] += (d[j] + d[j]) * w;
    }
}

}  // namespace brenvald::problems::gradients

namespace brenvald::problems::classic {

// Defines all members of one variant T. M goes to both the value and the gradient, which keeps
// them on the same rows; P0 to P3 are the coordinates of the minimum and V is the value there.
#define SHEKEL(T, M, P0, P1, P2, P3, V)                                                   \
    FIXED_RANGE(T, 0.0, 10.0)                                                             \
    double T::value(std::span<const double> x) const { return shekel_value(M, x); }       \
    bool T::has_gradient() const { return true; }                                         \
    void T::gradient(std::span<const double> x, std::span<double> g) const {              \
        gradients::shekel(M, x, g);                                                       \
    }                                                                                     \
    std::optional<Optimum> T::optimum() const { return single({P0, P1, P2, P3}, V, false); }

// Every extra row subtracts another positive term, so the minimum deepens from 5 to 7 to 10 rows:
// about -10.15, -10.40 and -10.54. The point stays close to row 0, the centre with the smallest
// offset.
SHEKEL(Shekel5, 5, 4.000037152819676, 4.00013327659156, 4.000037152819676, 4.00013327659156,
       -10.153199679058227)
SHEKEL(Shekel7, 7, 4.000572916185823, 4.000689366185305, 3.9994897088591506, 3.9996061588586316,
       -10.40294056681866)
SHEKEL(Shekel10, 10, 4.000746531592046, 4.000592934138532, 3.9996633980403224,
       3.9995098005868077, -10.536409816692043)

namespace {
// Row weights for the gradient only. hartmann_value spells the same weights out as literals and
// leaves out the multiplication by 1.0, so a change here must be made there too.
constexpr double ALPHA[4] = {1.0, 1.2, 3.0, 3.2};
constexpr double H3_A[12] = {3, 10, 30, 0.1, 10, 35, 3, 10, 30, 0.1, 10, 35};
constexpr double H3_P[12] = {0.3689, 0.117,  0.2673, 0.4699, 0.4387, 0.747,
                             0.1091, 0.8732, 0.5547, 0.03815, 0.5743, 0.8828};
// Four rows of six, printed two rows to a line; row 1 starts at 0.05. H6_P uses the same layout
// with one row to a line.
constexpr double H6_A[24] = {10, 3,   17,  3.5, 1.7, 8,  0.05, 10, 17, 0.1, 8,   14,
                             3,  3.5, 1.7, 10,  17,  8,  17,   8,  0.05, 10, 0.1, 14};
constexpr double H6_P[24] = {0.1312, 0.1696, 0.5569, 0.0124, 0.8283, 0.5886,
                             0.2329, 0.4135, 0.8307, 0.3736, 0.1004, 0.9991,
                             0.2348, 0.1451, 0.3522, 0.2883, 0.3047, 0.665,
                             0.4047, 0.8828, 0.8732, 0.5743, 0.1091, 0.0381};

// e_i = exp(-s_i) for the four rows.
void hartmann_terms(std::size_t n, const double* A, const double* P, std::span<const double> x,
                    double (&e)[4]) {
    // Row i of both tables starts at n * i, so n must equal the row width of the tables passed in:
    // 3 for the H3 pair, 6 for the H6 pair.
    for (std::size_t i = 0; i < 4; ++i) {
        double s = -0.0;
        for (std::size_t j = 0; j < n; ++j) {
            const double d = x[j] - P[n * i + j];
            s += A[n * i + j] * (d * d);
        }
        // The entries of A are positive, so s is never negative and e[i] is at most 1. The
        // weighted sum therefore cannot go below -(1 + 1.2 + 3 + 3.2) = -8.4.
        e[i] = math::exp(-s);
    }
}
double hartmann_value(std::size_t n, const double* A, const double* P, std::span<const double> x) {
    double e[4];
    hartmann_terms(n, A, P, x, e);
    return -(((e[0] + 1.2 * e[1]) + 3.0 * e[2]) + 3.2 * e[3]);
}
void hartmann_gradient(std::size_t n, const double* A, const double* P, std::span<const double> x,
                       std::span<double> g) {
    double e[4];
    hartmann_terms(n, A, P, x, e);
    for (std::size_t i = 0; i < 4; ++i) {
        // Twice the weighted term, doubled by addition. Row 0 has weight 1 and skips the
        // multiplication, as in hartmann_value. The sign is positive because the minus of the
        // value meets the minus of the exponent.
        const double w = i == 0 ? e[0] + e[0] : ALPHA[i] * e[i] + ALPHA[i] * e[i];
        for (std::size_t j = 0; j < n; ++j) g[j] += (w * A[n * i + j]) * (x[j] - P[n * i + j]);
    }
}
}  // namespace

FIXED_RANGE(Hartmann3, 0.0, 1.0)
double Hartmann3::value(std::span<const double> x) const {
    return hartmann_value(3, H3_A, H3_P, x);
}
bool Hartmann3::has_gradient() const { return true; }
void Hartmann3::gradient(std::span<const double> x, std::span<double> g) const {
    hartmann_gradient(3, H3_A, H3_P, x, g);
}
std::optional<Optimum> Hartmann3::optimum() const {
    return single({0.11461433858967196, 0.5556488499718569, 0.8525469535208658},
                  -3.862782147820755, false);
}

FIXED_RANGE(Hartmann6, 0.0, 1.0)
double Hartmann6::value(std::span<const double> x) const {
    return hartmann_value(6, H6_A, H6_P, x);
}
bool Hartmann6::has_gradient() const { return true; }
void Hartmann6::gradient(std::span<const double> x, std::span<double> g) const {
    hartmann_gradient(6, H6_A, H6_P, x, g);
}
std::optional<Optimum> Hartmann6::optimum() const {
    return single({0.20168951100670543, 0.15001069182345797, 0.476873974221897,
                   0.2753324304940561, 0.31165161660011326, 0.6573005340656204},
                  -3.3223680114155147, false);
}

namespace {
// Five centres as pairs, with the first gene at 2 * i and the second at 2 * i + 1: (3, 5), (5, 2),
// (2, 1), (1, 4), (7, 9).
constexpr double LANGERMANN_A[10] = {3, 5, 5, 2, 2, 1, 1, 4, 7, 9};
constexpr double LANGERMANN_C[5] = {1, 2, 5, 2, 3};
double langermann_r(std::size_t i, std::span<const double> x) {
    return sq(x[1] - LANGERMANN_A[2 * i + 1]) + sq(x[0] - LANGERMANN_A[2 * i]);
}
}  // namespace

FIXED_RANGE(Langermann, 0.0, 10.0)
double Langermann::value(std::span<const double> x) const {
    double f = -0.0;
    for (std::size_t i = 0; i < 5; ++i) {
        const double r = langermann_r(i, x);
        const double e = math::exp(r / -PI);
        const double c = math::cos(r * PI);
        // Weight 0 is 1, so the first term leaves it out. On a centre r is 0, both factors are 1
        // and the term equals its weight.
        f += i == 0 ? e * c : c * (LANGERMANN_C[i] * e);
    }
    return f;
}
bool Langermann::has_gradient() const { return true; }
void Langermann::gradient(std::span<const double> x, std::span<double> g) const {
    for (std::size_t i = 0; i < 5; ++i) {
        const double r = langermann_r(i, x);
        const double e = math::exp(r / -PI);
        const math::SinCos sc = math::sincos(r * PI);
        // Derivative of one term by r: the product rule on exp(-r / PI) * cos(PI * r) gives -(PI *
        // sin + cos / PI) times the weighted exponential. The loop below supplies dr/dx = 2 * (x -
        // centre) through k + k.
        const double k = (-(LANGERMANN_C[i] * e)) * (sc.sin * PI + sc.cos / PI);
        for (std::size_t j = 0; j < 2; ++j) g[j] += (k + k) * (x[j] - LANGERMANN_A[2 * i + j]);
    }
}
std::optional<Optimum> Langermann::optimum() const {
    return single({2.7934022086450367, 1.5972325013283601}, -4.155809291847785, false);
}

namespace {
constexpr double FOX[5] = {-32.0, -16.0, 0.0, 16.0, 32.0};
double sixth(double d) { return ((d * d) * (d * d)) * (d * d); }
// Squares the 25 centres out of five coordinates: j % 5 picks the first gene and j / 5 the second,
// so j = 7 means (0, -16). The distances come back through d and e for the gradient. The result is
// at least j + 1, so dividing by it cannot hit zero.
double fox_t(std::size_t j, std::span<const double> x, double& d, double& e) {
    d = x[0] - FOX[j % 5];
    e = x[1] - FOX[j / 5];
    return (static_cast<double>(j + 1) + sixth(d)) + sixth(e);
}
double fox_s(std::span<const double> x) {
    // The start value keeps the sum at 0.002 or more, which caps the function at 500. Near (-32,
    // -32) term 0 is about 1 and the others almost vanish, giving 1 / 1.002, about 0.998, in line
    // with the optimum below.
    double s = 0.002;
    double d, e;
    for (std::size_t j = 0; j < 25; ++j) s += 1.0 / fox_t(j, x, d, e);
    return s;
}
}  // namespace

FIXED_RANGE(ShekelFoxholes, -65.536, 65.536)
double ShekelFoxholes::value(std::span<const double> x) const { return 1.0 / fox_s(x); }
bool ShekelFoxholes::has_gradient() const { return true; }
void ShekelFoxholes::gradient(std::span<const double> x, std::span<double> g) const {
    double gx = 0.0, gy = 0.0;
    for (std::size_t j = 0; j < 25; ++j) {
        double d, e;
        const double t = fox_t(j, x, d, e);
        const double w = 6.0 / (t * t);
        // gx and gy collect the derivative of the sum s: each 1 / t contributes -6 * d^5 / t^2.
        gx -= w * (d * ((d * d) * (d * d)));
        gy -= w * (e * ((e * e) * (e * e)));
    }
    const double s = fox_s(x);
    // Chain rule for 1 / s. It can be applied only after the loop, since it scales the whole sum.
    // The results are assigned, so earlier contents of g are replaced, whereas the other gradients
    // here add to g.
    const double f = -1.0 / (s * s);
    g[0] = gx * f;
    g[1] = gy * f;
}
std::optional<Optimum> ShekelFoxholes::optimum() const {
    return single({-31.97833483565697, -31.978334837300796}, 0.9980038377944502, false);
}

namespace {
constexpr double KOWALIK_A[11] = {0.1957, 0.1947, 0.1735, 0.16,   0.0844, 0.0627,
                                  0.0456, 0.0342, 0.0323, 0.0235, 0.0246};
constexpr double KOWALIK_U[11] = {0.25, 0.5, 1, 2, 4, 6, 8, 10, 12, 14, 16};
}  // namespace

FIXED_RANGE(Kowalik, -5.0, 5.0)
double Kowalik::value(std::span<const double> x) const {
    double f = -0.0;
    for (std::size_t i = 0; i < 11; ++i) {
        // The model works on the reciprocal of the table entry: 0.25 becomes b = 4 and b2 = 16.
        const double b = 1.0 / KOWALIK_U[i];
        const double b2 = b * b;
        const double nn = x[1] * b + b2;
        const double dd = (x[2] * b + b2) + x[3];
        const double r = KOWALIK_A[i] - (x[0] * nn) / dd;
        f += r * r;
    }
    return f;
}
bool Kowalik::has_gradient() const { return true; }
void Kowalik::gradient(std::span<const double> x, std::span<double> g) const {
    for (std::size_t i = 0; i < 11; ++i) {
        const double b = 1.0 / KOWALIK_U[i];
        const double b2 = b * b;
        const double nn = x[1] * b + b2;
        const double dd = (x[2] * b + b2) + x[3];
        const double q = x[0] * nn;
        const double r = KOWALIK_A[i] - q / dd;
        // w is -2 * r, the derivative of r^2 by the fitted quotient. t carries it on to the
        // denominator dd, where x[3] enters with factor 1 and x[2] with factor b; hence the last
        // two lines differ only by b.
        const double w = r * -2.0;
        const double t = ((-q) / (dd * dd)) * w;
        g[0] += (w * nn) / dd;
        g[1] += (b * (x[0] * w)) / dd;
        g[2] += b * t;
        g[3] += t;
    }
}
std::optional<Optimum> Kowalik::optimum() const {
    return single({0.1928334529825086, 0.19083623878262915, 0.12311729627785713,
                   0.13576598998153702},
                  0.00030748598780560606, false);
}

}  // namespace brenvald::problems::classic
