/*
 * Evaluates constrained two-objective problems and builds their optimal fronts. CTP2 to CTP8 share
 * one pair of objectives and differ in their waves, rotated sine curves that bound the feasible
 * region; a constraint value above zero counts as violation. Their fronts come from sampling the
 * boundary curves, dropping infeasible and dominated points, and keeping the dense result for the
 * life of the program. A front of n points is picked from it by arc length, and its two ends give
 * the ideal and nadir points. CTP1 has exponential constraints instead, and its front follows from
 * closed formulas.
 */
#include "multi/problems/ctp.hpp"

#include <algorithm>
#include <cmath>

#include "math.hpp"
#include "multi/problems/citations.hpp"
#include "multi/problems/constants.hpp"

namespace brenvald::multi::problems::ctp {

namespace {

// Guards the reads of x[0] and x[1]; it must run before either is touched. Longer genomes pass and
// the extra genes are ignored.
void need(std::span<const double> x) {
    expect(x.size() >= 2, "index out of range: a CTP genome has 2 genes");
}

Wave make_wave(double theta, double a, double b, std::int32_t c, bool real_d, double d,
               double e) {
    Wave w;
    w.sin_theta = math::sin(theta);
    w.cos_theta = math::cos(theta);
    w.a = a;
    w.b = b;
    w.c = c;
    w.real_d = real_d;
    // Exactly one exponent is read later, chosen by real_d. A real d such as 0.5 would truncate to
    // 0, so the whole one is set to 1 instead.
    w.d_whole = real_d ? 1 : static_cast<std::int32_t>(d);
    w.d_real = d;
    w.e = e;
    return w;
}

// These three angles are -0.2, 0.1 and -0.05 times pi, in radians.
constexpr double T_02 = -0.6283185307179586;
constexpr double T_01 = 0.3141592653589793;
constexpr double T_005 = -0.15707963267948966;

// The objectives of CTP2 to CTP8.
Point2 objectives_of(std::span<const double> x) {
    // Within the gene bounds g is at least 1 and x[0] is not negative, so the root is real. For x
    // = (0.25, 3), g = 4 and f2 = (1 - 0.25) * 4 = 3.
    const double g = x[1] + 1.0;
    return {x[0], (1.0 - std::sqrt(x[0] / g)) * g};
}

double distance(const Point2& a, const Point2& b) {
    const double d2 = b[1] - a[1];
    const double d1 = b[0] - a[0];
    return std::sqrt(d2 * d2 + d1 * d1);
}

// A run of neighbouring front points without a large gap. Both s and e are inclusive indices, so a
// lone point has s == e and length 0; length sums the distances between neighbours.
struct Segment {
    std::size_t s = 0;
    std::size_t e = 0;
    double length = 0.0;
};

}  // namespace

// Squares x once per bit of the exponent and multiplies in the set bits: for k = 6 (binary 110) r
// becomes x^2, then x^2 * x^4. k = 0 gives 1, and a negative k gives the reciprocal.
double integer_power(double x, std::int32_t k) {
    // Widening to 64 bits first lets the most negative 32-bit k be negated without overflow.
    std::uint32_t m = k < 0 ? static_cast<std::uint32_t>(-(static_cast<std::int64_t>(k)))
                            : static_cast<std::uint32_t>(k);
    double r = (m & 1u) ? x : 1.0;
    for (;;) {
        m >>= 1;
        if (m == 0) break;
        x *= x;
        if (m & 1u) r *= x;
    }
    return k < 0 ? 1.0 / r : r;
}

// The wave's height at position u along its rotated axis: a * |sin(b * pi * u^c)|^d. It is zero
// where b * u^c is whole; with b = 10 and c = 1 it peaks at a for u = 0.05 and returns to 0 at u =
// 0.1.
double Wave::height(double u) const {
    const double p = integer_power(u, c);
    const double s = math::sin((b * PI) * p);
    // The absolute value keeps a fractional exponent from producing NaN on the negative half of
    // the sine.
    const double m = real_d ? math::powf(std::fabs(s), d_real) : integer_power(std::fabs(s), d_whole);
    return a * m;
}

// Shifts f2 by e and rotates by theta, then subtracts the point's distance along the second axis
// from the wave's height there. Zero or less is feasible: the point lies on or above the wave.
// With e = 1, the point (0, 1) maps to the origin and gives 0.
double Wave::value(double f1, double f2) const {
    const double u = cos_theta * f1 + sin_theta * (f2 - e);
    return height(u) - (cos_theta * (f2 - e) - sin_theta * f1);
}

// Needs a nonempty front ordered by rising f1 and thus falling f2: the first point holds the least
// f1, the last the least f2. A front from (0, 1) to (1, 0.3) has ideal (0, 0.3) and nadir (1, 1).
Point ideal_of(std::span<const Point2> front) { return Point{front.front()[0], front.back()[1]}; }

Point nadir_of(std::span<const Point2> front) { return Point{front.back()[0], front.front()[1]}; }

// Flattens the points into f1, f2, f1, f2 order, two values per point.
Front as_front(std::span<const Point2> points) {
    Front f{2, {}};
    f.values.reserve(points.size() * 2);
    for (const Point2& p : points) f.values.insert(f.values.end(), {p[0], p[1]});
    return f;
}

// Collects candidates from the wave curves and the four edges of the reachable objective region,
// then filters them by dominance. big_g is the largest g the genes allow, so it must match the
// upper bound of the second gene plus 1.
std::vector<Point2> sampled_front(std::span<const Wave> waves, double big_g) {
    using Curve = std::function<Point2(double)>;
    std::vector<Curve> curves;
    std::vector<std::array<double, 2>> ranges;
    for (const Wave& w : waves) {
        // u is linear in f1 and f2, so its extremes over the box lie at corners. The resulting
        // range covers every part of the wave that could cross the region.
        const double corners[4][2] = {{0, 0}, {1, 0}, {0, big_g}, {1, big_g}};
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        for (const auto& p : corners) {
            const double u = w.cos_theta * p[0] + (p[1] - w.e) * w.sin_theta;
            lo = std::min(lo, u);
            hi = std::max(hi, u);
        }
        ranges.push_back({lo, hi});
        curves.emplace_back([w, lo, hi](double t) {
            const double u = (hi - lo) * t + lo;
            const double h = w.height(u);
            // Rotates (u, h) back to objective space, the inverse of the mapping in Wave::value,
            // so the constraint is zero along this curve up to rounding.
            return Point2{u * w.cos_theta - w.sin_theta * h, (w.cos_theta * h + w.e) + u * w.sin_theta};
        });
    }
    // The lower edge, g = 1, then the upper edge, g = big_g, and the sides f1 = 0 and f1 = 1. The
    // right side ends at big_g - sqrt(big_g), about 0.586 for big_g = 2.
    curves.emplace_back([](double t) { return Point2{t, 1.0 - std::sqrt(t)}; });
    curves.emplace_back([big_g](double t) { return Point2{t, (1.0 - std::sqrt(t / big_g)) * big_g}; });
    curves.emplace_back([big_g](double t) { return Point2{0.0, (big_g - 1.0) * t + 1.0}; });
    const double right = (1.0 - std::sqrt(1.0 / big_g)) * big_g;
    curves.emplace_back([right](double t) { return Point2{1.0, right * t}; });

    const auto in_bounds = [big_g](const Point2& p) {
        // The range test on p[0] comes first so that no root of a negative number is taken. The
        // small slack keeps points that lie on an edge but round just outside it.
        return p[0] >= 0.0 && p[0] <= 1.0 && p[1] >= (1.0 - std::sqrt(p[0])) + (-1e-12) &&
               p[1] <= (1.0 - std::sqrt(p[0] / big_g)) * big_g + 1e-12;
    };
    const auto feasible = [&](const Point2& p) {
        if (!in_bounds(p)) return false;
        for (const Wave& w : waves) {
            // Points on a wave's own curve come out near zero rather than exactly zero, hence the
            // tolerance. The negated comparison also rejects NaN.
            if (!(w.value(p[0], p[1]) <= 1e-10)) return false;
        }
        return true;
    };

    std::vector<Point2> candidates;
    constexpr std::size_t SAMPLES = 200000;
    const double last = static_cast<double>(SAMPLES - 1);
    for (const Curve& curve : curves) {
        bool before = false;
        double t_before = 0.0;
        for (std::size_t k = 0; k < SAMPLES; ++k) {
            const double t = static_cast<double>(k) / last;
            const Point2 p = curve(t);
            const bool ok = feasible(p);
            if (ok) candidates.push_back(p);
            // Feasibility changed between two samples, so the curve crosses a boundary there, and
            // that crossing may be an end of a front piece. The k > 0 test skips the first sample,
            // which has no predecessor.
            if (k > 0 && ok != before) {
                double good = ok ? t : t_before;
                double bad = ok ? t_before : t;
                // Sixty halvings shrink the interval to the limit of double precision. good holds
                // a feasible parameter throughout, so the point added afterwards passes the same
                // test.
                for (int i = 0; i < 60; ++i) {
                    const double mid = (good + bad) * 0.5;
                    if (feasible(curve(mid))) {
                        good = mid;
                    } else {
                        bad = mid;
                    }
                }
                candidates.push_back(curve(good));
            }
            before = ok;
            t_before = t;
        }
    }

    // Adds the points where a wave's height is zero. With an exponent of 0.5 these are sharp tips
    // that even sampling would rarely hit exactly.
    for (std::size_t i = 0; i < waves.size(); ++i) {
        const Wave& w = waves[i];
        const double lo = ranges[i][0], hi = ranges[i][1];
        std::vector<double> positions;
        // For c = 1 the zeros are u = k / b with k whole; for b = 10 and a range of -0.25 to 0.31,
        // k runs from -2 to 3. The other branch assumes c = 2, where the zeros are plus and minus
        // sqrt(l / b).
        if (w.c == 1) {
            const double first = std::ceil(lo * w.b);
            const double end = std::floor(hi * w.b);
            for (double k = first; k <= end; k += 1.0) positions.push_back(k / w.b);
        } else {
            const double v = std::max(std::fabs(lo), std::fabs(hi));
            const double m = std::floor(v * v * w.b);
            if (m >= 0.0) {
                const auto keep = [&](double u) {
                    if (lo <= u && u <= hi) positions.push_back(u);
                };
                // Zero is added once, outside the loop, because its two signs would give the same
                // point.
                keep(std::sqrt(0.0 / w.b));
                for (double l = 1.0; l <= m; l += 1.0) {
                    keep(std::sqrt(l / w.b));
                    keep(-std::sqrt(l / w.b));
                }
            }
        }
        for (double u : positions) {
            const Point2 p{w.cos_theta * u, u * w.sin_theta + w.e};
            if (!in_bounds(p)) continue;
            bool ok = true;
            for (std::size_t j = 0; j < waves.size() && ok; ++j) {
                // The point's own wave is skipped: the sine of a rounded multiple of pi is about
                // 1e-15, which a power of 0.5 lifts to about 3e-8, enough to fail the tolerance.
                // Other waves must still hold.
                if (j != i && !(waves[j].value(p[0], p[1]) <= 1e-10)) ok = false;
            }
            if (ok) candidates.push_back(p);
        }
    }
    return non_dominated(std::move(candidates));
}

// Picks n of the given points, spaced by arc length, after cutting the front wherever neighbours
// lie more than gap apart. The points must be in order along the front. No points or n = 0 gives
// an empty result, and a point may be repeated when n exceeds what is available.
std::vector<Point2> spread(std::span<const Point2> points, std::size_t n, double gap) {
    std::vector<Point2> out;
    const std::size_t count = points.size();
    if (count == 0 || n == 0) return out;
    std::vector<Segment> segments{Segment{0, 0, 0.0}};
    for (std::size_t i = 1; i < count; ++i) {
        const double d = distance(points[i - 1], points[i]);
        if (d > gap) {
            segments.push_back(Segment{i, i, 0.0});
        } else {
            segments.back().e = i;
            segments.back().length += d;
        }
    }
    const std::size_t s = segments.size();
    std::vector<std::size_t> counts(s, 0);
    const auto spread_evenly = [&](std::size_t picks) {
        for (std::size_t j = 0; j < picks; ++j) {
            const double q = picks < 2 ? 0.0
                                       : static_cast<double>(j) / static_cast<double>(picks - 1);
            // Spreads picks over the segment indices with both ends included: 3 picks over 5
            // segments choose 0, 2 and 4. A single pick goes to the first segment.
            counts[static_cast<std::size_t>(std::round(q * static_cast<double>(s - 1)))] += 1;
        }
    };
    if (n < s) {
        spread_evenly(n);
    } else {
        // Each segment gets one point first; only the remainder is shared by length.
        std::fill(counts.begin(), counts.end(), 1);
        double total = -0.0;
        for (const Segment& g : segments) total += g.length;
        const std::size_t extra = n - s;
        if (total > 0.0) {
            std::vector<double> fractions(s);
            std::size_t given = s;
            for (std::size_t i = 0; i < s; ++i) {
                // Lengths 3 and 1 with n = 5 leave 3 extras, so the shares are 2.25 and 0.75. The
                // whole parts give counts of 3 and 1, and the point still missing goes to the
                // larger fraction, ending at 3 and 2.
                const double share = (segments[i].length * static_cast<double>(extra)) / total;
                const double whole = std::floor(share);
                counts[i] += static_cast<std::size_t>(whole);
                given += static_cast<std::size_t>(whole);
                fractions[i] = share - whole;
            }
            std::vector<std::size_t> order(s);
            for (std::size_t i = 0; i < s; ++i) order[i] = i;
            // A stable sort gives equal fractions to the earlier segment, so the result is
            // repeatable.
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return fractions[a] > fractions[b];
            });
            for (std::size_t i = 0; i < s && given < n; ++i, ++given) counts[order[i]] += 1;
        } else if (extra > 0) {
            // With no length to share by, the extras are spread by index and become repeats of
            // existing points.
            spread_evenly(extra);
        }
    }
    out.reserve(n);
    for (std::size_t i = 0; i < s; ++i) {
        const std::size_t k = counts[i];
        if (k == 0) continue;
        const Segment& g = segments[i];
        if (k == 1 || g.s == g.e) {
            // A lone pick takes the segment's start, except in the last segment, where it takes
            // the end, so that both ends of the whole front are kept when n is at least 2.
            const Point2 p = i + 1 == s ? points[g.e] : points[g.s];
            out.insert(out.end(), k, p);
            continue;
        }
        // The targets rise with j, so cursor and covered carry over and each segment is walked
        // just once.
        std::size_t cursor = g.s;
        double covered = 0.0;
        for (std::size_t j = 0; j < k; ++j) {
            if (j + 1 == k) {
                // The last pick is the segment's end itself, free of rounding in the summed
                // lengths.
                out.push_back(points[g.e]);
                break;
            }
            const double target =
                (static_cast<double>(j) / static_cast<double>(k - 1)) * g.length;
            std::size_t chosen = g.e;
            while (cursor < g.e) {
                const double reach = covered + distance(points[cursor], points[cursor + 1]);
                // Moves on while the next point is not beyond the target; the tiny slack absorbs
                // rounding when the two should coincide.
                if (target + g.length * 1e-15 >= reach) {
                    ++cursor;
                    covered = reach;
                    continue;
                }
                // Takes the nearer neighbour, the earlier one on a tie. For points at lengths 0, 1
                // and 3 and a target of 1.5, the distances are 0.5 and 1.5, so the point at 1
                // wins.
                chosen = target - covered > reach - target ? cursor + 1 : cursor;
                break;
            }
            out.push_back(points[chosen]);
        }
    }
    return out;
}

