// The classic functions of two variables. Every formula is written in the order
// its rounding depends on: sums from -0.0 left to right unless noted, products
// left to right with the coefficient first, x^2 as x*x.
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

// ---------------------------------------------------------------- two variables

namespace {
// Three and four times pi, the cosine frequencies of the Bohachevsky functions. Their gradients
// use these already multiplied by 0.3 or 0.4, for example 0.3 * K3 = 2.827..., so a change here
// has to reach those literals as well.
constexpr double K3 = 9.42477796076938;
constexpr double K4 = 12.566370614359172;
// For functions whose minimum is 0 at the origin.
Optimum origin2() { return single({0.0, 0.0}, 0.0); }
}  // namespace

FIXED_RANGE(Beale, -4.5, 4.5)
double Beale::value(std::span<const double> x) const {
    const double a = x[0], b = x[1];
    // The three residuals all vanish at (3, 0.5): 1.5 - 3 + 1.5, 2.25 - 3 + 0.75 and 2.625 - 3 +
    // 0.375 are each 0. The gradient recomputes them with the same expressions.
    const double t1 = (1.5 - a) + a * b;
    const double t2 = (2.25 - a) + (a * b) * b;
    const double t3 = (2.625 - a) + a * ((b * b) * b);
    return (t1 * t1 + t2 * t2) + t3 * t3;
}
bool Beale::has_gradient() const { return true; }
void Beale::gradient(std::span<const double> x, std::span<double> g) const {
    const double a = x[0], b = x[1];
    const double t1 = (1.5 - a) + a * b;
    const double t2 = (2.25 - a) + (a * b) * b;
    const double t3 = (2.625 - a) + a * ((b * b) * b);
    // Half the derivative by a. The factors b - 1, b^2 - 1 and b^3 - 1 are the derivatives of t1,
    // t2 and t3 by a; the 2 from the squares is applied by p + p.
    const double p = ((b - 1.0) * t1 + (b * b - 1.0) * t2) + (b * (b * b) - 1.0) * t3;
    g[0] = p + p;
    g[1] = (a + a) * ((t1 + ((t2 + t2) * b)) + ((t3 * 3.0) * b) * b);
}
std::optional<Optimum> Beale::optimum() const { return single({3.0, 0.5}, 0.0); }

FIXED_RANGE(Booth, -10.0, 10.0)
double Booth::value(std::span<const double> x) const {
    // Two linear residuals, both 0 at (1, 3): 1 + 6 - 7 and 3 + 2 - 5.
    const double a = (x[0] + (x[1] + x[1])) - 7.0;
    const double b = (x[1] + (x[0] + x[0])) - 5.0;
    return a * a + b * b;
}
bool Booth::has_gradient() const { return true; }
void Booth::gradient(std::span<const double> x, std::span<double> g) const {
    const double a = (x[0] + (x[1] + x[1])) - 7.0;
    const double b = (x[1] + (x[0] + x[0])) - 5.0;
    // Each gene enters one residual with factor 1 and the other with factor 2, which gives 2 and 4
    // after squaring.
    g[0] = (a + a) + 4.0 * b;
    g[1] = (b + b) + 4.0 * a;
}
std::optional<Optimum> Booth::optimum() const { return single({1.0, 3.0}, 0.0); }

FIXED_RANGE(Matyas, -10.0, 10.0)
double Matyas::value(std::span<const double> x) const {
    const double a = x[0], b = x[1];
    return (b * b + a * a) * 0.26 + (a * -0.48) * b;
}
bool Matyas::has_gradient() const { return true; }
void Matyas::gradient(std::span<const double> x, std::span<double> g) const {
    // 0.52 is twice the 0.26 of the value. Because 0.52 exceeds 0.48, both components are zero
    // only at the origin.
    g[0] = 0.52 * x[0] - 0.48 * x[1];
    g[1] = 0.52 * x[1] - 0.48 * x[0];
}
std::optional<Optimum> Matyas::optimum() const { return origin2(); }

namespace {
// The bowl x^2 + 2 * y^2 shared by the three functions below; it is the source of the 2.0 * x[0]
// and 4.0 * x[1] in their gradients.
double bohachevsky_s(std::span<const double> x) { return x[0] * x[0] + (x[1] + x[1]) * x[1]; }
}  // namespace

