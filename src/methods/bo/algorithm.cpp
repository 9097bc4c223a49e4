/*
 * Bayesian optimization over a box of reals or a lattice of integers: the first ask hands out a
 * design of initial points, and later ones fit Gaussian processes to the results and pick points
 * where an acquisition function is large. BoBuilder::build checks the settings and makes the
 * design; after that, ask and tell_evaluations take turns, with asked_ marking whose turn it is.
 * model_based_ask joins the parts: fit makes a Surrogate, Search::value scores unit points on it,
 * maximize or maximize_lattice searches, and random_point steps in when they give nothing. Points
 * are compared in canonical form, so genomes the model can't tell apart count as one. The random
 * streams derive from the seed and from numbers such as the use, the iteration and the slot, which
 * keeps the draws independent of thread order.
 */
#include "methods/bo/algorithm.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "algorithm/builder.hpp"
#include "math.hpp"
#include "methods/lbfgsb/algorithm.hpp"
#include "operator/operator.hpp"
#include "parallel.hpp"
#include "rng.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"
#include "total_order.hpp"

namespace brenvald::algorithm::bo {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// The least variance a deviation is taken from: a smaller prediction counts as 1e-12, so the
// deviation is at least 1e-6 and can be divided by. Where the floor applies, the gradients drop
// the variance's term, as the deviation no longer moves with it.
constexpr double FLOOR = 1e-12;
// -1/sqrt(2), with the sign folded in: erfc(HALF_SQRT * z) is then 2 Φ(z), the lower tail of the
// normal distribution.
constexpr double HALF_SQRT = -0.7071067811865476;
constexpr double INV_SQRT_2PI = 0.3989422804014327;
// sqrt(π/2), which turns scaled_tail(z) into the ratio Φ(z) / φ(z).
constexpr double SQRT_HALF_PI = 1.2533141373155003;
constexpr double LN_SQRT_HALF_PI = 0.22579135264472744;
constexpr double NEG_LN_SQRT_2PI = -0.9189385332046728;
// The switching point in log_h: at t = -ln 2, exp(t) and 1 - exp(t) are both one half.
constexpr double NEG_LN_2 = -0.6931471805599453;

double density(double z) { return math::exp(-0.5 * z * z) * INV_SQRT_2PI; }
// Equals 2 Φ(z) exp(z²/2). Far below 0 it shrinks only like 1/|z|, where Φ(z) itself would
// underflow to 0.
double scaled_tail(double z) { return math::erfcx(HALF_SQRT * z); }

// The stream of a use, an iteration and (beyond the first) a slot.
rng::StreamRng stream(std::uint64_t seed, std::uint64_t use, std::uint64_t iteration,
                      std::optional<std::uint64_t> slot) {
    // Each number is a derivation of its own, so what one use draws doesn't shift another's. Use 1
    // seeds the objective's fit, 2 the search and 3 the random points; the design (0) and the
    // constraint fits (4) derive theirs directly. Slot 0 gives the same stream as no slot.
    rng::StreamRng s = rng::StreamRng::seed_from_u64(seed).derive(use).derive(iteration);
    if (slot && *slot != 0) s = s.derive(*slot);
    return s;
}

// Zero gets its own message here, before op::check_size applies its test; both errors carry the
// setting's name.
Status size_check(std::string_view setting, std::uint64_t n) {
    if (n == 0) return fail(error::invalid_setting(setting, "must be at least 1, got 0"));
    if (auto s = op::check_size(setting, n); !s) return fail(std::move(s.error()));
    return {};
}

// NaN scores rank as -inf.
std::uint64_t score_key(double x) { return total_key(std::isnan(x) ? -INF : x); }

}  // namespace

// ln Φ(z) and its derivative φ(z) / Φ(z). Above -1, Φ is large enough for a direct logarithm: at z
// = 0, p is 0.5, which gives -0.693 and 0.3989 / 0.5 = 0.798.
std::pair<double, double> log_phi(double z) {
    if (z > -1.0) {
        const double p = 0.5 * math::erfc(HALF_SQRT * z);
        return {math::ln(p), density(z) / p};
    }
    // Lower down, Φ(z) = 0.5 e exp(-z²/2). Its logarithm splits into a sum that doesn't underflow,
    // and in φ / Φ the exponentials cancel, leaving 1 / (e sqrt(π/2)).
    const double e = scaled_tail(z);
    return {math::ln(0.5 * e) - 0.5 * z * z, 1.0 / (e * SQRT_HALF_PI)};
}

// ln h(z) for h(z) = z Φ(z) + φ(z), the expected improvement measured in deviations, and r = Φ(z)
// / h(z), which is the derivative of ln h because h' = Φ. At z = 0, h is 0.3989, so the pair is
// -0.919 and 0.5 / 0.3989 = 1.253.
std::pair<double, double> log_h(double z) {
    if (z > -1.0) {
        const double e = math::erfc(HALF_SQRT * z);
        const double r = (0.5 * e) / (z * (0.5 * e) + density(z));
        return {math::ln(0.5 * e * z + density(z)), r};
    }
    // From -1 down the two terms of h cancel more and more, so h is written as φ(z) (1 - exp(t))
    // with exp(t) = |z| Φ(z) / φ(z). exp_m1 then gives the small difference directly, where a
    // subtraction would lose its digits.
    double r = 0.0;
    if (z > -64.0) {
        const double c = scaled_tail(z);
        const double t = math::ln(c * (-z)) + LN_SQRT_HALF_PI;
        r = c * (-SQRT_HALF_PI) / math::exp_m1(t);
    } else {
        // From -64 down a series in 1/z² replaces the quotient, whose divisor nears 0. At z =
        // -100, u is 1e-4 and r is about 100 (1 + 0.0002) = 100.02.
        const double u = 1.0 / (z * z);
        r = (((42.0 * u - 6.0) * u + 2.0) * u + 1.0) * (-z);
    }
    // This is ln φ(z); what is left to add is ln(1 - exp(t)).
    const double base = -0.5 * z * z + NEG_LN_SQRT_2PI;
    if (z > -67108864.0) {
        const double t = math::ln(scaled_tail(z) * (-z)) + LN_SQRT_HALF_PI;
        // Two forms of ln(1 - exp(t)). For t near 0 exp_m1 keeps the small difference exact; for t
        // at or below -ln 2, exp(t) is at most one half and ln_1p loses nothing.
        const double l = t > NEG_LN_2 ? math::ln(-math::exp_m1(t)) : math::ln_1p(-math::exp(t));
        return {base + l, r};
    }
    // For |z| of 2^26 or more, 1/z² is at most 2^-52 and t would drown in rounding. There 1 -
    // exp(t) is 1/z² to double precision, and its logarithm is -2 ln|z|.
    return {base - 2.0 * math::ln(-z), r};
}

namespace {

// Σ ln Φ over the constraint models at u, and its gradient when wanted.
double feasibility_term(const Surrogate& s, std::span<const double> u,
                        std::optional<std::span<double>> gradient) {
    // Models and thresholds pair up by position, and a model or threshold without a partner takes
    // no part. With no pairs the sum is 0, which stands for a probability of 1.
    const std::size_t k_count = std::min(s.constraints.size(), s.thresholds.size());
    const std::size_t d = u.size();
    // Cleared first, because the loop below adds one constraint's share after another.
    if (gradient) std::fill(gradient->begin(), gradient->end(), 0.0);
    std::vector<double> dm(gradient ? d : 0);
    std::vector<double> dv(gradient ? d : 0);
    double sum = 0.0;
    for (std::size_t k = 0; k < k_count; ++k) {
        std::optional<std::pair<std::span<double>, std::span<double>>> g;
        if (gradient) g.emplace(dm, dv);
        const auto [mu, v] = s.constraints[k].predict_unit(u, g);
        const double sk = std::sqrt(std::max(v, FLOOR));
        // The threshold is the raw value 0 in the model's units (set in fit), so Φ(z) is the
        // probability that the constraint's value is at most 0. A threshold of 0.5, a mean of -0.5
        // and a variance of 0.25 give z = 1 / 0.5 = 2, hence 0.977.
        const double z = (s.thresholds[k] - mu) / sk;
        const auto [lp, h] = log_phi(z);
        sum = sum + lp;
        if (gradient) {
            for (std::size_t i = 0; i < d; ++i) {
                // h is the derivative of ln Φ by z. The mean moves z by -1 / sk; the variance
                // moves sk by dv / (2 sk) and with it z by -z / sk, but not at the floor, where sk
                // is constant.
                double term = dm[i] * (-h / sk);
                if (!(v < FLOOR)) term = term + (dv[i] / (2.0 * sk)) * (-z * h / sk);
                (*gradient)[i] += term;
            }
        }
    }
    return sum;
}

}  // namespace

// The score of unit point u, larger being better, and its gradient when asked for. The models'
// values are in standardized units with smaller objectives better, so the incumbent is the lowest
// feasible value. The objective's score and the constraints' log probability are worked out apart
// and joined at the end.
double Search::value(std::span<const double> u, std::optional<std::span<double>> gradient) const {
    const std::size_t d = u.size();
    const Surrogate& s = *surrogate;
    double a = 0.0;
    std::vector<double> ga(gradient ? d : 0, 0.0);
    // With no feasible result yet there is nothing to improve on. The objective's part is skipped,
    // and the score is the log probability of feasibility alone, which leads the search to points
    // that meet the constraints.
    if (s.incumbent) {
        const double b = *s.incumbent;
        std::vector<double> dm(gradient ? d : 0);
        std::vector<double> dv(gradient ? d : 0);
        std::optional<std::pair<std::span<double>, std::span<double>>> g;
        if (gradient) g.emplace(dm, dv);
        const auto [mu, v] = s.objective.predict_unit(u, g);
        const double sd = std::sqrt(std::max(v, FLOOR));
        // Every acquisition leaves its derivative by the deviation in c_sigma and by the mean in
        // c_mu, so one loop below can apply the chain rule for all of them.
        double c_sigma = 0.0;
        double c_mu = 0.0;
        std::visit(
            [&]<class T>(const T& acq) {
                if constexpr (std::is_same_v<T, ExpectedImprovement>) {
                    // The expected improvement sd (z Φ + φ). The terms that run through z cancel
                    // in its derivatives, leaving φ by the deviation and -Φ by the mean. For mu =
                    // b and sd = 1 the value is 0.3989.
                    const double z = (b - mu) / sd;
                    const double phi = 0.5 * math::erfc(HALF_SQRT * z);
                    const double pdf = density(z);
                    a = sd * (z * phi + pdf);
                    // Rounding in the far tail can end just below 0, and a NaN would spread into
                    // the product with the probability; both become 0.
                    a = std::isnan(a) ? 0.0 : std::max(a, 0.0);
                    c_sigma = pdf;
                    c_mu = -phi;
                } else if constexpr (std::is_same_v<T, LogExpectedImprovement>) {
                    // The logarithm still has a slope where the plain expected improvement
                    // underflows to 0 and gives a gradient search nothing to follow. By the
                    // deviation, ln(sd) gives 1 / sd and z gives -z r / sd, which add up to
                    // c_sigma.
                    const double z = (b - mu) / sd;
                    const auto [lh, r] = log_h(z);
                    a = math::ln(sd) + lh;
                    c_sigma = (1.0 - z * r) / sd;
                    c_mu = -r / sd;
                } else if constexpr (std::is_same_v<T, ProbabilityOfImprovement>) {
                    // xi is in the units of the values the model was fitted to (logarithms under
                    // Output::Log); dividing by the scale brings it to the model's units, where b
                    // and mu are.
                    const double z = (b - mu - acq.xi / scale) / sd;
                    const auto [lp, h] = log_phi(z);
                    a = lp;
                    c_sigma = -z * h / sd;
                    c_mu = -h / sd;
                } else {
                    // A lower confidence bound with its sign turned, because the model's values
                    // are minimized. With beta = 4, mu = 1 and sd = 0.5 the score is 2 · 0.5 - 1 =
                    // 0. The incumbent's value plays no part in it.
                    const double root = std::sqrt(acq.beta);
                    a = sd * root - mu;
                    c_sigma = root;
                    c_mu = -1.0;
                }
            },
            acquisition);
        if (gradient) {
            for (std::size_t i = 0; i < d; ++i) {
                double term = dm[i] * c_mu;
                if (!(v < FLOOR)) term = term + (dv[i] / (2.0 * sd)) * c_sigma;
                ga[i] = term;
            }
        }
    }
    std::vector<double> gs(gradient ? d : 0, 0.0);
    std::optional<std::span<double>> gs_view;
    if (gradient) gs_view = std::span<double>(gs);
    const double sum = feasibility_term(s, u, gs_view);
    double value = 0.0;
    if (!s.incumbent) {
        value = sum;
        if (gradient) std::copy(gs.begin(), gs.end(), gradient->begin());
    } else if (std::holds_alternative<ExpectedImprovement>(acquisition)) {
        // The plain expected improvement isn't a logarithm, so it is multiplied by the probability
        // itself. The product rule gives ga w + a w gs, and a w is already in value. Without
        // constraints w is exp(0) = 1.
        const double w = math::exp(sum);
        value = a * w;
        if (gradient) {
            for (std::size_t i = 0; i < d; ++i) (*gradient)[i] = ga[i] * w + gs[i] * value;
        }
    } else {
        // The logarithmic acquisitions take the log probability as a summand. The confidence bound
        // isn't a logarithm, but set_acquisition and prepare refuse it together with constraints,
        // and without them the sum is 0.
        value = a + sum;
        if (gradient) {
            for (std::size_t i = 0; i < d; ++i) (*gradient)[i] = ga[i] + gs[i];
        }
    }
    return value;
}

