/*
 * Turns a pool's evaluations and genome sizes into sortable keys or weights, then draws the
 * indices of the chosen individuals from a random stream. Fitness becomes one 128-bit key in which
 * larger is better, so tournaments, ranking, truncation and buckets share one ordering; the
 * fitness-proportional selections work on weights and a cumulative wheel instead. Each selection
 * has a one-shot `select`, whose scratch vectors mostly come from a per-thread lease, and a
 * `prepare`/`draw` pair that keeps the same tables in a Prepared for repeated draws. Both routes
 * end in the same helpers, so equal random streams give equal picks. The `make` functions at the
 * end hold the permitted ranges of the settings, and `tarpeian_marks` picks oversized individuals
 * by chance.
 */
#include "operator/select.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "genome/genome.hpp"
#include "operator/operator.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::op::select {

namespace {

// Per-thread buffers of the selections, so that a selection in the hot loop
// allocates only its result once the buffers have grown. A nested use on
// the same thread gets buffers of its own.
struct Buffers {
    std::vector<Key> keys;
    std::vector<std::uint64_t> sizes;
    std::vector<double> cumulative;
    std::vector<std::size_t> order;
    std::vector<std::uint32_t> ids;
};

// The buffers and their `busy` flag travel together: while the flag is set, a Lease on this thread
// is using the vectors and no other may touch them.
struct Slot {
    Buffers buffers;
    bool busy = false;
};

// One slot per thread, so the flag needs no lock. The vectors keep their capacity between
// selections, and also their old contents, which is why the filling helpers resize and overwrite
// every entry.
thread_local Slot slot;

// Borrows the thread's buffers for one scope, or falls back to its own when an outer Lease already
// holds them. References taken through it must not outlive it, since the next Lease on the thread
// overwrites the same vectors.
class Lease {
  public:
    Lease() {
        if (!slot.busy) {
            slot.busy = true;
            held_ = &slot.buffers;
            owner_ = true;
        } else {
            held_ = &own_;
        }
    }
    // Only the Lease that took the slot gives it back. A nested one that cleared the flag would
    // let a third Lease overwrite the buffers the outer one is still reading.
    ~Lease() {
        if (owner_) slot.busy = false;
    }
    // A copy could point at the `own_` of another Lease, or clear `busy` a second time while the
    // slot is in use again.
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    Buffers* operator->() { return held_; }

  private:
    Buffers own_;
    Buffers* held_ = nullptr;
    bool owner_ = false;
};

// Whether count * (size - 1) >= n, an overflow of 64 bits counting as yes.
bool many_comparisons(std::size_t count, std::uint64_t size, std::size_t n) {
    // Without this, size - 1 would wrap to the largest 64-bit value and the answer would be yes.
    if (size == 0) return false;
    // Each tournament compares size - 1 times, against n keys for a full table. With count 10,
    // size 3 and n 20 that is 20 >= 20, so the table is built. The product of two 64-bit numbers
    // fits in 128 bits.
    return rng::u128{count} * (size - 1) >= n;
}

void sizes_into(const Pool& pool, std::vector<std::uint64_t>& out) {
    out.resize(pool.size());
    for (std::size_t i = 0; i < pool.size(); ++i) out[i] = pool.genome_size(i);
}

// Indices of the first i with c_i > x, lowered to `last`.
std::size_t wheel(std::span<const double> c, std::size_t last, double x) {
    // The strict comparison skips zero weights, whose sum equals the one before. Weights {2, 0, 3,
    // 0} give c = {2, 2, 5, 5}, and x = 2 lands on index 2, not 1. The search needs sums that
    // never fall, so weights must not be negative.
    auto at = static_cast<std::size_t>(std::upper_bound(c.begin(), c.end(), x) - c.begin());
    // Rounding can bring x up to the total, where the search runs off the end. In the example x =
    // 5 finds position 4, which is lowered to 2, the last index with a positive weight.
    return at > last ? last : at;
}

// Cumulative sums from the left, and the last index with a positive weight.
std::size_t cumulate(std::span<const double> w, std::vector<double>& c) {
    c.resize(w.size());
    double sum = 0.0;
    // Stays 0 when no weight is positive, so callers turn to uniform draws in that case instead of
    // using the wheel.
    std::size_t last = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
        sum += w[i];
        c[i] = sum;
        if (w[i] > 0.0) last = i;
    }
    return last;
}

// count roulette draws over the cumulative weights `c`: one U53 per result.
std::vector<std::size_t> spin_over(std::span<const double> c, std::size_t last,
                                   std::size_t count, rng::StreamRng& rng) {
    expect(!c.empty(), "not empty");
    const double total = c.back();
    std::vector<std::size_t> out;
    out.reserve(count);
    for (std::size_t k = 0; k < count; ++k) out.push_back(wheel(c, last, rng.u53() * total));
    return out;
}

