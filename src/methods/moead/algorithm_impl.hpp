/*
 * Carries a MOEA/D generation from breeding to survival. Breeding fills the state's children, on
 * the split path or one by one, and hands a child equal to a parent that parent's scores. The
 * first scores set the ideal point and the front; a later batch goes to the pending children,
 * moves the ideal point, and lets `replace` pick the child that ends in each slot before genomes
 * are copied. The front is refreshed last, because the next batch may estimate its nadir from it.
 * The rest values a score for one subproblem, checks a state read back and turns settings into a
 * builder.
 */
#pragma once
// The bodies of MOEA/D's breeding, replacement and settings. Included
// only by the files that instantiate them, one per genome kind
// (multi/moead_<kind>.cpp), through BRENVALD_INSTANTIATE_MOEAD.
#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>

#include "methods/moead/algorithm.hpp"
#include "multi/skeleton_impl.hpp"

namespace brenvald::multi::moead {

// One child per subproblem of state `s` into s.children, bred as `how`
// asks where the operators allow it, else serially; both give the same
// children and draws.
template <class State>
void breed_children(State& s, breed::Spares<typename State::Genome>& spares, Breeding how,
                    SplitScratch& split,
                    std::optional<breed::Scorer<typename State::Genome>> scorer = std::nullopt,
                    std::vector<breed::EarlyScore>* early = nullptr) {
    using Genome = typename State::Genome;
    using Member = breed::Member<Genome>;
    const auto& v = s.variation;
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(v)>, breed::RealVariation>) {
        if (how == Breeding::split) {
            s.from_population.clear();
            // A refusal has drawn nothing from the stream, so the serial loop below can start from
            // the same point as if the split had not been tried.
            if (breed_split(v, s.population.individuals, s.neighborhoods, s.neighbor_chance, s.rng,
                            s.children, spares, split, scorer, early)) {
                return;
            }
        }
    }
    constexpr bool de =
        std::is_same_v<std::remove_cvref_t<decltype(v.crossover)>, DifferentialEvolutionCrossover>;
    const std::size_t n = s.population.size();
    s.children.clear();
    s.children.reserve(n);
    s.from_population.clear();
    for (std::size_t a = 0; a < n; ++a) {
        const auto list = s.neighborhoods[a];
        // A list of one holds no pair, so it goes to the whole population without drawing the
        // chance; changing the order of this test would shift every later draw.
        const bool near = list.size() > 1 && s.neighbor_chance.test(s.rng);
        std::size_t first = 0, second = 0;
        if (near) {
            // The pair holds positions in the list, not members: with list {7, 3, 9} and the pair
            // (0, 2), the mates are 7 and 9. The own index is in its list, so a member can be its
            // own mate.
            const auto [i, j] = s.rng.sample_pair(list.size());
            first = list[i];
            second = list[j];
        } else {
            std::tie(first, second) = s.rng.sample_pair(n);
        }
        // The order of the mates matters: under differential evolution a swap turns the sign of F
        // (p1 - p2).
        if (s.rng.coin()) std::swap(first, second);
        const Member& own = s.population[a];
        const Member& p1 = s.population[first];
        const Member& p2 = s.population[second];
        const bool crosses = v.crossover_chance.test(s.rng);
        Genome g = v.crossover.child(v.representation, own.genome, p1.genome, p2.genome, crosses,
                                     spares, s.rng);
        if (v.mutation_chance.test(s.rng)) v.mutation.mutate(v.representation, g, s.rng);
        std::optional<Scores> fitness;
        // A child equal to a parent needs no evaluation, so it takes that parent's scores. Without
        // a crossing, the differential-evolution child starts as a copy of the own member, hence
        // that comparison comes first. The test runs after mutation, so a changed gene leaves the
        // fitness empty.
        if (de && g == own.genome) {
            fitness = own.fitness;
        } else if (g == p1.genome) {
            fitness = p1.fitness;
        } else if (g == p2.genome) {
            fitness = p2.fitness;
        }
        s.children.emplace_back(std::move(g), std::move(fitness), 0);
        // Pushed in step with the child, so entry c tells the replacement walk whether child c may
        // replace anywhere.
        if constexpr (de) s.from_population.push_back(!near);
    }
}