// CTP1 -------------------------------------------------------------------
Citation Ctp1::cite() const { return works::CTP; }
Real Ctp1::representation() const { return boxes({Range{0.0, 1.0}, Range{0.0, 1.0}}); }

std::array<double, 2> Ctp1::values(std::span<const double> x) const {
    need(x);
    const double g = x[1] + 1.0;
    const double f2 = g * math::exp((-x[0]) / g);
    // Each value is a limit curve minus f2, so the point is feasible when f2 is on or above both
    // curves.
    return {0.858 * math::exp(-0.541 * x[0]) - f2, 0.728 * math::exp(-0.295 * x[0]) - f2};
}

Values Ctp1::evaluate(std::span<const double> x) const {
    need(x);
    const double g = x[1] + 1.0;
    const auto c = values(x);
    return Values{{x[0], g * math::exp((-x[0]) / g)},
                  positive_part(c[0]) + positive_part(c[1])};
}

std::vector<double> Ctp1::constraints(std::span<const double> x) const {
    const auto c = values(x);
    return {c[0], c[1]};
}

namespace {

// The lowest feasible f2 for a given f1: the highest of the unconstrained front, where g = 1, and
// the two limit curves.
double ctp1_upper(double f1) {
    double v = math::exp(-f1);
    v = std::max(v, 0.858 * math::exp(-0.541 * f1));
    return std::max(v, 0.728 * math::exp(-0.295 * f1));
}

}  // namespace

