/*
 * Settles where the gradient of the score comes from and computes it from finite differences.
 * Gradients::resolve turns Auto into Supplied or Forward and checks an explicit choice; a Forward
 * or Central result can go on to Stencil::make. A stencil is then used in a fixed order:
 * set_center places the points, write_point gives each one as a genome to evaluate, and gradient
 * combines the values with the offsets that set_center stored. The values must follow the order of
 * write_point's k and belong to the current center.
 */
#include "algorithm/gradient.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "overloaded.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::gradient {

namespace {

constexpr std::string_view SETTING = "gradients";

std::string optional_step(const std::optional<double>& step) {
    if (!step) return "None";
    return text::fill("Some({})", text::round_trip(*step));
}

// The displacement floating point really makes, at least one ulp.
double displacement(double x, double d) {
    // A step below half an ulp vanishes in the sum: for x = 1 and d = 1e-20 the difference is 0,
    // and the neighbouring double, 2^-52 above, is taken instead. Without it the point would equal
    // the center and the slope would be 0 / 0.
    const double moved = (x + d) - x;
    if (moved != 0.0 || !std::isfinite(x)) return moved;
    const double inf = std::numeric_limits<double>::infinity();
    return (d > 0.0 ? std::nextafter(x, inf) : std::nextafter(x, -inf)) - x;
}

// NaN stays NaN.
double clamp(double v, double lo, double hi) {
    // std::max(lo, v) returns lo when v is NaN, so without this test a NaN gene would turn into
    // its lower bound.
    if (v != v) return v;
    return std::min(hi, std::max(lo, v));
}

std::size_t free_count(const genome::real::Real& r) { return r.free_genes().size(); }

// The slope at the center of the parabola through the three points, in the order its
// formula is written.
double parabola_slope(double f0, double f1, double f2, double d1, double d2) {
    // With d1 = h and d2 = -h the two terms reduce to (f1 - f2) / (2h). The weight of f0 is then 0
    // and its term is skipped, which also keeps an infinite f0 from adding 0 * inf = NaN.
    double g = f1 * (d2 / ((d2 - d1) * d1)) - f2 * (d1 / ((d2 - d1) * d2));
    if (d1 + d2 != 0.0) g = g - ((d1 + d2) / (d2 * d1)) * f0;
    return g;
}

// The same slope where the offsets' products fall below the normal doubles (a gene
// narrower than about 1e-154): there they keep few digits or none, and the terms, each
// of the order f / d, no longer cancel, giving a slope of 1e159 or NaN where f is flat.
// Offsets scaled to about 1 keep them, and the slope is divided by the scale after.
double narrow_parabola_slope(double f0, double f1, double f2, double d1, double d2) {
    constexpr double least = std::numeric_limits<double>::min();
    if (std::fabs((d2 - d1) * d1) >= least && std::fabs((d2 - d1) * d2) >= least &&
        std::fabs(d2 * d1) >= least) {
        return parabola_slope(f0, f1, f2, d1, d2);
    }
    // For offsets 1e-160 and 2e-160 the products are near 1e-320; divided by the scale 2e-160 the
    // offsets become 0.5 and 1.
    const double scale = std::max(std::fabs(d1), std::fabs(d2));
    return parabola_slope(f0, f1, f2, d1 / scale, d2 / scale) / scale;
}

// (f1 - f0) / d where the difference overflows though the values are finite and
// the quotient need not be (values of opposite signs near the largest doubles): the
// halves' difference, exact, keeps it.
double difference_quotient(double f1, double f0, double d) {
    const double g = (f1 - f0) / d;
    // For f1 = 1.5e308, f0 = -1.5e308 and d = 4 the plain difference is inf, while the halves give
    // 1.5e308 / 4 * 2 = 7.5e307. A quotient that is not finite because a value is not is returned
    // as it is.
    if (std::isfinite(g) || !std::isfinite(f1) || !std::isfinite(f0)) return g;
    return ((f1 * 0.5 - f0 * 0.5) / d) * 2.0;
}

// The same slope where the terms, each of the order f / d, overflow though the values
// are finite (scores near 1e300 and more): inf - inf gave NaN, or a term's inf stood for
// a finite slope. The values scaled by a power of two (exactly) keep the terms finite,
// and the slope is scaled back after, inf only where the slope itself is.
double large_parabola_slope(double f0, double f1, double f2, double d1, double d2) {
    const double g = narrow_parabola_slope(f0, f1, f2, d1, d2);
    if (std::isfinite(g) || !std::isfinite(f0) || !std::isfinite(f1) || !std::isfinite(f2)) {
        return g;
    }
    // Not all 0: their slope, 0, is finite.
    const double largest = std::max({std::fabs(f0), std::fabs(f1), std::fabs(f2)});
    // Scaling by 2^-e brings the largest magnitude into [1, 2); for 1e300, e is 996.
    const int e = std::ilogb(largest);
    return std::ldexp(narrow_parabola_slope(std::ldexp(f0, -e), std::ldexp(f1, -e),
                                            std::ldexp(f2, -e), d1, d2),
                      e);
}

}  // namespace

