/*
 * Evaluates DTLZ1 or DTLZ3 with added cosine constraints and samples the feasible part of their
 * fronts. Evaluation takes the objectives from the base problem and replaces the violation with
 * the sum taken over values(). The front code works in gene space: positions() turns a front point
 * into position genes, the genes are tested for feasibility, and at() turns them back into a
 * point. Ideal, nadir and the larger fronts rest on corners(), which takes its box from
 * intervals(). The object keeps only its constructor settings, so calls can come in any order.
 */
#include "multi/problems/dcdtlz.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "math.hpp"
#include "multi/problems/cancel.hpp"
#include "multi/problems/cdtlz.hpp"
#include "multi/problems/citations.hpp"
#include "multi/problems/constants.hpp"
#include "multi/problems/ctp.hpp"
#include "multi/problems/dtlz.hpp"
#include "multi/problems/fronts.hpp"
#include "multi/problems/spread_by_length.hpp"
#include "text/fill.hpp"
#include "total_order.hpp"

namespace brenvald::multi::problems::dcdtlz {

namespace {

// A NaN becomes 0, because std::max returns its first argument when the comparison fails; swapping
// the arguments would let it through.
double clamp(double v) { return std::min(std::max(0.0, v), 1.0); }

// Feasible means cos(a·π·t) >= b. With a = 3 and b = 0.5 that holds for t in [0, 1/9] and [5/9,
// 7/9].
bool feasible_at(double a, double b, double t) { return b - math::cos((a * PI) * t) <= 0.0; }

// Bisects between a feasible end and an infeasible one to the last bit.
double boundary(double a, double b, double good, double bad) {
    // The end returned is the last one on the same side as `good`, so an interval end found here
    // still passes feasible_at. The loop stops when rounding leaves no double strictly between the
    // two ends.
    const bool side = feasible_at(a, b, good);
    for (;;) {
        const double m = (good + bad) * 0.5;
        if (!(m > std::min(good, bad) && m < std::max(good, bad))) return good;
        if (feasible_at(a, b, m) == side) {
            good = m;
        } else {
            bad = m;
        }
    }
}

}  // namespace

// Scans 100001 evenly spaced samples and refines each change of state with boundary(), passing the
// feasible sample as `good`. A run still open at the last sample is closed at 1. For a = 3 and b =
// 0.5 the result is about {0, 0.1111} and {0.5556, 0.7778}.
std::vector<std::array<double, 2>> intervals(double a, double b) {
    std::vector<std::array<double, 2>> out;
    bool state = feasible_at(a, b, 0.0);
    double start = 0.0;
    double prev = 0.0;
    for (std::size_t i = 1; i <= 100000; ++i) {
        const double t = static_cast<double>(i) / 100000.0;
        const bool now = feasible_at(a, b, t);
        if (state && !now) {
            out.push_back({start, boundary(a, b, prev, t)});
            state = false;
        } else if (!state && now) {
            start = boundary(a, b, t, prev);
            state = true;
        }
        prev = t;
    }
    if (state) out.push_back({start, 1.0});
    return out;
}

// Sorting row indices by first coordinate lets the inner loop stop once that coordinate is more
// than 1e-12 ahead. Rows are dropped by input index, so the earlier one of a close pair stays and
// the output keeps the input order.
std::vector<double> distinct(std::span<const double> points, std::size_t m) {
    const std::size_t count = m == 0 ? 0 : points.size() / m;
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
        return total_key(points[i * m]) < total_key(points[j * m]);
    });
    std::vector<bool> removed(count, false);
    for (std::size_t p = 0; p < count; ++p) {
        const std::size_t i = order[p];
        // A removed row is still compared with its followers, so closeness chains: of 0, 0.8e-12
        // and 1.6e-12 (m = 1) only the first survives.
        for (std::size_t q = p + 1; q < count; ++q) {
            const std::size_t j = order[q];
            if (points[j * m] - points[i * m] > 1e-12) break;
            bool near = true;
            for (std::size_t c = 0; c < m && near; ++c) {
                near = std::fabs(points[i * m + c] - points[j * m + c]) <= 1e-12;
            }
            if (near) removed[std::max(i, j)] = true;
        }
    }
    std::vector<double> out;
    for (std::size_t i = 0; i < count; ++i) {
        if (!removed[i]) out.insert(out.end(), points.begin() + i * m, points.begin() + (i + 1) * m);
    }
    return out;
}

