/*
 * Builds the convex, inverted and scaled problems by transforming the results of DTLZ1 and DTLZ2.
 * Each evaluate runs the base problem with the same sizes and then changes the objective values,
 * while each optimal_front applies the matching change to a base front or lattice. The two paths
 * have to stay in step, or the sampled front no longer belongs to the evaluated problem.
 */
#include "multi/problems/dtlz_variants.hpp"

#include <cmath>

#include "math.hpp"
#include "multi/problems/citations.hpp"
#include "multi/problems/dtlz.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::multi::problems::dtlz_variants {

namespace {

void check_size(std::string_view name, std::size_t m, std::size_t n) {
    dtlz::expect_objectives(m);
    if (n < m) throw Bug(text::fill("{} needs at least as many variables as objectives", name));
}

}  // namespace

ConvexDtlz2::ConvexDtlz2(std::size_t objectives, std::size_t variables)
    : ScalableBox(objectives, variables) {
    check_size(name(), objectives, variables);
}

Citation ConvexDtlz2::cite() const { return works::SCALED_DTLZ; }

void ConvexDtlz2::convex(std::span<double> p) {
    const std::size_t m = p.size();
    // Since the input front lies on the unit sphere, the result satisfies sqrt(f_1) + ... +
    // sqrt(f_(M-1)) + f_M = 1. For example (0.6, 0, 0.8) becomes (0.1296, 0, 0.64), and 0.36 + 0 +
    // 0.64 = 1. The span must not be empty, because m - 1 would wrap.
    for (std::size_t i = 0; i + 1 < m; ++i) p[i] = (p[i] * p[i]) * (p[i] * p[i]);
    p[m - 1] = p[m - 1] * p[m - 1];
}

Values ConvexDtlz2::evaluate(std::span<const double> x) const {
    Values v = dtlz::Dtlz2(m_, n).evaluate(x);
    // The view is cut to M values so that convex squares f_M and not a later slot of the array.
    convex(std::span(v.f.data(), m_));
    return v;
}

std::optional<Front> ConvexDtlz2::optimal_front(std::size_t count) const {
    Front front = dtlz::spherical_front(count, m_);
    for (std::size_t r = 0; r < front.rows(); ++r) {
        convex(std::span(front.values).subspan(r * m_, m_));
    }
    return front;
}

InvertedDtlz1::InvertedDtlz1(std::size_t objectives, std::size_t variables)
    : ScalableBox(objectives, variables) {
    check_size(name(), objectives, variables);
}

Citation InvertedDtlz1::cite() const { return works::INVERTED_DTLZ; }

Values InvertedDtlz1::evaluate(std::span<const double> x) const {
    // This call comes first because it rejects genomes with fewer than M - 1 genes, for which the
    // unsigned subtraction below would wrap.
    Values v = dtlz::Dtlz1(m_, n).evaluate(x);
    // v, DTLZ1's half of (1 + g), formed as DTLZ1 forms it.
    const std::size_t from = m_ - 1;
    const double k = static_cast<double>(x.size() - from);
    double s = -0.0;
    for (std::size_t i = from; i < x.size(); ++i) {
        const double d = x[i] - 0.5;
        s += d * d - math::cos(d * 62.83185307179586);
    }
    // With every distance gene at 0.5 each d is 0 and s = -k, so half is 0.5 and each objective
    // becomes 0.5 - f_i.
    const double half = ((k + s) * 100.0 + 1.0) * 0.5;
    for (std::size_t i = 0; i < m_; ++i) v.f[i] = half - v.f[i];
    return v;
}

std::optional<Front> InvertedDtlz1::optimal_front(std::size_t count) const {
    Front front = dtlz::lattice(count, m_);
    // DTLZ1's front is w / 2 and half is 0.5 there, hence 0.5 - w / 2. The corner (1, 0, 0) maps
    // to (0, 0.5, 0.5).
    for (double& w : front.values) w = (1.0 - w) * 0.5;
    return front;
}

template <bool Linear>
Scaled<Linear>::Scaled(std::size_t objectives, std::size_t variables)
    : ScalableBox(objectives, variables), factor_(objectives == 6 ? 3.0 : 10.0) {
    check_size(name(), objectives, variables);
}

template <bool Linear>
Scaled<Linear> Scaled<Linear>::with_factor(double factor) const {
    // Written as a negated range test so that NaN, which fails every comparison, is rejected too.
    if (!(factor > 0.0 && factor < HUGE_VAL)) {
        throw Bug(text::fill("{}'s scaling factor is finite and positive, not {}", name(),
                             text::plain(factor)));
    }
    Scaled out = *this;
    out.factor_ = factor;
    return out;
}

template <bool Linear>
Citation Scaled<Linear>::cite() const {
    return works::SCALED_DTLZ;
}

template <bool Linear>
std::array<double, 6> Scaled<Linear>::multipliers() const {
    std::array<double, 6> s{};
    s[0] = 1.0;
    // For M = 3 and factor 10 this gives 1, 10, 100. Slots from M on stay 0 and must not be used.
    for (std::size_t i = 1; i < m_; ++i) s[i] = s[i - 1] * factor_;
    return s;
}

template <bool Linear>
Values Scaled<Linear>::evaluate(std::span<const double> x) const {
    Values v = Linear ? dtlz::Dtlz1(m_, n).evaluate(x) : dtlz::Dtlz2(m_, n).evaluate(x);
    const auto s = multipliers();
    for (std::size_t i = 1; i < m_; ++i) v.f[i] = v.f[i] * s[i];
    return v;
}

template <bool Linear>
std::optional<Front> Scaled<Linear>::optimal_front(std::size_t count) const {
    Front front = Linear ? dtlz::linear_front(count, m_) : dtlz::spherical_front(count, m_);
    const auto s = multipliers();
    for (std::size_t r = 0; r < front.rows(); ++r) {
        for (std::size_t i = 0; i < m_; ++i) front.values[r * m_ + i] *= s[i];
    }
    return front;
}

template <bool Linear>
std::optional<Point> Scaled<Linear>::nadir_point() const {
    const auto s = multipliers();
    Point p(m_);
    // The unscaled fronts reach 0.5 on each axis for DTLZ1 and 1 for DTLZ2.
    for (std::size_t i = 0; i < m_; ++i) p[i] = Linear ? s[i] * 0.5 : s[i];
    return p;
}

// The member templates are defined in this source file, so other files can link only against what
// is instantiated here.
template class Scaled<true>;
template class Scaled<false>;

}  // namespace brenvald::multi::problems::dtlz_variants
