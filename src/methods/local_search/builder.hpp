#pragma once
// Local search in a run, on every genome kind with operators: its builder
// from the settings, the neighbour move made by the kind's mutation, the
// acceptance rule as the library's, and its control adapter.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "methods/local_search/algorithm.hpp"
#include "assemble/built.hpp"
#include "assemble/control.hpp"
#include "assemble/initial.hpp"
#include "assemble/stop_and_objectives.hpp"
#include "methods/local_search/record.hpp"
#include "config/operators.hpp"
#include "fitness.hpp"

namespace brenvald::assemble::builders {

brenvald::algorithm::local_search::Acceptance acceptance_of(
    const brenvald::config::Acceptance& a);

// Local search from its record: the neighbour move first, then the
// objective count; absent settings take one neighbour, the not-worse rule,
// no restarts and an entropy seed.
template <class R, class M, class MutationFn>
Checked<brenvald::algorithm::local_search::LocalSearch<R, M>> build_local_search(
    R representation, brenvald::config::algorithm::LocalSearch settings,
    std::span<const Objective> objectives, MutationFn&& mutation) {
    using Builder = brenvald::algorithm::local_search::LocalSearchBuilder<R, M>;
    auto move = mutation(settings.neighbor);
    if (!move) return std::unexpected(std::move(move.error()));
    auto direction = single_objective(objectives);
    if (!direction) return std::unexpected(std::move(direction.error()));
    std::optional<typename R::Genome> start;
    if (settings.initial_genome) {
        auto g = given_genome(representation, *settings.initial_genome, "initial_genome");
        if (!g) return std::unexpected(std::move(g.error()));
        start = std::move(*g);
    }
    Builder builder(std::move(representation), std::move(*move));
    if (start) std::move(builder).initial_genome(std::move(*start));
    std::move(builder).objective(*direction).neighbors(
        settings.neighbors.value_or(brenvald::algorithm::local_search::NEIGHBORS));
    if (settings.acceptance) std::move(builder).acceptance(acceptance_of(*settings.acceptance));
    if (settings.restart) {
        std::move(builder).restart(settings.restart->first, settings.restart->second);
    }
    pass_settings(settings, builder);
    return rendered(std::move(builder).build());
}

}  // namespace brenvald::assemble::builders

namespace brenvald::assemble::control {

// Local search: the neighbour move (set only) and the neighbour count.
template <class M>
struct LocalSearchSettings {
    Built<M> (*make_mutation)(brenvald::config::Mutate);

    template <class R>
    std::expected<Value, std::string> get(
        const brenvald::algorithm::local_search::LocalSearch<R, M>& ls,
        std::string_view name) const {
        if (name == "neighbors") return Value{std::uint64_t{ls.neighbors()}};
        return std::unexpected(no_setting(name));
    }

    template <class R>
    std::expected<void, std::string> set(brenvald::algorithm::local_search::LocalSearch<R, M>& ls,
                                         std::string_view name, std::string_view text) const {
        if (name == "neighbor") {
            return replace<brenvald::config::Mutate>(name, text, make_mutation, [&](M m) {
                ls.set_mutate(std::move(m));
                return std::expected<void, std::string>();
            });
        }
        if (name == "neighbors") {
            auto count = parse<std::uint64_t>(name, text);
            if (!count) return std::unexpected(std::move(count.error()));
            return reported(ls.set_neighbors(*count));
        }
        return std::unexpected(no_setting(name));
    }
};

}  // namespace brenvald::assemble::control
