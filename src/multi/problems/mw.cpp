/*
 * Evaluates constrained test problems and samples their optimal fronts. A genome is reduced to
 * position values and a distance g, which give the objectives, and the constraints are computed
 * from the objectives alone. The two-objective class finds its front by search: it walks g upward
 * from 1 at many fixed positions until the point is feasible, then filters the results and caches
 * them per problem number. The class with a variable number of objectives samples its fronts from
 * closed forms at g = 1. Both reject variable counts that do not exceed the number of objectives.
 */
#include "multi/problems/mw.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "error.hpp"
#include "math.hpp"
#include "multi/problems/cdtlz.hpp"
#include "multi/problems/citations.hpp"
#include "multi/problems/constants.hpp"
#include "multi/problems/ctp.hpp"
#include "multi/problems/dtlz.hpp"
#include "multi/problems/spread_by_length.hpp"
#include "parallel.hpp"
#include "text/fill.hpp"

namespace brenvald::multi::problems::mw {

namespace {

constexpr double H14 = 3.455751918948773;  // 1.1 pi
// mw14_values samples positions in [0, FIRST] and in a stretch of length SECOND that ends at 1.5.
// BOTH is the sum of the two lengths, and FIRST / BOTH sets how the samples are shared.
constexpr double FIRST = 0.7313522974897325;
constexpr double SECOND = 0.1703660912597742;
constexpr double BOTH = 0.9017183887495068;

// Right-to-left binary exponentiation.
double ipow(double b, std::uint64_t e) {
    // Starting from b or 1 makes exponent 0 yield 1. For e = 5, r starts as b, the squarings give
    // b^2 and b^4, and only b^4 is multiplied in, which makes b^5.
    double r = (e & 1) != 0 ? b : 1.0;
    e >>= 1;
    while (e != 0) {
        b *= b;
        if ((e & 1) != 0) r *= b;
        e >>= 1;
    }
    return r;
}

double sq(double v) { return v * v; }
double eighth(double s) {
    const double s2 = s * s;
    const double s4 = s2 * s2;
    return s4 * s4;
}

// Exponentials and cosines go through the two-lane entry points in blocks
// (the same bits as one at a time); the sums keep their order.
constexpr std::size_t BLOCK = 64;

// g2 summed from gene `from`.
double g2_from(std::span<const double> x, std::size_t from) {
    const std::size_t n = x.size();
    if (n == 1) return 1.0;
    const double nd = static_cast<double>(n);
    const double c = 0.1 / nd;
    std::array<double, BLOCK> a{}, z{};
    // The sum starts at -0.0, the exact neutral element of addition: 0.0 would turn a first term
    // of -0.0 into 0.0.
    double s = -0.0;
    for (std::size_t at = from; at < n; at += BLOCK) {
        const std::size_t k = std::min(BLOCK, n - at);
        for (std::size_t j = 0; j < k; ++j) {
            // A gene adds nothing when it equals its zero-based index over n, such as 0.25 for
            // gene 1 of 4. Elsewhere its term is positive or zero, so g2 has its minimum 1 with
            // these genes in place.
            const double d = x[at + j] - static_cast<double>(at + j) / nd;
            a[j] = (d * (-10.0)) * d;
        }
        math::lanes::exp(a.data(), 1, k, a.data());
        for (std::size_t j = 0; j < k; ++j) {
            // z has to be saved before a is overwritten, because a serves first as input and
            // output of exp and then of cos, while the sum below needs both z and the cosine.
            z[j] = 1.0 - a[j];
            a[j] = TWO_PI * z[j];
        }
        math::lanes::cos(a.data(), 1, k, a.data());
        for (std::size_t j = 0; j < k; ++j) s += ((c * z[j]) * z[j] + 1.5) - a[j] * 1.5;
    }
    return s + 1.0;
}
double g3_from(std::span<const double> x, std::size_t from) {
    if (x.size() == 1) return 1.0;
    double s = -0.0;
    for (std::size_t i = from; i < x.size(); ++i) {
        // A gene is compared with its predecessor: the term vanishes at x[i] = 1 - (x[i-1] -
        // 0.5)^2, so 0.5 calls for 1 and 1 calls for 0.75. Changing one gene therefore moves the
        // target of the next. `from` must be at least 1 because of the read at i - 1.
        const double t = (sq(x[i - 1] - 0.5) + x[i]) - 1.0;
        s += (2.0 * t) * t;
    }
    return s + 1.0;
}

double h14(double v) { return (6.0 - math::exp(v)) - 1.5 * math::sin(H14 * (v * v)); }

// NaN compares false, so a constraint value of NaN counts as violated.
bool nonpositive(double v) { return v <= 0.0; }

// NaN-ignoring smaller value.
double smaller(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b < a ? b : a;
}

// Per problem: the distance, the objective pair, the constraint values, and
// the plane of (position, distance) the dense front is searched in.
constexpr int G1 = 1, G2 = 2, G3 = 3;

template <int K>
constexpr int distance_of() {
    // The default covers 3, 7 and 11 among the instantiated numbers. A new number falls into it
    // silently, here and in count_of.
    switch (K) {
        case 1: case 5: case 9: case 12: return G1;
        case 2: case 6: case 10: case 13: return G2;
        default: return G3;
    }
}

template <int K>
constexpr std::size_t count_of() {
    // These counts must match the entries that constraint_values fills: a smaller one drops a
    // constraint from feasible, constraints and evaluate together.
    switch (K) {
        case 1: case 2: case 6: case 9: return 1;
        case 3: case 7: case 12: case 13: return 2;
        case 5: case 10: return 3;
        default: return 4;
    }
}

// The objective pair at position t (x0; MW10: y) and distance value g.
template <int K>
Point2 point(double t, double g) {
    // These formulas mirror objectives_of with t for the position gene and a free g, so a change
    // to one must be made in the other, or the sampled front no longer belongs to the evaluated
    // problem.
    if constexpr (K == 1) {
        return {t, g * (1.0 - (0.85 * t) / g)};
    } else if constexpr (K == 2 || K == 3) {
        return {t, g * (1.0 - t / g)};
    } else if constexpr (K == 5 || K == 7) {
        return {t * g, std::sqrt(std::max(1.0 - t * t, 0.0)) * g};
    } else if constexpr (K == 6) {
        return {t * g, std::sqrt(std::max(1.2100000000000002 - t * t, 0.0)) * g};
    } else if constexpr (K == 9) {
        return {t * g, (1.0 - math::powf(t, 0.6)) * g};
    } else if constexpr (K == 10) {
        return {t * g, (1.0 - t * t) * g};
    } else if constexpr (K == 11) {
        // The clamp keeps rounding from producing the root of a negative number. At the upper end
        // t = SQRT2 the square rounds to slightly above 2, and the root would be NaN without it.
        return {t * g, std::sqrt(std::max(2.0 - t * t, 0.0)) * g};
    } else if constexpr (K == 12) {
        return {t * g, ((0.85 - 0.8 * t) - 0.08 * std::fabs(math::sin(10.053096491487338 * t))) * g};
    } else {
        return {t * g,
                ((5.0 - math::exp(t)) - 0.5 * std::fabs(math::sin(THREE_PI * t))) * g};
    }
}

// The objective pair of a genome.
template <int K>
Point2 objectives_of(std::span<const double> x) {
    const std::size_t n = x.size();
    double g;
    if constexpr (distance_of<K>() == G1) {
        g = g1(x, 2);
    } else if constexpr (distance_of<K>() == G2) {
        g = g2(x);
    } else {
        g = g3(x);
    }
    const double x0 = x[0];
    if constexpr (K == 1) {
        return {x0, g * (1.0 - (0.85 * x0) / g)};
    } else if constexpr (K == 2 || K == 3) {
        return {x0, g * (1.0 - x0 / g)};
    } else if constexpr (K == 5 || K == 7) {
        return {g * x0, g * std::sqrt(std::max(1.0 - x0 * x0, 0.0))};
    } else if constexpr (K == 6) {
        return {g * x0, g * std::sqrt(std::max(1.2100000000000002 - x0 * x0, 0.0))};
    } else if constexpr (K == 9) {
        return {g * x0, g * (1.0 - math::powf(x0, 0.6))};
    } else if constexpr (K == 10) {
        // The position is x0 raised to the number of variables, which crowds evenly spread genes
        // toward 0: with 15 variables x0 = 0.9 gives about 0.206. The front search passes y itself
        // as t, so its result does not depend on n.
        const double y = ipow(x0, n);
        return {g * y, g * (1.0 - y * y)};
    } else if constexpr (K == 11) {
        return {g * x0, g * std::sqrt(std::max(2.0 - x0 * x0, 0.0))};
    } else if constexpr (K == 12) {
        return {g * x0,
                g * ((0.85 - 0.8 * x0) - 0.08 * std::fabs(math::sin(10.053096491487338 * x0)))};
    } else {
        return {g * x0, g * ((5.0 - math::exp(x0)) - 0.5 * std::fabs(math::sin(THREE_PI * x0)))};
    }
}

// The constraint values at an objective point.
template <int K>
std::array<double, 4> constraint_values(Point2 p) {
    const double f1 = p[0], f2 = p[1];
    std::array<double, 4> c{};
    // A value of at most 0 means satisfied. Here the condition reads f1 + f2 <= 1 + 0.5 s^8, and s
    // depends only on f2 - f1, so the limit waves along the diagonal line f1 + f2 = 1.
    if constexpr (K == 1 || K == 2) {
        const double s = math::sin((K == 1 ? TWO_PI : THREE_PI) * (f2 * SQRT2 - SQRT2 * f1));
        c[0] = -(0.5 * eighth(s) + ((1.0 - f1) - f2));
    } else if constexpr (K == 3) {
        const double s = math::sin(2.356194490192345 * (f2 * SQRT2 - SQRT2 * f1));
        const double s2 = s * s;
        // The sum f1 + f2 is held from above by 1.05 + 0.45 s^6 and from below by 0.85 + 0.3 s^2.
        c[0] = -(0.45 * ((s2 * s2) * s2) + ((1.05 - f1) - f2));
        c[1] = (0.3 * s) * s + ((0.85 - f1) - f2);
    } else if constexpr (K == 5 || K == 6 || K == 7) {
        // These three problems bound the point in polar form. The angle does not change with g,
        // because g scales both objectives alike.
        const double theta = math::atan2(f2, f1);
        const double r2 = f1 * f1 + f2 * f2;
        if constexpr (K == 5) {
            // l is 0 on both axes and pi/2 on the diagonal. The second and third constraints ask
            // for a radius of at least 1 + 0.5 s and 1 - 0.45 s, so the radius can be as small as
            // 1 only where s = 0; touching() computes those places.
            const double l = HALF_PI - 2.0 * std::fabs(theta - QUARTER_PI);
            const double s = math::sin(((6.0 * l) * l) * l);
            c[0] = -(sq(1.7 - 0.2 * math::sin(2.0 * theta)) - r2);
            c[1] = sq(1.0 + 0.5 * s) - r2;
            c[2] = sq(1.0 - 0.45 * s) - r2;
        } else if constexpr (K == 6) {
            const double t2 = theta * theta;
            const double co = math::cos(6.0 * (t2 * t2));
            // l is the tenth power of the cosine. It stretches the half-axes of the limiting
            // ellipse from 1 and 1 at l = 0 to 1.15 and 1.75 at l = 1.
            const double l = eighth(co) * (co * co);
            c[0] = -((1.0 - sq(f1 / (1.0 + 0.15 * l))) - sq(f2 / (1.0 + 0.75 * l)));
        } else {
            const double s = eighth(math::sin(4.0 * theta));
            c[0] = -(sq(1.2 + 0.4 * (s * s)) - r2);
            c[1] = sq(1.15 - 0.2 * s) - r2;
        }
    } else if constexpr (K == 9) {
        const double t1 = ((1.0 - (0.64 * f1) * f1) - f2) * ((1.0 - (0.36 * f1) * f1) - f2);
        const double t2 = ((1.8225000000000002 - sq(f1 + 0.35)) - f2) *
                          ((1.3224999999999998 - sq(f1 + 0.15)) - f2);
        // A product is at most 0 when f2 lies between its two curves. Taking the smaller one
        // accepts a point inside either band, whereas separate constraints would have to hold
        // together.
        c[0] = smaller(t1, t2);
    } else if constexpr (K == 10) {
        const double a = f1 * f1;
        // A plain product demands that f2 lie between two curves, and a negated one that it lie
        // outside them. At f1 = 0.5 the first pair is 0 and 1, so f2 = 0.8 gives 0.8 * 0.2 = 0.16
        // and is infeasible.
        c[0] = (-((2.0 - 8.0 * a) - f2)) * ((2.0 - 4.0 * a) - f2);
        c[1] = ((2.0 - 16.0 * a) - f2) * ((2.0 - 2.0 * a) - f2);
        c[2] = ((1.2 - 1.2 * a) - f2) * ((1.0 - a) - f2);
    } else if constexpr (K == 11) {
        const double a = f1 * f1;
        c[0] = (-((3.0 - 2.0 * a) - f2)) * ((3.0 - a) - f2);
        c[1] = ((3.0 - 7.0 * a) - f2) * ((3.0 - 0.625 * a) - f2);
        c[2] = (-((1.125 - 0.125 * a) - f2)) * ((1.62 - 0.18 * a) - f2);
        c[3] = ((0.63 - 0.07 * a) - f2) * ((2.07 - 0.23 * a) - f2);
    } else if constexpr (K == 12) {
        const auto b = [&](int j) {
            switch (j) {
                case 0:
                    return ((1.8 - 1.125 * f1) - f2) +
                           0.08 * math::sin(TWO_PI * (f2 / 1.8 - f1 / 1.6));
                case 1:
                    return ((1.0 - 0.8 * f1) - f2) + 0.08 * math::sin(TWO_PI * (f2 - f1 / 1.5));
                case 2:
                    return ((1.4 - 0.875 * f1) - f2) +
                           0.08 * math::sin(TWO_PI * (f2 / 1.4 - f1 / 1.6));
                default:
                    return ((1.0 - 0.625 * f1) - f2) + 0.08 * math::sin(TWO_PI * (f2 - f1 / 1.6));
            }
        };
        // The point must lie between curves 0 and 1 and outside the band between curves 2 and 3.
        // The sines contain f2 too, so these boundaries have no explicit form f2(f1).
        c[0] = b(0) * b(1);
        c[1] = (-b(2)) * b(3);
    } else {
        const double h = 0.5 * math::sin(THREE_PI * f1);
        const double e = math::exp(f1);
        // The same wave h shifts the four curves. The first pair must enclose f2, the second must
        // not.
        c[0] = (((5.0 - e) - h) - f2) * (((5.0 - (1.0 + 0.4 * f1)) - h) - f2);
        c[1] = (-(((5.0 - (1.0 + 0.7 * f1)) - h) - f2)) *
               (((5.0 - ((1.0 + f1) + (0.5 * f1) * f1)) - h) - f2);
    }
    return c;
}

template <int K>
bool feasible(Point2 p) {
    const auto c = constraint_values<K>(p);
    for (std::size_t j = 0; j < count_of<K>(); ++j) {
        if (!nonpositive(c[j])) return false;
    }
    return true;
}

// The boundary values whose signs the lift follows.
template <int K>
std::array<double, 8> boundaries(Point2 p) {
    std::array<double, 8> b;
    // Unused slots stay at 1, so they show no sign change and lift passes over them.
    b.fill(1.0);
    const double f1 = p[0], f2 = p[1];
    // The factors are listed singly because a product hides double crossings: if f2 passes both
    // curves of a narrow band within one step, the product has the same sign before and after,
    // while each factor has changed its own. The curves must stay the same as in
    // constraint_values.
    if constexpr (K == 9) {
        b[0] = (1.0 - (0.64 * f1) * f1) - f2;
        b[1] = (1.0 - (0.36 * f1) * f1) - f2;
        b[2] = (1.8225000000000002 - sq(f1 + 0.35)) - f2;
        b[3] = (1.3224999999999998 - sq(f1 + 0.15)) - f2;
    } else if constexpr (K == 10) {
        const double a = f1 * f1;
        b[0] = (2.0 - 4.0 * a) - f2;
        b[1] = (2.0 - 8.0 * a) - f2;
        b[2] = (2.0 - 2.0 * a) - f2;
        b[3] = (2.0 - 16.0 * a) - f2;
        b[4] = (1.0 - a) - f2;
        b[5] = (1.2 - 1.2 * a) - f2;
    } else if constexpr (K == 11) {
        const double a = f1 * f1;
        b[0] = (3.0 - a) - f2;
        b[1] = (3.0 - 2.0 * a) - f2;
        b[2] = (3.0 - 0.625 * a) - f2;
        b[3] = (3.0 - 7.0 * a) - f2;
        b[4] = (1.62 - 0.18 * a) - f2;
        b[5] = (1.125 - 0.125 * a) - f2;
        b[6] = (2.07 - 0.23 * a) - f2;
        b[7] = (0.63 - 0.07 * a) - f2;
    } else if constexpr (K == 12) {
        b[0] = ((1.8 - 1.125 * f1) - f2) + 0.08 * math::sin(TWO_PI * (f2 / 1.8 - f1 / 1.6));
        b[1] = ((1.0 - 0.8 * f1) - f2) + 0.08 * math::sin(TWO_PI * (f2 - f1 / 1.5));
        b[2] = ((1.4 - 0.875 * f1) - f2) + 0.08 * math::sin(TWO_PI * (f2 / 1.4 - f1 / 1.6));
        b[3] = ((1.0 - 0.625 * f1) - f2) + 0.08 * math::sin(TWO_PI * (f2 - f1 / 1.6));
    } else if constexpr (K == 13) {
        const double h = 0.5 * math::sin(THREE_PI * f1);
        const double e = math::exp(f1);
        b[0] = ((5.0 - e) - h) - f2;
        b[1] = ((5.0 - (1.0 + 0.4 * f1)) - h) - f2;
        b[2] = ((5.0 - (1.0 + 0.7 * f1)) - h) - f2;
        b[3] = ((5.0 - ((1.0 + f1) + (0.5 * f1) * f1)) - h) - f2;
    } else {
        // For the remaining problems the constraint values serve as boundaries themselves.
        const auto c = constraint_values<K>(p);
        for (std::size_t j = 0; j < count_of<K>(); ++j) b[j] = c[j];
    }
    return b;
}

template <int K>
double parameter(double u) {
    // On circular fronts the even steps of u become even steps of angle, where even steps of t
    // would leave wide gaps near t = 1. For u = 0.5 the position is sin(pi/4), about 0.707. The
    // largest value agrees with upper().
    if constexpr (K == 5 || K == 7) {
        return math::sin(u * HALF_PI);
    } else if constexpr (K == 6) {
        return math::sin(u * HALF_PI) * 1.1;
    } else if constexpr (K == 11) {
        return math::sin(u * HALF_PI) * SQRT2;
    } else if constexpr (K == 13) {
        return u * 1.5;
    } else {
        return u;
    }
}

// The first distance up to 2 at which position t's point is feasible.
template <int K>
std::optional<Point2> lift(double t) {
    const Point2 base = point<K>(t, 1.0);
    if (feasible<K>(base)) return base;
    // A larger g moves the point outward on the same ray, and the only constraint limits the
    // radius from above. A position that fails at g = 1 therefore fails at larger distances too.
    if constexpr (K == 6) {
        return std::nullopt;
    } else {
        double lo = 1.0;
        std::array<double, 8> blo = boundaries<K>(point<K>(t, lo));
        for (int i = 1; i <= 1000; ++i) {
            // hi is computed from i rather than accumulated, so rounding errors do not build up
            // over the 1000 steps.
            const double hi = static_cast<double>(i) * 0.001 + 1.0;
            const std::array<double, 8> bhi = boundaries<K>(point<K>(t, hi));
            const double mid = (lo + hi) * 0.5;
            // True when no double lies strictly between the ends, so there is nothing to bisect.
            const bool tight = hi <= mid || mid <= lo;
            std::optional<double> best;
            for (std::size_t j = 0; j < 8; ++j) {
                if (nonpositive(blo[j]) == nonpositive(bhi[j])) continue;
                double a = lo, b = hi;
                // The bisection keeps the sign of blo[j] at a and the other sign at b. It ends
                // when the midpoint coincides with an end, that is, at neighbouring doubles, after
                // about 42 halvings of a 0.001 step.
                if (!tight) {
                    double m = mid;
                    do {
                        const std::array<double, 8> bm = boundaries<K>(point<K>(t, m));
                        if (nonpositive(bm[j]) == nonpositive(blo[j])) {
                            a = m;
                        } else {
                            b = m;
                        }
                        m = (a + b) * 0.5;
                    } while (a < m && m < b);
                }
                std::optional<double> candidate;
                // The crossing lies between a and b, and which side is feasible depends on the
                // boundary. The nearer end a is tried first, since the smaller distance is wanted.
                if (feasible<K>(point<K>(t, a))) {
                    candidate = a;
                } else if (feasible<K>(point<K>(t, b))) {
                    candidate = b;
                }
                if (candidate && (!best || *candidate < *best)) best = candidate;
            }
            // Crossings are examined before hi itself, because a feasible stretch may begin and
            // end inside the step. The smallest feasible crossing wins over the order of the
            // boundaries.
            if (best) return point<K>(t, *best);
            if (feasible<K>(point<K>(t, hi))) {
                if (tight) return point<K>(t, hi);
                // hi is feasible though no crossing gave a feasible end, so the search halves on
                // feasibility itself. f stays feasible and q infeasible: lo has already failed,
                // either as the base point or as the hi of the step before.
                double f = hi, q = lo, m = mid;
                do {
                    if (feasible<K>(point<K>(t, m))) {
                        f = m;
                    } else {
                        q = m;
                    }
                    m = (q + f) * 0.5;
                } while (q < m && m < f);
                return point<K>(t, f);
            }
            lo = hi;
            blo = bhi;
        }
        return std::nullopt;
    }
}

template <int K>
std::vector<Point2> plane_front() {
    std::vector<double> positions;
    positions.reserve(20015);
    for (std::size_t i = 0; i <= 19999; ++i) {
        positions.push_back(parameter<K>(static_cast<double>(i) / 19999.0));
    }
    if constexpr (K == 5) {
        // MW5 meets the unit circle in isolated points between the axes. The even grid can step
        // past them, so their exact positions are added.
        for (double v : touching()) positions.push_back(v);
    }
    // Position 1 gives the point (1, 1), where the curves 3 - 2 f1^2 and 1.125 - 0.125 f1^2 meet.
    // It corresponds to u = 0.5, which falls between grid steps 9999 and 10000.
    if constexpr (K == 11) positions.push_back(1.0);
    // Every position alone on the pool, kept in position order: the same list
    // on any number of threads.
    std::vector<std::optional<Point2>> lifted(positions.size());
    parallel::for_each_range(positions.size(), 64, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) lifted[i] = lift<K>(positions[i]);
    });
    std::vector<Point2> points;
    points.reserve(positions.size() + 1);
    // Positions without a feasible distance up to 2 leave gaps in the front.
    for (const auto& p : lifted) {
        if (p) points.push_back(*p);
    }
    // Curves 1 and 3 both pass through (0, 1), so the rounding of the sine would decide whether
    // this point is feasible. It is added without that test, and the filter still applies to it.
    if constexpr (K == 12) points.push_back(Point2{0.0, 1.0});
    return non_dominated(std::move(points));
}

