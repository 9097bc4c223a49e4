/*
 * Breeds trial genomes from scaled differences between members and lets a trial take its target's
 * place unless it is worse. DeBuilder::build checks the settings and fills the first population;
 * after that ask and tell alternate. ask carries out a pending restart and breeds through a
 * read-only Trials context; tell selects, adapts F and CR, shrinks the population and judges
 * stagnation. evaluated_, asked_ and reinitialized_ decide whether pending_ indexes members or
 * trials. saved_state lists what is stored, and consistent states the conditions a stored state
 * must meet.
 */
#include "methods/de/algorithm.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numeric>
#include <tuple>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "algorithm/saved_impl.hpp"
#include "math.hpp"
#include "operator/operator.hpp"
#include "parallel.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"
#include "total_order.hpp"

// The records saved after the rest of the state, each one optional field
// behind its marker, written only when set.
namespace brenvald::serial {
namespace de_saved {
// Reads and writes a record R that wraps a single optional. The field and its marker are template
// arguments, so the write and the read can't disagree about either.
template <class R, auto member, const char* marker>
struct MarkedCodec {
    using Field = std::remove_cvref_t<decltype(std::declval<const R&>().*member)>;
    static void write(Writer& w, const R& v) { write_marked(w, marker, v.*member); }
    static Decoded<R> read(Reader& r) {
        auto value = read_marked<typename Field::value_type>(r, marker);
        if (!value) return fail(value.error());
        R out;
        out.*member = std::move(*value);
        return out;
    }
};
// Named arrays, because a string literal can't be a template argument itself; an array with static
// storage and a name can.
inline constexpr char asynchronous[] = "asynchronous";
inline constexpr char collapse_restart[] = "collapse_restart";
inline constexpr char low_cr_share[] = "low_cr_share";
inline constexpr char reduction_exponent[] = "reduction_exponent";
inline constexpr char exponential_crossover[] = "exponential_crossover";
inline constexpr char collapse_genes[] = "collapse_genes";
inline constexpr char p_end[] = "p_end";
inline constexpr char self_adaptive[] = "self_adaptive";
}  // namespace de_saved

template <>
struct Codec<algorithm::de::SteadyRecord>
    : de_saved::MarkedCodec<algorithm::de::SteadyRecord, &algorithm::de::SteadyRecord::state,
                            de_saved::asynchronous> {};
template <>
struct Codec<algorithm::de::CollapseRecord>
    : de_saved::MarkedCodec<algorithm::de::CollapseRecord,
                            &algorithm::de::CollapseRecord::tolerance,
                            de_saved::collapse_restart> {};
template <>
struct Codec<algorithm::de::LowCrRecord>
    : de_saved::MarkedCodec<algorithm::de::LowCrRecord, &algorithm::de::LowCrRecord::share,
                            de_saved::low_cr_share> {};
template <>
struct Codec<algorithm::de::ReductionRecord>
    : de_saved::MarkedCodec<algorithm::de::ReductionRecord,
                            &algorithm::de::ReductionRecord::exponent,
                            de_saved::reduction_exponent> {};
template <>
struct Codec<algorithm::de::CrossoverRecord>
    : de_saved::MarkedCodec<algorithm::de::CrossoverRecord,
                            &algorithm::de::CrossoverRecord::exponential,
                            de_saved::exponential_crossover> {};
template <>
struct Codec<algorithm::de::CollapseGenesRecord>
    : de_saved::MarkedCodec<algorithm::de::CollapseGenesRecord,
                            &algorithm::de::CollapseGenesRecord::most,
                            de_saved::collapse_genes> {};
template <>
struct Codec<algorithm::de::PEndRecord>
    : de_saved::MarkedCodec<algorithm::de::PEndRecord, &algorithm::de::PEndRecord::p,
                            de_saved::p_end> {};
template <>
struct Codec<algorithm::de::SelfAdaptiveRecord>
    : de_saved::MarkedCodec<algorithm::de::SelfAdaptiveRecord,
                            &algorithm::de::SelfAdaptiveRecord::own, de_saved::self_adaptive> {};
}  // namespace brenvald::serial

namespace brenvald::algorithm::de {

namespace {

using Ind = individual::Individual<Reals>;
using Key = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;

// An index below n that is none of `taken`, drawn again until it isn't.
std::size_t draw_other(rng::StreamRng& rng, std::size_t n,
                       std::initializer_list<std::size_t> taken) {
    // Ends only if n exceeds the number of different indexes in taken. The callers exclude at most
    // three, which is why populations below 4 are refused throughout.
    std::size_t r;
    do r = rng.below(n); while (std::find(taken.begin(), taken.end(), r) != taken.end());
    return r;
}

// Halves round away from zero: a share of 2.5 members becomes 3. Breeding, the pool and the
// archive limit use this one rounding, so their counts agree.
std::uint64_t rounded(double x) { return math::saturating_u64(std::round(x)); }

bool valid(const Ind& m) { return m.fitness && m.fitness->is_valid(); }

// The ranking key: smaller violation, better value, lower index; members
// without a valid value last, in index order.
Key rank_key(const Ind& m, std::size_t i, fitness::Objective o) {
    // The largest first component puts the member behind those with a finite violation; the index
    // still tells such members apart.
    if (!valid(m)) return {std::numeric_limits<std::uint64_t>::max(), 0, i};
    const std::uint64_t v = total_key(m.fitness->value());
    // The bits of non-negative doubles sort as the numbers do, so violations compare as integers.
    // Inverting the value's key reverses its order for maximization. The index in last place makes
    // keys unique, so a ranking doesn't depend on the sort algorithm.
    return {std::bit_cast<std::uint64_t>(m.fitness->violation()),
            o == fitness::Objective::Minimize ? v : ~v, i};
}

// Whether x replaces the best so far: any x over no best, a valid x over an
// invalid best, a strictly better x over a valid one.
bool takes_best(const std::optional<Ind>& best, const Ind& x, fitness::Objective o) {
    if (!best) return true;
    if (!valid(*best)) return valid(x);
    return valid(x) && fitness::better(x.fitness, best->fitness, o);
}

double midpoint(double a, double b) {
    // The sum can overflow where the midpoint does not: for 1e308 and 1e308 it is infinite, and
    // halving first gives 1e308.
    const double m = (a + b) * 0.5;
    return std::isfinite(m) ? m : a * 0.5 + b * 0.5;
}

Error not_fraction(std::string_view setting, double x) {
    return error::invalid_setting(
        setting, text::fill("must be greater than 0 and at most 1, got {}", text::plain(x)));
}

Status check_cr(double cr) {
    if (cr >= 0.0 && cr <= 1.0) return {};
    return fail(error::invalid_setting(
        "cr", text::fill("must be between 0 and 1, got {}", text::plain(cr))));
}

Status check_archive(double archive, std::uint64_t population) {
    // Written as a negated condition so that NaN, which fails every ordered comparison, is refused
    // as well.
    if (!(archive >= 0.0 && std::isfinite(archive))) {
        return fail(error::invalid_setting(
            "archive", text::fill("must be 0 or more and finite, got {}", text::plain(archive))));
    }
    // The archive holds up to rounded(N * rate) genomes: bounded like a population.
    if (rounded(static_cast<double>(population) * archive) > SIZE_LIMIT) {
        return fail(error::invalid_setting(
            "archive",
            text::fill("must keep the archive at most {} (2^24) genomes, got {} for {} individuals",
                       SIZE_LIMIT, text::plain(archive), population)));
    }
    return {};
}

Status check_restarts(const Restarts& r) {
    const auto* s = std::get_if<OnStagnation>(&r);
    if (s == nullptr || (s->tolerance >= 0.0 && std::isfinite(s->tolerance) && s->patience >= 1)) {
        return {};
    }
    return fail(error::invalid_setting(
        "restarts",
        text::fill("the tolerance must be 0 or more and finite, and the patience at least 1; "
                   "got {} and {}",
                   text::plain(s->tolerance), s->patience)));
}

Status check_collapse(double tolerance) {
    if (tolerance >= 0.0 && tolerance < 1.0) return {};
    return fail(error::invalid_setting(
        "collapse_restart",
        text::fill("must be 0 or more and below 1, got {}", text::plain(tolerance))));
}

Status check_low_cr(double share) {
    if (share >= 0.0 && share <= 1.0) return {};
    return fail(error::invalid_setting(
        "low_cr_share", text::fill("must be between 0 and 1, got {}", text::plain(share))));
}

Status check_exponent(double exponent) {
    if (exponent > 0.0 && exponent <= 1.0) return {};
    return fail(error::invalid_setting(
        "reduction_exponent",
        text::fill("must be above 0 and at most 1, got {}", text::plain(exponent))));
}

Status check_collapse_genes(std::uint64_t most) {
    if (most >= 1) return {};
    return fail(error::invalid_setting(
        "collapse_genes", text::fill("must be at least 1, got {}", text::plain(most))));
}

Status check_p_end(double p) {
    if (p > 0.0 && p <= 1.0) return {};
    return fail(error::invalid_setting(
        "p_end", text::fill("must be above 0 and at most 1, got {}", text::plain(p))));
}

Status check_reduction(std::uint64_t population, std::uint64_t minimum, std::uint64_t evaluations) {
    // At least 4 because a rand/1 trial needs its target and three other distinct members, even
    // once the population has shrunk fully.
    if (minimum >= 4 && minimum <= population && evaluations >= 1) return {};
    return fail(error::invalid_setting(
        "linear_reduction",
        text::fill("the minimum size must be between 4 and the population size {}, and the "
                   "evaluations at least 1; got {} and {}",
                   population, minimum, evaluations)));
}

// The whole number nearest v in a gene searched as [lo, hi], the box of
// whole_numbers: lo + 0.5 to hi - 0.5, each owning a width of one.
double whole_in(double v, double lo, double hi) {
    // For a box of -0.5 to 3.5 the whole numbers are 0 to 3; a value of 3.5 rounds to 4 and is
    // pulled back to 3.
    const double first = lo + 0.5;
    const double last = hi - 0.5;
    const double r = std::round(v);
    return r < first ? first : r > last ? last : r;
}

// One breeding's read-only context.
struct Trials {
    // References and spans, not copies: what they point at must outlive the context and stay
    // unchanged while trials are built from it. Since building changes none of it, several threads
    // can share one context.
    const Strategy& strategy;
    const Control& control;
    const Real& representation;
    std::span<const Pair> memory;
    std::span<const Ind> population;
    std::span<const Reals> archive;
    std::span<const std::size_t> pool;
    Pair means;
    bool whole = false;
    double low_cr = 0.0;
    bool exponential = false;
    // With self_adaptive: each member's own (F, CR), in place of the control's.
    std::span<const Pair> own = {};

