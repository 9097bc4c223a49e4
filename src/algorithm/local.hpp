#pragma once
// The restart setting of the local methods (Nelder-Mead, first-order
// descent, L-BFGS-B): never, or so many times after convergence.
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "algorithm/tag.hpp"
#include "error.hpp"
#include "fitness.hpp"
#include "serial/codec.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::algorithm::local {

namespace restarts {
struct Never : Tag<Never> {};
struct Times {
    std::uint64_t count = 0;
    static constexpr auto saved_fields() { return serial::fields(&Times::count); }
    friend bool operator==(const Times&, const Times&) = default;
};
}  // namespace restarts

// The variant index is the saved index.
using Restarts = std::variant<restarts::Never, restarts::Times>;

// Never for an absent count.
inline Restarts restarts_of(const std::optional<std::uint64_t>& times) {
    if (!times) return restarts::Never{};
    return restarts::Times{*times};
}

// InvalidSetting "restarts" for Times(0).
inline Status check_restarts(const Restarts& r) {
    if (const auto* t = std::get_if<restarts::Times>(&r); t != nullptr && t->count == 0) {
        return fail(error::invalid_setting(
            "restarts", "times must be at least 1 (`Restarts::Never` for none)"));
    }
    return {};
}

// Whether a restart is left after `made` of them.
inline bool restart_left(const Restarts& r, std::uint64_t made) {
    const auto* t = std::get_if<restarts::Times>(&r);
    return t != nullptr && made < t->count;
}

// InvalidSetting "initial_genome" when a gradient entry at the initial or
// re-evaluated point is not finite: the method has no accepted point to fall
// back to there, and must not end as converged. (The callers pass no
// gradient for an invalid score by differences, which ends the run with no
// valid point, as it always has.)
inline Status check_start(std::string_view method, bool reevaluated,
                          std::span<const double> gradient) {
    const std::string_view which = reevaluated ? "re-evaluated" : "initial";
    for (std::size_t i = 0; i < gradient.size(); ++i) {
        if (std::isfinite(gradient[i])) continue;
        return fail(error::invalid_setting(
            "initial_genome",
            text::fill("the gradient at the {} point is {} in gene {}: {} needs a valid score "
                       "and finite derivatives there",
                       which, text::plain(gradient[i]), i, method)));
    }
    return {};
}

}  // namespace brenvald::algorithm::local
