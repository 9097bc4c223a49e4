#pragma once
// Differential evolution in a run: the builder from the settings, with the
// defaults of a run with or without `l_shade`; the settings' strategy and
// control as the library's; the control adapter and the entry for `run`.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "methods/de/algorithm.hpp"
#include "methods/de/integer.hpp"
#include "assemble/continuous_builders.hpp"
#include "assemble/control.hpp"
#include "methods/de/record.hpp"

namespace brenvald::assemble::control {

// Its strategy and its control of F and CR.
struct DeSettings {
    std::expected<Value, std::string> get(const brenvald::algorithm::de::De& de,
                                          std::string_view name) const;
    std::expected<void, std::string> set(brenvald::algorithm::de::De& de, std::string_view name,
                                         std::string_view text) const;
};

// The same on integer vectors, the trials out as whole numbers.
struct IntegerDeSettings {
    std::expected<Value, std::string> get(const brenvald::algorithm::de::IntegerDe& de,
                                          std::string_view name) const;
    std::expected<void, std::string> set(brenvald::algorithm::de::IntegerDe& de,
                                         std::string_view name, std::string_view text) const;
};

}  // namespace brenvald::assemble::control

namespace brenvald::assemble::builders {

Built<brenvald::algorithm::de::De> build_de(Real real, const brenvald::config::De& s,
                                            std::size_t objectives, Objective direction);
// On integer vectors: the genes searched as reals in whole_box, every trial
// rounded; the bounds' limit, then as above.
Built<brenvald::algorithm::de::IntegerDe> build_integer_de(brenvald::genome::integer::Integer space,
                                                           const brenvald::config::De& s,
                                                           std::size_t objectives,
                                                           Objective direction);
brenvald::algorithm::de::Strategy de_strategy(const brenvald::config::DeStrategy& s);
brenvald::algorithm::de::Control de_control(const brenvald::config::DeControl& c);

template <>
struct Continuous<brenvald::config::De> : ContinuousBy<build_de, control::DeSettings> {};

}  // namespace brenvald::assemble::builders