std::optional<Front> Ctp1::optimal_front(std::size_t n) const {
    // The f1 values where the leading curve changes. Setting exp(-f1) equal to 0.858 * exp(-0.541
    // * f1) gives t1, about 0.334; equating the two limit curves gives t2, about 0.668, from 0.858
    // / 0.728 and 0.541 - 0.295.
    const double t1 = math::ln(0.858) / (-0.45899999999999996);
    const double t2 = math::ln(1.1785714285714286) / 0.24600000000000005;
    const auto piece = [](double lo, double hi) {
        return [lo, hi](double t) {
            const double f1 = (hi - lo) * t + lo;
            return Point2{f1, ctp1_upper(f1)};
        };
    };
    const Piece pieces[] = {{piece(0.0, t1), false}, {piece(t1, t2), false}, {piece(t2, 1.0), true}};
    return as_front(pieces_front(pieces, n));
}

std::optional<Point> Ctp1::ideal_point() const {
    // All three curves fall as f1 grows, so the least f2 is their maximum at f1 = 1, about 0.542.
    // The least f1 is 0.
    double v = math::exp(-1.0);
    v = std::max(v, 0.858 * math::exp(-0.541));
    v = std::max(v, 0.728 * math::exp(-0.295));
    return Point{0.0, v};
}

