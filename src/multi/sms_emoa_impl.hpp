/*
 * Runs SMS-EMOA as alternating ask and tell steps over one saved state, and builds, writes and
 * reads that state. Breeding fills the children; tell either scores the initial population or
 * merges parents with children and selects survivors, and both ways end by refreshing the front.
 * Breeding and selection draw from the same random stream in the state, so changing the order or
 * number of draws changes every later result. A state becomes an algorithm through build, which
 * checks settings, or through restore, which checks decoded fields.
 */
#pragma once
// The bodies of SMS-EMOA's record, builder, settings and saved form. Included
// only by the files that instantiate them, one per genome kind
// (multi/sms_emoa_<kind>.cpp), through BRENVALD_INSTANTIATE_SMS_EMOA.
#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

#include "config/multi_objective.hpp"
#include "multi/breed.hpp"
#include "multi/sms_emoa.hpp"
#include "multi/pareto.hpp"
#include "multi/record.hpp"
#include "serial/core.hpp"
#include "serial/genome.hpp"
#include "text/fill.hpp"

namespace brenvald::multi::sms_emoa {

// ---- the generation step ---------------------------------------------------------------------

template <class R, class X, class Mu>
auto SmsEmoa<R, X, Mu>::ask() -> CandidatesT {
    // Breeding goes in as a callback, so record::ask decides whether new children are made for
    // this call.
    return record::ask(s_, [this] { breed(); });
}

// Refills scores_ from the population, in the same order, so that an index won in a tournament
// names the parent at that position.
template <class R, class X, class Mu>
void SmsEmoa<R, X, Mu>::breed() {
    State& s = s_;
    record::score_list<Genome>(s.population.individuals, this->objectives(), scores_);
    const std::span<const Scores> parents = scores_;
    const std::span<const Objective> senses = s.senses.items();
    // The chooser captures views, not copies: scores_ must not be refilled until variation.breed
    // returns.
    auto choose = [parents, senses](rng::StreamRng& r) { return tournament(parents, senses, r); };
    s.variation.breed(s.population.individuals, s.offspring_count, s.rng, choose, s.children,
                      spares_);
}

// The first accepted tell scores the initial population and selects nothing; later ones run a full
// selection.
template <class R, class X, class Mu>
Status SmsEmoa<R, X, Mu>::tell(std::span<const Scores> scores) {
    State& s = s_;
    // Checked before anything is written, so rejected scores leave the asked flag and the
    // evaluation count as they were.
    if (auto ok = record::check_tell(s, scores); !ok) return ok;
    s.asked = false;
    s.evaluations += scores.size();
    if (!s.initialized) {
        // Scores match members by position; the smaller length bounds both lists.
        const std::size_t told = std::min(scores.size(), s.population.size());
        for (std::size_t i = 0; i < told; ++i) s.population[i].fitness = scores[i];
        update_front(std::nullopt);
        s.initialized = true;
        return {};
    }
    select(scores);
    return {};
}

// Positions in merged_ are the common currency here: scores_ is built in that order, the survivors
// are indices into it, and settle resolves them against the same list. Reordering merged_ between
// these calls would keep the wrong members.
template <class R, class X, class Mu>
void SmsEmoa<R, X, Mu>::select(std::span<const Scores> scores) {
    State& s = s_;
    const std::size_t parents = record::merge(s, scores, merged_);
    record::score_list<Genome>(merged_, this->objectives(), scores_);
    // Qualified because the plain name would find this member function instead of the free one.
    const Selection chosen =
        sms_emoa::select(scores_, s.senses.items(), s.population_size, s.rng, cancel_);
    record::settle(s, merged_, parents, chosen.survivors, spares_);
    update_front(chosen.first_front_count);
}

// Given a count, the front is read off the start of the population, since survivors are stored in
// the order taken and the first front is taken first. With 4 survivors of which 3 came from the
// first front, positions 0 to 2 form the front and no second sort is needed.
template <class R, class X, class Mu>
void SmsEmoa<R, X, Mu>::update_front(std::optional<std::size_t> first_front_count) {
    State& s = s_;
    if (first_front_count) {
        const std::size_t n = std::min(*first_front_count, s.population.size());
        record::refresh_front(s, breed::Positions::range(0, n), old_front_, scores_);
        return;
    }
    // The first tell sorts the population itself.
    record::score_list<Genome>(s.population.individuals, this->objectives(), scores_);
    pareto::Fronts fronts = pareto::non_dominated_sort(scores_, s.senses.items());
    std::vector<std::size_t> first;
    // An empty population yields no fronts, and the front is then refreshed from an empty list.
    if (!fronts.empty()) first = std::move(fronts.front());
    record::refresh_front(s, breed::Positions::list(first), old_front_, scores_);
}

// ---- checks of a state read back -------------------------------------------------------------

template <class R, class X, class Mu>
std::optional<SmsEmoa<R, X, Mu>> SmsEmoa<R, X, Mu>::restore(State state) {
    const std::size_t m = state.senses.size();
    if (m < scores::min_objectives || m > scores::max_objectives) return std::nullopt;
    // Filled by position, so the order must follow the fields of Shape. Neighbours of one type,
    // such as the two rates, would swap without a compile error. The shape views state.pending, so
    // it must be used before the state is moved.
    const Shape shape{state.population_size,
                      state.offspring_count,
                      state.crossover_rate,
                      state.mutation_rate,
                      state.variation.crossover.recombines(),
                      state.population.size(),
                      record::scored(state),
                      state.children.size(),
                      state.pending,
                      state.initialized,
                      state.asked,
                      state.generation,
                      state.last_improvement};
    if (!sound(shape) || !record::members_sound(state)) return std::nullopt;
    return SmsEmoa(std::move(state));
}

// Seed, random stream and progress are left out, so a run far along still matches a fresh
// builder's result.
template <class R, class X, class Mu>
bool SmsEmoa<R, X, Mu>::same_settings(const SmsEmoa& fresh) const {
    const State& a = s_;
    const State& b = fresh.s_;
    // Rates are compared by bit pattern: 0.0 and -0.0 count as different, while a NaN equals an
    // identical NaN.
    return a.variation == b.variation && a.senses == b.senses &&
           a.population_size == b.population_size && a.offspring_count == b.offspring_count &&
           std::bit_cast<std::uint64_t>(a.crossover_rate) ==
               std::bit_cast<std::uint64_t>(b.crossover_rate) &&
           std::bit_cast<std::uint64_t>(a.mutation_rate) ==
               std::bit_cast<std::uint64_t>(b.mutation_rate);
}

// ---- the builder -----------------------------------------------------------------------------

template <class R, class X, class Mu>
auto SmsEmoaBuilder<R, X, Mu>::build() && -> Result<Algorithm> {
    // Inherited settings are reached through b because the base depends on the template
    // parameters, so their plain names would not be looked up there.
    SmsEmoaBuilder& b = *this;
    if (!b.population_size_) return fail(error::missing_setting("population_size"));
    const std::uint64_t n = *b.population_size_;
    // With a population of 100 and no offspring count, 100 children are bred per generation.
    const std::uint64_t l = offspring_ ? *offspring_ : n;
    if (auto ok =
            check_settings(n, l, b.crossover_rate_, b.mutation_rate_, b.crossover_.recombines());
        !ok) {
        return fail(std::move(ok.error()));
    }
    // Moves the initial genomes out of the builder, so it comes after the settings checks.
    auto start = record::start(b.representation_, std::move(b.initial_genomes_), n, b.seed_);
    if (!start) return fail(std::move(start.error()));
    // Fields not named keep their defaults; initialized stays false, which sends the first tell
    // down the initial path.
    State s{.variation = b.take_variation(b.eliminate_duplicates_),
            .senses = b.senses_,
            .population_size = n,
            .offspring_count = l,
            .crossover_rate = b.crossover_rate_,
            .mutation_rate = b.mutation_rate_,
            .seed = start->seed,
            .rng = std::move(start->rng)};
    s.population.individuals = std::move(start->members);
    return Algorithm(std::move(s));
}

// Checks nothing itself; bad values surface in build.
template <class R, class X, class Mu>
SmsEmoaBuilder<R, X, Mu> from_settings(const config::algorithm::SmsEmoa& settings,
                                       R representation, X crossover, Mu mutation,
                                       std::span<const Objective> senses) {
    auto b = SmsEmoaBuilder<R, X, Mu>(std::move(representation), std::move(crossover),
                                      std::move(mutation), senses)
                 .population_size(settings.population_size);
    // Tests presence, not value: an explicit 0 is passed on and refused by build, while an absent
    // count falls back to the population size there.
    if (settings.offspring) b = std::move(b).offspring(*settings.offspring);
    const config::Variation& v = settings.variation;
    if (v.crossover_rate) b = std::move(b).crossover_rate(*v.crossover_rate);
    if (v.mutation_rate) b = std::move(b).mutation_rate(*v.mutation_rate);
    if (v.eliminate_duplicates) b = std::move(b).eliminate_duplicates(*v.eliminate_duplicates);
    if (settings.seed) b = std::move(b).seed(*settings.seed);
    return b;
}

}  // namespace brenvald::multi::sms_emoa

