#pragma once
// NSGA-II for 2 to 6 objectives: elitist survival of the best half of parents
// and children by constrained non-dominated sorting and crowding distance,
// mating by the crowded tournament, and a front without duplicate genomes.
//
// Ranking, crowding, the cut of the last front and the tournament are
// compiled once (methods/nsga2/algorithm.cpp); breeding and survival per genome kind.
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "methods/nsga2/record.hpp"
#include "multi/skeleton.hpp"

namespace brenvald::multi::nsga2 {

using fitness::Objective;
using scores::Scores;

// ---- compiled once ---------------------------------------------------------------------------

// The parent chooser of breeding: a tournament of two distinct members, the
// lower rank first, then the larger crowding distance, else one fair coin
// (top bit set: the second drawn). Two bounded draws, then a third 64-bit
// draw only on a tie. Needs at least 2 ranks and as many distances (a Bug
// otherwise).
std::size_t crowded_tournament(std::span<const std::uint64_t> ranks,
                               std::span<const double> crowding, rng::StreamRng& rng);

// One 64-bit draw per member of a front that has to be cut, in front order.
std::vector<std::uint64_t> tie_keys(std::size_t count, rng::StreamRng& rng);

// A member chosen to survive: its index in the ranked list, its front and its
// crowding distance within that whole front.
struct Survivor {
    std::size_t member = 0;
    std::uint64_t front = 0;
    double distance = 0.0;
};

// Ranks a whole list: each member's front index and crowding distance, in
// list order. No draw.
void rank_all(std::span<const Scores> scores, std::span<const Objective> senses,
              std::vector<std::uint64_t>& ranks, std::vector<double>& crowding);

// The best `count` members of a list: whole fronts in order, then the front
// that does not fit cut by crowding distance (largest first, IEEE total
// order), ties by tie keys drawn for that front only, then by front order.
// Draws nothing when a front boundary meets `count`.
std::vector<Survivor> survive(std::span<const Scores> scores, std::span<const Objective> senses,
                              std::size_t count, rng::StreamRng& rng);

// The builder's check of the population size, then of the rates.
Status check_settings(std::uint64_t population_size, double crossover_rate, double mutation_rate,
                      bool recombines);

// ---- the algorithm ----------------------------------------------------------------------------

// The own saved fields: the settings, then after the population each
// member's front and crowding distance (none before the first tell).
struct Own : skeleton::Sized {
    std::vector<std::uint64_t> ranks;
    std::vector<double> crowding;
};
Status check(const Own& own, std::size_t m, bool recombines);
BRENVALD_SKELETON_HOOKS(Own)

template <class R, class X, class Mu>
class Nsga2 final : public skeleton::Skeleton<Nsga2<R, X, Mu>, Own, R, X, Mu> {
    BRENVALD_SKELETON_MEMBERS(Nsga2)

  private:
    void breed();
    void first(std::span<const Scores> scores);
    void later(std::span<const Scores> scores);
    void update_front();
};

template <class R, class X, class Mu>
using Nsga2Builder = typename Nsga2<R, X, Mu>::Builder;

// The builder a run's "nsga2" settings describe: their population size, seed
// and the variation's rates and duplicate switch where given, the builder's
// defaults elsewhere, and their initial genomes when the genomes are trees;
// settings holding initial genomes (any list) for other genomes are refused
// with `skeleton::initial_genomes_refused` before anything else.
BRENVALD_SKELETON_FROM_SETTINGS(Nsga2);

}  // namespace brenvald::multi::nsga2
