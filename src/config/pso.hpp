#pragma once
// Settings of particle swarm optimisation ("pso") and of OpenES ("open_es"),
// with OpenES's step rule.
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

constexpr auto describe(json::Tag<Adam>) {
    return json::record("struct variant Optimizer::Adam",
                        json::field<&Adam::learning_rate>("learning_rate"),
                        json::field<&Adam::beta1>("beta1"), json::field<&Adam::beta2>("beta2"));
}
constexpr auto describe(json::Tag<Sgd>) {
    return json::record("struct variant Optimizer::Sgd",
                        json::field<&Sgd::learning_rate>("learning_rate"),
                        json::field<&Sgd::momentum>("momentum"));
}

}  // namespace optimizer

// The rule that turns OpenES's estimated gradient into a step of the mean.
struct Optimizer : std::variant<optimizer::Adam, optimizer::Sgd> {
    using variant::variant;
};
constexpr auto describe(json::Tag<Optimizer>) {
    return json::tagged<Optimizer>("Optimizer", "adam", "sgd");
}

json::Status read(const json::Cursor& c, Optimizer& out);

namespace algorithm {

// No key is required. Inertia, accelerations and maximum velocity are the
// builder's, not settings of this record.
struct Pso {
    std::optional<std::uint64_t> population_size;
    std::optional<std::uint64_t> seed;
    std::optional<std::uint64_t> ring;
};
constexpr auto describe(json::Tag<Pso>) {
    return json::record("struct variant Algorithm::Pso",
                        json::field<&Pso::population_size, json::Usize>("population_size"),
                        json::field<&Pso::seed>("seed"),
                        json::field<&Pso::ring, json::Usize>("ring"));
}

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
constexpr auto describe(json::Tag<OpenEs>) {
    return json::record("struct variant Algorithm::OpenEs",
                        json::field<&OpenEs::population_size, json::Usize>("population_size"),
                        json::field<&OpenEs::sigma>("sigma"),
                        json::field<&OpenEs::optimizer>("optimizer"),
                        json::field<&OpenEs::weight_decay>("weight_decay"),
                        json::field<&OpenEs::evaluate_mean>("evaluate_mean"),
                        json::field<&OpenEs::initial_mean>("initial_mean"),
                        json::field<&OpenEs::parallel_breeding>("parallel_breeding"),
                        json::field<&OpenEs::seed>("seed"));
}

json::Status read(const json::Cursor& c, Pso& out);
json::Status read(const json::Cursor& c, OpenEs& out);

}  // namespace algorithm

}  // namespace brenvald::config