// The amount added to every gap above the smallest value m before the logarithm, so that the
// smallest value has a finite one too. It is the sorted gap at index size / 4: the gaps 0, 1, 3,
// 8, 20 give index 5 / 4 = 1 and an offset of 1.
double log_offset(std::span<const std::optional<double>> values, double m) {
    std::vector<double> gaps;
    for (const auto& v : values) {
        if (v) gaps.push_back(*v - m);
    }
    std::stable_sort(gaps.begin(), gaps.end(), total_less);
    if (gaps.empty()) return 1.0;
    const double q = gaps.size() > 1 ? gaps[gaps.size() / 4] : gaps.front();
    if (q > 0.0) return q;
    // Repeats of the smallest value can reach past the quarter. The gaps 0, 0, 0, 0, 5 have 0 at
    // index 1, so the first positive gap, 5, is taken; with an offset of 0 their logarithm would
    // be -inf. If no gap is positive the offset is 1.
    for (double g : gaps) {
        if (g > 0.0) return g;
    }
    return 1.0;
}

// The values a model is fitted to, one per input and in the same order. A missing or NaN entry
// takes the largest transformed value, so a failed evaluation counts as the worst seen and its
// point still teaches the model. With log, the values 3, missing, 5 have the offset 2 and give ln
// 2, ln 4, ln 4.
std::optional<std::vector<double>> transform(std::span<const std::optional<double>> values,
                                             bool log) {
    double m = INF;
    for (const auto& v : values) {
        if (v && !std::isnan(*v) && *v < m) m = *v;
    }
    // Nothing to fit when no value is a number below +infinity.
    if (!(m < INF)) return std::nullopt;
    const double offset = log ? log_offset(values, m) : 0.0;
    std::vector<double> out;
    out.reserve(values.size());
    double largest = -INF;
    for (const auto& v : values) {
        double x = NaN;
        if (v) x = log ? math::ln(*v - m + offset) : *v;
        if (!std::isnan(x) && x > largest) largest = x;
        out.push_back(x);
    }
    // A second pass, as the largest value is known only after the first.
    for (double& x : out) {
        if (std::isnan(x)) x = largest;
    }
    return out;
}

Status check_batch(std::uint64_t batch) { return size_check("batch", batch); }

// xi and beta are the only numbers to check here; beta must not be negative because Search::value
// takes its square root. The other acquisitions pass as they are.
Status check_acquisition(const Acquisition& a) {
    auto check = [](std::string_view name, double x) -> Status {
        if (std::isfinite(x) && x >= 0.0) return {};
        return fail(error::invalid_setting(
            "acquisition",
            text::fill("{} must be finite and at least 0, got {}", name, text::plain(x))));
    };
    if (const auto* p = std::get_if<ProbabilityOfImprovement>(&a)) return check("xi", p->xi);
    if (const auto* u = std::get_if<UpperConfidenceBound>(&a)) return check("beta", u->beta);
    return {};
}

namespace {

// Both set_acquisition and prepare use this message, as either the acquisition or the number of
// constraints may be settled last.
std::string ucb_with_constraints(std::uint64_t c) {
    return text::fill(
        "the fitness function gives {} constraints, and Bayesian optimization with constraints "
        "weighs the expected improvement (or its logarithm, or the probability of improvement) by "
        "the probability of feasibility: the upper confidence bound can't be weighed so",
        c);
}

using genome::integer::Integer;
using genome::integer::Integers;
using u128 = unsigned __int128;

// Chooses between the two kinds of space at compile time: Bo is built for Real and for Integer,
// and each branch may use members that only its own representation has.
template <class R>
constexpr bool INTEGER = std::is_same_v<R, Integer>;

std::vector<double> genes_of(const Reals& g) { return g.genes; }
// Integers beyond 2^53 in size can round to a neighbouring double here, so two such genomes may
// look the same to the model.
std::vector<double> genes_of(const Integers& g) {
    return std::vector<double>(g.genes.begin(), g.genes.end());
}

model::gp::Scaling scaling_of(const Real& space) {
    return model::gp::Scaling::from_bounds(space.bounds());
}
// The bounds become doubles, so the two ends of a narrow range near 2^63 can fall on one value.
// build reports that case when it leaves no gene for the model.
model::gp::Scaling scaling_of(const Integer& space) {
    std::vector<genome::real::Range> bounds;
    bounds.reserve(space.len());
    for (const auto& r : space.bounds()) {
        bounds.push_back({static_cast<double>(r.lo), static_cast<double>(r.hi)});
    }
    return model::gp::Scaling::from_bounds(bounds);
}

// Rounded half away from zero, saturated (NaN to 0) and clamped.
std::int64_t snap(double x, genome::integer::Range r) {
    // Range tests come before the cast, which is undefined for NaN and for values outside int64.
    // 2^63 is one more than the largest int64, hence >=, while -2^63 is itself an int64, hence a
    // strict <. In the range 0..=2, 2.5 rounds to 3 and is clamped to 2.
    std::int64_t v = 0;
    const double y = std::round(x);
    if (std::isnan(y)) {
        v = 0;
    } else if (y >= 0x1p63) {
        v = std::numeric_limits<std::int64_t>::max();
    } else if (y < -0x1p63) {
        v = std::numeric_limits<std::int64_t>::min();
    } else {
        v = static_cast<std::int64_t>(y);
    }
    return std::clamp(v, r.lo, r.hi);
}

// The number of values of a gene, 2^64 for the full range.
u128 values_of(genome::integer::Range r) {
    // The difference is taken unsigned, where it can't overflow: the full int64 range gives 2^64 -
    // 1, and -1..=1 gives 2. The 1 is added in 128 bits so that 2^64 fits.
    return u128{static_cast<std::uint64_t>(r.hi) - static_cast<std::uint64_t>(r.lo)} + 1;
}

// The lattice's points in lattice order, from the first; `visit` returns
// true to stop.
template <class F>
void walk(const Integer& space, F&& visit) {
    // Counts like an odometer with the last gene turning fastest: 0..=1 by 0..=2 is visited as 00,
    // 01, 02, 10, 11, 12.
    const auto& bounds = space.bounds();
    Integers g;
    for (const auto& r : bounds) g.genes.push_back(r.lo);
    for (;;) {
        if (visit(g)) return;
        // Looks from the back for a gene below its upper bound. That gene goes up by one and those
        // after it return to their lower bounds; when none is found, the last point has been
        // visited.
        std::size_t k = bounds.size();
        while (k > 0 && g.genes[k - 1] == bounds[k - 1].hi) --k;
        if (k == 0) return;
        for (std::size_t i = k; i < bounds.size(); ++i) g.genes[i] = bounds[i].lo;
        ++g.genes[k - 1];
    }
}

}  // namespace

// The product of the genes' counts, held at 2^128 - 1 when it would overflow. The test divides,
// since the product would already have wrapped: for two full-range genes, 2^64 is more than (2^128
// - 1) / 2^64 = 2^64 - 1, so the limit is returned.
u128 lattice_size(const Integer& space) {
    u128 n = 1;
    const u128 most = ~u128{0};
    for (const auto& r : space.bounds()) {
        const u128 w = values_of(r);
        n = n > most / w ? most : n * w;
    }
    return n;
}

// Turns unit coordinates into the nearest lattice point. Coordinate j belongs to gene active[j]; a
// gene the scaling leaves out has no coordinate and stays at its lower bound.
Integers lattice_point(const Integer& space, const model::gp::Scaling& scaling,
                       std::span<const double> unit) {
    const auto& bounds = space.bounds();
    Integers g;
    for (const auto& r : bounds) g.genes.push_back(r.lo);
    for (std::size_t j = 0; j < scaling.active.size(); ++j) {
        const std::size_t k = scaling.active[j];
        g.genes[k] = snap(scaling.gene_at(j, unit[j]), bounds[k]);
    }
    return g;
}

// A Latin hypercube on the lattice: every gene's range is cut into `count` equal parts, and each
// point takes one part, in an order shuffled anew for each gene. Where a range has fewer values
// than `count` an integer repeats, and whole points can repeat too, so the caller must replace
// those. A cancelled call returns an empty vector.
std::vector<Integers> lattice_design(const Integer& space, std::size_t count, rng::StreamRng& rng,
                                     const std::atomic<bool>* cancel) {
    std::vector<Integers> out(count);
    std::vector<std::size_t> p(count);
    for (const auto& r : space.bounds()) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return {};
        // A fixed gene takes nothing from the stream, so it doesn't change the other genes' draws.
        if (r.hi == r.lo) {
            for (Integers& g : out) g.genes.push_back(r.lo);
            continue;
        }
        // The width in unsigned arithmetic: the full range is 2^64 values.
        const double w = static_cast<double>(static_cast<std::uint64_t>(r.hi) -
                                             static_cast<std::uint64_t>(r.lo)) +
                         1.0;
        std::iota(p.begin(), p.end(), std::size_t{0});
        rng.shuffle(std::span<std::size_t>(p));
        for (std::size_t j = 0; j < count; ++j) {
            const double u = rng.u53();
            // The interval starts half a unit below lo, which gives every integer a cell of width
            // 1, the end ones included. For 0..=3 with count 2, p[j] = 1 and u = 0.2: (1.2 / 2) ·
            // 4 - 0.5 = 1.9, which snaps to 2.
            const double x = ((static_cast<double>(p[j]) + u) / static_cast<double>(count)) * w +
                             (static_cast<double>(r.lo) - 0.5);
            out[j].genes.push_back(snap(x, r));
        }
    }
    return out;
}

