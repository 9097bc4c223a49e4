/*
 * Reads and changes the settings of an algorithm by name. A get compares the name with a fixed
 * list and wraps what the algorithm's own accessor returns in a Value; a set parses the text first
 * and then hands the number to the algorithm's setter. A name off the list ends in the no_setting
 * message, and a value that does not exist yet or is not a number is answered with null, not an
 * error. The adapters keep no state of their own, so an answer holds for the algorithm as it
 * stands at that call.
 */
#include "assemble/gradient_control.hpp"

#include <cmath>

#include "assemble/gradient_builders.hpp"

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
        // The gradient is copied out in gene order, so the answer stays as it was when the
        // algorithm steps on.
        Value::Array out;
        out.reserve(a.gradient().size());
        for (double g : a.gradient()) out.push_back(Value{g});
        return Value{std::move(out)};
    }
    if (name == "gradient_norm") return Value{a.gradient_norm()};
    if (name == "gradients") return Value{std::string(a.source().name())};
    if (name == "converged") {
        // The criterion is optional: null means none has been met, and it must be tested before
        // the dereference below.
        if (!a.converged()) return Value{nullptr};
        return Value{std::string(fo::convergence_name(*a.converged()))};
    }
    return std::unexpected(no_setting(name));
}

std::expected<void, std::string> FirstOrderSettings::set(fo::FirstOrder& a, std::string_view name,
                                                         std::string_view text) const {
    // The name is judged before the text, so an unknown name is reported as such even when its
    // text would not parse. Only two names pass, which lets the choice below treat anything but
    // `multiplier` as the learning rate.
    if (name != "learning_rate" && name != "multiplier") return std::unexpected(no_setting(name));
    auto value = parse<double>(name, text);
    if (!value) return std::unexpected(std::move(value.error()));
    return reported(name == "multiplier" ? a.set_multiplier(*value) : a.set_learning_rate(*value));
}

std::expected<Value, std::string> LbfgsbSettings::get(const brenvald::algorithm::lbfgsb::Lbfgsb& a,
                                                      std::string_view name) const {
    namespace lb = brenvald::algorithm::lbfgsb;
    if (name == "memory") return Value{std::uint64_t{a.memory().capacity()}};
    if (name == "pairs") return Value{std::uint64_t{a.memory().count()}};
    if (name == "converged") {
        if (!a.criterion()) return Value{nullptr};
        return Value{std::string(lb::criterion_name(*a.criterion()))};
    }
    if (name == "gradients") return Value{std::string(a.resolved().name())};
    if (name == "iterations") return Value{std::uint64_t{a.iterations()}};
    if (name == "skipped_pairs") return Value{std::uint64_t{a.skipped_pairs()}};
    if (name == "memory_resets") return Value{std::uint64_t{a.memory_resets()}};
    if (name == "restart_count") return Value{std::uint64_t{a.restart_count()}};
    if (name == "gradient_evaluations") return Value{std::uint64_t{a.gradient_evaluations()}};
    if (name == "stencil_evaluations") return Value{std::uint64_t{a.stencil_evaluations()}};
    if (name == "projected_gradient") {
        const double p = a.current_projected_gradient();
        // NaN is the one value unequal to itself, so this answers null for it; an infinite value
        // still goes out as a number.
        if (p != p) return Value{nullptr};
        return Value{p};
    }
    return std::unexpected(no_setting(name));
}

std::expected<void, std::string> LbfgsbSettings::set(brenvald::algorithm::lbfgsb::Lbfgsb& a,
                                                     std::string_view name,
                                                     std::string_view text) const {
    if (name != "memory") return std::unexpected(no_setting(name));
    // Parsed as an unsigned 64-bit count; a text that fails to parse returns here, before the
    // algorithm is touched.
    auto value = parse<std::uint64_t>(name, text);
    if (!value) return std::unexpected(std::move(value.error()));
    auto changed = a.set_memory(*value);
    // The setter's error is worded by the builders' function, so a control and a run phrase the
    // same refusal alike.
    if (!changed) return std::unexpected(builders::lbfgsb_message(std::move(changed.error())));
    return {};
}

std::expected<Value, std::string> NelderMeadSettings::get(
    const brenvald::algorithm::nelder_mead::NelderMead& a, std::string_view name) const {
    if (name == "size") return Value{a.size()};
    // Passed on as the algorithm gives it; the other adapters answer with a criterion's name or
    // null.
    if (name == "converged") return Value{a.converged()};
    if (name == "iterations") return Value{std::uint64_t{a.iterations()}};
    if (name == "restart_count") return Value{std::uint64_t{a.restart_count()}};
    return std::unexpected(no_setting(name));
}

// Every name is refused, also those that get answers. The method is still needed, since
// ContinuationSettings forwards to `inner.set` whatever the inner adapter is.
std::expected<void, std::string> NelderMeadSettings::set(
    brenvald::algorithm::nelder_mead::NelderMead&, std::string_view name, std::string_view) const {
    return std::unexpected(no_setting(name));
}

std::expected<Value, std::string> MmaSettings::get(const brenvald::algorithm::mma::Mma& a,
                                                   std::string_view name) const {
    if (name == "converged") {
        if (!a.converged()) return Value{nullptr};
        return Value{std::string(brenvald::algorithm::mma::convergence_name(*a.converged()))};
    }
    if (name == "iterations") return Value{std::uint64_t{a.iterations()}};
    if (name == "inner_iterations") return Value{std::uint64_t{a.inner_iterations()}};
    if (name == "kkt_residual") {
        // Infinity as well as NaN becomes null here, a wider test than the one for
        // `projected_gradient`.
        if (!std::isfinite(a.kkt_residual())) return Value{nullptr};
        return Value{a.kkt_residual()};
    }
    if (name == "multipliers") {
        Value::Array out;
        out.reserve(a.multipliers().size());
        for (double m : a.multipliers()) out.push_back(Value{m});
        return Value{std::move(out)};
    }
    return std::unexpected(no_setting(name));
}

// Refuses every name without reading the text, as for Nelder-Mead.
std::expected<void, std::string> MmaSettings::set(brenvald::algorithm::mma::Mma&,
                                                  std::string_view name, std::string_view) const {
    return std::unexpected(no_setting(name));
}

}  // namespace brenvald::assemble::control