Core::Core(std::string_view name, Base base, Kind kind, std::size_t objectives,
           std::size_t variables, double a, double b)
    : UnitBox{variables}, name_(name), m_(objectives), a_(a), b_(b), kind_(kind), base_(base) {
    dtlz::expect_objectives(objectives);
    if (variables < objectives) {
        throw Bug(text::fill("{} needs at least as many variables as objectives", name));
    }
    // The negated form also rejects NaN, for which both comparisons are false.
    if (!(a > 0.0 && a < HUGE_VAL)) throw Bug(text::fill("{} needs a finite a above 0", name));
    // With b below 1, position 0 is feasible, since cos(0) = 1.
    if (!(b > -1.0 && b < 1.0)) {
        throw Bug(text::fill("{} needs a finite b between -1 and 1", name));
    }
}

Citation Core::cite() const { return works::DC_DTLZ; }

// Must match the number of entries values() pushes for the same kind.
std::size_t Core::constraint_count() const {
    switch (kind_) {
        case Kind::Dc1:
            return 1;
        case Kind::Dc2:
            return 2;
        default:
            return m_;
    }
}

// The same g as in DTLZ1 and DTLZ3: 100·(k + sum) over the k distance genes. With every gene at
// 0.5 each term is -1, so the sum cancels k and g is 0.
double Core::distance(std::span<const double> x) const {
    const std::size_t from = m_ - 1;
    double s = -0.0;
    for (std::size_t i = from; i < x.size(); ++i) {
        const double d = x[i] + (-0.5);
        s += d * d - math::cos(d * TWENTY_PI);
    }
    return (static_cast<double>(x.size() - from) + s) * 100.0;
}

// A constraint is met when its value is <= 0. The guard protects the reads of the position genes
// and the unsigned subtraction in distance().
std::vector<double> Core::values(std::span<const double> x) const {
    expect(x.size() + 1 >= m_, "index out of range: a DTLZ genome has M - 1 position genes");
    const double api = a_ * PI;
    std::vector<double> c;
    switch (kind_) {
        case Kind::Dc1:
            c.push_back(b_ - math::cos(api * x[0]));
            break;
        case Kind::Dc2: {
            const double g = distance(x);
            c.push_back(b_ - math::cos(api * g));
            // Bounds g from above when b is positive: with b = 0.9, exp(-g) >= 0.9 needs g <=
            // about 0.105. At g = 0 both values are b - 1, below 0, so this kind leaves the whole
            // base front feasible.
            c.push_back(b_ - math::exp(-g));
            break;
        }
        default: {
            for (std::size_t j = 0; j + 1 < m_; ++j) c.push_back(b_ - math::cos(api * x[j]));
            c.push_back(b_ - math::cos(api * distance(x)));
        }
    }
    return c;
}

Values Core::evaluate(std::span<const double> x) const {
    Values v = base_ == Base::Dtlz1 ? dtlz::Dtlz1(m_, n).evaluate(x)
                                    : dtlz::Dtlz3(m_, n).evaluate(x);
    double total = -0.0;
    for (double c : values(x)) total += positive_part(c);
    v.violation = total;
    return v;
}

