#pragma once
// Settings of L-BFGS-B ("lbfgsb").
#include <cstdint>
#include <optional>
#include <vector>

#include "methods/first_order/record.hpp"
#include "config/io.hpp"
#include "json/read.hpp"

namespace brenvald::config::algorithm {

struct Lbfgsb {
    std::optional<std::uint64_t> memory;
    std::optional<GradientSource> gradients;
    std::optional<double> difference_step;
    std::optional<double> gradient_tolerance;
    std::optional<double> function_tolerance;
    std::optional<std::uint64_t> max_line_search;
    std::optional<std::uint64_t> restarts;
    std::optional<bool> keep_pairs;
    std::optional<std::vector<double>> initial_genome;
    std::optional<std::uint64_t> seed;
};

BRENVALD_SETTINGS_IO(Lbfgsb);

}  // namespace brenvald::config::algorithm