// Equality is refused as well: with n = m the exponent n - m in g1 would be 0, and the distance
// would no longer depend on the genes.
void expect_more_variables(std::string_view name, std::size_t m, std::size_t n) {
    if (n <= m) throw Bug(text::fill("{} needs more variables than objectives", name));
}

}  // namespace

double g1(std::span<const double> x, std::size_t m) {
    const std::size_t n = x.size();
    // Past this return m <= n holds, so the unsigned n - m below cannot wrap.
    if (m - 1 >= n) return 1.0;
    const std::uint64_t p = n - m;
    const double twice = static_cast<double>(n) + static_cast<double>(n);
    std::array<double, BLOCK> a{};
    double s = -0.0;
    for (std::size_t at = m - 1; at < n; at += BLOCK) {
        const std::size_t k = std::min(BLOCK, n - at);
        for (std::size_t j = 0; j < k; ++j) {
            // Gene i adds nothing when x^(n-m) = 0.5 + i / (2n). With n = 15 and m = 2, gene 1
            // needs x^13 = 0.5333, so x is about 0.953.
            const double y = ipow(x[at + j], p);
            const double d = (y - 0.5) - static_cast<double>(at + j) / twice;
            a[j] = (d * (-10.0)) * d;
        }
        math::lanes::exp(a.data(), 1, k, a.data());
        for (std::size_t j = 0; j < k; ++j) s += 1.0 - a[j];
    }
    return s + 1.0;
}

