/*
 * Maps the settings' topology word to the model's and splits a control name into an island index
 * and the name handed on, which IslandsSettings in the header does before its get and set reach an
 * island.
 */
#include "methods/islands/builder.hpp"

#include <cstdint>

#include "error.hpp"
#include "text/fill.hpp"

namespace brenvald::assemble::builders {

brenvald::algorithm::islands::Topology topology_of(brenvald::config::Topology t) {
    using brenvald::algorithm::islands::Topology;
    switch (t) {
        case brenvald::config::Topology::ring: return Topology::Ring;
        case brenvald::config::Topology::fully_connected: return Topology::FullyConnected;
        case brenvald::config::Topology::random: return Topology::Random;
        case brenvald::config::Topology::isolated: return Topology::Isolated;
    }
    throw brenvald::Bug("a topology the settings reader knows");
}

}  // namespace brenvald::assemble::builders

namespace brenvald::assemble::control {

std::expected<IslandName, std::string> island(std::string_view name, std::size_t count) {
    const std::size_t slash = name.find('/');
    if (slash == std::string_view::npos) return std::unexpected(no_setting(name));
    const std::string_view prefix = name.substr(0, slash);
    // Decimal digits after at most one "+"; leading zeros allowed.
    std::string_view digits = prefix;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::uint64_t index = 0;
    bool read = !digits.empty();
    for (char c : digits) {
        if (c < '0' || c > '9') {
            read = false;
            break;
        }
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap to a small index that
        // looks valid: 1844674407370955161 can still take a 5, but a 6 would pass UINT64_MAX and
        // is refused.
        if (index > (UINT64_MAX - d) / 10) {
            read = false;
            break;
        }
        index = index * 10 + d;
    }
    if (!read || index >= count) {
        return std::unexpected(brenvald::text::fill("no island {} of the {}", prefix, count));
    }
    // The first slash alone splits, so "2/1/rate" gives index 2 and rest "1/rate", which a nested
    // island model can split again. The rest views the caller's characters and must not outlive
    // them.
    return IslandName{static_cast<std::size_t>(index), name.substr(slash + 1)};
}

}  // namespace brenvald::assemble::control
