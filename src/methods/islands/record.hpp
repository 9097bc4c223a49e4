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

// clang-format off
#define BRENVALD_ISLANDS_FIELDS(field, passed)                                        \
    field((std::vector<Algorithm>), islands) /* one per island, in island order */      \
    field(std::optional<Topology>, topology)                                          \
    passed(std::optional<std::uint64_t>, interval)                                    \
    passed(std::optional<std::uint64_t>, migrants, json::Usize)                       \
    passed(std::optional<std::uint64_t>, seed) /* the model's migration draws only */
// clang-format on

struct Islands {
    BRENVALD_RECORD_MEMBERS(BRENVALD_ISLANDS_FIELDS)
};
BRENVALD_PASSED_SETTINGS(Islands, BRENVALD_ISLANDS_FIELDS);

BRENVALD_SETTINGS_IO(Islands);

}  // namespace algorithm

}  // namespace brenvald::config