// ---- conditions -----------------------------------------------------------------------

namespace {

// Within this, k, k + 0.5 and their differences are all exact floats.
constexpr double WHOLE_LIMIT = 0x1p50;

// The whole numbers k whose cells [k - 0.5, k + 0.5) tile a range, if they do.
std::optional<std::pair<std::int64_t, std::int64_t>> cells_of(genome::real::Range r) {
    // Bounds of -0.5 and 2.5 give a = 0 and b = 2, the cells of 0, 1 and 2; bounds of 0 and 2 give
    // 0.5 and 1.5, which aren't whole, so there are no cells. The negated test also turns NaN
    // bounds away before the casts.
    const double a = r.lo + 0.5;
    const double b = r.hi - 0.5;
    if (!(std::abs(a) <= WHOLE_LIMIT && std::abs(b) <= WHOLE_LIMIT) || a != std::floor(a) ||
        b != std::floor(b) || a > b) {
        return std::nullopt;
    }
    return std::pair(static_cast<std::int64_t>(a), static_cast<std::int64_t>(b));
}

// The cell of a gene of cells: g - floor(g) is exact, and the top cell takes
// the upper bound.
std::int64_t cell_at(double g, genome::real::Range r) {
    // A half goes up, unlike with std::round, so that each cell includes its lower edge: -0.5
    // belongs to 0 and 1.5 to 2. With an upper bound of 2.5 the gene 2.5 would go to 3 and is
    // clamped to 2. The range must have cells (cells_of), or the clamp's ends aren't whole
    // numbers.
    const double f = std::floor(g);
    const double k = g - f >= 0.5 ? f + 1.0 : f;
    return static_cast<std::int64_t>(std::clamp(k, r.lo + 0.5, r.hi - 0.5));
}

// The value that stands for a gene that doesn't count, so that genomes differing only there become
// equal.
double middle(genome::real::Range r) { return r.lo + (r.hi - r.lo) / 2; }

// Refuses conditions that counting and free_point couldn't follow. A gene may depend only on an
// earlier one, which rules out cycles, and only on one whose bounds form cells. A gene may have a
// single condition.
Status check_conditions(const Real& space, std::vector<Condition>& conditions) {
    const auto& bounds = space.bounds();
    const std::size_t n = bounds.size();
    auto refuse = [](std::string reason) {
        return fail(error::invalid_setting("conditions", std::move(reason)));
    };
    std::vector<char> seen(n, 0);
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        const Condition& c = conditions[i];
        if (c.gene >= n) {
            return refuse(text::fill("condition {} names gene {}, and the genome has {} genes", i,
                                     c.gene, n));
        }
        if (c.on >= c.gene) {
            return refuse(
                text::fill("condition {}: gene {} depends on gene {}, which must come before it", i,
                           c.gene, c.on));
        }
        if (seen[c.gene] != 0) return refuse(text::fill("gene {} has two conditions", c.gene));
        seen[c.gene] = 1;
        const auto cells = cells_of(bounds[c.on]);
        if (!cells) {
            return refuse(text::fill(
                "condition {}: gene {} must have bounds k - 0.5 and m + 0.5 for whole numbers k "
                "<= m (a gene of options), got {} and {}",
                i, c.on, text::plain(bounds[c.on].lo), text::plain(bounds[c.on].hi)));
        }
        // The accepted options must be a non-empty run inside the cells: with cells 0 to 2, the
        // range 1 to 2 passes, while 2 to 3 and 2 to 1 are refused.
        if (c.low > c.high || c.low < cells->first || c.high > cells->second) {
            return refuse(text::fill(
                "condition {}: the values {} to {} must be a range within gene {}'s {} to {}", i,
                c.low, c.high, c.on, cells->first, cells->second));
        }
    }
    // counting relies on this order: a gene's condition comes after that of the gene it depends
    // on, so one pass settles whole chains.
    std::ranges::sort(conditions, {}, &Condition::gene);
    return {};
}

// Which genes count at these genes; and which are the genes of cells others
// depend on (`on`).
void counting(const std::vector<Condition>& conditions, std::span<const std::size_t> whole,
              const Real& space, std::span<const double> genes, std::vector<char>& counts,
              std::vector<char>& on) {
    // A gene without a condition counts. One with a condition counts when the gene it depends on
    // counts itself and holds an option from low to high. If gene 1 needs option 1 of gene 0 and
    // gene 2 needs some option of gene 1, then gene 0 at option 0 switches off gene 1 and, through
    // it, gene 2, whatever gene 1 holds.
    const auto& bounds = space.bounds();
    counts.assign(genes.size(), 1);
    on.assign(genes.size(), 0);
    for (const Condition& c : conditions) {
        const std::int64_t k = cell_at(genes[c.on], bounds[c.on]);
        counts[c.gene] = static_cast<char>(counts[c.on] != 0 && c.low <= k && k <= c.high);
        on[c.on] = 1;
    }
    // A whole gene is seen at its cell's number, as a gene of options is.
    for (std::size_t j : whole) on[j] = 1;
}

// Whole genes must have bounds that form cells, because counting and canonical later read their
// cells without a test. They are left sorted for the binary searches in check_option_genes and
// whole_neighbours.
Status check_whole_genes(const Real& space, std::vector<std::size_t>& whole) {
    const auto& bounds = space.bounds();
    auto refuse = [](std::string reason) {
        return fail(error::invalid_setting("whole_genes", std::move(reason)));
    };
    std::vector<char> seen(bounds.size(), 0);
    for (std::size_t j : whole) {
        if (j >= bounds.size()) {
            return refuse(
                text::fill("names gene {}, and the genome has {} genes", j, bounds.size()));
        }
        if (seen[j] != 0) return refuse(text::fill("gene {} is given twice", j));
        seen[j] = 1;
        if (!cells_of(bounds[j])) {
            return refuse(text::fill(
                "gene {} must have bounds k - 0.5 and m + 0.5 for whole numbers k <= m, got {} "
                "and {}",
                j, text::plain(bounds[j].lo), text::plain(bounds[j].hi)));
        }
    }
    std::ranges::sort(whole);
    return {};
}

// Option genes are among the whole genes (sorted by then).
Status check_option_genes(std::span<const std::size_t> whole, std::vector<std::size_t>& options) {
    auto refuse = [](std::string reason) {
        return fail(error::invalid_setting("option_genes", std::move(reason)));
    };
    // Sorting puts repeats side by side, where comparing with the entry before finds them, and
    // whole_neighbours searches this list by bisection.
    std::ranges::sort(options);
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (i > 0 && options[i] == options[i - 1]) {
            return refuse(text::fill("gene {} is given twice", options[i]));
        }
        if (!std::ranges::binary_search(whole, options[i])) {
            return refuse(text::fill("gene {} is not among the whole genes", options[i]));
        }
    }
    return {};
}

}  // namespace

template <class R>
typename R::Genome Bo<R>::canonical(Genome g) const {
    if constexpr (!INTEGER<R>) {
        if (!shaped()) return g;
        const auto& bounds = representation_.bounds();
        std::vector<char> counts;
        std::vector<char> on;
        counting(conditions_, whole_genes_, representation_, g.genes, counts, on);
        for (std::size_t j = 0; j < g.genes.size(); ++j) {
            if (counts[j] == 0) {
                g.genes[j] = middle(bounds[j]);
            } else if (on[j] != 0) {
                g.genes[j] = static_cast<double>(cell_at(g.genes[j], bounds[j]));
            }
        }
    }
    return g;
}

// Finds a canonical point that `taken` turns down by walking the cells in order, for when random
// draws keep hitting points already held. Genes without cells get a random value each time the
// walk passes them. Gives nothing for integers, for a space with no cells to walk, when all the
// combinations tried are taken, or on a cancel.
template <class R>
template <class F>
std::optional<typename R::Genome> Bo<R>::free_point(F&& taken, rng::StreamRng& s) const {
    if constexpr (INTEGER<R>) {
        return std::nullopt;
    } else {
        if (!shaped()) return std::nullopt;
        const auto& bounds = representation_.bounds();
        const std::size_t d = bounds.size();
        // The condition that decides each gene (the last given for it, as `counting`
        // reads them), and the genes seen at their cell's number.
        std::vector<std::ptrdiff_t> ruled(d, -1);
        for (std::size_t i = 0; i < conditions_.size(); ++i) {
            ruled[conditions_[i].gene] = static_cast<std::ptrdiff_t>(i);
        }
        std::vector<char> celled(d, 0);
        for (const Condition& c : conditions_) celled[c.on] = 1;
        for (std::size_t j : whole_genes_) celled[j] = 1;
        Genome g;
        g.genes.assign(d, 0.0);
        std::vector<char> counts(d, 0);
        std::vector<std::int64_t> last(d, 0);
        std::vector<char> stepping(d, 0);
        // Depth first: each leaf is another point, so the leaves visited are at most the
        // points taken and one more.
        std::size_t j = 0;
        bool forward = true;
        for (;;) {
            if (cancelled()) return std::nullopt;
            // All genes are set, so this is a leaf. If its point is taken, the walk turns round at
            // the last gene; a genome without genes has no other point to offer.
            if (forward && j == d) {
                Genome made = canonical(g);
                if (!taken(made)) return made;
                forward = false;
                if (d == 0) return std::nullopt;
                j = d - 1;
                continue;
            }
            // Going down, gene j is decided from earlier genes, which are set by now because a
            // condition only looks back.
            if (forward) {
                bool counted = true;
                if (ruled[j] >= 0) {
                    const Condition& c = conditions_[static_cast<std::size_t>(ruled[j])];
                    const std::int64_t k = cell_at(g.genes[c.on], bounds[c.on]);
                    counted = counts[c.on] != 0 && c.low <= k && k <= c.high;
                }
                counts[j] = static_cast<char>(counted);
                // Only a gene with cells that counts may be stepped later. For one that doesn't
                // count, another value would lead to the same canonical point, and a continuous
                // gene has no last value at which to stop.
                stepping[j] = 0;
                if (!counted) {
                    g.genes[j] = middle(bounds[j]);
                } else if (celled[j] != 0) {
                    const auto cells = cells_of(bounds[j]);
                    if (!cells) return std::nullopt;
                    g.genes[j] = static_cast<double>(cells->first);
                    last[j] = cells->second;
                    stepping[j] = 1;
                } else {
                    g.genes[j] = genome::real::random_in(bounds[j], s);
                }
                ++j;
                continue;
            }
            // Going back, the deepest gene with a cell left moves up by one and the walk goes down
            // again, setting the later genes afresh. Two genes with cells 0 and 1 give 00, 01, 10,
            // 11.
            if (stepping[j] != 0 && static_cast<std::int64_t>(g.genes[j]) < last[j]) {
                g.genes[j] += 1.0;
                ++j;
                forward = true;
                continue;
            }
            // Back at the first gene with no cell left: every branch has been tried.
            if (j == 0) return std::nullopt;
            --j;
        }
    }
}

