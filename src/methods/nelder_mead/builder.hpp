#pragma once
// Nelder-Mead in a run: its builder from the settings, its control adapter
// (read-only) and its entry for `run`.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "methods/nelder_mead/algorithm.hpp"
#include "assemble/continuous_builders.hpp"
#include "assemble/control.hpp"
#include "assemble/descent_builders.hpp"
#include "methods/nelder_mead/record.hpp"
#include "fitness.hpp"
#include "genome/real.hpp"

namespace brenvald::assemble::control {

// Read-only: the simplex size, convergence and counters.
struct NelderMeadSettings {
    std::expected<Value, std::string> get(const brenvald::algorithm::nelder_mead::NelderMead& a,
                                          std::string_view name) const;
    std::expected<void, std::string> set(brenvald::algorithm::nelder_mead::NelderMead& a,
                                         std::string_view name, std::string_view text) const;
};

}  // namespace brenvald::assemble::control

namespace brenvald::assemble::builders {

// `objectives` is the run's objective count, checked first; `direction`
// the one objective's.
Built<brenvald::algorithm::nelder_mead::NelderMead> build_nelder_mead(
    brenvald::genome::real::Real real, const brenvald::config::algorithm::NelderMead& s,
    std::size_t objectives, brenvald::fitness::Objective direction);

template <>
struct Continuous<brenvald::config::algorithm::NelderMead>
    : ContinuousBy<build_nelder_mead, control::NelderMeadSettings> {};

}  // namespace brenvald::assemble::builders
