/*
 * Describes the settings of a first-order method: a record that holds one step rule, chosen by its
 * tag, beside optional fields for the gradients, the tolerances and the start. Each rule has a
 * struct and a table, and the union's list of tags says which of them an object is read as. Tables
 * are found through json::Tag in the namespace of their type, so those of the rules stand inside
 * first_order_step and that of the union outside it.
 */
#pragma once
// First-order method settings ("first_order"): the step rule and the source
// of the gradient, which L-BFGS-B reads too.
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "json/read.hpp"

namespace brenvald::config {

enum class GradientSource { automatic, supplied, forward, central };
// The enumerator is called automatic because auto is a keyword of C++; in the text it is "auto".
// Names match by position, so the two lists keep one order.
constexpr auto describe(json::Tag<GradientSource>) {
    return json::names<GradientSource>("auto", "supplied", "forward", "central");
}

json::Status read(const json::Cursor& c, GradientSource& out);

namespace first_order_step {

struct Gradient {
    double learning_rate = 0;
};
struct Momentum {
    double learning_rate = 0;
    double momentum = 0;
};
// Has the same members as Momentum, so the keys can't tell the two apart and the tag must.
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
    // Not optional, unlike the other four: it starts at zero, and the struct can't tell a zero
    // that was given from one that was never set.
    double weight_decay = 0;
};

// The first argument is the text that names the record in messages.
constexpr auto describe(json::Tag<Gradient>) {
    return json::record("struct variant FirstOrderStep::Gradient",
                        json::field<&Gradient::learning_rate>("learning_rate"));
}
constexpr auto describe(json::Tag<Momentum>) {
    return json::record("struct variant FirstOrderStep::Momentum",
                        json::field<&Momentum::learning_rate>("learning_rate"),
                        json::field<&Momentum::momentum>("momentum"));
}
constexpr auto describe(json::Tag<Nesterov>) {
    return json::record("struct variant FirstOrderStep::Nesterov",
                        json::field<&Nesterov::learning_rate>("learning_rate"),
                        json::field<&Nesterov::momentum>("momentum"));
}
constexpr auto describe(json::Tag<Adam>) {
    return json::record("struct variant FirstOrderStep::Adam",
                        json::field<&Adam::learning_rate>("learning_rate"),
                        json::field<&Adam::beta1>("beta1"), json::field<&Adam::beta2>("beta2"),
                        json::field<&Adam::epsilon>("epsilon"));
}
constexpr auto describe(json::Tag<Adamw>) {
    return json::record(
        "struct variant FirstOrderStep::Adamw", json::field<&Adamw::learning_rate>("learning_rate"),
        json::field<&Adamw::beta1>("beta1"), json::field<&Adamw::beta2>("beta2"),
        json::field<&Adamw::epsilon>("epsilon"), json::field<&Adamw::weight_decay>("weight_decay"));
}

}  // namespace first_order_step

// The library's step rule has the same five variants in the same order.
struct FirstOrderStep
    : std::variant<first_order_step::Gradient, first_order_step::Momentum,
                   first_order_step::Nesterov, first_order_step::Adam, first_order_step::Adamw> {
    using variant::variant;
};
// Tags match the alternatives by position: {"type": "nesterov", "learning_rate": 0.1, "momentum":
// 0.9} gives index 2, a Nesterov with these two values. Two tags swapped would read one rule as
// another, and for momentum and nesterov, whose keys are the same, no error would show it.
constexpr auto describe(json::Tag<FirstOrderStep>) {
    return json::tagged<FirstOrderStep>("FirstOrderStep", "gradient", "momentum", "nesterov",
                                        "adam", "adamw");
}

json::Status read(const json::Cursor& c, FirstOrderStep& out);

namespace algorithm {

struct FirstOrder {
    // Starts as the first alternative, a Gradient with a learning rate of 0, until a rule is read
    // into it.
    FirstOrderStep step;
    // Empty when no value was given, which is a different state from automatic.
    std::optional<GradientSource> gradients;
    std::optional<double> difference_step;
    std::optional<double> gradient_tolerance;
    std::optional<double> step_tolerance;
    std::optional<std::uint64_t> restarts;
    // An empty list and no list are two different values here.
    std::optional<std::vector<double>> initial_genome;
    std::optional<std::uint64_t> seed;
};
constexpr auto describe(json::Tag<FirstOrder>) {
    return json::record("struct variant Algorithm::FirstOrder",
                        json::field<&FirstOrder::step>("step"),
                        json::field<&FirstOrder::gradients>("gradients"),
                        json::field<&FirstOrder::difference_step>("difference_step"),
                        json::field<&FirstOrder::gradient_tolerance>("gradient_tolerance"),
                        json::field<&FirstOrder::step_tolerance>("step_tolerance"),
                        json::field<&FirstOrder::restarts>("restarts"),
                        json::field<&FirstOrder::initial_genome>("initial_genome"),
                        json::field<&FirstOrder::seed>("seed"));
}

json::Status read(const json::Cursor& c, FirstOrder& out);

}  // namespace algorithm

}  // namespace brenvald::config
