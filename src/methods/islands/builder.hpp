#pragma once
// The island model in a run, over islands of any algorithm built from their
// own records: its builder from the settings, the topology word as the
// model's, and its control adapter, which hands each island's settings to
// the island algorithm's own adapter.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "methods/islands/algorithm.hpp"
#include "assemble/built.hpp"
#include "assemble/control.hpp"
#include "assemble/stop_and_objectives.hpp"
#include "methods/islands/record.hpp"

namespace brenvald::assemble::builders {

// The settings' topology word as the model's topology.
brenvald::algorithm::islands::Topology topology_of(brenvald::config::Topology t);

// The island model over built islands, with the record's migration settings
// where given (ring, every 10 generations, 2 migrants, an entropy seed
// otherwise), or the message of the builder's refusal.
template <class A>
Checked<brenvald::algorithm::islands::Islands<A>> build_islands(
    std::vector<A> islands, const brenvald::config::algorithm::Islands& settings) {
    brenvald::algorithm::islands::IslandsBuilder<A> builder(std::move(islands));
    if (settings.topology) std::move(builder).topology(topology_of(*settings.topology));
    pass_settings(settings, builder);
    return rendered(std::move(builder).build());
}

}  // namespace brenvald::assemble::builders

namespace brenvald::assemble::control {

// The island model: "<index>/<island's own name>" hands the rest of the
// name to island <index> through the island algorithm's adapter.
struct IslandName {
    std::size_t index;
    std::string_view rest;
};
std::expected<IslandName, std::string> island(std::string_view name, std::size_t count);

template <class S>
struct IslandsSettings {
    S island_settings;

    template <class A>
    std::expected<Value, std::string> get(const brenvald::algorithm::islands::Islands<A>& model,
                                          std::string_view name) const {
        auto at = island(name, model.islands().size());
        if (!at) return std::unexpected(std::move(at.error()));
        return island_settings.get(model.islands()[at->index], at->rest);
    }

    template <class A>
    std::expected<void, std::string> set(brenvald::algorithm::islands::Islands<A>& model,
                                         std::string_view name, std::string_view text) const {
        auto at = island(name, model.islands().size());
        if (!at) return std::unexpected(std::move(at.error()));
        // The views go whether or not the island takes the value.
        model.forget_combined();
        return island_settings.set(model.island(at->index), at->rest, text);
    }
};

}  // namespace brenvald::assemble::control