namespace {

// The unit point the model sees for unit point u, with `fixed` marking the
// coordinates it does not depend on there.
void canonical_unit(const std::vector<Condition>& conditions, std::span<const std::size_t> whole,
                    const Real& space, const model::gp::Scaling& scaling,
                    std::span<const double> u, std::span<double> out, std::vector<char>& fixed) {
    // Does in unit coordinates what canonical does to a genome. `out` starts as a copy of u, and
    // only the coordinates the model sees at another value are replaced.
    std::ranges::copy(u, out.begin());
    fixed.assign(u.size(), 0);
    const Reals g = scaling.to_genome(u);
    const auto& bounds = space.bounds();
    std::vector<char> counts;
    std::vector<char> on;
    counting(conditions, whole, space, g.genes, counts, on);
    for (std::size_t i = 0; i < scaling.dimensions(); ++i) {
        const std::size_t j = scaling.active[i];
        double x = 0.0;
        if (counts[j] == 0) {
            x = middle(bounds[j]);
        } else if (on[j] != 0) {
            x = static_cast<double>(cell_at(g.genes[j], bounds[j]));
        } else {
            // A continuous gene that counts keeps its coordinate from u and stays free for the
            // gradient search.
            continue;
        }
        // With bounds -0.5 and 2.5, a unit value of 0.9 is the gene 2.2, whose cell is 2, and the
        // model sees (2 + 0.5) / 3 = 0.833.
        out[i] = (x - scaling.lows[i]) / scaling.widths[i];
        fixed[i] = 1;
    }
}

}  // namespace

// ---- build ----------------------------------------------------------------------------

template <class R>
Bo<R>::Bo(R representation)
    : representation_(std::move(representation)), scaling_(scaling_of(representation_)) {}

// Checks the settings, returning the first failure, and then settles the seed, makes the design
// and moves everything into a Bo; the builder is used up. One check comes late: whether given
// genomes coincide in canonical form can be told only after the conditions have been checked and
// moved into b.
template <class R>
Result<Bo<R>> BoBuilder<R>::build(const std::atomic<bool>* cancel) && {
    auto cancelled = [cancel] {
        return cancel != nullptr && cancel->load(std::memory_order_relaxed);
    };
    const model::gp::Scaling scaling = scaling_of(representation_);
    const std::uint64_t f = scaling.dimensions();
    if (f == 0) {
        if constexpr (INTEGER<R>) {
            // Genes of several values near 2^63 whose bounds are one double: the model
            // sees them as reals, and there every one of them holds one value.
            const auto& bounds = representation_.bounds();
            for (std::size_t j = 0; j < bounds.size(); ++j) {
                if (bounds[j].hi == bounds[j].lo) continue;
                return fail(error::invalid_setting(
                    "representation",
                    text::fill("Bayesian optimization models the genes as reals, and no gene "
                               "has two values the reals tell apart: gene {} is {}..={}",
                               j, bounds[j].lo, bounds[j].hi)));
            }
        }
        return fail(error::invalid_setting(
            "representation", "Bayesian optimization needs a gene with more than one value"));
    }
    std::uint64_t varying = f;
    if constexpr (!INTEGER<R>) {
        // A gene seen at its whole number holds one value where its range holds one cell
        // (an IntRange of one number, a Choice of one option): no design point for it.
        const auto& bounds = representation_.bounds();
        std::vector<char> single(bounds.size(), 0);
        // Takes a gene off the count once, though several conditions and the whole genes may name
        // it. The lists haven't been checked at this point, hence the test of j against the number
        // of genes.
        auto mark = [&](std::size_t j) {
            if (j >= bounds.size() || single[j] != 0) return;
            const auto cells = cells_of(bounds[j]);
            if (cells && cells->first == cells->second) {
                single[j] = 1;
                --varying;
            }
        };
        for (std::size_t j : whole_genes_) mark(j);
        for (const Condition& c : conditions_) mark(c.on);
    }
    // By default two points for each varying gene and two more: three varying genes make a design
    // of 8.
    std::uint64_t t = initial_points_.value_or(2 * varying + 2);
    // Given points that the design of 2n + 2 held still fit: fewer is no refusal.
    if (!initial_points_) {
        // With three genes of which one holds a single value the default is 6. Seven given genomes
        // raise it to 7, while nine raise it to 8 at most and are refused further down.
        t = std::max(t, std::min<std::uint64_t>(initial_genomes_.size(), 2 * f + 2));
    }
    if (auto s = size_check("initial_points", t); !s) return fail(std::move(s.error()));
    if constexpr (INTEGER<R>) {
        const u128 n = lattice_size(representation_);
        // A number that was set is refused when the lattice has fewer points, whereas the default
        // is cut down to the lattice. n is below t here, so the cast to 64 bits loses nothing.
        if (initial_points_ && n < t) {
            return fail(error::invalid_setting(
                "initial_points", text::fill("at most the {} points of the lattice, got {}",
                                             static_cast<std::uint64_t>(n), t)));
        }
        if (n < t) t = static_cast<std::uint64_t>(n);
    }
    if (t > MOST_INITIAL_POINTS) {
        return fail(error::invalid_setting(
            "initial_points",
            text::fill("must be at most {} (2^16), as every model is fitted to every point, got {}",
                       MOST_INITIAL_POINTS, t)));
    }
    const std::uint64_t k = initial_genomes_.size();
    if (k > t) {
        return fail(error::invalid_setting(
            "initial_genomes", text::fill("at most the initial points, {}, got {}", t, k)));
    }
    // Holds the given genomes to find repeats among them, and later keeps the drawn points apart
    // from them and from each other.
    std::unordered_set<Genome> seen;
    for (std::size_t j = 0; j < initial_genomes_.size(); ++j) {
        const Genome& g = initial_genomes_[j];
        if (auto s = algorithm::check_start(representation_, g); !s) {
            return fail(std::move(s.error()));
        }
        if (!seen.insert(g).second) {
            return fail(error::invalid_setting(
                "initial_genomes", text::fill("genome {} is given twice: {}", j, g.debug())));
        }
    }
    if (auto s = check_acquisition(settings_.acquisition); !s) return fail(std::move(s.error()));
    if (auto s = settings_.noise.validate(); !s) return fail(std::move(s.error()));
    if (auto s = size_check("raw_samples", settings_.raw_samples); !s)
        return fail(std::move(s.error()));
    // The starts are picked from the raw samples in order of score, so there can't be more of them
    // than samples.
    if (settings_.acquisition_starts == 0 || settings_.acquisition_starts > settings_.raw_samples) {
        return fail(error::invalid_setting(
            "acquisition_starts",
            text::fill("must be at least 1 and at most the raw samples, {}, got {}",
                       settings_.raw_samples, settings_.acquisition_starts)));
    }
    if (auto s = size_check("hyperparameter_starts", settings_.hyperparameter_starts); !s) {
        return fail(std::move(s.error()));
    }
    if (auto s = check_batch(settings_.batch); !s) return fail(std::move(s.error()));
    if constexpr (INTEGER<R>) {
        if (!conditions_.empty()) {
            return fail(error::invalid_setting("conditions", "apply to a Real genome only"));
        }
        if (!whole_genes_.empty()) {
            return fail(error::invalid_setting("whole_genes", "apply to a Real genome only"));
        }
        if (whole_steps_) {
            return fail(error::invalid_setting("whole_steps", "applies to a Real genome only"));
        }
        if (!option_genes_.empty()) {
            return fail(error::invalid_setting("option_genes", "apply to a Real genome only"));
        }
    } else {
        if (auto s = check_conditions(representation_, conditions_); !s) {
            return fail(std::move(s.error()));
        }
        if (auto s = check_whole_genes(representation_, whole_genes_); !s) {
            return fail(std::move(s.error()));
        }
        if (auto s = check_option_genes(whole_genes_, option_genes_); !s) {
            return fail(std::move(s.error()));
        }
    }
    // Settled once and kept in the Bo, so even a seed from entropy gives the same streams to all
    // later asks and to a state that is saved and read back.
    const std::uint64_t seed = seed_or_entropy(seed_);

    Bo<R> b(std::move(representation_));
    b.conditions_ = std::move(conditions_);
    b.whole_genes_ = std::move(whole_genes_);
    b.whole_steps_ = whole_steps_;
    b.option_genes_ = std::move(option_genes_);
    if (b.shaped()) {
        // The design's points are canonical: two that differ only where no gene
        // counts are one evaluation, and a given point is asked as the model sees it.
        std::unordered_map<Genome, std::size_t> given;
        for (std::size_t j = 0; j < initial_genomes_.size(); ++j) {
            Genome& g = initial_genomes_[j];
            g = b.canonical(std::move(g));
            // The map keeps the index at which a canonical point first came up, so that the error
            // can name both genomes.
            const auto [at, fresh] = given.emplace(g, j);
            if (!fresh) {
                return fail(error::invalid_setting(
                    "initial_genomes",
                    text::fill("genomes {} and {} are one point once the genes that do not "
                               "count are at their middles and the whole genes at their "
                               "numbers: {}",
                               at->second, j, g.debug())));
            }
        }
        // From here on the drawn points are compared in canonical form, so the set must hold the
        // given ones in that form too.
        seen.clear();
        for (const auto& [g, j] : given) seen.insert(g);
    }
    std::vector<Genome> design = std::move(initial_genomes_);
    if (k < t) {
        // Use number 0 keeps the design's draws apart from the streams of the later asks.
        rng::StreamRng s = rng::StreamRng::seed_from_u64(seed).derive(0);
        std::vector<Genome> points;
        if constexpr (INTEGER<R>) {
            points = lattice_design(b.representation_, t - k, s, cancel);
        } else {
            auto drawn = b.representation_.latin_hypercube(t - k, s, cancel);
            if (!drawn) return fail(std::move(drawn.error()));
            points = std::move(*drawn);
        }
        design.reserve(t);
        bool short_design = false;
        for (Genome& p : points) {
            // A cancel leaves the design short; the check after this block turns that into an
            // error before anything uses it.
            if (cancelled()) break;
            p = b.canonical(std::move(p));
            // A space with too few distinct genomes would redraw for ever.
            std::uint64_t draws = 0;
            // A point held already is replaced by random genomes, and after MAX_DRAWS of these by
            // an orderly search of the space.
            while (seen.contains(p)) {
                if (++draws > MAX_DRAWS) {
                    if constexpr (INTEGER<R>) {
                        // The design never holds more points than the lattice.
                        walk(b.representation_, [&](const Integers& g) {
                            if (seen.contains(g)) return false;
                            p = g;
                            return true;
                        });
                        break;
                    } else {
                        // Draws seldom reach deep options: walk the cells before
                        // taking the space for one of few points.
                        if (auto free = b.free_point(
                                [&](const Genome& g) { return seen.contains(g); }, s)) {
                            p = std::move(*free);
                            break;
                        }
                        if (b.shaped() && !initial_points_) {
                            // Canonical points can be few: the design is those found.
                            short_design = true;
                            break;
                        }
                        // The design can shrink only when its size was the default and the space
                        // has conditions or whole genes; otherwise too few points is an error.
                        return fail(error::invalid_setting(
                            "initial_points",
                            text::fill("the search space has fewer than {} distinct points", t)));
                    }
                }
                p = b.canonical(b.representation_.random_genome(s));
            }
            if (short_design) break;
            seen.insert(p);
            design.push_back(std::move(p));
        }
        // Keeps initial_points_ equal to the size of the design, which consistent() demands of a
        // saved state.
        if (short_design) t = design.size();
    }
    if (cancelled()) return fail(error::invalid_setting("initial_points", "interrupted"));
    b.initial_points_ = t;
    b.settings_ = settings_;
    b.objective_ = objective_;
    b.seed_ = seed;
    b.design_ = std::move(design);
    b.budget_ = budget_;
    return b;
}

