#pragma once
// What a run makes of its settings before any Python runs: the stop
// condition, the objective directions, and the islands builder filled from
// its record with the defaults of absent settings.
// A refusal is the message `run` raises as ValueError.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "algorithm/islands.hpp"
#include "config/islands.hpp"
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

}  // namespace brenvald::assemble::builders
