/*
 * Translates the breeding scheme of a run's settings into the algorithm's own scheme type,
 * carrying over the one number each kind holds.
 */
#include "methods/ga/builder.hpp"

#include <type_traits>
#include <variant>

namespace brenvald::assemble::builders {

brenvald::algorithm::ga::Scheme scheme_of(const brenvald::config::Scheme& s) {
    namespace in = brenvald::config::scheme;
    namespace out = brenvald::algorithm::ga::scheme;
    return std::visit(
        [](const auto& v) -> brenvald::algorithm::ga::Scheme {
            using V = std::remove_cvref_t<decltype(v)>;
            // Each kind needs its own branch: the lambda has no return after the last one, so a
            // new alternative must be added here too.
            if constexpr (std::is_same_v<V, in::Generational>) return out::Generational{v.elitism};
            if constexpr (std::is_same_v<V, in::SteadyState>) {
                return out::SteadyState{v.replacements};
            }
            if constexpr (std::is_same_v<V, in::MuPlusLambda>) return out::MuPlusLambda{v.lambda};
            if constexpr (std::is_same_v<V, in::MuCommaLambda>) return out::MuCommaLambda{v.lambda};
        },
        static_cast<const brenvald::config::Scheme::variant&>(s));
}

}  // namespace brenvald::assemble::builders
