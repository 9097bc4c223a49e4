/*
 * Runs a generation in two halves: ask hands over breed, which makes one child per subproblem, and
 * tell takes the scores, lets select place children into population slots and then refreshes the
 * front. Slot, weight vector and neighbourhood share one index, so population[a] is the present
 * answer to subproblem a. Lasting progress lives in s_, while spares_ and the scratch members only
 * carry buffers between steps. The builder makes a checked starting state, and a decoded state
 * becomes an algorithm only through restore.
 */
#pragma once
// The bodies of MOEA/D's record, builder, settings and saved form. Included
// only by the files that instantiate them, one per genome kind
// (multi/moead_<kind>.cpp), through BRENVALD_INSTANTIATE_MOEAD.
#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

#include "config/multi_objective.hpp"
#include "multi/breed.hpp"
#include "multi/moead.hpp"
#include "multi/pareto.hpp"
#include "multi/record.hpp"
#include "serial/core.hpp"
#include "serial/genome.hpp"

namespace brenvald::multi::moead {

// ---- the generation step ---------------------------------------------------------------------

template <class R, class X, class Mu>
auto Moead<R, X, Mu>::ask() -> CandidatesT {
    // breed goes in as a callback, so the shared record code decides when it runs; breed itself
    // checks neither asked nor initialized.
    return record::ask(s_, [this] { breed(); });
}

// Draws from the generator in a fixed order: neighbour test, pair, coin, crossover test,
// crossover, mutation test, mutation. Moving or adding a draw changes the later children of a
// seeded run.
template <class R, class X, class Mu>
void Moead<R, X, Mu>::breed() {
    State& s = s_;
    const std::size_t n = s.population.size();
    const auto& v = s.variation;
    s.children.clear();
    s.children.reserve(n);
    s.from_population.clear();
    for (std::size_t a = 0; a < n; ++a) {
        const auto list = s.neighborhoods[a];
        // A list of one cannot give a pair, so that subproblem mates from the whole population,
        // and the short circuit then spends no neighbour draw.
        const bool near = list.size() > 1 && s.neighbor_chance.test(s.rng);
        std::size_t first = 0, second = 0;
        if (near) {
            const auto [i, j] = s.rng.sample_pair(list.size());
            first = list[i];
            second = list[j];
        } else {
            std::tie(first, second) = s.rng.sample_pair(n);
        }
        // Lets either of the two become p1, whatever order sample_pair returns them in.
        if (s.rng.coin()) std::swap(first, second);
        const Member& own = s.population[a];
        const Member& p1 = s.population[first];
        const Member& p2 = s.population[second];
        const bool crosses = v.crossover_chance.test(s.rng);
        // crosses is passed on rather than tested here, so child is called even when no crossover
        // is due. spares_ holds the genomes that select recycled.
        Genome g = v.crossover.child(v.representation, own.genome, p1.genome, p2.genome, crosses,
                                     spares_, s.rng);
        if (v.mutation_chance.test(s.rng)) v.mutation.mutate(v.representation, g, s.rng);
        // Compared after mutation: a child identical to a parent inherits that parent's scores,
        // and a child that matches none keeps an empty fitness. The slot's own member is tried
        // only when de holds.
        std::optional<Scores> fitness;
        if (de && g == own.genome) {
            fitness = own.fitness;
        } else if (g == p1.genome) {
            fitness = p1.fitness;
        } else if (g == p2.genome) {
            fitness = p2.fitness;
        }
        s.children.emplace_back(std::move(g), std::move(fitness), 0);
        // One flag per child, in child order, true when its parents came from the whole
        // population; replace receives the list through Walk. Without de the list stays empty.
        if constexpr (de) s.from_population.push_back(!near);
    }
}

// The first tell scores the starting population in place; later ones go through select. Nothing is
// assigned here before check_tell passes.
template <class R, class X, class Mu>
Status Moead<R, X, Mu>::tell(std::span<const Scores> scores) {
    State& s = s_;
    if (auto ok = record::check_tell(s, scores); !ok) return ok;
    s.asked = false;
    s.evaluations += scores.size();
    if (!s.initialized) {
        // Scores match members by position, and the minimum keeps the index inside both lists.
        const std::size_t told = std::min(scores.size(), s.population.size());
        for (std::size_t i = 0; i < told; ++i) s.population[i].fitness = scores[i];
        update_ideal(s.ideal.items(), scores, s.senses.items());
    } else {
        select(scores);
    }
    // Must follow the scoring, because the front is ranked from the population's stored scores. On
    // the first tell the state still says it is not initialized at this point.
    update_front();
    s.initialized = true;
    return {};
}

// Placement is decided on score lists alone, and members are copied only afterwards, so replace
// never has to move genomes.
template <class R, class X, class Mu>
void Moead<R, X, Mu>::select(std::span<const Scores> scores) {
    State& s = s_;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        // The i-th score belongs to the child at pending[i], not to child i: with pending {0, 3},
        // the second score goes to child 3.
        const std::size_t p = s.pending[i];
        expect(p < s.children.size(), "a pending position names a child");
        s.children[p].fitness = scores[i];
    }
    s.generation += 1;
    const std::size_t m = this->objectives();
    // Has to come after the loop above, so that told and inherited scores are both on the children
    // when the list is made.
    record::score_list<Genome>(s.children, m, child_scores_);
    // The ideal takes in the whole generation before replace runs, so the placements are measured
    // against the updated point.
    update_ideal(s.ideal.items(), child_scores_, s.senses.items());
    // Age stops at the largest 32-bit value instead of wrapping to 0. Members about to be
    // overwritten age too, which does no harm.
    for (auto& p : s.population.individuals) {
        if (p.age != std::numeric_limits<std::uint32_t>::max()) ++p.age;
    }
    record::score_list<Genome>(s.population.individuals, m, scores_);
    const Walk walk{s.weights,      s.neighborhoods,     s.decomposition,   s.senses.items(),
                    s.ideal.items(), s.from_population, s.max_replacements};
    replace(walk, child_scores_, scores_, s.rng, index_scratch_, scratch_);

