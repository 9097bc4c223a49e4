#pragma once
// Selection operators of the single-objective population algorithms. They
// read a population through a Pool (evaluations and genome sizes), so each is
// compiled once for every genome kind; only the Pool's constructor is a
// template.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "error.hpp"
#include "fitness.hpp"
#include "individual.hpp"
#include "population.hpp"
#include "rng.hpp"

namespace brenvald::op::select {

using fitness::Fitness;
using fitness::Objective;
using Key = rng::u128;

// The size a size-aware selection compares: genes, elements, bits or nodes.
// A genome kind gives it as `genome_size()`, else as `len()`, else `size()`.
template <class G>
std::uint64_t genome_size(const G& g) {
    if constexpr (requires {
                      { g.genome_size() } -> std::convertible_to<std::uint64_t>;
                  }) {
        return static_cast<std::uint64_t>(g.genome_size());
    } else if constexpr (requires {
                             { g.len() } -> std::convertible_to<std::uint64_t>;
                         }) {
        return static_cast<std::uint64_t>(g.len());
    } else {
        return static_cast<std::uint64_t>(g.size());
    }
}

// What a selection reads of a population: the evaluation and the genome size
// of each individual, in population order. Borrows the population; build it
// where the selection is called and drop it after.
class Pool {
  public:
    template <class G>
    Pool(const std::vector<individual::Individual<G>>& v)  // NOLINT: converts implicitly
        : n_(v.size()),
          fitness_base_(v.empty() ? nullptr : reinterpret_cast<const std::byte*>(&v[0].fitness)),
          fitness_stride_(sizeof(individual::Individual<G>)),
          genomes_(v.data()),
          size_at_(&size_of<G>) {}

    template <class G>
    Pool(const population::Population<G>& p) : Pool(p.individuals) {}  // NOLINT: converts

    // The genomes of `genomes` seen with other evaluations (one per individual).
    Pool(std::span<const std::optional<Fitness>> evaluations, const Pool& genomes);

    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    const std::optional<Fitness>& fitness(std::size_t i) const {
        return *reinterpret_cast<const std::optional<Fitness>*>(fitness_base_ +
                                                                i * fitness_stride_);
    }
    std::uint64_t genome_size(std::size_t i) const { return size_at_(genomes_, i); }

  private:
    template <class G>
    static std::uint64_t size_of(const void* base, std::size_t i) {
        return select::genome_size(static_cast<const individual::Individual<G>*>(base)[i].genome);
    }

    std::size_t n_;
    const std::byte* fitness_base_;
    std::size_t fitness_stride_;
    const void* genomes_;
    std::uint64_t (*size_at_)(const void*, std::size_t);
};

// ---- shared helpers -----------------------------------------------------------

// The 128-bit sort key: 0 for an unevaluated or invalid individual; else the
// complemented bits of the violation above the order image of the value
// (complemented when minimizing). A larger key is a better individual.
Key sort_key(const std::optional<Fitness>& f, Objective direction);
// The key of every individual, in population order.
std::vector<Key> sort_keys(const Pool& pool, Objective direction);
// The same into a reused buffer.
void sort_keys_into(const Pool& pool, Objective direction, std::vector<Key>& out);

// count indices uniform below n, with replacement; none when n = 0.
std::vector<std::size_t> uniform_indices(std::size_t n, std::size_t count, rng::StreamRng& rng);

// count tournament winners among candidates 0..n-1 (n >= 1, size >= 1): each
// pick draws `size` uniform indices; a challenger replaces the incumbent only
// when beats(challenger, incumbent).
template <class Beats>
std::vector<std::size_t> tournaments(std::size_t n, std::uint64_t size, std::size_t count,
                                     rng::StreamRng& rng, Beats&& beats) {
    expect(n >= 1 && size >= 1, "a tournament needs contestants");
    std::vector<std::size_t> out;
    out.reserve(count);
    for (std::size_t pick = 0; pick < count; ++pick) {
        std::size_t incumbent = static_cast<std::size_t>(rng.below(n));
        for (std::uint64_t c = 1; c < size; ++c) {
            std::size_t challenger = static_cast<std::size_t>(rng.below(n));
            if (beats(challenger, incumbent)) incumbent = challenger;
        }
        out.push_back(incumbent);
    }
    return out;
}

// Members 0..n-1 dealt in turn from shuffles of them, a new shuffle drawn
// once one is dealt out (the first at the first deal), kept in `cards`.
class Deck {
  public:
    Deck(std::vector<std::size_t>& cards, std::size_t n) : cards_(cards), dealt_(n) {
        cards_.resize(n);
    }
    std::size_t deal(rng::StreamRng& rng) {
        if (dealt_ == cards_.size()) {
            for (std::size_t i = 0; i < cards_.size(); ++i) cards_[i] = i;
            rng.shuffle(std::span<std::size_t>(cards_));
            dealt_ = 0;
        }
        return cards_[dealt_++];
    }

