/*
 * Runs a generation as an ask that breeds children from the ranked parents and a tell that scores
 * them, cuts parents and children back to the population size and refreshes the front. Ranks and
 * crowding distances tie the two halves together: tell leaves one of each per population member,
 * in population order, and the next breeding picks parents by them. The builder and the decoder
 * both end in the same State, the decoder only after restore has checked it. The saved form is a
 * bare sequence of fields, so writer and reader must keep the same order.
 */
#pragma once
// The bodies of NSGA-II's record, builder, settings and saved form. Included
// only by the files that instantiate them, one per genome kind
// (multi/nsga2_<kind>.cpp), through BRENVALD_INSTANTIATE_NSGA2.
#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

#include "config/multi_objective.hpp"
#include "multi/breed.hpp"
#include "multi/nsga2.hpp"
#include "multi/pareto.hpp"
#include "multi/record.hpp"
#include "serial/core.hpp"
#include "serial/genome.hpp"
#include "text/fill.hpp"

namespace brenvald::multi::nsga2 {

// ---- the generation step ---------------------------------------------------------------------

template <class R, class X, class Mu>
auto Nsga2<R, X, Mu>::ask() -> CandidatesT {
    // Breeding is handed over as a callback, so record::ask decides whether and when it runs.
    return record::ask(s_, [this] { breed(); });
}

template <class R, class X, class Mu>
void Nsga2<R, X, Mu>::breed() {
    State& s = s_;
    expect(s.ranks.size() == s.population.size() && s.crowding.size() == s.population.size(),
           "ranks and distances of every parent before breeding");
    // The chooser holds views, not copies: neither vector may be resized or replaced while
    // variation.breed is running.
    const std::span<const std::uint64_t> ranks = s.ranks;
    const std::span<const double> crowding = s.crowding;
    auto choose = [ranks, crowding](rng::StreamRng& r) {
        return crowded_tournament(ranks, crowding, r);
    };
    s.variation.breed(s.population.individuals, s.population_size, s.rng, choose, s.children,
                      spares_);
}

template <class R, class X, class Mu>
void Nsga2<R, X, Mu>::score_list(std::span<const Member> members) {
    // Fills scores_ in the order of members, so index i means the same member in both lists; the
    // previous contents are lost.
    record::score_list<Genome>(members, this->objectives(), scores_);
}

template <class R, class X, class Mu>
Status Nsga2<R, X, Mu>::tell(std::span<const Scores> scores) {
    State& s = s_;
    // Checked before anything here changes, so a refused call returns before the counters, the
    // scores and the random stream are touched below.
    if (auto ok = record::check_tell(s, scores); !ok) return ok;
    s.asked = false;
    s.evaluations += scores.size();
    // The first tell scores the starting population itself: there are no children to merge, nobody
    // is dropped, and ranking takes no draw. Later tells score children and go through survive.
    if (!s.initialized) {
        // The smaller length bounds the loop, so neither list is read past its end. The
        // evaluations above count every score told.
        const std::size_t told = std::min(scores.size(), s.population.size());
        for (std::size_t i = 0; i < told; ++i) s.population[i].fitness = scores[i];
        score_list(s.population.individuals);
        rank_all(scores_, s.senses.items(), s.ranks, s.crowding);
    } else {
        survive(scores);
    }
    update_front();
    // Set last: the branch above and update_front still see false during the first tell.
    s.initialized = true;
    return {};
}

template <class R, class X, class Mu>
void Nsga2<R, X, Mu>::survive(std::span<const Scores> scores) {
    State& s = s_;
    const std::size_t parents = record::merge(s, scores, merged_);
    // Scored in merged order, so Survivor::member, an index into scores_, is also a position in
    // merged_.
    score_list(merged_);
    // The qualifier is needed, since plain survive would find this member function. The call
    // advances s.rng only when a front has to be cut.
    const std::vector<Survivor> chosen =
        nsga2::survive(scores_, s.senses.items(), s.population_size, s.rng);
    std::vector<std::size_t> survivors;
    survivors.reserve(chosen.size());
    s.ranks.clear();
    s.crowding.clear();
    // The three lists grow in step, so entry i of each describes the same survivor. With 4 places
    // and fronts of 3, 3 and 2 members, the ranks become 0, 0, 0, 1. A distance is the one
    // measured in the whole front before the cut; it is not measured again among the members left.
    for (const Survivor& e : chosen) {
        survivors.push_back(e.member);
        s.ranks.push_back(e.front);
        s.crowding.push_back(e.distance);
    }
    record::settle(s, merged_, parents, survivors, spares_);
}

template <class R, class X, class Mu>
void Nsga2<R, X, Mu>::update_front() {
    State& s = s_;
    const std::span<const std::uint64_t> ranks = s.ranks;
    auto first = [ranks](std::size_t i) { return ranks[i] == 0; };
    // The front is drawn from the members of rank 0. The smaller of the two sizes keeps the filter
    // from indexing past the end of ranks.
    record::refresh_front(
        s, breed::Positions::filtered(0, std::min(ranks.size(), s.population.size()), first),
        old_front_, scores_);
}

// ---- checks of a state read back -------------------------------------------------------------

template <class R, class X, class Mu>
std::optional<Nsga2<R, X, Mu>> Nsga2<R, X, Mu>::restore(State state) {
    const std::size_t m = state.senses.size();
    if (m < scores::min_objectives || m > scores::max_objectives) return std::nullopt;
    // Filled by position, so the order must follow Shape's fields; swapping the two rates, for
    // instance, would still compile. The spans look into state, which is therefore moved from only
    // after the checks.
    const Shape shape{state.population_size,
                      state.crossover_rate,
                      state.mutation_rate,
                      state.variation.crossover.recombines(),
                      state.population.size(),
                      record::scored(state),
                      state.ranks,
                      state.crowding,
                      state.children.size(),
                      state.pending,
                      state.initialized,
                      state.asked,
                      state.generation,
                      state.last_improvement};
    if (!sound(shape) || !record::members_sound(state)) return std::nullopt;
    return Nsga2(std::move(state));
}

template <class R, class X, class Mu>
bool Nsga2<R, X, Mu>::same_settings(const Nsga2& fresh) const {
    const State& a = s_;
    const State& b = fresh.s_;
    // Rates are compared by bit pattern: 0.0 and -0.0 differ, while a NaN equals the same NaN. The
    // seed is left out, so runs that differ only in seed count as having the same settings.
    return a.variation == b.variation && a.senses == b.senses &&
           a.population_size == b.population_size &&
           std::bit_cast<std::uint64_t>(a.crossover_rate) ==
               std::bit_cast<std::uint64_t>(b.crossover_rate) &&
           std::bit_cast<std::uint64_t>(a.mutation_rate) ==
               std::bit_cast<std::uint64_t>(b.mutation_rate);
}

// ---- the builder -----------------------------------------------------------------------------

template <class R, class X, class Mu>
auto Nsga2Builder<R, X, Mu>::build() && -> Result<Algorithm> {
    Nsga2Builder& b = *this;
    if (!b.population_size_) return fail(error::missing_setting("population_size"));
    const std::uint64_t n = *b.population_size_;
    // Comes before record::start, so bad settings are reported before any genome is checked or a
    // seed is taken.
    if (auto ok =
            check_settings(n, b.crossover_rate_, b.mutation_rate_, b.crossover_.recombines());
        !ok) {
        return fail(std::move(ok.error()));
    }
    auto start = record::start(b.representation_, std::move(b.initial_genomes_), n, b.seed_);
    if (!start) return fail(std::move(start.error()));
    // take_variation comes after the last uses of representation_ and crossover_ above; keep it
    // there, as the builder is being consumed. The seed stored is the one start returns, so a seed
    // taken from entropy is saved with the state too. Ranks and distances stay empty until the
    // first tell.
    State s{.variation = b.take_variation(b.eliminate_duplicates_),
            .senses = b.senses_,
            .population_size = n,
            .crossover_rate = b.crossover_rate_,
            .mutation_rate = b.mutation_rate_,
            .seed = start->seed,
            .rng = std::move(start->rng)};
    s.population.individuals = std::move(start->members);
    return Algorithm(std::move(s));
}

template <class R, class X, class Mu>
std::expected<Nsga2Builder<R, X, Mu>, std::string> from_settings(
    const config::algorithm::Nsga2& settings, R representation, X crossover, Mu mutation,
    std::span<const Objective> senses) {
    if (settings.initial_genomes) {
        return std::unexpected<std::string>(std::string(initial_genomes_refused));
    }
    auto b = Nsga2Builder<R, X, Mu>(std::move(representation), std::move(crossover),
                                    std::move(mutation), senses)
                 .population_size(settings.population_size);
    // Only values that are present are passed on; an absent one leaves the builder's default, and
    // an absent seed leaves the choice to build. Nothing is range-checked here, since build does
    // that.
    const config::Variation& v = settings.variation;
    if (v.crossover_rate) b = std::move(b).crossover_rate(*v.crossover_rate);
    if (v.mutation_rate) b = std::move(b).mutation_rate(*v.mutation_rate);
    if (v.eliminate_duplicates) b = std::move(b).eliminate_duplicates(*v.eliminate_duplicates);
    if (settings.seed) b = std::move(b).seed(*settings.seed);
    return b;
}

}  // namespace brenvald::multi::nsga2