// count roulette draws over the weights.
std::vector<std::size_t> spin(std::span<const double> weights, std::size_t count,
                              rng::StreamRng& rng) {
    // The sums live in leased memory, so `weights` must not be a view of the leased `cumulative`
    // vector; the callers here pass vectors of their own.
    Lease lease;
    std::vector<double>& c = lease->cumulative;
    const std::size_t last = cumulate(weights, c);
    return spin_over(c, last, count, rng);
}

// count evenly spaced pointers over the cumulative weights `c`, from one U53, shuffled.
std::vector<std::size_t> universal_over(std::span<const double> c, std::size_t last,
                                        std::size_t count, rng::StreamRng& rng) {
    expect(!c.empty(), "not empty");
    const double total = c.back();
    // The count must not be 0 here; both callers return before this for an empty request. With
    // total 10 and count 4 the spacing is 2.5, and a U53 of 0.4 puts the pointers at 1, 3.5, 6 and
    // 8.5.
    const double spacing = total / static_cast<double>(count);
    const double start = rng.u53() * spacing;
    std::vector<std::size_t> out(count);
    for (std::size_t k = 0; k < count; ++k) {
        out[k] = wheel(c, last, static_cast<double>(k) * spacing + start);
    }
    // The pointers rise with k, so the picks come out in index order. Shuffling removes that
    // order, which would otherwise put equal or neighbouring individuals next to each other in the
    // result.
    rng.shuffle(std::span(out));
    return out;
}

// Indices 0..n-1 stably sorted by descending key: the best first.
void descending(std::span<const Key> keys, std::vector<std::size_t>& order) {
    order.resize(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Stability settles ties by the lower index, so which of several equal individuals make a
    // truncation cut does not depend on the sorting algorithm.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] > keys[b]; });
}

// count draws among the first k of `order`.
std::vector<std::size_t> truncated(std::span<const std::size_t> order, std::size_t k,
                                   std::size_t count, rng::StreamRng& rng) {
    std::vector<std::size_t> out;
    out.reserve(count);
    // Draws are with replacement, so a parent can appear more than once. k must lie between 1 and
    // the length of `order`.
    for (std::size_t i = 0; i < count; ++i) out.push_back(order[rng.below(k)]);
    return out;
}

// Indices 0..n-1 stably sorted by ascending key.
void ascending(std::span<const Key> keys, std::vector<std::size_t>& order) {
    order.resize(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
}

}  // namespace

// Combines new evaluations with the genome access of another pool. Only the address of the
// evaluations is kept, stepped through by the size of an optional, so their array must outlive
// this pool.
Pool::Pool(std::span<const std::optional<Fitness>> evaluations, const Pool& genomes)
    : n_(evaluations.size()),
      fitness_base_(reinterpret_cast<const std::byte*>(evaluations.data())),
      fitness_stride_(sizeof(std::optional<Fitness>)),
      genomes_(genomes.genomes_),
      size_at_(genomes.size_at_) {
    // The same index is used for fitness and genome, so differing lengths would pair individuals
    // wrongly or read past an end.
    expect(evaluations.size() == genomes.size(), "one evaluation per individual");
}

// Packs an evaluation so that plain integer comparison ranks it: violation decides first, then the
// value in the given direction. No evaluation, or a NaN value, gives 0, the lowest key, so such
// individuals lose to evaluated ones and tie with each other.
Key sort_key(const std::optional<Fitness>& f, Objective direction) {
    if (!f || std::isnan(f->value())) return 0;
    // The bits of non-negative doubles rise with their value, so inverting them puts the smallest
    // violation on top. A violation of 0 gives all ones, which is why any feasible individual
    // beats any infeasible one whatever their values.
    const std::uint64_t high = ~std::bit_cast<std::uint64_t>(f->violation());
    const std::uint64_t b = std::bit_cast<std::uint64_t>(f->value());
    // Negative doubles have bits that grow as the value falls, so they are inverted; the others
    // get the top bit set to stand above them. 1.0 becomes 0xBFF0000000000000 and -1.0 becomes
    // 0x400FFFFFFFFFFFFF, which orders them correctly as integers.
    std::uint64_t low = (b >> 63) != 0 ? ~b : (b | (std::uint64_t{1} << 63));
    // Only the value half is reversed for minimizing; a smaller violation stays better in both
    // directions.
    if (direction == Objective::Minimize) low = ~low;
    return (Key{high} << 64) | low;
}

void sort_keys_into(const Pool& pool, Objective direction, std::vector<Key>& out) {
    out.resize(pool.size());
    for (std::size_t i = 0; i < pool.size(); ++i) out[i] = sort_key(pool.fitness(i), direction);
}

std::vector<Key> sort_keys(const Pool& pool, Objective direction) {
    std::vector<Key> out;
    sort_keys_into(pool, direction, out);
    return out;
}

std::vector<std::size_t> uniform_indices(std::size_t n, std::size_t count, rng::StreamRng& rng) {
    // An empty pool gives an empty result whatever the count, so callers must not rely on getting
    // `count` indices back.
    if (n == 0) return {};
    std::vector<std::size_t> out;
    out.reserve(count);
    for (std::size_t k = 0; k < count; ++k) out.push_back(static_cast<std::size_t>(rng.below(n)));
    return out;
}

// ---- tournaments ----------------------------------------------------------------

std::vector<std::size_t> Tournament::select(const Pool& pool, Objective direction,
                                            std::size_t count, rng::StreamRng& rng) const {
    const std::size_t n = pool.size();
    if (n == 0) return {};
    // With many comparisons it is cheaper to compute each key once. The two branches compare the
    // same keys in the same way, so the choice affects cost and not the picks.
    if (many_comparisons(count, size, n)) {
        Lease lease;
        std::vector<Key>& keys = lease->keys;
        sort_keys_into(pool, direction, keys);
        return tournaments(n, size, count, rng,
                           [&](std::size_t c, std::size_t i) { return keys[c] > keys[i]; });
    }
    return tournaments(n, size, count, rng, [&](std::size_t c, std::size_t i) {
        return sort_key(pool.fitness(c), direction) > sort_key(pool.fitness(i), direction);
    });
}

namespace {

// The contests of select_shuffled over the keys, dealing from `deck`.
std::vector<std::size_t> shuffled_contests(std::span<const Key> keys, std::uint64_t size,
                                           std::size_t count, std::vector<std::size_t>& deck,
                                           rng::StreamRng& rng) {
    Deck cards(deck, keys.size());
    std::vector<std::size_t> out;
    out.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        std::size_t best = cards.deal(rng);
        for (std::uint64_t c = 1; c < size; ++c) {
            const std::size_t next = cards.deal(rng);
            // A strict comparison keeps the contestant dealt first when keys are equal.
            if (keys[next] > keys[best]) best = next;
        }
        out.push_back(best);
    }
    return out;
}

}  // namespace

