// The multimodal classic functions. Every formula is written in the order its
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

// ---------------------------------------------------------------- multimodal

SCALABLE_COMMON(Rastrigin, 1)
Range Rastrigin::gene_bounds(std::size_t) const { return {-5.12, 5.12}; }
// Sums x^2 - 10 cos(2 pi x) per gene and adds the constant 10n once at the end. At x = 0 with n =
// 1, s is -10 and the result 10 + (-10) is exactly 0.
double Rastrigin::value(std::span<const double> x) const {
    // -0.0 is the identity of floating-point addition: a first term of -0.0 keeps its sign, which
    // a start from +0.0 would lose.
    double s = -0.0;
    in_blocks(
        x, lanes::cos_each, [&](std::size_t i) { return x[i] * TWO_PI; },
        [&](std::size_t i, double c) { s += -10.0 * c + x[i] * x[i]; });
    return 10.0 * static_cast<double>(x.size()) + s;
}
bool Rastrigin::has_gradient() const { return true; }
void Rastrigin::gradient(std::span<const double> x, std::span<double> g) const {
    for (std::size_t i = 0; i < x.size(); ++i) {
        // 62.83185307179586 is 20 pi, the slope factor of -10 cos(2 pi x).
        g[i] = math::sin(x[i] * TWO_PI) * 62.83185307179586 + x[i] * 2.0;
    }
}
std::optional<Optimum> Rastrigin::optimum() const { return zeros(n); }

namespace {
// S = sum of squares and C = sum of cos(x 2 pi), both from -0.0.
void ackley_sums(std::span<const double> x, double& S, double& C) {
    // Both outputs are set here, so callers may pass uninitialised variables. They are plain sums,
    // and the callers divide by n.
    S = -0.0;
    C = -0.0;
    in_blocks(
        x, lanes::cos_each, [&](std::size_t i) { return x[i] * TWO_PI; },
        [&](std::size_t i, double c) {
            S += x[i] * x[i];
            C += c;
        });
}
}  // namespace

SCALABLE_COMMON(Ackley, 1)
Range Ackley::gene_bounds(std::size_t) const { return {-32.0, 32.0}; }
double Ackley::value(std::span<const double> x) const {
    double S, C;
    ackley_sums(x, S, C);
    const double nd = static_cast<double>(x.size());
    // At the origin S is 0 and C is n, so the first part is 20 - 20 = 0 and what remains is E
    // minus exp(1).
    return ((20.0 - 20.0 * math::exp(-0.2 * std::sqrt(S / nd))) + E) - math::exp(C / nd);
}
bool Ackley::has_gradient() const { return true; }
void Ackley::gradient(std::span<const double> x, std::span<double> g) const {
    double S, C;
    ackley_sums(x, S, C);
    const double nd = static_cast<double>(x.size());
    const double mean = S / nd;
    const double d = (TWO_PI / nd) * math::exp(C / nd);
    // The square root has no slope at the origin, where the formula for k would be 0/0. Leaving k
    // at 0 there makes the gradient zero, since the sine part vanishes too.
    double k = 0.0;
    if (mean > 0.0) {
        const double r = std::sqrt(mean);
        k = (math::exp(-0.2 * r) * 4.0) / (r * nd);
    }
    for (std::size_t i = 0; i < x.size(); ++i) g[i] = math::sin(x[i] * TWO_PI) * d + k * x[i];
}
std::optional<Optimum> Ackley::optimum() const { return zeros(n); }

