#pragma once
// The bodies of the skeleton of the multi-objective algorithms. Included only
// by the algorithms' *_impl.hpp files, which the files instantiating them per
// genome kind include.
#include <algorithm>
#include <utility>

#include "config/multi_objective.hpp"
#include "multi/pareto.hpp"
#include "multi/record.hpp"
#include "multi/skeleton.hpp"
#include "serial/core.hpp"
#include "serial/genome.hpp"

namespace brenvald::multi::record {

template <class S>
Outline outline(const S& s) {
    return {s.senses.size(),          s.variation.crossover.recombines(),
            s.population.size(),      scored(s),
            s.children.size(),        s.pending,
            s.initialized,            s.asked,
            s.generation,             s.last_improvement};
}

// ---- the generation step ---------------------------------------------------------------------

template <class D, class Own, class R, class X, class Mu, class B>
auto Skeleton<D, Own, R, X, Mu, B>::ask() -> CandidatesT {
    return record::ask(s_, [this] { self().breed(); });
}

template <class D, class Own, class R, class X, class Mu, class B>
Status Skeleton<D, Own, R, X, Mu, B>::tell(std::span<const Scores> scores) {
    State& s = s_;
    if (auto ok = check_tell(s, scores); !ok) return ok;
    s.asked = false;
    s.evaluations += scores.size();
    if (!s.initialized) {
        const std::size_t told = std::min(scores.size(), s.population.size());
        for (std::size_t i = 0; i < told; ++i) s.population[i].fitness = scores[i];
        self().first(scores);
    } else {
        self().later(scores);
    }
    s.initialized = true;
    return {};
}

template <class D, class Own, class R, class X, class Mu, class B>
void Skeleton<D, Own, R, X, Mu, B>::score_list(std::span<const Member> members) {
    record::score_list<Genome>(members, this->objectives(), scores_);
}

template <class D, class Own, class R, class X, class Mu, class B>
template <class F>
void Skeleton<D, Own, R, X, Mu, B>::survive_by(std::span<const Scores> scores, F&& choose) {
    const std::size_t parents = merge(s_, scores, merged_);
    score_list(merged_);
    const auto survivors = choose(std::span<const Scores>(scores_));
    settle(s_, merged_, parents, survivors, spares_);
}

template <class D, class Own, class R, class X, class Mu, class B>
void Skeleton<D, Own, R, X, Mu, B>::refresh_front(const breed::Positions& positions) {
    record::refresh_front(s_, positions, old_front_, scores_);
}

template <class D, class Own, class R, class X, class Mu, class B>
void Skeleton<D, Own, R, X, Mu, B>::refresh_sorted_front() {
    score_list(s_.population.individuals);
    const pareto::Fronts fronts = pareto::non_dominated_sort(scores_, s_.senses.items());
    refresh_front(fronts.empty() ? breed::Positions::range(0, 0)
                                 : breed::Positions::list(fronts[0]));
}

// ---- checks of a state read back -------------------------------------------------------------

template <class D, class Own, class R, class X, class Mu, class B>
template <class S>
bool Skeleton<D, Own, R, X, Mu, B>::admits(const S& s) {
    const Outline o = outline(s);
    const Own& own = s;
    return check(own, o.objectives, o.recombines).has_value() && sound(o, own);
}

template <class D, class Own, class R, class X, class Mu, class B>
std::optional<D> Skeleton<D, Own, R, X, Mu, B>::restore(State state) {
    const std::size_t m = state.senses.size();
    if (m < scores::min_objectives || m > scores::max_objectives) return std::nullopt;
    if (!D::admits(state) || !members_sound(state)) return std::nullopt;
    return D(std::move(state));
}

template <class D, class Own, class R, class X, class Mu, class B>
bool Skeleton<D, Own, R, X, Mu, B>::same_settings(const D& fresh) const {
    const State& a = s_;
    const State& b = fresh.state();
    return a.variation == b.variation && a.senses == b.senses &&
           same(static_cast<const Own&>(a), static_cast<const Own&>(b));
}

// ---- the builder's common steps --------------------------------------------------------------

template <class D, class Own, class R, class X, class Mu, class B>
auto Skeleton<D, Own, R, X, Mu, B>::make(B&& b) -> Result<D> {
    auto own = b.settled();
    if (!own) return fail(std::move(own.error()));
    auto start = record::start(b.representation_, std::move(b.initial_genomes_), size_of(*own),
                               b.seed_);
    if (!start) return fail(std::move(start.error()));
    State s(b.take_variation(b.eliminate_duplicates_));
    static_cast<Own&>(s) = std::move(*own);
    s.senses = b.senses_;
    s.seed = start->seed;
    s.rng = std::move(start->rng);
    s.population.individuals = std::move(start->members);
    return D(std::move(s));
}

// The builder B made from `args` with the rates, the duplicate switch (where
// B takes one) and the seed that a run's `settings` give.
template <class B, class Settings, class... Args>
B described(const Settings& settings, Args&&... args) {
    B b(std::forward<Args>(args)...);
    const config::Variation& v = settings.variation;
    if (v.crossover_rate) b = std::move(b).crossover_rate(*v.crossover_rate);
    if (v.mutation_rate) b = std::move(b).mutation_rate(*v.mutation_rate);
    if constexpr (requires { std::move(b).eliminate_duplicates(true); }) {
        if (v.eliminate_duplicates) b = std::move(b).eliminate_duplicates(*v.eliminate_duplicates);
    }
    if (settings.seed) b = std::move(b).seed(*settings.seed);
    return b;
}

template <class A>
void AlgorithmCodec<A>::write(serial::Writer& w, const A& a) {
    serial::write(w, a.state());
}

template <class A>
auto AlgorithmCodec<A>::read(serial::Reader& r) -> serial::Decoded<A> {
    auto s = serial::read<typename A::State>(r);
    if (!s) return serial::fail(s.error());
    auto a = A::restore(std::move(*s));
    if (!a) return serial::fail(serial::DecodeError::Refused);
    return std::move(*a);
}

}  // namespace brenvald::multi::record