    // The trial of target i in `genome` (any buffer; resized to the gene count).
    Pair one(std::size_t i, rng::StreamRng& rng, Reals& genome) const {
        double f = 0.0;
        double cr = 0.0;
        // The target's own pair, each half drawn anew with chance 0.1: F in
        // [0.1, 1), CR in [0, 1).
        const int kind = own.empty() ? static_cast<int>(control.index()) : -1;
        // The redrawn halves are not written to own here. They travel back with the trial, and
        // tell stores them for the member only if the trial wins. Kind -1 then skips the control
        // below.
        if (kind < 0) {
            f = own[i].first;
            cr = own[i].second;
            if (rng.u53() < 0.1) f = 0.1 + 0.9 * rng.u53();
            if (rng.u53() < 0.1) cr = rng.u53();
        }
        // The case numbers are positions in the Control variant: Fixed, Dither, Jade and, as
        // default, Shade. Reordering the variant would make these cases read the wrong
        // alternative.
        switch (kind) {
            case -1:
                break;
            case 0: {
                const auto& c = std::get<Fixed>(control);
                f = c.f;
                cr = c.cr;
                break;
            }
            case 1: {
                const auto& c = std::get<Dither>(control);
                f = c.min_f + rng.u53() * (c.max_f - c.min_f);
                cr = c.cr;
                break;
            }
            case 2:
                f = adaptive_f(rng, means.first);
                cr = adaptive_cr(rng, means.second);
                break;
            default: {
                // Draws one memory slot and uses its F and CR together. A NaN CR is the mark adapt
                // leaves for a slot whose crossover rate is to stay 0, and must not reach
                // adaptive_cr.
                const Pair& m = memory[rng.below(memory.size())];
                f = adaptive_f(rng, m.first);
                cr = std::isnan(m.second) ? 0.0 : adaptive_cr(rng, m.second);
                break;
            }
        }
        const std::size_t d = representation.len();
        // Drawn only when set: a run without it keeps its draws.
        if (low_cr > 0.0 && d > 0 && rng.u53() < low_cr) cr = 1.0 / static_cast<double>(d);
        // The buffer may be recycled and hold an older genome; that is harmless since genes writes
        // all d entries.
        genome.genes.resize(d);
        const std::size_t n = population.size();
        const double* x = population[i].genome.genes.data();
        // Indexes from n upward mean the archive: with 100 members, index 103 is archive entry 3.
        const auto row = [&](std::size_t r) {
            return r < n ? population[r].genome.genes.data() : archive[r - n].genes.data();
        };
        const double* base = nullptr;
        const double* a = nullptr;
        const double* b = nullptr;
        const double* pb = nullptr;
        switch (strategy.index()) {
            case 0:
            case 1: {
                // rand/1 draws its base, best/1 takes the best member.
                const std::size_t r0 = strategy.index() == 0 ? draw_other(rng, n, {i}) : pool[0];
                // The difference takes two members distinct from each other, from the target and
                // from the base; equal ones would make it zero. For best/1 the base may be the
                // target itself.
                const std::size_t r1 = draw_other(rng, n, {i, r0});
                const std::size_t r2 = draw_other(rng, n, {i, r0, r1});
                base = row(r0);
                a = row(r1);
                b = row(r2);
                break;
            }
            default: {
                const double nn = static_cast<double>(n);
                double p = 0.0;
                if (const auto* s = std::get_if<CurrentToPBest>(&strategy)) {
                    p = s->p;
                } else {
                    // The share is drawn between 2/n and max_p. With n = 100, max_p = 0.2 and u =
                    // 0.5 it is 0.02 + 0.5 * 0.18 = 0.11, so the best 11 are candidates. A max_p
                    // below 2/n leaves the share at 2/n.
                    const double low = 2.0 / nn;
                    const double u = rng.u53();
                    p = low + u * std::max(std::get<CurrentToPBestRandomP>(strategy).max_p - low, 0.0);
                }
                std::uint64_t k = rounded(p * nn);
                if (k == 0) k = 1;
                k = std::min<std::uint64_t>(k, n);
                // pool_size works out its count separately from the same strategy; changing the
                // rounding in one place means changing it in the other.
                expect(k <= pool.size(), "the ranked pool holds every pbest candidate");
                pb = row(pool[rng.below(k)]);
                // The first difference member comes from the population, the second from
                // population and archive together. Neither is kept apart from the pbest member,
                // which may also be the target.
                const std::size_t r1 = draw_other(rng, n, {i});
                const std::size_t r2 = draw_other(rng, n + archive.size(), {i, r1});
                a = row(r1);
                b = row(r2);
                break;
            }
        }
        const auto& free = representation.free_genes();
        // d stands for no forced gene, as no loop index reaches it. Otherwise one free gene is
        // taken whatever cr is, so a rate of 0 still changes something.
        std::size_t forced = d;
        if (!free.empty()) forced = free[rng.below(free.size())];
        const auto& bounds = representation.bounds();
        double* out = genome.genes.data();
        // The exponential run: from the forced gene on, wrapping around, its
        // length drawn before any gene (none when no gene can move).
        std::size_t run = 0;
        if (exponential && forced < d) {
            run = 1;
            while (run < d && rng.u53() < cr) ++run;
        }
        // Which genes the trial takes, as lane masks (all ones where taken). Binomial: the
        // crossover's draws first, in gene order (none for the forced gene), each u53() < cr
        // taken as the equal test of its integer; then the genes, two at a time where the
        // processor can, with no branch on a draw it can't foresee.
        thread_local std::vector<std::uint64_t> taken;
        // Kept per thread, as trials may be bred in parallel, and reused to spare an allocation
        // for each trial. Old masks need no clearing because both branches below write all d
        // entries.
        taken.resize(d);
        std::uint64_t* take = taken.data();
        if (exponential) {
            for (std::size_t j = 0; j < d; ++j) {
                // The bracket is the distance from the forced gene, wrapping around. With d = 5,
                // forced = 3 and run = 3, genes 3, 4 and 0 have distances 0, 1 and 2 and are
                // taken. Subtracting true from 0 gives all ones.
                take[j] = std::uint64_t{0} - ((j + d - forced) % d < run);
            }
        } else {
            thread_local std::vector<std::uint32_t> drawn;
            const std::uint64_t limit = below_u53(cr);
            // A draw's two words, as next_u64 takes them, all at once: whole blocks of the
            // stream come straight from its widest code.
            drawn.resize(2 * (forced < d ? d - 1 : d));
            // Two words for each unforced gene. The loop must step over the forced gene without
            // advancing word, or it would read past the end of what was drawn.
            rng.words(drawn.data(), drawn.size());
            const std::uint32_t* word = drawn.data();
            for (std::size_t j = 0; j < d; ++j) {
                if (j == forced) {
                    take[j] = ~std::uint64_t{0};
                    continue;
                }
                const std::uint64_t w = word[0] | (std::uint64_t{word[1]} << 32);
                word += 2;
                take[j] = std::uint64_t{0} - ((w >> 11) < limit);
            }
        }
        // Both choices are fixed for the whole trial, so they are made once here and compiled into
        // genes rather than tested for each gene.
        if (pb == nullptr && !whole) {
            genes<false, false>(d, take, x, base, a, b, pb, f, bounds, out);
        } else if (!whole) {
            genes<true, false>(d, take, x, base, a, b, pb, f, bounds, out);
        } else if (pb == nullptr) {
            genes<false, true>(d, take, x, base, a, b, pb, f, bounds, out);
        } else {
            genes<true, true>(d, take, x, base, a, b, pb, f, bounds, out);
        }
        return {f, cr};
    }