FIXED_RANGE(Bohachevsky1, -100.0, 100.0)
double Bohachevsky1::value(std::span<const double> x) const {
    // The closing constant offsets the cosines at the origin: 0 - 0.3 - 0.4 + 0.7 = 0. The next
    // two functions subtract only 0.3 there and so add back 0.3.
    return ((bohachevsky_s(x) - 0.3 * math::cos(K3 * x[0])) - 0.4 * math::cos(K4 * x[1])) + 0.7;
}
bool Bohachevsky1::has_gradient() const { return true; }
void Bohachevsky1::gradient(std::span<const double> x, std::span<double> g) const {
    g[0] = 2.0 * x[0] + 2.827433388230814 * math::sin(K3 * x[0]);
    g[1] = 4.0 * x[1] + 5.026548245743669 * math::sin(K4 * x[1]);
}
std::optional<Optimum> Bohachevsky1::optimum() const { return origin2(); }

FIXED_RANGE(Bohachevsky2, -100.0, 100.0)
double Bohachevsky2::value(std::span<const double> x) const {
    return (bohachevsky_s(x) - (0.3 * math::cos(K3 * x[0])) * math::cos(K4 * x[1])) + 0.3;
}
bool Bohachevsky2::has_gradient() const { return true; }
void Bohachevsky2::gradient(std::span<const double> x, std::span<double> g) const {
    // The cosines are multiplied here, so each component differentiates one of them and keeps the
    // other as a factor.
    g[0] = 2.0 * x[0] + (2.827433388230814 * math::sin(K3 * x[0])) * math::cos(K4 * x[1]);
    g[1] = 4.0 * x[1] + (3.7699111843077517 * math::cos(K3 * x[0])) * math::sin(K4 * x[1]);
}
std::optional<Optimum> Bohachevsky2::optimum() const { return origin2(); }

FIXED_RANGE(Bohachevsky3, -100.0, 100.0)
double Bohachevsky3::value(std::span<const double> x) const {
    return (bohachevsky_s(x) - 0.3 * math::cos(K3 * x[0] + K4 * x[1])) + 0.3;
}
bool Bohachevsky3::has_gradient() const { return true; }
void Bohachevsky3::gradient(std::span<const double> x, std::span<double> g) const {
    // One cosine takes the sum of both angles, so a single sine serves both components; only the
    // inner factors K3 and K4 differ.
    const double s = math::sin(K3 * x[0] + K4 * x[1]);
    g[0] = 2.0 * x[0] + 2.827433388230814 * s;
    g[1] = 4.0 * x[1] + 3.7699111843077517 * s;
}
std::optional<Optimum> Bohachevsky3::optimum() const { return origin2(); }

FIXED_RANGE(ThreeHumpCamel, -5.0, 5.0)
double ThreeHumpCamel::value(std::span<const double> x) const {
    const double a = x[0], b = x[1];
    const double q = a * a;
    // The polynomial 2a^2 - 1.05a^4 + a^6 / 6 + ab + b^2, with q = a^2 factored out of the part
    // that depends on a alone. The gradient is written from the expanded form: a^5 + 4a - 4.2a^3 +
    // b.
    return (((q * q) / 6.0 + (2.0 - 1.05 * q)) * q + a * b) + b * b;
}
bool ThreeHumpCamel::has_gradient() const { return true; }
void ThreeHumpCamel::gradient(std::span<const double> x, std::span<double> g) const {
    const double a = x[0], b = x[1];
    const double q = a * a;
    g[0] = ((q * q) * a + (4.0 * a - 4.2 * (a * q))) + b;
    g[1] = 2.0 * b + a;
}
std::optional<Optimum> ThreeHumpCamel::optimum() const { return origin2(); }

FIXED_RANGE(SixHumpCamel, -5.0, 5.0)
double SixHumpCamel::value(std::span<const double> x) const {
    const double a = x[0], b = x[1];
    const double q = a * a;
    const double v = ((((4.0 * b) * b) - 4.0) * b) * b;
    const double u = a * b + ((q * q) / 3.0 + (4.0 - 2.1 * q)) * q;
    return v + u;
}
bool SixHumpCamel::has_gradient() const { return true; }
void SixHumpCamel::gradient(std::span<const double> x, std::span<double> g) const {
    const double a = x[0], b = x[1];
    const double q = a * a;
    const double w = (q * q) * a;
    // w + w is 2a^5, from the a^6 / 3 term of the value; the rest follows from 4a^2 - 2.1a^4 + ab.
    g[0] = ((w + w) + (8.0 * a - 8.4 * (a * q))) + b;
    g[1] = (a - 8.0 * b) + 16.0 * ((b * b) * b);
}
std::optional<Optimum> SixHumpCamel::optimum() const {
    Optimum o = single({0.08984201310031806, -0.7126564030207396}, -1.0316284534898774);
    // Changing the sign of both genes leaves the value unchanged, since it holds only even powers
    // and the product a * b. The mirrored point is therefore an equal minimum.
    o.points.emplace_back(std::vector<double>{-0.08984201310031806, 0.7126564030207396});
    return o;
}

