#pragma once
// The run entry's builders of the continuous population methods: each fills
// the library builder from its settings record, with the defaults of absent
// settings, and returns the built algorithm or the message the caller raises
// as ValueError, settings named as the Python user writes them.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "algorithm/cmaes.hpp"
#include "algorithm/de.hpp"
#include "algorithm/es.hpp"
#include "algorithm/open_es.hpp"
#include "algorithm/pso.hpp"
#include "assemble/control.hpp"
#include "assemble/errors.hpp"
#include "config/cmaes.hpp"
#include "config/de.hpp"
#include "config/es.hpp"
#include "config/open_es.hpp"
#include "config/pso.hpp"

namespace brenvald::assemble::builders {

template <class T>
using Built = std::expected<T, std::string>;

using brenvald::fitness::Objective;
using brenvald::genome::real::Real;

using errors::one_objective;

// `objectives` is the run's objective count; anything but 1 is refused
// before a setting is looked at. `direction` is the one objective's.
Built<brenvald::algorithm::cmaes::Cmaes> build_cmaes(Real real,
                                                     const brenvald::config::algorithm::Cmaes& s,
                                                     std::size_t objectives, Objective direction);
Built<brenvald::algorithm::es::Es> build_es(Real real, const brenvald::config::algorithm::Es& s,
                                            std::size_t objectives, Objective direction);
Built<brenvald::algorithm::pso::Pso> build_pso(Real real, const brenvald::config::algorithm::Pso& s,
                                               std::size_t objectives, Objective direction);
Built<brenvald::algorithm::open_es::OpenEs> build_open_es(
    Real real, const brenvald::config::algorithm::OpenEs& s, std::size_t objectives,
    Objective direction);

// Differential evolution, with the defaults of a run with or without
// `l_shade`; and the settings' strategy and control as the library's.
Built<brenvald::algorithm::de::De> build_de(Real real, const brenvald::config::De& s,
                                            std::size_t objectives, Objective direction);
brenvald::algorithm::de::Strategy de_strategy(const brenvald::config::DeStrategy& s);
brenvald::algorithm::de::Control de_control(const brenvald::config::DeControl& c);

// How a run builds and controls a continuous single-objective method, found
// by its settings record: `build`, the builder above, and `Settings`, the
// control adapter. Records without one have none.
template <class Record>
struct Continuous {};

template <auto Build, class S>
struct ContinuousBy {
    static constexpr auto build = Build;
    using Settings = S;
};

template <>
struct Continuous<brenvald::config::algorithm::Cmaes>
    : ContinuousBy<build_cmaes, control::CmaesSettings> {};
template <>
struct Continuous<brenvald::config::algorithm::Es> : ContinuousBy<build_es, control::EsSettings> {};
template <>
struct Continuous<brenvald::config::algorithm::Pso>
    : ContinuousBy<build_pso, control::PsoSettings> {};
template <>
struct Continuous<brenvald::config::algorithm::OpenEs>
    : ContinuousBy<build_open_es, control::OpenEsSettings> {};
template <>
struct Continuous<brenvald::config::De> : ContinuousBy<build_de, control::DeSettings> {};

template <class Record>
concept ContinuousRecord = requires { Continuous<Record>::build; };

}  // namespace brenvald::assemble::builders