// ---- settings ---------------------------------------------------------------------------

template <class R>
Status Bo<R>::set_acquisition(Acquisition a) {
    if (auto s = check_acquisition(a); !s) return s;
    // The number of constraints is unknown until prepare has run; a confidence bound set before
    // that is refused there. A refusal leaves the old acquisition in force.
    if (std::holds_alternative<UpperConfidenceBound>(a) && constraint_count_ &&
        *constraint_count_ > 0) {
        return fail(
            error::invalid_setting("acquisition", ucb_with_constraints(*constraint_count_)));
    }
    settings_.acquisition = a;
    return {};
}

template <class R>
Status Bo<R>::set_batch(std::uint64_t batch) {
    if (auto s = check_batch(batch); !s) return s;
    // Read when the next ask is built; candidates already handed out stay as they are.
    settings_.batch = batch;
    return {};
}

// The coordinates at which the model sees a point given from outside: its canonical form in a real
// space with conditions or whole genes, the nearest lattice point in an integer one. A point of
// the wrong length throws Bug.
template <class R>
std::vector<double> Bo<R>::unit_of(std::span<const double> point) const {
    if (point.size() != representation_.len()) {
        throw Bug(text::fill("a genome of {} genes", representation_.len()));
    }
    std::vector<double> u(scaling_.dimensions());
    if constexpr (!INTEGER<R>) {
        if (shaped()) {
            scaling_.to_unit(
                canonical(Reals(std::vector<double>(point.begin(), point.end()))).genes, u);
            return u;
        }
    }
    scaling_.to_unit(point, u);
    if constexpr (INTEGER<R>) {
        // To the lattice and back, so that a gene given as 2.4 is scored at 2, a value an ask
        // could hand out.
        scaling_.to_unit(genes_of(lattice_point(representation_, scaling_, u)), u);
    }
    return u;
}

// Scores a point on the models left by the last model-based ask, without that batch's made-up
// results, using the acquisition set now. Gives nothing before the first such ask or after one
// whose fit failed.
template <class R>
std::optional<double> Bo<R>::acquisition_at(std::span<const double> point) const {
    if (!surrogate_) return std::nullopt;
    const std::vector<double> u = unit_of(point);
    const Search search{settings_.acquisition, &*surrogate_, surrogate_->objective.value_scale()};
    return search.value(u, std::nullopt);
}

// The sum of logarithms becomes the product of the separate probabilities, which treats the
// constraints as independent. Without constraints it is 1. Like acquisition_at, it needs the
// models of the last ask.
template <class R>
std::optional<double> Bo<R>::probability_of_feasibility_at(std::span<const double> point) const {
    if (!surrogate_) return std::nullopt;
    const std::vector<double> u = unit_of(point);
    return math::exp(feasibility_term(*surrogate_, u, std::nullopt));
}

// ---- prepare, tell, end ----------------------------------------------------------------

template <class R>
Status Bo<R>::prepare(const engine::Provided& provided) {
    const std::uint64_t c = provided.constraints;
    if (c > 0 && std::holds_alternative<UpperConfidenceBound>(settings_.acquisition)) {
        return fail(error::invalid_setting("acquisition", ucb_with_constraints(c)));
    }
    const std::uint64_t k = constraint_count_.value_or(0);
    // constraint_values_ holds k numbers per record in one flat array, so another count can be
    // accepted only while there are no records.
    if (!evaluated_.individuals.empty() && c != k) {
        return fail(error::invalid_setting(
            "fitness",
            text::fill(
                "the fitness function gives {} constraints, and the evaluations so far have {}", c,
                k)));
    }
    constraint_count_ = c;
    // Keeps the parameters learned for the constraints that remain; added entries are empty, and
    // their first fit has no earlier parameters to start from.
    constraint_parameters_.resize(c);
    return {};
}

template <class R>
engine::Wants Bo<R>::wants() const {
    // The total violation isn't enough, as every constraint gets a model of its own. Before
    // prepare has set a count, no values are asked for.
    engine::Wants w;
    w.constraint_values = constraint_count_.value_or(0) > 0;
    return w;
}

// The short form, which passes no constraint values; with constraints, tell_evaluations refuses
// such results.
template <class R>
Status Bo<R>::tell(std::span<const fitness::Fitness> values) {
    engine::extras::Evaluations e;
    e.values = values;
    e.genes = representation_.len();
    return tell_evaluations(e);
}

// Takes the results of the last ask in the order of its candidates. The checks all come before the
// first change, so a refused tell leaves the state as it was and can be made again.
template <class R>
Status Bo<R>::tell_evaluations(const engine::extras::Evaluations& evaluations) {
    const std::size_t n = evaluations.values.size();
    const std::uint64_t c = constraint_count_.value_or(0);
    if (auto s = check_tell(asked_, candidates_.size(), n); !s) return s;
    if (c > 0) {
        for (std::size_t i = 0; i < n; ++i) {
            if (!evaluations.constraint_values || evaluations.constraints != c ||
                !evaluations.constraint_values_of(i)) {
                return fail(error::invalid_setting(
                    "fitness",
                    text::fill("Bayesian optimization with {} constraints needs their values with "
                               "each fitness: tell them with `tell_evaluations` (as the engines "
                               "do), from a fitness function that provides them",
                               c)));
            }
        }
    }
    // Writes the c constraint values of result i from out[at] on, where there must be room
    // already. A failed evaluation, whose fitness is NaN, gets a row of NaN, which fit treats as
    // missing.
    auto row_of = [&](std::size_t i, std::vector<double>& out, std::size_t at) {
        const bool take = c > 0 && !std::isnan(evaluations.values[i].value());
        const auto row = take ? evaluations.constraint_values_of(i) : std::nullopt;
        for (std::size_t k = 0; k < c; ++k) out[at + k] = row ? (*row)[k] : NaN;
    };
    asked_ = false;
    this->evaluations_ += n;
    candidate_indices_.clear();
    auto& records = evaluated_.individuals;
    // The candidates were the records themselves, in order, so result i replaces the fitness and
    // the constraint row of record i, and no generation is counted. The best is looked for again
    // from the start, since the fitness it was chosen for may have changed.
    if (reevaluation_) {
        reevaluation_ = false;
        candidates_.clear();
        const std::size_t m = std::min(n, records.size());
        for (std::size_t i = 0; i < m; ++i) {
            records[i].fitness = evaluations.values[i];
            row_of(i, constraint_values_, i * c);
        }
        this->best_.reset();
        update_best(0);
        return {};
    }
    // The first results, those of the design, leave the generation as it is; later tells move it
    // on, and with it the iteration that names the random streams.
    if (!records.empty()) ++this->generation_;
    const std::size_t from = records.size();
    std::vector<Ind> taken = std::move(candidates_);
    candidates_.clear();
    // Row i belongs to record i, so the rows must grow in step with the records. Resizing keeps
    // the earlier rows where they are.
    constraint_values_.resize(constraint_values_.size() + n * c);
    for (std::size_t i = 0; i < n; ++i) {
        records.emplace_back(std::move(taken[i].genome), evaluations.values[i], taken[i].age);
        row_of(i, constraint_values_, (from + i) * c);
    }
    update_best(from);
    return {};
}

// Holds the records from `from` on against the best so far. A number beats NaN, then the smaller
// violation wins, then the better value under the objective; a tie keeps the earlier record. The
// very first record is taken even if it is NaN, so there is a best as soon as there is a record.
template <class R>
void Bo<R>::update_best(std::size_t from) {
    const auto& records = evaluated_.individuals;
    for (std::size_t i = from; i < records.size(); ++i) {
        const Ind& p = records[i];
        bool take = false;
        if (!this->best_) {
            take = true;
        } else if (!p.fitness || std::isnan(p.fitness->value())) {
            take = false;
        } else if (!this->best_->fitness || std::isnan(this->best_->fitness->value())) {
            take = true;
        } else if (p.fitness->violation() != this->best_->fitness->violation()) {
            take = total_less(p.fitness->violation(), this->best_->fitness->violation());
        } else {
            const double a = p.fitness->value();
            const double b = this->best_->fitness->value();
            take = this->objective_ == fitness::Objective::Minimize ? total_less(a, b)
                                                                     : total_less(b, a);
        }
        if (take) {
            this->best_.emplace(p);
            this->last_improvement_ = this->generation_;
            // The evaluation that gave this record, counting from 1, given that the last record
            // came with the last evaluation. With 12 evaluations, 10 records and i = 7 it is 12 -
            // 10 + 7 + 1 = 10.
            best_evaluation_ = this->evaluations_ - records.size() + i + 1;
        }
    }
}

// Makes the next ask hand out all the records again. Between an ask and its tell this is refused,
// as the results to come belong to the candidates already out. Without records there is nothing to
// repeat and the call has no effect.
template <class R>
Status Bo<R>::reevaluate() {
    if (asked_) return fail(Error(error::ReevaluationOutOfTurn{}));
    if (evaluated_.individuals.empty()) return {};
    reevaluation_ = true;
    return {};
}

template <class R>
bool Bo<R>::is_finished() const {
    if constexpr (INTEGER<R>) {
        // A pending re-evaluation still has points to hand out, even when the whole lattice has
        // been evaluated.
        if (reevaluation_) return false;
        if (u128{evaluated_.individuals.size()} >= lattice_size(representation_)) return true;
    }
    // An ask that found no point left to hand out.
    return exhausted_;
}

// ---- ask --------------------------------------------------------------------------------

template <class R>
Candidates<typename R::Genome> Bo<R>::ask() {
    // While asked_ is set, another ask gives the same candidates again rather than fitting new
    // models.
    if (!asked_) {
        build_ask();
        asked_ = true;
    }
    return Candidates<Genome>(candidates_, candidate_indices_);
}

// The first case that applies decides: the records again after reevaluate, the design while
// nothing is evaluated, then either the asynchronous path or a batch from the model.
template <class R>
void Bo<R>::build_ask() {
    candidates_.clear();
    if (reevaluation_) {
        for (const Ind& r : evaluated_.individuals) candidates_.emplace_back(r.genome);
    } else if (evaluated_.individuals.empty()) {
        // A budget smaller than the design cuts the design short.
        const std::uint64_t count = within_budget(design_.size());
        for (std::uint64_t i = 0; i < count; ++i) candidates_.emplace_back(design_[i]);
    } else if (asynchronous()) {
        asynchronous_ask();
    } else {
        model_based_ask(settings_.batch);
    }
    candidate_indices_.resize(candidates_.size());
    // The indices name all the candidates in order, 0, 1, 2 and so on, which consistent() also
    // demands of a saved state.
    std::iota(candidate_indices_.begin(), candidate_indices_.end(), std::size_t{0});
}

