#pragma once
// SPEA2 for 2 to 6 objectives: the population is the archive; each member's
// fitness is the strength of its constraint dominators plus a density from
// its k-th nearest neighbour; the next archive is every non-dominated member
// of parents and children, cut by nearest-neighbour truncation or filled by
// rising fitness; mating by a binary tournament on violation, then fitness.
//
// Strength fitness and the truncation work on scores alone (methods/spea2/algorithm.cpp).
#include <span>
#include <vector>

#include "methods/spea2/record.hpp"
#include "multi/skeleton.hpp"

namespace brenvald::multi::spea2 {

using fitness::Objective;
using scores::Scores;

// ---- compiled once ---------------------------------------------------------------------------

// Work vectors of one tell, emptied before use and never shrunk; never saved.
struct Scratch {
    // Per member: how many members it dominates.
    std::vector<std::uint64_t> strength;
    // Who dominates whom: one bit per ordered pair, row d, column e set when
    // d dominates e; rows of (n + 63) / 64 words. A bit matrix rather than a
    // list of pairs keeps the memory at n^2 / 8 bytes whatever the order.
    std::vector<std::uint64_t> dominations;
    // Per member: the sum of the strengths of its dominators.
    std::vector<std::uint64_t> raw;
    // Per member: raw fitness plus density; below 1 exactly when undominated.
    std::vector<double> fitness;
    // n x n, row-major: +inf on the diagonal and for failed members.
    std::vector<double> distances;
    // The truncation's distance lists, one block of m - 1 per member: the
    // positions of the other members, ordered by distance only as far as a
    // comparison has needed.
    std::vector<std::uint64_t> lists;
    // The truncation's map from a remaining position to its list, followed by
    // its per-list bookkeeping.
    std::vector<std::size_t> slots;
    // Objective values, negated where maximized: n x M row-major, then M x n
    // column-major, then one row of squared distances; afterwards each
    // member's k-th nearest distance.
    std::vector<double> points;
};

// The neighbour rank for n members: floor(sqrt(n)), within [1, max(n - 1, 1)].
std::size_t neighbour_rank(std::size_t n);

// Fills strength, dominations, raw, fitness, distances (and row) for the
// given scores under constraint domination. Objectives are divided by their
// range over the finite values of the members that are not failed (1 when
// that range is 0 or there is none); a range that overflows is taken in
// halves, so distances stay finite.
void strength_fitness(std::span<const Scores> scores, std::span<const Objective> senses,
                      Scratch& scratch);

// The indices of [begin, end) whose fitness is below 1, ascending.
std::vector<std::size_t> non_dominated(std::size_t begin, std::size_t end,
                                       std::span<const double> fitness);
// The indices of [begin, end) whose fitness is 1 or more, ascending.
std::vector<std::size_t> dominated(std::size_t begin, std::size_t end,
                                   std::span<const double> fitness);

// Removes members from `chosen` (distinct indices into the n x n matrix),
// keeping the order of the rest, until `target` remain: each time the one
// whose sorted distances to the remaining others are lexicographically
// smallest (IEEE total order), the earliest on a full tie.
void truncate(std::vector<std::size_t>& chosen, std::span<const double> distances, std::size_t n,
              std::size_t target, std::vector<std::uint64_t>& lists,
              std::vector<std::size_t>& slots);

// The parent chooser of breeding: two distinct members drawn uniformly; the
// smaller effective violation wins (+inf for a member without a valid
// score), between two feasible ones the smaller fitness; a tie is one coin
// (top bit set: the second drawn). Needs at least 2 violations and as many
// fitness values (a Bug otherwise).
std::size_t tournament(std::span<const double> violations, std::span<const double> fitness,
                       rng::StreamRng& rng);

// The largest population whose selection keeps its pairwise distances,
// dominance bits and truncation lists of parents and children within 2 GiB.
std::uint64_t max_population();

// The builder's check of the population size, then of the rates.
Status check_settings(std::uint64_t population_size, double crossover_rate, double mutation_rate,
                      bool recombines);

// ---- the algorithm ----------------------------------------------------------------------------

// The own saved fields: the settings, then after the population each
// member's fitness (none before the first tell).
struct Own : skeleton::Sized {
    std::vector<double> fitness;
};
Status check(const Own& own, std::size_t m, bool recombines);
BRENVALD_SKELETON_HOOKS(Own)

template <class R, class X, class Mu>
class Spea2 final : public skeleton::Skeleton<Spea2<R, X, Mu>, Own, R, X, Mu> {
    BRENVALD_SKELETON_MEMBERS(Spea2)
    const Scratch& scratch() const { return scratch_; }

  private:
    void breed();
    void first(std::span<const Scores> scores);
    void later(std::span<const Scores> scores);

    Scratch scratch_;
    // Work list of ask, kept only for its storage.
    std::vector<double> violations_;
};

// Its checks in order: population size (missing, below 2, above 2^24, above
// the memory bound), the rates, then the skeleton's.
template <class R, class X, class Mu>
using Spea2Builder = typename Spea2<R, X, Mu>::Builder;

// The builder a run's "spea2" settings describe: their population size, seed
// and the variation's rates and duplicate switch where given, the builder's
// defaults elsewhere; no initial genomes.
BRENVALD_SKELETON_FROM_SETTINGS(Spea2);

}  // namespace brenvald::multi::spea2
