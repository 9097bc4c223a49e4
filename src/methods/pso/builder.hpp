#pragma once
// Particle swarm optimisation in a run: its builder from the settings, its
// control adapter and its entry for `run`.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "methods/pso/algorithm.hpp"
#include "assemble/continuous_builders.hpp"
#include "assemble/control.hpp"
#include "methods/pso/record.hpp"

namespace brenvald::assemble::control {

// The inertia weight and the two acceleration coefficients (cognitive,
// social), read and changed.
struct PsoSettings {
    std::expected<Value, std::string> get(const brenvald::algorithm::pso::Pso& pso,
                                          std::string_view name) const;
    std::expected<void, std::string> set(brenvald::algorithm::pso::Pso& pso,
                                         std::string_view name, std::string_view text) const;
};

}  // namespace brenvald::assemble::control

namespace brenvald::assemble::builders {

Built<brenvald::algorithm::pso::Pso> build_pso(Real real, const brenvald::config::algorithm::Pso& s,
                                               std::size_t objectives, Objective direction);

template <>
struct Continuous<brenvald::config::algorithm::Pso>
    : ContinuousBy<build_pso, control::PsoSettings> {};

}  // namespace brenvald::assemble::builders
