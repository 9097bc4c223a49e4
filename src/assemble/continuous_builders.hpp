#pragma once
// What the assemble files of every continuous population method share: the
// builder's answer, the refusal of several objectives and the entry by which
// `run` finds a method's builder and control adapter from its settings
// record. Each method specialises `Continuous` in its own header,
// methods/<name>/builder.hpp; the build gathers those headers from the
// rows of config/registry.hpp into assemble/registered.hpp, which
// `run` includes.
#include <cstddef>
#include <expected>
#include <string>
#include <utility>

#include "assemble/built.hpp"
#include "assemble/errors.hpp"
#include "error.hpp"
#include "fitness.hpp"
#include "genome/real.hpp"

namespace brenvald::assemble::builders {

using brenvald::fitness::Objective;
using brenvald::genome::real::Real;

using errors::one_objective;

// How a run builds and controls a continuous single-objective method, found
// by its settings record: `build`, its builder (taking the run's objective
// count, anything but 1 refused before a setting is looked at, and the one
// objective's direction), and `Settings`, its control adapter. Records
// without one have none.
template <class Record>
struct Continuous {};

template <auto Build, class S>
struct ContinuousBy {
    static constexpr auto build = Build;
    using Settings = S;
};

template <class Record>
concept ContinuousRecord = requires { Continuous<Record>::build; };

}  // namespace brenvald::assemble::builders