template <class R, class X, class Mu>
void Moead<R, X, Mu>::breed() {
    // With a fitness to score while breeding, the split breeding evaluates the
    // children where it writes them; the serial one leaves them to the engine.
    this->known_.early.clear();
    const engine::MultiFitnessFunction<Genome>* f = this->scorer_;
    auto evaluate = [f](const Genome& g) { return engine::into_evaluation(f->evaluate(g)); };
    std::optional<breed::Scorer<Genome>> scorer;
    if (f != nullptr) scorer.emplace(evaluate);
    breed_children(s_, this->spares_, Breeding::split, split_, scorer, &this->known_.early);
}

template <class R, class X, class Mu>
void Moead<R, X, Mu>::first(std::span<const Scores> scores) {
    update_ideal(s_.ideal.items(), scores, s_.senses.items());
    this->refresh_sorted_front();
}

template <class R, class X, class Mu>
void Moead<R, X, Mu>::later(std::span<const Scores> scores) {
    auto& s = s_;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        // scores[i] belongs to the child at pending[i], not to child i: with pending {1, 4}, the
        // second score goes to child 4. Children that inherited scores are not overwritten.
        const std::size_t p = s.pending[i];
        expect(p < s.children.size(), "a pending position names a child");
        s.children[p].fitness = scores[i];
    }
    s.generation += 1;
    const std::size_t m = this->objectives();
    skeleton::score_list<Genome>(s.children, m, child_scores_);
    // The ideal point moves before any range or decomposition value is taken, so members and
    // children are compared from the same point.
    update_ideal(s.ideal.items(), child_scores_, s.senses.items());
    for (auto& p : s.population.individuals) {
        // The age stops at the largest value instead of wrapping to 0. Ageing comes before
        // replacement, so a child placed below keeps its age of 0.
        if (p.age != std::numeric_limits<std::uint32_t>::max()) ++p.age;
    }
    skeleton::score_list<Genome>(s.population.individuals, m, scores_);
    // The nadir estimate from the front of the members before any child
    // replaces one.
    range_.clear();
    if (s.decomposition.normalize) {
        range_.resize(m);
        if (s.extremes) {
            // The members and the children, as NSGA-III's survival sees them.
            both_scores_.assign(scores_.begin(), scores_.end());
            both_scores_.insert(both_scores_.end(), child_scores_.begin(), child_scores_.end());
            extreme_ranges(range_, s.ideal.items(), *s.extremes, both_scores_, s.senses.items());
        } else {
            // The front has not been refreshed since the last batch, so it still describes the
            // members that the children are about to challenge.
            ranges(range_, s.ideal.items(), this->former_front_scores(), scores_,
                   s.senses.items());
        }
    }
    // The walk refers to the state's own data and to range_, so none of these may be resized or
    // reassigned until `replace` returns.
    const Walk walk{s.weights,       s.neighborhoods,    s.decomposition,     s.senses.items(),
                    s.ideal.items(), s.from_population, s.max_replacements, range_};
    replace(walk, child_scores_, scores_, s.rng, index_scratch_, scratch_, &split_);

    const std::size_t n = s.population.size();
    std::vector<std::size_t>& last = scratch_.last;
    // Only the last child placed in a slot stays there; a child is taken when
    // it stays somewhere.
    std::vector<std::uint8_t>& taken = scratch_.taken;
    taken.assign(s.children.size(), 0);
    for (std::size_t j = 0; j < n; ++j) {
        if (last[j] == none) continue;
        // Copied, not moved, since one child can be last in several slots: with max_replacements
        // 2, child 5 may stay in slots 3 and 8.
        s.population[j] = s.children[last[j]];
        taken[last[j]] = 1;
    }
    auto& spares = this->spares_;
    // The former discards give their storage back first, so that the list afterwards holds just
    // this generation's unplaced children.
    spares.put_back_all(std::move(s.discarded));
    for (std::size_t c = 0; c < s.children.size(); ++c) {
        if (taken[c]) {
            // The population has its own copy by now, so this genome is only storage to reuse.
            spares.put_back(std::move(s.children[c]).into_genome());
        } else {
            s.discarded.push_back(std::move(s.children[c]));
        }
    }
    s.children.clear();
    this->refresh_sorted_front();
}

