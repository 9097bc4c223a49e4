/*
 * Turns the acceptance rule read from the settings into the search's own variant, carrying over
 * the numbers of annealing and tabu.
 */
#include "methods/local_search/builder.hpp"

#include <type_traits>
#include <variant>

namespace brenvald::assemble::builders {

brenvald::algorithm::local_search::Acceptance acceptance_of(
    const brenvald::config::Acceptance& a) {
    namespace in = brenvald::config::acceptance;
    namespace out = brenvald::algorithm::local_search::acceptance;
    return std::visit(
        [](const auto& v) -> brenvald::algorithm::local_search::Acceptance {
            using V = std::remove_cvref_t<decltype(v)>;
            // The lambda is compiled once per alternative and keeps only the matching branch. A
            // new alternative needs a branch of its own, as no return follows them.
            if constexpr (std::is_same_v<V, in::Improving>) return out::Improving{};
            if constexpr (std::is_same_v<V, in::NotWorse>) return out::NotWorse{};
            if constexpr (std::is_same_v<V, in::Annealing>) {
                return out::Annealing{v.initial_temperature, v.cooling};
            }
            if constexpr (std::is_same_v<V, in::Tabu>) return out::Tabu{v.tenure};
        },
        static_cast<const brenvald::config::Acceptance::variant&>(a));
}

}  // namespace brenvald::assemble::builders