// With two objectives gene 0 is the position and the distance starts at gene 1. Problems with m
// objectives call the _from versions with m - 1.
double g2(std::span<const double> x) { return g2_from(x, 1); }
double g3(std::span<const double> x) { return g3_from(x, 1); }

// Here c and m count the samples of the first and second stretch. The first includes both its
// ends; the second ends at 1.5 and omits its lower end, where h14 returns to its value at FIRST,
// about 2.4795, and so brings no improvement. For c = 3 and m = 2 the values are 0, 0.3657,
// 0.7314, 1.4148 and 1.5.
std::vector<double> mw14_values(std::size_t c, std::size_t m) {
    std::vector<double> out;
    out.reserve(c + m);
    for (std::size_t i = 0; i < c; ++i) {
        out.push_back(c < 2 ? 0.0
                            : static_cast<double>(i) / static_cast<double>(c - 1) * FIRST);
    }
    for (std::size_t i = 0; i < m; ++i) {
        out.push_back(1.5 - static_cast<double>(m - 1 - i) * SECOND / static_cast<double>(m));
    }
    return out;
}

std::array<double, 14> touching() {
    std::array<double, 14> out{};
    for (std::size_t k = 1; k <= 7; ++k) {
        const double c = (HALF_PI - math::cbrt((static_cast<double>(k) * PI) / 6.0)) * 0.5;
        out[2 * (k - 1)] = math::cos(QUARTER_PI - c);
        out[2 * (k - 1) + 1] = math::cos(c + QUARTER_PI);
    }
    return out;
}

