/*
 * Scores points of box-bounded problems whose constraints depend on the objectives alone, and
 * samples their optimal fronts. An evaluation builds the base DTLZ problem for m_ objectives and n
 * genes, takes its objectives, then turns them into constraint values, where a value above 0 is a
 * violation. The C1 fronts reuse the base problem's front, at most rescaled. The C2 and C3 fronts
 * instead map simplex points onto a surface through filtered_front, so the map, the constraint
 * formula and the nadir point of a problem must change together.
 */
#include "multi/problems/cdtlz.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

#include "multi/problems/cancel.hpp"
#include "multi/problems/ctp.hpp"
#include "multi/problems/fronts.hpp"
#include "text/fill.hpp"
#include "total_order.hpp"

namespace brenvald::multi::problems::cdtlz {

namespace {

std::span<const double> objectives_span(const Values& v, std::size_t m) {
    return std::span(v.f.data(), m);
}

// Requiring n >= m leaves DTLZ at least one distance variable, n - m + 1. The count of objectives
// is checked first, so a bad count is reported before a bad length.
void check_variables(std::string_view base, std::size_t m, std::size_t n) {
    dtlz::expect_objectives(m);
    if (n < m) throw Bug(text::fill("{} needs at least as many variables as objectives", base));
}

void check_radius(std::string_view name, double r) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused along
    // with 0, negative values and infinity.
    if (!(r > 0.0 && r < HUGE_VAL)) throw Bug(text::fill("{} needs a finite radius above 0", name));
}


double square_sum(std::span<const double> v) {
    // Negative zero is the exact identity of floating-point addition, so the sum of one term is
    // that term bit for bit.
    double s = -0.0;
    for (double x : v) s += x * x;
    return s;
}

}  // namespace

Citation cite_suite() { return dtlz_variants::InvertedDtlz1(2, 2).cite(); }

// Both branches map a point first and test it afterwards, since the constraint is stated for front
// points, not simplex points.
Front filtered_front(std::size_t n, std::size_t m, const FrontMap& map, const FrontConstraint& c) {
    Front out{m, {}};
    if (n == 0) return out;
    const auto keep = [&](std::span<const double> p) { return !c || c(p) <= 0.0; };
    if (m == 2) {
        std::vector<Point2> kept;
        for (std::size_t k = 0; k < 100000; ++k) {
            // Dividing by 99999 rather than 100000 makes the last of the 100,000 candidates land
            // on t = 1, so both ends of the front are tried.
            const double t = static_cast<double>(k) / 99999.0;
            std::array<double, 2> w{t, 1.0 - t};
            map(w);
            if (keep(w)) kept.push_back(Point2{w[0], w[1]});
        }
        std::stable_sort(kept.begin(), kept.end(), [](const Point2& a, const Point2& b) {
            return total_key(a[0]) < total_key(b[0]);
        });
        return ctp::as_front(ctp::spread(kept, n, 0.01));
    }
    std::vector<double> kept;
    std::size_t count = 0;
    grow_lattices(
        n, m,
        [&] {
            // Each lattice is a complete sample by itself; without this reset, the points of a
            // coarser lattice would be mixed into the next one. It also makes the vector usable
            // again after the move below.
            kept.clear();
            count = 0;
        },
        [&](std::span<double> w) {
            map(w);
            if (keep(w)) {
                kept.insert(kept.end(), w.begin(), w.end());
                ++count;
            }
        },
        [&] {
            // Handed over after every lattice, not just the last, so a search that runs out of
            // budget still returns what its final lattice held. The result is not trimmed and may
            // hold more than n points.
            out.values = std::move(kept);
            return count >= n;
        });
    return out;
}

// C1-DTLZ1 ---------------------------------------------------------------
C1Dtlz1::C1Dtlz1(std::size_t objectives, std::size_t variables) : OneConstraint(objectives, variables) {
    check_variables("DTLZ1", objectives, variables);
}

// On DTLZ1's front the objectives sum to 0.5, which reduces this to -f_M / 3, so the whole front
// stays feasible. For M = 3, (0.5, 0, 0) gives 1 + 0 - 1 = 0 and (0, 0, 0.5) gives about -0.17.
double C1Dtlz1::value(std::span<const double> f) const {
    double s = -0.0;
    for (std::size_t i = 0; i + 1 < m_; ++i) s += 2.0 * f[i];
    return (s + f[m_ - 1] / 0.6) - 1.0;
}

Values C1Dtlz1::objectives_of(std::span<const double> x) const {
    return dtlz::Dtlz1(m_, n).evaluate(x);
}

