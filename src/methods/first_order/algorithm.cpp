/*
 * Follows a gradient from one point, with plain, momentum, Nesterov, Adam or AdamW steps clamped
 * to the gene bounds. ask() places the next point in batch_[0], followed by the points of a
 * finite-difference stencil when no gradient is supplied. tell_evaluations() obtains the gradient,
 * lets settle() update the current point and the best, and sets the validity and convergence
 * flags. The next ask() reads those flags to step on, halve a failed step or restart. population_
 * holds the last valid point, and the best is either that one or a copy in kept_.
 */
#include "methods/first_order/algorithm.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "algorithm/reported.hpp"
#include "overloaded.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::algorithm::first_order {

namespace {

Error step_error(std::string reason) { return error::invalid_setting("step", std::move(reason)); }

// The value 1 is excluded because Adam divides by 1 - beta^t, which would be 0. NaN fails both
// comparisons.
bool unit_interval(double x) { return x >= 0.0 && x < 1.0; }

// NaN becomes lo, so a gene is within its bounds after every move.
double clamp_gene(double y, double lo, double hi) {
    if (y > hi) return hi;
    if (y < lo || y != y) return lo;
    return y;
}

// max(1, |x|), with NaN passed through. It makes a tolerance absolute for small genes and relative
// for large ones: with 0.001, a gene at 0.5 may move by 0.001 and a gene at 200 by 0.2.
double scale_of(double x) {
    const double a = std::fabs(x);
    return a > 1.0 ? a : (a != a ? a : 1.0);
}

// With a tolerance of 0 this holds only for a gene that did not move. A NaN on either side makes
// it false.
bool small_move(double before, double after, double tol) {
    return std::fabs(after - before) <= scale_of(before) * tol;
}

using genome::real::Range;

// The hot loops take two genes at a time on SSE2, the x86-64 baseline: each
// lane does the one-gene operations in their order, so every bit is the
// one-gene loop's, which also takes the odd gene left over.
#if defined(__SSE2__)
using Pair = __m128d;

// The bounds of two genes.
struct PairBounds {
    Pair lo, hi;
};
// Each lane of the mask must be all ones or all zeros, as the comparisons produce, because the
// choice is made bit by bit.
Pair pick(Pair mask, Pair yes, Pair no) {
    return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
}
// -0.0 has only the sign bit set, and andnot clears that bit.
Pair magnitude(Pair x) { return _mm_andnot_pd(_mm_set1_pd(-0.0), x); }
Pair all_set() { return _mm_castsi128_pd(_mm_set1_epi32(-1)); }
bool both(Pair mask) { return _mm_movemask_pd(mask) == 3; }

// clamp_gene: above hi gives hi; below lo, or NaN, gives lo.
Pair clamp_pair(Pair y, PairBounds r) {
    // cmpnge means "not greater or equal" and is true for NaN, where a less-than comparison would
    // be false. That is what sends NaN to lo, as in the one-gene version.
    return pick(_mm_cmpgt_pd(y, r.hi), r.hi, pick(_mm_cmpnge_pd(y, r.lo), r.lo, y));
}

// small_move as a mask; max(1, |x|) is scale_of, a NaN |x| included.
Pair small_pair(Pair before, Pair after, Pair tol) {
    // _mm_max_pd returns its second operand when either is NaN, so the magnitude has to stand
    // second for a NaN to reach the comparison and make it false.
    const Pair scale = _mm_max_pd(_mm_set1_pd(1.0), magnitude(before));
    return _mm_cmple_pd(magnitude(_mm_sub_pd(after, before)), _mm_mul_pd(scale, tol));
}
#endif

// The bounds of the genes: a range each, or one range for all, held by value
// so that no store to the genes can change it.
struct EachRange {
    // Borrowed from the representation, which must outlive the loop.
    const Range* r;
    Range at(std::size_t i) const { return r[i]; }
#if defined(__SSE2__)
    // Genes i and i + 1: two ranges loaded whole, then regrouped.
    PairBounds pair(std::size_t i) const {
        // The loads below read lo and hi of a range as two adjacent doubles. From (lo0, hi0) and
        // (lo1, hi1) the unpacking makes (lo0, lo1) and (hi0, hi1).
        static_assert(sizeof(Range) == 2 * sizeof(double));
        const Pair a = _mm_loadu_pd(&r[i].lo);
        const Pair b = _mm_loadu_pd(&r[i + 1].lo);
        return {_mm_unpacklo_pd(a, b), _mm_unpackhi_pd(a, b)};
    }
#endif
};

struct OneRange {
    Range r;
    Range at(std::size_t) const { return r; }
#if defined(__SSE2__)
    PairBounds pair(std::size_t) const { return {_mm_set1_pd(r.lo), _mm_set1_pd(r.hi)}; }
#endif
};

// f of the bounds of `rep` in the cheaper of the two forms.
template <class F>
decltype(auto) with_bounds(const Real& rep, F&& f) {
    // The callable is compiled for both forms and has to return the same type for each. A common
    // range spares the loop a load of bounds for every gene.
    if (const Range* c = rep.common_range()) return f(OneRange{*c});
    return f(EachRange{rep.bounds().data()});
}

// x_i becomes clamp(x_i - d_i), written to out too; whether every move was
// small. `pair(i, x)` gives d of genes i and i + 1, `one(i, x)` of gene i.
template <class Bounds, class PairStep, class OneStep>
bool move_genes(std::size_t n, double* x, double* out, Bounds r, double tol, PairStep pair,
                OneStep one) {
    std::size_t i = 0;
    bool small = true;
#if defined(__SSE2__)
    const Pair t = _mm_set1_pd(tol);
    // With 5 genes this loop takes 0 and 1, then 2 and 3, and leaves gene 4 to the loop below. The
    // steps are computed from the old x before the store replaces it.
    for (; i + 2 <= n; i += 2) {
        const Pair xi = _mm_loadu_pd(x + i);
        const Pair y = clamp_pair(_mm_sub_pd(xi, pair(i, xi)), r.pair(i));
        _mm_storeu_pd(x + i, y);
        _mm_storeu_pd(out + i, y);
        // Once a move is large the rest need no test.
        if (small) small = both(small_pair(xi, y, t));
    }
#endif
    // Without SSE2 this loop does all the genes, and the pair argument, then a null pointer, is
    // not called.
    for (; i < n; ++i) {
        const double xi = x[i];
        const double y = clamp_gene(xi - one(i, xi), r.at(i).lo, r.at(i).hi);
        x[i] = y;
        out[i] = y;
        if (small) small = small_move(xi, y, tol);
    }
    return small;
}

// The plain rule: d_i = g_i * sigma * kl.
template <class Bounds>
bool plain_moves(std::size_t n, const double* g, double* x, double* out, Bounds r, double sigma,
                 double kl, double tol) {
#if defined(__SSE2__)
    // The factors are multiplied in the same order as in the one-gene lambda, (g * sigma) * kl.
    // Floating-point products depend on grouping, so regrouping one side alone would make results
    // depend on a gene's position.
    const Pair s = _mm_set1_pd(sigma);
    const Pair k = _mm_set1_pd(kl);
    auto pair = [&](std::size_t i, Pair) {
        return _mm_mul_pd(_mm_mul_pd(_mm_loadu_pd(g + i), s), k);
    };
#else
    auto pair = nullptr;
#endif
    return move_genes(n, x, out, r, tol, pair,
                      [&](std::size_t i, double) { return g[i] * sigma * kl; });
}

// Adam's constants for one step; `decay` 0 leaves AdamW's term out.
struct AdamStep {
    // b1 and b2 are the decay rates, d1 and d2 are 1 minus those, and c1 and c2 are the bias
    // corrections 1 - beta^t. With beta1 = 0.9 at the second step, d1 is 0.1 and c1 is 1 - 0.81 =
    // 0.19.
    double b1, b2, d1, d2, c1, c2, lr, eps, decay, k, sigma, tol;
};

// Adam and AdamW: the moments v and s move, then d_i = u_i * k.
template <class Bounds>
bool adam_moves(std::size_t n, const double* g, double* v, double* s, double* x, double* out,
                Bounds r, const AdamStep& c) {
    const bool decay = c.decay != 0.0;
    // Once beta^t is below half an ulp of 1 a correction is 1, and x / 1 is x
    // bit for bit (a NaN included): the divider is the bound of this loop.
    const bool whole1 = c.c1 == 1.0;
    const bool whole2 = c.c2 == 1.0;
    // Updates the moments of gene i as a side effect, so it must run exactly once per gene and
    // step.
    auto one = [&](std::size_t i, double xi) {
        double a = g[i] * c.sigma;
        double si = c.d2 * a * a + c.b2 * s[i];
        // Entered only when the overflow arises here, from a finite gradient and a finite old
        // moment. A gradient or moment that is already infinite or NaN is left as it is.
        if (!std::isfinite(si) && std::isfinite(a) && std::isfinite(s[i])) {
            // A gradient beyond about 1e154 overflows the second moment, whose inf then
            // holds the gene still (a step of 0, taken for convergence). Held at 2^511,
            // whose square is finite, it moves the gene as Adam does on huge gradients:
            // by about the learning rate.
            a = std::copysign(std::min(std::fabs(a), 0x1p511), a);
            si = c.d2 * a * a + c.b2 * s[i];
            if (!std::isfinite(si)) si = std::numeric_limits<double>::max();
        }
        v[i] = c.d1 * a + c.b1 * v[i];
        s[i] = si;
        // The corrections make the first step about the learning rate whatever the gradient's
        // size. For a gradient of 4 with betas 0.9 and 0.999, v = 0.4 and v / 0.1 = 4, while s =
        // 0.016 and s / 0.001 = 16, so u is about lr * 4 / 4.
        const double u = c.lr * (whole1 ? v[i] : v[i] / c.c1) /
                         (std::sqrt(whole2 ? s[i] : s[i] / c.c2) + c.eps);
        // The decay term bypasses both moments and is scaled by k but not by the learning rate.
        return (decay ? u + c.decay * xi : u) * c.k;
    };
#if defined(__SSE2__)
    const Pair b1 = _mm_set1_pd(c.b1), b2 = _mm_set1_pd(c.b2);
    const Pair d1 = _mm_set1_pd(c.d1), d2 = _mm_set1_pd(c.d2);
    const Pair c1 = _mm_set1_pd(c.c1), c2 = _mm_set1_pd(c.c2);
    const Pair lr = _mm_set1_pd(c.lr), eps = _mm_set1_pd(c.eps), wd = _mm_set1_pd(c.decay);
    const Pair k = _mm_set1_pd(c.k), sigma = _mm_set1_pd(c.sigma);
    const Pair largest = _mm_set1_pd(std::numeric_limits<double>::max());
    auto pair = [&](std::size_t i, Pair xi) {
        const Pair a = _mm_mul_pd(_mm_loadu_pd(g + i), sigma);
        const Pair vi = _mm_add_pd(_mm_mul_pd(d1, a), _mm_mul_pd(b1, _mm_loadu_pd(v + i)));
        const Pair si =
            _mm_add_pd(_mm_mul_pd(_mm_mul_pd(d2, a), a), _mm_mul_pd(b2, _mm_loadu_pd(s + i)));
        // This test must come before v and s are stored. one() reads the old moments, and after a
        // store it would apply the decay a second time.
        if (!both(_mm_cmple_pd(magnitude(si), largest))) {
            // A moment beyond the doubles (or NaN): the genes one at a time, as below.
            alignas(16) double xs[2];
            _mm_store_pd(xs, xi);
            const double first = one(i, xs[0]);
            // _mm_set_pd takes the high lane first, so gene i + 1 is written before gene i.
            return _mm_set_pd(one(i + 1, xs[1]), first);
        }
        _mm_storeu_pd(v + i, vi);
        _mm_storeu_pd(s + i, si);
        const Pair vc = whole1 ? vi : _mm_div_pd(vi, c1);
        const Pair sc = whole2 ? si : _mm_div_pd(si, c2);
        Pair u = _mm_div_pd(_mm_mul_pd(lr, vc), _mm_add_pd(_mm_sqrt_pd(sc), eps));
        if (decay) u = _mm_add_pd(u, _mm_mul_pd(wd, xi));
        return _mm_mul_pd(u, k);
    };
#else
    auto pair = nullptr;
#endif
    return move_genes(n, x, out, r, c.tol, pair, one);
}

struct Slope {
    double norm = 0.0;
    bool finite = true;
};

// Copies g into dst (the same array allowed); the largest |g_i| over the
// genes whose descent is not held by their bound, and whether every g_i is
// finite. The largest of values that are never NaN or -0 is one value in
// any order.
template <class Bounds>
Slope projected_slope(std::size_t n, const double* g, double* dst, const double* x, Bounds r,
                      bool maximize) {
    std::size_t i = 0;
    Slope out;
#if defined(__SSE2__)
    const Pair zero = _mm_setzero_pd();
    // d is the direction of improvement: the gradient itself when maximizing, its negative when
    // minimizing. The exclusive or with -0.0 flips the sign, and with zero it changes nothing.
    const Pair flip = maximize ? zero : _mm_set1_pd(-0.0);
    Pair finite = all_set();
    Pair norm = zero;
    for (; i + 2 <= n; i += 2) {
        const Pair gi = _mm_loadu_pd(g + i);
        _mm_storeu_pd(dst + i, gi);
        const Pair a = magnitude(gi);
        // Infinite or NaN: |g| - |g| is NaN.
        finite = _mm_and_pd(finite, _mm_cmpeq_pd(_mm_sub_pd(a, a), zero));
        const Pair d = _mm_xor_pd(gi, flip);
        const Pair xi = _mm_loadu_pd(x + i);
        const PairBounds b = r.pair(i);
        // A gene is held when it sits on a bound and d points outward. When minimizing with x at
        // lo and a gradient of 3, d is -3, so the gene could only move below lo and adds nothing
        // to the norm.
        const Pair held = _mm_or_pd(_mm_and_pd(_mm_cmple_pd(d, zero), _mm_cmple_pd(xi, b.lo)),
                                    _mm_and_pd(_mm_cmpge_pd(d, zero), _mm_cmpge_pd(xi, b.hi)));
        // a > norm ? a : norm, a held gene counting as 0.
        norm = _mm_max_pd(_mm_andnot_pd(held, a), norm);
    }
    out.finite = both(finite);
    // The two lanes hold separate maxima, which are joined here before the leftover gene is added.
    const double high = _mm_cvtsd_f64(_mm_unpackhi_pd(norm, norm));
    out.norm = _mm_cvtsd_f64(norm);
    if (high > out.norm) out.norm = high;
#endif
    for (; i < n; ++i) {
        const double gi = g[i];
        dst[i] = gi;
        if (!(std::fabs(gi) - std::fabs(gi) == 0.0)) out.finite = false;
        const double d = maximize ? gi : -gi;
        // A NaN gradient passes this test but loses the comparison below, so it never enters the
        // norm; out.finite is what reports it.
        if ((d <= 0.0 && x[i] <= r.at(i).lo) || (d >= 0.0 && x[i] >= r.at(i).hi)) continue;
        const double a = std::fabs(gi);
        if (a > out.norm) out.norm = a;
    }
    return out;
}

// A missing fitness counts like a NaN one: neither can be the best against a real value.
bool nan_of(const std::optional<fitness::Fitness>& f) { return !f || std::isnan(f->value()); }

// Smaller violation; on equal violations the better value.
bool strictly_better(const fitness::Fitness& a, const fitness::Fitness& b, fitness::Objective o) {
    // Equal fitness is not better, so the incumbent keeps its place on a tie. A NaN value with
    // equal violations is never better either.
    if (a.violation() != b.violation()) return a.violation() < b.violation();
    return o == fitness::Objective::Minimize ? a.value() < b.value() : a.value() > b.value();
}

// The rule's index decides its memory: 0 has none, 1 and 2 keep a velocity, and 3 and above keep
// both Adam moments. The switch in take_step() relies on the same numbering, so reordering the
// variant affects both places.
std::size_t rule_first_len(const Step& s, std::size_t len) { return s.index() == 0 ? 0 : len; }
std::size_t rule_second_len(const Step& s, std::size_t len) { return s.index() >= 3 ? len : 0; }

}  // namespace