namespace {

// Made-up results for points that are chosen or pending but not evaluated. The arrays are flat:
// each point adds its unit coordinates, one objective value and one value per constraint, all in
// the units of the fitted models.
struct Fantasies {
    std::vector<double> points;
    std::vector<double> values;
    std::vector<double> constraint_values;
    void push(std::span<const double> u, std::span<const double> c, double v) {
        points.insert(points.end(), u.begin(), u.end());
        constraint_values.insert(constraint_values.end(), c.begin(), c.end());
        values.push_back(v);
    }
};

// Builds new models from the fitted ones with the made-up results added as data, so that later
// slots of a batch take the earlier ones into account. If any model can't take the points there is
// no result, and `fitted` itself is unchanged either way.
std::optional<Surrogate> condition(const Surrogate& fitted, const Fantasies& f,
                                   const std::atomic<bool>* cancel) {
    auto objective = fitted.objective.with_points(f.points, f.values, cancel);
    if (!objective) return std::nullopt;
    Surrogate out{fitted.incumbent, std::move(*objective), {}, fitted.thresholds};
    const std::size_t c = fitted.constraints.size();
    const std::size_t count = f.values.size();
    std::vector<double> values(count);
    for (std::size_t k = 0; k < c; ++k) {
        // Takes constraint k's column out of rows of c values: with c = 2 and k = 1, these are the
        // entries 1, 3, 5 and so on.
        for (std::size_t i = 0; i < count; ++i) values[i] = f.constraint_values[i * c + k];
        auto m = fitted.constraints[k].with_points(f.points, values, cancel);
        if (!m) return std::nullopt;
        out.constraints.push_back(std::move(*m));
    }
    // A made-up result that meets every threshold and is below the incumbent takes its place, so
    // the next slot has to improve on that one too. If no real result was feasible, it becomes the
    // first incumbent.
    for (std::size_t i = 0; i < count; ++i) {
        bool feasible = true;
        for (std::size_t k = 0; k < c; ++k) {
            feasible = feasible && fitted.thresholds[k] >= f.constraint_values[i * c + k];
        }
        if (feasible && (!out.incumbent || *out.incumbent > f.values[i]))
            out.incumbent = f.values[i];
    }
    return out;
}

}  // namespace

// g must be in canonical form, as the members of taken_ are. The set is filled at the start of
// model_based_ask and emptied at its end, so the answer means something only in between.
template <class R>
bool Bo<R>::excluded(const Genome& g) const {
    return taken_.contains(g);
}

// With a budget of 12 and 10 evaluations done, a wish for 5 is cut to 2. A budget already used up
// cuts nothing, so a positive wish never becomes 0, which model_based_ask would take for an
// exhausted space.
template <class R>
std::uint64_t Bo<R>::within_budget(std::uint64_t wanted) const {
    if (!budget_ || this->evaluations_ >= *budget_) return wanted;
    return std::min(wanted, *budget_ - this->evaluations_);
}

// Picks the pending point that the next asynchronous ask hands out instead of choosing a new one.
// A second call replaces the first choice, and the point stays in the pending list until that ask.
template <class R>
Status Bo<R>::set_returning(std::uint64_t index) {
    if (asked_) return fail(Error(error::ReevaluationOutOfTurn{}));
    if (index >= pending_points_.size()) {
        return fail(error::invalid_setting(
            "returning", text::fill("there are {} pending points, and the index is {}",
                                    pending_points_.size(), index)));
    }
    reserved_points_.assign(1, pending_points_[index]);
    return {};
}

template <class R>
void Bo<R>::asynchronous_ask() {
    // A point picked by set_returning goes out as the candidate and leaves the pending list; no
    // model is fitted for it.
    if (!reserved_points_.empty()) {
        for (Genome& g : reserved_points_) {
            auto at = std::find(pending_points_.begin(), pending_points_.end(), g);
            if (at != pending_points_.end()) pending_points_.erase(at);
            candidates_.emplace_back(std::move(g));
        }
        reserved_points_.clear();
        return;
    }
    // The points out count against the budget: a point chosen past it would never be told.
    if (budget_ && this->evaluations_ + pending_points_.size() >= *budget_) return;
    // The chosen point moves to the end of pending_points_ and this ask's candidates stay empty;
    // the point becomes a candidate when set_returning names its index.
    model_based_ask(1);
    for (Ind& c : candidates_) pending_points_.push_back(std::move(c.genome));
    candidates_.clear();
}

// Fits the models and fills the slots one after another. Each chosen point is barred from later
// slots and, through a made-up result, changes the models they see. Fewer points than slots come
// out on a cancel or when no free point is left. chosen_ and taken_ serve this one call.
template <class R>
void Bo<R>::model_based_ask(std::uint64_t slots) {
    surrogate_.reset();
    chosen_.clear();
    taken_.clear();
    // In canonical form, so a point that differs from an evaluated one only in genes that don't
    // count is taken as well.
    for (const Ind& r : evaluated_.individuals) taken_.insert(canonical(r.genome));
    for (const Genome& p : pending_points_) taken_.insert(canonical(p));
    const std::uint64_t iteration = this->generation_ + 1;
    std::vector<double> unit;
    const std::uint64_t q = within_budget(slots);
    auto fitted = fit(iteration, unit);
    // A cancelled fit also gives no models; leaving here keeps it from being counted as a failed
    // fit and answered with random points.
    if (cancelled()) return;
    if (!fitted) {
        // Without models the slots are filled with random free points, and reserved_count_1_
        // counts the asks for which this happened.
        ++reserved_count_1_;
        for (std::uint64_t j = 0; j < q; ++j) {
            auto p = random_point(iteration, j);
            if (!p) break;
            taken_.insert(*p);
            chosen_.push_back(std::move(*p));
        }
    } else {
        const Surrogate& base = fitted->first;
        const std::size_t d = scaling_.dimensions();
        // The row of `unit` for the record that fit picked, the best feasible one or else the
        // least violated. The search takes it as one of its starts.
        const std::vector<double> reference(unit.begin() + fitted->second * d,
                                            unit.begin() + (fitted->second + 1) * d);
        // The lowest, the highest and the mean of the values the model was trained on. With a Liar
        // setting one of them is the made-up result of every point, whatever the model predicts
        // there.
        double low = INF;
        double high = -INF;
        double total = 0.0;
        const auto& trained = base.objective.values();
        for (double v : trained) {
            if (!std::isnan(v)) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
            total = total + v;
        }
        const double mean = total / static_cast<double>(trained.size());
        const std::size_t c = base.constraints.size();
        Fantasies fantasies;
        std::optional<Surrogate> conditioned;
        auto current = [&]() -> const Surrogate& { return conditioned ? *conditioned : base; };
        // Gives g a made-up result and conditions the fitted models on all such results so far.
        // The predictions come from the current models, which hold the earlier ones. If the
        // conditioning fails, the previous models stay in use, and taken_ still keeps g from being
        // chosen twice.
        auto add = [&](const Genome& g) {
            const std::vector<double> u = unit_of(genes_of(g));
            const Surrogate& now = current();
            double value = 0.0;
            if (const auto* liar = std::get_if<Liar>(&settings_.fantasy)) {
                value = *liar == Liar::Min ? low : *liar == Liar::Mean ? mean : high;
            } else {
                value = now.objective.predict_unit(u, std::nullopt).first;
            }
            std::vector<double> cv(c);
            for (std::size_t k = 0; k < c; ++k) {
                cv[k] = now.constraints[k].predict_unit(u, std::nullopt).first;
            }
            fantasies.push(u, cv, value);
            if (auto s = condition(base, fantasies, cancel_)) conditioned = std::move(*s);
        };
        // The pending points come first, so that even the first slot allows for results still on
        // their way.
        for (const Genome& p : pending_points_) add(p);
        for (std::uint64_t j = 0; j < q; ++j) {
            if (cancelled()) break;
            const Surrogate& now = current();
            const Search search{settings_.acquisition, &now, now.objective.value_scale()};
            std::optional<Genome> p;
            if constexpr (INTEGER<R>) {
                p = maximize_lattice(search, reference, iteration, j);
            } else {
                p = maximize(search, reference, iteration, j);
            }
            if (cancelled()) break;
            // The search can end with nothing but taken points; a random free one then fills the
            // slot. When there is none either, the batch ends short.
            if (!p) p = random_point(iteration, j);
            if (!p) break;
            // After the last slot nothing is chosen, so a made-up result for it would be wasted
            // work.
            if (j + 1 < q) add(*p);
            taken_.insert(*p);
            chosen_.push_back(std::move(*p));
        }
        // Keeps the models without the made-up results for acquisition_at and
        // probability_of_feasibility_at. This must come after the loop, as `base` refers to the
        // object moved from here.
        surrogate_ = std::move(fitted->first);
    }
    // An ask that chose nothing, and wasn't cancelled, found no free point; is_finished reports
    // that from now on.
    if (chosen_.empty() && !cancelled()) exhausted_ = true;
    for (Genome& g : chosen_) candidates_.emplace_back(std::move(g));
    chosen_.clear();
    taken_.clear();
}

// Fits one model to the objective and one to each constraint over all the records. `unit` receives
// a row of canonical unit coordinates per record, and the index returned with the models names the
// record to start the search from. Gives nothing if the objective or a constraint has no finite
// value, or if a fit fails.
template <class R>
std::optional<std::pair<Surrogate, std::size_t>> Bo<R>::fit(std::uint64_t iteration,
                                                            std::vector<double>& unit) {
    const auto& records = evaluated_.individuals;
    const std::size_t n = records.size();
    const std::size_t d = scaling_.dimensions();
    unit.assign(n * d, 0.0);
    std::vector<std::optional<double>> observed(n);
    for (std::size_t i = 0; i < n; ++i) {
        scaling_.to_unit(genes_of(canonical(records[i].genome)),
                         std::span<double>(unit).subspan(i * d, d));
        const auto& f = records[i].fitness;
        // An objective to be maximized is negated, so from here on smaller is better. Failed and
        // infinite results stay empty, and transform then gives them the worst value seen.
        if (f && std::isfinite(f->value())) {
            const bool minimize = this->objective_ == fitness::Objective::Minimize;
            observed[i] = minimize ? f->value() : -f->value();
        }
    }
    auto y = transform(observed, settings_.output == Output::Log);
    if (!y) return std::nullopt;
    const model::gp::FitSettings settings{settings_.noise, settings_.hyperparameter_starts,
                                          stream(seed_, 1, iteration, std::nullopt).next_u64(),
                                          settings_.kernel, cancel_,
                                          &lbfgsb::Lbfgsb::minimize_with};
    // The last fit's parameters are handed in as a start. They are part of the saved state, so a
    // run read back goes on from the same ones.
    std::optional<std::span<const double>> initial;
    if (objective_parameters_) initial = std::span<const double>(*objective_parameters_);
    auto objective = GaussianProcess::fit_unit(settings, scaling_, unit, *y, initial);
    if (!objective) return std::nullopt;
    objective_parameters_ = objective->parameters();
    Surrogate s{std::nullopt, std::move(*objective), {}, {}};

    const std::uint64_t c = constraint_count_.value_or(0);
    for (std::uint64_t k = 0; k < c; ++k) {
        std::vector<std::optional<double>> values(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double v = constraint_values_[i * c + k];
            // A missing value becomes the largest one seen in transform. As values above 0 break a
            // constraint, a failed point counts as the worst violation known.
            if (std::isfinite(v)) values[i] = v;
        }
        auto yk = transform(values, false);
        if (!yk) return std::nullopt;
        // Each constraint's seed depends on its own number and the iteration, not on how many
        // other constraints are fitted.
        rng::StreamRng r =
            rng::StreamRng::seed_from_u64(seed_).derive(4).derive(iteration).derive(k);
        model::gp::FitSettings ks = settings;
        ks.seed = r.next_u64();
        std::optional<std::span<const double>> start;
        if (k < constraint_parameters_.size() && constraint_parameters_[k]) {
            start = std::span<const double>(*constraint_parameters_[k]);
        }
        auto m = GaussianProcess::fit_unit(ks, scaling_, unit, *yk, start);
        if (!m) return std::nullopt;
        if (k < constraint_parameters_.size()) constraint_parameters_[k] = m->parameters();
        // The limit 0 of the raw values in the model's units: a mean of 3 and a scale of 2 give (0
        // - 3) / 2 = -1.5.
        s.thresholds.push_back((0.0 - m->value_mean()) / m->value_scale());
        s.constraints.push_back(std::move(*m));
    }

    // The incumbent is the record with the lowest fitted value among those with a finite result
    // and, if there are constraints, no violation. Filled-in values can't win, as their records
    // are skipped. A tie keeps the earliest.
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < n; ++i) {
        if (!observed[i]) continue;
        if (c > 0) {
            const auto& f = records[i].fitness;
            if (!f || f->violation() != 0.0 || std::isnan(f->value())) continue;
        }
        if (!chosen || (*y)[i] < (*y)[*chosen]) chosen = i;
    }
    std::size_t reference = 0;
    if (chosen) {
        s.incumbent = ((*y)[*chosen] - s.objective.value_mean()) / s.objective.value_scale();
        reference = *chosen;
    } else {
        // With no feasible record the incumbent stays empty, which makes Search::value look for
        // feasibility alone, and the least violated record becomes the reference. If every
        // violation counts as infinite, that is record 0.
        double least = INF;
        for (std::size_t i = 0; i < n; ++i) {
            const auto& f = records[i].fitness;
            const double v = (!f || std::isnan(f->value())) ? INF : f->violation();
            if (v < least) {
                least = v;
                reference = i;
            }
        }
    }
    return std::pair<Surrogate, std::size_t>(std::move(s), reference);
}