namespace brenvald::serial {

template <class Own, class R, class X, class Mu>
void Codec<multi::record::State<Own, R, X, Mu>>::write(Writer& w, const S& s) {
    using multi::record::Section;
    const std::size_t m = s.senses.size();
    const Own& own = s;
    write_all(w, s.variation, s.senses);
    write_own(w, own, m, Section::settings);
    write_all(w, s.seed, s.rng, s.population.individuals);
    write_own(w, own, m, Section::after_population);
    write_all(w, s.children, s.pending, s.front, s.discarded);
    write_own(w, own, m, Section::after_discarded);
    write_all(w, s.initialized, s.asked, s.generation, s.evaluations, s.last_improvement);
}

template <class Own, class R, class X, class Mu>
auto Codec<multi::record::State<Own, R, X, Mu>>::read(Reader& r) -> Decoded<S> {
    using multi::record::Section;
    auto variation = serial::read<multi::breed::Variation<R, X, Mu>>(r);
    if (!variation) return fail(variation.error());
    S s(std::move(*variation));
    Own& own = s;
    Check ok = read_all(r, s.senses);
    const std::size_t m = s.senses.size();
    if (ok) ok = read_own(r, own, m, Section::settings);
    if (ok) ok = read_all(r, s.seed, s.rng, s.population.individuals);
    if (ok) ok = read_own(r, own, m, Section::after_population);
    if (ok) ok = read_all(r, s.children, s.pending, s.front, s.discarded);
    if (ok) ok = read_own(r, own, m, Section::after_discarded);
    if (ok) {
        ok = read_all(r, s.initialized, s.asked, s.generation, s.evaluations, s.last_improvement);
    }
    if (!ok) return fail(ok.error());
    return s;
}

}  // namespace brenvald::serial

// Every piece of the algorithm `Name` of namespace brenvald::multi::ns over
// the kind (R, X, Mu): its skeleton, itself, its saved forms and its
// `from_settings` (whose parameters before R are the variadic ones, each
// followed by a comma), which gives `Name<R, X, Mu>::Described`. Its
// builder's own members are inline: only the skeleton calls them.
#define BRENVALD_INSTANTIATE_SKELETON(ns, Name, R, X, Mu, ...)                                  \
    template class brenvald::multi::record::Skeleton<                                           \
        brenvald::multi::ns::Name<R, X, Mu>, brenvald::multi::ns::Own, R, X, Mu,                \
        brenvald::multi::ns::Name##Builder<R, X, Mu>>;                                          \
    template class brenvald::multi::ns::Name<R, X, Mu>;                                         \
    template struct brenvald::serial::Codec<                                                    \
        brenvald::multi::record::State<brenvald::multi::ns::Own, R, X, Mu>>;                    \
    template struct brenvald::multi::record::AlgorithmCodec<brenvald::multi::ns::Name<R, X, Mu>>; \
    template typename brenvald::multi::ns::Name<R, X, Mu>::Described                            \
    brenvald::multi::ns::from_settings<R, X, Mu>(const brenvald::config::algorithm::Name&,      \
                                                 __VA_ARGS__ R, X, Mu,                          \
                                                 std::span<const brenvald::fitness::Objective>);
