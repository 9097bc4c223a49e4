#pragma once
// The run entry's builders of Nelder-Mead and the gradient methods: each
// fills the library builder from its settings record with the defaults of
// absent settings and returns the built algorithm, or the message the
// caller raises as ValueError with the settings named as Python spells them.
#include <cstddef>
#include <expected>
#include <string>

#include "algorithm/first_order.hpp"
#include "algorithm/lbfgsb.hpp"
#include "algorithm/mma.hpp"
#include "algorithm/nelder_mead.hpp"
#include "assemble/continuous_builders.hpp"
#include "assemble/gradient_control.hpp"
#include "config/first_order.hpp"
#include "config/lbfgsb.hpp"
#include "config/mma.hpp"
#include "config/nelder_mead.hpp"
#include "fitness.hpp"
#include "genome/real.hpp"

namespace brenvald::assemble::builders {

template <class T>
using Made = std::expected<T, std::string>;

// `objectives` is the run's objective count, checked first; `direction`
// the one objective's.
Made<brenvald::algorithm::nelder_mead::NelderMead> build_nelder_mead(
    brenvald::genome::real::Real real, const brenvald::config::algorithm::NelderMead& s,
    std::size_t objectives, brenvald::fitness::Objective direction);

template <>
struct Continuous<brenvald::config::algorithm::NelderMead>
    : ContinuousBy<build_nelder_mead, control::NelderMeadSettings> {};

Made<brenvald::algorithm::first_order::FirstOrder> build_first_order(
    brenvald::genome::real::Real real, const brenvald::config::algorithm::FirstOrder& s,
    std::size_t objectives, brenvald::fitness::Objective direction);

Made<brenvald::algorithm::lbfgsb::Lbfgsb> build_lbfgsb(
    brenvald::genome::real::Real real, const brenvald::config::algorithm::Lbfgsb& s,
    std::size_t objectives, brenvald::fitness::Objective direction);

// An L-BFGS-B error as `run` and the control report it.
std::string lbfgsb_message(brenvald::Error e);

Made<brenvald::algorithm::mma::Mma> build_mma(brenvald::genome::real::Real real,
                                             const brenvald::config::algorithm::Mma& s,
                                             std::size_t objectives,
                                             brenvald::fitness::Objective direction);

// The step rule of the settings, Adam's absent fields defaulted.
brenvald::algorithm::first_order::Step step_of(const brenvald::config::FirstOrderStep& s);

// The gradient source of `gradients` and `difference_step`; the message
// when a difference step comes without finite differences.
Made<brenvald::gradient::Gradients> gradient_source(
    const std::optional<brenvald::config::GradientSource>& gradients,
    const std::optional<double>& difference_step);

}  // namespace brenvald::assemble::builders