// The two-objective problems --------------------------------------------

template <int K>
Mw<K>::Mw(std::size_t variables) : n_(variables) {
    expect_more_variables(name(), 2, variables);
}

template <int K>
std::string_view Mw<K>::name() const {
    constexpr std::array<std::string_view, 14> names = {
        "MW1", "MW2", "MW3", "MW4", "MW5", "MW6", "MW7", "MW8", "MW9", "MW10", "MW11", "MW12",
        "MW13", "MW14"};
    // The table lists 14 names so that K - 1 is the index, although this class is instantiated for
    // 11 numbers.
    return names[K - 1];
}

template <int K>
Citation Mw<K>::cite() const {
    return works::MW;
}

template <int K>
double Mw<K>::upper() {
    // The limit applies to every gene, the distance genes included.
    if constexpr (K == 6) return 1.1;
    if constexpr (K == 11) return SQRT2;
    if constexpr (K == 13) return 1.5;
    return 1.0;
}

template <int K>
Real Mw<K>::representation() const {
    auto r = Real::uniform(n_, Range{0.0, upper()});
    if (!r) throw Bug("valid bounds: " + r.error().debug());
    return std::move(*r);
}

template <int K>
std::size_t Mw<K>::constraint_count() const {
    return count_of<K>();
}

template <int K>
std::vector<double> Mw<K>::constraints(std::span<const double> x) const {
    const auto c = constraint_values<K>(objectives_of<K>(x));
    // The array has four slots, and those beyond count_of are zero fillers that must not be
    // reported as constraints.
    return std::vector<double>(c.begin(), c.begin() + count_of<K>());
}