std::optional<Front> C1Dtlz1::optimal_front(std::size_t count) const {
    return dtlz::linear_front(count, m_);
}

// C1-DTLZ3 ---------------------------------------------------------------
C1Dtlz3::C1Dtlz3(std::size_t objectives, std::size_t variables, double radius)
    : OneConstraint(objectives, variables), r_(radius) {}

// The initialiser also yields 12.5 for counts other than 3 and 5, but the body throws before such
// an object can exist.
C1Dtlz3::C1Dtlz3(std::size_t objectives, std::size_t variables)
    : OneConstraint(objectives, variables), r_(objectives == 3 ? 9.0 : 12.5) {
    if (objectives != 3 && objectives != 5) {
        throw Bug(text::fill(
            "C1-DTLZ3 has no radius for {} objectives in the paper: use with_radius", objectives));
    }
    check_variables("DTLZ3", objectives, variables);
}

// The private constructor checks nothing, so both checks have to come before it. This route also
// accepts objective counts that have no published radius.
C1Dtlz3 C1Dtlz3::with_radius(std::size_t objectives, std::size_t variables, double radius) {
    check_radius("C1-DTLZ3", radius);
    check_variables("DTLZ3", objectives, variables);
    return C1Dtlz3(objectives, variables, radius);
}

// Positive exactly when the squared norm S lies strictly between 16 and the squared radius. With
// radius 9, S = 1 gives 15 * -80 = -1200 and is feasible, S = 25 gives -9 * -56 = 504 and is not,
// and S = 100 is feasible again.
double C1Dtlz3::value(std::span<const double> f) const {
    const double s = square_sum(f);
    return (16.0 - s) * (s - r_ * r_);
}

Values C1Dtlz3::objectives_of(std::span<const double> x) const {
    return dtlz::Dtlz3(m_, n).evaluate(x);
}

std::optional<Front> C1Dtlz3::optimal_front(std::size_t count) const {
    Front front = dtlz::spherical_front(count, m_);
    // Below radius 1 the whole band 1 <= S < 16 is infeasible, and the
    // feasible points nearest the origin lie on S = 16.
    if (r_ < 1.0) {
        // Multiplying a unit-sphere point by 4 multiplies S by 16, which puts it on the feasible
        // edge. nadir_point switches on the same test and must stay in step.
        for (double& v : front.values) v *= 4.0;
    }
    return front;
}

std::optional<Point> C1Dtlz3::nadir_point() const { return Point(m_, r_ < 1.0 ? 4.0 : 1.0); }

// C2-DTLZ2 and convex C2-DTLZ2 -----------------------------------------
template <bool Convex>
C2<Convex>::C2(std::size_t objectives, std::size_t variables, double radius)
    : OneConstraint<C2<Convex>>(objectives, variables),
      r_(radius),
      lambda_(1.0 / std::sqrt(static_cast<double>(objectives))) {}

// The delegated constructor runs before the checks. Without the convex flag any count passes the
// radius test, taking 0.4 for three objectives and 0.5 otherwise.
template <bool Convex>
C2<Convex>::C2(std::size_t objectives, std::size_t variables)
    : C2(objectives, variables, Convex ? 0.225 : (objectives == 3 ? 0.4 : 0.5)) {
    if (Convex && objectives != 3 && objectives != 5) {
        throw Bug(text::fill("{} has no radius for {} objectives in the paper: use with_radius",
                             name(), objectives));
    }
    check_variables("DTLZ2", objectives, variables);
}

template <bool Convex>
C2<Convex> C2<Convex>::with_radius(std::size_t objectives, std::size_t variables, double radius) {
    check_radius(name(), radius);
    check_variables("DTLZ2", objectives, variables);
    return C2(objectives, variables, radius);
}

template <bool Convex>
double C2<Convex>::value(std::span<const double> f) const {
    const double r2 = r_ * r_;
    if constexpr (Convex) {
        double sum = -0.0;
        for (double v : f) sum += v;
        const double mean = sum / static_cast<double>(m_);
        double d2 = -0.0;
        for (double v : f) d2 += (v - mean) * (v - mean);
        return r2 - d2;
    } else {
        const double s = square_sum(f);
        double best = HUGE_VAL;
        for (std::size_t i = 0; i < m_; ++i) {
            // S - 2 f_i + 1 is the squared distance to corner i, so one sum of squares serves all
            // corners.
            const double t = ((s - 2.0 * f[i]) + 1.0) - r2;
            if (t < best) best = t;
        }
        double centre = -0.0;
        for (std::size_t i = 0; i < m_; ++i) {
            const double d = f[i] - lambda_;
            centre += d * d;
        }
        const double t0 = centre - r2;
        if (t0 < best) best = t0;
        return best;
    }
}