Status check_step(double step) {
    // A NaN step fails the first comparison and is refused too.
    if (step > 0.0 && std::isfinite(step)) return {};
    return fail(error::invalid_setting(
        SETTING, text::fill("a finite-difference step must be finite and above 0, got {}",
                            text::plain(step))));
}

Result<Gradients> Gradients::resolve(const engine::Provided& provided,
                                     const genome::real::Real& representation) const {
    return std::visit(
        overloaded{
            [&](const source::Auto&) -> Result<Gradients> {
                // A supplied gradient wins over differences however few free genes there are.
                if (provided.gradient) return Gradients(source::Supplied{});
                const std::size_t n = free_count(representation);
                // The limit is inclusive: 10000 free genes give Forward, 10001 the error. The step
                // stays unset, so Stencil::make fills in FORWARD_STEP.
                if (n <= AUTO_LIMIT) return Gradients(source::Forward{});
                return fail(error::invalid_setting(
                    SETTING,
                    text::fill("the fitness function supplies no gradient, and forward differences "
                               "would cost {} evaluations per gradient, above the {} of "
                               "`Gradients::Auto`: supply the gradient (`Differentiable`, or "
                               "`FitnessFunction::provides` and `evaluate_with`), or ask for "
                               "finite differences explicitly (`Gradients::Forward` or "
                               "`Gradients::Central`)",
                               n, AUTO_LIMIT)));
            },
            [&](const source::Supplied&) -> Result<Gradients> {
                if (provided.gradient) return Gradients(source::Supplied{});
                return fail(error::invalid_setting(
                    SETTING,
                    "`Gradients::Supplied`, but the fitness function provides no gradient: supply "
                    "it (`Differentiable`, or `FitnessFunction::provides` and `evaluate_with`), or "
                    "use `Gradients::Auto` or finite differences"));
            },
            [&](const auto& d) -> Result<Gradients> {
                // Forward and Central both land in this generic lambda and come back unchanged,
                // whatever the fitness function provides and however many genes are free.
                if (d.step) {
                    if (auto s = check_step(*d.step); !s) return fail(std::move(s.error()));
                }
                return *this;
            }},
        static_cast<const variant&>(*this));
}

std::string Gradients::debug() const {
    switch (index()) {
        case 0:
            return "Auto";
        case 1:
            return "Supplied";
        case 2:
            return text::fill("Forward { step: {} }", optional_step(std::get<2>(*this).step));
        default:
            return text::fill("Central { step: {} }", optional_step(std::get<3>(*this).step));
    }
}

std::string_view Gradients::name() const {
    // In the order of the variant's alternatives, as are the cases of debug; reordering the
    // variant means changing both.
    constexpr std::string_view NAMES[] = {"auto", "supplied", "forward", "central"};
    return NAMES[index()];
}