std::string_view convergence_name(Convergence c) {
    switch (c) {
        case Convergence::Gradient:
            return "gradient";
        case Convergence::SmallStep:
            return "step";
        case Convergence::Invalid:
            break;
    }
    return "invalid";
}

Status Step::validate() const {
    const double lr = learning_rate();
    // Like the other range checks here, this one negates the accepted range so that NaN is refused
    // too.
    if (!(lr > 0.0 && std::isfinite(lr))) {
        return fail(step_error(text::fill(
            "the learning rate must be greater than 0 and finite, got {}", text::plain(lr))));
    }
    auto momentum = [](double mu) -> Status {
        if (unit_interval(mu)) return {};
        return fail(step_error(text::fill("momentum must be in 0..1, got {}", text::plain(mu))));
    };
    auto adam = [](double b1, double b2, double eps) -> Status {
        if (!unit_interval(b1)) {
            return fail(
                step_error(text::fill("{} must be in 0..1, got {}", "beta1", text::plain(b1))));
        }
        if (!unit_interval(b2)) {
            return fail(
                step_error(text::fill("{} must be in 0..1, got {}", "beta2", text::plain(b2))));
        }
        if (!(eps > 0.0 && std::isfinite(eps))) {
            return fail(step_error(
                text::fill("epsilon must be greater than 0 and finite, got {}", text::plain(eps))));
        }
        return {};
    };
    // Step derives from a variant, and the cast hands std::visit that base.
    return std::visit(
        overloaded{[](const step::Gradient&) -> Status { return {}; },
                   [&](const step::Momentum& m) { return momentum(m.momentum); },
                   [&](const step::Nesterov& m) { return momentum(m.momentum); },
                   [&](const step::Adam& a) { return adam(a.beta1, a.beta2, a.epsilon); },
                   [&](const step::Adamw& a) -> Status {
                       if (auto s = adam(a.beta1, a.beta2, a.epsilon); !s) return s;
                       if (!(a.weight_decay >= 0.0 && std::isfinite(a.weight_decay))) {
                           return fail(step_error(
                               text::fill("the weight decay must be 0 or more and finite, got {}",
                                          text::plain(a.weight_decay))));
                       }
                       return {};
                   }},
        static_cast<const variant&>(*this));
}

