#pragma once
// SPEA2 for 2 to 6 objectives: the population is the archive; each member's
// fitness is the strength of its constraint dominators plus a density from
// its k-th nearest neighbour; the next archive is every non-dominated member
// of parents and children, cut by nearest-neighbour truncation or filled by
// rising fitness; mating by a binary tournament on violation, then fitness.
//
// What does not depend on the genome kind (strength fitness, the truncation,
// the tournament, the checks of a state read back) is compiled once in
// multi/spea2.cpp. The record, its builder and its saved form are templates
// over the representation R, the crossover X and the mutation Mu, defined in
// multi/spea2_impl.hpp and instantiated per genome kind
// (multi/spea2_<kind>.cpp). M is a run-time value: the length of `senses`.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "error.hpp"
#include "fitness.hpp"
#include "multi/algorithm.hpp"
#include "multi/breed.hpp"
#include "multi/builder_base.hpp"
#include "multi/scores.hpp"
#include "multi/stateful.hpp"
#include "operator/choice.hpp"
#include "population.hpp"
#include "rng.hpp"
#include "serial/codec.hpp"

namespace brenvald::config::algorithm {
struct Spea2;
}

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
    // A row's nearest candidates as total-order keys, for the k-th nearest distance.
    std::vector<std::uint64_t> row;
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

// The checks of a state read back that do not depend on the genome kind:
// true when they all hold. `population` and `children` are list lengths;
// `scored` tells whether every population member carries scores.
struct Shape {
    std::uint64_t population_size = 0;
    double crossover_rate = 0.0;
    double mutation_rate = 0.0;
    bool recombines = true;
    std::size_t population = 0;
    bool scored = false;
    std::span<const double> fitness;
    std::size_t children = 0;
    std::span<const std::size_t> pending;
    bool initialized = false;
    bool asked = false;
    std::uint64_t generation = 0;
    std::uint64_t last_improvement = 0;
};
bool sound(const Shape& s);

// ---- the record ------------------------------------------------------------------------------

// The saved fields, in saved order.
template <class R, class X, class Mu>
struct Spea2State {
    using Genome = typename R::Genome;
    using Member = breed::Member<Genome>;

    breed::Variation<R, X, Mu> variation;
    serial::ArrayOwned<Objective> senses;
    std::uint64_t population_size = 0;
    double crossover_rate = 0.0;
    double mutation_rate = 0.0;
    std::uint64_t seed = 0;
    rng::StreamRng rng = rng::StreamRng::seed_from_u64(0);
    population::Population<Genome, Scores> population{};
    std::vector<double> fitness{};
    std::vector<Member> children{};
    std::vector<std::size_t> pending{};
    std::vector<Member> front{};
    std::vector<Member> discarded{};
    bool initialized = false;
    bool asked = false;
    std::uint64_t generation = 0;
    std::uint64_t evaluations = 0;
    std::uint64_t last_improvement = 0;
};

template <class R, class X, class Mu>
class Spea2Builder;

template <class R, class X, class Mu>
class Spea2 final : public algorithm::Stateful<typename R::Genome, Spea2State<R, X, Mu>> {
  public:
    using State = Spea2State<R, X, Mu>;
    using Common = algorithm::Stateful<typename R::Genome, State>;
    using Genome = typename R::Genome;
    using Member = breed::Member<Genome>;
    using Base = algorithm::MultiAlgorithm<Genome>;
    using typename Base::CandidatesT;
    using typename Base::IndividualT;
    using typename Base::PopulationT;

    // A state read back: nothing unless it holds as a built and stepped one
    // does (the builder's checks, list lengths, finite fitness, pending
    // positions, scores, a duplicate-free front, genomes of the representation).
    static std::optional<Spea2> restore(State state);

    Spea2(Spea2&&) noexcept = default;
    Spea2& operator=(Spea2&&) noexcept = default;

    const Scratch& scratch() const { return scratch_; }

    // Whether a restored algorithm has the settings of a freshly built one:
    // variation (samplers included), senses, population size and rates.
    bool same_settings(const Spea2& fresh) const;

    CandidatesT ask() override;
    Status tell(std::span<const Scores> scores) override;

  private:
    friend class Spea2Builder<R, X, Mu>;
    explicit Spea2(State s) : Common(std::move(s)) {}

    void breed();
    void survive(std::span<const Scores> scores);
    void update_front();
    // The scores of each member, the failed score for a member without.
    void score_list(std::span<const Member> members);

    using Common::s_;
    using Common::spares_;
    Scratch scratch_;
    // Work lists of ask and tell, kept only for their storage.
    std::vector<Member> merged_;
    std::vector<Scores> scores_;
    std::vector<Scores> old_front_;
    std::vector<double> violations_;
};

template <class R, class X, class Mu>
class Spea2Builder : public record::BuilderBase<R, X, Mu, Spea2Builder<R, X, Mu>> {
    using Base = record::BuilderBase<R, X, Mu, Spea2Builder<R, X, Mu>>;

  public:
    using Genome = typename R::Genome;
    using Algorithm = Spea2<R, X, Mu>;
    using State = Spea2State<R, X, Mu>;
    using Member = breed::Member<Genome>;

    using Base::Base;

    // Checks in order: population size (missing, below 2, above 2^24, above
    // the memory bound), the rates, the number of initial genomes, each
    // initial genome; only then the seed (from entropy when none is set), the
    // initial genomes followed by random ones.
    Result<Algorithm> build() &&;
};

// The builder a run's "spea2" settings describe: their population size, seed
// and the variation's rates and duplicate switch where given, the builder's
// defaults elsewhere; no initial genomes.
template <class R, class X, class Mu>
Spea2Builder<R, X, Mu> from_settings(const config::algorithm::Spea2& settings, R representation,
                                     X crossover, Mu mutation, std::span<const Objective> senses);

// The genome kinds compiled, one source file each.
#define BRENVALD_SPEA2_KINDS(K)                                                             \
    K(genome::real::Real, op::RealCrossover, op::RealMutation)                              \
    K(genome::binary::Binary, op::ListCrossover, op::mutate::BitFlip)                       \
    K(genome::integer::Integer, op::ListCrossover, op::mutate::UniformMutation)             \
    K(genome::adaptive::AdaptiveReal, op::ListCrossover, op::mutate::SelfAdaptiveMutation) \
    K(genome::permutation::Permutation, op::OrderCrossovers, op::OrderMutation)

#define BRENVALD_SPEA2_EXTERN(R, X, Mu)          \
    extern template class Spea2<R, X, Mu>;      \
    extern template class Spea2Builder<R, X, Mu>;
BRENVALD_SPEA2_KINDS(BRENVALD_SPEA2_EXTERN)
#undef BRENVALD_SPEA2_EXTERN

}  // namespace brenvald::multi::spea2

namespace brenvald::serial {

// The saved fields in order, with no count or tag: the reader takes M from
// Reader::objectives() and checks the encoding only.
template <class R, class X, class Mu>
struct Codec<multi::spea2::Spea2State<R, X, Mu>> {
    using S = multi::spea2::Spea2State<R, X, Mu>;
    static void write(Writer& w, const S& s);
    static Decoded<S> read(Reader& r);
};

// The state's form; a state that could not arise from the builder and the
// generation step is Refused.
template <class R, class X, class Mu>
struct Codec<multi::spea2::Spea2<R, X, Mu>> {
    using A = multi::spea2::Spea2<R, X, Mu>;
    static void write(Writer& w, const A& a);
    static Decoded<A> read(Reader& r);
};

}  // namespace brenvald::serial
