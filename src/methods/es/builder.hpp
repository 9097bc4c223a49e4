#pragma once
// The evolution strategy in a run: its builder from the settings and its
// entry for `run`; a control changes none of its settings.
#include <cstddef>

#include "methods/es/algorithm.hpp"
#include "assemble/continuous_builders.hpp"
#include "assemble/control.hpp"
#include "methods/es/record.hpp"

namespace brenvald::assemble::control {

using EsSettings = NoSettings<brenvald::algorithm::es::Es>;

}  // namespace brenvald::assemble::control

namespace brenvald::assemble::builders {

Built<brenvald::algorithm::es::Es> build_es(Real real, const brenvald::config::algorithm::Es& s,
                                            std::size_t objectives, Objective direction);

template <>
struct Continuous<brenvald::config::algorithm::Es> : ContinuousBy<build_es, control::EsSettings> {};

}  // namespace brenvald::assemble::builders
