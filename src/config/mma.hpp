/*
 * Declares the settings records of two gradient-based methods and their JSON readers and writers.
 */
#pragma once
// Settings of the method of moving asymptotes ("mma") and of L-BFGS-B ("lbfgsb").
#include <cstdint>
#include <optional>
#include <vector>

#include "config/first_order.hpp"
#include "json/read.hpp"

namespace brenvald::config {

// The choice between the two variants is a field of Mma, so both share one set of settings.
enum class MmaMethod { mma, gcmma };

namespace algorithm {

// Every member is optional, so a default-constructed record sets nothing and no default values are
// stated here. Take care with the bool members: testing the optional itself asks whether it was
// given, not whether it is true, so a restoration of false still tests as present.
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
};

// As in Mma, all members may be empty, and an empty one differs from zero: restarts holding 0 is a
// given value.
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

json::Status read(const json::Cursor& c, Mma& out);
void write(json::Writer& w, const Mma& in);
json::Status read(const json::Cursor& c, Lbfgsb& out);
void write(json::Writer& w, const Lbfgsb& in);

}  // namespace algorithm

}  // namespace brenvald::config
