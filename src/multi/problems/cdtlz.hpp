#pragma once
// The constrained DTLZ problems C1-DTLZ1, C1-DTLZ3, C2-DTLZ2, convex
// C2-DTLZ2, C3-DTLZ1 and C3-DTLZ4 for 2 to 6 objectives, and the sampler of
// fronts that are the feasible part of a known surface.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "multi/problems/cancel.hpp"
#include "multi/problems/dtlz.hpp"
#include "multi/problems/dtlz_variants.hpp"
#include "multi/problems/problem.hpp"

namespace brenvald::multi::problems::cdtlz {

// Turns a point of the unit simplex, in place, into the front point it stands for.
using FrontMap = std::function<void(std::span<double>)>;
// The constraint value of a front point; kept when at most 0.
using FrontConstraint = std::function<double(std::span<const double>)>;

// The visited lattice points after which a growing search stops.
inline constexpr std::size_t FILTER_LIMIT = std::size_t{1} << 26;
// Per point asked, so that a front whose lattices hardly ever hold a
// feasible point costs in proportion to the request. The built-in problems
// with their default settings need at most about 5,000.
inline constexpr std::size_t VISITS_PER_POINT = 8192;

// The lattice points a search for n front points may visit: VISITS_PER_POINT
// per point, at least 2^16 and at most FILTER_LIMIT.
constexpr std::size_t visit_budget(std::size_t n) {
    const std::size_t floor = std::size_t{1} << 16;
    if (n >= FILTER_LIMIT / VISITS_PER_POINT) return FILTER_LIMIT;
    return n * VISITS_PER_POINT < floor ? floor : n * VISITS_PER_POINT;
}

// The mapped simplex points whose constraint holds (every point when `c` is
// empty): for m = 2 n points spread over 100,000 candidates; for m >= 3 the
// feasible points of the first Das-Dennis lattice with at least n of them.
// The lattice search ends once visit_budget(n) points were visited, or when
// the thread is asked to stop, with the feasible points of the last lattice
// tried.
Front filtered_front(std::size_t n, std::size_t m, const FrontMap& map, const FrontConstraint& c);

// Visits the points of the Das-Dennis lattice of h divisions in the order of
// `fill`, one at a time (m coordinates in a scratch span); false from
// `visit` ends the walk.
template <class F>
bool walk_lattice(std::array<std::size_t, 6>& counts, std::size_t m, std::size_t depth,
                  std::size_t remaining, double hd, F& visit) {
    if (depth == m - 1) {
        counts[m - 1] = remaining;
        std::array<double, 6> w{};
        for (std::size_t j = 0; j < m; ++j) w[j] = static_cast<double>(counts[j]) / hd;
        return visit(std::span(w.data(), m));
    }
    for (std::size_t c = 0; c <= remaining; ++c) {
        counts[depth] = c;
        if (!walk_lattice(counts, m, depth + 1, remaining - c, hd, visit)) return false;
    }
    return true;
}

// Walks whole Das-Dennis lattices of growing division counts, the first the
// one for n points: start() before each, point(w) for each of its points (a
// scratch span it may change), enough() after each. Ends once enough() holds
// or the thread is asked to stop, and before a lattice that would take the
// visits past visit_budget(n) (the first is always walked).
template <class Start, class Visit, class Enough>
void grow_lattices(std::size_t n, std::size_t m, Start start, Visit point, Enough enough) {
    std::uint64_t h = dtlz::divisions_for(n, m);
    std::size_t visited = 0;
    const std::size_t budget = visit_budget(n);
    for (bool first = true;; first = false, ++h) {
        const std::uint64_t size = dtlz::lattice_size(h, m);
        if (!first && (size > budget || visited + size > budget)) return;
        start();
        std::size_t seen = 0;
        bool stopped = false;
        auto visit = [&](std::span<double> w) {
            if ((++seen & 0xFFFF) == 0 && cancel_requested()) {
                stopped = true;
                return false;
            }
            point(w);
            return true;
        };
        std::array<std::size_t, 6> counts{};
        walk_lattice(counts, m, 0, static_cast<std::size_t>(h), static_cast<double>(h), visit);
        visited += static_cast<std::size_t>(size);
        if (enough() || stopped) return;
    }
}

// The constrained DTLZ suite's citation.
Citation cite_suite();

// The shared parts: M objectives on n genes in [0, 1].
class CdtlzBase : public ScalableBox {
  public:
    using ScalableBox::ScalableBox;
    Citation cite() const { return cite_suite(); }
};

// A problem with one constraint on its base problem's objectives: P supplies
// objectives_of(x) and the constraint value(f) of those objectives.
template <class P>
class OneConstraint : public CdtlzBase {
  public:
    using CdtlzBase::CdtlzBase;
    std::size_t constraint_count() const { return 1; }
    Values evaluate(std::span<const double> x) const {
        Values v = self().objectives_of(x);
        v.violation = positive_part(self().value(std::span<const double>(v.f.data(), m_)));
        return v;
    }
    std::vector<double> constraints(std::span<const double> x) const {
        const Values v = self().objectives_of(x);
        return {self().value(std::span<const double>(v.f.data(), m_))};
    }