    const std::size_t n = s.population.size();
    std::vector<std::size_t>& last = scratch_.last;
    // Only the last child placed in a slot stays there; a child is taken when
    // it stays somewhere.
    std::vector<std::uint8_t>& taken = scratch_.taken;
    // Suppose child 2 is placed in slots 0 and 5 and child 4 then takes slot 5: last[0] is 2 and
    // last[5] is 4, so both are taken. Had child 2 held only slot 5, it would be discarded.
    taken.assign(s.children.size(), 0);
    for (std::size_t j = 0; j < n; ++j) {
        if (last[j] == none) continue;
        // A copy, not a move: the same child may stay in several slots, and its genome is recycled
        // below.
        s.population[j] = s.children[last[j]];
        taken[last[j]] = 1;
    }
    // Recycles the previous generation's discards. It must precede the loop, which fills the list
    // with this generation's, so those stay in the state until the next select.
    spares_.put_back_all(std::move(s.discarded));
    for (std::size_t c = 0; c < s.children.size(); ++c) {
        if (taken[c]) {
            // The slots hold copies, so a taken child's own genome can go back to the pool.
            spares_.put_back(std::move(s.children[c]).into_genome());
        } else {
            s.discarded.push_back(std::move(s.children[c]));
        }
    }
    s.children.clear();
}

template <class R, class X, class Mu>
void Moead<R, X, Mu>::update_front() {
    State& s = s_;
    // Scored afresh because select filled scores_ before the slots were overwritten, and the first
    // tell has not filled it at all.
    record::score_list<Genome>(s.population.individuals, this->objectives(), scores_);
    const pareto::Fronts fronts = pareto::non_dominated_sort(scores_, s.senses.items());
    // Only the first front is used; when the sort yields none, an empty range of positions stands
    // in.
    record::refresh_front(
        s, fronts.empty() ? breed::Positions::range(0, 0) : breed::Positions::list(fronts[0]),
        old_front_, scores_);
}

template <class R, class X, class Mu>
double Moead<R, X, Mu>::value(const Scores& sc, std::size_t j) const {
    // The result depends on the current ideal point, so values taken before and after a tell may
    // differ for the same scores.
    expect(j < s_.weights.count(), "a subproblem index");
    return moead::value(sc, s_.weights[j], s_.ideal.items(), s_.decomposition, s_.senses.items());
}

// ---- checks of a state read back -------------------------------------------------------------

template <class R, class X, class Mu>
std::optional<Moead<R, X, Mu>> Moead<R, X, Mu>::restore(State state) {
    // The number of senses is the measure for the rest, so its range and the matching sizes are
    // settled before sound looks at the lists.
    const std::size_t m = state.senses.size();
    if (m < scores::min_objectives || m > scores::max_objectives) return std::nullopt;
    if (state.weights.m != m || state.ideal.size() != m) return std::nullopt;
    if (state.variation.eliminate_duplicates) return std::nullopt;
    if constexpr (de) {
        const auto& x = state.variation.crossover;
        // The chance is stored beside the rate it derives from, so a state where the two disagree
        // is refused.
        if (!(x.cr_chance() == rng::Chance(x.cr()))) return std::nullopt;
    }
    const Shape shape{state.weights,
                      state.neighborhoods,
                      state.neighbor_mating,
                      state.neighbor_chance,
                      state.max_replacements,
                      state.decomposition,
                      state.ideal.items(),
                      state.population.size(),
                      record::scored(state),
                      state.children.size(),
                      state.pending,
                      state.from_population.size(),
                      de,
                      state.initialized,
                      state.asked,
                      state.generation,
                      state.last_improvement};
    // sound judges the sizes, lists and flags gathered in shape; the members are looked at only
    // once it passes.
    if (!sound(shape) || !record::members_sound(state)) return std::nullopt;
    return Moead(std::move(state));
}

