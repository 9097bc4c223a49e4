/*
 * Runs a multi-objective search as a cycle of ask and tell: ask breeds children from the current
 * parents, and tell takes scores, merges children with parents and keeps at most population_size
 * of them. Parent choice and survival share one strength-based fitness per member, held in the
 * state in the same order as the population. The builder checks the settings and makes the first
 * state. The codec saves the state and not the work buffers, and a state read back has to pass
 * restore before it becomes an algorithm again.
 */
#pragma once
// The bodies of SPEA2's record, builder, settings and saved form. Included
// only by the files that instantiate them, one per genome kind
// (multi/spea2_<kind>.cpp), through BRENVALD_INSTANTIATE_SPEA2.
#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

#include "config/multi_objective.hpp"
#include "multi/breed.hpp"
#include "multi/pareto.hpp"
#include "multi/record.hpp"
#include "multi/spea2.hpp"
#include "serial/core.hpp"
#include "serial/genome.hpp"
#include "text/fill.hpp"
#include "total_order.hpp"

namespace brenvald::multi::spea2 {

// ---- the generation step ---------------------------------------------------------------------

template <class R, class X, class Mu>
auto Spea2<R, X, Mu>::ask() -> CandidatesT {
    return record::ask(s_, [this] { breed(); });
}

template <class R, class X, class Mu>
void Spea2<R, X, Mu>::breed() {
    State& s = s_;
    // The tournament receives violations and fitness as parallel lists indexed by parent, so their
    // lengths must agree.
    expect(s.fitness.size() == s.population.size(), "a fitness for every parent before breeding");
    violations_.clear();
    for (const Member& m : s.population) {
        // A parent with no score, or with a failed one, gets an infinite violation, which is above
        // that of every finitely violating parent.
        const bool valid = m.fitness && !m.fitness->is_failed();
        violations_.push_back(valid ? m.fitness->violation()
                                    : std::numeric_limits<double>::infinity());
    }
    const std::span<const double> violations = violations_;
    const std::span<const double> fitness = s.fitness;
    // The lambda holds views into violations_ and s.fitness, so neither list may be resized until
    // breeding is over.
    auto choose = [violations, fitness](rng::StreamRng& r) {
        return tournament(violations, fitness, r);
    };
    s.variation.breed(s.population.individuals, s.population_size, s.rng, choose, s.children,
                      spares_);
}

template <class R, class X, class Mu>
void Spea2<R, X, Mu>::score_list(std::span<const Member> members) {
    record::score_list<Genome>(members, this->objectives(), scores_);
}

template <class R, class X, class Mu>
Status Spea2<R, X, Mu>::tell(std::span<const Scores> scores) {
    State& s = s_;
    // The check comes before the updates below, so a refused tell neither clears asked nor adds to
    // the evaluations.
    if (auto ok = record::check_tell(s, scores); !ok) return ok;
    s.asked = false;
    s.evaluations += scores.size();
    // The first tell scores the starting population itself: there are no children to merge and
    // nobody is dropped. Scores are matched to members by position.
    if (!s.initialized) {
        const std::size_t told = std::min(scores.size(), s.population.size());
        for (std::size_t i = 0; i < told; ++i) s.population[i].fitness = scores[i];
        score_list(s.population.individuals);
        strength_fitness(scores_, s.senses.items(), scratch_);
        s.fitness = scratch_.fitness;
    } else {
        survive(scores);
    }
    // The front is taken after either branch, because both change the scored population.
    // initialized is set afterwards, so refresh_front still sees it as false on the first tell.
    update_front();
    s.initialized = true;
    return {};
}

// Chooses the next parents from parents and children together. All non-dominated members go in
// first; the gap is then filled with dominated ones, or the surplus is cut by truncate. With a
// target of 100 and 60 non-dominated members, the 40 dominated ones of lowest fitness join them;
// with 130, truncate has to bring the list down to 100.
template <class R, class X, class Mu>
void Spea2<R, X, Mu>::survive(std::span<const Scores> scores) {
    State& s = s_;
    const std::size_t parents = record::merge(s, scores, merged_);
    const std::size_t n = merged_.size();
    const std::size_t target = s.population_size;

    // Scores and strengths are computed over the merged list, so the indices in chosen,
    // scratch_.fitness and scratch_.distances all refer to positions in merged_.
    score_list(merged_);
    strength_fitness(scores_, s.senses.items(), scratch_);
    const std::span<const double> fitness = scratch_.fitness;
    std::vector<std::size_t> chosen = non_dominated(0, n, fitness);
    if (chosen.size() < target) {
        std::vector<std::size_t> rest = dominated(0, n, fitness);
        // Equal keys keep their order in rest, which makes the choice repeatable. The comparison
        // goes through total_key because a NaN compared as a raw double would break the ordering
        // the sort relies on.
        std::stable_sort(rest.begin(), rest.end(), [fitness](std::size_t a, std::size_t b) {
            return total_key(fitness[a]) < total_key(fitness[b]);
        });
        // The merged list may be too short to reach the target; then everyone is kept and the
        // population stays smaller.
        const std::size_t room = std::min(target - chosen.size(), rest.size());
        chosen.insert(chosen.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(room));
    } else if (chosen.size() > target) {
        truncate(chosen, scratch_.distances, n, target, scratch_.lists, scratch_.slots);
    }
    // The local fitness views scratch_.fitness, so clearing s.fitness leaves it intact. Values are
    // pushed in the order of chosen, the same list that settle receives, to keep fitness and
    // population aligned for breed.
    s.fitness.clear();
    for (std::size_t e : chosen) s.fitness.push_back(fitness[e]);
    record::settle(s, merged_, parents, chosen, spares_);
}

// Sorts the current population afresh and passes its first rank on as the new front. scores_ has
// to be refilled first, since survive leaves the scores of the merged list in it. With no ranks at
// all, an empty range is passed.
template <class R, class X, class Mu>
void Spea2<R, X, Mu>::update_front() {
    State& s = s_;
    score_list(s.population.individuals);
    const pareto::Fronts fronts = pareto::non_dominated_sort(scores_, s.senses.items());
    record::refresh_front(
        s, fronts.empty() ? breed::Positions::range(0, 0) : breed::Positions::list(fronts[0]),
        old_front_, scores_);
}

// ---- checks of a state read back -------------------------------------------------------------

template <class R, class X, class Mu>
std::optional<Spea2<R, X, Mu>> Spea2<R, X, Mu>::restore(State state) {
    const std::size_t m = state.senses.size();
    if (m < scores::min_objectives || m > scores::max_objectives) return std::nullopt;
    const Shape shape{state.population_size,
                      state.crossover_rate,
                      state.mutation_rate,
                      state.variation.crossover.recombines(),
                      state.population.size(),
                      record::scored(state),
                      state.fitness,
                      state.children.size(),
                      state.pending,
                      state.initialized,
                      state.asked,
                      state.generation,
                      state.last_improvement};
    // The first check compares settings, sizes and counters with one another, the second looks at
    // the members. The state is moved from only once both have passed.
    if (!sound(shape) || !record::members_sound(state)) return std::nullopt;
    return Spea2(std::move(state));
}

// Compares settings only: seed, generator and progress are left out, so a run under way can match
// a fresh one. Rates are compared by bit pattern, which makes 0.0 and -0.0 differ and lets a NaN
// equal an identical NaN.
template <class R, class X, class Mu>
bool Spea2<R, X, Mu>::same_settings(const Spea2& fresh) const {
    const State& a = s_;
    const State& b = fresh.s_;
    return a.variation == b.variation && a.senses == b.senses &&
           a.population_size == b.population_size &&
           std::bit_cast<std::uint64_t>(a.crossover_rate) ==
               std::bit_cast<std::uint64_t>(b.crossover_rate) &&
           std::bit_cast<std::uint64_t>(a.mutation_rate) ==
               std::bit_cast<std::uint64_t>(b.mutation_rate);
}

// ---- the builder -----------------------------------------------------------------------------

template <class R, class X, class Mu>
auto Spea2Builder<R, X, Mu>::build() && -> Result<Algorithm> {
    // Building uses the builder up: the initial genomes are moved out of it, hence the call on an
    // rvalue.
    Spea2Builder& b = *this;
    if (!b.population_size_) return fail(error::missing_setting("population_size"));
    const std::uint64_t n = *b.population_size_;
    // Settings are checked before record::start takes the genomes, so a bad rate or size is
    // reported first.
    if (auto ok = check_settings(n, b.crossover_rate_, b.mutation_rate_,
                                 b.crossover_.recombines());
        !ok) {
        return fail(std::move(ok.error()));
    }
    auto start =
        record::start(b.representation_, std::move(b.initial_genomes_), n, b.seed_);
    if (!start) return fail(std::move(start.error()));

    // The seed and generator both come from start, so the state records the seed start reports
    // rather than the builder's own field.
    State s{.variation = b.take_variation(b.eliminate_duplicates_),
            .senses = b.senses_,
            .population_size = n,
            .crossover_rate = b.crossover_rate_,
            .mutation_rate = b.mutation_rate_,
            .seed = start->seed,
            .rng = std::move(start->rng)};
    // Only the members are set here; s.fitness stays empty until the first tell fills it.
    s.population.individuals = std::move(start->members);
    return Algorithm(std::move(s));
}

// Carries a configuration over to the builder. A setting that is absent is not passed on, so the
// builder's own default stands; the values are checked later, in build.
template <class R, class X, class Mu>
Spea2Builder<R, X, Mu> from_settings(const config::algorithm::Spea2& settings, R representation,
                                     X crossover, Mu mutation, std::span<const Objective> senses) {
    auto b = Spea2Builder<R, X, Mu>(std::move(representation), std::move(crossover),
                                    std::move(mutation), senses)
                 .population_size(settings.population_size);
    const config::Variation& v = settings.variation;
    if (v.crossover_rate) b = std::move(b).crossover_rate(*v.crossover_rate);
    if (v.mutation_rate) b = std::move(b).mutation_rate(*v.mutation_rate);
    if (v.eliminate_duplicates) b = std::move(b).eliminate_duplicates(*v.eliminate_duplicates);
    if (settings.seed) b = std::move(b).seed(*settings.seed);
    return b;
}

}  // namespace brenvald::multi::spea2

