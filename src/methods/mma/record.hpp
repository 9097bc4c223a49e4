#pragma once
// Settings of the method of moving asymptotes ("mma").
#include <cstdint>
#include <optional>
#include <vector>

#include "config/io.hpp"
#include "json/read.hpp"

namespace brenvald::config {

enum class MmaMethod { mma, gcmma };

namespace algorithm {

struct Mma {
    std::optional<MmaMethod> method;
    std::optional<double> asymptote_initial;
    std::optional<double> asymptote_decrease;
    std::optional<double> asymptote_increase;
    std::optional<double> move_limit;
    std::optional<double> constraint_cost;
    std::optional<double> kkt_tolerance;
    std::optional<double> step_tolerance;
    std::optional<bool> restoration;
    std::optional<bool> parallel_sums;
    std::optional<std::vector<double>> initial_genome;
    std::optional<std::uint64_t> seed;
    std::optional<std::vector<std::uint64_t>> relaxed_constraints;
};

BRENVALD_SETTINGS_IO(Mma);

}  // namespace algorithm

}  // namespace brenvald::config