SCALABLE_COMMON(Griewank, 1)
Range Griewank::gene_bounds(std::size_t) const { return {-600.0, 600.0}; }
double Griewank::value(std::span<const double> x) const {
    double s = -0.0, p = 1.0;
    // Genes are numbered from 1 in the divisor, so gene 0 is divided by 1 and gene 3 by 2.
    // in_blocks calls the second lambda in gene order, which fixes the rounding of both s and p.
    in_blocks(
        x, lanes::cos_each,
        [&](std::size_t i) { return x[i] / std::sqrt(static_cast<double>(i + 1)); },
        [&](std::size_t i, double c) {
            s += x[i] * x[i];
            p *= c;
        });
    return (s / 4000.0 + 1.0) - p;
}
bool Griewank::has_gradient() const { return true; }
void Griewank::gradient(std::span<const double> x, std::span<double> g) const {
    // Prefix products in the slot, then the suffix pass overwrites them.
    double l = 1.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        g[i] = l;
        l *= math::cos(x[i] / std::sqrt(static_cast<double>(i + 1)));
    }
    double r = 1.0;
    // Walking down, g[i] holds the product of the cosines before i and r that of the cosines after
    // i. With three genes, g[1] * r is cos0 * cos2. Dividing the full product by the gene's own
    // cosine would fail when that cosine is 0. The i-- > 0 form ends correctly for unsigned i,
    // also when x is empty.
    for (std::size_t i = x.size(); i-- > 0;) {
        const double root = std::sqrt(static_cast<double>(i + 1));
        const math::SinCos sc = math::sincos(x[i] / root);
        g[i] = (sc.sin / root) * (g[i] * r) + x[i] / 2000.0;
        // Updated after g[i] is written: r must not yet contain the cosine of gene i.
        r *= sc.cos;
    }
}
std::optional<Optimum> Griewank::optimum() const { return zeros(n); }

SCALABLE_COMMON(Schwefel2_26, 1)
Range Schwefel2_26::gene_bounds(std::size_t) const { return {-500.0, 500.0}; }
double Schwefel2_26::value(std::span<const double> x) const {
    double s = -0.0;
    in_blocks(
        x, lanes::sin_each, [&](std::size_t i) { return std::sqrt(std::fabs(x[i])); },
        [&](std::size_t i, double sn) { s += x[i] * sn; });
    return -s;
}
bool Schwefel2_26::has_gradient() const { return true; }
void Schwefel2_26::gradient(std::span<const double> x, std::span<double> g) const {
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Takes -0.0 as well. The general formula would end in a negated zero here; this branch
        // writes +0.0.
        if (x[i] == 0.0) {
            g[i] = 0.0;
            continue;
        }
        const double r = std::sqrt(std::fabs(x[i]));
        const math::SinCos sc = math::sincos(r);
        // The slope of x sin(sqrt|x|) is sin r + (r/2) cos r for both signs of x, because x times
        // the slope of sqrt|x| equals r/2. Hence no sign factor.
        g[i] = -((r * 0.5) * sc.cos + sc.sin);
    }
}
std::optional<Optimum> Schwefel2_26::optimum() const {
    // The function is separable, so the optimum repeats one coordinate and its value grows
    // linearly: n = 2 gives about -837.966.
    return filled(n, 420.96874635998205, static_cast<double>(n) * -418.9828872724337);
}

SCALABLE_COMMON(Levy, 1)
Range Levy::gene_bounds(std::size_t) const { return {-10.0, 10.0}; }
// Works on w = 1 + (x - 1)/4, so x = 1 maps to 1 and x = 5 to 2. Gene 0 supplies the leading sine
// and the last gene its own closing term; with one gene the loop is empty and that gene does both.
// x must not be empty, as w(0) and w(m - 1) are read unchecked.
double Levy::value(std::span<const double> x) const {
    const std::size_t m = x.size();
    auto w = [&](std::size_t i) { return (x[i] - 1.0) * 0.25 + 1.0; };
    const double s1 = math::sin(PI * w(0));
    double sum = -0.0;
    for (std::size_t i = 0; i + 1 < m; ++i) {
        const double wi = w(i);
        const double t = math::sin(PI * wi + 1.0);
        sum += sq(wi - 1.0) * (10.0 * (t * t) + 1.0);
    }
    const double wn = w(m - 1);
    const double t = math::sin(wn * TWO_PI);
    return (s1 * s1 + sum) + sq(wn - 1.0) * (t * t + 1.0);
}
bool Levy::has_gradient() const { return true; }
void Levy::gradient(std::span<const double> x, std::span<double> g) const {
    const std::size_t m = x.size();
    for (std::size_t i = 0; i < m; ++i) {
        const double wi = (x[i] - 1.0) * 0.25 + 1.0;
        // Slope of sin^2(pi w) by the double-angle formula; only gene 0 has this term.
        const double first = i == 0 ? PI * math::sin(wi * TWO_PI) : 0.0;
        double own;
        if (i + 1 < m) {
            const math::SinCos sc = math::sincos(PI * wi + 1.0);
            // Product rule on (w - 1)^2 (10 sin^2 + 1). The last gene's branch has coefficient 1
            // in place of 10 and a sine argument that turns twice as fast, hence 4 pi instead of
            // 20 pi.
            own = (((sq(wi - 1.0) * 20.0) * PI) * sc.sin) * sc.cos +
                  (2.0 * (wi - 1.0)) * (10.0 * (sc.sin * sc.sin) + 1.0);
        } else {
            const math::SinCos sc = math::sincos(wi * TWO_PI);
            own = (((sq(wi - 1.0) * 4.0) * PI) * sc.sin) * sc.cos +
                  (2.0 * (wi - 1.0)) * (sc.sin * sc.sin + 1.0);
        }
        // 0.25 is dw/dx; the slopes above are taken with respect to w.
        g[i] = 0.25 * (first + own);
    }
}
std::optional<Optimum> Levy::optimum() const { return ones(n); }