// Compares settings only. Seed, generator, population and counters are left out, so a run under
// way can match a freshly built one.
template <class R, class X, class Mu>
bool Moead<R, X, Mu>::same_settings(const Moead& fresh) const {
    const State& a = s_;
    const State& b = fresh.s_;
    // neighbor_mating is compared by bits: 0.0 and -0.0 count as different, and a NaN equals
    // itself.
    return a.variation == b.variation && a.senses == b.senses && a.weights == b.weights &&
           a.neighborhoods == b.neighborhoods &&
           std::bit_cast<std::uint64_t>(a.neighbor_mating) ==
               std::bit_cast<std::uint64_t>(b.neighbor_mating) &&
           a.neighbor_chance == b.neighbor_chance && a.max_replacements == b.max_replacements &&
           a.decomposition == b.decomposition;
}

// ---- the builder -----------------------------------------------------------------------------

template <class R, class X, class Mu>
MoeadBuilder<R, X, Mu>::MoeadBuilder(Weights weights, R representation, X crossover, Mu mutation,
                                     std::span<const Objective> senses)
    : Base(std::move(representation), std::move(crossover), std::move(mutation), senses),
      weights_(std::move(weights)) {
    expect(weights_.m == senses.size(), "a weight per objective");
    // Stands unless crossover_rate is set later, as from_settings does when the settings name one.
    this->crossover_rate_ = 1.0;
}

// Consumes the builder: initial genomes, variation and weights are moved out on the way. Settings
// and genomes are checked first, before the neighbourhoods are computed.
template <class R, class X, class Mu>
auto MoeadBuilder<R, X, Mu>::build(const Cancel* cancel) && -> Result<Algorithm> {
    MoeadBuilder& b = *this;
    if (auto ok = check_settings(b.weights_, b.neighbors_, b.neighbor_mating_,
                                 b.max_replacements_, b.theta_, b.crossover_rate_,
                                 b.mutation_rate_, b.crossover_.recombines(),
                                 b.initial_genomes_.size());
        !ok) {
        return fail(std::move(ok.error()));
    }
    for (const auto& g : b.initial_genomes_) {
        if (auto ok = b.representation_.validate(g); !ok) return fail(std::move(ok.error()));
    }
    const std::size_t n = b.weights_.count();
    // A neighbourhood cannot exceed the number of subproblems: 20 neighbours over 12 weights
    // become 12. The minimum is taken in 64 bits, so the cast loses nothing.
    const std::size_t t = static_cast<std::size_t>(std::min<std::uint64_t>(b.neighbors_, n));
    Neighborhoods lists = neighborhoods(b.weights_, t, cancel);
    // A cancelled call may have left the lists unfinished, so they are dropped here. A flag set
    // after this check no longer stops the build.
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
        return fail(error::invalid_setting("neighbors", "interrupted"));
    }
    auto start = record::start(b.representation_, std::move(b.initial_genomes_), n, b.seed_);
    if (!start) return fail(std::move(start.error()));

    // Starts at +inf in each objective, so the first told scores replace it.
    const std::vector<double> ideal(b.senses_.size(), std::numeric_limits<double>::infinity());
    State s(b.take_variation(false));
    s.senses = b.senses_;
    // Moved only now, because the count and the neighbourhoods were both taken from the weights
    // above.
    s.weights = std::move(b.weights_);
    s.neighborhoods = std::move(lists);
    s.neighbor_mating = b.neighbor_mating_;
    // Derived from the rate stored just above; the two must be changed together.
    s.neighbor_chance = rng::Chance(b.neighbor_mating_);
    s.max_replacements = b.max_replacements_;
    s.decomposition = Decomposition{b.theta_};
    s.seed = start->seed;
    s.rng = std::move(start->rng);
    s.population.individuals = std::move(start->members);
    s.ideal = serial::ArrayOwned<double>(ideal);
    return Algorithm(std::move(s));
}