// CTP2 to CTP8 -----------------------------------------------------------
template <int K>
std::string_view Ctp<K>::name() const {
    constexpr std::array<std::string_view, 7> names = {"CTP2", "CTP3", "CTP4", "CTP5",
                                                       "CTP6", "CTP7", "CTP8"};
    return names[K - 2];
}

template <int K>
Citation Ctp<K>::cite() const {
    return K == 8 ? works::CTP8 : works::CTP;
}

template <int K>
Range Ctp<K>::gene_bounds(std::size_t i) const {
    // From CTP6 on the second gene reaches 10, so g reaches 11; front() relies on this.
    if (i == 1 && K >= 6) return Range{0.0, 10.0};
    return Range{0.0, 1.0};
}

template <int K>
Real Ctp<K>::representation() const {
    return boxes({gene_bounds(0), gene_bounds(1)});
}

template <int K>
std::span<const Wave> Ctp<K>::waves() {
    // Built on first use, once per K, and kept until the program ends, so the returned span stays
    // valid.
    static const std::vector<Wave> table = [] {
        switch (K) {
            case 2:
                return std::vector{make_wave(T_02, 0.2, 10, 1, false, 6, 1)};
            case 3:
                return std::vector{make_wave(T_02, 0.1, 10, 1, true, 0.5, 1)};
            case 4:
                return std::vector{make_wave(T_02, 0.75, 10, 1, true, 0.5, 1)};
            case 5:
                return std::vector{make_wave(T_02, 0.1, 10, 2, true, 0.5, 1)};
            case 6:
                return std::vector{make_wave(T_01, 40, 0.5, 1, false, 2, -2)};
            case 7:
                return std::vector{make_wave(T_005, 40, 5, 1, false, 6, 0)};
            default:
                // Both waves must hold at once. The first has the numbers of CTP6; the second
                // matches CTP7 except that b is 2 instead of 5.
                return std::vector{make_wave(T_01, 40, 0.5, 1, false, 2, -2),
                                   make_wave(T_005, 40, 2, 1, false, 6, 0)};
        }
    }();
    return table;
}

