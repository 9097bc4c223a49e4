#pragma once
// OpenAI-style evolution strategies in a run: the builder from the settings,
// the control adapter and the entry for `run`.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "methods/open_es/algorithm.hpp"
#include "assemble/continuous_builders.hpp"
#include "assemble/control.hpp"
#include "methods/open_es/record.hpp"

namespace brenvald::assemble::control {

// The optimizer's learning rate and the perturbation scale.
struct OpenEsSettings {
    std::expected<Value, std::string> get(const brenvald::algorithm::open_es::OpenEs& es,
                                          std::string_view name) const;
    std::expected<void, std::string> set(brenvald::algorithm::open_es::OpenEs& es,
                                         std::string_view name, std::string_view text) const;
};

}  // namespace brenvald::assemble::control

namespace brenvald::assemble::builders {

Built<brenvald::algorithm::open_es::OpenEs> build_open_es(
    Real real, const brenvald::config::algorithm::OpenEs& s, std::size_t objectives,
    Objective direction);

template <>
struct Continuous<brenvald::config::algorithm::OpenEs>
    : ContinuousBy<build_open_es, control::OpenEsSettings> {};

}  // namespace brenvald::assemble::builders