double Step::learning_rate() const {
    return std::visit([](const auto& s) { return s.learning_rate; },
                      static_cast<const variant&>(*this));
}

// The rate is stored unchecked; validate() is what refuses 0, a negative value or NaN.
void Step::set_learning_rate(double rate) {
    std::visit([rate](auto& s) { s.learning_rate = rate; }, static_cast<variant&>(*this));
}

// Settles an automatic source as if the evaluator provided nothing, so that build() can size the
// first batch. When that cannot be resolved, a supplied gradient is assumed. prepare() decides
// again once it is told what is provided.
Gradients unprepared(const Gradients& gradients, const Real& representation) {
    if (!std::holds_alternative<gradient::source::Auto>(gradients)) return gradients;
    auto r = gradients.resolve(engine::Provided{}, representation);
    if (r) return *r;
    return gradient::source::Supplied{};
}

Result<std::optional<Stencil>> stencil(const Real& representation, const Gradients& source) {
    if (std::holds_alternative<gradient::source::Supplied>(source)) return std::optional<Stencil>();
    auto made = Stencil::make(representation, source);
    if (!made) return fail(std::move(made.error()));
    const std::uint64_t g = representation.len();
    const std::uint64_t f = representation.free_genes().size();
    // A round evaluates the centre and one point per free gene, or two with central differences.
    // With 10 genes of which 8 are free, that is 9 points and 90 values forward, or 17 points and
    // 170 values central.
    const std::uint64_t p = made->central() ? 2 * f + 1 : f + 1;
    std::uint64_t values = 0;
    // Checked multiplication: a wrapped product could fall below the limit and pass.
    const bool overflow = __builtin_mul_overflow(g, p, &values);
    if (overflow || values > ROUND_LIMIT) {
        return fail(error::invalid_setting(
            "gradients",
            text::fill(
                "finite differences in {} genes would ask {} genomes of {} genes each round, "
                "{} values, above the {} allowed: supply the gradient (`Differentiable`, or "
                "`FitnessFunction::provides` and `evaluate_with`)",
                g, p, g, overflow ? std::numeric_limits<std::uint64_t>::max() : values,
                ROUND_LIMIT)));
    }
    return std::optional<Stencil>(std::move(*made));
}