    // The k with u53() < cr exactly where a draw's top 53 bits are below k: u53() is
    // those bits times 2^-53, and cr * 2^53 is exact, so the test is bits < cr * 2^53.
    static std::uint64_t below_u53(double cr) {
        // A rate of 0.5 gives 2^52, which half of the 53-bit draws lie below; 1 gives 2^53, above
        // them all, and 0 gives none. Rounding up keeps the test exact for a fractional limit:
        // bits < 2.5 and bits < 3 accept the same integers.
        const double c = std::ceil(cr * 0x1p53);
        if (!(c > 0.0)) return 0;
        return c >= 0x1p63 ? std::numeric_limits<std::uint64_t>::max()
                           : static_cast<std::uint64_t>(c);
    }

    // Every gene of the trial, `take` its masks: the mutant's where taken, kept inside the
    // bounds (the midpoint towards a bound it passed, the target's gene for NaN), both
    // bounds' midpoints worked out and the right one chosen.
    template <bool PBest, bool Whole>
    static void genes(std::size_t d, const std::uint64_t* take, const double* x,
                      const double* base, const double* a, const double* b, const double* pb,
                      double f, const std::vector<genome::real::Range>& bounds, double* out) {
        std::size_t j = 0;
#if defined(__SSE2__)
        // Runs on whole numbers skip this block and use the scalar loop, where whole_in is
        // applied.
        if constexpr (!Whole) {
            // Two genes at a time, each operation the scalar one's, in its order.
            static_assert(sizeof(genome::real::Range) == 2 * sizeof(double));
            // Reads the bounds as one flat row lo, hi, lo, hi and so on, which is what the size
            // assertion above is there for.
            const double* range = &bounds.data()->lo;
            const __m128d half = _mm_set1_pd(0.5);
            const __m128d scale = _mm_set1_pd(f);
            // Clears the sign bit, so that one comparison with infinity tests finiteness for both
            // signs; NaN fails it too, as in midpoint.
            const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
            const __m128d infinity = _mm_set1_pd(std::numeric_limits<double>::infinity());
            // Chooses per lane without a branch; it needs masks that are all ones or all zeros, as
            // the comparisons and take supply.
            const auto pick = [](__m128d mask, __m128d yes, __m128d no) {
                return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
            };
            const auto middle = [&](__m128d u, __m128d w) {
                const __m128d m = _mm_mul_pd(_mm_add_pd(u, w), half);
                const __m128d finite = _mm_cmplt_pd(_mm_and_pd(m, magnitude), infinity);
                return pick(finite, m,
                            _mm_add_pd(_mm_mul_pd(u, half), _mm_mul_pd(w, half)));
            };
            for (; j + 2 <= d; j += 2) {
                const __m128d t = _mm_loadu_pd(x + j);
                const __m128d diff = _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(a + j),
                                                           _mm_loadu_pd(b + j)), scale);
                const __m128d v =
                    PBest ? _mm_add_pd(_mm_add_pd(t, _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(pb + j),
                                                                           t), scale)), diff)
                          : _mm_add_pd(_mm_loadu_pd(base + j), diff);
                // Loads (lo0, hi0) and (lo1, hi1), then regroups them as (lo0, lo1) and (hi0, hi1)
                // to match the two genes in v.
                const __m128d first = _mm_loadu_pd(range + 2 * j);
                const __m128d second = _mm_loadu_pd(range + 2 * j + 2);
                const __m128d lo = _mm_unpacklo_pd(first, second);
                const __m128d hi = _mm_unpackhi_pd(first, second);
                // The later choice wins, so the lower bound is tested last, just as the scalar
                // line tests it first. NaN fails both bound tests and keeps the target's gene.
                __m128d r = pick(_mm_cmpunord_pd(v, v), t, v);
                r = pick(_mm_cmpgt_pd(v, hi), middle(t, hi), r);
                r = pick(_mm_cmplt_pd(v, lo), middle(t, lo), r);
                // A gene whose bounds coincide keeps the target's value even when its mask is set.
                const __m128d taken = _mm_and_pd(
                    _mm_castsi128_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(take + j))),
                    _mm_cmpneq_pd(lo, hi));
                _mm_storeu_pd(out + j, pick(taken, r, t));
            }
        }
#endif
        // Goes on where the paired loop stopped: one gene is left when d is odd, and all of them
        // when that block did not run.
        for (; j < d; ++j) {
            const double t = x[j];
            double v = PBest ? (t + (pb[j] - t) * f) + (a[j] - b[j]) * f
                             : base[j] + (a[j] - b[j]) * f;
            const double lo = bounds[j].lo;
            const double hi = bounds[j].hi;
            const double low = midpoint(t, lo);
            const double high = midpoint(t, hi);
            // With a target gene of 2 in the range 0 to 10, a mutant of -3 becomes 1, halfway to
            // the bound it passed. A trial so stays inside without piling up on the bound itself.
            v = v < lo ? low : v > hi ? high : v != v ? t : v;
            if constexpr (Whole) v = whole_in(v, lo, hi);
            out[j] = take[j] != 0 && lo != hi ? v : t;
        }
    }

    void build(std::size_t start, std::size_t end, rng::StreamRng& rng, std::vector<Reals>& spares,
               std::vector<Ind>& trials, std::vector<Pair>& parameters) const {
        // Trials and parameters grow together, so entry i of both belongs to target i when they
        // start empty and start is 0. Buffers come from the spares first, and a fresh genome is
        // used once those run out.
        for (std::size_t i = start; i < end; ++i) {
            Reals genome;
            if (!spares.empty()) {
                genome = std::move(spares.back());
                spares.pop_back();
            }
            const Pair fc = one(i, rng, genome);
            trials.emplace_back(std::move(genome));
            parameters.push_back(fc);
        }
    }
};

}  // namespace

// ---- checks and builder -------------------------------------------------------------------

Status check_strategy(const Strategy& strategy, std::uint64_t population) {
    // The first two strategies have nothing to check. The archive limit depends on the population
    // size as well as the rate, hence the second argument.
    if (const auto* s = std::get_if<CurrentToPBest>(&strategy)) {
        if (!(s->p > 0.0 && s->p <= 1.0)) return fail(not_fraction("p", s->p));
        return check_archive(s->archive, population);
    }
    if (const auto* s = std::get_if<CurrentToPBestRandomP>(&strategy)) {
        if (!(s->max_p > 0.0 && s->max_p <= 1.0)) return fail(not_fraction("max_p", s->max_p));
        return check_archive(s->archive, population);
    }
    return {};
}

Status check_control(const Control& control) {
    if (const auto* c = std::get_if<Fixed>(&control)) {
        if (!(c->f > 0.0 && c->f <= 2.0)) {
            return fail(error::invalid_setting(
                "f", text::fill("must be greater than 0 and at most 2, got {}", text::plain(c->f))));
        }
        return check_cr(c->cr);
    }
    if (const auto* c = std::get_if<Dither>(&control)) {
        if (!(c->min_f > 0.0 && c->min_f <= c->max_f && c->max_f <= 2.0)) {
            return fail(error::invalid_setting(
                "f", text::fill("must be 0 < min_f <= max_f <= 2, got {} and {}",
                                text::plain(c->min_f), text::plain(c->max_f))));
        }
        return check_cr(c->cr);
    }
    if (const auto* c = std::get_if<Jade>(&control)) {
        if (c->c > 0.0 && c->c <= 1.0) return {};
        return fail(error::invalid_setting(
            "c", text::fill("must be greater than 0 and at most 1, got {}", text::plain(c->c))));
    }
    const auto& s = std::get<Shade>(control);
    if (s.memory == 0) return fail(error::invalid_setting("memory", "must be at least 1"));
    if (auto r = op::check_size("memory", s.memory); !r) return fail(std::move(r.error()));
    return {};
}

// The quotient of two normals gives a Cauchy step of scale 0.1 around the mean. Around 0.5,
// normals 1 and 0.1 give 1.5, capped at 1, while 1 and -0.1 give -0.5, which is drawn again. With
// a mean in [0, 1] a positive result keeps coming up, so the loop ends.
double adaptive_f(rng::StreamRng& rng, double mean) {
    for (;;) {
        const double z1 = rng.normal();
        const double z2 = rng.normal();
        if (z2 == 0.0) continue;
        const double f = mean + (z1 * 0.1) / z2;
        if (f > 0.0) return std::min(f, 1.0);
    }
}

// Clamps rather than redraws, so the ends 0 and 1 come up with real frequency. A NaN mean would
// pass both tests and be returned, so the caller has to catch it.
double adaptive_cr(rng::StreamRng& rng, double mean) {
    const double cr = mean + rng.normal() * 0.1;
    if (cr < 0.0) return 0.0;
    if (cr > 1.0) return 1.0;
    return cr;
}