SCALABLE_COMMON(StyblinskiTang, 1)
Range StyblinskiTang::gene_bounds(std::size_t) const { return {-5.0, 5.0}; }
double StyblinskiTang::value(std::span<const double> x) const {
    double s = -0.0;
    for (double v : x) s += 5.0 * v + ((v * v) * (v * v) - (16.0 * v) * v);
    return s * 0.5;
}
bool StyblinskiTang::has_gradient() const { return true; }
void StyblinskiTang::gradient(std::span<const double> x, std::span<double> g) const {
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double v = x[i];
        // Half of 4v^3 - 32v + 5, with 2v^3 formed as v^3 + v^3.
        g[i] = (((v * v) * v + (v * v) * v) - v * 16.0) + 2.5;
    }
}
std::optional<Optimum> StyblinskiTang::optimum() const {
    return filled(n, -2.903534027771177, static_cast<double>(n) * -39.16616570377141);
}

namespace {
// t is s^4, its fourth power s^16, and one more t makes s^20. The even power drops the sign of s.
double pow20(double s) {
    const double t = (s * s) * (s * s);
    return ((t * t) * (t * t)) * t;
}
// One Michalewicz term for coefficient c, as the value computes it.
double michalewicz_term(double c, double x) {
    const double s = math::sin(((c * x) * x) / PI);
    return (-math::sin(x)) * pow20(s);
}
}  // namespace

SCALABLE_COMMON(Michalewicz, 1)
Range Michalewicz::gene_bounds(std::size_t) const { return {0.0, PI}; }
double Michalewicz::value(std::span<const double> x) const {
    double f = -0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double c = static_cast<double>(i + 1);
        const double s = math::sin(((c * x[i]) * x[i]) / PI);
        f -= pow20(s) * math::sin(x[i]);
    }
    return f;
}
bool Michalewicz::has_gradient() const { return true; }
void Michalewicz::gradient(std::span<const double> x, std::span<double> g) const {
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double c = static_cast<double>(i + 1);
        const math::SinCos u = math::sincos(((c * x[i]) * x[i]) / PI);
        const math::SinCos v = math::sincos(x[i]);
        // Three more squarings take s^2 to s^16, and s^19 follows by a cube. The last line gets
        // s^20 as s19 * u.sin, so both product-rule terms share s19.
        double s16 = u.sin * u.sin;
        s16 = s16 * s16;
        s16 = s16 * s16;
        s16 = s16 * s16;
        const double s19 = s16 * (u.sin * (u.sin * u.sin));
        const double chain = (((((20.0 * v.sin) * s19) * u.cos) * 2.0) * c) * x[i];
        g[i] = ((-v.cos) * s19) * u.sin - chain / PI;
    }
}
std::optional<Optimum> Michalewicz::optimum() const {
    std::vector<double> p(n);
    // Coordinates are independent searches: shared over the pool, same bits.
    parallel::for_each_range(n, 1024, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) p[i] = michalewicz_minimizer(i);
    });
    // Evaluated at the point just found, so the reported value matches what `value` returns there.
    const double value = Michalewicz(n).value(p);
    return single(std::move(p), value);
}