  private:
    const P& self() const { return static_cast<const P&>(*this); }
};

class C1Dtlz1 : public OneConstraint<C1Dtlz1> {
  public:
    C1Dtlz1(std::size_t objectives, std::size_t variables);
    static constexpr std::string_view name() { return "C1-DTLZ1"; }
    Values objectives_of(std::span<const double> x) const;
    double value(std::span<const double> f) const;
    std::optional<Front> optimal_front(std::size_t n) const;
    std::optional<Point> nadir_point() const { return Point(m_, 0.5); }
};

class C1Dtlz3 : public OneConstraint<C1Dtlz3> {
  public:
    // The published radius: M = 3 or 5 only (a Bug otherwise).
    C1Dtlz3(std::size_t objectives, std::size_t variables);
    // 0 < radius < inf (a Bug otherwise).
    static C1Dtlz3 with_radius(std::size_t objectives, std::size_t variables, double radius);
    static constexpr std::string_view name() { return "C1-DTLZ3"; }
    double radius() const { return r_; }
    Values objectives_of(std::span<const double> x) const;
    double value(std::span<const double> f) const;
    // The unit sphere; for a radius below 1 the unit sphere is infeasible
    // and the front is the sphere of radius 4.
    std::optional<Front> optimal_front(std::size_t n) const;
    std::optional<Point> nadir_point() const;

  private:
    C1Dtlz3(std::size_t objectives, std::size_t variables, double radius);
    double r_;
};

// C2-DTLZ2 (on DTLZ2's objectives) and convex C2-DTLZ2 (on convex DTLZ2's).
template <bool Convex>
class C2 : public OneConstraint<C2<Convex>> {
  public:
    // The published radius; for convex C2-DTLZ2 only M = 3 or 5 has one (a
    // Bug otherwise).
    C2(std::size_t objectives, std::size_t variables);
    // 0 < radius < inf (a Bug otherwise).
    static C2 with_radius(std::size_t objectives, std::size_t variables, double radius);
    static constexpr std::string_view name() { return Convex ? "convex C2-DTLZ2" : "C2-DTLZ2"; }
    double radius() const { return r_; }
    Values objectives_of(std::span<const double> x) const;
    double value(std::span<const double> f) const;
    Front front(std::size_t n) const;
    std::optional<Front> optimal_front(std::size_t n) const { return front(n); }
    std::optional<Point> nadir_point() const { return Point(m_, 1.0); }

  private:
    using CdtlzBase::m_;
    using CdtlzBase::n;
    C2(std::size_t objectives, std::size_t variables, double radius);
    double r_;
    double lambda_;
};

using C2Dtlz2 = C2<false>;
using ConvexC2Dtlz2 = C2<true>;

// C3-DTLZ1 (Linear) and C3-DTLZ4.
template <bool Linear>
class C3 : public CdtlzBase {
  public:
    C3(std::size_t objectives, std::size_t variables);
    static constexpr std::string_view name() { return Linear ? "C3-DTLZ1" : "C3-DTLZ4"; }
    std::size_t constraint_count() const { return m_; }
    std::vector<double> values(std::span<const double> f) const;
    Values evaluate(std::span<const double> x) const;
    std::vector<double> constraints(std::span<const double> x) const;
    Front front(std::size_t n) const;
    std::optional<Front> optimal_front(std::size_t n) const { return front(n); }
    std::optional<Point> nadir_point() const { return Point(m_, Linear ? 1.0 : 2.0); }

  private:
    Values objectives_of(std::span<const double> x) const;
};

using C3Dtlz1 = C3<true>;
using C3Dtlz4 = C3<false>;

}  // namespace brenvald::multi::problems::cdtlz