Result<De> DeBuilder::build() && {
    // Everything is checked before representation_ is moved out below, and options that shape
    // another one are refused when that one is not set.
    const std::uint64_t n = population_size_;
    if (n < 4) {
        return fail(error::invalid_setting(
            "population_size",
            text::fill("differential evolution needs at least 4 individuals, got {}", n)));
    }
    if (auto r = op::check_size("population_size", n); !r) return fail(std::move(r.error()));
    if (auto s = check_strategy(strategy_, n); !s) return fail(std::move(s.error()));
    if (auto s = check_control(control_); !s) return fail(std::move(s.error()));
    if (linear_reduction_) {
        if (auto s = check_reduction(n, linear_reduction_->first, linear_reduction_->second); !s) {
            return fail(std::move(s.error()));
        }
    }
    if (auto s = check_restarts(restarts_); !s) return fail(std::move(s.error()));
    if (collapse_) {
        if (auto s = check_collapse(*collapse_); !s) return fail(std::move(s.error()));
    }
    if (low_cr_) {
        if (auto s = check_low_cr(*low_cr_); !s) return fail(std::move(s.error()));
    }
    if (exponent_) {
        if (auto s = check_exponent(*exponent_); !s) return fail(std::move(s.error()));
        if (!linear_reduction_) {
            return fail(error::invalid_setting(
                "reduction_exponent",
                "shapes the population's shrinking (l_shade), which is not set"));
        }
    }
    if (collapse_genes_) {
        if (auto s = check_collapse_genes(*collapse_genes_); !s) return fail(std::move(s.error()));
        if (!collapse_) {
            return fail(error::invalid_setting(
                "collapse_genes",
                "shapes the collapse restart (collapse_restart), which is not set"));
        }
    }
    if (p_end_) {
        if (auto s = check_p_end(*p_end_); !s) return fail(std::move(s.error()));
        if (!linear_reduction_) {
            return fail(error::invalid_setting(
                "p_end", "shapes p over the population's shrinking (l_shade), which is not set"));
        }
        // Strategy positions 0 and 1 are rand/1 and best/1, which have no p to move.
        if (strategy_.index() < 2) {
            return fail(error::invalid_setting(
                "p_end", "shapes the p of a current-to-pbest strategy, which is not the one set"));
        }
    }
    if (asynchronous_ && (linear_reduction_ || !std::holds_alternative<Never>(restarts_))) {
        return fail(
            error::invalid_setting("asynchronous",
                                   "takes no restarts and no linear reduction, which change the "
                                   "population while trials are out"));
    }
    if (asynchronous_ && self_adaptive_.value_or(false)) {
        return fail(error::invalid_setting(
            "asynchronous",
            "takes no self-adaptive control, whose members keep the F and CR of their last "
            "winning trial"));
    }
    if (asynchronous_ && collapse_) {
        return fail(
            error::invalid_setting("asynchronous",
                                   "takes no collapse restart, which changes the population while "
                                   "trials are out"));
    }
    if (auto s = check_initial_genomes(representation_, initial_genomes_, n); !s) {
        return fail(std::move(s.error()));
    }
    De de(std::move(representation_));
    de.strategy_ = strategy_;
    de.control_ = control_;
    // Seeding comes before fill_population, which draws from rng_; the other order would leave the
    // first population independent of the seed.
    de.start(objective_, seed_);
    de.parallel_ = parallel_;
    fill_population(de.population_, initial_genomes_, de.representation_, n, de.rng_);
    de.whole_ = whole_;
    if (whole_) {
        // Members get whole genes before their first evaluation, since ask hands these genomes out
        // as they are.
        for (Ind& m : de.population_.individuals) de.round_genes(m.genome);
    }
    if (const auto* s = std::get_if<Shade>(&control_)) de.memory_.assign(s->memory, Pair{0.5, 0.5});
    if (linear_reduction_) {
        de.linear_reduction_ =
            LinearReduction{n, linear_reduction_->first, linear_reduction_->second};
    }
    de.restarts_ = restarts_;
    // The presence of this state is what marks the asynchronous mode; it is tested elsewhere
    // instead of a separate flag.
    if (asynchronous_) de.steady_.state.emplace();
    de.budget_ = budget_;
    de.collapse_.tolerance = collapse_;
    de.low_cr_.share = low_cr_;
    de.reduction_.exponent = exponent_;
    // Binomial is left unset rather than stored as false, because consistent refuses a stored
    // false.
    if (crossover_ == Crossover::exponential) de.crossover_.exponential = true;
    de.collapse_genes_.most = collapse_genes_;
    de.p_end_.p = p_end_;
    if (self_adaptive_.value_or(false)) de.own_.own.emplace(n, Pair{0.5, 0.9});
    return de;
}

// ---- setters --------------------------------------------------------------------------------

double De::archive_rate() const {
    // Strategies without an archive get rate 0, which makes the capacity 0 and sends replaced
    // parents straight to the spares.
    if (const auto* s = std::get_if<CurrentToPBest>(&strategy_)) return s->archive;
    if (const auto* s = std::get_if<CurrentToPBestRandomP>(&strategy_)) return s->archive;
    return 0.0;
}

// Random eviction down to `capacity`; the buffers go to the spares or are dropped.
void De::evict_to(std::uint64_t capacity, bool keep_buffers) {
    while (archive_.size() > capacity) {
        const std::size_t at = rng_.below(archive_.size());
        Reals gone = std::move(archive_[at]);
        // The last genome fills the gap, which avoids shifting the rest; the archive's order
        // carries no meaning as it is read by random index. The test avoids moving an element onto
        // itself.
        if (at + 1 != archive_.size()) archive_[at] = std::move(archive_.back());
        archive_.pop_back();
        if (keep_buffers) spares_.push_back(std::move(gone));
    }
}

Status De::set_strategy(const Strategy& strategy) {
    // Checked before the change, so a refused strategy leaves the old one in force. A lower
    // archive rate then evicts at once, down to an empty archive for rand/1 or best/1.
    if (auto s = check_strategy(strategy, population_.size()); !s) return s;
    strategy_ = strategy;
    evict_to(rounded(static_cast<double>(population_.size()) * archive_rate()), true);
    return {};
}

Status De::set_control(const Control& control) {
    if (auto s = check_control(control); !s) return s;
    // What was learned survives only a change within the same kind: Jade to Jade, or Shade to
    // Shade with the same number of slots. Going from 5 slots to 10 starts again from 0.5 and slot
    // 0.
    const bool both_jade = std::holds_alternative<Jade>(control_) && std::holds_alternative<Jade>(control);
    const auto* old_shade = std::get_if<Shade>(&control_);
    const auto* new_shade = std::get_if<Shade>(&control);
    const bool same_shade = old_shade && new_shade && old_shade->memory == new_shade->memory;
    if (!both_jade && !same_shade) {
        if (std::holds_alternative<Jade>(control)) means_ = {0.5, 0.5};
        if (new_shade) {
            memory_.assign(new_shade->memory, Pair{0.5, 0.5});
            memory_position_ = 0;
        }
    }
    control_ = control;
    return {};
}

// ---- ask ------------------------------------------------------------------------------------

// The strategy of this generation: with p_end, current-to-pbest's p (or max_p)
// moved from its own value towards p_end in step with the shrinking's share of
// the evaluations, so that the run grows greedier as its budget runs out.
Strategy De::strategy_now() const {
    if (!p_end_.p || !linear_reduction_) return strategy_;
    const double total = static_cast<double>(linear_reduction_->evaluations);
    // With p = 0.2, p_end = 0.05 and half of the evaluations used, the result is 0.2 - 0.15 * 0.5
    // = 0.125. The cap holds p at p_end once the reduction's evaluations are used up.
    const double share = std::min(1.0, static_cast<double>(evaluations_) / total);
    const double end = *p_end_.p;
    const auto moved = [&](double p) { return p + (end - p) * share; };
    if (const auto* s = std::get_if<CurrentToPBest>(&strategy_)) {
        return CurrentToPBest{moved(s->p), s->archive};
    }
    if (const auto* s = std::get_if<CurrentToPBestRandomP>(&strategy_)) {
        return CurrentToPBestRandomP{moved(s->max_p), s->archive};
    }
    return strategy_;
}

std::size_t De::pool_size(const Strategy& strategy) const {
    const std::size_t n = population_.size();
    const double nn = static_cast<double>(n);
    // How many of the best members breeding may look up: none for rand/1 and one for best/1.
    switch (strategy.index()) {
        case 0: return 0;
        case 1: return 1;
        case 2: {
            std::uint64_t k = rounded(std::get<CurrentToPBest>(strategy).p * nn);
            if (k == 0) k = 1;
            return std::min<std::uint64_t>(k, n);
        }
        default: {
            // The random p is not known yet, so this covers its upper end: max_p, or 2/n if
            // larger. One more is added in case the product in Trials::one rounds up where this
            // one does not.
            const double low = 2.0 / nn;
            const double q =
                std::max(std::get<CurrentToPBestRandomP>(strategy).max_p - low, 0.0) + low;
            const std::uint64_t m = std::min<std::uint64_t>(rounded(q * nn), n);
            return m == 0 ? std::min<std::size_t>(n, 2) : std::min<std::size_t>(n, m + 1);
        }
    }
}

