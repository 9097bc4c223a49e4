#pragma once
// NEAT in a run: built from the "neat" settings and the network genome's
// counts, and its control adapter.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "assemble/continuous_builders.hpp"
#include "assemble/control.hpp"
#include "config/genome.hpp"
#include "methods/neat/record.hpp"
#include "methods/neat/algorithm.hpp"

namespace brenvald::assemble::builders {

// The single-objective check first, then the builder's.
Built<brenvald::neat::Neat> build_neat(const brenvald::config::genome::Network& genome,
                                       const brenvald::config::Neat& s, std::size_t objectives,
                                       Objective direction);

}  // namespace brenvald::assemble::builders

namespace brenvald::assemble::control {

// NEAT, read only: its species, its innovation counter and its seed.
struct NeatSettings {
    std::expected<Value, std::string> get(const brenvald::neat::Neat& neat,
                                          std::string_view name) const;
    std::expected<void, std::string> set(brenvald::neat::Neat& neat, std::string_view name,
                                         std::string_view text) const;
};

}  // namespace brenvald::assemble::control