std::vector<std::size_t> Tournament::select_shuffled(const Pool& pool, Objective direction,
                                                     std::size_t count, rng::StreamRng& rng) const {
    const std::size_t n = pool.size();
    if (n == 0) return {};
    // `shuffled_contests` deals a first card before it looks at the size, so a size of 0 would act
    // like a size of 1 instead of failing.
    expect(size >= 1, "a tournament needs contestants");
    Lease lease;
    std::vector<Key>& keys = lease->keys;
    sort_keys_into(pool, direction, keys);
    // The leased `order` vector serves as storage for the deck. Nothing else in this method uses
    // it, so the deck may overwrite it.
    return shuffled_contests(keys, size, count, lease->order, rng);
}

namespace {

// The picks of a double tournament over the keys and genome sizes.
std::vector<std::size_t> double_contests(const DoubleTournament& s, std::span<const Key> keys,
                                         std::span<const std::uint64_t> sizes,
                                         std::size_t count, rng::StreamRng& rng) {
    const std::size_t n = keys.size();
    // Parsimony runs from 1 to 2, so the smaller genome wins with a chance from one half to
    // certainty; 1.4 gives 0.7.
    const rng::Chance smaller_wins(s.parsimony * 0.5);

    auto contest = [&](std::size_t a, std::size_t b) {
        // Equal sizes return the first contestant without using a random number, so the amount
        // drawn from the stream depends on the sizes met.
        if (sizes[a] == sizes[b]) return a;
        const bool yes = smaller_wins.test(rng);
        const std::size_t smaller = sizes[a] < sizes[b] ? a : b;
        const std::size_t larger = smaller == a ? b : a;
        return yes ? smaller : larger;
    };
    auto size_tournament = [&] {
        // The two draws are separate statements because C++ leaves the evaluation order of
        // function arguments open, and the stream must be used in a fixed order. Both may name the
        // same individual.
        std::size_t a = static_cast<std::size_t>(rng.below(n));
        std::size_t b = static_cast<std::size_t>(rng.below(n));
        return contest(a, b);
    };
    auto fitness_tournament = [&] {
        std::size_t incumbent = static_cast<std::size_t>(rng.below(n));
        for (std::uint64_t c = 1; c < s.fitness_size; ++c) {
            std::size_t challenger = static_cast<std::size_t>(rng.below(n));
            if (keys[challenger] > keys[incumbent]) incumbent = challenger;
        }
        return incumbent;
    };

    std::vector<std::size_t> out;
    out.reserve(count);
    for (std::size_t pick = 0; pick < count; ++pick) {
        // Size first runs `fitness_size` small size contests and lets their winners compete on
        // keys. Otherwise two full fitness tournaments are held and their winners meet in one size
        // contest.
        if (s.size_first) {
            std::size_t incumbent = size_tournament();
            for (std::uint64_t c = 1; c < s.fitness_size; ++c) {
                std::size_t challenger = size_tournament();
                if (keys[challenger] > keys[incumbent]) incumbent = challenger;
            }
            out.push_back(incumbent);
        } else {
            std::size_t w1 = fitness_tournament();
            std::size_t w2 = fitness_tournament();
            out.push_back(w1 == w2 ? w1 : contest(w1, w2));
        }
    }
    return out;
}

}  // namespace

