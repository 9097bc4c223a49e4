/*
 * Breeding reads the fitness saved in s_, and each selection rewrites it for the survivors, so the
 * two steps depend on one vector staying aligned with the population. The first scoring rates the
 * initial members alone; later ones rate a merged list and return the chosen positions. Scratch
 * results are overwritten by the next rating, so whatever must last is copied into s_.
 */
#pragma once
// The bodies of SPEA2's breeding, environmental selection and settings.
// Included only by the files that instantiate them, one per genome kind
// (multi/spea2_<kind>.cpp), through BRENVALD_INSTANTIATE_SPEA2.
#include <algorithm>
#include <limits>

#include "multi/skeleton_impl.hpp"
#include "methods/spea2/algorithm.hpp"
#include "total_order.hpp"

namespace brenvald::multi::spea2 {

template <class R, class X, class Mu>
void Spea2<R, X, Mu>::breed() {
    auto& s = s_;
    expect(s.fitness.size() == s.population.size(), "a fitness for every parent before breeding");
    violations_.clear();
    for (const auto& m : s.population) {
        const bool valid = m.fitness && !m.fitness->is_failed();
        violations_.push_back(valid ? m.fitness->violation()
                                    : std::numeric_limits<double>::infinity());
    }
    // Both spans are views, so neither vector may be resized while breed_with draws parents.
    const std::span<const double> violations = violations_;
    const std::span<const double> fitness = s.fitness;
    this->breed_with(s.population_size, [violations, fitness](rng::StreamRng& r) {
        return tournament(violations, fitness, r);
    });
}

template <class R, class X, class Mu>
void Spea2<R, X, Mu>::first(std::span<const Scores>) {
    // Must come first: the rating below reads scores_, not the argument.
    this->score_list(s_.population.individuals);
    strength_fitness(scores_, s_.senses.items(), scratch_);
    s_.fitness = scratch_.fitness;
    this->refresh_sorted_front();
}

template <class R, class X, class Mu>
void Spea2<R, X, Mu>::later(std::span<const Scores> scores) {
    auto& s = s_;
    this->survive_by(scores, [this, &s](std::span<const Scores> merged) {
        const std::size_t n = merged.size();
        const std::size_t target = s.population_size;
        strength_fitness(merged, s.senses.items(), scratch_);
        const std::span<const double> fitness = scratch_.fitness;
        std::vector<std::size_t> chosen = non_dominated(0, n, fitness);
        if (chosen.size() < target) {
            std::vector<std::size_t> rest = dominated(0, n, fitness);
            // Stable, so equal fitness keeps merged order: 2.5, 1.5, 1.5 at positions 0, 1, 2
            // gives 1, 2, 0.
            std::stable_sort(rest.begin(), rest.end(), [fitness](std::size_t a, std::size_t b) {
                return total_key(fitness[a]) < total_key(fitness[b]);
            });
            // With target 4, 3 chosen and 5 in rest, room is 1; the minimum stops the copy at the
            // end of a short rest.
            const std::size_t room = std::min(target - chosen.size(), rest.size());
            chosen.insert(chosen.end(), rest.begin(),
                          rest.begin() + static_cast<std::ptrdiff_t>(room));
        } else if (chosen.size() > target) {
            truncate(chosen, scratch_.distances, n, target, scratch_.lists, scratch_.slots);
        }
        // Saved in the order of chosen, not of merged, so entry i belongs to the i-th survivor.
        s.fitness.clear();
        for (std::size_t e : chosen) s.fitness.push_back(fitness[e]);
        return chosen;
    });
    this->refresh_sorted_front();
}

BRENVALD_SKELETON_FROM_SETTINGS(Spea2) {
    return skeleton::described<Spea2Builder<R, X, Mu>>(
        settings, std::move(representation), std::move(crossover), std::move(mutation), senses);
}

}  // namespace brenvald::multi::spea2

#define BRENVALD_INSTANTIATE_SPEA2(R, X, Mu) BRENVALD_INSTANTIATE_SKELETON(spea2, Spea2, R, X, Mu)