template <int K>
Values Mw<K>::evaluate(std::span<const double> x) const {
    const Point2 f = objectives_of<K>(x);
    const auto c = constraint_values<K>(f);
    Values v;
    v.f[0] = f[0];
    v.f[1] = f[1];
    // There is at least one constraint for each K, so the sum can start with c[0].
    double violation = positive_part(c[0]);
    for (std::size_t j = 1; j < count_of<K>(); ++j) violation += positive_part(c[j]);
    v.violation = violation;
    return v;
}

template <int K>
const std::vector<Point2>& Mw<K>::dense_front() {
    // call_once leaves the cell empty when the computation throws.
    static std::once_flag once;
    // One front per K serves all instances whatever their number of variables, since plane_front
    // works on positions and distances and not on genomes. The first caller pays for the search,
    // and concurrent callers wait for it.
    static std::vector<Point2> front;
    std::call_once(once, [] { front = plane_front<K>(); });
    return front;
}

template <int K>
std::optional<Front> Mw<K>::optimal_front(std::size_t n) const {
    return ctp::as_front(spread_by_length(dense_front(), n));
}

template <int K>
std::optional<Point> Mw<K>::ideal_point() const {
    // Ideal and nadir come from the dense front and not from a sample of n points, so they do not
    // vary with n.
    return ctp::ideal_of(dense_front());
}