std::vector<std::size_t> DoubleTournament::select(const Pool& pool, Objective direction,
                                                  std::size_t count, rng::StreamRng& rng) const {
    const std::size_t n = pool.size();
    if (n == 0) return {};
    expect(fitness_size >= 1, "a tournament needs contestants");
    Lease lease;
    std::vector<Key>& keys = lease->keys;
    std::vector<std::uint64_t>& sizes = lease->sizes;
    sort_keys_into(pool, direction, keys);
    sizes_into(pool, sizes);
    return double_contests(*this, keys, sizes, count, rng);
}

namespace {

// Groups individuals into buckets from worst to best, so a higher id is better. Each bucket takes
// a share `ratio` of those still left: ten distinct keys at 0.5 give buckets of 5, 3, 1 and 1.
void buckets_into(std::span<const Key> keys, double ratio, std::vector<std::size_t>& order,
                  std::vector<std::uint32_t>& ids) {
    const std::size_t n = keys.size();
    // Done before the empty check so that a reused vector does not keep ids from an earlier pool.
    ids.resize(n);
    if (n == 0) return;
    ascending(keys, order);
    std::size_t j = 0;
    std::uint32_t id = 0;
    while (j < n) {
        const std::size_t r = n - j;
        const std::uint64_t t =
            math::saturating_u64(std::ceil(static_cast<double>(r) * ratio));
        // At least one individual is taken, so the loop moves on even when the share comes to 0,
        // and at most the r that remain, so `end` starts no further than n.
        const std::size_t take = t == 0 ? 1 : (t < r ? static_cast<std::size_t>(t) : r);
        // The bucket then grows over all keys equal to its last one. Equal keys thus share an id,
        // even if the bucket ends up larger than its share.
        std::size_t end = j + take;
        while (end < n && keys[order[end]] == keys[order[end - 1]]) ++end;
        for (std::size_t p = j; p < end; ++p) ids[order[p]] = id;
        ++id;
        j = end;
    }
}

}  // namespace

std::vector<std::uint32_t> ratio_buckets(std::span<const Key> keys, double ratio) {
    std::vector<std::size_t> order;
    std::vector<std::uint32_t> ids;
    buckets_into(keys, ratio, order, ids);
    return ids;
}

std::vector<std::size_t> LexicographicTournament::select(const Pool& pool, Objective direction,
                                                         std::size_t count,
                                                         rng::StreamRng& rng) const {
    const std::size_t n = pool.size();
    // Bucket ids depend on the whole pool, so this branch builds all its tables however few
    // comparisons follow.
    if (bucket_ratio) {
        Lease lease;
        std::vector<Key>& keys = lease->keys;
        std::vector<std::uint64_t>& sizes = lease->sizes;
        std::vector<std::uint32_t>& ids = lease->ids;
        sort_keys_into(pool, direction, keys);
        buckets_into(keys, *bucket_ratio, lease->order, ids);
        sizes_into(pool, sizes);
        if (n == 0) return {};
        return tournaments(n, size, count, rng, [&](std::size_t c, std::size_t i) {
            // Within one bucket fitness no longer counts and the smaller genome wins, even against
            // a better key.
            return ids[c] > ids[i] || (ids[c] == ids[i] && sizes[c] < sizes[i]);
        });
    }
    if (n == 0) return {};
    if (many_comparisons(count, size, n)) {
        Lease lease;
        std::vector<Key>& keys = lease->keys;
        std::vector<std::uint64_t>& sizes = lease->sizes;
        sort_keys_into(pool, direction, keys);
        sizes_into(pool, sizes);
        return tournaments(n, size, count, rng, [&](std::size_t c, std::size_t i) {
            return keys[c] > keys[i] || (keys[c] == keys[i] && sizes[c] < sizes[i]);
        });
    }
    return tournaments(n, size, count, rng, [&](std::size_t c, std::size_t i) {
        const Key kc = sort_key(pool.fitness(c), direction);
        const Key ki = sort_key(pool.fitness(i), direction);
        return kc > ki || (kc == ki && pool.genome_size(c) < pool.genome_size(i));
    });
}

