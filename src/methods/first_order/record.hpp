#pragma once
// First-order method settings ("first_order"): the step rule and the source
// of the gradient, which L-BFGS-B reads too.
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "config/io.hpp"
#include "json/read.hpp"

namespace brenvald::config {

enum class GradientSource { automatic, supplied, forward, central };

BRENVALD_SETTINGS_IO(GradientSource);

namespace first_order_step {

// Described by the union's table (alternatives_of) in the source file.
using config::describe;

struct Gradient {
    double learning_rate = 0;
};
struct Momentum {
    double learning_rate = 0;
    double momentum = 0;
};
struct Nesterov {
    double learning_rate = 0;
    double momentum = 0;
};
// Every parameter may be left to the builder.
struct Adam {
    std::optional<double> learning_rate;
    std::optional<double> beta1;
    std::optional<double> beta2;
    std::optional<double> epsilon;
};
struct Adamw {
    std::optional<double> learning_rate;
    std::optional<double> beta1;
    std::optional<double> beta2;
    std::optional<double> epsilon;
    double weight_decay = 0;
};

}  // namespace first_order_step

// The library's step rule has the same five variants in the same order.
struct FirstOrderStep
    : std::variant<first_order_step::Gradient, first_order_step::Momentum,
                   first_order_step::Nesterov, first_order_step::Adam, first_order_step::Adamw> {
    using variant::variant;
};

BRENVALD_SETTINGS_IO(FirstOrderStep);

namespace algorithm {

// clang-format off
#define BRENVALD_FIRST_ORDER_FIELDS(field, passed)            \
    field(FirstOrderStep, step)                               \
    field(std::optional<GradientSource>, gradients)           \
    field(std::optional<double>, difference_step)             \
    field(std::optional<double>, gradient_tolerance)          \
    field(std::optional<double>, step_tolerance)              \
    field(std::optional<std::uint64_t>, restarts)             \
    field(std::optional<std::vector<double>>, initial_genome) \
    passed(std::optional<std::uint64_t>, seed)
// clang-format on

struct FirstOrder {
    BRENVALD_RECORD_MEMBERS(BRENVALD_FIRST_ORDER_FIELDS)
};
BRENVALD_PASSED_SETTINGS(FirstOrder, BRENVALD_FIRST_ORDER_FIELDS);

BRENVALD_SETTINGS_IO(FirstOrder);

}  // namespace algorithm

}  // namespace brenvald::config