bool Gradients::same_as(const Gradients& other) const {
    if (index() != other.index()) return false;
    auto step_of = [](const Gradients& g) -> std::optional<double> {
        if (const auto* f = std::get_if<source::Forward>(&g)) return f->step;
        if (const auto* c = std::get_if<source::Central>(&g)) return c->step;
        return std::nullopt;
    };
    // An absent step differs from an explicit one even when that one equals the default: Forward
    // without a step and Forward with FORWARD_STEP are not the same here, though they make equal
    // stencils.
    const auto a = step_of(*this);
    const auto b = step_of(other);
    if (a.has_value() != b.has_value()) return false;
    return !a || *a == *b;
}

Result<Stencil> Stencil::make(const genome::real::Real& representation,
                              const Gradients& gradients) {
    Stencil s;
    if (const auto* f = std::get_if<source::Forward>(&gradients)) {
        s.central_ = false;
        s.step_ = f->step.value_or(FORWARD_STEP);
        // Checked here as well as in resolve, since make also accepts Gradients that never went
        // through resolve.
        if (f->step) {
            if (auto ok = check_step(*f->step); !ok) return fail(std::move(ok.error()));
        }
    } else if (const auto* c = std::get_if<source::Central>(&gradients)) {
        s.central_ = true;
        s.step_ = c->step.value_or(CENTRAL_STEP);
        if (c->step) {
            if (auto ok = check_step(*c->step); !ok) return fail(std::move(ok.error()));
        }
    } else {
        return fail(error::invalid_setting(
            SETTING, text::fill("a stencil needs finite differences, `Gradients::Forward` or "
                                "`Gradients::Central`, got {}",
                                gradients.debug())));
    }
    s.bounds_.reserve(representation.len());
    for (const auto& r : representation.bounds()) s.bounds_.emplace_back(r.lo, r.hi);
    s.free_ = representation.free_genes();
    // Placeholders, one pair per free gene. The center stays empty until set_center, and
    // write_point and gradient refuse to work while it is.
    s.points_.assign(s.free_.size(), {0.0, 0.0});
    s.offsets_.assign(s.free_.size(), {0.0, 0.0});
    return s;
}

Status Stencil::set_center(std::span<const double> center) {
    if (center.size() != bounds_.size()) {
        return fail(error::invalid_genome(text::fill(
            "the stencil is for {} genes, the center has {}", bounds_.size(), center.size())));
    }
    // The only failure is behind us, so from here on the old center and points can be overwritten.
    center_.assign(center.begin(), center.end());
    for (std::size_t j = 0; j < free_.size(); ++j) {
        const std::size_t i = free_[j];
        const double x = center_[i];
        const auto [lo, hi] = bounds_[i];
        const double ax = std::fabs(x);
        // The step is relative above magnitude 1 and absolute below: with a step of 1e-6, x = 500
        // gives h = 5e-4 and x = 0.001 gives h = 1e-6. A NaN gene gets the factor 1, because
        // std::max(ax, 1.0) would return the NaN.
        const double h = step_ * (ax != ax ? 1.0 : std::max(ax, 1.0));
        // A center outside its bounds has no room on that side rather than a negative one.
        const double up = std::max(hi - x, 0.0);
        const double down = std::max(x - lo, 0.0);
        if (!central_) {
            double d = 0.0;
            // Upward if a full step fits, else downward, else as far as the roomier side goes,
            // which puts the point on that bound.
            if (up >= h) {
                d = h;
            } else if (down >= h) {
                d = -h;
            } else if (up >= down) {
                d = up;
            } else {
                d = -down;
            }
            const double p = clamp(x + displacement(x, d), lo, hi);
            points_[j] = {p, p};
            // The offset is taken from the stored point, not from d, so that gradient divides by
            // the distance really evaluated after rounding and clamping. Both halves of the pair
            // are equal because a forward stencil has one point per gene.
            offsets_[j] = {p - x, p - x};
            continue;
        }
        double d1 = 0.0;
        double d2 = 0.0;
        if (up >= h && down >= h) {
            d1 = h;
            d2 = -h;
        } else {
            // Too close to a bound for a symmetric pair, so both points go to the roomier side,
            // the second twice as far. For bounds 0 to 10, x = 10 and a step of 0.1, h is 1 and
            // the points are 9 and 8. Halving the room keeps the second point inside.
            const bool upward = up >= down;
            const double s = upward ? 1.0 : -1.0;
            const double room = upward ? up : down;
            const double hh = std::min(h, room / 2.0);
            d1 = s * hh;
            d2 = 2.0 * s * hh;
        }
        const double p1 = clamp(x + displacement(x, d1), lo, hi);
        const double p2 = clamp(x + displacement(x, d2), lo, hi);
        points_[j] = {p1, p2};
        offsets_[j] = {p1 - x, p2 - x};
    }
    return {};
}