namespace brenvald::serial {

template <class R, class X, class Mu>
void Codec<multi::nsga2::Nsga2State<R, X, Mu>>::write(Writer& w, const S& s) {
    // This order is the format: a field moved, added or dropped here needs the same change in
    // read. Of the population only the individuals are written.
    write_all(w, s.variation, s.senses, s.population_size, s.crossover_rate, s.mutation_rate,
              s.seed, s.rng, s.population.individuals, s.ranks, s.crowding, s.children,
              s.pending, s.front, s.discarded, s.initialized, s.asked, s.generation,
              s.evaluations, s.last_improvement);
}

template <class R, class X, class Mu>
auto Codec<multi::nsga2::Nsga2State<R, X, Mu>>::read(Reader& r) -> Decoded<S> {
    // The variation, senses and rng are decoded into locals first, because s is created with them
    // in place; the remaining fields are then read straight into s. The first failure ends the
    // read with its own error.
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
    S s{.variation = std::move(*variation),
        .senses = *senses,
        .population_size = population_size,
        .crossover_rate = crossover_rate,
        .mutation_rate = mutation_rate,
        .seed = seed,
        .rng = std::move(*rng)};
    auto ok = read_all(r, s.population.individuals, s.ranks, s.crowding, s.children, s.pending,
                       s.front, s.discarded, s.initialized, s.asked, s.generation,
                       s.evaluations, s.last_improvement);
    if (!ok) return fail(ok.error());
    return s;
}

template <class R, class X, class Mu>
void Codec<multi::nsga2::Nsga2<R, X, Mu>>::write(Writer& w, const A& a) {
    serial::write(w, a.state());
}

template <class R, class X, class Mu>
auto Codec<multi::nsga2::Nsga2<R, X, Mu>>::read(Reader& r) -> Decoded<A> {
    auto s = serial::read<multi::nsga2::Nsga2State<R, X, Mu>>(r);
    if (!s) return fail(s.error());
    // Bytes that decode well can still describe an impossible state. Such a state gives Refused,
    // while encoding errors keep their own code from above.
    auto a = A::restore(std::move(*s));
    if (!a) return fail(DecodeError::Refused);
    return std::move(*a);
}

}  // namespace brenvald::serial

// Use it at global scope, after this header, once per combination of kinds. It supplies the
// definitions that the extern template lines in nsga2.hpp promise. An argument must not contain a
// bare comma, as in A<B, C>, because the preprocessor would split it in two.
#define BRENVALD_INSTANTIATE_NSGA2(R, X, Mu)                                                     \
    template struct brenvald::multi::nsga2::Nsga2State<R, X, Mu>;                                \
    template class brenvald::multi::nsga2::Nsga2<R, X, Mu>;                                      \
    template class brenvald::multi::nsga2::Nsga2Builder<R, X, Mu>;                               \
    template std::expected<brenvald::multi::nsga2::Nsga2Builder<R, X, Mu>, std::string>          \
    brenvald::multi::nsga2::from_settings<R, X, Mu>(const brenvald::config::algorithm::Nsga2&,   \
                                                    R, X, Mu,                                    \
                                                    std::span<const brenvald::fitness::Objective>); \
    template struct brenvald::serial::Codec<brenvald::multi::nsga2::Nsga2State<R, X, Mu>>;       \
    template struct brenvald::serial::Codec<brenvald::multi::nsga2::Nsga2<R, X, Mu>>;
