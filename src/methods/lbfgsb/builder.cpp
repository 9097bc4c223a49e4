/*
 * Turns the configured L-BFGS-B settings into a built algorithm, and lets a running one be read
 * and changed by setting name. Both ways in word the algorithm's errors through lbfgsb_message, so
 * a refused memory reads the same at build time and during a run. A name that is not handled here
 * comes back as a no_setting error.
 */
#include "methods/lbfgsb/builder.hpp"

#include <utility>

#include "assemble/continuous_builders.hpp"
#include "text/fill.hpp"

namespace brenvald::assemble::builders {

namespace cfg = brenvald::config;

Built<brenvald::algorithm::lbfgsb::Lbfgsb> build_lbfgsb(brenvald::genome::real::Real real,
                                                     const cfg::algorithm::Lbfgsb& s,
                                                     std::size_t objectives,
                                                     brenvald::fitness::Objective direction) {
    namespace lb = brenvald::algorithm::lbfgsb;
    if (auto m = one_objective(objectives)) return std::unexpected(std::move(*m));
    auto gradients = gradient_source(s.gradients, s.difference_step);
    if (!gradients) return std::unexpected(std::move(gradients.error()));
    lb::LbfgsbBuilder b(std::move(real), direction);
    // The setters write into b and return it by rvalue reference, so b itself carries the settings
    // into the last line although it went through std::move. Options left unset take the same
    // constants the builder starts from.
    std::move(b)
        .gradients(std::move(*gradients))
        .memory(s.memory.value_or(lb::MEMORY))
        .gradient_tolerance(s.gradient_tolerance.value_or(lb::GRADIENT_TOLERANCE))
        .function_tolerance(s.function_tolerance.value_or(lb::FUNCTION_TOLERANCE))
        .max_line_search(s.max_line_search.value_or(lb::MAX_LINE_SEARCH))
        .keep_pairs(s.keep_pairs.value_or(false))
        .restarts(brenvald::algorithm::local::restarts_of(s.restarts));
    return finished<brenvald::algorithm::lbfgsb::Lbfgsb>(s, b, lbfgsb_message);
}

std::string lbfgsb_message(brenvald::Error e) {
    // Its own key, not differential evolution's memory of the same name.
    if (const auto* s = e.get_if<brenvald::error::InvalidSetting>(); s && s->setting == "memory") {
        return brenvald::text::fill("invalid setting `memory`: {}", s->reason);
    }
    return local_message(std::move(e));
}

}  // namespace brenvald::assemble::builders

namespace brenvald::assemble::control {

std::expected<Value, std::string> LbfgsbSettings::get(const brenvald::algorithm::lbfgsb::Lbfgsb& a,
                                                      std::string_view name) const {
    namespace lb = brenvald::algorithm::lbfgsb;
    // Capacity and fill are two names: with room for 10 pairs and three stored, memory reads 10
    // and pairs reads 3.
    if (name == "memory") return Value{std::uint64_t{a.memory().capacity()}};
    if (name == "pairs") return Value{std::uint64_t{a.memory().count()}};
    if (name == "converged") {
        // Null until a stopping criterion has been recorded.
        if (!a.criterion()) return Value{nullptr};
        return Value{std::string(lb::criterion_name(*a.criterion()))};
    }
    // Reports the resolved source, not the configured one, so an automatic choice shows what it
    // became.
    if (name == "gradients") return Value{std::string(a.resolved().name())};
    if (name == "iterations") return Value{std::uint64_t{a.iterations()}};
    if (name == "skipped_pairs") return Value{std::uint64_t{a.skipped_pairs()}};
    if (name == "memory_resets") return Value{std::uint64_t{a.memory_resets()}};
    if (name == "restart_count") return Value{std::uint64_t{a.restart_count()}};
    if (name == "gradient_evaluations") return Value{std::uint64_t{a.gradient_evaluations()}};
    if (name == "stencil_evaluations") return Value{std::uint64_t{a.stencil_evaluations()}};
    if (name == "projected_gradient") {
        const double p = a.current_projected_gradient();
        // Only NaN differs from itself. It stands for a current point not yet evaluated, or a term
        // that is NaN, and is reported as null.
        if (p != p) return Value{nullptr};
        return Value{p};
    }
    return std::unexpected(no_setting(name));
}

std::expected<void, std::string> LbfgsbSettings::set(brenvald::algorithm::lbfgsb::Lbfgsb& a,
                                                     std::string_view name,
                                                     std::string_view text) const {
    if (name != "memory") return std::unexpected(no_setting(name));
    auto value = parse<std::uint64_t>(name, text);
    if (!value) return std::unexpected(std::move(value.error()));
    // A smaller capacity drops the oldest pairs. A refused one comes back as text through the same
    // wording as at build time.
    auto changed = a.set_memory(*value);
    if (!changed) return std::unexpected(builders::lbfgsb_message(std::move(changed.error())));
    return {};
}

}  // namespace brenvald::assemble::control
