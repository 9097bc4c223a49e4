#pragma once
// Settings of OpenES ("open_es"), with its step rule.
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "config/io.hpp"
#include "json/read.hpp"

namespace brenvald::config {

namespace optimizer {

// Described by the union's table (alternatives_of) in the source file.
using config::describe;

struct Adam {
    double learning_rate = 0;
    double beta1 = 0;
    double beta2 = 0;
};

struct Sgd {
    double learning_rate = 0;
    double momentum = 0;
};

}  // namespace optimizer

// The rule that turns OpenES's estimated gradient into a step of the mean.
struct Optimizer : std::variant<optimizer::Adam, optimizer::Sgd> {
    using variant::variant;
};

BRENVALD_SETTINGS_IO(Optimizer);

namespace algorithm {

struct OpenEs {
    std::uint64_t population_size = 0;
    std::optional<double> sigma;
    std::optional<Optimizer> optimizer;
    std::optional<double> weight_decay;
    std::optional<bool> evaluate_mean;
    std::optional<std::vector<double>> initial_mean;
    std::optional<bool> parallel_breeding;
    std::optional<std::uint64_t> seed;
};

BRENVALD_SETTINGS_IO(OpenEs);

}  // namespace algorithm

}  // namespace brenvald::config
