/*
 * Evaluates the nine WFG problems and builds their reference fronts. An evaluation normalises the
 * genes into a per-thread list, transforms that list in place, reduces it to M underlying values t
 * and turns t into objectives through a concave, convex or linear shape. The fronts go the other
 * way: they start from values with t_M = 0 and either walk a curve by arc length, solve for the
 * point along a lattice direction, or scale a ready front. Fixed arrays of six hold the
 * per-objective values, so M must not exceed 6. The two scratch lists are shared by all
 * evaluations on a thread, and their contents last only until the next one.
 */
#include "multi/problems/wfg.hpp"

#include <algorithm>
#include <cmath>

#include "error.hpp"
#include "math.hpp"
#include "multi/problems/cancel.hpp"
#include "multi/problems/cdtlz.hpp"
#include "multi/problems/citations.hpp"
#include "multi/problems/constants.hpp"
#include "multi/problems/ctp.hpp"
#include "multi/problems/dtlz.hpp"
#include "multi/problems/fronts.hpp"
#include "problems/lanes.hpp"
#include "text/fill.hpp"

namespace brenvald::multi::problems::wfg {

namespace {

constexpr double FOUR_OVER_PI = 1.2732395447351628;
constexpr double SIXTY_PI = 188.49555921538757;
constexpr double MULTI_122_PI = 383.27430373795477;
constexpr double BIAS_A = 0.0196078431372549;

// Below 0 to 0, above 1 to 1; NaN passes.
inline double clamp01(double v) {
    if (0.0 > v) v = 0.0;
    if (1.0 < v) v = 1.0;
    return v;
}
inline double min1(double v) { return 1.0 < v ? 1.0 : v; }
// A NaN t yields c, because the comparison is then false.
inline double max_of(double t, double c) { return t > c ? t : c; }

// Linear shift with its zero at 0.35: the floor is 0 up to 0.35 and -1 above it, so the divisor is
// 0.35 on the left and -0.65 on the right. Both y = 0 and y = 1 give 1.
inline double s_linear(double y) { return min1(std::fabs((y - 0.35) / (std::floor(0.35 - y) + 0.35))); }

// Flat region: every u from 0.75 to 0.85 gives 0.8, since both floors are 0 there. Below it the
// value rises linearly from 0 at u = 0, and above it climbs to 1 at u = 1. The floors act as
// switches, which is why positive results are cut to 0.
inline double b_flat(double u) {
    double m1 = std::floor(u - 0.75);
    if (!(m1 < 0.0)) m1 = 0.0;
    double m2 = std::floor(0.85 - u);
    if (!(m2 < 0.0)) m2 = 0.0;
    const double a = ((0.75 - u) * (m1 * 0.8)) / 0.75;
    const double c = ((u - 0.85) * (m2 * 0.19999999999999996)) / 0.15000000000000002;
    return clamp01((a + 0.8) - c);
}

// Turns a mean u in [0, 1] into an exponent: u = 0 gives 0.02, u = 0.5 gives 0.98 + 0.02 = 1,
// which leaves a gene unchanged, and u = 1 gives 50.
inline double bias_exponent(double u) {
    return (BIAS_A - std::fabs(std::floor(0.5 - u) + BIAS_A) * (1.0 - (u + u))) * 49.98 + 0.02;
}

// Deceptive shift: the result is 0 only in a narrow dip at y = 0.35, where 1000 * (0 - 0.001) + 1
// = 0. Away from the dip it falls from 1 towards 0.05 at both y = 0 and y = 1, so the slopes lead
// away from the optimum.
inline double s_decept(double y) {
    const double c = y + (-0.35);
    const double f = std::floor(c + 0.001);
    const double g = std::floor(0.351 - y);
    return clamp01(((f * 349.94999999999993 / 0.349) + (g * 649.95 / 0.649) + 1000.0) *
                       (std::fabs(c) - 0.001) +
                   1.0);
}

// The multi-modal shift with 4B = b4 and B + 2 = b2, its cosine given.
inline double multi_argument(double y) {
    // The divisor changes sign at 0.35, so q runs from 0.5 at y = 0 through 0 to -0.5 at y = 1. At
    // y = 0.35 the argument is 61 pi, whose cosine is -1, and s_multi returns 0.
    const double q = std::fabs(y + (-0.35)) / ((std::floor(0.35 - y) + 0.35) * 2.0);
    return (0.5 - q) * MULTI_122_PI;
}
// Needs the same y that multi_argument saw, since q is worked out again here. The pair must
// satisfy b2 = b4 / 4 + 2 for the ends to reach 1: at y = 0 with b4 = 40 the sum is 10 + 2 = 12.
inline double s_multi(double y, double cosine, double b4, double b2) {
    const double q = std::fabs(y + (-0.35)) / ((std::floor(0.35 - y) + 0.35) * 2.0);
    return clamp01(((q * b4) * q + (cosine + 1.0)) / b2);
}

// Sum in index order divided by the count.
double mean(std::span<const double> v) {
    // An empty span would give 0 / 0; check() rules that out by demanding k and l of at least 1.
    double s = 0.0;
    for (double x : v) s += x;
    return s / static_cast<double>(v.size());
}

// Per-thread working lists: the same bits as fresh ones on every call.
std::array<std::vector<double>, 2>& scratch_lists() {
    thread_local std::array<std::vector<double>, 2> lists;
    return lists;
}
// List 0 holds the normalised genes, list 1 the exponents or cosine arguments.
std::vector<double>& scratch(std::size_t which) { return scratch_lists()[which]; }

// Lists longer than this are given back after the evaluation, so a long
// genome holds no memory on the pool's threads afterwards.
constexpr std::size_t KEPT_SCRATCH = std::size_t{1} << 16;

struct ScratchGuard {
    ~ScratchGuard() {
        for (auto& l : scratch_lists()) {
            // Swapping with an empty vector gives the memory back, which clear() would not do.
            if (l.capacity() > KEPT_SCRATCH) std::vector<double>().swap(l);
        }
    }
};

// y = z normalised into the thread's first list.
std::span<double> normalise_into(std::span<const double> z) {
    auto& y = scratch(0);
    y.resize(z.size());
    // The divisor grows with the index: z = {1, 3} becomes {0.5, 0.75}.
    for (std::size_t i = 0; i < z.size(); ++i) y[i] = z[i] / (2.0 * static_cast<double>(i + 1));
    return std::span(y);
}

// t_1..t_{M-1} as F of the position groups and t_M as F of y[k..].
template <class F>
void reduce(std::span<const double> y, std::size_t k, std::size_t m, std::span<double> t, F f) {
    // With k = 4 and M = 3 the groups are y[0..1] and y[2..3]. A remainder would leave position
    // genes unread, hence the divisibility rule in check().
    const std::size_t g = k / (m - 1);
    for (std::size_t j = 0; j + 1 < m; ++j) t[j] = f(y.subspan(j * g, g));
    t[m - 1] = f(y.subspan(k));
}

// The concave shape on clamped t: f_m = clamp01(h_m) * 2m + t_M.
void concave(std::span<const double> t, std::span<double> f) {
    const std::size_t m = t.size();
    const double tm = t[m - 1];
    // With t_M at most 1 this is 1, and x equals t apart from rounding.
    const double a = max_of(tm, 1.0);
    std::array<double, 6> theta{}, s{}, c{};
    for (std::size_t i = 0; i + 1 < m; ++i) {
        const double x = (t[i] - 0.5) * a + 0.5;
        theta[i] = (x * PI) * 0.5;
    }
    // Two lanes at a time: the bits of math::sin and math::cos.
    math::lanes::sin(theta.data(), 1, m - 1, s.data());
    math::lanes::cos(theta.data(), 1, m - 1, c.data());
    // The factors are spherical coordinates, so the squares of all h_m add up to 1. For M = 3 they
    // are s1 * s2, s1 * c2 and c1.
    for (std::size_t mm = 1; mm <= m; ++mm) {
        double h;
        if (mm == 1) {
            h = s[0];
            for (std::size_t i = 1; i + 1 < m; ++i) h *= s[i];
        } else if (mm == m) {
            h = c[0];
        } else {
            const std::size_t upto = m - mm;  // sines of theta_1..theta_{M-m}
            h = s[0];
            for (std::size_t i = 1; i < upto; ++i) h *= s[i];
            h *= c[upto];
        }
        f[mm - 1] = clamp01(h) * (2.0 * static_cast<double>(mm)) + tm;
    }
}

// Falls from 1 at x1 = 0 to 0 at x1 = 1 with a ripple on top, as the cosine term equals -sin(10 pi
// x1).
double mixed(double x1) {
    return (1.0 - x1) - math::cos(x1 * TEN_PI + HALF_PI) / TEN_PI;
}
// Computes 1 - x1 * cos(5 pi x1)^2. It returns to 1 wherever the cosine is 0, as at x1 = 0.1 and
// 0.3, and these humps tear the front into pieces.
double disconnected(double x1) {
    const double p = x1;
    const double c = math::cos((p * 5.0) * PI);
    return 1.0 - ((p * c) * c);
}

// WFG2 and WFG3's chain down to the M underlying values.
void wfg2_underlying(std::span<double> y, std::size_t k, std::size_t m, std::span<double> t) {
    for (std::size_t i = k; i < y.size(); ++i) y[i] = s_linear(y[i]);
    // Halving the distance genes needs an even count; an odd last one would drop out of the
    // reduction.
    const std::size_t pairs = (y.size() - k) / 2;
    for (std::size_t p = 0; p < pairs; ++p) {
        // Writing in place works because slot k + p never lies beyond the pair being read, k + 2p
        // and k + 2p + 1.
        y[k + p] = r_nonsep(y.subspan(k + 2 * p, 2), 2);
    }
    const std::span<double> cut = y.first(k + pairs);
    reduce(cut, k, m, t, [](std::span<const double> g) { return clamp01(mean(g)); });
}

// A plain function of x, so that curve_front can take it as a pointer; the second value 0 puts the
// point on the front.
Point2 wfg1_point(double x) {
    std::array<double, 2> t{x, 0.0}, f{};
    objectives(t, Last::mixed, f);
    return {f[0], f[1]};
}
Point2 wfg2_point(double x) {
    std::array<double, 2> t{x, 0.0}, f{};
    objectives(t, Last::disconnected, f);
    return {f[0], f[1]};
}

// Solves c_of(x) / s_of(x) = rho for x. With T = tan(x * pi / 4) the ratio is 2T^2 / (1 - T)^2, so
// T = 1 / (1 / sqrt(rho / 2) + 1). A rho of 0 gives 0, an infinite one gives 1, and NaN is mapped
// to 1.
double g_of(double rho) {
    double v = math::atan(1.0 / (1.0 / std::sqrt(rho * 0.5) + 1.0)) * FOUR_OVER_PI;
    if (1.0 < v) v = 1.0;
    return std::isnan(v) ? 1.0 : v;
}
// Equals 1 - sin(x * pi / 2), written as twice a squared half-angle sine so that no digits cancel
// near x = 1. c_of does the same for 1 - cos(x * pi / 2) near x = 0.
double s_of(double x) {
    const double s = math::sin(((1.0 - x) * PI) * 0.25);
    return (2.0 * s) * s;
}
double c_of(double x) {
    const double s = math::sin((x * PI) * 0.25);
    return (2.0 * s) * s;
}

// WFG1's mixed shape with a series near 1 that avoids cancellation.
double mixed_series(double x) {
    const double tau = (1.0 - x) * TEN_PI;
    // The exact value is (tau - sin(tau)) / (10 pi), whose two terms nearly agree for small tau.
    // The series used instead is tau^3 / (60 pi) * (1 - tau^2 / 20 + tau^4 / 840).
    if (tau < 0.01) {
        const double v = tau * tau;
        return ((v * v) / 840.0 + (v / (-20.0) + 1.0)) * ((v * tau) / SIXTY_PI);
    }
    return (1.0 - x) + math::sin(tau) / (-TEN_PI);
}

double disc_clamped(double x) { return clamp01(disconnected(x)); }

// A front of M >= 3 objectives from the direction lattice: WFG1 finds a
// point for every direction; WFG2 drops the directions into its gaps and
// enlarges the lattice until n points remain.
Front lattice_front(std::size_t n, std::size_t m, Last last) {
    std::array<std::pair<double, double>, 6> pieces{};
    // The bisections for the pieces run once per front, not once per direction; the mixed shape
    // does not read them.
    if (last == Last::disconnected) pieces = wfg2_intervals();
    const auto map = [&](std::span<double> w) {
        // Once asked to stop, the rest of the walk costs nothing until the
        // filter looks at the request; its result is dropped.
        if (cancel_requested()) {
            std::fill(w.begin(), w.end(), std::nan(""));
            return;
        }
        // Keeps zero coordinates from producing 0 / 0 in the ratios; a coordinate such as 0.5 is
        // too large to change.
        for (double& v : w) v += 1e-30;
        const auto p = convex_position(w, last, pieces);
        if (!p) {
            expect(last == Last::disconnected, "a root");
            std::fill(w.begin(), w.end(), std::nan(""));
            return;
        }
        // The direction is overwritten by its front point, which is safe since p holds its own
        // copy of the position.
        objectives(std::span(p->data(), w.size()), last, w);
    };
    // A direction without a point is marked NaN, which the filter drops.
    const auto found = [](std::span<const double> f) { return std::isnan(f[0]) ? f[0] : 0.0; };
    return cdtlz::filtered_front(n, m, map, found);
}

Front two_front(std::size_t n, Last last) {
    std::vector<Point2> points;
    if (last == Last::mixed) {
        // The mixed shape has no gaps, so one interval covers the whole curve.
        const std::array<std::pair<double, double>, 1> one{{{0.0, 1.0}}};
        points = curve_front(one, n, wfg1_point);
    } else {
        const auto pieces = wfg2_intervals();
        points = curve_front(pieces, n, wfg2_point);
    }
    return ctp::as_front(points);
}

}  // namespace

void check(std::string_view name, std::size_t m, std::size_t k, std::size_t l, bool even) {
    // Needs m of at least 2, or the modulo divides by zero. Zero has its own test because 0 % (m -
    // 1) is 0 and would pass. For M = 3, k = 4 passes and k = 3 throws.
    if (k == 0 || k % (m - 1) != 0) {
        throw Bug(text::fill("{} needs a positive multiple of M \u2212 1 = {} position parameters, "
                             "not {}",
                             name, m - 1, k));
    }
    if (l == 0) throw Bug(text::fill("{} needs at least 1 distance parameter", name));
    if (even && l % 2 != 0) {
        throw Bug(text::fill("{} needs an even number of distance parameters, not {}", name, l));
    }
}

// Same arithmetic as normalise_into, but the result belongs to the caller and outlives later
// evaluations.
std::vector<double> normalized(std::span<const double> z) {
    std::vector<double> y(z.size());
    for (std::size_t i = 0; i < z.size(); ++i) y[i] = z[i] / (2.0 * static_cast<double>(i + 1));
    return y;
}

// Adds each value and its distances to the a - 1 following ones, wrapping round at the end, then
// divides by the largest such sum. With a = 1 this is the plain mean. For y = {0.2, 0.6} and a = 2
// the sum is 0.6 + 1.0 = 1.6, the divisor 3 and the result 0.533.
double r_nonsep(std::span<const double> y, std::size_t a) {
    const std::size_t size = y.size();
    expect(a >= 1 && a <= size, "index out of range: a degree within the group");
    double s = 0.0;
    for (std::size_t j = 0; j < size; ++j) {
        s += y[j];
        std::size_t i = j + 1;
        for (std::size_t step = 0; step + 1 < a; ++step, ++i) {
            if (i == size) i = 0;
            s += std::fabs(y[j] - y[i]);
        }
    }
    const std::size_t c = a - a / 2;
    const double d = ((static_cast<double>(2 * a + 1) - static_cast<double>(2 * c)) *
                      (static_cast<double>(size) * static_cast<double>(c))) /
                     static_cast<double>(a);
    return clamp01(s / d);
}

// Convex shape for the first M - 1 objectives and the chosen shape of x_1 for the last. Each h is
// clamped, scaled by 2m and raised by t_M, so t_M = 0 is the front itself.
void objectives(std::span<const double> t, Last last, std::span<double> f) {
    const std::size_t m = t.size();
    const double tm = t[m - 1];
    const double a = max_of(tm, 1.0);
    std::array<double, 6> x{}, theta{}, one_minus_cos{}, one_minus_sin{};
    for (std::size_t i = 0; i + 1 < m; ++i) {
        x[i] = (t[i] - 0.5) * a + 0.5;
        theta[i] = (x[i] * PI) * 0.5;
    }
    math::lanes::cos(theta.data(), 1, m - 1, one_minus_cos.data());
    math::lanes::sin(theta.data(), 1, m - 1, one_minus_sin.data());
    for (std::size_t i = 0; i + 1 < m; ++i) {
        // Until here the arrays hold the plain cosines and sines their names already subtract from
        // 1.
        one_minus_cos[i] = 1.0 - one_minus_cos[i];
        one_minus_sin[i] = 1.0 - one_minus_sin[i];
    }
    for (std::size_t mm = 1; mm < m; ++mm) {
        const std::size_t upto = m - mm;  // cosine factors of x_1 .. x_{M-m}
        double h = one_minus_cos[0];
        for (std::size_t i = 1; i < upto; ++i) h *= one_minus_cos[i];
        // The first objective has cosine factors only; for M = 3 the second is (1 - cos_1) * (1 -
        // sin_2).
        if (mm > 1) h *= one_minus_sin[upto];
        f[mm - 1] = clamp01(h) * (2.0 * static_cast<double>(mm)) + tm;
    }
    const double hm = last == Last::mixed ? mixed(x[0]) : disconnected(x[0]);
    f[m - 1] = clamp01(hm) * (2.0 * static_cast<double>(m)) + tm;
}

std::vector<double> directions(std::size_t divisions, std::size_t m) {
    std::vector<double> out;
    if (divisions == 0) return out;
    out.reserve(static_cast<std::size_t>(dtlz::lattice_size(divisions, m)) * m);
    std::array<std::size_t, 6> counts{};
    fill(std::span(counts.data(), m), 0, divisions, divisions, out);
    // Lifts zero coordinates so that convex_position never divides by zero.
    for (double& v : out) v += 1e-30;
    return out;
}

// Finds the stretches of x_1 on which the disconnected shape reaches values below all earlier
// ones. The other objectives do not fall as x_1 grows, so only these stretches are non-dominated.
// Each ends at a local minimum r[j], and the next starts where the curve has come back down to
// that minimum's level.
std::array<std::pair<double, double>, 6> wfg2_intervals() {
    std::array<double, 6> r{};
    for (std::size_t a = 0; a < 5; ++a) {
        double lo = static_cast<double>(a) / 5.0;
        double hi = lo + 0.1;
        double mid = (hi - lo) * 0.5 + lo;
        // Bisects until mid meets an end, that is, until lo and hi are neighbouring doubles.
        while (lo < mid && mid < hi) {
            const double s = math::sin(mid * 15.707963267948966);
            const double c = math::cos(mid * 15.707963267948966);
            const double g = (mid * TEN_PI) * s;
            // True while the shape is still falling, so its minimum lies further right. The cosine
            // is negative on odd intervals, which flips the comparison.
            const bool up = a % 2 == 0 ? c > g : g > c;
            if (up) {
                lo = mid;
            } else {
                hi = mid;
            }
            mid = (hi - lo) * 0.5 + lo;
        }
        r[a] = hi;
    }
    r[5] = 1.0;
    std::array<std::pair<double, double>, 6> pieces{};
    pieces[0] = {0.0, r[0]};
    for (std::size_t j = 1; j <= 5; ++j) {
        const double level = disc_clamped(r[j - 1]);
        // The bracket starts at a hump, where the cosine is 0 and the shape is 1, so it begins
        // above the level.
        double lo = static_cast<double>(2 * j - 1) / 10.0;
        double hi = r[j];
        double mid = (hi - lo) * 0.5 + lo;
        while (lo < mid && mid < hi) {
            if (disc_clamped(mid) > level) {
                lo = mid;
            } else {
                hi = mid;
            }
            mid = (hi - lo) * 0.5 + lo;
        }
        pieces[j] = {hi, r[j]};
    }
    return pieces;
}

// Samples every piece at 2001 values of x, adds up chord lengths, and inverts that table to place
// n points evenly by length. n = 1 gives the start of the first piece.
std::vector<Point2> curve_front(std::span<const std::pair<double, double>> pieces,
                                std::size_t n, Point2 (*point)(double)) {
    expect(!pieces.empty(), "a curve over at least one interval");
    std::vector<std::pair<double, double>> table;  // (x, arc length)
    table.reserve(pieces.size() * 2001);
    double length = 0.0;
    for (const auto& [a, b] : pieces) {
        Point2 p = point(a);
        // The length is not advanced across a gap, so the end of one piece and the start of the
        // next share one value.
        table.emplace_back(a, length);
        for (std::size_t i = 1; i <= 2000; ++i) {
            const double x = (static_cast<double>(i) * (b - a)) / 2000.0 + a;
            const Point2 q = point(x);
            length += math::hypot(q[0] - p[0], q[1] - p[1]);
            table.emplace_back(x, length);
            p = q;
        }
    }
    const double end = pieces.back().second;
    std::vector<Point2> out;
    out.reserve(n);
    std::size_t k = 0;
    for (std::size_t j = 0; j < n; ++j) {
        double x;
        // The last point uses the exact end, free of rounding in the summed length.
        if (j > 0 && j == n - 1) {
            x = end;
        } else {
            const double s =
                n < 2 ? 0.0 : (static_cast<double>(j) / static_cast<double>(n - 1)) * length;
            while (k + 1 < table.size() && s > table[k].second) ++k;
            if (k == 0 || s == table[k].second) {
                x = table[k].first;
            } else {
                const auto& [x1, l1] = table[k];
                const auto& [x0, l0] = table[k - 1];
                // Row k - 1 lies strictly below s and row k strictly above, so l1 - l0 is positive
                // and the two rows cannot straddle a gap.
                x = ((s - l0) * (x1 - x0)) / (l1 - l0) + x0;
            }
        }
        out.push_back(point(x));
    }
    return out;
}

// Finds the position whose scaled objectives f_m / (2m) are proportional to w. Ratios of
// neighbouring objectives give x_{M-1} down to x_2 directly; x_1 then needs a bisection, because
// the last objective has its own shape. Empty when the ray passes through a gap of the
// disconnected front.
std::optional<std::array<double, 6>> convex_position(
    std::span<const double> w, Last last, std::span<const std::pair<double, double>> pieces) {
    const std::size_t m = w.size();
    expect(m >= 3 && m <= 6, "a direction of 3 to 6 coordinates");
    std::array<double, 6> x{};  // x[i] is x_{i+1}
    x[m - 2] = g_of(w[0] / w[1]);
    for (std::size_t mm = 2; mm + 2 <= m; ++mm) {
        // x_{M-m} = G(w_m / (S(x_{M-m+1}) * w_{m+1}))
        x[m - mm - 1] = g_of(w[mm - 1] / (s_of(x[m - mm]) * w[mm]));
    }
    // Objective M - 1 is c_of(x_1) * s_of(x_2), so beta is its part that no longer depends on x_1.
    const double beta = s_of(x[1]);
    const double wl = w[m - 2];  // w_{M-1}
    const double wm = w[m - 1];  // w_M
    if (last == Last::mixed) {
        double lo = 0.0, hi = 1.0, mid = 0.5;
        do {
            // The left side starts above the right at x = 0 and ends below it at x = 1, which
            // brackets the root.
            if (mixed_series(mid) * wl > (c_of(mid) * beta) * wm) {
                lo = mid;
            } else {
                hi = mid;
            }
            mid = (hi - lo) * 0.5 + lo;
        } while (!(lo >= mid || mid >= hi));
        x[0] = hi;
    } else {
        std::size_t chosen = pieces.size();
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            const double b = pieces[p].second;
            // Takes the first piece by whose end the ray has been crossed; pieces must therefore
            // come in increasing x.
            if ((c_of(b) * beta) * wm - disc_clamped(b) * wl >= 0.0) {
                chosen = p;
                break;
            }
        }
        if (chosen == pieces.size()) return std::nullopt;
        double a = pieces[chosen].first, b = pieces[chosen].second;
        // If the crossing has already happened at the piece's start, it fell in the gap before it.
        // The first piece starts at x = 0 and has no such gap.
        if (chosen > 0 && !(disc_clamped(a) * wl > (c_of(a) * beta) * wm)) return std::nullopt;
        double mid = (b - a) * 0.5 + a;
        while (a < mid && mid < b) {
            if (disc_clamped(mid) * wl > (c_of(mid) * beta) * wm) {
                a = mid;
            } else {
                b = mid;
            }
            mid = (b - a) * 0.5 + a;
        }
        x[0] = b;
    }
    x[m - 1] = 0.0;
    return x;
}