template <int K>
std::optional<Point> Mw<K>::nadir_point() const {
    return ctp::nadir_of(dense_front());
}

// The member templates are defined in this source file, so a further problem number needs its own
// line here to link. Numbers 4, 8 and 14 belong to Scalable.
template class Mw<1>;
template class Mw<2>;
template class Mw<3>;
template class Mw<5>;
template class Mw<6>;
template class Mw<7>;
template class Mw<9>;
template class Mw<10>;
template class Mw<11>;
template class Mw<12>;
template class Mw<13>;

// MW4, MW8 and MW14 ------------------------------------------------------

template <int K>
Scalable<K>::Scalable(std::size_t objectives, std::size_t variables)
    : m_(objectives), n_(variables) {
    dtlz::expect_objectives(objectives);
    expect_more_variables(name(), objectives, variables);
}

template <int K>
std::string_view Scalable<K>::name() const {
    if constexpr (K == 4) return "MW4";
    if constexpr (K == 8) return "MW8";
    return "MW14";
}

template <int K>
Citation Scalable<K>::cite() const {
    return works::MW;
}

template <int K>
Real Scalable<K>::representation() const {
    // The bounds of gene 0 are used for the whole genome.
    auto r = Real::uniform(n_, gene_bounds(0));
    if (!r) throw Bug("valid bounds: " + r.error().debug());
    return std::move(*r);
}

