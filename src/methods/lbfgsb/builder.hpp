#pragma once
// L-BFGS-B in a run: its builder from the settings, its messages and its
// control adapter.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "methods/lbfgsb/algorithm.hpp"
#include "assemble/control.hpp"
#include "assemble/descent_builders.hpp"
#include "methods/lbfgsb/record.hpp"
#include "error.hpp"
#include "fitness.hpp"
#include "genome/real.hpp"

namespace brenvald::assemble::control {

// Reads the memory, counters, criterion and projected gradient; changes
// the number of correction pairs kept.
struct LbfgsbSettings {
    std::expected<Value, std::string> get(const brenvald::algorithm::lbfgsb::Lbfgsb& a,
                                          std::string_view name) const;
    std::expected<void, std::string> set(brenvald::algorithm::lbfgsb::Lbfgsb& a,
                                         std::string_view name, std::string_view text) const;
};

}  // namespace brenvald::assemble::control

namespace brenvald::assemble::builders {

// `objectives` is the run's objective count, checked first; `direction`
// the one objective's.
Built<brenvald::algorithm::lbfgsb::Lbfgsb> build_lbfgsb(
    brenvald::genome::real::Real real, const brenvald::config::algorithm::Lbfgsb& s,
    std::size_t objectives, brenvald::fitness::Objective direction);

// An L-BFGS-B error as `run` and the control report it.
std::string lbfgsb_message(brenvald::Error e);

}  // namespace brenvald::assemble::builders