template <Kind K>
Wfg<K>::Wfg(std::size_t objectives, std::size_t k, std::size_t l) : m_(objectives), k_(k), l_(l) {
    // Must come before check(), which computes k % (m - 1).
    dtlz::expect_objectives(objectives);
    check(name(), m_, k_, l_, K == Kind::Wfg2 || K == Kind::Wfg3);
}

template <Kind K>
std::string_view Wfg<K>::name() const {
    constexpr std::array<std::string_view, 9> names = {"WFG1", "WFG2", "WFG3", "WFG4", "WFG5",
                                                       "WFG6", "WFG7", "WFG8", "WFG9"};
    // Relies on the enumerators running from 1 in this order, so a value of 4 reads index 3.
    return names[static_cast<std::size_t>(K) - 1];
}

template <Kind K>
Citation Wfg<K>::cite() const {
    return works::WFG;
}

template <Kind K>
Real Wfg<K>::representation() const {
    std::vector<Range> ranges(genes());
    for (std::size_t i = 0; i < ranges.size(); ++i) ranges[i] = gene_bounds(i);
    return boxes(std::move(ranges));
}

// Every branch leaves M values in t and then fills f; genes before k set the position on the front
// and the rest the distance from it.
template <Kind K>
Values Wfg<K>::evaluate(std::span<const double> z) const {
    expect(z.size() == k_ + l_, "WFG takes genomes of k + l genes");
    // Declared before the spans into the scratch lists, so oversized lists are released only after
    // the last use, also when an exception leaves the function.
    const ScratchGuard release;
    const std::size_t m = m_, k = k_, n = z.size();
    const std::span<double> y = normalise_into(z);
    Values v;
    std::array<double, 6> t{};
    const std::span<double> ts(t.data(), m);
    const std::span<double> f(v.f.data(), m);
    const auto clamped_mean = [](std::span<const double> g) { return clamp01(mean(g)); };
    if constexpr (K == Kind::Wfg1) {
        for (std::size_t i = k; i < n; ++i) y[i] = b_flat(s_linear(y[i]));
        // The power pushes values towards 1: 1e-10 becomes about 0.63.
        brenvald::problems::lanes::pow_each(y, 0.02, y);
        for (double& e : y) e = clamp01(e);
        const auto weighted = [&](std::size_t from, std::size_t to) {
            double num = 0.0, den = 0.0;
            for (std::size_t i = from; i < to; ++i) {
                // The weight uses the index in the whole genome, so reduce(), whose groups restart
                // at 0, cannot serve here. Genes 0 and 1 at 0.3 and 0.9 give (0.6 + 3.6) / 6 =
                // 0.7.
                const double w = 2.0 * static_cast<double>(i + 1);
                num += w * y[i];
                den += w;
            }
            return clamp01(num / den);
        };
        const std::size_t g = k / (m - 1);
        for (std::size_t j = 0; j + 1 < m; ++j) t[j] = weighted(j * g, (j + 1) * g);
        t[m - 1] = weighted(k, n);
        wfg::objectives(ts, Last::mixed, f);
    } else if constexpr (K == Kind::Wfg2 || K == Kind::Wfg3) {
        wfg2_underlying(y, k, m, ts);
        if constexpr (K == Kind::Wfg2) {
            wfg::objectives(ts, Last::disconnected, f);
        } else {
            const double tm = t[m - 1];
            std::array<double, 6> x{};
            x[0] = (t[0] - 0.5) * max_of(tm, 1.0) + 0.5;
            // At t_M = 0 all these become 0.5, so only x_1 still varies and the front shrinks to a
            // line.
            for (std::size_t i = 1; i + 1 < m; ++i) x[i] = (t[i] - 0.5) * max_of(tm, 0.0) + 0.5;
            for (std::size_t mm = 1; mm <= m; ++mm) {
                double h;
                if (mm == m) {
                    h = 1.0 - x[0];
                } else {
                    const std::size_t upto = m - mm;
                    h = x[0];
                    for (std::size_t i = 1; i < upto; ++i) h *= x[i];
                    if (mm > 1) h *= 1.0 - x[upto];
                }
                f[mm - 1] = (2.0 * static_cast<double>(mm)) * clamp01(h) + tm;
            }
        }
    } else if constexpr (K == Kind::Wfg4) {
        auto& args = scratch(1);
        args.resize(n);
        // All arguments come first, so the cosines run in bulk and y stays unchanged until s_multi
        // reads it.
        for (std::size_t i = 0; i < n; ++i) args[i] = multi_argument(y[i]);
        brenvald::problems::lanes::cos_each(args, args);
        for (std::size_t i = 0; i < n; ++i) y[i] = s_multi(y[i], args[i], 40.0, 12.0);
        reduce(y, k, m, ts, clamped_mean);
        concave(ts, f);
    } else if constexpr (K == Kind::Wfg5) {
        for (double& e : y) e = s_decept(e);
        reduce(y, k, m, ts, clamped_mean);
        concave(ts, f);
    } else if constexpr (K == Kind::Wfg6) {
        for (std::size_t i = k; i < n; ++i) y[i] = s_linear(y[i]);
        // With the degree equal to the group size, every pair in the group counts.
        reduce(y, k, m, ts, [](std::span<const double> g) { return r_nonsep(g, g.size()); });
        concave(ts, f);
    } else if constexpr (K == Kind::Wfg7 || K == Kind::Wfg9) {
        // Bias parameters from the normalised values after each gene.
        auto& u = scratch(1);
        u.assign(n, 0.0);
        double s = 0.0;
        // Sums from the end, so u[i] becomes the mean of y[i+1..n-1]; for n = 4, u[0] averages
        // three genes. These means must be complete before the powers change y.
        for (std::size_t j = 1; j < n; ++j) {
            s += y[n - j];
            u[n - j - 1] = clamp01(s / static_cast<double>(j));
        }
        // The last gene has no later ones to average, so it is left out.
        const std::size_t biased = K == Kind::Wfg7 ? k : n - 1;
        for (std::size_t i = 0; i < biased; ++i) u[i] = bias_exponent(u[i]);
        math::lanes::powf(y.data(), 1, u.data(), 1, biased, y.data());
        for (std::size_t i = 0; i < biased; ++i) y[i] = clamp01(y[i]);
        if constexpr (K == Kind::Wfg7) {
            for (std::size_t i = k; i < n; ++i) y[i] = s_linear(y[i]);
            reduce(y, k, m, ts, clamped_mean);
        } else {
            for (std::size_t i = 0; i < k; ++i) y[i] = s_decept(y[i]);
            // The exponents are used up by now, so the same list takes the cosine arguments.
            for (std::size_t i = k; i < n; ++i) u[i] = multi_argument(y[i]);
            brenvald::problems::lanes::cos_each(std::span<const double>(u).subspan(k),
                                                std::span(u).subspan(k));
            for (std::size_t i = k; i < n; ++i) y[i] = s_multi(y[i], u[i], 380.0, 97.0);
            reduce(y, k, m, ts, [](std::span<const double> g) { return r_nonsep(g, g.size()); });
        }
        concave(ts, f);
    } else if constexpr (K == Kind::Wfg8) {
        // The running mean reads the normalised values only: every exponent
        // first, then the powers two at a time.
        auto& e = scratch(1);
        e.resize(n);
        // Adding to -0.0 keeps the bits of the first value, even the sign of a zero.
        double s = -0.0;
        for (std::size_t i = 0; i < k; ++i) s += y[i];
        for (std::size_t i = k; i < n; ++i) {
            // Divides by i, the number of genes summed so far, which is at least k and so never 0.
            e[i] = bias_exponent(clamp01(s / static_cast<double>(i)));
            s += y[i];
        }
        math::lanes::powf(y.data() + k, 1, e.data() + k, 1, n - k, y.data() + k);
        for (std::size_t i = k; i < n; ++i) y[i] = s_linear(clamp01(y[i]));
        reduce(y, k, m, ts, clamped_mean);
        concave(ts, f);
    }
    return v;
}

