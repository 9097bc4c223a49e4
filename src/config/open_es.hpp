#pragma once
// Settings of OpenES ("open_es"), with its step rule.
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "json/read.hpp"

namespace brenvald::config {

namespace optimizer {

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

json::Status read(const json::Cursor& c, Optimizer& out);
void write(json::Writer& w, const Optimizer& in);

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

json::Status read(const json::Cursor& c, OpenEs& out);
void write(json::Writer& w, const OpenEs& in);

}  // namespace algorithm

}  // namespace brenvald::config