// Scores the points that differ from u in one whole gene and returns each with its score. A cancel
// can cut the list short, so callers must check for it.
template <class R>
template <class F>
std::vector<std::pair<double, std::vector<double>>> Bo<R>::whole_neighbours(
    std::span<const double> u, F&& at) const {
    std::vector<std::pair<double, std::vector<double>>> out;
    if constexpr (!INTEGER<R>) {
        const auto& bounds = representation_.bounds();
        for (std::size_t i = 0; i < scaling_.dimensions(); ++i) {
            const std::size_t j = scaling_.active[i];
            if (!std::ranges::binary_search(whole_genes_, j)) continue;
            const auto cells = cells_of(bounds[j]);
            if (!cells) continue;
            const std::int64_t now = cell_at(scaling_.gene_at(i, u[i]), bounds[j]);
            auto visit = [&](std::int64_t k) {
                // Only coordinate i changes, and it goes to the number of the cell itself, the
                // place where the model sees the gene.
                std::vector<double> v(u.begin(), u.end());
                v[i] = (static_cast<double>(k) - scaling_.lows[i]) / scaling_.widths[i];
                const double a = at(std::span<const double>(v), std::nullopt);
                out.emplace_back(a, std::move(v));
            };
            // Options have no order, so all the others are equally near, while a number has only
            // the values next to it. With cells 0 to 3 and now = 1, an option gene gives 0, 2 and
            // 3 and a number gives 0 and 2.
            if (std::ranges::binary_search(option_genes_, j)) {
                for (std::int64_t k = cells->first; k <= cells->second && !cancelled(); ++k) {
                    if (k != now) visit(k);
                }
            } else {
                if (now > cells->first) visit(now - 1);
                if (now < cells->second) visit(now + 1);
            }
        }
    }
    return out;
}

// Moves u to its best neighbour for as long as that one scores strictly higher, and returns
// whether it moved at all; u and a are updated in place. As the score rises with each move, no
// point comes up twice, and the count of 10000 bounds the work.
template <class R>
template <class F>
bool Bo<R>::climb_whole(std::vector<double>& u, double& a, F&& at) const {
    bool moved = false;
    for (int move = 0; move < 10000 && !cancelled(); ++move) {
        auto near = whole_neighbours(u, at);
        std::optional<std::size_t> best;
        double top = a;
        for (std::size_t n = 0; n < near.size(); ++n) {
            if (score_key(near[n].first) > score_key(top)) {
                top = near[n].first;
                best = n;
            }
        }
        if (!best) break;
        u = std::move(near[*best].second);
        a = top;
        moved = true;
    }
    return moved;
}

// Looks for the free point with the highest score: random samples are scored, a bounded gradient
// search runs from the best of them and from the reference, and the end points are gone through
// from the best down. Gives nothing on a cancel or when the points found are all taken.
template <class R>
std::optional<typename R::Genome> Bo<R>::maximize(const Search& search,
                                                  std::span<const double> reference,
                                                  std::uint64_t iteration,
                                                  std::uint64_t slot) const {
    const std::size_t d = scaling_.dimensions();
    const std::size_t raw = settings_.raw_samples;
    // All samples are drawn here on one thread, before the parallel loops, so the number of
    // threads can't change them.
    rng::StreamRng s = stream(seed_, 2, iteration, slot);
    std::vector<double> samples(raw * d);
    for (double& x : samples) x = s.u53();
    // With conditions, the acquisition is that of the point the model sees.
    auto at = [&](std::span<const double> x, std::optional<std::span<double>> g) {
        if constexpr (!INTEGER<R>) {
            if (shaped()) {
                std::vector<double> seen(d);
                std::vector<char> fixed;
                canonical_unit(conditions_, whole_genes_, representation_, scaling_, x, seen,
                               fixed);
                const double a = search.value(seen, g);
                // Within a cell the score doesn't change with these coordinates. The slope the
                // model reports belongs to its own point and would push the search along a flat
                // stretch, so it is set to 0.
                if (g) {
                    for (std::size_t i = 0; i < d; ++i) {
                        if (fixed[i] != 0) (*g)[i] = 0.0;
                    }
                }
                return a;
            }
        }
        return search.value(x, g);
    };
    std::vector<double> scores(raw);
    // Each index writes only its own score, so the outcome is the same in whatever order the
    // threads run.
    parallel::for_each_position(raw, [&](std::size_t i) {
        if (cancelled()) return;
        scores[i] = at(std::span<const double>(samples).subspan(i * d, d), std::nullopt);
    });
    if (cancelled()) return std::nullopt;
    std::vector<std::size_t> order(raw);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The sort is stable: equal scores keep the order in which they were drawn, and the starts are
    // the same in every run.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return score_key(scores[a]) > score_key(scores[b]);
    });
    // Start 0 is the reference and start k the k-th best sample. The index order[k - 1] stays in
    // range because acquisition_starts is at most the number of raw samples.
    const std::size_t starts = static_cast<std::size_t>(settings_.acquisition_starts) + 1;
    auto start_of = [&](std::size_t k) {
        if (k == 0) return std::vector<double>(reference.begin(), reference.end());
        const std::size_t i = order[k - 1];
        return std::vector<double>(samples.begin() + i * d, samples.begin() + (i + 1) * d);
    };
    auto box = Real::uniform(d, genome::real::Range{0.0, 1.0});
    if (!box) return std::nullopt;
    const bool steps = whole_steps_ && !whole_genes_.empty();
    std::vector<std::optional<std::pair<Reals, double>>> results(starts);
    parallel::for_each_position(starts, [&](std::size_t k) {
        // The optimizer minimizes, so the score and its gradient change sign, and an infinite
        // score is passed on as NaN. Writing 0.0 - a gives +0 for a score of 0, where -a would
        // give -0.
        auto objective = [&](std::span<const double> x, std::span<double> g) {
            const double a = at(x, g);
            for (double& v : g) v = -v;
            return std::isfinite(a) ? 0.0 - a : NaN;
        };
        results[k] =
            lbfgsb::Lbfgsb::minimize_with(*box, Reals(start_of(k)), 200, objective, cancel_);
        // The whole genes stay where they start under the gradient: step them, then
        // polish the rest again, while the steps move.
        for (int round = 0; steps && round < 4 && results[k] && !cancelled(); ++round) {
            // climb_whole works on the score itself, so the sign is turned back here and turned
            // once more when a point is stored.
            std::vector<double> u = results[k]->first.genes;
            double a = 0.0 - results[k]->second;
            if (!climb_whole(u, a, at)) break;
            auto polished = lbfgsb::Lbfgsb::minimize_with(*box, Reals(u), 200, objective, cancel_);
            // If the second search fails or ends below the point the climb reached, the climbed
            // point is kept, and further rounds wouldn't start from anything better.
            if (!polished || score_key(0.0 - polished->second) < score_key(a)) {
                results[k].emplace(Reals(std::move(u)), 0.0 - a);
                break;
            }
            results[k] = std::move(polished);
        }
    });
    if (cancelled()) return std::nullopt;
    std::vector<std::pair<double, std::size_t>> found;
    for (std::size_t k = 0; k < starts; ++k) {
        if (results[k]) found.emplace_back(-results[k]->second, k);
    }
    // Highest score first, and by number of the start where scores are equal.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return total_key(a.first) > total_key(b.first);
    });
    if constexpr (!INTEGER<R>) {
        if (steps) {
            // A point asked before gives way to the best point not asked among its
            // neighbours and the first such point reached.
            std::optional<std::pair<double, Genome>> pick;
            auto offer = [&](double a, Genome g) {
                if (!pick || score_key(a) > score_key(pick->first)) pick.emplace(a, std::move(g));
            };
            // Goes down the end points from the best. The first free one ends the loop, as those
            // after it score no higher; each taken one before it offers its free neighbours, and
            // the best offer wins.
            for (const auto& [value, k] : found) {
                const std::vector<double>& u = results[k]->first.genes;
                Genome g = canonical(scaling_.to_genome(u));
                if (!excluded(g)) {
                    offer(value, std::move(g));
                    break;
                }
                for (auto& [a, v] : whole_neighbours(u, at)) {
                    Genome n = canonical(scaling_.to_genome(v));
                    if (!std::isnan(a) && !excluded(n)) offer(a, std::move(n));
                }
            }
            if (cancelled()) return std::nullopt;
            if (pick) return std::move(pick->second);
        }
        // Without whole steps, or when they offered nothing, the best end point whose canonical
        // genome is free is the answer.
        for (const auto& [value, k] : found) {
            Genome g = canonical(scaling_.to_genome(results[k]->first.genes));
            if (!excluded(g)) return g;
        }
    }
    return std::nullopt;
}

