#pragma once
// The bodies of NSGA-II's record, builder, settings and saved form. Included
// only by the files that instantiate them, one per genome kind
// (multi/nsga2_<kind>.cpp), through BRENVALD_INSTANTIATE_NSGA2.
#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

#include "config/multi.hpp"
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
    State& s = s_;
    if (s.asked) {
        if (s.initialized) return CandidatesT(s.children, s.pending);
        return CandidatesT(s.population.individuals, s.pending);
    }
    s.pending.clear();
    if (!s.initialized) {
        s.pending.resize(s.population.size());
        for (std::size_t i = 0; i < s.pending.size(); ++i) s.pending[i] = i;
        s.asked = true;
        return CandidatesT(s.population.individuals, s.pending);
    }
    breed();
    for (std::size_t i = 0; i < s.children.size(); ++i) {
        if (!s.children[i].fitness) s.pending.push_back(i);
    }
    s.asked = true;
    return CandidatesT(s.children, s.pending);
}

template <class R, class X, class Mu>
void Nsga2<R, X, Mu>::breed() {
    State& s = s_;
    expect(s.ranks.size() == s.population.size() && s.crowding.size() == s.population.size(),
           "ranks and distances of every parent before breeding");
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
    const Scores failed = Scores::failed(objectives());
    scores_.clear();
    scores_.reserve(members.size());
    for (const Member& m : members) scores_.push_back(m.fitness ? *m.fitness : failed);
}

template <class R, class X, class Mu>
Status Nsga2<R, X, Mu>::tell(std::span<const Scores> scores) {
    State& s = s_;
    if (!s.asked) return fail(error::TellWithoutAsk{});
    if (scores.size() != s.pending.size()) {
        return fail(error::FitnessCount{s.pending.size(), scores.size()});
    }
    for (const Scores& x : scores) {
        if (x.size() != objectives()) {
            throw Bug(text::fill("a score of {} objectives told to an algorithm of {}", x.size(),
                                 objectives()));
        }
    }
    s.asked = false;
    s.evaluations += scores.size();
    if (!s.initialized) {
        const std::size_t told = std::min(scores.size(), s.population.size());
        for (std::size_t i = 0; i < told; ++i) s.population[i].fitness = scores[i];
        score_list(s.population.individuals);
        rank_all(scores_, s.senses.items(), s.ranks, s.crowding);
    } else {
        survive(scores);
    }
    update_front();
    s.initialized = true;
    return {};
}

template <class R, class X, class Mu>
void Nsga2<R, X, Mu>::survive(std::span<const Scores> scores) {
    State& s = s_;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        const std::size_t p = s.pending[i];
        expect(p < s.children.size(), "a pending position names a child");
        s.children[p].fitness = scores[i];
    }
    s.generation += 1;

    // Parents, then children, moved.
    merged_.clear();
    merged_.reserve(s.population.size() + s.children.size());
    const std::size_t parents = s.population.size();
    for (Member& m : s.population.individuals) merged_.push_back(std::move(m));
    for (Member& m : s.children) merged_.push_back(std::move(m));
    s.population.individuals.clear();
    s.children.clear();

    score_list(merged_);
    const std::vector<Survivor> chosen =
        nsga2::survive(scores_, s.senses.items(), s.population_size, s.rng);
    std::vector<bool> taken(merged_.size(), false);
    for (const Survivor& e : chosen) taken[e.member] = true;

    spares_.put_back_all(std::move(s.discarded));
    for (std::size_t i = parents; i < merged_.size(); ++i) {
        if (!taken[i]) s.discarded.push_back(std::move(merged_[i]));
    }

    s.ranks.clear();
    s.crowding.clear();
    s.population.individuals.reserve(chosen.size());
    for (const Survivor& e : chosen) {
        Member& m = merged_[e.member];
        if (e.member < parents && m.age != std::numeric_limits<std::uint32_t>::max()) ++m.age;
        s.population.individuals.push_back(std::move(m));
        s.ranks.push_back(e.front);
        s.crowding.push_back(e.distance);
    }
    for (std::size_t i = 0; i < parents; ++i) {
        if (!taken[i]) spares_.put_back(std::move(merged_[i]).into_genome());
    }
    merged_.clear();
}

