/*
 * Changes genomes in place, drawing from the caller's stream: free genes of real, integer and
 * self-adaptive vectors, bits, and the order of a permutation. For real, integer and bit genes a
 * Mode picks positions and a step replaces the value there. Gaussian and polynomial steps retry
 * until the gene really changes, and after STEP_TRIES failures fall back to random_other_in. The
 * self-adaptive operator has no Mode: it moves all free genes by a step size kept in the genome.
 * The order and number of draws decide the result, so the batched polynomial path must leave the
 * stream where the one-by-one path would.
 */
#include "operator/mutate.hpp"

#include <array>
#include <cmath>
#include <vector>

#include "math.hpp"
#include "operator/operator.hpp"

namespace brenvald::op::mutate {

using genome::real::Range;

namespace {

// The attempts of a Gaussian or polynomial step before the uniform fallback.
constexpr int STEP_TRIES = 64;

// NaN fails both comparisons and so counts as outside, which the callers rely on to reject it.
bool within(Range r, double x) { return r.lo <= x && x <= r.hi; }

// Raised to lo, then lowered to hi; NaN stays NaN.
double clamp_into(Range r, double x) {
    if (x < r.lo) x = r.lo;
    if (x > r.hi) x = r.hi;
    return x;
}

}  // namespace

namespace {

// The operator at `rate` per gene: the rate is checked (under T::RATE), then
// the rest by T::make.
template <class T>
Result<T> per_gene_of(double rate, double x) {
    // The rate comes first, so when both settings are bad the error returned is the one for the
    // rate.
    const auto mode = Mode::per_gene(T::RATE, rate);
    if (!mode) return fail(mode.error());
    return T::make(*mode, x);
}

// Each free gene `mode` picks becomes step(its range, its value, stream).
template <class Rep, class G, class Step>
void step_free_genes(const Mode& mode, const Rep& rep, G& g, rng::StreamRng& rng, Step step) {
    const auto& free = rep.free_genes();
    const auto& bounds = rep.bounds();
    // p is a position in the free list, not a gene index, so it must go through free[p] before it
    // touches bounds or genes.
    mode.pick(rng, free.size(), [&](rng::StreamRng& s, std::size_t p) {
        const std::size_t i = free[p];
        g.genes[i] = step(bounds[i], g.genes[i], s);
    });
}

}  // namespace

Result<Mode> Mode::per_gene(std::string_view setting, double rate) {
    if (!unit_rate(rate)) return fail(not_unit_rate(setting, rate));
    return Mode(rng::Chance(rate));
}

Result<Mode> Mode::exact(std::string_view setting, std::uint64_t count) {
    if (count < 1) return fail(not_at_least_one(setting));
    return Mode(count);
}

// ---- real genes -------------------------------------------------------------------

std::optional<double> reflect(Range r, double t) {
    // Folds t back into the range like a mirror at both ends. In [0, 10], t = 13 gives u = 1.3,
    // folded to 0.7, so 7; t = -3 gives u = -0.3, then 1.7, then 0.3, so 3.
    const double w = r.hi - r.lo;
    double u = (t - r.lo) / w;
    // The difference t - lo can overflow although the quotient is moderate, so the two parts are
    // divided apart. A range of zero width stays non-finite here too and gives nullopt.
    if (!std::isfinite(u)) u = t / w - r.lo / w;
    if (!std::isfinite(u)) return std::nullopt;
    // fmod keeps the sign of u, so a negative rest is moved up by one period of 2 before the upper
    // half is folded down.
    double v = std::fmod(u, 2.0);
    if (v < 0.0) v += 2.0;
    if (v > 1.0) v = 2.0 - v;
    return clamp_into(r, w * v + r.lo);
}

double gaussian_step(Range r, double x, double sigma, rng::StreamRng& rng) {
    const double scale = (r.hi - r.lo) * sigma;
    for (int attempt = 0; attempt < STEP_TRIES; ++attempt) {
        const double z = rng.normal();
        double t = z * scale + x;
        if (!within(r, t)) {
            auto back = reflect(r, t);
            // Without a finite reflection this attempt is spent, and the next one takes a new
            // normal.
            if (!back) continue;
            t = *back;
        }
        // Equality with x is refused so that the gene changes; the second range test is what stops
        // a NaN from reflect, since NaN also differs from x.
        if (!(t == x) && within(r, t)) return t;
    }
    // Reached for instance when scale is so small beside x that the sums keep rounding back to x.
    return genome::real::random_other_in(r, rng, x);
}

// u below 0.5 moves x down and the rest moves it up, with q between -1 and 0 as a fraction of the
// width. With eta = 1, range [0, 10], x = 4 and u = 0.25: d = 0.4, v = 0.36 - 1 = -0.64, q =
// sqrt(0.68) - 1, about -0.175, so the candidate is about 2.25. At u = 0 it reaches lo.
std::optional<double> polynomial_attempt(Range r, double x, double eta, double u) {
    const double e1 = eta + 1.0;
    const double w = r.hi - r.lo;
    double candidate;
    if (u < 0.5) {
        double d = (x - r.lo) / w;
        // Above 1 the logarithm of 1 - d would be NaN.
        if (d > 1.0) d = 1.0;
        const double v = math::exp_m1(math::ln_1p(-d) * e1);
        const double q = math::exp_m1(math::ln_1p(v * (1.0 - (u + u))) / e1);
        candidate = q * w + x;
    } else {
        double d = (r.hi - x) / w;
        if (d > 1.0) d = 1.0;
        const double v = math::exp_m1(math::ln_1p(-d) * e1);
        const double q = math::exp_m1(math::ln_1p(v * ((u + u) - 1.0)) / e1);
        candidate = x - q * w;
    }
    candidate = clamp_into(r, candidate);
    // Fails for a gene already at the bound it is pushed towards: x = lo with u < 0.5 gives d = 0,
    // q = 0 and the candidate x again.
    if (!(candidate == x) && within(r, candidate)) return candidate;
    return std::nullopt;
}

double polynomial_step(Range r, double x, double eta, rng::StreamRng& rng) {
    for (int attempt = 0; attempt < STEP_TRIES; ++attempt) {
        if (const auto c = polynomial_attempt(r, x, eta, rng.u53())) return *c;
    }
    return genome::real::random_other_in(r, rng, x);
}

void UniformMutation::mutate(const genome::real::Real& rep, genome::real::Reals& g,
                             rng::StreamRng& rng) const {
    step_free_genes(mode, rep, g, rng, [&](genome::real::Range range, double x, rng::StreamRng& s) {
        return genome::real::random_other_in(range, s, x);
    });
}

Result<GaussianMutation> GaussianMutation::make(Mode mode, double sigma) {
    return checked(check(POSITIVE_FINITE, "gaussian_sigma", sigma), GaussianMutation{mode, sigma});
}

Result<GaussianMutation> GaussianMutation::per_gene(double rate, double sigma) {
    return per_gene_of<GaussianMutation>(rate, sigma);
}

void GaussianMutation::mutate(const genome::real::Real& rep, genome::real::Reals& g,
                              rng::StreamRng& rng) const {
    step_free_genes(mode, rep, g, rng, [&](genome::real::Range range, double x, rng::StreamRng& s) {
        return gaussian_step(range, x, sigma, s);
    });
}

Result<PolynomialMutation> PolynomialMutation::make(Mode mode, double eta) {
    return checked(check(NON_NEGATIVE_FINITE, "polynomial_eta", eta),
                   PolynomialMutation{mode, eta});
}

Result<PolynomialMutation> PolynomialMutation::per_gene(double rate, double eta) {
    return per_gene_of<PolynomialMutation>(rate, eta);
}

namespace {

// polynomial_step of the genes free[p] for the positions p of `picked`, one
// after another, with the same draws and bits. The first attempts of a block
// of genes are drawn first and computed two genes at a time; a gene whose
// first attempt fails rewinds the stream to its draw and takes polynomial_step
// itself, and the genes after it start a new block.
void polynomial_steps(const genome::real::Real& rep, std::vector<double>& genes,
                      Mode::Positions picked, double eta, rng::StreamRng& rng) {
    const auto& free = rep.free_genes();
    const auto& bounds = rep.bounds();
    const double e1 = eta + 1.0;
    constexpr std::size_t BLOCK = 64;
    double u[BLOCK];
    double t[BLOCK];
    std::size_t from = 0;
    while (from < picked.size()) {
        const std::size_t size = std::min(BLOCK, picked.size() - from);
        // A copy of the stream as it stands before the block's draws, kept for the rewind below.
        const rng::StreamRng before = rng;
        // Reads the old values of the whole block before any is written, so the picked positions
        // must be distinct.
        for (std::size_t k = 0; k < size; ++k) {
            const std::size_t i = free[picked[from + k]];
            const Range r = bounds[i];
            const double x = genes[i];
            u[k] = rng.u53();
            double d = u[k] < 0.5 ? (x - r.lo) / (r.hi - r.lo) : (r.hi - x) / (r.hi - r.lo);
            if (d > 1.0) d = 1.0;
            t[k] = -d;
        }
        // From here t is reworked in place, from -d through v to q, by the same operations in the
        // same order as polynomial_attempt; a change to the formula must be made in both.
        math::lanes::ln_1p(t, 1, size, t);
        for (std::size_t k = 0; k < size; ++k) t[k] = t[k] * e1;
        math::lanes::exp_m1(t, 1, size, t);
        for (std::size_t k = 0; k < size; ++k) {
            t[k] = u[k] < 0.5 ? t[k] * (1.0 - (u[k] + u[k])) : t[k] * ((u[k] + u[k]) - 1.0);
        }
        math::lanes::ln_1p(t, 1, size, t);
        for (std::size_t k = 0; k < size; ++k) t[k] = t[k] / e1;
        math::lanes::exp_m1(t, 1, size, t);
        std::size_t done = 0;
        for (; done < size; ++done) {
            const std::size_t i = free[picked[from + done]];
            const Range r = bounds[i];
            const double x = genes[i];
            const double q = t[done];
            const double w = r.hi - r.lo;
            const double candidate = clamp_into(r, u[done] < 0.5 ? q * w + x : x - q * w);
            // Leaves before the write, so the failed gene still holds its old value when it is
            // retried.
            if (!(!(candidate == x) && within(r, candidate))) break;
            genes[i] = candidate;
        }
        from += done;
        if (done < size) {
            // Each gene took one u53, so replaying `done` draws puts the stream at the failed
            // gene's own draw. With done = 3, three draws are skipped and polynomial_step repeats
            // the fourth, fails on it once more and goes on to fresh ones. Draws made for later
            // genes are dropped and made again in the next block.
            rng = before;
            for (std::size_t k = 0; k < done; ++k) rng.u53();
            const std::size_t i = free[picked[from]];
            genes[i] = polynomial_step(bounds[i], genes[i], eta, rng);
            ++from;
        }
    }
}

}  // namespace

void PolynomialMutation::mutate(const genome::real::Real& rep, genome::real::Reals& g,
                                rng::StreamRng& rng) const {
    const auto& free = rep.free_genes();
    const auto& bounds = rep.bounds();
    const bool together =
        mode.pick_together(rng, free.size(), [&](rng::StreamRng& s, Mode::Positions picked) {
            polynomial_steps(rep, g.genes, picked, eta, s);
        });
    // The genes are already written by then; going on would mutate them a second time.
    if (together) return;
    mode.pick(rng, free.size(), [&](rng::StreamRng& s, std::size_t p) {
        const std::size_t i = free[p];
        g.genes[i] = polynomial_step(bounds[i], g.genes[i], eta, s);
    });
}

// ---- integers and bits ----------------------------------------------------------------

void UniformMutation::mutate(const genome::integer::Integer& rep, genome::integer::Integers& g,
                             rng::StreamRng& rng) const {
    step_free_genes(mode, rep, g, rng,
                    [&](genome::integer::Range range, std::int64_t x, rng::StreamRng& s) {
                        return genome::integer::random_other_in(range, s, x);
                    });
}

void BitFlip::mutate(const genome::binary::Binary&, genome::binary::Bits& g,
                     rng::StreamRng& rng) const {
    // Positions are used directly as bit indexes, as this kind goes through no free list.
    mode.pick(rng, g.len(), [&](rng::StreamRng&, std::size_t p) { g.flip(p); });
}

// ---- self-adaptive ------------------------------------------------------------------------

Result<SelfAdaptiveMutation> SelfAdaptiveMutation::make(std::optional<double> learning_rate,
                                                        std::optional<double> min_step) {
    // An absent learning rate is accepted and stays absent; mutate then derives it from the number
    // of free genes.
    if (learning_rate && !positive_finite(*learning_rate)) {
        return fail(not_positive_finite("learning_rate", *learning_rate));
    }
    double floor = DEFAULT_MIN_STEP;
    if (min_step) {
        if (!positive_finite(*min_step)) return fail(not_positive_finite("min_step", *min_step));
        // Keeps the floor at or below MAX_STEP, so the two limits in mutate cannot contradict each
        // other.
        floor = *min_step > MAX_STEP ? MAX_STEP : *min_step;
    }
    return SelfAdaptiveMutation{learning_rate, floor};
}

bool SelfAdaptiveMutation::valid() const {
    // A floor above 10 would be lowered, so it does not come back.
    auto made = make(learning_rate, min_step);
    return made && *made == *this;
}

void SelfAdaptiveMutation::mutate(const genome::adaptive::AdaptiveReal& rep,
                                  genome::adaptive::AdaptiveReals& g, rng::StreamRng& rng) const {
    const auto& free = rep.real().free_genes();
    const auto& bounds = rep.real().bounds();
    const std::size_t n = free.size();
    // Must precede the draws and the division: with no free gene, tau would be infinite and there
    // would be no gene to pick at the end.
    if (n == 0) return;
    const double z = rng.normal();
    // With 25 free genes the default tau is 0.2, so z = 1 multiplies the step by about 1.22.
    const double tau = learning_rate ? *learning_rate : 1.0 / std::sqrt(static_cast<double>(n));
    // Written out rather than std::clamp: a NaN product stays NaN.
    double step = g.step * math::exp(tau * z);
    if (step < min_step) step = min_step;
    if (step > MAX_STEP) step = MAX_STEP;
    // The new step is stored and then used for the genes below, so the genome carries the step
    // size that produced its genes.
    g.step = step;

    bool changed = false;
    for (std::size_t i : free) {
        const Range r = bounds[i];
        const double x = g.genes[i];
        const double d = rng.normal();
        double t = x + d * step * (r.hi - r.lo);
        if (!within(r, t)) {
            auto back = reflect(r, t);
            // If reflect gives nothing, t stays as it was and the next line replaces it.
            t = back ? *back : t;
            if (!back || !within(r, t)) t = genome::real::random_other_in(r, rng, x);
        }
        g.genes[i] = t;
        changed = changed || !(t == x);
    }
    // Unlike gaussian_step, a single gene may keep its value here; if all did, one free gene is
    // redrawn.
    if (!changed) {
        const std::size_t i = free[rng.below(n)];
        g.genes[i] = genome::real::random_other_in(bounds[i], rng, g.genes[i]);
    }
}

// ---- permutations ---------------------------------------------------------------------------

Result<SwapMutation> SwapMutation::make(std::uint64_t count) {
    return checked(check_at_least_one("swap_count", count), SwapMutation{count});
}

void SwapMutation::mutate(const genome::permutation::Permutation&, genome::permutation::Order& g,
                          rng::StreamRng& rng) const {
    const std::size_t n = g.len();
    auto e = g.entries();
    if (count == 1) {
        if (n < 2) return;
        const std::size_t i = static_cast<std::size_t>(rng.below(n));
        std::size_t j = static_cast<std::size_t>(rng.below(n - 1));
        // j is drawn from n - 1 values and shifted past i, so the two differ without a retry. With
        // n = 5 and i = 2, draws 0, 1, 2, 3 become 0, 1, 3, 4.
        if (j >= i) ++j;
        std::swap(e[i], e[j]);
        return;
    }
    // Each swap uses two positions of its own, so at most n / 2 fit: count = 10 with n = 7 gives 3
    // swaps and leaves one entry alone. As no position is shared, no swap undoes another.
    const std::size_t pairs = static_cast<std::size_t>(std::min<std::uint64_t>(count, n / 2));
    if (pairs == 0) return;
    const rng::SmallIndices drawn = rng.sample_distinct_small(2 * pairs, n);
    std::array<std::size_t, rng::SmallIndices::inline_capacity> small;
    std::vector<std::size_t> big;
    std::span<std::size_t> list;
    // list only views its storage, so small and big are declared outside the branches to outlive
    // it.
    if (drawn.size() <= small.size()) {
        std::copy(drawn.begin(), drawn.end(), small.begin());
        list = std::span(small.data(), drawn.size());
    } else {
        big.assign(drawn.begin(), drawn.end());
        list = big;
    }
    // Neighbours in the list are swapped, so the shuffle decides the pairing: 4, 0, 6, 2 swaps
    // entry 4 with 0 and 6 with 2.
    rng.shuffle(list);
    for (std::size_t p = 0; p + 1 < list.size(); p += 2) std::swap(e[list[p]], e[list[p + 1]]);
}

}  // namespace brenvald::op::mutate