// Writes the m objectives into f and returns the single constraint value with its sign, at most 0
// when satisfied. f must have room for m values and x must hold at least the m - 1 position genes.
template <int K>
double Scalable<K>::compute(std::span<const double> x, std::span<double> f) const {
    const std::size_t m = m_;
    if constexpr (K == 4) {
        const double g = g1(x, m);
        for (std::size_t i = 1; i <= m; ++i) {
            // f_i = g (1 - x_1) ... (1 - x_{M-i}) [x_{M-i+1} for i >= 2]
            double v = g;
            for (std::size_t j = 0; j < m - i; ++j) v *= 1.0 - x[j];
            if (i >= 2) v *= x[m - i];
            f[i - 1] = v;
        }
        // The objectives add up to g, so l and the sum describe the point completely for this
        // constraint, sum <= 1 + 0.4 sin^8(2.5 pi l). With m = 3, g = 1 and positions 0.2 and 0.5
        // they are 0.4, 0.4 and 0.2.
        double partial = f[0];
        for (std::size_t i = 1; i + 1 < m; ++i) partial += f[i];
        const double l = f[m - 1] - partial;
        const double s_total = partial + f[m - 1];
        const double s8 = eighth(math::sin(7.853981633974483 * l));
        return -((0.4 * s8 + 1.0) - s_total);
    } else if constexpr (K == 8) {
        const double g = g2_from(x, m - 1);
        std::array<double, 6> c{}, s{};
        for (std::size_t j = 0; j + 1 < m; ++j) {
            c[j] = math::cos(HALF_PI * x[j]);
            s[j] = math::sin(HALF_PI * x[j]);
        }
        // The squares of the objectives add up to g^2, so at g = 1 the points lie on the unit
        // sphere.
        for (std::size_t i = 1; i <= m; ++i) {
            double v = g;
            for (std::size_t j = 0; j < m - i; ++j) v *= c[j];
            if (i >= 2) v *= s[m - i];
            f[i - 1] = v;
        }
        double r2 = f[0] * f[0];
        for (std::size_t i = 1; i < m; ++i) r2 += f[i] * f[i];
        double v = f[m - 1] / std::sqrt(r2);
        // Rounding may push the quotient just beyond 1, where asin would return NaN.
        if (v < -1.0) v = -1.0;
        if (v > 1.0) v = 1.0;
        const double theta = math::asin(v);
        const double si = math::sin(6.0 * theta);
        return r2 - sq(1.25 - 0.5 * (si * si));
    } else {
        const double g = g3_from(x, m - 1);
        for (std::size_t i = 0; i + 1 < m; ++i) f[i] = x[i];
        double hs = h14(f[0]);
        for (std::size_t i = 1; i + 1 < m; ++i) hs += h14(f[i]);
        f[m - 1] = m == 2 ? hs * g : (hs / static_cast<double>(m - 1)) * g;
        // Compared with h14, e^f is replaced by 1 + f + f^2 / 2 and 6 by 6.1, so for f >= 0 the
        // limit lies at least 0.1 above the curve at g = 1. At f = 1 the margin is about 0.318.
        const auto term = [&](double fi) {
            return 6.1 - ((0.5 * (fi * fi) + (1.0 + fi)) + 1.5 * math::sin(H14 * (fi * fi)));
        };
        double sum = term(f[0]);
        for (std::size_t i = 1; i + 1 < m; ++i) sum += term(f[i]);
        return f[m - 1] - sum / static_cast<double>(m - 1);
    }
}

template <int K>
std::vector<double> Scalable<K>::constraints(std::span<const double> x) const {
    // The buffer limits this class to 6 objectives, as do the local arrays in compute and
    // optimal_front.
    std::array<double, 6> f{};
    return {compute(x, std::span(f.data(), m_))};
}

template <int K>
Values Scalable<K>::evaluate(std::span<const double> x) const {
    Values v;
    // compute fills v.f in place, and its signed result enters the violation through
    // positive_part.
    v.violation = positive_part(compute(x, std::span(v.f.data(), m_)));
    return v;
}

