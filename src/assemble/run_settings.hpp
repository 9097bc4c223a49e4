#pragma once
// What a run makes of its settings before any Python runs: the stop
// condition, the objective directions, and the genetic-algorithm and
// local-search builders filled from their records with the defaults of
// absent settings. A refusal is the message `run` raises as ValueError.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "algorithm/ga.hpp"
#include "algorithm/islands.hpp"
#include "algorithm/local_search.hpp"
#include "config/ga.hpp"
#include "config/islands.hpp"
#include "config/local_search.hpp"
#include "config/run.hpp"
#include "engine/progress.hpp"
#include "engine/stop.hpp"
#include "assemble/errors.hpp"
#include "fitness.hpp"
#include "assemble/operators.hpp"

namespace brenvald::assemble::builders {

template <class T>
using Checked = std::expected<T, std::string>;

using brenvald::fitness::Objective;

// `seconds` as whole seconds and nanoseconds, rounded to the nearest
// nanosecond; the reason when it has no such form (negative, NaN, 2^64 s or
// more). -0.0 is zero.
Checked<brenvald::engine::Duration> duration_of(double seconds);

// The stop settings as one condition, any of them ending the run; `single`
// is false for a run of several objectives, where `target` is refused.
Checked<brenvald::engine::stop::Stop> stop_condition(const brenvald::config::Stop& stop,
                                                     bool single);

// The settings' directions, in order.
std::vector<Objective> directions(std::span<const brenvald::config::Objective> objectives);

// The one objective's direction, else the message with the count.
Checked<Objective> single_objective(std::span<const Objective> objectives);

inline constexpr std::string_view INITIAL_GENOMES =
    "initial_genomes are the trees of a bv.gp.Gp genome";

brenvald::algorithm::ga::Scheme scheme_of(const brenvald::config::Scheme& s);
brenvald::algorithm::local_search::Acceptance acceptance_of(
    const brenvald::config::Acceptance& a);

// The genetic algorithm's builder for one genome kind, its operators made by
// `crossover` and `mutation` (callables from a settings record to the
// operator or a message). Checks in order: initial genomes, selection,
// crossover, mutation, the objective count; values are left to `build`.
template <class R, class C, class M, class CrossoverFn, class MutationFn>
Checked<brenvald::algorithm::ga::GaBuilder<R, C, M>> ga_builder(
    R representation, brenvald::config::Ga settings, std::span<const Objective> objectives,
    CrossoverFn&& crossover, MutationFn&& mutation) {
    namespace ga = brenvald::algorithm::ga;
    using Builder = ga::GaBuilder<R, C, M>;
    if (settings.initial_genomes) return std::unexpected(std::string(INITIAL_GENOMES));
    Builder builder(std::move(representation));
    std::move(builder).population_size(settings.population_size);
    auto select = operators::any_select(settings.select);
    if (!select) return std::unexpected(std::move(select.error()));
    auto cross = crossover(settings.crossover);
    if (!cross) return std::unexpected(std::move(cross.error()));
    auto mutate = mutation(settings.mutate);
    if (!mutate) return std::unexpected(std::move(mutate.error()));
    auto direction = single_objective(objectives);
    if (!direction) return std::unexpected(std::move(direction.error()));
    // The setters change the builder in place; assigning their result back
    // would move the builder into itself.
    std::move(builder)
                  .select(std::move(*select))
                  .crossover(std::move(*cross))
                  .mutate(std::move(*mutate))
                  .objective(*direction)
                  .crossover_rate(settings.crossover_rate.value_or(ga::CROSSOVER_RATE))
                  .mutation_rate(settings.mutation_rate.value_or(ga::MUTATION_RATE))
                  .scheme(settings.scheme
                              ? scheme_of(*settings.scheme)
                              : ga::Scheme(ga::scheme::Generational{ga::ELITISM}))
                  .parallel_breeding(settings.parallel_breeding.value_or(false));
    if (settings.seed) std::move(builder).seed(*settings.seed);
    return builder;
}

// The built genetic algorithm, or the message of the first refusal.
template <class R, class C, class M, class CrossoverFn, class MutationFn>
Checked<brenvald::algorithm::ga::Ga<R, C, M>> build_ga(R representation,
                                                       brenvald::config::Ga settings,
                                                       std::span<const Objective> objectives,
                                                       CrossoverFn&& crossover,
                                                       MutationFn&& mutation) {
    auto builder = ga_builder<R, C, M>(std::move(representation), std::move(settings), objectives,
                                       crossover, mutation);
    if (!builder) return std::unexpected(std::move(builder.error()));
    auto built = std::move(*builder).build();
    if (!built) return std::unexpected(errors::message(std::move(built.error())));
    return std::move(*built);
}

// The settings' topology word as the model's topology.
brenvald::algorithm::islands::Topology topology_of(brenvald::config::Topology t);

// The island model over built islands, with the record's migration settings
// where given (ring, every 10 generations, 2 migrants, an entropy seed
// otherwise), or the message of the builder's refusal.
template <class A>
Checked<brenvald::algorithm::islands::Islands<A>> build_islands(
    std::vector<A> islands, const brenvald::config::algorithm::Islands& settings) {
    brenvald::algorithm::islands::IslandsBuilder<A> builder(std::move(islands));
    if (settings.topology) std::move(builder).topology(topology_of(*settings.topology));
    if (settings.interval) std::move(builder).interval(*settings.interval);
    if (settings.migrants) std::move(builder).migrants(*settings.migrants);
    if (settings.seed) std::move(builder).seed(*settings.seed);
    auto built = std::move(builder).build();
    if (!built) return std::unexpected(errors::message(std::move(built.error())));
    return std::move(*built);
}

// Local search from its record: the neighbour move first, then the
// objective count; absent settings take one neighbour, the not-worse rule,
// no restarts and an entropy seed.
template <class R, class M, class MutationFn>
Checked<brenvald::algorithm::local_search::LocalSearch<R, M>> build_local_search(
    R representation, brenvald::config::algorithm::LocalSearch settings,
    std::span<const Objective> objectives, MutationFn&& mutation) {
    using Builder = brenvald::algorithm::local_search::LocalSearchBuilder<R, M>;
    auto move = mutation(settings.neighbor);
    if (!move) return std::unexpected(std::move(move.error()));
    auto direction = single_objective(objectives);
    if (!direction) return std::unexpected(std::move(direction.error()));
    Builder builder(std::move(representation), std::move(*move));
    std::move(builder).objective(*direction).neighbors(
        settings.neighbors.value_or(brenvald::algorithm::local_search::NEIGHBORS));
    if (settings.acceptance) std::move(builder).acceptance(acceptance_of(*settings.acceptance));
    if (settings.restart) std::move(builder).restart(settings.restart->first, settings.restart->second);
    if (settings.seed) std::move(builder).seed(*settings.seed);
    auto built = std::move(builder).build();
    if (!built) return std::unexpected(errors::message(std::move(built.error())));
    return std::move(*built);
}

}  // namespace brenvald::assemble::builders