template <class R, class X, class Mu>
double Moead<R, X, Mu>::value(const Scores& sc, std::size_t j) const {
    expect(j < s_.weights.count(), "a subproblem index");
    std::vector<double> range;
    if (s_.decomposition.normalize) {
        std::vector<Scores> members, front;
        skeleton::score_list<Genome>(s_.population.individuals, this->objectives(), members);
        skeleton::score_list<Genome>(this->front(), this->objectives(), front);
        range.resize(this->objectives());
        // While no extreme points are held, the range falls back to the front's worst values.
        if (s_.extremes && s_.extremes->extremes) {
            // The estimate as it stands, without taking the members in again.
            nsga3::Normalisation z = *s_.extremes;
            // The call updates the copy z, so asking for a value leaves the saved estimate as it
            // was.
            extreme_ranges(range, s_.ideal.items(), z, members, s_.senses.items());
        } else {
            ranges(range, s_.ideal.items(), front, members, s_.senses.items());
        }
    }
    return moead::value(sc, s_.weights[j], s_.ideal.items(), s_.decomposition, s_.senses.items(),
                        range);
}

// ---- checks of a state read back -------------------------------------------------------------

template <class R, class X, class Mu>
bool Moead<R, X, Mu>::admits(const State& s) {
    if (s.variation.eliminate_duplicates) return false;
    if constexpr (de) {
        const auto& x = s.variation.crossover;
        // The chance is saved beside CR and restored unchecked, so a state where the two disagree
        // is refused here.
        if (!(x.cr_chance() == rng::Chance(x.cr()))) return false;
    }
    const skeleton::Outline o = skeleton::outline(s);
    return sound(o, s) && pools_sound(o, s, de);
}

// ---- the builder -----------------------------------------------------------------------------

BRENVALD_SKELETON_FROM_SETTINGS(Moead) {
    auto b = skeleton::described<MoeadBuilder<R, X, Mu>>(
        settings, weights_of(settings.weights, senses.size()), std::move(representation),
        std::move(crossover), std::move(mutation), senses);
    // The setters below dereference the result, so a failure has to leave first.
    if (!b) return b;
    // Setters consume the builder and return it by value, so each result is assigned back. A
    // setting not given leaves the builder's default.
    if (settings.neighbors) *b = std::move(*b).neighbors(*settings.neighbors);
    if (settings.neighbor_mating) *b = std::move(*b).neighbor_mating(*settings.neighbor_mating);
    if (settings.max_replacements) *b = std::move(*b).max_replacements(*settings.max_replacements);
    if (settings.decomposition) {
        // Only the boundary intersection carries a theta; any other decomposition leaves it empty,
        // which means Tchebycheff.
        if (const auto* pbi = std::get_if<config::decomposition::Pbi>(&*settings.decomposition)) {
            *b = std::move(*b).theta(pbi->theta);
        }
    }
    if (settings.normalize) *b = std::move(*b).normalize(*settings.normalize);
    if (settings.nadir)
        *b = std::move(*b).extreme_nadir(*settings.nadir == config::Nadir::extremes);
    return b;
}

}  // namespace brenvald::multi::moead

#define BRENVALD_INSTANTIATE_MOEAD(R, X, Mu) \
    BRENVALD_INSTANTIATE_SKELETON(moead, Moead, R, X, Mu)