  private:
    std::vector<std::size_t>& cards_;
    std::size_t dealt_;
};

// Weights proportional to how much better than the worst feasible individual
// each one is; none when no usable weights exist. Draws nothing.
std::optional<std::vector<double>> proportional_weights(const Pool& pool, Objective direction);

// The weights of linear ranking with the given pressure, in population order
// (n >= 2): (rank * 2 (s - 1)) / (n - 1) + 2 - s, tied keys sharing a mid-rank.
std::vector<double> rank_weights(const Pool& pool, Objective direction, double pressure);

// Bucket ids from sort keys (population order): the worst ceil(n * ratio)
// first, then the same share of the rest, never splitting equal keys.
std::vector<std::uint32_t> ratio_buckets(std::span<const Key> keys, double ratio);

// Indices of the individuals that Tarpeian marks: the ones larger than the
// mean genome size, each picked with `rate` by StreamRng::chosen.
std::vector<std::size_t> tarpeian_marks(const Pool& pool, double rate, rng::StreamRng& rng);

// ---- operators ----------------------------------------------------------------
// The fields are checked where the operators are built from settings (the
// run-time choice) and again when read from saved state; the operators rely
// on them.

// Best of `size` (1 to 2^24) contestants drawn with replacement, per pick.
struct Tournament {
    std::uint64_t size;

    // "tournament_size": "must be between 1 and 16777216, got {}".
    static Result<Tournament> make(std::uint64_t size);
    friend bool operator==(const Tournament&, const Tournament&) = default;

    std::vector<std::size_t> select(const Pool& pool, Objective direction, std::size_t count,
                                    rng::StreamRng& rng) const;
    // The same contests with the contestants dealt in turn from shuffles of
    // the pool, a new shuffle once one is dealt out: every member enters
    // `size` contests per pool's worth of picks, the best always wins.
    std::vector<std::size_t> select_shuffled(const Pool& pool, Objective direction,
                                             std::size_t count, rng::StreamRng& rng) const;
};

// Fitness tournaments of `fitness_size` and size contests of two, the smaller
// genome winning a contest with probability parsimony / 2 (parsimony in [1, 2]).
struct DoubleTournament {
    std::uint64_t fitness_size;
    double parsimony;
    bool size_first;

    // The size ("tournament_size"), then parsimony ("parsimony": "must be
    // between 1 and 2, got {}").
    static Result<DoubleTournament> make(std::uint64_t fitness_size, double parsimony,
                                         bool size_first);
    friend bool operator==(const DoubleTournament&, const DoubleTournament&) = default;

    std::vector<std::size_t> select(const Pool& pool, Objective direction, std::size_t count,
                                    rng::StreamRng& rng) const;
};

// Tournament on (fitness, then smaller genome); with a bucket ratio in (0, 1]
// the fitness is first coarsened into ranked buckets.
struct LexicographicTournament {
    std::uint64_t size;
    std::optional<double> bucket_ratio;

    // The size ("tournament_size"), then the ratio when given ("bucket_ratio":
    // "must be greater than 0 and at most 1, got {}").
    static Result<LexicographicTournament> make(std::uint64_t size,
                                                std::optional<double> bucket_ratio);
    friend bool operator==(const LexicographicTournament&,
                           const LexicographicTournament&) = default;

    std::vector<std::size_t> select(const Pool& pool, Objective direction, std::size_t count,
                                    rng::StreamRng& rng) const;
};

struct Roulette {
    friend bool operator==(const Roulette&, const Roulette&) = default;
    std::vector<std::size_t> select(const Pool& pool, Objective direction, std::size_t count,
                                    rng::StreamRng& rng) const;
};

struct StochasticUniversalSampling {
    friend bool operator==(const StochasticUniversalSampling&,
                           const StochasticUniversalSampling&) = default;
    std::vector<std::size_t> select(const Pool& pool, Objective direction, std::size_t count,
                                    rng::StreamRng& rng) const;
};

// Linear ranking; pressure in [1, 2] is the weight of the best individual.
struct Rank {
    double pressure;

    // "rank_pressure": "must be between 1 and 2, got {}".
    static Result<Rank> make(double pressure);
    friend bool operator==(const Rank&, const Rank&) = default;

    std::vector<std::size_t> select(const Pool& pool, Objective direction, std::size_t count,
                                    rng::StreamRng& rng) const;
};

// Uniform choice among the best `fraction` (in (0, 1]) of the population.
struct Truncation {
    double fraction;

    // "truncation_fraction": "must be greater than 0 and at most 1, got {}".
    static Result<Truncation> make(double fraction);
    friend bool operator==(const Truncation&, const Truncation&) = default;

    // How many of n individuals the draws choose from: 1 to n (n >= 1).
    std::size_t parents(std::size_t n) const;