Candidates<Reals> De::view() const {
    // The members are shown while they await values themselves, at the start, on a re-evaluation
    // or after a restart, and the trials otherwise. pending_ holds indexes into whichever list is
    // shown.
    const bool members = !evaluated_ || !reinitialized_.empty();
    return Candidates<Reals>(std::span<const Ind>(members ? population_.individuals : trials_),
                             pending_);
}

Candidates<Reals> De::ask() {
    // Asking again before a tell repeats the same candidates, without breeding or drawing
    // anything.
    if (asked_) return view();
    pending_.clear();
    // A re-evaluation asks every member: one that would pass the budget doesn't
    // happen, as a restart doesn't, and the run breeds on to the budget's end.
    if (!evaluated_ && best_ && budget_ && evaluations_ + population_.size() > *budget_) {
        // Drops the re-evaluation, and the members keep the values they have. A set best_ is what
        // tells this case from the first evaluation, which goes ahead.
        evaluated_ = true;
    }
    // A restart waits for the ask, so migrants that arrived after the tell are already in place
    // and are spared by it.
    if (evaluated_ && restart_pending_) restart();
    if (one_at_a_time()) {
        Steady& s = *steady_.state;
        // An asynchronous ask either breeds a trial or names the one whose value is told next.
        // Without a choice by set_returning it names the oldest trial, index 0, once as many
        // trials are out as there are members.
        if (!s.returning && trials_.size() >= population_.size()) s.returning = 0;
        if (s.returning) {
            pending_.push_back(static_cast<std::size_t>(*s.returning));
        } else if (!budget_ || evaluations_ + trials_.size() < *budget_) {
            // pending_ stays empty here: the new trial is out, but no value is expected from the
            // coming tell. Trials already out count against the budget, so it isn't exceeded when
            // they return.
            breed_one();
        }
    } else if (!evaluated_) {
        pending_.resize(population_.size());
        std::iota(pending_.begin(), pending_.end(), std::size_t{0});
    } else if (!reinitialized_.empty()) {
        pending_ = reinitialized_;
    } else {
        breed();
        std::size_t k = trials_.size();
        // The generation that would pass the budget: the trials that fit.
        if (budget_ && evaluations_ < *budget_ && *budget_ - evaluations_ < k) {
            // With a budget of 1000, 970 evaluations used and 50 trials, only the first 30 are
            // asked. The comparison in front keeps the unsigned subtraction from wrapping.
            k = static_cast<std::size_t>(*budget_ - evaluations_);
        }
        pending_.resize(k);
        std::iota(pending_.begin(), pending_.end(), std::size_t{0});
    }
    asked_ = true;
    return view();
}

std::vector<std::size_t> De::ranked_pool(const Strategy& strategy) const {
    const auto& members = population_.individuals;
    const std::size_t n = members.size();
    const std::size_t k = pool_size(strategy);
    std::vector<std::size_t> pool;
    if (k > 0) {
        std::vector<Key> keys(n);
        for (std::size_t i = 0; i < n; ++i) keys[i] = rank_key(members[i], i, objective_);
        // Brings the k best to the front without sorting the rest, which the pool does not need.
        // The sort afterwards matters because a trial draws from the first few entries alone, and
        // best/1 reads entry 0.
        if (k < n) std::nth_element(keys.begin(), keys.begin() + (k - 1), keys.end());
        std::sort(keys.begin(), keys.begin() + k);
        pool.reserve(k);
        for (std::size_t j = 0; j < k; ++j) pool.push_back(std::get<2>(keys[j]));
    }
    return pool;
}

// One trial, of the next target in turn, from the population as it stands and
// the main stream.
void De::breed_one() {
    Steady& s = *steady_.state;
    const auto& members = population_.individuals;
    // Targets are taken in turn: with 50 members, trial number 52 belongs to member 2. The pool is
    // ranked afresh each time, since the population may have changed since the last trial.
    const std::size_t target = static_cast<std::size_t>(s.bred % members.size());
    const Strategy strategy = strategy_now();
    const std::vector<std::size_t> pool = ranked_pool(strategy);
    const Trials context{
        strategy,  control_, representation_, memory_, members,
        archive_,  pool,     means_,          whole_,  low_cr_.share.value_or(0.0),
        crossover() == Crossover::exponential};
    Reals genome;
    if (!spares_.empty()) {
        genome = std::move(spares_.back());
        spares_.pop_back();
    }
    const Pair fc = context.one(target, rng_, genome);
    trials_.emplace_back(std::move(genome));
    trial_parameters_.push_back(fc);
    // Kept in step with trials_ and trial_parameters_: the same index names one trial in all three
    // until tell_one removes it.
    s.targets.push_back(target);
    ++s.bred;
}

void De::round_genes(Reals& genome) const {
    const auto& bounds = representation_.bounds();
    for (std::size_t j = 0; j < genome.genes.size(); ++j) {
        genome.genes[j] = whole_in(genome.genes[j], bounds[j].lo, bounds[j].hi);
    }
}

std::span<const std::size_t> De::targets() const {
    if (!steady_.state) return {};
    return steady_.state->targets;
}

Status De::set_returning(std::uint64_t index) {
    if (!one_at_a_time() || asked_) {
        return fail(error::invalid_setting(
            "returning",
            "is set between a tell and the next ask, once the asynchronous mode "
            "has its first population's values"));
    }
    if (index >= trials_.size()) {
        return fail(error::invalid_setting(
            "returning",
            text::fill("there are {} trials out, and the index is {}", trials_.size(), index)));
    }
    // Read by the next ask and cleared when that trial's value is told, so a choice holds for one
    // return.
    steady_.state->returning = index;
    return {};
}

void De::breed() {
    const auto& members = population_.individuals;
    const std::size_t n = members.size();
    const Strategy strategy = strategy_now();
    const std::vector<std::size_t> pool = ranked_pool(strategy);
    trials_.clear();
    trial_parameters_.clear();
    const Trials context{strategy,
                         control_,
                         representation_,
                         memory_,
                         members,
                         archive_,
                         pool,
                         means_,
                         whole_,
                         low_cr_.share.value_or(0.0),
                         crossover() == Crossover::exponential,
                         own_.own ? std::span<const Pair>(*own_.own) : std::span<const Pair>()};
    // The serial way draws all trials in turn from the main stream, so it yields other trials than
    // the parallel way for the same seed.
    if (!parallel_) {
        context.build(0, n, rng_, spares_, trials_, trial_parameters_);
        return;
    }
    const rng::StreamRng base = rng_.derive(1).derive(generation_);
    std::vector<Reals> genomes(n);
    // Spare buffers are dealt out before the threads start, because spares_ is shared and popping
    // from it inside the loop would race.
    for (std::size_t i = 0; i < n && !spares_.empty(); ++i) {
        genomes[i] = std::move(spares_.back());
        spares_.pop_back();
    }
    // Sized beforehand so that each index is written by one thread and the vector doesn't grow
    // meanwhile.
    trial_parameters_.resize(n);
    // Each trial draws from a stream of its own, so the split changes no bit;
    // a population too small to repay the pool is bred here.
    parallel::for_each_shared(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            rng::StreamRng stream = base.derive(i);
            trial_parameters_[i] = context.one(i, stream, genomes[i]);
        }
    });
    trials_.reserve(n);
    for (Reals& g : genomes) trials_.emplace_back(std::move(g));
}

// ---- tell -----------------------------------------------------------------------------------

Status De::tell(std::span<const fitness::Fitness> values) {
    if (auto s = accept_tell(asked_, pending_.size(), values.size()); !s) return s;
    bool reevaluated = false;
    if (!evaluated_ && best_) {
        // A re-evaluation means the old best was measured under values that no longer hold; it
        // must go before the loop, or a stale value could beat the new ones.
        best_.reset();
        reevaluated = true;
    } else {
        // Migrants stay protected from a restart until the next ordinary tell. A re-evaluation
        // does not end that protection.
        immigrants_.clear();
    }
    // Decided before evaluated_ and reinitialized_ change further down, so it matches the list
    // that ask handed out.
    const bool members = !evaluated_ || !reinitialized_.empty();
    // The first evaluation and a re-evaluation don't count as a generation, while a restart's
    // members do.
    if (evaluated_) ++generation_;
    auto& told = members ? population_.individuals : trials_;
    bool improved = false;
    for (std::size_t k = 0; k < values.size(); ++k) {
        Ind& x = told[pending_[k]];
        x.fitness = values[k];
        if (takes_best(best_, x, objective_)) {
            best_.emplace(x);
            improved = true;
        }
    }
    if (improved) last_improvement_ = generation_;
    // Losers of the previous tell stay readable through that whole round; their buffers are
    // recycled only now.
    for (Ind& d : discarded_) spares_.push_back(std::move(d).into_genome());
    discarded_.clear();
    if (members) {
        reinitialized_.clear();
        if (reevaluated) {
            // The old reference belongs to the old values, so it is dropped and set again from the
            // new ones. First populations and restarts skip the stagnation test, so a restart
            // can't directly trigger another.
            reference_.reset();
            track_start();
            restart_pending_ = stagnated();
        } else {
            track_start();
        }
        evaluated_ = true;
        return {};
    }

    if (asynchronous()) {
        tell_one();
        track_start();
        restart_pending_ = stagnated();
        evaluated_ = true;
        return {};
    }
    // Taken before reduce shrinks the population, so selection works with the size the trials were
    // bred for.
    const std::uint64_t capacity = rounded(static_cast<double>(population_.size()) * archive_rate());
    std::vector<Ind> trials = std::move(trials_);
    trials_.clear();
    std::vector<double> fs;
    std::vector<double> crs;
    std::vector<double> ws;
    auto& population = population_.individuals;
    for (std::size_t k = 0; k < population.size(); ++k) {
        Ind& t = trials[k];
        Ind& m = population[k];
        if (k >= values.size()) {
            // Cut by the budget: never evaluated, the member stays as it was.
            spares_.push_back(std::move(t).into_genome());
            continue;
        }
        const bool won = select(t, m, trial_parameters_[k], capacity, fs, crs, ws);
        // A win includes a tie, so a member can take over the pair of a trial that was merely as
        // good.
        if (won && own_.own) (*own_.own)[k] = trial_parameters_[k];
    }
    // The members' own pairs take the control's place: nothing to learn.
    if (!fs.empty() && !own_.own) adapt(fs, crs, ws);
    // Runs after selection, so the shrinking ranks the survivors, and before the stagnation test,
    // which should judge the members that remain.
    if (linear_reduction_) reduce();
    track_start();
    restart_pending_ = stagnated();
    evaluated_ = true;
    return {};
}