Result<FirstOrder> FirstOrderBuilder::build() && {
    if (auto s = step_.validate(); !s) return fail(std::move(s.error()));
    // Only the two finite-difference sources carry a step, and it may be unset. Without one there
    // is nothing to check.
    const std::optional<double> diff =
        std::visit(overloaded{[](const gradient::source::Forward& f) { return f.step; },
                              [](const gradient::source::Central& c) { return c.step; },
                              [](const auto&) { return std::optional<double>(); }},
                   static_cast<const Gradients::variant&>(gradients_));
    if (diff) {
        if (auto s = gradient::check_step(*diff); !s) return fail(std::move(s.error()));
    }
    if (auto s = local::check_restarts(restarts_); !s) return fail(std::move(s.error()));
    auto tolerance = [](std::string_view name, double t) -> Status {
        if (t >= 0.0 && std::isfinite(t)) return {};
        return fail(error::invalid_setting(
            name, text::fill("must be 0 or more and finite, got {}", text::plain(t))));
    };
    if (auto s = tolerance("gradient_tolerance", gradient_tolerance_); !s)
        return fail(std::move(s.error()));
    if (auto s = tolerance("step_tolerance", step_tolerance_); !s)
        return fail(std::move(s.error()));
    if (auto s = check_initial_genome(representation_, initial_genome_); !s) {
        return fail(std::move(s.error()));
    }
    FirstOrder a(std::move(representation_), step_);
    a.reseed(seed_);
    // The seed has to be set before this line, because a missing start is drawn from rng_. With a
    // given start no number is drawn.
    Reals x0 =
        initial_genome_ ? std::move(*initial_genome_) : a.representation_.random_genome(a.rng_);
    a.gradients_ = gradients_;
    a.source_ = unprepared(gradients_, a.representation_);
    const std::size_t len = a.representation_.len();
    a.memory_ = Memory{Moments::with(rule_first_len(step_, len), rule_second_len(step_, len)), 0};
    // x0 is copied into each place that needs it and moved only into the last, kept_. A new use of
    // it belongs above that move.
    a.point_ = x0.genes;
    a.population_.individuals.emplace_back(x0);
    a.batch_.emplace_back(x0);
    a.kept_ = FirstOrder::Ind(std::move(x0));
    a.gradient_.assign(len, 0.0);
    a.multiplier_ = 1.0;
    // Until a gradient has been measured the norm is infinite, so it cannot look like convergence.
    a.gradient_norm_ = std::numeric_limits<double>::infinity();
    a.gradient_tolerance_ = gradient_tolerance_;
    a.step_tolerance_ = step_tolerance_;
    a.restarts_ = restarts_;
    a.objective_ = objective_;
    // Needs source_ to be set, and reset_pending() below needs stencil_ in turn, since the batch
    // size follows from it.
    auto st = stencil(a.representation_, a.source_);
    if (!st) return fail(std::move(st.error()));
    a.stencil_ = std::move(*st);
    a.reset_pending();
    return a;
}

