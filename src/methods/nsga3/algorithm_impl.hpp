/*
 * Breeds and selects on the state that the skeleton keeps in s_. breed turns the population's
 * violations into keys_ and passes a parent chooser over them to breed_with; later has survive_by
 * cut the merged parents and children through survive, then refreshes the stored front. The
 * settings function at the end fills a builder, refusing rows of the wrong length first. The
 * vectors and niching_ are scratch storage reused between calls.
 */
#pragma once
// The bodies of NSGA-III's breeding, survival and settings. Included only by
// the files that instantiate them, one per genome kind (multi/nsga3_<kind>.cpp),
// through BRENVALD_INSTANTIATE_NSGA3.
#include "methods/nsga3/algorithm.hpp"
#include "multi/skeleton_impl.hpp"

namespace brenvald::multi::nsga3 {

// The chooser holds a span into keys_, so keys_ must not grow or be cleared while breed_with runs.
template <class R, class X, class Mu>
void Nsga3<R, X, Mu>::breed() {
    auto& s = s_;
    keys_.clear();
    for (const auto& p : s.population.individuals) keys_.push_back(violation_key(p.fitness));
    const std::span<const double> keys = keys_;
    parents_.clear();
    if (s.shuffled) {
        // One pair of parents per pair of children; pairs bred past these,
        // to replace duplicates, choose as without.
        const std::size_t pairs = s.population_size / 2 + s.population_size % 2;
        // An odd size rounds up: 5 children need 3 pairs, so 6 parents.
        shuffled_tournaments(keys, 2 * pairs, s.rng, order_, parents_);
    }
    this->breed_with(
        s.population_size, [keys](rng::StreamRng& r) { return violation_tournament(keys, r); },
        parents_);
}

template <class R, class X, class Mu>
void Nsga3<R, X, Mu>::later(std::span<const Scores> scores) {
    auto& s = s_;
    std::optional<std::vector<std::size_t>> first_front;
    this->survive_by(scores, [&](std::span<const Scores> merged) {
        const Selector selector{s.senses.items(), s.reference_directions, s.z, s.rng, niching_};
        Survivors survivors = survive(merged, s.population_size, selector);
        first_front = std::move(survivors.first_front);
        // A member of a local is not moved implicitly on return; without std::move the indices
        // would be copied.
        return std::move(survivors.chosen);
    });
    if (!first_front) {
        this->refresh_sorted_front();
        return;
    }
    for (std::size_t p : *first_front) {
        expect(p < s.population.size(), "a first-front position names a member");
    }
    this->refresh_front(breed::Positions::list(*first_front));
}

BRENVALD_SKELETON_FROM_SETTINGS(Nsga3) {
    auto rows = direction_rows(settings.reference_directions, senses.size());
    if (!rows) return std::unexpected(std::move(rows.error()));
    auto b = skeleton::described<Nsga3Builder<R, X, Mu>>(
        settings, std::move(representation), std::move(crossover), std::move(mutation), senses);
    // The setters take the builder as an rvalue and return it by value, hence the move out and
    // back.
    if (b) *b = std::move(*b).reference_directions(std::move(*rows));
    if (b && settings.shuffled_tournaments) {
        *b = std::move(*b).shuffled_tournaments(*settings.shuffled_tournaments);
    }
    return b;
}

}  // namespace brenvald::multi::nsga3

#define BRENVALD_INSTANTIATE_NSGA3(R, X, Mu) BRENVALD_INSTANTIATE_SKELETON(nsga3, Nsga3, R, X, Mu)