namespace brenvald::serial {

// The order of the fields is the saved format. read takes them back in exactly this order, so a
// field added or moved here must be added or moved there too.
template <class R, class X, class Mu>
void Codec<multi::spea2::Spea2State<R, X, Mu>>::write(Writer& w, const S& s) {
    write_all(w, s.variation, s.senses, s.population_size, s.crossover_rate, s.mutation_rate,
              s.seed, s.rng, s.population.individuals, s.fitness, s.children, s.pending, s.front,
              s.discarded, s.initialized, s.asked, s.generation, s.evaluations,
              s.last_improvement);
}

template <class R, class X, class Mu>
auto Codec<multi::spea2::Spea2State<R, X, Mu>>::read(Reader& r) -> Decoded<S> {
    auto variation = serial::read<multi::breed::Variation<R, X, Mu>>(r);
    if (!variation) return fail(variation.error());
    auto senses = serial::read<ArrayOwned<fitness::Objective>>(r);
    if (!senses) return fail(senses.error());
    std::uint64_t population_size = 0, seed = 0;
    double crossover_rate = 0.0, mutation_rate = 0.0;
    if (auto ok = read_all(r, population_size, crossover_rate, mutation_rate, seed); !ok) {
        return fail(ok.error());
    }
    auto rng = serial::read<rng::StreamRng>(r);
    if (!rng) return fail(rng.error());
    // The variation, senses and generator are decoded before s exists because they are passed in
    // as it is built; the remaining fields are then read straight into it.
    S s{.variation = std::move(*variation),
        .senses = *senses,
        .population_size = population_size,
        .crossover_rate = crossover_rate,
        .mutation_rate = mutation_rate,
        .seed = seed,
        .rng = std::move(*rng)};
    auto ok = read_all(r, s.population.individuals, s.fitness, s.children, s.pending, s.front,
                       s.discarded, s.initialized, s.asked, s.generation, s.evaluations,
                       s.last_improvement);
    if (!ok) return fail(ok.error());
    return s;
}

template <class R, class X, class Mu>
void Codec<multi::spea2::Spea2<R, X, Mu>>::write(Writer& w, const A& a) {
    serial::write(w, a.state());
}

// Bytes can decode cleanly and still describe a state whose parts disagree, such as a fitness list
// of the wrong length. restore decides that, and its refusal is reported as DecodeError::Refused.
template <class R, class X, class Mu>
auto Codec<multi::spea2::Spea2<R, X, Mu>>::read(Reader& r) -> Decoded<A> {
    auto s = serial::read<multi::spea2::Spea2State<R, X, Mu>>(r);
    if (!s) return fail(s.error());
    auto a = A::restore(std::move(*s));
    if (!a) return fail(DecodeError::Refused);
    return std::move(*a);
}

}  // namespace brenvald::serial

// Use it at global scope with fully qualified types, since an explicit instantiation must stand in
// a namespace that encloses the template. A type containing a comma of its own would be split into
// two macro arguments.
#define BRENVALD_INSTANTIATE_SPEA2(R, X, Mu)                                                     \
    template struct brenvald::multi::spea2::Spea2State<R, X, Mu>;                                \
    template class brenvald::multi::spea2::Spea2<R, X, Mu>;                                      \
    template class brenvald::multi::spea2::Spea2Builder<R, X, Mu>;                               \
    template brenvald::multi::spea2::Spea2Builder<R, X, Mu>                                      \
    brenvald::multi::spea2::from_settings<R, X, Mu>(const brenvald::config::algorithm::Spea2&,   \
                                                    R, X, Mu,                                    \
                                                    std::span<const brenvald::fitness::Objective>); \
    template struct brenvald::serial::Codec<brenvald::multi::spea2::Spea2State<R, X, Mu>>;       \
    template struct brenvald::serial::Codec<brenvald::multi::spea2::Spea2<R, X, Mu>>;
