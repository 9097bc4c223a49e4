#pragma once
// Every Python answer of a fitness callable, checked and converted: a number,
// None or (score, violation); batch answers; answers with gradients,
// constraint values and Jacobians written into the algorithm's slots; and
// answers with M objectives. A converter reads its borrowed argument and
// gives a value or the Python exception that explains why it can't; nothing
// is raised and no exception is left pending. Needs the thread attached.
#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/extras.hpp"
#include "engine/value.hpp"
#include "multi/fitness_function.hpp"
#include "native/violation.hpp"

namespace binding::fitness {

// The binding's fitness builds on the library's.
using namespace brenvald::assemble::fitness;

namespace nb = nanobind;
using brenvald::engine::Value;
using brenvald::engine::extras::Extras;
using brenvald::multi::engine::MultiValue;
using Slot = std::optional<std::span<double>>;

template <class T>
using Converted = std::expected<T, nb::object>;
using Done = std::expected<void, nb::object>;

// The one-argument converters that per-genome calls apply.
template <class V>
using Converter = Converted<V> (*)(nb::handle result);

// Loads NumPy's C API for the array readers; call once at import.
void prepare_arrays();

// The name of the object's type ("str", "ndarray"); "?" when unreadable.
std::string type_name(nb::handle object);
// "(float, str)": the type names of a tuple's items.
std::string item_types(nb::handle tuple);

// A number, None (invalid) or a tuple (score, violation).
Converted<Value> value(nb::handle result);

// Batch answers for n genomes: (scores, violations or None), and with the
// combined gradient (scores, gradients).
Converted<std::vector<Value>> values(nb::handle result, std::size_t n);
Converted<std::vector<Value>> values_with_gradients(nb::handle result, std::size_t n,
                                                    Slot gradients);
// An n x d gradients matrix into the batch slot (d = slot length / n).
Done gradient_rows(nb::handle array, std::span<double> gradients, std::size_t n);

// One genome: (value, gradient); a gradient vector; (value, constraint
// values); (value, gradient, constraint values, jacobian).
Converted<Value> value_with_gradient(nb::handle result, Slot gradient);
Done gradient_into(nb::handle array, std::span<double> gradient);
Converted<Value> with_values(nb::handle result, std::optional<std::uint64_t> expected,
                             Slot constraint_values);
Converted<Value> with_constraints(nb::handle result, std::optional<std::uint64_t> expected,
                                  const Extras* extras);

// A batch answer (scores, constraint values) for n genomes of m
// constraints, the values an n x m matrix (into the slot when given), each
// genome's violation folded from its row.
Converted<std::vector<Value>> values_with_constraint_rows(nb::handle result, std::size_t n,
                                                          std::uint64_t m, Slot constraint_values);

// The same shapes without slots or expected counts, for calls that ask for
// no extras.
Converted<Value> value_without_values(nb::handle result);
Converted<Value> value_without_gradient(nb::handle result);
Converted<Value> value_without_derivatives(nb::handle result);

// M objectives: a sequence of M numbers.
Converted<std::array<double, 6>> objectives(nb::handle sequence, std::size_t m);
// A sequence of M numbers, None, or (scores, violation).
Converted<MultiValue> multi_value(nb::handle result, std::size_t m);
// (n x M scores, violations or None).
Converted<std::vector<MultiValue>> multi_values(nb::handle result, std::size_t n, std::size_t m);
// multi_value as a one-argument converter, for M = 2 to 6.
Converter<MultiValue> multi_converter(std::size_t m);

}  // namespace binding::fitness