template <int K>
std::optional<Front> Scalable<K>::optimal_front(std::size_t n) const {
    const std::size_t m = m_;
    Front out{m, {}};
    // An empty request ends here, before the searches for a lattice or grid size, and still
    // carries the number of objectives.
    if (n == 0) return out;
    if constexpr (K == 4) {
        // At g = 1 the objectives sum to 1, which the constraint permits everywhere, so the front
        // is the whole simplex and a plain lattice samples it without filtering.
        const std::uint64_t h = dtlz::divisions_for(n, m);
        out.values.reserve(static_cast<std::size_t>(dtlz::lattice_size(h, m)) * m);
        std::array<std::size_t, 6> counts{};
        fill(std::span(counts.data(), m), 0, static_cast<std::size_t>(h),
             static_cast<std::size_t>(h), out.values);
        return out;
    } else if constexpr (K == 8) {
        if (m == 2) {
            // On the unit circle the constraint becomes sin^2(6 angle) <= 0.5, which holds within
            // pi/24 of the multiples of pi/6. That leaves four arcs between 0 and pi/2, the first
            // and last cut in half by the axes. Both ends of an arc belong to the front, hence the
            // closed pieces.
            constexpr std::array<std::array<double, 2>, 4> arcs = {{
                {0.0, 0.1308996938995747},
                {0.39269908169872414, 0.6544984694978736},
                {0.916297857297023, 1.1780972450961724},
                {1.4398966328953218, 1.5707963267948966},
            }};
            std::vector<Piece> pieces;
            for (const auto& [a, b] : arcs) {
                pieces.push_back(Piece{[a, b](double t) {
                                           const double angle = t * (b - a) + a;
                                           return Point2{math::cos(angle), math::sin(angle)};
                                       },
                                       true});
            }
            return ctp::as_front(pieces_front(pieces, n));
        }
        // The unit sphere within the bands of the constraint.
        const auto map = [](std::span<double> p) {
            double s = -0.0;
            for (double v : p) s += v * v;
            const double norm = std::sqrt(s);
            for (double& v : p) v /= norm;
        };
        const auto band = [](std::span<const double> q) {
            // The map has scaled q to length 1, so its last coordinate is already the sine that
            // compute obtains by dividing by the radius.
            double w = q.back();
            if (w < -1.0) w = -1.0;
            if (w > 1.0) w = 1.0;
            const double si = math::sin(6.0 * math::asin(w));
            // At most 0 exactly when si^2 <= the tolerance; NaN stays NaN.
            return si * si - 0.500000000001;
        };
        return cdtlz::filtered_front(n, m, map, band);
    } else {
        // The smallest k with k^(M-1) >= n, stopping before an overflow.
        std::size_t k = 1;
        // Returns base^(m-1), or 0 as the sign of overflow; a real result is at least 1 since base
        // starts at 1.
        const auto power = [&](std::size_t base) {
            std::uint64_t p = 1;
            for (std::size_t i = 0; i + 1 < m; ++i) {
                if (p > std::numeric_limits<std::uint64_t>::max() / base) return std::uint64_t{0};
                p *= base;
            }
            return p;
        };
        if (m == 2) {
            k = n;
        } else {
            // The grid may exceed the request: for m = 3, n = 100 gives k = 10, but n = 101 gives
            // k = 11 and thus 121 points.
            while (true) {
                const std::uint64_t p = power(k);
                if (p == 0 || p >= n) break;
                ++k;
            }
        }
        std::vector<double> values;
        // A single value cannot be shared between two stretches; the clamps below need k >= 2.
        if (k <= 1) {
            values.assign(k, 0.0);
        } else {
            // The k values are shared in proportion to the two lengths, about 0.811 for the first:
            // k = 10 splits into 8 and 2. The clamps leave at least one to each side, so k = 2
            // rounds to 2 but becomes 1 and 1.
            const double raw = std::round(static_cast<double>(k) * FIRST / BOTH);
            std::size_t c = static_cast<std::size_t>(math::saturating_u64(raw));
            if (c == 0) c = 1;
            if (c > k - 1) c = k - 1;
            values = mw14_values(c, k - c);
        }
        std::size_t total = 1;
        for (std::size_t i = 0; i + 1 < m; ++i) total *= k;
        out.values.reserve(total * m);
        std::array<double, 6> p{};
        for (std::size_t i = 0; i < total; ++i) {
            std::size_t rest = i;
            // i is read as a number in base k whose last digit is the last position, so that
            // position varies fastest. With k = 10 and m = 3, i = 37 selects values[3] and
            // values[7].
            for (std::size_t d = m - 1; d-- > 0;) {
                p[d] = values[rest % k];
                rest /= k;
            }
            double hs = h14(p[0]);
            for (std::size_t j = 1; j + 1 < m; ++j) hs += h14(p[j]);
            p[m - 1] = m == 2 ? hs : hs / static_cast<double>(m - 1);
            out.values.insert(out.values.end(), p.begin(), p.begin() + static_cast<std::ptrdiff_t>(m));
        }
        return out;
    }
}

template <int K>
std::optional<Point> Scalable<K>::ideal_point() const {
    Point p(m_, 0.0);
    // The last objective is the mean of h14 over the positions and is smallest with each at 1.5,
    // about 0.023.
    if constexpr (K == 14) p[m_ - 1] = h14(1.5);
    return p;
}

template <int K>
std::optional<Point> Scalable<K>::nadir_point() const {
    if constexpr (K == 14) {
        Point p(m_, 1.5);
        // This is h14(0) = 5, the last objective when the positions are all 0, while the other
        // objectives reach at most 1.5.
        p[m_ - 1] = (6.0 - math::exp(0.0)) - 1.5 * math::sin(0.0);
        return p;
    }
    return Point(m_, 1.0);
}

template class Scalable<4>;
template class Scalable<8>;
template class Scalable<14>;

}  // namespace brenvald::multi::problems::mw