template <class R, class X, class Mu>
void Nsga2<R, X, Mu>::update_front() {
    State& s = s_;
    score_list(s.front);
    old_front_.swap(scores_);
    const std::span<const std::uint64_t> ranks = s.ranks;
    auto first = [ranks](std::size_t i) { return ranks[i] == 0; };
    breed::distinct_into<Genome>(
        s.front, s.population.individuals,
        breed::Positions::filtered(0, std::min(ranks.size(), s.population.size()), first));
    score_list(s.front);
    if (pareto::gains(scores_, old_front_, s.senses.items())) {
        s.last_improvement = s.generation;
    }
}

// ---- checks of a state read back -------------------------------------------------------------

template <class R, class X, class Mu>
std::optional<Nsga2<R, X, Mu>> Nsga2<R, X, Mu>::restore(State state) {
    const std::size_t m = state.senses.size();
    if (m < scores::min_objectives || m > scores::max_objectives) return std::nullopt;
    bool scored = true;
    for (const Member& p : state.population) scored = scored && p.fitness.has_value();
    const Shape shape{state.population_size,
                      state.crossover_rate,
                      state.mutation_rate,
                      state.variation.crossover.recombines(),
                      state.population.size(),
                      scored,
                      state.ranks,
                      state.crowding,
                      state.children.size(),
                      state.pending,
                      state.initialized,
                      state.asked,
                      state.generation,
                      state.last_improvement};
    if (!sound(shape)) return std::nullopt;

    const R& rep = state.variation.representation;
    if (!record::members_fit<R>(rep, state.population.individuals, m) ||
        !record::members_fit<R>(rep, state.children, m) ||
        !record::members_fit<R>(rep, state.front, m) ||
        !record::members_fit<R>(rep, state.discarded, m) ||
        !record::sound_front<Genome>(state.front, state.population.size())) {
        return std::nullopt;
    }
    return Nsga2(std::move(state));
}

template <class R, class X, class Mu>
bool Nsga2<R, X, Mu>::same_settings(const Nsga2& fresh) const {
    return record::same_settings(s_, fresh.s_);
}

// ---- the builder -----------------------------------------------------------------------------

template <class R, class X, class Mu>
auto Nsga2Builder<R, X, Mu>::build() && -> Result<Algorithm> {
    if (!this->population_size_) return fail(error::missing_setting("population_size"));
    const std::uint64_t n = *this->population_size_;
    if (auto ok = check_settings(n, this->crossover_rate_, this->mutation_rate_,
                                 this->crossover_.recombines());
        !ok) {
        return fail(std::move(ok.error()));
    }
    auto start =
        record::start(this->representation_, std::move(this->initial_genomes_), n, this->seed_);
    if (!start) return fail(std::move(start.error()));

    State s{
        breed::Variation<R, X, Mu>{std::move(this->representation_), std::move(this->crossover_),
                                   std::move(this->mutation_), rng::Chance(this->crossover_rate_),
                                   rng::Chance(this->mutation_rate_), this->eliminate_duplicates_},
        this->senses_,
        n,
        this->crossover_rate_,
        this->mutation_rate_,
        start->seed,
        std::move(start->rng),
    };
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
    write_all(w, s.variation, s.senses, s.population_size, s.crossover_rate, s.mutation_rate,
              s.seed, s.rng, s.population.individuals, s.ranks, s.crowding, s.children,
              s.pending, s.front, s.discarded, s.initialized, s.asked, s.generation,
              s.evaluations, s.last_improvement);
}

template <class R, class X, class Mu>
auto Codec<multi::nsga2::Nsga2State<R, X, Mu>>::read(Reader& r) -> Decoded<S> {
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
    S s{std::move(*variation), *senses,     population_size, crossover_rate,
        mutation_rate,         seed,        std::move(*rng)};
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
    auto a = A::restore(std::move(*s));
    if (!a) return fail(DecodeError::Refused);
    return std::move(*a);
}

}  // namespace brenvald::serial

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