Point Core::at(std::span<const double> positions) const {
    std::vector<double> x(positions.begin(), positions.end());
    // Distance genes of 0.5 give g = 0, which puts the point on the base problem's front.
    if (x.size() < n) x.resize(n, 0.5);
    const Values v = base_ == Base::Dtlz1 ? dtlz::Dtlz1(m_, n).evaluate(x)
                                          : dtlz::Dtlz3(m_, n).evaluate(x);
    return Point(v.f.begin(), v.f.begin() + m_);
}

// Inverts the base shape from the last objective backwards: objective M-1-j holds the product of
// the factors of genes 0 to j-1 times a factor of gene j alone. For DTLZ1, (0.125, 0.125, 0.25)
// gives x0 = 1 - 0.5 = 0.5, then x1 = 1 - 0.25 / 0.5 = 0.5.
std::vector<double> Core::positions(std::span<const double> p) const {
    std::vector<double> x(m_ - 1);
    if (base_ == Base::Dtlz3) {
        x[0] = clamp(math::asin(clamp(p[m_ - 1])) / HALF_PI);
        double prod = 1.0;
        for (std::size_t j = 1; j + 1 < m_; ++j) {
            prod = j == 1 ? math::cos(x[0] * HALF_PI) : prod * math::cos(x[j - 1] * HALF_PI);
            // When the product is 0 the gene no longer affects the point, so 0 stands in and the
            // division is avoided.
            x[j] = prod > 0.0 ? clamp(math::asin(clamp(p[m_ - 1 - j] / prod)) / HALF_PI) : 0.0;
        }
    } else {
        x[0] = clamp(1.0 - 2.0 * p[m_ - 1]);
        double prod = 1.0;
        for (std::size_t j = 1; j + 1 < m_; ++j) {
            prod = j == 1 ? x[0] : prod * x[j - 1];
            x[j] = prod > 0.0 ? clamp(1.0 - (2.0 * p[m_ - 1 - j]) / prod) : 0.0;
        }
    }
    return x;
}

bool Core::feasible_position(double t) const { return feasible_at(a_, b_, t); }