// ---- fitness-proportional ---------------------------------------------------------

std::optional<std::vector<double>> proportional_weights(const Pool& pool, Objective direction) {
    // Weights are distances from the worst feasible score: maximizing {1, 3, 6} gives {0, 2, 5},
    // minimizing gives {5, 3, 0}. Missing, NaN or infeasible evaluations get 0. The result is
    // empty when nobody is feasible or all feasible scores are equal, and callers then draw
    // uniformly from the whole pool.
    const std::size_t n = pool.size();
    const bool maximize = direction == Objective::Maximize;
    // The score of each individual; NaN for none (a value is never NaN).
    const double none = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> score(n, none);
    bool any = false;
    double e = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& f = pool.fitness(i);
        if (f && !std::isnan(f->value()) && f->violation() == 0.0) {
            score[i] = f->value();
            any = true;
            const double a = std::fabs(score[i]);
            // Only finite magnitudes set the scale. An infinite one could not be brought under the
            // limit by any factor.
            if (std::isfinite(a) && a > e) e = a;
        }
    }
    if (!any) return std::nullopt;

    // Rescale so that no difference of two scores, nor a sum of n of them, overflows.
    const double limit = std::numeric_limits<double>::max() / (4.0 * static_cast<double>(n));
    if (e >= limit) {
        // Scaling all scores by one power of two keeps the ratios of their differences, apart from
        // underflow. For n = 10 the limit is about 4.5e306, so a score of 1e308 is scaled once, to
        // about 2.3e298. Infinite scores stay infinite.
        double g = 0x1p-32;
        while (e * g >= limit) g *= 0x1p-32;
        for (double& x : score) x *= g;
    }

    // The first of equal scores is kept: only a strictly worse (better) one replaces.
    auto worse = [&](double s, double than) { return maximize ? s < than : s > than; };
    double w = none;
    for (double x : score) {
        if (!std::isnan(x) && (std::isnan(w) || worse(x, w))) w = x;
    }

    std::vector<double> weights(n, 0.0);
    bool finite = true;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(score[i])) continue;
        weights[i] = maximize ? score[i] - w : w - score[i];
        // After the rescaling only an infinite score can cause this: the difference is infinite,
        // or NaN when an infinity is subtracted from itself.
        if (!std::isfinite(weights[i])) finite = false;
    }
    if (finite) {
        double sum = 0.0;
        for (double x : weights) sum += x;
        if (sum > 0.0) return weights;
        // Every feasible score equals the worst, so the wheel would have a total of 0.
        return std::nullopt;
    }

    // An infinite score: the best ones (if infinite) or all but the worst.
    double b = none;
    for (double x : score) {
        if (!std::isnan(x) && (std::isnan(b) || worse(b, x))) b = x;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(score[i])) {
            weights[i] = 0.0;
        } else if (std::isinf(b)) {
            // The finite scores get nothing beside an infinitely good one, and several such share
            // equally. This also covers a pool whose feasible scores are all infinitely bad: they
            // all equal the best, so all weigh 1.
            weights[i] = score[i] == b ? 1.0 : 0.0;
        } else {
            // Here only the worst is infinite: maximizing {-inf, 2, 5} gives {0, 1, 1}. The best
            // differs from the worst, so at least one weight is positive.
            weights[i] = score[i] != w ? 1.0 : 0.0;
        }
    }
    return weights;
}

std::vector<std::size_t> Roulette::select(const Pool& pool, Objective direction, std::size_t count,
                                          rng::StreamRng& rng) const {
    auto weights = proportional_weights(pool, direction);
    // This also handles an empty pool, for which there are no weights and the uniform draw returns
    // nothing.
    if (!weights) return uniform_indices(pool.size(), count, rng);
    return spin(*weights, count, rng);
}

std::vector<std::size_t> StochasticUniversalSampling::select(const Pool& pool, Objective direction,
                                                             std::size_t count,
                                                             rng::StreamRng& rng) const {
    auto weights = proportional_weights(pool, direction);
    if (!weights) return uniform_indices(pool.size(), count, rng);
    // `universal_over` divides by the count, so an empty request must end here.
    if (count == 0) return {};
    Lease lease;
    std::vector<double>& c = lease->cumulative;
    const std::size_t last = cumulate(*weights, c);
    return universal_over(c, last, count, rng);
}

// ---- rank and truncation -------------------------------------------------------------