// The selection of trial t against its target m: t replaces m unless worse
// (m's parent then goes to the archive); a strict improvement records t's
// parameters with its weight for the adaptation. True when t took m's place.
bool De::select(Ind& t, Ind& m, Pair parameters, std::uint64_t capacity, std::vector<double>& fs,
                std::vector<double>& crs, std::vector<double>& ws) {
    const bool mv = valid(m);
    const bool tv = valid(t);
    // The trial loses when the member is valid and the trial is invalid or worse. In the remaining
    // cases, ties and two invalid ones included, it goes on to replace the member. The age stops
    // at its maximum instead of wrapping to 0.
    if ((mv && !tv) || (mv && tv && fitness::better(m.fitness, t.fitness, objective_))) {
        if (m.age < std::numeric_limits<std::uint32_t>::max()) ++m.age;
        discarded_.push_back(std::move(t));
        return false;
    }
    // Stays empty for a tie or two invalid members, so they teach the control nothing. A trial
    // that becomes valid or loses its last violation weighs 1; otherwise the weight is the gain,
    // such as 2 for a violation falling from 3 to 1, or 3 for a value going from 10 to 7.
    std::optional<double> weight;
    if (!mv && tv) {
        weight = 1.0;
    } else if (mv && tv && fitness::better(t.fitness, m.fitness, objective_)) {
        const double cm = m.fitness->violation();
        const double ct = t.fitness->violation();
        double w = 0.0;
        if (cm != 0.0 && ct == 0.0) {
            w = 1.0;
        } else if (cm != 0.0) {
            w = std::abs(cm - ct);
        } else {
            w = std::abs(m.fitness->value() - t.fitness->value());
        }
        // An infinite gain would swamp the other weights in the sums of adapt, so it counts as 1.
        weight = std::isinf(w) ? 1.0 : w;
    }
    if (weight) {
        fs.push_back(parameters.first);
        crs.push_back(parameters.second);
        ws.push_back(*weight);
    }
    // The parent's genome is taken out before the trial is moved over it. It enters the archive
    // even after a tie.
    Reals parent = std::move(m.genome);
    if (capacity == 0) {
        spares_.push_back(std::move(parent));
    } else {
        // A full archive gives up a random entry first, so it doesn't exceed the capacity.
        if (archive_.size() >= capacity) {
            const std::size_t at = rng_.below(archive_.size());
            spares_.push_back(std::move(archive_[at]));
            if (at + 1 != archive_.size()) archive_[at] = std::move(archive_.back());
            archive_.pop_back();
        }
        archive_.push_back(std::move(parent));
    }
    m = std::move(t);
    // Age 0 marks a member that came in with this tell, which reduce relies on when it drops
    // members.
    m.age = 0;
    return true;
}

// The told trial of the asynchronous mode against its target as it stands;
// a success updates the control's means or memory at once.
Status De::tell_one() {
    Steady& s = *steady_.state;
    // The previous ask bred a trial instead of naming one, so there is no value to settle.
    if (pending_.empty()) return {};
    const std::size_t r = pending_[0];
    s.returning.reset();
    const std::uint64_t capacity =
        rounded(static_cast<double>(population_.size()) * archive_rate());
    std::vector<double> fs;
    std::vector<double> crs;
    std::vector<double> ws;
    // The target may have been replaced since this trial was bred; the comparison is with whoever
    // holds the place now.
    select(trials_[r], population_.individuals[s.targets[r]], trial_parameters_[r], capacity, fs,
           crs, ws);
    if (!fs.empty()) adapt(fs, crs, ws);
    const auto at = static_cast<std::ptrdiff_t>(r);
    // The three lists lose the same index together, or targets and parameters would belong to the
    // wrong trials. Later trials move down by one, so an index noted earlier may name another
    // trial.
    trials_.erase(trials_.begin() + at);
    trial_parameters_.erase(trial_parameters_.begin() + at);
    s.targets.erase(s.targets.begin() + at);
    return {};
}

void De::adapt(std::span<const double> f, std::span<const double> cr, std::span<double> w) {
    const std::size_t n = f.size();
    if (const auto* j = std::get_if<Jade>(&control_)) {
        // Jade moves its means by a share c towards this generation's successes. F uses the Lehmer
        // mean, which leans to larger values: 0.4 and 0.8 give 0.8 / 1.2, about 0.667, and with c
        // = 0.1 a mean of 0.5 becomes about 0.517. CR uses the plain average.
        double sf = 0.0;
        double sf2 = 0.0;
        double scr = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            sf += f[k];
            sf2 += f[k] * f[k];
            scr += cr[k];
        }
        const double lehmer = sf <= 0.0 ? 0.0 : sf2 / sf;
        const double c = j->c;
        means_.first = lehmer * c + (1.0 - c) * means_.first;
        means_.second = (scr * c) / static_cast<double>(n) + (1.0 - c) * means_.second;
        return;
    }
    // The other controls have nothing to learn, so their recorded successes are ignored.
    if (!std::holds_alternative<Shade>(control_) || memory_.empty()) return;
    double sw = 0.0;
    for (double x : w) sw += x;
    // The weights can sum to zero, infinity or NaN, none of which can be divided by; the successes
    // then count equally.
    if (!(sw > 0.0 && std::isfinite(sw))) {
        std::fill(w.begin(), w.end(), 1.0);
        sw = 0.0;
        for (double x : w) sw += x;
    }
    Pair& slot = memory_[memory_position_];
    const bool all_zero = std::all_of(cr.begin(), cr.end(), [](double x) { return x == 0.0; });
    double mcr = std::numeric_limits<double>::quiet_NaN();
    // NaN in the CR half means that the slot gives CR 0. It is set when the successful rates were
    // all 0 and, once there, this update keeps it; a restart or a new memory clears it.
    if (!std::isnan(slot.second) && !all_zero) {
        double swcr = 0.0;
        // The CR half is a weighted average: weights 1 and 3 with rates 0.2 and 0.6 give 2.0 / 4 =
        // 0.5.
        for (std::size_t k = 0; k < n; ++k) swcr += w[k] * cr[k];
        mcr = swcr / sw;
    }
    double swf = 0.0;
    double swf2 = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        // F gets the weighted form of the Lehmer mean, the sum of w * f * f over the sum of w * f.
        swf += w[k] * f[k];
        swf2 += (w[k] * f[k]) * f[k];
    }
    slot = {swf <= 0.0 ? 0.0 : swf2 / swf, mcr};
    // One slot is rewritten per update, in a ring, so the oldest entry is the next to go.
    memory_position_ = (memory_position_ + 1) % memory_.size();
}

