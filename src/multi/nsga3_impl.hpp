/*
 * Drives NSGA-III as an ask/tell loop over one state: ask breeds candidates, and tell takes their
 * scores, merges them with the parents, lets the reference directions guide who survives, and
 * refreshes the front. The first tell only scores the starting population. An algorithm comes
 * either from the builder, which checks the settings, or from restore, which checks a decoded
 * state. The codecs save that state field by field and load it through restore.
 */
#pragma once
// The bodies of NSGA-III's record, builder, settings and saved form. Included
// only by the files that instantiate them, one per genome kind
// (multi/nsga3_<kind>.cpp), through BRENVALD_INSTANTIATE_NSGA3.
#include <algorithm>
#include <bit>
#include <utility>

#include "config/multi_objective.hpp"
#include "multi/breed.hpp"
#include "multi/nsga3.hpp"
#include "multi/pareto.hpp"
#include "multi/record.hpp"
#include "serial/core.hpp"
#include "serial/genome.hpp"

namespace brenvald::multi::nsga3 {

// ---- the generation step ---------------------------------------------------------------------

template <class R, class X, class Mu>
auto Nsga3<R, X, Mu>::ask() -> CandidatesT {
    // Breeding is handed over as a callback, so record::ask decides whether and when this call
    // breeds.
    return record::ask(s_, [this] { breed(); });
}

// Parents are chosen by tournaments that see one violation_key per member and nothing else:
// neither fronts nor reference directions affect mating, they come in when tell selects survivors.
template <class R, class X, class Mu>
void Nsga3<R, X, Mu>::breed() {
    State& s = s_;
    keys_.clear();
    for (const Member& p : s.population.individuals) keys_.push_back(violation_key(p.fitness));
    // A view, not a copy: keys_ must stay untouched until breeding ends. Keys are pushed in
    // population order, so a position in this view is also a position in the population.
    const std::span<const double> keys = keys_;
    auto choose = [keys](rng::StreamRng& r) { return violation_tournament(keys, r); };
    s.variation.breed(s.population.individuals, s.population_size, s.rng, choose, s.children,
                      spares_);
}

// The first call writes scores straight into the starting population; each later call merges,
// selects and settles a new one. A refused call returns its error before a counter or a fitness is
// changed here.
template <class R, class X, class Mu>
Status Nsga3<R, X, Mu>::tell(std::span<const Scores> scores) {
    State& s = s_;
    if (auto ok = record::check_tell(s, scores); !ok) return ok;
    s.asked = false;
    s.evaluations += scores.size();
    if (!s.initialized) {
        // Score i belongs to member i. The shorter length bounds the loop, so neither list is read
        // past its end.
        const std::size_t told = std::min(scores.size(), s.population.size());
        for (std::size_t i = 0; i < told; ++i) s.population[i].fitness = scores[i];
        // No selection has run yet, so there is no first front to pass on and update_front has to
        // sort for itself.
        update_front(std::nullopt);
    } else {
        const std::size_t parents = record::merge(s, scores, merged_);
        // Scores are listed in the order of merged_, so the positions that survive chooses can be
        // used by settle to pick from merged_.
        record::score_list<Genome>(merged_, this->objectives(), scores_);
        const Selector selector{s.senses.items(), s.reference_directions, s.z, s.rng, niching_};
        Survivors survivors = survive(scores_, s.population_size, selector);
        // The population must be settled before the front is refreshed: update_front checks the
        // first-front positions against the new population, not against the merged list.
        record::settle(s, merged_, parents, survivors.chosen, spares_);
        update_front(std::move(survivors.first_front));
    }
    // Set after the branch above, which reads it to tell the first scoring from a later
    // generation.
    s.initialized = true;
    return {};
}

// Takes the first front when selection has already found it, which saves a second sort; nullopt
// makes it rank the current population.
template <class R, class X, class Mu>
void Nsga3<R, X, Mu>::update_front(std::optional<std::vector<std::size_t>> first_front) {
    State& s = s_;
    if (!first_front) {
        record::score_list<Genome>(s.population.individuals, this->objectives(), scores_);
        // Front 0 is the best group, even if no member is feasible: violations 0.5, 0.2 and 0.2
        // give a front of positions 1 and 2. It holds the failed members only when all failed. An
        // empty population yields no fronts, hence the empty list below instead of an index into
        // nothing.
        pareto::Fronts fronts = pareto::non_dominated_sort(scores_, s.senses.items());
        first_front = fronts.empty() ? std::vector<std::size_t>{} : std::move(fronts[0]);
    }
    for (std::size_t p : *first_front) {
        expect(p < s.population.size(), "a first-front position names a member");
    }
    record::refresh_front(s, breed::Positions::list(*first_front), old_front_, scores_);
}

// ---- checks of a state read back -------------------------------------------------------------

template <class R, class X, class Mu>
std::optional<Nsga3<R, X, Mu>> Nsga3<R, X, Mu>::restore(State state) {
    // Filled by position, so this order must follow the fields of Shape; swapping the two rates,
    // for example, would still compile. The state itself is moved only after the last check.
    const Shape shape{state.reference_directions,
                      state.senses.size(),
                      state.population_size,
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
    const std::size_t m = state.senses.size();
    if (state.z.ideal.size() != m || state.z.worst.size() != m) return std::nullopt;
    // Extremes may be absent, but if present they form an M by M matrix stored flat: three
    // objectives need exactly 9 values.
    if (state.z.extremes && state.z.extremes->size() != m * m) return std::nullopt;
    return Nsga3(std::move(state));
}

// Compares configuration only. Seed, random stream, population and counters are left out, so a run
// in progress can match a freshly built algorithm.
template <class R, class X, class Mu>
bool Nsga3<R, X, Mu>::same_settings(const Nsga3& fresh) const {
    const State& a = s_;
    const State& b = fresh.s_;
    // Comparing bits makes a NaN equal to the same NaN and keeps 0.0 apart from -0.0, unlike == on
    // doubles.
    auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    return a.variation == b.variation && a.senses == b.senses &&
           std::ranges::equal(a.reference_directions, b.reference_directions,
                              [&](double x, double y) { return bits(x) == bits(y); }) &&
           a.population_size == b.population_size &&
           bits(a.crossover_rate) == bits(b.crossover_rate) &&
           bits(a.mutation_rate) == bits(b.mutation_rate);
}

// ---- the builder -----------------------------------------------------------------------------

template <class R, class X, class Mu>
auto Nsga3Builder<R, X, Mu>::build() && -> Result<Algorithm> {
    // Genomes and directions are moved out of the builder below, so it is spent after this call.
    Nsga3Builder& b = *this;
    const std::size_t m = b.senses_.size();
    expect(b.directions_.size() % m == 0, "reference directions of one value per objective");
    // Without an explicit size there is one member per direction: 12 values over 3 objectives are
    // 4 directions, so 4 members. This must be computed before directions_ is moved into the
    // state.
    const std::uint64_t n = b.population_size_ ? *b.population_size_ : b.directions_.size() / m;
    // Settings are checked before the initial genomes are moved and the starting members made.
    if (auto ok = check_settings(b.directions_, m, n, b.crossover_rate_, b.mutation_rate_,
                                 b.crossover_.recombines());
        !ok) {
        return fail(std::move(ok.error()));
    }
    auto start = record::start(b.representation_, std::move(b.initial_genomes_), n, b.seed_);
    if (!start) return fail(std::move(start.error()));
    State s{.variation = b.take_variation(b.eliminate_duplicates_),
            .senses = b.senses_,
            .reference_directions = std::move(b.directions_),
            .population_size = n,
            .crossover_rate = b.crossover_rate_,
            .mutation_rate = b.mutation_rate_,
            .seed = start->seed,
            .rng = std::move(start->rng)};
    s.population.individuals = std::move(start->members);
    s.z = Normalisation::fresh(m);
    return Algorithm(std::move(s));
}

// Only settings that are present reach the builder, so its defaults stand for the rest. Malformed
// directions fail here with a message; rates and population size are not checked until build.
template <class R, class X, class Mu>
std::expected<Nsga3Builder<R, X, Mu>, std::string> from_settings(
    const config::algorithm::Nsga3& settings, R representation, X crossover, Mu mutation,
    std::span<const Objective> senses) {
    auto rows = direction_rows(settings.reference_directions, senses.size());
    if (!rows) return std::unexpected(std::move(rows.error()));
    auto b = Nsga3Builder<R, X, Mu>(std::move(representation), std::move(crossover),
                                    std::move(mutation), senses)
                 .reference_directions(std::move(*rows));
    if (settings.population_size) b = std::move(b).population_size(*settings.population_size);
    const config::Variation& v = settings.variation;
    if (v.crossover_rate) b = std::move(b).crossover_rate(*v.crossover_rate);
    if (v.mutation_rate) b = std::move(b).mutation_rate(*v.mutation_rate);
    if (v.eliminate_duplicates) b = std::move(b).eliminate_duplicates(*v.eliminate_duplicates);
    if (settings.seed) b = std::move(b).seed(*settings.seed);
    return b;
}

}  // namespace brenvald::multi::nsga3

namespace brenvald::serial {

namespace nsga3_detail {

// The directions: their count, then M values each, with no count per row.
inline void write_directions(Writer& w, std::span<const double> flat, std::size_t m) {
    // The row width is not written, so the reader must already know m. With m = 3, 12 values are
    // written as the count 4 followed by 12 doubles.
    w.index(flat.size() / m);
    for (double x : flat) w.f64(x);
}

// Rebuilds the flat list row by row; the first value that cannot be read ends the whole read with
// its error.
inline Decoded<std::vector<double>> read_directions(Reader& r, std::size_t m) {
    auto n = r.index();
    if (!n) return fail(n.error());
    std::vector<double> out;
    // The count comes from the input, so it passes through reservation, with a row's size in bytes
    // (24 for m = 3), before memory is set aside. The result is in rows, hence the final factor m.
    out.reserve(r.reservation(*n, 8 * m) * m);
    for (std::size_t j = 0; j < *n; ++j) {
        for (std::size_t k = 0; k < m; ++k) {
            auto x = r.f64();
            if (!x) return fail(x.error());
            out.push_back(*x);
        }
    }
    return out;
}

}  // namespace nsga3_detail

// The order of fields is the format: read must take them in the same sequence, and a change here
// needs the same change there. Senses go before the directions and extremes because their count
// gives the width of both.
template <class R, class X, class Mu>
void Codec<multi::nsga3::Nsga3State<R, X, Mu>>::write(Writer& w, const S& s) {
    const std::size_t m = s.senses.size();
    write_all(w, s.variation, s.senses);
    nsga3_detail::write_directions(w, s.reference_directions, m);
    write_all(w, s.population_size, s.crossover_rate, s.mutation_rate, s.seed, s.rng,
              s.population.individuals, s.children, s.pending, s.front, s.discarded, s.z.ideal,
              s.z.worst);
    std::optional<std::span<const double>> extremes;
    if (s.z.extremes) extremes = std::span<const double>(*s.z.extremes);
    write_option_matrix(w, extremes, m);
    write_all(w, s.initialized, s.asked, s.generation, s.evaluations, s.last_improvement);
}

// Mirrors write step by step and stops at the first error. It does not check that the fields agree
// with each other; restore does that for a whole algorithm.
template <class R, class X, class Mu>
auto Codec<multi::nsga3::Nsga3State<R, X, Mu>>::read(Reader& r) -> Decoded<S> {
    auto variation = serial::read<multi::breed::Variation<R, X, Mu>>(r);
    if (!variation) return fail(variation.error());
    auto senses = serial::read<ArrayOwned<fitness::Objective>>(r);
    if (!senses) return fail(senses.error());
    const std::size_t m = senses->size();
    auto directions = nsga3_detail::read_directions(r, m);
    if (!directions) return fail(directions.error());
    // Held in locals because the state is built in one step, once the variation and the random
    // stream have been decoded too; the remaining fields are then read straight into it.
    std::uint64_t population_size = 0, seed = 0;
    double crossover_rate = 0.0, mutation_rate = 0.0;
    if (auto ok = read_all(r, population_size, crossover_rate, mutation_rate, seed); !ok) {
        return fail(ok.error());
    }
    auto rng = serial::read<rng::StreamRng>(r);
    if (!rng) return fail(rng.error());
    S s{.variation = std::move(*variation),
        .senses = *senses,
        .reference_directions = std::move(*directions),
        .population_size = population_size,
        .crossover_rate = crossover_rate,
        .mutation_rate = mutation_rate,
        .seed = seed,
        .rng = std::move(*rng)};
    if (auto ok = read_all(r, s.population.individuals, s.children, s.pending, s.front,
                           s.discarded, s.z.ideal, s.z.worst);
        !ok) {
        return fail(ok.error());
    }
    auto extremes = read_option_matrix(r, m);
    if (!extremes) return fail(extremes.error());
    s.z.extremes = std::move(*extremes);
    auto ok = read_all(r, s.initialized, s.asked, s.generation, s.evaluations,
                       s.last_improvement);
    if (!ok) return fail(ok.error());
    return s;
}

// Only the state is saved. Working lists such as keys_, which breed refills, are not part of the
// format.
template <class R, class X, class Mu>
void Codec<multi::nsga3::Nsga3<R, X, Mu>>::write(Writer& w, const A& a) {
    serial::write(w, a.state());
}

// A state that decodes but fails the checks of restore is reported as Refused, so no algorithm is
// made from inconsistent fields.
template <class R, class X, class Mu>
auto Codec<multi::nsga3::Nsga3<R, X, Mu>>::read(Reader& r) -> Decoded<A> {
    auto s = serial::read<multi::nsga3::Nsga3State<R, X, Mu>>(r);
    if (!s) return fail(s.error());
    auto a = A::restore(std::move(*s));
    if (!a) return fail(DecodeError::Refused);
    return std::move(*a);
}

}  // namespace brenvald::serial

// Use it at global scope, since the names are qualified from there, and with type arguments free
// of top-level commas, which would split them. Instantiating a class brings its member functions
// along; a free function template such as from_settings needs its own entry.
#define BRENVALD_INSTANTIATE_NSGA3(R, X, Mu)                                                     \
    template struct brenvald::multi::nsga3::Nsga3State<R, X, Mu>;                                \
    template class brenvald::multi::nsga3::Nsga3<R, X, Mu>;                                      \
    template class brenvald::multi::nsga3::Nsga3Builder<R, X, Mu>;                               \
    template std::expected<brenvald::multi::nsga3::Nsga3Builder<R, X, Mu>, std::string>          \
    brenvald::multi::nsga3::from_settings<R, X, Mu>(const brenvald::config::algorithm::Nsga3&,   \
                                                    R, X, Mu,                                    \
                                                    std::span<const brenvald::fitness::Objective>); \
    template struct brenvald::serial::Codec<brenvald::multi::nsga3::Nsga3State<R, X, Mu>>;       \
    template struct brenvald::serial::Codec<brenvald::multi::nsga3::Nsga3<R, X, Mu>>;
