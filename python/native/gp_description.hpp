#pragma once
// The JSON description of a Gaussian-process model that the Python class
// takes: its gene box, kernel, noise, fit starts and seed, and optionally the
// hyperparameters to build it with instead of fitting.
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "methods/bo/record.hpp"
#include "json/value.hpp"
#include "model/gp.hpp"

namespace brenvald::assemble::model {

struct GivenHyperparameters {
    double mean = 0.0;
    std::vector<double> length_scales;
    double signal_variance = 0.0;
    double noise_variance = 0.0;
};

struct Description {
    std::vector<std::pair<double, double>> bounds;
    brenvald::config::KernelName kernel = brenvald::config::KernelName::matern52;
    brenvald::config::NoiseConfig noise;
    std::uint64_t starts = 0;
    std::uint64_t seed = 0;
    std::optional<GivenHyperparameters> hyperparameters;
};

// The description, or the JSON reader's error (its text ends with the position).
std::expected<Description, brenvald::json::ReadError> parse_description(std::string_view text);

// The model's builder for a read description: everything but the bounds,
// which the caller turns into a representation first.
brenvald::model::gp::GaussianProcessBuilder builder_of(const Description& d);

}  // namespace brenvald::assemble::model
