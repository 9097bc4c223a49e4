#pragma once
// The multi-objective arms of the problem functions. No description reads as
// multi-objective settings yet, so nothing reaches them.
#include <nanobind/nanobind.h>

#include <cstdint>
#include <span>

#include "arguments.hpp"
#include "core/problem_config.hpp"

namespace binding {

nb::object multi_evaluate(const problems::MultiConfig& c, const ArrayData& genomes);
nb::object multi_constraints(const problems::MultiConfig& c, std::span<const double> genome);
void multi_info(const problems::MultiConfig& c, nb::dict& info);
nb::object multi_front(const problems::MultiConfig& c, std::uint64_t points);

}  // namespace binding