// Applies only the settings that are present, so the builder's defaults stand for the rest. Values
// are not checked here; build does that.
template <class R, class X, class Mu>
MoeadBuilder<R, X, Mu> from_settings(const config::algorithm::Moead& settings, Weights weights,
                                     R representation, X crossover, Mu mutation,
                                     std::span<const Objective> senses) {
    auto b = MoeadBuilder<R, X, Mu>(std::move(weights), std::move(representation),
                                    std::move(crossover), std::move(mutation), senses);
    if (settings.neighbors) b = std::move(b).neighbors(*settings.neighbors);
    if (settings.neighbor_mating) b = std::move(b).neighbor_mating(*settings.neighbor_mating);
    if (settings.max_replacements) b = std::move(b).max_replacements(*settings.max_replacements);
    if (settings.decomposition) {
        // Only this alternative carries a theta; with another one the builder keeps its default.
        if (const auto* pbi = std::get_if<config::decomposition::Pbi>(&*settings.decomposition)) {
            b = std::move(b).theta(pbi->theta);
        }
    }
    const config::Variation& v = settings.variation;
    if (v.crossover_rate) b = std::move(b).crossover_rate(*v.crossover_rate);
    if (v.mutation_rate) b = std::move(b).mutation_rate(*v.mutation_rate);
    if (settings.seed) b = std::move(b).seed(*settings.seed);
    return b;
}

}  // namespace brenvald::multi::moead

namespace brenvald::serial {

template <class R, class X, class Mu>
void Codec<multi::moead::MoeadState<R, X, Mu>>::write(Writer& w, const S& s) {
    // The order of the arguments is the saved layout. Spare genomes and scratch buffers are not
    // part of it.
    write_all(w, s.variation, s.senses, s.weights, s.neighborhoods, s.neighbor_mating,
              s.neighbor_chance, s.max_replacements, s.decomposition, s.seed, s.rng,
              s.population.individuals, s.children, s.pending, s.front, s.discarded,
              s.from_population, s.ideal, s.initialized, s.asked, s.generation, s.evaluations,
              s.last_improvement);
}

template <class R, class X, class Mu>
auto Codec<multi::moead::MoeadState<R, X, Mu>>::read(Reader& r) -> Decoded<S> {
    // The state is constructed from its variation, so that is read on its own first, which is why
    // write puts it at the front.
    auto variation = serial::read<multi::breed::Variation<R, X, Mu>>(r);
    if (!variation) return fail(variation.error());
    S s(std::move(*variation));
    // Lists the same fields in the same order as write; a field added or moved on one side only
    // would misalign those after it.
    auto ok = read_all(r, s.senses, s.weights, s.neighborhoods, s.neighbor_mating,
                       s.neighbor_chance, s.max_replacements, s.decomposition, s.seed, s.rng,
                       s.population.individuals, s.children, s.pending, s.front, s.discarded,
                       s.from_population, s.ideal, s.initialized, s.asked, s.generation,
                       s.evaluations, s.last_improvement);
    if (!ok) return fail(ok.error());
    return s;
}

template <class R, class X, class Mu>
void Codec<multi::moead::Moead<R, X, Mu>>::write(Writer& w, const A& a) {
    serial::write(w, a.state());
}

template <class R, class X, class Mu>
auto Codec<multi::moead::Moead<R, X, Mu>>::read(Reader& r) -> Decoded<A> {
    auto s = serial::read<multi::moead::MoeadState<R, X, Mu>>(r);
    if (!s) return fail(s.error());
    // Fields can decode well and still contradict each other, so restore has the last word and its
    // refusal gets an error of its own.
    auto a = A::restore(std::move(*s));
    if (!a) return fail(DecodeError::Refused);
    return std::move(*a);
}

}  // namespace brenvald::serial

// Used at global scope, once per combination of types, since a repeated explicit instantiation is
// an error. A type with a comma in its template arguments needs an alias, because the preprocessor
// would split it. The expansion ends in its own semicolon.
#define BRENVALD_INSTANTIATE_MOEAD(R, X, Mu)                                                     \
    template struct brenvald::multi::moead::MoeadState<R, X, Mu>;                                \
    template class brenvald::multi::moead::Moead<R, X, Mu>;                                      \
    template class brenvald::multi::moead::MoeadBuilder<R, X, Mu>;                               \
    template brenvald::multi::moead::MoeadBuilder<R, X, Mu>                                      \
    brenvald::multi::moead::from_settings<R, X, Mu>(                                             \
        const brenvald::config::algorithm::Moead&, brenvald::multi::moead::Weights, R, X, Mu,    \
        std::span<const brenvald::fitness::Objective>);                                          \
    template struct brenvald::serial::Codec<brenvald::multi::moead::MoeadState<R, X, Mu>>;       \
    template struct brenvald::serial::Codec<brenvald::multi::moead::Moead<R, X, Mu>>;
