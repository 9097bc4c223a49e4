/*
 * Holds the parts of the island model that don't depend on the island type: who sends to whom, and
 * the checks and errors shared by the builder and the reader of saved states. Nothing here keeps
 * state; the random topology advances the caller's stream.
 */
#include "methods/islands/algorithm.hpp"

#include "text/fill.hpp"

namespace brenvald::algorithm::islands::detail {

void targets(Topology topology, std::size_t i, std::size_t n, rng::StreamRng& rng,
             std::vector<std::size_t>& out) {
    expect(n >= 2 && i < n, "an island of a model with at least 2 islands");
    out.clear();
    switch (topology) {
        case Topology::Ring:
            // The last island wraps round: with n = 4, island 3 sends to island 0.
            out.push_back((i + 1) % n);
            break;
        case Topology::FullyConnected:
            for (std::size_t t = 0; t < n; ++t) {
                if (t != i) out.push_back(t);
            }
            break;
        case Topology::Random: {
            // Every other island alike, never i itself.
            const auto m = static_cast<std::size_t>(rng.below(n - 1));
            // Draws at or above i shift up by one to skip it: with n = 4 and i = 1, draws 0, 1, 2
            // give islands 0, 2, 3.
            out.push_back(m < i ? m : m + 1);
            break;
        }
        case Topology::Isolated:
            break;
    }
}

Status check_count(std::size_t islands) {
    if (islands >= 2) return {};
    return fail(error::invalid_setting("islands", text::fill("at least 2 islands, got {}", islands)));
}

Status check_migration(Topology topology, std::uint64_t interval, std::uint64_t migrants) {
    // An isolated model never migrates, so zero is accepted for both numbers.
    if (topology == Topology::Isolated) return {};
    if (interval == 0) return fail(error::invalid_setting("interval", "at least 1 generation"));
    if (migrants == 0) return fail(error::invalid_setting("migrants", "at least 1"));
    return {};
}

Error other_objective() {
    return error::invalid_setting("islands", "the islands must share an objective");
}

Error other_representation(std::size_t island) {
    return error::invalid_setting(
        "islands", text::fill("the islands must share a representation, so migrants fit: island "
                              "{} has another one than island 0",
                              island));
}

Error already_run() { return error::invalid_setting("islands", "the islands must not have run yet"); }

}  // namespace brenvald::algorithm::islands::detail