std::vector<double> rank_weights(const Pool& pool, Objective direction, double pressure) {
    const std::size_t n = pool.size();
    // The formula divides by n - 1, so callers deal with pools of 0 or 1 themselves.
    expect(n >= 2, "ranking needs two individuals");
    std::vector<double> weights(n);
    Lease lease;
    std::vector<Key>& keys = lease->keys;
    std::vector<std::size_t>& order = lease->order;
    sort_keys_into(pool, direction, keys);
    ascending(keys, order);
    const double t = 2.0 * (pressure - 1.0);
    const double u = static_cast<double>(n - 1);
    const double o = 2.0 - pressure;
    std::size_t f = 0;
    while (f < n) {
        std::size_t g = f + 1;
        while (g < n && keys[order[g]] == keys[order[f]]) ++g;
        // Tied individuals share the mean of their positions.
        const double rank = static_cast<double>(f + g - 1) * 0.5;
        // The weight rises in a line from 2 - pressure for the worst to pressure for the best,
        // with a mean of 1. For n = 3 and pressure 1.5 that is 0.5, 1 and 1.5; if the upper two
        // tie, both have rank 1.5 and weigh 1.25.
        const double weight = (rank * t) / u + o;
        for (std::size_t p = f; p < g; ++p) weights[order[p]] = weight;
        f = g;
    }
    return weights;
}

std::vector<std::size_t> Rank::select(const Pool& pool, Objective direction, std::size_t count,
                                      rng::StreamRng& rng) const {
    const std::size_t n = pool.size();
    if (n < 2) return uniform_indices(n, count, rng);
    // The weights are a vector of their own, and the Lease inside `rank_weights` has ended by now,
    // so `spin` below can take the thread's buffers again.
    const std::vector<double> weights = rank_weights(pool, direction, pressure);
    bool positive = false;
    for (double w : weights) positive = positive || w > 0.0;
    if (!positive) return uniform_indices(n, count, rng);
    return spin(weights, count, rng);
}

std::size_t Truncation::parents(std::size_t n) const {
    const double x = static_cast<double>(n) * fraction;
    const double r = std::round(x);
    // Takes the nearest integer when the product misses it only by rounding, else rounds up. 100 *
    // 0.07 comes out just above 7 and must give 7, not 8, while 10 * 0.21 = 2.1 gives 3.
    const double k = r * 0x1p-50 >= std::fabs(x - r) ? r : std::ceil(x);
    std::uint64_t parents = math::saturating_u64(k);
    // A small fraction still leaves one parent to draw from. The cap at n comes after it and keeps
    // the draw inside the sorted order.
    if (parents == 0) parents = 1;
    if (parents > n) parents = n;
    return static_cast<std::size_t>(parents);
}

std::vector<std::size_t> Truncation::select(const Pool& pool, Objective direction,
                                            std::size_t count, rng::StreamRng& rng) const {
    const std::size_t n = pool.size();
    if (n == 0) return {};
    Lease lease;
    std::vector<Key>& keys = lease->keys;
    std::vector<std::size_t>& order = lease->order;
    sort_keys_into(pool, direction, keys);
    // Individuals without an evaluation have key 0 and sort last, so they become parents only when
    // the cut reaches that far.
    descending(keys, order);
    return truncated(order, parents(n), count, rng);
}

// ---- many picks from one pool ----------------------------------------------------------

namespace {

// Fills vectors owned by the Prepared, not leased ones, so they survive between draws and other
// selections on the thread cannot overwrite them.
Prepared with_keys(const Pool& pool, Objective direction) {
    Prepared p;
    p.n = pool.size();
    sort_keys_into(pool, direction, p.keys);
    return p;
}

Prepared with_wheel(std::size_t n, const std::optional<std::vector<double>>& weights) {
    Prepared p;
    p.n = n;
    // Absent weights are recorded as a flag, and the draws then pick uniformly instead of reading
    // the empty wheel.
    p.uniform = !weights;
    if (weights) p.last = cumulate(*weights, p.cumulative);
    return p;
}

// The draws of `spin` over the prepared wheel, or uniform ones without it.
std::vector<std::size_t> spin_prepared(const Prepared& p, std::size_t count,
                                       rng::StreamRng& rng) {
    if (p.uniform) return uniform_indices(p.n, count, rng);
    return spin_over(p.cumulative, p.last, count, rng);
}

}  // namespace

Prepared prepare(const Tournament&, const Pool& pool, Objective direction) {
    return with_keys(pool, direction);
}

Prepared prepare(const DoubleTournament&, const Pool& pool, Objective direction) {
    Prepared p = with_keys(pool, direction);
    sizes_into(pool, p.sizes);
    return p;
}