namespace brenvald::serial {

// The order is the format: read must take the same fields in the same sequence, so a field added
// or moved here needs the same change there.
template <class R, class X, class Mu>
void Codec<multi::sms_emoa::SmsEmoaState<R, X, Mu>>::write(Writer& w, const S& s) {
    write_all(w, s.variation, s.senses, s.population_size, s.offspring_count, s.crossover_rate,
              s.mutation_rate, s.seed, s.rng, s.population.individuals, s.children, s.pending,
              s.front, s.discarded, s.initialized, s.asked, s.generation,
              s.evaluations, s.last_improvement);
}

// Stops at the first field that fails to decode and passes its error on.
template <class R, class X, class Mu>
auto Codec<multi::sms_emoa::SmsEmoaState<R, X, Mu>>::read(Reader& r) -> Decoded<S> {
    auto variation = serial::read<multi::breed::Variation<R, X, Mu>>(r);
    if (!variation) return fail(variation.error());
    auto senses = serial::read<ArrayOwned<fitness::Objective>>(r);
    if (!senses) return fail(senses.error());
    std::uint64_t population_size = 0, offspring_count = 0, seed = 0;
    double crossover_rate = 0.0, mutation_rate = 0.0;
    if (auto ok = read_all(r, population_size, offspring_count, crossover_rate, mutation_rate,
                           seed);
        !ok) {
        return fail(ok.error());
    }
    auto rng = serial::read<rng::StreamRng>(r);
    if (!rng) return fail(rng.error());
    // The settings and the random stream are decoded first because they initialise the state; the
    // remaining fields are then read straight into it.
    S s{.variation = std::move(*variation),
        .senses = *senses,
        .population_size = population_size,
        .offspring_count = offspring_count,
        .crossover_rate = crossover_rate,
        .mutation_rate = mutation_rate,
        .seed = seed,
        .rng = std::move(*rng)};
    auto ok = read_all(r, s.population.individuals, s.children, s.pending,
                       s.front, s.discarded, s.initialized, s.asked, s.generation,
                       s.evaluations, s.last_improvement);
    if (!ok) return fail(ok.error());
    return s;
}

// Adds nothing around the state; the cancel flag is not written.
template <class R, class X, class Mu>
void Codec<multi::sms_emoa::SmsEmoa<R, X, Mu>>::write(Writer& w, const A& a) {
    serial::write(w, a.state());
}

// Errors in the encoding pass through unchanged, whereas fields that decode but fail restore give
// Refused. The result has no cancel flag until set_cancel is called again.
template <class R, class X, class Mu>
auto Codec<multi::sms_emoa::SmsEmoa<R, X, Mu>>::read(Reader& r) -> Decoded<A> {
    auto s = serial::read<multi::sms_emoa::SmsEmoaState<R, X, Mu>>(r);
    if (!s) return fail(s.error());
    auto a = A::restore(std::move(*s));
    if (!a) return fail(DecodeError::Refused);
    return std::move(*a);
}

}  // namespace brenvald::serial

// Must be used at global scope, since the names are qualified from there. An argument containing a
// bare comma, such as a template with two parameters, would be split by the preprocessor and needs
// an alias.
#define BRENVALD_INSTANTIATE_SMS_EMOA(R, X, Mu)                                                    \
    template struct brenvald::multi::sms_emoa::SmsEmoaState<R, X, Mu>;                             \
    template class brenvald::multi::sms_emoa::SmsEmoa<R, X, Mu>;                                   \
    template class brenvald::multi::sms_emoa::SmsEmoaBuilder<R, X, Mu>;                            \
    template brenvald::multi::sms_emoa::SmsEmoaBuilder<R, X, Mu>                                   \
    brenvald::multi::sms_emoa::from_settings<R, X, Mu>(                                            \
        const brenvald::config::algorithm::SmsEmoa&, R, X, Mu,                                     \
        std::span<const brenvald::fitness::Objective>);                                            \
    template struct brenvald::serial::Codec<brenvald::multi::sms_emoa::SmsEmoaState<R, X, Mu>>;    \
    template struct brenvald::serial::Codec<brenvald::multi::sms_emoa::SmsEmoa<R, X, Mu>>;