template <int K>
const std::vector<Point2>& Ctp<K>::front() {
    // The sampling takes 200000 steps on each of five or six curves, so its result is kept and
    // shared by the front, ideal and nadir queries.
    static const std::vector<Point2> dense = sampled_front(waves(), K >= 6 ? 11.0 : 2.0);
    return dense;
}

template <int K>
std::vector<double> Ctp<K>::constraints(std::span<const double> x) const {
    need(x);
    const Point2 f = objectives_of(x);
    std::vector<double> out;
    for (const Wave& w : waves()) out.push_back(w.value(f[0], f[1]));
    return out;
}

template <int K>
Values Ctp<K>::evaluate(std::span<const double> x) const {
    need(x);
    const Point2 f = objectives_of(x);
    double v = -0.0;
    // Only positive values add up, so slack in one wave can't offset a violation of the other.
    for (const Wave& w : waves()) v += positive_part(w.value(f[0], f[1]));
    return Values{{f[0], f[1]}, v};
}

template <int K>
std::optional<Front> Ctp<K>::optimal_front(std::size_t n) const {
    // Neighbours more than 0.01 apart count as a break in the front, so no length is credited to
    // the gap between pieces.
    return as_front(spread(front(), n, 0.01));
}

template <int K>
std::optional<Point> Ctp<K>::ideal_point() const {
    return ideal_of(front());
}

template <int K>
std::optional<Point> Ctp<K>::nadir_point() const {
    return nadir_of(front());
}

// The member templates are defined in this source file, so each K in use needs an explicit
// instantiation here; names are indexed by K - 2, which limits K to 2 through 8.
template class Ctp<2>;
template class Ctp<3>;
template class Ctp<4>;
template class Ctp<5>;
template class Ctp<6>;
template class Ctp<7>;
template class Ctp<8>;

}  // namespace brenvald::multi::problems::ctp