void De::reduce() {
    const LinearReduction& lr = *linear_reduction_;
    // The size falls on a line from the initial to the minimum: from 100 to 4, half of the
    // evaluations give 0.5 * (4 - 100) + 100 = 52. An exponent below 1 shrinks sooner; with 0.5
    // the size is 52 after a quarter already, as the root of 0.25 is 0.5.
    const std::uint64_t e = std::min(evaluations_, lr.evaluations);
    const double initial = static_cast<double>(lr.initial);
    double share = static_cast<double>(e) / static_cast<double>(lr.evaluations);
    if (reduction_.exponent) share = std::pow(share, *reduction_.exponent);
    const std::uint64_t target =
        rounded(share * (static_cast<double>(lr.minimum) - initial) + initial);
    auto& members = population_.individuals;
    // Held between the minimum and the present size, so the population doesn't grow back.
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(std::max(target, lr.minimum), members.size()));
    if (size >= members.size()) return;
    if (own_.own) {
        // The members' own pairs follow them through the same stable order.
        std::vector<std::size_t> order =
            population::detail::stable_order(population::detail::view(members), objective_);
        // The order is used twice, so it is moved only into the second call. Both lists must be
        // arranged alike before either is cut.
        population::detail::apply_order(*own_.own, order);
        population::detail::apply_order(members, std::move(order));
        own_.own->resize(size);
    } else {
        population::sort_best_first(members, objective_);
    }
    for (std::size_t i = size; i < members.size(); ++i) {
        // A member of age 0 came in with this very tell, so it is reported among the discarded; an
        // older one just gives back its buffer.
        if (members[i].age == 0) {
            discarded_.push_back(std::move(members[i]));
        } else {
            spares_.push_back(std::move(members[i]).into_genome());
        }
    }
    members.erase(members.begin() + static_cast<std::ptrdiff_t>(size), members.end());
    // The archive follows the smaller population. Its surplus buffers are dropped, not pooled, as
    // fewer trials will be bred from now on.
    evict_to(rounded(static_cast<double>(size) * archive_rate()), false);
}

// ---- stagnation, restarts, migration --------------------------------------------------------

std::size_t De::best_index() const {
    // Equal members leave the lower index in place. With no valid member the result is 0, so
    // callers must be ready for an invalid one.
    const auto& members = population_.individuals;
    std::size_t b = 0;
    for (std::size_t i = 1; i < members.size(); ++i) {
        if (!valid(members[i])) continue;
        if (!valid(members[b]) || fitness::better(members[i].fitness, members[b].fitness, objective_)) {
            b = i;
        }
    }
    return b;
}

void De::track_start() {
    // Notes the generation in which the population's best last improved, from which stagnated
    // counts its patience. The function returns early when that best is invalid or no better than
    // a valid reference. Without a reference even an invalid best is noted, as NaN if it has no
    // fitness.
    const Ind& m = population_[best_index()];
    double v = std::numeric_limits<double>::quiet_NaN();
    double c = 0.0;
    if (m.fitness) {
        v = m.fitness->value();
        c = m.fitness->violation();
        if (reference_) {
            if (std::isnan(v)) return;
            if (reference_->is_valid() && !fitness::better(m.fitness, reference_, objective_)) return;
        }
    } else if (reference_) {
        return;
    }
    reference_ = fitness::Fitness::unchecked(v, c);
    reference_generation_ = generation_;
}

namespace {
// The least and most value and violation of members that are all valid.
std::array<double, 4> value_ranges(const std::vector<Ind>& members) {
    // Reads the fitness without a test, so the caller must have checked that the list is not empty
    // and its members are valid.
    double vmin = members[0].fitness->value();
    double vmax = vmin;
    double cmin = members[0].fitness->violation();
    double cmax = cmin;
    for (const Ind& m : members) {
        vmin = std::min(vmin, m.fitness->value());
        vmax = std::max(vmax, m.fitness->value());
        cmin = std::min(cmin, m.fitness->violation());
        cmax = std::max(cmax, m.fitness->violation());
    }
    return {vmin, vmax, cmin, cmax};
}
}  // namespace

// The members' values (and violations) agree within the tolerance times the
// best's magnitude, and a restart fits in what is left of the budget. Relative
// to the best alone: a population converging on a zero optimum keeps values
// that differ by their own size, one stuck in a basin above it agrees ever closer.
bool De::collapsed() const {
    const auto& members = population_.individuals;
    if (budget_ && evaluations_ + members.size() > *budget_) return false;
    if (!std::all_of(members.begin(), members.end(), valid)) return false;
    const auto [vmin, vmax, cmin, cmax] = value_ranges(members);
    const double tau = *collapse_.tolerance;
    // With a best value of 200 and a tolerance of 0.001 the values may differ by 0.2; with a best
    // of 0 they must be equal. The violations follow the same rule against their least one.
    const double vbest = objective_ == fitness::Objective::Minimize ? vmin : vmax;
    return vmax - vmin <= std::abs(vbest) * tau && cmax - cmin <= cmin * tau;
}

bool De::stagnated() const {
    if (collapse_.tolerance && collapsed()) return true;
    const auto* s = std::get_if<OnStagnation>(&restarts_);
    if (s == nullptr) return false;
    // The restart's members are evaluated whole: one that would pass the budget
    // doesn't happen, and the run breeds on to the budget's end.
    if (budget_ && evaluations_ + population_.size() > *budget_) return false;
    // Patience alone is enough for a restart, even while the members still differ widely or some
    // are invalid.
    if (generation_ - reference_generation_ >= s->patience) return true;
    const auto& members = population_.individuals;
    if (!std::all_of(members.begin(), members.end(), valid)) return false;
    const double tau = s->tolerance;
    const auto [vmin, vmax, cmin, cmax] = value_ranges(members);
    const double vbest = objective_ == fitness::Objective::Minimize ? vmin : vmax;
    // The added 1 keeps the limit above zero for a best near 0: with a best of 99 and a tolerance
    // of 0.01 the spread may be 1, with a best of 0 still 0.01. The negated form turns a NaN into
    // no stagnation.
    if (!((std::abs(vbest) + 1.0) * tau >= vmax - vmin)) return false;
    if (!((cmin + 1.0) * tau >= cmax - cmin)) return false;
    std::size_t d = representation_.len();
    for (const Ind& m : members) d = std::min(d, m.genome.len());
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> lo(d, inf);
    std::vector<double> hi(d, -inf);
    for (const Ind& m : members) {
        const double* g = m.genome.genes.data();
        for (std::size_t j = 0; j < d; ++j) {
            // NaN genes are left out of the spread, as they would compare false with everything.
            if (std::isnan(g[j])) continue;
            lo[j] = std::min(lo[j], g[j]);
            hi[j] = std::max(hi[j], g[j]);
        }
    }
    const auto& bounds = representation_.bounds();
    for (std::size_t j = 0; j < d; ++j) {
        // Equal values are not enough: members on separate optima of the same height differ in
        // their genes, and this keeps them from counting as converged. The limit is the tolerance
        // times the gene's own range.
        const double spread = hi[j] - lo[j];
        if (lo[j] > hi[j]) return false;  // every gene NaN: no spread to judge
        if (!(spread == 0.0 || spread <= (bounds[j].hi - bounds[j].lo) * tau)) return false;
    }
    return true;
}

void De::restart() {
    // The best member and recent migrants keep their places and values; the others get new genomes
    // and are the ones asked next.
    const std::size_t b = best_index();
    reinitialized_.clear();
    auto& members = population_.individuals;
    // After a collapse the others start from the best with some genes drawn
    // anew: the k-th of them each gene with chance k / (n - 1), one gene at
    // least. Genes stuck in a wrong basin get out one or a few at a time,
    // while the best's good genes stay; a restart over the whole box only
    // falls back onto the best.
    const bool local = collapse_.tolerance && collapsed();
    // The collapse is judged again at this point, since migrants may have changed the population
    // after the tell. If it no longer holds, the restart covers the whole box.
    const Reals best = local ? members[b].genome : Reals{};
    const auto& bounds = representation_.bounds();
    const std::size_t d = representation_.len();
    std::size_t k = 0;
    // With collapse_genes: the genes dealt in turn from one shuffle of them.
    const bool dealt = local && collapse_genes_.most.has_value();
    std::vector<std::size_t> order;
    std::size_t next = 0;
    if (dealt) {
        order.resize(d);
        std::iota(order.begin(), order.end(), std::size_t{0});
        // A Fisher-Yates shuffle: position j - 1 swaps with one of the j places up to itself, so
        // each order is equally likely.
        for (std::size_t j = d; j > 1; --j) {
            std::swap(order[j - 1], order[static_cast<std::size_t>(rng_.below(j))]);
        }
    }
    // More genes than the genome has can't be dealt, so the setting is capped at d.
    const std::uint64_t most = dealt ? std::min<std::uint64_t>(*collapse_genes_.most, d) : 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i == b || std::find(immigrants_.begin(), immigrants_.end(), i) != immigrants_.end()) {
            continue;
        }
        if (dealt) {
            ++k;
            const std::uint64_t others = members.size() - 1;
            // Rounds k * most / others up, so the first member redrawn gets at least one gene.
            // With 4 others and most = 3 the counts are 1, 2, 3 and 3.
            const std::uint64_t count = (k * most + others - 1) / others;
            Reals g = best;
            for (std::uint64_t t = 0; t < count; ++t) {
                // next runs on from member to member, which spreads the redrawn genes evenly. As
                // count is at most d, one member doesn't get the same gene twice.
                const std::size_t j = order[next++ % d];
                g.genes[j] = genome::real::random_in(bounds[j], rng_);
            }
            members[i].genome = std::move(g);
        } else if (local) {
            ++k;
            // With 5 members the chances are 0.25, 0.5, 0.75 and 1, from small changes to a wholly
            // new genome. The forced gene sees to it that even the first differs from the best.
            const double q = static_cast<double>(k) / static_cast<double>(members.size() - 1);
            Reals g = best;
            const std::size_t forced = rng_.below(d);
            for (std::size_t j = 0; j < d; ++j) {
                if (j == forced || rng_.u53() < q)
                    g.genes[j] = genome::real::random_in(bounds[j], rng_);
            }
            members[i].genome = std::move(g);
        } else {
            members[i].genome = representation_.random_genome(rng_);
        }
        if (whole_) round_genes(members[i].genome);
        // The old value belongs to the old genome. Listing the index makes ask offer this member
        // instead of breeding.
        members[i].fitness.reset();
        members[i].age = 0;
        reinitialized_.push_back(i);
    }
    // The archive and the learned means describe the population that was given up, so they start
    // over with it.
    archive_.clear();
    means_ = {0.5, 0.5};
    std::fill(memory_.begin(), memory_.end(), Pair{0.5, 0.5});
    memory_position_ = 0;
    ++restart_count_;
    restart_pending_ = false;
    // Without a reference the next tell notes the new best whatever its value, and patience counts
    // from this generation.
    reference_.reset();
    reference_generation_ = generation_;
}