Prepared prepare(const LexicographicTournament& s, const Pool& pool, Objective direction) {
    Prepared p = with_keys(pool, direction);
    sizes_into(pool, p.sizes);
    // The ids are filled only when a ratio is set, and `draw` looks at the ratio again, so both
    // calls must get the same settings.
    if (s.bucket_ratio) buckets_into(p.keys, *s.bucket_ratio, p.order, p.ids);
    return p;
}

Prepared prepare(const Roulette&, const Pool& pool, Objective direction) {
    return with_wheel(pool.size(), proportional_weights(pool, direction));
}

Prepared prepare(const StochasticUniversalSampling&, const Pool& pool, Objective direction) {
    return with_wheel(pool.size(), proportional_weights(pool, direction));
}

Prepared prepare(const Rank& s, const Pool& pool, Objective direction) {
    const std::size_t n = pool.size();
    if (n < 2) return with_wheel(n, std::nullopt);
    std::optional<std::vector<double>> weights = rank_weights(pool, direction, s.pressure);
    bool positive = false;
    for (double w : *weights) positive = positive || w > 0.0;
    // Dropping the weights makes `with_wheel` mark the result as uniform, the same fallback as in
    // `Rank::select`.
    if (!positive) weights.reset();
    return with_wheel(n, weights);
}

Prepared prepare(const Truncation& s, const Pool& pool, Objective direction) {
    Prepared p = with_keys(pool, direction);
    if (p.n == 0) return p;
    descending(p.keys, p.order);
    // For truncation `last` holds the number of parents, not an index as it does for a wheel. The
    // fraction is used up here; a later `draw` does not read it.
    p.last = s.parents(p.n);
    return p;
}

Prepared prepare(const Uniform&, const Pool& pool, Objective) {
    Prepared p;
    p.n = pool.size();
    return p;
}

std::vector<std::size_t> draw(const Tournament& s, Prepared& p, std::size_t count,
                              rng::StreamRng& rng) {
    if (p.n == 0) return {};
    return tournaments(p.n, s.size, count, rng,
                       [&](std::size_t c, std::size_t i) { return p.keys[c] > p.keys[i]; });
}

std::vector<std::size_t> draw_shuffled(const Tournament& s, Prepared& p, std::size_t count,
                                       rng::StreamRng& rng) {
    if (p.n == 0) return {};
    expect(s.size >= 1, "a tournament needs contestants");
    // `p.order` is the deck's storage, which is one reason why the Prepared is passed as
    // non-const. It must not be shared by draws running at the same time.
    return shuffled_contests(p.keys, s.size, count, p.order, rng);
}

std::vector<std::size_t> draw(const DoubleTournament& s, Prepared& p, std::size_t count,
                              rng::StreamRng& rng) {
    if (p.n == 0) return {};
    expect(s.fitness_size >= 1, "a tournament needs contestants");
    return double_contests(s, p.keys, p.sizes, count, rng);
}

std::vector<std::size_t> draw(const LexicographicTournament& s, Prepared& p, std::size_t count,
                              rng::StreamRng& rng) {
    if (p.n == 0) return {};
    if (s.bucket_ratio) {
        return tournaments(p.n, s.size, count, rng, [&](std::size_t c, std::size_t i) {
            return p.ids[c] > p.ids[i] || (p.ids[c] == p.ids[i] && p.sizes[c] < p.sizes[i]);
        });
    }
    return tournaments(p.n, s.size, count, rng, [&](std::size_t c, std::size_t i) {
        return p.keys[c] > p.keys[i] || (p.keys[c] == p.keys[i] && p.sizes[c] < p.sizes[i]);
    });
}

std::vector<std::size_t> draw(const Roulette&, Prepared& p, std::size_t count,
                              rng::StreamRng& rng) {
    return spin_prepared(p, count, rng);
}

std::vector<std::size_t> draw(const StochasticUniversalSampling&, Prepared& p,
                              std::size_t count, rng::StreamRng& rng) {
    // The uniform case comes first because `p.cumulative` is empty then, and `universal_over`
    // expects a wheel.
    if (p.uniform) return uniform_indices(p.n, count, rng);
    if (count == 0) return {};
    return universal_over(p.cumulative, p.last, count, rng);
}

std::vector<std::size_t> draw(const Rank&, Prepared& p, std::size_t count,
                              rng::StreamRng& rng) {
    return spin_prepared(p, count, rng);
}

std::vector<std::size_t> draw(const Truncation&, Prepared& p, std::size_t count,
                              rng::StreamRng& rng) {
    if (p.n == 0) return {};
    return truncated(p.order, p.last, count, rng);
}

std::vector<std::size_t> draw(const Uniform&, Prepared& p, std::size_t count,
                              rng::StreamRng& rng) {
    return uniform_indices(p.n, count, rng);
}