// Index 0 is the centre and the rest are the stencil points. A forward stencil over 3 free genes
// gives 4 entries; without a stencil there is 1.
void FirstOrder::reset_pending() {
    const std::size_t k = stencil_ ? stencil_->point_count() + 1 : 1;
    pending_.resize(k);
    std::iota(pending_.begin(), pending_.end(), std::size_t{0});
}

Status FirstOrder::prepare(const engine::Provided& provided) {
    auto r = gradients_.resolve(provided, representation_);
    if (!r) return fail(std::move(r.error()));
    // An unchanged source keeps the existing stencil. Otherwise the new stencil is made before any
    // member changes, so a failure leaves source_, stencil_ and pending_ matching each other.
    if (r->same_as(source_)) return {};
    auto st = first_order::stencil(representation_, *r);
    if (!st) return fail(std::move(st.error()));
    source_ = std::move(*r);
    stencil_ = std::move(*st);
    reset_pending();
    return {};
}

// The pointer leads into a member whose contents settle() can swap or overwrite, so it should not
// be kept across a tell. It is null until a first evaluation has been settled.
const FirstOrder::Ind* FirstOrder::best() const {
    switch (best_at_) {
        case BestAt::Population:
            return &population_.individuals.front();
        case BestAt::Kept:
            return &kept_;
        case BestAt::Nowhere:
            break;
    }
    return nullptr;
}

Candidates<Reals> FirstOrder::view() const {
    return Candidates<Reals>(std::span<const Ind>(batch_), pending_);
}

// Moves point_ and writes the point to evaluate into batch_[0]. The two are equal except under
// Nesterov, where batch_[0] looks ahead along the velocity while point_ stays behind.
void FirstOrder::take_step() {
    ++memory_.step_count;
    ++iterations_;
    // Flips the gradient when maximizing, so every rule below can be written as a descent.
    const double sigma = objective_ == fitness::Objective::Minimize ? 1.0 : -1.0;
    const double lr = step_.learning_rate();
    const double k = multiplier_;
    const auto& ranges = representation_.bounds();
    std::vector<double>& x = point_;
    Reals& next = batch_[0].genome;
    next.genes.resize(x.size());
    const std::size_t n = std::min({x.size(), gradient_.size(), ranges.size()});
    std::vector<double>& v = memory_.moments.first;
    std::vector<double>& s = memory_.moments.second;
    bool small = true;
    const double tol = step_tolerance_;
    const double kl = k * lr;
    switch (step_.index()) {
        case 0:
            small = with_bounds(representation_, [&](auto r) {
                return plain_moves(n, gradient_.data(), x.data(), next.genes.data(), r, sigma, kl,
                                   tol);
            });
            break;
        case 1:
        case 2: {
            const double mu =
                step_.index() == 1 ? std::get<1>(step_).momentum : std::get<2>(step_).momentum;
            const std::size_t m = std::min(n, v.size());
            for (std::size_t i = 0; i < m; ++i) {
                const double xi = x[i];
                // With mu 0.9, v -0.2, gradient 1 and kl 0.1, v becomes -0.28. From x = 0.1 with a
                // lower bound of 0, y is -0.18, x is clamped to 0 and v is then set to -0.1.
                v[i] = mu * v[i] - gradient_[i] * sigma * kl;
                const double y = xi + v[i];
                x[i] = clamp_gene(y, ranges[i].lo, ranges[i].hi);
                // After a clamp the velocity becomes the move actually made, so it does not build
                // up against a bound. The negated comparison also catches a NaN y, which would
                // otherwise stay in v.
                if (!(x[i] == y)) v[i] = x[i] - xi;
                if (small) small = small_move(xi, x[i], tol);
                next[i] = step_.index() == 2
                              ? clamp_gene(mu * v[i] + x[i], ranges[i].lo, ranges[i].hi)
                              : x[i];
            }
            break;
        }
        default: {
            double b1 = 0, b2 = 0, eps = 0, wd = 0;
            if (const auto* a = std::get_if<step::Adam>(&step_)) {
                b1 = a->beta1;
                b2 = a->beta2;
                eps = a->epsilon;
            } else {
                const auto& w = std::get<step::Adamw>(step_);
                b1 = w.beta1;
                b2 = w.beta2;
                eps = w.epsilon;
                wd = w.weight_decay;
            }
            Moments& mm = memory_.moments;
            // The powers are advanced before the corrections are formed. reset_memory() sets them
            // to 1, so using them first would give a correction of 0 and a division by it.
            mm.beta1_power = mm.beta1_power * b1;
            mm.beta2_power = mm.beta2_power * b2;
            const std::size_t m = std::min({n, v.size(), s.size()});
            const AdamStep c{.b1 = b1,
                             .b2 = b2,
                             .d1 = 1.0 - b1,
                             .d2 = 1.0 - b2,
                             .c1 = 1.0 - mm.beta1_power,
                             .c2 = 1.0 - mm.beta2_power,
                             .lr = lr,
                             .eps = eps,
                             .decay = wd,
                             .k = k,
                             .sigma = sigma,
                             .tol = tol};
            small = with_bounds(representation_, [&](auto r) {
                return adam_moves(m, gradient_.data(), v.data(), s.data(), x.data(),
                                  next.genes.data(), r, c);
            });
            break;
        }
    }
    // Kept for tell_evaluations(), which reports convergence by small steps only once the new
    // point has proved usable.
    small_step_ = small;
}

