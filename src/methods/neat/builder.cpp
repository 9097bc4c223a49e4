/*
 * Turns the optional keys of a "neat" record into a built run, and renders a run's state as values
 * for its control adapter. build_neat starts from the library's default settings, overwrites those
 * the record gives and hands the result to the builder, whose refusal comes back as a message. On
 * the control side, get answers three names from a live run through its const accessors, using
 * network_value for each species' representative, and set refuses every name.
 */
#include "methods/neat/builder.hpp"

#include <cmath>
#include <cstdint>

#include "assemble/errors.hpp"

namespace brenvald::assemble::builders {

namespace neat = brenvald::neat;
namespace config = brenvald::config;

Built<neat::Neat> build_neat(const config::genome::Network& genome, const config::Neat& s,
                             std::size_t objectives, Objective direction) {
    // Comes before any setting is copied, so a wrong objective count is reported ahead of a fault
    // in the settings.
    if (auto m = one_objective(objectives)) return std::unexpected(std::move(*m));
    neat::NeatSettings n;
    n.inputs = genome.inputs;
    n.outputs = genome.outputs;
    n.objective = direction;
    // An absent key leaves the default member value standing: without population_size the run gets
    // 150. Ranges are not tested here; a bad value travels on to build.
    if (s.population_size) n.population_size = *s.population_size;
    if (s.compatibility) n.compatibility = *s.compatibility;
    if (s.weight_mutation) n.weight_mutation = *s.weight_mutation;
    if (s.weight_deviations) n.weight_deviations = *s.weight_deviations;
    if (s.structural_mutation) n.structural_mutation = *s.structural_mutation;
    if (s.reproduction) n.reproduction = *s.reproduction;
    if (s.selection) n.selection = *s.selection;
    if (s.stagnation) n.stagnation = *s.stagnation;
    // The settings name the activations in the library's order.
    if (s.activation) n.activation = static_cast<brenvald::nn::Activation>(*s.activation);
    if (s.feed_forward) n.feed_forward = *s.feed_forward;
    if (s.initial) {
        // Compares against one enumerator and sends the rest to the other, so a third config value
        // would silently become Unconnected until it is given a case here. Sharing below works the
        // same way, with Normalized as the fallback.
        n.initial = *s.initial == config::NeatInitial::fully_connected ? neat::Initial::FullyConnected
                                                                       : neat::Initial::Unconnected;
    }
    if (s.sharing) {
        n.sharing = *s.sharing == config::NeatSharing::raw ? neat::Sharing::Raw
                                                           : neat::Sharing::Normalized;
    }
    // Copied as an optional, unlike the keys above: an absent seed stays absent instead of turning
    // into a number.
    n.seed = s.seed;
    neat::NeatBuilder builder(std::move(n));
    pass_settings(s, builder);
    // build consumes the builder, hence the move; the builder must not be used after this line.
    auto r = std::move(builder).build();
    if (!r) return std::unexpected(errors::message(std::move(r.error())));
    return std::move(*r);
}

}  // namespace brenvald::assemble::builders

namespace brenvald::assemble::control {

namespace {

// Indexed by the numeric value of a node's kind, and the next table by that of its activation.
// Each must keep the order of its enumeration, and a new enumerator needs an entry here or the
// lookup runs past the end.
constexpr const char* NODE_KINDS[] = {"Input", "Bias", "Output", "Hidden"};
constexpr const char* ACTIVATIONS[] = {"Identity", "Tanh", "Sigmoid", "Relu", "SteepSigmoid"};

// Copies the network into a value tree, so the result stays valid after the run changes.
// Connections and nodes keep the order they have in the network.
Value network_value(const brenvald::neat::network::Network& n) {
    using O = Value::Object;
    Value::Array connections;
    connections.reserve(n.connections.size());
    for (const auto& c : n.connections) {
        connections.push_back(Value{O{{"enabled", Value{c.enabled}},
                                      {"from", Value{std::uint64_t{c.from}}},
                                      {"innovation", Value{std::uint64_t{c.innovation}}},
                                      {"to", Value{std::uint64_t{c.to}}},
                                      {"weight", Value{c.weight}}}});
    }
    Value::Array nodes;
    nodes.reserve(n.nodes.size());
    for (const auto& g : n.nodes) {
        nodes.push_back(Value{O{
            {"activation", Value{std::string(ACTIVATIONS[static_cast<std::size_t>(g.activation)])}},
            {"id", Value{std::uint64_t{g.id}}},
            {"kind", Value{std::string(NODE_KINDS[static_cast<std::size_t>(g.kind)])}}}});
    }
    return Value{O{{"connections", Value{std::move(connections)}},
                   {"inputs", Value{std::uint64_t{n.inputs}}},
                   {"nodes", Value{std::move(nodes)}},
                   {"outputs", Value{std::uint64_t{n.outputs}}}}};
}

}  // namespace

std::expected<Value, std::string> NeatSettings::get(const brenvald::neat::Neat& neat,
                                                    std::string_view name) const {
    if (name == "seed") return Value{neat.seed()};
    // This is the counter itself, the number the next new connection would get. It starts at 0, so
    // after innovations 0, 1 and 2 were handed out it reads 3.
    if (name == "innovations") return Value{std::uint64_t{neat.registry().next_innovation}};
    if (name != "species") return std::unexpected(no_setting(name));
    Value::Array out;
    for (const auto& s : neat.species()) {
        // Stays null when the species has no best yet or when its best is infinite or NaN, so a
        // reader must expect null as well as a number.
        Value best{nullptr};
        if (s.best_fitness && std::isfinite(s.best_fitness->value())) {
            best = Value{s.best_fitness->value()};
        }
        Value::Array members;
        members.reserve(s.members.size());
        for (std::size_t m : s.members) members.push_back(Value{std::uint64_t{m}});
        out.push_back(Value{Value::Object{{"best_fitness", std::move(best)},
                                          {"created", Value{s.created}},
                                          {"id", Value{s.id}},
                                          {"improved", Value{s.improved}},
                                          {"members", Value{std::move(members)}},
                                          {"representative", network_value(s.representative)}}});
    }
    return Value{std::move(out)};
}

std::expected<void, std::string> NeatSettings::set(brenvald::neat::Neat&, std::string_view name,
                                                   std::string_view) const {
    // Names that get answers, such as "seed", are refused here with the same message as unknown
    // ones.
    return std::unexpected(no_setting(name));
}

}  // namespace brenvald::assemble::control