// Finds the minimiser of one term, -sin(x) sin^20(c x^2 / pi), on [0, pi]. The inner sine is zero
// at x = pi sqrt(k/c), which cuts the interval into c lobes. A golden-section search runs inside a
// lobe, first in the one near pi/2 where sin(x) peaks, then outward on both sides until the
// envelope shows that no further lobe can win.
double michalewicz_minimizer(std::size_t index) {
    constexpr double HALF_PI = 1.5707963267948966;
    constexpr double RATIO = 0.6180339887498949;
    const std::size_t count = index + 1;
    const double c = static_cast<double>(count);
    auto g = [c](double x) { return michalewicz_term(c, x); };
    auto lo_of = [&](std::size_t k) { return PI * std::sqrt(static_cast<double>(k) / c); };
    auto hi_of = [&](std::size_t k) { return PI * std::sqrt(static_cast<double>(k + 1) / c); };

    auto search = [&](std::size_t k) {
        double lo = lo_of(k), hi = hi_of(k);
        const double o = (hi - lo) * RATIO;
        double d = lo + o, e = hi - o;
        double fd = g(d), fe = g(e);
        for (int step = 0; step < 200; ++step) {
            // Stops once the bracket is about one rounding unit wide. A step keeps 0.618 of the
            // width, so a width of pi needs about 77 steps; the limit of 200 bounds the loop
            // regardless.
            if (std::max(std::fabs(hi), 1.0) * 2.220446049250313e-16 >= hi - lo) break;
            // d is the upper probe and e the lower. Since RATIO^2 = 1 - RATIO, the surviving probe
            // lands where the new bracket needs one: on [0, 1] the probes are 0.618 and 0.382, and
            // after cutting to [0, 0.618] the old e is the new d. One evaluation per step is
            // enough.
            if (fd >= fe) {  // a NaN on either side keeps the upper part
                hi = d;
                d = e;
                fd = fe;
                e = hi + (hi - lo) * -RATIO;
                fe = g(e);
            } else {
                lo = e;
                e = d;
                fe = fd;
                d = lo + (hi - lo) * RATIO;
                fd = g(d);
            }
        }
        return (fe > fd || fe != fe || fd != fd) ? d : e;
    };

    // The first lobe reaching pi/2, or the last: the test only turns from
    // false to true as k grows, so a walk from near c/4 finds the same lobe
    // as a walk from 0, in a few steps instead of c/4.
    auto starts = [&](std::size_t k) { return k + 1 >= count || hi_of(k) >= HALF_PI; };
    // For c = 4 this starts at lobe 1, and the walk back reaches lobe 0, whose upper end is pi/2
    // itself.
    std::size_t k0 = std::min(count - 1, count / 4);
    while (k0 > 0 && starts(k0 - 1)) --k0;
    while (!starts(k0)) ++k0;
    // `best` has to exist before visit runs, because it is the threshold for skipping lobes.
    double best_x = search(k0);
    double best = g(best_x);

    // Searches lobe k unless its bound rules it out. False tells the caller to stop walking; true
    // means the lobe was searched, whether or not it improved the result.
    auto visit = [&](std::size_t k) {
        const double lo = lo_of(k), hi = hi_of(k);
        double bound;
        // The sin^20 factor is at most 1, so the term cannot go below minus the largest sin(x) in
        // the lobe. That is 1 if the lobe holds pi/2, otherwise the larger sine of the two ends.
        if (lo <= HALF_PI && HALF_PI <= hi) {
            bound = -1.0;
        } else {
            const double a = math::sin(lo), b = math::sin(hi);
            // The other operand when one is NaN.
            const double m = (a != a) ? b : (b != b) ? a : std::max(a, b);
            bound = -m;
        }
        // For c = 2 the first lobe reaches about -1 at pi/2, and lobe 1, from 2.22 to pi, has the
        // bound -0.80, so it is not searched.
        if (bound >= best) return false;
        const double x = search(k);
        const double v = g(x);
        if (v < best) {
            best = v;
            best_x = x;
        }
        return true;
    };
    // Breaking is enough: sin(x) falls off on both sides of pi/2, so lobes further out have even
    // weaker bounds.
    for (std::size_t k = k0; k-- > 0;) {
        if (!visit(k)) break;
    }
    for (std::size_t k = k0 + 1; k < count; ++k) {
        if (!visit(k)) break;
    }
    return best_x;
}

}  // namespace brenvald::problems::classic