// Halves the way from the last valid point to the one that failed: from 2 and 6 it tries 4, then
// 3. This relies on settle() leaving an unusable point in batch_[0] and population_ as it was.
void FirstOrder::back_off() {
    const Reals& p = population_.individuals.front().genome;
    Reals& f = batch_[0].genome;
    const auto& ranges = representation_.bounds();
    bool small = true;
    const std::size_t n = std::min({p.len(), f.len(), ranges.size()});
    for (std::size_t i = 0; i < n; ++i) {
        const double y = clamp_gene(((f[i] - p[i]) * 0.5) + p[i], ranges[i].lo, ranges[i].hi);
        f[i] = y;
        // Adding p and subtracting it again measures the move as it survives rounding at the size
        // of p.
        if (!(std::fabs(((y - p[i]) + p[i]) - p[i]) <= scale_of(p[i]) * step_tolerance_))
            small = false;
    }
    // The next regular step has to start from the shortened point, not from the one that failed.
    point_ = f.genes;
    // The velocity led to the failed point, so it is halved with the move. Adam's moments are left
    // alone.
    if (step_.index() == 1 || step_.index() == 2) {
        for (double& v : memory_.moments.first) v = v * 0.5;
    }
    small_step_ = small;
}

// Works out what the next back_off() would do without changing anything, so that
// tell_evaluations() can report convergence before a pointless halving is asked for.
bool FirstOrder::negligible_back_off() const {
    const Reals& p = population_.individuals.front().genome;
    const Reals& f = batch_[0].genome;
    const std::size_t n = std::min(p.len(), f.len());
    for (std::size_t i = 0; i < n; ++i) {
        const double y = ((f[i] - p[i]) * 0.5) + p[i];
        if (!(std::fabs(y - p[i]) <= scale_of(p[i]) * step_tolerance_)) return false;
    }
    return true;
}

Candidates<Reals> FirstOrder::ask() {
    if (asked_) return view();
    Ind& head = batch_[0];
    // The order of these cases matters: a re-evaluation comes before a restart, and a restart
    // before backing off. On the very first ask none applies and the starting point goes out as
    // built.
    if (reevaluating_) {
        head.genome = population_.individuals.front().genome;
        point_ = head.genome.genes;
    } else if (initialized_) {
        // Once no restart is left, a converged run falls through to the cases below and goes on
        // from where it is.
        if (converged_ && local::restart_left(restarts_, restart_count_)) {
            // Counts starts that ended in tiny steps while the gradient was still above its
            // tolerance. With a tolerance of 0 none is counted.
            if (converged_ == Convergence::SmallStep && gradient_tolerance_ > 0.0 &&
                gradient_norm_ > gradient_tolerance_) {
                ++surrendered_starts_;
            }
            ++restart_count_;
            head.genome = representation_.random_genome(rng_);
            point_ = head.genome.genes;
            reset_memory();
            converged_.reset();
            last_valid_ = false;
            small_step_ = false;
            // Cleared so that an invalid value at the new start is not answered by backing off
            // towards the old one.
            has_valid_ = false;
        } else if (!last_valid_ && has_valid_) {
            back_off();
        } else if (!last_valid_) {
            // No valid point exists to back off to, so the same point is asked again.
            head.genome.genes = point_;
        } else {
            take_step();
        }
    }
    // After a swap in settle(), batch_[0] can be the former population member, with its old
    // fitness and age.
    head.fitness.reset();
    head.age = 0;
    asked_ = true;
    const std::size_t k = pending_.size();
    // prepare() may have changed the number of points since the last round, so the batch is cut or
    // filled up here.
    if (batch_.size() > k) batch_.resize(k, Ind(Reals{}));
    while (batch_.size() < k) batch_.emplace_back(batch_[0].genome);
    if (stencil_) {
        // The stencil is centred on the point being evaluated, which under Nesterov is the
        // look-ahead point. The points must be written after this call.
        expect(stencil_->set_center(batch_[0].genome.genes).has_value(),
               "a stencil over the genome");
        for (std::size_t j = 1; j < k; ++j) {
            batch_[j].fitness.reset();
            batch_[j].age = 0;
            batch_[j].genome.genes.resize(batch_[0].genome.len());
            expect(stencil_->write_point(j - 1, batch_[j].genome.genes).has_value(),
                   "a stencil point");
        }
    }
    return view();
}

// Carries fitness only, so it serves the finite-difference sources; with a supplied source
// tell_evaluations() refuses it.
Status FirstOrder::tell(std::span<const fitness::Fitness> values) {
    engine::extras::Evaluations e;
    e.values = values;
    e.genes = representation_.len();
    return tell_evaluations(e);
}