template <bool Convex>
Values C2<Convex>::objectives_of(std::span<const double> x) const {
    using Base = std::conditional_t<Convex, dtlz_variants::ConvexDtlz2, dtlz::Dtlz2>;
    return Base(m_, n).evaluate(x);
}

// The convex map turns (0.5, 0.5) into (0.25, 0.5), which keeps sqrt(f_1) + f_2 = 1. The other map
// divides by the norm, which cannot be 0 because simplex coordinates sum to 1. The problem's own
// constraint then cuts the surface down to its feasible parts.
template <bool Convex>
Front C2<Convex>::front(std::size_t count) const {
    const FrontMap map = [](std::span<double> w) {
        if constexpr (Convex) {
            for (std::size_t i = 0; i + 1 < w.size(); ++i) w[i] = w[i] * w[i];
        } else {
            const double norm = std::sqrt(square_sum(w));
            for (double& v : w) v /= norm;
        }
    };
    return filtered_front(count, m_, map, [this](std::span<const double> p) { return value(p); });
}

// The member templates are defined in this source file, so other files can link against them only
// through these instantiations.
template class C2<false>;
template class C2<true>;

// C3-DTLZ1 and C3-DTLZ4 --------------------------------------------------
template <bool Linear>
C3<Linear>::C3(std::size_t objectives, std::size_t variables) : CdtlzBase(objectives, variables) {
    check_variables(Linear ? "DTLZ1" : "DTLZ4", objectives, variables);
}

template <bool Linear>
Values C3<Linear>::objectives_of(std::span<const double> x) const {
    using Base = std::conditional_t<Linear, dtlz::Dtlz1, dtlz::Dtlz4>;
    return Base(m_, n).evaluate(x);
}

namespace {

// The C3 constraint values of objectives f into g (same length).
template <bool Linear>
void c3_values(std::span<const double> f, std::span<double> g) {
    const std::size_t m = f.size();
    if constexpr (Linear) {
        double s = -0.0;
        for (double v : f) s += v;
        // Equals 1 - (S + f_j) for the sum S. DTLZ1's front point (0.25, 0.25) gives 1 - 0.75 =
        // 0.25, so the base front is infeasible here.
        for (std::size_t j = 0; j < m; ++j) g[j] = 1.0 - (2.0 * f[j] + (s - f[j]));
    } else {
        const double q = square_sum(f);
        for (std::size_t j = 0; j < m; ++j) g[j] = ((0.75 * f[j]) * f[j] - q) + 1.0;
    }
}

}  // namespace

template <bool Linear>
std::vector<double> C3<Linear>::values(std::span<const double> f) const {
    std::vector<double> g(m_);
    c3_values<Linear>(f.first(m_), g);
    return g;
}

template <bool Linear>
Values C3<Linear>::evaluate(std::span<const double> x) const {
    Values v = objectives_of(x);
    std::array<double, 6> g{};
    c3_values<Linear>(objectives_span(v, m_), std::span(g.data(), m_));
    double total = -0.0;
    // Positive parts are added one by one, so slack in one constraint cannot hide a violation of
    // another.
    for (std::size_t j = 0; j < m_; ++j) total += positive_part(g[j]);
    v.violation = total;
    return v;
}

template <bool Linear>
std::vector<double> C3<Linear>::constraints(std::span<const double> x) const {
    const Values v = objectives_of(x);
    return values(objectives_span(v, m_));
}

template <bool Linear>
Front C3<Linear>::front(std::size_t count) const {
    // Each map scales a simplex point until its tightest constraint is 0. In the linear case the
    // smallest coordinate decides: (0.5, 0.5) becomes (1/3, 1/3). In the other the largest
    // decides: (1, 0) has d = sqrt(1 - 0.75) = 0.5 and becomes (2, 0).
    const FrontMap map = [](std::span<double> w) {
        if constexpr (Linear) {
            double low = HUGE_VAL;
            for (double v : w) {
                if (v < low) low = v;
            }
            for (double& v : w) v /= low + 1.0;
        } else {
            double high = 0.0;
            for (double v : w) {
                if (v > high) high = v;
            }
            const double d = std::sqrt((high * -0.75) * high + square_sum(w));
            for (double& v : w) v /= d;
        }
    };
    // No filter is passed because the mapped points already lie on the boundary, where a rounding
    // error just above 0 would drop a valid point.
    return filtered_front(count, m_, map, FrontConstraint{});
}

template class C3<true>;
template class C3<false>;

}  // namespace brenvald::multi::problems::cdtlz
