/*
 * Turns parsed first-order settings into an algorithm object, and lets a run read or change that
 * object by setting name. Building stops at the first error: the objective count is checked, then
 * the gradient source, and after that the builder is filled and finished. The control adapter
 * holds no state of its own; it reads through the algorithm's accessors and writes through its two
 * setters.
 */
#include "methods/first_order/builder.hpp"

#include <utility>
#include <variant>

#include "assemble/continuous_builders.hpp"
#include "overloaded.hpp"

namespace brenvald::assemble::builders {

namespace cfg = brenvald::config;
namespace fo = brenvald::algorithm::first_order;

Built<fo::FirstOrder> build_first_order(brenvald::genome::real::Real real,
                                       const cfg::algorithm::FirstOrder& s, std::size_t objectives,
                                       brenvald::fitness::Objective direction) {
    // A value in `m` is the error, so an engaged result means refusal.
    if (auto m = one_objective(objectives)) return std::unexpected(std::move(*m));
    auto gradients = gradient_source(s.gradients, s.difference_step);
    if (!gradients) return std::unexpected(std::move(gradients.error()));
    fo::FirstOrderBuilder b(std::move(real), direction, step_of(s.step));
    // The chain configures b in place: std::move is just a cast and the chain's result is dropped,
    // so `finished` gets the configured builder. value_or fills an absent tolerance, while an
    // explicit 0 is passed on.
    std::move(b)
        .gradients(std::move(*gradients))
        .gradient_tolerance(s.gradient_tolerance.value_or(fo::GRADIENT_TOLERANCE))
        .step_tolerance(s.step_tolerance.value_or(fo::STEP_TOLERANCE))
        .restarts(brenvald::algorithm::local::restarts_of(s.restarts));
    return finished<fo::FirstOrder>(s, b);
}

fo::Step step_of(const cfg::FirstOrderStep& s) {
    namespace in = cfg::first_order_step;
    // There is no catch-all lambda, so a new step variant fails to compile until it is handled
    // here. The cast hands std::visit the plain std::variant base.
    return std::visit(
        brenvald::overloaded{
            [](const in::Gradient& g) { return fo::Step(fo::step::Gradient{g.learning_rate}); },
            [](const in::Momentum& m) {
                return fo::Step(fo::step::Momentum{m.learning_rate, m.momentum});
            },
            [](const in::Nesterov& m) {
                return fo::Step(fo::step::Nesterov{m.learning_rate, m.momentum});
            },
            [](const in::Adam& a) {
                return fo::Step(fo::step::Adam{a.learning_rate.value_or(fo::step::LEARNING_RATE),
                                               a.beta1.value_or(fo::step::BETA1),
                                               a.beta2.value_or(fo::step::BETA2),
                                               a.epsilon.value_or(fo::step::EPSILON)});
            },
            [](const in::Adamw& a) {
                // weight_decay is a plain double in the settings, so unlike its neighbours it is
                // passed on with no default.
                return fo::Step(fo::step::Adamw{a.learning_rate.value_or(fo::step::LEARNING_RATE),
                                                a.beta1.value_or(fo::step::BETA1),
                                                a.beta2.value_or(fo::step::BETA2),
                                                a.epsilon.value_or(fo::step::EPSILON),
                                                a.weight_decay});
            }},
        static_cast<const cfg::FirstOrderStep::variant&>(s));
}

}  // namespace brenvald::assemble::builders

namespace brenvald::assemble::control {

namespace fo = brenvald::algorithm::first_order;

std::expected<Value, std::string> FirstOrderSettings::get(const fo::FirstOrder& a,
                                                          std::string_view name) const {
    if (name == "learning_rate") return Value{a.step().learning_rate()};
    if (name == "multiplier") return Value{a.multiplier()};
    if (name == "steps") return Value{std::uint64_t{a.memory().step_count}};
    if (name == "iterations") return Value{std::uint64_t{a.iterations()}};
    if (name == "restart_count") return Value{std::uint64_t{a.restart_count()}};
    if (name == "gradient") {
        Value::Array out;
        out.reserve(a.gradient().size());
        for (double g : a.gradient()) out.push_back(Value{g});
        return Value{std::move(out)};
    }
    if (name == "gradient_norm") return Value{a.gradient_norm()};
    if (name == "gradients") return Value{std::string(a.source().name())};
    if (name == "converged") {
        // Null stands for a run that has not converged; testing first keeps the empty optional
        // from being dereferenced.
        if (!a.converged()) return Value{nullptr};
        return Value{std::string(fo::convergence_name(*a.converged()))};
    }
    return std::unexpected(no_setting(name));
}

std::expected<void, std::string> FirstOrderSettings::set(fo::FirstOrder& a, std::string_view name,
                                                         std::string_view text) const {
    // Checked before parsing, so a name that `get` can read but nobody may set, such as "steps",
    // gives the no-setting error even when the text is not a number.
    if (name != "learning_rate" && name != "multiplier") return std::unexpected(no_setting(name));
    auto value = parse<double>(name, text);
    if (!value) return std::unexpected(std::move(value.error()));
    // Anything but "multiplier" is taken as the learning rate, which holds because of the name
    // check above; a third settable name needs both lines changed.
    return reported(name == "multiplier" ? a.set_multiplier(*value) : a.set_learning_rate(*value));
}

}  // namespace brenvald::assemble::control