FIXED_RANGE(Himmelblau, -5.0, 5.0)
double Himmelblau::value(std::span<const double> x) const {
    const double a = (x[0] * x[0] + x[1]) - 11.0;
    const double b = (x[0] + x[1] * x[1]) - 7.0;
    return a * a + b * b;
}
bool Himmelblau::has_gradient() const { return true; }
void Himmelblau::gradient(std::span<const double> x, std::span<double> g) const {
    const double a = (x[0] * x[0] + x[1]) - 11.0;
    const double b = (x[0] + x[1] * x[1]) - 7.0;
    // Chain rule over the two residuals: x[0] enters a squared and b linearly, while x[1] does the
    // reverse, so the roles of a and b swap in the next line.
    g[0] = 2.0 * b + (4.0 * x[0]) * a;
    g[1] = 2.0 * a + (4.0 * x[1]) * b;
}
std::optional<Optimum> Himmelblau::optimum() const {
    // Four points where both residuals reach zero, to the precision of the digits given. (3, 2) is
    // exact: 9 + 2 - 11 = 0 and 3 + 4 - 7 = 0.
    Optimum o = single({3.0, 2.0}, 0.0);
    o.points.emplace_back(std::vector<double>{-2.805118086952745, 3.131312518250573});
    o.points.emplace_back(std::vector<double>{-3.779310253377747, -3.2831859912861696});
    o.points.emplace_back(std::vector<double>{3.5844283403304917, -1.8481265269644036});
    return o;
}

BOX(Branin)
Range Branin::gene_bounds(std::size_t i) const {
    // The two genes have different ranges, so this is written out instead of using FIXED_RANGE.
    // Every index other than 0 gets the second range.
    return i == 0 ? Range{-5.0, 10.0} : Range{0.0, 15.0};
}
namespace {
constexpr double BRANIN_B = 0.12918450914398066;
constexpr double BRANIN_C = 1.5915494309189535;
constexpr double BRANIN_S = 9.602112642270262;
// The inner residual, shared by the value and the gradient. At (PI, 2.275) it is -1.275 + 2.275 +
// 5 - 6 = 0, apart from rounding.
double branin_u(std::span<const double> x) {
    return (((-BRANIN_B * x[0]) * x[0] + x[1]) + BRANIN_C * x[0]) - 6.0;
}
}  // namespace
double Branin::value(std::span<const double> x) const {
    const double u = branin_u(x);
    return (u * u + BRANIN_S * math::cos(x[0])) + 10.0;
}
bool Branin::has_gradient() const { return true; }
void Branin::gradient(std::span<const double> x, std::span<double> g) const {
    const double u = branin_u(x);
    // The literal is 2 * BRANIN_B, from differentiating the quadratic part of branin_u; it must
    // follow any change to that constant.
    g[0] = (BRANIN_C - 0.2583690182879613 * x[0]) * (u + u) - BRANIN_S * math::sin(x[0]);
    g[1] = u + u;
}
std::optional<Optimum> Branin::optimum() const {
    // All three minima share one value: the residual is 0 and the cosine is -1 at -PI, PI and 3 *
    // PI, leaving 10 - 9.6021 = 0.3979.
    Optimum o = single({-PI, 12.275}, 0.3978873577297384);
    o.points.emplace_back(std::vector<double>{PI, 2.275});
    o.points.emplace_back(std::vector<double>{9.42477796076938, 2.475});
    return o;
}

FIXED_RANGE(GoldsteinPrice, -2.0, 2.0)
namespace {
// Holds the parts of both factors so that the gradient reuses exactly what the value computes. At
// (0, -1), p is 0 and t1 is 1; q is 3, b is -3 and t2 is 30 + 9 * -3 = 3, so the product is the
// minimum 3.
struct Goldstein {
    double p, a, q, b, t1, t2;
    explicit Goldstein(std::span<const double> x) {
        const double u = x[0], v = x[1];
        p = (u + v) + 1.0;
        a = ((((19.0 - 14.0 * u) + (3.0 * u) * u) - 14.0 * v) + (6.0 * u) * v) + (3.0 * v) * v;
        q = (u + u) - 3.0 * v;
        b = ((((18.0 - 32.0 * u) + (12.0 * u) * u) + 48.0 * v) - (36.0 * u) * v) + (27.0 * v) * v;
        t1 = 1.0 + (p * p) * a;
        t2 = 30.0 + (q * q) * b;
    }
};
}  // namespace
double GoldsteinPrice::value(std::span<const double> x) const {
    const Goldstein k(x);
    return k.t2 * k.t1;
}
bool GoldsteinPrice::has_gradient() const { return true; }
void GoldsteinPrice::gradient(std::span<const double> x, std::span<double> g) const {
    const Goldstein k(x);
    const double u = x[0], v = x[1];
    // Derivative of t1, the same for both genes: p has slope 1 in each, and a has the slope 6u +
    // 6v - 14 in each.
    const double common = ((6.0 * u - 14.0) + 6.0 * v) * (k.p * k.p) + (2.0 * k.p) * k.a;
    // Product rule over t2 * t1. The factors 4 and -6 on q * b come from 2 * q times the slopes of
    // q, which are 2 for the first gene and -3 for the second.
    g[0] = (((24.0 * u - 32.0) - 36.0 * v) * (k.q * k.q) + (4.0 * k.q) * k.b) * k.t1 +
           k.t2 * common;
    g[1] = (((48.0 - 36.0 * u) + 54.0 * v) * (k.q * k.q) - (6.0 * k.q) * k.b) * k.t1 +
           k.t2 * common;
}
std::optional<Optimum> GoldsteinPrice::optimum() const { return single({0.0, -1.0}, 3.0); }

