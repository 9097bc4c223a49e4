/*
 * Connects the genome-free selection code to the skeleton's generation cycle. `breed` makes
 * children from parents picked by tournament, and `later` reduces the merged scores to the
 * survivors and then refreshes the front. Both draw on the population and settings in the shared
 * state `s_`.
 */
#pragma once
// The bodies of SMS-EMOA's breeding, selection and settings. Included only by
// the files that instantiate them, one per genome kind
// (multi/sms_emoa_<kind>.cpp), through BRENVALD_INSTANTIATE_SMS_EMOA.
#include <algorithm>

#include "multi/skeleton_impl.hpp"
#include "methods/sms_emoa/algorithm.hpp"

namespace brenvald::multi::sms_emoa {

template <class R, class X, class Mu>
void SmsEmoa<R, X, Mu>::breed() {
    auto& s = s_;
    // Runs before the view of `scores_` is taken, which the tournaments then index.
    this->score_list(s.population.individuals);
    const std::span<const Scores> parents = scores_;
    const std::span<const Objective> senses = s.senses.items();
    this->breed_with(s.offspring_count, [parents, senses](rng::StreamRng& r) {
        return tournament(parents, senses, r);
    });
}

template <class R, class X, class Mu>
void SmsEmoa<R, X, Mu>::later(std::span<const Scores> scores) {
    auto& s = s_;
    std::size_t first_front_count = 0;
    this->survive_by(scores, [&](std::span<const Scores> merged) {
        Selection chosen = select(merged, s.senses.items(), s.population_size, s.rng, cancel_);
        first_front_count = chosen.first_front_count;
        return std::move(chosen.survivors);
    });
    // `select` puts the first front's survivors at the start, so positions 0 to n - 1 are exactly
    // those members.
    const std::size_t n = std::min(first_front_count, s.population.size());
    this->refresh_front(breed::Positions::range(0, n));
}

BRENVALD_SKELETON_FROM_SETTINGS(SmsEmoa) {
    auto b = skeleton::described<SmsEmoaBuilder<R, X, Mu>>(
        settings, std::move(representation), std::move(crossover), std::move(mutation), senses);
    // Set only when given; otherwise the builder falls back to the population size.
    if (b && settings.offspring) *b = std::move(*b).offspring(*settings.offspring);
    return b;
}

}  // namespace brenvald::multi::sms_emoa

#define BRENVALD_INSTANTIATE_SMS_EMOA(R, X, Mu) \
    BRENVALD_INSTANTIATE_SKELETON(sms_emoa, SmsEmoa, R, X, Mu)
