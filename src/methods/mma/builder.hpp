#pragma once
// The method of moving asymptotes in a run: its builder from the settings
// and its control adapter (read-only).
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "methods/mma/algorithm.hpp"
#include "assemble/control.hpp"
#include "assemble/descent_builders.hpp"
#include "methods/mma/record.hpp"
#include "fitness.hpp"
#include "genome/real.hpp"

namespace brenvald::assemble::control {

// Read-only: convergence, counters, the KKT residual and the multipliers.
struct MmaSettings {
    std::expected<Value, std::string> get(const brenvald::algorithm::mma::Mma& a,
                                          std::string_view name) const;
    std::expected<void, std::string> set(brenvald::algorithm::mma::Mma& a, std::string_view name,
                                         std::string_view text) const;
};

}  // namespace brenvald::assemble::control

namespace brenvald::assemble::builders {

// `objectives` is the run's objective count, checked first; `direction`
// the one objective's.
Built<brenvald::algorithm::mma::Mma> build_mma(brenvald::genome::real::Real real,
                                             const brenvald::config::algorithm::Mma& s,
                                             std::size_t objectives,
                                             brenvald::fitness::Objective direction);

}  // namespace brenvald::assemble::builders