    std::vector<std::size_t> select(const Pool& pool, Objective direction, std::size_t count,
                                    rng::StreamRng& rng) const;
};

// The random selection: count uniform indices.
struct Uniform {
    friend bool operator==(const Uniform&, const Uniform&) = default;
    std::vector<std::size_t> select(const Pool& pool, Objective, std::size_t count,
                                    rng::StreamRng& rng) const {
        return uniform_indices(pool.size(), count, rng);
    }
};

// ---- many picks from one pool -------------------------------------------------------

// What a selection works out from the whole pool before its draws, worked out once for
// many small picks from a pool that stays the same between them (a pick of two parents for
// each duplicate child of a large population): `draw` then makes the draws `select` makes,
// in the same order, and returns the same indices.
struct Prepared {
    std::size_t n = 0;
    std::vector<Key> keys;
    std::vector<std::uint64_t> sizes;
    // The bucket ids of a lexicographic tournament with a bucket ratio.
    std::vector<std::uint32_t> ids;
    // Truncation's ranking, or a shuffled tournament's deck.
    std::vector<std::size_t> order;
    // The wheel of a proportional or rank selection; `last` is its last index with a
    // positive weight, or the number of truncation's parents.
    std::vector<double> cumulative;
    std::size_t last = 0;
    // No usable weights: the draws are uniform.
    bool uniform = false;
};

Prepared prepare(const Tournament& s, const Pool& pool, Objective direction);
Prepared prepare(const DoubleTournament& s, const Pool& pool, Objective direction);
Prepared prepare(const LexicographicTournament& s, const Pool& pool, Objective direction);
Prepared prepare(const Roulette& s, const Pool& pool, Objective direction);
Prepared prepare(const StochasticUniversalSampling& s, const Pool& pool, Objective direction);
Prepared prepare(const Rank& s, const Pool& pool, Objective direction);
Prepared prepare(const Truncation& s, const Pool& pool, Objective direction);
Prepared prepare(const Uniform& s, const Pool& pool, Objective direction);

std::vector<std::size_t> draw(const Tournament& s, Prepared& p, std::size_t count,
                              rng::StreamRng& rng);
// The draws of Tournament::select_shuffled.
std::vector<std::size_t> draw_shuffled(const Tournament& s, Prepared& p, std::size_t count,
                                       rng::StreamRng& rng);
std::vector<std::size_t> draw(const DoubleTournament& s, Prepared& p, std::size_t count,
                              rng::StreamRng& rng);
std::vector<std::size_t> draw(const LexicographicTournament& s, Prepared& p, std::size_t count,
                              rng::StreamRng& rng);
std::vector<std::size_t> draw(const Roulette& s, Prepared& p, std::size_t count,
                              rng::StreamRng& rng);
std::vector<std::size_t> draw(const StochasticUniversalSampling& s, Prepared& p,
                              std::size_t count, rng::StreamRng& rng);
std::vector<std::size_t> draw(const Rank& s, Prepared& p, std::size_t count,
                              rng::StreamRng& rng);
std::vector<std::size_t> draw(const Truncation& s, Prepared& p, std::size_t count,
                              rng::StreamRng& rng);
std::vector<std::size_t> draw(const Uniform& s, Prepared& p, std::size_t count,
                              rng::StreamRng& rng);

// The check of the Tarpeian rate, under the library's setting name; refuses NaN.
// "tarpeian_rate": "must be greater than 0 and at most 1, got {}".
Status check_tarpeian_rate(double rate);
// The error of check_tarpeian_rate.
Error tarpeian_rate_error(double rate);

// Whether an operator keeps the invariants its `make` gives it (saved state
// is checked so when read back).
bool valid(const Tournament& s);
bool valid(const DoubleTournament& s);
bool valid(const LexicographicTournament& s);
bool valid(const Rank& s);
bool valid(const Truncation& s);
inline bool valid(const Roulette&) { return true; }
inline bool valid(const StochasticUniversalSampling&) { return true; }
inline bool valid(const Uniform&) { return true; }

// Gives individuals larger than the mean genome size, each with probability
// `rate`, the invalid fitness before the inner selection runs. The marking
// draws come before any draw of the inner selection.
template <class Inner>
class Tarpeian {
  public:
    static Result<Tarpeian> make(Inner inner, double rate) {
        if (!(0.0 < rate && rate <= 1.0)) return fail(tarpeian_rate_error(rate));
        return Tarpeian(std::move(inner), rate);
    }

    const Inner& inner() const { return inner_; }
    double rate() const { return rate_; }

    // The individuals to mark this time (tarpeian_marks with the rate).
    std::vector<std::size_t> marks(const Pool& pool, rng::StreamRng& rng) const {
        return tarpeian_marks(pool, rate_, rng);
    }

    std::vector<std::size_t> select(const Pool& pool, Objective direction, std::size_t count,
                                    rng::StreamRng& rng) const {
        std::vector<std::size_t> marked = marks(pool, rng);
        if (marked.empty()) return inner_.select(pool, direction, count, rng);
        std::vector<std::optional<Fitness>> seen;
        seen.reserve(pool.size());
        for (std::size_t i = 0; i < pool.size(); ++i) seen.push_back(pool.fitness(i));
        for (std::size_t i : marked) seen[i] = Fitness::invalid();
        return inner_.select(Pool(seen, pool), direction, count, rng);
    }

    friend bool operator==(const Tarpeian&, const Tarpeian&) = default;

  private:
    Tarpeian(Inner inner, double rate) : inner_(std::move(inner)), rate_(rate) {}

    Inner inner_;
    double rate_;
};

}  // namespace brenvald::op::select