FIXED_RANGE(Easom, -100.0, 100.0)
double Easom::value(std::span<const double> x) const {
    const double r = sq(x[1] - PI) + sq(x[0] - PI);
    // The exponential leaves a single narrow dip at (PI, PI), where the value is -1. Far away it
    // is too small for a double: at (100, 100) r is about 18763, so neither the value nor the
    // gradient shows a direction there.
    return math::exp(-r) * ((-math::cos(x[0])) * math::cos(x[1]));
}
bool Easom::has_gradient() const { return true; }
void Easom::gradient(std::span<const double> x, std::span<double> g) const {
    const double r = sq(x[1] - PI) + sq(x[0] - PI);
    const double e = math::exp(-r);
    const math::SinCos a = math::sincos(x[0]);
    const math::SinCos b = math::sincos(x[1]);
    // The first part comes from the exponential and the second from the cosine of the gene itself.
    // The minus sign of the value is already worked into both.
    g[0] = (((2.0 * (x[0] - PI)) * a.cos) * b.cos + a.sin * b.cos) * e;
    g[1] = (((2.0 * (x[1] - PI)) * a.cos) * b.cos + b.sin * a.cos) * e;
}
std::optional<Optimum> Easom::optimum() const { return single({PI, PI}, -1.0); }

FIXED_RANGE(SchafferF6, -100.0, 100.0)
double SchafferF6::value(std::span<const double> x) const {
    const double r = x[0] * x[0] + x[1] * x[1];
    const double s = math::sin(std::sqrt(r));
    const double d1 = 0.001 * r + 1.0;
    // At the origin this is -0.5 / 1 + 0.5 = 0.
    return (s * s - 0.5) / (d1 * d1) + 0.5;
}
bool SchafferF6::has_gradient() const { return true; }
void SchafferF6::gradient(std::span<const double> x, std::span<double> g) const {
    const double r = x[0] * x[0] + x[1] * x[1];
    const double rho = std::sqrt(r);
    const math::SinCos sc = math::sincos(rho);
    const double nn = sc.sin * sc.sin - 0.5;
    const double d1 = 0.001 * r + 1.0;
    const double d = d1 * d1;
    // Slope of sin^2(rho) divided by rho. At r = 0 the quotient would be 0 / 0, so its limit 2 is
    // used; this also covers genes so small that their squares underflow to zero.
    const double k = r > 0.0 ? (sc.cos * (sc.sin + sc.sin)) / rho : 2.0;
    // Quotient rule with the common factor x[0] or x[1] taken out; -0.004 is minus 2 * 0.001 * 2,
    // from squaring d1 and from the slope of r. Multiplying by the gene afterwards gives exactly 0
    // at the origin.
    const double h = (d1 * (nn * -0.004)) / (d * d) + k / d;
    g[0] = x[0] * h;
    g[1] = x[1] * h;
}
std::optional<Optimum> SchafferF6::optimum() const { return origin2(); }

FIXED_RANGE(Eggholder, -512.0, 512.0)
double Eggholder::value(std::span<const double> x) const {
    const double a = x[0], b = x[1];
    // The absolute values keep both square roots defined, as their arguments change sign inside
    // the range.
    const double first = (-(b + 47.0)) * math::sin(std::sqrt(std::fabs((0.5 * a + b) + 47.0)));
    return first - a * math::sin(std::sqrt(std::fabs(a - (b + 47.0))));
}
// Callers have to ask this first: gradient below is empty and leaves g as it was.
bool Eggholder::has_gradient() const { return false; }
void Eggholder::gradient(std::span<const double>, std::span<double>) const {}
std::optional<Optimum> Eggholder::optimum() const {
    // The minimum lies on the edge of the range, with the first gene at its upper bound, so the
    // slope need not vanish there.
    return single({512.0, 404.2318051137578}, -959.6406627208509, false);
}

}  // namespace brenvald::problems::classic