Status De::immigrate(std::vector<Ind> migrants) {
    // Between an ask and its tell the caller holds indexes into the population, and before the
    // first values there is no ranking to replace by.
    if (asked_ || !evaluated_) return fail(Error(error::MigrationOutOfTurn{}));
    // The whole batch is validated before the first member changes, so a refused call leaves the
    // population as it was.
    for (const Ind& m : migrants) {
        if (auto s = representation_.validate(m.genome); !s) return s;
    }
    auto& members = population_.individuals;
    std::vector<Key> keys(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) keys[i] = rank_key(members[i], i, objective_);
    std::sort(keys.begin(), keys.end());
    // Migrants beyond the population size are ignored.
    const std::size_t count = std::min(migrants.size(), members.size());
    bool improved = false;
    for (std::size_t j = 0; j < count; ++j) {
        Ind& x = migrants[j];
        // The best takes a copy here, as the migrant itself is moved into the population below.
        if (takes_best(best_, x, objective_)) {
            best_.emplace(x);
            improved = true;
        }
        // Counts from the end of the ranking: the first migrant takes the worst member's place,
        // the second the next worst. A migrant goes in even if it is worse than the member it
        // replaces.
        const std::size_t o = std::get<2>(keys[keys.size() - 1 - j]);
        spares_.push_back(std::move(members[o].genome));
        members[o] = std::move(x);
        // A second call before the next tell can reach the same place again; the test keeps the
        // list free of duplicates.
        if (std::find(immigrants_.begin(), immigrants_.end(), o) == immigrants_.end()) {
            immigrants_.push_back(o);
        }
    }
    if (improved) last_improvement_ = generation_;
    return {};
}

Status De::reevaluate() { return mark_reevaluation(asked_, evaluated_, false); }

// ---- saved state ------------------------------------------------------------------------------

template <class Self, class F>
void De::saved_state(Self& s, F&& f) {
    // One list for whatever f does with the fields, so different uses keep the same order. That
    // order is the stored layout: moving a field or inserting one changes how existing states
    // read. The marked records come last.
    f(s.representation_, s.strategy_, s.control_, s.objective_, s.seed_, s.rng_, s.parallel_,
      s.population_, s.trials_, s.trial_parameters_, s.archive_, s.means_, s.memory_,
      s.memory_position_, s.linear_reduction_, s.restarts_, s.reinitialized_, s.restart_count_,
      s.reference_, s.reference_generation_, s.restart_pending_, s.immigrants_, s.discarded_,
      s.evaluated_, s.asked_, s.pending_, s.generation_, s.evaluations_, s.best_,
      s.last_improvement_, s.steady_, s.collapse_, s.low_cr_, s.reduction_, s.crossover_,
      s.collapse_genes_, s.p_end_, s.own_);
}

// What the builder and the running algorithm guarantee, and every index
// and length a later ask or tell relies on; a crafted state can't hang the
// adaptive draws (means and memory in [0, 1]) or index out of range.
bool De::consistent() const {
    const std::size_t n = population_.size();
    if (n < 4 || n > SIZE_LIMIT) return false;
    if (!check_strategy(strategy_, n) || !check_control(control_) || !check_restarts(restarts_)) {
        return false;
    }
    if (linear_reduction_) {
        const LinearReduction& lr = *linear_reduction_;
        // The present size must lie between the minimum and the initial size, the range within
        // which reduce moves.
        if (lr.initial > SIZE_LIMIT || n > lr.initial || n < lr.minimum) return false;
        if (!check_reduction(lr.initial, lr.minimum, lr.evaluations)) return false;
    }
    auto fits = [&](const Ind& i) { return representation_.validate(i.genome).has_value(); };
    auto fits_all = [&](const std::vector<Ind>& v) { return std::all_of(v.begin(), v.end(), fits); };
    if (!fits_all(population_.individuals) || !fits_all(trials_) || !fits_all(discarded_)) {
        return false;
    }
    if (best_ && !fits(*best_)) return false;
    for (const Reals& g : archive_) {
        if (!representation_.validate(g)) return false;
    }
    if (archive_.size() > rounded(static_cast<double>(n) * archive_rate())) return false;
    auto unit = [](double x) { return x >= 0.0 && x <= 1.0; };
    if (!unit(means_.first) || !unit(means_.second)) return false;
    for (const Pair& m : memory_) {
        // NaN is a proper value for the CR half of a slot, where it stands for CR 0, but not for
        // the F half.
        if (!unit(m.first) || !(unit(m.second) || std::isnan(m.second))) return false;
    }
    if (const auto* s = std::get_if<Shade>(&control_); s && memory_.size() != s->memory) return false;
    // An empty memory goes with position 0; otherwise the position must name a slot, since adapt
    // writes to it directly.
    if (memory_.empty() ? memory_position_ != 0 : memory_position_ >= memory_.size()) return false;
    auto below_n = [&](const std::vector<std::size_t>& v) {
        return std::all_of(v.begin(), v.end(), [&](std::size_t i) { return i < n; });
    };
    if (!below_n(reinitialized_) || !below_n(immigrants_)) return false;
    if (reference_generation_ > generation_ || last_improvement_ > generation_) return false;
    if (!evaluated_ && !reinitialized_.empty()) return false;
    if (collapse_.tolerance && !check_collapse(*collapse_.tolerance)) return false;
    if (low_cr_.share && !check_low_cr(*low_cr_.share)) return false;
    if (reduction_.exponent && (!check_exponent(*reduction_.exponent) || !linear_reduction_)) {
        return false;
    }
    // Binomial is saved as nothing: a written value is the exponential one.
    if (crossover_.exponential && !*crossover_.exponential) return false;
    if (collapse_genes_.most &&
        (!check_collapse_genes(*collapse_genes_.most) || !collapse_.tolerance)) {
        return false;
    }
    if (p_end_.p && (!check_p_end(*p_end_.p) || !linear_reduction_)) return false;
    // The pairs are looked up by member index, so there must be one for each member.
    if (own_.own && (own_.own->size() != population_.size() || steady_.state)) return false;
    if (steady_.state) {
        if (collapse_.tolerance) return false;
        const Steady& s = *steady_.state;
        if (linear_reduction_ || !std::holds_alternative<Never>(restarts_)) return false;
        // Targets, parameters and trials share their indexes, and tell_one uses one index for all
        // three.
        if (s.targets.size() != trials_.size() || trial_parameters_.size() != trials_.size()) {
            return false;
        }
        if (!below_n(s.targets)) return false;
        if (s.returning && *s.returning >= trials_.size()) return false;
        if (one_at_a_time()) {
            // An asynchronous ask leaves no pending index after breeding, or exactly one that
            // names a trial now out.
            if (!asked_) return true;
            return pending_.empty() || (pending_.size() == 1 && pending_[0] < trials_.size());
        }
        // The first population, or a re-evaluation with trials out: the members asked.
        if (!asked_) return true;
        if (pending_.size() != n) return false;
        for (std::size_t k = 0; k < n; ++k) {
            if (pending_[k] != k) return false;
        }
        return true;
    }
    // Outside the asynchronous mode a tell uses up the trials, so none may remain between a tell
    // and the next ask.
    if (!asked_) return trials_.empty();
    if (!evaluated_) {
        if (pending_.size() != n) return false;
    } else if (!reinitialized_.empty()) {
        if (pending_ != reinitialized_) return false;
    } else if (trials_.size() != n || trial_parameters_.size() != n || pending_.size() != n) {
        return false;
    }
    // Outside a restart ask fills pending_ with 0, 1, 2 and so on, and tell relies on it when it
    // pairs trial k with member k.
    for (std::size_t k = 0; k < pending_.size(); ++k) {
        if (reinitialized_.empty() && pending_[k] != k) return false;
    }
    return true;
}

}  // namespace brenvald::algorithm::de

namespace brenvald::algorithm {
// Instantiates the saving and loading of this algorithm here, where saved_impl.hpp and the codecs
// above are in view.
template class SavedAs<de::De, Real>;
}  // namespace brenvald::algorithm