// The box runs from the start of the first interval to the end of the last, gaps included: 0 to
// 7/9 for a = 3 and b = 0.5. Genes without a constraint of their own span 0 to 1. Bit j of i picks
// the low or high end of gene j.
std::vector<double> Core::corners() const {
    const auto iv = intervals(a_, b_);
    const double lo = iv.empty() ? 0.0 : iv.front()[0];
    const double hi = iv.empty() ? 0.0 : iv.back()[1];
    std::vector<double> out;
    const std::size_t d = m_ - 1;
    std::vector<double> x(d);
    for (std::size_t i = 0; i < (std::size_t{1} << d); ++i) {
        for (std::size_t j = 0; j < d; ++j) {
            const bool boxed = kind_ == Kind::Dc3 || (kind_ == Kind::Dc1 && j == 0);
            const double low = boxed ? lo : 0.0;
            const double high = boxed ? hi : 1.0;
            x[j] = (i >> j) & 1u ? high : low;
        }
        const Point p = at(x);
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Each objective is a product of non-negative factors, each monotone in one gene, so its extremes
// over the box lie at corners. Dc2 restricts no position gene and keeps the base front's ideal.
std::optional<Point> Core::ideal_point() const {
    if (kind_ == Kind::Dc2) return Point(m_, 0.0);
    const auto c = corners();
    Point out(m_, HUGE_VAL);
    for (std::size_t r = 0; r < c.size() / m_; ++r) {
        for (std::size_t j = 0; j < m_; ++j) {
            if (c[r * m_ + j] < out[j]) out[j] = c[r * m_ + j];
        }
    }
    return out;
}

std::optional<Point> Core::nadir_point() const {
    if (kind_ == Kind::Dc2) return Point(m_, base_ == Base::Dtlz3 ? 1.0 : 0.5);
    const auto c = corners();
    Point out(m_, -HUGE_VAL);
    for (std::size_t r = 0; r < c.size() / m_; ++r) {
        for (std::size_t j = 0; j < m_; ++j) {
            if (c[r * m_ + j] > out[j]) out[j] = c[r * m_ + j];
        }
    }
    return out;
}

Front Core::two_objectives(std::size_t count) const {
    std::vector<double> xs;
    for (std::size_t i = 0; i <= 100000; ++i) {
        const double t = static_cast<double>(i) / 100000.0;
        if (feasible_position(t)) xs.push_back(t);
    }
    // The exact interval ends are added because the grid generally misses them. Points found
    // twice, such as t = 0, are removed after the sort, as std::unique compares neighbours only.
    for (const auto& iv : intervals(a_, b_)) {
        xs.push_back(iv[0]);
        xs.push_back(iv[1]);
    }
    std::vector<Point2> points;
    points.reserve(xs.size());
    for (double x : xs) {
        const Point p = at(std::span(&x, 1));
        points.push_back(Point2{p[0], p[1]});
    }
    std::stable_sort(points.begin(), points.end(), [](const Point2& a, const Point2& b) {
        const auto a0 = total_key(a[0]), b0 = total_key(b[0]);
        if (a0 != b0) return a0 < b0;
        return total_key(a[1]) < total_key(b[1]);
    });
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return ctp::as_front(mw::spread_by_length(points, count));
}

Front Core::front(std::size_t count) const {
    Front out{m_, {}};
    if (count == 0) return out;
    if (kind_ == Kind::Dc2) {
        if (base_ == Base::Dtlz3) return dtlz::spherical_front(count, m_);
        // At least one division is used, so a count of 1 with two objectives gives two points
        // here.
        std::uint64_t h = m_ == 2 ? std::max<std::size_t>(count, 2) - 1 : dtlz::divisions_for(count, m_);
        std::array<std::size_t, 6> counts{};
        out.values.reserve(static_cast<std::size_t>(dtlz::lattice_size(h, m_)) * m_);
        fill(std::span(counts.data(), m_), 0, static_cast<std::size_t>(h),
             static_cast<std::size_t>(h), out.values);
        for (double& v : out.values) v *= 0.5;
        return out;
    }
    if (m_ == 2) return two_objectives(count);
    const std::vector<double> corner_points = corners();
    std::vector<double> list;
    // Projects a lattice weight in place onto the base front, then keeps it only if its genes are
    // feasible. Dc1 tests the first gene, Dc3 every position gene.
    const auto point = [&](std::span<double> w) {
        if (base_ == Base::Dtlz3) {
            double s = -0.0;
            for (double v : w) s += v * v;
            const double norm = std::sqrt(s);
            for (double& v : w) v /= norm;
        } else {
            for (double& v : w) v *= 0.5;
        }
        const auto x = positions(w);
        if (!feasible_position(x[0])) return;
        if (kind_ == Kind::Dc3) {
            for (std::size_t j = 1; j < x.size(); ++j) {
                if (!feasible_position(x[j])) return;
            }
        }
        const Point p = at(x);
        list.insert(list.end(), p.begin(), p.end());
    };
    // The list starts from the corners, so the extremes that set ideal and nadir are in the front.
    // Near-duplicates are removed before the size test, and the rows are not cut down to `count`.
    cdtlz::grow_lattices(
        count, m_, [&] { list = corner_points; }, point,
        [&] {
            out.values = distinct(list, m_);
            return out.rows() >= count;
        });
    return out;
}

// An index above 5 makes at() throw std::out_of_range. The default length follows the objective
// count: variant 1 with 3 objectives gets 3 + 9 = 12 variables.
Core make(std::size_t i, std::size_t objectives, std::optional<std::size_t> variables,
          std::optional<double> a, std::optional<double> b) {
    const Variant& v = VARIANTS.at(i);
    return Core(v.name, v.base, v.kind, objectives, variables.value_or(objectives + v.extra),
                a.value_or(3.0), b.value_or(v.b));
}

}  // namespace brenvald::multi::problems::dcdtlz
