#pragma once
// What a run makes of its settings before any Python runs, whatever the
// algorithm: the stop condition and the objective directions. A refusal is
// the message `run` raises as ValueError.
#include <span>
#include <vector>

#include "assemble/built.hpp"
#include "config/stop.hpp"
#include "engine/progress.hpp"
#include "engine/stop.hpp"
#include "fitness.hpp"

namespace brenvald::assemble::builders {

// A check's answer: the value, or the refusal's message.
template <class T>
using Checked = Built<T>;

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

}  // namespace brenvald::assemble::builders