template <Kind K>
std::optional<Front> Wfg<K>::optimal_front(std::size_t n) const {
    if constexpr (K == Kind::Wfg1 || K == Kind::Wfg2) {
        const Last last = K == Kind::Wfg1 ? Last::mixed : Last::disconnected;
        if (m_ == 2) return two_front(n, last);
        return lattice_front(n, m_, last);
    } else if constexpr (K == Kind::Wfg3) {
        if (m_ != 2) return std::nullopt;
        Front out{2, {}};
        if (n == 1) out.values = {0.0, 4.0};
        // For n = 3 the points are (0, 4), (1, 2) and (2, 0); n = 1 is set apart because n - 1
        // would be 0.
        for (std::size_t i = 0; n >= 2 && i < n; ++i) {
            const double c = static_cast<double>(i) / static_cast<double>(n - 1);
            out.values.insert(out.values.end(), {c * 2.0, (1.0 - c) * 4.0});
        }
        return out;
    } else {
        Front out = dtlz::spherical_front(n, m_);
        for (std::size_t r = 0; r < out.rows(); ++r) {
            for (std::size_t j = 0; j < m_; ++j) {
                // The same factors 2m that concave() applies to its unit-sphere shape.
                out.values[r * m_ + j] *= 2.0 * static_cast<double>(j + 1);
            }
        }
        return out;
    }
}

template <Kind K>
std::optional<Point> Wfg<K>::ideal_point() const {
    if (K == Kind::Wfg3 && m_ != 2) return std::nullopt;
    return Point(m_, 0.0);
}

template <Kind K>
std::optional<Point> Wfg<K>::nadir_point() const {
    // Follows optimal_front, which has no WFG3 front for more than two objectives either.
    if (K == Kind::Wfg3 && m_ != 2) return std::nullopt;
    Point p(m_);
    for (std::size_t j = 0; j < m_; ++j) p[j] = 2.0 * static_cast<double>(j + 1);
    return p;
}

// The member templates are defined in this file, so a new Kind needs its own line here, besides a
// name and a branch in evaluate().
template class Wfg<Kind::Wfg1>;
template class Wfg<Kind::Wfg2>;
template class Wfg<Kind::Wfg3>;
template class Wfg<Kind::Wfg4>;
template class Wfg<Kind::Wfg5>;
template class Wfg<Kind::Wfg6>;
template class Wfg<Kind::Wfg7>;
template class Wfg<Kind::Wfg8>;
template class Wfg<Kind::Wfg9>;

}  // namespace brenvald::multi::problems::wfg