// ---- Tarpeian ---------------------------------------------------------------------------

namespace {

// A NaN fails both comparisons and is therefore refused.
bool one_to_two(double x) { return 1.0 <= x && x <= 2.0; }
constexpr Rule ONE_TO_TWO{one_to_two, "must be between 1 and 2"};

bool tournament_size(std::uint64_t size) { return 1 <= size && size <= SIZE_LIMIT; }

// The setting is called tournament_size in the message for all three tournament types, including
// the `fitness_size` of a double tournament.
Error not_tournament_size(std::uint64_t size) {
    return error::invalid_setting("tournament_size",
                                  text::fill("must be between 1 and {}, got {}", SIZE_LIMIT, size));
}

}  // namespace

Result<Tournament> Tournament::make(std::uint64_t size) {
    if (!tournament_size(size)) return fail(not_tournament_size(size));
    return Tournament{size};
}

Result<DoubleTournament> DoubleTournament::make(std::uint64_t fitness_size, double parsimony,
                                                bool size_first) {
    // The size is checked before the parsimony, so when both are wrong only the size is reported.
    if (!tournament_size(fitness_size)) return fail(not_tournament_size(fitness_size));
    if (auto s = check(ONE_TO_TWO, "parsimony", parsimony); !s) return fail(s.error());
    return DoubleTournament{fitness_size, parsimony, size_first};
}

Result<LexicographicTournament> LexicographicTournament::make(std::uint64_t size,
                                                              std::optional<double> bucket_ratio) {
    if (!tournament_size(size)) return fail(not_tournament_size(size));
    // A missing ratio is valid and means comparison by exact key; only a ratio that is present has
    // to pass.
    if (bucket_ratio && !unit_rate(*bucket_ratio)) {
        return fail(not_unit_rate("bucket_ratio", *bucket_ratio));
    }
    return LexicographicTournament{size, bucket_ratio};
}

Result<Rank> Rank::make(double pressure) {
    return checked(check(ONE_TO_TWO, "rank_pressure", pressure), Rank{pressure});
}

Result<Truncation> Truncation::make(double fraction) {
    return checked(check(UNIT_RATE, "truncation_fraction", fraction), Truncation{fraction});
}

Status check_tarpeian_rate(double rate) { return check_unit_rate("tarpeian_rate", rate); }

// May be called only with a rate that `check_tarpeian_rate` refuses, because there is no error to
// return for an accepted one.
Error tarpeian_rate_error(double rate) {
    Status s = check_tarpeian_rate(rate);
    expect(!s, "the Tarpeian rate is refused");
    return s.error();
}

// The `valid` functions go through `make`, so a value built directly as an aggregate is held to
// the same rules and the ranges are written down once.
bool valid(const Tournament& s) { return Tournament::make(s.size).has_value(); }

bool valid(const DoubleTournament& s) {
    return DoubleTournament::make(s.fitness_size, s.parsimony, s.size_first).has_value();
}

bool valid(const LexicographicTournament& s) {
    return LexicographicTournament::make(s.size, s.bucket_ratio).has_value();
}

bool valid(const Rank& s) { return Rank::make(s.pressure).has_value(); }

bool valid(const Truncation& s) { return Truncation::make(s.fraction).has_value(); }

// Returns pool indices of individuals larger than the mean size, each kept with chance `rate`. An
// empty pool, or one where all sizes are equal, gives no candidates and so no marks.
std::vector<std::size_t> tarpeian_marks(const Pool& pool, double rate, rng::StreamRng& rng) {
    const std::size_t n = pool.size();
    std::vector<std::size_t> candidates;
    {
        // The inner block ends the lease before the random draws, as only the candidate indices
        // are needed from there on.
        Lease lease;
        std::vector<std::uint64_t>& sizes = lease->sizes;
        sizes_into(pool, sizes);
        rng::u128 total = 0;
        for (std::uint64_t s : sizes) total += s;
        // Larger than the mean, exactly: s * n > total.
        for (std::size_t i = 0; i < n; ++i) {
            // Multiplying avoids the rounding of a division, and 128 bits hold both the product
            // and the sum. Sizes {2, 4, 9} total 15: 4 * 3 = 12 is not larger, 9 * 3 = 27 is, so
            // only index 2 is a candidate.
            if (rng::u128{sizes[i]} * n > total) candidates.push_back(i);
        }
    }
    std::vector<std::size_t> marked;
    if (candidates.empty()) return marked;
    rng.chosen(rng::Chance(rate), candidates.size(),
               [&](rng::StreamRng&, std::size_t p) { marked.push_back(candidates[p]); });
    return marked;
}

}  // namespace brenvald::op::select
