#pragma once
// The multi-objective arms of the problem functions, and multi_problem_names.
#include <nanobind/nanobind.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "core/problem_config.hpp"

namespace binding {

// Raises ValueError with `message` (decoded leniently: keys of a description
// may hold any text).
[[noreturn]] void value_error(const std::string& message);
// A new float64 array of shape (rows, columns) that owns `values`.
nb::object owned_matrix(std::vector<double> values, std::size_t rows, std::size_t columns);

nb::object multi_evaluate(const problems::MultiConfig& c, const ArrayData& genomes);
nb::object multi_constraints(const problems::MultiConfig& c, std::span<const double> genome);
void multi_info(const problems::MultiConfig& c, nb::dict& info);
nb::object multi_front(const problems::MultiConfig& c, std::uint64_t points);

// The CPython entry of multi_problem_names(objectives).
PyObject* multi_problem_names_entry(PyObject*, PyObject* args, PyObject* kwargs);

}  // namespace binding
