#pragma once
// First-order descent in a run: its builder from the settings, with the step
// rule's defaults, and its control adapter.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "methods/first_order/algorithm.hpp"
#include "assemble/control.hpp"
#include "assemble/descent_builders.hpp"
#include "methods/first_order/record.hpp"
#include "fitness.hpp"
#include "genome/real.hpp"

namespace brenvald::assemble::control {

// Reads the step count, counters, gradient and convergence; changes the
// learning rate and the step multiplier.
struct FirstOrderSettings {
    std::expected<Value, std::string> get(const brenvald::algorithm::first_order::FirstOrder& a,
                                          std::string_view name) const;
    std::expected<void, std::string> set(brenvald::algorithm::first_order::FirstOrder& a,
                                         std::string_view name, std::string_view text) const;
};

}  // namespace brenvald::assemble::control

namespace brenvald::assemble::builders {

// `objectives` is the run's objective count, checked first; `direction`
// the one objective's.
Built<brenvald::algorithm::first_order::FirstOrder> build_first_order(
    brenvald::genome::real::Real real, const brenvald::config::algorithm::FirstOrder& s,
    std::size_t objectives, brenvald::fitness::Objective direction);

// The step rule of the settings, Adam's absent fields defaulted.
brenvald::algorithm::first_order::Step step_of(const brenvald::config::FirstOrderStep& s);

}  // namespace brenvald::assemble::builders