// The integer counterpart of maximize, which needs no gradient: lattice points are scored, the
// best ones and the reference climb by steps of 1 in one gene, and the best free point of all is
// returned. For a real space it gives nothing.
template <class R>
std::optional<typename R::Genome> Bo<R>::maximize_lattice(const Search& search,
                                                          std::span<const double> reference,
                                                          std::uint64_t iteration,
                                                          std::uint64_t slot) const {
    if constexpr (INTEGER<R>) {
        const std::size_t d = scaling_.dimensions();
        auto score = [&](const Integers& g) {
            // A taken point scores -inf, so no climb can move onto one, though it may begin there.
            if (excluded(g)) return -INF;
            std::vector<double> u(d);
            scaling_.to_unit(genes_of(g), u);
            const double v = search.value(u, std::nullopt);
            return std::isnan(v) ? -INF : v;
        };
        std::vector<Integers> candidates;
        // A lattice no larger than the number of samples is scored whole, so its best free point
        // is sure to be among the candidates. A larger one is sampled at random, and the same
        // point may be drawn twice.
        if (lattice_size(representation_) <= u128{settings_.raw_samples}) {
            walk(representation_, [&](const Integers& g) {
                candidates.push_back(g);
                return false;
            });
        } else {
            rng::StreamRng s = stream(seed_, 2, iteration, slot);
            candidates.reserve(settings_.raw_samples);
            for (std::uint64_t i = 0; i < settings_.raw_samples; ++i) {
                Integers g;
                g.genes.reserve(representation_.len());
                for (const auto& r : representation_.bounds()) {
                    g.genes.push_back(genome::integer::random_in(r, s));
                }
                candidates.push_back(std::move(g));
            }
        }
        const std::size_t count = candidates.size();
        std::vector<double> scores(count);
        parallel::for_each_position(count, [&](std::size_t i) {
            if (!cancelled()) scores[i] = score(candidates[i]);
        });
        if (cancelled()) return std::nullopt;
        std::vector<std::size_t> order(count);
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return total_key(scores[a]) > total_key(scores[b]);
        });
        const std::size_t picked = std::min<std::size_t>(settings_.acquisition_starts, count);
        std::vector<Integers> starts;
        // The reference has been evaluated and scores -inf itself, so any free neighbour with a
        // finite score is a step up from it.
        starts.push_back(lattice_point(representation_, scaling_, reference));
        for (std::size_t i = 0; i < picked; ++i) starts.push_back(candidates[order[i]]);
        std::vector<std::pair<double, Integers>> climbed(starts.size());
        parallel::for_each_position(starts.size(), [&](std::size_t k) {
            Integers current = starts[k];
            double s = score(current);
            const auto& bounds = representation_.bounds();
            for (int move = 0; move < 10000 && !cancelled(); ++move) {
                // Neighbours in order: gene by gene, -1 then +1.
                double best = s;
                std::optional<std::pair<std::size_t, std::int64_t>> step;
                bool any = false;
                for (std::size_t g = 0; g < bounds.size(); ++g) {
                    const std::int64_t x = current.genes[g];
                    for (int dir : {-1, 1}) {
                        // Skips a step out of the range, which also keeps x + dir from overflowing
                        // at the ends of int64.
                        if (dir < 0 ? x <= bounds[g].lo : x >= bounds[g].hi) continue;
                        any = true;
                        current.genes[g] = x + dir;
                        const double v = score(current);
                        current.genes[g] = x;
                        // Strictly greater, so among equal neighbours the first one tried wins,
                        // and a plateau ends the climb instead of sending it round in circles.
                        if (v > best) {
                            best = v;
                            step.emplace(g, x + dir);
                        }
                    }
                }
                if (!any || !step) break;
                current.genes[step->first] = step->second;
                s = best;
            }
            climbed[k] = {s, std::move(current)};
        });
        if (cancelled()) return std::nullopt;
        // The climbed points stand first, so after the stable sort they come before samples of the
        // same score. The samples stay in the list to fall back on. It holds pointers, so
        // `climbed` and `candidates` must not change from here on.
        std::vector<std::pair<double, const Integers*>> all;
        all.reserve(climbed.size() + count);
        for (const auto& [v, g] : climbed) all.emplace_back(v, &g);
        for (std::size_t i : order) all.emplace_back(scores[i], &candidates[i]);
        std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
            return total_key(a.first) > total_key(b.first);
        });
        for (const auto& [v, g] : all) {
            // A score of -inf marks a taken point or one whose score was NaN. If only such points
            // are left nothing is returned, and model_based_ask turns to random_point.
            if (v > -INF && !excluded(*g)) return *g;
        }
    }
    return std::nullopt;
}

// Draws a free point at random, in canonical form, for a slot that has no model or whose search
// found nothing. When the draws fail, it goes through the space in order where that can be done.
template <class R>
std::optional<typename R::Genome> Bo<R>::random_point(std::uint64_t iteration,
                                                      std::uint64_t slot) const {
    rng::StreamRng s = stream(seed_, 3, iteration, slot);
    const auto& bounds = representation_.bounds();
    // A space whose every genome is taken gives nothing after this many draws.
    for (std::uint64_t draw = 0; draw < MAX_DRAWS; ++draw) {
        Genome g;
        g.genes.reserve(bounds.size());
        for (const auto& r : bounds) {
            if constexpr (INTEGER<R>) {
                g.genes.push_back(genome::integer::random_in(r, s));
            } else {
                g.genes.push_back(genome::real::random_in(r, s));
            }
        }
        g = canonical(std::move(g));
        if (!excluded(g)) return g;
    }
    if constexpr (!INTEGER<R>) {
        return free_point([&](const Genome& g) { return excluded(g); }, s);
    }
    if constexpr (INTEGER<R>) {
        // At most `held` points are taken, so if the lattice has more, one is free, and the walk
        // returns the first in lattice order. A lattice of more than SIZE_LIMIT points isn't
        // walked.
        const u128 n = lattice_size(representation_);
        const std::size_t held =
            evaluated_.individuals.size() + pending_points_.size() + chosen_.size();
        if (u128{held} < n && n <= u128{SIZE_LIMIT}) {
            std::optional<Genome> free;
            walk(representation_, [&](const Integers& g) {
                if (excluded(g)) return false;
                free = g;
                return true;
            });
            return free;
        }
    }
    return std::nullopt;
}

// ---- saved state ------------------------------------------------------------------------

template <class R>
void Bo<R>::save(serial::Writer& w) const {
    // The order of the fields is the format: load reads them back in the same order, so the two
    // lists must be changed together. The fitted models aren't written, only their parameters, and
    // the next ask fits again from these.
    serial::write_all(
        w, representation_, initial_points_, settings_.acquisition, settings_.kernel,
        settings_.noise, settings_.output, settings_.raw_samples, settings_.acquisition_starts,
        settings_.hyperparameter_starts, settings_.batch, settings_.fantasy, this->objective_,
        seed_, design_, evaluated_.individuals, constraint_count_, constraint_values_,
        objective_parameters_, constraint_parameters_, candidates_, candidate_indices_, asked_,
        reevaluation_, this->generation_, this->evaluations_, this->best_, this->last_improvement_,
        best_evaluation_, pending_points_, reserved_points_, reserved_count_1_, reserved_count_2_);
}

// Reads the fields in the order save wrote them. A state that can be read but whose parts don't
// fit together is refused by consistent(), as the later code uses its sizes and indices without
// checking.
template <class R>
serial::Decoded<Bo<R>> Bo<R>::load(serial::Reader& r) {
    auto rep = serial::read<R>(r);
    if (!rep) return serial::fail(rep.error());
    // The constructor works the scaling out from the representation, which is why it isn't among
    // the saved fields.
    Bo<R> b(std::move(*rep));
    auto ok = serial::read_all(
        r, b.initial_points_, b.settings_.acquisition, b.settings_.kernel, b.settings_.noise,
        b.settings_.output, b.settings_.raw_samples, b.settings_.acquisition_starts,
        b.settings_.hyperparameter_starts, b.settings_.batch, b.settings_.fantasy, b.objective_,
        b.seed_, b.design_, b.evaluated_.individuals, b.constraint_count_, b.constraint_values_,
        b.objective_parameters_, b.constraint_parameters_, b.candidates_, b.candidate_indices_,
        b.asked_, b.reevaluation_, b.generation_, b.evaluations_, b.best_, b.last_improvement_,
        b.best_evaluation_, b.pending_points_, b.reserved_points_, b.reserved_count_1_,
        b.reserved_count_2_);
    if (!ok) return serial::fail(ok.error());
    if (!b.consistent()) return serial::fail(serial::DecodeError::Refused);
    return b;
}

// What the asks and tells index by, and the builder's checks, hold in a
// state read back.
template <class R>
bool Bo<R>::consistent() const {
    // Without an active gene the models would have no coordinate; build refuses such a space too.
    if (scaling_.dimensions() == 0) return false;
    if (!size_check("initial_points", initial_points_)) return false;
    // build_ask takes its first candidates from the design, which must therefore hold as many
    // points as initial_points_ says.
    if (initial_points_ > MOST_INITIAL_POINTS || design_.size() != initial_points_) return false;
    if (!check_acquisition(settings_.acquisition) || !settings_.noise.validate()) return false;
    if (!size_check("raw_samples", settings_.raw_samples)) return false;
    if (settings_.acquisition_starts == 0 || settings_.acquisition_starts > settings_.raw_samples)
        return false;
    if (!size_check("hyperparameter_starts", settings_.hyperparameter_starts) ||
        !check_batch(settings_.batch)) {
        return false;
    }
    const std::size_t len = representation_.len();
    auto fits = [&](const Genome& g) { return g.len() == len && representation_.validate(g); };
    auto all_fit = [&](const std::vector<Genome>& gs) { return std::ranges::all_of(gs, fits); };
    if (!all_fit(design_) || !all_fit(pending_points_) || !all_fit(reserved_points_)) return false;
    std::unordered_set<Genome> seen(design_.begin(), design_.end());
    if (seen.size() != design_.size()) return false;
    const auto& records = evaluated_.individuals;
    for (const Ind& i : records) {
        if (!fits(i.genome)) return false;
    }
    for (const Ind& i : candidates_) {
        if (!fits(i.genome)) return false;
    }
    const std::uint64_t c = constraint_count_.value_or(0);
    // Comes before the product in the next test, which a huge count could make wrap round to a
    // matching size.
    if (c > SIZE_LIMIT) return false;
    if (constraint_values_.size() != c * records.size()) return false;
    if (constraint_parameters_.size() > SIZE_LIMIT) return false;
    // The parameters are where the next fit starts, so a NaN or an infinity in them is turned
    // away.
    auto finite = [](const std::vector<double>& v) {
        return std::ranges::all_of(v, [](double x) { return std::isfinite(x); });
    };
    if (objective_parameters_ && !finite(*objective_parameters_)) return false;
    for (const auto& p : constraint_parameters_) {
        if (p && !finite(*p)) return false;
    }
    if (candidate_indices_.size() != candidates_.size()) return false;
    for (std::size_t i = 0; i < candidate_indices_.size(); ++i) {
        if (candidate_indices_[i] != i) return false;
    }
    // update_best takes the first record whatever its value, so a best exists exactly when there
    // are records.
    if (this->best_.has_value() != !records.empty()) return false;
    if (this->best_ && !fits(this->best_->genome)) return false;
    if (reevaluation_ && records.empty()) return false;
    return true;
}

// The members are defined here and not in the header, so both classes are instantiated for the two
// representations at this point, where other code can link to them.
template class Bo<Real>;
template class BoBuilder<Real>;
template class Bo<Integer>;
template class BoBuilder<Integer>;

}  // namespace brenvald::algorithm::bo

namespace brenvald::serial {

// The index of the alternative comes first and then its one number: the minimum for learned noise,
// the variance for fixed noise. The order of the alternatives in the type is thus part of the
// format.
void Codec<model::gp::Noise>::write(Writer& w, const model::gp::Noise& n) {
    w.variant(static_cast<std::uint32_t>(n.index()));
    if (const auto* l = std::get_if<model::gp::noise::Learned>(&n)) {
        serial::write(w, l->min);
    } else {
        serial::write(w, std::get<model::gp::noise::Fixed>(n).variance);
    }
}

// Index 0 is learned noise and 1 is fixed noise, matching the order that write relies on. The
// number isn't checked here; Bo's consistent() validates the noise after loading.
Decoded<model::gp::Noise> Codec<model::gp::Noise>::read(Reader& r) {
    auto i = r.variant(2);
    if (!i) return fail(i.error());
    auto x = serial::read<double>(r);
    if (!x) return fail(x.error());
    if (*i == 0) return model::gp::Noise(model::gp::noise::Learned{*x});
    return model::gp::Noise(model::gp::noise::Fixed{*x});
}

}  // namespace brenvald::serial
