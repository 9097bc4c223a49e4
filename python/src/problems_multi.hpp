#pragma once
// The multi-objective arms of the problem functions, multi_problem_names, and
// the helpers both kinds of problem functions use.
#include <nanobind/nanobind.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "arguments.hpp"
#include "assemble/problem/config.hpp"
#include "errors.hpp"
#include "native/gene_rows.hpp"

namespace binding {

// A new float64 array of shape (rows, columns) that owns `values`.
nb::object owned_matrix(std::vector<double> values, std::size_t rows, std::size_t columns);
// The same in int64.
nb::object owned_int64_matrix(std::vector<std::int64_t> values, std::size_t rows,
                              std::size_t columns);
// The view of a float64 matrix argument the row readers take.
brenvald::assemble::problems::MatrixView view_of(const ArrayData& m);
// A str, or None where there is no text.
nb::object text_or_none(std::optional<std::string_view> s);

// The checked value, or ValueError with the check's message.
template <class T>
T checked(brenvald::assemble::problems::Checked<T> r) {
    if (!r) value_error(r.error());
    if constexpr (!std::is_void_v<T>) return std::move(*r);
}

nb::object multi_evaluate(const brenvald::assemble::problems::MultiConfig& c,
                          const ArrayData& genomes);
nb::object multi_constraints(const brenvald::assemble::problems::MultiConfig& c,
                             std::span<const double> genome);
void multi_info(const brenvald::assemble::problems::MultiConfig& c, nb::dict& info);
nb::object multi_front(const brenvald::assemble::problems::MultiConfig& c, std::uint64_t points);

// The CPython entry of multi_problem_names(objectives).
PyObject* multi_problem_names_entry(PyObject*, PyObject* args, PyObject* kwargs);

}  // namespace binding
