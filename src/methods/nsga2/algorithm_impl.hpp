/*
 * Keeps two lists beside the population, each parent's front and crowding distance, and lets them
 * steer breeding. The first scoring ranks the whole population; later ones rank the merged list,
 * keep the best `population_size` and rewrite both lists to match. Either path ends by rebuilding
 * the front from the members of rank 0. Breeding reads what the last scoring left, so it must come
 * after one.
 */
#pragma once
// The bodies of NSGA-II's breeding, survival and settings. Included only by
// the files that instantiate them, one per genome kind (multi/nsga2_<kind>.cpp),
// through BRENVALD_INSTANTIATE_NSGA2.
#include <algorithm>

#include "methods/nsga2/algorithm.hpp"
#include "multi/skeleton_impl.hpp"

namespace brenvald::multi::nsga2 {

template <class R, class X, class Mu>
void Nsga2<R, X, Mu>::breed() {
    auto& s = s_;
    // The tournament uses one index for both lists and for the parents, so all three lengths must
    // agree.
    expect(s.ranks.size() == s.population.size() && s.crowding.size() == s.population.size(),
           "ranks and distances of every parent before breeding");
    const std::span<const std::uint64_t> ranks = s.ranks;
    const std::span<const double> crowding = s.crowding;
    this->breed_with(s.population_size, [ranks, crowding](rng::StreamRng& r) {
        return crowded_tournament(ranks, crowding, r);
    });
}

template <class R, class X, class Mu>
void Nsga2<R, X, Mu>::first(std::span<const Scores>) {
    this->score_list(s_.population.individuals);
    rank_all(scores_, s_.senses.items(), s_.ranks, s_.crowding);
    update_front();
}

template <class R, class X, class Mu>
void Nsga2<R, X, Mu>::later(std::span<const Scores> scores) {
    auto& s = s_;
    this->survive_by(scores, [&s](std::span<const Scores> merged) {
        const std::vector<Survivor> chosen =
            nsga2::survive(merged, s.senses.items(), s.population_size, s.rng);
        std::vector<std::size_t> survivors;
        survivors.reserve(chosen.size());
        // Both lists are refilled in the order of the returned survivors, so entry i of each
        // describes survivor i.
        s.ranks.clear();
        s.crowding.clear();
        for (const Survivor& e : chosen) {
            survivors.push_back(e.member);
            s.ranks.push_back(e.front);
            s.crowding.push_back(e.distance);
        }
        return survivors;
    });
    update_front();
}

template <class R, class X, class Mu>
void Nsga2<R, X, Mu>::update_front() {
    const std::span<const std::uint64_t> ranks = s_.ranks;
    auto leading = [ranks](std::size_t i) { return ranks[i] == 0; };
    // The smaller length bounds the positions, so `leading` never indexes past the ranks.
    this->refresh_front(breed::Positions::filtered(
        0, std::min(ranks.size(), s_.population.size()), leading));
}

BRENVALD_SKELETON_FROM_SETTINGS(Nsga2) {
    return skeleton::described<Nsga2Builder<R, X, Mu>>(
        settings, std::move(representation), std::move(crossover), std::move(mutation), senses);
}

}  // namespace brenvald::multi::nsga2

#define BRENVALD_INSTANTIATE_NSGA2(R, X, Mu) BRENVALD_INSTANTIATE_SKELETON(nsga2, Nsga2, R, X, Mu)
