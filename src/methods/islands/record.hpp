#pragma once
// Settings of the island model ("islands"). Any algorithm reads as an island;
// the builder decides what it takes.
#include <cstdint>
#include <optional>
#include <vector>

#include "config/io.hpp"
#include "json/read.hpp"

namespace brenvald::config {

struct Algorithm;

// Which islands exchange migrants.
enum class Topology { ring, fully_connected, random, isolated };

namespace algorithm {

struct Islands {
    std::vector<Algorithm> islands;  // one per island, in island order
    std::optional<Topology> topology;
    std::optional<std::uint64_t> interval;
    std::optional<std::uint64_t> migrants;
    std::optional<std::uint64_t> seed;  // the model's migration draws only
};

BRENVALD_SETTINGS_IO(Islands);

}  // namespace algorithm

}  // namespace brenvald::config