Status Stencil::write_point(std::size_t k, std::span<double> out) const {
    const std::size_t count = point_count();
    if (k >= count || center_.empty()) {
        return fail(
            error::invalid_genome(text::fill("no point {} of a stencil with {} points{}", k, count,
                                             center_.empty() ? " and no center" : "")));
    }
    if (out.size() != center_.size()) {
        return fail(error::invalid_genome(
            text::fill("a point of the stencil has {} genes, got {}", center_.size(), out.size())));
    }
    // Only one gene differs from the center, so each value isolates the effect of that gene.
    std::copy(center_.begin(), center_.end(), out.begin());
    if (central_) {
        // Points 2j and 2j + 1 belong to the free gene at position j: k = 5 is the second point of
        // free_[2]. The method gradient reads the values back in this layout.
        const auto& p = points_[k / 2];
        out[free_[k / 2]] = k % 2 == 0 ? p.first : p.second;
    } else {
        out[free_[k]] = points_[k].first;
    }
    return {};
}

Status Stencil::gradient(std::span<const double> values, double center_value,
                         std::span<double> out) const {
    if (values.size() != point_count()) {
        return fail(Error(error::FitnessCount{point_count(), values.size()}));
    }
    if (out.size() != bounds_.size() || center_.empty()) {
        return fail(error::invalid_genome(
            text::fill("the gradient needs a value per gene, {}, got {}{}", bounds_.size(),
                       out.size(), center_.empty() ? ", and the stencil has no center" : "")));
    }
    // Clears the entries of the fixed genes, which the loop below never reaches.
    std::fill(out.begin(), out.end(), 0.0);
    const double f0 = center_value;
    for (std::size_t j = 0; j < free_.size(); ++j) {
        const auto [d1, d2] = offsets_[j];
        if (!central_) {
            out[free_[j]] = difference_quotient(values[j], f0, d1);
            continue;
        }
        const double f1 = values[2 * j];
        const double f2 = values[2 * j + 1];
        // When the room is about one ulp, both points can round to the same double. The parabola
        // would divide by d2 - d1 = 0, so the slope comes from the first point alone.
        if (d1 == d2) {
            out[free_[j]] = difference_quotient(f1, f0, d1);
            continue;
        }
        out[free_[j]] = large_parabola_slope(f0, f1, f2, d1, d2);
    }
    return {};
}

bool Stencil::fits(const genome::real::Real& representation) const {
    const auto& b = representation.bounds();
    if (bounds_.size() != b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Comparing bits instead of values lets a NaN bound match itself and tells -0.0 from 0.0.
        if (std::bit_cast<std::uint64_t>(bounds_[i].first) !=
                std::bit_cast<std::uint64_t>(b[i].lo) ||
            std::bit_cast<std::uint64_t>(bounds_[i].second) !=
                std::bit_cast<std::uint64_t>(b[i].hi)) {
            return false;
        }
    }
    if (free_ != representation.free_genes()) return false;
    if (!(step_ > 0.0 && std::isfinite(step_))) return false;
    // An empty center is accepted: it is the state between make and set_center.
    if (!center_.empty() && center_.size() != b.size()) return false;
    return points_.size() == free_.size() && offsets_.size() == free_.size();
}

}  // namespace brenvald::gradient
