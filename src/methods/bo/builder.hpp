#pragma once
// The run entry's builder of Bayesian optimisation: fills the library
// builder from the "bo" record, with the defaults of absent settings.
#include <atomic>
#include <cstddef>
#include <expected>
#include <string>

#include "methods/bo/algorithm.hpp"
#include "methods/bo/record.hpp"

namespace brenvald::assemble::builders {

// `objectives` is the run's objective count; anything but 1 is refused
// before a setting is looked at. `direction` is the one objective's. A raised
// `cancel` ends the initial design's construction with an error.
std::expected<brenvald::algorithm::bo::RealBo, std::string> build_bo(
    brenvald::genome::real::Real real, const brenvald::config::Bo& s, std::size_t objectives,
    brenvald::fitness::Objective direction, const std::atomic<bool>* cancel = nullptr);

std::expected<brenvald::algorithm::bo::IntegerBo, std::string> build_bo(
    brenvald::genome::integer::Integer space, const brenvald::config::Bo& s, std::size_t objectives,
    brenvald::fitness::Objective direction, const std::atomic<bool>* cancel = nullptr);

// The library's forms of the settings records.
brenvald::algorithm::bo::Acquisition acquisition_of(const brenvald::config::Acquisition& a);
brenvald::algorithm::bo::Fantasy fantasy_of(brenvald::config::BoFantasy f);

}  // namespace brenvald::assemble::builders
