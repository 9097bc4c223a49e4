#pragma once
// CMA-ES in a run: its builder from the settings and its entry for `run`; a
// control changes none of its settings.
#include <cstddef>

#include "methods/cmaes/algorithm.hpp"
#include "assemble/continuous_builders.hpp"
#include "assemble/control.hpp"
#include "methods/cmaes/record.hpp"

namespace brenvald::assemble::control {

using CmaesSettings = NoSettings<brenvald::algorithm::cmaes::Cmaes>;

}  // namespace brenvald::assemble::control

namespace brenvald::assemble::builders {

Built<brenvald::algorithm::cmaes::Cmaes> build_cmaes(Real real,
                                                     const brenvald::config::algorithm::Cmaes& s,
                                                     std::size_t objectives, Objective direction);

template <>
struct Continuous<brenvald::config::algorithm::Cmaes>
    : ContinuousBy<build_cmaes, control::CmaesSettings> {};

}  // namespace brenvald::assemble::builders