Status FirstOrder::tell_evaluations(const engine::extras::Evaluations& evaluations) {
    const auto values = evaluations.values;
    const std::size_t count = values.size();
    // Each refusal in this method returns before asked_ is cleared, so the batch stays open and
    // can be told again. gradient_ may already have been overwritten by then.
    if (auto s = check_tell(asked_, pending_.size(), count); !s) return s;
    const std::size_t len = representation_.len();
    const double* from = gradient_.data();
    if (!stencil_) {
        const auto row = evaluations.gradient(0);
        if (count < 1 || !evaluations.gradients || evaluations.genes != len || !row ||
            row->size() < len) {
            return fail(error::invalid_fitness(text::fill(
                "the method uses supplied gradients and needs one of {} values with the fitness: "
                "tell it with `tell_evaluations`, or use finite differences (`Gradients::Forward`)",
                len)));
        }
        from = row->data();
    } else {
        // values[0] belongs to the centre, so stencil point j - 1 takes values[j]. Every NaN is
        // stored as the same quiet NaN, since this array is part of the saved state.
        point_values_.resize(count - 1);
        for (std::size_t j = 1; j < count; ++j) {
            const double v = values[j].value();
            point_values_[j - 1] = v != v ? std::numeric_limits<double>::quiet_NaN() : v;
        }
        if (auto s = stencil_->gradient(point_values_, values[0].value(), gradient_); !s) return s;
    }
    const Reals& x = batch_[0].genome;
    const auto& ranges = representation_.bounds();
    const std::size_t n = std::min({gradient_.size(), x.len(), ranges.size()});
    // A supplied gradient is copied in the same pass.
    if (from != gradient_.data()) std::copy(from + n, from + len, gradient_.begin() + n);
    const auto [norm, slope_finite] = with_bounds(representation_, [&](auto r) {
        return projected_slope(n, from, gradient_.data(), x.genes.data(), r,
                               objective_ == fitness::Objective::Maximize);
    });
    bool finite = slope_finite;
    for (std::size_t i = n; i < gradient_.size(); ++i)
        finite = finite && std::isfinite(gradient_[i]);
    // At a start or a re-evaluation there is no earlier point to fall back on, so a gradient that
    // is not finite goes to check_start(). The exception is a stencil around a NaN centre: there
    // the value is already invalid, and the branches below deal with it.
    if ((reevaluating_ || !initialized_) && !finite &&
        !(stencil_ && std::isnan(values[0].value()))) {
        if (auto s = local::check_start("first-order descent", reevaluating_,
                                        std::span<const double>(from, len));
            !s) {
            return s;
        }
    }
    asked_ = false;
    evaluations_ += count;
    for (std::size_t j = 0; j < count; ++j) batch_[j].fitness = values[j];
    // Remembered because the flag is cleared at once, while settling and the convergence tests
    // still depend on it.
    const bool w = reevaluating_;
    reevaluating_ = false;
    // Counted before settle(), which records the generation of an improvement. First evaluations
    // and re-evaluations are not generations.
    if (!w && initialized_) ++generation_;
    initialized_ = true;
    const bool usable = !std::isnan(values[0].value()) && finite;
    if (usable) {
        settle(true, w);
        has_valid_ = true;
        last_valid_ = true;
        gradient_norm_ = norm;
        // A re-evaluated point did not move, so a flag left from an earlier step must not count as
        // convergence.
        if (w) small_step_ = false;
        // A small gradient is reported in preference to a small step when both hold.
        if (norm <= gradient_tolerance_) {
            converged_ = Convergence::Gradient;
        } else if (small_step_) {
            converged_ = Convergence::SmallStep;
        } else {
            converged_.reset();
        }
    } else if (w || !has_valid_) {
        // With no valid point to return to, the start is given up as invalid. The next ask()
        // restarts if it may, or else asks the same point again.
        settle(false, w);
        last_valid_ = false;
        has_valid_ = false;
        converged_ = Convergence::Invalid;
    } else {
        // The step failed but a valid point remains, so the next ask() backs off, unless half the
        // step would already be within the step tolerance.
        settle(false, false);
        last_valid_ = false;
        if (negligible_back_off()) {
            converged_ = Convergence::SmallStep;
        } else {
            converged_.reset();
        }
    }
    return {};
}

void FirstOrder::settle(bool usable, bool reevaluated) {
    // After a re-evaluation the old best was measured under earlier values, so it does not
    // compete.
    const Ind* incumbent = reevaluated ? nullptr : best();
    bool improved = false;
    std::size_t c = 0;
    const Ind& b0 = batch_[0];
    // Without an incumbent batch_[0] is taken even if its value is NaN, so a best exists after
    // every first tell. consistent() requires that.
    if (incumbent == nullptr ||
        (!nan_of(b0.fitness) && (nan_of(incumbent->fitness) ||
                                 strictly_better(*b0.fitness, *incumbent->fitness, objective_)))) {
        improved = true;
    }
    for (std::size_t j = 1; j < batch_.size(); ++j) {
        if (nan_of(batch_[j].fitness)) continue;
        // Once something in the batch has won, the later points are compared with that winner.
        // Stencil points can thus become the best without becoming the current point.
        const Ind* reference = improved ? &batch_[c] : incumbent;
        if (reference == nullptr || nan_of(reference->fitness) ||
            strictly_better(*batch_[j].fitness, *reference->fitness, objective_)) {
            improved = true;
            c = j;
        }
    }
    Ind& pop = population_.individuals.front();
    using std::swap;
    if (improved) {
        last_improvement_ = generation_;
        // An unusable centre must not replace the current point, so the winner is copied to kept_
        // and population_ stays where it was.
        if (!usable) {
            kept_ = batch_[c];
            best_at_ = BestAt::Kept;
        } else if (c == 0) {
            // The centre is both current and best, so a swap is enough and no genome is copied.
            swap(pop, batch_[0]);
            best_at_ = BestAt::Population;
        } else {
            // The winner is a stencil point and is kept as a copy, while the descent itself moves
            // on to the centre.
            kept_ = batch_[c];
            best_at_ = BestAt::Kept;
            swap(pop, batch_[0]);
        }
        return;
    }
    if (!usable) return;
    // The swap below would lose a best that lives in population_. If the best there is 1.0 and the
    // new centre 1.2 when minimizing, the 1.0 point is first copied to kept_ and the descent
    // continues from 1.2.
    if (best_at_ == BestAt::Population) {
        kept_ = pop;
        best_at_ = BestAt::Kept;
    }
    swap(pop, batch_[0]);
}

Status FirstOrder::reevaluate() {
    // Without a valid point there is nothing to measure again, hence the condition passed as the
    // last argument.
    return mark_reevaluation(asked_, reevaluating_, initialized_ && has_valid_);
}

void FirstOrder::reset_memory() {
    std::fill(memory_.moments.first.begin(), memory_.moments.first.end(), 0.0);
    std::fill(memory_.moments.second.begin(), memory_.moments.second.end(), 0.0);
    // The powers return to 1 together with the zeroed moments; left at their old values, the bias
    // corrections would no longer fit the empty moments.
    memory_.moments.beta1_power = 1.0;
    memory_.moments.beta2_power = 1.0;
    memory_.step_count = 0;
}

void FirstOrder::begin_stage(bool reset_learned) {
    // A valid current point is measured again before the descent goes on. Clearing converged_
    // below keeps the next ask() from treating the earlier convergence as a reason to restart.
    reevaluating_ = initialized_ && has_valid_;
    if (reset_learned) reset_memory();
    converged_.reset();
}

Status FirstOrder::set_multiplier(double m) {
    if (!(m > 0.0 && std::isfinite(m))) {
        return fail(error::invalid_setting(
            "multiplier", text::fill("must be greater than 0 and finite, got {}", text::plain(m))));
    }
    // Scales every later step on top of the learning rate, which stays unchanged. Under AdamW it
    // scales the decay term as well.
    multiplier_ = m;
    return {};
}

Status FirstOrder::set_learning_rate(double rate) {
    return change_checked(step_, [&](Step& step) { step.set_learning_rate(rate); });
}

// ---- saved state ------------------------------------------------------------------------

void FirstOrder::save(serial::Writer& w) const {
    // The order must match load() field for field. The representation and the step come first
    // because load() needs them to construct the object.
    serial::write_all(w, representation_, step_, multiplier_, gradients_, source_, stencil_,
                      gradient_tolerance_, step_tolerance_, restarts_, objective_, seed_, rng_,
                      point_, memory_, population_, gradient_, gradient_norm_, small_step_, batch_,
                      pending_, point_values_, has_valid_, last_valid_, converged_, restart_count_,
                      iterations_, reevaluating_, initialized_, asked_, generation_, evaluations_,
                      kept_, best_at_, last_improvement_);
}

serial::Decoded<FirstOrder> FirstOrder::load(serial::Reader& r) {
    auto rep = serial::read<Real>(r);
    if (!rep) return serial::fail(rep.error());
    auto step = serial::read<Step>(r);
    if (!step) return serial::fail(step.error());
    FirstOrder a(std::move(*rep), *step);
    auto ok = serial::read_all(
        r, a.multiplier_, a.gradients_, a.source_, a.stencil_, a.gradient_tolerance_,
        a.step_tolerance_, a.restarts_, a.objective_, a.seed_, a.rng_, a.point_, a.memory_,
        a.population_, a.gradient_, a.gradient_norm_, a.small_step_, a.batch_, a.pending_,
        a.point_values_, a.has_valid_, a.last_valid_, a.converged_, a.restart_count_, a.iterations_,
        a.reevaluating_, a.initialized_, a.asked_, a.generation_, a.evaluations_, a.kept_,
        a.best_at_, a.last_improvement_);
    if (!ok) return serial::fail(ok.error());
    // Decoded sizes and flags steer indexing in ask() and tell, so the whole state is checked
    // before it is handed out.
    if (!a.consistent()) return serial::fail(serial::DecodeError::Refused);
    return a;
}

// The builder's checks on the stored settings, and every size and index
// the iteration relies on.
bool FirstOrder::consistent() const {
    if (!step_.validate()) return false;
    if (!(multiplier_ > 0.0 && std::isfinite(multiplier_))) return false;
    if (!(gradient_tolerance_ >= 0.0 && std::isfinite(gradient_tolerance_))) return false;
    if (!(step_tolerance_ >= 0.0 && std::isfinite(step_tolerance_))) return false;
    if (std::holds_alternative<gradient::source::Auto>(source_)) return false;
    const bool supplied = std::holds_alternative<gradient::source::Supplied>(source_);
    // Exactly one of the two must hold: a supplied gradient, or a stencil to compute one.
    if (supplied == stencil_.has_value()) return false;
    if (stencil_) {
        if (!stencil_->fits(representation_)) return false;
        if (stencil_->central() != std::holds_alternative<gradient::source::Central>(source_)) {
            return false;
        }
        std::uint64_t values = 0;
        // The same limit as in stencil(), applied to the stored point count.
        const std::uint64_t p = stencil_->point_count() + 1;
        if (__builtin_mul_overflow(p, representation_.len(), &values) || values > ROUND_LIMIT) {
            return false;
        }
    }
    const std::size_t len = representation_.len();
    const std::size_t k = stencil_ ? stencil_->point_count() + 1 : 1;
    if (pending_.size() != k) return false;
    for (std::size_t i = 0; i < k; ++i) {
        if (pending_[i] != i) return false;
    }
    auto fits = [&](const Ind& i) { return representation_.validate(i.genome).has_value(); };
    // Before ask() fills it, the batch may be shorter than k, as after build() with its single
    // point. While an ask is open it must have all k, because tell indexes batch_ by value.
    if (batch_.empty() || batch_.size() > k) return false;
    if (asked_ && batch_.size() != k) return false;
    if (!std::all_of(batch_.begin(), batch_.end(), fits)) return false;
    if (population_.size() != 1 || !fits(population_.individuals.front())) return false;
    if (!fits(kept_) || !representation_.validate_genes(point_) || gradient_.size() != len) {
        return false;
    }
    // Holds at most one value per stencil point, so without a stencil it has to be empty.
    if (point_values_.size() >= k) return false;
    const Moments& m = memory_.moments;
    if (m.first.size() != rule_first_len(step_, len) ||
        m.second.size() != rule_second_len(step_, len)) {
        return false;
    }
    // settle() reads the incumbent's fitness, so a best without one is refused.
    if (best_at_ != BestAt::Nowhere && best() != nullptr && !best()->fitness) return false;
    // A best exists exactly when a first evaluation has been told.
    if (initialized_ == (best_at_ == BestAt::Nowhere)) return false;
    return true;
}

}  // namespace brenvald::algorithm::first_order
